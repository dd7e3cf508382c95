// The interval interference graph: overlap of coalesced groups and the merge
// of live ranges with its pairing classes.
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
        ASSERT_TRUE(g->ranges.GrowTo(index + 1));
        ASSERT_EQ(g->CreateRangeRecord(base, registers, &g->ranges.data[index]), kStatusOk);
        g->ranges.data[index]->pairingClass = pairing;
    }
    IntervalInterferenceGraph* g = nullptr;
};

TEST(IntervalInterferenceGraph, ClosedIntervalsOverlap) {
    Graph graph(8);
    EXPECT_EQ(graph.g->representatives[3], -1);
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
        EXPECT_EQ(graph.g->ranges.data[1]->pairingClass, c.expected)
            << c.registers << " " << c.pairing << " " << int{c.offset};
        EXPECT_EQ(graph.g->ranges.data[0], nullptr);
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
    EXPECT_EQ(graph.g->representatives[10], 7);
    EXPECT_EQ(graph.g->ranges.data[3], nullptr);
    // Merging a cleared entry, or a range into itself, changes nothing.
    graph.g->Merge(3, 7, 0);
    graph.g->Merge(7, 7, 0);
    EXPECT_NE(graph.g->ranges.data[7], nullptr);
    EXPECT_EQ(graph.g->End(20), 8);
}

}  // namespace
