// Index ranges, sparse index sets and pools.
#include "compiler/il/il_index_set.h"

#include <gtest/gtest.h>

namespace {

TEST(ILIndexRange, CountsTheSpan) {
    ILIndexRange* range = nullptr;
    ASSERT_EQ(CreateIndexRange(&range), kStatusOk);
    EXPECT_EQ(range->GetCount(), 0u);
    EXPECT_FALSE(range->Contains(0));
    range->Add(5);
    EXPECT_EQ(range->GetCount(), 1u);
    EXPECT_TRUE(range->Contains(5));
    EXPECT_FALSE(range->Contains(4));
    range->Add(2);
    EXPECT_EQ(range->GetCount(), 4u);
    EXPECT_TRUE(range->Contains(3));
    range->Add(10);
    EXPECT_EQ(range->NextIndex(3), 11u);
    EXPECT_EQ(range->NextIndex(20), 21u);
    ReleaseIndexSet(&range);
    EXPECT_EQ(range, nullptr);
}

TEST(ILIndexSet, GrowthOnlyWhenGrowable) {
    ILIndexSet* set = nullptr;
    ASSERT_EQ(CreateIndexSet(16, &set), kStatusOk);
    set->Add(16);
    EXPECT_FALSE(set->Contains(16));
    EXPECT_EQ(set->GetCount(), 0u);
    set->growable = 1;
    set->Add(16);
    EXPECT_TRUE(set->Contains(16));
    EXPECT_EQ(set->capacity, 32u);
    for (uint32_t i = 17; i < 32; ++i) EXPECT_EQ(set->map[i], -1);
    ReleaseIndexSet(&set);
}

TEST(ILIndexSet, GrowRoundsToPowersOfTwo) {
    const uint32_t cases[][2] = {{16, 32}, {31, 32}, {32, 64}, {0, 1}};
    for (const auto& c : cases) {
        ILIndexSet* set = nullptr;
        ASSERT_EQ(CreateIndexSet(0, &set), kStatusOk);
        EXPECT_TRUE(set->Grow(c[0]));
        EXPECT_EQ(set->capacity, c[1]) << c[0];
        ReleaseIndexSet(&set);
    }
}

TEST(ILIndexSet, RemoveRecomputesBounds) {
    ILIndexSet* set = nullptr;
    ASSERT_EQ(CreateIndexSet(16, &set), kStatusOk);
    set->Add(3);
    set->Add(9);
    set->Remove(9);
    EXPECT_EQ(set->highest, 3u);
    EXPECT_EQ(set->lowest, 3u);
    set->Remove(3);
    EXPECT_EQ(set->highest, 0u);
    EXPECT_EQ(set->lowest, 16u);
    EXPECT_EQ(set->GetCount(), 0u);
    ReleaseIndexSet(&set);
}

TEST(ILIndexSet, FinalizeCompacts) {
    ILIndexSet* set = nullptr;
    ASSERT_EQ(CreateIndexSet(16, &set), kStatusOk);
    set->Add(2);
    set->Add(7);
    set->Add(5);
    set->Finalize();
    EXPECT_EQ(set->capacity, 8u);
    const int32_t expected[8] = {-1, -1, 0, -1, -1, 1, -1, 2};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(set->map[i], expected[i]) << i;
    const uint32_t* list = nullptr;
    uint32_t n = 0;
    set->GetIdList(&list, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(list[0], 2u);
    EXPECT_EQ(list[1], 5u);
    EXPECT_EQ(list[2], 7u);
    ReleaseIndexSet(&set);

    ASSERT_EQ(CreateIndexSet(16, &set), kStatusOk);
    set->Finalize();
    EXPECT_EQ(set->map, nullptr);
    set->Add(1);
    EXPECT_FALSE(set->Contains(1));
    ReleaseIndexSet(&set);
}

TEST(ILIndexPool, FindFreeIndexGrowsAFullPool) {
    ILIndexPool* pool = nullptr;
    ASSERT_EQ(CreateIndexPool(512, &pool), kStatusOk);
    for (uint32_t i = 0; i < 512; ++i) pool->Add(i);
    uint32_t index = 0;
    ASSERT_TRUE(pool->FindFreeIndex(0, &index));
    EXPECT_EQ(index, 512u);
    EXPECT_EQ(pool->capacity, 1024u);
    pool->Remove(100);
    ASSERT_TRUE(pool->FindFreeIndex(0, &index));
    EXPECT_EQ(index, 100u);
    ReleaseIndexSet(&pool);
}

TEST(ILIndexPool, FindFreeIndexGrowsPastTheNextPowerOfTwo) {
    const struct {
        uint32_t capacity, grown;
    } cases[] = {{3, 8}, {0, 2}, {512, 1024}};
    for (const auto& c : cases) {
        ILIndexPool* pool = nullptr;
        ASSERT_EQ(CreateIndexPool(c.capacity, &pool), kStatusOk);
        for (uint32_t i = 0; i < c.capacity; ++i) pool->Add(i);
        uint32_t index = 99;
        ASSERT_TRUE(pool->FindFreeIndex(0, &index)) << c.capacity;
        EXPECT_EQ(index, c.capacity);
        EXPECT_EQ(pool->capacity, c.grown);
        ReleaseIndexSet(&pool);
    }
}

}  // namespace
