#include "engine/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>

#include "utf8.h"

namespace tarnwick {
namespace {

constexpr std::u32string_view kExtraCharacters =
    U"ÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜàáâãäçèéêëìíîïñòóôõöùúûüºª°·•×→←↑↓…–—";

constexpr std::array<char32_t, 95 + kExtraCharacters.size()> make_characters() {
    std::array<char32_t, 95 + kExtraCharacters.size()> out{};
    std::size_t n = 0;
    for (char32_t c = 0x20; c <= 0x7E; ++c) out[n++] = c;
    for (char32_t c : kExtraCharacters) out[n++] = c;
    return out;
}
constexpr auto kCharacters = make_characters();

constexpr std::string_view kInvalidFont = "fonte inválida: ";
// Glyphs of a malicious font can be huge: an outline whose box already breaks the atlas
// limits (with a pixel of rounding each side) is refused before FreeType renders it.
constexpr FT_Pos kMaxOutlineWidth = kGlyphAtlasWidth + 2;
constexpr FT_Pos kMaxOutlineHeight = kGlyphAtlasMaxHeight + 2;

Error font_error(std::string_view what) { return Error{std::string(kInvalidFont) + std::string(what)}; }

Error freetype_error(FT_Error code) {
    if (const char* text = FT_Error_String(code)) return font_error(text);
    return font_error("erro FreeType " + std::to_string(code));
}

struct LibraryDeleter {
    void operator()(FT_Library lib) const noexcept { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

struct RasterGlyph {
    std::uint32_t w = 0, h = 0;
    int left = 0, top = 0;  // bitmap_left; bitmap_top = ymin + rows
    double advance = 0;     // raster pixels
    std::vector<std::uint8_t> coverage;  // w x h, top row first
};

std::expected<RasterGlyph, Error> rasterise(FT_Face face, char32_t ch) {
    const FT_UInt index = FT_Get_Char_Index(face, ch);
    // Loading the outline first lets an absurd glyph be refused before it is rendered;
    // rendering it afterwards is what FT_LOAD_RENDER would do.
    if (FT_Error err = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
        return std::unexpected(freetype_error(err));
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if ((box.xMax - box.xMin) / 64 > kMaxOutlineWidth) {
            return std::unexpected(font_error("glifo maior que o atlas"));
        }
        if ((box.yMax - box.yMin) / 64 > kMaxOutlineHeight) {
            return std::unexpected(font_error("atlas de glifos grande demais"));
        }
    }
    if (FT_Error err = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
        return std::unexpected(freetype_error(err));
    }
    const FT_Bitmap& bm = slot->bitmap;
    RasterGlyph g;
    g.w = bm.width;
    g.h = bm.rows;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = static_cast<double>(slot->linearHoriAdvance) / 65536.0;
    if (g.w > 0 && g.h > 0) {
        const unsigned pitch = static_cast<unsigned>(bm.pitch < 0 ? -bm.pitch : bm.pitch);
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.buffer == nullptr || pitch < g.w) {
            return std::unexpected(font_error("formato de glifo não suportado"));
        }
        if (g.w > kGlyphAtlasWidth - 2) return std::unexpected(font_error("glifo maior que o atlas"));
        if (g.h > kGlyphAtlasMaxHeight) return std::unexpected(font_error("atlas de glifos grande demais"));
        g.coverage.resize(static_cast<std::size_t>(g.w) * g.h);
        for (std::uint32_t i = 0; i < g.h; ++i) {
            // A negative pitch stores the rows bottom up from the start of the buffer.
            const std::size_t row = bm.pitch < 0 ? g.h - 1 - i : i;
            std::copy_n(bm.buffer + row * pitch, g.w, g.coverage.data() + static_cast<std::size_t>(i) * g.w);
        }
    }
    return g;
}

// Coverage from which a raster pixel is ink.
constexpr std::uint8_t kInk = 128;
// Gaps narrower than two thirds of a body unit are the notches where a pixel font's strokes
// meet, not gaps between strokes: drawn small, they may close.
constexpr std::size_t kDetailGap = 4;

// The runs of ink in a row of cells, a gap narrower than `close` joining the runs beside it.
template <typename Lit>
int ink_runs(std::size_t n, std::size_t close, Lit lit) {
    int runs = 0;
    std::size_t gap = close;  // before the first ink, any gap counts
    for (std::size_t i = 0; i < n; ++i) {
        if (!lit(i)) {
            ++gap;
            continue;
        }
        if (gap >= close) ++runs;
        gap = 0;
    }
    return runs;
}

// The ink's box and the whole-pixel widths that keep its strokes: drawn `width` pixels wide,
// each pixel samples the row at its centre between the texel centres beside it, as a linear
// filter does, and every row must show at least the runs of ink the raster row has.
void find_ink(Glyph& g, const RasterGlyph& r) {
    const auto at = [&r](std::uint32_t x, std::uint32_t y) { return r.coverage[static_cast<std::size_t>(y) * r.w + x]; };
    std::uint32_t x0 = r.w, y0 = r.h, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < r.h; ++y) {
        for (std::uint32_t x = 0; x < r.w; ++x) {
            if (at(x, y) < kInk) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0) return;
    g.ink_x0 = static_cast<float>(x0);
    g.ink_x1 = static_cast<float>(x1);
    g.ink_y0 = static_cast<float>(y0);
    g.ink_y1 = static_cast<float>(y1);
    const std::uint32_t ink_w = x1 - x0;
    std::vector<int> need(r.h);
    for (std::uint32_t y = y0; y < y1; ++y) {
        need[y] = ink_runs(ink_w, kDetailGap, [&](std::size_t i) { return at(x0 + static_cast<std::uint32_t>(i), y) >= kInk; });
    }
    const auto sample = [&](double x, std::uint32_t y) {
        const double fx = x - 0.5, left = std::floor(fx), a = fx - left;
        const auto texel = [&](double xi) { return xi < 0 || xi >= r.w ? 0.0 : at(static_cast<std::uint32_t>(xi), y); };
        return (1 - a) * texel(left) + a * texel(left + 1);
    };
    for (std::uint32_t width = 1; width < 32 && width <= ink_w; ++width) {
        const double step = static_cast<double>(ink_w) / width;
        bool kept = true;
        for (std::uint32_t y = y0; y < y1 && kept; ++y) {
            kept = ink_runs(width, 1, [&](std::size_t k) { return sample(x0 + (k + 0.5) * step, y) >= kInk; }) >= need[y];
        }
        if (kept) g.kept_widths |= std::uint32_t{1} << width;
    }
}

// The value a script should see for a 32-bit metric: the double of its shortest decimal.
double script_metric(float value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    double out = value;
    if (ec == std::errc()) std::from_chars(buf, end, out);
    return out;
}

}  // namespace

std::span<const char32_t> glyph_set_characters() { return kCharacters; }

std::expected<GlyphPlace, Error> ShelfPacker::place(GlyphSize s) {
    if (s.w > kGlyphAtlasWidth - 2) return std::unexpected(font_error("glifo maior que o atlas"));
    if (x_ + s.w >= kGlyphAtlasWidth) {
        y_ += row_ + 1;
        x_ = 1;
        row_ = s.h;
    } else {
        row_ = std::max<std::uint64_t>(row_, s.h);
    }
    if (y_ + row_ + 1 > kGlyphAtlasMaxHeight) return std::unexpected(font_error("atlas de glifos grande demais"));
    const GlyphPlace at{static_cast<std::uint32_t>(x_), static_cast<std::uint32_t>(y_)};
    x_ += s.w + 1;
    return at;
}

std::uint32_t ShelfPacker::height() const {
    // The row after the last shelf must fit too.
    const std::uint64_t used = y_ + row_ + 1;
    std::uint32_t height = 1;
    while (height < used) height *= 2;
    return height;
}

std::expected<ShelfPacking, Error> pack_glyph_shelves(std::span<const GlyphSize> sizes) {
    ShelfPacker packer;
    ShelfPacking out;
    out.places.reserve(sizes.size());
    for (const GlyphSize& s : sizes) {
        auto at = packer.place(s);
        if (!at) return std::unexpected(at.error());
        out.places.push_back(*at);
    }
    out.height = packer.height();
    return out;
}

std::expected<GlyphSet, Error> load_glyph_set(std::span<const std::uint8_t> font_bytes) {
    FT_Library raw_lib = nullptr;
    if (FT_Error err = FT_Init_FreeType(&raw_lib)) return std::unexpected(freetype_error(err));
    LibraryPtr lib(raw_lib);

    FT_Face raw_face = nullptr;
    if (FT_Error err = FT_New_Memory_Face(lib.get(), font_bytes.data(),
                                          static_cast<FT_Long>(font_bytes.size()), 0, &raw_face)) {
        return std::unexpected(freetype_error(err));
    }
    FacePtr face(raw_face);
    // Every metric divides by it; zero would make the line height infinite.
    if (face->units_per_EM == 0) return std::unexpected(font_error("métricas da fonte inválidas"));
    if (FT_Error err = FT_Set_Pixel_Sizes(face.get(), 0, kGlyphPixelSize)) {
        return std::unexpected(freetype_error(err));
    }

    // Placing each glyph as it is rasterised stops a font whose glyphs cannot fit before
    // their bitmaps add up: what was kept always fits in the atlas.
    std::vector<RasterGlyph> raster;
    raster.reserve(kCharacters.size());
    std::vector<GlyphPlace> places;
    places.reserve(kCharacters.size());
    ShelfPacker packer;
    int cap_top = 0;
    for (char32_t ch : kCharacters) {
        auto g = rasterise(face.get(), ch);
        if (!g) return std::unexpected(g.error());
        auto at = packer.place({g->w, g->h});
        if (!at) return std::unexpected(at.error());
        if (ch == U'H') cap_top = g->top;
        places.push_back(*at);
        raster.push_back(std::move(*g));
    }

    GlyphSet set;
    set.width = kGlyphAtlasWidth;
    set.height = packer.height();
    set.pixels.assign(static_cast<std::size_t>(set.width) * set.height * 4, 0);
    set.glyphs.reserve(kCharacters.size());
    for (std::size_t k = 0; k < kCharacters.size(); ++k) {
        const RasterGlyph& r = raster[k];
        const GlyphPlace place = places[k];
        for (std::uint32_t i = 0; i < r.h; ++i) {
            std::uint8_t* dst = set.pixels.data() + ((static_cast<std::size_t>(place.y) + i) * set.width + place.x) * 4;
            const std::uint8_t* src = r.coverage.data() + static_cast<std::size_t>(i) * r.w;
            for (std::uint32_t j = 0; j < r.w; ++j) {
                dst[j * 4 + 0] = 255;
                dst[j * 4 + 1] = 255;
                dst[j * 4 + 2] = 255;
                dst[j * 4 + 3] = src[j];
            }
        }
        Glyph g;
        g.x = static_cast<float>(place.x);
        g.y = static_cast<float>(place.y);
        g.w = static_cast<float>(r.w);
        g.h = static_cast<float>(r.h);
        g.off_x = static_cast<float>(r.left) / kGlyphBodyUnit;
        g.off_y = static_cast<float>(cap_top - r.top) / kGlyphBodyUnit;
        g.body_w = static_cast<float>(r.w) / kGlyphBodyUnit;
        g.body_h = static_cast<float>(r.h) / kGlyphBodyUnit;
        g.advance = static_cast<float>(r.advance / kGlyphBodyUnit);
        find_ink(g, r);
        set.glyphs.emplace(kCharacters[k], g);
    }
    set.cap_height = static_cast<float>(cap_top) / kGlyphBodyUnit;

    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face.get(), FT_SFNT_HHEA))) {
        const double units = static_cast<double>(hhea->Ascender) - hhea->Descender + hhea->Line_Gap;
        set.line_height = static_cast<float>(units * kGlyphPixelSize / face->units_per_EM / kGlyphBodyUnit);
    } else {
        set.line_height = 16.25f;
    }
    return set;
}

const Glyph* glyph_lookup(const GlyphSet& set, char32_t ch) {
    if (auto it = set.glyphs.find(ch); it != set.glyphs.end()) return &it->second;
    if (auto it = set.glyphs.find(U'?'); it != set.glyphs.end()) return &it->second;
    return nullptr;
}

JsonValue font_metrics_json(const GlyphSet& set) {
    JsonObject advances;
    std::string key;
    for (char32_t ch : kCharacters) {
        auto it = set.glyphs.find(ch);
        if (it == set.glyphs.end()) continue;
        const float rounded = std::round(it->second.advance * 100.0f) / 100.0f;
        if (!std::isfinite(rounded)) continue;
        key.clear();
        protocol::append_utf8(key, ch);
        advances.set(key, JsonValue(script_metric(rounded)));
    }
    JsonObject out;
    out.set("size", JsonValue(12.5));
    if (std::isfinite(set.cap_height)) out.set("capHeight", JsonValue(script_metric(set.cap_height)));
    if (std::isfinite(set.line_height)) out.set("lineHeight", JsonValue(script_metric(set.line_height)));
    out.set("advances", JsonValue(std::move(advances)));
    return JsonValue(std::move(out));
}

char32_t next_utf8_char(std::string_view text, std::size_t& pos) {
    const protocol::CodePoint c = protocol::decode_utf8(text, pos);
    pos += c.length;
    return c.valid ? c.value : kInvalidChar;
}

}  // namespace tarnwick
