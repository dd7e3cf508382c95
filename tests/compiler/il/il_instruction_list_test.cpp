// Instruction lists in their decoded and encoded forms, code units and the
// call-graph walk.
#include "compiler/il/il_instruction_list.h"

#include <gtest/gtest.h>

#include "compiler/il/il_code_unit.h"

namespace il_instruction_list_test {

namespace {

struct Record {
    Record() { r.Init(); }
    ~Record() { r.Destroy(); }
    ILInstruction r;
};

struct List {
    List() { EXPECT_EQ(ILInstructionList::Create(&list), kStatusOk); }
    ~List() { ILInstructionList::Release(&list); }
    ILInstructionList* operator->() { return list; }
    ILInstructionList* list = nullptr;
};

void Move(ILInstruction& r, uint32_t dst, uint32_t src) {
    r.SetToken(1);
    r.SetDestination(0, 0x3C100000000ull | dst);
    r.SetSource(0, 0x390100000000ull | src);
}

TEST(ILInstructionList, AppendCopiesWithTheCurrentId) {
    List list;
    list->SetCurrentId(7);
    Record move;
    Move(move.r, 1, 2);
    ASSERT_EQ(list->Append(move.r), kStatusOk);
    ILInstruction* stored = nullptr;
    ASSERT_TRUE(list->At(0, &stored));
    EXPECT_NE(stored, &move.r);
    EXPECT_EQ(stored->GetId(), 7);
    EXPECT_EQ(move.r.GetId(), -1);
    EXPECT_EQ(stored->GetEncodedSize(), 28u);

    Record select;
    select.r.SetToken(4);
    EXPECT_EQ(list->Append(select.r), kStatusFailed);
    EXPECT_EQ(list->Count(), 1u);
}

TEST(ILInstructionList, SlotsGrowInStepsOf32) {
    List list;
    Record move;
    Move(move.r, 1, 2);
    ASSERT_EQ(list->Append(move.r), kStatusOk);
    EXPECT_EQ(list->slots.capacity, 32u);
    for (int i = 1; i < 33; ++i) ASSERT_EQ(list->Append(move.r), kStatusOk);
    EXPECT_EQ(list->slots.capacity, 64u);
    EXPECT_EQ(list->Count(), 33u);
}

TEST(ILInstructionList, StreamRoundTripAndPackWithoutReencoding) {
    List list;
    Record move;
    for (uint32_t i = 0; i < 5; ++i) {
        Move(move.r, i, i + 10);
        move.r.SetId(static_cast<int32_t>(i));
        ASSERT_EQ(list->Append(move.r), kStatusOk);
    }
    const uint64_t hash = list->Hash();
    EXPECT_NE(hash, 0u);
    ASSERT_EQ(list->PackAndFree(), kStatusOk);
    EXPECT_EQ(list->slots.count, 0u);
    EXPECT_EQ(list->Count(), 5u);
    EXPECT_TRUE(list->HasEncodedInstructions());
    EXPECT_EQ(list->Hash(), 0u);

    ASSERT_EQ(list->Materialize(), kStatusOk);
    EXPECT_EQ(list->Count(), 5u);
    EXPECT_EQ(list->slots.count, 5u);
    EXPECT_EQ(list->Hash(), hash);

    // Edits of decoded records are dropped by the next pack.
    ILInstruction* first = nullptr;
    ASSERT_TRUE(list->At(0, &first));
    first->SetSource(0, 0x390100000063ull);
    EXPECT_NE(list->Hash(), hash);
    ASSERT_EQ(list->PackAndFree(), kStatusOk);
    ASSERT_EQ(list->EnsureDecoded(), kStatusOk);
    EXPECT_EQ(list->Hash(), hash);
}

TEST(ILInstructionList, MovedOutSlotsAreNotEncoded) {
    List source, target;
    Record move;
    for (uint32_t i = 0; i < 4; ++i) {
        Move(move.r, i, i);
        ASSERT_EQ(source->Append(move.r), kStatusOk);
    }
    ASSERT_EQ(target->MoveFrom(source.list, 2), kStatusOk);
    ILInstruction* out = reinterpret_cast<ILInstruction*>(1);
    EXPECT_FALSE(source->At(2, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(source->slots.count, 4u);
    EXPECT_EQ(target->MoveFrom(source.list, 2), 0u);
    EXPECT_EQ(target->MoveFrom(source.list, 9), 0u);

    ASSERT_EQ(source->Serialize(), kStatusOk);
    EXPECT_EQ(source->encodedCount, 3u);
    source->FreeInstructions();
    EXPECT_EQ(source->Count(), 3u);
    ASSERT_EQ(source->Materialize(), kStatusOk);
    EXPECT_EQ(source->Count(), 3u);
}

TEST(ILInstructionList, NewInstructionAndCopyAt) {
    List list;
    ILInstruction* fresh = nullptr;
    ASSERT_EQ(list->NewInstruction(&fresh), kStatusOk);
    Move(*fresh, 4, 5);
    Record copy;
    EXPECT_EQ(list->CopyAt(0, &copy.r), 1u);
    EXPECT_EQ(copy.r.Hash(), fresh->Hash());
    EXPECT_EQ(list->CopyAt(1, &copy.r), 0u);
    EXPECT_FALSE(list->IsEmpty());
}

struct Unit {
    Unit(int32_t kind, int32_t id) { EXPECT_EQ(ILCodeUnit::Create(kind, id, &unit), kStatusOk); }
    ~Unit() { ILCodeUnit::Release(&unit); }
    ILCodeUnit* unit = nullptr;
};

void Call(ILCodeUnit* from, ILCodeUnit* to) {
    ASSERT_EQ(from->callees.AddUnique(to), kStatusOk);
    ASSERT_EQ(to->callers.AddUnique(from), kStatusOk);
}

TEST(ILCodeUnit, TableIndexesSubroutinesById) {
    ILCodeUnitTable* table = nullptr;
    ASSERT_EQ(ILCodeUnitTable::Create(&table), kStatusOk);
    {
        Unit main(ILCodeUnit::kMainBody, 0), sub(ILCodeUnit::kSubroutine, 5);
        ASSERT_EQ(table->AddUnit(main.unit), kStatusOk);
        ASSERT_EQ(table->AddUnit(sub.unit), kStatusOk);
        EXPECT_EQ(main.unit->slot, 0);
        EXPECT_EQ(sub.unit->slot, 1);
        EXPECT_EQ(table->idIndex.entryCount, 1u);
        EXPECT_EQ(table->FindById(5), sub.unit);
        EXPECT_EQ(table->FindById(0), nullptr);
        EXPECT_NE(sub.unit->Instructions(), nullptr);
    }
    // The table keeps its own references.
    EXPECT_EQ(table->At(1)->id, 5);
    ILCodeUnitTable::Release(&table);
    EXPECT_EQ(table, nullptr);
}

// The id index grows with the table: 1,024 units are each found, and no
// chain is longer than a few entries.
TEST(ILCodeUnit, TableIndexGrowsWithItsUnits) {
    ILCodeUnitTable* table = nullptr;
    ASSERT_EQ(ILCodeUnitTable::Create(&table), kStatusOk);
    for (int32_t id = 1; id <= 1024; ++id) {
        Unit unit(ILCodeUnit::kSubroutine, id * 53);  // ids that share one bucket of 53
        ASSERT_EQ(table->AddUnit(unit.unit), kStatusOk);
    }
    Unit repeat(ILCodeUnit::kSubroutine, 53);
    ASSERT_EQ(table->AddUnit(repeat.unit), kStatusOk);
    EXPECT_GE(table->idIndex.BucketCount(), 1025u / 2);
    uint32_t longest = 0;
    for (uint32_t b = 0; b < table->idIndex.BucketCount(); ++b) {
        const HashBucket* bucket = table->idIndex.buckets.data[b];
        if (bucket != nullptr && bucket->entryCount > longest) longest = bucket->entryCount;
    }
    EXPECT_LE(longest, 4u);
    for (int32_t id = 2; id <= 1024; ++id)
        EXPECT_EQ(table->FindById(id * 53), table->At(static_cast<uint32_t>(id - 1))) << id;
    EXPECT_EQ(table->FindById(53), repeat.unit);  // the newest unit of an id
    EXPECT_EQ(table->FindById(54), nullptr);
    ILCodeUnitTable::Release(&table);
}

TEST(ILCodeUnit, CallDepthOfAChain) {
    Unit main(0, 0), a(1, 1), b(1, 2);
    Call(main.unit, a.unit);
    Call(a.unit, b.unit);
    Call(a.unit, b.unit);
    EXPECT_EQ(a.unit->callees.count, 1u);
    const ILCodeUnit::CallDepth d = main.unit->ComputeCallDepth(0, 0);
    EXPECT_EQ(d.deepest, 2);
    EXPECT_EQ(d.largestWeight, 2);
    EXPECT_FALSE(d.recursive);
    EXPECT_EQ(d.cycle, 0);
}

TEST(ILCodeUnit, FunctionBodiesAddNoWeight) {
    Unit main(0, 0), a(3, 1), b(3, 2);
    Call(main.unit, a.unit);
    Call(a.unit, b.unit);
    const ILCodeUnit::CallDepth d = main.unit->ComputeCallDepth(0, 0);
    EXPECT_EQ(d.deepest, 2);
    EXPECT_EQ(d.largestWeight, 0);
}

TEST(ILCodeUnit, RecursionIsFound) {
    Unit main(0, 0), a(1, 1), b(1, 2);
    Call(main.unit, a.unit);
    Call(a.unit, b.unit);
    Call(b.unit, a.unit);
    const ILCodeUnit::CallDepth d = main.unit->ComputeCallDepth(0, 0);
    EXPECT_TRUE(d.recursive);
    EXPECT_EQ(d.cycle, 0);
    EXPECT_EQ(b.unit->cycleLength, 2);
    EXPECT_EQ(a.unit->cycleLength, 1);
    EXPECT_EQ(a.unit->inCycle, 1);
}

TEST(ILCodeUnit, SharedCalleeIsWalkedOnce) {
    Unit main(0, 0), a(1, 1), b(1, 2), c(1, 3);
    Call(main.unit, a.unit);
    Call(main.unit, b.unit);
    Call(a.unit, c.unit);
    Call(b.unit, c.unit);
    const ILCodeUnit::CallDepth d = main.unit->ComputeCallDepth(0, 0);
    EXPECT_EQ(d.deepest, 2);
    EXPECT_EQ(c.unit->done, 1);
    EXPECT_EQ(c.unit->depthBelow, 0);
    EXPECT_EQ(b.unit->depthBelow, 1);
}

}  // namespace

}  // namespace il_instruction_list_test
