// What the fuzz targets over the script host share: the process's host, a chunk run under its
// protected call, a module call that must not fail, and a reported abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json.hpp"
#include "runtime/script_host.hpp"

struct lua_State;

namespace tarnwick::fuzz {

// The input bytes as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Writes "<target>: <text>" to standard error and aborts.
[[noreturn]] void fail(std::string_view target, std::string_view text);

// The process's host over the built-in catalog, made on first use; aborts when it cannot be.
ScriptRuntime& host();
// host() with the fuzz-only module `name` registered from `source` on first use.
ScriptRuntime& host(std::string_view name, std::string_view source);

// module.function(argument) in host(); aborts with the error when the call fails.
JsonValue call(std::string_view module, std::string_view function, JsonValue argument);

// Loads `source` as a text chunk named `name` and calls it with the `nargs` values on top of
// the stack, leaving `nresults` results. Returns the chunk's error text, empty when it ran.
std::string call_chunk(lua_State* L, std::string_view source, const char* name, int nargs, int nresults);

}  // namespace tarnwick::fuzz
