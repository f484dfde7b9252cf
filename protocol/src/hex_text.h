// Bytes as hexadecimal text and back: digests, certificate pins and escaped bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::protocol {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// Two lower-case digits per byte, appended.
void hex_lower(std::span<const std::uint8_t> bytes, std::string& out);
std::string hex_lower(std::span<const std::uint8_t> bytes);

// The value of one hex digit of either case, or -1.
int hex_value(char c);

// Exactly 2 x out.size() digits of either case into out; false, leaving out unspecified, on
// any other text.
bool decode_hex(std::string_view text, std::span<std::uint8_t> out);

}  // namespace tarnwick::protocol
