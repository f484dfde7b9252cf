// The application script's Frame read straight off the Lua stack: one pass over the returned
// table into the Frame records, with no JsonValue for the command lists or the light buffer.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/error.hpp"
#include "runtime/script_host.hpp"

struct lua_State;

namespace tarnwick {

// The Frame of the value at idx, when lua_to_json followed by frame_from_json would give
// that very Frame. Anything else (a refusal, a decoding error, the array form, a marker
// behind a metamethod, a member of an unusual type) is declined with nullopt, so that the
// reference path gives its result and its error. Runs no script code, never raises, and
// leaves the stack as it found it.
std::optional<Frame> read_frame(lua_State* L, int idx);

// What read_frame needs in a state: the field names, interned once. The host calls it while
// creating the state; without it read_frame declines.
void prepare_frame_reader(lua_State* L);

// module.function(arguments...) whose result is a Frame: read directly when read_frame takes
// it, else converted with lua_to_json for frame_from_json. Errors as call_module_function's.
std::expected<std::variant<Frame, JsonValue>, Error> call_frame_function(ScriptRuntime& runtime,
                                                                         std::string_view module,
                                                                         std::string_view function,
                                                                         std::span<const JsonValue> arguments);

}  // namespace tarnwick
