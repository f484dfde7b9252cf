// Seeded hostile calls of every kit primitive and control, then the chat model fed seeded
// random events and drawn: each frame must cross the boundary, decode, validate and render.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/ui_pixels.hpp"

namespace tarnwick::test {
namespace {

TEST(KitProperty, HostileCallsAndRandomChatEventsAlwaysMakeAValidFrame) {
    auto harness = UiPixels::create(480, 352);
    ASSERT_TRUE(harness) << harness.error().text;
    std::size_t drawn = 0;
    // 20 seeds of 25 kit calls: 500 calls, and 20 chat models of 40 events.
    for (int seed = 1; seed <= 20; ++seed) {
        auto options = json_text(R"({"calls":25,"events":40,"seed":)" + std::to_string(seed) + "}");
        ASSERT_TRUE(options) << options.error().text;
        auto shot = (*harness)->call("support.ui_property", "run", std::span<const JsonValue>(&*options, 1));
        ASSERT_TRUE(shot) << "seed " << seed << ": " << shot.error().text;
        ASSERT_TRUE(shot->frame.ui) << "seed " << seed;
        drawn += shot->frame.ui->commands.size();
    }
    // Hostile calls may all be refused on one seed, not on every seed.
    EXPECT_GT(drawn, 0u);
}

}  // namespace
}  // namespace tarnwick::test
