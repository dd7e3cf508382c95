// The data-flow analysis on scripted programs: written-on-all-paths sets,
// liveness with dead marking across calls and phis, entry definitions and
// call summaries, in narrow and wide modes.
#include <gtest/gtest.h>

#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

DataFlowRunArguments Liveness(uint32_t registers) {
    DataFlowRunArguments a;
    a.registerCount = registers;
    a.liveness = 1;
    return a;
}

CompilerStatus RunPass(Kit& kit, const DataFlowRunArguments& a, int32_t mode = 0) {
    DataFlowAnalysisPass* pass = nullptr;
    EXPECT_EQ(CreateDataFlowAnalysisPass(kit.program, mode, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(a);
    ReleaseDataFlowAnalysisPass(&pass);
    return status;
}

TEST(DataFlow, NoStepSelectedChangesNothing) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Constant(b, 1, 1);
    kit.Finish();
    EXPECT_EQ(RunPass(kit, DataFlowRunArguments{}), kStatusOk);
    EXPECT_EQ(b->InstructionCount(), 1u);
    EXPECT_EQ(LiveInRegular(b).Size(), 0u);
}

TEST(DataFlow, StraightLineLivenessMarksDeadAndDefinesEntryRegisters) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Constant(b, 1, 2);
    ir_kit::KitInstruction* unused = kit.Op(b, ir_kit::kIntegerAdd, Reg{6}, Reg{1}, Reg{7});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{2}, Reg{1}, Reg{3});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{4}, Reg{2}, Reg{8});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{5}, Reg{4}, Reg{10});
    kit.Store(b, Reg{5});
    kit.Finish();
    EXPECT_EQ(RunPass(kit, Liveness(16)), kStatusOk);
    EXPECT_EQ(Kit::Bits(LiveInRegular(b)), (V{3, 8, 10}));
    EXPECT_EQ(Kit::Bits(LiveOutRegular(b)), V{});
    EXPECT_EQ(unused->removed, 1);
    EXPECT_EQ(Kit::Bits(FunctionSetOf(kit.Main(), kFunctionLiveInRegular)), (V{3, 8, 10}));

    // Entry definitions with threshold 8: 8 and 10 get definitions in
    // ascending order at the head, 3 keeps its live-in bit.
    const std::vector<uint32_t> before = ir_kit::Evaluator(kit.program, 5).Run();
    DataFlowRunArguments a = Liveness(16);
    a.removeDead = 1;
    a.entryDefinitions = 1;
    a.regularThreshold = 8;
    EXPECT_EQ(RunPass(kit, a), kStatusOk);
    ASSERT_GE(b->InstructionCount(), 2u);
    IRInstruction* first = b->Begin()->instruction;
    IRInstruction* second = b->Begin()->next->instruction;
    EXPECT_EQ(first->opcode, 1034u);
    EXPECT_EQ(first->Destination(0).value, 8u);
    EXPECT_EQ(second->opcode, 1034u);
    EXPECT_EQ(second->Destination(0).value, 10u);
    EXPECT_EQ(Kit::Bits(LiveInRegular(b)), V{3});
    EXPECT_EQ(Kit::Opcodes(b).size(), 2u + 5u);  // the dead add is gone
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(ir_kit::Evaluator(kit.program, 5).Run(), before);
}

TEST(DataFlow, UnreachableBlockGetsDefinitionsRegardlessOfThreshold) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(3);
    Kit::Edge(b[0], b[2]);
    Kit::Edge(b[1], b[2]);
    kit.Store(b[1], Reg{4});
    kit.Store(b[2], Reg{5});
    kit.Finish();
    DataFlowRunArguments a = Liveness(8);
    a.entryDefinitions = 1;
    a.regularThreshold = 100;
    EXPECT_EQ(RunPass(kit, a), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b[0]), V{});  // protected entry
    EXPECT_EQ(Kit::Opcodes(b[1]), (V{1034, 1034, ir_kit::kStore}));
    EXPECT_EQ(b[1]->Begin()->instruction->Destination(0).value, 4u);
}

TEST(DataFlow, PhiSourcesAreLiveOnlyOutOfTheirOwnEdge) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Diamond();
    kit.Constant(b[1], 1, 11);
    kit.Constant(b[2], 2, 22);
    kit.Phi(b[3], 10, {1, 2});
    kit.Store(b[3], Reg{10});
    kit.Finish();
    EXPECT_EQ(RunPass(kit, Liveness(16)), kStatusOk);
    EXPECT_EQ(Kit::Bits(LiveOutRegular(b[1])), V{1});
    EXPECT_EQ(Kit::Bits(LiveOutRegular(b[2])), V{2});
    EXPECT_EQ(Kit::Bits(LiveInRegular(b[0])), V{9});
    for (uint32_t seed : {1u, 2u, 3u})
        EXPECT_EQ(ir_kit::Evaluator(kit.program, seed).Run().size(), 1u);
}

TEST(DataFlow, PartialWriteKillsTheRegisterAndTheTiedSourceKeepsItLive) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    ir_kit::KitInstruction* partial = kit.Op(b, ir_kit::kIntegerAdd, Reg{4}, Reg{1}, Reg{4});
    partial->tiedSourceCount = 1;
    partial->Destination(0).channel = 0x3;
    ir_kit::KitInstruction* empty = kit.Op(b, ir_kit::kIntegerAdd, Reg{5}, Reg{1}, Imm{0});
    empty->Destination(0).channel = 0;
    kit.Store(b, Reg{4}, Reg{5});
    kit.Finish();
    EXPECT_EQ(RunPass(kit, Liveness(8)), kStatusOk);
    EXPECT_EQ(Kit::Bits(LiveInRegular(b)), (V{1, 4, 5}));
    EXPECT_EQ(empty->removed, 1);  // empty write mask, no tied source
    EXPECT_EQ(partial->removed, 0);
}

TEST(DataFlow, NarrowModesTrackTheFirstRegisterAndWideModesAll) {
    for (int32_t mode : {0, 2, 3, 5}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Op(b, ir_kit::kIntegerAdd, Reg{10, 4}, Reg{20, 2}, Imm{1});
        ir_kit::KitInstruction* user = kit.Make(16, ir_kit::kStore, 0, 1, 0, 1);
        Kit::SetSource(user, 0, Reg{12});
        user->ExtraSource(0).value = 3;
        user->ExtraSource(0).registerCount = 2;
        kit.Append(b, user);
        kit.Finish();
        DataFlowRunArguments a = Liveness(32);
        a.callSummaries = 1;
        ASSERT_EQ(RunPass(kit, a, mode), kStatusOk);
        const bool wide = mode > 2;
        EXPECT_EQ(Kit::Bits(FunctionSetOf(kit.Main(), kLocalDefsRegular)),
                  wide ? (V{10, 11, 12, 13}) : V{10});
        // Narrow: only r10 is tested, so the add is dead and r12 stays live.
        EXPECT_EQ(Kit::Bits(LiveInRegular(b)), wide ? (V{20, 21}) : V{12}) << mode;
        // Extra sources count through their first register in liveness.
        EXPECT_EQ(Kit::Bits(LiveInExtra(b)), V{3});
        EXPECT_EQ(Kit::Bits(ExtraSourceRegisters(kit.program)), V{3});
        EXPECT_EQ(Kit::Bits(FunctionSetOf(kit.Main(), kLocalUsesExtra)), wide ? (V{3, 4}) : V{3});
    }
}

// A subroutine (id 1): a loop whose header tests and writes r8, whose body
// writes r7, reading r4 first; it always writes r5.
IRFunction* AddLoopSubroutine(Kit& kit) {
    IRFunction* f = kit.AddFunction(1);
    const uint32_t index = kit.program->FunctionCount() - 1;
    std::vector<IRBlock*> b = kit.Blocks(4, index);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[1], b[2]);
    Kit::Edge(b[1], b[3]);
    Kit::Edge(b[2], b[1]);
    kit.Op(b[0], ir_kit::kIntegerAdd, Reg{5}, Reg{4}, Imm{1});
    kit.Constant(b[1], 8, 0);
    kit.Branch(b[1], 8);
    kit.Constant(b[2], 7, 1);
    return f;
}

TEST(DataFlow, WrittenOnAllPathsOfALoopSubroutine) {
    Kit kit;
    kit.Blocks(1);
    IRFunction* f = AddLoopSubroutine(kit);
    kit.Finish();
    DataFlowRunArguments a;
    a.registerCount = 16;
    a.writtenOnAllPaths = 1;
    EXPECT_EQ(RunPass(kit, a), kStatusOk);
    // The least fixed point: the back edge's set starts empty, so the
    // header keeps only what it writes itself (r7 of the body never reaches
    // the exit, and neither does r5 of the entry).
    EXPECT_EQ(Kit::Bits(WrittenOnAllPaths(f)), V{8});
    EXPECT_EQ(Kit::Bits(WrittenOut(f->graph->exit)), V{8});
    EXPECT_EQ(Kit::Bits(WrittenOut(f->graph->entry)), V{5});
    EXPECT_EQ(WrittenOnAllPaths(kit.Main()).Size(), 0u);
}

TEST(DataFlow, CallsCarryLivenessBothWays) {
    Kit kit;
    std::vector<IRBlock*> m = kit.Blocks(1);
    IRFunction* f = AddLoopSubroutine(kit);
    kit.Constant(m[0], 3, 30);
    kit.Call(m[0], 1);
    kit.Store(m[0], Reg{5}, Reg{3});
    kit.Call(m[0], 1);
    kit.Store(m[0], Reg{7});
    kit.Finish();
    DataFlowRunArguments a = Liveness(16);
    a.writtenOnAllPaths = 1;
    EXPECT_EQ(RunPass(kit, a), kStatusOk);
    // r4 is read by the callee before any write: live into main and, for
    // the second call, after the first. r5 is not on the callee's
    // written-on-all-paths set (written before its loop), so it stays live.
    EXPECT_EQ(Kit::Bits(LiveInRegular(m[0])), (V{4, 5, 7}));
    EXPECT_EQ(Kit::Bits(FunctionSetOf(f, kLiveAtReturnRegular)), (V{3, 4, 5, 7}));
    EXPECT_EQ(Kit::Bits(LiveOutRegular(f->graph->exit)), (V{3, 4, 5, 7}));
    EXPECT_EQ(Kit::Bits(FunctionSetOf(f, kFunctionLiveInRegular)), (V{3, 4, 7}));
    // r8, written on all the callee's paths, is live after the call but not
    // before it.
    kit.Store(m[0], Reg{8});
    EXPECT_EQ(RunPass(kit, a), kStatusOk);
    EXPECT_EQ(Kit::Bits(LiveInRegular(m[0])), (V{4, 5, 7}));
    EXPECT_EQ(Kit::Bits(FunctionSetOf(f, kLiveAtReturnRegular)), (V{3, 4, 5, 7, 8}));
    // The exit block of the main function starts its live-out empty.
    EXPECT_EQ(Kit::Bits(LiveOutRegular(m[0])), V{});
}

// Registers numbered at or above the count the analysis is given (the SSA
// renaming creates such) are tracked like the others, through a loop, a
// phi and calls, and the analysis ends.
TEST(DataFlow, RegistersBeyondTheCountAreTracked) {
    Kit kit;
    std::vector<IRBlock*> m = kit.Diamond(9);
    IRFunction* f = kit.AddFunction(1);
    std::vector<IRBlock*> s = kit.Blocks(3, kit.program->FunctionCount() - 1);
    Kit::Edge(s[0], s[1]);
    Kit::Edge(s[1], s[1]);
    Kit::Edge(s[1], s[2]);
    kit.Op(s[1], ir_kit::kIntegerAdd, Reg{70}, Reg{70}, Reg{90});
    kit.Branch(s[1], 70);
    kit.Constant(m[1], 80, 1);
    kit.Constant(m[2], 81, 2);
    kit.Phi(m[3], 82, {80, 81});
    kit.Call(m[3], 1);
    kit.Store(m[3], Reg{82}, Reg{70});
    ir_kit::KitInstruction* dead = kit.Constant(m[3], 95, 3);
    kit.Finish();
    DataFlowRunArguments a = Liveness(16);
    a.writtenOnAllPaths = 1;
    ASSERT_EQ(RunPass(kit, a), kStatusOk);
    EXPECT_EQ(Kit::Bits(FunctionSetOf(f, kFunctionLiveInRegular)), (V{70, 82, 90}));
    // The phi reads its sources at the join's head and defines r82 there.
    EXPECT_EQ(Kit::Bits(LiveInRegular(m[3])), (V{70, 80, 81, 90}));
    EXPECT_EQ(Kit::Bits(LiveOutRegular(m[1])), (V{70, 80, 90}));
    EXPECT_EQ(Kit::Bits(LiveInRegular(m[0])), (V{9, 70, 90}));
    EXPECT_EQ(dead->removed, 1);
    // Every set has one size, covering the highest register named.
    EXPECT_EQ(LiveInRegular(m[0]).Size(), 96u);
    EXPECT_EQ(LiveOutRegular(s[1]).Size(), 96u);
}

TEST(DataFlow, MissingCalleeIsStatusTwo) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Call(b, 42);
    kit.Finish();
    EXPECT_EQ(RunPass(kit, Liveness(8)), kStatusFailed);
    DataFlowRunArguments a;
    a.registerCount = 8;
    a.writtenOnAllPaths = 1;
    IRFunction* f = kit.AddFunction(1);
    std::vector<IRBlock*> sb = kit.Blocks(1, 1);
    kit.Call(sb[0], 42);
    kit.Finish();
    EXPECT_EQ(RunPass(kit, a), kStatusFailed);
    (void)f;
}

TEST(DataFlow, CallSummariesCloseOverCallsNestedUnitsAndRecursion) {
    Kit kit;
    kit.Op(kit.Blocks(1)[0], ir_kit::kIntegerAdd, Reg{1}, Reg{2}, Imm{0});
    IRFunction* a = kit.AddFunction(1);
    kit.Op(kit.Blocks(1, 1)[0], ir_kit::kIntegerAdd, Reg{3}, Reg{4}, Imm{0});
    IRFunction* b = kit.AddFunction(2);
    kit.Op(kit.Blocks(1, 2)[0], ir_kit::kIntegerAdd, Reg{9}, Reg{10}, Imm{0});
    IRFunction* c = kit.AddFunction(3);
    kit.Op(kit.Blocks(1, 3)[0], ir_kit::kIntegerAdd, Reg{11}, Reg{12}, Imm{0});
    // a calls b; b calls a (recursion); b reaches c through a nested unit
    // that is referenced twice and refers to itself.
    ILCodeUnit* nested = kit.AddNestedUnit(50);
    Kit::Reference(a->codeUnit, b->codeUnit);
    Kit::Reference(b->codeUnit, a->codeUnit);
    Kit::Reference(b->codeUnit, nested);
    Kit::Reference(a->codeUnit, nested);
    Kit::Reference(nested, nested);
    Kit::Reference(nested, c->codeUnit);
    kit.Finish();
    DataFlowRunArguments args;
    args.registerCount = 16;
    args.callSummaries = 1;
    EXPECT_EQ(RunPass(kit, args), kStatusOk);
    EXPECT_EQ(Kit::Bits(FunctionSetOf(a, kTransitiveDefsRegular)), (V{3, 9, 11}));
    EXPECT_EQ(Kit::Bits(FunctionSetOf(b, kTransitiveDefsRegular)), (V{3, 9, 11}));
    EXPECT_EQ(Kit::Bits(FunctionSetOf(b, kTransitiveUsesRegular)), (V{4, 10, 12}));
    EXPECT_EQ(Kit::Bits(FunctionSetOf(c, kTransitiveDefsRegular)), V{11});
    EXPECT_EQ(Kit::Bits(FunctionSetOf(kit.Main(), kTransitiveDefsRegular)), V{1});
    EXPECT_EQ(Kit::Bits(FunctionSetOf(a, kLocalDefsRegular)), V{3});
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(SummaryDone(kit.program->Function(i)), 1);
}

TEST(DataFlow, WrapperRunsInTheModeWithTheProgramsRegionFlag) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Store(b, Reg{3});
    kit.Finish();
    EXPECT_EQ(RunDataFlowAnalysisPass(kit.program, 8, 0, 1, 1, 1, 0, 0, 0, 1, 3, 0, 0), kStatusOk);
    EXPECT_EQ(Kit::Bits(LiveInRegular(b)), V{3});
}

}  // namespace
