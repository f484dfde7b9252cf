// Memory straight from the system, outside the C library's heap: what is released goes back
// to the system at once, and nothing else is carved between its pages, so a heap that grew
// for a while does not stay resident in the holes it left.
#pragma once

#include <cstddef>

namespace tarnwick {

// `size` bytes of zeroed, writable memory aligned to `size`, which is a power of two of at
// least 64 KiB; null when the system has none.
void* allocate_system_pages(std::size_t size);
// Gives back memory from allocate_system_pages with the same size.
void release_system_pages(void* pages, std::size_t size);

}  // namespace tarnwick
