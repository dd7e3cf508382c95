// The passes' small containers: bit-set queries, the sparse set, the chunked
// stack's inline-then-chunk growth, the work list's node pool, and the word
// and pointer arrays of the register allocators.
#include <gtest/gtest.h>

#include "compiler/ir/bit_set.h"
#include "compiler/native/pointer_array_with_list.h"
#include "compiler/native/word_array.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pooled_work_list.h"
#include "compiler/passes/sparse_set.h"

namespace {

TEST(PassContainers, FindNextSetBitEdges) {
    BitSet empty;
    EXPECT_EQ(empty.FindNextSetBit(0), 0u);
    BitSet s;
    s.Resize(64);
    EXPECT_EQ(s.FindNextSetBit(0), 64u);
    s.SetBit(63);
    EXPECT_EQ(s.FindNextSetBit(0), 63u);
    EXPECT_EQ(s.FindNextSetBit(63), 63u);
    EXPECT_EQ(s.FindNextSetBit(64), 64u);
    // A heap set of 70 bits with bits only in the last, partial word.
    BitSet h;
    h.Resize(70);
    h.SetBit(66);
    h.SetBit(69);
    EXPECT_EQ(h.FindNextSetBit(0), 66u);
    EXPECT_EQ(h.FindNextSetBit(67), 69u);
    EXPECT_EQ(h.FindNextSetBit(70), 70u);
}

TEST(PassContainers, IsRangeClearAcrossAWordBoundary) {
    BitSet h;
    h.Resize(100);
    h.SetBit(33);
    EXPECT_TRUE(h.IsRangeClear(0, 33));
    EXPECT_FALSE(h.IsRangeClear(30, 4));
    EXPECT_TRUE(h.IsRangeClear(34, 66));
    EXPECT_TRUE(h.IsRangeClear(33, 0));
}

TEST(PassContainers, SparseSetResizeAndMembers) {
    SparseSet s;
    s.Resize(8);
    ASSERT_TRUE(s.Insert(3));
    ASSERT_TRUE(s.Insert(5));
    ASSERT_TRUE(s.Insert(3));
    EXPECT_EQ(s.Count(), 2u);
    s.Resize(8);  // same size keeps the members
    EXPECT_TRUE(s.Contains(3));
    EXPECT_TRUE(s.Contains(5));
    s.Remove(3);
    EXPECT_FALSE(s.Contains(3));
    EXPECT_EQ(s.At(0), 5u);
    ASSERT_TRUE(s.Insert(12));  // grows the universe
    EXPECT_EQ(s.Universe(), 13u);
    s.Resize(4);  // smaller: empty
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_FALSE(s.Contains(5));
    s.Resize(0);
    EXPECT_EQ(s.Universe(), 0u);
}

TEST(PassContainers, ChunkedStackGrowsInlineThenByChunks) {
    ChunkedStack<uint64_t> s;
    for (uint64_t v = 0; v < 4; ++v) ASSERT_TRUE(s.Push(v));
    EXPECT_EQ(s.ChunkCount(), 0u);
    ASSERT_TRUE(s.Push(4));  // the fifth value: first chunk of 6
    EXPECT_EQ(s.ChunkCount(), 1u);
    EXPECT_EQ(s.NewestCapacity(), 6u);
    for (uint64_t v = 5; v < 10; ++v) ASSERT_TRUE(s.Push(v));
    EXPECT_EQ(s.ChunkCount(), 1u);
    ASSERT_TRUE(s.Push(10));  // the eleventh: a chunk of (6 * 135 + 99) / 100
    EXPECT_EQ(s.ChunkCount(), 2u);
    EXPECT_EQ(s.NewestCapacity(), 9u);
    EXPECT_EQ(s.Pop(), 10u);
    EXPECT_EQ(s.ChunkCount(), 2u);  // emptied, kept until the pop behind it
    EXPECT_EQ(s.Top(), 9u);
    EXPECT_EQ(s.Pop(), 9u);
    EXPECT_EQ(s.ChunkCount(), 1u);
    for (uint64_t v = 8; v >= 4; --v) EXPECT_EQ(s.Pop(), v);
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.ChunkCount(), 1u);  // the emptied first chunk stays for reuse
    ASSERT_TRUE(s.Push(40));
    EXPECT_EQ(s.ChunkCount(), 1u);
    EXPECT_EQ(s.Top(), 40u);
    EXPECT_EQ(s.Pop(), 40u);
    for (uint64_t v = 4; v-- > 0;) EXPECT_EQ(s.Pop(), v);
    EXPECT_TRUE(s.Empty());
}

TEST(PassContainers, WorkListClearKeepsThirtyThreeNodes) {
    int payload[40];
    PooledWorkList<int> list;
    for (int& p : payload) ASSERT_TRUE(list.PushFront(&p));
    EXPECT_TRUE(list.Contains(&payload[7]));
    list.Clear();
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.freeCount, 33u);
    list.Destroy();
    EXPECT_EQ(list.freeCount, 0u);
}

TEST(PassContainers, WordArrayGrowthKeepsWordsAndZeroFills) {
    WordArray a;
    EXPECT_NE(a.Resize(5), nullptr);
    EXPECT_EQ(a.capacity, 32u);
    EXPECT_EQ(a.size, 5u);
    a.data[4] = 7;
    a.Resize(0);  // no change
    EXPECT_EQ(a.size, 5u);
    a.Resize(32);
    a.Resize(33);
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(a.data[4], 7u);
    EXPECT_EQ(a.data[32], 0u);
    WordArray b;
    b.Resize(32);
    b.Resize(100);
    EXPECT_EQ(b.capacity, 128u);
    // Exact resizing keeps what fits.
    ASSERT_TRUE(a.ResizeExact(3));
    EXPECT_EQ(a.capacity, 3u);
    EXPECT_EQ(a.size, 3u);
    ASSERT_TRUE(a.ResizeExact(6));
    EXPECT_EQ(a.data[5], 0u);
}

TEST(PassContainers, IndexedWordArrayStoresAnywhereWithAHighWaterMark) {
    IndexedWordArray a;
    ASSERT_TRUE(a.SetAt(40, 9));
    EXPECT_EQ(a.size, 41u);
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(a.highWater, 41u);
    ASSERT_TRUE(a.SetAt(3, 2));
    EXPECT_EQ(a.highWater, 41u);
    EXPECT_EQ(a.At(40), 9u);
    EXPECT_EQ(a.At(3), 2u);
    EXPECT_EQ(a.At(39), 0u);
    EXPECT_EQ(a.At(1000), 0u);
    EXPECT_FALSE(a.SetAt(UINT32_MAX, 1));
}

TEST(PassContainers, PointerArrayWithListGrowsAndReleasesItsList) {
    auto* a = new PointerArrayWithList<void*, uint32_t>();
    a->Resize(70);
    EXPECT_EQ(a->capacity, 96u);
    a->Resize(10);
    EXPECT_EQ(a->count, 10u);
    EXPECT_EQ(a->highWater, 70u);
    a->list = new PooledList<uint32_t>();
    for (uint32_t k = 0; k < 40; ++k) a->list->PushBack(k);
    delete a;  // the list and its nodes go with it (the sanitizer checks)
}

}  // namespace
