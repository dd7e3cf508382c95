// Declaration tables: entry arrays, input/output tables and the resource and
// auxiliary tables.
#include <gtest/gtest.h>

#include <cstdlib>

#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "tests/compiler/il/owned_register_table.h"

namespace {

using il_test::Table;

TEST(ILEntryArray, ResizeSteps) {
    ILEntryArray array(12);
    const uint32_t steps[][2] = {{1, 32}, {33, 64}, {200, 224}, {10, 224}};
    for (const auto& s : steps) {
        array.Resize(s[0]);
        EXPECT_EQ(array.size, s[0]);
        EXPECT_EQ(array.capacity, s[1]);
    }
}

TEST(ILRegisterTable, CreationAndSetterBounds) {
    Table<ILInputTable> empty(0);
    EXPECT_TRUE(empty->HasEntries());
    EXPECT_EQ(empty->EntryCount(), 0u);

    Table<ILInputTable> inputs(8);
    EXPECT_EQ(inputs->EntryCount(), 8u);
    EXPECT_EQ(inputs->entries->capacity, 32u);
    inputs->SetComponentMask(7, 0x3);
    EXPECT_EQ(inputs->GetComponentMask(7), 0x3u);
    EXPECT_EQ(inputs->EntryCount(), 8u);
    inputs->SetComponentMask(8, 0x3);
    EXPECT_EQ(inputs->GetComponentMask(8), 0u);
}

TEST(ILRegisterTable, FinalizeTrimsToTheHighestMember) {
    Table<ILOutputTable> outputs(16);
    outputs->Add(0);
    outputs->Add(5);
    outputs->SetComponentMask12(3, 0x4);  // not a member, still stored
    outputs->SetComponentMask12(5, 0x1);
    outputs->Finalize();
    EXPECT_EQ(outputs->EntryCount(), 6u);
    EXPECT_EQ(outputs->entries->capacity, 6u);
    EXPECT_EQ(outputs->GetComponentMask12(3), 0x4u);
    EXPECT_EQ(outputs->GetComponentMask12(5), 0x1u);

    Table<ILOutputTable> none(16);
    none->SetComponentMask12(2, 0xF);
    none->Finalize();
    EXPECT_FALSE(none->HasEntries());
    EXPECT_EQ(none->GetComponentMask12(2), 0u);
}

TEST(ILInputTable, MasksUsagesAndIndexing) {
    Table<ILInputTable> t(16);
    t->SetComponentMask(1, 0x12);
    EXPECT_EQ(t->GetComponentMask(1), 0x2u);
    t->SetComponentMask(1, 0x1);
    EXPECT_EQ(t->GetComponentMask(1), 0x3u);
    t->SetComponentMask(1, 0);
    EXPECT_EQ(t->GetComponentMask(1), 0u);

    t->SetComponentUsage(2, 1, 26);
    t->SetComponentUsage(2, 1, 9);
    EXPECT_EQ(t->GetComponentUsage(2, 1), 9u);
    EXPECT_EQ(t->GetUsage26Mask(2), 0x2u);
    t->SetComponentUsage(3, 0, 27);
    t->SetComponentUsage(4, 0, 15);
    EXPECT_EQ(t->GetUsage27Register(), 3u);
    EXPECT_TRUE(t->HasUsage15Or16());
    t->SetEntryBits4to7(2, 0x17);
    EXPECT_EQ(t->GetEntryBits4to7(2), 0x7u);
    EXPECT_EQ(t->GetComponentMask(2), 0u);

    t->Add(5);
    t->Add(6);
    t->SetIndexedFlag(5, 1);
    t->SetIndexedFlag(6, 1);
    t->SetIndexedFlag(5, 0);
    EXPECT_TRUE(t->IsIndexable());
    t->SetIndexedFlag(6, 0);
    EXPECT_FALSE(t->IsIndexable());
}

TEST(ILOutputTable, UsageFacts) {
    Table<ILOutputTable> t(16);
    t->SetComponentUsage12(5, 0, 9, 3);
    t->SetComponentUsage12(7, 0, 9, 3);
    t->SetComponentUsage12(8, 0, 9, 16);
    EXPECT_EQ(t->GetUsage9Registers()[3], 7u);
    EXPECT_EQ(t->GetComponentUsageIndex12(8, 0), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(t->GetUsage9Registers()[i], i == 3 ? 7u : 0xFFFFFFFFu) << i;
    }
    t->SetComponentUsage12(4, 1, 15, 0);
    t->SetComponentUsage12(6, 1, 15, 0);
    EXPECT_EQ(t->GetUsage15Register(), 4u);
    t->SetComponentUsage12(2, 0, 8, 0);
    EXPECT_TRUE(t->HasUsage8());
    t->SetEntryFlag5_12(2, 1);
    EXPECT_EQ(t->GetEntryFlag5_12(2), 1u);
}

TEST(ILOutputTable, IdListWithExtra) {
    Table<ILOutputTable> t(16);
    t->SetOutputListEntry(0, 0);
    t->SetOutputListEntry(1, 2);
    t->SetOutputListCount(2);
    struct Case {
        uint32_t mask;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {{0x5, {0, 2}}, {0x8, {0, 2, 3}}};
    for (const Case& c : cases) {
        uint32_t* list = nullptr;
        uint32_t n = 0;
        t->GetIdListWithExtra(&list, &n, 2, c.mask);
        EXPECT_EQ(std::vector<uint32_t>(list, list + n), c.expected);
        free(list);
    }
    t->SetOutputListCount(1000);  // counts beyond the list are clamped
    EXPECT_EQ(t->GetOutputListCount(), 10u);
}

TEST(ILResourceTable, FieldsAndAbsentValues) {
    Table<ILResourceTable> t(4);
    EXPECT_EQ(t->GetEntryKind(9), 1u);
    EXPECT_EQ(t->IsEntryFlagB2Clear(9), 0u);
    EXPECT_EQ(t->GetEntryKind(1), 0u);
    EXPECT_EQ(t->IsEntryFlagB2Clear(1), 1u);
    t->SetEntryMaskNibble(1, 0x1F);
    t->SetEntryBits4to11(1, 0x1AB);
    t->SetEntryKind(1, 6);
    t->SetEntryFlagB1(1, 1);
    t->SetEntryWord2(1, 64);
    t->SetEntryWord4(1, 16);
    EXPECT_EQ(t->GetEntryMaskNibble(1), 0xFu);
    EXPECT_EQ(t->GetEntryBits4to11(1), 0xABu);
    EXPECT_EQ(t->GetEntryKind(1), 6u);
    EXPECT_EQ(t->GetEntryFlagB1(1), 1u);
    EXPECT_EQ(t->GetEntryWord2(1), 64u);
    EXPECT_EQ(t->GetEntryWord4(1), 16u);

    Table<ILResourceTable> dropped(4);
    dropped->Finalize();
    EXPECT_EQ(dropped->GetEntryKind(0), 1u);
}

TEST(ILIndexedTempTable, OnlyDeclaredArraysChange) {
    Table<ILIndexedTempTable> t(2);
    t->SetTempArrayByte(5, 1);  // beyond the entries
    EXPECT_FALSE(t->IsIndexableTempArrays());
    t->DeclareTempArray(1, 12);
    t->AddTempArrayMask(1, 0xC);
    t->SetTempArrayByte(1, 2);
    t->SetTempArrayFlag9(1);
    EXPECT_EQ(t->GetTempArrayWord(1), 12u);
    EXPECT_EQ(t->GetTempArrayFirstComponent(1), 2u);
    EXPECT_EQ(t->CountTempArrayComponents(1), 2u);
    EXPECT_EQ(t->GetTempArrayByte(1, 2), 1u);
    EXPECT_EQ(t->GetTempArrayFlag9(1), 1u);
    EXPECT_TRUE(t->IsIndexableTempArrays());
    EXPECT_EQ(t->GetTempArrayFirstComponent(0), 0u);
}

TEST(ILRangeTable, RunsShareOneBlock) {
    Table<ILRangeTable> t(253);
    t->Add(10);
    const uint32_t elements[2] = {4, 5};
    ILRangeEntry d{};
    ASSERT_TRUE(t->SetRangeEntry(10, 3, 2, 2, elements, 9, &d));
    EXPECT_TRUE(t->Contains(11));
    EXPECT_TRUE(t->Contains(12));
    ILRangeEntry e10, e12;
    ASSERT_TRUE(t->GetEntry48(10, &e10));
    ASSERT_TRUE(t->GetEntry48(12, &e12));
    EXPECT_EQ(e10.block, e12.block);
    EXPECT_EQ(e12.firstRegister, 10);
    EXPECT_EQ(e10.elements[1], 5u);
    EXPECT_EQ(e10.matrix[3], 0xFFFFFFFFu);
    EXPECT_EQ(e10.rowWords[1], 0u);
    EXPECT_FALSE(t->GetEntry48(13, &e12));
    EXPECT_FALSE(t->SetRangeEntry(20, 1, 1, 1, elements, 0, &d));
    // Re-declaring the run releases the block it replaces (checked by ASan).
    ASSERT_TRUE(t->SetRangeEntry(10, 3, 1, 1, elements, 9, &d));
}

TEST(ILListTable, RecordsAndReplacement) {
    Table<ILListTable> t(128);
    t->Add(3);
    const uint32_t words[3] = {7, 8, 9};
    ASSERT_TRUE(t->SetListEntry(3, 3, words));
    ASSERT_TRUE(t->SetListEntry(3, 2, words));  // frees the first block
    uint32_t record[3] = {1, 1, 1};
    EXPECT_TRUE(t->GetListRecord(3, 1, record));
    EXPECT_EQ(record[0], 0u);
    EXPECT_FALSE(t->GetListRecord(3, 2, record));
    EXPECT_FALSE(t->GetListRecord(4, 0, record));
    ILListEntry e;
    ASSERT_TRUE(t->GetEntry32(3, &e));
    EXPECT_EQ(e.elements[1], 8u);
    EXPECT_EQ(e.elementCount, 2u);

    EXPECT_TRUE(t->Grow(5));
    EXPECT_EQ(t->capacity, 128u);
    EXPECT_EQ(t->EntryCount(), 128u);
    t->Add(300);
    EXPECT_EQ(t->capacity, 512u);
    EXPECT_EQ(t->EntryCount(), 512u);
}

TEST(ILSamplerTable, KeepsEntriesWhenFinalised) {
    Table<ILSamplerTable> t(16);
    t->Add(2);
    t->SetSamplerEntryBits(2, 0xD);
    t->Finalize();
    EXPECT_EQ(t->GetSamplerEntryBits(2), 5u);
    EXPECT_EQ(t->EntryCount(), 16u);
}

}  // namespace
