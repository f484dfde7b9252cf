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
#include <utility>
#include <vector>

#include "engine/draw.hpp"
#include "engine/software_draw.hpp"
#include "engine/text.hpp"
#include "rgba_texture.hpp"
#include "utf8.h"

namespace tarnwick {
namespace {

constexpr int kW = 640, kH = 480;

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

// Where a text lands: on the UI at a pixel a point, or in the world at the fractional scales of
// 400 x 300 and 440 x 330 windows (3 pixels down, as there), all with text at its own size.
struct TextPlace {
    const char* name;
    bool world;
    float scale;  // window pixels a point or a world pixel
    float top;    // window pixels above the UI's or the world's origin
};
constexpr TextPlace kTextPlaces[] = {
    {"the UI of a window under 720 x 600", false, 1, 0},
    {"the world of a 400 x 300 window", true, kScales[0], 3},
    {"the world of a 440 x 330 window", true, kScales[1], 3},
};

// Texts of the UI font in white, each at its (x, y) in points or world pixels.
Frame white_texts(const TextPlace& place, const std::vector<std::pair<std::string, std::pair<float, float>>>& texts) {
    Frame f;
    f.width = 240;
    f.height = 176;
    std::vector<Command> commands;
    for (const auto& [text, at] : texts) {
        commands.push_back(TextCommand{text, at.first, at.second, {255, 255, 255, 255}, 1, "ui"});
    }
    if (place.world) {
        f.commands = std::move(commands);
    } else {
        f.ui = UiLayer{kW, kH, std::move(commands), {}};
    }
    return f;
}

Layout text_layout(const TextPlace& place) { return Layout{1, 0, place.top, kW, kH - place.top, place.scale, false}; }

// "m", "M" and "W" of the UI font in white, wherever they start: some row across each shows its
// three stems as three runs of lit columns.
TEST_P(SmallWindow, MAndWKeepTheirThreeStems) {
    textures_.glyphs = project_font();
    const GlyphSet& font = textures_.glyphs;
    ASSERT_FALSE(font.pixels.empty());
    textures_.glyph_atlas = test::rgba_texture(renderer_, font.pixels, static_cast<int>(font.width),
                                               static_cast<int>(font.height), SDL_SCALEMODE_LINEAR);
    constexpr float kY = 40;
    for (const TextPlace& place : kTextPlaces) {
        for (const char* letter : {"m", "M", "W"}) {
            for (const float x : {20.0f, 41.0f, 62.5f, 83.3f}) {
                render(white_texts(place, {{letter, {x, kY}}}), text_layout(place));
                const int left = static_cast<int>(x * place.scale) - 2;
                const int right = static_cast<int>((x + font.glyphs.at(U'M').advance) * place.scale) + 3;
                const int top = static_cast<int>(place.top + kY * place.scale) - 1;
                const int bottom = static_cast<int>(place.top + (kY + font.cap_height) * place.scale) + 2;
                int most = 0;
                std::string widest;
                for (int y = top; y < bottom; ++y) {
                    std::string seen;
                    int runs = 0;
                    for (int px = left; px < right; ++px) {
                        const bool lit = at(px, y) >= 128;
                        if (lit && (seen.empty() || seen.back() != '#')) ++runs;
                        seen += lit ? '#' : '.';
                    }
                    if (runs > most) {
                        most = runs;
                        widest = seen;
                    }
                }
                EXPECT_EQ(most, 3) << GetParam() << ", " << place.name << ": \"" << letter << "\" at x " << x
                                   << ", its row of most stems " << widest;
            }
        }
    }
}

// Every two glyphs of the font's printable set, drawn side by side as one text, keep an empty
// column between their inks. Each pair is drawn once whole and once as its first glyph alone:
// the first glyph's ink ends where that alone lights its last column, the second's starts where
// the pair first lights more.
TEST_P(SmallWindow, EveryPairOfGlyphsKeepsAnEmptyColumnBetweenThem) {
    textures_.glyphs = project_font();
    const GlyphSet& font = textures_.glyphs;
    ASSERT_FALSE(font.pixels.empty());
    textures_.glyph_atlas = test::rgba_texture(renderer_, font.pixels, static_cast<int>(font.width),
                                               static_cast<int>(font.height), SDL_SCALEMODE_LINEAR);
    // Capitals, lowercase, digits, accented letters and punctuation: every character with a shape.
    std::vector<std::string> chars;
    for (const char32_t c : glyph_set_characters()) {
        if (font.glyphs.at(c).w == 0) continue;
        std::string utf8;
        protocol::append_utf8(utf8, c);
        chars.push_back(utf8);
    }
    ASSERT_GT(chars.size(), 140u);
    // Cells in points or world pixels: two advances of 5 and a margin across, and from 3 above the
    // capitals (accents) to 2 below the baseline (tails) down.
    constexpr float kCellW = 12, kCellH = 14;
    constexpr float kTop = 4;  // from a cell's top to its capitals' top
    for (const TextPlace& place : kTextPlaces) {
        const int cols = static_cast<int>(kW / place.scale / kCellW);
        const int rows = static_cast<int>((kH - place.top) / place.scale / kCellH);
        const std::size_t per_frame = static_cast<std::size_t>(cols) * rows;
        int failures = 0;
        for (std::size_t first = 0; first < chars.size() * chars.size(); first += per_frame) {
            const std::size_t count = std::min(per_frame, chars.size() * chars.size() - first);
            std::vector<std::pair<std::string, std::pair<float, float>>> pairs, firsts;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t n = first + i;
                const float x = static_cast<float>(i % cols) * kCellW, y = static_cast<float>(i / cols) * kCellH + kTop;
                pairs.push_back({chars[n / chars.size()] + chars[n % chars.size()], {x, y}});
                firsts.push_back({chars[n / chars.size()], {x, y}});
            }
            render(white_texts(place, firsts), text_layout(place));
            const std::vector<std::uint8_t> alone = grey_;
            render(white_texts(place, pairs), text_layout(place));
            for (std::size_t i = 0; i < count; ++i) {
                const int x0 = static_cast<int>(static_cast<float>(i % cols) * kCellW * place.scale);
                const int y0 = static_cast<int>(place.top + static_cast<float>(i / cols) * kCellH * place.scale);
                const int x1 = static_cast<int>(static_cast<float>(i % cols + 1) * kCellW * place.scale);
                const int y1 = static_cast<int>(place.top + static_cast<float>(i / cols + 1) * kCellH * place.scale);
                int first_end = -1, second_start = x1;
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const int a = alone[static_cast<std::size_t>(y) * kW + x], both = at(x, y);
                        if (a >= 128) first_end = std::max(first_end, x);
                        if (both - a >= 128) second_start = std::min(second_start, x);
                    }
                }
                bool gap = false;
                for (int x = first_end + 1; x < second_start && !gap; ++x) {
                    int most = 0;
                    for (int y = y0; y < y1; ++y) most = std::max(most, at(x, y));
                    gap = most < 64;
                }
                if (first_end >= 0 && second_start < x1 && gap) continue;
                if (++failures <= 8) {
                    ADD_FAILURE() << GetParam() << ", " << place.name << ": \"" << pairs[i].first << "\" "
                                  << (first_end < 0 || second_start == x1 ? "loses a glyph"
                                                                           : "has no empty column between its glyphs");
                }
            }
        }
        EXPECT_EQ(failures, 0) << GetParam() << ", " << place.name << ": pairs that fail";
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, SmallWindow, ::testing::Values(SDL_SOFTWARE_RENDERER, "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarnwick
