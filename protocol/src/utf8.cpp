/*
 * Turns UTF-8 bytes into code points and back, and classifies or rewrites text for other code.
 * Stepping forwards, stepping backwards and escaping for messages all go through decode_utf8,
 * relying on its validity flag and on a length of at least 1 to move on. Whole-buffer checks go to
 * simdjson instead. No state is kept between calls: positions belong to the caller and move only
 * on success.
 */
#include "utf8.h"

#include <simdjson.h>

#include "hex_text.h"

namespace tarnwick::protocol {

bool valid_utf8(const void* data, std::size_t size) {
    // Size 0 is answered first, so an empty view with a null pointer never reaches simdjson.
    return size == 0 || simdjson::validate_utf8(static_cast<const char*>(data), size);
}

CodePoint decode_utf8(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so these fall
    // to the last branch with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return {0, 1, false};
    }
    std::size_t i = 1;
    for (; i < len && pos + i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        unsigned char lo = 0x80, hi = 0xBF;
        if (i == 1) {
            // Overlong forms, surrogates and code points above U+10FFFF.
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        if (b < lo || b > hi) break;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // A bad byte or the end of the text stops the loop early, with i counting the bytes accepted
    // so far. E2 82 41 gives length 2, so the 41 is decoded afresh as a letter.
    if (i != len) return {0, i, false};
    return {cp, len, true};
}

bool next_code_point(std::string_view text, std::size_t& pos, char32_t& out) {
    const CodePoint c = decode_utf8(text, pos);
    if (!c.valid) return false;
    pos += c.length;
    out = c.value;
    return true;
}

bool previous_code_point(std::string_view text, std::size_t& end, char32_t& out) {
    if (end == 0) return false;
    std::size_t start = end - 1;
    // A sequence is at most three continuation bytes after its first byte.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const CodePoint c = decode_utf8(text, start);
    // The sequence must end exactly at end. For 41 80 the scan steps back to 41, which decodes
    // with length 1 and leaves the stray 80 uncovered, so the step fails.
    if (!c.valid || start + c.length != end) return false;
    end = start;
    out = c.value;
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string printable(std::string_view text, bool keep_layout) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint c = decode_utf8(text, pos);
        const bool control = c.value < 0x20 || c.value == 0x7F || (c.value >= 0x80 && c.value <= 0x9F);
        const bool kept = c.valid && (!control || (keep_layout && (c.value == U'\n' || c.value == U'\t')));
        if (kept) {
            out.append(text.substr(pos, c.length));
        } else {
            // Escapes go byte by byte, so U+0085, encoded as C2 85, becomes two of them.
            for (std::size_t i = 0; i < c.length; ++i) {
                const auto b = static_cast<unsigned char>(text[pos + i]);
                out += "\\x";
                out += kHexDigits[b >> 4];
                out += kHexDigits[b & 15];
            }
        }
        pos += c.length;
    }
    return out;
}

}  // namespace tarnwick::protocol
