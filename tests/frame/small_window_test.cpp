// The picture of small windows on each renderer SDL offers here: the software renderer (dummy
// video driver) and OpenGL (offscreen driver, skipped where it has no OpenGL), read back pixel
// by pixel. Small windows draw the world at a fractional scale and the UI's text at a pixel a
// body unit.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/draw.hpp"
#include "engine/software_draw.hpp"
#include "engine/text.hpp"
#include "rgba_texture.hpp"

namespace tarnwick {
namespace {

constexpr int kW = 320, kH = 240;

const GlyphSet& project_font() {
    static const GlyphSet set = [] {
        std::ifstream in(TARNWICK_SOURCE_DIR "/assets/fonts/VT323-Regular.ttf", std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto s = load_glyph_set(bytes);
        EXPECT_TRUE(s) << s.error().text;
        return s ? std::move(*s) : GlyphSet{};
    }();
    return set;
}

// The system's OpenGL driver leaves what it allocates to the process's end, in a module it
// unloads before the leak check: under the leak checker its allocations are not counted.
void count_leaks(bool counted) {
#if defined(__SANITIZE_ADDRESS__)
    if (counted) __lsan_enable();
    else __lsan_disable();
#else
    (void)counted;
#endif
}

class SmallWindow : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string name = GetParam();
        const bool gl = name != SDL_SOFTWARE_RENDERER;
        gl_ = gl;
        if (gl_) count_leaks(false);
        // The dummy driver has no OpenGL; the offscreen one has it through EGL where the system has.
        if (gl) SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
        if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no " << name << " video here: " << SDL_GetError();
        window_ = SDL_CreateWindow("small window test", kW, kH, gl ? SDL_WINDOW_OPENGL : 0);
        if (window_) renderer_ = SDL_CreateRenderer(window_, name.c_str());
        if (!renderer_) GTEST_SKIP() << "no " << name << " renderer here: " << SDL_GetError();
    }
    void TearDown() override {
        textures_ = TextureSet{};
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
        if (gl_) count_leaks(true);
    }

    // Draws and keeps the picture's grey levels (the red channel; everything drawn is grey).
    void render(const Frame& frame, const Layout& layout) {
        ASSERT_TRUE(render_frame(renderer_, textures_, nullptr, frame, layout, batcher_, &software_));
        SDL_Surface* raw = SDL_RenderReadPixels(renderer_, nullptr);
        ASSERT_NE(raw, nullptr) << SDL_GetError();
        SDL_Surface* rgba = SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGBA32);
        SDL_DestroySurface(raw);
        ASSERT_NE(rgba, nullptr) << SDL_GetError();
        grey_.assign(static_cast<std::size_t>(kW) * kH, 0);
        for (int y = 0; y < kH; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch;
            for (int x = 0; x < kW; ++x) grey_[static_cast<std::size_t>(y) * kW + x] = row[x * 4];
        }
        SDL_DestroySurface(rgba);
    }
    int at(int x, int y) const { return grey_[static_cast<std::size_t>(y) * kW + x]; }

    bool gl_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    TextureSet textures_;
    SoftwareDraw software_;
    Batcher batcher_;
    std::vector<std::uint8_t> grey_;
};

// The world scales of 400 x 300 and 440 x 330 windows.
constexpr float kScales[] = {2 * 400.0f / 480, 2 * 440.0f / 480};

// Ground tiles side by side: no line along their edges, neither the backdrop between two of them
// nor, where a renderer filters the atlas, the black texels around the white sprite in the atlas.
TEST_P(SmallWindow, AdjacentTilesShareTheirEdgesAtFractionalScales) {
    constexpr int kAtlas = 24, kCell = 8;
    std::vector<std::uint8_t> atlas;
    for (int y = 0; y < kAtlas; ++y) {
        for (int x = 0; x < kAtlas; ++x) {
            const std::uint8_t v = x / kCell == 1 && y / kCell == 1 ? 255 : 0;
            atlas.insert(atlas.end(), {v, v, v, 255});
        }
    }
    textures_.atlas = test::rgba_texture(renderer_, atlas, kAtlas, kAtlas);
    constexpr float a = 1.0f / 3, b = 2.0f / 3;
    const Uv middle{a, a, b, a, a, b, b, b};
    constexpr int kCols = 9, kRows = 7, kTile = 16;
    for (const float scale : kScales) {
        Frame f;
        f.width = 240;
        f.height = 176;
        for (int ty = 0; ty < kRows; ++ty) {
            for (int tx = 0; tx < kCols; ++tx) {
                f.commands.push_back(SpriteCommand{static_cast<float>(tx * kTile), static_cast<float>(ty * kTile),
                                                   kTile, kTile, middle, {255, 255, 255, 255}});
            }
        }
        const float x = 3.3f, y = 2.6f, w = kCols * kTile * scale, h = kRows * kTile * scale;
        render(f, Layout{1, x, y, w, h, scale, false});
        int lines = 0;
        for (int py = static_cast<int>(y) + 2; py < std::min(kH, static_cast<int>(y + h) - 1); ++py) {
            for (int px = static_cast<int>(x) + 2; px < std::min(kW, static_cast<int>(x + w) - 1); ++px) {
                if (at(px, py) >= 250) continue;
                if (lines++ == 0) {
                    ADD_FAILURE() << GetParam() << ", scale " << scale << ": pixel (" << px << ", " << py
                                  << ") is " << at(px, py) << ", not a tile's white";
                }
            }
        }
        EXPECT_EQ(lines, 0) << GetParam() << ", scale " << scale;
    }
}

// An "m" of the UI font in white: the runs of lit columns across its middle row.
TEST_P(SmallWindow, AnMKeepsItsThreeStems) {
    textures_.glyphs = project_font();
    const GlyphSet& font = textures_.glyphs;
    ASSERT_FALSE(font.pixels.empty());
    textures_.glyph_atlas = test::rgba_texture(renderer_, font.pixels, static_cast<int>(font.width),
                                               static_cast<int>(font.height), SDL_SCALEMODE_LINEAR);
    const Glyph& m = font.glyphs.at(U'm');
    struct Case {
        const char* name;
        Layout layout;
        bool world;  // drawn in the world's list, else in the UI's
    };
    // A 400 x 300 window: the UI at a pixel a point, the world at 5/3.
    const Case cases[] = {
        {"the UI's text", {1, 0, 3, 400, 293.3f, kScales[0], false}, false},
        {"a text in the world", {1, 0, 3, 400, 293.3f, kScales[0], false}, true},
    };
    for (const Case& c : cases) {
        for (const float x : {20.0f, 41.0f, 62.5f}) {
            Frame f;
            f.width = 240;
            f.height = 176;
            const Command text = TextCommand{"m", x, 40, {255, 255, 255, 255}, 1, "ui"};
            if (c.world) {
                f.commands.push_back(text);
            } else {
                f.ui = UiLayer{400, 300, {text}, {}};
            }
            render(f, c.layout);
            const Transform t = c.world ? Transform{c.layout.x, c.layout.y, c.layout.scale} : Transform{};
            const int row = static_cast<int>(t.y + (40 + m.off_y + m.body_h / 2) * t.scale);
            const int left = static_cast<int>(t.x + x * t.scale) - 1;
            std::string seen;
            int stems = 0;
            for (int px = left; px < left + static_cast<int>(m.advance * t.scale) + 3; ++px) {
                const bool lit = at(px, row) >= 128;
                if (lit && (seen.empty() || seen.back() != '#')) ++stems;
                seen += lit ? '#' : '.';
            }
            EXPECT_EQ(stems, 3) << GetParam() << ", " << c.name << " at x " << x << ": " << seen;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, SmallWindow, ::testing::Values(SDL_SOFTWARE_RENDERER, "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarnwick
