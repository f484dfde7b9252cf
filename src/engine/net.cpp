#include "engine/net.hpp"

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
constexpr long kMaxRedirects = 10;

JsonValue error_reply(const JsonValue& id, std::string text) {
    return JsonValue(JsonObject{{"type", "response"}, {"id", id}, {"error", JsonValue(std::move(text))}});
}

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

HttpHop http_hop(const Hop& hop, const HttpPlan& plan) {
    HttpHop h{hop.url, hop.method, {}, hop.body ? &*plan.body : nullptr};
    if (hop.authorization) h.headers.push_back("Authorization: " + *plan.authorization);
    // The content type stays on a POST that a redirect turned into a GET.
    if (plan.method == "POST") h.headers.push_back("Content-Type: application/json; charset=utf-8");
    return h;
}

}  // namespace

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

    std::string body;
    Hop hop{plan.url, plan.method, plan.method == "POST", plan.authorization.has_value()};
    long followed = 0;
    // Redirects are followed here rather than by the HTTP client, so that each target is
    // checked before anything is sent to it.
    const RedirectPolicy same_origin = [&](const HttpHop&, long status,
                                           const std::string& target) -> std::expected<HttpHop, std::string> {
        if (followed == kMaxRedirects) return std::unexpected("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
        if (!redirect_allowed(plan.url, target)) return std::unexpected(kRedirectRefused);
        ++followed;
        hop = next_hop(hop, status, target, plan);
        body.clear();  // the redirect's own body
        return http_hop(hop, plan);
    };
    const HttpReply r = agent.fetch(
        http_hop(hop, plan),
        [&body](long, std::string_view bytes) {
            body.append(bytes);
            return true;
        },
        same_origin);
    switch (r.end) {
        case HttpEnd::Done: return reply_from_http(plan.id, r.status, body, true);
        case HttpEnd::BodyRefused:
            if (r.status > 0) return reply_from_http(plan.id, r.status, {}, false);
            break;
        case HttpEnd::Failed:
        case HttpEnd::Stopped: break;
    }
    return error_reply(plan.id, r.error);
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
    // The agent is gone; release this thread's TLS state before the thread ends.
    http_thread_done();
}

std::function<JsonValue(const JsonValue&)> refuse_with(std::string text) {
    return [text = std::move(text)](const JsonValue& request) {
        const JsonValue* id = request.find("id");
        return error_reply(id ? *id : JsonValue(), text);
    };
}

NetWorker start_api_worker(const std::string& base_url, HttpOptions options) {
    http_global_init();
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
