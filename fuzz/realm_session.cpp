// Up to 64 offline session calls from outside (a JSON list): {"step": elapsed, "intent": any}
// or {"command": any}; the texts "nan", "inf" and "-inf" stand for those numbers. A call may
// only raise one of the session's documented errors, and after every call each live creature
// and player stands alone on a walkable tile with a whole health in 0..max.
#include <cstdint>

#include "support/script_fuzz.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::run_json_input("realm_session", data, size);
    return 0;
}
