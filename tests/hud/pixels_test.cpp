// HUD scenes through the boundary, frame decoding and validation onto the software renderer,
// read back pixel by pixel (UI scale 1 at 480 x 352, so a UI point is a pixel).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/ui_pixels.hpp"

namespace tarnwick::test {
namespace {

UiPixels& harness() {
    static std::unique_ptr<UiPixels> h;
    if (!h) {
        auto made = UiPixels::create(480, 352);
        if (!made) ADD_FAILURE() << made.error().text;
        h = std::move(*made);
    }
    return *h;
}

// A support.hud_scenes scene; `options` adds the scene's own options.
UiShot scene(const std::string& name, JsonObject options = {}) {
    options.set("name", JsonValue(name));
    options.set("width", JsonValue(480));
    options.set("height", JsonValue(352));
    const JsonValue args[] = {JsonValue(std::move(options))};
    auto shot = harness().call("support.hud_scenes", "scene", args);
    if (!shot) ADD_FAILURE() << name << ": " << shot.error().text;
    return shot ? std::move(*shot) : UiShot{};
}

// `top` at `alpha` over `under`, as the renderer blends.
Rgba over(Rgba top, int alpha, Rgba under) {
    auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 255};
}

const Rgba kBg = UiPixels::kBackground;

bool within(Rgba a, Rgba b, int d) {
    return std::abs(a.r - b.r) <= d && std::abs(a.g - b.g) <= d && std::abs(a.b - b.b) <= d && std::abs(a.a - b.a) <= d;
}

// The face of the hot bar's tooltip panel: void at alpha 246, the edge one point around it.
std::optional<RectCommand> tooltip_face(const UiShot& shot) {
    if (!shot.frame.ui) return std::nullopt;
    for (const Command& c : shot.frame.ui->commands) {
        const auto* r = std::get_if<RectCommand>(&c);
        if (r && r->color == Color{7, 3, 4, 246}) return *r;
    }
    return std::nullopt;
}

TEST(HudPixels, MinimapGrassCrossAndTarget) {
    const UiShot shot = scene("minimap");
    // 480 x 352 points: the minimap is 80 points wide at (393, 7), span 40, the player's cell
    // (column 20) at (433, 47); the target two cells east.
    const int x0 = 480 - 80 - 7, y0 = 7, cx = x0 + 20 * 2, cy = y0 + 20 * 2;
    EXPECT_TRUE(near(shot.image.at(x0 + 3, y0 + 3), Rgba{0, 204, 0, 255}));
    EXPECT_TRUE(near(shot.image.at(cx, cy), Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(near(shot.image.at(cx - 2, cy + 1), Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(near(shot.image.at(cx + 1, cy + 3), Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(near(shot.image.at(cx + 6, cy + 1), Rgba{230, 40, 40, 255}));
}

TEST(HudPixels, FullStatusCardHasBothHealthTones) {
    const UiShot shot = scene("status");
    // The health bar: 112 x 11 at (10, 21); its fill's upper 5 rows light, the rest dark.
    EXPECT_TRUE(near(shot.image.at(14, 23), Rgba{208, 4, 12, 255}));
    EXPECT_TRUE(near(shot.image.at(14, 29), Rgba{128, 4, 10, 255}));
    EXPECT_TRUE(near(shot.image.at(120, 23), Rgba{208, 4, 12, 255}));
}

TEST(HudPixels, ArcFillsFromTheBottom) {
    const UiShot shot = scene("arc");
    // The player's centre is (240, 176) with k 2: radius 48, 48 ring rows, the lower half filled
    // in the health colour of 0.5, the upper half in the track colour.
    const Rgba fill{240, 200, 70, 255};
    const Rgba track = over(Rgba{14, 16, 22, 255}, 215, kBg);
    EXPECT_TRUE(near(shot.image.at(240 - 44, 176 + 20), fill));
    EXPECT_TRUE(near(shot.image.at(240 - 44, 176 - 20), track));
    EXPECT_FALSE(near(shot.image.at(240 - 44, 176 - 20), fill));
}

TEST(HudPixels, DeathTintsTheScreenAndDrawsNoBars) {
    const UiShot shot = scene("dead");
    const Rgba tint = over(Rgba{20, 0, 0, 255}, 150, kBg);
    EXPECT_TRUE(near(shot.image.at(200, 340), tint));
    EXPECT_TRUE(near(shot.image.at(150, 176), tint));
    // No arc: not one rectangle in the arcs' track colour.
    ASSERT_TRUE(shot.frame.ui);
    int track = 0;
    for (const Command& c : shot.frame.ui->commands) {
        if (const auto* r = std::get_if<RectCommand>(&c)) {
            if (r->color == Color{14, 16, 22, 215}) ++track;
        }
    }
    EXPECT_EQ(track, 0);
    const UiShot alive = scene("arc");
    EXPECT_FALSE(near(alive.image.at(150, 176), tint));
}

TEST(HudPixels, SettingsScrim) {
    const UiShot shot = scene("settings");
    EXPECT_TRUE(near(shot.image.at(1, 1), over(Rgba{4, 5, 8, 255}, 150, kBg)));
    EXPECT_TRUE(near(shot.image.at(300, 200), over(Rgba{4, 5, 8, 255}, 150, kBg)) ||
                !near(shot.image.at(300, 200), kBg));
}

TEST(HudPixels, TheFlaskTooltipLiesOverTheChatAndUnderNoConfirmation) {
    const UiShot alone = scene("flask_tip", {{"chat", false}});
    const auto face = tooltip_face(alone);
    ASSERT_TRUE(face);
    const int x0 = static_cast<int>(face->x) - 1, y0 = static_cast<int>(face->y) - 1;
    const int x1 = static_cast<int>(face->x + face->w) + 1, y1 = static_cast<int>(face->y + face->h) + 1;
    // The panel lets 9/255 (face) and 20/255 (edge) of what lies under it through, nothing more.
    const UiShot over_chat = scene("flask_tip");
    int under = 0, changed = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            under += !within(over_chat.image.at(x, y), alone.image.at(x, y), 0);
            changed += !within(over_chat.image.at(x, y), alone.image.at(x, y), 24);
        }
    }
    EXPECT_GT(under, 0) << "the chat panel lies under the tooltip";
    EXPECT_EQ(changed, 0);

    const UiShot confirm = scene("flask_tip", {{"modal", "confirm"}});
    const UiShot confirm_away = scene("flask_tip", {{"modal", "confirm"}, {"hover", false}});
    EXPECT_FALSE(tooltip_face(confirm));
    int tip = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) tip += !near(confirm.image.at(x, y), confirm_away.image.at(x, y));
    }
    EXPECT_EQ(tip, 0) << "tooltip pixels under the confirmation";
}

TEST(HudPixels, PartyLeaderStar) {
    const UiShot shot = scene("party");
    int gold = 0;
    for (int y = 0; y < shot.image.height; ++y) {
        for (int x = 0; x < shot.image.width; ++x) {
            if (near(shot.image.at(x, y), Rgba{224, 168, 74, 255})) ++gold;
        }
    }
    EXPECT_GE(gold, 13);
}

}  // namespace
}  // namespace tarnwick::test
