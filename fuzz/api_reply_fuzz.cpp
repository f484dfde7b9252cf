// The account worker's pure halves: a status and a body become a reply that is always an
// answered response; a JSON request becomes a plan or a refusal, never both, and a plan
// never carries a line break into a header.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/net.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const long status = 100 + (data[0] | (data[1] << 8)) % 500;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    const JsonValue reply = reply_from_http(JsonValue(7), status, body, true);
    if (!reply.find("status") || reply.find("error")) std::abort();
    if (const JsonValue* b = reply.find("body"); b && b->is_null()) std::abort();

    auto request = protocol::parse_json(body);
    if (!request) return 0;
    auto planned = plan_http_request("https://login.example//", *request);
    if (auto* plan = std::get_if<HttpPlan>(&planned)) {
        if (plan->url.rfind("https://login.example/v1/", 0) != 0) std::abort();
        if (plan->url.find("..") != std::string::npos) std::abort();
        if (plan->authorization && plan->authorization->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            std::abort();
        }
        if (plan->body.has_value() != (plan->method == "POST")) std::abort();
    } else if (!std::get<JsonValue>(planned).find("error")) {
        std::abort();
    }
    return 0;
}
