// Growable arrays, slot arrays and pooled lists.
#include <gtest/gtest.h>

#include "compiler/native/container_ops.h"
#include "compiler/native/pointer_array.h"
#include "compiler/native/pooled_list.h"

namespace {

TEST(PointerArray, GrowthSteps) {
    PointerArray<void*> array;
    const uint32_t steps[][2] = {{1, 32}, {40, 64}, {100, 128}, {10, 128}, {0, 128}};
    for (const auto& s : steps) {
        array.Resize(s[0]);
        EXPECT_EQ(array.capacity, s[1]);
    }
    EXPECT_EQ(array.count, 10u);
    PointerArray<void*> buckets;
    buckets.SetCount(53);
    EXPECT_EQ(buckets.capacity, 64u);
    buckets.SetCount(65);
    EXPECT_EQ(buckets.capacity, 128u);
    EXPECT_EQ(buckets.data[64], nullptr);
}

TEST(PointerSlotArray, AddReusesFreedIndices) {
    PointerSlotArray<uint64_t> slots;
    EXPECT_EQ(slots.Add(0), 2u);
    EXPECT_EQ(slots.Add(11), 1u);
    EXPECT_EQ(slots.Add(12), 1u);
    slots.freeIndices = new PooledIntList();
    slots.freeIndices->PushBack(0);
    EXPECT_EQ(slots.Add(13), 1u);
    EXPECT_EQ(slots.data[0], 13u);
    EXPECT_EQ(slots.nextIndex, 2u);
    EXPECT_EQ(slots.Add(14), 1u);
    EXPECT_EQ(slots.data[2], 14u);
}

TEST(PooledList, NodeCacheHoldsAtMost33) {
    PooledIntList list;
    EXPECT_EQ(list.PopBack(), 0u);
    EXPECT_EQ(list.count, 0u);
    for (uint32_t i = 0; i < 40; ++i) list.PushBack(i + 1);
    EXPECT_EQ(list.PopBack(), 40u);
    for (int i = 0; i < 39; ++i) list.PopBack();
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.freeCount, 33u);
    list.PushBack(7);
    EXPECT_EQ(list.freeCount, 32u);
    EXPECT_TRUE(list.Remove(list.Begin()));
    EXPECT_FALSE(list.Remove(list.End()));
    EXPECT_FALSE(list.Remove(nullptr));
}

struct Counted {
    uint64_t referenceCount = 2;
};

TEST(ContainerOps, ReleaseDropsOneReference) {
    Counted* object = new Counted();
    Counted* holder = object;
    ReleaseReference(holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(object->referenceCount, 1u);
    holder = object;
    ReleaseReference(holder);  // deletes at zero
    EXPECT_EQ(holder, nullptr);
    uint8_t bytes[4] = {1, 2, 3, 4};
    ZeroFill(bytes, 3);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 4);
}

}  // namespace
