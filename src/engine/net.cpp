#include "engine/net.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/origin.hpp"

namespace tarnwick {

namespace {

constexpr const char* kRouteRefused = "rota não permitida";
constexpr const char* kMethodRefused = "método não permitido";
constexpr const char* kBadToken = "token inválido";
constexpr const char* kRedirectRefused = "redirecionamento para outro endereço recusado";
constexpr const char* kTimedOut = "tempo esgotado";
constexpr long kMaxRedirects = 10;

JsonValue error_reply(const JsonValue& id, std::string text) {
    return JsonValue(JsonObject{{"type", "response"}, {"id", id}, {"error", JsonValue(std::move(text))}});
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Threads may still run while the process exits: no cleanup at exit under them.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool over_limit = false;
    const std::function<bool()>* stop = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->limit) {
        t->over_limit = true;
        return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return (t->stop && *t->stop && (*t->stop)()) ? 1 : 0;
}

struct FreeSlist {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One request of a chain of redirects.
struct Hop {
    std::string url;
    std::string method;
    bool body = false;           // the POST body goes with it
    bool authorization = false;  // the Authorization header goes with it
};

// The request a followed redirect makes: a 301, 302 or 303 turns a POST into a GET without
// its body, every other code keeps the method and body; the Authorization header goes only
// to the first request's own origin.
Hop next_hop(const Hop& hop, long status, std::string target, const HttpPlan& plan) {
    Hop next{std::move(target), hop.method, hop.body, false};
    if ((status == 301 || status == 302 || status == 303) && hop.method == "POST") {
        next.method = "GET";
        next.body = false;
    }
    const auto first = parse_origin(plan.url);
    next.authorization = plan.authorization && first && parse_origin(next.url) == first;
    return next;
}

struct HopResult {
    CURLcode rc = CURLE_OK;
    long status = 0;
    std::optional<std::string> redirect;  // the target of a redirect reply
    std::string error;                    // the client's description when rc is not CURLE_OK
};

// Sends one request of the chain, with the time that is left, and reads its reply into `t`.
HopResult perform_hop(CURL* curl, const HttpOptions& o, const HttpPlan& plan, const Hop& hop,
                      std::chrono::milliseconds left, Transfer& t) {
    // Reset first, so no method or body of the previous request leaks into this one; the
    // kept connections survive it.
    curl_easy_reset(curl);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tarnwick-native/0.1.0");
    if (!o.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    curl_slist* raw = curl_slist_append(nullptr, "Expect:");
    std::unique_ptr<curl_slist, FreeSlist> headers(raw);
    auto add_header = [&headers](const std::string& h) {
        if (curl_slist* next = curl_slist_append(headers.get(), h.c_str())) {
            headers.release();
            headers.reset(next);
        }
    };
    if (hop.authorization) add_header("Authorization: " + *plan.authorization);
    // The content type stays on a POST that a redirect turned into a GET.
    if (plan.method == "POST") add_header("Content-Type: application/json; charset=utf-8");
    if (hop.body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, plan.body->data());
    } else if (hop.method == "DELETE") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    HopResult r;
    r.rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    char* location = nullptr;
    if (r.rc == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        r.redirect = location;
    }
    if (r.rc != CURLE_OK) r.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(r.rc));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return r;
}

}  // namespace

struct HttpAgent::Impl {
    HttpOptions options;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
};

HttpAgent::HttpAgent(HttpOptions options) : impl_(std::make_unique<Impl>()) {
    global_init();
    impl_->options = std::move(options);
    impl_->curl.reset(curl_easy_init());
}

HttpAgent::~HttpAgent() = default;

std::variant<HttpPlan, JsonValue> plan_http_request(const std::string& base_url, const JsonValue& request) {
    HttpPlan plan;
    if (const JsonValue* id = request.find("id")) plan.id = *id;
    const JsonValue* method = request.find("method");
    plan.method = method && method->is_string() ? *method->get_string() : "GET";
    const JsonValue* path_value = request.find("path");
    const std::string path = path_value && path_value->is_string() ? *path_value->get_string() : "";

    if (path.size() < 4 || path.compare(0, 4, "/v1/") != 0 || path.find("..") != std::string::npos) {
        return error_reply(plan.id, kRouteRefused);
    }
    std::string base = base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    plan.url = base + path;
    const JsonValue* token = request.find("token");
    if (token && token->is_string()) plan.authorization = "Bearer " + *token->get_string();
    if (plan.method != "GET" && plan.method != "POST" && plan.method != "DELETE") {
        return error_reply(plan.id, kMethodRefused);
    }
    // A header value holding a line break would add headers of its own.
    if (plan.authorization && plan.authorization->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return error_reply(plan.id, kBadToken);
    }
    if (plan.method == "POST") {
        const JsonValue* body = request.find("body");
        plan.body = protocol::write_json(body ? *body : JsonValue());
    }
    return plan;
}

JsonValue reply_from_http(const JsonValue& id, long status, std::string_view body, bool body_complete) {
    JsonObject reply{{"type", "response"}, {"id", id}, {"status", JsonValue(static_cast<unsigned long>(status < 0 ? 0 : status))}};
    if (body_complete && !body.empty()) {
        auto parsed = protocol::parse_json(body);
        if (parsed && !parsed->is_null()) reply.set("body", std::move(*parsed));
    }
    return JsonValue(std::move(reply));
}

bool redirect_allowed(std::string_view from, std::string_view to) {
    const auto a = parse_origin(from);
    const auto b = parse_origin(to);
    if (!a || !b) return false;
    if (*a == *b) return true;
    return a->scheme == "http" && b->scheme == "https" && a->host == b->host && b->port == 443;
}

JsonValue execute_http_request(HttpAgent& agent, const std::string& base_url, const JsonValue& request) {
    auto planned = plan_http_request(base_url, request);
    if (auto* refused = std::get_if<JsonValue>(&planned)) return std::move(*refused);
    const HttpPlan& plan = std::get<HttpPlan>(planned);
    CURL* curl = agent.impl_->curl.get();
    if (!curl) return error_reply(plan.id, "cliente HTTP indisponível");
    const HttpOptions& o = agent.impl_->options;
    const auto deadline = std::chrono::steady_clock::now() + o.timeout;

    // Redirects are followed here rather than by the HTTP client, so that each target is
    // checked before anything is sent to it.
    Hop hop{plan.url, plan.method, plan.method == "POST", plan.authorization.has_value()};
    for (long followed = 0;; ++followed) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return error_reply(plan.id, kTimedOut);
        Transfer t;
        t.limit = o.body_limit;
        t.stop = &agent.stop;
        const HopResult r = perform_hop(curl, o, plan, hop, left, t);
        if (r.rc != CURLE_OK) {
            if (t.over_limit && r.status > 0) return reply_from_http(plan.id, r.status, {}, false);
            return error_reply(plan.id, r.error);
        }
        if (!r.redirect) return reply_from_http(plan.id, r.status, t.body, true);
        if (followed == kMaxRedirects) {
            return error_reply(plan.id, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
        }
        if (!redirect_allowed(plan.url, *r.redirect)) return error_reply(plan.id, kRedirectRefused);
        hop = next_hop(hop, r.status, *r.redirect, plan);
    }
}

void http_worker_thread(std::string base_url, Receiver<JsonValue> requests, Sender<JsonValue> replies,
                        HttpOptions options) {
    {
        HttpAgent agent(std::move(options));
        // Nobody left to read the reply: stop the running transfer.
        agent.stop = [&replies] { return !replies.connected(); };
        for (;;) {
            auto request = requests.recv();
            if (!request || !replies.send(execute_http_request(agent, base_url, *request))) break;
        }
    }
    // The agent is gone; release this thread's OpenSSL state before the thread ends.
    OPENSSL_thread_stop();
}

std::function<JsonValue(const JsonValue&)> refuse_with(std::string text) {
    return [text = std::move(text)](const JsonValue& request) {
        const JsonValue* id = request.find("id");
        return error_reply(id ? *id : JsonValue(), text);
    };
}

NetWorker start_api_worker(const std::string& base_url, HttpOptions options) {
    global_init();
    auto [requests_tx, requests_rx] = make_channel<JsonValue>();
    auto [replies_tx, replies_rx] = make_channel<JsonValue>();
    NetWorker link{std::move(requests_tx), std::move(replies_rx), nullptr};
    try {
        std::thread(http_worker_thread, base_url, std::move(requests_rx), std::move(replies_tx), std::move(options))
            .detach();
    } catch (const std::system_error& e) {
        link.refuse = refuse_with(e.what());
    }
    return link;
}

}  // namespace tarnwick
