// Region analysis: kinds, trees and loop depths of scripted graphs, the
// graphs it cannot reduce, and region-walk liveness against block-order
// liveness on random structured programs.
#include "compiler/passes/region/region_analysis.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "tests/support/ir_test_kit.h"
#include "tests/support/structured_program.h"

namespace {

using ir_kit::Kit;
using ir_kit::Reg;

// The tree as text: a leaf is its block id, a region "kind(children)".
std::string Tree(const RegionNode* n) {
    if (n->isLeaf) return std::to_string(n->block->id);
    std::string text = std::to_string(n->kind) + "(";
    bool first = true;
    for (auto* c = n->children.Begin(); c != n->children.End(); c = c->next) {
        if (!first) text += " ";
        text += Tree(c->value);
        first = false;
    }
    return text + ")";
}

struct Regions {
    explicit Regions(Kit& kit) : graph(kit.Graph()) {
        kit.Finish();
        EXPECT_EQ(InitialiseGraphRegions(graph), kStatusOk);
        status = BuildGraphRegions(graph);
        analysis = GraphRegions(graph);
    }
    std::string Root() const { return analysis->fullyReduced ? Tree(analysis->Root()) : "-"; }
    ControlFlowGraph* graph;
    RegionAnalysis* analysis = nullptr;
    CompilerStatus status = 0;
};

void Chain(const std::vector<IRBlock*>& b, std::initializer_list<std::pair<int, int>> edges) {
    for (auto [from, to] : edges) Kit::Edge(b[from], b[to]);
}

TEST(RegionAnalysis, ShapesReduceToTheirKinds) {
    const struct {
        const char* name;
        uint32_t blocks;
        std::vector<std::pair<int, int>> edges;
        std::string tree;
    } cases[] = {
        {"one block", 1, {}, "0"},
        {"chain", 3, {{0, 1}, {1, 2}}, "1(0 1 2)"},
        {"diamond then block", 5, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}}, "1(3(0 1 2) 1(3 4))"},
        {"if-then", 3, {{0, 1}, {0, 2}, {1, 2}}, "1(2(0 1) 2)"},
        {"pre-tested loop", 4, {{0, 1}, {1, 2}, {1, 3}, {2, 1}}, "1(0 7(1 2) 3)"},
        {"post-tested loop", 4, {{0, 1}, {1, 2}, {2, 1}, {2, 3}}, "1(0 8(1 2) 3)"},
        // The body's chain is a sequence before the loop is tried.
        {"longer post-tested loop",
         5,
         {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {3, 4}},
         "1(0 8(1 1(2 3)) 4)"},
        {"self loop", 3, {{0, 1}, {1, 1}, {1, 2}}, "1(0 6(1) 2)"},
        {"switch", 5, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {2, 4}, {3, 4}}, "1(10(0 1 2 3) 4)"},
    };
    for (const auto& c : cases) {
        Kit kit;
        std::vector<IRBlock*> b = kit.Blocks(c.blocks);
        for (auto [from, to] : c.edges) Kit::Edge(b[from], b[to]);
        Regions r(kit);
        EXPECT_EQ(r.status, kStatusOk) << c.name;
        EXPECT_EQ(r.Root(), c.tree) << c.name;
    }
}

TEST(RegionAnalysis, UnstructuredGraphsAreNotReduced) {
    {  // irreducible: two entries into one cycle
        Kit kit;
        std::vector<IRBlock*> b = kit.Blocks(4);
        Chain(b, {{0, 1}, {0, 2}, {1, 2}, {2, 1}, {1, 3}, {2, 3}});
        Regions r(kit);
        EXPECT_EQ(r.status, kStatusOk);
        EXPECT_EQ(r.analysis->fullyReduced, 0);
    }
    {  // endless loop: no exit is reachable, so nothing is built
        Kit kit;
        std::vector<IRBlock*> b = kit.Blocks(2);
        Chain(b, {{0, 1}, {1, 1}});
        Regions r(kit);
        EXPECT_EQ(r.status, kStatusOk);
        EXPECT_EQ(r.analysis->fullyReduced, 0);
        EXPECT_EQ(r.analysis->nodes.count, 0u);
    }
    {  // a switch case with two successors
        Kit kit;
        std::vector<IRBlock*> b = kit.Blocks(6);
        Chain(b, {{0, 1}, {0, 2}, {0, 3}, {1, 5}, {2, 5}, {3, 4}, {3, 5}, {4, 5}});
        Regions r(kit);
        EXPECT_EQ(r.Root(), "1(10(0 1 2 2(3 4)) 5)");
    }
}

TEST(RegionAnalysis, EndlessLoopLeftByABreakBecomesKindNine) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(4);
    Chain(b, {{0, 1}, {1, 2}, {2, 1}, {2, 3}});
    kit.Flow(b[2], 58);
    Regions r(kit);
    EXPECT_EQ(r.Root(), "1(0 9(1 2) 3)");
    EXPECT_EQ(b[1]->loopDepth, 1u);
    EXPECT_EQ(b[3]->loopDepth, 0u);
}

TEST(RegionAnalysis, NestedLoopsGiveDepths) {
    // 0 -> 1 (outer header) -> 2 -> 3 (inner header, tests) -> 4 -> 3;
    // 3 -> 5 (outer latch, tests) -> 1; 5 -> 6.
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(7);
    Chain(b, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {3, 5}, {4, 3}, {5, 1}, {5, 6}});
    Regions r(kit);
    ASSERT_EQ(r.analysis->fullyReduced, 1);
    const uint32_t depths[] = {0, 1, 1, 2, 2, 1, 0};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(b[i]->loopDepth, depths[i]) << i;
    EXPECT_EQ(r.Root(), "1(0 8(1 1(2 7(3 4) 5)) 6)");
    // The outer loop region has depth 0, the inner one depth 1.
    const RegionNode* root = r.analysis->Root();
    const RegionNode* outer = root->children.Begin()->next->value;
    const RegionNode* inner = outer->children.Begin()->next->value->children.Begin()->next->value;
    EXPECT_EQ(outer->kind, kRegionPostTestedLoop);
    EXPECT_EQ(outer->loopDepth, 0u);
    EXPECT_EQ(inner->kind, kRegionPreTestedLoop);
    EXPECT_EQ(inner->loopDepth, 1u);
}

// A loop body whose last block ends in a continue to the next block, the
// loop's end: that edge is the only way into the end, and it stays, so the
// loop is found: 0 -> 1 (header, leaves to 4) -> 2 (continue) -> 3 -> 1.
TEST(RegionAnalysis, AContinueToTheNextBlockKeepsTheLoop) {
    for (uint32_t opcode : {56u, 57u}) {
        Kit kit;
        std::vector<IRBlock*> b = kit.Blocks(5);
        Chain(b, {{0, 1}, {1, 2}, {1, 4}, {2, 3}, {3, 1}});
        kit.Flow(b[2], opcode);
        Regions r(kit);
        EXPECT_EQ(r.status, kStatusOk) << opcode;
        EXPECT_EQ(r.analysis->fullyReduced, 1) << opcode;
        const uint32_t depths[] = {0, 1, 1, 1, 0};
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(b[i]->loopDepth, depths[i]) << opcode << " " << i;
    }
}

TEST(RegionAnalysis, RebuildReplacesTheAnalysis) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(2);
    Chain(b, {{0, 1}});
    Regions r(kit);
    RegionAnalysis* first = r.analysis;
    ASSERT_EQ(first->fullyReduced, 1);
    EXPECT_EQ(RebuildGraphRegions(r.graph), kStatusOk);
    EXPECT_NE(GraphRegions(r.graph), nullptr);
    EXPECT_EQ(GraphRegions(r.graph)->fullyReduced, 1);
}

// Block sets of every block after a liveness run.
std::vector<std::vector<uint32_t>> LivenessSnapshot(Kit& kit, bool regionWalk,
                                                   uint32_t registerCount = 16) {
    DataFlowAnalysisPass* pass = nullptr;
    EXPECT_EQ(CreateDataFlowAnalysisPass(kit.program, 0, &pass), kStatusOk);
    DataFlowRunArguments a;
    a.registerCount = registerCount;
    a.liveness = 1;
    a.regionWalk = regionWalk ? 1 : 0;
    EXPECT_EQ(pass->Run(a), kStatusOk);
    ReleaseDataFlowAnalysisPass(&pass);
    std::vector<std::vector<uint32_t>> sets;
    ControlFlowGraph* g = kit.Graph();
    for (uint32_t i = 0; i < g->BlockCount(); ++i) {
        IRBlock* b = g->Block(i);
        sets.push_back(Kit::Bits(LiveInRegular(b)));
        sets.push_back(Kit::Bits(LiveOutRegular(b)));
        std::vector<uint32_t> removed;
        for (IRPosition n = b->Begin(); n != b->End(); n = n->next)
            removed.push_back(n->instruction->removed);
        sets.push_back(removed);
    }
    return sets;
}

TEST(RegionLiveness, EqualsBlockOrderLivenessOnRandomStructuredPrograms) {
    // Sets of inline size, and sets of several heap words (the walk keeps
    // the followers' union from region to region).
    const struct {
        uint32_t registers, registerCount;
    } kSizes[] = {{12, 16}, {100, 128}, {70, 72}};
    for (const auto& size : kSizes) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            Kit kit;
            ir_kit::StructuredProgram program(kit, seed, size.registers);
            program.Build(1 + seed % 4);
            Regions r(kit);
            ASSERT_EQ(r.analysis->fullyReduced, 1) << "seed " << seed;
            RegionWalkFlag(kit.program) = 1;
            const auto byBlocks = LivenessSnapshot(kit, false, size.registerCount);
            const auto byRegions = LivenessSnapshot(kit, true, size.registerCount);
            EXPECT_EQ(byRegions, byBlocks) << "seed " << seed << ", " << size.registers
                                           << " registers";
        }
    }
}

TEST(RegionLiveness, SingleBlockRootRunsOneTransfer) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Store(b, Reg{2});
    Regions r(kit);
    ASSERT_TRUE(r.analysis->Root()->isLeaf);
    const auto sets = LivenessSnapshot(kit, true);
    EXPECT_EQ(sets[0], std::vector<uint32_t>{2});
    EXPECT_EQ(Kit::Bits(r.analysis->Root()->liveInRegular), std::vector<uint32_t>{2});
}

}  // namespace
