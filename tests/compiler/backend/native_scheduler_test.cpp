// The native list scheduler over kernels built with the emitter: blocks keep
// what they compute (run on the EU interpreter before and after), long
// latencies are filled with independent work, barriers and the options hold
// the order, and nodes group what must stay together.
#include "compiler/backend/native_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compiler/backend/block_scheduler.h"
#include "tests/compiler/native/native_program_builder.h"

namespace {

using Options = PlainProgramView;

struct Kernel : ProgramBuilder {
    explicit Kernel(int32_t family, uint32_t width = 8) : ProgramBuilder(family, width) {
        // Emission starts with an empty list, as the IR program's emission
        // leaves it.
        emitter->currentBlockBoundaries = &emitter->blockBoundaries[0];
        emitter->currentBlockBoundaries->Free();
        program.options[15] = 1;
    }
    // Instruction index i of the code as it stands.
    std::vector<uint8_t> At(const std::vector<uint8_t>& code, uint32_t i) const {
        return std::vector<uint8_t>(code.begin() + 16 * i, code.begin() + 16 * (i + 1));
    }
    Options program;
};

// Inputs r1..r7 = 1..7 in every channel; runs code and reads back registers.
std::vector<int32_t> RunAndRead(const Kernel& k, const std::vector<uint8_t>& code,
                                const std::vector<uint32_t>& registers) {
    EuInterpreter eu(k.family);
    for (uint32_t r = 1; r <= 7; ++r)
        for (uint32_t c = 0; c < 8; ++c) eu.Write<int32_t>(r, c, static_cast<int32_t>(r * 10 + c));
    EXPECT_TRUE(k.Run(code, &eu, false, 0xFF)) << eu.Error();
    std::vector<int32_t> values;
    for (uint32_t r : registers)
        for (uint32_t c = 0; c < 8; ++c) values.push_back(eu.Read<int32_t>(r, c));
    return values;
}

TEST(NativeScheduler, IndependentWorkFillsTheLatencyOfAChain) {
    for (int32_t family : {9, 10, 11}) {
        Kernel k(family);
        k.Alu(kOpAdd, 10, 1, 2);   // A
        k.Alu(kOpAdd, 11, 10, 3);  // B reads A
        k.Alu(kOpAdd, 20, 4, 5);   // C
        k.Alu(kOpAdd, 21, 6, 7);   // D
        ASSERT_EQ(k.emitter->MarkBlockBoundary(), kStatusOk);
        const std::vector<uint8_t> before = k.Code();
        uint32_t figure = 77;
        ASSERT_EQ(ScheduleNativeCode(k.emitter, &k.program, &figure), kStatusOk);
        const std::vector<uint8_t> after = k.Code();
        EXPECT_EQ(k.At(after, 0), k.At(before, 0)) << family;
        EXPECT_EQ(k.At(after, 1), k.At(before, 2)) << family;
        EXPECT_EQ(k.At(after, 2), k.At(before, 3)) << family;
        EXPECT_EQ(k.At(after, 3), k.At(before, 1)) << family;
        // B issues at cycle 16 (the general write latency); 4 instructions of 8
        // channels make 8 issue units.
        EXPECT_EQ(figure, 2u);
        EXPECT_EQ(RunAndRead(k, before, {10, 11, 20, 21}), RunAndRead(k, after, {10, 11, 20, 21}));
        EXPECT_EQ(k.emitter->currentBlockBoundaries->count, 0u);
    }
}

// F becomes ready only once D has issued, after B took cycle 16: it fills
// the hole between D and B instead of waiting behind E.
TEST(NativeScheduler, LateReadyNodesFillHolesOfTheIssueOrder) {
    Kernel k(9);
    k.Alu(kOpAdd, 10, 1, 2);   // A
    k.Alu(kOpAdd, 11, 10, 3);  // B reads A
    k.Alu(kOpAdd, 12, 11, 4);  // C reads B
    k.Alu(kOpAdd, 20, 5, 6);   // D
    k.Alu(kOpAdd, 21, 20, 7);  // E reads D
    k.Alu(kOpAdd, 5, 8, 9);    // F overwrites what D reads
    ASSERT_EQ(k.emitter->MarkBlockBoundary(), kStatusOk);
    const std::vector<uint8_t> before = k.Code();
    ASSERT_EQ(ScheduleNativeCode(k.emitter, &k.program, nullptr), kStatusOk);
    const std::vector<uint8_t> after = k.Code();
    const uint32_t expected[] = {0, 3, 5, 1, 4, 2};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(k.At(after, i), k.At(before, expected[i])) << i;
    EXPECT_EQ(RunAndRead(k, before, {5, 10, 11, 12, 20, 21}),
              RunAndRead(k, after, {5, 10, 11, 12, 20, 21}));
}

TEST(NativeScheduler, OptionsAndShortOrTrailingBlocksKeepTheOrder) {
    Kernel k(9);
    k.Alu(kOpAdd, 10, 1, 2);
    k.Alu(kOpAdd, 11, 10, 3);
    k.Alu(kOpAdd, 20, 4, 5);
    ASSERT_EQ(k.emitter->MarkBlockBoundary(), kStatusOk);
    const std::vector<uint8_t> before = k.Code();
    // Option byte 15 clear: nothing runs, the figure stays, the list is cleared.
    k.program.options[15] = 0;
    uint32_t figure = 77;
    EXPECT_EQ(ScheduleNativeCode(k.emitter, &k.program, &figure), kStatusOk);
    EXPECT_EQ(k.Code(), before);
    EXPECT_EQ(figure, 77u);
    EXPECT_EQ(k.emitter->currentBlockBoundaries->count, 0u);

    // A recorded block of 2 instructions and the trailing block after it
    // are copied unchanged.
    Kernel t(9);
    t.Alu(kOpAdd, 10, 1, 2);
    t.Alu(kOpAdd, 11, 10, 3);
    ASSERT_EQ(t.emitter->MarkBlockBoundary(), kStatusOk);
    t.Alu(kOpAdd, 12, 11, 3);
    t.Alu(kOpAdd, 20, 4, 5);
    const std::vector<uint8_t> unchanged = t.Code();
    figure = 77;
    EXPECT_EQ(ScheduleNativeCode(t.emitter, &t.program, &figure), kStatusOk);
    EXPECT_EQ(t.Code(), unchanged);
    EXPECT_EQ(figure, 0u);
}

TEST(NativeScheduler, NoNodeMovesAcrossABarrier) {
    Kernel k(9);
    k.Alu(kOpAdd, 10, 1, 2);
    k.Alu(kOpAdd, 11, 10, 3);
    // A write to a control register (kind 0x80) is a barrier.
    NativeInstructionWriter* w = k.Begin(kOpMove);
    w->SetDestinationArchitectureRegister(0x80, 0);
    w->SetSourceImmediate(0, 0, kTypeUD);
    k.Append(w);
    k.Alu(kOpAdd, 20, 4, 5);
    k.Alu(kOpAdd, 21, 6, 7);
    ASSERT_EQ(k.emitter->MarkBlockBoundary(), kStatusOk);
    const std::vector<uint8_t> before = k.Code();
    ASSERT_EQ(ScheduleNativeCode(k.emitter, &k.program, nullptr), kStatusOk);
    EXPECT_EQ(k.Code(), before);
}

// Builds the block scheduler of the kernel's code as one block.
struct BuiltBlock {
    // A general write latency other than 0 replaces the table's.
    explicit BuiltBlock(Kernel& k, uint32_t generalWriteLatency = 0) {
        code = k.Code();
        EXPECT_TRUE(BuildSchedulerArena(&arena));
        FillSchedulingLatencyTable(&latencies, *k.emitter);
        if (generalWriteLatency != 0) latencies.writeLatency[kTrackGeneral] = generalWriteLatency;
        EXPECT_EQ(CreateScheduledBlock(&arena, &latencies, code.data(),
                                       static_cast<uint32_t>(code.size() / 16), &block),
                  kStatusOk);
        block->schedulable = 1;
        EXPECT_EQ(CreateBlockScheduler(&arena, block, &block->blockScheduler), kStatusOk);
        EXPECT_EQ(block->blockScheduler->Build(), kStatusOk);
    }
    ~BuiltBlock() { SchedulerObject::Release(&block); }
    std::vector<ScheduleNode*> Nodes() {
        std::vector<ScheduleNode*> nodes;
        block->blockScheduler->nodes.ForEach([&](ScheduleNode* n) { nodes.push_back(n); });
        return nodes;
    }
    // The node a link names.
    ScheduleNode* Node(const DependencyLink& link) const {
        return block->blockScheduler->Node(link);
    }
    std::vector<uint8_t> code;
    IRArena arena;
    SchedulingLatencyTable latencies;
    ScheduledBlock* block = nullptr;
};

TEST(NativeScheduler, AccumulatorChainsFormOneNode) {
    Kernel k(9);
    // mov acc0 r1; add r20 r4 r5 (unrelated); add r10 acc0 r2 (reads acc0).
    NativeInstructionWriter* w = k.Begin(kOpMove);
    w->SetDestinationArchitectureRegister(0x20, 0);
    w->SetDestinationType(kTypeD);
    w->SetSourceRegister(0, kFileGeneral, 1, 0, kTypeD);
    k.Append(w);
    k.Alu(kOpAdd, 20, 4, 5);
    w = k.Begin(kOpAdd);
    w->SetDestinationRegister(kFileGeneral, 10, 0, kTypeD);
    w->SetSourceArchitectureRegister(0, 0x20, 0);
    w->SetSourceType(0, kTypeD);
    w->SetSourceRegister(1, kFileGeneral, 2, 0, kTypeD);
    k.Append(w);
    k.Alu(kOpAdd, 21, 6, 7);
    BuiltBlock b(k);
    const std::vector<ScheduleNode*> nodes = b.Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->instructions.Count(), 3u);
    EXPECT_EQ(nodes[0]->groupKind, kGroupAccumulatorOverlap);
    EXPECT_EQ(nodes[1]->index, 3u);
}

TEST(NativeScheduler, PackedHalfFloatsIssueAtSixteenChannelsOnFamily11) {
    for (int32_t family : {10, 11}) {
        Kernel k(family, 16);
        NativeInstructionWriter* w = k.Begin(kOpAdd);
        w->SetDestinationRegister(kFileGeneral, 10, 0, kTypeHF);
        w->SetSourceRegister(0, kFileGeneral, 20, 0, kTypeHF);
        w->SetSourceRegister(1, kFileGeneral, 30, 0, kTypeHF);
        k.Append(w);
        BuiltBlock b(k);
        const std::vector<ScheduleNode*> nodes = b.Nodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0]->occupancy, family == 11 ? 2 : 4) << family;
    }
}

// A dependence chain of multiplies between independent adds: the chain
// issues first and every add goes into a latency hole far back in the issue
// order. The block keeps what it computes, in another order.
TEST(NativeScheduler, LateWorkFillsHolesFarBackInTheIssueOrder) {
    for (int32_t family : {9, 12}) {
        constexpr uint32_t kInstructions = 1200;
        Kernel k(family);
        for (uint32_t i = 0; i < kInstructions; ++i) {
            if (i % 2 == 0)
                k.Alu(kOpMultiply, 10, 10, 1 + i % 7);
            else
                k.Alu(kOpAdd, 20 + (i / 2) % 80, 2 + i % 5, 7);
        }
        ASSERT_EQ(k.emitter->MarkBlockBoundary(), kStatusOk);
        const std::vector<uint8_t> before = k.Code();
        ASSERT_EQ(ScheduleNativeCode(k.emitter, &k.program, nullptr), kStatusOk);
        const std::vector<uint8_t> after = k.Code();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NE(after, before) << family;
        std::vector<uint32_t> registers = {10};
        for (uint32_t r = 20; r < 100; ++r) registers.push_back(r);
        EXPECT_EQ(RunAndRead(k, after, registers), RunAndRead(k, before, registers)) << family;
    }
}

// A block with many dependency edges: every edge is in both of its nodes'
// lists with the same latency, kind and class, the counts agree, and the
// scheduled block computes what the block as written does.
TEST(NativeScheduler, EveryEdgeIsLinkedFromBothOfItsNodes) {
    constexpr uint32_t kInstructions = 1500;
    Kernel k(9);
    // Each instruction reads the register written three instructions earlier
    // and one of the inputs r1..r7; 40 destinations, so writes also follow
    // reads. Every third is a multiply, whose latency leaves holes to fill.
    for (uint32_t i = 0; i < kInstructions; ++i)
        k.Alu(i % 3 == 0 ? kOpMultiply : kOpAdd, 10 + i % 40, 10 + (i + 37) % 40, 1 + i % 7);
    {
        BuiltBlock b(k);
        size_t predecessors = 0, successors = 0;
        for (ScheduleNode* n : b.Nodes()) {
            EXPECT_EQ(n->predecessors.size(), static_cast<size_t>(n->predecessorCount));
            for (const DependencyLink& p : n->predecessors) {
                const auto& back = b.Node(p)->successors;
                EXPECT_NE(std::find_if(back.begin(), back.end(),
                                       [&](const DependencyLink& s) {
                                           return s.node == n->number && s.latency == p.latency &&
                                                  s.kind == p.kind &&
                                                  s.trackerClass == p.trackerClass;
                                       }),
                          back.end());
            }
            for (const DependencyLink& s : n->successors) ASSERT_NE(b.Node(s), n);
            predecessors += n->predecessors.size();
            successors += n->successors.size();
        }
        EXPECT_GT(predecessors, 1024u);
        EXPECT_EQ(successors, predecessors);
    }
    ASSERT_EQ(k.emitter->MarkBlockBoundary(), kStatusOk);
    const std::vector<uint8_t> before = k.Code();
    ASSERT_EQ(ScheduleNativeCode(k.emitter, &k.program, nullptr), kStatusOk);
    const std::vector<uint8_t> after = k.Code();
    ASSERT_EQ(after.size(), before.size());
    std::vector<uint32_t> registers;
    for (uint32_t r = 10; r < 50; ++r) registers.push_back(r);
    EXPECT_EQ(RunAndRead(k, after, registers), RunAndRead(k, before, registers));
}

// Every instruction reads the register written three instructions earlier
// through both of its sources: the two reads make one read-after-write edge
// between their nodes, no pair of nodes has two edges of one kind and class,
// and each predecessor list names its earlier nodes from the last to the
// first, as the graph is built walking the nodes from the last.
TEST(NativeScheduler, OneEdgePerPairKindAndClassListedInTheOrderAdded) {
    for (int32_t family : {9, 12}) {
        constexpr uint32_t kInstructions = 600;
        Kernel k(family);
        for (uint32_t i = 0; i < kInstructions; ++i) {
            const uint32_t read = 10 + (i + 37) % 40;
            k.Alu(i % 3 == 0 ? kOpMultiply : kOpAdd, 10 + i % 40, read, read);
        }
        BuiltBlock b(k);
        const std::vector<ScheduleNode*> nodes = b.Nodes();
        std::vector<ScheduleNode*> nodeOf(kInstructions, nullptr);
        for (ScheduleNode* n : nodes)
            for (uint32_t j = 0; j < n->instructions.Count(); ++j) nodeOf[n->index + j] = n;
        for (uint32_t i = 0; i < kInstructions; ++i) ASSERT_NE(nodeOf[i], nullptr) << i;
        for (ScheduleNode* n : nodes) {
            for (size_t a = 0; a < n->successors.size(); ++a)
                for (size_t c = a + 1; c < n->successors.size(); ++c) {
                    const DependencyLink& x = n->successors[a];
                    const DependencyLink& y = n->successors[c];
                    EXPECT_FALSE(x.node == y.node && x.kind == y.kind &&
                                 x.trackerClass == y.trackerClass)
                        << family << " node " << n->index << " to " << b.Node(x)->index;
                }
            for (size_t a = 1; a < n->predecessors.size(); ++a)
                EXPECT_GE(b.Node(n->predecessors[a - 1])->index, b.Node(n->predecessors[a])->index)
                    << family << " node " << n->index;
        }
        uint32_t chained = 0;
        for (uint32_t i = 3; i < kInstructions; ++i) {
            ScheduleNode* earlier = nodeOf[i - 3];
            ScheduleNode* later = nodeOf[i];
            if (earlier == later) continue;
            ++chained;
            const auto edges = std::count_if(
                earlier->successors.begin(), earlier->successors.end(),
                [&](const DependencyLink& s) {
                    return b.Node(s) == later && s.kind == kDependReadAfterWrite &&
                           s.trackerClass == kTrackGeneral;
                });
            EXPECT_EQ(edges, 1) << family << " instruction " << i;
        }
        EXPECT_GT(chained, kInstructions / 2) << family;
    }
}

// A link holds a latency in 24 bits: a latency past them is held as the
// largest, never as its low bits, and the height above the reading node
// adds it in full.
TEST(NativeScheduler, LatencyPastTheLinkFieldIsHeldAsTheLargest) {
    constexpr uint32_t kLargest = (1u << 24) - 1;
    struct Case {
        uint32_t table;
        uint32_t held;
    };
    const Case cases[] = {{16, 16},
                          {kLargest - 1, kLargest - 1},
                          {kLargest, kLargest},
                          {kLargest + 1, kLargest},
                          {(1u << 24) + 5, kLargest},
                          {(1u << 30) + 3, kLargest}};
    for (const Case& c : cases) {
        Kernel k(9);
        k.Alu(kOpAdd, 10, 1, 2);   // A
        k.Alu(kOpAdd, 11, 10, 3);  // B reads A
        BuiltBlock b(k, c.table);
        const std::vector<ScheduleNode*> nodes = b.Nodes();
        ASSERT_EQ(nodes.size(), 2u) << c.table;
        ASSERT_EQ(nodes[0]->successors.size(), 1u) << c.table;
        const DependencyLink& edge = nodes[0]->successors[0];
        EXPECT_EQ(b.Node(edge), nodes[1]) << c.table;
        EXPECT_EQ(edge.kind, uint32_t{kDependReadAfterWrite}) << c.table;
        EXPECT_EQ(edge.Latency(), static_cast<int32_t>(c.held)) << c.table;
        ASSERT_EQ(nodes[1]->predecessors.size(), 1u) << c.table;
        EXPECT_EQ(nodes[1]->predecessors[0].Latency(), static_cast<int32_t>(c.held)) << c.table;
        ASSERT_EQ(b.block->blockScheduler->Schedule(), kStatusOk) << c.table;
        // Height of A: max(latency, A's occupancy) + B's height (its occupancy).
        const uint32_t a = static_cast<uint32_t>(nodes[0]->occupancy);
        const uint32_t bHeight = static_cast<uint32_t>(nodes[1]->occupancy);
        EXPECT_EQ(nodes[1]->height, bHeight) << c.table;
        EXPECT_EQ(nodes[0]->height, std::max(c.held, a) + bHeight) << c.table;
        EXPECT_EQ(nodes[1]->issueCycle, nodes[0]->issueCycle + std::max(c.held, a)) << c.table;
    }
}

TEST(NativeScheduler, ControlFlowAndEndOfThreadAreBarriers) {
    Kernel k(9);
    k.EndOfThread();
    BuiltBlock b(k);
    ASSERT_EQ(b.Nodes().size(), 1u);
    EXPECT_EQ(b.Nodes()[0]->special, kSpecialBarrier);
}

// Edge lists that share one store keep every link in the order it was
// added while they outgrow their runs in turn, and a cleared list starts
// again empty.
TEST(NativeScheduler, EdgeListsKeepTheirLinksAcrossRuns) {
    DependencyLinkStore store;
    DependencyLinks lists[3];
    std::vector<DependencyLink> expected[3];
    // Lengths that end just below, at and past the first run's room and the
    // following doubled runs, and past one chunk of the store.
    const uint32_t lengths[3] = {DependencyLinks::kFirstRoom, 4 * DependencyLinks::kFirstRoom + 1,
                                 5000};
    for (uint32_t k = 0; k < 5000; ++k) {
        for (int l = 0; l < 3; ++l) {
            if (k >= lengths[l]) continue;
            const DependencyLink link{0x1000 + k, k * 3 + l, k & 0xF, static_cast<uint32_t>(l)};
            lists[l].Append(link, &store);
            expected[l].push_back(link);
        }
    }
    for (int l = 0; l < 3; ++l) {
        ASSERT_EQ(lists[l].size(), expected[l].size());
        for (size_t k = 0; k < expected[l].size(); ++k) {
            const DependencyLink& a = lists[l][k];
            const DependencyLink& b = expected[l][k];
            ASSERT_TRUE(a.node == b.node && a.latency == b.latency && a.kind == b.kind &&
                        a.trackerClass == b.trackerClass)
                << l << " " << k;
        }
        EXPECT_EQ(lists[l].rbegin()->latency, expected[l].back().latency);
    }
    lists[1].clear();
    EXPECT_TRUE(lists[1].empty());
    EXPECT_EQ(lists[1].begin(), lists[1].end());
    lists[1].Append({0x1000, 7, 1, 2}, &store);
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].latency, 7);
    EXPECT_EQ(lists[2][4999].latency, 4999 * 3 + 2);
}

}  // namespace
