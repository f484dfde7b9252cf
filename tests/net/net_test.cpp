#include "engine/net.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <openssl/crypto.h>

#include <cstdlib>

#include "support/account_double.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::AccountReply;
using testing::AccountRequest;

JsonValue json(std::string_view text) { return protocol::parse_json(text).value(); }
std::string text(const JsonValue& v) { return protocol::write_json(v); }

// Nothing leaves loopback. OpenSSL is initialised without clean-up at exit, so the test
// thread's own OpenSSL state is released at the end.
class NoProxy : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            ::unsetenv(v);
        }
    }
    void TearDown() override { OPENSSL_thread_stop(); }
};
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxy);

TEST(PlanHttpRequest, RulesTable) {
    struct Case {
        const char* request;
        const char* want;  // the refusal reply, or "method url|authorization|body"
    };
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
            const HttpPlan& p = std::get<HttpPlan>(got);
            shown = p.method + " " + p.url + "|" + p.authorization.value_or("-") + "|" + p.body.value_or("-");
        }
        EXPECT_EQ(shown, c.want) << c.request;
    }
}

std::string gzip(const std::string& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::string out(libdeflate_gzip_compress_bound(c, data.size()), '\0');
    out.resize(libdeflate_gzip_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

TEST(ExecuteHttpRequest, StatusAndBodyTable) {
    testing::AccountDouble server;
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += '[';
    for (int i = 0; i < 200; ++i) deep += ']';
    const std::string big = "[" + std::string(10485760, ' ') + "1]";
    struct Case {
        const char* path;
        AccountReply reply;
        const char* want;
    };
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
    const char* requests[] = {
        R"({"method":"DELETE","path":"/v1/sessions","token":"tok"})",
        R"({"path":"/v1/characters","body":{"x":1}})",
        R"({"method":"POST","path":"/v1/sessions"})",
        R"({"method":"POST","path":"/v1/tickets","body":{"characterId":"c1"},"token":"tok"})",
        R"({"path":"/v1/x/./y"})",
        R"({"method":"PUT","path":"/v1/never"})",
        R"({"path":"/v2/never"})",
    };
    for (const char* r : requests) execute_http_request(agent, server.base() + "/", json(r));
    // Control bytes in a path are not escaped: the HTTP client refuses the address.
    const JsonValue control = execute_http_request(agent, server.base(), json(R"({"path":"/v1/x\r\nX-Evil: 1"})"));
    EXPECT_TRUE(control.find("error")) << text(control);
    const auto got = server.received();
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
    EXPECT_EQ(got[4].path, "/v1/x/./y");
}

TEST(ExecuteHttpRequest, Redirects) {
    testing::AccountDouble server, other;
    other.on_request([](const AccountRequest&) { return AccountReply{200, R"({"far":true})"}; });
    server.on_request([&](const AccountRequest& r) {
        if (r.path.rfind("/v1/hop/", 0) == 0) {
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
    EXPECT_EQ(text(execute_http_request(agent, server.base(), json(R"({"path":"/v1/away","token":"secret"})"))),
              R"({"body":{"far":true},"id":null,"status":200,"type":"response"})");
    ASSERT_EQ(other.received().size(), 1u);
    EXPECT_FALSE(other.received()[0].has_authorization);
    EXPECT_EQ(server.received().back().authorization, "Bearer secret");
}

TEST(HttpWorker, RepliesInOrderAndATimeOutDelaysTheNext) {
    testing::AccountDouble server;
    server.on_request([](const AccountRequest& r) {
        if (r.path == "/v1/slow") return AccountReply{200, "{}", "application/json", "", "", 1500};
        return AccountReply{200, R"({"ok":1})"};
    });
    HttpOptions options;
    options.timeout = 300ms;
    NetWorker link = start_api_worker(server.base(), options);
    const auto start = std::chrono::steady_clock::now();
    link.requests.send(json(R"({"id":1,"path":"/v1/slow"})"));
    link.requests.send(json(R"({"id":2,"path":"/v1/fast"})"));
    link.requests.send(json(R"({"id":3,"path":"/nope"})"));
    auto first = link.replies.recv_for(5s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first->find("id"), JsonValue(1));
    EXPECT_TRUE(first->find("error"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    auto second = link.replies.recv_for(5s);
    ASSERT_TRUE(second);
    EXPECT_EQ(text(*second), R"({"body":{"ok":1},"id":2,"status":200,"type":"response"})");
    auto third = link.replies.recv_for(5s);
    ASSERT_TRUE(third);
    EXPECT_EQ(text(*third), R"({"error":"rota não permitida","id":3,"type":"response"})");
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
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].path, "/v1/x");
}

TEST(HttpWorker, TransportFailureIsAnErrorReply) {
    int port;
    { testing::AccountDouble gone; port = gone.port(); }
    HttpAgent agent;
    const JsonValue r = execute_http_request(agent, "http://127.0.0.1:" + std::to_string(port),
                                             json(R"({"id":9,"path":"/v1/x"})"));
    ASSERT_TRUE(r.find("error")) << text(r);
    EXPECT_EQ(*r.find("id"), JsonValue(9));
    EXPECT_FALSE(r.find("status"));
}

}  // namespace
}  // namespace tarnwick
