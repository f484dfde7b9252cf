// Small blocks for the script state: size classes of 16 bytes up to 512, carved from large
// chunks and kept on free lists by class. Freeing is a push and allocating a pop, so a sweep
// that frees a hundred thousand objects between frames never waits on the system allocator's
// consolidation. Larger blocks go to the system allocator. Chunks are returned when the pool
// is destroyed (after its state is closed).
#pragma once

#include <cstddef>
#include <vector>

namespace tarnwick {

// The system allocator behind the pool's chunks and larger blocks; tests swap it.
struct SystemAllocator {
    void* (*allocate)(std::size_t size);
    void* (*reallocate)(void* ptr, std::size_t size);
    void (*release)(void* ptr);
};
SystemAllocator system_allocator();

class BlockPool {
public:
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kLargest = 512;  // larger blocks go to the system
    static constexpr std::size_t kChunk = std::size_t{256} << 10;

    BlockPool() : BlockPool(system_allocator()) {}
    explicit BlockPool(const SystemAllocator& system) : system_(system) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool();

    // lua_Alloc's contract: `size` 0 frees `ptr` (of `old_size` bytes, or nothing when null);
    // otherwise a block of `size` bytes holding the first min(old_size, size) bytes of `ptr`,
    // or null (and `ptr` untouched) when memory runs out.
    void* resize(void* ptr, std::size_t old_size, std::size_t size);

    // Bytes held in chunks (pooled blocks, in use or free).
    std::size_t chunk_bytes() const { return chunks_.size() * kChunk; }

private:
    static constexpr std::size_t kClasses = kLargest / kGrain;
    struct Free {
        Free* next;
    };

    static std::size_t class_of(std::size_t size) { return (size - 1) / kGrain; }
    bool pooled(const void* ptr, std::size_t old_size) const;
    bool in_chunk(const void* ptr) const;
    void* take(std::size_t cls);
    void give(void* block, std::size_t cls);
    void release_system(void* block, bool small);

    SystemAllocator system_;
    Free* free_[kClasses] = {};
    char* next_ = nullptr;  // the unused end of the newest chunk
    char* end_ = nullptr;
    std::vector<void*> chunks_;  // by address
    // System blocks of pool sizes: a shrink that found no pool block keeps its system block.
    // While any is out, a block of pool size is looked up among the chunks.
    std::size_t small_system_blocks_ = 0;
};

}  // namespace tarnwick
