// The ground-state rules through the real script host: the light buffer, the floor
// visibility of a full view, corpse expiry and stain adds. Each benchmark runs its loop
// inside one script call and reports its bound and whether the run kept it ("ok").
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
using tarnwick::bench::report_bound;

constexpr const char* kModule = "bench.ground_state";

using Fixture = tarnwick::bench::ScriptFixture;

// Set up on first use and then shared by every benchmark here, so whatever one leaves in the
// runtime is there for the next. Callers check ready(state) before they touch the runtime.
Fixture& fixture() {
    static Fixture f = tarnwick::bench::set_up_fixture(kModule, "bench/ground_state_bench.lua");
    return f;
}

// Seconds of one call, or nullopt after reporting the script error.
std::optional<double> timed(benchmark::State& state, const char* fn, std::vector<JsonValue> args,
                            double* result = nullptr) {
    // The arguments are built by the caller and the result is read after the clock stops, so the
    // time covers the script call with its crossing into the host and nothing else of this
    // function.
    auto start = std::chrono::steady_clock::now();
    auto r = fixture().runtime->call_module_function(kModule, fn, args);
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    if (!r) {
        // Marks the run as failed; the caller then only has to return, and no bound is reported.
        state.SkipWithError(r.error().text.c_str());
        return std::nullopt;
    }
    if (result) *result = r->get_number().value_or(0);
    return d.count();
}

// Buffers asked of one script call. The results are divided by it, which also spreads the cost of
// the call itself over them.
constexpr int kBuffers = 20;

void BM_Lightmap_PlayerPlus50Lights(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double total = 0;
    for (auto _ : state) {
        auto t = timed(state, "lightmap", {JsonValue("fifty"), JsonValue(kBuffers)});
        if (!t) return;
        total += *t;
    }
    // Seconds over all iterations become milliseconds for one buffer: calls averaging 0.04 s give
    // 0.04 / 20 * 1e3 = 2 ms, within the bound of 4.
    report_bound(state, "ms_per_buffer", total / static_cast<double>(state.iterations()) / kBuffers * 1e3, 4.0);
}
BENCHMARK(BM_Lightmap_PlayerPlus50Lights)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lightmap_1000LightsOutside(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double lit = 0, bare = 0;
    for (auto _ : state) {
        // Both cases run in each iteration, so a slow spell of the machine tends to touch both
        // sides of the ratio. The benchmark's own time is their sum; the counters tell them apart.
        auto a = timed(state, "lightmap", {JsonValue("outside"), JsonValue(kBuffers)});
        if (!a) return;
        auto b = timed(state, "lightmap", {JsonValue("none"), JsonValue(kBuffers)});
        if (!b) return;
        lit += *a;
        bare += *b;
    }
    double n = static_cast<double>(state.iterations()) * kBuffers;
    state.counters["ms_per_buffer"] = lit / n * 1e3;
    state.counters["ms_light_free"] = bare / n * 1e3;
    // The bound allows a fifth more time than the light-free case. A zero base gives 0 instead of
    // a division by zero.
    report_bound(state, "ratio_to_light_free", bare > 0 ? lit / bare : 0, 1.2);
}
BENCHMARK(BM_Lightmap_1000LightsOutside)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorVisibility_FullView(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    constexpr int kViews = 1000;
    double total = 0, reads = 0;
    for (auto _ : state) {
        auto t = timed(state, "visibility", {JsonValue(kViews)});
        if (!t) return;
        total += *t;
    }
    // Both counting calls come after the loop, which keeps them out of the iteration time. Each
    // hands its number back through the last argument of timed.
    if (!timed(state, "lookups", {}, &reads)) return;
    double per_view = 0;
    auto alone = timed(state, "readsAlone", {JsonValue(kViews)}, &per_view);
    if (!alone) return;
    state.counters["tile_reads_per_view"] = per_view;
    state.counters["us_tile_reads_alone"] = *alone / kViews * 1e6;
    state.counters["tile_reads_per_first_floor"] = reads;
    state.counters["bound_tile_reads"] = 79;
    report_bound(state, "us_per_view", total / static_cast<double>(state.iterations()) / kViews * 1e6, 20.0);
    // A second condition on the same verdict. It stands after report_bound so that the verdict on
    // time cannot replace it, and its 79 must match the bound_tile_reads counter above.
    if (reads > 79) state.counters["ok"] = 0;
}
BENCHMARK(BM_FloorVisibility_FullView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorpseUpdate_1000Expire(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    constexpr int kStores = 20;
    double all = 0, none = 0;
    for (auto _ : state) {
        // Preparation is kept out of the benchmark's reported time; the ratio would not contain it
        // anyway, as it uses only what timed returns for the two updates. Each update has its own
        // preparation, differing only in the flag.
        state.PauseTiming();
        if (!timed(state, "prepareCorpses", {JsonValue(kStores), JsonValue(true)})) return;
        state.ResumeTiming();
        auto a = timed(state, "updateCorpses", {});
        if (!a) return;
        state.PauseTiming();
        if (!timed(state, "prepareCorpses", {JsonValue(kStores), JsonValue(false)})) return;
        state.ResumeTiming();
        auto b = timed(state, "updateCorpses", {});
        if (!b) return;
        all += *a;
        none += *b;
    }
    double n = static_cast<double>(state.iterations()) * kStores;
    state.counters["us_all_expire"] = all / n * 1e6;
    state.counters["us_none_expire"] = none / n * 1e6;
    report_bound(state, "ratio_to_none", none > 0 ? all / none : 0, 3.0);
}
// The count is fixed because the library otherwise picks one from the measured time, which leaves
// out the paused preparation and could make the whole run far longer than it appears.
BENCHMARK(BM_CorpseUpdate_1000Expire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StainAdd_At256(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    constexpr int kAdds = 1000;
    double total = 0;
    for (auto _ : state) {
        auto t = timed(state, "stainAdds", {JsonValue(kAdds)});
        if (!t) return;
        total += *t;
    }
    // A call of 0.01 s for 1000 adds comes to 10 us each, against a bound of 50.
    report_bound(state, "us_per_add", total / static_cast<double>(state.iterations()) / kAdds * 1e6, 50.0);
}
BENCHMARK(BM_StainAdd_At256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
