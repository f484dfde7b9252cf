#include <sys/mman.h>

#include <cstdint>

#include "engine/platform/memory.hpp"

namespace tarnwick {

namespace {

void* map(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void* allocate_system_pages(std::size_t size) {
    // New mappings are usually placed right below the last one, so once one is aligned the
    // next mostly is too; otherwise twice the size is mapped and the ends trimmed off.
    void* p = map(size);
    if (p == nullptr) return nullptr;
    if ((reinterpret_cast<std::uintptr_t>(p) & (size - 1)) == 0) return p;
    ::munmap(p, size);
    auto* wide = static_cast<char*>(map(2 * size));
    if (wide == nullptr) return nullptr;
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(wide);
    auto* aligned = wide + (((from + size - 1) & ~(size - 1)) - from);
    if (aligned != wide) ::munmap(wide, static_cast<std::size_t>(aligned - wide));
    if (aligned + size != wide + 2 * size) {
        ::munmap(aligned + size, static_cast<std::size_t>(wide + 2 * size - (aligned + size)));
    }
    return aligned;
}

void release_system_pages(void* pages, std::size_t size) { ::munmap(pages, size); }

}  // namespace tarnwick
