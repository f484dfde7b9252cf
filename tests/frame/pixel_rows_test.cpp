// The CPU's blend, modulated blend and multiply rows: the pixel-at-a-time path alone, and a whole
// row (four at a time, then that path for the rest) at widths that are not a multiple of four.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/pixel_rows.hpp"

namespace tarnwick {
namespace {

// RGBA bytes in memory order, as the atlas and the light hold them.
std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Copying the bytes keeps red first in memory whatever the machine's byte order, where
    // shifting them into a number would not. The output is a plain number with red in bits 16 to
    // 23, so on a little-endian machine rgba(10, 20, 30, 255) reads as 0xff1e140a and its opaque
    // blend is expected as 0x000a141e: red and blue trade places on the way.
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

// The rounding both follow is SDL's: s * d / 255 to the nearest, 127.5 up (200 * 128 / 255 = 100.4
// gives 100, 255 * 128 / 255 gives 128).
struct Case {
    const char* name;
    std::uint32_t source;  // a texel to blend, or the light
    std::uint32_t below;   // the output pixel, XRGB8888
    // Compared as a whole number, so the top byte counts too; each case expects it to be 0, even
    // over a pixel that starts with 0xff there.
    std::uint32_t want;
};

const Case kBlends[] = {
    {"an opaque texel replaces the pixel, its unused byte clear", rgba(10, 20, 30, 255), 0xff445566, 0x000a141e},
    {"a clear texel leaves the pixel", rgba(10, 20, 30, 0), 0x00112233, 0x00112233},
    {"half alpha over black is the colour premultiplied", rgba(200, 100, 0, 128), 0x00000000, 0x00643200},
    {"half alpha over white", rgba(0, 0, 0, 128), 0x00ffffff, 0x007f7f7f},
};

const Case kModulates[] = {
    {"white light leaves the world", rgba(255, 255, 255, 255), 0x00123456, 0x00123456},
    {"black light blackens it and clears the unused byte", rgba(0, 0, 0, 255), 0xff123456, 0x00000000},
    {"half light halves each channel, rounded", rgba(128, 128, 128, 0), 0x00ff6401, 0x00803200},
    {"each channel by its own", rgba(255, 0, 128, 255), 0x00ffffff, 0x00ff0080},
};

// A texel modulated by a colour, then blended as blend_row blends it.
struct ModulatedCase {
    const char* name;
    std::uint32_t texel, modulate, below, want;
};

// The modulate's alpha scales the texel's before the blend. In the case rounded twice, alpha is
// 200 * 128 / 255 = 100.4, so 100, and blue is then 10 * 100 / 255 = 3.9, expected as 3.
const ModulatedCase kModulatedBlends[] = {
    {"white leaves the texel as blend_row blends it", rgba(200, 100, 0, 128), rgba(255, 255, 255, 255), 0x00000000,
     0x00643200},
    {"a colour scales each channel before the blend", rgba(255, 255, 255, 255), rgba(200, 100, 50, 255), 0xff102030,
     0x00c86432},
    {"a faded opaque texel blends by the fade", rgba(0, 0, 0, 255), rgba(255, 255, 255, 128), 0x00ffffff, 0x007f7f7f},
    {"colour and fade together, rounded twice", rgba(255, 128, 10, 200), rgba(128, 255, 255, 128), 0x00000000,
     0x00323203},
    {"a clear fade leaves the pixel", rgba(10, 20, 30, 255), rgba(255, 255, 255, 0), 0x00112233, 0x00112233},
};

TEST(PixelRows, BlendAndMultiplyRoundAsSdlDoes) {
    for (const Case& c : kBlends) {
        // No case expects 1, so a function that leaves its output unwritten fails.
        std::uint32_t out = 1;
        blend_row_scalar(&c.source, &c.below, &out, 1);
        EXPECT_EQ(out, c.want) << c.name << ": one at a time";
        // Widths 1 to 9 give no, one and two groups of four, with each remainder from 0 to 3.
        for (int n = 1; n <= 9; ++n) {
            const std::vector<std::uint32_t> texels(n, c.source), under(n, c.below);
            std::vector<std::uint32_t> row(n, 1);
            blend_row(texels.data(), under.data(), row.data(), n);
            for (int x = 0; x < n; ++x) EXPECT_EQ(row[x], c.want) << c.name << ": pixel " << x << " of " << n;
        }
    }
    for (const ModulatedCase& c : kModulatedBlends) {
        std::uint32_t out = 1;
        blend_modulated_row_scalar(&c.texel, c.modulate, &c.below, &out, 1);
        EXPECT_EQ(out, c.want) << c.name << ": one at a time";
        for (int n = 1; n <= 9; ++n) {
            const std::vector<std::uint32_t> texels(n, c.texel), under(n, c.below);
            std::vector<std::uint32_t> row(n, 1);
            blend_modulated_row(texels.data(), c.modulate, under.data(), row.data(), n);
            for (int x = 0; x < n; ++x) EXPECT_EQ(row[x], c.want) << c.name << ": pixel " << x << " of " << n;
        }
    }
    for (const Case& c : kModulates) {
        // The light goes in as bytes, four to a pixel, while the world and the output are whole
        // pixels.
        const auto* light = reinterpret_cast<const std::uint8_t*>(&c.source);
        std::uint32_t out = 1;
        modulate_row_scalar(light, &c.below, &out, 1);
        EXPECT_EQ(out, c.want) << c.name << ": one at a time";
        for (int n = 1; n <= 9; ++n) {
            const std::vector<std::uint32_t> lights(n, c.source), world(n, c.below);
            std::vector<std::uint32_t> row(n, 1);
            modulate_row(reinterpret_cast<const std::uint8_t*>(lights.data()), world.data(), row.data(), n);
            for (int x = 0; x < n; ++x) EXPECT_EQ(row[x], c.want) << c.name << ": pixel " << x << " of " << n;
        }
    }
}

TEST(PixelRows, WholeRowsMatchThePixelAtATimePath) {
    // The fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
    std::mt19937 random(46);
    for (int n = 1; n <= 13; ++n) {
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint32_t> source(n), below(n), whole(n), single(n);
            for (int x = 0; x < n; ++x) {
                // All 32 bits are random: any alpha, colours larger than their alpha, and noise in
                // the unused byte of the pixel below.
                source[x] = random();
                below[x] = random();
            }
            blend_row(source.data(), below.data(), whole.data(), n);
            blend_row_scalar(source.data(), below.data(), single.data(), n);
            ASSERT_EQ(whole, single) << "blend, " << n << " pixels";
            const std::uint32_t modulate = random();
            blend_modulated_row(source.data(), modulate, below.data(), whole.data(), n);
            blend_modulated_row_scalar(source.data(), modulate, below.data(), single.data(), n);
            ASSERT_EQ(whole, single) << "modulated blend, " << n << " pixels";
            const auto* light = reinterpret_cast<const std::uint8_t*>(source.data());
            modulate_row(light, below.data(), whole.data(), n);
            modulate_row_scalar(light, below.data(), single.data(), n);
            ASSERT_EQ(whole, single) << "multiply, " << n << " pixels";
            // In place, as the output is rewritten.
            std::vector<std::uint32_t> in_place = below;
            // Input and output are the same row here, so each group of pixels must be read before
            // it is written. The result is held against the multiply still in single, which the
            // blend further down overwrites.
            modulate_row(light, in_place.data(), in_place.data(), n);
            ASSERT_EQ(in_place, single) << "multiply in place, " << n << " pixels";
            // The multiply has changed this row, so it starts again from the untouched pixels.
            in_place = below;
            blend_row(source.data(), in_place.data(), in_place.data(), n);
            blend_row_scalar(source.data(), below.data(), single.data(), n);
            ASSERT_EQ(in_place, single) << "blend in place, " << n << " pixels";
        }
    }
}

}  // namespace
}  // namespace tarnwick
