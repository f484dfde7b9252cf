// The chat panel drawn warm, the chat rewrap after a width change against a warm redraw,
// the inventory with a compared tooltip over a bag of rare items, and kit fit of a long
// text against a short one, all through the real script host.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/text.hpp"
#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonValue;
using tarnwick::ScriptRuntime;

constexpr const char* kModule = "bench.ui_bench";

struct Fixture : tarnwick::bench::ScriptFixture {};

// Calls a function of this benchmark's own module and reduces its result to a number. A result
// that is not a number reads as 0, and on failure *out is untouched.
bool call(ScriptRuntime& rt, const char* fn, std::vector<JsonValue> args, std::string& error,
          double* out = nullptr) {
    JsonValue result;
    if (!tarnwick::bench::call_function(rt, kModule, fn, std::move(args), error, &result)) return false;
    if (out) *out = result.get_number().value_or(0);
    return true;
}

Fixture make_fixture() {
    Fixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/ui_bench.lua");
    auto assets = tarnwick::load_embedded_assets();
    if (!runtime || !assets) {
        // When both failed, the host's error is the one reported.
        f.error = !runtime ? runtime.error() : assets.error().text;
        return f;
    }
    std::vector<JsonValue> args;
    args.push_back(tarnwick::font_metrics_json(assets->font));
    // The script gets the real font's metrics before any draw is measured. A failed setup leaves
    // its text in f.error and the runtime unset, so ready() will skip.
    if (!call(*runtime, "setup", std::move(args), f.error)) return f;
    f.runtime = std::move(*runtime);
    return f;
}

// Built on first use and shared by every benchmark here, so the script's state carries over from
// one to the next. A failed build is kept too and is not tried again.
Fixture& fixture() {
    static Fixture f = make_fixture();
    return f;
}

// Mean seconds per call of `fn` over the benchmark loop; `count` gets its last answer.
double timed(benchmark::State& state, const char* fn, double& count) {
    Fixture& f = fixture();
    if (!f.ready(state)) return 0;
    std::string error;
    // One call outside the timing, so every run measures the state a frame finds.
    if (!call(*f.runtime, fn, {}, error, &count)) {
        state.SkipWithError(error.c_str());
        return 0;
    }
    // The mean is kept by hand because the callers compare it with bounds and with other means
    // inside the benchmark, before the library reports its own time.
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!call(*f.runtime, fn, {}, error, &count)) {
            state.SkipWithError(error.c_str());
            return 0;
        }
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        total += d.count();
        ++runs;
    }
    return runs ? total / static_cast<double>(runs) : 0;
}

// Needs a fixture that has a runtime, so callers check that first. A failing call makes the result
// 0, and its error text is dropped.
double mean_of(const char* fn, int runs) {
    Fixture& f = fixture();
    std::string error;
    return tarnwick::bench::fastest_batch_mean(runs, [&] { return call(*f.runtime, fn, {}, error); });
}

void bound(benchmark::State& state, const char* what, double value, double limit, bool at_least = false) {
    tarnwick::bench::report_bound(state, what, value, limit, at_least);
    // Goes further than the "ok" counter: a missed bound marks the whole benchmark as failed. A
    // value exactly at the limit still passes.
    if (at_least ? value < limit : value > limit) {
        state.SkipWithError((std::string(what) + " " + std::to_string(value) + " past its bound").c_str());
    }
}

void BM_ChatPanelWarm(benchmark::State& state) {
    double commands = 0;
    double mean = timed(state, "panelWarm", commands);
    // Without a host, timed() has already skipped the benchmark, and the calls below would
    // dereference an empty optional.
    if (!fixture().runtime) return;
    double rows = 0;
    std::string error;
    // Asked after the timed loop, so counting the rows adds nothing to the mean.
    call(*fixture().runtime, "rows", {}, error, &rows);
    state.counters["rows"] = rows;
    state.counters["commands"] = commands;
    // The mean is in seconds: 0.0004 becomes 400 us, which is within the 500 us bound.
    bound(state, "us_per_draw", mean * 1e6, 500);
    if (commands > 1000) state.SkipWithError("more than 1,000 commands");
}
BENCHMARK(BM_ChatPanelWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();


void BM_ChatRewrap(benchmark::State& state) {
    double total = 0;
    double cold = timed(state, "rewrapCold", total);
    if (!fixture().runtime) return;
    // Six batches of 200 calls, the first of them not counted, run outside the benchmark loop so
    // that only the cold call is in the library's time.
    double warm = mean_of("rewrapWarm", 200);
    state.counters["rows_total"] = total;
    state.counters["cold_us"] = cold * 1e6;
    state.counters["warm_us"] = warm * 1e6;
    // A lower bound: a warm redraw may cost at most a tenth of a rewrap. 3000 us cold over 200 us
    // warm gives 15 and passes; 1000 over 200 gives 5 and fails. A failed warm run gives 0, which
    // fails as well.
    bound(state, "cold_over_warm", warm > 0 ? cold / warm : 0, 10, true);
}
BENCHMARK(BM_ChatRewrap)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_InventoryTooltip(benchmark::State& state) {
    double commands = 0;
    double mean = timed(state, "inventoryTooltip", commands);
    if (!fixture().runtime) return;
    state.counters["commands"] = commands;
    bound(state, "us_per_draw", mean * 1e6, 800);
    if (commands > 1500) state.SkipWithError("more than 1,500 commands");
}
BENCHMARK(BM_InventoryTooltip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Fit(benchmark::State& state) {
    double n = 0;
    double long_text = timed(state, "fit255", n);
    if (!fixture().runtime) return;
    double short_text = mean_of("fit32", 2000);
    state.counters["long_us"] = long_text * 1e6;
    state.counters["short_us"] = short_text * 1e6;
    // Linear cost from 32 to 255 would give a ratio near 8, and quadratic cost one near 64, so 12
    // leaves room for noise but not for quadratic growth.
    bound(state, "ratio_255_to_32", short_text > 0 ? long_text / short_text : 0, 12);
}
BENCHMARK(BM_Fit)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
