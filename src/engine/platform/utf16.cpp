/*
 * Converts text between UTF-8 and UTF-16, carrying lone surrogates through both ways. Towards
 * UTF-16, each position is tested for a three-byte surrogate before the strict decoder sees it,
 * since that would refuse it. Towards UTF-8, surrogate pairs are joined into one code point before
 * encoding.
 */
#include "engine/platform/utf16.hpp"

#include "utf8.h"

namespace tarnwick {

namespace {

// The three bytes of a surrogate (ED A0..BF 80..BF) at pos, which strict decoding refuses.
bool surrogate_at(std::string_view text, std::size_t pos, char16_t& out) {
    if (pos + 2 >= text.size() || static_cast<unsigned char>(text[pos]) != 0xED) return false;
    const auto b1 = static_cast<unsigned char>(text[pos + 1]), b2 = static_cast<unsigned char>(text[pos + 2]);
    if (b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return false;
    // ED A0 80 gives 0xD000 | (0x20 << 6) | 0 = 0xD800, the first high surrogate.
    out = static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    return true;
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char16_t unit = 0;
        if (surrogate_at(text, pos, unit)) {
            out += unit;
            pos += 3;
            continue;
        }
        const protocol::CodePoint cp = protocol::decode_utf8(text, pos);
        pos += cp.length;
        if (!cp.valid) {
            out += u'\uFFFD';
        } else if (cp.value >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D and its low ten,
            // 0x200, give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp.value - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp.value - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp.value);
        }
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bound on i + 1 leaves a high surrogate at the very end lone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        // A lone surrogate keeps its own three bytes.
        protocol::append_utf8(out, c);
    }
    return out;
}

}  // namespace tarnwick
