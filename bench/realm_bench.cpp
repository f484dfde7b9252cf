// The realm on the built-in map with four players at its start, through the real script
// host: views and commands cross the data boundary one call each, as a world server's
// would. Each benchmark reports its bound and whether the run kept it ("ok").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonObject;
using tarnwick::JsonValue;
using tarnwick::ScriptRuntime;
using tarnwick::bench::report_bound;

constexpr const char* kModule = "bench.realm";
// The ids the script is called with. An index into this array is also the player's number in the
// command mix and in `corpses`.
const char* const kIds[] = {"p1", "p2", "p3", "p4"};

// The host with what later arguments are made from: the start position, and one corpse id per
// player.
struct Fixture : tarnwick::bench::ScriptFixture {
    JsonValue start;
    std::vector<JsonValue> corpses;
};

// Keeps only the text of a script error, so it can go straight into the fixture's `error` or to
// SkipWithError.
std::expected<JsonValue, std::string> call(ScriptRuntime& rt, const char* fn, std::vector<JsonValue> args) {
    auto r = rt.call_module_function(kModule, fn, args);
    if (!r) return std::unexpected(r.error().text);
    return std::move(*r);
}

Fixture make_fixture() {
    Fixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/realm_bench.lua");
    auto map = tarnwick::bench::read_source_json("src/maps/thornmere.json");
    if (!runtime || !map) {
        f.error = !runtime ? runtime.error() : map.error();
        return f;
    }
    // The map goes in first; the start and corpse calls below carry no map of their own and depend
    // on this one.
    if (auto r = call(*runtime, "setup", {std::move(*map)}); !r) {
        f.error = r.error();
        return f;
    }
    auto start = call(*runtime, "start", {});
    if (!start) {
        f.error = start.error();
        return f;
    }
    f.start = std::move(*start);
    // The script is given 1 to 4 while the vector counts from 0, so corpses[0] is the answer for 1
    // and goes with p1.
    for (int i = 1; i <= 4; ++i) {
        auto id = call(*runtime, "corpse", {JsonValue(i)});
        if (!id) {
            f.error = id.error();
            return f;
        }
        f.corpses.push_back(std::move(*id));
    }
    // Handed over only after each setup call has answered; an earlier return leaves the fixture
    // with an error and no host.
    f.runtime = std::move(*runtime);
    return f;
}

Fixture& fixture() {
    // One host serves all the benchmarks here, so the realm keeps what earlier ones did to it.
    static Fixture f = make_fixture();
    return f;
}

// The values are copied, as members of an initializer list cannot be moved from. That is fine for
// small command objects built outside the timed spans.
JsonValue object(std::initializer_list<std::pair<const char*, JsonValue>> members) {
    JsonObject out;
    for (const auto& [key, value] : members) out.set(key, value);
    return JsonValue(std::move(out));
}

// A tile relative to the start and on its floor: from a start of (32, 40, 7), position(2, 2) is
// (34, 42, 7). It reads the fixture, so the fixture must be ready.
JsonValue position(int dx, int dy) {
    const JsonValue& s = fixture().start;
    // A coordinate that is missing or not an integer counts as 0 and raises no error.
    auto at = [&](const char* k) -> long long { return s.find(k) ? s.find(k)->get_int64().value_or(0) : 0; };
    return object({{"x", JsonValue(at("x") + dx)}, {"y", JsonValue(at("y") + dy)}, {"z", JsonValue(at("z"))}});
}

// Seconds for the four views of one tick, or nullopt after reporting the error.
std::optional<double> four_views(benchmark::State& state, bool range) {
    auto& rt = *fixture().runtime;
    // Built before the clock starts, though each call still copies it. Tiles are asked for in both
    // variants, so only `range` differs between them.
    JsonValue options = object({{"range", JsonValue(range)}, {"tiles", JsonValue(true)}});
    auto begin = std::chrono::steady_clock::now();
    for (const char* id : kIds) {
        auto r = call(rt, "view", {JsonValue(id), options});
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return std::nullopt;
        }
        benchmark::DoNotOptimize(r);
    }
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - begin;
    return d.count();
}

void BM_Views_FourPlayersAtStart(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    double ranged = 0, full = 0;
    for (auto _ : state) {
        // Both variants run in every iteration, one after the other, so their ratio compares times
        // taken under much the same load.
        auto a = four_views(state, true);
        if (!a) return;
        auto b = four_views(state, false);
        if (!b) return;
        ranged += *a;
        full += *b;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms_four_views_unranged"] = full / n * 1e3;
    state.counters["ratio_range_to_unranged"] = full > 0 ? ranged / full : 0;
    report_bound(state, "ms_four_views", ranged / n * 1e3, 2.0);
    // Has to come after report_bound, since it overrides the verdict given there. Ranged views at
    // 1.5 ms keep the 2.0 bound, but if the unranged ones took 1.2 ms the ratio is 1.25 and the
    // run still fails.
    if (full > 0 && ranged / full > 1.0) state.counters["ok"] = 0;
}
BENCHMARK(BM_Views_FourPlayersAtStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Commands_Mix(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    auto& rt = *fixture().runtime;
    // Eight commands for each of four players, 32 a round, each paired with its player's index.
    // Built once, so making the inputs is not timed.
    std::vector<std::pair<int, JsonValue>> mix;
    for (int p = 0; p < 4; ++p) {
        // The players select each other in a ring: p1 takes p2, and the remainder brings p4 back
        // to p1.
        std::string other = std::string("p:") + kIds[(p + 1) % 4];
        mix.emplace_back(p, object({{"type", JsonValue("select")}, {"id", JsonValue(other)}}));
        // Carries no target of its own, so it has to follow the select.
        mix.emplace_back(p, object({{"type", JsonValue("attack")}}));
        mix.emplace_back(p, object({{"type", JsonValue("look")}, {"position", position(2, 2)}}));
        mix.emplace_back(p, object({{"type", JsonValue("walkTo")}, {"position", position(10, 0)}}));
        mix.emplace_back(p, object({{"type", JsonValue("moveItem")},
                                    {"from", object({{"tab", JsonValue(1)}, {"slot", JsonValue(1)}})},
                                    {"to", object({{"tab", JsonValue(1)}, {"slot", JsonValue(2)}})}}));
        // The accented letter puts text beyond ASCII through the boundary.
        mix.emplace_back(p, object({{"type", JsonValue("chat")}, {"text", JsonValue("olá a todos")}}));
        mix.emplace_back(p, object({{"type", JsonValue("cast")}, {"spell", JsonValue("exori")}}));
        mix.emplace_back(p, object({{"type", JsonValue("lootAll")}, {"corpseId", fixture().corpses[p]}}));
    }
    double total = 0;
    std::size_t commands = 0;
    for (auto _ : state) {
        // prepare runs before each round and outside both clocks: the library's is paused, and
        // `begin` is taken only after it has returned.
        state.PauseTiming();
        if (auto r = call(rt, "prepare", {}); !r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        state.ResumeTiming();
        auto begin = std::chrono::steady_clock::now();
        for (const auto& [player, input] : mix) {
            auto r = call(rt, "command", {JsonValue(kIds[player]), input});
            // Only a failed call stops the run; what the realm answered to a command is not looked
            // at.
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
        }
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - begin;
        total += d.count();
        commands += mix.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(commands));
    // The mean over all rounds, not the best one: 32 commands in 20 ms are 1,600 a second, against
    // the 1,000 required.
    report_bound(state, "commands_per_second", total > 0 ? static_cast<double>(commands) / total : 0, 1000.0, true);
}
BENCHMARK(BM_Commands_Mix)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Command_CancelTarget(benchmark::State& state) {
    if (!fixture().ready(state)) return;
    auto& rt = *fixture().runtime;
    JsonValue input = object({{"type", JsonValue("cancelTarget")}});
    double total = 0;
    // Nothing selects a target between rounds, so from the second round on the command repeats
    // what the first already did.
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        auto r = call(rt, "command", {JsonValue("p1"), input});
        // Taken before the result is checked, so error handling stays out of the time.
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - begin;
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        total += d.count();
    }
    // Seconds to microseconds per call: 0.005 s over 100 rounds is 50, within the 100 allowed.
    report_bound(state, "us_per_command", total / static_cast<double>(state.iterations()) * 1e6, 100.0);
}
BENCHMARK(BM_Command_CancelTarget)->UseRealTime();

}  // namespace
