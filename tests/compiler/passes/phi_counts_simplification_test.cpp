// Phi register counts, the instruction simplification driver, and the
// pipeline running the first group's passes from the built pass table.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/instruction_simplification_pass.h"
#include "compiler/passes/pass_table_entries.h"
#include "compiler/passes/pooled_work_list.h"
#include "tests/support/ir_evaluator.h"

namespace {

using namespace ir_kit;

IRInstruction* InitialValue(Kit& kit, IRBlock* b, uint32_t r) {
    IRInstruction* d = nullptr;
    EXPECT_EQ(CreateKind31Instruction(&kit.program->arena, 1034, 1, &d, kit.platform), kStatusOk);
    d->Destination(0).value = r;
    kit.Append(b, d);
    return d;
}

TEST(PhiRegisterCounts, TakesTheCountOfTheFirstDecidingDefinition) {
    Kit kit;
    auto b = kit.Diamond();
    kit.Op(b[1], kIntegerAdd, Reg{20, 2}, Reg{1}, Reg{2});
    InitialValue(kit, b[2], 21);
    IRInstruction* phi = kit.Phi(b[3], 22, {20, 21});
    // A phi already at 2 whose deciding definition has count 1 stays at 2.
    kit.Op(b[1], kIntegerAdd, Reg{30}, Reg{1}, Reg{2});
    IRInstruction* wide = kit.Phi(b[3], 31, {30, 30}, 2);
    kit.Finish();
    ASSERT_EQ(kit.program->PropagatePhiRegisterCounts(), kStatusOk);
    for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(phi->Source(s).registerCount, 2) << s;
    EXPECT_EQ(phi->Destination(0).registerCount, 2);
    EXPECT_EQ(wide->Destination(0).registerCount, 2);
    // A further sweep finds nothing to change.
    uint32_t changes = 0;
    PooledWorkList<IRInstruction> unused;
    (void)unused;
    ASSERT_EQ(kit.program->PropagatePhiRegisterCounts(), kStatusOk);
    EXPECT_EQ(phi->Destination(0).registerCount, 2);
    (void)changes;
}

// Copy folding hands a phi the first register of a wide definition (a
// component of a merged load) beside values of one register: the phi and
// the phis it feeds around a loop come back to one register.
TEST(PhiRegisterCounts, WidenedPhisComeBackToTheirNarrowestSource) {
    Kit kit;
    auto b = kit.Diamond();
    kit.Op(b[1], kIntegerAdd, Reg{20, 4}, Reg{1}, Reg{2});
    kit.Constant(b[2], 21, 7);
    IRInstruction* join = kit.Phi(b[3], 22, {20, 21});
    kit.Store(b[3], Reg{22});
    // The loop: 0 -> 1, 1 -> 2, 1 -> 3, 2 -> 3, 3 -> 1, 3 -> 4; the wide
    // value enters the header, the latch merges it with a constant.
    Kit loop;
    auto l = loop.Blocks(5);
    for (auto [x, y] : {std::pair{0, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 1}, {3, 4}})
        Kit::Edge(l[x], l[y]);
    loop.Op(l[0], kIntegerAdd, Reg{30, 4}, Reg{1}, Reg{2});
    loop.Constant(l[2], 31, 7);
    IRInstruction* header = loop.Phi(l[1], 32, {30, 34});
    IRInstruction* latch = loop.Phi(l[3], 34, {32, 31});
    loop.Store(l[4], Reg{32});
    kit.Finish();
    loop.Finish();
    ASSERT_EQ(kit.program->PropagatePhiRegisterCounts(), kStatusOk);
    ASSERT_EQ(loop.program->PropagatePhiRegisterCounts(), kStatusOk);
    for (IRInstruction* phi : {join, header, latch}) {
        EXPECT_EQ(phi->Destination(0).registerCount, 1);
        for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(phi->Source(s).registerCount, 1) << s;
    }
}

TEST(PhiRegisterCounts, UndecidedPhisTakeTheWidestRead) {
    Kit kit;
    // A loop: the header's phis read each other around the back edge.
    auto b = kit.Blocks(3);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[1], b[1]);
    Kit::Edge(b[1], b[2]);
    InitialValue(kit, b[0], 10);
    IRInstruction* p = kit.Phi(b[1], 11, {10, 12});
    IRInstruction* q = kit.Phi(b[1], 12, {10, 11});
    kit.Store(b[2], Reg{11, 3});
    kit.Store(b[2], Reg{12, 3});
    // Fed only by initial values and read at count 1: stays at 1.
    IRInstruction* narrow = kit.Phi(b[1], 13, {10, 10});
    kit.Store(b[2], Reg{13});
    kit.Finish();
    ASSERT_EQ(kit.program->PropagatePhiRegisterCounts(), kStatusOk);
    EXPECT_EQ(p->Destination(0).registerCount, 3);
    EXPECT_EQ(q->Destination(0).registerCount, 3);
    EXPECT_EQ(narrow->Destination(0).registerCount, 1);
}

TEST(PhiRegisterCounts, ExtraPhiWidensItsExtraDestination) {
    Kit kit;
    auto b = kit.Diamond();
    IRInstruction* write = kit.Make(16, kXor, 0, 1, 1, 0);
    write->ExtraDestination(0).value = 40;
    write->ExtraDestination(0).registerCount = 4;
    Kit::SetSource(write, 0, Reg{1});
    kit.Append(b[1], write);
    IRInstruction* phi = kit.Phi(b[3], 41, {40, 40}, 1, true);
    kit.Finish();
    ASSERT_EQ(kit.program->PropagatePhiRegisterCounts(), kStatusOk);
    EXPECT_EQ(phi->ExtraDestination(0).registerCount, 4);
    EXPECT_EQ(phi->ExtraSource(1).registerCount, 4);
}

// Offers a replacement once: a constant of the same destination.
class Folding : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable*, ConstantValueMap*,
                            SimplifyContext*) override {
        visits.push_back(block->id * 100 + opcode);
        if (!fold) return kStatusOk;
        KitInstruction* c =
            NewArenaInstruction<KitInstruction>(arena, uint8_t{16}, uint8_t{8}, kConstant);
        c->destinationCount = 1;
        c->sourceCount = 1;
        if (c->AllocateOperands() != kStatusOk) return kStatusOutOfMemory;
        c->Destination(0) = Destination(0);
        Kit::SetSource(c, 0, Imm{value});
        *replacement = c;
        return kStatusOk;
    }
    static std::vector<uint32_t> visits;
    bool fold = false;
    uint32_t value = 0;
};
std::vector<uint32_t> Folding::visits;

Folding* FoldingOp(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t d, uint32_t s, bool fold) {
    Folding* i = kit.Make<Folding>(16, opcode, 1, 1);
    i->Destination(0).value = d;
    i->Destination(0).registerCount = 1;
    Kit::SetSource(i, 0, Reg{s});
    i->fold = fold;
    kit.Append(b, i);
    return i;
}

TEST(InstructionSimplification, SwapsReplacementsInPlace) {
    Kit kit;
    IRBlock* b = kit.NewBlock();
    kit.Constant(b, 1, 7);
    FoldingOp(kit, b, kIntegerAdd, 2, 1, false);
    Folding* last = FoldingOp(kit, b, kXor, 3, 1, true);
    last->value = 9;
    kit.Finish();
    ++last->referenceCount;  // keep it to look at after the swap
    const std::vector<uint32_t> before = Evaluator(kit.program, 0).Run();
    uint32_t changes = 0, followUps = 0;
    Folding::visits.clear();
    ASSERT_EQ(RunInstructionSimplification(kit.program, &changes, &followUps), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(followUps, 0u);
    EXPECT_EQ(b->InstructionCount(), 3u);
    IRInstruction* swapped = b->End()->previous->instruction;
    EXPECT_EQ(swapped->opcode, kConstant);
    EXPECT_EQ(swapped->block, b);
    EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(3), swapped);
    EXPECT_FALSE(kit.program->useDefTable->ContainsUse(1, last));
    EXPECT_EQ(last->referenceCount, 1);
    IRInstruction* held = last;
    ReleaseInstructionReference(&held);
    EXPECT_TRUE(kit.UseDefConsistent());
    (void)before;
}

// A signed division by a power of two becomes its shift sequence in the
// block: the steps before the replacement, in order, on fresh registers,
// and the quotient the same as the division's.
TEST(InstructionSimplification, PlacesTheStepsOfAnExpandedReplacementBeforeIt) {
    for (const int32_t k : {4, -4}) {
        for (const int32_t x : {7, -7, -1, INT32_MIN}) {
            SCOPED_TRACE(testing::Message() << x << " / " << k);
            Kit kit;
            kit.layout->registersAfterPayload = 100;  // fresh registers from 100 on
            IRBlock* b = kit.NewBlock();
            IRInstruction* divide = nullptr;
            ASSERT_EQ(
                CreateKind16Instruction(&kit.program->arena, 359, 8, 1, 0, &divide, kit.platform),
                kStatusOk);
            divide->SetSourceImmediate(0, static_cast<uint32_t>(k), nullptr);
            Kit::SetSource(divide, 1, Reg{1});
            divide->Destination(0).value = 2;
            kit.Append(b, divide);
            kit.Finish();
            const auto quotient = [&] {
                Evaluator run(kit.program, 0);
                run.sharedInputs[1] = static_cast<uint32_t>(x);
                uint32_t value = 0;
                run.onValue = [&](IRInstruction* i, uint32_t v) {
                    if (i->destinationCount != 0 && i->Destination(0).value == 2) value = v;
                };
                run.Run();
                return value;
            };
            EXPECT_EQ(quotient(), static_cast<uint32_t>(x / k));
            uint32_t changes = 0, followUps = 0;
            ASSERT_EQ(RunInstructionSimplification(kit.program, &changes, &followUps), kStatusOk);
            EXPECT_EQ(changes, 1u);
            std::vector<uint32_t> opcodes;
            for (IRPosition n = b->Begin(); n != b->End(); n = n->next) {
                opcodes.push_back(n->instruction->opcode);
                EXPECT_EQ(n->instruction->block, b);
                if (n->next != b->End()) {
                    EXPECT_GE(n->instruction->Destination(0).value, 100u);
                }
            }
            const std::vector<uint32_t> expected =
                k < 0 ? std::vector<uint32_t>{337, 339, 344, 337, 300}
                      : std::vector<uint32_t>{337, 339, 344, 337};
            EXPECT_EQ(opcodes, expected);
            EXPECT_EQ(quotient(), static_cast<uint32_t>(x / k));
            EXPECT_TRUE(kit.UseDefConsistent());
        }
    }
}

TEST(InstructionSimplification, VisitsBlocksLastFirstAndInstructionsInOrder) {
    Kit kit;
    auto b = kit.Diamond();
    for (IRBlock* block : b) {
        FoldingOp(kit, block, kIntegerAdd, 20 + block->id, 1, false);
        FoldingOp(kit, block, kXor, 30 + block->id, 1, false);
    }
    kit.Finish();
    Folding::visits.clear();
    uint32_t changes = 9, followUps = 9;
    ASSERT_EQ(RunInstructionSimplification(kit.program, &changes, &followUps), kStatusOk);
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(followUps, 0u);
    // The forward order is 0, 1, 3, 2 or 0, 2, 3, 1: walked from its end.
    std::vector<uint32_t> blocks;
    for (uint32_t k = kit.Graph()->forwardOrder.size; k-- > 0;)
        blocks.push_back(kit.Graph()->forwardOrder.data[k]);
    std::vector<uint32_t> expected;
    for (uint32_t id : blocks) {
        expected.push_back(id * 100 + kIntegerAdd);
        expected.push_back(id * 100 + kXor);
    }
    EXPECT_EQ(Folding::visits, expected);
}

// The pipeline with the built table: the single assignment, phi counts and
// simplification run as the real passes, and so do the data-flow analyses
// after them, over the registers the renaming added.
class FirstGroupPipeline : public ::testing::Test {
  protected:
    void SetUp() override {
        program = new BackEndProgram(nullptr, 2, 0);
        program->referenceCount = 1;
        kit.program->program = program;
        kit.program->useDefTable->SetEnabled(false);
        table = BuiltPassTable();
        table.generalAllocator = StandInPassTable().generalAllocator;
        table.intervalAllocator = StandInPassTable().intervalAllocator;
        kit.program->passes = &table;
        kit.layout->inputCount = 16;
    }
    void TearDown() override {
        kit.program->program = nullptr;
        BackEndProgram::Release(&program);
    }
    CompilerStatus Run() {
        uint8_t recompile = 0, retry[4] = {};
        return kit.program->RunPassPipeline(nullptr, 1, 0, nullptr, 128, 100, 50, &recompile, retry,
                                            nullptr, nullptr, nullptr, 0, 40);
    }
    Kit kit{16};
    BackEndProgram* program = nullptr;
    BackEndPassTable table;
};

TEST_F(FirstGroupPipeline, RunsSsaAndPhiCountsOnAMultiBlockProgram) {
    auto b = kit.Diamond(9);
    kit.Op(b[1], kIntegerAdd, Reg{1, 2}, Reg{2}, Reg{3});
    kit.Op(b[2], kXor, Reg{1, 2}, Reg{2}, Reg{3});
    kit.Store(b[3], Reg{1});
    kit.Finish();
    ASSERT_EQ(Run(), kStatusOk);
    ASSERT_EQ(b[3]->merges.Count(), 1u);
    IRInstruction* phi = b[3]->merges.Begin()->instruction;
    EXPECT_EQ(phi->Destination(0).registerCount, 2);
    // Liveness holds again over the new names.
    EXPECT_TRUE(LiveOutRegular(b[1]).TestBit(phi->Source(0).value));
    // The renaming filled the use-def table that the later passes maintain.
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST_F(FirstGroupPipeline, RunsTheOneBlockPathAndTheSimplification) {
    IRBlock* b = kit.NewBlock();
    kit.Constant(b, 1, 7);
    kit.Move(b, 2, 1);
    Folding* fold = FoldingOp(kit, b, kXor, 3, 2, true);
    fold->value = 5;
    kit.Store(b, Reg{3});
    kit.Finish();
    program->GetCompileOptions()[kEnableInstructionSimplification] = 1;
    const std::vector<uint32_t> before = Evaluator(kit.program, 0).Run();
    ASSERT_EQ(Run(), kStatusOk);
    // The constant the fold no longer reads is dead code.
    EXPECT_EQ(Kit::Opcodes(b), (std::vector<uint32_t>{kConstant, kStore}));
    EXPECT_EQ(b->Begin()->instruction->Destination(0).value, 17u);
    EXPECT_NE(Evaluator(kit.program, 0).Run(), before);  // the fold's value is 5
    EXPECT_EQ(Evaluator(kit.program, 0).Run(), (std::vector<uint32_t>{5}));
}

}  // namespace
