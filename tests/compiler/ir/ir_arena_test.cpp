#include "compiler/ir/ir_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "tests/compiler/ir/ir_test_support.h"
#include "tests/support/live_heap_bytes.h"

namespace {

// An arena of the default sizes whose chunks come from, and go back to, keeper.
struct KeptArena {
    explicit KeptArena(IRArenaChunkKeeper* keeper) {
        arena.chunkKeeper = keeper;
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
    }
    IRArena arena;
};

// The chunk sizes of the 16-, 100- and 1024-byte classes (strides 24, 112
// and 1032, 128 slots and the 16-byte chunk header).
constexpr uint64_t kChunk16 = 128ull * 24 + 16;
constexpr uint64_t kChunk100 = 128ull * 112 + 16;
constexpr uint64_t kChunk1024 = 128ull * 1032 + 16;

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

TEST(IRArenaTest, TornDownChunksServeTheKeepersNextArena) {
    IRArenaChunkKeeper keeper;
    void* first = nullptr;
    void* wide = nullptr;
    {
        KeptArena a(&keeper);
        first = a.arena.Allocate(100);
        wide = a.arena.Allocate(1024);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(keeper.Bytes(), 0u);
    }
    EXPECT_EQ(keeper.Bytes(), kChunk100 + kChunk1024);
    {
        // An arena without the keeper takes nothing from it.
        DefaultArena other;
        EXPECT_NE(other.arena.Allocate(100), first);
        EXPECT_EQ(keeper.Bytes(), kChunk100 + kChunk1024);
    }
    KeptArena b(&keeper);
    // The same chunks, handed out from their start again, tagged afresh.
    EXPECT_EQ(b.arena.Allocate(97), first);
    EXPECT_EQ(IRArena::TagOf(first), 97u);
    EXPECT_EQ(b.arena.Allocate(1000), wide);
    EXPECT_EQ(keeper.Bytes(), 0u);
    // No chunk of the 48-byte class was kept: one from the heap.
    EXPECT_NE(b.arena.Allocate(48), nullptr);
    EXPECT_EQ(keeper.Bytes(), 0u);
}

TEST(IRArenaTest, AnArenaSetUpInAScopeTakesItsKeeper) {
    IRArenaChunkKeeper outer, inner;
    EXPECT_EQ(IRArenaChunkKeeper::Current(), nullptr);
    {
        IRArenaChunkKeeperScope a(&outer);
        {
            IRArenaChunkKeeperScope b(&inner);
            EXPECT_EQ(IRArenaChunkKeeper::Current(), &inner);
            DefaultArena arena;
            EXPECT_EQ(arena.arena.chunkKeeper, &inner);
            // One that names its keeper keeps it.
            KeptArena named(&outer);
            EXPECT_EQ(named.arena.chunkKeeper, &outer);
            // Another thread has no current keeper.
            std::thread([] {
                DefaultArena other;
                EXPECT_EQ(other.arena.chunkKeeper, nullptr);
            }).join();
            ASSERT_NE(arena.arena.Allocate(100), nullptr);
            ASSERT_NE(named.arena.Allocate(16), nullptr);
        }
        // The chunks went to the arenas' keepers.
        EXPECT_EQ(inner.Bytes(), kChunk100);
        EXPECT_EQ(outer.Bytes(), kChunk16);
        EXPECT_EQ(IRArenaChunkKeeper::Current(), &outer);
    }
    EXPECT_EQ(IRArenaChunkKeeper::Current(), nullptr);
    DefaultArena after;
    EXPECT_EQ(after.arena.chunkKeeper, nullptr);
}

TEST(IRArenaTest, KeptChunksStayBoundedAndGoWithTheKeeper) {
    const long long before = LiveHeapBytes();
    auto* keeper = new IRArenaChunkKeeper();
    {
        // A large compile's worth: 320 chunks of the 1024-byte class (42 MB),
        // past the bound.
        KeptArena large(keeper);
        for (int i = 0; i < 320 * 128; ++i) ASSERT_NE(large.arena.Allocate(1024), nullptr);
    }
    const uint64_t keptAfterLarge = keeper->Bytes();
    const long long afterLarge = LiveHeapBytes();
    // As many whole chunks as the bound holds.
    EXPECT_EQ(keptAfterLarge, kArenaKeptChunkBytes / kChunk1024 * kChunk1024);
    long long duringSmall = 0;
    {
        // A small one: its 1024-byte chunks come from those kept, its 16-byte
        // ones from the heap.
        KeptArena small(keeper);
        for (int i = 0; i < 4 * 128; ++i) ASSERT_NE(small.arena.Allocate(1024), nullptr);
        for (int i = 0; i < 3 * 128; ++i) ASSERT_NE(small.arena.Allocate(16), nullptr);
        EXPECT_EQ(keeper->Bytes(), keptAfterLarge - 4 * kChunk1024);
        duringSmall = LiveHeapBytes();
    }
    const long long afterSmall = LiveHeapBytes();
    // Back to the keeper: the four 1024-byte chunks (the last pool goes
    // first), then as many of the three 16-byte ones as the room left below
    // the bound holds.
    const uint64_t room = kArenaKeptChunkBytes - keptAfterLarge;
    const uint64_t small16 = std::min<uint64_t>(3, room / kChunk16);
    EXPECT_EQ(keeper->Bytes(), keptAfterLarge + small16 * kChunk16);
    EXPECT_LE(keeper->Bytes(), kArenaKeptChunkBytes);
    delete keeper;
    const long long afterKeeper = LiveHeapBytes();
    if (before < 0) return;  // the heap measure needs the sanitizer
    // Slack for the keeper and the arenas' own records.
    const long long slack = 64 * 1024;
    const long long bound = static_cast<long long>(kArenaKeptChunkBytes);
    EXPECT_LE(afterLarge - before, bound + slack);
    // The small arena's need beyond what it took from the keeper: three
    // 16-byte chunks.
    const long long smallNeed = 3 * static_cast<long long>(kChunk16);
    EXPECT_LE(duringSmall - before, bound + smallNeed + slack);
    EXPECT_LE(afterSmall - before, bound + slack);
    // The keeper's end frees what it kept.
    EXPECT_LE(afterKeeper - before, slack);
}

TEST(IRArenaTest, ArenasOnSeveralThreadsShareOneKeeper) {
    IRArenaChunkKeeper keeper;
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&keeper, &failures, t] {
            for (int round = 0; round < kRounds; ++round) {
                KeptArena a(&keeper);
                // Each thread writes its own pattern over every object, then
                // checks it: a chunk handed to two arenas at once shows as a
                // repeated address or a pattern another thread wrote.
                std::set<void*> seen;
                std::vector<uint32_t*> objects;
                const int count = 200 + 50 * t + round;
                for (int i = 0; i < count; ++i) {
                    auto* o = static_cast<uint32_t*>(a.arena.Allocate(i % 2 ? 1024 : 100));
                    if (o == nullptr || !seen.insert(o).second) ++failures[t];
                    if (o == nullptr) continue;
                    for (int w = 0; w < 25; ++w) o[w] = static_cast<uint32_t>(t * 100000 + i);
                    objects.push_back(o);
                }
                for (size_t i = 0; i < objects.size(); ++i)
                    for (int w = 0; w < 25; ++w)
                        if (objects[i][w] != static_cast<uint32_t>(t * 100000 + i)) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    EXPECT_LE(keeper.Bytes(), kArenaKeptChunkBytes);
    EXPECT_GT(keeper.Bytes(), 0u);
}

}  // namespace
