/*
 * Turns in-memory samples into PNG bytes, with no file involved. make_png lays the pixels out as
 * unfiltered scanlines, in one pass or in the seven of Adam7, compresses them as one zlib stream
 * and puts the chunks in the order PNG requires. Each chunk goes through png_chunk, which adds the
 * length and CRC. Fields are written as given, so samples must hold width x height x channels
 * values.
 */
#include "support/png_fixture.hpp"

#include <libdeflate.h>

#include <memory>
#include <stdexcept>

namespace tarnwick::test {

namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
void put32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

int channels(int color_type) {
    switch (color_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        // Type 6, and also a value PNG does not define, counts as four channels.
        default: return 4;
    }
}

std::string ihdr(std::uint32_t w, std::uint32_t h, int depth, int type, bool interlaced) {
    std::string d;
    put32(d, w);
    put32(d, h);
    d += static_cast<char>(depth);
    d += static_cast<char>(type);
    // Compression and filter method, for which PNG defines only 0.
    d += '\0';
    d += '\0';
    d += static_cast<char>(interlaced ? 1 : 0);
    return png_chunk("IHDR", d);
}

// Filter-0 scanlines of the pixels (x0 + i*dx, y0 + j*dy) of one pass.
void append_pass(const PngImage& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t dx, std::uint32_t dy,
                 std::string& raw) {
    const int ch = channels(s.color_type);
    for (std::uint32_t y = y0; y < s.height; y += dy) {
        // A pass without columns has no rows either, so not even a filter byte may be written: an
        // image 4 wide has nothing in the pass starting at x 4.
        if (x0 >= s.width) return;
        raw += '\0';
        int bits_used = 0;
        std::uint8_t acc = 0;
        for (std::uint32_t x = x0; x < s.width; x += dx) {
            for (int c = 0; c < ch; ++c) {
                const std::uint16_t v = s.samples[(static_cast<std::size_t>(y) * s.width + x) * ch + c];
                if (s.bit_depth == 16) {
                    raw += static_cast<char>(v >> 8);
                    raw += static_cast<char>(v & 0xFF);
                } else if (s.bit_depth == 8) {
                    raw += static_cast<char>(v);
                } else {
                    // Packs from the high bits down: at depth 2, samples 1, 2, 3 shift by 6, 4 and
                    // 2 and give 0x6C. A sample must fit the depth, or it spills into its
                    // neighbour's bits.
                    acc |= static_cast<std::uint8_t>(v << (8 - s.bit_depth - bits_used));
                    bits_used += s.bit_depth;
                    if (bits_used == 8) {
                        raw += static_cast<char>(acc);
                        acc = 0;
                        bits_used = 0;
                    }
                }
            }
        }
        // Each row starts on a new byte, so a part-filled one is written with zero low bits.
        if (bits_used > 0) raw += static_cast<char>(acc);
    }
}

}  // namespace

std::string png_chunk(const std::string& type, const std::string& data) {
    std::string out;
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = type + data;
    out += body;
    // The CRC covers type and data but not the length.
    put32(out, libdeflate_crc32(0, body.data(), body.size()));
    return out;
}

std::string png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + ihdr(width, height, bit_depth, color_type, false);
}

std::string make_png(const PngImage& s) {
    std::string raw;
    if (s.interlaced) {
        // Start x, start y, step x, step y of each pass; an 8x8 image yields 1, 1, 2, 4, 8, 16 and
        // 32 pixels, 64 in all.
        static constexpr std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : kPasses) append_pass(s, p[0], p[1], p[2], p[3], raw);
    } else {
        append_pass(s, 0, 0, 1, 1, raw);
    }
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(libdeflate_alloc_compressor(6),
                                                                                  libdeflate_free_compressor);
    std::string z(libdeflate_zlib_compress_bound(c.get(), raw.size()), '\0');
    // The compressor answers 0 on failure, which leaves z empty for the check below.
    z.resize(libdeflate_zlib_compress(c.get(), raw.data(), raw.size(), z.data(), z.size()));
    if (z.empty()) throw std::runtime_error("zlib compression failed");

    std::string out("\x89PNG\r\n\x1a\n", 8);
    out += ihdr(s.width, s.height, s.bit_depth, s.color_type, s.interlaced);
    if (!s.palette.empty()) out += png_chunk("PLTE", std::string(s.palette.begin(), s.palette.end()));
    if (!s.trns.empty()) out += png_chunk("tRNS", std::string(s.trns.begin(), s.trns.end()));
    out += png_chunk("IDAT", z);
    out += png_chunk("IEND", "");
    return out;
}

}  // namespace tarnwick::test
