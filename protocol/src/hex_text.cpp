/*
 * Converts bytes to lower-case hexadecimal and reads either case back. Decoding goes through
 * hex_value for each digit, whose -1 marks a character that is not one.
 */
#include "hex_text.h"

namespace tarnwick::protocol {

void hex_lower(std::span<const std::uint8_t> bytes, std::string& out) {
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 0x0F]);
    }
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    std::string out;
    hex_lower(bytes, out);
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decode_hex(std::string_view text, std::span<std::uint8_t> out) {
    // This exact match also refuses odd lengths and keeps both indexes below inside the text.
    if (text.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

}  // namespace tarnwick::protocol
