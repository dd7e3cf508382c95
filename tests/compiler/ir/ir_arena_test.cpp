#include "compiler/ir/ir_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/compiler/ir/ir_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The heap's live bytes under the sanitizer (-1 without it).
long long LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return -1;
#endif
}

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

TEST(IRArenaTest, TornDownChunksServeTheThreadsNextArena) {
    // Each body runs on a thread of its own: the kept chunks are the thread's.
    void* first = nullptr;
    void* wide = nullptr;
    std::thread([&] {
        {
            DefaultArena a;
            first = a.arena.Allocate(100);
            wide = a.arena.Allocate(1024);
        }
        // The chunks of the 100- and 1024-byte classes (strides 112 and 1032).
        EXPECT_EQ(ArenaKeptChunkBytes(), (128ull * 112 + 16) + (128ull * 1032 + 16));
        // Another thread's arena does not take them.
        std::thread([&] {
            EXPECT_EQ(ArenaKeptChunkBytes(), 0u);
            DefaultArena other;
            EXPECT_NE(other.arena.Allocate(100), first);
        }).join();
        DefaultArena b;
        // The same chunk, handed out from its start again.
        EXPECT_EQ(b.arena.Allocate(97), first);
        EXPECT_EQ(b.arena.Allocate(1000), wide);
        EXPECT_EQ(IRArena::TagOf(first), 97u);
        // No chunk of the 48-byte class was kept: a fresh one.
        EXPECT_NE(b.arena.Allocate(48), nullptr);
        EXPECT_EQ(ArenaKeptChunkBytes(), 0u);
    }).join();
}

TEST(IRArenaTest, KeptChunksStayBoundedAndEndWithTheThread) {
    const long long before = LiveHeapBytes();
    long long afterLarge = 0, duringSmall = 0, afterSmall = 0;
    uint64_t keptAfterLarge = 0;
    const uint64_t chunk = 128ull * 1032 + 16;  // the 1024-byte class's chunk
    std::thread([&] {
        {
            // A large compile's worth: 320 chunks (42 MB), past the bound.
            DefaultArena large;
            for (int i = 0; i < 320 * 128; ++i) ASSERT_NE(large.arena.Allocate(1024), nullptr);
        }
        keptAfterLarge = ArenaKeptChunkBytes();
        afterLarge = LiveHeapBytes();
        {
            // A small one: its chunks come from those kept.
            DefaultArena small;
            for (int i = 0; i < 4 * 128; ++i) ASSERT_NE(small.arena.Allocate(1024), nullptr);
            for (int i = 0; i < 3 * 128; ++i) ASSERT_NE(small.arena.Allocate(16), nullptr);
            EXPECT_EQ(ArenaKeptChunkBytes(), keptAfterLarge - 4 * chunk);
            duringSmall = LiveHeapBytes();
        }
        afterSmall = LiveHeapBytes();
        EXPECT_LE(ArenaKeptChunkBytes(), kArenaKeptChunkBytes);
    }).join();
    // As many whole chunks as the bound holds.
    EXPECT_EQ(keptAfterLarge, kArenaKeptChunkBytes / chunk * chunk);
    if (before < 0) return;  // the heap measure needs the sanitizer
    // Slack for the thread's own records (its stack is not heap).
    const long long slack = 64 * 1024;
    EXPECT_LE(afterLarge - before, static_cast<long long>(kArenaKeptChunkBytes) + slack);
    // The small compile's need (four 1024-byte chunks from the kept ones,
    // three 16-byte ones from the heap and the pool array) beyond the bound.
    const long long smallNeed = 3 * (128 * 24 + 16) + 4096;
    EXPECT_LE(duringSmall - before, static_cast<long long>(kArenaKeptChunkBytes) + smallNeed + slack);
    EXPECT_LE(afterSmall - before, static_cast<long long>(kArenaKeptChunkBytes) + smallNeed + slack);
    // The thread's end frees what it kept.
    EXPECT_LE(LiveHeapBytes() - before, slack);
}

}  // namespace
