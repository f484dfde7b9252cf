// The UI font as a glyph atlas: rasterised once at start, looked up per character when
// drawing, and measured by the scripts through the font metrics object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/error.hpp"
#include "json.hpp"

namespace tarnwick {

// Raster size of the atlas and the body unit: metrics are in 1/6 of a raster pixel.
inline constexpr unsigned kGlyphPixelSize = 75;
inline constexpr float kGlyphBodyUnit = 6.0f;
inline constexpr std::uint32_t kGlyphAtlasWidth = 1024;
inline constexpr std::uint32_t kGlyphAtlasMaxHeight = 4096;

struct Glyph {
    // Rectangle in the atlas, raster pixels.
    float x = 0, y = 0, w = 0, h = 0;
    // Body units: left offset from the pen, distance from the capital top down to the
    // bitmap top, bitmap size, pen advance.
    float off_x = 0, off_y = 0, body_w = 0, body_h = 0, advance = 0;
    // For drawing at small sizes: the bitmap's inked columns ink_x0..ink_x1 and rows
    // ink_y0..ink_y1 (raster pixels from its top left; none when ink_x1 is not past ink_x0),
    // and the whole-pixel widths of that ink that keep every stroke and gap (bit n: n pixels).
    float ink_x0 = 0, ink_y0 = 0, ink_x1 = 0, ink_y1 = 0;
    std::uint32_t kept_widths = 0;
};

struct GlyphSet {
    std::vector<std::uint8_t> pixels;  // RGBA, width x height x 4, top row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unordered_map<char32_t, Glyph> glyphs;
    float cap_height = 0;
    float line_height = 0;
};

// The characters of the set, in atlas order: U+0020..U+007E, then the accented letters
// and symbols the interface writes.
std::span<const char32_t> glyph_set_characters();

// Shelf packing into a 1024-pixel-wide atlas with a one-pixel gutter, one glyph at a time
// in set order. A glyph fits a row only while x + w < 1024; placing fails when a glyph can
// never fit a row or the atlas would pass 4096 rows.
struct GlyphSize {
    std::uint32_t w = 0, h = 0;
};
struct GlyphPlace {
    std::uint32_t x = 0, y = 0;
};
class ShelfPacker {
public:
    std::expected<GlyphPlace, Error> place(GlyphSize size);
    // Rows the atlas needs for what was placed: a power of two.
    std::uint32_t height() const;

private:
    std::uint64_t x_ = 1, y_ = 1, row_ = 0;
};
struct ShelfPacking {
    std::vector<GlyphPlace> places;  // top-left corner of each glyph, in input order
    std::uint32_t height = 0;
};
std::expected<ShelfPacking, Error> pack_glyph_shelves(std::span<const GlyphSize> sizes);

// Rasterises the set from TrueType/OpenType bytes. Errors start "fonte inválida: ".
std::expected<GlyphSet, Error> load_glyph_set(std::span<const std::uint8_t> font_bytes);

// The glyph of a character, that of "?" for one outside the set, or null when the set
// holds neither.
const Glyph* glyph_lookup(const GlyphSet& set, char32_t ch);

// {"size", "capHeight", "lineHeight", "advances"} for the scripts to measure text with.
JsonValue font_metrics_json(const GlyphSet& set);

// Reads one character of UTF-8 at `pos` and moves past it. A malformed sequence counts as
// one character, kInvalidChar, and never reads past the end.
inline constexpr char32_t kInvalidChar = 0xFFFFFFFF;
char32_t next_utf8_char(std::string_view text, std::size_t& pos);

}  // namespace tarnwick
