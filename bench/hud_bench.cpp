// The in-game HUD through the real script host: a busy frame at 960x704 and 3840x2160, the
// minimap at the built-in start, its index over 256x256x3 tiles and the memoised arc bars.
// Each benchmark reports its bounds and whether the run kept them ("ok").
#include <benchmark/benchmark.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonValue;
using tarnwick::bench::report_bound;

constexpr const char* kModule = "bench.hud";

using Fixture = tarnwick::bench::ScriptFixture;

Fixture& fixture() {
    static Fixture f = tarnwick::bench::set_up_fixture(kModule, "bench/hud_bench.lua",
                                                       {"src/design/assets/atlas.json", "src/maps/thornmere.json"});
    return f;
}

// Reduces the host's error to its text, so callers handle a plain string, and moves the value out
// rather than copying it.
std::expected<JsonValue, std::string> call(const char* fn, std::vector<JsonValue> args) {
    auto r = fixture().runtime->call_module_function(kModule, fn, args);
    if (!r) return std::unexpected(r.error().text);
    return std::move(*r);
}

// A result that is not a number reads as 0.
double number(const JsonValue& v) { return v.get_number().value_or(0); }

// Milliseconds per call of fn(args), the fastest batch mean; -1 on an error.
double ms_per_call(benchmark::State& state, const char* fn, const std::vector<JsonValue>& args, int runs) {
    // The batch callback can only answer true or false, so the message is carried out through this
    // variable. It, not the returned mean, decides whether the measurement failed.
    std::string error;
    double s = tarnwick::bench::fastest_batch_mean(runs, [&] {
        auto r = call(fn, args);
        if (!r) error = r.error();
        return r.has_value();
    });
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return -1;
    }
    return s * 1000;
}

// The bounds arrive with the HUD's own command count first and the whole frame's second, the
// reverse of the order in which the counters are filled below. Both counts come from calls made
// before the loop, so they add nothing to the timings.
void hud_busy(benchmark::State& state, const char* name, const char* hud_name, double hud_bound,
              double command_bound, double lua_bound, double boundary_bound) {
    if (!fixture().ready(state)) return;
    auto commands = call("build", {JsonValue(name)});
    auto hud_commands = call("build", {JsonValue(hud_name)});
    if (!commands || !hud_commands) {
        // Either call may have failed; the whole frame's error is shown first when both did.
        state.SkipWithError((!commands ? commands.error() : hud_commands.error()).c_str());
        return;
    }
    double lua = 0, total = 0;
    for (auto _ : state) {
        // Assigned, not summed: the counters show the last iteration, whose figure is already the
        // fastest of its batches.
        lua = ms_per_call(state, "build", {JsonValue(name)}, 20);
        total = ms_per_call(state, "buildList", {JsonValue(name)}, 20);
        if (lua < 0 || total < 0) return;
    }
    // The cost of the boundary is not measured directly but taken as what buildList needs beyond
    // build: 5.0 ms against 2.5 ms leaves 2.5 ms. Noise can make the difference negative, so it
    // stops at 0.
    double boundary = total > lua ? total - lua : 0;
    double n = number(*commands), h = number(*hud_commands);
    state.counters["commands"] = n;
    state.counters["bound_commands"] = command_bound;
    state.counters["hud_commands"] = h;
    state.counters["bound_hud_commands"] = hud_bound;
    state.counters["lua_ms"] = lua;
    state.counters["bound_lua_ms"] = lua_bound;
    state.counters["boundary_ms"] = boundary;
    state.counters["bound_boundary_ms"] = boundary_bound;
    // One verdict over four bounds, stored as 1 or 0; a value equal to its bound still passes.
    state.counters["ok"] = n <= command_bound && h <= hud_bound && lua <= lua_bound && boundary <= boundary_bound;
}

void BM_HudBuildBusy_960x704(benchmark::State& state) {
    hud_busy(state, "small", "small_hud", 1300, 3800, 3.0, 3.2);
}
BENCHMARK(BM_HudBuildBusy_960x704)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HudBuildBusy_3840x2160(benchmark::State& state) {
    hud_busy(state, "big", "big_hud", 1800, 4300, 3.5, 3.6);
}
BENCHMARK(BM_HudBuildBusy_3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The flag passed to the script selects the warm run (false) or the cold one (true), and each has
// its own bound. The command count is taken from a warm call ahead of the loop.
void minimap_draw(benchmark::State& state, int span, double command_bound, double warm_bound, double cold_bound) {
    if (!fixture().ready(state)) return;
    auto commands = call("minimap", {JsonValue(span), JsonValue(false)});
    if (!commands) {
        state.SkipWithError(commands.error().c_str());
        return;
    }
    double warm = 0, cold = 0;
    for (auto _ : state) {
        warm = ms_per_call(state, "minimap", {JsonValue(span), JsonValue(false)}, 50);
        cold = ms_per_call(state, "minimap", {JsonValue(span), JsonValue(true)}, 50);
        // A negative mean says ms_per_call has already reported the error, so nothing more is
        // recorded.
        if (warm < 0 || cold < 0) return;
    }
    double n = number(*commands);
    state.counters["commands"] = n;
    state.counters["bound_commands"] = command_bound;
    state.counters["warm_ms"] = warm;
    state.counters["bound_warm_ms"] = warm_bound;
    state.counters["cold_ms"] = cold;
    state.counters["bound_cold_ms"] = cold_bound;
    state.counters["ok"] = n <= command_bound && warm <= warm_bound && cold <= cold_bound;
}

// After the span come the command bound and the warm and cold bounds in milliseconds. The wider
// span below is allowed more commands but no more time.
void BM_MinimapDraw_Span40(benchmark::State& state) { minimap_draw(state, 40, 450, 0.35, 1.5); }
BENCHMARK(BM_MinimapDraw_Span40)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MinimapDraw_Span53(benchmark::State& state) { minimap_draw(state, 53, 700, 0.35, 1.5); }
BENCHMARK(BM_MinimapDraw_Span53)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MinimapIndex(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double tiles = 0, seconds = 0;
    for (auto _ : state) {
        // Timed by hand because the script's answer, the number of tiles, is needed along with the
        // time. Both are summed over the iterations, so the rate is total tiles over total
        // seconds.
        auto begin = std::chrono::steady_clock::now();
        auto r = call("index", {});
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - begin;
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        tiles += number(*r);
        seconds += d.count();
    }
    // A rate is better the larger it is, unlike the times bounded elsewhere, hence the extra
    // `true`. For the 256x256x3 map, 196608 tiles, the bound of 200000 a second allows a little
    // under one second per index.
    report_bound(state, "tiles_per_s", seconds > 0 ? tiles / seconds : 0, 200000, true);
}
BENCHMARK(BM_MinimapIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ArcBars(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double warm = 0, cold = 0;
    for (auto _ : state) {
        // The batch sizes may differ because both results are means per call.
        warm = ms_per_call(state, "arcs", {JsonValue(false)}, 50);
        cold = ms_per_call(state, "arcs", {JsonValue(true)}, 20);
        if (warm < 0 || cold < 0) return;
    }
    state.counters["warm_ms"] = warm;
    state.counters["cold_ms"] = cold;
    // Cold time over warm time: 2 ms cold and 0.1 ms warm is a speedup of 20, past the 10 asked
    // for. A warm time of 0 yields 0 rather than a division by zero.
    report_bound(state, "speedup", warm > 0 ? cold / warm : 0, 10, true);
}
BENCHMARK(BM_ArcBars)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
