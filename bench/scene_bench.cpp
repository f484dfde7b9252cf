// The world draw list of one busy view of the built-in map (the start camera, floors 6-7,
// 20 creatures, 10 hits, the rat king's telegraph and burst, two slashes, a level-up): script
// time and KB allocated per build by day and at night, the boundary's share, indexed against
// scanned tiles, 512 live effects, and 55 labels with 100 hits. Setup is untimed; each
// benchmark reports its bound.
#include <benchmark/benchmark.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/embedded.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonValue;
using tarnwick::bench::report_bound;

// Measures how long the script takes to build a draw list and how long the result takes to reach
// native types. make_fixture() loads the module, hands it the map and atlas index once, and keeps
// the runtime with the counts that setup answered. The build benchmarks go through script_ms(),
// which times one script call doing many builds, while to_native() times the call that returns a
// frame and then the decoding of that frame. Every benchmark checks the shared fixture first, and
// the figures it reports come from these inner timings rather than from the library's own loop
// time.
constexpr const char* kModule = "bench.scene";

// The counts come from setup and stay fixed, so benchmarks report them without building again.
struct SceneFixture : tarnwick::bench::ScriptFixture {
    double commands = 0, night_commands = 0, light_bytes = 0;
};

// A failed step returns early with its reason in f.error and without a runtime, and the benchmarks
// then stop at ready().
SceneFixture make_fixture() {
    SceneFixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/scene_bench.lua");
    auto map = tarnwick::bench::read_source_json("src/maps/thornmere.json");
    auto index = tarnwick::protocol::parse_json(tarnwick::embedded_data_atlas_index());
    if (!runtime || !map || !index) {
        // The first failure in load order names the error, so a missing map is reported only once
        // the module itself has loaded.
        f.error = !runtime ? runtime.error() : !map ? map.error() : "atlas index";
        return f;
    }
    std::vector<JsonValue> args;
    // Setup takes its arguments by position, the map first and the atlas index second. Both are
    // moved out, which is valid only after the check above.
    args.push_back(std::move(*map));
    args.push_back(std::move(*index));
    auto r = runtime->call_module_function(kModule, "setup", args);
    if (!r) {
        f.error = r.error().text;
        return f;
    }
    // Setup has to answer an object with all three of these keys, as the result of find is used
    // directly. A value that is not a number counts as 0.
    f.commands = r->find("commands")->get_number().value_or(0);
    f.night_commands = r->find("nightCommands")->get_number().value_or(0);
    f.light_bytes = r->find("lightBytes")->get_number().value_or(0);
    // Moved in last, so a fixture holds a runtime only when setup has succeeded.
    f.runtime = std::move(*runtime);
    return f;
}

SceneFixture& fixture() {
    static SceneFixture f = make_fixture();
    return f;
}

// Milliseconds of script time per call of `fn` (kind, n) over n builds inside one call.
double script_ms(benchmark::State& state, const char* fn, std::vector<JsonValue> args, int n) {
    // The batch size is 1 because the repetition happens inside the script, which spreads the cost
    // of crossing into Lua over n builds.
    double best = tarnwick::bench::fastest_batch_mean(1, [&] {
        auto r = fixture().runtime->call_module_function(kModule, fn, args);
        if (!r) state.SkipWithError(r.error().text.c_str());
        return static_cast<bool>(r);
    });
    // Seconds per call become milliseconds per build: 0.04 s for 20 builds is 0.04 * 1000 / 20 = 2
    // ms. n therefore has to equal the count passed in args.
    return best * 1000.0 / n;
}

void build_bench(benchmark::State& state, const char* kind, double bound_ms) {
    if (!fixture().ready(state)) return;
    constexpr int kBuilds = 20;
    double ms = 0;
    // Each iteration overwrites ms, so the last one is reported.
    for (auto _ : state) ms = script_ms(state, "build", {JsonValue(std::string(kind)), JsonValue(kBuilds)}, kBuilds);
    // Only "night" has a count of its own; "scan" reports the day count.
    state.counters["commands"] = std::string(kind) == "night" ? fixture().night_commands : fixture().commands;
    const std::vector<JsonValue> args{JsonValue(std::string(kind)), JsonValue(kBuilds)};
    // Allocation is measured in a separate call after the timed loop, so its bookkeeping does not
    // weigh on the timings. The answer goes into the counter undivided, so the script has to give
    // it per build.
    if (auto kb = fixture().runtime->call_module_function(kModule, "allocated", args)) {
        state.counters["kb_per_build"] = kb->get_number().value_or(0);
    } else {
        state.SkipWithError(kb.error().text.c_str());
    }
    report_bound(state, "lua_ms", ms, bound_ms);
}

void BM_SceneBuild_Day(benchmark::State& state) {
    build_bench(state, "day", 2.0);
    state.counters["bound_commands"] = 1000;
    // Judges the count taken at setup, apart from the time bound.
    state.counters["commands_ok"] = fixture().commands <= 1000 ? 1 : 0;
}
BENCHMARK(BM_SceneBuild_Day)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SceneBuild_Night(benchmark::State& state) {
    build_bench(state, "night", 3.0);
    state.counters["light_bytes"] = fixture().light_bytes;
}
BENCHMARK(BM_SceneBuild_Night)->Unit(benchmark::kMillisecond)->Iterations(3);

// Indexed builds against scanned ones, measured in the same run.
void BM_SceneBuild_Scan(benchmark::State& state) { build_bench(state, "scan", 1e9); }
BENCHMARK(BM_SceneBuild_Scan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SceneBuild_Indexed(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double indexed = 0, scanned = 0;
    for (auto _ : state) {
        indexed = script_ms(state, "build", {JsonValue(std::string("day")), JsonValue(20)}, 20);
        // Five builds are enough for the slower scan; both figures are per build, so the differing
        // counts do not skew the ratio.
        scanned = script_ms(state, "build", {JsonValue(std::string("scan")), JsonValue(5)}, 5);
    }
    state.counters["scan_ms"] = scanned;
    // With 2 ms indexed and 5 ms scanned the ratio is 0.4, right at the bound. A scan time of 0
    // gives 1, which lies over the bound, so a missing measurement does not pass for a fast one.
    report_bound(state, "ratio_to_scan", scanned > 0 ? indexed / scanned : 1, 0.4);
}
BENCHMARK(BM_SceneBuild_Indexed)->Unit(benchmark::kMillisecond)->Iterations(2);

// The boundary: the built frame through lua_to_json, then frame_from_json and validate_frame.
void to_native(benchmark::State& state, const char* kind, double bound_ms) {
    if (!fixture().ready(state)) return;
    const JsonValue arg{std::string(kind)};
    // Keeps the latest converted frame, so the decoding below works on real output without calling
    // the script again.
    JsonValue last;
    double convert = 0;
    for (auto _ : state) {
        // Times the whole call, so the work of the script's own "frame" function is included along
        // with the conversion.
        convert = tarnwick::bench::fastest_batch_mean(20, [&] {
            auto r = fixture().runtime->call_module_function(kModule, "frame", std::span(&arg, 1));
            if (!r) {
                state.SkipWithError(r.error().text.c_str());
                return false;
            }
            last = std::move(*r);
            return true;
        });
    }
    // Runs outside the benchmark loop, so it is timed only by the helper and leaves the library's
    // loop time to the conversion.
    double decode = tarnwick::bench::fastest_batch_mean(20, [&] {
        auto frame = tarnwick::frame_from_json(last);
        if (!frame) {
            state.SkipWithError(frame.error().text.c_str());
            return false;
        }
        if (auto ok = tarnwick::validate_frame(*frame); !ok) {
            state.SkipWithError(ok.error().text.c_str());
            return false;
        }
        return true;
    });
    report_bound(state, "to_json_ms", convert * 1000, bound_ms);
    state.counters["decode_validate_ms"] = decode * 1000;
    // Decoding has its own limit of 0.3 ms and its own flag, because report_bound is given only
    // the conversion time.
    state.counters["decode_ok"] = decode * 1000 <= 0.3 ? 1 : 0;
}

void BM_SceneToNative_Day(benchmark::State& state) { to_native(state, "day", 1.0); }
BENCHMARK(BM_SceneToNative_Day)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SceneToNative_Night(benchmark::State& state) { to_native(state, "night", 1.5); }
BENCHMARK(BM_SceneToNative_Night)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EffectsCommands_512(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double ms = 0;
    // The first 20 tells the script how many times to build and the second divides the time, so
    // they have to change together.
    for (auto _ : state) ms = script_ms(state, "effects512", {JsonValue(20)}, 20);
    report_bound(state, "lua_ms", ms, 0.8);
}
BENCHMARK(BM_EffectsCommands_512)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LabelsHits(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double ms = 0;
    for (auto _ : state) ms = script_ms(state, "labelsHits", {JsonValue(20)}, 20);
    report_bound(state, "lua_ms", ms, 0.5);
}
BENCHMARK(BM_LabelsHits)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
