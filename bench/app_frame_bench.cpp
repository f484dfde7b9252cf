// The whole offline game frame through the real host: call_app("step") (script time, the
// direct frame reader and validation) with the map's creatures fighting around the player, at
// 960 x 704 and at 1920 x 1408 with density 2 (the same UI points). Reports p50, p99 and the
// slowest of 2,000 frames, the KB the script allocates per frame, the collector's slice after
// each frame (the host collects between frames, as the engine's loop has it), the live heap
// after 2,000 and after 10,000 frames, the frame reader's share and the command counts. The
// busy in-game frame adds the inventory, 200 chat lines and 6 messages to the fight; beside
// it: consuming a state's events, a pointer down routed over the busy HUD, the snapshots per
// frame and the message cap, and the game standing still where it starts. The anatomy splits
// the fight's frame into its parts; two more compare the collector's own pacing and the system
// allocator with what the host does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "runtime/frame_reader.hpp"
#include "runtime/script_driver.hpp"
#include "runtime/script_state.hpp"
#include "support/app_replay.hpp"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;
using bench::report_bound;

constexpr const char* kModule = "bench.app_frame";
constexpr int kFrames = 2000;
constexpr int kLongFrames = 10000;
constexpr double kFrameBudgetMs = 16.7;

struct Game {
    std::optional<ScriptRuntime> runtime;
    EngineServices services = default_services();
    AppOutbox outbox;
    std::string error;
    double creatures = 0;
    CollectionPacer pacer;  // as the engine's loop paces the slices
};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// This thread's CPU time in ms: beside the wall time, a figure that a loaded machine moves less.
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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

// A host as the engine runs it: view.app loaded, then collection deferred to slices between
// frames (`deferred` false keeps the collector's own pacing; an allocator replaces the host's).
Game make_game(bool busy, bool deferred = true, ScriptAllocator allocator = {}, bool fight = true) {
    Game g;
    auto runtime = bench::host_with_module(kModule, "bench/app_frame_bench.lua", allocator);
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
    auto count = fight ? lua(g, "arrange") : std::optional<JsonValue>(JsonValue(0));
    if (!count) {
        g.runtime.reset();
        return g;
    }
    g.creatures = count->get_number().value_or(0);
    if (busy && !lua(g, "busy", {step_input(960, 704, 1.0)})) {
        g.runtime.reset();
        return g;
    }
    if (deferred) g.runtime->defer_collection();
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
    double ms = 0, cpu = 0;
    std::size_t world = 0, ui = 0;
};

std::optional<Step> timed_step(benchmark::State& state, Game& g, JsonValue input) {
    const double cpu = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    auto f = call_app(*g.runtime, g.services, g.outbox, "step", std::move(input));
    Step s{ms_since(start), cpu_ms() - cpu};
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

double max_of(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Frames of one window as the engine runs them: the step, then the host's collection slice
// (shorter after a slow step, as the engine's loop paces it).
// Each frame's time (step and slice), the step alone, the slice alone, the KB the script
// allocated in the step, the largest heap seen after a step.
struct Frames {
    std::vector<double> ms, cpu, step_ms, kb, collector_ms, collector_cpu;
    double peak_heap_mb = 0;
    int cycles = 0;  // collection cycles the slices ended
    std::size_t world = 0, ui = 0;
};

bool run_frames(benchmark::State& state, Game& g, const char* keep, int width, int height, double density,
                int count, Frames& out) {
    ScriptRuntime& rt = *g.runtime;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        ok = run(state, g, keep);
        if (!ok) break;
        const ScriptMemory before = script_memory(rt);
        auto s = timed_step(state, g, step_input(width, height, density));
        ok = s.has_value();
        if (!ok) break;
        const ScriptMemory after = script_memory(rt);
        const double kb = static_cast<double>(after.allocated_bytes - before.allocated_bytes) / 1024;
        const double cpu = cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        const auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::milli>(s->ms));
        if (rt.collect_between_calls(g.pacer.slice_after(step))) ++out.cycles;
        const double slice_ms = ms_since(start), slice_cpu = cpu_ms() - cpu;
        out.collector_ms.push_back(slice_ms);
        out.collector_cpu.push_back(slice_cpu);
        out.ms.push_back(s->ms + slice_ms);
        out.cpu.push_back(s->cpu + slice_cpu);
        out.step_ms.push_back(s->ms);
        out.kb.push_back(kb);
        out.peak_heap_mb = std::max(out.peak_heap_mb, static_cast<double>(after.heap_bytes) / (1 << 20));
        out.world = s->world;
        out.ui = s->ui;
    }
    g.outbox = AppOutbox{};
    return ok;
}

double live_heap_mb(Game& g) {
    full_collection(*g.runtime);
    return static_cast<double>(script_memory(*g.runtime).heap_bytes) / (1 << 20);
}

// The frame reader alone: one frame kept by the script, returned again 200 times, read
// straight off the stack and validated as call_app does; beside it the JSON route
// (lua_to_json, frame_from_json, validate) the reader replaces.
void reader_counters(benchmark::State& state, Game& g, int width, int height, double density, double p50) {
    if (!lua(g, "capture", {step_input(width, height, density)})) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    std::vector<double> reader, json_route;
    for (int i = 0; i < 200; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto direct = call_frame_function(*g.runtime, kModule, "again", {});
        bool valid = direct && std::holds_alternative<Frame>(*direct) &&
                     validate_frame(std::get<Frame>(*direct)).has_value();
        reader.push_back(ms_since(start));
        start = std::chrono::steady_clock::now();
        auto again = lua(g, "again");
        if (again) {
            auto f = frame_from_json(*again);
            valid = valid && f && validate_frame(*f).has_value();
        }
        valid = valid && again.has_value();
        json_route.push_back(ms_since(start));
        if (!valid) {
            state.SkipWithError("the kept frame was not read directly or did not validate");
            return;
        }
    }
    state.counters["boundary_ms"] = percentile(reader, 0.5);
    state.counters["boundary_p99_ms"] = percentile(reader, 0.99);
    state.counters["json_route_ms"] = percentile(json_route, 0.5);
    state.counters["boundary_share"] = p50 > 0 ? percentile(reader, 0.5) / p50 : 0;
}

// p50, p99 and the slowest frame, the KB per frame and the command counts of a run.
void frame_counters(benchmark::State& state, const Frames& f) {
    state.counters["p50_ms"] = percentile(f.ms, 0.5);
    state.counters["p99_ms"] = percentile(f.ms, 0.99);
    state.counters["max_ms"] = max_of(f.ms);
    state.counters["cpu_p50_ms"] = percentile(f.cpu, 0.5);
    state.counters["cpu_p99_ms"] = percentile(f.cpu, 0.99);
    state.counters["cpu_max_ms"] = max_of(f.cpu);
    state.counters["kb_per_frame"] = percentile(f.kb, 0.5);
    state.counters["peak_heap_mb"] = f.peak_heap_mb;
    // The step without the collector, and the collector's slice after it.
    state.counters["held_p50_ms"] = percentile(f.step_ms, 0.5);
    state.counters["held_p99_ms"] = percentile(f.step_ms, 0.99);
    state.counters["collector_p99_ms"] = percentile(f.collector_ms, 0.99);
    state.counters["collector_max_ms"] = max_of(f.collector_ms);
    state.counters["collector_cpu_p99_ms"] = percentile(f.collector_cpu, 0.99);
    state.counters["collector_cpu_max_ms"] = max_of(f.collector_cpu);
    double collected = 0;
    int collecting = 0, over = 0;
    for (double ms : f.collector_cpu) {
        collected += ms;
        if (ms > 0.01) ++collecting;
        if (ms > 2 * 1e-3 * static_cast<double>(kCollectionSlice.count())) ++over;
    }
    const double frames = f.collector_ms.empty() ? 1.0 : static_cast<double>(f.collector_ms.size());
    state.counters["collector_mean_ms"] = collected / frames;
    state.counters["collecting_share"] = collecting / frames;
    state.counters["slices_over_twice_budget"] = over;
    state.counters["frames_per_cycle"] = f.cycles > 0 ? frames / f.cycles : 0;
    state.counters["world_commands"] = static_cast<double>(f.world);
    state.counters["ui_commands"] = static_cast<double>(f.ui);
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

// The busy frame: p99 within 7 ms (the goal, 4.5 ms, is reported beside it), no frame over
// 16.7 ms; at most one snapshot per frame.
void BM_BusyInGameFrame(benchmark::State& state) {
    Game* g = ready(state, busy_game());
    if (!g) return;
    Frames f;
    for (auto _ : state) {
        if (!run_frames(state, *g, "keepBusy", 960, 704, 1.0, kFrames, f)) return;
    }
    frame_counters(state, f);
    reader_counters(state, *g, 960, 704, 1.0, state.counters["p50_ms"]);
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
                          {"max_ms", state.counters["max_ms"], kFrameBudgetMs},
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

// The fight at 960 x 704: 2,000 frames as the game runs them (p50 within 4 ms, p99 within 6,
// the goal 5, none over 16.7; at most 400 KB allocated per frame at p50), then on to 10,000
// frames: the live heap then within 10 % of its size after the first 2,000.
void BM_OfflineFightFrame(benchmark::State& state) {
    Game* g = ready(state, game());
    if (!g) return;
    Frames f, rest;
    double heap_2k = 0, heap_10k = 0;
    for (auto _ : state) {
        if (!run_frames(state, *g, "keep", 960, 704, 1.0, kFrames, f)) return;
        heap_2k = live_heap_mb(*g);
        if (!run_frames(state, *g, "keep", 960, 704, 1.0, kLongFrames - kFrames, rest)) return;
        heap_10k = live_heap_mb(*g);
    }
    frame_counters(state, f);
    reader_counters(state, *g, 960, 704, 1.0, state.counters["p50_ms"]);
    state.counters["goal_p99_ms"] = 5.0;
    state.counters["late_max_ms"] = max_of(rest.ms);
    state.counters["late_p50_ms"] = percentile(rest.ms, 0.5);
    state.counters["late_p99_ms"] = percentile(rest.ms, 0.99);
    state.counters["late_cpu_max_ms"] = max_of(rest.cpu);
    state.counters["late_step_max_ms"] = max_of(rest.step_ms);
    state.counters["late_collector_max_ms"] = max_of(rest.collector_ms);
    state.counters["heap_2k_mb"] = heap_2k;
    state.counters["heap_10k_mb"] = heap_10k;
    state.counters["late_peak_heap_mb"] = rest.peak_heap_mb;
    state.counters["creatures"] = g->creatures;
    report_bounds(state, {{"p50_ms", state.counters["p50_ms"], 4.0},
                          {"p99_ms", state.counters["p99_ms"], 6.0},
                          {"max_ms", state.counters["max_ms"], kFrameBudgetMs},
                          {"kb_per_frame", state.counters["kb_per_frame"], 400.0},
                          {"heap_growth", heap_2k > 0 ? heap_10k / heap_2k : 99, 1.10}});
}

// The doubled window: 2,000 frames at 1920 x 1408 density 2 (no frame over 16.7 ms), p50 and
// p99 within 1.15 of 960 x 704's at the same point of the fight: the two windows take turns
// in blocks of 100 frames, so corpses piling up and creatures coming back weigh on both alike.
void BM_OfflineFightFrameDensity2(benchmark::State& state) {
    Game* g = ready(state, game());
    if (!g) return;
    constexpr int kBlock = 100;
    Frames f, base;
    for (auto _ : state) {
        for (int done = 0; done < kFrames; done += kBlock) {
            if (!run_frames(state, *g, "keep", 960, 704, 1.0, kBlock, base)) return;
            if (!run_frames(state, *g, "keep", 1920, 1408, 2.0, kBlock, f)) return;
        }
    }
    frame_counters(state, f);
    reader_counters(state, *g, 1920, 1408, 2.0, state.counters["p50_ms"]);
    state.counters["base_p50_ms"] = percentile(base.ms, 0.5);
    state.counters["base_p99_ms"] = percentile(base.ms, 0.99);
    auto ratio = [](double v, double b) { return b > 0 ? v / b : 0; };
    report_bounds(state, {{"p50_ratio", ratio(state.counters["p50_ms"], state.counters["base_p50_ms"]), 1.15},
                          {"p99_ratio", ratio(state.counters["p99_ms"], state.counters["base_p99_ms"]), 1.15},
                          {"max_ms", state.counters["max_ms"], kFrameBudgetMs}});
}

// Where the fight's frame goes at 960 x 704, p50 and p99 of each part over 2,000 frames in a
// host of its own, the collector's slice after each frame its own part: the whole step, the collector, the realm step, the scene build (its light buffer
// beside it), the snapshot copy, the HUD without the chat panel, the chat panel, the frame
// assembly (view.app step less the world step, the snapshot and the HUD) and the frame
// reader with validation (call_app less view.app step). All in this thread's CPU time, which
// a loaded machine moves less than the wall clock; the wrapping costs a few microseconds.
void BM_FightAnatomy(benchmark::State& state) {
    static Game g = [] {
        Game made = make_game(false);
        if (!made.runtime) return made;
        auto clock = register_native_module(
            *made.runtime, "bench.clock",
            {{"now", [](std::span<const JsonValue>) -> std::expected<JsonValue, std::string> {
                  return JsonValue(cpu_ms());
              }}});
        if (!clock) made.error = clock.error().text;
        if (!clock || !lua(made, "anatomy")) made.runtime.reset();
        return made;
    }();
    if (!ready(state, g)) return;
    const char* names[] = {"whole", "collector", "realm", "scene", "light", "snapshot",
                           "hud", "chat", "assembly", "reader"};
    std::vector<double> parts[std::size(names)];
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            if (!run(state, g, "keep")) return;
            auto s = timed_step(state, g, step_input(960, 704, 1.0));
            if (!s) return;
            const double start = cpu_ms();
            g.runtime->collect_between_calls(g.pacer.slice_after(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double, std::milli>(s->ms))));
            const double collector = cpu_ms() - start;
            auto p = lua(g, "parts");
            if (!p) {
                state.SkipWithError(g.error.c_str());
                return;
            }
            const double app = field(*p, "app"), hud = field(*p, "hud"), chat = field(*p, "chat");
            const double values[] = {s->cpu,
                                     collector,
                                     field(*p, "realm"),
                                     field(*p, "scene"),
                                     field(*p, "light"),
                                     field(*p, "snapshot"),
                                     hud - chat,
                                     chat,
                                     app - field(*p, "client") - field(*p, "snapshot") - hud,
                                     s->cpu - app};
            for (std::size_t k = 0; k < std::size(names); ++k) parts[k].push_back(values[k]);
        }
        g.outbox = AppOutbox{};
    }
    for (std::size_t k = 0; k < std::size(names); ++k) {
        state.counters[std::string(names[k]) + "_p50"] = percentile(parts[k], 0.5);
        state.counters[std::string(names[k]) + "_p99"] = percentile(parts[k], 0.99);
    }
}

// The fight in a host of its own under the collector's own incremental pacing (pause 200,
// step multiplier 100: a whole cycle can fall inside one frame), 1,000 frames, then the same
// host with collection deferred to the slices between frames, 1,000 more. Each p99 beside the
// automatic one's as a ratio.
void BM_CollectorPacing(benchmark::State& state) {
    static Game g = make_game(false, false);
    if (!ready(state, g)) return;
    for (auto _ : state) {
        for (const char* name : {"automatic", "slices"}) {
            const std::string n(name);
            if (n == "slices") g.runtime->defer_collection();
            Frames f;
            if (!run_frames(state, g, "keep", 960, 704, 1.0, kFrames / 2, f)) return;
            state.counters[n + "_p50_ms"] = percentile(f.ms, 0.5);
            state.counters[n + "_p99_ms"] = percentile(f.ms, 0.99);
            state.counters[n + "_p99_ratio"] = percentile(f.ms, 0.99) / state.counters["automatic_p99_ms"];
            state.counters[n + "_max_ms"] = max_of(f.ms);
            state.counters[n + "_collector_p99_ms"] = percentile(f.collector_cpu, 0.99);
            state.counters[n + "_collector_max_ms"] = max_of(f.collector_cpu);
            state.counters[n + "_peak_heap_mb"] = f.peak_heap_mb;
        }
    }
}

void* system_alloc(void*, void* ptr, std::size_t, std::size_t size) {
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, size);
}

// The fight in two hosts of its own, one on the host's small-block pool, one straight on the
// system allocator, taking turns in blocks of 100 frames (2,000 frames each), so that the
// machine's changing speed weighs on both alike.
void BM_ScriptAllocator(benchmark::State& state) {
    static Game pooled = make_game(false);
    static Game system = make_game(false, true, ScriptAllocator{system_alloc, nullptr});
    if (!ready(state, pooled) || !ready(state, system)) return;
    constexpr int kBlock = 100;
    Frames f[2];
    for (auto _ : state) {
        for (int done = 0; done < kFrames; done += kBlock) {
            if (!run_frames(state, pooled, "keep", 960, 704, 1.0, kBlock, f[0])) return;
            if (!run_frames(state, system, "keep", 960, 704, 1.0, kBlock, f[1])) return;
        }
    }
    const char* names[] = {"pool", "system"};
    for (int k = 0; k < 2; ++k) {
        const std::string n(names[k]);
        double collected = 0;
        for (double ms : f[k].collector_cpu) collected += ms;
        state.counters[n + "_p50_ms"] = percentile(f[k].ms, 0.5);
        state.counters[n + "_p99_ms"] = percentile(f[k].ms, 0.99);
        state.counters[n + "_max_ms"] = max_of(f[k].ms);
        state.counters[n + "_held_p50_ms"] = percentile(f[k].step_ms, 0.5);
        state.counters[n + "_held_p99_ms"] = percentile(f[k].step_ms, 0.99);
        state.counters[n + "_collector_mean_ms"] = collected / static_cast<double>(f[k].ms.size());
        state.counters[n + "_collector_p99_ms"] = percentile(f[k].collector_cpu, 0.99);
        state.counters[n + "_peak_heap_mb"] = f[k].peak_heap_mb;
    }
    state.counters["p99_ratio"] = state.counters["pool_p99_ms"] / state.counters["system_p99_ms"];
}

// Standing still where the offline game starts, in a host of its own: 2,000 frames at 1920 x
// 1080 and at 960 x 704 (density 1) taking turns in blocks of 100, as the game runs them.
void BM_IdleInGameFrame(benchmark::State& state) {
    static Game g = make_game(false, true, {}, false);
    if (!ready(state, g)) return;
    constexpr int kBlock = 100;
    Frames f, small;
    for (auto _ : state) {
        for (int done = 0; done < kFrames; done += kBlock) {
            if (!run_frames(state, g, "idle", 1920, 1080, 1.0, kBlock, f)) return;
            if (!run_frames(state, g, "idle", 960, 704, 1.0, kBlock, small)) return;
        }
    }
    frame_counters(state, f);
    state.counters["small_cpu_p50_ms"] = percentile(small.cpu, 0.5);
    state.counters["small_kb_per_frame"] = percentile(small.kb, 0.5);
}

BENCHMARK(BM_OfflineFightFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineFightFrameDensity2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyInGameFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsumeHundredEvents)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageCap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerDownOverBusyHud)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleInGameFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FightAnatomy)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectorPacing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptAllocator)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
