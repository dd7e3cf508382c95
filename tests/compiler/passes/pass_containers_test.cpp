// The passes' small containers: bit-set queries, the sparse set, the chunked
// stack's inline-then-chunk growth, the work list's node pool, and the word
// and pointer arrays of the register allocators, the value-key map.
#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

#include "compiler/ir/bit_set.h"
#include "compiler/native/pointer_array_with_list.h"
#include "compiler/native/word_array.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pooled_work_list.h"
#include "compiler/passes/sparse_set.h"
#include "compiler/passes/value_key_map.h"

namespace {

// The map answers as an insert-if-absent map does: the first register
// entered for a key stays, every key entered is found through the table's
// growth, and keys never entered are not found. The keys include the free
// slot's marker, its neighbours, zero, and runs whose products share their
// high bits (equal home slots) or sit at the table's end (probes that wrap).
TEST(PassContainers, ValueKeyMapKeepsTheFirstRegisterOfEachKey) {
    std::vector<uint32_t> keys = {0u, 0xFFFFFFFFu, 0xFFFFFFFEu, 1u, 0x80000000u, 0x7FFFFFFFu};
    for (uint32_t i = 0; i < 400; ++i) keys.push_back(i << 26);
    for (uint32_t i = 0; i < 400; ++i) keys.push_back(i * 64u);
    for (uint32_t i = 0; i < 400; ++i) keys.push_back(0xFFFFFFFFu - i * 7u);
    for (uint32_t i = 0; i < 400; ++i) keys.push_back(i * 0x9E3779B9u);
    for (const uint32_t reserve : {0u, 48u, 4096u}) {
        ValueKeyMap map;
        ASSERT_TRUE(map.Reserve(reserve));
        std::unordered_map<uint32_t, uint32_t> model;
        for (size_t n = 0; n < keys.size(); ++n) {
            const uint32_t key = keys[n];
            const uint32_t reg = static_cast<uint32_t>(n) + 1;
            ASSERT_TRUE(map.Insert(key, reg));
            model.emplace(key, reg);
            ASSERT_EQ(map.Count(), model.size()) << "reserve " << reserve << ", key " << n;
        }
        for (const auto& [key, reg] : model) {
            uint32_t found = 0;
            ASSERT_TRUE(map.Find(key, &found)) << "reserve " << reserve << ", key " << key;
            EXPECT_EQ(found, reg) << "reserve " << reserve << ", key " << key;
        }
        for (const uint32_t absent : {2u, 3u, 0xFFFFFFFDu, 0x12345678u, (400u << 26) | 5u}) {
            uint32_t found = 77;
            EXPECT_FALSE(map.Find(absent, &found)) << absent;
            EXPECT_EQ(found, 77u);
        }
    }
    ValueKeyMap empty;
    uint32_t found = 5;
    EXPECT_FALSE(empty.Find(0xFFFFFFFFu, &found));
    EXPECT_FALSE(empty.Find(0, &found));
    EXPECT_EQ(found, 5u);
}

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
