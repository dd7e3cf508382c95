// Graph cloning and the expansion of calls that may reach several
// subroutines.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "tests/compiler/backend/ir_script.h"

namespace {

std::vector<uint32_t> Ids(const PointerArray<IRBlock*>& edges) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < edges.count; ++i) ids.push_back(edges.data[i]->id);
    return ids;
}

// An IR program whose functions the test builds from scripts.
class Expansion : public ::testing::Test {
  protected:
    void SetUp() override {
        ir = new IRProgram(nullptr, nullptr, MakeCompilerPlatformRecord(12));
        ir->referenceCount = 1;
        ASSERT_TRUE(ir->arena.Initialize());
    }
    void TearDown() override { ReleaseIRProgram(&ir); }

    IRFunction* NewFunction() {
        auto* f = new IRFunction(ir, nullptr, &ir->arena, ir->platform);
        f->referenceCount = 1;
        EXPECT_EQ(CreateControlFlowGraph(&ir->arena, nullptr, f, &f->graph, ir->platform),
                  kStatusOk);
        return f;
    }
    // Subroutine id: `ops` ordinary instructions, then a branch.
    void AddSubroutine(uint32_t id, uint32_t ops) {
        IRFunction* f = NewFunction();
        Script s(&ir->arena);
        for (uint32_t k = 0; k < ops; ++k) s.Op(100 * id + k);
        s.Branch(0);
        ASSERT_EQ(f->graph->Build(s.stream, nullptr, true, false, 0, false), kStatusOk);
        ASSERT_TRUE(ir->functionMap.Insert(id, f));
        ReleaseIRFunction(&f);
    }
    CompilerStatus BuildMain(Script& s, uint32_t endLabel = 0) {
        main = NewFunction();
        EXPECT_TRUE(ir->StoreFunction(0, main));
        return main->graph->Build(s.stream, nullptr, true, false, endLabel, true);
    }
    IRBlock* B(uint32_t i) { return main->graph->Block(i); }
    IRInstruction* Last(IRBlock* b) { return b->End()->previous->instruction; }

    IRProgram* ir = nullptr;
    IRFunction* main = nullptr;
};

TEST_F(Expansion, ThreeTargetsAreCopiedWithSkipCounts) {
    AddSubroutine(1, 2);
    AddSubroutine(2, 3);
    AddSubroutine(3, 4);
    Script s(&ir->arena);
    s.Op().Call({1, 2, 3}).Label(9).Op();
    ASSERT_EQ(BuildMain(s), kStatusOk);
    ControlFlowGraph* g = main->graph;
    ASSERT_EQ(g->BlockCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(B(i)->id, i);
    // Call block, three copies, continuation last with the highest id.
    EXPECT_EQ(Last(B(0))->opcode, 85u);
    EXPECT_EQ(Ids(B(0)->successors), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Ids(B(4)->predecessors), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(B(4)->Begin()->instruction->kindId, 32);
    EXPECT_EQ(g->exit, B(4));
    // Copies one and two jump to the return label over the later copies
    // (counts taken with the last copy's branch: 4 and 5 instructions).
    auto* first = static_cast<Kind4Instruction*>(Last(B(1)));
    auto* second = static_cast<Kind4Instruction*>(Last(B(2)));
    EXPECT_EQ(first->skipCount, 4u + 5u);
    EXPECT_EQ(second->skipCount, 5u);
    EXPECT_EQ(first->Source(0).value, 9u);
    EXPECT_TRUE(first->Source(0).flags & kOperandImmediate);
    // The last copy falls through: its branch is gone.
    EXPECT_EQ(B(3)->InstructionCount(), 4u);
    EXPECT_FALSE(Last(B(3))->IsBranchInstruction());
    // The copies share the subroutines' instructions and own them now.
    IRBlock* original = ir->FindSubroutineFunction(1)->graph->Block(0);
    EXPECT_EQ(original->Begin()->instruction, B(1)->Begin()->instruction);
    EXPECT_EQ(B(1)->Begin()->instruction->block, B(1));
    EXPECT_EQ(B(1)->Begin()->instruction->referenceCount, 2);
    EXPECT_EQ(B(2)->forwardOrder != UINT32_MAX, true);
}

TEST_F(Expansion, OneTargetLosesItsBranchAndGetsNoSkipCount) {
    AddSubroutine(4, 1);
    Script s(&ir->arena);
    s.Call({4}).Label(3).Op();
    ASSERT_EQ(BuildMain(s), kStatusOk);
    ASSERT_EQ(main->graph->BlockCount(), 3u);
    EXPECT_EQ(B(1)->InstructionCount(), 1u);
    EXPECT_EQ(Ids(B(1)->successors), (std::vector<uint32_t>{2}));
}

TEST_F(Expansion, EndLabelJumpsReachTheExitAfterAnExpansion) {
    AddSubroutine(1, 1);
    Script s(&ir->arena);
    // A jump to the end label (7), a call, its return label, more code.
    s.Op().Flow(62, 7).Op().Call({1}).Label(5).Op().Label(7).Op();
    ASSERT_EQ(BuildMain(s, 7), kStatusOk);
    ControlFlowGraph* g = main->graph;
    IRBlock* jumpBlock = B(0);
    ASSERT_EQ(Last(jumpBlock)->opcode, 62u);
    EXPECT_TRUE(g->exit->HasPredecessor(jumpBlock));
    uint32_t edges = 0;
    for (uint32_t i = 0; i < g->exit->predecessors.count; ++i)
        edges += g->exit->predecessors.data[i] == jumpBlock;
    EXPECT_EQ(edges, 1u) << "no duplicate edge";
}

TEST_F(Expansion, MalformedCallsFail) {
    AddSubroutine(1, 1);
    struct Case {
        const char* name;
        bool label;
        std::vector<uint32_t> targets;
    };
    for (const Case& c : {Case{"no label after the call", false, {1}},
                          Case{"unknown subroutine", true, {1, 8}}}) {
        if (main != nullptr) {
            ir->functions.data[0] = nullptr;
            ReleaseIRFunction(&main);
        }
        Script s(&ir->arena);
        s.Call(c.targets);
        if (c.label) s.Label(2);
        s.Op();
        EXPECT_EQ(BuildMain(s), kStatusFailed) << c.name;
        // The copies the failed expansion left in the graph lead only to
        // blocks of the graph, not to the released continuation.
        ControlFlowGraph* g = main->graph;
        for (uint32_t i = 0; i < g->BlockCount(); ++i) {
            const PointerArray<IRBlock*>& next = B(i)->successors;
            for (uint32_t e = 0; e < next.count; ++e) {
                bool inGraph = false;
                for (uint32_t k = 0; k < g->BlockCount(); ++k) inGraph |= next.data[e] == B(k);
                EXPECT_TRUE(inGraph) << c.name << ": block " << i << " edge " << e;
            }
        }
    }
}

TEST(BlockMap, BucketLadder) {
    EXPECT_EQ(BlockMap::BucketCountFor(96), 53u);
    EXPECT_EQ(BlockMap::BucketCountFor(100), 97u);
    EXPECT_EQ(BlockMap::BucketCountFor(388), 193u);
    EXPECT_EQ(BlockMap::BucketCountFor(1542), 769u);
    EXPECT_EQ(BlockMap::BucketCountFor(6150), 3079u);
    EXPECT_EQ(BlockMap::BucketCountFor(6151), 6151u);
    BlockMap map(100);
    EXPECT_EQ(map.buckets.count, 97u);
    EXPECT_EQ(map.buckets.capacity, 128u);
}

TEST(ControlFlowGraphClone, CopiesBlocksEdgesAndDepths) {
    DefaultArena a;
    ControlFlowGraph* graph = nullptr;
    ASSERT_EQ(CreateControlFlowGraph(&a.arena, nullptr, nullptr, &graph,
                                     MakeCompilerPlatformRecord(12)),
              kStatusOk);
    Script s(&a.arena);
    s.Op().Flow(51, 1).Op(2).Label(1).Flow(53).Op(3);
    ASSERT_EQ(graph->Build(s.stream, nullptr, true, false, 0, true), kStatusOk);
    ControlFlowGraph* copy = nullptr;
    ASSERT_EQ(graph->Clone(10, 2, 3, &copy), kStatusOk);
    ASSERT_EQ(copy->BlockCount(), graph->BlockCount());
    EXPECT_EQ(copy->ownsBlocks, 0);
    for (uint32_t i = 0; i < graph->BlockCount(); ++i) {
        IRBlock* o = graph->Block(i);
        IRBlock* c = copy->Block(i);
        EXPECT_EQ(c->id, 10 + i);
        EXPECT_EQ(c->conditionalDepth, o->conditionalDepth + 2);
        EXPECT_EQ(c->loopDepth, o->loopDepth + 3);
        EXPECT_EQ(c->innerConditionalDepth, o->innerConditionalDepth);
        EXPECT_EQ(c->InstructionCount(), o->InstructionCount());
        ASSERT_EQ(c->successors.count, o->successors.count);
        for (uint32_t k = 0; k < o->successors.count; ++k)
            EXPECT_EQ(c->successors.data[k]->id, o->successors.data[k]->id + 10);
        ASSERT_EQ(c->predecessors.count, o->predecessors.count);
    }
    EXPECT_EQ(copy->entry, copy->Block(0));
    EXPECT_EQ(copy->exit->id, graph->exit->id + 10);
    // Hand the blocks back so the copy releases them.
    copy->ownsBlocks = 1;
    ReleaseControlFlowGraph(&copy);
    ReleaseControlFlowGraph(&graph);
}

}  // namespace
