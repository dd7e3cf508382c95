// Allocator B on straight-line programs: intervals, the checker on every
// allocation, equal outputs before and after, spilling through eviction.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_program.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/interference_graph.h"
#include "compiler/regalloc/interval_register_allocator.h"
#include "compiler/regalloc/register_file_state.h"
#include "tests/compiler/regalloc/allocation_checker.h"

namespace regalloc_test {
namespace {

struct Result {
    CompilerStatus status = 0;
    uint32_t registerCount = 0;
    uint8_t overBudget = 0;
};

Result RunAllocatorB(Kit& kit, uint32_t virtualEnd, uint32_t budget, uint8_t spill) {
    kit.layout->VirtualRegisterCount() = virtualEnd - kit.layout->fixedRegisterCount;
    kit.layout->RunningRegisterCount() = 0;
    RegisterLimits limits;
    IntervalRegisterAllocator* a = nullptr;
    EXPECT_EQ(CreateIntervalRegisterAllocator(&limits, kit.program, nullptr, &a, kit.platform),
              kStatusOk);
    Result r;
    RunOutputs outputs;
    // The pipeline passes its register limit as the granule.
    r.status = a->Run(outputs.Arguments(kit.program, budget, budget, spill));
    r.registerCount = outputs.registerCount;
    r.overBudget = outputs.overBudget;
    ReleaseIntervalRegisterAllocator(&a);
    return r;
}

uint32_t MaxRegister(IRProgram* program) {
    uint32_t top = 0;
    IRBlock* b = program->Function(0)->graph->Block(0);
    for (IRPosition n = b->Begin(); n != b->End(); n = n->next) {
        IRInstruction* i = n->instruction;
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            if (i->Destination(d).registerCount != 0)
                top = std::max(top, i->Destination(d).value + i->Destination(d).registerCount);
        for (uint32_t s = 0; s < i->sourceCount; ++s)
            if (i->Source(s).registerCount != 0 && !i->Source(s).IsImmediate())
                top = std::max(top, i->Source(s).value + i->Source(s).registerCount);
    }
    return top;
}

TEST(IntervalAllocator, IntervalsAndStrictOverlap) {
    IntervalInterferenceGraph* g = nullptr;
    ASSERT_EQ(CreateIntervalInterferenceGraph(4, &g, MakeCompilerPlatformRecord(12)), kStatusOk);
    g->starts[0] = 2, g->ends[0] = 5;
    g->starts[1] = 5, g->ends[1] = 7;
    EXPECT_TRUE(InterferesStrictly(g, 2, 2));
    EXPECT_FALSE(InterferesStrictly(g, 0, 1));
    EXPECT_TRUE(g->Interferes(0, 1));
    InterferenceGraph* base = g;
    ReleaseInterferenceGraph(&base);
}

TEST(IntervalAllocator, GeneratedProgramsKeepOutputsWithoutSpilling) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        Kit kit(2);
        GeneratedProgram p(&kit, 300 + seed, 3 + seed % 6, 10 + seed % 20, false, 2);
        kit.Finish();
        RemoveDeadCode(kit.program, p.registerEnd);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        const auto before = RecordOperands(kit.program);
        const LivenessModel liveness(kit.program);
        const Result r = RunAllocatorB(kit, p.registerEnd, 32, 0);
        ASSERT_EQ(r.status, kStatusOk) << seed;
        ASSERT_EQ(r.overBudget, 0) << seed;
        ASSERT_TRUE(CheckAllocation(before, liveness, 32)) << "seed " << seed;
        ASSERT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << "seed " << seed;
    }
}

TEST(IntervalAllocator, EvictionSpillsAndKeepsOutputs) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        Kit kit(2);
        GeneratedProgram p(&kit, 500 + seed, 10 + seed % 6, 20 + seed % 10, false, 2);
        kit.Finish();
        RemoveDeadCode(kit.program, p.registerEnd);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        const Result r = RunAllocatorB(kit, p.registerEnd, 8, 1);
        ASSERT_EQ(r.status, kStatusOk) << seed;
        ASSERT_LE(MaxRegister(kit.program), 8u) << seed;
        ASSERT_GT(kit.layout->spillSlotCount, 0u) << seed;
        ASSERT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << "seed " << seed;
    }
}

TEST(IntervalAllocator, WithoutSpillPermissionTheBudgetIsReported) {
    Kit kit(2);
    GeneratedProgram p(&kit, 77, 14, 10, false, 2);
    kit.Finish();
    RemoveDeadCode(kit.program, p.registerEnd);
    const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
    const Result r = RunAllocatorB(kit, p.registerEnd, 8, 0);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.overBudget, 1);
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected);
}

// The copy pair of a header write may share one register only when the
// header dies at the write; a header read afterwards must keep its value.
TEST(IntervalAllocator, CopyPairSharesARegisterOnlyWhenTheSourceDies) {
    for (const bool readAfter : {false, true}) {
        Kit kit(2);
        HeaderWrite* write = HeaderWriteProgram(kit, readAfter);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 1);
        BackEndProgram owner(nullptr, 2, 2);
        for (uint32_t o : {9u, 10u, 11u, 12u, 13u}) owner.GetCompileOptions()[o] = 1;
        RegisterLimits limits;
        IntervalRegisterAllocator* a = nullptr;
        ASSERT_EQ(CreateIntervalRegisterAllocator(&limits, kit.program, &owner, &a, kit.platform),
                  kStatusOk);
        RunOutputs outputs;
        ASSERT_EQ(a->Run(outputs.Arguments(kit.program, 16, 16, 0)), kStatusOk);
        ReleaseIntervalRegisterAllocator(&a);
        EXPECT_EQ(write->Destination(0).value == write->Source(0).value, !readAfter) << readAfter;
        EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 1), expected) << readAfter;
    }
}

}  // namespace
}  // namespace regalloc_test

namespace regalloc_test {
namespace {

struct State {
    explicit State(uint32_t n, uint32_t r, bool compaction = true) {
        CreateIntervalInterferenceGraph(n, &graph, MakeCompilerPlatformRecord(12));
        for (uint32_t k = 0; k < n; ++k) graph->starts[k] = graph->ends[k] = -1;
        CreateRegisterFileState(graph, n, r, 2, compaction, true, r * 45 / 100, &state);
    }
    ~State() {
        ReleaseRegisterFileState(&state);
        InterferenceGraph* g = graph;
        ReleaseInterferenceGraph(&g);
    }
    IntervalInterferenceGraph* graph = nullptr;
    RegisterFileState* state = nullptr;
};

TEST(RegisterFileState, RangesMergeOnlyWhenTheyOverlap) {
    State s(4, 16);
    ASSERT_EQ(s.state->RecordRange(5, 3), kStatusOk);
    ASSERT_EQ(s.state->RecordRange(4, 2), kStatusOk);
    for (uint32_t r = 4; r <= 7; ++r) EXPECT_EQ(s.state->rangeLength[r], 4u) << r;
    EXPECT_TRUE(s.state->rangeStart.TestBit(4));
    EXPECT_FALSE(s.state->rangeStart.TestBit(5));
    State t(4, 16);
    ASSERT_EQ(t.state->RecordRange(5, 3), kStatusOk);
    ASSERT_EQ(t.state->RecordRange(3, 2), kStatusOk);
    EXPECT_TRUE(t.state->rangeStart.TestBit(3));
    EXPECT_TRUE(t.state->rangeStart.TestBit(5));
    EXPECT_EQ(t.state->rangeLength[3], 2u);
}

TEST(RegisterFileState, IntervalsShareRegistersAndSearchesHonourAlignment) {
    State s(8, 8, false);
    s.graph->starts[0] = 1, s.graph->ends[0] = 3;
    s.graph->starts[1] = 4, s.graph->ends[1] = 6;
    s.graph->starts[2] = 2, s.graph->ends[2] = 5;
    ASSERT_EQ(s.state->AssignFixed(0, 5, 1), kStatusOk);
    EXPECT_TRUE(s.state->IsRegisterFreeFor(1, 5));
    EXPECT_FALSE(s.state->IsRegisterFreeFor(2, 5));
    ASSERT_EQ(s.state->InsertInterval(1, 5), kStatusOk);
    EXPECT_EQ(s.state->intervals[5].front().first, 4);  // descending starts
    s.state->RemoveIntervals(0, 1, true);
    EXPECT_EQ(s.state->intervals[5].size(), 1u);
    // An even pair never starts at an odd register.
    ASSERT_EQ(s.graph->AddRegisterRange(6, 2, 1), kStatusOk);
    uint32_t at = 0;
    bool found = false;
    ASSERT_EQ(s.state->FindGeneralRegisters(6, 2, 1, &at, &found, 1, false), kStatusOk);
    ASSERT_TRUE(found);
    EXPECT_EQ(at % 2, 0u);
    // Placing more than the file holds, or a fixed run past its end, fails.
    EXPECT_EQ(s.state->AssignFixed(3, 7, 2), kStatusOutOfMemory);
}

// The victim is the candidate of the longest interval, the highest register
// among equals; fixed, pinned, unplaced and evicted registers never are, and
// registers placed after an earlier choice are candidates at the next one.
TEST(IntervalAllocator, VictimIsTheLongestPlacedIntervalHighestFirst) {
    Kit kit(2);
    kit.Finish();
    RegisterLimits limits;
    IntervalRegisterAllocator* a = nullptr;
    ASSERT_EQ(CreateIntervalRegisterAllocator(&limits, kit.program, nullptr, &a, kit.platform),
              kStatusOk);
    State s(12, 32, false);
    for (uint32_t r = 0; r < 12; ++r)
        ASSERT_EQ(s.graph->AddRegisterRange(r, 1, r < 10 ? 1 : 2), kStatusOk);
    const auto interval = [&](uint32_t r, int32_t start, int32_t end) {
        s.graph->starts[r] = start;
        s.graph->ends[r] = end;
    };
    interval(0, 0, 50), interval(1, 0, 50);  // fixed registers
    interval(3, 10, 20), interval(4, 3, 10), interval(5, 30, 40), interval(6, 0, 40);
    interval(10, 2, 4), interval(11, 1, 9);
    for (uint32_t r : {0u, 1u, 3u, 4u, 5u}) ASSERT_EQ(s.state->AssignFixed(r, r, 1), kStatusOk);
    uint32_t at = 0;
    bool found = false;
    ASSERT_EQ(s.state->FindFlagRegisters(10, 1, &at, &found), kStatusOk);
    ASSERT_EQ(s.state->FindFlagRegisters(11, 1, &at, &found), kStatusOk);
    BitSet pinned;
    pinned.Resize(12);
    EXPECT_EQ(a->ChooseVictim(true, &pinned, s.state), 5u);  // 6 is longer but has no register
    EXPECT_EQ(a->ChooseVictim(false, &pinned, s.state), 11u);
    pinned.SetBit(5);
    EXPECT_EQ(a->ChooseVictim(true, &pinned, s.state), 3u);
    interval(3, -1, -1);  // evicted
    EXPECT_EQ(a->ChooseVictim(true, &pinned, s.state), 4u);
    ASSERT_EQ(s.state->AssignFixed(6, 6, 1), kStatusOk);
    EXPECT_EQ(a->ChooseVictim(true, &pinned, s.state), 6u);
    interval(4, -1, -1), interval(6, -1, -1);
    EXPECT_EQ(a->ChooseVictim(true, &pinned, s.state), UINT32_MAX);  // none
    ReleaseIntervalRegisterAllocator(&a);
}

TEST(RegisterFileState, CompactionNeedsEnoughFreeRegisters) {
    State s(8, 4);
    ASSERT_EQ(s.state->AssignFixed(0, 0, 1), kStatusOk);
    ASSERT_EQ(s.state->AssignFixed(1, 2, 1), kStatusOk);
    uint32_t at = 0;
    bool found = true;
    ASSERT_EQ(s.state->CompactAndFind(&at, &found, 3), kStatusOk);
    EXPECT_FALSE(found);
    EXPECT_EQ(s.state->Assigned(1), 2u);
}

TEST(IntervalAllocator, BankAndCompactionAttemptsKeepOutputs) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
        Kit kit(2);
        GeneratedProgram p(&kit, 900 + seed, 9 + seed % 5, 20, false, 2);
        kit.Finish();
        RemoveDeadCode(kit.program, p.registerEnd);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        BackEndProgram owner(nullptr, 2, 2);
        owner.GetCompileOptions()[kOptionAssignRegisterBanks] = 1;
        owner.GetCompileOptions()[kOptionRotateRegisterChoice] = seed % 2;
        kit.layout->VirtualRegisterCount() = p.registerEnd - 2;
        RegisterLimits limits;
        IntervalRegisterAllocator* a = nullptr;
        ASSERT_EQ(CreateIntervalRegisterAllocator(&limits, kit.program, &owner, &a, kit.platform),
                  kStatusOk);
        RunOutputs outputs;
        ASSERT_EQ(a->Run(outputs.Arguments(kit.program, 12, 12, 1)), kStatusOk) << seed;
        ReleaseIntervalRegisterAllocator(&a);
        ASSERT_LE(MaxRegister(kit.program), 12u) << seed;
        ASSERT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << "seed " << seed;
    }
}

// Registers of the one-block programs below: a value v, the value x that
// lives across the write under test, a temporary u, and from t the write's
// destinations (up to five registers).
constexpr uint32_t kV = 3, kX = 4, kU = 5, kT = 7;

// Whether two operands keep off each other's registers.
::testing::AssertionResult Disjoint(const IROperand& a, const IROperand& b) {
    if (a.value + a.registerCount <= b.value || b.value + b.registerCount <= a.value)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "r" << a.value << "/" << +a.registerCount << " and r"
                                         << b.value << "/" << +b.registerCount;
}

// Writes that ignore the channel mask (a message payload at each width of
// its message, the addresses the four-register sampler load builds in its
// first destination) and writes of the other layout (a double over 32-bit
// values, a 32-bit value over a double, a double copied by a move) need no
// rule of their own here: the allocator takes only functions of one block,
// where no channel is switched off by control flow, so every value that
// must survive the write lives across it in block order and its interval
// overlaps the write's. Six registers fill the file, so the walk reuses
// registers by their intervals.
TEST(IntervalAllocator, PayloadsAndWritesOfTheOtherLayoutKeepOffValuesLiveAcrossThem) {
    enum class Form { kPayload, kSamplerLoad, kDoubleOverWord, kWordOverDouble, kMovedDouble };
    struct Case {
        Form form;
        uint8_t width;
    };
    for (const Case c :
         {Case{Form::kPayload, 1}, Case{Form::kPayload, 4}, Case{Form::kPayload, 8},
          Case{Form::kPayload, 16}, Case{Form::kSamplerLoad, 8}, Case{Form::kDoubleOverWord, 8},
          Case{Form::kWordOverDouble, 8}, Case{Form::kMovedDouble, 8}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.form) << " width " << +c.width);
        Kit kit(2);
        IRBlock* b = kit.Blocks(1)[0];
        kit.Constant(b, kV, 9);
        const auto doubleOp = [&](uint32_t destination, uint32_t source) {
            ir_kit::KitInstruction* i = kit.Op(b, 579, Reg{destination, 2}, Reg{source});
            i->resultType = kIRTypeDouble;
            return i;
        };
        IRInstruction* value = nullptr;
        const IROperand* written = nullptr;
        if (c.form == Form::kWordOverDouble) {
            value = doubleOp(kT, kV);
            IRInstruction* write = kit.Op(b, ir_kit::kIntegerAdd, Reg{kU}, Reg{kV}, Imm{1});
            written = &write->Destination(0);
            kit.Store(b, Reg{kT, 2});
            kit.Store(b, Reg{kU});
        } else {
            value = kit.Op(b, ir_kit::kIntegerAdd, Reg{kX}, Reg{kV}, Imm{1});
            uint32_t read = kT;
            if (c.form == Form::kPayload || c.form == Form::kSamplerLoad) {
                const bool load = c.form == Form::kSamplerLoad;
                ir_kit::KitInstruction* message =
                    kit.Make(0, load ? 104 : 600, 2, 1, 0, 0, c.width);
                message->fixedDestinations = load ? 0 : 2;
                message->Destination(0).value = kT;
                message->Destination(0).registerCount = load ? 4 : 1;
                message->Destination(1).value = kT + 4;
                message->Destination(1).registerCount = 1;
                Kit::SetSource(message, 0, Reg{kV});
                kit.Append(b, message);
                written = &message->Destination(load ? 0 : 1);
            } else {
                IRInstruction* write = doubleOp(kT, kV);
                if (c.form == Form::kMovedDouble) {
                    write = kit.Move(b, kT + 2, kT, 2);
                    read = kT + 2;
                }
                written = &write->Destination(0);
            }
            kit.Op(b, ir_kit::kXor, Reg{kU}, Reg{read}, Reg{kX});
            kit.Store(b, Reg{kU});
        }
        kit.Finish();
        const Result r = RunAllocatorB(kit, kT + 5, 6, 0);
        ASSERT_EQ(r.status, kStatusOk);
        ASSERT_EQ(r.overBudget, 0);
        EXPECT_TRUE(Disjoint(*written, value->Destination(0)));
    }
}

}  // namespace
}  // namespace regalloc_test

namespace regalloc_test {
namespace {

// A straight-line program around a group of registers that one instruction
// reads whole: its members are written one by one, some read at once by
// the next instruction, among long-lived values, with every value stored
// at the end.
uint32_t GroupProgram(Kit* kit, uint32_t seed, uint32_t width, uint32_t members, uint32_t length) {
    std::mt19937 rng(seed);
    IRBlock* b = kit->Blocks(1)[0];
    uint32_t next = 2;
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < width; ++k) {
        values.push_back(next);
        kit->Constant(b, next++, rng());
    }
    const uint32_t group = next;
    next += members;
    const auto pick = [&]() { return values[rng() % values.size()]; };
    const uint32_t ops[] = {ir_kit::kIntegerAdd, ir_kit::kXor, ir_kit::kAnd};
    for (uint32_t m = 0; m < members; ++m) kit->Op(b, ops[rng() % 3], Reg{group + m}, Reg{pick()}, Reg{pick()});
    kit->Store(b, Reg{group, static_cast<uint8_t>(members)});
    for (uint32_t s = 0; s < length; ++s) {
        const uint32_t r = next++;
        if (rng() % 3 == 0) {
            const uint32_t m = group + rng() % members;
            kit->Op(b, ops[rng() % 3], Reg{m}, Reg{pick()}, Reg{pick()});
            if (rng() % 2 == 0) kit->Op(b, ops[rng() % 3], Reg{r}, Reg{m}, Reg{pick()});
            else kit->Op(b, ops[rng() % 3], Reg{r}, Reg{pick()}, Reg{pick()});
        } else {
            kit->Op(b, ops[rng() % 3], Reg{r}, Reg{pick()}, Reg{pick()});
        }
        values[rng() % values.size()] = r;
        if (rng() % 4 == 0) kit->Store(b, Reg{group, static_cast<uint8_t>(members)});
    }
    kit->Store(b, Reg{group, static_cast<uint8_t>(members)});
    for (uint32_t m = 0; m < members; ++m) kit->Store(b, Reg{group + m});
    for (uint32_t v : values) kit->Store(b, Reg{v});
    return next;
}

// Spilling a group whose members are written one by one: every fill reads
// a slot a store wrote before it (the evaluator throws on one never
// written), and the outputs stay.
TEST(IntervalAllocator, SpilledGroupsWrittenByMembersKeepOutputs) {
    uint32_t spilled = 0;
    for (uint32_t seed = 0; seed < 1200; ++seed) {
        Kit kit(2);
        const uint32_t end = GroupProgram(&kit, seed, 4 + seed % 5, 3 + seed % 6, 10 + seed % 20);
        kit.Finish();
        RemoveDeadCode(kit.program, end);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        const Result r = RunAllocatorB(kit, end, 8 + seed % 4, 1);
        // A group wider than the file leaves no allocation.
        if (r.status == kStatusOutOfMemory) continue;
        ASSERT_EQ(r.status, kStatusOk) << seed;
        ASSERT_LE(MaxRegister(kit.program), 8 + seed % 4) << seed;
        spilled += kit.layout->spillSlotCount != 0 ? 1 : 0;
        std::vector<std::vector<uint32_t>> outputs;
        ASSERT_NO_THROW(outputs = ir_kit::OutputsForSeeds(kit.program, 2)) << "seed " << seed;
        ASSERT_EQ(outputs, expected) << "seed " << seed;
    }
    EXPECT_GT(spilled, 50u);
}

}  // namespace
}  // namespace regalloc_test
