// The keyed table and bucket array behind the registry of performance-query
// handles: growth, bucket choice by the second key word, lists made and
// dropped with their entries, the spare list.
#include <gtest/gtest.h>

#include "OpenGL/source/core/resources/i_res.h"

namespace {

TEST(QueryContainers, BucketArraysGrowAsPointerArrays) {
    struct Case {
        uint32_t first, second;
        uint32_t capacity, size;
    };
    // Reserve(1) on an empty array, Reserve(769), 40 after 32.
    for (const Case& c :
         {Case{1, 1, 32, 1}, Case{769, 769, 800, 769}, Case{32, 40, 64, 40}, Case{5, 0, 32, 5}}) {
        ResourceBucketArray<int> array;
        array.Resize(c.first);
        array.Resize(c.second);  // 0 leaves the size
        EXPECT_EQ(array.Capacity(), c.capacity) << c.first << " " << c.second;
        EXPECT_EQ(array.Count(), c.size) << c.first << " " << c.second;
    }
}

TEST(QueryContainers, KeyedTablesFindEntriesByBothWords) {
    ResourceKeyedTable<int*> table(769);
    int values[4] = {};
    ASSERT_TRUE(table.Insert({5, 5}, &values[0]));
    ASSERT_TRUE(table.Insert({774, 774}, &values[1]));  // 774 % 769 == 5
    ASSERT_TRUE(table.Insert({768, 768}, &values[2]));
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.HighWater(), 769u);
    int* found = nullptr;
    EXPECT_FALSE(table.Find({6, 5}, &found)) << "first word differs";
    EXPECT_FALSE(table.Remove({6, 5}, &found));
    ASSERT_TRUE(table.Find({774, 774}, &found));
    EXPECT_EQ(found, &values[1]);
    // The bucket's list stays while it holds an entry and goes with its last.
    ASSERT_TRUE(table.Remove({5, 5}, &found));
    EXPECT_EQ(found, &values[0]);
    EXPECT_TRUE(table.BucketHoldsList(5));
    ASSERT_TRUE(table.Remove({774, 774}, &found));
    EXPECT_FALSE(table.BucketHoldsList(5));
    EXPECT_EQ(table.Count(), 1u);
    ASSERT_TRUE(table.Insert({5, 5}, &values[3]));
    EXPECT_TRUE(table.BucketHoldsList(5));
    ASSERT_TRUE(table.Find({5, 5}, &found));
    EXPECT_EQ(found, &values[3]);
    EXPECT_EQ(table.Count(), 2u);

    ResourceKeyedTable<int*> none(0);
    EXPECT_FALSE(none.Insert({1, 1}, &values[0])) << "no buckets";
    EXPECT_FALSE(none.Find({1, 1}, &found));
}

TEST(QueryContainers, TheSpareListGoesWithItsPayloads) {
    auto* array = new ResourceBucketArray<int>();
    array->spare = new ResourcePooledList<int*>();
    for (int i = 0; i < 3; ++i) ASSERT_NE(array->spare->PushBack(new int(i)), nullptr);
    delete array;  // the leak check sees anything left
}

}  // namespace
