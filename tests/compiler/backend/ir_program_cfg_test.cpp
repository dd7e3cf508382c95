#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "tests/compiler/backend/ir_script.h"

namespace {

class ControlFlowGraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateControlFlowGraph(&a.arena, nullptr, nullptr, &graph,
                                         MakeCompilerPlatformRecord(12)),
                  kStatusOk);
    }
    void TearDown() override { ReleaseControlFlowGraph(&graph); }
    CompilerStatus Build(Script& s, bool elseWithoutFallThrough = false) {
        return graph->Build(s.stream, nullptr, true, elseWithoutFallThrough, 0, true);
    }
    std::vector<uint32_t> Ids(const PointerArray<IRBlock*>& edges) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < edges.count; ++i) ids.push_back(edges.data[i]->id);
        return ids;
    }
    std::vector<uint32_t> Order(const UseDefArray<uint32_t>& order) {
        return std::vector<uint32_t>(order.data, order.data + order.size);
    }
    IRBlock* B(uint32_t i) { return graph->Block(i); }

    DefaultArena a;
    ControlFlowGraph* graph = nullptr;
};

TEST_F(ControlFlowGraphTest, EmptyStreamIsOneBlock) {
    Script s(&a.arena);
    ASSERT_EQ(Build(s), kStatusOk);
    ASSERT_EQ(graph->BlockCount(), 1u);
    EXPECT_EQ(graph->entry, graph->exit);
    EXPECT_EQ(B(0)->forwardOrder, 1u);
}

TEST_F(ControlFlowGraphTest, StraightLineOrders) {
    Script s(&a.arena);
    s.Op().Label(1).Op().Label(2).Op();
    ASSERT_EQ(Build(s), kStatusOk);
    ASSERT_EQ(graph->BlockCount(), 3u);
    EXPECT_EQ(B(0)->InstructionCount(), 1u);
    EXPECT_EQ(B(1)->InstructionCount(), 2u);
    EXPECT_EQ(Ids(B(0)->successors), (std::vector<uint32_t>{1}));
    EXPECT_EQ((std::vector<uint32_t>{B(0)->forwardOrder, B(1)->forwardOrder, B(2)->forwardOrder}),
              (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Order(graph->forwardOrder), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(
        (std::vector<uint32_t>{B(0)->backwardOrder, B(1)->backwardOrder, B(2)->backwardOrder}),
        (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(Order(graph->backwardOrder), (std::vector<uint32_t>{0, 1, 2}));
    for (uint32_t k = 0; k < 3; ++k) {
        for (IRPosition n = B(k)->Begin(); n != B(k)->End(); n = n->next)
            EXPECT_EQ(n->instruction->block, B(k));
    }
}

TEST_F(ControlFlowGraphTest, ConditionalWithElse) {
    // if L1; then; else L2; label L1; else part; label L2; endif
    for (bool noFallThrough : {false, true}) {
        ReleaseControlFlowGraph(&graph);
        CreateControlFlowGraph(&a.arena, nullptr, nullptr, &graph, MakeCompilerPlatformRecord(12));
        Script s(&a.arena);
        s.Op().Flow(51, 1).Op(2).Flow(52, 2).Label(1).Op(3).Label(2).Flow(53).Op(4);
        ASSERT_EQ(Build(s, noFallThrough), kStatusOk);
        // 0: if; 1: then + else; 2: label L1 + else part; 3: label L2 + endif.
        ASSERT_EQ(graph->BlockCount(), 4u);
        EXPECT_EQ(Ids(B(0)->successors), (std::vector<uint32_t>{1, 2}));
        if (noFallThrough) {
            EXPECT_EQ(Ids(B(1)->successors), (std::vector<uint32_t>{3}));
        } else {
            EXPECT_EQ(Ids(B(1)->successors), (std::vector<uint32_t>{2, 3}));
        }
        EXPECT_EQ(Ids(B(2)->successors), (std::vector<uint32_t>{3}));
        EXPECT_EQ(B(1)->conditionalDepth, 1u);
        EXPECT_EQ(B(3)->conditionalDepth, 0u) << "the conditional end stores the closed depth";
        ASSERT_EQ(graph->ComputeDominators(), kStatusOk);
        ASSERT_EQ(graph->ComputePostDominators(), kStatusOk);
        EXPECT_EQ(B(0)->immediateDominator, B(0));
        EXPECT_EQ(B(3)->immediateDominator, B(0));
        EXPECT_EQ(B(2)->immediateDominator, noFallThrough ? B(0) : B(0));
        EXPECT_EQ(B(1)->immediatePostDominator, B(3));
        EXPECT_EQ(B(2)->immediatePostDominator, B(3));
        EXPECT_EQ(B(0)->immediatePostDominator, B(3));
        EXPECT_EQ(B(3)->dominatorParent, B(0));
        // Recomputing without clearing rebuilds the same tree.
        const std::vector<uint32_t> children = Ids(B(0)->dominatorChildren);
        ASSERT_EQ(graph->ComputeDominators(), kStatusOk);
        EXPECT_EQ(Ids(B(0)->dominatorChildren), children);
        graph->ClearDominance();
        EXPECT_EQ(B(3)->immediateDominator, nullptr);
        EXPECT_EQ(B(0)->dominatorChildren.count, 0u);
    }
}

TEST_F(ControlFlowGraphTest, LabelsShareBlocksAndLoopEnds) {
    Script s(&a.arena);
    s.Op()
        .Label(1)
        .Label(2)
        .Flow(54)
        .Op()
        .Flow(55, 2)
        .Label(3)
        .Op()
        .Flow(54)
        .Op()
        .Flow(60, 3)
        .Label(4)
        .Op();
    ASSERT_EQ(Build(s), kStatusOk);
    // 0: op; 1: L1 L2 loop op end55; 2: L3 op loop op end60; 3: L4 op.
    ASSERT_EQ(graph->BlockCount(), 4u);
    EXPECT_EQ(B(1)->InstructionCount(), 5u) << "two labels in a row share a block";
    EXPECT_TRUE(B(1)->loopHeader);
    EXPECT_TRUE(B(1)->loopEnd);
    EXPECT_EQ(B(1)->loopDepth, 0u);
    EXPECT_EQ(Ids(B(1)->successors), (std::vector<uint32_t>{1}))
        << "loop end 55 goes back, no fall-through";
    EXPECT_EQ(Ids(B(2)->predecessors), (std::vector<uint32_t>{2})) << "only its own loop end";
    EXPECT_EQ(Ids(B(2)->successors), (std::vector<uint32_t>{3, 2})) << "loop end 60 falls through";
    EXPECT_TRUE(graph->hasLoops);
    EXPECT_EQ(B(2)->forwardOrder, UINT32_MAX) << "unreachable from the entry";
}

TEST_F(ControlFlowGraphTest, LabelAfterLoopEndStartsABlock) {
    Script s(&a.arena);
    s.Label(1).Flow(54).Op().Flow(55, 1).Label(2).Label(3).Op();
    ASSERT_EQ(Build(s), kStatusOk);
    // The stream holds only boundary instructions: two nodes before label 3
    // is the loop end, so label 3 opens a block of its own.
    ASSERT_EQ(graph->BlockCount(), 3u);
    EXPECT_EQ(B(1)->InstructionCount(), 1u);
    EXPECT_EQ(B(2)->InstructionCount(), 2u);
}

TEST_F(ControlFlowGraphTest, NestedLoopDepths) {
    Script s(&a.arena);
    s.Label(1)
        .Flow(54)
        .Flow(51, 9)
        .Label(2)
        .Flow(54)
        .Flow(51, 8)
        .Op()
        .Label(8)
        .Flow(53)
        .Flow(55, 2)
        .Label(7)
        .Op();
    s.Label(9).Flow(53).Flow(55, 1).Label(6).Op();
    ASSERT_EQ(Build(s), kStatusOk);
    IRBlock* last = graph->exit;
    EXPECT_EQ(last->loopDepth, 0u);
    EXPECT_EQ(last->conditionalDepth, 0u);
    // After the inner loop's end: one conditional open, opened after the outer
    // loop began.
    IRBlock* afterInner = nullptr;
    for (uint32_t k = 0; k < graph->BlockCount(); ++k) {
        if (B(k)->loopDepth == 1 && B(k)->conditionalDepth == 1 && B(k)->id > 3) afterInner = B(k);
    }
    ASSERT_NE(afterInner, nullptr);
    EXPECT_EQ(afterInner->innerConditionalDepth, 1u);
}

TEST_F(ControlFlowGraphTest, MalformedStreams) {
    struct Case {
        const char* name;
        void (*script)(Script&);
    };
    const Case cases[] = {
        {"jump to a label never placed", [](Script& s) { s.Op().Flow(57, 42).Op(); }},
        {"else without if", [](Script& s) { s.Flow(52, 1); }},
        {"endif without if", [](Script& s) { s.Flow(53); }},
        {"loop end without loop", [](Script& s) { s.Flow(55, 1).Label(1); }},
        {"unknown control flow", [](Script& s) { s.Flow(70); }},
    };
    for (const Case& c : cases) {
        ReleaseControlFlowGraph(&graph);
        CreateControlFlowGraph(&a.arena, nullptr, nullptr, &graph, MakeCompilerPlatformRecord(12));
        Script s(&a.arena);
        c.script(s);
        EXPECT_EQ(Build(s), kStatusFailed) << c.name;
    }
}

TEST_F(ControlFlowGraphTest, JumpsShareTheFirstJumpsTarget) {
    Script s(&a.arena);
    s.Op().Flow(62, 5).Op().Flow(62, 6).Label(5).Op().Label(6).Op();
    ASSERT_EQ(Build(s), kStatusOk);
    // 0: op jump(5); 1: op jump(6); 2: L5 op; 3: L6 op.
    ASSERT_EQ(graph->BlockCount(), 4u);
    // The jump found first in label resolution is the last one placed; the
    // others are sent to its label and rewritten to it.
    IRInstruction* last = B(1)->End()->previous->instruction;
    EXPECT_FALSE(last->Source(1).IsImmediate());
    IRInstruction* earlier = B(0)->End()->previous->instruction;
    EXPECT_TRUE(earlier->Source(1).IsImmediate());
    EXPECT_EQ(earlier->Source(1).value, 6u);
    EXPECT_EQ(B(3)->HasPredecessor(B(0)), 1u);
    EXPECT_EQ(B(2)->HasPredecessor(B(1)), 1u) << "the jump falls through into the next label";
}

}  // namespace

#include "compiler/backend/segmented_stack.h"

namespace {

TEST_F(ControlFlowGraphTest, PreorderInsertionAndLookups) {
    Script s(&a.arena);
    s.Op().Flow(51, 1).Op(2).Flow(52, 2).Label(1).Op(3).Label(2).Flow(53).Op(4);
    ASSERT_EQ(Build(s), kStatusOk);
    ASSERT_EQ(graph->ComputeDominators(), kStatusOk);
    SegmentedStack<IRBlock*> order;
    ASSERT_EQ(DominatorTreePreorder(graph->entry, &order), kStatusOk);
    std::vector<uint32_t> ids;
    while (!order.Empty()) ids.push_back(order.Pop()->id);
    // The entry's children were linked as 3, 2, 1 and are taken from the
    // last: pushed 0, 1, 2, 3, popped in reverse.
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 2, 1, 0}));

    IRBlock* extra = nullptr;
    ASSERT_EQ(CreateIRBlock(&a.arena, nullptr, 4, 0, 0, 0, MakeCompilerPlatformRecord(12), nullptr,
                            &extra),
              kStatusOk);
    ASSERT_EQ(graph->InsertBlockAt(true, extra, 1), kStatusOk);
    EXPECT_EQ(graph->Block(1), extra);
    EXPECT_EQ(graph->exit, extra);
    EXPECT_EQ(graph->FindBlockById(4), extra) << "found by the backward search";
    EXPECT_EQ(graph->FindBlockById(1)->id, 1u);
    EXPECT_EQ(graph->FindBlockById(9), nullptr);
    uint32_t value = 77;
    graph->FindLastKind6SecondDestination(&value);
    EXPECT_EQ(value, 77u) << "no kind-6 instruction";
}

}  // namespace

namespace {

TEST_F(ControlFlowGraphTest, RebuildBlocksAfterRestructuring) {
    Script s(&a.arena);
    s.Op();
    ASSERT_EQ(Build(s), kStatusOk);
    // A pass left one block holding what belongs in four.
    Script more(&a.arena);
    more.Label(1).Op(2).Flow(51, 2).Op(3).Label(2).Flow(53).Flow(54).Op(4).Flow(55, 3).Label(3).Op(
        5);
    IRBlock* block = graph->Block(0);
    block->loopDepth = 1;
    while (more.stream->Count() != 0) {
        IRInstruction* i = more.stream->Unlink(more.stream->Begin());
        ASSERT_EQ(block->AppendInstruction(i), kStatusOk);
    }
    ASSERT_EQ(graph->RebuildBlocks(nullptr), kStatusOk);
    // op | L1 op if | op | L2 endif loop op end55 | L3 op
    ASSERT_EQ(graph->BlockCount(), 5u);
    std::vector<uint32_t> counts;
    for (uint32_t k = 0; k < 5; ++k) counts.push_back(B(k)->InstructionCount());
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 3, 1, 5, 2}));
    EXPECT_EQ(graph->exit, B(4));
    EXPECT_TRUE(B(3)->loopHeader) << "a loop begin without a target marks its block";
    EXPECT_TRUE(B(3)->loopEnd);
    EXPECT_TRUE(graph->hasLoops);
    EXPECT_EQ(B(3)->loopDepth, 1u);
    EXPECT_EQ(B(4)->loopDepth, 0u) << "the label after a loop end leaves the loop";
    EXPECT_EQ(B(1)->HasPredecessor(B(0)), 1u);
    EXPECT_EQ(B(3)->HasPredecessor(B(1)), 1u) << "the conditional begin reaches its label";
    EXPECT_EQ(B(3)->HasPredecessor(B(2)), 1u);
    EXPECT_EQ(B(4)->HasPredecessor(B(3)), 1u) << "loop end 55 reaches its label";
    for (uint32_t k = 0; k < 5; ++k) {
        for (IRPosition n = B(k)->Begin(); n != B(k)->End(); n = n->next)
            EXPECT_EQ(n->instruction->block, B(k));
    }
    EXPECT_EQ(B(0)->forwardOrder, 1u);

    // An else inside a block cannot be rebuilt.
    Script bad(&a.arena);
    bad.Flow(52, 1).Op();
    while (bad.stream->Count() != 0)
        B(4)->AppendInstruction(bad.stream->Unlink(bad.stream->Begin()));
    EXPECT_EQ(graph->RebuildBlocks(nullptr), kStatusFailed);
}

}  // namespace

namespace {

TEST_F(ControlFlowGraphTest, ForwardJumpsOfExtendedControlFlow) {
    Script s(&a.arena);
    s.Label(0).Op().Flow(63, 0).Op().Label(5).Flow(65, 0).Op();
    ASSERT_EQ(Build(s), kStatusOk);
    EXPECT_TRUE(graph->extendedControlFlow);
    // The extended instruction at the end of block 0 names no label yet.
    IRInstruction* jump = B(0)->End()->previous->instruction;
    ASSERT_EQ(jump->opcode, 63u);
    ASSERT_EQ(graph->ResolveForwardJumps(), kStatusOk);
    EXPECT_TRUE(jump->Source(0).IsImmediate());
    EXPECT_EQ(jump->Source(0).value, 5u);

    ReleaseControlFlowGraph(&graph);
    CreateControlFlowGraph(&a.arena, nullptr, nullptr, &graph, MakeCompilerPlatformRecord(12));
    Script plain(&a.arena);
    plain.Op().Label(1).Op();
    ASSERT_EQ(Build(plain), kStatusOk);
    EXPECT_EQ(graph->ResolveForwardJumps(), kStatusOk)
        << "nothing to do without extended control flow";
}

}  // namespace
