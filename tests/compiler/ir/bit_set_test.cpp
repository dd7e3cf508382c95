// The bit set's inline and heap storage.
#include "compiler/ir/bit_set.h"

#include <gtest/gtest.h>

namespace {

TEST(BitSet, ResizeKeepsLowBits) {
    BitSet set;
    set.Resize(40);
    for (uint32_t i = 0; i < 40; i += 3) set.SetBit(i);
    set.Resize(100);
    EXPECT_FALSE(set.IsInline());
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(set.TestBit(i), i < 40 && i % 3 == 0) << i;
    set.Resize(40);
    EXPECT_TRUE(set.IsInline());
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(set.TestBit(i), i % 3 == 0) << i;
}

TEST(BitSet, ShrinkingFromTheHeapClearsHighBits) {
    BitSet set;
    set.Resize(100);
    set.SetBit(63);
    set.SetBit(70);
    set.Resize(64);
    EXPECT_TRUE(set.IsInline());
    EXPECT_TRUE(set.TestBit(63));
    set.Resize(100);
    EXPECT_FALSE(set.TestBit(70));
    set.SetBit(99);
    set.Resize(97);  // same word count: bits at and above the size are cleared
    set.Resize(100);
    EXPECT_FALSE(set.TestBit(99));
}

TEST(BitSet, ClearBitGrowsTheSet) {
    BitSet set;
    set.Resize(10);
    set.ClearBit(70);
    EXPECT_EQ(set.Size(), 71u);
    for (uint32_t i = 0; i < 71; ++i) EXPECT_FALSE(set.TestBit(i));
    set.SetBit(20);
    EXPECT_TRUE(set.TestBit(20));
    set.ClearBit(20);
    EXPECT_FALSE(set.TestBit(20));
}

}  // namespace
