// An online game fed by the input (see support/ingame_driver.hpp for its shapes). view.app
// must not raise and the step's Frame must decode and pass validation.
#include <cstdint>

#include "engine/frame.hpp"
#include "support/ingame_driver.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ingame_host();
    if (size > 1 << 16) return 0;
    auto input = protocol::parse_json(fuzz::as_text(data, size));
    if (!input) return 0;
    JsonValue result = fuzz::call(fuzz::kIngameModule, "run", std::move(*input));
    auto frame = frame_from_json(result);
    if (!frame) fuzz::fail("ingame_input", "frame_from_json: " + frame.error().text);
    if (auto ok = validate_frame(*frame); !ok) fuzz::fail("ingame_input", "validate_frame: " + ok.error().text);
    return 0;
}
