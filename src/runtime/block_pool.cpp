#include "runtime/block_pool.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TARNWICK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TARNWICK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TARNWICK_POISON(p, n) ((void)(p), (void)(n))
#define TARNWICK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tarnwick {
namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

SystemAllocator system_allocator() {
    return SystemAllocator{
        [](std::size_t size) { return std::malloc(size); },
        [](void* ptr, std::size_t size) { return std::realloc(ptr, size); },
        [](void* ptr) { std::free(ptr); },
    };
}

BlockPool::~BlockPool() {
    for (void* chunk : chunks_) {
        TARNWICK_UNPOISON(chunk, kChunk);
        system_.release(chunk);
    }
}

bool BlockPool::pooled(const void* ptr, std::size_t old_size) const {
    if (ptr == nullptr || old_size > kLargest) return false;
    return small_system_blocks_ == 0 || in_chunk(ptr);
}

bool BlockPool::in_chunk(const void* ptr) const {
    auto after = std::upper_bound(chunks_.begin(), chunks_.end(), address(ptr),
                                  [](std::uintptr_t p, const void* chunk) { return p < address(chunk); });
    return after != chunks_.begin() && address(ptr) - address(*(after - 1)) < kChunk;
}

// A block of class `cls`, all of it poisoned until the caller unpoisons what it asked for.
void* BlockPool::take(std::size_t cls) {
    if (Free* block = free_[cls]) {
        TARNWICK_UNPOISON(block, sizeof(Free));
        free_[cls] = block->next;
        TARNWICK_POISON(block, sizeof(Free));
        return block;
    }
    const std::size_t bytes = (cls + 1) * kGrain;
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        void* chunk = system_.allocate(kChunk);
        if (chunk == nullptr) return nullptr;
        chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), chunk,
                                        [](const void* a, const void* b) { return address(a) < address(b); }),
                       chunk);
        TARNWICK_POISON(chunk, kChunk);
        next_ = static_cast<char*>(chunk);
        end_ = next_ + kChunk;
    }
    void* block = next_;
    next_ += bytes;
    return block;
}

void BlockPool::give(void* block, std::size_t cls) {
    TARNWICK_POISON(block, (cls + 1) * kGrain);
    TARNWICK_UNPOISON(block, sizeof(Free));
    auto* node = static_cast<Free*>(block);
    node->next = free_[cls];
    free_[cls] = node;
    TARNWICK_POISON(block, sizeof(Free));
}

void BlockPool::release_system(void* block, bool small) {
    system_.release(block);
    if (small) --small_system_blocks_;
}

void* BlockPool::resize(void* ptr, std::size_t old_size, std::size_t size) {
    if (ptr == nullptr) old_size = 0;  // Lua passes a type tag as the old size of a new block
    const bool was_pooled = pooled(ptr, old_size);
    const bool small_system = ptr != nullptr && !was_pooled && old_size <= kLargest;
    if (size == 0) {
        if (was_pooled) {
            give(ptr, class_of(old_size));
        } else {
            release_system(ptr, small_system);
        }
        return nullptr;
    }
    if (size > kLargest) {
        if (!was_pooled) {
            void* block = system_.reallocate(ptr, size);
            if (block != nullptr && small_system) --small_system_blocks_;
            return block;
        }
        void* block = system_.allocate(size);
        if (block == nullptr) return nullptr;
        std::memcpy(block, ptr, old_size);
        give(ptr, class_of(old_size));
        return block;
    }
    const std::size_t cls = class_of(size);
    if (was_pooled && class_of(old_size) == cls) {
        TARNWICK_POISON(ptr, (cls + 1) * kGrain);
        TARNWICK_UNPOISON(ptr, size);
        return ptr;
    }
    void* block = take(cls);
    if (block == nullptr) {
        if (ptr == nullptr || old_size < size) return nullptr;
        // Shrinking must not fail. A pool block stays, from now on one of this class; a system
        // block stays the system's, shrunk by it when it can.
        if (was_pooled) return ptr;
        if (!small_system) ++small_system_blocks_;
        void* shrunk = system_.reallocate(ptr, size);
        return shrunk != nullptr ? shrunk : ptr;
    }
    TARNWICK_UNPOISON(block, size);
    if (ptr != nullptr) {
        std::memcpy(block, ptr, std::min(old_size, size));
        if (was_pooled) {
            give(ptr, class_of(old_size));
        } else {
            release_system(ptr, small_system);
        }
    }
    return block;
}

}  // namespace tarnwick
