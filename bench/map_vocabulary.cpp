// Loading the map vocabulary (core.map.elements and core.creatures over the built-in catalog)
// in a fresh script host per iteration, against one build of the generated 256x256x3 world
// (bench/map_model.lua) timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonValue;
using tarnwick::ScriptRuntime;

// Measures how long two core modules take to load, as a fraction of one world build. The build is
// timed once, before the benchmark loop; each iteration then creates a new script host, registers
// the small loader module in it and times a single call to its load function. The new host matters
// because Lua's require caches modules, so a second load in the same host would find them already
// there.
constexpr const char* kLoader = "bench.map_vocabulary";
constexpr const char* kLoaderSource = R"lua(
return {
  load = function()
    require("core.map.elements")
    require("core.creatures")
    return true
  end,
}
)lua";

// One world build of the generated map, in seconds (0 with error set on failure).
double world_seconds(std::string& error) {
    auto runtime = tarnwick::bench::host_with_module("bench.map_model", "bench/map_model.lua");
    if (!runtime) {
        error = runtime.error();
        return 0;
    }
    std::vector<JsonValue> none;
    // Generating the map comes before the clock starts, so the baseline holds the worldFromMap
    // call alone.
    if (auto r = runtime->call_module_function("bench.map_model", "generate", none); !r) {
        error = r.error().text;
        return 0;
    }
    auto start = std::chrono::steady_clock::now();
    if (auto r = runtime->call_module_function("bench.map_model", "worldFromMap", none); !r) {
        error = r.error().text;
        return 0;
    }
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return d.count();
}

void BM_LoadVocabulary(benchmark::State& state) {
    std::string error;
    double world = world_seconds(error);
    // Zero is the failure value of world_seconds; stopping here also keeps the division by world
    // below from dividing by zero.
    if (world <= 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<JsonValue> none;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Creating the host and registering the loader happen while the timer is paused, leaving
        // only the load call in both time measurements.
        auto runtime = tarnwick::create_runtime_with_catalog();
        if (!runtime || !runtime->register_module(kLoader, kLoaderSource)) {
            state.SkipWithError("script host");
            return;
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto r = runtime->call_module_function(kLoader, "load", none);
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        if (!r) {
            state.SkipWithError(r.error().text.c_str());
            return;
        }
        total += d.count();
        ++runs;
    }
    double mean = runs ? total / static_cast<double>(runs) : 0;
    state.counters["world_ms"] = world * 1e3;
    state.counters["ratio_to_world"] = mean / world;
    state.counters["bound_ratio"] = 0.05;
    // The limit scales with the baseline: for a 2 s world build it is 0.1 s, so a mean load of
    // 0.08 s gives a ratio of 0.04 and ok = 1.
    state.counters["ok"] = mean <= 0.05 * world ? 1 : 0;
}
BENCHMARK(BM_LoadVocabulary)->Unit(benchmark::kMillisecond);

}  // namespace
