// World scenes built by view.scene, drawn on the software renderer at scale 1 and read back.
#include <gtest/gtest.h>

#include <string>

#include "support/ui_pixels.hpp"

namespace tarnwick::test {
namespace {

// One renderer serves all the tests here. It is built on the first call and kept, so a scene must
// not count on a fresh one.
UiPixels& harness() {
    static std::unique_ptr<UiPixels> shared;
    if (!shared) {
        // At 16 pixels a tile, the view is 15 tiles wide and 11 high.
        auto h = UiPixels::create(240, 176);
        if (!h) ADD_FAILURE() << h.error().text;
        shared = std::move(*h);
    }
    return *shared;
}

// Takes the scene options as JSON text and passes them to the probe's frame function as its one
// argument. A failure is recorded on the running test and an empty shot comes back.
UiShot draw(const std::string& options) {
    auto args = json_text(options);
    if (!args) {
        ADD_FAILURE() << args.error().text;
        return {};
    }
    JsonValue list[] = {std::move(*args)};
    auto shot = harness().call("support.scene_probe", "frame", list);
    if (!shot) ADD_FAILURE() << shot.error().text;
    return shot ? std::move(*shot) : UiShot{};
}

bool is_background(Rgba c) { return near(c, UiPixels::kBackground); }

// The colour `c` at alpha `a` over the background.
Rgba over_background(Rgba c, double a) {
    const Rgba bg = UiPixels::kBackground;
    // Adding 0.5 before the cut to int rounds to the nearest value for these non-negative results.
    // A channel of 255 at alpha 65 over 0 gives 65.
    auto mix = [a](int top, int bottom) { return static_cast<int>(bottom + (top - bottom) * a / 255.0 + 0.5); };
    return {mix(c.r, bg.r), mix(c.g, bg.g), mix(c.b, bg.b), 255};
}

TEST(ScenePixels, FloorBelowIsDarkenedBy045) {
    const UiShot shot = draw(R"({"name":"darkening"})");
    // grass of floor 7 at tile (9, 10) lands at (96, 80); of floor 8 at (11, 10) at (128, 80)
    int compared = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Both tiles are read at the same offset inside the tile, so each pixel of the lower
            // floor is held against its own bright counterpart.
            const Rgba top = shot.image.at(96 + x, 80 + y), below = shot.image.at(128 + x, 80 + y);
            // The cut to int drops the fraction, 101 becoming 45, and the renderer may round
            // otherwise; the tolerance of 2 takes that up.
            const Rgba want{static_cast<int>(top.r * 0.45), static_cast<int>(top.g * 0.45), static_cast<int>(top.b * 0.45), 255};
            EXPECT_LE(std::abs(below.r - want.r), 2) << x << "," << y;
            EXPECT_LE(std::abs(below.g - want.g), 2) << x << "," << y;
            EXPECT_LE(std::abs(below.b - want.b), 2) << x << "," << y;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 256);
}

// Draws the wall alone, the wall with the creature, and the creature alone. Where the wall has a
// pixel, the joint picture must show the wall's colour.
TEST(ScenePixels, WallCoversTheCreatureOnItsTile) {
    const UiShot wall = draw(R"({"name":"wall","wall":true,"alone":true})");
    const UiShot both = draw(R"({"name":"wall","wall":true})");
    const UiShot rat = draw(R"({"name":"wall"})");
    int covered = 0;
    for (int y = 80; y < 96; ++y) {
        for (int x = 112; x < 128; ++x) {
            const Rgba w = wall.image.at(x, y);
            // Where the wall image leaves the background visible, the creature may show through,
            // so those pixels are skipped.
            if (is_background(w)) continue;
            EXPECT_TRUE(near(both.image.at(x, y), w)) << x << "," << y;
            // Counts pixels where both have something to draw. Without any, the colour check above
            // would pass whatever the drawing order.
            if (!is_background(rat.image.at(x, y))) ++covered;
        }
    }
    EXPECT_GT(covered, 0) << "the rat and the wall overlap somewhere";
}

TEST(ScenePixels, MirroredItemIsTheImageTurnedRound) {
    const UiShot plain = draw(R"({"name":"mirror"})");
    const UiShot flipped = draw(R"({"name":"mirror","flip":true})");
    bool asymmetric = false;
    for (int y = 80; y < 96; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Columns run in opposite directions over the tile: x = 0 compares 112 with 127, and x
            // = 15 compares 127 with 112.
            EXPECT_TRUE(near(flipped.image.at(112 + x, y), plain.image.at(127 - x, y))) << x << "," << y;
            // A symmetric image would match its mirror even if flip did nothing, so at least one
            // pixel must differ from its opposite.
            if (!near(plain.image.at(112 + x, y), plain.image.at(127 - x, y))) asymmetric = true;
        }
    }
    EXPECT_TRUE(asymmetric) << "the chair must not be symmetric for this test to mean anything";
}

TEST(ScenePixels, TelegraphFillsFourteenSquareInsideAOnePixelFrame) {
    const UiShot shot = draw(R"({"name":"telegraph"})");
    // age 0: pulse 0.5, green 150; fill alpha 65, frame alpha 195 in green 120
    const Rgba fill = over_background({255, 150, 30, 255}, 65), edge = over_background({255, 120, 30, 255}, 195);
    struct Case {
        int x, y;
        Rgba want;
        const char* what;
    };
    // The tile spans 112 to 127 across and 80 to 95 down. The frame takes the outermost pixels,
    // which leaves 113 to 126 and 81 to 94 for the fill, 14 each way. The outside points catch a
    // frame drawn one pixel too large.
    const Case cases[] = {
        {112, 80, edge, "top-left corner"},    {127, 80, edge, "top-right corner"},
        {112, 95, edge, "bottom-left corner"}, {127, 95, edge, "bottom-right corner"},
        {120, 80, edge, "top edge"},           {112, 88, edge, "left edge"},
        {113, 81, fill, "first fill pixel"},   {126, 94, fill, "last fill pixel"},
        {120, 88, fill, "middle"},             {111, 88, UiPixels::kBackground, "outside left"},
        {128, 88, UiPixels::kBackground, "outside right"}, {120, 96, UiPixels::kBackground, "outside below"},
    };
    for (const Case& c : cases) {
        const Rgba got = shot.image.at(c.x, c.y);
        EXPECT_TRUE(near(got, c.want)) << c.what << ": " << got.r << "," << got.g << "," << got.b;
    }
}

TEST(ScenePixels, TargetMarkerFramesTheTile) {
    const UiShot shot = draw(R"({"name":"target"})");
    const Rgba red{255, 45, 45, 255};
    // Walks all four sides at once; the corners are read twice.
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(near(shot.image.at(112 + i, 80), red)) << "top " << i;
        EXPECT_TRUE(near(shot.image.at(112 + i, 95), red)) << "bottom " << i;
        EXPECT_TRUE(near(shot.image.at(112, 80 + i), red)) << "left " << i;
        EXPECT_TRUE(near(shot.image.at(127, 80 + i), red)) << "right " << i;
    }
    EXPECT_TRUE(is_background(shot.image.at(120, 88))) << "the inside stays clear";
}

TEST(ScenePixels, LitFirstLightRowLandsAtTheTopOfTheWorld) {
    const UiShot shot = draw(R"({"name":"light"})");
    ASSERT_TRUE(shot.frame.lightmap.has_value());
    // 60 by 44 over a picture of 240 by 176 is one light value for each 4 by 4 pixels.
    EXPECT_EQ(shot.frame.lightmap->width, 60u);
    EXPECT_EQ(shot.frame.lightmap->height, 44u);
    // the light stands at the top edge of the view: the top row is bright, the bottom dim
    auto sum = [&](int y) {
        int total = 0;
        for (int x = 100; x < 140; ++x) {
            const Rgba c = shot.image.at(x, y);
            total += c.r + c.g + c.b;
        }
        return total;
    };
    // Rows 1 and 174 lie one pixel in from the top and bottom edges. A light map drawn upside down
    // would swap the two sums and fail.
    EXPECT_GT(sum(1), 3 * sum(174)) << "top " << sum(1) << ", bottom " << sum(174);
}

}  // namespace
}  // namespace tarnwick::test
