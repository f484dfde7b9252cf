// The script state's small-block pool: a block keeps its bytes through every resize between
// classes and to and from the system's blocks, freed blocks are handed out again, and pages
// that empty go back to the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "runtime/block_pool.hpp"

namespace tarnwick {
namespace {

void fill(void* p, std::size_t n, std::uint8_t seed) {
    auto* b = static_cast<std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i);
}

bool holds(const void* p, std::size_t n, std::uint8_t seed) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != static_cast<std::uint8_t>(seed + i)) return false;
    }
    return true;
}

TEST(BlockPool, ResizeKeepsTheBytesAcrossClassesAndTheSystemsBlocks) {
    struct Case {
        std::size_t from, to;
    };
    const Case cases[] = {
        {1, 16},      // grows within its class
        {17, 16},     // shrinks into a smaller class
        {24, 200},    // grows into a larger class
        {512, 513},   // leaves the pool
        {4096, 100},  // comes back into it
        {600, 9000},  // stays with the system
        {300, 7},
    };
    BlockPool pool;
    for (const Case& c : cases) {
        void* p = pool.resize(nullptr, 5 /* a type tag, as Lua passes */, c.from);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        fill(p, c.from, static_cast<std::uint8_t>(c.from));
        void* q = pool.resize(p, c.from, c.to);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(holds(q, std::min(c.from, c.to), static_cast<std::uint8_t>(c.from)))
            << c.from << " -> " << c.to;
        if (c.to <= BlockPool::kLargest && c.from <= BlockPool::kLargest &&
            (c.from - 1) / BlockPool::kGrain == (c.to - 1) / BlockPool::kGrain) {
            EXPECT_EQ(q, p) << "a resize within the class moves nothing";
        }
        EXPECT_EQ(pool.resize(q, c.to, 0), nullptr);
    }
}

TEST(BlockPool, FreedBlocksAreReusedBeforeNewPages) {
    BlockPool pool;
    std::vector<void*> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(pool.resize(nullptr, 0, 48));
    const std::size_t held = pool.page_bytes();
    EXPECT_GE(held, 20000u * 48);
    // Freed, then asked for again in other sizes of the same class: no more pages than before.
    for (void* b : blocks) pool.resize(b, 48, 0);
    for (int round = 0; round < 3; ++round) {
        for (void*& b : blocks) {
            b = pool.resize(nullptr, 0, 33 + round * 5);
            fill(b, 33, static_cast<std::uint8_t>(round));
        }
        EXPECT_LE(pool.page_bytes(), held) << "round " << round;
        for (void* b : blocks) {
            EXPECT_TRUE(holds(b, 33, static_cast<std::uint8_t>(round)));
            pool.resize(b, 33 + round * 5, 0);
        }
    }
}

// The system allocator under test control: it refuses on demand and knows every block and
// page it has out.
struct SystemSeam {
    static inline bool refuse_allocate = false;
    static inline bool refuse_reallocate = false;
    static inline std::map<void*, std::size_t> out;
    static inline std::set<void*> pages;
    static inline std::size_t pages_given = 0;

    static SystemAllocator allocator() {
        return SystemAllocator{
            [](std::size_t size) -> void* {
                if (refuse_allocate) return nullptr;
                void* p = std::malloc(size);
                out[p] = size;
                return p;
            },
            [](void* ptr, std::size_t size) -> void* {
                if (refuse_reallocate) return nullptr;
                void* p = std::realloc(ptr, size);
                if (p == nullptr) return nullptr;
                out.erase(ptr);
                out[p] = size;
                return p;
            },
            [](void* ptr) {
                out.erase(ptr);
                std::free(ptr);
            },
            []() -> void* {
                if (refuse_allocate) return nullptr;
                void* p = system_allocator().allocate_page();
                pages.insert(p);
                ++pages_given;
                return p;
            },
            [](void* page) {
                EXPECT_EQ(pages.erase(page), 1u) << "not a page of the system's";
                system_allocator().release_page(page);
            },
        };
    }
    static std::size_t blocks_out() { return out.size(); }
};

// A page whose blocks are all freed goes back to the system once the pool's reserve of empty
// pages is full; the reserve then serves another class before the system is asked again, and
// a page with a block still in use stays.
TEST(BlockPool, EmptiedPagesGoBackToTheSystem) {
    SystemSeam::pages.clear();
    SystemSeam::pages_given = 0;
    {
        BlockPool pool(SystemSeam::allocator());
        std::vector<void*> blocks;
        for (int i = 0; i < 100000; ++i) {
            blocks.push_back(pool.resize(nullptr, 0, 48));
            ASSERT_NE(blocks.back(), nullptr);
        }
        const std::size_t taken = SystemSeam::pages.size();
        ASSERT_GT(taken, BlockPool::kSparePages + 2);
        EXPECT_EQ(pool.page_bytes(), taken * BlockPool::kPage);
        // The first page's blocks stay in use.
        const std::size_t kept = (BlockPool::kPage - 64) / 48;
        for (std::size_t i = 0; i < kept; ++i) fill(blocks[i], 48, static_cast<std::uint8_t>(i));
        for (std::size_t i = kept; i < blocks.size(); ++i) pool.resize(blocks[i], 48, 0);
        EXPECT_EQ(SystemSeam::pages.size(), 1 + BlockPool::kSparePages) << "taken " << taken;
        EXPECT_EQ(pool.page_bytes(), SystemSeam::pages.size() * BlockPool::kPage);

        // Another class: the reserve first, then the system.
        const std::size_t given = SystemSeam::pages_given;
        std::vector<void*> larger;
        for (int i = 0; i < 20000; ++i) {
            larger.push_back(pool.resize(nullptr, 0, 200));
            ASSERT_NE(larger.back(), nullptr);
        }
        const std::size_t needed = SystemSeam::pages.size() - 1;
        EXPECT_EQ(SystemSeam::pages_given - given, needed - BlockPool::kSparePages);
        for (void* b : larger) pool.resize(b, 200, 0);
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_TRUE(holds(blocks[i], 48, static_cast<std::uint8_t>(i))) << i;
            pool.resize(blocks[i], 48, 0);
        }
        EXPECT_EQ(SystemSeam::pages.size(), BlockPool::kSparePages);
    }
    EXPECT_TRUE(SystemSeam::pages.empty());
}

// Collection cycles that each empty as many pages as the heap took again since take them back
// from the reserve without asking the system; once a cycle takes fewer, the pages it left in
// the reserve go back a few at each settle, and no more.
TEST(BlockPool, TheReserveKeepsWhatEachCycleTakesAgain) {
    SystemSeam::pages.clear();
    SystemSeam::pages_given = 0;
    constexpr std::size_t kBlocks = 200 * (BlockPool::kPage / 48);  // about 200 pages
    BlockPool pool(SystemSeam::allocator());
    void* kept = pool.resize(nullptr, 0, 48);
    // One cycle: the heap grows by `blocks`, the sweep frees them all, the cycle ends.
    auto cycle = [&](std::size_t blocks) {
        std::vector<void*> garbage;
        for (std::size_t i = 0; i < blocks; ++i) {
            garbage.push_back(pool.resize(nullptr, 0, 48));
            ASSERT_NE(garbage.back(), nullptr);
        }
        for (void* b : garbage) pool.resize(b, 48, 0);
        pool.settle(true);
    };
    cycle(kBlocks);
    const std::size_t swing = SystemSeam::pages_given - 1;
    ASSERT_GT(swing, BlockPool::kSparePages * 4);
    for (int round = 0; round < 3; ++round) {
        const std::size_t given = SystemSeam::pages_given;
        cycle(kBlocks);
        EXPECT_EQ(SystemSeam::pages_given - given, round == 0 ? swing - BlockPool::kSparePages : 0)
            << "round " << round;
        EXPECT_EQ(pool.spare_pages(), swing) << "round " << round;
    }

    // A smaller swing: its pages come from the reserve, and those it never took then go back.
    const std::size_t given = SystemSeam::pages_given;
    cycle(kBlocks / 8);
    EXPECT_EQ(SystemSeam::pages_given, given);
    const std::size_t taken = kBlocks / 8 * 48 / BlockPool::kPage + 1;  // the pages it took
    std::size_t spare = pool.spare_pages();
    ASSERT_EQ(spare, swing - BlockPool::kReleasePerSettle) << "the first few at the cycle's end";
    for (int settles = 0; settles < 1000; ++settles) {
        pool.settle(false);
        const std::size_t released = spare - pool.spare_pages();
        ASSERT_LE(released, BlockPool::kReleasePerSettle);
        spare = pool.spare_pages();
        if (released == 0) break;
    }
    EXPECT_NEAR(static_cast<double>(spare), static_cast<double>(taken), 1.0);
    EXPECT_EQ(SystemSeam::pages.size(), 1 + spare);
    pool.resize(kept, 48, 0);
}

// The system's pages are aligned to their size, hold what is written to them and go back.
TEST(BlockPool, SystemPagesAreAlignedToTheirSize) {
    const SystemAllocator system = system_allocator();
    std::vector<void*> pages;
    for (int i = 0; i < 64; ++i) {
        void* p = system.allocate_page();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % BlockPool::kPage, 0u) << i;
        fill(p, BlockPool::kPage, static_cast<std::uint8_t>(i));
        pages.push_back(p);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(holds(pages[i], BlockPool::kPage, static_cast<std::uint8_t>(i))) << i;
        system.release_page(pages[i]);
    }
}

// A system block that a shrink could not move into the pool stays the system's: its bytes
// survive, pool blocks freed meanwhile stay pooled, and it goes back to the system however it ends.
TEST(BlockPool, ShrunkSystemBlockGoesBackToTheSystem) {
    struct Case {
        const char* name;
        bool system_shrinks;  // false: the system refuses too and the block is kept as it is
        std::size_t then;     // the next size asked for before it is freed; 0: freed at once
    };
    const Case cases[] = {
        {"shrunk, then freed", true, 0},
        {"kept, then freed", false, 0},
        {"shrunk, then grown past the pool", true, 2000},
        {"kept, then moved into a larger class", false, 200},
        {"shrunk, then shrunk again", true, 40},
    };
    for (const Case& c : cases) {
        SystemSeam::out.clear();
        SystemSeam::pages.clear();
        {
            BlockPool pool(SystemSeam::allocator());
            void* p = pool.resize(nullptr, 0, 4096);
            ASSERT_NE(p, nullptr);
            fill(p, 4096, 7);
            SystemSeam::refuse_allocate = true;  // the pool gets no page
            SystemSeam::refuse_reallocate = !c.system_shrinks;
            void* q = pool.resize(p, 4096, 100);
            SystemSeam::refuse_allocate = SystemSeam::refuse_reallocate = false;
            ASSERT_NE(q, nullptr) << c.name;
            EXPECT_TRUE(holds(q, 100, 7)) << c.name;

            void* pooled = pool.resize(nullptr, 0, 100);
            ASSERT_NE(pooled, nullptr);
            EXPECT_EQ(pool.resize(pooled, 100, 0), nullptr);
            EXPECT_EQ(SystemSeam::blocks_out(), 1u) << c.name << ": a pool block went to the system";

            std::size_t size = 100;
            if (c.then != 0) {
                q = pool.resize(q, size, c.then);
                ASSERT_NE(q, nullptr) << c.name;
                EXPECT_TRUE(holds(q, std::min(size, c.then), 7)) << c.name;
                size = c.then;
            }
            EXPECT_EQ(pool.resize(q, size, 0), nullptr);
            EXPECT_EQ(SystemSeam::blocks_out(), 0u) << c.name << ": the block stayed with the pool";
        }
        EXPECT_TRUE(SystemSeam::out.empty()) << c.name;
        EXPECT_TRUE(SystemSeam::pages.empty()) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
