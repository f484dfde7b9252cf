// offline_soak: the offline game played for a long stretch of game time, faster than real time,
// sampling memory. The real script host runs view.app with the built-in catalog and map;
// bench/offline_soak/offline_soak.lua plays it (a walk, a fight with kills, looting, the
// inventory, chat lines), one frame of 1/60 s each. Every frame goes as the engine's loop takes
// it: the Frame read and validated, drawn by the software renderer into a window of the dummy
// video driver at 960 x 704, then a collection slice paced by the frame's script time. What it
// leaves out (window events, vsync, the account and world workers) holds no state per frame
// offline. Every `--sample` game seconds it prints the resident memory, the script heap (the
// collector's count), the block pool's pages, malloc's blocks in use and held, and at the end
// the slope of resident memory over the last 40 game minutes (or the second half of a shorter
// run), and the script heap and pool after a full collection. A measuring program, not a test.
//
//   offline_soak [--minutes N, default 60] [--sample S, default 30] [--fps F, default 60]
//                [--draw-every K, default 1] [--live]
// A lower --fps plays the same game seconds in fewer, longer frames; --draw-every draws only
// every K-th frame (each still read, validated and laid out): for a build too slow to play an
// hour in reasonable time (Wine's software renderer). --live runs a full collection before each
// sample, so the script heap it prints is what is live (which changes what the run keeps: its
// other figures are not the client's).
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.hpp"
#include "engine/draw.hpp"
#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "engine/platform/process.hpp"
#include "engine/software_draw.hpp"
#include "runtime/script_state.hpp"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;
using bench::whole;

constexpr const char* kModule = "bench.offline_soak";
constexpr int kWidth = 960, kHeight = 704;

struct Options {
    int minutes = 60;
    int sample = 30;
    int draw_every = 1;
    int fps = 60;
    bool live = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--live") {
            o.live = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        auto n = whole(argv[++i]);
        if (!n || *n < 1) return std::nullopt;
        if (a == "--minutes") o.minutes = *n;
        else if (a == "--sample") o.sample = *n;
        else if (a == "--draw-every") o.draw_every = *n;
        else if (a == "--fps") o.fps = *n;
        else return std::nullopt;
    }
    return o;
}

int fail(std::string_view what) {
    std::cerr << "offline_soak: " << what << "\n";
    return 2;
}

double mb(std::optional<std::uint64_t> bytes) {
    return bytes ? static_cast<double>(*bytes) / (1 << 20) : -1;
}

struct Sample {
    double minutes, rss_mb;
};

// Least-squares slope of resident memory in MB an hour over the samples from `from` minutes on.
double slope_per_hour(const std::vector<Sample>& samples, double from) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : samples) {
        if (s.minutes < from) continue;
        n += 1;
        sx += s.minutes;
        sy += s.rss_mb;
        sxx += s.minutes * s.minutes;
        sxy += s.minutes * s.rss_mb;
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d * 60 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) {
        std::cerr << "usage: offline_soak [--minutes N] [--sample S] [--fps F] [--draw-every K] [--live]\n";
        return 2;
    }
    auto runtime = bench::host_with_module(kModule, "bench/offline_soak/offline_soak.lua");
    if (!runtime) return fail(runtime.error());
    auto fight = bench::read_source("bench/app_frame_bench.lua");
    if (!fight) return fail("bench/app_frame_bench.lua missing");
    if (auto r = runtime->register_module("bench.app_frame", *fight); !r) return fail(r.error().text);
    auto bundle = load_embedded_assets();
    if (!bundle) return fail(bundle.error().text);

    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!SDL_Init(SDL_INIT_VIDEO)) return fail(SDL_GetError());
    SDL_Window* window = SDL_CreateWindow("offline soak", kWidth, kHeight, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    if (!renderer) return fail(SDL_GetError());
    {
        TextureSet textures = bench::bundle_textures(renderer, *bundle);
        TexturePtr light;
        Batcher batcher;
        SoftwareDraw software;
        CollectionPacer pacer;

        auto call = [&](std::string_view module, std::string_view fn, std::vector<JsonValue> args) {
            auto r = runtime->call_module_function(module, fn, args);
            if (!r) {
                std::cerr << "offline_soak: " << module << "." << fn << ": " << r.error().text << "\n";
                std::exit(2);
            }
            return std::move(*r);
        };
        call("view.app", "load", {boot_payload(*bundle, true, JsonValue())});
        runtime->defer_collection();
        const int fps = options->fps;
        call(kModule, "start", {JsonValue(fps)});
        const std::int64_t frames = static_cast<std::int64_t>(options->minutes) * 60 * fps;
        const std::int64_t every = static_cast<std::int64_t>(options->sample) * fps;
        const auto start = std::chrono::steady_clock::now();
        std::vector<Sample> samples;
        auto sample = [&](std::int64_t frame) {
            if (options->live) full_collection(*runtime);
            const ProcessMemory m = process_memory();
            const double game_s = static_cast<double>(frame) / fps;
            const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const ScriptMemory script = script_memory(*runtime);
            const double heap = static_cast<double>(script.heap_bytes) / (1 << 20);
            const double pool = static_cast<double>(script.pool_bytes) / (1 << 20);
            samples.push_back({game_s / 60, mb(m.resident_bytes)});
            std::printf("t=%.0fs wall=%.0fs rss=%.2fMB script_heap=%.2fMB pool=%.2fMB malloc_in_use=%.2fMB "
                        "malloc_held=%.2fMB\n",
                        game_s, wall_s, mb(m.resident_bytes), heap, pool, mb(m.heap_in_use), mb(m.heap_held));
            std::fflush(stdout);
        };
        sample(0);
        for (std::int64_t i = 1; i <= frames; ++i) {
            const auto step_start = std::chrono::steady_clock::now();
            JsonValue value = call(kModule, "advance", {JsonValue(i)});
            const auto step_time = std::chrono::steady_clock::now() - step_start;
            auto frame = frame_from_json(value);
            if (!frame) return fail(frame.error().text);
            if (auto valid = validate_frame(*frame); !valid) return fail(valid.error().text);
            const std::optional<Lightmap>& lightmap = frame->lightmap;
            if (lightmap && !texture_matches_size(light.get(), lightmap->width, lightmap->height)) {
                light.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                              static_cast<int>(lightmap->width), static_cast<int>(lightmap->height)));
                SDL_SetTextureScaleMode(light.get(), SDL_SCALEMODE_LINEAR);
                SDL_SetTextureBlendMode(light.get(), SDL_BLENDMODE_MOD);
            }
            const Layout layout = compute_layout(frame->layout, kWidth, kHeight, frame->width, frame->height);
            if (i % options->draw_every == 0) {
                if (auto drawn = render_frame(renderer, textures, light.get(), *frame, layout, batcher, &software);
                    !drawn) {
                    return fail(drawn.error().text);
                }
                SDL_RenderPresent(renderer);
            }
            runtime->collect_between_calls(pacer.slice_after(step_time));
            if (i % every == 0) sample(i);
        }
        const JsonValue summary = call(kModule, "summary", {});
        auto count = [&](std::string_view key) {
            const JsonValue* v = summary.find(key);
            return v ? v->get_number().value_or(0) : 0;
        };
        // What is live after the hour: the heap and the pool once a full cycle has run.
        full_collection(*runtime);
        const ScriptMemory live = script_memory(*runtime);
        std::printf("after a full collection: script_heap=%.2fMB pool=%.2fMB\n",
                    static_cast<double>(live.heap_bytes) / (1 << 20), static_cast<double>(live.pool_bytes) / (1 << 20));
        const double from = options->minutes > 40 ? options->minutes - 40 : options->minutes / 2.0;
        std::printf("played: %.0f rounds, %.0f kills, %.0f items looted, %.0f chat lines, level %.0f\n",
                    count("rounds"), count("kills"), count("looted"), count("lines"), count("level"));
        std::printf("rss: start %.2fMB, end %.2fMB; slope from %.0f min on: %.2f MB an hour\n",
                    samples.front().rss_mb, samples.back().rss_mb, from, slope_per_hour(samples, from));
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
