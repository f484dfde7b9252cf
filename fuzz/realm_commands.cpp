// Up to 64 commands from outside (a JSON list of {player, command}) for two players on a
// small map, each followed by the swings of the monsters next to a player. No script error
// escapes a command; every answer is a boolean, a result or a refusal with a text reason;
// health stays a whole number in 0..max and the occupancy holds exactly the live players.
#include <cstdint>

#include "support/script_fuzz.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::run_json_input("realm_commands", data, size);
    return 0;
}
