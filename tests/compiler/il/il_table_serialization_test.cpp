// Byte form of index sets and declaration tables: golden bytes, size ==
// written == read for every form, and readers refusing short or inflated
// input.
#include "compiler/il/il_table_serialization.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/compiler/il/owned_register_table.h"

namespace {

using il_test::Table;

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Writes through writer into a buffer sized by size and checks they agree.
template <typename T, typename W, typename S>
std::vector<uint8_t> Serialize(const T* table, W writer, S sizer) {
    uint32_t size = 0;
    EXPECT_EQ(sizer(table, size), kStatusOk);
    std::vector<uint8_t> out(size);
    uint8_t* cursor = out.data();
    uint32_t written = 0;
    EXPECT_EQ(writer(table, cursor, written), kStatusOk);
    EXPECT_EQ(written, size);
    EXPECT_EQ(cursor, out.data() + size);
    return out;
}

template <typename T, typename R>
CompilerStatus Deserialize(T* table, const std::vector<uint8_t>& bytes, R reader,
                           uint32_t* consumed) {
    const uint8_t* cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    uint32_t counter = 0;
    const CompilerStatus status = reader(table, cursor, remaining, counter);
    *consumed = counter;
    EXPECT_EQ(cursor, bytes.data() + counter);
    EXPECT_EQ(remaining, bytes.size() - counter);
    return status;
}

TEST(ILTableSerialization, RangeGoldenBytes) {
    ILIndexRange* range = nullptr;
    ASSERT_EQ(CreateIndexRange(&range), kStatusOk);
    EXPECT_EQ(Serialize(range, WriteIndexRange, SizeIndexRange), Words({0xFFFFFFFF, 0}));
    range->Add(2);
    range->Add(9);
    EXPECT_EQ(Serialize(range, WriteIndexRange, SizeIndexRange), Words({2, 9}));
    uint8_t* null = nullptr;
    uint32_t counter = 0;
    EXPECT_EQ(WriteIndexRange(range, null, counter), kStatusFailed);
    ReleaseIndexSet(&range);
}

TEST(ILTableSerialization, SetGoldenBytes) {
    ILIndexSet* set = nullptr;
    ASSERT_EQ(CreateIndexSet(16, &set), kStatusOk);
    set->Add(4);
    set->Add(1);
    set->Finalize();
    // lowest, highest, capacity, count, list flag, list, map flag, map words 0-4.
    std::vector<uint8_t> expected = Words({1, 4, 5, 2}, {1});
    const std::vector<uint8_t> list = Words({1, 4}, {1});
    expected.insert(expected.end(), list.begin(), list.end());
    const std::vector<uint8_t> map = Words({0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1});
    expected.insert(expected.end(), map.begin(), map.end());
    ASSERT_EQ(expected.size(), 46u);
    EXPECT_EQ(Serialize(set, WriteIndexSet, SizeIndexSet), expected);

    ILIndexSet* copy = nullptr;
    ASSERT_EQ(CreateIndexSet(2, &copy), kStatusOk);
    uint32_t consumed = 0;
    ASSERT_EQ(Deserialize(copy, expected, ReadIndexSet, &consumed), kStatusOk);
    EXPECT_EQ(consumed, 46u);
    EXPECT_TRUE(copy->Contains(1));
    EXPECT_TRUE(copy->Contains(4));
    EXPECT_FALSE(copy->Contains(2));
    EXPECT_EQ(copy->capacity, 5u);
    EXPECT_EQ(copy->ordinals[1], 4u);
    // Reading again replaces the ordinal list (checked by the leak checker).
    ASSERT_EQ(Deserialize(copy, expected, ReadIndexSet, &consumed), kStatusOk);
    ReleaseIndexSet(&copy);

    ILIndexSet* empty = nullptr;
    ASSERT_EQ(CreateIndexSet(16, &empty), kStatusOk);
    empty->Finalize();
    EXPECT_EQ(Serialize(empty, WriteIndexSet, SizeIndexSet), Words({0xFFFFFFFF, 0, 16, 0}, {0, 0}));
    ReleaseIndexSet(&empty);
    ReleaseIndexSet(&set);
}

TEST(ILTableSerialization, ReaderEnlargesAGrowableSet) {
    ILIndexPool* source = nullptr;
    ASSERT_EQ(CreateIndexPool(4, &source), kStatusOk);
    source->Add(3);
    const std::vector<uint8_t> bytes = Serialize(source, WriteIndexSet, SizeIndexSet);
    ILIndexPool* target = nullptr;
    ASSERT_EQ(CreateIndexPool(2, &target), kStatusOk);
    uint32_t consumed = 0;
    ASSERT_EQ(Deserialize(target, bytes, ReadIndexSet, &consumed), kStatusOk);
    EXPECT_EQ(target->capacity, 4u);
    EXPECT_GE(target->MapSize(), 4u);
    EXPECT_TRUE(target->Contains(3));
    EXPECT_FALSE(target->Contains(2));
    ReleaseIndexSet(&source);
    ReleaseIndexSet(&target);
}

TEST(ILTableSerialization, EveryFormRoundTrips) {
    Table<ILInputTable> in(8);
    in->Add(1);
    in->Add(6);
    in->SetComponentMask(1, 0xF);
    in->SetComponentUsage(6, 2, 27);
    in->SetIndexedFlag(6, 1);
    in->SetIndexedCount(1);
    Table<ILOutputTable> out(8);
    out->Add(2);
    out->SetComponentUsage12(2, 0, 9, 4);
    out->SetOutputListEntry(0, 2);
    out->SetOutputListCount(1);
    out->Finalize();
    Table<ILIndexedTempTable> temps(2);
    temps->Add(0);
    temps->DeclareTempArray(0, 16);
    temps->SetTempArrayByte(0, 1);
    Table<ILResourceTable> res(128);
    res->Add(3);
    res->SetEntryKind(3, 5);
    res->SetEntryWord3(3, 0x1234);

    const auto inBytes = Serialize(in.t, WriteInputTable, SizeInputTable);
    const auto outBytes = Serialize(out.t, WriteOutputTable, SizeOutputTable);
    const auto tempBytes = Serialize(temps.t, WriteIndexedTempTable, SizeIndexedTempTable);
    const auto resBytes = Serialize(res.t, WriteResourceTable, SizeResourceTable);
    // Set form without an ordinal list, entry block and class fields.
    EXPECT_EQ(inBytes.size(), 18u + 4 * 7 + 4 + 8 * 16 + 22);
    EXPECT_EQ(outBytes.size(), 17u + 4 + 1 + 12 + 4 + 3 * 12 + 166);

    Table<ILInputTable> in2(8);
    Table<ILOutputTable> out2(8);
    Table<ILIndexedTempTable> temps2(2);
    Table<ILResourceTable> res2(128);
    uint32_t consumed = 0;
    ASSERT_EQ(Deserialize(in2.t, inBytes, ReadInputTable, &consumed), kStatusOk);
    EXPECT_EQ(consumed, inBytes.size());
    ASSERT_EQ(Deserialize(out2.t, outBytes, ReadOutputTable, &consumed), kStatusOk);
    EXPECT_EQ(consumed, outBytes.size());
    ASSERT_EQ(Deserialize(temps2.t, tempBytes, ReadIndexedTempTable, &consumed), kStatusOk);
    EXPECT_EQ(consumed, tempBytes.size());
    ASSERT_EQ(Deserialize(res2.t, resBytes, ReadResourceTable, &consumed), kStatusOk);
    EXPECT_EQ(consumed, resBytes.size());

    EXPECT_EQ(Serialize(in2.t, WriteInputTable, SizeInputTable), inBytes);
    EXPECT_EQ(Serialize(out2.t, WriteOutputTable, SizeOutputTable), outBytes);
    EXPECT_EQ(Serialize(temps2.t, WriteIndexedTempTable, SizeIndexedTempTable), tempBytes);
    EXPECT_EQ(Serialize(res2.t, WriteResourceTable, SizeResourceTable), resBytes);
    EXPECT_EQ(in2->GetUsage27Register(), 6u);
    EXPECT_TRUE(in2->IsIndexedRegister(6));
    EXPECT_EQ(out2->GetUsage9Registers()[4], 2u);
    EXPECT_EQ(out2->GetComponentUsage12(2, 0), 9u);
    EXPECT_TRUE(temps2->IsIndexableTempArrays());
    EXPECT_EQ(res2->GetEntryWord3(3), 0x1234u);
    EXPECT_EQ(res2->GetEntryKind(3), 5u);
}

TEST(ILTableSerialization, OutputTableWithoutEntries) {
    Table<ILOutputTable> out(8);
    out->Finalize();
    const auto bytes = Serialize(out.t, WriteOutputTable, SizeOutputTable);
    EXPECT_EQ(bytes.size(), 18u + 4 + 166);
}

TEST(ILTableSerialization, ReadersRefuseShortAndInflatedInput) {
    Table<ILInputTable> in(8);
    in->Add(3);
    in->SetComponentMask(3, 1);
    const auto bytes = Serialize(in.t, WriteInputTable, SizeInputTable);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        Table<ILInputTable> target(8);
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + cut);
        uint32_t consumed = 0;
        EXPECT_EQ(Deserialize(target.t, prefix, ReadInputTable, &consumed) & 1, 0u) << cut;
        EXPECT_LE(consumed, cut);
    }
    // A member count, capacity or highest member beyond what the bytes hold.
    const std::vector<uint8_t> inflated[] = {
        Words({0, 0xFFFF, 16, 2}, {0, 1}),
        Words({0, 0, 0xFFFFFFFF, 0}, {0, 0}),
        Words({0, 0, 16, 0x40000000}, {1}),
        Words({0, 0x7FFFFFFF, 16, 1}, {0, 1}),
    };
    for (const auto& input : inflated) {
        ILIndexSet* set = nullptr;
        ASSERT_EQ(CreateIndexSet(16, &set), kStatusOk);
        uint32_t consumed = 0;
        EXPECT_EQ(Deserialize(set, input, ReadIndexSet, &consumed) & 1, 0u);
        ReleaseIndexSet(&set);
    }
}

}  // namespace
