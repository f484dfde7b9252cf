// The screens as the client draws them (software renderer, dummy driver): the focused well,
// validation text, the selected character row and the connecting fill, at 960 x 704 and at
// 1920 x 1408 with density 2, where every UI position doubles.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "support/app_replay.hpp"
#include "support/ui_pixels.hpp"

namespace tarnwick {
namespace {

using test::Picture;
using test::Rgba;
using test::UiPixels;

// Rectangle and text colours taken from the draw commands must equal these exactly; pixels read
// back from the image are matched through test::near instead.
constexpr Rgba kGlare{255, 90, 74, 255};
constexpr Rgba kFlare{240, 4, 12, 255};
constexpr Rgba kAbyss{52, 3, 6, 255};
constexpr Rgba kConnecting{11, 13, 18, 255};

// In both sizes u is twice the density and the window is 480 x 352 UI points. A command at x = 100
// therefore begins at pixel column 200 in the small window and 400 in the large one.
struct Size {
    int width, height;
    double density;
    float u;  // physical pixels per UI point
};
constexpr Size kSizes[] = {{960, 704, 1.0, 2.0f}, {1920, 1408, 2.0, 4.0f}};

// The casts drop any fraction, so `same` compares whole channel values.
Rgba rgba(const Color& c) {
    return {static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]), static_cast<int>(c[3])};
}
bool same(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Draws one named scene in a new harness, so nothing carries over between sizes. The size is given
// both to the harness and to the probe's options; the two must agree for size.u to turn command
// positions into image pixels.
test::UiShot scene(const Size& size, const char* name) {
    auto pixels = UiPixels::create(size.width, size.height);
    EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error().text);
    auto bundle = load_embedded_assets();
    EXPECT_TRUE(bundle);
    const JsonValue args[] = {
        boot_payload(*bundle, false, JsonValue()),
        JsonValue(JsonObject{{"name", name}, {"width", size.width}, {"height", size.height}, {"density", size.density}}),
    };
    auto shot = (*pixels)->call("support.screens_probe", "scene", args);
    EXPECT_TRUE(shot) << (shot ? "" : shot.error().text);
    return std::move(*shot);
}

// The UI rectangles of one colour that pass `keep`, in drawing order.
template <class Keep>
std::vector<RectCommand> rects(const Frame& f, Rgba color, Keep keep) {
    // The result holds copies in command order, which lets callers take front() as the first one
    // drawn.
    std::vector<RectCommand> out;
    for (const Command& c : f.ui->commands) {
        const auto* r = std::get_if<RectCommand>(&c);
        if (r && same(rgba(r->color), color) && keep(*r)) out.push_back(*r);
    }
    return out;
}

// Bounds are in UI points and half open: x from 10 to 50 at u = 2 scans columns 20 to 99. One
// matching pixel is enough, because glyphs cover only part of their box.
bool any_near(const Picture& p, float x0, float y0, float x1, float y1, float u, Rgba want) {
    for (int y = static_cast<int>(y0 * u); y < static_cast<int>(y1 * u); ++y) {
        for (int x = static_cast<int>(x0 * u); x < static_cast<int>(x1 * u); ++x) {
            if (test::near(p.at(x, y), want)) return true;
        }
    }
    return false;
}

TEST(ScreensPixels, TheFocusedWellHasAGlareFrame) {
    // Set by the first size and compared by the second, which shows that the layout stays in UI
    // points while the pixels double.
    std::optional<float> first_x;
    for (const Size& size : kSizes) {
        auto shot = scene(size, "login");
        // The well frame's top edge: the first wide glare rectangle (the drips hold short ones).
        auto glare = rects(shot.frame, kGlare, [](const RectCommand& r) { return r.w > 100 && r.h == 1; });
        // ASSERT rather than EXPECT, since front() on an empty vector is undefined.
        ASSERT_FALSE(glare.empty());
        const RectCommand top = glare.front();
        if (!first_x) first_x = top.x;
        EXPECT_EQ(top.x, *first_x) << "same UI points at density 2";
        // The frame must also reach the image: this samples the middle of the edge, in the pixel
        // row where it begins.
        EXPECT_TRUE(test::near(shot.image.at(static_cast<int>((top.x + top.w / 2) * size.u),
                                             static_cast<int>(top.y * size.u)), kGlare));
    }
}

TEST(ScreensPixels, AnEmptySubmitShowsGlareTextUnderBothWells) {
    for (const Size& size : kSizes) {
        auto shot = scene(size, "submitted");
        // Counts the matching commands; without it, a scene showing neither message would pass the
        // loop unchecked.
        int shown = 0;
        for (const Command& c : shot.frame.ui->commands) {
            const auto* t = std::get_if<TextCommand>(&c);
            if (!t || (t->text != "Informe a conta" && t->text != "Informe a senha")) continue;
            EXPECT_TRUE(same(rgba(t->color), kGlare)) << t->text;
            // Searches a box of 40 x 7 points from the text's position, which is 80 x 14 pixels at
            // u = 2.
            EXPECT_TRUE(any_near(shot.image, t->x, t->y, t->x + 40, t->y + 7, size.u, kGlare)) << t->text;
            ++shown;
        }
        EXPECT_EQ(shown, 2);
    }
}

TEST(ScreensPixels, TheSelectedRowIsFilledWithAFlareBarAndAPortrait) {
    for (const Size& size : kSizes) {
        auto shot = scene(size, "characters");
        // The width filters tell the wide row fill and the 3-point bar from other rectangles of
        // the same colours.
        auto fill = rects(shot.frame, kAbyss, [](const RectCommand& r) { return r.w > 100; });
        auto bar = rects(shot.frame, kFlare, [](const RectCommand& r) { return r.w == 3; });
        ASSERT_FALSE(fill.empty());
        ASSERT_FALSE(bar.empty());
        const RectCommand row = fill.front();
        // Samples inside the row's right end, away from its edges.
        EXPECT_TRUE(test::near(shot.image.at(static_cast<int>((row.x + row.w - 4) * size.u),
                                             static_cast<int>((row.y + 2) * size.u)), kAbyss));
        const RectCommand mark = bar.front();
        EXPECT_EQ(mark.w, 3.0f);
        // One point into a 3-point bar is its middle third, so rounding at an edge cannot matter.
        EXPECT_TRUE(test::near(shot.image.at(static_cast<int>((mark.x + 1) * size.u),
                                             static_cast<int>((mark.y + mark.h / 2) * size.u)), kFlare));
        // The selected row's portrait: the first sprite inside the row holds more than one colour.
        bool portrait = false;
        for (const Command& c : shot.frame.ui->commands) {
            const auto* s = std::get_if<SpriteCommand>(&c);
            // Only the vertical position decides whether a sprite belongs to the row.
            if (!s || s->y < row.y || s->y > row.y + row.h) continue;
            // The sprite's top-left pixel is the reference colour that the rest of its box is
            // compared with.
            const Rgba corner = shot.image.at(static_cast<int>(s->x * size.u), static_cast<int>(s->y * size.u));
            portrait = shot.image.lit(static_cast<int>(s->x * size.u), static_cast<int>(s->y * size.u),
                                      static_cast<int>((s->x + s->w) * size.u),
                                      static_cast<int>((s->y + s->h) * size.u), corner);
            break;
        }
        // Also fails when no sprite starts within the row, as the flag then stays false.
        EXPECT_TRUE(portrait);
    }
}

TEST(ScreensPixels, TheConnectingScreenIsFilledOutsideItsText) {
    for (const Size& size : kSizes) {
        auto shot = scene(size, "connecting");
        EXPECT_EQ(shot.frame.title, "Tarnwick | conectando");
        const int w = shot.image.width, h = shot.image.height;
        // These are image pixels, not UI points, so size.u plays no part. At 960 x 704 they are
        // (2,2), (957,2), (2,701), (957,701) and (480,176).
        for (auto [x, y] : {std::pair{2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}, {w / 2, h / 4}}) {
            EXPECT_TRUE(test::near(shot.image.at(x, y), kConnecting)) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace tarnwick
