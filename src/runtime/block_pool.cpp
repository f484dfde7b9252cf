#include "runtime/block_pool.hpp"

#include <algorithm>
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

BlockPool::~BlockPool() {
    for (void* chunk : chunks_) {
        TARNWICK_UNPOISON(chunk, kChunk);
        std::free(chunk);
    }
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
        void* chunk = std::malloc(kChunk);
        if (chunk == nullptr) return nullptr;
        chunks_.push_back(chunk);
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

void* BlockPool::resize(void* ptr, std::size_t old_size, std::size_t size) {
    if (ptr == nullptr) old_size = 0;  // Lua passes a type tag as the old size of a new block
    const bool was_pooled = ptr != nullptr && old_size <= kLargest;
    if (size == 0) {
        if (was_pooled) {
            give(ptr, class_of(old_size));
        } else {
            std::free(ptr);
        }
        return nullptr;
    }
    if (size > kLargest) {
        if (!was_pooled) return std::realloc(ptr, size);
        void* block = std::malloc(size);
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
        // Shrinking must not fail: the large block stays, from now on one of this class.
        return ptr;
    }
    TARNWICK_UNPOISON(block, size);
    if (ptr != nullptr) {
        std::memcpy(block, ptr, std::min(old_size, size));
        if (was_pooled) {
            give(ptr, class_of(old_size));
        } else {
            std::free(ptr);
        }
    }
    return block;
}

}  // namespace tarnwick
