// What the script benchmarks share: files of the source tree, a host with a bench-only
// module, a driver chunk kept in the host, and a counter pair for a bound.
#pragma once

#include <benchmark/benchmark.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"
#include "runtime/script_host.hpp"

namespace tarnwick::bench {

// A file below the source tree as text, or nullopt when it cannot be read.
std::optional<std::string> read_source(std::string_view relative);

// A JSON file below the source tree, parsed; the error text otherwise.
std::expected<JsonValue, std::string> read_source_json(std::string_view relative);

// A host over the built-in catalog with the script file `relative` registered as `module`;
// the error text otherwise.
std::expected<ScriptRuntime, std::string> host_with_module(std::string_view module, std::string_view relative);

// Sets the counters `unit_name` and "bound_" + unit_name, and "ok" to 1 when the value kept
// the bound (at most it, or at least it when `at_least`).
void report_bound(benchmark::State& state, const char* unit_name, double value, double bound, bool at_least = false);

// A chunk returning a table of functions, run once in a fresh host and kept there; each call
// runs one of its functions under protection. Any failure aborts, named after the chunk.
class LuaDriver {
public:
    LuaDriver(std::string_view source, const char* name);
    void run(const char* function);

private:
    std::optional<ScriptRuntime> runtime_;
    std::string name_;
    int table_ref_ = 0;
};

}  // namespace tarnwick::bench
