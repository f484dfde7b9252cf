// The whole offline game frame through the real host: call_app("step") (script time, the
// boundary, decoding and validation) with the map's creatures fighting around the player, at
// 960 x 704 and at 1920 x 1408 with density 2 (the same UI points). Reports p50 and p99 over
// 2,000 frames, the boundary's share (the same frame returned again through the host), decode
// plus validate, and the command counts. The busy in-game frame adds the inventory, 200 chat
// lines and 6 messages to the fight; beside it: consuming a state's events, a pointer down
// routed over the busy HUD, the snapshots per frame and the message cap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "support/app_replay.hpp"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;
using bench::report_bound;

constexpr const char* kModule = "bench.app_frame";
constexpr int kFrames = 2000;

struct Game {
    std::optional<ScriptRuntime> runtime;
    EngineServices services = default_services();
    AppOutbox outbox;
    std::string error;
    double creatures = 0;
};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

JsonValue step_input(int width, int height, double density, double elapsed_ms = 16.7) {
    return JsonValue(JsonObject{{"elapsedMs", elapsed_ms},
                                {"intent", JsonValue(JsonObject{{"dx", 0}, {"dy", 0}})},
                                {"window", JsonValue(JsonObject{{"width", width}, {"height", height},
                                                                {"density", density}})}});
}

double field(const JsonValue& object, std::string_view key, double otherwise = 0) {
    const JsonValue* v = object.find(key);
    return v ? v->get_number().value_or(otherwise) : otherwise;
}

std::optional<JsonValue> lua(Game& g, const char* fn, std::vector<JsonValue> args = {}) {
    auto r = g.runtime->call_module_function(kModule, fn, args);
    if (!r) {
        g.error = r.error().text;
        return std::nullopt;
    }
    return std::move(*r);
}

Game make_game(bool busy) {
    Game g;
    auto runtime = bench::host_with_module(kModule, "bench/app_frame_bench.lua");
    auto bundle = load_embedded_assets();
    if (!runtime || !bundle) {
        g.error = !runtime ? runtime.error() : bundle.error().text;
        return g;
    }
    g.runtime = std::move(*runtime);
    auto loaded = call_app(*g.runtime, g.services, g.outbox, "load", boot_payload(*bundle, true, JsonValue()));
    if (!loaded) {
        g.error = loaded.error().text;
        g.runtime.reset();
        return g;
    }
    auto count = lua(g, "arrange");
    if (!count) {
        g.runtime.reset();
        return g;
    }
    g.creatures = count->get_number().value_or(0);
    if (busy && !lua(g, "busy", {step_input(960, 704, 1.0)})) g.runtime.reset();
    return g;
}

Game& game() {
    static Game g = make_game(false);
    return g;
}

Game& busy_game() {
    static Game g = make_game(true);
    return g;
}

// Figures one benchmark leaves for a later one's shares.
struct Figures {
    double busy_p50 = 0, events_per_frame = 0, consume_per_event = 0;
};
Figures figures;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// The step's time and its frame's command counts; nullopt (benchmark skipped) on a failure.
struct Step {
    double ms = 0;
    std::size_t world = 0, ui = 0;
};

std::optional<Step> timed_step(benchmark::State& state, Game& g, JsonValue input) {
    const auto start = std::chrono::steady_clock::now();
    auto f = call_app(*g.runtime, g.services, g.outbox, "step", std::move(input));
    Step s{ms_since(start)};
    if (!f) {
        state.SkipWithError(f.error().text.c_str());
        return std::nullopt;
    }
    s.world = f->commands.size();
    s.ui = f->ui ? f->ui->commands.size() + f->ui->backdrop.size() : 0;
    return s;
}

bool run(benchmark::State& state, Game& g, const char* fn, std::vector<JsonValue> args = {}) {
    if (lua(g, fn, std::move(args))) return true;
    state.SkipWithError(g.error.c_str());
    return false;
}

void frame_bench(benchmark::State& state, Game& g, const char* keep, int width, int height, double density,
                 double p99_bound) {
    std::vector<double> times;
    times.reserve(kFrames);
    std::size_t world = 0, ui = 0;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < kFrames; ++i) {
            if (!run(state, g, keep)) return;
            auto s = timed_step(state, g, step_input(width, height, density));
            if (!s) return;
            times.push_back(s->ms);
            world = s->world;
            ui = s->ui;
        }
        g.outbox = AppOutbox{};
    }
    // The boundary alone: one frame kept by the script, returned again; then its decoding.
    std::vector<double> boundary, decode;
    if (!lua(g, "capture", {step_input(width, height, density)})) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    for (int i = 0; i < 200; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto again = lua(g, "again");
        boundary.push_back(ms_since(start));
        if (!again) break;
        start = std::chrono::steady_clock::now();
        auto f = frame_from_json(*again);
        const bool valid = f && validate_frame(*f).has_value();
        decode.push_back(ms_since(start));
        benchmark::DoNotOptimize(valid);
    }
    const double p50 = percentile(times, 0.5), p99 = percentile(times, 0.99);
    state.counters["p50_ms"] = p50;
    report_bound(state, "p99_ms", p99, p99_bound);
    state.counters["boundary_ms"] = percentile(boundary, 0.5);
    state.counters["decode_validate_ms"] = percentile(decode, 0.5);
    state.counters["boundary_share"] = percentile(boundary, 0.5) / p50;
    state.counters["world_commands"] = static_cast<double>(world);
    state.counters["ui_commands"] = static_cast<double>(ui);
    state.counters["creatures"] = g.creatures;
}

// report_bound for several bounds of one benchmark: "ok" stays 1 only while each is kept.
void report_bounds(benchmark::State& state, std::initializer_list<std::tuple<const char*, double, double>> bounds) {
    bool ok = true;
    for (const auto& [name, value, bound] : bounds) {
        report_bound(state, name, value, bound);
        ok = ok && state.counters["ok"] == 1;
    }
    state.counters["ok"] = ok ? 1 : 0;
}

Game* ready(benchmark::State& state, Game& g) {
    if (g.runtime) return &g;
    state.SkipWithError(g.error.c_str());
    return nullptr;
}

// The busy frame: p99 within 7 ms (the goal, 4.5 ms, is reported beside it); at most one
// snapshot per frame.
void BM_BusyInGameFrame(benchmark::State& state) {
    Game* g = ready(state, busy_game());
    if (!g) return;
    frame_bench(state, *g, "keepBusy", 960, 704, 1.0, 7.0);
    auto counts = lua(*g, "counters");
    if (!counts) {
        state.SkipWithError(g->error.c_str());
        return;
    }
    figures.busy_p50 = state.counters["p50_ms"];
    figures.events_per_frame = field(*counts, "eventsPerFrame", 0);
    state.counters["goal_p99_ms"] = 4.5;
    state.counters["events_per_frame"] = figures.events_per_frame;
    report_bounds(state, {{"p99_ms", state.counters["p99_ms"], 7.0},
                          {"snapshots_per_frame", field(*counts, "maxSnapshots", 99), 1.0}});
}

// An online game entered through the login screens, its states delivered by the bench module.
struct Online {
    std::optional<testing::AppReplay> app;
    std::string error;
};

Online& online_game() {
    static Online g = [] {
        Online o;
        try {
            o.app.emplace(960, 704, 1.0, false);
            testing::log_in(*o.app, 1);
            o.app->key("enter");
            o.app->reply(200, JsonValue(JsonObject{
                                  {"ticket", "t"},
                                  {"character", "Heroi 1"},
                                  {"world", JsonValue(JsonObject{{"name", "Brisa"}, {"host", "127.0.0.1"},
                                                                 {"port", 7173}, {"fingerprint", "ab"}})}}));
            auto script = bench::read_source("bench/app_frame_bench.lua");
            if (!script) throw std::runtime_error("bench/app_frame_bench.lua missing");
            if (auto r = o.app->runtime.register_module(kModule, *script); !r) throw std::runtime_error(r.error().text);
        } catch (const std::exception& e) {
            o.app.reset();
            o.error = e.what();
        }
        return o;
    }();
    return g;
}

// A state of 100 events against one of none, alternating, through receiveWorld of an online
// game (no drawing), in three stages: the client's receive, then its snapshot, then all of
// view.app. The last stage's difference less the second's is consumeEvents: within 0.2 ms.
void BM_ConsumeHundredEvents(benchmark::State& state) {
    Online& o = online_game();
    if (!o.app) {
        state.SkipWithError(o.error.c_str());
        return;
    }
    ScriptRuntime& runtime = o.app->runtime;
    auto call = [&](const char* fn, int arg) {
        std::vector<JsonValue> args{JsonValue(arg)};
        auto r = runtime.call_module_function(kModule, fn, args);
        if (!r) state.SkipWithError(r.error().text.c_str());
        return r.has_value();
    };
    std::vector<double> times[3][2];
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            for (int stage = 0; stage < 3; ++stage) {
                for (int n : {0, 1}) {
                    if (!call("prepare", n * 100)) return;
                    const auto start = std::chrono::steady_clock::now();
                    if (!call("deliver", stage + 1)) return;
                    times[stage][n].push_back(ms_since(start));
                }
            }
        }
    }
    double cost[3];
    for (int stage = 0; stage < 3; ++stage) cost[stage] = median(times[stage][1]) - median(times[stage][0]);
    const double consume = std::max(0.0, cost[2] - cost[1]);
    figures.consume_per_event = consume / 100;
    state.counters["client_100_ms"] = cost[0];
    state.counters["snapshot_100_ms"] = cost[1] - cost[0];
    state.counters["state_100_ms"] = cost[2];
    state.counters["state_without_ms"] = median(times[2][0]);
    report_bound(state, "consume_100_ms", consume, 0.2);
}

// With 10,000 messages pushed the busy frame has as many UI commands as with 6.
void BM_MessageCap(benchmark::State& state) {
    Game* g = ready(state, busy_game());
    if (!g) return;
    std::size_t ui[2] = {0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            if (!run(state, *g, "flood", {JsonValue(k == 0 ? 6 : 10000)})) return;
            auto s = timed_step(state, *g, step_input(960, 704, 1.0, 0));
            if (!s) return;
            ui[k] = s->ui;
        }
    }
    state.counters["ui_after_6"] = static_cast<double>(ui[0]);
    state.counters["ui_after_10000"] = static_cast<double>(ui[1]);
    state.counters["ok"] = ui[0] == ui[1] ? 1 : 0;
}

// A pointer down (and its up) on the chat tab over the busy HUD's registry: the Lua routing
// of one event within 20 us, one call_app("input") of a down within 0.25 ms, and routing plus
// consuming a frame's events within 10 % of the busy frame's time.
void BM_PointerDownOverBusyHud(benchmark::State& state) {
    Game* g = ready(state, busy_game());
    if (!g) return;
    auto at = lua(*g, "target", {step_input(960, 704, 1.0)});
    if (!at) {
        state.SkipWithError(g->error.c_str());
        return;
    }
    const double x = field(*at, "x", 0), y = field(*at, "y", 0);
    constexpr int kPresses = 200;
    std::vector<double> routing, calls;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            auto start = std::chrono::steady_clock::now();
            if (!run(state, *g, "press", {JsonValue(kPresses), JsonValue(x), JsonValue(y)})) return;
            routing.push_back(ms_since(start) / (2.0 * kPresses));
        }
        for (int i = 0; i < 2000; ++i) {
            for (const char* phase : {"down", "up"}) {
                JsonValue event(JsonObject{{"type", JsonValue("pointer")}, {"phase", JsonValue(phase)},
                                           {"id", JsonValue(0)}, {"button", JsonValue("left")},
                                           {"x", JsonValue(x)}, {"y", JsonValue(y)}, {"ctrl", JsonValue(false)}});
                const auto start = std::chrono::steady_clock::now();
                auto f = call_app(*g->runtime, g->services, g->outbox, "input", std::move(event));
                if (!f) {
                    state.SkipWithError(f.error().text.c_str());
                    return;
                }
                if (phase[0] == 'd') calls.push_back(ms_since(start));
            }
        }
    }
    const double route_us = median(routing) * 1000;
    state.counters["input_p50_ms"] = median(calls);
    state.counters["widgets"] = field(*at, "widgets", 0);
    // Without the busy frame's and the events' figures (a filtered run) the share reads 0.
    const double per_frame = route_us / 1000 + figures.consume_per_event * figures.events_per_frame;
    const double share = figures.busy_p50 > 0 ? per_frame / figures.busy_p50 : 0;
    report_bounds(state, {{"routing_us", route_us, 20.0},
                          {"input_p99_ms", percentile(calls, 0.99), 0.25},
                          {"routing_consume_share", share, 0.10}});
}

// p99 within 5 ms at 960 x 704; the doubled window within 1.15 of that.
void BM_OfflineFightFrame(benchmark::State& state) {
    if (Game* g = ready(state, game())) frame_bench(state, *g, "keep", 960, 704, 1.0, 5.0);
}
void BM_OfflineFightFrameDensity2(benchmark::State& state) {
    if (Game* g = ready(state, game())) frame_bench(state, *g, "keep", 1920, 1408, 2.0, 5.0 * 1.15);
}

BENCHMARK(BM_OfflineFightFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineFightFrameDensity2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyInGameFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsumeHundredEvents)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageCap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerDownOverBusyHud)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
