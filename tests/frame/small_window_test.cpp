// The picture of small windows on each renderer SDL offers here: the software renderer (dummy
// video driver) and OpenGL (offscreen driver, skipped where it has no OpenGL), read back pixel
// by pixel. Small windows draw the world at a fractional scale.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/draw.hpp"
#include "engine/software_draw.hpp"

namespace tarnwick {
namespace {

constexpr int kW = 320, kH = 240;

class SmallWindow : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string name = GetParam();
        const bool gl = name != SDL_SOFTWARE_RENDERER;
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
    }

    TexturePtr texture(const std::vector<std::uint8_t>& rgba, int w, int h, SDL_ScaleMode scale) {
        TexturePtr t(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h));
        EXPECT_TRUE(t) << SDL_GetError();
        if (!t) return t;
        EXPECT_TRUE(SDL_UpdateTexture(t.get(), nullptr, rgba.data(), w * 4)) << SDL_GetError();
        SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t.get(), scale);
        return t;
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
    textures_.atlas = texture(atlas, kAtlas, kAtlas, SDL_SCALEMODE_NEAREST);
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

INSTANTIATE_TEST_SUITE_P(Renderers, SmallWindow, ::testing::Values(SDL_SOFTWARE_RENDERER, "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarnwick
