// A character save from outside (JSON text) through the real data boundary into a realm on
// a small map: join, save, join that save in a fresh realm, save again. Nothing raises and
// the second save equals the first, also after crossing the boundary back.
#include <cstdint>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

JsonValue run(JsonValue save) {
    fuzz::host_script("realm_save");
    return fuzz::call("fuzz.realm_save", "run", std::move(save));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = protocol::parse_json(fuzz::as_text(data, size));
    // The host refuses a null argument before any script runs.
    if (!parsed || parsed->is_null()) return 0;
    JsonValue once = run(std::move(*parsed));
    if (!(run(once) == once)) {
        fuzz::fail("realm_save", "the save changed after crossing the boundary");
    }
    return 0;
}
