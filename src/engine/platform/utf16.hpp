// UTF-8 and UTF-16: the one pair every text to or from a UTF-16 system call goes through.
//
// Policy for input that is not valid: a lone surrogate becomes its three-byte form (which no
// UTF-8 check accepts, so it reads as invalid text), and that form comes back as the same
// surrogate, so a name the system gave names the same item again. Any other byte sequence that
// is no UTF-8 becomes one U+FFFD for each longest start of a sequence, as every reader of the
// program's texts counts them.
//
// What round-trips: every UTF-16 text comes back from UTF-8 unchanged. A UTF-8 text comes back
// from UTF-16 unchanged when it is valid UTF-8 apart from the three-byte forms of lone
// surrogates. The form of a high surrogate directly followed by that of a low one (ED A0 80
// ED B0 80) is no lone surrogate: it reads as the pair, which comes back as the four-byte form
// of its code point (F0 90 80 80); and bytes that are no UTF-8 come back as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace tarnwick
