// PNG files built by hand (zlib stream by libdeflate, CRCs by its crc32), so the decoder's
// tests do not depend on the decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::test {

struct PngImage {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int bit_depth = 8;
    int color_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
    // Samples per pixel, row-major: one per channel (a palette index for type 3).
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette;  // RGB triples, type 3
    std::vector<std::uint8_t> trns;     // tRNS chunk body, when not empty
};

std::string make_png(const PngImage& image);

// One chunk: length, type, data, CRC.
std::string png_chunk(const std::string& type, const std::string& data);
// The signature and an IHDR alone, for size limits (no pixel data needed).
std::string png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type);

}  // namespace tarnwick::test
