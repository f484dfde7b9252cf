// The whole offline game frame through the real host: call_app("step") (script time, the
// boundary, decoding and validation) with the map's creatures fighting around the player, at
// 960 x 704 and at 1920 x 1408 with density 2 (the same UI points). Reports p50 and p99 over
// 2,000 frames, the boundary's share (the same frame returned again through the host), decode
// plus validate, and the command counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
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

JsonValue step_input(int width, int height, double density) {
    return JsonValue(JsonObject{{"elapsedMs", 16.7},
                                {"intent", JsonValue(JsonObject{{"dx", 0}, {"dy", 0}})},
                                {"window", JsonValue(JsonObject{{"width", width}, {"height", height},
                                                                {"density", density}})}});
}

std::optional<JsonValue> lua(Game& g, const char* fn, std::vector<JsonValue> args = {}) {
    auto r = g.runtime->call_module_function(kModule, fn, args);
    if (!r) {
        g.error = r.error().text;
        return std::nullopt;
    }
    return std::move(*r);
}

Game make_game() {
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
    return g;
}

Game& game() {
    static Game g = make_game();
    return g;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void frame_bench(benchmark::State& state, int width, int height, double density, double p99_bound) {
    Game& g = game();
    if (!g.runtime) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    std::vector<double> times;
    times.reserve(kFrames);
    std::size_t world = 0, ui = 0;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < kFrames; ++i) {
            if (!lua(g, "keep")) {
                state.SkipWithError(g.error.c_str());
                return;
            }
            JsonValue input = step_input(width, height, density);
            const auto start = std::chrono::steady_clock::now();
            auto f = call_app(*g.runtime, g.services, g.outbox, "step", std::move(input));
            times.push_back(ms_since(start));
            if (!f) {
                state.SkipWithError(f.error().text.c_str());
                return;
            }
            world = f->commands.size();
            ui = f->ui ? f->ui->commands.size() + f->ui->backdrop.size() : 0;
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

// p99 within 5 ms at 960 x 704; the doubled window within 1.15 of that.
void BM_OfflineFightFrame(benchmark::State& state) { frame_bench(state, 960, 704, 1.0, 5.0); }
void BM_OfflineFightFrameDensity2(benchmark::State& state) { frame_bench(state, 1920, 1408, 2.0, 5.0 * 1.15); }

BENCHMARK(BM_OfflineFightFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineFightFrameDensity2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
