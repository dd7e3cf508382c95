#include "compiler/ir/ir_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/compiler/ir/ir_test_support.h"

namespace {

uint32_t ChunkCount(IRArena& arena, uint64_t pool) {
    uint32_t n = 0;
    for (IRArenaChunk* c = arena.Pool(pool)->chunks; c != nullptr; c = c->next) ++n;
    return n;
}

TEST(IRArenaTest, DefaultSizesGiveTheTwentyFourClasses) {
    DefaultArena a;
    ASSERT_TRUE(a.arena.HasPools());
    ASSERT_EQ(a.arena.PoolCount(), 24u);
    const uint32_t expected[] = {16,  24,  36,  48,  64,  80,  100, 120, 128, 136, 144, 152,
                                 160, 168, 176, 184, 190, 240, 300, 336, 380, 408, 420, 1024};
    for (uint64_t i = 0; i < 24; ++i) EXPECT_EQ(a.arena.ClassSize(i), expected[i]) << i;
    // Size table: the smallest class that holds the size.
    EXPECT_EQ(a.arena.ClassSize(a.arena.PoolIndexForSize(0)), 16u);
    EXPECT_EQ(a.arena.ClassSize(a.arena.PoolIndexForSize(1)), 16u);
    EXPECT_EQ(a.arena.ClassSize(a.arena.PoolIndexForSize(17)), 24u);
    for (uint32_t s = 145; s <= 152; ++s)
        EXPECT_EQ(a.arena.ClassSize(a.arena.PoolIndexForSize(s)), 152u) << s;
    EXPECT_EQ(a.arena.ClassSize(a.arena.PoolIndexForSize(421)), 1024u);
    EXPECT_EQ(a.arena.ClassSize(a.arena.PoolIndexForSize(1024)), 1024u);
}

TEST(IRArenaTest, ClassBuilderMergesNearbySizes) {
    struct Case {
        std::vector<uint32_t> sizes;
        std::vector<uint32_t> classes;
    };
    const Case cases[] = {
        {{150, 152}, {152, 1024}},
        {{60, 62, 64}, {60, 62, 64, 1024}},
        {{100, 103, 104, 105}, {104, 105, 1024}},
        {{300, 305, 308, 309}, {308, 309, 1024}},
        {{16, 16, 1024}, {16, 1024}},
        {{}, {1024}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.sizes.size() + 1);
        const size_t n = BuildArenaSizeClasses(c.sizes.data(), c.sizes.size(), out.data());
        out.resize(n);
        EXPECT_EQ(out, c.classes) << c.sizes.size();
    }
}

TEST(IRArenaTest, ChunksHold128ObjectsAndReuseIsLastInFirstOut) {
    DefaultArena a;
    const uint64_t pool = a.arena.PoolIndexForSize(100);
    std::vector<void*> objects;
    for (int i = 0; i < 128; ++i) objects.push_back(a.arena.Allocate(100));
    EXPECT_EQ(ChunkCount(a.arena, pool), 1u);
    for (size_t i = 1; i < objects.size(); ++i) {
        EXPECT_GT(objects[i], objects[i - 1]) << "a chunk hands out its slots in address order";
    }
    void* extra = a.arena.Allocate(100);
    EXPECT_EQ(ChunkCount(a.arena, pool), 2u);
    for (void* o : objects) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 8, 0u);
        EXPECT_EQ(IRArena::TagOf(o), 100u);
    }
    a.arena.Release(objects[5]);
    a.arena.Release(objects[9]);
    EXPECT_EQ(a.arena.Allocate(97), objects[9]);
    EXPECT_EQ(a.arena.Allocate(100), objects[5]);
    EXPECT_EQ(IRArena::TagOf(objects[9]), 97u);
    a.arena.Release(extra);
    EXPECT_EQ(a.arena.Allocate(100), extra);
}

TEST(IRArenaTest, LargeObjectsComeFromTheHeap) {
    DefaultArena a;
    void* large = a.arena.Allocate(1025);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(IRArena::TagOf(large), kArenaHeapTag);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 8, 0u);
    memset(large, 0x5A, 1025);
    a.arena.Release(large);  // back to the heap; LSan reports a leak otherwise
    void* pooled = a.arena.Allocate(1024);
    EXPECT_EQ(IRArena::TagOf(pooled), 1024u);
}

TEST(IRArenaTest, ArenaWithoutPoolsRefusesPooledSizes) {
    IRArena arena;
    EXPECT_FALSE(arena.HasPools());
    EXPECT_EQ(arena.Allocate(64), nullptr);
    void* large = arena.Allocate(2000);
    ASSERT_NE(large, nullptr);
    arena.Release(large);
}

TEST(IRArenaTest, PoolStaysUsableAfterAFailedChunk) {
    DefaultArena a;
    const uint64_t index = a.arena.PoolIndexForSize(48);
    IRArenaPool* pool = a.arena.Pool(index);
    void* first = a.arena.Allocate(48);
    ASSERT_NE(first, nullptr);
    // The state a failed chunk leaves behind: no cursor and no bump position,
    // while the old chunk still has free slots.
    pool->cursor = nullptr;
    pool->bump = nullptr;
    void* again = a.arena.Allocate(48);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(pool->bump, nullptr);
    EXPECT_EQ(ChunkCount(a.arena, index), 2u);
}

}  // namespace
