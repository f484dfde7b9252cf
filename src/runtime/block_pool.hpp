// Small blocks for the script state: size classes of 16 bytes up to 512, each carved from
// pages of its own and kept on its pages' free lists. Freeing is a push and allocating a pop,
// so a sweep that frees a hundred thousand objects between frames never waits on the system
// allocator's consolidation. Larger blocks go to the system allocator.
//
// A page counts its blocks in use: a page whose last block is freed goes back to the system,
// but for a reserve of empty pages, shared by every class, that spares the system a page that
// empties and fills again. So what the pool holds beyond its blocks in use is bounded by that
// reserve plus the free blocks of pages still partly in use, and a free page can serve any
// class. Pages come straight from the system, not from the C library's heap, where pages
// scattered among other blocks leave holes that heap does not give back.
//
// The reserve holds `kSparePages` until a collection cycle has ended; from then on up to twice
// the most a cycle would have had it hold, since the next cycle takes those pages again: a heap
// that swings between cycles then asks the system for nothing (each page given back costs the
// system a flush of every core's address cache). The pages a cycle left in the reserve all
// through go back after it, `kReleasePerSettle` at each settle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace tarnwick {

// The system allocator behind the pool's pages and larger blocks; tests swap it.
struct SystemAllocator {
    void* (*allocate)(std::size_t size);
    void* (*reallocate)(void* ptr, std::size_t size);
    void (*release)(void* ptr);
    // `BlockPool::kPage` bytes aligned to their size, or null.
    void* (*allocate_page)();
    void (*release_page)(void* page);
};
SystemAllocator system_allocator();

class BlockPool {
public:
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kLargest = 512;  // larger blocks go to the system
    static constexpr std::size_t kPage = std::size_t{64} << 10;
    static constexpr std::size_t kSparePages = 16;
    static constexpr std::size_t kReleasePerSettle = 8;

    BlockPool() : BlockPool(system_allocator()) {}
    explicit BlockPool(const SystemAllocator& system) : system_(system) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool();

    // lua_Alloc's contract: `size` 0 frees `ptr` (of `old_size` bytes, or nothing when null);
    // otherwise a block of `size` bytes holding the first min(old_size, size) bytes of `ptr`,
    // or null (and `ptr` untouched) when memory runs out.
    void* resize(void* ptr, std::size_t old_size, std::size_t size);

    // Between frames, after the collector's slice (`cycle_ended`: it ended a cycle): sets the
    // reserve's bound after a cycle and gives back a few of the empty pages held beyond it.
    void settle(bool cycle_ended);

    // Bytes held in pages (blocks in use or free, and the empty reserve).
    std::size_t page_bytes() const { return pages_.size() * kPage; }
    // Empty pages held in the reserve.
    std::size_t spare_pages() const { return spare_count_; }

private:
    static constexpr std::size_t kClasses = kLargest / kGrain;
    struct Free {
        Free* next;
    };
    struct Page;
    static const std::size_t kHeader;

    static std::size_t class_of(std::size_t size) { return (size - 1) / kGrain; }
    static Page* page_of(const void* block);
    bool pooled(const void* ptr, std::size_t old_size) const;
    void* take(std::size_t cls);
    void give(void* block);
    Page* new_page(std::size_t cls);
    void retire(Page* page);
    void release_page(Page* page);
    void track_reserve();
    void list(Page* page);
    void unlist(Page* page);
    void release_system(void* block, bool small);

    SystemAllocator system_;
    Page* open_[kClasses] = {};  // by class, the pages with room for another block
    Page* spare_ = nullptr;      // empty pages kept back, linked through their headers
    std::size_t spare_count_ = 0;
    std::size_t spare_limit_ = kSparePages;  // the reserve's bound
    // Since the last cycle ended: empty pages given back to the system, the fewest pages the
    // reserve held, and the most it would have held had it kept those it gave back.
    std::size_t given_back_ = 0;
    std::size_t reserve_low_ = 0, reserve_high_ = 0;
    std::size_t idle_ = 0;  // reserve pages the last cycle never took, still to give back
    std::unordered_set<std::uintptr_t> pages_;  // every page held, the spare ones too
    // System blocks of pool sizes: a shrink that found no pool block keeps its system block.
    // While any is out, a block of pool size is looked up among the pages.
    std::size_t small_system_blocks_ = 0;
};

}  // namespace tarnwick
