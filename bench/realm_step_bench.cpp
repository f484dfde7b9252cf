// The realm's tick through the real script host: a fight on the built-in map with 55, 110 and
// 220 creatures, the same fight crowded round the player (also after 10,000 frames, corpses piled
// up), four players through the realm host, a chase toward a walled-in creature and a stalled frame. Each benchmark reports its bound and whether the run kept it ("ok").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <expected>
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

constexpr const char* kModule = "bench.realm_step";

using Fixture = tarnwick::bench::ScriptFixture;

std::expected<JsonValue, std::string> call(const char* fn, std::vector<JsonValue> args);

Fixture& fixture() {
    static Fixture f = tarnwick::bench::set_up_fixture(kModule, "bench/realm_step_bench.lua", {"src/maps/thornmere.json"});
    return f;
}

std::expected<JsonValue, std::string> call(const char* fn, std::vector<JsonValue> args) {
    auto r = fixture().runtime->call_module_function(kModule, fn, args);
    if (!r) return std::unexpected(r.error().text);
    return std::move(*r);
}

// Milliseconds per tick of `name` over `ticks` ticks of `elapsed`, or nullopt on an error.
std::optional<double> ms_per_tick(benchmark::State& state, const char* name, int ticks, double elapsed = 50) {
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i) {
        auto r = call("step", {JsonValue(name), JsonValue(elapsed)});
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return std::nullopt;
        }
    }
    std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - begin;
    return d.count() / ticks;
}

constexpr int kTicks = 200;

// Each tick of `name` timed on its own: the mean, the slowest ticks and the most path searches
// the creature AI ran in one tick (the step answers that tick's count), against the bounds.
void tick_profile(benchmark::State& state, const char* name) {
    if (!fixture().ready(state)) return;
    std::vector<double> ticks;
    double most = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) {
            auto begin = std::chrono::steady_clock::now();
            auto r = call("step", {JsonValue(name), JsonValue(50.0)});
            std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - begin;
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
            ticks.push_back(d.count());
            most = std::max(most, r->get_number().value_or(0));
        }
    }
    double mean = 0;
    for (double t : ticks) mean += t;
    mean /= static_cast<double>(ticks.size());
    std::sort(ticks.begin(), ticks.end());
    auto at = [&](double q) { return ticks[static_cast<std::size_t>(q * static_cast<double>(ticks.size() - 1))]; };
    state.counters["ms_per_step"] = mean;
    state.counters["bound_ms_per_step"] = 0.5;
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ticks.back();
    state.counters["bound_p99_ms"] = 1.5;
    state.counters["max_searches"] = most;
    state.counters["bound_max_searches"] = 8;
    state.counters["ok"] = mean <= 0.5 && at(0.99) <= 1.5 && most <= 8 ? 1 : 0;
}

void BM_Step_Fight55(benchmark::State& state) { tick_profile(state, "fight55"); }
BENCHMARK(BM_Step_Fight55)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fight with every creature of the map kept within a few tiles of the player, as in
// the offline frame benchmark: most chasers find every tile next to the player taken.
void BM_Step_Crowd(benchmark::State& state) { tick_profile(state, "crowd"); }
BENCHMARK(BM_Step_Crowd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Step_HostFourPlayers(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double total = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kTicks; ++i) {
            auto r = call("hostTick", {});
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
        }
        std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - begin;
        total += d.count() / kTicks;
    }
    report_bound(state, "ms_per_tick", total / static_cast<double>(state.iterations()), 1.5);
}
BENCHMARK(BM_Step_HostFourPlayers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Creature count doubled twice: the tick must stay linear in it.
void BM_Step_Linear(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double t55 = 0, t110 = 0, t220 = 0;
    for (auto _ : state) {
        auto a = ms_per_tick(state, "linear55", kTicks);
        auto b = ms_per_tick(state, "linear110", kTicks);
        auto c = ms_per_tick(state, "linear220", kTicks);
        if (!a || !b || !c) return;
        t55 += *a;
        t110 += *b;
        t220 += *c;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms_55"] = t55 / n;
    state.counters["ms_110"] = t110 / n;
    state.counters["ms_220"] = t220 / n;
    double r1 = t55 > 0 ? t110 / t55 : 0, r2 = t110 > 0 ? t220 / t110 : 0;
    state.counters["ratio_110_to_55"] = r1;
    state.counters["ratio_220_to_110"] = r2;
    state.counters["bound_ratio"] = 2.3;
    state.counters["ok"] = r1 <= 2.3 && r2 <= 2.3 ? 1 : 0;
}
BENCHMARK(BM_Step_Linear)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A chase toward a target no path reaches costs about what a fight costs.
void BM_Step_ChaseUnreachable(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double chase = 0, fight = 0;
    for (auto _ : state) {
        auto a = ms_per_tick(state, "chase", kTicks);
        auto b = ms_per_tick(state, "fight55", kTicks);
        if (!a || !b) return;
        chase += *a;
        fight += *b;
    }
    state.counters["ms_chase"] = chase / static_cast<double>(state.iterations());
    report_bound(state, "ratio_to_fight", fight > 0 ? chase / fight : 0, 1.5);
}
BENCHMARK(BM_Step_ChaseUnreachable)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stalled frame of ten minutes costs what an ordinary tick costs.
void BM_Step_Stall(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double stall = 0, tick = 0;
    for (auto _ : state) {
        auto a = ms_per_tick(state, "fight55", kTicks, 600000);
        auto b = ms_per_tick(state, "fight55", kTicks, 50);
        if (!a || !b) return;
        stall += *a;
        tick += *b;
    }
    state.counters["ms_stall"] = stall / static_cast<double>(state.iterations());
    report_bound(state, "ratio_to_tick", tick > 0 ? stall / tick : 0, 1.2);
}
BENCHMARK(BM_Step_Stall)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tick and one view of the late fight below, apart so that an instruction count can be
// taken of each (callgrind --toggle-collect=*late_tick* or *late_view*).
[[gnu::noinline]] std::expected<JsonValue, std::string> late_tick() { return call("lateStep", {}); }
[[gnu::noinline]] std::expected<JsonValue, std::string> late_view() { return call("lateView", {}); }

// The crowded fight after 10,000 frames (corpses and stains piled up): each frame's tick and the
// player's view after it timed on their own, p50 and p99 of each.
void BM_LateFight(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    if (auto r = call("lateStep", {}); !r) {
        state.SkipWithError(r.error().c_str());
        return;
    }
    std::vector<double> steps, views;
    double corpses = 0, blood = 0, most = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) {
            auto begin = std::chrono::steady_clock::now();
            auto s = late_tick();
            auto middle = std::chrono::steady_clock::now();
            auto v = late_view();
            std::chrono::duration<double, std::milli> ds = middle - begin, dv = std::chrono::steady_clock::now() - middle;
            if (!s || !v) {
                state.SkipWithError((!s ? s.error() : v.error()).c_str());
                return;
            }
            steps.push_back(ds.count());
            views.push_back(dv.count());
            most = std::max(most, s->get_number().value_or(0));
            if (const auto* o = v->get_object()) {
                if (const auto* n = o->find("corpses")) corpses = n->get_number().value_or(0);
                if (const auto* n = o->find("blood")) blood = n->get_number().value_or(0);
            }
        }
    }
    auto at = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    state.counters["step_p50_ms"] = at(steps, 0.5);
    state.counters["step_p99_ms"] = at(steps, 0.99);
    state.counters["view_p50_ms"] = at(views, 0.5);
    state.counters["view_p99_ms"] = at(views, 0.99);
    state.counters["max_searches"] = most;
    state.counters["corpses"] = corpses;
    state.counters["blood"] = blood;
}
BENCHMARK(BM_LateFight)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
