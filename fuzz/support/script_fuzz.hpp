// What the fuzz targets over the script host share: the process's host, a chunk run under its
// protected call, a module call that must not fail, and a reported abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/script_host.hpp"

namespace tarnwick::fuzz {

// The input bytes as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Writes "<target>: <text>" to standard error and aborts.
[[noreturn]] void fail(std::string_view target, std::string_view text);

// In a libFuzzer build, counts every (chunk, line) the runtime's scripts run as coverage, so
// inputs that reach new script lines are kept; TARNWICK_FUZZ_LINES=0 turns it off for
// comparison. Does nothing in the corpus-driver build. host() does it for its runtime.
void watch_lines(ScriptRuntime& runtime);

// Levels of arrays and objects in `value`: 0 for a scalar, 1 for a flat array or object.
int depth(const JsonValue& value);

// The JSON fixture at `path` below tests/; aborts when it is missing or does not parse.
JsonValue fixture(std::string_view path);

// The process's host over the built-in catalog, made on first use; aborts when it cannot be.
// Its scripts may require "fuzz.fixtures": json(path) gives a JSON fixture below tests/, and
// "fuzz.helpers" (fuzz/lua/helpers.lua).
ScriptRuntime& host();
// host() with the fuzz-only module `name` registered from `source` on first use.
ScriptRuntime& host(std::string_view name, std::string_view source);
// host() with the fuzz-only module "fuzz.<file>" registered from fuzz/lua/<file>.lua of the
// source tree on first use; aborts when the file cannot be read.
ScriptRuntime& host_script(std::string_view file);

// module.function(argument) in host(); aborts with the error when the call fails.
JsonValue call(std::string_view module, std::string_view function, JsonValue argument);

// module.function(argument) in host() for a Frame, read off the stack as the game reads the
// application's Frame (by the direct reader when it takes the value, else lua_to_json and
// frame_from_json); aborts as `target` when the call fails or the Frame does not decode or
// does not pass validate_frame.
Frame call_frame(std::string_view target, std::string_view module, std::string_view function, JsonValue argument);

// Parses the input as JSON and, when it parses to anything but null (which the host refuses as
// an argument), calls run(value) of the fuzz-only module "fuzz.<file>" (host_script(file));
// aborts when the call fails.
void run_json_input(std::string_view file, const std::uint8_t* data, std::size_t size);

// Runs `source` as the text chunk `name` in host()'s protected call with one argument: a
// value through the data boundary, or bytes as a string. With `result_crosses`, its first
// result must cross the boundary back. The chunk's error text (empty when it ran through),
// or the host's error when the boundary refused the argument or the result.
std::expected<std::string, Error> run_chunk(std::string_view source, const char* name, const JsonValue& argument,
                                            bool result_crosses = false);
std::expected<std::string, Error> run_chunk(std::string_view source, const char* name, std::string_view bytes);

// Parses an input of at most `max_size` bytes as JSON and runs `source` on the value as the
// chunk "=" + target. A value the boundary refuses (too deep, a null argument...) is passed
// over; a chunk error aborts.
void run_json_chunk(std::string_view target, std::string_view source, const std::uint8_t* data, std::size_t size,
                    std::size_t max_size);

}  // namespace tarnwick::fuzz
