// Declaration tables of the shader container.
#include "compiler/il/decl_table.h"

#include <gtest/gtest.h>

namespace {

TEST(DeclTable, GrowthToPowersOfTwo) {
    DeclTable t(DeclSlotForm::kWordRecord);
    ASSERT_EQ(t.SetWordRecord(0, 11), 1u);
    EXPECT_EQ(t.capacity, 1u);
    ASSERT_EQ(t.SetWordRecord(1, 12), 1u);
    EXPECT_EQ(t.capacity, 2u);
    EXPECT_EQ(*t.WordRecord(0), 11u);
    ASSERT_EQ(t.SetWordRecord(5, 13), 1u);
    EXPECT_EQ(t.capacity, 8u);
    EXPECT_EQ(t.highestIndex, 5u);
    EXPECT_EQ(t.entryCount, 3u);
    EXPECT_EQ(t.WordRecord(4), nullptr);
    ASSERT_EQ(t.SetWordRecord(5, 14), 1u);  // replaced block is released
    EXPECT_EQ(*t.WordRecord(5), 14u);
}

TEST(DeclTable, ComponentRecordsCountTheRegisterOnce) {
    DeclTable t(DeclSlotForm::kComponentRecords);
    ASSERT_EQ(t.SetComponentRecord(3, 2, 30, 10, 20), 1u);
    ASSERT_EQ(t.SetComponentRecord(3, 0, 31, 11, 21), 1u);
    EXPECT_EQ(t.entryCount, 1u);
    const DeclComponentRecord* r = t.ComponentRecords(3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[2].used, 1);
    EXPECT_EQ(r[2].word1, 10u);
    EXPECT_EQ(r[2].word2, 20u);
    EXPECT_EQ(r[2].word3, 30u);
    EXPECT_EQ(r[1].used, 0);
    EXPECT_EQ(t.SetComponentRecord(3, 4, 0, 0, 0), 0u);

    DeclTable pairs(DeclSlotForm::kComponentPairs);
    ASSERT_EQ(pairs.SetComponentPair(0, 1, 5, 6), 1u);
    EXPECT_EQ(pairs.ComponentRecords(0)[1].word3, 0u);
}

TEST(DeclTable, BytesAndHalfWordsCountEveryStore) {
    DeclTable bytes(DeclSlotForm::kBytes);
    bytes.SetByte(2, 9);
    bytes.SetByte(2, 10);
    EXPECT_EQ(bytes.entryCount, 2u);
    EXPECT_EQ(bytes.Byte(2), 10);
    DeclTable halves(DeclSlotForm::kHalfWords);
    halves.SetHalfWord(4, 0xBEEF);
    EXPECT_EQ(halves.HalfWord(4), 0xBEEF);
    EXPECT_EQ(halves.capacity, 8u);
}

// Slots 0 to count - 1 stored at once end as the same stores one by one
// leave them: capacity, count, highest index and bytes, over what the table
// held before.
TEST(DeclTable, LeadingBytesAsStoresOneByOne) {
    const struct {
        uint32_t before;  // a byte stored at this index first; 0: none
        uint32_t count;
    } cases[] = {{0, 0}, {0, 1}, {0, 5}, {0, 8}, {0, 9}, {12, 3}, {3, 6}};
    for (const auto& c : cases) {
        DeclTable one(DeclSlotForm::kBytes), run(DeclSlotForm::kBytes);
        if (c.before != 0) {
            one.SetByte(c.before, 7);
            run.SetByte(c.before, 7);
        }
        for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(one.SetByte(i, 1), 1u);
        ASSERT_EQ(run.SetLeadingBytes(c.count, 1), 1u);
        EXPECT_EQ(run.capacity, one.capacity) << c.before << " " << c.count;
        EXPECT_EQ(run.entryCount, one.entryCount) << c.before << " " << c.count;
        EXPECT_EQ(run.highestIndex, one.highestIndex) << c.before << " " << c.count;
        for (uint32_t i = 0; i < one.capacity; ++i) EXPECT_EQ(run.Byte(i), one.Byte(i)) << i;
    }
    DeclTable words(DeclSlotForm::kWordRecord);
    EXPECT_EQ(words.SetLeadingBytes(2, 1), 0u);
    EXPECT_EQ(words.entryCount, 0u);
}

TEST(DeclTable, RecordLayouts) {
    DeclTable res(DeclSlotForm::kResourceRecord);
    ASSERT_EQ(res.SetResourceRecordA(1, 1, 2, 3, 4, 5, 6), 1u);
    ASSERT_EQ(res.SetResourceRecordB(2, 1, 2, 3, 4, 5), 1u);
    const uint32_t a[8] = {1, 2, 0, 0, 3, 4, 5, 6};
    const uint32_t b[8] = {1, 4, 2, 3, 0, 0, 0, 5};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(res.ResourceRecord(1)->words[i], a[i]);
        EXPECT_EQ(res.ResourceRecord(2)->words[i], b[i]);
    }
    DeclTable pair(DeclSlotForm::kWordPairRecord);
    ASSERT_EQ(pair.SetWordPairRecord(0, 7, 8), 1u);
    EXPECT_EQ(pair.WordPairRecord(0)->valueB, 8u);

    DeclTable list(DeclSlotForm::kListRecord);
    const uint32_t ids[3] = {4, 5, 6};
    ASSERT_EQ(list.SetListRecord(1, 10, 20, 3, ids), 1u);
    ASSERT_EQ(list.SetListRecord(1, 11, 21, 2, ids), 1u);
    EXPECT_EQ(list.entryCount, 1u);
    EXPECT_EQ(list.ListRecord(1)->count, 2u);
    EXPECT_EQ(list.ListRecord(1)->ids[1], 5u);
    EXPECT_EQ(list.ListRecord(0), nullptr);
}

TEST(DeclTable, WrongFormIsRefusedWithoutChange) {
    DeclTable t(DeclSlotForm::kBytes);
    EXPECT_EQ(t.SetWordRecord(3, 1), 0u);
    EXPECT_EQ(t.capacity, 0u);
    EXPECT_EQ(t.entryCount, 0u);
    EXPECT_EQ(t.highestIndex, 0u);
}

}  // namespace
