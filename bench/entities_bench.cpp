// Applying entities documents made from the live keys with every field type, through the
// real script host: 500 entries against 50, the smaller one timed in the same run.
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

constexpr const char* kModule = "bench.entities_bench";
// Limits on the mean time of the 500-entry apply and on its ratio to the 50-entry one. Ten times
// the entries would cost ten times as much if growth were linear, so 12 leaves a fifth for noise
// and overhead.
constexpr double kBoundMillis = 10.0;
constexpr double kBoundRatio = 12.0;

struct Fixture : tarnwick::bench::ScriptFixture {
    double apply50_seconds = 0;  // the baseline of the linearity ratio
};

// Writes error only on failure, so a caller may test whether it is still empty to learn if a
// series of calls went through.
bool call(ScriptRuntime& rt, const char* fn, std::string& error) {
    std::vector<JsonValue> args;
    auto r = rt.call_module_function(kModule, fn, args);
    if (!r) {
        error = r.error().text;
        return false;
    }
    return true;
}

// The runtime is moved into the fixture last, after setup and the baseline succeed. Every earlier
// return carries an error text and no runtime.
Fixture make_fixture() {
    Fixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/entities_bench.lua");
    if (!runtime) {
        f.error = runtime.error();
        return f;
    }
    if (!call(*runtime, "setup", f.error)) return f;
    f.apply50_seconds = tarnwick::bench::fastest_batch_mean(20, [&] { return call(*runtime, "apply50", f.error); });
    if (!f.error.empty()) return f;
    f.runtime = std::move(*runtime);
    return f;
}

Fixture& fixture() {
    // Built on first use and kept, so both benchmarks share one script host and one baseline.
    static Fixture f = make_fixture();
    return f;
}

void run(benchmark::State& state, const char* fn, bool bounded) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    std::string error;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!call(*f.runtime, fn, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        total += d.count();
        ++runs;
    }
    double mean = runs ? total / static_cast<double>(runs) : 0;
    state.counters["ms_per_apply"] = mean * 1e3;
    state.counters["apply50_ms"] = f.apply50_seconds * 1e3;
    if (bounded) {
        // A zero baseline gives ratio 0 instead of a division by zero.
        double ratio = f.apply50_seconds > 0 ? mean / f.apply50_seconds : 0;
        state.counters["ratio_to_50"] = ratio;
        state.counters["bound_ms"] = kBoundMillis;
        state.counters["bound_ratio"] = kBoundRatio;
        // With a baseline of 0.4 ms, a mean of 4 ms has ratio 10 and passes, while 5.2 ms has
        // ratio 13 and fails although it is under 10 ms.
        state.counters["ok"] = (mean * 1e3 < kBoundMillis && ratio <= kBoundRatio) ? 1 : 0;
    }
}

void BM_ApplyEntities500(benchmark::State& state) { run(state, "apply500", true); }
BENCHMARK(BM_ApplyEntities500)->Unit(benchmark::kMillisecond)->UseRealTime();

// This case is the baseline measured again, so it reports its times without a verdict.
void BM_ApplyEntities50(benchmark::State& state) { run(state, "apply50", false); }
BENCHMARK(BM_ApplyEntities50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
