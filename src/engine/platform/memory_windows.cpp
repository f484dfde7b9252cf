#include <windows.h>

#include <cstdint>

#include "engine/platform/memory.hpp"

namespace tarnwick {

namespace {

bool aligned(const void* p, std::size_t size) { return (reinterpret_cast<std::uintptr_t>(p) & (size - 1)) == 0; }

}  // namespace

void* allocate_system_pages(std::size_t size) {
    // Allocations start on the system's granularity, 64 KiB: larger alignments look for a
    // wide enough free range and take its aligned part, again if another thread took it first.
    void* p = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr || aligned(p, size)) return p;
    ::VirtualFree(p, 0, MEM_RELEASE);
    for (int attempt = 0; attempt < 8; ++attempt) {
        void* wide = ::VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS);
        if (wide == nullptr) return nullptr;
        const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(wide);
        ::VirtualFree(wide, 0, MEM_RELEASE);
        void* at = reinterpret_cast<void*>((from + size - 1) & ~(std::uintptr_t{size} - 1));
        if ((p = ::VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) != nullptr) return p;
    }
    return nullptr;
}

void release_system_pages(void* pages, std::size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

}  // namespace tarnwick
