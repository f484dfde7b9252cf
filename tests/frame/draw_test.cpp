// The draw pass on a real software renderer (dummy video driver), read back pixel by pixel.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/draw.hpp"
#include "engine/software_draw.hpp"
#include "engine/input.hpp"
#include "rgba_texture.hpp"

namespace tarnwick {
namespace {

// The window size in pixels. At the UI scale of 2 used by nearly all layouts here, it is 160 x 120
// UI units, the size given to the UI layers below.
constexpr int kW = 320, kH = 240;

// Channels are int, so near() can subtract them in either direction.
struct Rgb {
    int r, g, b;
};
// The colour expected wherever nothing was drawn. It has to equal the one render_frame clears to.
const Rgb kBackground{14, 16, 20};

// The window and renderer are created once for the suite, while textures, caches, batcher and
// pixels belong to the fixture object and start fresh in each test. That also gets the order of
// destruction right: SDL destroys a renderer's textures together with it, so the textures held by
// a test must be gone before the suite's teardown.
class DrawPass : public ::testing::Test {
protected:
    // Each step needs the one before it, and a failed ASSERT returns at once, so the later calls
    // are not made with a null window.
    static void SetUpTestSuite() {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("draw test", kW, kH, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        // The renderer is asked for by name, so the pixels read back do not depend on the
        // machine's graphics hardware, and the software shortcuts tested below have the renderer
        // they are written for.
        renderer_ = SDL_CreateRenderer(window_, "software");
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the renderer goes before the window it draws to, and SDL
        // shuts down last.
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    void SetUp() override {
        // An atlas black in its left half and white in its right; an image red | blue.
        textures_.atlas = make_texture(halves({0, 0, 0}, {255, 255, 255}), kTex, kTex);
        // The name is what an ImageCommand is matched against, so "flag" draws this texture.
        textures_.images.push_back({"flag", make_texture(halves({255, 0, 0}, {0, 0, 255}), kTex, kTex)});
    }

    static constexpr int kTex = 8;
    // Builds opaque RGBA rows from the top down, 8 x 8 x 4 = 256 bytes. Columns 0 to 3 take the
    // left colour and 4 to 7 the right one, so a sampled pixel tells which half of the texture it
    // came from.
    static std::vector<std::uint8_t> halves(std::array<std::uint8_t, 3> left, std::array<std::uint8_t, 3> right) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < kTex; ++y) {
            for (int x = 0; x < kTex; ++x) {
                const auto& c = x < kTex / 2 ? left : right;
                out.insert(out.end(), {c[0], c[1], c[2], 255});
            }
        }
        return out;
    }

    static TexturePtr make_texture(const std::vector<std::uint8_t>& rgba, int w, int h) {
        return test::rgba_texture(renderer_, rgba, w, h);
    }

    // The tests put nothing into this texture themselves. They hand the light over in the frame's
    // lightmap and leave the upload to the draw pass, hence the streaming access.
    static TexturePtr light_texture(int w, int h) {
        TexturePtr t(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w, h));
        EXPECT_TRUE(t) << SDL_GetError();
        SDL_SetTextureScaleMode(t.get(), SDL_SCALEMODE_LINEAR);
        // MOD multiplies what is already drawn by the texture: a light of 255 leaves a channel as
        // it is and 0 turns it black.
        SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_MOD);
        return t;
    }

    // Draws and keeps the backbuffer as RGBA rows.
    std::expected<void, Error> render(const Frame& frame, const Layout& layout, SDL_Texture* light = nullptr) {
        // The batcher and the software state are the fixture's own, so caches and shortcut counts
        // carry over from one render to the next within a test. Tests that compare counts have to
        // clear them first.
        auto r = render_frame(renderer_, textures_, light, frame, layout, batcher_, &software_);
        // A refused frame returns before the read-back, which leaves pixels_ holding the previous
        // frame.
        if (!r) return r;
        // With a null rectangle SDL returns the whole target as a new surface that the caller must
        // destroy. Its pixel format is up to the renderer, so it is converted to RGBA32, which has
        // the bytes in the order red, green, blue, alpha on every platform.
        SDL_Surface* raw = SDL_RenderReadPixels(renderer_, nullptr);
        EXPECT_NE(raw, nullptr) << SDL_GetError();
        SDL_Surface* rgba = SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGBA32);
        SDL_DestroySurface(raw);
        pixels_.assign(static_cast<std::size_t>(kW) * kH * 4, 0);
        // Copied row by row because a surface's pitch may be larger than the 1280 bytes of visible
        // pixels. The copy in pixels_ has no padding, which the index arithmetic in at() and in
        // the comparisons relies on.
        for (int y = 0; y < kH; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch;
            std::copy_n(row, kW * 4, pixels_.data() + static_cast<std::size_t>(y) * kW * 4);
        }
        SDL_DestroySurface(rgba);
        return {};
    }

    // Needs an earlier successful render, and x and y inside the window, as nothing is checked.
    // For (39, 60) the offset is (60 * 320 + 39) * 4 = 76956. Alpha is dropped.
    Rgb at(int x, int y) const {
        const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * kW + x) * 4;
        return {p[0], p[1], p[2]};
    }

    // Allows one unit per channel for rounding in blending, so 199 to 201 all pass for 200.
    // Returning an AssertionResult makes a failed EXPECT_TRUE print both colours. The shortcut
    // tests compare bytes exactly and do not use this.
    static ::testing::AssertionResult near(Rgb got, Rgb want) {
        if (std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
                                             << want.r << ", " << want.g << ", " << want.b << ")";
    }

    // Raw pointers shared by the suite and destroyed in TearDownTestSuite. They are static because
    // the suite's setup runs before a fixture object exists.
    static inline SDL_Window* window_ = nullptr;
    static inline SDL_Renderer* renderer_ = nullptr;
    TextureSet textures_;
    // Holds the shortcuts' switches and counts as well as the cached stretches, all of which the
    // tests below read or change directly.
    SoftwareDraw software_;
    Batcher batcher_;
    std::vector<std::uint8_t> pixels_;
};

// A frame that draws nothing, for each test to add to.
Frame frame() {
    Frame f;
    f.width = 240;
    f.height = 176;
    return f;
}

// The unit depends on the list the rect is put in: world pixels in commands and overlay, UI units
// in a UI layer.
Command rect(float x, float y, float w, float h, Color c) { return RectCommand{x, y, w, h, c}; }

// World rectangle at (40, 30), 100 x 80, world scale 1; UI scale 2.
const Layout kLayout{2, 40, 30, 100, 80, 1, true};
// Four u, v pairs in the order top left, top right, bottom left, bottom right. The mirrored set
// swaps u within each row and leaves v alone.
const Uv kFull{0, 0, 1, 0, 0, 1, 1, 1};
const Uv kMirrored{1, 0, 0, 0, 1, 1, 0, 1};

TEST_F(DrawPass, EmptyFrameShowsTheBackgroundOnly) {
    ASSERT_TRUE(render(frame(), kLayout));
    // A grid of every seventh pixel reaches from (0, 0) to (315, 238), inside the world rectangle
    // and outside it. ASSERT stops at the first wrong pixel instead of reporting thousands.
    for (int y = 0; y < kH; y += 7) {
        for (int x = 0; x < kW; x += 7) ASSERT_TRUE(near(at(x, y), kBackground)) << x << "," << y;
    }
}

// The software renderer leaves the clear out only under a backdrop that starts with an opaque rect
// over every pixel; the frame is the one the clear and the backdrop draw, also where the last
// frame left other pixels.
TEST_F(DrawPass, ABackdropOverTheWholeWindowStandsInForTheClear) {
    // The count left_out is how often the clear is expected to be skipped, which is 0 or 1 for a
    // single frame.
    struct Case {
        const char* name;
        Command first;
        std::size_t left_out;
    };
    // The rects are in UI units and doubled on screen. A width of 160 reaches pixel 320 exactly,
    // 159.75 ends at 319.5 and leaves the last column partly uncovered, and a y of 0.5 starts one
    // pixel down. An alpha of 254 lets the old pixels show through, so that clear must stay as
    // well.
    const Case cases[] = {
        {"opaque over the whole window", rect(0, 0, 160, 120, {30, 40, 50, 255}), 1},
        {"past the window's edges", rect(-3.5f, -1, 170, 130, {30, 40, 50, 255}), 1},
        {"half a pixel short on the right", rect(0, 0, 159.75f, 120, {30, 40, 50, 255}), 0},
        {"starting a pixel down", rect(0, 0.5f, 160, 120, {30, 40, 50, 255}), 0},
        {"translucent", rect(0, 0, 160, 120, {30, 40, 50, 254}), 0},
    };
    // Fills the window with magenta between the two draws. If the clear were skipped where the
    // backdrop does not cover, this colour would remain and the comparison would find it.
    Frame dirty = frame();
    dirty.ui = UiLayer{160, 120, {rect(0, 0, 160, 120, {250, 0, 250, 255})}, {}};
    for (const Case& c : cases) {
        Frame f = frame();
        f.ui = UiLayer{160, 120, {}, {c.first, rect(10, 10, 20, 20, {200, 0, 0, 255})}};
        // With all shortcuts off this draw gives the reference, clear included. It is copied
        // because the next render overwrites pixels_.
        software_.shortcuts.set_all(false);
        ASSERT_TRUE(render(f, kLayout)) << c.name;
        const std::vector<std::uint8_t> plain = pixels_;
        ASSERT_TRUE(render(dirty, kLayout)) << c.name;
        software_.shortcuts.set_all(true);
        // Cleared just before the measured draw, so the count belongs to that frame alone.
        software_.shortcuts.clear_counts();
        ASSERT_TRUE(render(f, kLayout)) << c.name;
        EXPECT_EQ(software_.shortcuts[Shortcut::covered_clear].taken, c.left_out) << c.name;
        const auto differs = std::mismatch(plain.begin(), plain.end(), pixels_.begin()).first;
        if (differs != plain.end()) {
            // The mismatch is a byte offset, and four bytes make a pixel. Offset 76956 gives pixel
            // 19239, which is x = 19239 % 320 = 39 and y = 19239 / 320 = 60.
            const std::size_t i = static_cast<std::size_t>(differs - plain.begin()) / 4;
            ADD_FAILURE() << c.name << ": pixel (" << i % kW << ", " << i / kW << ") differs from the plain draw's";
        }
    }
}

// At world scale 1 the clip keeps columns 40 to 139 and rows 30 to 109, and the samples sit on
// both sides of these edges. The overlay would cover columns 90 to 289 and rows 20 to 39 if it
// were not cut. The UI rect of 10 units covers pixels 0 to 19.
TEST_F(DrawPass, WorldAndOverlayAreCutAtTheWorldRectangleButNotTheUi) {
    Frame f = frame();
    f.commands = {rect(-50, -50, 1000, 1000, {200, 0, 0, 255})};
    f.overlay = {rect(50, -10, 200, 20, {0, 200, 0, 255})};
    f.ui = UiLayer{160, 120, {rect(0, 0, 10, 10, {0, 0, 200, 255})}, {}};
    ASSERT_TRUE(render(f, kLayout));
    EXPECT_TRUE(near(at(39, 60), kBackground)) << "left of the world";
    EXPECT_TRUE(near(at(40, 60), {200, 0, 0})) << "world's first column";
    EXPECT_TRUE(near(at(139, 109), {200, 0, 0})) << "world's last pixel";
    EXPECT_TRUE(near(at(140, 60), kBackground)) << "right of the world";
    EXPECT_TRUE(near(at(60, 110), kBackground)) << "below the world";
    EXPECT_TRUE(near(at(100, 30), {0, 200, 0})) << "overlay inside";
    EXPECT_TRUE(near(at(150, 30), kBackground)) << "overlay past the world's right edge";
    EXPECT_TRUE(near(at(100, 29), kBackground)) << "overlay above the world";
    EXPECT_TRUE(near(at(19, 19), {0, 0, 200})) << "UI at UI scale 2, outside the world";
    EXPECT_TRUE(near(at(20, 20), kBackground));
}

// The backdrop belongs to the UI layer, yet it is drawn before the world and in UI units over the
// whole window. The last window pixel, far outside the world rectangle, shows that no clip is set
// at that time.
TEST_F(DrawPass, BackdropLiesUnderTheWorld) {
    Frame f = frame();
    f.commands = {rect(0, 0, 100, 80, {200, 0, 0, 255})};
    f.ui = UiLayer{160, 120, {}, {rect(0, 0, 160, 120, {50, 60, 70, 255})}};
    ASSERT_TRUE(render(f, kLayout));
    EXPECT_TRUE(near(at(10, 10), {50, 60, 70}));
    EXPECT_TRUE(near(at(319, 239), {50, 60, 70})) << "the backdrop is not clipped";
    EXPECT_TRUE(near(at(60, 60), {200, 0, 0}));
}

// The order matters here: the light has to be applied after the world and before the overlay and
// the UI, or it would darken those too.
TEST_F(DrawPass, LightMultipliesTheWorldOnly) {
    struct Case {
        const char* name;
        std::uint8_t light;
        Rgb world;
    };
    const Case cases[] = {{"white light leaves the world", 255, {200, 100, 50}},
                          {"black light blackens it", 0, {0, 0, 0}}};
    for (const Case& c : cases) {
        Frame f = frame();
        f.commands = {rect(0, 0, 100, 80, {200, 100, 50, 255})};
        f.overlay = {rect(0, 0, 10, 10, {0, 200, 0, 255})};
        f.ui = UiLayer{160, 120, {rect(70, 0, 10, 10, {0, 0, 200, 255})}, {}};
        f.lightmap = Lightmap{2, 2, std::vector<std::uint8_t>(16, 255)};
        // Steps one pixel at a time and sets red, green and blue; the fourth byte, alpha, keeps
        // its 255.
        for (std::size_t i = 0; i < 16; i += 4) {
            f.lightmap->pixels[i] = f.lightmap->pixels[i + 1] = f.lightmap->pixels[i + 2] = c.light;
        }
        const TexturePtr light = light_texture(2, 2);
        ASSERT_TRUE(render(f, kLayout, light.get())) << c.name;
        // World point (50, 40), the middle of the world. The overlay sample also lies within the
        // world, so its unchanged colour comes from the drawing order and not from the clip.
        EXPECT_TRUE(near(at(90, 70), c.world)) << c.name;
        EXPECT_TRUE(near(at(45, 35), {0, 200, 0})) << c.name << ": overlay";
        EXPECT_TRUE(near(at(145, 5), {0, 0, 200})) << c.name << ": UI";
        EXPECT_TRUE(near(at(145, 60), kBackground)) << c.name << ": the light stays in the world";

        // The light texture is still passed in and still holds the last light. The frame's own
        // lightmap decides whether the world is lit.
        f.lightmap.reset();
        ASSERT_TRUE(render(f, kLayout, light.get()));
        EXPECT_TRUE(near(at(90, 70), {200, 100, 50})) << c.name << ": a frame without light is unlit";
    }
}

// Both sides must match, in order: 60 x 44 is not 44 x 60. A null texture matches no size, so a
// caller can use the same check to decide on creating the first one.
TEST_F(DrawPass, LightTextureSizeCheck) {
    const TexturePtr light = light_texture(60, 44);
    EXPECT_TRUE(texture_matches_size(light.get(), 60, 44));
    EXPECT_FALSE(texture_matches_size(light.get(), 44, 60));
    EXPECT_FALSE(texture_matches_size(light.get(), 60, 45));
    EXPECT_FALSE(texture_matches_size(nullptr, 60, 44));
}

// A 3 x 2 texture for a 2 x 2 light is refused instead of being stretched or partly filled. The
// caller has to recreate the texture when the light changes size, and the message is compared word
// for word.
TEST_F(DrawPass, LightTextureOfAnotherSizeIsAnError) {
    Frame f = frame();
    f.lightmap = Lightmap{2, 2, std::vector<std::uint8_t>(16, 255)};
    const TexturePtr light = light_texture(3, 2);
    auto r = render(f, kLayout, light.get());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Lightmap mudou de tamanho sem recriar textura");
}

TEST_F(DrawPass, SpritesSampleTheAtlasAndImagesByName) {
    Frame f = frame();
    // Each sprite is 20 pixels wide, so the seam between the halves falls 10 pixels in. The
    // samples lie 2 and 17 pixels in, well away from it. The image named "nothing" has no texture
    // and is skipped without failing the frame.
    f.commands = {SpriteCommand{0, 0, 20, 10, kFull, {255, 255, 255, 255}},
                  SpriteCommand{0, 20, 20, 10, kMirrored, {255, 255, 255, 255}},
                  ImageCommand{"flag", 40, 0, 20, 10, kFull, {255, 255, 255, 255}},
                  ImageCommand{"nothing", 40, 20, 20, 10, kFull, {255, 255, 255, 255}}};
    ASSERT_TRUE(render(f, kLayout));
    EXPECT_TRUE(near(at(42, 35), {0, 0, 0}));
    EXPECT_TRUE(near(at(57, 35), {255, 255, 255}));
    EXPECT_TRUE(near(at(42, 55), {255, 255, 255})) << "u running right to left mirrors";
    EXPECT_TRUE(near(at(57, 55), {0, 0, 0}));
    EXPECT_TRUE(near(at(82, 35), {255, 0, 0}));
    EXPECT_TRUE(near(at(97, 35), {0, 0, 255}));
    EXPECT_TRUE(near(at(90, 55), kBackground)) << "an unknown image draws nothing";
}

// The software rasteriser samples triangles unfiltered whatever the mode, so the mode the
// pass leaves on the atlas is what is checked: the world's when there is no UI layer.
TEST_F(DrawPass, AtlasFilteringFollowsTheIntegerFlag) {
    // The mode in want is the one left on the atlas after the whole frame, so it reflects the last
    // pass that set it.
    struct Case {
        const char* name;
        bool integer;
        bool ui;
        SDL_ScaleMode want;
    };
    const Case cases[] = {
        {"whole world scale: nearest", true, false, SDL_SCALEMODE_NEAREST},
        {"fractional world scale: linear", false, false, SDL_SCALEMODE_LINEAR},
        {"the UI pass samples unfiltered again", false, true, SDL_SCALEMODE_NEAREST},
    };
    for (const Case& c : cases) {
        Frame f = frame();
        f.commands = {SpriteCommand{0, 0, 2, 1, kFull, {255, 255, 255, 255}}};
        if (c.ui) f.ui = UiLayer{160, 120, {SpriteCommand{0, 100, 2, 1, kFull, {255, 255, 255, 255}}}, {}};
        // At world scale 40 the 2 x 1 sprite covers 80 x 40 pixels, black up to column 39 and
        // white after it. The UI sprite starts at pixel row 200, clear of both samples.
        ASSERT_TRUE(render(f, Layout{2, 0, 0, 320, 240, 40, c.integer})) << c.name;
        SDL_ScaleMode mode;
        ASSERT_TRUE(SDL_GetTextureScaleMode(textures_.atlas.get(), &mode));
        EXPECT_EQ(mode, c.want) << c.name;
        EXPECT_TRUE(near(at(20, 20), {0, 0, 0})) << c.name;
        EXPECT_TRUE(near(at(70, 20), {255, 255, 255})) << c.name;
    }
}

TEST_F(DrawPass, ClipRoundsTheWorldRectangleOutward) {
    Frame f = frame();
    // Far larger than the world on all sides, so the edges seen below come from the clip and not
    // from the rect.
    f.commands = {rect(-100, -100, 1000, 1000, {255, 255, 255, 255})};
    // The left edge 10.7 opens column 10, and the right edge 10.7 + 100.2 = 110.9 still includes
    // column 110, which makes 101 columns.
    ASSERT_TRUE(render(f, Layout{1, 10.7f, 5, 100.2f, 50, 1, false}));
    EXPECT_TRUE(near(at(9, 20), kBackground));
    EXPECT_TRUE(near(at(10, 20), {255, 255, 255}));
    EXPECT_TRUE(near(at(110, 20), {255, 255, 255}));
    EXPECT_TRUE(near(at(111, 20), kBackground));

    struct Case {
        Layout layout;
        SDL_Rect want;
    };
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Negative origins go towards zero: -3.5 gives -3 and -0.5 gives 0. Width and height are at
    // least 1, even for 0.2, -5 or NaN, and a NaN origin becomes 0. Huge values stop at -2^30 and
    // 2^30 - 1, which keeps the conversion to int within range.
    const Case cases[] = {
        {{1, 10.7f, 5, 100.2f, 50, 1, false}, {10, 5, 101, 50}},
        {{1, -3.5f, -0.5f, 0.2f, 1, 1, false}, {-3, 0, 1, 1}},
        {{1, kNaN, kNaN, kNaN, kNaN, 1, false}, {0, 0, 1, 1}},
        {{1, 3e9f, -3e9f, 3e9f, -5, 1, false}, {1073741823, -1073741824, 1073741823, 1}},
    };
    for (const Case& c : cases) {
        const SDL_Rect r = world_clip_rect(c.layout);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

// The software renderer's shortcuts (filled rectangles, copies from the scaled atlas, kept glyph
// stretches, the light stretched once) against the plain submissions, pixel for pixel, in the
// cases where a shortcut could land a pixel or a unit of a channel elsewhere. The atlas: four
// 8 x 8 sprites, opaque, opaque with clear texels, with texels of partial alpha, and clear with
// partial alpha; the glyph atlas two glyphs of graded alpha.
TEST_F(DrawPass, SoftwareShortcutsDrawWhatThePlainSubmissionsDraw) {
    constexpr int kAtlas = 16;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < kAtlas; ++y) {
        for (int x = 0; x < kAtlas; ++x) {
            // Numbers the four sprites row by row: texel (9, 3) belongs to sprite 1 and texel (0,
            // 8) to sprite 2.
            const int sprite = y / 8 * 2 + x / 8;
            const bool odd = (x + y) % 3 == 0;
            // Indexed by sprite, then by whether the texel lies on one of the diagonals that take
            // every third texel. Opaque and other texels thus lie side by side within a sprite,
            // where a copy shifted by one texel shows up.
            const std::uint8_t alphas[4][2] = {{255, 255}, {255, 0}, {255, 128}, {77, 0}};
            const std::uint8_t alpha = alphas[sprite][odd ? 1 : 0];
            // Red changes with the column and green with the row, so each texel has a colour of
            // its own. Blue exceeds a byte at (15, 15) only, where 265 wraps to 9.
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 16 + 5), static_cast<std::uint8_t>(y * 16 + 3),
                                     static_cast<std::uint8_t>(x * y + 40), alpha});
        }
    }
    textures_.atlas = make_texture(rgba, kAtlas, kAtlas);
    // The same bytes again in main memory, next to the texture. The two must stay equal, or the
    // shortcuts and the plain draw would start from different pixels.
    textures_.atlas_image = RgbaImage{kAtlas, kAtlas, rgba};
    // Picks a quarter of the atlas by index: 3 gives u and v from 0.5 to 1. The width can differ
    // from the 8 texels it shows, while the height is always 8.
    const auto sprite = [](int index, float x, float y, Color c, float w = 8, bool mirrored = false) -> Command {
        const float u0 = index % 2 * 0.5f, v0 = index / 2 * 0.5f, u1 = u0 + 0.5f, v1 = v0 + 0.5f;
        const Uv uv = mirrored ? Uv{u1, v0, u0, v0, u1, v1, u0, v1} : Uv{u0, v0, u1, v0, u0, v1, u1, v1};
        return SpriteCommand{x, y, w, 8, uv, c};
    };
    constexpr Color kWhite{255, 255, 255, 255};
    constexpr int kGlyphsW = 16, kGlyphsH = 8;
    GlyphSet& glyphs = textures_.glyphs;
    glyphs.width = kGlyphsW;
    glyphs.height = kGlyphsH;
    for (int y = 0; y < kGlyphsH; ++y) {
        for (int x = 0; x < kGlyphsW; ++x) {
            // The alpha formula runs up to 1052, so it is wrapped into a byte, which also gives
            // neighbouring texels very different alpha values.
            const auto byte = [](int v) { return static_cast<std::uint8_t>(v % 256); };
            glyphs.pixels.insert(glyphs.pixels.end(), {byte(200 + x), 255, byte(90 + y * 20), byte(x * 37 + y * 71)});
        }
    }
    glyphs.glyphs[U'A'] = Glyph{0, 0, 6, 8, 0, 0, 6, 8, 7};
    glyphs.glyphs[U'B'] = Glyph{8, 0, 7, 8, 0.5f, 0, 7, 8, 8};
    textures_.glyph_atlas = make_texture(glyphs.pixels, kGlyphsW, kGlyphsH);
    // Set explicitly, since stretched glyphs are compared byte for byte and the filtering is part
    // of the result.
    SDL_SetTextureScaleMode(textures_.glyph_atlas.get(), SDL_SCALEMODE_LINEAR);
    // Every text has two glyphs, so one command adds two to the glyph counts unless a glyph is
    // left to SDL. The font "ui" selects the glyph atlas instead of the block font.
    const auto text = [](float x, float y, float scale, Color c = {230, 200, 120, 255}) -> Command {
        return TextCommand{"AB", x, y, c, scale, "ui"};
    };
    // World rectangle at (40, 30), 240 x 176 at scale 4: 60 x 44 world pixels.
    const Layout layout{2, 40, 30, 240, 176, 4, true};
    // The shortcuts each case must take, by name; every other one is not taken. The UI's rect
    // adds a fill to every case, and the light, when there is one, multiplies the world.
    using Taken = std::vector<std::pair<std::string_view, std::size_t>>;
    struct Case {
        const char* name;
        std::vector<Command> commands;
        Taken taken;
        std::vector<Command> ui = {};
    };
    // The positions follow from the layout: one texel is 4 pixels and the world starts at column
    // 40. A sprite at -2 loses exactly 2 texels to the world's clip, and one at -2.5 is cut in the
    // middle of a texel. At -10.5 it starts at 40 - 42 = -2, outside the window itself. The text
    // at -1.5 starts at 34, so the clip cuts its A but not its B, hence a count of 1.
    const Case cases[] = {
        {"an opaque rect at fractional corners fills what its triangles cover",
         {rect(2.3f, 3.6f, 10.45f, 7.2f, {200, 90, 30, 255}), rect(20.1f, 1, 0.1f, 5, {10, 200, 30, 255})},
         {{"fill", 2}}},
        {"a translucent rect at fractional corners blends what its triangles blend",
         {rect(2.3f, 3.6f, 10.45f, 7.2f, {200, 90, 30, 128}), rect(20.1f, 1, 0.1f, 5, {10, 200, 30, 3})},
         {{"banded_fill", 2}}},
        {"a translucent rect taller than a band, past the world's and the window's edges",
         {rect(-12.3f, -9, 30, 70.2f, {40, 60, 250, 200})}, {{"banded_fill", 1}}},
        {"a translucent rect over an opaque one lands after it",
         {rect(5, 5, 20, 10, {200, 90, 30, 255}), rect(10, 8, 20, 10, {10, 200, 30, 100})},
         {{"fill", 1}, {"banded_fill", 1}}},
        {"a clear rect blends nothing but blends", {rect(4, 4, 8, 8, {255, 255, 255, 0})}, {{"banded_fill", 1}}},
        {"opaque or clear sprites at whole pixels are spread here",
         {sprite(0, 5, 5, kWhite), sprite(1, 20, 5, kWhite)}, {{"spread_sprite", 2}}},
        {"a sprite of partial alpha whose colour is modulated is spread here",
         {sprite(2, 5, 5, {200, 150, 100, 255})}, {{"spread_sprite", 1}}},
        {"a faded sprite of partial alpha is spread here", {sprite(3, 5, 5, {255, 255, 255, 140})},
         {{"spread_sprite", 1}}},
        {"a sprite of partial alpha as it is is blended here", {sprite(2, 5, 5, kWhite), sprite(3, 20, 5, kWhite)},
         {{"blended_sprite", 2}}},
        {"a sprite of partial alpha cut by the world's edge at a whole texel is blended here",
         {sprite(2, -2, 5, kWhite), sprite(3, 56, 40, kWhite)}, {{"blended_sprite", 2}}},
        {"a sprite of partial alpha cut between texels stays stretched", {sprite(2, -2.5f, 5, kWhite)}, {}},
        {"a mirrored sprite stays SDL's", {sprite(0, 5, 5, kWhite, 8, true)}, {}},
        {"a sprite cut by the world's edge at a whole texel",
         {sprite(0, -2, 5, kWhite), sprite(0, 56, 40, kWhite)}, {{"spread_sprite", 2}}},
        {"a sprite cut by the world's edge between texels stays stretched", {sprite(1, -2.5f, 5, kWhite)}, {}},
        {"a sprite past the window's edge is stretched whole, then cut",
         {sprite(2, -10.5f, 5, {255, 255, 255, 200}), sprite(1, -10.25f, 20, kWhite)}, {{"spread_sprite", 2}}},
        {"a sprite of partial alpha as it is past the window's edge is copied from the scaled atlas",
         {sprite(2, -10.5f, 5, kWhite), sprite(3, -10.25f, 20, kWhite)}, {{"scaled_copy", 2}}},
        {"a sprite not a whole number of texels wide stays stretched", {sprite(0, 5, 5, kWhite, 8.5f)}, {}},
        {"glyphs the UI's scale stretches, tinted or faded, are blended here", {}, {{"blended_glyph", 4}},
         {text(3.3f, 10, 1.25f), text(20, 30.6f, 1, {255, 255, 255, 140})}},
        {"white glyphs the UI's scale stretches are copies of the kept stretch", {}, {{"stretched_glyph", 2}},
         {text(3.3f, 10, 1.25f, kWhite)}},
        {"a glyph past the window's edge is stretched whole, then cut", {},
         {{"blended_glyph", 2}, {"stretched_glyph", 2}}, {text(-2.6f, 10, 1.25f), text(-2.6f, 30, 1.25f, kWhite)}},
        {"world glyphs inside the world's clip", {text(5, 5, 0.6f)}, {{"blended_glyph", 2}}},
        {"a world glyph the world's clip cuts stays SDL's", {text(-1.5f, 5, 0.6f)}, {{"blended_glyph", 1}}},
        {"glyphs at their own size stay SDL's copies", {}, {}, {text(3, 10, 0.5f)}},
    };
    // Adds up all entries of the same name and gives 0 for a name not listed. The loop below
    // appends a fill for the UI's rect, so a case that lists two fills expects 3.
    const auto want = [](const Taken& taken, std::string_view name) {
        std::size_t n = 0;
        for (const auto& [row, count] : taken) n += row == name ? count : 0;
        return n;
    };
    const TexturePtr light = light_texture(3, 2);
    for (const Case& c : cases) {
        for (const bool lit : {false, true}) {
            Frame f = frame();
            f.commands = c.commands;
            // On screen this opaque rect runs from x 3 to 44 and from y 2.5 to 8.5, so even the
            // fill in the UI has edges between pixels. It comes before the case's own UI commands.
            f.ui = UiLayer{160, 120, {rect(1.5f, 1.25f, 20.5f, 3, {90, 90, 200, 255})}, {}};
            f.ui->commands.insert(f.ui->commands.end(), c.ui.begin(), c.ui.end());
            if (lit) f.lightmap = Lightmap{3, 2, {255, 200, 90, 255, 10, 255, 255, 255, 128, 128, 0, 255,
                                                  0, 0, 0, 255, 255, 255, 255, 255, 60, 180, 240, 255}};
            // The plain draw comes first and serves as the reference. The caches are kept from
            // case to case, so later cases also test that a kept stretch is still right when it is
            // used again.
            software_.shortcuts.set_all(false);
            ASSERT_TRUE(render(f, layout, light.get())) << c.name;
            const std::vector<std::uint8_t> plain = pixels_;
            software_.shortcuts.set_all(true);
            software_.shortcuts.clear_counts();
            ASSERT_TRUE(render(f, layout, light.get())) << c.name;
            Taken taken = c.taken;
            taken.emplace_back("fill", 1);
            if (lit) taken.emplace_back("lit_world", 1);
            // Goes through every shortcut and not just the listed ones, so one taken unexpectedly
            // fails the case even when its pixels are right.
            for (const ShortcutRow& row : software_.shortcuts.rows()) {
                EXPECT_EQ(row.taken, want(taken, row.name)) << c.name << (lit ? ", lit" : "") << ": " << row.name;
            }
            const auto differs = std::mismatch(plain.begin(), plain.end(), pixels_.begin()).first;
            if (differs != plain.end()) {
                const std::size_t i = static_cast<std::size_t>(differs - plain.begin()) / 4;
                ADD_FAILURE() << c.name << (lit ? ", lit" : "") << ": pixel (" << i % kW << ", " << i / kW
                              << ") differs from the plain draw's";
            }
        }
    }
    // One atlas of 16 x 16 texels at scale 4: 64 * 64 * 4 = 16384 bytes. A larger figure would
    // mean that a second scaled copy was kept.
    EXPECT_EQ(software_.caches.scaled_atlas.bytes(), std::size_t{kAtlas * 4} * kAtlas * 4 * 4);
    EXPECT_EQ(software_.caches.stretched_light.bytes(), std::size_t{240} * 176 * 4) << "the light was stretched once";

    // The world multiplied by the light on the CPU wherever the world lies: inside the window at
    // fractional corners, and leaving it (the light then stretched whole and cut). Without that
    // multiply, as where the renderer draws into no surface of its own, the kept stretch of the
    // light is blitted instead.
    struct Place {
        const char* name;
        Layout layout;
        int lit_w, lit_h;  // the part of the window the light multiplies
    };
    // The lit size is the part of the world inside the window. From -6.5 and -3, six columns and
    // three rows are lost, leaving 234 x 173. From (150, 120), 320 - 150 = 170 columns and 240 -
    // 120 = 120 rows remain.
    const Place places[] = {
        {"inside the window", {2, 40.6f, 30.3f, 240.5f, 176, 4, true}, 240, 176},
        {"leaving the window at the top left", {2, -6.5f, -3, 240, 176, 4, true}, 234, 173},
        {"leaving the window at the bottom right", {2, 150, 120, 240, 176, 4, true}, 170, 120},
    };
    for (const Place& p : places) {
        for (const bool on_cpu : {true, false}) {
            const std::string name = std::string(p.name) + (on_cpu ? ", multiplied on the CPU" : ", stretch blitted");
            Frame f = frame();
            // An opaque sprite, a translucent rect and glyphs, so the light is multiplied over
            // pixels that have already been blended by different shortcuts.
            f.commands = {sprite(0, 5, 5, kWhite), rect(2.3f, 3.6f, 50.45f, 37.2f, {200, 90, 30, 128}),
                          text(5, 20, 0.6f)};
            f.lightmap = Lightmap{3, 2, {255, 200, 90, 255, 10, 255, 255, 255, 128, 128, 0, 255,
                                         0, 0, 0, 255, 255, 255, 255, 255, 60, 180, 240, 255}};
            software_.shortcuts.set_all(false);
            ASSERT_TRUE(render(f, p.layout, light.get())) << name;
            const std::vector<std::uint8_t> plain = pixels_;
            software_.shortcuts.set_all(true);
            // Has to follow set_all, which would switch it back on. With this one off and the
            // others on, the pass uses the kept stretch of the light.
            software_.shortcuts[Shortcut::lit_world].on = on_cpu;
            software_.shortcuts.clear_counts();
            ASSERT_TRUE(render(f, p.layout, light.get())) << name;
            // Together these two lines demand that exactly one way of lighting was used; both at
            // once would multiply the world twice.
            EXPECT_EQ(software_.shortcuts[Shortcut::lit_world].taken, on_cpu ? 1u : 0u) << name;
            EXPECT_EQ(software_.shortcuts[Shortcut::stretched_light].taken, on_cpu ? 0u : 1u) << name;
            // The area is read only after a draw that used this multiply. After the other kind it
            // would not describe the frame just drawn.
            if (on_cpu) {
                const SDL_Rect& lit = software_.caches.lit_world.area();
                EXPECT_EQ(lit.w, p.lit_w) << name;
                EXPECT_EQ(lit.h, p.lit_h) << name;
            }
            // Both ways of lighting must equal the plain draw to the byte, with no tolerance for
            // rounding, and so they also equal each other.
            const auto differs = std::mismatch(plain.begin(), plain.end(), pixels_.begin()).first;
            if (differs != plain.end()) {
                const std::size_t i = static_cast<std::size_t>(differs - plain.begin()) / 4;
                ADD_FAILURE() << name << ": pixel (" << i % kW << ", " << i / kW << ") differs from the plain draw's";
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
