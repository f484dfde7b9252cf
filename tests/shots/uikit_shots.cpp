// Screenshots of the UI kit, the item views and the chat.
#include "shots/shots.hpp"

namespace {
using tarnwick::Error;
using tarnwick::test::ShotScene;
using tarnwick::test::UiPixels;
using tarnwick::test::UiShot;

// A ui_probe scene whose options also carry the item fixture.
ShotScene items_scene(std::string name, int width, int height, std::string options) {
    // `options` is copied into the lambda, which outlives this call; the empty string fills the
    // scene's own `options`, unused once `draw` is set.
    return ShotScene{"uikit", std::move(name), width, height, "",
                     [options](UiPixels& h) -> std::expected<UiShot, Error> {
                         // The fixture is added under "items" when the scene is drawn, so a
                         // missing file fails that scene and not the registration.
                         auto o = tarnwick::test::with_fixture(options, "items", "fixtures/uikit/items.json");
                         if (!o) return std::unexpected(o.error());
                         return h.scene(*o);
                     }};
}

// Entries ending in {} have no `draw`, so main parses their JSON text and passes it to the
// harness; items_scene entries do that work themselves. The 2x entries double both the window and
// uiScale: 960 x 704 at scale 2 keeps the same 480 x 352 layout as 1x. Where an option text spans
// two raw strings, the compiler joins them, so the comma between members must be inside one of
// them.
TARNWICK_SHOTS(
    ShotScene{"uikit", "kit_sampler_1x", 480, 352, R"({"name":"kit","uiScale":1})", {}},
    ShotScene{"uikit", "kit_sampler_2x", 960, 704,
              R"({"name":"kit","uiScale":2,"pointer":{"x":40,"y":40},"pressed":"b:danger"})", {}},
    items_scene("inventory_held_refused_1x", 480, 352, R"({"name":"inventory"})"),
    items_scene("inventory_held_refused_2x", 960, 704, R"({"name":"inventory","uiScale":2})"),
    items_scene("tooltip_pair_1x", 480, 352,
                R"({"name":"tooltip","item":"rareSword","equipped":"equippedSword","anchor":{"x":60,"y":30}})"),
    items_scene("tooltip_pair_2x", 960, 704,
                R"({"name":"tooltip","uiScale":2,"item":"rareSword","equipped":"equippedSword",)"
                R"("anchor":{"x":60,"y":30}})"),
    items_scene("orb_sheet_1x", 480, 352, R"({"name":"tooltip","item":"orbStack","anchor":{"x":100,"y":20}})"),
    items_scene("loot_1x", 480, 352, R"({"name":"loot"})"),
    items_scene("loot_2x", 960, 704, R"({"name":"loot","uiScale":2})"),
    ShotScene{"uikit", "chat_1x", 480, 352, R"({"name":"chat","age":300})", {}},
    ShotScene{"uikit", "chat_2x", 960, 704, R"({"name":"chat","uiScale":2,"age":300,"focus":true})", {}},
    ShotScene{"uikit", "chat_scrolled_1x", 480, 352, R"({"name":"chat","lines":30,"scroll":6,"age":2600})", {}},
    ShotScene{"uikit", "chat_chip_1x", 480, 352, R"({"name":"chat","collapsed":true,"age":300})", {}},
    ShotScene{"uikit", "chat_logs_1x", 480, 352, R"({"name":"chat","active":"logs","age":300})", {}},
    ShotScene{"uikit", "chat_friends_2x", 960, 704, R"({"name":"chat","uiScale":2,"friends":true,"age":300})", {}});
}  // namespace
