// 10,000 atlas sprites into a 960 x 704 software renderer: the batcher against one raw
// geometry submission per quad; and the whole draw pass of real offline fight frames (the
// map's creatures around the player) at 960 x 704 and 1920 x 1080, with the share of each kind
// of command. TARNWICK_BENCH_RENDERER names another renderer (with a display:
// SDL_VIDEO_DRIVER=x11), to see the batching where the GPU path runs.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets.hpp"
#include "engine/draw.hpp"
#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "engine/software_draw.hpp"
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

// The offline fight of view.app (set up by bench/app_frame_bench.lua) and the built-in assets.
struct Fight {
    std::optional<ScriptRuntime> runtime;
    std::optional<AssetBundle> bundle;
    EngineServices services = default_services();
    AppOutbox outbox;
    std::string error;
};

Fight& fight() {
    static Fight f = [] {
        Fight out;
        auto runtime = bench::host_with_module(kFightModule, "bench/app_frame_bench.lua");
        auto bundle = load_embedded_assets();
        if (!runtime || !bundle) {
            out.error = !runtime ? runtime.error() : bundle.error().text;
            return out;
        }
        out.runtime = std::move(*runtime);
        out.bundle = std::move(*bundle);
        std::string error;
        auto loaded =
            call_app(*out.runtime, out.services, out.outbox, "load", boot_payload(*out.bundle, true, JsonValue()));
        if (!loaded || !bench::call_function(*out.runtime, kFightModule, "arrange", {}, error)) {
            out.error = loaded ? error : loaded.error().text;
            out.runtime.reset();
        }
        return out;
    }();
    return f;
}

// A software window of one size with the built-in textures on its renderer.
struct Target {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    TextureSet textures;
    TexturePtr light;
};

std::optional<Target> make_target(const AssetBundle& bundle, int width, int height) {
    Scene& s = scene();  // SDL itself
    if (!s.ok) return std::nullopt;
    Target t;
    t.window = SDL_CreateWindow("fight bench", width, height, 0);
    const char* name = std::getenv("TARNWICK_BENCH_RENDERER");
    t.renderer = t.window ? SDL_CreateRenderer(t.window, name && *name ? name : "software") : nullptr;
    if (!t.renderer) return std::nullopt;
    const RgbaImage& atlas = bundle.atlas;
    const GlyphSet& font = bundle.font;
    t.textures.atlas = static_texture(t.renderer, atlas.pixels, atlas.width, atlas.height, SDL_SCALEMODE_NEAREST);
    t.textures.glyph_atlas = static_texture(t.renderer, font.pixels, font.width, font.height, SDL_SCALEMODE_LINEAR);
    t.textures.glyphs = font;
    t.textures.atlas_image = atlas;
    for (const UiImage& ui : bundle.ui_images) {
        const RgbaImage& image = ui.image;
        t.textures.images.push_back(
            {ui.name, static_texture(t.renderer, image.pixels, image.width, image.height, SDL_SCALEMODE_NEAREST)});
    }
    return t;
}

// The main thread's CPU time, so a busy machine stretches the draw pass less than the wall clock.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What a frame is made of, by the layer a command sits in and the renderer path it takes.
enum Kind : std::size_t {
    kWorldSprites,  // atlas sprites of the world and the overlay
    kWorldRects,    // rects and block-font text of the world and the overlay
    kWorldGlyphs,   // UI-font text over the world (damage numbers)
    kLight,         // the light buffer stretched over the world
    kUiGlyphs,      // UI-font text
    kUiRects,       // rects and block-font text of the UI and its backdrop
    kUiSprites,     // atlas sprites of the UI
    kImages,        // UI images
    kKinds
};
constexpr std::array<const char*, kKinds> kKindNames{"world_sprites", "world_rects", "world_glyphs", "light",
                                                     "ui_glyphs",     "ui_rects",    "ui_sprites",   "images"};

Kind kind_of(const Command& c, bool ui) {
    if (std::holds_alternative<SpriteCommand>(c)) return ui ? kUiSprites : kWorldSprites;
    if (std::holds_alternative<ImageCommand>(c)) return kImages;
    if (const auto* t = std::get_if<TextCommand>(&c); t && t->uses_glyph_atlas()) return ui ? kUiGlyphs : kWorldGlyphs;
    return ui ? kUiRects : kWorldRects;
}

std::vector<Command> only(const std::vector<Command>& list, bool ui, Kind kind) {
    std::vector<Command> out;
    for (const Command& c : list) {
        if (kind_of(c, ui) == kind) out.push_back(c);
    }
    return out;
}

// The frame with only the commands of one kind (the light buffer only for kLight).
Frame only(const Frame& frame, Kind kind) {
    Frame out;
    out.width = frame.width;
    out.height = frame.height;
    out.layout = frame.layout;
    out.commands = only(frame.commands, false, kind);
    out.overlay = only(frame.overlay, false, kind);
    if (kind == kLight) out.lightmap = frame.lightmap;
    if (frame.ui) {
        out.ui = UiLayer{frame.ui->width, frame.ui->height, only(frame.ui->commands, true, kind),
                         only(frame.ui->backdrop, true, kind)};
    }
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// The draw pass alone (render_frame and the flush that rasterises it; the script step is
// outside the clock) over real fight frames in a window of the benchmark's size, with the
// software renderer's shortcuts off (the plain submissions) or on, x_plain_cpu_p50 the plain
// run's median over this one's: median, 90th
// and 99th percentile of its wall and CPU time, in ms. Then each frame again once per kind of
// command with the other kinds left out: ms_<kind> is that draw's mean CPU time less an empty
// frame's (the clear), share_<kind> its part of the sum over the kinds. The world and UI scales and the frames'
// command counts, the quads by the software renderer's path and the caches' sizes beside
// them.
void BM_FightFrameDrawPass(benchmark::State& state) {
    Fight& f = fight();
    if (!f.runtime) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool shortcuts = state.range(2) != 0;
    auto target = make_target(*f.bundle, width, height);
    if (!target) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    Target& t = *target;
    const JsonValue input(JsonObject{{"elapsedMs", 16.7},
                                     {"intent", JsonValue(JsonObject{{"dx", 0}, {"dy", 0}})},
                                     {"window", JsonValue(JsonObject{{"width", width}, {"height", height},
                                                                     {"density", 1.0}})}});
    Batcher batcher;
    SoftwareDraw software;
    software.shortcuts.set_all(shortcuts);
    std::vector<double> times, cpu, clear;
    std::array<double, kKinds> spent{};
    std::array<double, kKinds> triangles{};
    std::array<std::size_t, kShortcuts> taken{};
    std::size_t copies = 0, triangle_quads = 0;
    std::size_t world = 0, ui = 0;
    Layout layout;
    std::string error;
    // One draw and its flush, in CPU ms; false with the benchmark skipped on an error.
    auto draw = [&](const Frame& frame, double& cpu_ms, double* wall_ms) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        auto drawn = render_frame(t.renderer, t.textures, t.light.get(), frame, layout, batcher, &software);
        SDL_FlushRenderer(t.renderer);
        cpu_ms = thread_cpu_ms() - cpu_start;
        if (wall_ms) {
            *wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        if (!drawn) state.SkipWithError(drawn.error().text.c_str());
        return drawn.has_value();
    };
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
            const std::optional<Lightmap>& lightmap = frame->lightmap;
            if (lightmap && !texture_matches_size(t.light.get(), lightmap->width, lightmap->height)) {
                t.light.reset(SDL_CreateTexture(t.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                                static_cast<int>(frame->lightmap->width),
                                                static_cast<int>(frame->lightmap->height)));
                SDL_SetTextureScaleMode(t.light.get(), SDL_SCALEMODE_LINEAR);
                SDL_SetTextureBlendMode(t.light.get(), SDL_BLENDMODE_MOD);
            }
            layout = compute_layout(frame->layout, width, height, frame->width, frame->height);
            double wall_ms = 0, cpu_ms = 0;
            software.shortcuts.clear_counts();
            if (!draw(*frame, cpu_ms, &wall_ms)) return;
            const ShortcutTable& table = software.shortcuts;
            for (std::size_t k = 0; k < kShortcuts; ++k) taken[k] += table.rows()[k].taken;
            copies += table.copies;
            triangle_quads += table.triangles;
            times.push_back(wall_ms);
            cpu.push_back(cpu_ms);
            Frame empty;
            empty.width = frame->width;
            empty.height = frame->height;
            double base = 0;
            if (!draw(empty, base, nullptr)) return;
            clear.push_back(base);
            for (std::size_t k = 0; k < kKinds; ++k) {
                double ms = 0;
                software.shortcuts.clear_counts();
                if (!draw(only(*frame, static_cast<Kind>(k)), ms, nullptr)) return;
                spent[k] += std::max(0.0, ms - base);
                triangles[k] += static_cast<double>(software.shortcuts.triangles);
            }
            world = frame->commands.size() + frame->overlay.size();
            ui = frame->ui ? frame->ui->commands.size() + frame->ui->backdrop.size() : 0;
        }
        f.outbox = AppOutbox{};
    }
    static std::map<int, double> plain_cpu_p50;  // by width, from the run without shortcuts
    if (!shortcuts) plain_cpu_p50[width] = percentile(cpu, 0.5);
    if (shortcuts && plain_cpu_p50.contains(width) && percentile(cpu, 0.5) > 0) {
        state.counters["x_plain_cpu_p50"] = plain_cpu_p50[width] / percentile(cpu, 0.5);
    }
    state.counters["draw_p50_ms"] = percentile(times, 0.5);
    state.counters["draw_p90_ms"] = percentile(times, 0.9);
    state.counters["draw_p99_ms"] = percentile(times, 0.99);
    state.counters["draw_cpu_p50_ms"] = percentile(cpu, 0.5);
    state.counters["draw_cpu_p90_ms"] = percentile(cpu, 0.9);
    state.counters["draw_cpu_p99_ms"] = percentile(cpu, 0.99);
    state.counters["clear_cpu_p50_ms"] = percentile(clear, 0.5);
    double sum = 0;
    for (double v : spent) sum += v;
    for (std::size_t k = 0; k < kKinds; ++k) {
        state.counters[std::string("share_") + kKindNames[k]] = sum > 0 ? spent[k] / sum : 0;
        state.counters[std::string("ms_") + kKindNames[k]] = spent[k] / static_cast<double>(times.size());
    }
    // Each shortcut's takes a frame, the quads SDL drew itself, and those its triangle rasteriser
    // drew by kind.
    const double n = static_cast<double>(times.size());
    for (std::size_t k = 0; k < kShortcuts; ++k) {
        state.counters[std::string("taken_") + std::string(software.shortcuts.rows()[k].name)] =
            static_cast<double>(taken[k]) / n;
    }
    state.counters["quads_copy"] = static_cast<double>(copies) / n;
    state.counters["quads_triangles"] = static_cast<double>(triangle_quads) / n;
    for (std::size_t k = 0; k < kKinds; ++k) {
        if (triangles[k] > 0) state.counters[std::string("triangles_") + kKindNames[k]] = triangles[k] / n;
    }
    const SoftwareCaches& caches = software.caches;
    state.counters["scaled_atlas_mb"] = static_cast<double>(caches.scaled_atlas.bytes()) / (1 << 20);
    state.counters["stretched_glyphs_kb"] = static_cast<double>(caches.stretched_glyphs.bytes()) / 1024;
    state.counters["color_bands_kb"] = static_cast<double>(caches.color_bands.bytes()) / 1024;
    state.counters["light_mb"] = static_cast<double>(caches.stretched_light.bytes()) / (1 << 20);
    state.counters["world_scale"] = layout.scale;
    state.counters["ui_scale"] = layout.ui_scale;
    state.counters["world_commands"] = static_cast<double>(world);
    state.counters["ui_commands"] = static_cast<double>(ui);
    // Textures before their renderer.
    software = SoftwareDraw{};
    t.light.reset();
    t.textures = TextureSet{};
    SDL_DestroyRenderer(t.renderer);
    SDL_DestroyWindow(t.window);
}
BENCHMARK(BM_FightFrameDrawPass)
    ->Args({400, 300, 0})
    ->Args({400, 300, 1})
    ->Args({960, 704, 0})
    ->Args({960, 704, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->ArgNames({"w", "h", "shortcuts"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
