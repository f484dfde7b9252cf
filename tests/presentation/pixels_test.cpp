// Whole game frames (world list, layout and themed backdrop) on the software renderer, read
// back pixel by pixel: where the world lands and what surrounds it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "support/ui_pixels.hpp"

namespace tarnwick::test {
namespace {

const Rgba kBase{14, 16, 20, 255};
const Rgba kStripe{20, 23, 29, 255};
const Rgba kFrame{74, 78, 88, 255};
const Rgba kFlat{200, 40, 40, 255};

UiPixels& harness(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<UiPixels>> all;
    auto& slot = all[{width, height}];
    if (!slot) {
        auto h = UiPixels::create(width, height);
        if (!h) ADD_FAILURE() << h.error().text;
        slot = std::move(*h);
    }
    return *slot;
}

// support.presentation_probe frame(options) in a width x height window.
UiShot draw(int width, int height, JsonValue options = JsonValue::object()) {
    options.get_object()->set("width", JsonValue(width));
    options.get_object()->set("height", JsonValue(height));
    auto shot = harness(width, height).call("support.presentation_probe", "frame",
                                            std::span<const JsonValue>(&options, 1));
    if (!shot) ADD_FAILURE() << shot.error().text;
    return shot ? std::move(*shot) : UiShot{};
}

void expect_run(const Picture& image, int x0, int x1, int y, Rgba want, const char* what) {
    for (int x = x0; x <= x1; ++x) EXPECT_TRUE(near(image.at(x, y), want)) << what << " at " << x << "," << y;
}

TEST(PresentationPixels, FullHdBackdropStripesFrameAndWorld) {
    const UiShot shot = draw(1920, 1080);
    const Picture& p = shot.image;
    const int y = 540;
    expect_run(p, 0, 2, y, kStripe, "stripe at point 0");
    expect_run(p, 3, 23, y, kBase, "base");
    expect_run(p, 24, 26, y, kStripe, "stripe at point 8");
    expect_run(p, 237, 239, y, kFrame, "frame at point 79");
    expect_run(p, 240, 1679, y, kFlat, "world");
    expect_run(p, 1680, 1682, y, kFrame, "frame right of the world");
    expect_run(p, 1917, 1919, y, kBase, "base past the last stripe");
    expect_run(p, 240, 1679, 11, kFrame, "frame above the world");
    expect_run(p, 240, 1679, 12, kFlat, "world top row");
}

TEST(PresentationPixels, SmallWindowHasThreeBackdropRows) {
    const UiShot shot = draw(400, 300);
    ASSERT_TRUE(shot.frame.layout);
    EXPECT_FALSE(shot.frame.layout->world.integer);
    const Picture& p = shot.image;
    expect_run(p, 0, 399, 0, kStripe, "stripe row 0");
    expect_run(p, 0, 399, 1, kBase, "base row 1");
    expect_run(p, 0, 399, 2, kFrame, "frame row 2");
    expect_run(p, 0, 399, 3, kFlat, "world from row 3");
    expect_run(p, 0, 399, 295, kFlat, "world to row 295");
}

TEST(PresentationPixels, PortraitWorldSitsAtTheTop) {
    const UiShot shot = draw(720, 1280);
    const Picture& p = shot.image;
    expect_run(p, 118, 119, 100, kFrame, "frame at point 59");
    expect_run(p, 120, 599, 0, kFlat, "world top row");
    expect_run(p, 120, 599, 351, kFlat, "world bottom row");
    expect_run(p, 120, 599, 352, kFrame, "frame below the world");
    EXPECT_TRUE(near(p.at(100, 900), kBase) || near(p.at(100, 900), kStripe));
}

JsonValue options_with(const char* key, std::string_view relative, JsonValue options = JsonValue::object()) {
    auto value = fixture_json(relative);
    if (!value) ADD_FAILURE() << value.error().text;
    options.get_object()->set(key, value ? std::move(*value) : JsonValue());
    return options;
}

struct Mean {
    double r = 0, g = 0, b = 0;
    double brightness() const { return (r + g + b) / 3; }
};

Mean mean(const Picture& p, int x0, int y0, int x1, int y1) {
    Mean m;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            Rgba c = p.at(x, y);
            m.r += c.r;
            m.g += c.g;
            m.b += c.b;
        }
    }
    const double n = static_cast<double>(x1 - x0) * (y1 - y0);
    return {m.r / n, m.g / n, m.b / n};
}

bool same_pixels(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!near(a.at(x, y), b.at(x, y))) return false;
        }
    }
    return true;
}

// The built-in map's start (floor 7) in the four light modes: the start's mode 4 is dusk above
// ground, and each press moves on (1 day, 2 dusk, 3 night). The backdrop never changes.
TEST(PresentationPixels, LightModesDimOnlyTheWorld) {
    std::vector<Picture> modes(5);
    modes[4] = draw(1920, 1080, options_with("map", "fixtures/mapmodel/thornmere.json")).image;
    JsonValue press = JsonValue::object();
    press.get_object()->set("again", JsonValue(true));
    press.get_object()->set("light", JsonValue(1));
    for (int mode = 1; mode <= 3; ++mode) modes[mode] = draw(1920, 1080, press).image;
    double b[5];
    for (int mode = 1; mode <= 4; ++mode) {
        b[mode] = mean(modes[mode], 240, 12, 1680, 1068).brightness();
        EXPECT_TRUE(same_pixels(modes[mode], modes[4], 0, 0, 240, 1080)) << "backdrop in mode " << mode;
        EXPECT_TRUE(same_pixels(modes[mode], modes[4], 1680, 0, 1920, 1080)) << "backdrop in mode " << mode;
    }
    // The start's torches light most of the view, so night stays close to dusk there.
    EXPECT_GT(b[1], b[2] + 20) << "day over dusk";
    EXPECT_EQ(b[2], b[4]) << "dusk above ground in both";
    EXPECT_GT(b[4], b[3] + 0.5) << "dusk over night";
}

// Down the small map's stair (floor 8): the start's mode keeps only the player's own light
// there, while dusk lights the cave too.
TEST(PresentationPixels, DuskAboveGroundIsDarkBelow) {
    const char* walk = R"({"walk":[{"dx":0,"dy":-1},{"dx":1,"dy":0},{"dx":1,"dy":0},{"dx":1,"dy":0}],"afterMs":480})";
    auto below = [&](int presses) {
        auto options = with_fixture(walk, "map", "fixtures/presentation/tiny_map.json");
        EXPECT_TRUE(options) << options.error().text;
        options->get_object()->set("light", JsonValue(presses));
        return draw(480, 352, std::move(*options)).image;
    };
    const Picture start_mode = below(0), dusk = below(2);
    const Mean corner_start = mean(start_mode, 0, 272, 96, 352), corner_dusk = mean(dusk, 0, 272, 96, 352);
    EXPECT_LT(corner_start.brightness(), 3) << "black away from the player";
    EXPECT_GT(corner_dusk.brightness(), corner_start.brightness() + 5) << "dusk reaches the cave";
}

// At 480 x 352 (tiles of 32 pixels, the player's in the middle) two tiles right of the player
// and one above to one below: the far sand patch while the scry lasts, the own grass after.
TEST(PresentationPixels, ScryShowsTheFarPatchUntilItExpires) {
    auto scry = fixture_json("fixtures/presentation/states/scry.json");
    ASSERT_TRUE(scry) << scry.error().text;
    JsonValue own = *scry;
    own.get_object()->erase("scry");
    JsonValue expired = *scry;
    expired.get_object()->set("clockMs", JsonValue(3300));  // the scry expires at 3200
    auto region = [](const JsonValue& states) {
        JsonValue options = options_with("map", "fixtures/presentation/tiny_map.json");
        options.get_object()->set("states", states);
        const UiShot shot = draw(480, 352, std::move(options));
        return std::pair{shot.image, mean(shot.image, 272, 144, 336, 208)};
    };
    const auto [own_image, own_mean] = region(JsonValue(JsonArray{own}));
    const auto [scry_image, scry_mean] = region(JsonValue(JsonArray{*scry}));
    const auto [after_image, after_mean] = region(JsonValue(JsonArray{*scry, expired}));
    EXPECT_GT(own_mean.g, own_mean.r) << "grass around the own player";
    EXPECT_GT(scry_mean.r, scry_mean.g) << "sand around the scried player";
    EXPECT_TRUE(same_pixels(after_image, own_image, 272, 144, 336, 208)) << "the own view after expiresAt";
}

// A fractional world scale draws the atlas filtered, a whole one sharp. The software renderer
// samples triangles unfiltered either way, so the atlas's mode after a world-only pass is read.
TEST(PresentationPixels, FractionalWorldFiltersTheAtlas) {
    const UiShot shot = draw(400, 300, options_with("map", "fixtures/presentation/tiny_map.json"));
    ASSERT_TRUE(shot.frame.layout);
    ASSERT_FALSE(shot.frame.layout->world.integer);
    Frame world = shot.frame;
    world.ui.reset();
    UiPixels& pixels = harness(400, 300);
    for (bool integer : {false, true}) {
        world.layout->world.integer = integer;
        auto drawn = pixels.render(world);
        ASSERT_TRUE(drawn) << drawn.error().text;
        EXPECT_EQ(pixels.atlas_scale_mode(), integer ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR) << integer;
    }
}

}  // namespace
}  // namespace tarnwick::test
