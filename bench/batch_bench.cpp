// 10,000 atlas sprites into a 960 x 704 software renderer: the batcher against one raw
// geometry submission per quad. TARNWICK_BENCH_RENDERER names another renderer (with a
// display: SDL_VIDEO_DRIVER=x11), to see the batching where the GPU path runs.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/draw.hpp"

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
    std::vector<Vertex> quad;
    std::vector<std::vector<Vertex>> quads;
    for (const Command& c : s.sprites) {
        const auto& sp = std::get<SpriteCommand>(c);
        quad.clear();
        push_quad(quad, Transform{}, sp.x, sp.y, sp.w, sp.h, sp.uv, sp.color);
        quads.push_back(quad);
    }
    const auto start = SDL_GetTicksNS();
    for (auto _ : state) {
        SDL_RenderClear(s.renderer);
        for (const auto& q : quads) {
            SDL_RenderGeometryRaw(s.renderer, s.textures.atlas.get(), &q[0].x, sizeof(Vertex),
                                  reinterpret_cast<const SDL_FColor*>(&q[0].r), sizeof(Vertex), &q[0].u,
                                  sizeof(Vertex), 6, nullptr, 0, 0);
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

}  // namespace
