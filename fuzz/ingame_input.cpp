// An online game fed by the input (see support/ingame_driver.hpp for its shapes). view.app
// must not raise and the step's Frame must decode and pass validation.
#include <cstdint>

#include "support/ingame_driver.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ingame_host();
    if (size > 1 << 16) return 0;
    auto input = protocol::parse_json(fuzz::as_text(data, size));
    if (!input) return 0;
    fuzz::call_frame("ingame_input", fuzz::kIngameModule, "run", std::move(*input));
    return 0;
}
