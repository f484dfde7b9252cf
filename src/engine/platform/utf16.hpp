// UTF-8 and UTF-16: the one pair every text to or from a UTF-16 system call goes through.
//
// Policy for input that is not valid: UTF-16 to UTF-8 loses nothing, a lone surrogate becomes
// its three-byte form (which no UTF-8 check accepts, so it reads as invalid text), and that
// form comes back as the same surrogate, so a name the system gave names the same item again.
// Any other byte sequence that is no UTF-8 becomes one U+FFFD for each longest start of a
// sequence, as every reader of the program's texts counts them.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace tarnwick
