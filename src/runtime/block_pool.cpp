#include "runtime/block_pool.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/platform/memory.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define TARNWICK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TARNWICK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
// Pages from the system are no heap blocks: the leak checker looks for pointers in them only
// when told to.
#define TARNWICK_ROOT(p, n) __lsan_register_root_region((p), (n))
#define TARNWICK_UNROOT(p, n) __lsan_unregister_root_region((p), (n))
#else
#define TARNWICK_POISON(p, n) ((void)(p), (void)(n))
#define TARNWICK_UNPOISON(p, n) ((void)(p), (void)(n))
#define TARNWICK_ROOT(p, n) ((void)(p), (void)(n))
#define TARNWICK_UNROOT(p, n) ((void)(p), (void)(n))
#endif

namespace tarnwick {

// At the start of each page: its class, its count of blocks in use and its free blocks.
struct BlockPool::Page {
    Page* prev;  // among the open pages of its class
    Page* next;  // the same, or the next spare page
    Free* free;
    char* unused;  // where the never handed out part of the page begins
    std::uint32_t used;
    std::uint32_t cls;
    bool open;
};

// Blocks begin after the header, on the grain.
const std::size_t BlockPool::kHeader = (sizeof(Page) + kGrain - 1) / kGrain * kGrain;

namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

SystemAllocator system_allocator() {
    return SystemAllocator{
        [](std::size_t size) { return std::malloc(size); },
        [](void* ptr, std::size_t size) { return std::realloc(ptr, size); },
        [](void* ptr) { std::free(ptr); },
        []() {
            void* page = allocate_system_pages(BlockPool::kPage);
            if (page != nullptr) TARNWICK_ROOT(page, BlockPool::kPage);
            return page;
        },
        [](void* page) {
            TARNWICK_UNROOT(page, BlockPool::kPage);
            release_system_pages(page, BlockPool::kPage);
        },
    };
}

BlockPool::~BlockPool() {
    for (std::uintptr_t page : pages_) {
        void* p = reinterpret_cast<void*>(page);
        TARNWICK_UNPOISON(p, kPage);
        system_.release_page(p);
    }
}

BlockPool::Page* BlockPool::page_of(const void* block) {
    return reinterpret_cast<Page*>(address(block) & ~(kPage - 1));
}

bool BlockPool::pooled(const void* ptr, std::size_t old_size) const {
    if (ptr == nullptr || old_size > kLargest) return false;
    return small_system_blocks_ == 0 || pages_.contains(address(page_of(ptr)));
}

void BlockPool::list(Page* page) {
    Page*& head = open_[page->cls];
    page->prev = nullptr;
    page->next = head;
    if (head != nullptr) head->prev = page;
    head = page;
    page->open = true;
}

void BlockPool::unlist(Page* page) {
    if (page->prev != nullptr) {
        page->prev->next = page->next;
    } else {
        open_[page->cls] = page->next;
    }
    if (page->next != nullptr) page->next->prev = page->prev;
    page->open = false;
}

// An empty page of class `cls`, open, its blocks poisoned; null when the system has none.
BlockPool::Page* BlockPool::new_page(std::size_t cls) {
    void* memory = spare_;
    if (spare_ != nullptr) {
        spare_ = spare_->next;
        --spare_count_;
    } else {
        memory = system_.allocate_page();
        if (memory == nullptr) return nullptr;
        try {
            pages_.insert(address(memory));
        } catch (const std::bad_alloc&) {
            system_.release_page(memory);
            return nullptr;
        }
        if (given_back_ > 0) --given_back_;  // a larger reserve would have served it
    }
    track_reserve();
    TARNWICK_POISON(memory, kPage);
    TARNWICK_UNPOISON(memory, kHeader);
    auto* page = new (memory) Page{nullptr, nullptr, nullptr, static_cast<char*>(memory) + kHeader, 0,
                                   static_cast<std::uint32_t>(cls), false};
    list(page);
    return page;
}

// A page whose last block came back: into the reserve, or back to the system when it is full.
void BlockPool::retire(Page* page) {
    if (page->open) unlist(page);
    if (spare_count_ < spare_limit_) {
        page->next = spare_;
        spare_ = page;
        ++spare_count_;
    } else {
        release_page(page);
        ++given_back_;
    }
    track_reserve();
}

void BlockPool::release_page(Page* page) {
    pages_.erase(address(page));
    TARNWICK_UNPOISON(page, kPage);
    system_.release_page(page);
}

// Tracks, since the cycle began, the fewest pages the reserve held and the most it would have
// held had it kept every page it gave back.
void BlockPool::track_reserve() {
    reserve_low_ = std::min(reserve_low_, spare_count_);
    reserve_high_ = std::max(reserve_high_, spare_count_ + given_back_);
}

// After a cycle, the pages the reserve held all through it were not needed: they go back, a
// few at each settle; the reserve may hold up to twice the most the cycle had it hold.
void BlockPool::settle(bool cycle_ended) {
    if (cycle_ended) {
        idle_ = reserve_low_;
        spare_limit_ = std::max(kSparePages, 2 * reserve_high_);
        given_back_ = 0;
        reserve_low_ = reserve_high_ = spare_count_;
    }
    for (std::size_t n = 0; n < kReleasePerSettle && idle_ > 0 && spare_count_ > kSparePages; ++n) {
        Page* page = spare_;
        spare_ = page->next;
        --spare_count_;
        --idle_;
        release_page(page);
    }
    reserve_low_ = std::min(reserve_low_, spare_count_);
}

// A block of class `cls`, all of it poisoned until the caller unpoisons what it asked for.
void* BlockPool::take(std::size_t cls) {
    Page* page = open_[cls];
    if (page == nullptr && (page = new_page(cls)) == nullptr) return nullptr;
    const std::size_t bytes = (cls + 1) * kGrain;
    void* block;
    if (Free* node = page->free) {
        TARNWICK_UNPOISON(node, sizeof(Free));
        page->free = node->next;
        TARNWICK_POISON(node, sizeof(Free));
        block = node;
    } else {
        block = page->unused;
        page->unused += bytes;
    }
    ++page->used;
    const bool room = page->free != nullptr ||
                      static_cast<std::size_t>(reinterpret_cast<char*>(page) + kPage - page->unused) >= bytes;
    if (!room) unlist(page);
    return block;
}

void BlockPool::give(void* block) {
    Page* page = page_of(block);
    TARNWICK_POISON(block, (page->cls + 1) * kGrain);
    TARNWICK_UNPOISON(block, sizeof(Free));
    auto* node = static_cast<Free*>(block);
    node->next = page->free;
    page->free = node;
    TARNWICK_POISON(block, sizeof(Free));
    if (--page->used == 0) {
        retire(page);
    } else if (!page->open) {
        list(page);
    }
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
            give(ptr);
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
        give(ptr);
        return block;
    }
    const std::size_t cls = class_of(size);
    if (was_pooled && page_of(ptr)->cls == cls) {
        TARNWICK_POISON(ptr, (cls + 1) * kGrain);
        TARNWICK_UNPOISON(ptr, size);
        return ptr;
    }
    void* block = take(cls);
    if (block == nullptr) {
        if (ptr == nullptr || old_size < size) return nullptr;
        // Shrinking must not fail. A pool block stays where it is, in its page's class; a
        // system block stays the system's, shrunk by it when it can.
        if (was_pooled) {
            TARNWICK_POISON(ptr, (page_of(ptr)->cls + 1) * kGrain);
            TARNWICK_UNPOISON(ptr, size);
            return ptr;
        }
        if (!small_system) ++small_system_blocks_;
        void* shrunk = system_.reallocate(ptr, size);
        return shrunk != nullptr ? shrunk : ptr;
    }
    TARNWICK_UNPOISON(block, size);
    if (ptr != nullptr) {
        std::memcpy(block, ptr, std::min(old_size, size));
        if (was_pooled) {
            give(ptr);
        } else {
            release_system(ptr, small_system);
        }
    }
    return block;
}

}  // namespace tarnwick
