// Strict UTF-8 check shared by every reader of the library (no overlongs, no surrogates,
// nothing above U+10FFFF).
#pragma once

#include <cstddef>

namespace tarnwick::protocol {

bool valid_utf8(const void* data, std::size_t size);

}  // namespace tarnwick::protocol
