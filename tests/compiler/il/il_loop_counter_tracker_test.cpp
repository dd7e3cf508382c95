// Loop counter tracking: recorded updates, initial values and trip counts.
#include "compiler/il/il_loop_counter_tracker.h"

#include <gtest/gtest.h>

#include <cstring>

namespace il_loop_counter_tracker_test {

namespace {

struct Record {
    Record() { r.Init(); }
    ~Record() { r.Destroy(); }
    ILInstruction r;
};

struct Tracker {
    Tracker() { EXPECT_EQ(ILLoopCounterTracker::Create(16, &t), kStatusOk); }
    ~Tracker() { ILLoopCounterTracker::Release(&t); }
    ILLoopCounterTracker* operator->() { return t; }
    ILLoopCounterTracker* t = nullptr;
};

uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

ILOperand Temp(uint32_t reg, uint32_t swizzle = 0x00) {
    return uint64_t{swizzle} << 38 | uint64_t{1} << 32 | reg;
}
ILOperand TempDst(uint32_t reg, uint32_t mask) {
    return uint64_t{mask} << 38 | uint64_t{1} << 32 | reg;
}
constexpr ILOperand kImmediate1 = 0x390900000001ull;

// Makes r0.x the loop counter: i = initial; while (i <compare> limit) i += step.
void SetCounter(ILLoopCounterTracker* t, int32_t type, int32_t compare, uint32_t initial,
                uint32_t limit, int32_t step) {
    ILLoopCounterTrackerEntry* head = t->FirstEntry();
    head->reg = 0;
    head->component = 0;
    head->valid = 1;
    head->dataType = type;
    head->compareKind = compare;
    head->initialOperand = kILSingleImmediate;
    head->initialValue = initial;
    head->finalOperand = kILSingleImmediate;
    head->finalValue = limit;
    head->step = step;
    head->definitionCount = 1;
    head->definitionPosition = 2;
    t->countable = 1;
    t->loopStart = 0;
    t->testPosition = 1;
    t->updatePosition = 2;
}

TEST(ILLoopCounterTracker, TripCounts) {
    const uint32_t kNone = 0xFFFFFFFF;
    struct Case {
        const char* name;
        int32_t type, compare;
        uint32_t initial, limit;
        int32_t step;
        bool updateBeforeTest;
        uint32_t trips;
    };
    const Case cases[] = {
        {"int less", 2, 4, 0, 10, 1, false, 10},
        {"int less, update first", 2, 4, 0, 10, 1, true, 10},
        {"int less, limit 0", 2, 4, 0, 0, 1, false, 0},
        {"int step 3", 2, 4, 0, 10, 3, false, 4},
        {"int counting down", 2, 1, 10, 0, -1, false, 10},
        {"unsigned ge limit 0", 3, 3, 0, 0, 1, false, kNone},
        {"unsigned le", 3, 6, 0, 9, 1, false, 10},
        {"int step 0", 2, 4, 0, 10, 0, false, kNone},
        {"equal is not determinable", 2, 2, 0, 10, 1, false, kNone},
        {"float less", 1, 4, Bits(0.0f), Bits(2.0f), static_cast<int32_t>(Bits(0.5f)), false, 4},
        {"float le", 1, 6, Bits(0.0f), Bits(2.0f), static_cast<int32_t>(Bits(0.5f)), false, 5},
        {"float greater", 1, 1, Bits(2.0f), Bits(0.0f), static_cast<int32_t>(Bits(-0.5f)), false,
         4},
        {"float never reaching", 1, 4, Bits(0.0f), Bits(2.0f), static_cast<int32_t>(Bits(-1.0f)),
         false, kNone},
        {"float step 0", 1, 4, Bits(0.0f), Bits(2.0f), 0, false, kNone},
    };
    for (const Case& c : cases) {
        Tracker t;
        SetCounter(t.t, c.type, c.compare, c.initial, c.limit, c.step);
        t->updateBeforeTest = c.updateBeforeTest ? 1 : 0;
        t->ComputeTripCount();
        if (c.trips == kNone) {
            EXPECT_EQ(t->tripCountKnown, 0) << c.name;
        } else {
            EXPECT_EQ(t->tripCountKnown, 1) << c.name;
            EXPECT_EQ(t->tripCount, c.trips) << c.name;
        }
    }
}

TEST(ILLoopCounterTracker, LoopShapeIsRequired) {
    Tracker t;
    SetCounter(t.t, 2, 4, 0, 10, 1);
    t->updatePosition = 5;
    t->ComputeTripCount();
    EXPECT_EQ(t->tripCountKnown, 0);
    t->testIsUpdate = 1;
    t->testPosition = 5;
    t->ComputeTripCount();
    EXPECT_EQ(t->tripCountKnown, 1);
}

TEST(ILLoopCounterTracker, RecordedUpdates) {
    Tracker t;
    SetCounter(t.t, 2, 4, 0, 10, 1);
    t->FirstEntry()->definitionCount = 0;
    int32_t reg = 0;
    uint32_t mask = 0xF0;

    // The counter's own update: add r0.x, r0.x, 1.
    Record add;
    add.r.SetToken(82);
    add.r.SetDestination(0, TempDst(0, 0x1));
    add.r.SetSource(0, Temp(0));
    add.r.SetSource(1, kImmediate1);
    add.r.SetSourceLiteral(1, 0, 1);
    ASSERT_EQ(t->RecordUpdate(add.r, 2, &reg, &mask), kStatusOk);
    EXPECT_EQ(reg, 0);
    EXPECT_EQ(mask, 0xF1u);
    EXPECT_EQ(t->FirstEntry()->definitionCount, 1);
    EXPECT_EQ(t->FirstEntry()->step, 1);

    // A copy of the counter derives from it.
    Record move;
    move.r.SetToken(1);
    move.r.SetDestination(0, TempDst(3, 0x1));
    move.r.SetSource(0, Temp(0));
    ASSERT_EQ(t->RecordUpdate(move.r, 3, &reg, &mask), kStatusOk);
    ILLoopCounterTrackerEntry* copy = t->FindEntry(3, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->link, t->FirstEntry());
    EXPECT_EQ(copy->definitionPosition, 3);
    // Written again: no single definition any more.
    ASSERT_EQ(t->RecordUpdate(move.r, 4, &reg, &mask), kStatusOk);
    EXPECT_EQ(copy->definitionCount, 2);
    EXPECT_EQ(copy->definitionPosition, -1);

    // Excluded components are not tracked.
    t->ExcludeComponent(5, 0);
    move.r.SetDestination(0, TempDst(5, 0x1));
    ASSERT_EQ(t->RecordUpdate(move.r, 5, &reg, &mask), kStatusOk);
    EXPECT_EQ(t->FindEntry(5, 0), nullptr);

    // An add whose other source is a register records nothing.
    add.r.SetDestination(0, TempDst(6, 0x1));
    add.r.SetSource(1, Temp(7));
    ASSERT_EQ(t->RecordUpdate(add.r, 6, &reg, &mask), kStatusOk);
    EXPECT_EQ(t->FindEntry(6, 0), nullptr);

    // A predicated instruction is ignored.
    move.r.SetDestination(0, TempDst(8, 0x1));
    move.r.SetToken(1 | 1u << 15);
    ASSERT_EQ(t->RecordUpdate(move.r, 7, &reg, &mask), kStatusOk);
    EXPECT_EQ(t->FindEntry(8, 0), nullptr);
}

TEST(ILLoopCounterTracker, InitialValuesAndFinishedLoop) {
    ILInstructionList* list = nullptr;
    ASSERT_EQ(ILInstructionList::Create(&list), kStatusOk);
    Record r;
    // 0: mov r0.x, 5 (an earlier write that the walk must not reach)
    r.r.SetToken(1);
    r.r.SetDestination(0, TempDst(0, 0x1));
    r.r.SetSource(0, kImmediate1);
    r.r.SetSourceLiteral(0, 0, 5);
    ASSERT_EQ(list->Append(r.r), kStatusOk);
    // 1: add r9, r9, r9 (not a move: the walk stops here)
    Record stop;
    stop.r.SetToken(12);
    stop.r.SetDestination(0, TempDst(9, 0xF));
    stop.r.SetSource(0, Temp(9, 0xE4));
    stop.r.SetSource(1, Temp(9, 0xE4));
    ASSERT_EQ(list->Append(stop.r), kStatusOk);
    // 2: mov r2.y, 3
    r.r.SetDestination(0, TempDst(2, 0x2));
    r.r.SetSourceLiteral(0, 0, 3);
    ASSERT_EQ(list->Append(r.r), kStatusOk);

    Tracker t;
    SetCounter(t.t, 2, 4, 0, 10, 1);
    t->loopStart = 3;
    ILLoopCounterTrackerEntry* head = t->FirstEntry();
    head->initialOperand = kILDefaultSource;
    head->reg = 2;
    head->component = 1;
    t->TraceInitialValue(head, list);
    EXPECT_EQ(ILOperandType(head->initialOperand), 9u);
    EXPECT_EQ(head->initialValue, 3u);

    ILLoopCounterTrackerEntry* other = t->FindEntry(2, 1);
    ASSERT_EQ(other, head);
    head->reg = 0;
    head->component = 0;
    head->initialOperand = kILDefaultSource;
    t->TraceInitialValue(head, list);
    EXPECT_EQ(ILOperandType(head->initialOperand), 0u);  // walk stopped at the add

    // Finishing: the counter's final value is step x trips + initial.
    head->reg = 2;
    head->component = 1;
    t->tripCountKnown = 1;
    t->tripCount = 4;
    head->step = 2;
    t->FinishLoop(list);
    EXPECT_EQ(head->finalValue, 11u);
    ILInstructionList::Release(&list);
}

TEST(ILLoopCounterTracker, FinishRemovesEntriesDerivedFromInvalidOnes) {
    Tracker t;
    SetCounter(t.t, 2, 4, 0, 10, 1);
    t->FirstEntry()->definitionCount = 0;
    Record move;
    move.r.SetToken(1);
    move.r.SetDestination(0, TempDst(3, 0x1));
    move.r.SetSource(0, Temp(0));
    int32_t reg;
    uint32_t mask = 0;
    ASSERT_EQ(t->RecordUpdate(move.r, 3, &reg, &mask), kStatusOk);
    ASSERT_NE(t->FindEntry(3, 0), nullptr);
    t->FirstEntry()->valid = 0;
    t->FinishLoop(nullptr);
    EXPECT_EQ(t->entries.count, 0u);
}

}  // namespace

}  // namespace il_loop_counter_tracker_test
