// Font bytes -> glyph set -> metrics and look-ups; every failure must be a "fonte inválida" text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/text.hpp"

// Loads the input as a font and traps when a failure lacks the expected prefix, or when an
// accepted set breaks its atlas, metrics or look-up rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    auto set = load_glyph_set(std::span<const std::uint8_t>(data, size));
    if (!set) {
        if (set.error().text.rfind("fonte inválida: ", 0) != 0) __builtin_trap();
        return 0;
    }
    if (set->width != kGlyphAtlasWidth || set->height > kGlyphAtlasMaxHeight ||
        set->pixels.size() != std::size_t{set->width} * set->height * 4) {
        __builtin_trap();
    }
    for (const auto& [ch, g] : set->glyphs) {
        // Glyphs keep one free pixel at the left, top and right, while the bottom edge may equal
        // the height: x = 1 passes, x = 0 traps.
        if (g.x < 1 || g.y < 1 || g.x + g.w > set->width - 1 || g.y + g.h > set->height) __builtin_trap();
    }
    const JsonValue metrics = font_metrics_json(*set);
    if (!metrics.find("advances")) __builtin_trap();
    if (!glyph_lookup(*set, U'\U0001F600')) __builtin_trap();
    return 0;
}
