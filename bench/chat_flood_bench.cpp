// The offline game at 960 x 704 with 100 local chat lines a second, from one speaker, from 100
// distinct speakers and from a new speaker every line, standing around the player: each frame is view.app's step, the frame
// reader and validation, and the software renderer's draw (dummy video driver, no present),
// timed after ten seconds of the flood so every balloon a speaker may have is up. Reports the
// frame's p50 and p99, the frames a second its mean allows, the UI commands and the glyphs of
// their texts, and, for many speakers, the mean over one speaker's in the same run.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/draw.hpp"
#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "engine/software_draw.hpp"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;

constexpr const char* kModule = "bench.chat_flood";
constexpr int kWidth = 960, kHeight = 704;
constexpr int kWarmFrames = 600;
constexpr double kLinesPerSecond = 100;

double g_one_speaker_mean = 0;

// UI text glyphs of a frame: what the draw pass places one by one.
double glyphs_of(const Frame& frame) {
    double n = 0;
    if (!frame.ui) return n;
    for (const Command& c : frame.ui->commands) {
        if (const auto* text = std::get_if<TextCommand>(&c)) {
            for (unsigned char ch : text->text) n += (ch & 0xC0) != 0x80 ? 1 : 0;
        }
    }
    return n;
}

void BM_ChatFloodFrame(benchmark::State& state) {
    const int speakers = static_cast<int>(state.range(0));
    auto runtime = bench::host_with_module(kModule, "bench/chat_flood/chat_flood.lua");
    auto bundle = load_embedded_assets();
    if (!runtime || !bundle) {
        state.SkipWithError(!runtime ? runtime.error().c_str() : bundle.error().text.c_str());
        return;
    }
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("chat flood", kWidth, kHeight, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    if (!renderer) {
        state.SkipWithError(SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return;
    }
    {
        TextureSet textures = bench::bundle_textures(renderer, *bundle);
        TexturePtr light;
        Batcher batcher;
        SoftwareDraw software;
        std::string error;
        auto call = [&](const char* module, const char* fn, std::vector<JsonValue> args) -> std::optional<JsonValue> {
            auto r = runtime->call_module_function(module, fn, args);
            if (!r) {
                error = std::string(module) + "." + fn + ": " + r.error().text;
                return std::nullopt;
            }
            return std::move(*r);
        };
        // One frame: step, read, validate, draw; its UI commands and glyphs in the counts.
        double commands = 0, glyphs = 0;
        auto frame_once = [&](bool draw) -> bool {
            auto value = call(kModule, "advance", {});
            if (!value) return false;
            runtime->collect_between_calls(kCollectionSlice);
            auto frame = frame_from_json(*value);
            if (!frame) return error = frame.error().text, false;
            if (auto valid = validate_frame(*frame); !valid) return error = valid.error().text, false;
            commands = frame->ui ? static_cast<double>(frame->ui->commands.size()) : 0;
            glyphs = glyphs_of(*frame);
            if (!draw) return true;
            if (const auto& lm = frame->lightmap; lm && !texture_matches_size(light.get(), lm->width, lm->height)) {
                light.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                              static_cast<int>(lm->width), static_cast<int>(lm->height)));
                SDL_SetTextureScaleMode(light.get(), SDL_SCALEMODE_LINEAR);
                SDL_SetTextureBlendMode(light.get(), SDL_BLENDMODE_MOD);
            }
            const Layout layout = compute_layout(frame->layout, kWidth, kHeight, frame->width, frame->height);
            if (auto drawn = render_frame(renderer, textures, light.get(), *frame, layout, batcher, &software); !drawn) {
                return error = drawn.error().text, false;
            }
            return true;
        };
        bool ok = call("view.app", "load", {boot_payload(*bundle, true, JsonValue())}).has_value();
        runtime->defer_collection();
        ok = ok && call(kModule, "start", {JsonValue(kWidth), JsonValue(kHeight), JsonValue(speakers),
                                           JsonValue(kLinesPerSecond)})
                       .has_value();
        for (int i = 0; ok && i < kWarmFrames; ++i) ok = frame_once(false);
        std::vector<double> times;
        for (auto _ : state) {
            if (!ok) break;
            const auto start = std::chrono::steady_clock::now();
            ok = frame_once(true);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        if (!ok) {
            state.SkipWithError(error.c_str());
        } else if (!times.empty()) {
            double mean = 0;
            for (double t : times) mean += t;
            mean /= static_cast<double>(times.size());
            std::sort(times.begin(), times.end());
            state.counters["p50_ms"] = times[times.size() / 2];
            state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
            state.counters["fps"] = mean > 0 ? 1000 / mean : 0;
            state.counters["ui_commands"] = commands;
            state.counters["ui_glyphs"] = glyphs;
            if (speakers == 1) g_one_speaker_mean = mean;
            if (speakers > 1 && g_one_speaker_mean > 0) state.counters["over_one_speaker"] = mean / g_one_speaker_mean;
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
// 1 speaker; 100 speakers, each speaking once a second; every line from a speaker not heard before.
BENCHMARK(BM_ChatFloodFrame)->Arg(1)->Arg(100)->Arg(100000)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
