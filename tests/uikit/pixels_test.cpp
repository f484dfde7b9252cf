// Kit drawing on the software renderer with the real font, read back pixel by pixel.
#include <gtest/gtest.h>

#include <string>

#include "support/ui_pixels.hpp"

namespace tarnwick::test {
namespace {

// Renders small JSON scenes and compares the colour of chosen pixels, or asks whether an area
// holds anything but a given colour. Kit primitives go through draw, which wraps their calls in a
// scene and runs it on a harness kept between cases; the tooltip and chat cases build their own
// scenes and use the harness directly. Scenes are laid out in points and read back in window
// pixels, so expected positions are multiplied by the UI scale where it is not 1.
JsonValue json(const std::string& text) {
    auto v = protocol::parse_json(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : JsonValue();
}

// One harness per window size, shared by the cases of this file.
UiPixels& harness(int width, int height) {
    static std::unique_ptr<UiPixels> small, large;
    // Only the width picks the slot: 320 takes the small one, 640 the large one. The size given on
    // first use stays, so a new window size that falls in a used slot would get the old harness
    // back.
    std::unique_ptr<UiPixels>& slot = width > 320 ? large : small;
    if (!slot) {
        auto h = UiPixels::create(width, height);
        if (!h) ADD_FAILURE() << h.error().text;
        slot = std::move(*h);
    }
    return *slot;
}

// The kit calls as a "calls" scene of width x height points at the given UI scale.
UiShot draw(const std::string& calls, int ui_scale = 1, const std::string& extra = "") {
    // The window grows with the scale while the scene stays 320 x 240 points: scale 2 gives 640 x
    // 480 pixels.
    UiPixels& h = harness(320 * ui_scale, 240 * ui_scale);
    // The extra text is pasted in right after the scale, so it must be empty or start with its own
    // comma, as in ,"pressed":"go".
    auto shot = h.scene(json(R"({"name":"calls","width":320,"height":240,"uiScale":)" + std::to_string(ui_scale) +
                             extra + R"(,"calls":[)" + calls + "]}"));
    // A function that returns a value cannot use the ASSERT macros, so the failure is recorded and
    // an empty shot returned.
    if (!shot) ADD_FAILURE() << shot.error().text;
    return shot ? std::move(*shot) : UiShot{};
}

const Rgba kLine{59, 18, 20, 255};
const Rgba kCrypt{16, 6, 7, 255};
const Rgba kStone1{38, 32, 34, 255}, kStone2{66, 58, 60, 255}, kStone3{102, 92, 94, 255};
const Rgba kBg = UiPixels::kBackground;

TEST(KitPixels, ThreeWideBoxIsOneEdgeRectangle) {
    const UiShot shot = draw(R"(["box",10,10,3,20,{}])");
    // One command shows that the box was drawn as a single rectangle; the pixel colours alone
    // could not tell that from several pieces.
    ASSERT_EQ(shot.frame.ui->commands.size(), 1u);
    for (int y = 10; y < 30; ++y) {
        for (int x = 10; x < 13; ++x) EXPECT_TRUE(near(shot.image.at(x, y), kLine)) << x << "," << y;
    }
    // The first column and row past the box: 10 + 3 = 13 and 10 + 20 = 30.
    EXPECT_TRUE(near(shot.image.at(13, 15), kBg));
    EXPECT_TRUE(near(shot.image.at(11, 30), kBg));
}

TEST(KitPixels, TenByTenBoxHasBittenCorners) {
    const UiShot shot = draw(R"(["box",10,10,10,10,{}])");
    struct Case {
        int x, y;
        Rgba want;
        const char* what;
    };
    // The box covers pixels 10 to 19 both ways. Its corners stay background, the edge line starts
    // one pixel in from them, and rows 11 and 18 are the first and last inside the edge.
    const Case cases[] = {
        {10, 10, kBg, "top-left corner"},  {19, 10, kBg, "top-right corner"},
        {10, 19, kBg, "bottom-left corner"}, {19, 19, kBg, "bottom-right corner"},
        {11, 10, kLine, "top edge"},        {10, 11, kLine, "left edge"},
        {15, 15, kCrypt, "face"},           {15, 11, {27, 11, 12, 255}, "highlight row"},
        {15, 18, {4, 1, 2, 255}, "shadow row"},
    };
    for (const Case& c : cases) EXPECT_TRUE(near(shot.image.at(c.x, c.y), c.want)) << c.what;
}

TEST(KitPixels, ButtonFaceFollowsHoverAndPress) {
    const std::string button = R"(["button","$widgets","go",20,20,60,16,"",1])";
    struct Case {
        const char* name;
        std::string extra;
        Rgba face, top;
    };
    // Hovering lifts the face to the colour of the top row, so the two match; pressing keeps that
    // face and darkens the top row. The pointer at 30,30 lies inside the button, which spans 20 to
    // 79 across and 20 to 35 down.
    const Case cases[] = {
        {"resting", "", kStone2, kStone3},
        {"hovered", R"(,"pointer":{"x":30,"y":30})", kStone3, kStone3},
        {"down", R"(,"pressed":"go")", kStone3, kStone1},
    };
    for (const Case& c : cases) {
        const UiShot shot = draw(button, 1, c.extra);
        EXPECT_TRUE(near(shot.image.at(24, 26), c.face)) << c.name << " face";
        EXPECT_TRUE(near(shot.image.at(24, 21), c.top)) << c.name << " top row";
    }
}

TEST(KitPixels, BarFillCoversTheOutlineRow) {
    const Rgba fill{200, 100, 50, 255}, outline{13, 2, 3, 255}, inset{4, 1, 2, 255};
    struct Case {
        const char* name;
        double fraction;
        int h, x, y;
        Rgba want;
    };
    // The bar spans x 20 to 59, so at one half the fill ends at 20 + 40 * 0.5 = 40: x 25 is filled
    // and x 50 is empty. An empty bar two rows high shows the inset colour already in its top row.
    const Case cases[] = {
        {"full bar, top row", 1, 4, 30, 20, fill},
        {"full bar, below the top row", 1, 4, 30, 22, fill},
        {"half bar, filled top row", 0.5, 4, 25, 20, fill},
        {"half bar, empty top row", 0.5, 4, 50, 20, outline},
        {"half bar, empty inside", 0.5, 4, 50, 22, inset},
        {"two rows high, no outline", 0, 2, 30, 20, inset},
    };
    for (const Case& c : cases) {
        const UiShot shot = draw(R"(["bar",20,20,40,)" + std::to_string(c.h) + "," + std::to_string(c.fraction) +
                                 R"(,[200,100,50]])");
        EXPECT_TRUE(near(shot.image.at(c.x, c.y), c.want)) << c.name;
    }
}

TEST(KitPixels, RightAlignedTextEndsAtItsX) {
    // The accented letters take two bytes each in UTF-8, so a width counted in bytes would put the
    // text's start too far left; the long run adds up any error per letter.
    const std::string texts[] = {"Inventário", "ÇÃO", std::string(40, 'W')};
    for (int ui : {1, 2}) {
        for (int size : {1, 2}) {
            for (const std::string& t : texts) {
                const UiShot shot = draw(R"(["text",")" + t + R"(",200,20,)" + std::to_string(size) +
                                             R"(,[255,255,255],"right"])",
                                         ui);
                // Under two window pixels a body unit a W is widened by a pixel to keep its
                // strokes, so a run of them ends past its measured width (see the README).
                if (t[0] == 'W' && size * ui < 2) continue;
                // The text may pass its x of 200 by 1 + size points: at size 2 and scale 2 the
                // limit is (201 + 2) * 2 = 406 pixels. Ink is required before that column and
                // refused from it on.
                const int edge = (201 + size) * ui;
                EXPECT_TRUE(shot.image.lit(0, 0, edge, shot.image.height, kBg)) << t;
                EXPECT_FALSE(shot.image.lit(edge, 0, shot.image.width, shot.image.height, kBg))
                    << t << " at size " << size << ", UI scale " << ui;
            }
        }
    }
}

TEST(KitPixels, CapitalTopSitsAtTheTextY) {
    for (int ui : {1, 2}) {
        for (int size : {1, 2, 3}) {
            const UiShot shot = draw(R"(["text","H",40,40,)" + std::to_string(size) + R"(,[255,255,255]])", ui);
            int top = -1;
            // Looks at one row at a time from the top and stops at the first with ink. With no ink
            // at all, top stays -1 and fails the check below.
            for (int y = 0; y < shot.image.height && top < 0; ++y) {
                if (shot.image.lit(0, y, shot.image.width, y + 1, kBg)) top = y;
            }
            EXPECT_NEAR(top, 40 * ui, 1) << "size " << size << ", UI scale " << ui;
        }
    }
}

TEST(KitPixels, DashesDrawInk) {
    for (const char* dash : {"–", "—"}) {
        const UiShot shot = draw(std::string(R"(["text",")") + dash + R"(",20,20,2,[255,255,255]])");
        EXPECT_TRUE(shot.image.lit(0, 0, shot.image.width, shot.image.height, kBg)) << dash;
    }
}

TEST(ItemPixels, TooltipPairStaysInsideTheScreen) {
    struct Case {
        const char* name;
        const char* anchor;
    };
    const Case cases[] = {
        {"near the right edge", R"({"x":300,"y":200})"},
        {"at the top left", R"({"x":0,"y":0})"},
        {"below the screen", R"({"x":160,"y":400})"},
    };
    UiPixels& h = harness(320, 240);
    for (const Case& c : cases) {
        auto options = with_fixture(std::string(R"({"name":"tooltip","width":320,"height":240,"item":"rareSword",)") +
                                        R"("equipped":"equippedSword","anchor":)" + c.anchor + "}",
                                    "items", "fixtures/uikit/items.json");
        ASSERT_TRUE(options) << options.error().text;
        auto shot = h.scene(*options);
        ASSERT_TRUE(shot) << shot.error().text;
        const Picture& img = shot->image;
        // Asked first because a blank frame would pass all four margin checks.
        EXPECT_TRUE(img.lit(0, 0, 320, 240, kBg)) << c.name;
        EXPECT_FALSE(img.lit(0, 0, 2, 240, kBg)) << c.name << ": left margin";
        EXPECT_FALSE(img.lit(318, 0, 320, 240, kBg)) << c.name << ": right margin";
        EXPECT_FALSE(img.lit(0, 0, 320, 2, kBg)) << c.name << ": top margin";
        EXPECT_FALSE(img.lit(0, 238, 320, 240, kBg)) << c.name << ": bottom margin";
    }
}

TEST(ChatPixels, PanelWithALongWordStaysInsideItsRectangle) {
    UiPixels& h = harness(320, 240);
    // Only the panel: no world, balloons or notices around it.
    auto shot = h.scene(json(R"({"name":"chat","width":320,"height":240,"lines":2,"quiet":true,)"
                             R"("rect":{"x":40,"y":120,"w":150,"h":80}})"));
    ASSERT_TRUE(shot) << shot.error().text;
    const Picture& img = shot->image;
    struct Band {
        const char* name;
        int x0, y0, x1, y1;
    };
    // The panel covers x 40 to 189 and y 120 to 199. The side bands reach two rows above and below
    // it, and the lower band two columns past each side, so spill around the lower corners is
    // caught too.
    const Band outside[] = {
        {"left", 0, 118, 40, 202}, {"right", 190, 118, 320, 202}, {"below", 38, 200, 192, 240},
    };
    const Rgba world{24, 30, 26, 255};
    for (const Band& b : outside) {
        for (int y = b.y0; y < b.y1; ++y) {
            for (int x = b.x0; x < b.x1; ++x) {
                const Rgba p = img.at(x, y);
                // Stops at the first stray pixel, which keeps one spill from printing a message
                // for every pixel it covers.
                ASSERT_TRUE(near(p, world) || near(p, kBg) || near(p, {20, 23, 29, 255}) || near(p, {74, 78, 88, 255}))
                    << b.name << " at " << x << "," << y << ": " << p.r << "," << p.g << "," << p.b;
            }
        }
    }
    EXPECT_TRUE(img.lit(40, 120, 190, 200, world));
}

}  // namespace
}  // namespace tarnwick::test
