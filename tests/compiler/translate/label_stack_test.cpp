// Label stack and bucket hash map.
#include "compiler/translate/label_stack.h"

#include <gtest/gtest.h>

#include "compiler/translate/bucket_hash_map.h"

namespace {

TEST(LabelStack, ChunksGrowByAboutAThird) {
    LabelStack stack;
    for (uint32_t i = 1; i <= 5; ++i) ASSERT_TRUE(stack.Push(i));
    EXPECT_EQ(stack.entries.ChunkCount(), 1u);
    EXPECT_EQ(stack.entries.NewestCapacity(), 6u);
    for (uint32_t i = 6; i <= 11; ++i) ASSERT_TRUE(stack.Push(i));
    EXPECT_EQ(stack.entries.NewestCapacity(), 9u);
    EXPECT_EQ(stack.Top(), 11u);

    EXPECT_EQ(stack.Pop(), 1u);
    EXPECT_EQ(stack.Top(), 10u);
    EXPECT_EQ(stack.entries.NewestCapacity(), 9u);  // the emptied chunk stays
    ASSERT_TRUE(stack.Push(12));
    EXPECT_EQ(stack.entries.NewestCapacity(), 9u);
    EXPECT_EQ(stack.entries.ChunkCount(), 2u);

    while (!stack.IsEmpty()) EXPECT_EQ(stack.Pop(), 1u);
    EXPECT_EQ(stack.Pop(), 2u);
    EXPECT_TRUE(stack.IsEmpty());
    for (uint32_t i = 1; i <= 30; ++i) ASSERT_TRUE(stack.Push(i));
    for (uint32_t i = 30; i >= 1; --i) {
        EXPECT_EQ(stack.Top(), i);
        stack.Pop();
    }
}

TEST(BucketHashMap, KeysShareBucketsByModulo) {
    BucketHashMap map;
    EXPECT_FALSE(map.Insert(1, 10));  // no buckets yet
    map.SetBucketCount(53);
    ASSERT_TRUE(map.Insert(1, 10));
    ASSERT_TRUE(map.Insert(54, 20));
    EXPECT_EQ(map.buckets.data[1]->entryCount, 2u);
    EXPECT_EQ(map.bucketHighWater, 2u);
    uint32_t value = 0;
    ASSERT_TRUE(map.Find(1, &value));
    EXPECT_EQ(value, 10u);
    ASSERT_TRUE(map.Find(54, &value));
    EXPECT_EQ(value, 20u);
    EXPECT_FALSE(map.Find(107, &value));
    EXPECT_EQ(map.entryCount, 2u);
    for (uint32_t k = 0; k < 200; ++k) ASSERT_TRUE(map.Insert(k * 53, k));
}

}  // namespace
