// A walker crossing thornmere's floor 7 from the west edge to the east edge, along a route
// found by a breadth-first search in setup, through the real script host. One tryMove per
// step is compared with a bare isWalkable over the same tiles, measured in the same run.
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

// Compares walking a route with merely checking its tiles. The fixture is made once, on first use:
// it passes the map to the script's setup, keeps the step count it returns and times the bare pass
// as a baseline. Both benchmarks then go through run(), which averages the wall time of whole
// passes and divides by the step count; the walker also judges its mean against the two bounds.
constexpr const char* kModule = "bench.movement_bench";
constexpr double kBoundRatio = 5.0;
constexpr double kBoundMicros = 10.0;

struct Fixture : tarnwick::bench::ScriptFixture {
    double steps = 0;
    double bare_seconds = 0;  // one pass of isWalkable over the route, the baseline
};

bool call(ScriptRuntime& rt, const char* fn, std::vector<JsonValue> args, std::string& error,
          JsonValue* out = nullptr) {
    return tarnwick::bench::call_function(rt, kModule, fn, std::move(args), error, out);
}

// On failure the fixture comes back with its error text and no runtime, which is what the
// benchmarks check before using it.
Fixture make_fixture() {
    Fixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/movement_bench.lua");
    auto map = tarnwick::bench::read_source_json("src/maps/thornmere.json");
    // When both loads fail, the script host's error is the one reported.
    if (!runtime || !map) {
        f.error = !runtime ? runtime.error() : map.error();
        return f;
    }
    std::vector<JsonValue> args;
    args.push_back(std::move(*map));
    JsonValue steps;
    if (!call(*runtime, "setup", std::move(args), f.error, &steps)) return f;
    f.steps = steps.get_number().value_or(0);
    f.bare_seconds = tarnwick::bench::fastest_batch_mean(100, [&] { return call(*runtime, "bare", {}, f.error); });
    // The batch helper hands back only a number, so a failed bare call is noticed through the
    // error text that the lambda writes into f.error.
    if (!f.error.empty()) return f;
    f.runtime = std::move(*runtime);
    return f;
}

Fixture& fixture() {
    static Fixture f = make_fixture();
    return f;
}

double run(benchmark::State& state, const char* fn) {
    Fixture& f = fixture();
    if (!f.ready(state)) return 0;
    std::string error;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!call(*f.runtime, fn, {}, error)) {
            state.SkipWithError(error.c_str());
            return 0;
        }
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        total += d.count();
        ++runs;
    }
    double mean = runs ? total / static_cast<double>(runs) : 0;
    state.counters["steps"] = f.steps;
    // One call walks the entire route, hence the division: a 2 ms mean over 400 steps is 5 us per
    // step.
    state.counters["us_per_step"] = f.steps > 0 ? mean / f.steps * 1e6 : 0;
    state.counters["bare_us_per_step"] = f.steps > 0 ? f.bare_seconds / f.steps * 1e6 : 0;
    return mean;
}

void BM_WalkerCrossingThornmere(benchmark::State& state) {
    double mean = run(state, "walk");
    Fixture& f = fixture();
    // run() leaves normally when the fixture failed, so this check guards the division by f.steps.
    if (!f.runtime || f.steps <= 0) return;
    double ratio = f.bare_seconds > 0 ? mean / f.bare_seconds : 0;
    double micros = mean / f.steps * 1e6;
    state.counters["ratio_to_isWalkable"] = ratio;
    state.counters["bound_ratio"] = kBoundRatio;
    state.counters["bound_us"] = kBoundMicros;
    // Both limits must hold. With 400 steps and a bare pass of 0.5 ms, a 2 ms walk has ratio 4 and
    // 5 us per step, so ok is 1; a 2.8 ms walk stays under 10 us at 7 us, but its ratio of 5.6
    // makes ok 0.
    state.counters["ok"] = (ratio <= kBoundRatio && micros < kBoundMicros) ? 1 : 0;
}
// Wall time governs the iteration count, in line with the steady_clock used in run().
BENCHMARK(BM_WalkerCrossingThornmere)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareIsWalkableOnTheRoute(benchmark::State& state) {
    run(state, "bare");
}
BENCHMARK(BM_BareIsWalkableOnTheRoute)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
