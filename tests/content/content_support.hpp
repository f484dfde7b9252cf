// Reading the committed content files for the content tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json.hpp"

namespace tarnwick::content_test {

// Loads repository files for the tests, with each path taken relative to TARNWICK_SOURCE_DIR. Text
// is the base: bytes and JSON are both made from it, and int_of, str_of and png_header then pick
// out single values. A file that cannot be opened reads as empty text, so tests check the result
// before relying on it.
inline std::filesystem::path source_path(const std::string& rel) { return std::filesystem::path(TARNWICK_SOURCE_DIR) / rel; }

inline std::string read_text(const std::string& rel) {
    std::ifstream in(source_path(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::uint8_t> read_bytes(const std::string& rel) {
    std::string t = read_text(rel);
    return {t.begin(), t.end()};
}

inline JsonValue read_json(const std::string& rel) {
    auto v = parse_json(read_text(rel));
    return v ? std::move(*v) : JsonValue();
}

inline std::int64_t int_of(const JsonValue* v, std::int64_t fallback = -1) {
    if (!v) return fallback;
    auto i = v->get_int64();
    return i ? *i : fallback;
}

inline std::string str_of(const JsonValue* v) {
    const std::string* s = v ? v->get_string() : nullptr;
    return s ? *s : std::string();
}

// Width, height, bit depth and colour type from a PNG's header chunk.
struct PngHeader {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
};

// The 33 bytes are the signature (8), chunk length (4), chunk type (4), header data (13) and
// checksum (4). On a mismatch ok stays false and the other fields stay 0.
inline PngHeader png_header(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PngHeader h;
    if (b.size() < 33 || !std::equal(sig, sig + 8, b.begin())) return h;
    if (std::string(b.begin() + 12, b.begin() + 16) != "IHDR") return h;
    // PNG stores integers high byte first: 00 00 04 00 gives 1024.
    auto be32 = [&](std::size_t o) {
        return (std::uint32_t(b[o]) << 24) | (std::uint32_t(b[o + 1]) << 16) | (std::uint32_t(b[o + 2]) << 8) | b[o + 3];
    };
    h.width = be32(16);
    h.height = be32(20);
    h.bit_depth = b[24];
    h.color_type = b[25];
    h.ok = true;
    return h;
}

}  // namespace tarnwick::content_test
