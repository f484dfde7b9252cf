// The data boundary: script values to JsonValue and back. Both run inside protected code of
// the script host; a refusal raises a host error (see raise_host_error).
#pragma once

#include <string_view>

#include "json.hpp"

struct lua_State;

namespace tarnwick {

inline constexpr int MAX_DATA_DEPTH = protocol::kMaxJsonDepth;

// Converts the value at stack index idx. Raises a host error on refusal.
JsonValue lua_to_json(lua_State* L, int idx);

// Pushes the script value of v (raises only on out of memory or stack).
void json_to_lua(lua_State* L, const JsonValue& v);

// Raises a host error: its message reaches the caller as "runtime error: " + message,
// without a traceback. Only from protected code.
[[noreturn]] void raise_host_error(lua_State* L, std::string_view message);

// The message of a host error value at idx, or nullptr when the value is not one.
const char* host_error_message(lua_State* L, int idx);

}  // namespace tarnwick
