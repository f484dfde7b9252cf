/*
 * Checks that lower-case hex encoding can return a new string or append to an existing one, and
 * that decoding into a two-byte buffer takes either letter case but needs exactly four digits.
 */
#include "hex_text.h"

#include <gtest/gtest.h>

#include <array>

namespace tarnwick::protocol {
namespace {

TEST(HexText, HexLowerAppends) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x10};
    EXPECT_EQ(hex_lower(bytes), "00ab10");
    std::string out = "x";
    hex_lower(bytes, out);
    EXPECT_EQ(out, "x00ab10");
}

TEST(HexText, DecodeHex) {
    struct Case {
        const char* name;
        std::string_view text;
        bool ok;
        std::array<std::uint8_t, 2> want;
    };
    const Case cases[] = {
        {"lower", "0aff", true, {0x0A, 0xFF}},
        {"upper", "0AFF", true, {0x0A, 0xFF}},
        {"short", "0af", false, {}},
        {"long", "0aff0", false, {}},
        {"not a digit", "0afg", false, {}},
        {"blank", "0a f", false, {}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 2> out{};
        EXPECT_EQ(decode_hex(c.text, out), c.ok) << c.name;
        // The buffer is compared only on success, so its contents after a failed decode are left
        // open.
        if (c.ok) EXPECT_EQ(out, c.want) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick::protocol
