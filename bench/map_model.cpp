// The map model over a generated 256x256x3 document through the real script host:
// building the world, the autoborder pass, an export round trip and a one-cell refresh.
// Each benchmark reports its ratio to the world build timed in the same run. Ratios use the
// fastest run of process CPU time, so a busy machine skews them less than wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonValue;
using tarnwick::ScriptRuntime;

constexpr const char* kModule = "bench.map_model";

struct Fixture : tarnwick::bench::ScriptFixture {
    double tiles = 0;
    double world_seconds = 0;  // one world build, the baseline of the ratios
};

bool call(ScriptRuntime& rt, const char* fn, std::string& error, JsonValue* out = nullptr) {
    return tarnwick::bench::call_function(rt, kModule, fn, {}, error, out);
}

double cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The fastest of a few runs, in CPU seconds.
double seconds_of(ScriptRuntime& rt, const char* fn, int runs, std::string& error) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        double start = cpu_seconds();
        if (!call(rt, fn, error)) return 0;
        best = std::min(best, cpu_seconds() - start);
    }
    return best;
}

Fixture make_fixture() {
    Fixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/map_model.lua");
    if (!runtime) {
        f.error = runtime.error();
        return f;
    }
    JsonValue count;
    if (!call(*runtime, "generate", f.error, &count)) return f;
    f.tiles = count.get_number().value_or(0);
    f.world_seconds = seconds_of(*runtime, "worldFromMap", 3, f.error);
    if (!f.error.empty()) return f;
    f.runtime = std::move(*runtime);
    return f;
}

Fixture& fixture() {
    static Fixture f = make_fixture();
    return f;
}

// Returns the fastest run in CPU seconds (0 on failure).
double run(benchmark::State& state, const char* fn, double bound_ratio) {
    Fixture& f = fixture();
    if (!f.ready(state)) return 0;
    std::string error;
    double best = std::numeric_limits<double>::max();
    for (auto _ : state) {
        double start = cpu_seconds();
        if (!call(*f.runtime, fn, error)) {
            state.SkipWithError(error.c_str());
            return 0;
        }
        best = std::min(best, cpu_seconds() - start);
    }
    state.counters["best_cpu_ms"] = best * 1e3;
    state.counters["tiles"] = f.tiles;
    state.counters["world_ms"] = f.world_seconds * 1e3;
    state.counters["ratio_to_world"] = f.world_seconds > 0 ? best / f.world_seconds : 0;
    if (bound_ratio > 0) {
        state.counters["bound_ratio"] = bound_ratio;
        state.counters["ok"] = best <= bound_ratio * f.world_seconds ? 1 : 0;
    }
    return best;
}

void BM_WorldFromMap_256x256x3(benchmark::State& state) {
    double best = run(state, "worldFromMap", 0);
    Fixture& f = fixture();
    // The later ratios use the fastest build seen.
    if (best > 0) f.world_seconds = std::min(f.world_seconds, best);
    state.counters["tiles_per_cpu_s"] = f.world_seconds > 0 ? f.tiles / f.world_seconds : 0;
    state.counters["target_tiles_per_s"] = 250000;
}
BENCHMARK(BM_WorldFromMap_256x256x3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyAutoBorders_256x256x3(benchmark::State& state) { run(state, "applyAutoBorders", 0.40); }
BENCHMARK(BM_ApplyAutoBorders_256x256x3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportRoundTrip(benchmark::State& state) { run(state, "exportRoundTrip", 1.6); }
BENCHMARK(BM_ExportRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefreshAutoBorders_OneCell(benchmark::State& state) {
    run(state, "refreshOneCell", 0);
    state.counters["target_us"] = 50;
}
BENCHMARK(BM_RefreshAutoBorders_OneCell)->Unit(benchmark::kMicrosecond);

}  // namespace
