// The program resources' containers: pointer-array growth, index reuse,
// the free-node cache of the pooled list and the hash map's buckets.
#include <gtest/gtest.h>

#include "OpenGL/source/core/resources/i_res.h"

namespace {

TEST(ResourceContainers, PointerArraysGrowByDoublingInMultiplesOf32) {
    ResourcePointerArray<int> a;
    a.Resize(0);
    EXPECT_EQ(a.Capacity(), 0u);
    struct Step {
        uint32_t n, count, capacity;
    } steps[] = {{1, 1, 32}, {33, 33, 64}, {200, 200, 224}, {10, 10, 224}, {449, 449, 480}};
    int value = 7;
    for (const Step& s : steps) {
        a.Resize(s.n);
        a.Set(0, &value);
        EXPECT_EQ(a.Count(), s.count) << s.n;
        EXPECT_EQ(a.Capacity(), s.capacity) << s.n;
        // Growing keeps what the array held and zeroes the rest.
        EXPECT_EQ(a.At(s.n - 1), s.n > 1 ? nullptr : &value);
        EXPECT_EQ(a.At(s.n), nullptr);
    }
    a.Resize(1);
    a.Set(0, &value);
    for (uint32_t n : {40u, 300u}) {
        a.Resize(n);
        EXPECT_EQ(a.At(0), &value);
    }
}

TEST(ResourceContainers, IndexTablesHandOutTheLastReleasedIndexFirst) {
    ResourceIndexTable<int> t;
    int v[10];
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t index = t.TakeIndex();
        EXPECT_EQ(index, i);
        EXPECT_TRUE(t.Store(index, &v[i]));
    }
    t.ReleaseIndex(3);
    t.ReleaseIndex(7);
    EXPECT_EQ(t.TakeIndex(), 7u);
    EXPECT_EQ(t.TakeIndex(), 3u);
    EXPECT_EQ(t.TakeIndex(), 8u);
    EXPECT_EQ(t.Count(), 8u);
    EXPECT_TRUE(t.Store(8, &v[8]));
    EXPECT_EQ(t.Count(), 9u);
    EXPECT_EQ(t.At(8), &v[8]);
    EXPECT_EQ(t.NextIndex(), 9u);
}

TEST(ResourceContainers, PooledListsKeep33FreeNodes) {
    ResourcePooledList<uint32_t> list;
    for (uint32_t i = 0; i < 40; ++i) ASSERT_NE(list.PushBack(i), nullptr);
    ASSERT_NE(list.InsertBefore(list.Begin(), 100), nullptr);
    EXPECT_EQ(list.Begin()->value, 100u);
    EXPECT_EQ(list.End()->previous->value, 39u);
    list.Remove(list.Begin());
    EXPECT_EQ(list.freeCount, 1u);
    while (list.count != 0) list.Remove(list.Begin());
    EXPECT_EQ(list.freeCount, 33u);
    // The cached nodes serve the next insertions, with their values reset.
    auto* node = list.PushBack(5);
    EXPECT_EQ(list.freeCount, 32u);
    EXPECT_EQ(node->value, 5u);
    EXPECT_EQ(node->next, list.End());
}

TEST(ResourceContainers, HashMapKeysShareBucketsByTheirRemainder) {
    ResourceHashMap map;
    EXPECT_EQ(map.BucketCount(), 53u);
    uint32_t value = 0;
    EXPECT_FALSE(map.Find(5, &value));
    EXPECT_FALSE(map.Remove(5, &value));
    ASSERT_TRUE(map.Insert(5, 50));
    ASSERT_TRUE(map.Insert(58, 580));
    ASSERT_TRUE(map.Insert(0x70000000u, 7));
    EXPECT_EQ(map.Count(), 3u);
    ASSERT_TRUE(map.Find(58, &value));
    EXPECT_EQ(value, 580u);
    EXPECT_FALSE(map.Remove(111, &value));  // bucket of 5 and 58, other key
    EXPECT_EQ(map.Count(), 3u);
    ASSERT_TRUE(map.Remove(5, &value));
    EXPECT_EQ(value, 50u);
    EXPECT_FALSE(map.Find(5, nullptr));
    ASSERT_TRUE(map.Find(58, &value));
    EXPECT_EQ(value, 580u);
    ASSERT_TRUE(map.Remove(58, nullptr));
    // The emptied bucket is made again for the next key.
    ASSERT_TRUE(map.Insert(111, 1));
    EXPECT_TRUE(map.Find(111, &value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(map.Count(), 2u);
}

}  // namespace
