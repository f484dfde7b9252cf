// view.client through the real script host over the built-in map: the online world frame
// (tick of a realm host's start state) and its boundary, busy states received deferred, the
// offline fight step with its session step and scene build timed alone, the snapshot, and the
// backdrop at 7680 x 4320. The realm host runs in a host of its own, so its states cross the
// boundary as a server's would. Each benchmark reports its bounds and whether they held ("ok").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/embedded.hpp"
#include "runtime/frame_reader.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonValue;
using tarnwick::ScriptRuntime;
using tarnwick::bench::report_bound;

constexpr const char* kModule = "bench.presentation";

struct PresentationFixture : tarnwick::bench::ScriptFixture {
    JsonValue start;       // the realm host's view of the start on the built-in map
    JsonValue tiny_start;  // the same on tiny_map.json
};

std::expected<JsonValue, std::string> call_in(ScriptRuntime& rt, const char* module, const char* fn,
                                              std::vector<JsonValue> args) {
    auto r = rt.call_module_function(module, fn, args);
    if (!r) return std::unexpected(std::string(module) + "." + fn + ": " + r.error().text);
    return std::move(*r);
}

// One realm host tick on `map` with Ana at its start: her view.
std::expected<JsonValue, std::string> start_view(ScriptRuntime& server, const JsonValue& map) {
    JsonValue options = JsonValue::object();
    options.get_object()->set("map", map);
    options.get_object()->set("seed", JsonValue(1));
    JsonValue ana = JsonValue::object();
    ana.get_object()->set("name", JsonValue("Ana"));
    if (auto r = call_in(server, "core.realm_host", "create", {options}); !r) return r;
    if (auto r = call_in(server, "core.realm_host", "join", {JsonValue("1"), ana}); !r) return r;
    auto views = call_in(server, "core.realm_host", "tick", {JsonValue(50)});
    if (!views) return views;
    const JsonValue* view = views->find("1");
    if (!view) return std::unexpected(std::string("no view for the player"));
    return *view;
}

std::expected<PresentationFixture, std::string> try_fixture() {
    PresentationFixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/presentation_bench.lua");
    if (!runtime) return std::unexpected(runtime.error());
    auto fight = tarnwick::bench::read_source("bench/app_frame_bench.lua");
    if (!fight) return std::unexpected(std::string("bench/app_frame_bench.lua missing"));
    if (auto r = runtime->register_module("bench.app_frame", *fight); !r) return std::unexpected(r.error().text);
    auto map = tarnwick::bench::read_source_json("src/maps/thornmere.json");
    if (!map) return std::unexpected(map.error());
    auto tiny = tarnwick::bench::read_source_json("tests/fixtures/presentation/tiny_map.json");
    if (!tiny) return std::unexpected(tiny.error());
    auto index = tarnwick::protocol::parse_json(tarnwick::embedded_data_atlas_index());
    if (!index) return std::unexpected(std::string("atlas index"));
    auto server = tarnwick::create_runtime_with_catalog();
    if (!server) return std::unexpected(server.error().text);
    auto start = start_view(*server, *map);
    if (!start) return std::unexpected(start.error());
    auto tiny_start = start_view(*server, *tiny);
    if (!tiny_start) return std::unexpected(tiny_start.error());
    f.start = std::move(*start);
    f.tiny_start = std::move(*tiny_start);

    JsonValue maps = JsonValue::object();
    maps.get_object()->set("thornmere", std::move(*map));
    maps.get_object()->set("tiny", std::move(*tiny));
    if (auto r = call_in(*runtime, kModule, "setup", {std::move(*index), std::move(maps)}); !r) {
        return std::unexpected(r.error());
    }
    f.runtime = std::move(*runtime);
    return f;
}

PresentationFixture& fixture() {
    static PresentationFixture f = [] {
        auto made = try_fixture();
        if (made) return std::move(*made);
        PresentationFixture failed;
        failed.error = made.error();
        return failed;
    }();
    return f;
}

std::expected<JsonValue, std::string> call(const char* fn, std::vector<JsonValue> args) {
    return call_in(*fixture().runtime, kModule, fn, std::move(args));
}

double number(const JsonValue& v) { return v.get_number().value_or(0); }

// One call of fn(args) doing `units` units of work, timed.
struct Timed {
    const char* fn;
    std::vector<JsonValue> args;
    int units = 1;
};

// Milliseconds per unit of each call: the fastest of `rounds` rounds that run the calls in
// turn, so a load spike on the shared machine does not fall on one of them only. Empty, with
// the benchmark skipped, on an error.
std::vector<double> interleaved_ms(benchmark::State& state, const std::vector<Timed>& calls, int rounds) {
    std::vector<double> best(calls.size(), 1e300);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto r = call(calls[i].fn, calls[i].args);
            const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return {};
            }
            best[i] = std::min(best[i], d.count() / calls[i].units);
        }
    }
    return best;
}

// Runs fn(args) once for its answer; skips the benchmark on an error.
bool setup_call(benchmark::State& state, const char* fn, std::vector<JsonValue> args, JsonValue* out = nullptr) {
    auto r = call(fn, std::move(args));
    if (!r) {
        state.SkipWithError(r.error().c_str());
        return false;
    }
    if (out) *out = std::move(*r);
    return true;
}

constexpr double kCommandBound = 1100;

// Online: the realm host's start state received, then tick(16) frames; the scene build alone
// and what the facade adds to it.
void BM_ClientWorldFrame(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    JsonValue commands;
    if (!setup_call(state, "remoteStart", {fixture().start}) || !setup_call(state, "tick", {JsonValue(1)}, &commands)) {
        return;
    }
    constexpr int kTicks = 5;
    double ms = 0, build = 0;
    for (auto _ : state) {
        auto t = interleaved_ms(state, {{"tick", {JsonValue(kTicks)}, kTicks}, {"sceneBuild", {JsonValue(kTicks)}, kTicks}}, 15);
        if (t.empty()) return;
        ms = t[0];
        build = t[1];
    }
    const double n = number(commands);
    state.counters["scene_build_ms"] = build;
    state.counters["facade_ms"] = ms - build;
    report_bound(state, "lua_ms", ms, 2.5);
    state.counters["commands"] = n;
    state.counters["bound_commands"] = kCommandBound;
    state.counters["ok"] = ms <= 2.5 && n <= kCommandBound ? 1 : 0;
}
BENCHMARK(BM_ClientWorldFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// That frame with its layout and backdrop at 960 x 704, kept in the script and returned: the
// conversion per command (without the dusk light buffer, whose numbers outweigh the commands;
// with it as a counter), the decode and check, and the direct reader the loop uses.
void BM_ClientWorldFrameBoundary(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    JsonValue commands;
    if (!setup_call(state, "remoteStart", {fixture().start}) || !setup_call(state, "tick", {JsonValue(1)}) ||
        !setup_call(state, "keep", {JsonValue(960), JsonValue(704)}, &commands)) {
        return;
    }
    ScriptRuntime& rt = *fixture().runtime;
    JsonValue last;
    std::string error;
    double convert = 0, convert_lit = 0, decode = 0, direct = 0;
    for (auto _ : state) {
        convert = tarnwick::bench::fastest_batch_mean(20, [&] {
            auto r = rt.call_module_function(kModule, "keptNoLight", {});
            if (!r) error = r.error().text;
            return r.has_value();
        });
        convert_lit = tarnwick::bench::fastest_batch_mean(20, [&] {
            auto r = rt.call_module_function(kModule, "kept", {});
            if (!r) error = r.error().text;
            if (r) last = std::move(*r);
            return r.has_value();
        });
        decode = tarnwick::bench::fastest_batch_mean(20, [&] {
            auto frame = tarnwick::frame_from_json(last);
            if (!frame) error = frame.error().text;
            if (frame) {
                if (auto ok = tarnwick::validate_frame(*frame); !ok) error = ok.error().text;
            }
            return error.empty();
        });
        direct = tarnwick::bench::fastest_batch_mean(20, [&] {
            auto r = tarnwick::call_frame_function(rt, kModule, "kept", {});
            if (!r) error = r.error().text;
            return r.has_value();
        });
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const double n = number(commands);
    const double per_command_us = n > 0 ? convert * 1e6 / n : 0;
    state.counters["commands"] = n;
    state.counters["to_json_ms"] = convert * 1000;
    state.counters["to_json_with_light_ms"] = convert_lit * 1000;
    state.counters["to_json_us_per_command"] = per_command_us;
    state.counters["bound_to_json_us_per_command"] = 1.0;
    state.counters["decode_validate_ms"] = decode * 1000;
    state.counters["bound_decode_validate_ms"] = 0.3;
    state.counters["direct_path_ms"] = direct * 1000;
    state.counters["ok"] = per_command_us <= 1.0 && decode * 1000 <= 0.3 ? 1 : 0;
}
BENCHMARK(BM_ClientWorldFrameBoundary)->Unit(benchmark::kMillisecond)->Iterations(2);

// A busy state of `map` received deferred: the whole call (boundary in, receive), the
// conversion alone, and receive's own share.
struct Receive {
    double total = -1, convert = -1;
    double lua() const { return total > convert ? total - convert : 0; }
};

Receive receive_ms(benchmark::State& state, const char* map, const JsonValue& start, bool tiles) {
    JsonValue busy;
    if (!setup_call(state, "busy", {JsonValue(map), start, JsonValue(!tiles)}, &busy)) return {};
    auto t = interleaved_ms(state, {{"receive", {busy}}, {"sink", {busy}}}, 100);
    if (t.empty()) return {};
    return {t[0], t[1]};
}

void receive_bench(benchmark::State& state, bool tiles, double bound) {
    if (!fixture().ready(state)) return;
    Receive r;
    for (auto _ : state) {
        r = receive_ms(state, "thornmere", fixture().start, tiles);
        if (r.total < 0 || r.convert < 0) return;
    }
    state.counters["json_to_lua_ms"] = r.convert;
    state.counters["total_ms"] = r.total;
    report_bound(state, "receive_lua_ms", r.lua(), bound);
}

void BM_RemoteReceive(benchmark::State& state) { receive_bench(state, true, 1.0); }
BENCHMARK(BM_RemoteReceive)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RemoteReceive_NoTiles(benchmark::State& state) { receive_bench(state, false, 0.6); }
BENCHMARK(BM_RemoteReceive_NoTiles)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same busy state on the small fixture map and on the built-in one: the world's size must
// not show in receive.
void BM_RemoteReceive_MapRatio(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double tiny = 1e9, big = 1e9;
    for (auto _ : state) {
        Receive t = receive_ms(state, "tiny", fixture().tiny_start, true);
        Receive b = receive_ms(state, "thornmere", fixture().start, true);
        if (t.total < 0 || t.convert < 0 || b.total < 0 || b.convert < 0) return;
        tiny = std::min(tiny, t.lua());
        big = std::min(big, b.lua());
    }
    state.counters["tiny_lua_ms"] = tiny;
    state.counters["thornmere_lua_ms"] = big;
    report_bound(state, "ratio", tiny > 0 ? big / tiny : 1, 1.2);
}
BENCHMARK(BM_RemoteReceive_MapRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

// Offline: the fight stepped through the facade; the session step and the scene build alone,
// and what the facade adds on top of them.
void BM_LocalStep(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    JsonValue creatures, commands;
    if (!setup_call(state, "fight", {}, &creatures) || !setup_call(state, "step", {JsonValue(1)}, &commands)) return;
    constexpr int kSteps = 5;
    double step = 0, session = 0, build = 0;
    for (auto _ : state) {
        auto t = interleaved_ms(state,
                                {{"step", {JsonValue(kSteps)}, kSteps},
                                 {"sessionStep", {JsonValue(kSteps)}, kSteps},
                                 {"sceneBuild", {JsonValue(kSteps)}, kSteps}},
                                15);
        if (t.empty()) return;
        step = t[0];
        session = t[1];
        build = t[2];
    }
    const double own = step - session - build;
    state.counters["creatures"] = number(creatures);
    state.counters["commands"] = number(commands);
    state.counters["step_ms"] = step;
    state.counters["bound_step_ms"] = 3.0;
    state.counters["session_step_ms"] = session;
    state.counters["scene_build_ms"] = build;
    state.counters["facade_ms"] = own;
    state.counters["bound_facade_ms"] = 0.3;
    state.counters["ok"] = step <= 3.0 && own <= 0.3 ? 1 : 0;
}
BENCHMARK(BM_LocalStep)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Snapshot(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    if (!setup_call(state, "start", {})) return;
    constexpr int kSnapshots = 50;
    double ms = 0;
    for (auto _ : state) {
        auto t = interleaved_ms(state, {{"snapshots", {JsonValue(kSnapshots)}, kSnapshots}}, 5);
        if (t.empty()) return;
        ms = t[0];
    }
    report_bound(state, "lua_ms", ms, 0.75);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Backdrop_7680x4320(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    JsonValue answer;
    double ms = 0;
    for (auto _ : state) {
        auto t = interleaved_ms(state, {{"backdrop", {JsonValue(7680), JsonValue(4320)}}}, 20);
        if (t.empty() || !setup_call(state, "backdrop", {JsonValue(7680), JsonValue(4320)}, &answer)) return;
        ms = t[0];
    }
    const JsonValue* rects = answer.find("rects");
    const JsonValue* bound = answer.find("bound");
    state.counters["ms"] = ms;
    report_bound(state, "rects", rects ? number(*rects) : 0, bound ? number(*bound) : 0);
}
BENCHMARK(BM_Backdrop_7680x4320)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
