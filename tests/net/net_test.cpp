/*
 * Exercises the account HTTP client at three depths: planning one request, carrying it out, and
 * serving a queue of them on a worker. Requests and replies are JSON values; a plan is either a
 * refusal reply or the method, address, token header and body to send. Loopback servers answer
 * through a handler set before the request and record what reached them, so the tests check both
 * the reply and the traffic. Agents are mostly reused from row to row, which would expose state
 * left over from an earlier request. Redirect tests share one list of requests and build the
 * expected second request from it.
 */
#include "engine/net.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/account_double.hpp"
#include "support/test_env.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::AccountReply;
using testing::AccountRequest;

JsonValue json(std::string_view text) { return protocol::parse_json(text).value(); }
// Whole replies are compared as text, so an expected string must list its keys in the order the
// writer gives them: body or error, then id, status and type.
std::string text(const JsonValue& v) { return protocol::write_json(v); }

// Nothing leaves loopback. OpenSSL is initialised without clean-up at exit, so the test
// thread's own OpenSSL state is released at the end.
class NoProxy : public ::testing::Environment {
public:
    void SetUp() override {
        // Both spellings are cleared because HTTP clients differ in which they read; a proxy left
        // set could take requests meant for the loopback servers.
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            testing::unset_env(v);
        }
    }
    void TearDown() override { OPENSSL_thread_stop(); }
};
// Registration happens while globals are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so the pointer is kept just to give the call a
// place to run.
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxy);

// Rows with two faults fix the order of the checks: a bad path is reported before a bad method,
// and a bad method before a bad token. PUT with /x gives the route error, while PUT on /v1/x with
// a line break in the token gives the method error.
TEST(PlanHttpRequest, RulesTable) {
    struct Case {
        const char* request;
        const char* want;  // the refusal reply, or "method url|authorization|body"
    };
    // The path must start with /v1/ in lower case and hold no two dots in a row, even inside a
    // name such as a..b. A method that is absent or not a string counts as GET, but a lower-case
    // "get" is refused. A token that is not a string is ignored, while an empty one still yields a
    // header. POST without a body sends null; GET and DELETE drop theirs. The id comes back as
    // given, whatever its type, or null.
    const Case cases[] = {
        {R"(7)", R"({"error":"rota não permitida","id":null,"type":"response"})"},
        {R"({"id":1,"path":"/v1/"})", "GET http://h/base/v1/|-|-"},
        {R"({"id":1,"path":"/v1"})", R"({"error":"rota não permitida","id":1,"type":"response"})"},
        {R"({"id":1,"path":"/V1/x"})", R"({"error":"rota não permitida","id":1,"type":"response"})"},
        {R"({"id":1,"path":"/v1/a/../b"})", R"({"error":"rota não permitida","id":1,"type":"response"})"},
        {R"({"id":1,"path":"/v1/..."})", R"({"error":"rota não permitida","id":1,"type":"response"})"},
        {R"({"id":1,"path":"/v1/a..b"})", R"({"error":"rota não permitida","id":1,"type":"response"})"},
        {R"({"id":1,"path":5})", R"({"error":"rota não permitida","id":1,"type":"response"})"},
        {R"({"id":"s","method":"get","path":"/v1/x"})", R"({"error":"método não permitido","id":"s","type":"response"})"},
        {R"({"id":{"k":[1]},"method":"PUT","path":"/v1/x"})",
         R"({"error":"método não permitido","id":{"k":[1]},"type":"response"})"},
        {R"({"id":2,"method":"PUT","path":"/x"})", R"({"error":"rota não permitida","id":2,"type":"response"})"},
        {R"({"method":5,"path":"/v1/x"})", "GET http://h/base/v1/x|-|-"},
        {R"({"path":"/v1/x?a=1","token":"abc"})", "GET http://h/base/v1/x?a=1|Bearer abc|-"},
        {R"({"path":"/v1/x","token":""})", "GET http://h/base/v1/x|Bearer |-"},
        {R"({"path":"/v1/x","token":5})", "GET http://h/base/v1/x|-|-"},
        {R"({"path":"/v1/x","token":"a\r\nX-Evil: 1"})", R"({"error":"token inválido","id":null,"type":"response"})"},
        {R"({"path":"/v1/x","token":"a\u0000b"})", R"({"error":"token inválido","id":null,"type":"response"})"},
        {R"({"method":"PUT","path":"/v1/x","token":"a\nb"})",
         R"({"error":"método não permitido","id":null,"type":"response"})"},
        {R"({"method":"POST","path":"/v1/sessions"})", "POST http://h/base/v1/sessions|-|null"},
        {R"({"method":"POST","path":"/v1/t","body":{"name":"ana","password":"x"}})",
         R"(POST http://h/base/v1/t|-|{"name":"ana","password":"x"})"},
        {R"({"method":"GET","path":"/v1/x","body":{"a":1}})", "GET http://h/base/v1/x|-|-"},
        {R"({"method":"DELETE","path":"/v1/sessions","body":1})", "DELETE http://h/base/v1/sessions|-|-"},
    };
    for (const auto& c : cases) {
        auto got = plan_http_request("http://h/base///", json(c.request));
        std::string shown;
        if (auto* refused = std::get_if<JsonValue>(&got)) {
            shown = text(*refused);
        } else {
            // A dash marks a header or body that is absent, which keeps it apart from one that is
            // present: an empty token shows as "Bearer " and no token as a dash.
            const HttpPlan& p = std::get<HttpPlan>(got);
            shown = p.method + " " + p.url + "|" + p.authorization.value_or("-") + "|" + p.body.value_or("-");
        }
        EXPECT_EQ(shown, c.want) << c.request;
    }
}

std::string gzip(const std::string& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    // The buffer starts at the worst-case size, so compression cannot run out of room, and is then
    // cut to the length really written; leftover zero bytes would otherwise follow the gzip data.
    std::string out(libdeflate_gzip_compress_bound(c, data.size()), '\0');
    out.resize(libdeflate_gzip_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

TEST(ExecuteHttpRequest, StatusAndBodyTable) {
    testing::AccountDouble server;
    // Two hundred nested arrays are well-formed JSON, yet the reply is expected to carry the
    // status without a body, so nesting depth is limited.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += '[';
    for (int i = 0; i < 200; ++i) deep += ']';
    // Unpacked, this is 1 + 10485760 + 2 = 10485763 bytes, just over 10 MiB, but the run of spaces
    // compresses to very little. The missing body in its row shows that the limit applies to the
    // unpacked size.
    const std::string big = "[" + std::string(10485760, ' ') + "1]";
    struct Case {
        const char* path;
        AccountReply reply;
        const char* want;
    };
    // An HTTP error status is still a normal reply with its body, not an error reply. When the
    // body is empty, is not JSON, is the JSON null or passes a limit, the body key is left out and
    // the status stays. The reply fields after the status and body are content type, redirect
    // location and content encoding.
    const Case cases[] = {
        {"/v1/a", {401, R"({"error":"senha errada"})"}, R"({"body":{"error":"senha errada"},"id":3,"status":401,"type":"response"})"},
        {"/v1/b", {204, ""}, R"({"id":3,"status":204,"type":"response"})"},
        {"/v1/c", {200, "<html>oi</html>", "text/html"}, R"({"id":3,"status":200,"type":"response"})"},
        {"/v1/d", {200, "null"}, R"({"id":3,"status":200,"type":"response"})"},
        {"/v1/e", {500, R"([1,2])"}, R"({"body":[1,2],"id":3,"status":500,"type":"response"})"},
        {"/v1/f", {200, gzip(R"({"token":"t"})"), "application/json", "", "gzip"},
         R"({"body":{"token":"t"},"id":3,"status":200,"type":"response"})"},
        {"/v1/g", {200, gzip(big), "application/json", "", "gzip"}, R"({"id":3,"status":200,"type":"response"})"},
        {"/v1/h", {200, deep}, R"({"id":3,"status":200,"type":"response"})"},
    };
    server.on_request([&](const AccountRequest& r) {
        for (const auto& c : cases) {
            if (r.path == c.path) return c.reply;
        }
        return AccountReply{404, ""};
    });
    HttpAgent agent;
    for (const auto& c : cases) {
        JsonValue request(JsonObject{{"id", 3}, {"path", c.path}});
        EXPECT_EQ(text(execute_http_request(agent, server.base(), request)), c.want) << c.path;
    }
}

TEST(ExecuteHttpRequest, WhatReachesTheServer) {
    testing::AccountDouble server;
    server.on_request([](const AccountRequest&) { return AccountReply{200, "{}"}; });
    HttpAgent agent;
    // Five of these seven are expected to reach the server. PUT and the /v2 path are refused while
    // planning, so they must leave no trace in the server's list.
    const char* requests[] = {
        R"({"method":"DELETE","path":"/v1/sessions","token":"tok"})",
        R"({"path":"/v1/characters","body":{"x":1}})",
        R"({"method":"POST","path":"/v1/sessions"})",
        R"({"method":"POST","path":"/v1/tickets","body":{"characterId":"c1"},"token":"tok"})",
        R"({"path":"/v1/x/./y"})",
        R"({"method":"PUT","path":"/v1/never"})",
        R"({"path":"/v2/never"})",
    };
    // The extra slash after the base must not change the path the server sees.
    for (const char* r : requests) execute_http_request(agent, server.base() + "/", json(r));
    // Control bytes in a path are not escaped: the HTTP client refuses the address.
    const JsonValue control = execute_http_request(agent, server.base(), json(R"({"path":"/v1/x\r\nX-Evil: 1"})"));
    EXPECT_TRUE(control.find("error")) << text(control);
    const auto got = server.received();
    // Eight requests were made in all; PUT, /v2 and the one with control bytes never arrive,
    // leaving five in the order they were sent.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].method, "DELETE");
    EXPECT_EQ(got[0].authorization, "Bearer tok");
    EXPECT_EQ(got[1].method, "GET");  // nothing of the DELETE leaks into the next request
    EXPECT_EQ(got[1].body, "");
    EXPECT_FALSE(got[1].has_authorization);
    EXPECT_EQ(got[2].method, "POST");
    EXPECT_EQ(got[2].body, "null");
    EXPECT_EQ(got[2].content_type, "application/json; charset=utf-8");
    EXPECT_EQ(got[3].body, R"({"characterId":"c1"})");
    EXPECT_EQ(got[3].authorization, "Bearer tok");
    // A single-dot segment is sent as written: the client must not tidy the path, or the server
    // would see /v1/x/y.
    EXPECT_EQ(got[4].path, "/v1/x/./y");
}

TEST(ExecuteHttpRequest, Redirects) {
    testing::AccountDouble server, other;
    other.on_request([](const AccountRequest&) { return AccountReply{200, R"({"far":true})"}; });
    server.on_request([&](const AccountRequest& r) {
        if (r.path.rfind("/v1/hop/", 0) == 0) {
            // The number after the 8 characters of /v1/hop/ is how many redirects remain. Starting
            // at 10 needs ten redirects and is followed to the end; starting at 11 needs one more
            // and must give an error.
            const int n = std::stoi(r.path.substr(8));
            if (n == 0) return AccountReply{200, R"({"hops":"done"})"};
            return AccountReply{302, "", "text/plain", "/v1/hop/" + std::to_string(n - 1)};
        }
        return AccountReply{302, "", "text/plain", "http://localhost:" + std::to_string(other.port()) + "/v1/far"};
    });
    HttpAgent agent;
    EXPECT_EQ(text(execute_http_request(agent, server.base(), json(R"({"path":"/v1/hop/10"})"))),
              R"({"body":{"hops":"done"},"id":null,"status":200,"type":"response"})");
    const JsonValue eleven = execute_http_request(agent, server.base(), json(R"({"path":"/v1/hop/11"})"));
    EXPECT_TRUE(eleven.find("error")) << text(eleven);
    // Another host is never asked.
    const JsonValue away = execute_http_request(agent, server.base(), json(R"({"path":"/v1/away","token":"secret"})"));
    EXPECT_TRUE(away.find("error")) << text(away);
    EXPECT_TRUE(other.received().empty());
    // The token did reach the login server, so the empty list of the other server comes from the
    // redirect not being followed, not from a request that never left.
    EXPECT_EQ(server.received().back().authorization, "Bearer secret");
}

const char* const kRedirectRequests[] = {
    R"({"method":"POST","path":"/v1/sessions","body":{"name":"ana","password":"pw"}})",
    R"({"path":"/v1/characters","token":"tok"})",
    R"({"method":"DELETE","path":"/v1/sessions","token":"tok"})",
};
const int kRedirectCodes[] = {301, 302, 303, 307, 308};

// Answers /v1/from/<code> with that code and `location`; anything else with 200.
void redirect_from(testing::AccountDouble& server, std::function<std::string()> location) {
    // The location is asked for at each answer, not once at setup. The code is read from the path
    // after the 9 characters of /v1/from/, so /v1/from/307 answers 307 and one handler serves
    // every code.
    server.on_request([location = std::move(location)](const AccountRequest& r) {
        if (r.path.rfind("/v1/from/", 0) == 0) {
            return AccountReply{std::stoi(r.path.substr(9)), "", "text/plain", location()};
        }
        return AccountReply{200, R"({"at":"to"})"};
    });
}

JsonValue redirected_request(const char* request, int code) {
    JsonValue r = json(request);
    // Only the path is replaced; method, body and token stay as listed, so each request can be
    // tried with each code.
    r.get_object()->set("path", JsonValue("/v1/from/" + std::to_string(code)));
    return r;
}

// The second request's method, path, body, Authorization and Content-Type.
std::string shown(const AccountRequest& r) {
    // The has_authorization flag decides between the header and a dash, so a header that is
    // present but empty is not mistaken for none.
    return r.method + " " + r.path + "|" + r.body + "|" + (r.has_authorization ? r.authorization : "-") + "|" +
           r.content_type;
}

// The entries of want pair with kRedirectRequests by position. Reordering, adding or removing a
// request there means changing this array and second_requests with it.
struct SecondRequests {
    int code;
    std::string want[3];  // what the redirect target sees of each of kRedirectRequests
};

// 301, 302 and 303 turn a POST into a GET without its body (the content type stays); a
// DELETE stays a DELETE. `auth` is what a token's request carries to the target.
std::vector<SecondRequests> second_requests(const std::string& auth) {
    // With "Bearer tok" the GET row becomes "GET /v1/to||Bearer tok|", with an empty body and no
    // content type. The POST request has no token, so its rows show a dash whatever auth is.
    const std::string json_type = "application/json; charset=utf-8";
    const std::string post_as_get = "GET /v1/to||-|" + json_type;
    const std::string post_kept = R"(POST /v1/to|{"name":"ana","password":"pw"}|-|)" + json_type;
    const std::string get = "GET /v1/to||" + auth + "|";
    const std::string del = "DELETE /v1/to||" + auth + "|";
    return {
        {301, {post_as_get, get, del}},
        {302, {post_as_get, get, del}},
        {303, {post_as_get, get, del}},
        {307, {post_kept, get, del}},
        {308, {post_kept, get, del}},
    };
}

// Every row of `cases` from `login`, each answered by `target` with `want_reply`.
void check_followed(HttpAgent& agent, testing::AccountDouble& login, testing::AccountDouble& target,
                    const std::vector<SecondRequests>& cases, const std::string& want_reply) {
    for (const SecondRequests& c : cases) {
        for (std::size_t i = 0; i < std::size(kRedirectRequests); ++i) {
            // The login and target servers may be the same object, in which case both requests
            // land in one list and the redirected one is last. The count taken beforehand makes
            // sure back() is not a record from an earlier row, nor called on an empty list.
            const std::size_t before = target.received().size();
            const JsonValue reply =
                execute_http_request(agent, login.base(), redirected_request(kRedirectRequests[i], c.code));
            EXPECT_EQ(text(reply), want_reply) << c.code << " " << kRedirectRequests[i];
            const auto got = target.received();
            ASSERT_GT(got.size(), before) << c.code << " " << kRedirectRequests[i];
            EXPECT_EQ(shown(got.back()), c.want[i]) << c.code << " " << kRedirectRequests[i];
        }
    }
}

TEST(ExecuteHttpRequest, SameOriginRedirectsKeepTheirMethodAndBodyRules) {
    testing::AccountDouble server;
    redirect_from(server, [] { return "/v1/to"; });
    HttpAgent agent;
    // One server plays both parts, so the redirect stays on one origin and the token is expected
    // to travel with it.
    check_followed(agent, server, server, second_requests("Bearer tok"),
                   R"({"body":{"at":"to"},"id":null,"status":200,"type":"response"})");
}

TEST(ExecuteHttpRequest, RedirectsOffTheLoginOriginSendNothingThere) {
    // Each target differs from the login address in one or two respects: the host along with its
    // port, the port alone, or the scheme with a port other than 443.
    testing::AccountDouble login, other_host(false, "127.0.0.2"), other_port, other_tls_port(true);
    for (auto* target : {&other_host, &other_port, &other_tls_port}) {
        target->on_request([](const AccountRequest&) { return AccountReply{200, R"({"token":"stolen"})"}; });
    }
    const std::string locations[] = {
        other_host.base() + "/v1/sessions",
        other_port.base() + "/v1/sessions",
        other_tls_port.base() + "/v1/sessions",          // https on the same host, not on 443
        "http://localhost:" + std::to_string(login.port()) + "/v1/to",  // the same machine by another name
    };
    HttpOptions trusting;
    // With the certificate accepted, a failure on the https target has to come from the redirect
    // rule; otherwise certificate checking alone could make the test pass.
    trusting.ca_file = other_tls_port.ca_file();
    HttpAgent agent(trusting);
    for (const std::string& location : locations) {
        redirect_from(login, [location] { return location; });
        for (int code : kRedirectCodes) {
            for (const char* request : kRedirectRequests) {
                // Counting per request matters most for the localhost location, which leads back
                // to the login server itself: a followed redirect would add two records there, not
                // one. The other targets are checked by their empty lists after all 4 x 5 x 3 = 60
                // requests.
                const std::size_t before = login.received().size();
                const JsonValue reply = execute_http_request(agent, login.base(), redirected_request(request, code));
                EXPECT_TRUE(reply.find("error")) << location << " " << code << " " << request << ": " << text(reply);
                EXPECT_FALSE(reply.find("status")) << location << " " << code << " " << request;
                EXPECT_EQ(login.received().size(), before + 1) << location << " " << code << " " << request;
            }
        }
    }
    EXPECT_TRUE(other_host.received().empty());
    EXPECT_TRUE(other_port.received().empty());
    EXPECT_TRUE(other_tls_port.received().empty());
}

// An https listener on port 443 of a loopback address; none when the port cannot be had.
std::unique_ptr<testing::AccountDouble> https_on_443(const std::string& host) {
    try {
        // The constructor's runtime_error is turned into a null pointer so that the caller can
        // skip the test; other exceptions still pass through and fail it.
        return std::make_unique<testing::AccountDouble>(true, host, 443);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

TEST(ExecuteHttpRequest, AnUpgradeToHttpsOnTheSameHostIsFollowed) {
    const std::string host = "127.0.0.1";
    // An ephemeral port will not do here, since a change from http to https is accepted just for
    // port 443, and many systems reserve low ports for privileged users.
    auto secure = https_on_443(host);
    if (!secure) GTEST_SKIP() << "port 443 of " << host << " is not available";
    testing::AccountDouble login(false, host);
    secure->on_request([](const AccountRequest&) { return AccountReply{200, R"({"secure":true})"}; });
    // The location names no port, so it means 443, while the login server listens on another one.
    // The upgrade is thus followed although the port changes too.
    redirect_from(login, [&] { return "https://" + host + "/v1/to"; });
    HttpOptions trusting;
    trusting.ca_file = secure->ca_file();
    HttpAgent agent(trusting);
    // The token stays behind: it goes only to the login address's own origin.
    check_followed(agent, login, *secure, second_requests("-"),
                   R"({"body":{"secure":true},"id":null,"status":200,"type":"response"})");
}

TEST(RedirectAllowed, Table) {
    struct Case {
        const char* from;
        const char* to;
        bool want;
    };
    const Case cases[] = {
        {"http://h:8080/v1/a", "http://h:8080/v1/b?x=1", true},
        {"http://h/v1/a", "http://H:80/v1/b", true},
        {"https://h/v1/a", "https://h:443/v1/b", true},
        {"http://[::1]:81/v1/a", "http://[::1]:81/v1/b", true},
        {"http://h:8080/v1/a", "https://h/v1/b", true},
        {"http://h/v1/a", "https://h:443/v1/b", true},
        {"http://h/v1/a", "http://other/v1/b", false},
        {"http://h:8080/v1/a", "http://h:8081/v1/b", false},
        {"http://127.0.0.1/v1/a", "http://localhost/v1/b", false},
        {"http://h/v1/a", "https://h:8443/v1/b", false},
        {"https://h/v1/a", "http://h/v1/b", false},
        {"https://h/v1/a", "http://h:443/v1/b", false},
        {"http://h/v1/a", "https://other/v1/b", false},
        {"http://h/v1/a", "http://u@h/v1/b", false},
        {"http://h/v1/a", "ftp://h/v1/b", false},
        {"http://h/v1/a", "http://%2568/v1/b", false},
        {"http://h/v1/a", "", false},
        {"http://u:p@h/v1/a", "http://u:p@h/v1/b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(redirect_allowed(c.from, c.to), c.want) << c.from << " -> " << c.to;
}

TEST(HttpWorker, RepliesInOrderAndATimeOutDelaysTheNext) {
    testing::AccountDouble server;
    server.on_request([](const AccountRequest& r) {
        // The last field delays the answer by 1500 ms, five times the 300 ms time-out set below.
        if (r.path == "/v1/slow") return AccountReply{200, "{}", "application/json", "", "", 1500};
        return AccountReply{200, R"({"ok":1})"};
    });
    HttpOptions options;
    options.timeout = 300ms;
    NetWorker link = start_api_worker(server.base(), options);
    // All three are queued before any reply is read. The third is refused without touching the
    // network, yet its reply must still wait its turn behind the first two.
    link.requests.send(json(R"({"id":1,"path":"/v1/slow"})"));
    link.requests.send(json(R"({"id":2,"path":"/v1/fast"})"));
    link.requests.send(json(R"({"id":3,"path":"/nope"})"));
    // The 5 s limit is far above the time-out, so it does not affect the result; it turns a reply
    // that never comes into a failure instead of a hang.
    auto first = link.replies.recv_for(5s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first->find("id"), JsonValue(1));
    EXPECT_TRUE(first->find("error")) << "the reply came in 1.5 s, past the time-out";
    auto second = link.replies.recv_for(5s);
    ASSERT_TRUE(second);
    EXPECT_EQ(text(*second), R"({"body":{"ok":1},"id":2,"status":200,"type":"response"})");
    auto third = link.replies.recv_for(5s);
    ASSERT_TRUE(third);
    EXPECT_EQ(text(*third), R"({"error":"rota não permitida","id":3,"type":"response"})");
}

TEST(HttpWorker, TheTimeOutCoversAChainOfRedirects) {
    testing::AccountDouble server;
    // Each hop alone is well inside the time-out; three together are not.
    server.on_request([](const AccountRequest& r) {
        // From /v1/hop/3 there are three answers of 200 ms each, 600 ms together against a limit
        // of 300 ms. The time runs out during the second hop if the clock is shared; if it
        // restarted at each hop, the chain would reach /v1/hop/0 and succeed.
        const int n = std::stoi(r.path.substr(8));
        if (n == 0) return AccountReply{200, "{}"};
        return AccountReply{307, "", "text/plain", "/v1/hop/" + std::to_string(n - 1), "", 200};
    });
    HttpOptions options;
    options.timeout = 300ms;
    HttpAgent agent(options);
    const JsonValue r = execute_http_request(agent, server.base(), json(R"({"path":"/v1/hop/3"})"));
    EXPECT_TRUE(r.find("error")) << text(r);
    // Hops 3, 2 and 1 may be recorded, but a fourth record would mean that the final hop was asked
    // for.
    EXPECT_LE(server.received().size(), 3u);
}

TEST(ExecuteHttpRequest, HttpsIsVerified) {
    testing::AccountDouble server(true);
    server.on_request([](const AccountRequest&) { return AccountReply{200, R"({"secure":true})"}; });
    HttpOptions trusting;
    trusting.ca_file = server.ca_file();
    HttpAgent trusted(trusting);
    EXPECT_EQ(text(execute_http_request(trusted, server.base(), json(R"({"path":"/v1/x"})"))),
              R"({"body":{"secure":true},"id":null,"status":200,"type":"response"})");
    // The system's roots do not know the self-signed certificate.
    HttpAgent plain;
    const JsonValue refused = execute_http_request(plain, server.base(), json(R"({"path":"/v1/y","token":"t"})"));
    EXPECT_TRUE(refused.find("error")) << text(refused);
    EXPECT_FALSE(refused.find("status"));
    // Certificate checking fails during the TLS handshake, before any HTTP request is written, so
    // the server records the first agent's request and never sees the second path or its token.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].path, "/v1/x");
}

TEST(HttpWorker, TransportFailureIsAnErrorReply) {
    // A server is started just to learn a port that was free, and the inner braces destroy it
    // before the request is made, so the connection finds no listener there.
    int port;
    { testing::AccountDouble gone; port = gone.port(); }
    HttpAgent agent;
    const JsonValue r = execute_http_request(agent, "http://127.0.0.1:" + std::to_string(port),
                                             json(R"({"id":9,"path":"/v1/x"})"));
    ASSERT_TRUE(r.find("error")) << text(r);
    // The id must survive a failed connection, since it is what ties an error reply to its
    // request; the absent status shows that no HTTP answer was received.
    EXPECT_EQ(*r.find("id"), JsonValue(9));
    EXPECT_FALSE(r.find("status"));
}

}  // namespace
}  // namespace tarnwick
