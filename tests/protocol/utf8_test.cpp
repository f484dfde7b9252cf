/*
 * Checks decoding, stepping and appending of UTF-8 at the byte level. Decoding reports a bad
 * sequence with the number of bytes to skip, while stepping refuses it and leaves the position
 * alone.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace tarnwick::protocol {
namespace {

TEST(Utf8, DecodeGivesTheMaximalSubpartOfABadSequence) {
    struct Case {
        const char* name;
        std::string_view bytes;
        char32_t value;
        std::size_t length;
        bool valid;
    };
    // A bad sequence is as long as the bytes that could still begin a valid one. E2 82 lacks only
    // its last byte, so it counts 2; 80 can't follow E0, so E0 80 AF counts 1.
    const Case cases[] = {
        {"ascii", "a", U'a', 1, true},
        {"two bytes", "\xC3\xA9", U'é', 2, true},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"overlong lead", "\xC0\xAF", 0, 1, false},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 1, false},
        {"surrogate", "\xED\xA0\x80", 0, 1, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 1, false},
        {"truncated", "\xE2\x82", 0, 2, false},
        {"broken by ascii", "\xE2\x82z", 0, 2, false},
        {"lone continuation", "\x80", 0, 1, false},
    };
    for (const Case& c : cases) {
        const CodePoint got = decode_utf8(c.bytes, 0);
        EXPECT_EQ(got.valid, c.valid) << c.name;
        EXPECT_EQ(got.length, c.length) << c.name;
        if (c.valid) EXPECT_EQ(got.value, c.value) << c.name;
    }
}

TEST(Utf8, StepsBothWaysOverValidTextOnly) {
    // Characters of one, two and three bytes, starting at 0, 1 and 3 and ending at 6.
    const std::string_view text = "a\xC3\xA9\xE2\x80\x83";
    std::size_t pos = 0;
    char32_t c = 0;
    ASSERT_TRUE(next_code_point(text, pos, c));
    ASSERT_TRUE(next_code_point(text, pos, c));
    EXPECT_EQ(c, U'é');
    EXPECT_EQ(pos, 3u);
    std::size_t end = text.size();
    ASSERT_TRUE(previous_code_point(text, end, c));
    EXPECT_EQ(c, 0x2003u);
    EXPECT_EQ(end, 3u);
    EXPECT_TRUE(is_unicode_space(c));

    std::size_t bad_end = 2;  // inside the two-byte sequence
    // Offset 2 splits the é, so neither direction may move from it.
    EXPECT_FALSE(previous_code_point(text, bad_end, c));
    EXPECT_EQ(bad_end, 2u);
    std::size_t bad_pos = 2;
    EXPECT_FALSE(next_code_point(text, bad_pos, c));
    EXPECT_EQ(bad_pos, 2u);
}

TEST(Utf8, AppendEncodesEveryLength) {
    std::string out;
    // One character for each encoded length, 1 to 4 bytes.
    for (char32_t c : {U'a', U'é', U'€', char32_t(0x1F600)}) append_utf8(out, c);
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_TRUE(valid_utf8(out));
}

}  // namespace
}  // namespace tarnwick::protocol
