// The maintainers' workbenches through the real script host: classifying art-pack slices, one
// paint on a large and a small map document, and the item lab's dispatch and import on a full
// session, each answer converted as the host hands it back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "json.hpp"
#include "runtime/script_host.hpp"
#include "support/script_bench.hpp"

namespace {

using tarnwick::JsonObject;
using tarnwick::JsonValue;
using tarnwick::ScriptRuntime;

// Times calls into two script modules, the bench's own and core.item_lab, against fixed time
// bounds. A fixture made on first use registers the modules, runs the paint and lab setups and
// keeps an export of the lab for the import benchmark. The benchmarks share that one runtime, so
// script state carries over from one to the next. Repetition happens inside mean_call, which is
// why they are registered with a single iteration.
constexpr const char* kModule = "bench.periphery";

// lab_export is the payload of the import benchmark; entries and history are sizes returned by
// setupLab, reported beside the dispatch time.
struct Fixture : tarnwick::bench::ScriptFixture {
    JsonValue lab_export;
    double entries = 0;
    double history = 0;
};

bool call(ScriptRuntime& rt, std::string_view module, const char* fn, std::vector<JsonValue> args, std::string& error,
          JsonValue* out = nullptr) {
    return tarnwick::bench::call_function(rt, module, fn, std::move(args), error, out);
}

Fixture make_fixture() {
    Fixture f;
    auto runtime = tarnwick::bench::host_with_module(kModule, "bench/periphery.lua");
    if (!runtime) {
        f.error = runtime.error();
        return f;
    }
    auto model = tarnwick::bench::read_source("bench/map_model.lua");
    if (!model) {
        f.error = "bench/map_model.lua unreadable";
        return f;
    }
    // The second module is registered before the first call into bench.periphery, so it is
    // available to the setups.
    if (auto r = runtime->register_module("bench.map_model", *model); !r) {
        f.error = r.error().text;
        return f;
    }
    JsonValue counts;
    if (!call(*runtime, kModule, "setupPaint", {}, f.error)) return f;
    if (!call(*runtime, kModule, "setupLab", {}, f.error, &counts)) return f;
    // The export has to follow setupLab, and it is taken before any benchmark dispatches to the
    // lab.
    if (!call(*runtime, kModule, "labExport", {}, f.error, &f.lab_export)) return f;
    if (const JsonValue* v = counts.find("entries")) f.entries = v->get_number().value_or(0);
    if (const JsonValue* v = counts.find("history")) f.history = v->get_number().value_or(0);
    // The runtime is moved in last, so a fixture that failed on the way has an error and no
    // runtime.
    f.runtime = std::move(*runtime);
    return f;
}

Fixture& fixture() {
    static Fixture f = make_fixture();
    return f;
}

// Mean seconds of one call of module.fn(args...), the fastest batch of `runs`.
double mean_call(Fixture& f, benchmark::State& state, std::string_view module, const char* fn,
                 const std::vector<JsonValue>& args, int runs) {
    std::string error;
    // call takes its arguments by value, so the vector is copied for every run and args stays
    // intact for the next one.
    double mean = tarnwick::bench::fastest_batch_mean(runs, [&] { return call(*f.runtime, module, fn, args, error); });
    // A mean of exactly 0 is taken as failure, and the error text then comes from the failed call.
    if (mean == 0) state.SkipWithError(error.c_str());
    return mean;
}

void BM_ClassifyPackSlice(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    double mean = 0;
    for (auto _ : state) mean = mean_call(f, state, kModule, "classify", {}, 20);
    // The division by 1000 turns the time of one classify call into time per name: 4 ms becomes 4
    // us, against a bound of 10.
    tarnwick::bench::report_bound(state, "us_per_name", mean * 1e6 / 1000, 10);
}
BENCHMARK(BM_ClassifyPackSlice)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PaintTileData(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    double big = 0, small = 0;
    for (auto _ : state) {
        big = mean_call(f, state, kModule, "paintBig", {}, 10);
        // The small map gets 200 runs against 10 for the big one, since a much shorter call needs
        // more repeats for a steady mean.
        small = mean_call(f, state, kModule, "paintSmall", {}, 200);
    }
    state.counters["ms_256x256x3"] = big * 1e3;
    state.counters["ms_32x32x3"] = small * 1e3;
    tarnwick::bench::report_bound(state, "ms_per_paint", big * 1e3, 50);
    double ratio = small > 0 ? big / small : 0;
    state.counters["ratio_256_to_32"] = ratio;
    state.counters["bound_ratio"] = 96;
    // This can only lower ok; a ratio within the limit leaves the earlier verdict alone. The big
    // map has 65536 / 1024 = 64 times the tiles per floor, so 96 allows one and a half times
    // linear growth.
    if (ratio > 96) state.counters["ok"] = 0;
}
BENCHMARK(BM_PaintTileData)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ItemLabDispatch(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    std::vector<JsonValue> args{JsonValue(JsonObject{{"action", JsonValue(std::string("select"))}, {"uid", JsonValue(1)}})};
    double mean = 0;
    for (auto _ : state) mean = mean_call(f, state, "core.item_lab", "dispatch", args, 5);
    state.counters["entries"] = f.entries;
    state.counters["history"] = f.history;
    tarnwick::bench::report_bound(state, "ms_per_dispatch", mean * 1e3, 25);
}
BENCHMARK(BM_ItemLabDispatch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ItemLabImport(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    // The export is copied into the arguments, so the fixture keeps its own for a repeated run of
    // this benchmark.
    std::vector<JsonValue> args{
        JsonValue(JsonObject{{"action", JsonValue(std::string("import"))}, {"data", f.lab_export}})};
    double mean = 0;
    for (auto _ : state) mean = mean_call(f, state, "core.item_lab", "dispatch", args, 5);
    tarnwick::bench::report_bound(state, "ms_per_import", mean * 1e3, 50);
}
BENCHMARK(BM_ItemLabImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
