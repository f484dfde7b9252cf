// The committed atlas, its index, the art catalog's sprite names, the login images and the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "content/content_support.hpp"
#include "runtime/embedded.hpp"
#include "engine/text.hpp"
#include "sha256.h"

namespace tarnwick {
namespace {

using namespace content_test;

// Checks the committed art files against each other and against names and sizes fixed in the
// tests. The fixture reloads the atlas index and image for each of its tests and flattens the
// sprites object into rects_, which the geometry checks walk, while name lookups go back to
// index_. The catalog tests collect sprite names recursively, look them up in the same index file,
// and compare the catalog with its embedded copy. The login image and font tests read their own
// files and need no fixture.
struct Rect {
    std::string id;
    std::int64_t x, y, w, h;
};

// The assertions in SetUp are fatal, and GoogleTest skips the test body after a fatal failure
// there. Tests may therefore use index_ and its sprites member without checking them again.
class AtlasIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        index_ = read_json("src/design/assets/atlas.json");
        ASSERT_TRUE(index_.is_object());
        png_ = read_bytes("src/design/assets/atlas.png");
        const JsonValue* sprites = index_.find("sprites");
        ASSERT_TRUE(sprites && sprites->is_object());
        // A sprite that leaves out w or h takes the spriteSize for it, so a plain 16 by 16 sprite
        // needs only x and y. Those two have no such default: a missing one becomes -1, which the
        // rectangle test rejects.
        std::int64_t size = int_of(index_.find("spriteSize"));
        for (const auto& m : *sprites->get_object()) {
            rects_.push_back({m.key, int_of(m.value.find("x")), int_of(m.value.find("y")), int_of(m.value.find("w"), size),
                              int_of(m.value.find("h"), size)});
        }
    }

    bool has_sprite(const std::string& id) const { return index_.find("sprites")->find(id) != nullptr; }

    JsonValue index_;
    std::vector<std::uint8_t> png_;
    std::vector<Rect> rects_;
};

TEST_F(AtlasIndexTest, HeaderMatchesTheImage) {
    EXPECT_EQ(str_of(index_.find("format")), "tarnwick.atlas");
    EXPECT_EQ(int_of(index_.find("version")), 6);
    EXPECT_EQ(int_of(index_.find("spriteSize")), 16);
    EXPECT_EQ(int_of(index_.find("cols")), 64);
    const JsonValue* atlas = index_.find("atlas");
    ASSERT_NE(atlas, nullptr);
    PngHeader h = png_header(png_);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.width, 1024u);
    EXPECT_EQ(h.height, 480u);
    EXPECT_EQ(int_of(atlas->find("width")), h.width);
    EXPECT_EQ(int_of(atlas->find("height")), h.height);
    EXPECT_EQ(str_of(atlas->find("image")), "atlas.png");
    std::int64_t grid = 0;
    // Only sprites of exactly one grid cell are counted. A 48 by 32 sprite adds nothing to count,
    // although it is listed in sprites.
    for (const auto& r : rects_) grid += (r.w == 16 && r.h == 16);
    EXPECT_EQ(int_of(index_.find("count")), grid);
}

TEST_F(AtlasIndexTest, RevisionIsTheImageDigest) {
    // The digest covers the bytes of the PNG file, not its decoded pixels, so saving the same
    // picture with other compression also calls for a new revision in the index.
    auto digest = protocol::sha256(png_);
    std::string hex;
    const char* digits = "0123456789abcdef";
    for (auto b : digest) {
        // High half first, in lower case: the byte 0xA5 becomes "a5".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(str_of(index_.find("atlas")->find("revision")), hex);
}

TEST_F(AtlasIndexTest, RectanglesLieInsideAndNeverOverlap) {
    // One entry for each 16-pixel cell of the 1024 by 480 image, 64 across and 30 down, holding
    // the id of the sprite that covers it. An empty entry is a free cell.
    std::vector<std::string> cell(64 * 30);
    for (const auto& r : rects_) {
        // This has to be fatal: the loops below turn the rectangle into indexes of cell, and one
        // outside the image would index past its end.
        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= 1024 && r.y + r.h <= 480) << r.id;
        ASSERT_TRUE(r.x % 16 == 0 && r.y % 16 == 0 && r.w % 16 == 0 && r.h % 16 == 0) << r.id << " off the grid";
        for (auto y = r.y / 16; y < (r.y + r.h) / 16; ++y) {
            for (auto x = r.x / 16; x < (r.x + r.w) / 16; ++x) {
                // A 48 by 32 sprite at (16, 0) claims columns 1 to 3 of rows 0 and 1, which are
                // entries 1, 2, 3, 65, 66 and 67.
                auto& owner = cell[y * 64 + x];
                EXPECT_TRUE(owner.empty()) << r.id << " overlaps " << owner;
                owner = r.id;
            }
        }
    }
}

TEST_F(AtlasIndexTest, ItemsAndOutfitsNameExistingSprites) {
    for (const auto& m : *index_.find("items")->get_object()) {
        const JsonValue* list = m.value.find("sprites");
        ASSERT_TRUE(list && list->is_array() && !list->get_array()->empty()) << m.key;
        for (const auto& id : *list->get_array()) EXPECT_TRUE(has_sprite(str_of(&id))) << m.key << ": " << str_of(&id);
        // An item without phases counts as having one, so its list must hold exactly one sprite.
        // With more phases frameMs becomes compulsory, since a missing one reads as -1 and fails
        // the check below.
        std::int64_t phases = int_of(m.value.find("phases"), 1);
        EXPECT_EQ(phases, static_cast<std::int64_t>(list->get_array()->size())) << m.key;
        if (phases > 1) EXPECT_GT(int_of(m.value.find("frameMs")), 0) << m.key;
    }
    for (const auto& m : *index_.find("outfits")->get_object()) {
        for (const char* field : {"sprites", "dead"}) {
            const JsonValue* list = m.value.find(field);
            // An outfit may lack either list here; only the names that are present get checked.
            if (!list) continue;
            for (const auto& id : *list->get_array()) EXPECT_TRUE(has_sprite(str_of(&id))) << m.key << ": " << str_of(&id);
        }
    }
}

TEST_F(AtlasIndexTest, OutfitShapes) {
    struct Case {
        const char* outfit;
        std::int64_t phases, w, h;
        // Marks an outfit that must carry an anchor, a size and four dead sprites. For the others
        // an anchor is itself a failure.
        bool large;
    };
    const Case cases[] = {
        {"td_monsters_knight", 2, 16, 16, false},   {"td_monsters_rat", 2, 16, 16, false},
        {"td_monsters_bat", 2, 16, 16, false},      {"td_monsters_wolf", 2, 16, 16, false},
        {"td_monsters_spider", 2, 16, 16, false},   {"td_monsters_skeleton", 2, 16, 16, false},
        {"td_monsters_goblin", 2, 16, 16, false},   {"td_monsters_rat_king", 2, 16, 16, false},
        {"td_monsters_giant_spider", 4, 48, 32, true},
    };
    const JsonValue* outfits = index_.find("outfits");
    for (const auto& c : cases) {
        const JsonValue* o = outfits->find(c.outfit);
        ASSERT_NE(o, nullptr) << c.outfit;
        const JsonArray* patterns = o->find("patterns")->get_array();
        ASSERT_EQ(patterns->size(), 2u) << c.outfit;
        EXPECT_EQ(int_of(&(*patterns)[0]), 4) << c.outfit;
        EXPECT_EQ(int_of(&(*patterns)[1]), 1) << c.outfit;
        EXPECT_EQ(int_of(o->find("phases")), c.phases) << c.outfit;
        EXPECT_EQ(int_of(o->find("offsetY")), 0) << c.outfit;
        const JsonArray* sprites = o->find("sprites")->get_array();
        // Four sprites for each phase, from the 4 by 1 patterns checked above: 8 for the knight
        // with 2 phases, 16 for the giant spider with 4.
        ASSERT_EQ(static_cast<std::int64_t>(sprites->size()), 4 * c.phases) << c.outfit;
        for (const auto& id : *sprites) {
            auto r = std::find_if(rects_.begin(), rects_.end(), [&](const Rect& q) { return q.id == str_of(&id); });
            // Fatal because r is dereferenced next; find_if gives the end iterator for an id
            // without a rectangle.
            ASSERT_NE(r, rects_.end());
            EXPECT_EQ(r->w, c.w) << r->id;
            EXPECT_EQ(r->h, c.h) << r->id;
        }
        EXPECT_EQ(o->find("anchor") != nullptr, c.large) << c.outfit;
        if (c.large) {
            EXPECT_EQ(str_of(o->find("anchor")), "bottom-center");
            const JsonArray* size = o->find("size")->get_array();
            // 3 by 2 agrees with the 48 by 32 pixel sprites when measured in 16-pixel cells.
            EXPECT_EQ(int_of(&(*size)[0]), 3);
            EXPECT_EQ(int_of(&(*size)[1]), 2);
            EXPECT_EQ(o->find("dead")->get_array()->size(), 4u);
        }
    }
}

TEST_F(AtlasIndexTest, SpritesTheCodeNames) {
    // These names are looked up under items, not sprites, so a sprite that exists without an item
    // entry of the same name still fails. The loops below complete the list and must follow any
    // change to the names in use.
    std::vector<std::string> ids = {
        "td_interface_option_blank", "td_interface_option_blank_press", "td_interface_option_magic",
        "td_items_potion_red", "td_items_potion_blue", "td_items_bolt", "td_items_crystal_empty", "td_items_crystal_full",
        "td_items_coins_gold", "td_items_sack_tint",
    };
    for (const char* stage : {"b", "a", "c", "d"}) {
        ids.push_back(std::string("td_world_blood_") + stage);
        ids.push_back(std::string("td_world_blood_") + stage + "_tint");
    }
    for (const char* cls : {"fighter", "archer", "cleric", "druid", "mercenary", "paladin", "rogue", "witch", "wizard", "berserker"}) {
        for (int v = 1; v <= 5; ++v) {
            // Builds names such as td_portrait_fighter_1m; ten classes, five variants and two
            // letters make 100.
            for (const char* sex : {"m", "f"}) ids.push_back(std::string("td_portrait_") + cls + "_" + std::to_string(v) + sex);
        }
    }
    const std::string fx = "tiny_dungeon_fx_";
    for (const char* fam : {"fire", "ice", "acid", "void"}) {
        ids.push_back(fx + fam + "ball");
        // The plain ball name and its eight directions are separate items, for example
        // tiny_dungeon_fx_fireball and tiny_dungeon_fx_fireball_ne.
        for (const char* d : {"n", "ne", "e", "se", "s", "sw", "w", "nw"}) ids.push_back(fx + fam + "ball_" + d);
    }
    const JsonValue* items = index_.find("items");
    for (const auto& id : ids) EXPECT_NE(items->find(id), nullptr) << id;
    // Kept apart from ids because these must also have 4 phases of 100 ms each. Only the names
    // ending in _1 are looked up, such as tiny_dungeon_fx_fireimpact_1.
    std::vector<std::string> animated;
    for (const char* fam : {"fire", "ice", "acid", "void"}) {
        for (const char* k : {"impact", "burn", "spark"}) animated.push_back(fx + fam + k + "_1");
    }
    for (const char* n : {"lightning", "zap", "sparkle", "rain", "smoke", "poison", "bubble", "drip", "bash", "cut", "pierce",
                          "swing", "slash", "slash2"}) {
        animated.push_back(fx + n + "_1");
    }
    for (const auto& id : animated) {
        const JsonValue* it = items->find(id);
        ASSERT_NE(it, nullptr) << id;
        EXPECT_EQ(int_of(it->find("phases")), 4) << id;
        EXPECT_EQ(int_of(it->find("frameMs")), 100) << id;
    }
}

// Every sprite name the art catalog uses is an item of the atlas index.
void collect_sprite_names(const JsonValue& v, const std::string& key, std::set<std::string>& out) {
    // A string counts as a sprite name only if the key it was reached by is listed here. A catalog
    // field that holds sprite names under a new key must be added, or its names go unchecked.
    static const std::set<std::string> fields = {"items", "appearance", "appearanceOpen", "itemsOpen", "directions",
                                                 "openDirections", "preview", "horizontal", "vertical"};
    if (const auto* o = v.get_object()) {
        for (const auto& m : *o) {
            if (m.key == "edges") {
                // The member names inside edges are not in the field list, so the values are taken
                // directly, whatever their keys.
                for (const auto& e : *m.value.get_object()) out.insert(str_of(&e.value));
            } else if (m.key == "variants" && m.value.is_object()) {
                // The keys inside a variants object are not in the field list either, so each
                // value is walked as if it stood under items. An array of variants takes the
                // general branch instead.
                for (const auto& e : *m.value.get_object()) collect_sprite_names(e.value, "items", out);
            } else {
                collect_sprite_names(m.value, m.key, out);
            }
        }
    } else if (const auto* a = v.get_array()) {
        // Elements inherit the key of their array, so each string in "items": ["a", "b"] is
        // collected.
        for (const auto& e : *a) collect_sprite_names(e, key, out);
    } else if (v.is_string() && fields.contains(key)) {
        out.insert(*v.get_string());
    }
}

TEST(ArtCatalogFile, SpriteNamesAreAtlasItems) {
    JsonValue assets = read_json("src/design/assets/catalog.json");
    JsonValue index = read_json("src/design/assets/atlas.json");
    ASSERT_TRUE(assets.is_object() && index.is_object());
    std::set<std::string> names;
    for (const char* section : {"grounds", "walls", "doodads"}) collect_sprite_names(*assets.find("catalog")->find(section), "", names);
    // Guards the loop below, which would pass without checking anything if the walk stopped
    // finding names.
    ASSERT_GT(names.size(), 50u);
    for (const auto& n : names) EXPECT_NE(index.find("items")->find(n), nullptr) << n;
    // Creatures refer to outfits rather than items, so they are left out of the walk above.
    for (const auto& c : *assets.find("catalog")->find("creatures")->get_object()) {
        EXPECT_NE(index.find("outfits")->find(str_of(c.value.find("outfit"))), nullptr) << c.key;
    }
}

TEST(ArtCatalogFile, IsWhatTheClientEmbeds) {
    JsonValue file = read_json("src/design/assets/catalog.json");
    auto embedded = parse_json(embedded_data_catalog());
    ASSERT_TRUE(embedded.has_value());
    // Compares parsed values, so whitespace between tokens makes no difference.
    EXPECT_TRUE(file == *embedded);
}

TEST(LoginImages, NamesAndSizes) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
    };
    const Case cases[] = {
        {"background", 858, 341}, {"btn_dark", 112, 53}, {"btn_dark_hover", 112, 53}, {"btn_red", 112, 53},
        {"btn_red_hover", 112, 53}, {"field", 40, 40}, {"gear", 43, 41}, {"gem", 56, 57}, {"icon_lock", 30, 29},
        {"icon_user", 30, 28}, {"logo", 493, 199}, {"panel", 160, 146}, {"tarnwick_lettering", 121, 45},
        {"tarnwick_logo", 121, 105}, {"tarnwick_mark", 91, 67},
    };
    std::set<std::string> present;
    for (const auto& e : std::filesystem::directory_iterator(source_path("assets/ui/login"))) {
        if (e.path().extension() == ".png") present.insert(e.path().stem().string());
    }
    // Together with the loop below this fixes the exact set: each listed file must be readable,
    // and an equal count leaves no room for an extra PNG.
    EXPECT_EQ(present.size(), std::size(cases));
    for (const auto& c : cases) {
        PngHeader h = png_header(read_bytes(std::string("assets/ui/login/") + c.name + ".png"));
        ASSERT_TRUE(h.ok) << c.name;
        EXPECT_EQ(h.width, c.w) << c.name;
        EXPECT_EQ(h.height, c.h) << c.name;
        EXPECT_EQ(h.bit_depth, 8) << c.name;
        EXPECT_EQ(h.color_type, 6) << c.name << " is not RGBA";
    }
}

TEST(UiFont, GivesAnAdvanceForEveryCharacterOfTheSetWithBothDashes) {
    auto bytes = read_bytes("assets/fonts/VT323-Regular.ttf");
    auto set = load_glyph_set(bytes);
    ASSERT_TRUE(set.has_value()) << set.error().text;
    JsonValue metrics = font_metrics_json(*set);
    const JsonValue* advances = metrics.find("advances");
    ASSERT_NE(advances, nullptr);
    const JsonObject* keys = advances->get_object();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->size(), 156u);
    // An en dash here and an em dash on the next line. They look alike in many editors but are
    // different keys.
    EXPECT_NE(keys->find("–"), nullptr);
    EXPECT_NE(keys->find("—"), nullptr);
}

}  // namespace
}  // namespace tarnwick
