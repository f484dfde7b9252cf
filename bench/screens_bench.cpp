// The out-of-game screens: the Lua build of view.ui.screens (login, characters with 8
// records and a status, the settings window open) and the whole call_app("step") of the
// login, characters and connecting frames, at 960 x 704 and 3840 x 2160. Bounds: build
// <= 1.0 ms, <= 2,000 UI commands (equal within 1 % at clockMs 0 and 10^9), step <= 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/app_replay.hpp"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;
using bench::report_bound;
using testing::AppReplay;

// Measures the screens at two levels: the Lua build alone, and a full application step around it.
// The build benchmarks share one replay application whose runtime also holds the small module
// below, and pass it a case name, a logical size and a clock value. The step benchmarks each
// create an application of their own, drive it to the wanted screen and then time single steps. In
// both, the benchmark argument is an index into kSizes.
constexpr const char* kModule = "bench.screens";
constexpr const char* kSource = R"lua(-- Builds one screen context many times.
local kit = require("view.ui.kit")
local screens = require("view.ui.screens")
local settings = require("view.settings")
local util = require("core.util")
local M = {}

local function characters(n)
  local list = {}
  for i = 1, n do
    list[i] = { id = i, name = "Heroi " .. i, level = 10 + i, world = "Brisa", lastPlayed = "ontem" }
  end
  return list
end

local CASES = {
  login = { screenName = "login", values = { account = "ana" } },
  characters = { screenName = "characters", characters = characters(8), selected = 3,
    status = { text = "Mundo Brisa offline. Tente em instantes.", error = true } },
  settings = { screenName = "login", settingsOpen = true },
}

function M.setup(font, catalog)
  kit.setFont(font)
  kit.setCatalog(catalog)
  return true
end

function M.build(name, width, height, uiScale, clockMs, runs)
  local ctx = util.copy(CASES[name])
  ctx.screen = { width = width, height = height }
  ctx.uiScale, ctx.clockMs, ctx.focus = uiScale, clockMs, 1
  ctx.values, ctx.touched = ctx.values or {}, {}
  ctx.characters = ctx.characters or {}
  ctx.settings = settings.normalize(nil)
  local n = 0
  for _ = 1, runs do n = #screens.build(ctx) end
  return n
end

return M
)lua";

// Either app is set and ready, or it is empty and error says why.
struct Fixture {
    std::optional<AppReplay> app;  // its host also holds the bench module
    std::string error;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        // Caught here because an exception leaving a static's initializer would make the next call
        // run the whole setup again. This way the first failure is kept and each build benchmark
        // reports it.
        try {
            made.app.emplace(960, 704);
            if (auto r = made.app->runtime.register_module(kModule, kSource); !r) throw std::runtime_error(r.error().text);
            // Matches setup(font, catalog) by position; the atlas index serves as the catalog.
            const JsonValue args[] = {font_metrics_json(made.app->bundle.font), made.app->bundle.atlas_index};
            if (auto r = made.app->runtime.call_module_function(kModule, "setup", args); !r) {
                throw std::runtime_error(r.error().text);
            }
        } catch (const std::exception& e) {
            // The application may already exist when a later step throws. Dropping it keeps a
            // half-prepared one from passing the f.app check.
            made.app.reset();
            made.error = e.what();
        }
        return made;
    }();
    return f;
}

struct Size {
    int width, height;
    double ui_scale;  // as view.layout picks it for the window
};
// Indexed by the benchmark argument, so a new size also needs a wider DenseRange in the
// registrations at the end.
constexpr Size kSizes[] = {{960, 704, 2}, {3840, 2160, 4}};

void build_bench(benchmark::State& state, const char* name) {
    Fixture& f = fixture();
    if (!f.app) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const Size size = kSizes[state.range(0)];
    const int runs = 200;
    // Answers the command count of one script call that builds n times, or nullopt after a script
    // error, which it has already reported to state.
    auto build = [&](double clock, int n) -> std::optional<double> {
        // The script lays out in logical units, so the window is divided by its scale: 960 x 704
        // at 2 becomes 480 x 352, and 3840 x 2160 at 4 becomes 960 x 540.
        const JsonValue args[] = {JsonValue(name), JsonValue(size.width / size.ui_scale),
                                  JsonValue(size.height / size.ui_scale), JsonValue(size.ui_scale), JsonValue(clock),
                                  JsonValue(n)};
        auto r = f.app->runtime.call_module_function(kModule, "build", args);
        if (!r) {
            state.SkipWithError(r.error().text.c_str());
            return std::nullopt;
        }
        return r->get_number();
    };
    double ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // All 200 builds happen in one call, so copying the context and crossing into Lua are
        // shared among them and hardly show in the per-build time.
        if (!build(0, runs)) return;
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
    }
    // Two untimed single builds at the ends of the clock range show whether the list grows as time
    // passes.
    const auto at0 = build(0, 1), late = build(1e9, 1);
    if (!at0 || !late) return;
    report_bound(state, "build_ms", ms, 1.0);
    report_bound(state, "ui_commands", *at0, 2000);
    // The change relative to the first count: 400 commands against 404 gives 4 / 400 = 0.01. The
    // floor of 1 avoids dividing by zero when the first list is empty.
    report_bound(state, "clock_drift", std::abs(*late - *at0) / std::max(1.0, *at0), 0.01);
}

void BM_LoginBuild(benchmark::State& s) { build_bench(s, "login"); }
void BM_CharactersBuild(benchmark::State& s) { build_bench(s, "characters"); }
void BM_SettingsBuild(benchmark::State& s) { build_bench(s, "settings"); }

// The whole step of a screen through call_app, median over 200 frames.
void step_bench(benchmark::State& state, const char* screen) {
    const Size size = kSizes[state.range(0)];
    // Made anew for each benchmark, so keys and replies used to reach one screen do not carry over
    // into another.
    std::optional<AppReplay> app;
    try {
        app.emplace(size.width, size.height);
        // The first step is left out of the samples, so start-up work does not count as an
        // ordinary frame.
        app->step();
        if (std::string_view(screen) != "login") testing::log_in(*app, 8);
        // Continues from the logged-in state reached on the line above, so the connecting case
        // goes through both branches.
        if (std::string_view(screen) == "connecting") {
            app->key("enter");
            app->reply(200, JsonValue(JsonObject{{"ticket", "t"},
                                                 {"world", JsonValue(JsonObject{{"name", "Brisa"},
                                                                                {"fingerprint", "ab"}})}}));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // Samples from every iteration gather here; with the single iteration registered below that
    // makes 200.
    std::vector<double> times;
    std::size_t commands = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const Frame& f = app->step();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            // Read after the time is taken, so counting is not part of the sample. The last
            // frame's count is the one reported, and a frame without a UI counts as 0.
            commands = f.ui ? f.ui->commands.size() : 0;
        }
    }
    std::sort(times.begin(), times.end());
    // With 200 sorted samples this is index 100, the upper of the two middle values. A median
    // keeps a few slow frames from deciding the result.
    report_bound(state, "step_ms", times[times.size() / 2], 2.0);
    state.counters["ui_commands"] = static_cast<double>(commands);
}

void BM_LoginStep(benchmark::State& s) { step_bench(s, "login"); }
void BM_CharactersStep(benchmark::State& s) { step_bench(s, "characters"); }
void BM_ConnectingStep(benchmark::State& s) { step_bench(s, "connecting"); }

// The arguments 0 and 1 select the two entries of kSizes. Iteration counts are fixed because the
// functions repeat the work themselves: 200 builds or 200 steps in each iteration.
BENCHMARK(BM_LoginBuild)->DenseRange(0, 1)->Iterations(3);
BENCHMARK(BM_CharactersBuild)->DenseRange(0, 1)->Iterations(3);
BENCHMARK(BM_SettingsBuild)->DenseRange(0, 1)->Iterations(3);
BENCHMARK(BM_LoginStep)->DenseRange(0, 1)->Iterations(1);
BENCHMARK(BM_CharactersStep)->DenseRange(0, 1)->Iterations(1);
BENCHMARK(BM_ConnectingStep)->DenseRange(0, 1)->Iterations(1);

}  // namespace
