// The script state's small-block pool: a block keeps its bytes through every resize between
// classes and to and from the system's blocks, and freed blocks are handed out again.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

TEST(BlockPool, FreedBlocksAreReusedBeforeNewChunks) {
    BlockPool pool;
    std::vector<void*> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(pool.resize(nullptr, 0, 48));
    const std::size_t held = pool.chunk_bytes();
    EXPECT_GE(held, 20000u * 48);
    // Freed, then asked for again in other sizes of the same class: no new chunk.
    for (void* b : blocks) pool.resize(b, 48, 0);
    for (int round = 0; round < 3; ++round) {
        for (void*& b : blocks) {
            b = pool.resize(nullptr, 0, 33 + round * 5);
            fill(b, 33, static_cast<std::uint8_t>(round));
        }
        for (void* b : blocks) {
            EXPECT_TRUE(holds(b, 33, static_cast<std::uint8_t>(round)));
            pool.resize(b, 33 + round * 5, 0);
        }
    }
    EXPECT_EQ(pool.chunk_bytes(), held);
}

}  // namespace
}  // namespace tarnwick
