// What the script benchmarks share: files of the source tree, a host with a bench-only
// module, a driver chunk kept in the host, and a counter pair for a bound.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "runtime/script_host.hpp"

struct SDL_Renderer;

namespace tarnwick {
struct AssetBundle;
struct TextureSet;
}  // namespace tarnwick

namespace tarnwick::bench {

// The bundle's atlas, glyph atlas and UI images as static textures of `renderer`, as the engine
// loads them, for a benchmark that draws through render_frame. A texture SDL refused is null.
TextureSet bundle_textures(SDL_Renderer* renderer, const AssetBundle& bundle);

// A command-line count: a non-negative decimal int that is the whole of `text`.
std::optional<int> whole(std::string_view text);

// A file below the source tree as text, or nullopt when it cannot be read.
std::optional<std::string> read_source(std::string_view relative);

// A JSON file below the source tree, parsed; the error text otherwise.
std::expected<JsonValue, std::string> read_source_json(std::string_view relative);

// A host over the built-in catalog with the script file `relative` registered as `module`;
// the error text otherwise. The allocator, when given, replaces the host's own.
std::expected<ScriptRuntime, std::string> host_with_module(std::string_view module, std::string_view relative,
                                                           ScriptAllocator allocator = {});

// A benchmark's host, made once outside the timed loops, or why there is none.
struct ScriptFixture {
    std::optional<ScriptRuntime> runtime;
    std::string error;

    // False, with the benchmark skipped with the error, when there is no host.
    bool ready(benchmark::State& state) const;
};

// A fixture over host_with_module(module, script) whose module's setup(...) has run with the
// given JSON files below the source tree as its arguments; the first error otherwise.
ScriptFixture set_up_fixture(std::string_view module, std::string_view script,
                             std::initializer_list<std::string_view> json_files = {});

// module.fn(args...) in rt, its result in *out when given; false with the error text otherwise.
bool call_function(ScriptRuntime& rt, std::string_view module, const char* fn, std::vector<JsonValue> args,
                   std::string& error, JsonValue* out = nullptr);

// Mean seconds of one `once()` over `runs` calls: the fastest of five batches after a warm-up
// batch, so one slow batch does not move a baseline. 0 as soon as a call returns false.
template <class Once>
double fastest_batch_mean(int runs, Once once) {
    double best = 0;
    for (int batch = 0; batch < 6; ++batch) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            if (!once()) return 0;
        }
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        double mean = d.count() / runs;
        if (batch == 1 || (batch > 1 && mean < best)) best = mean;
    }
    return best;
}

// Sets the counters `unit_name` and "bound_" + unit_name, and "ok" to 1 when the value kept
// the bound (at most it, or at least it when `at_least`).
void report_bound(benchmark::State& state, const char* unit_name, double value, double bound, bool at_least = false);

// A chunk returning a table of functions, run once in a fresh host and kept there; each call
// runs one of its functions (its result dropped). Any failure aborts, named after the chunk.
class LuaDriver {
public:
    LuaDriver(std::string_view source, const char* name);
    void run(const char* function);

private:
    std::optional<ScriptRuntime> runtime_;
    std::string name_;
};

}  // namespace tarnwick::bench
