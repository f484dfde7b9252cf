// Raw DEFLATE (no zlib header) into a caller-sized buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tarnwick::protocol {

struct Inflated {
    // Not zero-filled: only the first `size` bytes were written.
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    // The inflater's status name; null on success.
    const char* failure = nullptr;
};

// Inflates into a buffer of `limit` bytes; output beyond it is the failure
// "LIBDEFLATE_INSUFFICIENT_SPACE". Bytes after the final block are ignored.
Inflated inflate_raw(std::span<const std::uint8_t> input, std::size_t limit);

}  // namespace tarnwick::protocol
