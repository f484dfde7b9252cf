/*
 * Compares the names of the modules embedded in the program with a fixed list, in both directions,
 * so that a module dropped from the build and one added without being listed both fail. The names
 * from embedded_modules() go into a sorted set, the list is looked up in that set, and then the
 * set is looked up in the list. Differences are gathered as text rather than asserted one by one,
 * so a failure names every module concerned at once. A last comparison of sizes covers what the
 * two lookups can't see.
 */
#include "runtime/embedded.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {
namespace {

// Every script module the client ships, in byte order.
constexpr std::array<std::string_view, 139> kModules = {
    "core.affixes",
    "core.ai.path",
    "core.ai.prng",
    "core.animated_text",
    "core.autowalk",
    "core.battle",
    "core.bestiary",
    "core.blood",
    "core.boss",
    "core.catalog",
    "core.chat",
    "core.combat",
    "core.constants",
    "core.corpses",
    "core.crafting",
    "core.crafting_catalog",
    "core.crafting_validation",
    "core.creature_ai",
    "core.creatures",
    "core.creatures.geometry",
    "core.data.entities",
    "core.data.entities.apply",
    "core.data.entities.coerce",
    "core.data.entities.groups",
    "core.data.entities.labels",
    "core.data.entities.lookup",
    "core.data.entities.patterns",
    "core.data.entities.schema",
    "core.data.labels",
    "core.data.labels.catalog",
    "core.data.labels.lang",
    "core.data.labels.slice",
    "core.data.labels.tokens",
    "core.data.labels.words",
    "core.data.pack.classify",
    "core.data.pack.transitions",
    "core.data.pack_category",
    "core.flasks",
    "core.hazards",
    "core.inventory",
    "core.item_compare",
    "core.item_lab",
    "core.item_lab_character",
    "core.item_lab_combat",
    "core.item_lab_craft",
    "core.item_lab_import",
    "core.item_lab_loot",
    "core.item_lab_recipes",
    "core.item_lab_sheet",
    "core.item_lab_state",
    "core.item_lab_validation",
    "core.items",
    "core.level",
    "core.lighting",
    "core.look",
    "core.loot",
    "core.map.autoborder",
    "core.map.borders.bits",
    "core.map.borders.brush",
    "core.map.builder",
    "core.map.cities",
    "core.map.codec.document",
    "core.map.codec.guards",
    "core.map.doors",
    "core.map.elements",
    "core.map.elements.common",
    "core.map.elements.ground",
    "core.map.elements.item_catalog",
    "core.map.elements.items",
    "core.map.elements.orientation",
    "core.map.elements.rules",
    "core.map.elements.state",
    "core.map.elements.walls",
    "core.map.format",
    "core.map.passage_decay",
    "core.map.tile",
    "core.map.use",
    "core.map.validation",
    "core.map.world",
    "core.monster_speech",
    "core.monster_spells",
    "core.monsters",
    "core.movement",
    "core.movement.senses",
    "core.movement_timing",
    "core.orbs",
    "core.party",
    "core.player_spells",
    "core.position",
    "core.progression",
    "core.realm",
    "core.realm_host",
    "core.session",
    "core.simulation",
    "core.uniques",
    "core.util",
    "core.visibility",
    "editor.document.base",
    "editor.document.paint",
    "editor.document.query",
    "editor.document.variants",
    "editor.map_document",
    "view.animation",
    "view.app",
    "view.appearance",
    "view.chat",
    "view.client",
    "view.effects",
    "view.floor_depth",
    "view.floor_transition",
    "view.geometry",
    "view.information",
    "view.item_gallery",
    "view.layout",
    "view.light",
    "view.motion",
    "view.scene",
    "view.screen_effects",
    "view.settings",
    "view.sprite_uv",
    "view.ui.announcement",
    "view.ui.bestiary_panel",
    "view.ui.chat_layout",
    "view.ui.chat_panel",
    "view.ui.city_title",
    "view.ui.hotbar",
    "view.ui.hud",
    "view.ui.inventory",
    "view.ui.itemview",
    "view.ui.kit",
    "view.ui.login_art",
    "view.ui.loot",
    "view.ui.minimap",
    "view.ui.pixel_art",
    "view.ui.player_bars",
    "view.ui.screens",
    "view.ui.settings_panel",
    "view.ui.spell_panel",
    "view.ui.theme",
};

// A module added or removed needs its line in kModules and the array's size of 139 changed
// together: too many names do not compile, and too few leave empty names at the end.
TEST(ModuleCount, ExactlyTheShippedModulesAreEmbedded) {
    // std::less<> lets contains() below take a string_view without building a string for each
    // lookup.
    std::set<std::string, std::less<>> embedded;
    // The set keeps one copy of a name, so what is compared is distinct names, not the number of
    // embedded entries.
    for (const auto& m : embedded_modules()) embedded.emplace(m.name);
    std::string missing, extra;
    for (auto name : kModules) {
        if (!embedded.contains(name)) missing += std::string(" ") + std::string(name);
    }
    // These views point into string literals, which outlive the test, so no text is copied.
    std::set<std::string_view> listed(kModules.begin(), kModules.end());
    for (const auto& name : embedded) {
        if (!listed.contains(name)) extra += " " + name;
    }
    EXPECT_EQ(missing, "") << "missing modules";
    EXPECT_EQ(extra, "") << "modules nobody listed";
    // With both texts empty the two sets are equal, so this then fails only when kModules repeats
    // a name: 139 entries with one duplicate make 138 distinct names.
    EXPECT_EQ(embedded.size(), kModules.size());
}

}  // namespace
}  // namespace tarnwick
