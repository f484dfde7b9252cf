/*
 * Checks PNG decoding on files built in memory. Samples go through make_png and decode_png_bytes,
 * and the result must be 8-bit RGBA whatever the file's colour type, depth or interlacing. Damaged
 * and oversized files must give an error with a text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/assets.hpp"
#include "support/png_fixture.hpp"

namespace tarnwick {
namespace {

using test::make_png;
using test::PngImage;

// A view only: the string has to outlive it. A make_png temporary passed inside the decode call
// does, as it lives to the end of that full expression.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using Pixels = std::vector<std::uint8_t>;

TEST(PngDecode, EveryColourTypeBecomesRgba8) {
    struct Case {
        const char* name;
        PngImage image;
        Pixels want;
    };
    // Small depths are stretched to the full range: 1 of 3 becomes 85 and 8 of 15 becomes 136.
    // Sixteen-bit samples are cut, not rounded, so 0x80FF gives 0x80. The grey tRNS is one 16-bit
    // value, {0, 9}, which makes grey 9 transparent; a palette tRNS may be shorter than the
    // palette, and index 1 then stays opaque.
    const Case cases[] = {
        {"grey 1 bit", {2, 1, 1, 0, false, {1, 0}, {}, {}}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey 2 bits", {2, 1, 2, 0, false, {3, 1}, {}, {}}, {255, 255, 255, 255, 85, 85, 85, 255}},
        {"grey 4 bits", {2, 1, 4, 0, false, {15, 8}, {}, {}}, {255, 255, 255, 255, 136, 136, 136, 255}},
        {"grey 8 bits", {1, 1, 8, 0, false, {77}, {}, {}}, {77, 77, 77, 255}},
        {"grey 16 bits keeps the high byte", {1, 1, 16, 0, false, {0x80FF}, {}, {}}, {0x80, 0x80, 0x80, 255}},
        {"grey with tRNS", {2, 1, 8, 0, false, {9, 10}, {}, {0, 9}}, {9, 9, 9, 0, 10, 10, 10, 255}},
        {"rgb", {1, 1, 8, 2, false, {1, 2, 3}, {}, {}}, {1, 2, 3, 255}},
        {"grey and alpha", {1, 1, 8, 4, false, {50, 60}, {}, {}}, {50, 50, 50, 60}},
        {"palette with tRNS alpha", {2, 1, 8, 3, false, {0, 1}, {10, 20, 30, 40, 50, 60}, {128}},
         {10, 20, 30, 128, 40, 50, 60, 255}},
        {"rgba 16 bits", {1, 1, 16, 6, false, {0x80FF, 0x0100, 0xFFFF, 0x7F00}, {}, {}}, {0x80, 0x01, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        auto img = decode_png_bytes(bytes(make_png(c.image)));
        ASSERT_TRUE(img) << c.name << ": " << img.error().text;
        EXPECT_EQ(img->width, c.image.width) << c.name;
        EXPECT_EQ(img->height, c.image.height) << c.name;
        EXPECT_EQ(img->pixels, c.want) << c.name;
    }
}

TEST(PngDecode, InterlacedGivesThePixelsOfThePlainOne) {
    // Neither 11 nor 9 is a multiple of 8, so the interlacing passes meet incomplete 8x8 blocks at
    // the edges.
    PngImage image{11, 9, 8, 6, false, {}, {}, {}};
    // Steps of 7 modulo 256 give neighbouring samples different values, so misplaced pixels show.
    for (std::uint32_t i = 0; i < image.width * image.height * 4; ++i) image.samples.push_back(static_cast<std::uint16_t>(i * 7 % 256));
    auto plain = decode_png_bytes(bytes(make_png(image)));
    image.interlaced = true;
    auto laced = decode_png_bytes(bytes(make_png(image)));
    ASSERT_TRUE(plain && laced);
    EXPECT_EQ(plain->pixels, laced->pixels);
    EXPECT_EQ(plain->pixels.size(), 11u * 9u * 4u);
}

TEST(PngDecode, BrokenOrOversizedFilesAreErrors) {
    const std::string good = make_png({2, 2, 8, 6, false, std::vector<std::uint16_t>(16, 7), {}, {}});
    std::string bad_crc = good;
    // Offset 29: 8 bytes of signature, 8 of chunk length and type, and 13 of IHDR data come before
    // the CRC.
    bad_crc[8 + 8 + 13] ^= 0x01;  // IHDR's CRC
    struct Case {
        const char* name;
        std::string file;
        std::string message;  // empty: any decoder message
    };
    // Cutting 20 bytes removes the 12-byte IEND chunk and 8 bytes before it. The last two cases
    // hit separate limits: 20000x1 is few pixels but too wide, while 4097x4097 is 16,785,409
    // pixels.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 20), ""},
        {"bad crc", bad_crc, ""},
        {"not a png", "GIF89a not a png at all", ""},
        {"empty", "", ""},
        {"wider than the limit", test::png_header_only(20000, 1, 8, 6), ""},
        {"more pixels than the bound", test::png_header_only(4097, 4097, 8, 6), "PNG grande demais"},
    };
    for (const auto& c : cases) {
        auto img = decode_png_bytes(bytes(c.file));
        ASSERT_FALSE(img) << c.name;
        EXPECT_FALSE(img.error().text.empty()) << c.name;
        if (!c.message.empty()) EXPECT_EQ(img.error().text, c.message) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
