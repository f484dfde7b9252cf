// UTF-8 for every reader of the tree: the strict check (no overlongs, no surrogates, nothing
// above U+10FFFF), decoding one code point forwards or backwards, encoding one, the Unicode
// white-space list and ASCII letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::protocol {

bool valid_utf8(const void* data, std::size_t size);
inline bool valid_utf8(std::string_view text) { return valid_utf8(text.data(), text.size()); }

// One decoded sequence. When it is not valid, `length` is the longest start of a valid
// sequence found there (at least 1): the bytes one replacement character stands for.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
    bool valid = false;
};

// The sequence that starts at pos (pos < text.size()).
CodePoint decode_utf8(std::string_view text, std::size_t pos);

// Strict steps: the code point starting at pos, or the one ending at end (exclusive); false,
// leaving pos or end, when the bytes there are no valid sequence.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& out);
bool previous_code_point(std::string_view text, std::size_t& end, char32_t& out);

// Appends the encoding of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Text for a message line that may quote outside input: valid UTF-8 stays as it is, but every
// byte of a control character (C0, DEL, C1) and of an invalid sequence is written as \xNN, so
// nothing quoted can end or split the line. `keep_layout` keeps line breaks and tabs (a
// traceback's own layout).
std::string printable(std::string_view text, bool keep_layout = false);

// White space by the Unicode property: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_space(char32_t c);

// A-Z as a-z; every other byte, those of a multi-byte sequence included, as it is.
std::string ascii_lower(std::string_view text);

}  // namespace tarnwick::protocol
