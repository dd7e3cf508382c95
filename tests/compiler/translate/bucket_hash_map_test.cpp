// Bucket hash map: removal of the newest entry of a key, enumeration order,
// teardown.
#include "compiler/translate/bucket_hash_map.h"

#include <gtest/gtest.h>

#include "tests/support/live_heap_bytes.h"

#include <utility>
#include <vector>

namespace {

TEST(BucketHashMap, RemoveUnlinksTheFirstMatch) {
    BucketHashMap map;
    uint32_t value = 0;
    EXPECT_FALSE(map.Remove(1, &value));  // no buckets
    map.SetBucketCount(5);
    ASSERT_TRUE(map.Insert(7, 70));
    ASSERT_TRUE(map.Insert(7, 71));
    ASSERT_TRUE(map.Insert(12, 120));  // same bucket as 7
    EXPECT_FALSE(map.Remove(2, &value));
    EXPECT_TRUE(map.Remove(7, &value));
    EXPECT_EQ(value, 71u);
    EXPECT_EQ(map.entryCount, 2u);
    ASSERT_TRUE(map.Find(7, &value));
    EXPECT_EQ(value, 70u);
    EXPECT_TRUE(map.Remove(7, &value));
    EXPECT_EQ(value, 70u);
    EXPECT_FALSE(map.Find(7, &value));
    EXPECT_FALSE(map.Remove(7, &value));
    ASSERT_TRUE(map.Find(12, &value));
    EXPECT_EQ(value, 120u);
}

TEST(BucketHashMap, ForEachVisitsBucketsInIndexOrder) {
    BucketHashMap map;
    map.SetBucketCount(4);
    for (uint32_t key : {6u, 1u, 2u, 5u, 9u}) ASSERT_TRUE(map.Insert(key, key * 10));
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    map.ForEach([&](uint32_t key, uint32_t value) { seen.emplace_back(key, value); });
    // Bucket 1 holds 9, 5, 1 (newest at the head), bucket 2 holds 2, 6.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {9, 90}, {5, 50}, {1, 10}, {2, 20}, {6, 60}};
    EXPECT_EQ(seen, expected);
}

TEST(BucketHashMap, RehashKeepsEveryEntryAndTheNewestFirst) {
    BucketHashMap map;
    map.SetBucketCount(3);
    for (uint32_t key = 0; key < 40; ++key) ASSERT_TRUE(map.Insert(key, key * 10));
    ASSERT_TRUE(map.Insert(5, 51));  // shadows the first entry of 5
    EXPECT_FALSE(map.Rehash(0));
    ASSERT_TRUE(map.Rehash(17));
    EXPECT_EQ(map.BucketCount(), 17u);
    EXPECT_EQ(map.entryCount, 41u);
    uint32_t value = 0;
    for (uint32_t key = 0; key < 40; ++key) {
        ASSERT_TRUE(map.Find(key, &value)) << key;
        EXPECT_EQ(value, key == 5 ? 51u : key * 10) << key;
    }
    ASSERT_TRUE(map.Remove(5, &value));
    EXPECT_EQ(value, 51u);
    ASSERT_TRUE(map.Find(5, &value));
    EXPECT_EQ(value, 50u);
    // Each bucket holds only the keys of its residue.
    map.ForEach([&](uint32_t key, uint32_t) { EXPECT_LT(key % 17, map.bucketHighWater); });
}

TEST(BucketHashMap, TeardownGivesBackEveryEntryAndCachedNode) {
    if (LiveHeapBytes() < 0) GTEST_SKIP() << "needs the sanitizer heap's count";
    // Entries live and shadowed, nodes cached by removals from buckets that
    // keep entries, buckets emptied by removals; after a rehash too.
    struct Case {
        uint32_t buckets;
        uint32_t keys;
        uint32_t removeEvery;
        uint32_t rehashTo;
    };
    const Case cases[] = {{1, 1, 0, 0}, {5, 200, 3, 0}, {53, 4000, 2, 0}, {3, 300, 4, 101},
                          {53, 53, 1, 0}};
    for (const Case& c : cases) {
        const long long before = LiveHeapBytes();
        {
            BucketHashMap map;
            map.SetBucketCount(c.buckets);
            for (uint32_t key = 0; key < c.keys; ++key) {
                ASSERT_TRUE(map.Insert(key, key));
                ASSERT_TRUE(map.Insert(key, key + 1));
            }
            uint32_t value = 0;
            if (c.removeEvery != 0)
                for (uint32_t key = 0; key < c.keys; key += c.removeEvery) {
                    ASSERT_TRUE(map.Remove(key, &value));
                    if (key % (2 * c.removeEvery) == 0) ASSERT_TRUE(map.Remove(key, &value));
                }
            if (c.rehashTo != 0) ASSERT_TRUE(map.Rehash(c.rehashTo));
            EXPECT_GT(LiveHeapBytes(), before);
        }
        EXPECT_EQ(LiveHeapBytes(), before) << c.buckets << " buckets, " << c.keys << " keys";
    }
}

}  // namespace
