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

}  // namespace
}  // namespace tarnwick::test
