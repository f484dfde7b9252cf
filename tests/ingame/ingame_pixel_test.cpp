// The running game as the client draws it (real host and frame assembly, software renderer,
// dummy driver): two scenes of an offline game that differ by one action, compared pixel by
// pixel, each within 1 per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/assets.hpp"
#include "engine/engine.hpp"
#include "support/ui_pixels.hpp"

namespace tarnwick {
namespace {

using test::Picture;
using test::Rgba;
using test::UiPixels;

constexpr int kWidth = 960, kHeight = 704;

// A rectangle of physical pixels, [x0, x1) x [y0, y1).
struct Box {
    int x0, y0, x1, y1;
};

class IngamePixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = UiPixels::create(kWidth, kHeight);
        ASSERT_TRUE(made) << made.error().text;
        pixels_ = std::move(*made).release();
    }
    static void TearDownTestSuite() {
        delete pixels_;
        pixels_ = nullptr;
    }

    // The scene `name` of support.ingame_probe with `options` added to its options.
    static test::UiShot scene(const char* name, JsonObject options = {}) {
        auto bundle = load_embedded_assets();
        EXPECT_TRUE(bundle);
        options.set("name", JsonValue(name));
        const JsonValue args[] = {boot_payload(*bundle, true, JsonValue()), JsonValue(std::move(options))};
        auto shot = pixels_->call("support.ingame_probe", "scene", args);
        EXPECT_TRUE(shot) << (shot ? "" : shot.error().text);
        return std::move(*shot);
    }

    // The rectangle of widget `id` in the next step of the last scene, in UI points.
    static JsonValue box(const char* id) {
        const JsonValue args[] = {JsonValue(id)};
        auto got = pixels_->host().call_module_function("support.ingame_probe", "box", args);
        EXPECT_TRUE(got) << (got ? "" : got.error().text);
        return got ? std::move(*got) : JsonValue();
    }

    static UiPixels* pixels_;
};
UiPixels* IngamePixels::pixels_ = nullptr;

// Physical pixels per UI point, and the world's rectangle in UI points.
struct Geometry {
    float u;
    float x, y, w, h;
};

Geometry geometry(const Frame& f) {
    const FrameLayout& l = *f.layout;
    return {l.ui_scale, l.world.x / l.ui_scale, l.world.y / l.ui_scale, l.world.w / l.ui_scale,
            l.world.h / l.ui_scale};
}

// The bounding box of the pixels of `region` where the two pictures differ; nullopt if none.
std::optional<Box> changed(const Picture& a, const Picture& b, Box region) {
    std::optional<Box> out;
    for (int y = std::max(0, region.y0); y < std::min(a.height, region.y1); ++y) {
        for (int x = std::max(0, region.x0); x < std::min(a.width, region.x1); ++x) {
            if (test::near(a.at(x, y), b.at(x, y))) continue;
            if (!out) out = Box{x, y, x + 1, y + 1};
            out->x0 = std::min(out->x0, x);
            out->y0 = std::min(out->y0, y);
            out->x1 = std::max(out->x1, x + 1);
            out->y1 = std::max(out->y1, y + 1);
        }
    }
    return out;
}

// A point over the world at fractions (fx, fy) of it, in whole UI points.
std::pair<int, int> world_point(const Geometry& g, float fx, float fy) {
    return {static_cast<int>(g.x + g.w * fx), static_cast<int>(g.y + g.h * fy)};
}

int px(float points, float u) { return static_cast<int>(std::lround(points * u)); }

TEST_F(IngamePixels, CtrlRightClickDrawsTheMenuPanelThereAndNowhereElse) {
    auto plain = scene("plain");
    const Geometry g = geometry(plain.frame);
    for (auto [fx, fy] : {std::pair{0.3f, 0.4f}, std::pair{0.55f, 0.25f}}) {
        auto [x, y] = world_point(g, fx, fy);
        SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
        auto menu = scene("menu", JsonObject{{"x", x}, {"y", y}});
        auto box = changed(plain.image, menu.image, {0, 0, kWidth, kHeight});
        ASSERT_TRUE(box);
        EXPECT_EQ(box->x0, px(x, g.u));
        EXPECT_EQ(box->y0, px(y, g.u));
        // Every changed pixel lies in one menu-sized panel below and right of the click.
        EXPECT_LT(box->x1 - box->x0, px(120, g.u));
        EXPECT_LT(box->y1 - box->y0, px(100, g.u));
    }
}

TEST_F(IngamePixels, ThePvpButtonDarkensTheCornersByTheScrim) {
    auto plain = scene("plain");
    auto pvp = scene("pvp");
    for (auto [x, y] : {std::pair{0, 0}, std::pair{kWidth - 1, 0}, std::pair{0, kHeight - 1},
                        std::pair{kWidth - 1, kHeight - 1}}) {
        const Rgba under = plain.image.at(x, y);
        auto dim = [](int c) { return static_cast<int>(std::lround(c * (255 - 120) / 255.0)); };
        const Rgba want{dim(under.r), dim(under.g), dim(under.b), 255};
        ASSERT_FALSE(test::near(under, want)) << "a corner dark enough to hide the scrim";
        const Rgba got = pvp.image.at(x, y);
        EXPECT_TRUE(test::near(got, want)) << x << ", " << y << ": " << got.r << " " << got.g << " " << got.b
                                           << " for " << want.r << " " << want.g << " " << want.b;
    }
}

TEST_F(IngamePixels, ALookDrawsItsPanelAtTheTopOfTheWorld) {
    auto plain = scene("plain");
    const Geometry g = geometry(plain.frame);
    auto [x, y] = world_point(g, 0.3f, 0.4f);
    auto look = scene("look", JsonObject{{"x", x}, {"y", y}});
    auto box = changed(plain.image, look.image, {px(g.x, g.u), px(g.y, g.u), px(g.x + g.w, g.u), px(g.y + g.h / 4, g.u)});
    ASSERT_TRUE(box);
    EXPECT_EQ(box->y0, px(g.y + 6, g.u));
    EXPECT_NEAR((box->x0 + box->x1) / 2.0, (g.x + g.w / 2) * g.u, g.u);
}

TEST_F(IngamePixels, AHeldItemIsDrawnAtThePointerLessEight) {
    auto plain = scene("plain");
    const Geometry g = geometry(plain.frame);
    auto [x, y] = world_point(g, 0.3f, 0.4f);
    const JsonValue at(JsonObject{{"x", x}, {"y", y}});
    auto carried = scene("carried", JsonObject{{"pointer", at}});
    auto held = scene("held", JsonObject{{"pointer", at}});
    auto box = changed(carried.image, held.image, {px(x - 24, g.u), px(y - 24, g.u), px(x + 24, g.u), px(y + 24, g.u)});
    ASSERT_TRUE(box);
    // The 16-point icon's square starts 8 points up and left of the pointer.
    EXPECT_GE(box->x0, px(x - 8, g.u));
    EXPECT_GE(box->y0, px(y - 8, g.u));
    EXPECT_LE(box->x1, px(x + 8, g.u));
    EXPECT_LE(box->y1, px(y + 8, g.u));
    EXPECT_LT(box->x0, px(x, g.u));
    EXPECT_LT(box->y0, px(y, g.u));
    EXPECT_GT(box->x1, px(x, g.u));
    EXPECT_GT(box->y1, px(y, g.u));
}

// The friends button of the action bar and of the touch grid shows pressed (its pressed sprite,
// the icon one point down) while the friends window is open, as the bestiary's does.
TEST_F(IngamePixels, TheFriendsButtonShowsPressedWhileTheFriendsWindowIsOpen) {
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch grid" : "action bar");
        auto closed = scene("plain", JsonObject{{"touch", touch}});
        const JsonValue button = box("friends");
        auto open = scene("friends", JsonObject{{"touch", touch}});
        const JsonValue window = box("friends:close:window");
        const float u = geometry(closed.frame).u;
        auto at = [](const JsonValue& b, const char* key) { return static_cast<float>(b.find(key)->get_number().value_or(0)); };
        const float x = at(button, "x"), y = at(button, "y"), w = at(button, "w"), h = at(button, "h");
        const float wx = at(window, "x"), wy = at(window, "y"), ww = at(window, "w"), wh = at(window, "h");
        ASSERT_GT(w, 0.0f);
        // The window lies clear of the button, so only the button can change its pixels.
        ASSERT_TRUE(wx >= x + w || wx + ww <= x || wy >= y + h || wy + wh <= y);
        auto diff = changed(closed.image, open.image, {px(x, u), px(y, u), px(x + w, u), px(y + h, u)});
        EXPECT_TRUE(diff) << "the button looks the same with the window open";
    }
}

}  // namespace
}  // namespace tarnwick
