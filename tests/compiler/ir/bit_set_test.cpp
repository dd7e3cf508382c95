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

// The count is the number of bits TestBit finds set, in inline and heap
// sets, at word boundaries and between them, after SetAll and after a
// shrink that leaves high bits behind in a kept word.
TEST(BitSet, CountSetBitsCountsWhatTestBitFinds) {
    const uint32_t sizes[] = {0, 1, 31, 32, 33, 63, 64, 65, 96, 100, 128, 200};
    const uint32_t strides[] = {1, 3, 7, 32, 1000};
    for (const uint32_t size : sizes) {
        for (const uint32_t stride : strides) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", stride " << stride);
            BitSet set;
            set.Resize(size);
            for (uint32_t i = 0; i < size; i += stride) set.SetBit(i);
            uint32_t expected = 0;
            for (uint32_t i = 0; i < size; ++i) expected += set.TestBit(i) ? 1 : 0;
            EXPECT_EQ(expected, (size + stride - 1) / stride);
            EXPECT_EQ(set.CountSetBits(), expected);
        }
        BitSet all;
        all.Resize(size);
        all.SetAll();
        EXPECT_EQ(all.CountSetBits(), size) << size;
    }
    BitSet shrunk;
    shrunk.Resize(100);
    shrunk.SetAll();
    shrunk.Resize(90);  // the same four words
    EXPECT_EQ(shrunk.CountSetBits(), 90u);
    shrunk.Resize(40);
    EXPECT_EQ(shrunk.CountSetBits(), 40u);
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
