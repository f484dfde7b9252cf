// A saved bestiary from outside (JSON text) through the real data boundary into core.bestiary
// new, then save; loading that save and saving again gives the same save, with at most 256
// species and 64 seen drops each. Nothing raises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/script_host.hpp"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

JsonValue round_trip(JsonValue saved) {
    return fuzz::call("core.bestiary", "save", fuzz::call("core.bestiary", "new", std::move(saved)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = protocol::parse_json(fuzz::as_text(data, size));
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
