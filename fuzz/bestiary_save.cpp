// A saved bestiary from outside (JSON text) through the real data boundary into core.bestiary
// new, then save; loading that save and saving again gives the same save, with at most 256
// species and 64 seen drops each. Nothing raises.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/script_host.hpp"

using namespace tarnwick;

namespace {

ScriptRuntime& host() {
    static std::optional<ScriptRuntime> runtime = [] {
        auto created = create_runtime_with_catalog();
        if (!created) std::abort();
        return std::optional<ScriptRuntime>(std::move(*created));
    }();
    return *runtime;
}

JsonValue call(std::string_view function, JsonValue argument) {
    std::vector<JsonValue> args{std::move(argument)};
    auto result = host().call_module_function("core.bestiary", function, args);
    if (!result) std::abort();
    return std::move(*result);
}

JsonValue round_trip(JsonValue saved) {
    return call("save", call("new", std::move(saved)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = protocol::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed || parsed->is_null()) return 0;
    JsonValue first = round_trip(std::move(*parsed));
    // an empty save may come back as an empty object or an empty array
    if (const JsonArray* list = first.get_array()) {
        if (!list->empty()) std::abort();
        return 0;
    }
    const JsonObject* species = first.get_object();
    if (!species || species->size() > 256) std::abort();
    for (const auto& member : *species) {
        const JsonValue* drops = member.value.find("seenDrops");
        if (!drops) std::abort();
        if (const JsonArray* list = drops->get_array(); list && list->size() > 64) std::abort();
        if (!drops->get_array() && !drops->is_object()) std::abort();
    }
    if (!(round_trip(first) == first)) std::abort();
    return 0;
}
