// Loop-invariant hoisting: computations leave as many loop levels as their
// inputs and the budget allow; copies keep results needed after the loop.
#include <gtest/gtest.h>

#include "compiler/passes/conditional_sinking_pass.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/loop_invariant_hoisting_pass.h"
#include "compiler/passes/pass_fields.h"
#include "tests/support/ir_test_kit.h"

namespace {

using namespace ir_kit;
using V = std::vector<uint32_t>;

// 0 opens the outer loop, 1 the inner one, 2 is the inner body (closing
// it), 3 closes the outer loop, 4 follows.
struct LoopKit : Kit {
    LoopKit() : Kit(4), b(Blocks(5)) {
        Edge(b[0], b[1]);
        Edge(b[1], b[2]);
        Edge(b[2], b[2]);
        Edge(b[2], b[3]);
        Edge(b[3], b[1]);
        Edge(b[3], b[4]);
        b[0]->loopHeader = b[1]->loopHeader = 1;
        b[2]->loopEnd = b[3]->loopEnd = 1;
        b[1]->loopDepth = b[3]->loopDepth = 1;
        b[2]->loopDepth = 2;
        Graph()->hasLoops = 1;
        kit0 = Constant(b[0], 5, 3);
        outerMarker = Flow(b[0], 54);
        innerMarker = Flow(b[1], 54);
        Flow(b[3], 55);
    }
    uint32_t Run(int32_t budget) {
        Finish();
        EXPECT_EQ(RunDataFlowAnalysisPass(program, 64, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  kStatusOk);
        BlockMessageStateTable table;
        BlockMessageStateTable* tables[1] = {&table};
        LoopInvariantHoistingPass* pass = nullptr;
        EXPECT_EQ(CreateLoopInvariantHoistingPass(program, budget, &pass), kStatusOk);
        EXPECT_EQ(pass->Run(tables), kStatusOk);
        const uint32_t changes = pass->changeCount;
        ReleaseLoopInvariantHoistingPass(&pass);
        return changes;
    }
    std::vector<IRBlock*> b;
    IRInstruction* kit0;
    KitFlow* outerMarker;
    KitFlow* innerMarker;
};

TEST(LoopInvariantHoisting, LeavesBothLevelsWhenInputsComeFromBefore) {
    LoopKit kit;
    // Reads register 5 (defined before the outer loop) and interface
    // register 1 (no definition, below the declared count).
    KitInstruction* sum = kit.Op(kit.b[2], kIntegerAdd, Reg{10}, Reg{5}, Reg{1});
    kit.Store(kit.b[2], Reg{10});
    EXPECT_EQ(kit.Run(100), 2u);
    EXPECT_EQ(sum->block, kit.b[0]);
    EXPECT_EQ(Kit::Opcodes(kit.b[0]), (V{kConstant, kIntegerAdd, 54}));
    EXPECT_EQ(Kit::Opcodes(kit.b[2]), (V{kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(LoopInvariantHoisting, StopsAtTheInnerLevelWhenTheOuterHasNoRoom) {
    LoopKit kit;
    KitInstruction* sum = kit.Op(kit.b[2], kIntegerAdd, Reg{10}, Reg{5}, Reg{1});
    kit.Store(kit.b[2], Reg{10});
    Pressure(kit.b[1]) = 50;  // the outer loop's blocks
    EXPECT_EQ(kit.Run(40), 1u);
    EXPECT_EQ(sum->block, kit.b[1]);
    EXPECT_EQ(Kit::Opcodes(kit.b[1]), (V{kIntegerAdd, 54}));
}

TEST(LoopInvariantHoisting, ResultNeededAfterTheLoopKeepsACopy) {
    LoopKit kit;
    KitInstruction* sum = kit.Op(kit.b[2], kIntegerAdd, Reg{10}, Reg{5}, Reg{1});
    kit.Store(kit.b[4], Reg{10});
    EXPECT_EQ(kit.Run(100), 2u);
    EXPECT_EQ(sum->block, kit.b[0]);
    ASSERT_EQ(Kit::Opcodes(kit.b[2]), (V{kIROpcodeMove}));
    IRInstruction* copy = kit.b[2]->Begin()->instruction;
    EXPECT_EQ(copy->Destination(0).value, 10u);
    EXPECT_EQ(copy->Source(0).value, sum->Destination(0).value);
    EXPECT_NE(sum->Destination(0).value, 10u);
    // The liveness that follows the pass keeps the copy: it writes the whole
    // value the store after the loop reads.
    EXPECT_EQ(RunDataFlowAnalysisPass(kit.program, 64, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              kStatusOk);
    EXPECT_FALSE(copy->removed);
    EXPECT_FALSE(sum->removed);
}

TEST(LoopInvariantHoisting, WhatKeepsAnInstructionInItsLoop) {
    enum Case { kDefinedInside, kMarkedLoop, kBarrier, kUndeclaredInput };
    for (Case c : {kDefinedInside, kMarkedLoop, kBarrier, kUndeclaredInput}) {
        LoopKit kit;
        if (c == kDefinedInside) kit.Op(kit.b[2], kXor, Reg{6}, Reg{30}, Reg{30});  // stays
        if (c == kMarkedLoop) kit.innerMarker->modeByte = 1, kit.outerMarker->modeByte = 1;
        if (c == kBarrier) kit.b[2]->group13 = 1;
        const uint32_t input = c == kDefinedInside ? 6 : c == kUndeclaredInput ? 30 : 1;
        KitInstruction* sum = kit.Op(kit.b[2], kIntegerAdd, Reg{10}, Reg{5}, Reg{input});
        kit.Store(kit.b[2], Reg{10});
        EXPECT_EQ(kit.Run(100), 0u) << c;
        EXPECT_EQ(sum->block, kit.b[2]) << c;
    }
}

}  // namespace
