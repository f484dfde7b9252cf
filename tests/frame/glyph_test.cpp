// The glyph set of the project's UI font, the shelf packer and the font metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/text.hpp"

namespace tarnwick {
namespace {

// Reads the whole file in binary mode, so no byte is translated. A file that fails to open gives
// an empty vector, not an error, and the loader then has to refuse it.
std::vector<std::uint8_t> project_font() {
    std::ifstream in(TARNWICK_SOURCE_DIR "/assets/fonts/VT323-Regular.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the font once, on the first call, and hands the same set to later callers. A failed load
// is reported in whichever test calls first and leaves an empty set behind, so the error value is
// never dereferenced.
const GlyphSet& font() {
    static const GlyphSet set = [] {
        const auto bytes = project_font();
        auto s = load_glyph_set(bytes);
        EXPECT_TRUE(s) << s.error().text;
        return s ? std::move(*s) : GlyphSet{};
    }();
    return set;
}

TEST(GlyphSet, ProjectFontGivesEveryCharacterOfTheSet) {
    const GlyphSet& set = font();
    EXPECT_EQ(set.glyphs.size(), 156u);
    ASSERT_EQ(glyph_set_characters().size(), 156u);
    EXPECT_EQ(glyph_set_characters()[153], U'…');
    EXPECT_EQ(glyph_set_characters()[154], U'–');
    EXPECT_EQ(glyph_set_characters()[155], U'—');
    EXPECT_EQ(set.width, 1024u);
    ASSERT_GT(set.height, 0u);
    // x & (x - 1) clears the lowest set bit: 128 & 127 is 0, but 96 & 95 is 64. Zero would pass as
    // well, hence the check for a height above 0 first.
    EXPECT_EQ(set.height & (set.height - 1), 0u) << "a power of two";
    EXPECT_EQ(set.pixels.size(), std::size_t{set.width} * set.height * 4);
    for (char32_t c : glyph_set_characters()) EXPECT_TRUE(set.glyphs.contains(c)) << std::uint32_t(c);

    // These compare addresses: the fallback must be the very entry stored for "?", not an equal
    // copy.
    EXPECT_EQ(glyph_lookup(set, U'Ω'), glyph_lookup(set, U'?')) << "outside the set draws \"?\"";
    EXPECT_EQ(glyph_lookup(set, kInvalidChar), glyph_lookup(set, U'?'));
    EXPECT_NE(glyph_lookup(set, U'é'), glyph_lookup(set, U'?'));
    for (char32_t dash : {U'–', U'—'}) {
        const Glyph* g = glyph_lookup(set, dash);
        ASSERT_NE(g, nullptr);
        EXPECT_NE(g, glyph_lookup(set, U'?')) << std::uint32_t(dash);
        EXPECT_GT(g->w, 0) << std::uint32_t(dash);
        EXPECT_GT(g->h, 0) << std::uint32_t(dash);
    }
    // With no "?" entry to fall back on, the lookup gives null, so callers must be ready for it.
    EXPECT_EQ(glyph_lookup(GlyphSet{}, U'a'), nullptr);

    const Glyph& space = set.glyphs.at(U' ');
    EXPECT_EQ(space.w, 0);
    EXPECT_EQ(space.h, 0);
    EXPECT_GT(space.advance, 0) << "the space draws nothing but moves the pen";

    const Glyph& h = set.glyphs.at(U'H');
    // Offsets run downward from the capital top: a glyph at 0 with the height of H ends on the
    // baseline, and a larger sum of off_y and body_h reaches below it.
    EXPECT_FLOAT_EQ(h.off_y, 0) << "H's top is the capital top";
    EXPECT_FLOAT_EQ(set.cap_height, h.body_h) << "H sits on the baseline";
    // The atlas rectangle is six times the body size, so a glyph 30 pixels wide in the atlas has a
    // body_w of 5.
    EXPECT_FLOAT_EQ(h.body_w, h.w / 6);
    EXPECT_GT(set.line_height, set.cap_height);
    EXPECT_GT(set.glyphs.at(U'g').off_y + set.glyphs.at(U'g').body_h, set.cap_height) << "descender below the baseline";
}

TEST(GlyphSet, AtlasHoldsWhiteCoverageInsideGlyphRectanglesOnly) {
    const GlyphSet& set = font();
    // One flag per pixel in row order, so index i here matches the four bytes from i * 4 in the
    // pixel data.
    std::vector<bool> covered(std::size_t{set.width} * set.height, false);
    for (const auto& [ch, g] : set.glyphs) {
        for (std::uint32_t y = std::uint32_t(g.y); y < std::uint32_t(g.y + g.h); ++y) {
            for (std::uint32_t x = std::uint32_t(g.x); x < std::uint32_t(g.x + g.w); ++x) {
                covered[std::size_t{y} * set.width + x] = true;
            }
        }
    }
    std::size_t lit = 0;
    for (std::size_t i = 0; i < covered.size(); ++i) {
        const std::uint8_t* p = set.pixels.data() + i * 4;
        if (covered[i]) {
            // Colour is white even where alpha is 0 inside a rectangle; coverage lives in alpha
            // alone.
            ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << i;
            lit += p[3] > 0;
        } else {
            ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << "outside every glyph: " << i;
        }
    }
    // Without this bound, an atlas with alpha 0 everywhere would pass the loop above.
    EXPECT_GT(lit, 1000u);
}

TEST(GlyphSet, MetricsObjectForTheScripts) {
    const JsonValue m = font_metrics_json(font());
    ASSERT_TRUE(m.is_object());
    EXPECT_EQ(*m.find("size"), JsonValue(12.5));
    const JsonObject* adv = m.find("advances")->get_object();
    ASSERT_NE(adv, nullptr);
    EXPECT_EQ(adv->size(), 156u);
    ASSERT_NE(adv->find("ç"), nullptr);
    ASSERT_NE(adv->find("…"), nullptr);
    ASSERT_NE(adv->find("↓"), nullptr);
    ASSERT_NE(adv->find("–"), nullptr);
    ASSERT_NE(adv->find("—"), nullptr);
    for (const JsonMember& member : *adv) {
        // A float widened to double fails here: 0.1f becomes 0.10000000149, which rounds to 0.1
        // and no longer equals itself.
        const double v = *member.value.get_number();
        // Two decimals at most, written as the shortest decimal of the 32-bit value.
        EXPECT_EQ(std::round(v * 100) / 100, v) << member.key;
    }
    const double cap = *m.find("capHeight")->get_number();
    EXPECT_EQ(cap, std::stod(write_json(*m.find("capHeight")))) << "a plain decimal, not a widened float";
    // Narrowing must give back the exact float, so the short decimal may lose nothing.
    EXPECT_EQ(static_cast<float>(cap), font().cap_height);
    EXPECT_EQ(static_cast<float>(*m.find("lineHeight")->get_number()), font().line_height);
}

TEST(GlyphSet, BrokenFontBytesAreRefused) {
    const auto bytes = project_font();
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'},
        {bytes.begin(), bytes.begin() + 400},
    };
    for (const auto& c : cases) {
        auto s = load_glyph_set(c);
        ASSERT_FALSE(s) << c.size();
        // rfind with position 0 can match only at the start, so this is a prefix test; the words
        // after the prefix are left open.
        EXPECT_EQ(s.error().text.rfind("fonte inválida: ", 0), 0u) << s.error().text;
    }
}

TEST(GlyphPacker, Shelves) {
    struct Case {
        const char* name;
        std::vector<GlyphSize> sizes;
        std::vector<GlyphPlace> places;
        std::uint32_t height;
    };
    // Glyphs start at (1, 1) with a gap of one pixel. After a width of 1000 the next x is 1 + 1000
    // + 1 = 1002; adding 21 gives 1023 and stays, adding 22 gives 1024 and moves to y = 1 + 10 + 1
    // = 12. The height is the last row's y plus its tallest glyph plus 1, raised to a power of
    // two: 1 + 62 + 1 = 64 fits 64, while 1 + 63 + 1 = 65 needs 128.
    const Case cases[] = {
        {"x + w = 1023 stays on the row", {{1000, 10}, {21, 12}}, {{1, 1}, {1002, 1}}, 16},
        {"x + w = 1024 opens a row", {{1000, 10}, {22, 12}}, {{1, 1}, {1, 12}}, 32},
        {"zero-size glyphs take a column", {{0, 0}, {0, 0}, {3, 3}}, {{1, 1}, {2, 1}, {3, 1}}, 8},
        {"a used height of 64 rows needs 128", {{5, 63}}, {{1, 1}}, 128},
        {"63 used rows fit 64", {{5, 62}}, {{1, 1}}, 64},
        {"a 1022-wide glyph fits", {{1022, 4}}, {{1, 1}}, 8},
        {"the row height is the tallest glyph", {{500, 4}, {500, 9}, {100, 1}}, {{1, 1}, {502, 1}, {1, 11}}, 16},
        {"4094 rows fit", {{5, 4094}}, {{1, 1}}, 4096},
        {"nothing", {}, {}, 2},
    };
    for (const Case& c : cases) {
        auto p = pack_glyph_shelves(c.sizes);
        ASSERT_TRUE(p) << c.name << ": " << p.error().text;
        ASSERT_EQ(p->places.size(), c.places.size()) << c.name;
        for (std::size_t i = 0; i < c.places.size(); ++i) {
            EXPECT_EQ(p->places[i].x, c.places[i].x) << c.name << " #" << i;
            EXPECT_EQ(p->places[i].y, c.places[i].y) << c.name << " #" << i;
        }
        EXPECT_EQ(p->height, c.height) << c.name;
    }

    struct Bad {
        const char* name;
        std::vector<GlyphSize> sizes;
        const char* want;
    };
    // The limits from the other side: 1 + 1023 reaches 1024 even on an empty row, and 1 + 4095 + 1
    // = 4097 passes 4096. In the last row each glyph needs its own shelf of 21 rows, so 300 of
    // them need about 6300.
    const Bad bad[] = {
        {"a 1023-wide glyph", {{1023, 1}}, "fonte inválida: glifo maior que o atlas"},
        {"4095 rows", {{5, 4095}}, "fonte inválida: atlas de glifos grande demais"},
        {"rows summing past 4096", std::vector<GlyphSize>(300, {1000, 20}), "fonte inválida: atlas de glifos grande demais"},
    };
    for (const Bad& b : bad) {
        auto p = pack_glyph_shelves(b.sizes);
        ASSERT_FALSE(p) << b.name;
        EXPECT_EQ(p.error().text, b.want) << b.name;
    }
}

}  // namespace
}  // namespace tarnwick
