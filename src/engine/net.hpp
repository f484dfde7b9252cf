// The account API worker: one background thread with one HTTP agent, answering each
// ApiRequest with exactly one ApiResponse, in order.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/channel.hpp"
#include "engine/http.hpp"
#include "engine/services.hpp"
#include "json.hpp"

namespace tarnwick {

// What goes on the wire for one request.
struct HttpPlan {
    JsonValue id;
    std::string method;
    std::string url;
    std::optional<std::string> authorization;  // the whole header value
    std::optional<std::string> body;           // POST only: JSON text
};

// What answers every request when the worker thread could not start: {"id", "error": text}.
std::function<JsonValue(const JsonValue& request)> refuse_with(std::string text);

// The plan, or the reply of a refused request (nothing is sent for it).
std::variant<HttpPlan, JsonValue> plan_http_request(const std::string& base_url, const JsonValue& request);

// The answered reply for a status and a body (body_complete false: the body passed the limit).
JsonValue reply_from_http(const JsonValue& id, long status, std::string_view body, bool body_complete);

// A redirect from `from` may be followed to `to` only on the same scheme, host and port, or
// from http to https on port 443 of the same host.
bool redirect_allowed(std::string_view from, std::string_view to);

JsonValue execute_http_request(HttpAgent& agent, const std::string& base_url, const JsonValue& request);

void http_worker_thread(std::string base_url, Receiver<JsonValue> requests, Sender<JsonValue> replies,
                        HttpOptions options = {});

NetWorker start_api_worker(const std::string& base_url, HttpOptions options = {});

}  // namespace tarnwick
