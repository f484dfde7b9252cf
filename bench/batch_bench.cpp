// 10,000 atlas sprites into a 960 x 704 software renderer: the batcher against one raw
// geometry submission per quad; and the whole draw pass of real offline fight frames at
// 960 x 704 (the map's creatures around the player). TARNWICK_BENCH_RENDERER names another
// renderer (with a display: SDL_VIDEO_DRIVER=x11), to see the batching where the GPU path runs.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/draw.hpp"
#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;

constexpr int kSprites = 10000;
constexpr int kAtlas = 256;  // 16 x 16 tiles of 16 x 16 px

struct Scene {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    TextureSet textures;
    std::vector<Command> sprites;
    bool ok = false;
};

Scene& scene() {
    static Scene s = [] {
        Scene out;
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        if (!SDL_Init(SDL_INIT_VIDEO)) return out;
        out.window = SDL_CreateWindow("batch bench", 960, 704, 0);
        const char* name = std::getenv("TARNWICK_BENCH_RENDERER");
        out.renderer = out.window ? SDL_CreateRenderer(out.window, name && *name ? name : "software") : nullptr;
        if (!out.renderer) return out;
        std::vector<std::uint8_t> pixels(kAtlas * kAtlas * 4);
        for (int i = 0; i < kAtlas * kAtlas; ++i) {
            pixels[i * 4 + 0] = static_cast<std::uint8_t>(i * 13);
            pixels[i * 4 + 1] = static_cast<std::uint8_t>(i >> 3);
            pixels[i * 4 + 2] = static_cast<std::uint8_t>(i * 7);
            pixels[i * 4 + 3] = (i % 5) ? 255 : 0;
        }
        out.textures.atlas.reset(
            SDL_CreateTexture(out.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kAtlas, kAtlas));
        SDL_UpdateTexture(out.textures.atlas.get(), nullptr, pixels.data(), kAtlas * 4);
        SDL_SetTextureBlendMode(out.textures.atlas.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(out.textures.atlas.get(), SDL_SCALEMODE_NEAREST);
        std::uint32_t seed = 12345;
        for (int i = 0; i < kSprites; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float x = static_cast<float>(seed % 944), y = static_cast<float>((seed >> 10) % 688);
            const int tile = static_cast<int>(seed >> 20) % 256;
            const float u = (tile % 16) / 16.0f, v = (tile / 16) / 16.0f, d = 1 / 16.0f;
            out.sprites.push_back(SpriteCommand{x, y, 16, 16, {u, v, u + d, v, u, v + d, u + d, v + d}, {255, 255, 255, 255}});
        }
        out.ok = true;
        return out;
    }();
    return s;
}

double g_naive_quads_per_ms = 0;

// One SDL_RenderGeometryRaw per quad: what drawing without the batcher costs.
void BM_NaivePerQuad(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    std::vector<QuadList> quads;
    const TexelSize texels{kAtlas, kAtlas};
    for (const Command& c : s.sprites) {
        const auto& sp = std::get<SpriteCommand>(c);
        quads.emplace_back();
        push_quad(quads.back(), Transform{}, sp.x, sp.y, sp.w, sp.h, sp.uv, sp.color, texels);
    }
    const auto start = SDL_GetTicksNS();
    for (auto _ : state) {
        SDL_RenderClear(s.renderer);
        for (const auto& q : quads) {
            const Vertex* v = q.vertices.data();
            SDL_RenderGeometryRaw(s.renderer, s.textures.atlas.get(), &v->x, sizeof(Vertex),
                                  reinterpret_cast<const SDL_FColor*>(&v->r), sizeof(Vertex), &v->u,
                                  sizeof(Vertex), 4, q.indices.data(), 6, sizeof(std::uint16_t));
        }
        SDL_FlushRenderer(s.renderer);
    }
    const double ms = static_cast<double>(SDL_GetTicksNS() - start) / 1e6;
    if (ms > 0) g_naive_quads_per_ms = static_cast<double>(kSprites) * state.iterations() / ms;
    state.counters["quads_per_ms"] =
        benchmark::Counter(static_cast<double>(kSprites) * state.iterations() / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NaivePerQuad)->Unit(benchmark::kMillisecond);

void BM_BatchedDrawCommands(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    Batcher batcher;
    const auto start = SDL_GetTicksNS();
    for (auto _ : state) {
        SDL_RenderClear(s.renderer);
        auto r = draw_commands(s.renderer, s.textures, s.sprites, Transform{}, batcher);
        if (!r) {
            state.SkipWithError(r.error().text.c_str());
            break;
        }
        SDL_FlushRenderer(s.renderer);
    }
    const double ms = static_cast<double>(SDL_GetTicksNS() - start) / 1e6;
    state.counters["quads_per_ms"] =
        benchmark::Counter(static_cast<double>(kSprites) * state.iterations() / 1000.0, benchmark::Counter::kIsRate);
    if (ms > 0 && g_naive_quads_per_ms > 0) {
        state.counters["x_naive"] = static_cast<double>(kSprites) * state.iterations() / ms / g_naive_quads_per_ms;
    }
}
BENCHMARK(BM_BatchedDrawCommands)->Unit(benchmark::kMillisecond);

constexpr const char* kFightModule = "bench.app_frame";
constexpr int kFightFrames = 300;

TexturePtr static_texture(SDL_Renderer* renderer, const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                          std::uint32_t height, SDL_ScaleMode scale) {
    TexturePtr t(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                   static_cast<int>(width), static_cast<int>(height)));
    if (!t || !SDL_UpdateTexture(t.get(), nullptr, pixels.data(), static_cast<int>(width) * 4)) return {};
    SDL_SetTextureScaleMode(t.get(), scale);
    SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
    return t;
}

// The offline fight of view.app (set up by bench/app_frame_bench.lua) and the built-in
// textures on the bench's renderer.
struct Fight {
    std::optional<ScriptRuntime> runtime;
    EngineServices services = default_services();
    AppOutbox outbox;
    TextureSet textures;
    std::string error;
};

Fight& fight() {
    static Fight f = [] {
        Fight out;
        Scene& s = scene();
        auto runtime = bench::host_with_module(kFightModule, "bench/app_frame_bench.lua");
        auto bundle = load_embedded_assets();
        if (!s.ok || !runtime || !bundle) {
            out.error = !s.ok ? SDL_GetError() : !runtime ? runtime.error() : bundle.error().text;
            return out;
        }
        const RgbaImage& atlas = bundle->atlas;
        const GlyphSet& font = bundle->font;
        out.textures.atlas = static_texture(s.renderer, atlas.pixels, atlas.width, atlas.height, SDL_SCALEMODE_NEAREST);
        out.textures.glyph_atlas = static_texture(s.renderer, font.pixels, font.width, font.height, SDL_SCALEMODE_LINEAR);
        for (const UiImage& ui : bundle->ui_images) {
            const RgbaImage& image = ui.image;
            out.textures.images.push_back(
                {ui.name, static_texture(s.renderer, image.pixels, image.width, image.height, SDL_SCALEMODE_NEAREST)});
        }
        out.runtime = std::move(*runtime);
        std::string error;
        auto loaded =
            call_app(*out.runtime, out.services, out.outbox, "load", boot_payload(*bundle, true, JsonValue()));
        out.textures.glyphs = std::move(bundle->font);
        if (!loaded || !bench::call_function(*out.runtime, kFightModule, "arrange", {}, error)) {
            out.error = loaded ? error : loaded.error().text;
            out.runtime.reset();
        }
        return out;
    }();
    return f;
}

// The main thread's CPU time, so a busy machine stretches the draw pass less than the wall clock.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The draw pass alone (render_frame and the flush that rasterises it) over real fight frames:
// median and 90th percentile of its wall time and of its CPU time, in ms; the frames' world and
// UI command counts beside them.
void BM_FightFrameDrawPass(benchmark::State& state) {
    Scene& s = scene();
    Fight& f = fight();
    if (!f.runtime) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const JsonValue input(JsonObject{{"elapsedMs", 16.7},
                                     {"intent", JsonValue(JsonObject{{"dx", 0}, {"dy", 0}})},
                                     {"window", JsonValue(JsonObject{{"width", 960}, {"height", 704},
                                                                     {"density", 1.0}})}});
    Batcher batcher;
    TexturePtr light;
    std::vector<double> times, cpu;
    std::size_t world = 0, ui = 0;
    std::string error;
    for (auto _ : state) {
        for (int i = 0; i < kFightFrames; ++i) {
            if (!bench::call_function(*f.runtime, kFightModule, "keep", {}, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            auto frame = call_app(*f.runtime, f.services, f.outbox, "step", input);
            if (!frame) {
                state.SkipWithError(frame.error().text.c_str());
                return;
            }
            if (frame->lightmap && !texture_matches_size(light.get(), frame->lightmap->width, frame->lightmap->height)) {
                light.reset(SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                              static_cast<int>(frame->lightmap->width),
                                              static_cast<int>(frame->lightmap->height)));
                SDL_SetTextureScaleMode(light.get(), SDL_SCALEMODE_LINEAR);
                SDL_SetTextureBlendMode(light.get(), SDL_BLENDMODE_MOD);
            }
            const Layout layout = compute_layout(frame->layout, 960, 704, frame->width, frame->height);
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = thread_cpu_ms();
            auto drawn = render_frame(s.renderer, f.textures, light.get(), *frame, layout, batcher);
            SDL_FlushRenderer(s.renderer);
            cpu.push_back(thread_cpu_ms() - cpu_start);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!drawn) {
                state.SkipWithError(drawn.error().text.c_str());
                return;
            }
            world = frame->commands.size();
            ui = frame->ui ? frame->ui->commands.size() + frame->ui->backdrop.size() : 0;
        }
        f.outbox = AppOutbox{};
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["draw_p50_ms"] = times[times.size() / 2];
    state.counters["draw_p90_ms"] = times[times.size() * 9 / 10];
    state.counters["draw_cpu_p50_ms"] = cpu[cpu.size() / 2];
    state.counters["draw_cpu_p90_ms"] = cpu[cpu.size() * 9 / 10];
    state.counters["world_commands"] = static_cast<double>(world);
    state.counters["ui_commands"] = static_cast<double>(ui);
}
BENCHMARK(BM_FightFrameDrawPass)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
