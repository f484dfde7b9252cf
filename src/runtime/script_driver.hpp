// Driving a host from native code outside the game: the test runner, benchmarks and fuzz
// targets. The game itself uses script_host.hpp alone.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"
#include "runtime/error.hpp"
#include "runtime/script_host.hpp"

namespace tarnwick {

// A native function a test script may call: its arguments and result cross the data
// boundary (a refused argument raises the host's error); an error text is raised as the
// script error, as error(text, 0) would.
using NativeFunction = std::function<std::expected<JsonValue, std::string>(std::span<const JsonValue>)>;

// Adds the module `name` whose value is a table of the given native functions;
// "Módulo já registrado: " + name when it exists.
std::expected<void, Error> register_native_module(ScriptRuntime& runtime, std::string name,
                                                  std::vector<std::pair<std::string, NativeFunction>> functions);

// Runs `source` as a text chunk (`chunk_name` as Lua takes it: "=name" reads as name) with one
// argument through the data boundary; with `result_crosses` its first result must cross back.
// The chunk's own error text (empty when it ran through), or the host's error when the
// boundary refused the argument or the result.
std::expected<std::string, Error> run_chunk(ScriptRuntime& runtime, std::string_view source,
                                            std::string_view chunk_name, const JsonValue& argument,
                                            bool result_crosses = false);

}  // namespace tarnwick
