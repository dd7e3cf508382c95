// The interference graphs: the base's groups of register runs with their
// union-find lookups and alignment states, and the interval graph's overlap
// of coalesced groups and merge of groups.
#include "compiler/passes/dataflow/interference_graph.h"

#include <gtest/gtest.h>

namespace {

struct Graph {
    explicit Graph(uint32_t n) {
        EXPECT_EQ(CreateIntervalInterferenceGraph(n, &g, MakeCompilerPlatformRecord(12)),
                  kStatusOk);
    }
    ~Graph() {
        InterferenceGraph* base = g;
        ReleaseInterferenceGraph(&base);
    }
    void Interval(uint32_t r, int32_t start, int32_t end) {
        g->starts[r] = start;
        g->ends[r] = end;
    }
    void Range(uint32_t index, uint32_t base, uint32_t registers, uint32_t pairing = 0) {
        if (g->groups.count < index + 1) g->groups.Resize(index + 1);
        ASSERT_EQ(g->groups.count, index + 1);
        ASSERT_EQ(g->CreateGroup(base, static_cast<uint8_t>(registers), &g->groups.data[index]),
                  kStatusOk);
        g->groups.data[index]->alignmentState = pairing;
    }
    std::pair<int32_t, int32_t> Groups(uint32_t first, uint32_t count) {
        std::pair<int32_t, int32_t> r;
        g->FindRangeGroups(first, count, &r.first, &r.second);
        return r;
    }
    IntervalInterferenceGraph* g = nullptr;
};

TEST(IntervalInterferenceGraph, ClosedIntervalsOverlap) {
    Graph graph(8);
    EXPECT_EQ(graph.g->groupIndex[3], InterferenceGraph::kNoGroup);
    graph.Interval(0, 0, 4);
    graph.Interval(1, 5, 9);
    graph.Interval(2, 0, 5);
    EXPECT_TRUE(graph.g->Interferes(5, 5));
    EXPECT_FALSE(graph.g->Interferes(0, 1));
    EXPECT_FALSE(graph.g->Interferes(1, 0));
    EXPECT_TRUE(graph.g->Interferes(2, 1));
    EXPECT_TRUE(graph.g->Interferes(1, 2));
}

TEST(IntervalInterferenceGraph, MergeSetsPairingClassByOffset) {
    const struct {
        uint32_t registers, pairing;
        uint8_t offset;
        uint32_t expected;
    } cases[] = {{2, 0, 1, 2}, {2, 0, 0, 1}, {1, 0, 0, 7}, {1, 2, 1, 1}, {1, 1, 1, 2}};
    for (const auto& c : cases) {
        Graph graph(64);
        graph.Range(0, 10, c.registers, c.pairing);
        graph.Range(1, 20, 4, 7);
        graph.g->Merge(0, 1, c.offset);
        EXPECT_EQ(graph.g->groups.data[1]->alignmentState, c.expected)
            << c.registers << " " << c.pairing << " " << int{c.offset};
        EXPECT_EQ(graph.g->groups.data[0], nullptr);
    }
}

TEST(IntervalInterferenceGraph, MergedGroupAnswersWithTheJoinedInterval) {
    Graph graph(32);
    graph.Interval(10, 2, 3);
    graph.Interval(20, 6, 8);
    graph.Interval(25, 0, 1);
    graph.Interval(26, 4, 4);
    graph.Range(3, 10, 1);
    graph.Range(7, 20, 1);
    EXPECT_FALSE(graph.g->Interferes(10, 26));
    graph.g->Merge(3, 7, 0);
    EXPECT_EQ(graph.g->Start(20), 2);
    EXPECT_EQ(graph.g->End(20), 8);
    EXPECT_TRUE(graph.g->Interferes(10, 26));
    EXPECT_FALSE(graph.g->Interferes(10, 25));
    EXPECT_EQ(graph.g->groupIndex[10], 7u);
    EXPECT_EQ(graph.g->groups.data[3], nullptr);
    // Merging a cleared entry, or a range into itself, changes nothing.
    graph.g->Merge(3, 7, 0);
    graph.g->Merge(7, 7, 0);
    EXPECT_NE(graph.g->groups.data[7], nullptr);
    EXPECT_EQ(graph.g->End(20), 8);
}

TEST(RegisterGroups, FindRangeGroups) {
    Graph graph(32);
    EXPECT_EQ(graph.Groups(0, 4), std::make_pair(-1, -1));
    ASSERT_EQ(graph.g->AddRegisterRange(4, 3, 1), kStatusOk);
    EXPECT_EQ(graph.g->Group(0)->accessTag, 1u);
    EXPECT_EQ(graph.g->Group(0)->allocatorByte, 255);
    EXPECT_EQ(graph.Groups(4, 3), std::make_pair(0, -1));
    EXPECT_EQ(graph.Groups(5, 1), std::make_pair(0, -1));
    EXPECT_EQ(graph.Groups(2, 0), std::make_pair(-1, -1));
    ASSERT_EQ(graph.g->AddRegisterRange(10, 2, 2), kStatusOk);
    EXPECT_EQ(graph.Groups(3, 8), std::make_pair(0, 1));
}

TEST(RegisterGroups, RunOverTwoGroupsJoinsThemInTheLowerGroup) {
    Graph graph(32);
    ASSERT_EQ(graph.g->AddRegisterRange(0, 2, 2), kStatusOk);
    ASSERT_EQ(graph.g->AddRegisterRange(4, 2, 2), kStatusOk);
    ASSERT_EQ(graph.g->AddRegisterRange(1, 4, 1), kStatusOk);
    RegisterGroup* lower = graph.g->Group(0);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->firstRegister, 0u);
    EXPECT_EQ(lower->length, 6);
    EXPECT_EQ(graph.g->groups.count, 2u);
    EXPECT_EQ(graph.g->Group(1), nullptr);
    for (uint32_t r = 0; r < 6; ++r) EXPECT_EQ(graph.g->GroupOf(r), 0u) << r;
    EXPECT_EQ(graph.g->GroupOf(6), InterferenceGraph::kNoGroup);
    // A run inside the group changes nothing.
    ASSERT_EQ(graph.g->AddRegisterRange(2, 2, 1), kStatusOk);
    EXPECT_EQ(lower->length, 6);
}

TEST(RegisterGroups, OddMovesSwapTheAlignmentState) {
    Graph graph(32);
    ASSERT_EQ(graph.g->AddRegisterRange(10, 2, 0), kStatusOk);
    RegisterGroup* group = graph.g->Group(0);
    group->alignmentState = 1;
    graph.g->MergeRangeIntoGroup(9, 1, 0, -1);  // start moves down by one
    EXPECT_EQ(group->firstRegister, 9u);
    EXPECT_EQ(group->length, 3);
    EXPECT_EQ(group->alignmentState, 2u);
    graph.g->MergeRangeIntoGroup(8, 1, 0, -1);
    EXPECT_EQ(group->alignmentState, 1u);
    // An even move keeps it.
    graph.g->MergeRangeIntoGroup(6, 1, 0, -1);
    EXPECT_EQ(group->alignmentState, 1u);

    // State 0: an odd length stays 0, an even one becomes 2.
    ASSERT_EQ(graph.g->AddRegisterRange(20, 2, 0), kStatusOk);
    RegisterGroup* second = graph.g->Group(1);
    graph.g->MergeRangeIntoGroup(19, 1, 1, -1);
    EXPECT_EQ(second->length, 3);
    EXPECT_EQ(second->alignmentState, 0u);
    graph.g->MergeRangeIntoGroup(18, 1, 1, -1);
    EXPECT_EQ(second->length, 4);
    EXPECT_EQ(second->alignmentState, 2u);
}

TEST(RegisterGroups, ResetRefusesAMismatchedIndexArray) {
    Graph graph(8);
    graph.g->groupIndexCount = 7;
    EXPECT_EQ(graph.g->Reset(), kStatusOutOfMemory);
    graph.g->groupIndexCount = 8;
    EXPECT_EQ(graph.g->Reset(), kStatusOk);
    EXPECT_EQ(graph.g->Find(5), 5u);
}

}  // namespace
