// Creature AI, click-to-walk and the generators through the real script host.
// A bench-only script (bench/progression_ai.lua) keeps Thornmere's world and the
// generators between calls, so each call measures one tick, one search or a batch of draws.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonValue;
using tarnwick::ScriptRuntime;

// The name make_fixture registers the bench script under. Later calls look their functions up by
// it.
constexpr const char* kModule = "bench.progression_ai";
// Draws made in one script call. The batch is large so that the single crossing into the script
// weighs little on the time of a draw. BM_Generators works out its rates from this number, so the
// script has to make exactly as many draws as it is passed.
constexpr int kDraws = 100000;

// The host together with the answers of its two setup calls. They are kept because counters such
// as the creature and node counts come from setup, not from the timed calls.
struct Fixture : tarnwick::bench::ScriptFixture {
    JsonValue ai_info;
    JsonValue walk_info;
};

// A failure comes back as text in `error`, with no runtime moved in, so a benchmark must ask
// ready() before its first call.
Fixture make_fixture() {
    Fixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/progression_ai.lua");
    auto map = tarnwick::bench::read_source_json("src/maps/thornmere.json");
    if (!runtime || !map) {
        // Both loads have been tried by now; if both failed, the host's error is the one kept.
        f.error = !runtime ? runtime.error() : map.error();
        return f;
    }
    std::vector<JsonValue> args{*map};
    auto ai = runtime->call_module_function(kModule, "setupAI", args);
    auto walk = runtime->call_module_function(kModule, "setupAutowalk", args);
    if (!ai || !walk) {
        f.error = !ai ? ai.error().text : walk.error().text;
        return f;
    }
    f.ai_info = std::move(*ai);
    f.walk_info = std::move(*walk);
    // Moved in last, so a fixture that holds a runtime has been through both setups.
    f.runtime = std::move(*runtime);
    return f;
}

Fixture& fixture() {
    // Built on first use and shared by the benchmarks here, so what one of them changes in the
    // script's state is still there for the next.
    static Fixture f = make_fixture();
    return f;
}

// A missing key or a value that is not a number gives -1, which no real count can be, so it stands
// out in the report.
double number(const JsonValue& object, const char* key) {
    const JsonValue* v = object.find(key);
    return v ? v->get_number().value_or(-1) : -1;
}

// One call; false (and the benchmark marked as failed) on an error.
bool call(benchmark::State& state, const char* fn, std::vector<JsonValue> args = {JsonValue(0)}) {
    auto result = fixture().runtime->call_module_function(kModule, fn, args);
    if (!result) {
        // This marks the run as failed but does not leave the caller's loop, so callers have to
        // act on the false.
        state.SkipWithError(result.error().text.c_str());
        return false;
    }
    benchmark::DoNotOptimize(result);
    return true;
}

void BM_NoopCall(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    for (auto _ : state) {
        if (!call(state, "noop")) return;
    }
}
BENCHMARK(BM_NoopCall);

// Wall time of one batch, with passing the count in and the result out included.
double seconds_for(benchmark::State& state, const char* fn) {
    auto start = std::chrono::steady_clock::now();
    if (!call(state, fn, {JsonValue(kDraws)})) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Generators(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double floats = 0, normals = 0, xorshift = 0;
    for (auto _ : state) {
        // The three generators take turns within an iteration, so a slow spell of the machine is
        // likely to touch them all and disturb the ratio less.
        floats += seconds_for(state, "floats");
        normals += seconds_for(state, "normals");
        xorshift += seconds_for(state, "nextRandoms");
    }
    // Ten iterations make 1,000,000 draws; if the float batches took 0.1 s in total, that is
    // 10,000,000 a second, above the 5e6 asked for.
    double draws = static_cast<double>(kDraws) * static_cast<double>(state.iterations());
    state.counters["float_per_s"] = draws / floats;
    state.counters["normal_per_s"] = draws / normals;
    state.counters["nextRandom_per_s"] = draws / xorshift;
    // Both sums cover the same number of draws, so their ratio is the cost of one normal draw in
    // float draws.
    state.counters["normal_over_float"] = normals / floats;
    state.counters["float_ok"] = draws / floats >= 5e6 ? 1 : 0;
    state.counters["normal_ok"] = normals / floats <= 4 ? 1 : 0;
    state.counters["nextRandom_ok"] = draws / xorshift >= 3e6 ? 1 : 0;
}
BENCHMARK(BM_Generators)->Unit(benchmark::kMillisecond);

// Runs fn once per iteration and reports the mean wall time of a call in ms.
double timed_calls(benchmark::State& state, const char* fn, std::vector<JsonValue> args) {
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The argument list is copied for each call inside the timed span, which is small for the
        // single value passed here.
        if (!call(state, fn, args)) return -1;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds * 1000.0 / static_cast<double>(state.iterations());
}

void ai_ticks(benchmark::State& state, bool reset, double bound_ms) {
    if (!fixture().ready(state)) return;
    double mean_ms = timed_calls(state, "aiTick", {JsonValue(reset)});
    const JsonValue& info = fixture().ai_info;
    state.counters["creatures"] = number(info, "creatures");
    state.counters["near_player"] = number(info, "near");
    state.counters["mean_tick_ms"] = mean_ms;
    state.counters["bound_ms"] = bound_ms;
    // Compared in milliseconds, although both benchmarks print their own time in microseconds: a
    // bound of 0.25 is 250 there.
    state.counters["bound_ok"] = mean_ms <= bound_ms ? 1 : 0;
}

// 50 ms ticks of Thornmere's spawns; the bound is 0.25 ms a tick.
void BM_CreatureAI55(benchmark::State& state) { ai_ticks(state, false, 0.25); }
BENCHMARK(BM_CreatureAI55)->Unit(benchmark::kMicrosecond);

// Every creature decides every tick: the worst case, bound 25 ms.
void BM_CreatureAI55Reset(benchmark::State& state) { ai_ticks(state, true, 25); }
BENCHMARK(BM_CreatureAI55Reset)->Unit(benchmark::kMicrosecond);

void BM_AutowalkOpenArea(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double mean_ms = timed_calls(state, "autowalkOpen", {JsonValue(0)});
    const JsonValue& info = fixture().walk_info;
    // Counted once at setup, so the rate below is right only while the timed search expands the
    // same number of nodes. With 600 nodes and a mean of 3 ms it is 200 per ms, above the 100
    // required.
    double expanded = number(info, "expanded");
    state.counters["region_tiles"] = number(info, "region");
    state.counters["distance"] = number(info, "distance");
    state.counters["steps"] = number(info, "steps");
    state.counters["expanded"] = expanded;
    state.counters["nodes_per_ms"] = expanded / mean_ms;
    state.counters["bound_ok"] = expanded / mean_ms >= 100 ? 1 : 0;
}
BENCHMARK(BM_AutowalkOpenArea)->Unit(benchmark::kMicrosecond);

// A target walled in by creatures: the whole 1,500-node budget; the bound is 2 ms.
void BM_AutowalkEnclosed(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double mean_ms = timed_calls(state, "autowalkEnclosed", {JsonValue(0)});
    double expanded = number(fixture().walk_info, "enclosedExpanded");
    state.counters["expanded"] = expanded;
    state.counters["mean_ms"] = mean_ms;
    state.counters["nodes_per_ms"] = expanded / mean_ms;
    state.counters["bound_ms"] = 2;
    // The bound is on time, not on rate: 1,500 nodes in 2 ms is 750 per ms, far stricter than the
    // open search's 100.
    state.counters["bound_ok"] = mean_ms <= 2 ? 1 : 0;
}
BENCHMARK(BM_AutowalkEnclosed)->Unit(benchmark::kMicrosecond);

}  // namespace
