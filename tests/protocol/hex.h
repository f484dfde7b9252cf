// Hex tables for byte-exact tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

// "0A 01 ff" -> {0x0A, 0x01, 0xFF}; spaces are ignored.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // The value -1 means no digit is pending; otherwise this holds the first digit of a pair until
    // the second arrives.
    int high = -1;
    for (char ch : text) {
        // The skip leaves high untouched, so a space may even split a pair: "0 A" gives 0x0A.
        if (ch == ' ') continue;
        int v = (ch >= '0' && ch <= '9') ? ch - '0'
                : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                           : -1;
        if (v < 0) throw std::invalid_argument("bad hex");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    // A digit still pending means an odd count; empty text passes and gives an empty vector.
    if (high >= 0) throw std::invalid_argument("odd hex");
    return out;
}

inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Separating before later bytes leaves no trailing space.
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace tarnwick::testing
