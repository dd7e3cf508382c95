// Conditional sinking: computations move into the nested block dominating
// their users, never into a deeper loop, with live sets and pressure kept.
#include <gtest/gtest.h>

#include "compiler/passes/conditional_sinking_pass.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "tests/support/ir_evaluator.h"

namespace {

using namespace ir_kit;
using V = std::vector<uint32_t>;

struct SinkKit : Kit {
    // Liveness, then the pass; whether something moved.
    uint32_t Run(int32_t* increase = nullptr) {
        Finish();
        EXPECT_EQ(Graph()->ComputePostDominators(), kStatusOk);
        EXPECT_EQ(RunDataFlowAnalysisPass(program, 64, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  kStatusOk);
        for (uint32_t b = 0; b < Graph()->BlockCount(); ++b) Graph()->Block(b)->RemoveMarkedInstructions();
        ConditionalSinkingPass* pass = nullptr;
        EXPECT_EQ(CreateConditionalSinkingPass(program, &pass), kStatusOk);
        EXPECT_EQ(pass->Run(nullptr), kStatusOk);
        const uint32_t moved = pass->changeCount;
        if (increase != nullptr) *increase = pass->pressureIncrease;
        ReleaseConditionalSinkingPass(&pass);
        return moved;
    }
    // An if without else: 0 tests, 1 is the then-branch, 2 joins.
    std::vector<IRBlock*> IfThen() {
        auto b = Blocks(3);
        Edge(b[0], b[1]);
        Edge(b[0], b[2]);
        Edge(b[1], b[2]);
        b[1]->conditionalDepth = 1;
        return b;
    }
};

TEST(ConditionalSinking, MovesIntoTheThenBranchAheadOfItsUser) {
    SinkKit kit;
    auto b = kit.IfThen();
    KitInstruction* sum = kit.Op(b[0], kIntegerAdd, Reg{10}, Reg{1}, Reg{2});
    kit.Branch(b[0], 3);
    kit.Store(b[1], Reg{10});
    kit.Store(b[2], Reg{1});
    const std::vector<std::vector<uint32_t>> before = OutputsForSeeds(kit.program, 4);
    EXPECT_EQ(kit.Run(), 1u);
    EXPECT_EQ(sum->block, b[1]);
    EXPECT_EQ(Kit::Opcodes(b[1]), (V{kIntegerAdd, kStore}));
    EXPECT_EQ(Kit::Opcodes(b[0]), (V{kBranch}));
    EXPECT_FALSE(LiveOutRegular(b[0]).TestBit(10));
    EXPECT_TRUE(LiveOutRegular(b[0]).TestBit(2));
    EXPECT_TRUE(LiveInRegular(b[1]).TestBit(2));
    EXPECT_EQ(OutputsForSeeds(kit.program, 4), before);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(ConditionalSinking, LandsAfterTheTargetsLastLabel) {
    SinkKit kit;
    auto b = kit.IfThen();
    kit.Op(b[0], kIntegerAdd, Reg{10}, Reg{1}, Reg{2});
    kit.Append(b[1], kit.Make(32, 0, 0, 0));
    kit.Store(b[1], Reg{10});
    EXPECT_EQ(kit.Run(), 1u);
    EXPECT_EQ(Kit::Opcodes(b[1]), (V{0, kIntegerAdd, kStore}));
}

TEST(ConditionalSinking, WhatKeepsAnInstructionInPlace) {
    enum Case { kBothArms, kOwnBlock, kNotNested };
    for (Case c : {kBothArms, kOwnBlock, kNotNested}) {
        SinkKit kit;
        auto b = kit.Diamond(3);
        b[1]->conditionalDepth = b[2]->conditionalDepth = c == kNotNested ? 0 : 1;
        kit.Op(b[0], kIntegerAdd, Reg{10}, Reg{1}, Reg{2});
        kit.Store(b[1], Reg{10});
        if (c == kBothArms) kit.Store(b[2], Reg{10});
        if (c == kOwnBlock) kit.Store(b[0], Reg{10});
        EXPECT_EQ(kit.Run(), 0u) << c;
    }
}

TEST(ConditionalSinking, NeverIntoADeeperLoop) {
    SinkKit kit;
    // 0 tests; 1 the branch; 2 a loop inside it; 3 after the loop; 4 joins.
    auto b = kit.Blocks(5);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[0], b[4]);
    Kit::Edge(b[1], b[2]);
    Kit::Edge(b[2], b[2]);
    Kit::Edge(b[2], b[3]);
    Kit::Edge(b[3], b[4]);
    for (uint32_t k : {1u, 2u, 3u}) b[k]->conditionalDepth = 1;
    b[2]->loopDepth = 1;
    KitInstruction* sum = kit.Op(b[0], kIntegerAdd, Reg{10}, Reg{1}, Reg{2});
    kit.Store(b[2], Reg{10});
    EXPECT_EQ(kit.Run(), 1u);
    EXPECT_EQ(sum->block, b[1]);
}

TEST(ConditionalSinking, PassingBlocksGainTheSourcesAndLoseTheDestination) {
    SinkKit kit;
    auto b = kit.Blocks(4);
    for (uint32_t k = 0; k < 3; ++k) {
        Kit::Edge(b[k], b[k + 1]);
        b[k + 1]->conditionalDepth = k + 1;
    }
    kit.Constant(b[0], 1, 5);
    kit.Constant(b[0], 2, 6);
    kit.Store(b[0], Reg{1}, Reg{2});  // keeps the constants in place
    kit.Op(b[0], kIntegerAdd, Reg{10}, Reg{1}, Reg{2});
    kit.Store(b[3], Reg{10});
    int32_t increase = 0;
    EXPECT_EQ(kit.Run(&increase), 1u);
    for (uint32_t k : {1u, 2u}) {
        EXPECT_TRUE(LiveInRegular(b[k]).TestBit(1)) << k;
        EXPECT_TRUE(LiveInRegular(b[k]).TestBit(2)) << k;
        EXPECT_FALSE(LiveInRegular(b[k]).TestBit(10)) << k;
        EXPECT_TRUE(LiveOutRegular(b[k]).TestBit(1)) << k;
    }
    EXPECT_FALSE(LiveInRegular(b[3]).TestBit(10));
    EXPECT_EQ(increase, 1);  // two sources live where one value was
}

}  // namespace
