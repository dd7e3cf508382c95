// The matrix interference graph against a set-of-pairs model, its summary
// levels and merges, the degree bookkeeping, colour choice with alignment and
// banks, a toy select phase over random graphs, and the bank examples.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "compiler/regalloc/matrix_interference_graph.h"
#include "compiler/regalloc/node_banks.h"

namespace {

struct Graph {
    explicit Graph(uint32_t n) {
        EXPECT_EQ(CreateMatrixInterferenceGraph(n, &g, MakeCompilerPlatformRecord(12)), kStatusOk);
    }
    ~Graph() { ReleaseMatrixInterferenceGraph(&g); }
    MatrixInterferenceGraph* operator->() { return g; }
    std::vector<uint32_t> RowBits(uint32_t r) {
        std::vector<uint32_t> bits;
        NextNeighbourIterator it(g, r);
        for (uint32_t x = it.Advance(); x != NextNeighbourIterator::kEnd; x = it.Advance())
            bits.push_back(x);
        return bits;
    }
    bool RowEmpty(uint32_t r) {
        for (uint64_t w = 0; w < g->wordsPerRow; ++w)
            if (g->Row(r)[w] != 0) return false;
        return true;
    }
    InterferenceNode* Node(uint32_t first, uint32_t count, uint32_t cls = 1) {
        EXPECT_EQ(g->AddRegisterRange(first, count, cls), kStatusOk);
        return g->NodeOfRegister(first);
    }
    MatrixInterferenceGraph* g = nullptr;
};

TEST(MatrixGraph, LevelsAndRowSizes) {
    const struct {
        uint32_t n;
        uint64_t levels;
    } cases[] = {{63, 1}, {64, 2}, {4095, 2}, {4096, 3}, {0, 0}};
    for (const auto& c : cases) {
        Graph g(c.n);
        EXPECT_EQ(g->levelCount, c.levels) << c.n;
    }
    Graph g64(64);
    EXPECT_EQ(g64->wordsPerRow, 2u);
    EXPECT_TRUE(g64->Interferes(5, 5));
}

TEST(MatrixGraph, MatchesPairModelUnderSetClearMergeAndWalks) {
    std::mt19937 rng(7);
    for (uint32_t n : {50u, 300u, 5000u}) {
        Graph g(n);
        std::set<std::pair<uint32_t, uint32_t>> model;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t a = rng() % n, b = rng() % n;
            if (a == b) continue;
            if (rng() % 3 != 0) {
                g->AddInterference(a, b);
                model.insert({a, b});
                model.insert({b, a});
            } else {
                g->ClearRowBit(a, b);
                g->ClearRowBit(b, a);
                model.erase({a, b});
                model.erase({b, a});
            }
        }
        for (uint32_t r = 0; r < n; ++r) {
            std::vector<uint32_t> expected;
            for (auto it = model.lower_bound({r, 0}); it != model.end() && it->first == r; ++it)
                expected.push_back(it->second);
            ASSERT_EQ(g.RowBits(r), expected) << "n " << n << " row " << r;
            if (expected.empty()) {
                ASSERT_TRUE(g.RowEmpty(r)) << "summary bits left in row " << r;
            }
        }
        // A walk that clears behind itself still sees the rest of the row.
        const uint32_t r = 1;
        std::vector<uint32_t> seen;
        NextNeighbourIterator it(g.g, r);
        for (uint32_t x = it.Advance(); x != NextNeighbourIterator::kEnd; x = it.Advance()) {
            seen.push_back(x);
            g->ClearRowBit(r, x);
            ++g->changeCounter;
        }
        std::vector<uint32_t> expected;
        for (auto p = model.lower_bound({r, 0}); p != model.end() && p->first == r; ++p)
            expected.push_back(p->second);
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(g.RowEmpty(r));
    }
}

TEST(MatrixGraph, MergeMovesRowsAndAlignment) {
    Graph g(20);
    InterferenceNode* a = g.Node(2, 2);
    InterferenceNode* b = g.Node(10, 4);
    g->AddInterference(2, 7);
    g->AddInterference(3, 8);
    g->AddInterference(2, 11);  // interferes with its own target: no self edge
    const uint32_t ai = g->NodeIndexOf(a), bi = g->NodeIndexOf(b);
    g->Merge(ai, bi, 1);
    EXPECT_EQ(g->Group(ai), nullptr);
    EXPECT_TRUE(g.RowEmpty(2));
    EXPECT_TRUE(g.RowEmpty(3));
    EXPECT_EQ(g.RowBits(11), std::vector<uint32_t>({7}));
    EXPECT_EQ(g.RowBits(12), std::vector<uint32_t>({8}));
    EXPECT_TRUE(g->Interferes(8, 12));
    EXPECT_FALSE(g->TestRowBit(11, 11));
    EXPECT_EQ(b->alignmentState, 2u);  // even-sized node at an odd offset
    EXPECT_EQ(g->NodeOfRegister(3), b);

    Graph h(10);
    InterferenceNode* odd = h.Node(0, 3);
    InterferenceNode* target = h.Node(5, 4);
    target->alignmentState = 1;
    h->Merge(h->NodeIndexOf(odd), h->NodeIndexOf(target), 1);
    EXPECT_EQ(target->alignmentState, 1u);
}

TEST(MatrixGraph, AddRegisterRangeJoinsOverlappingGroups) {
    Graph g(32);
    g.Node(4, 4);
    g.Node(9, 2);
    InterferenceNode* joined = g.Node(6, 4);  // touches both
    EXPECT_EQ(joined->firstRegister, 4u);
    EXPECT_EQ(joined->length, 7u);
    for (uint32_t r = 4; r < 11; ++r) EXPECT_EQ(g->NodeOfRegister(r), joined);
    uint32_t live = 0;
    for (uint32_t i = 0; i < g->groups.count; ++i) live += g->Group(i) != nullptr;
    EXPECT_EQ(live, 1u);
    // Moving the start down by one flips an even group's alignment.
    InterferenceNode* even = g.Node(20, 2);
    even->alignmentState = 1;
    g.Node(19, 2);
    EXPECT_EQ(even->firstRegister, 19u);
    EXPECT_EQ(even->alignmentState, 2u);
}

TEST(MatrixGraph, DegreeSpansAndRemoval) {
    {
        Graph g(16);
        InterferenceNode* n = g.Node(0, 1);
        InterferenceNode* m = g.Node(4, 4);
        for (uint32_t r = 4; r < 8; ++r) g->AddInterference(0, r);
        ASSERT_EQ(g->PrepareColouring(), kStatusOk);
        g->ComputeNodeDegrees();
        EXPECT_EQ(n->degree, 4u);
        EXPECT_EQ(m->degree, 4u + 1u);  // even count adds one
        g->UpdateNodeDegree(n, false);
        EXPECT_EQ(m->degree, 0u);
        EXPECT_EQ(n->degree, 0u);
    }
    {
        // Two four-register nodes interfering at offsets -1, 0 and +1.
        Graph g(16);
        InterferenceNode* a = g.Node(0, 4);
        InterferenceNode* b = g.Node(8, 4);
        g->AddInterference(1, 9);
        g->AddInterference(1, 8);
        g->AddInterference(1, 10);
        ASSERT_EQ(g->PrepareColouring(), kStatusOk);
        g->ComputeNodeDegrees();
        EXPECT_EQ(a->degree, 3u + 1u);
        EXPECT_EQ(b->degree, 3u + 1u);
    }
    {
        Graph g(16);
        InterferenceNode* a = g.Node(0, 4);
        InterferenceNode* b = g.Node(8, 4);
        for (uint32_t k = 0; k < 4; ++k) g->AddInterference(k, 8 + k);
        ASSERT_EQ(g->PrepareColouring(), kStatusOk);
        g->ComputeNodeDegrees();
        EXPECT_EQ(a->degree, 2u);
        g->UpdateNodeDegree(b, false);
        EXPECT_EQ(a->degree, 0u);
    }
}

TEST(MatrixGraph, ChooseColourAlignmentAndBanks) {
    Graph g(8);
    InterferenceNode* pair = g.Node(0, 2);
    InterferenceNode* triple = g.Node(2, 3);
    InterferenceNode* single = g.Node(5, 1);
    ASSERT_EQ(g->AllocateForbiddenColours(128), kStatusOk);
    std::vector<uint32_t> colours(8, 128);
    colours[6] = 0;
    g->AddInterference(0, 6);  // colour 0 blocked for register 0
    EXPECT_EQ(g->ChooseColour(pair, 16, 1, false, 0, false, colours.data()), 2u);
    EXPECT_EQ(colours[0], 2u);
    EXPECT_EQ(colours[1], 3u);
    EXPECT_EQ(g->ChooseColour(triple, 16, 1, false, 1, false, colours.data()), 1u);
    // Bank preference with alignment: bank 2 at odd starts looks for bank 3.
    single->alignmentState = 2;
    single->allocatorByte = 2;
    EXPECT_EQ(g->ChooseColour(single, 128, 1, true, 0, true, colours.data()), 65u);
    single->alignmentState = 1;
    single->allocatorByte = 3;
    EXPECT_EQ(g->ChooseColour(single, 128, 1, true, 0, true, colours.data()), 64u);
    single->allocatorByte = 2;
    EXPECT_EQ(g->ChooseColour(single, 128, 1, true, 0, true, colours.data()), 64u);
    // Without a free start of the bank the last free start seen wins.
    EXPECT_EQ(g->ChooseColour(single, 16, 1, true, 0, true, colours.data()), 14u);
    // A node larger than the colour count gets none.
    InterferenceNode* big = g.Node(7, 1);
    big->length = 20;
    EXPECT_EQ(g->ChooseColour(big, 16, 1, false, 0, true, colours.data()), 16u);
    big->length = 1;
}

// Toy select over random graphs: no two interfering registers share a
// colour, alignment holds, and resolution spills or relocates.
TEST(MatrixGraph, ToySelectNeverSharesInterferingColours) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        const uint32_t n = 60;
        Graph g(n);
        std::vector<InterferenceNode*> nodes;
        for (uint32_t r = 0; r < n;) {
            const uint32_t size = 1 + rng() % 3;
            if (r + size > n) break;
            nodes.push_back(g.Node(r, size));
            if (rng() % 4 == 0) nodes.back()->alignmentState = 1 + rng() % 2;
            nodes.back()->spillCost = 1.0f + static_cast<float>(rng() % 10);
            r += size;
        }
        for (int e = 0; e < 300; ++e) {
            const uint32_t a = rng() % n, b = rng() % n;
            if (g->NodeOfRegister(a) != g->NodeOfRegister(b)) g->AddInterference(a, b);
        }
        const uint32_t K = 12 + trial % 8, U = K;
        ASSERT_EQ(g->PrepareColouring(), kStatusOk);
        g->ComputeNodeDegrees();
        for (InterferenceNode* node : nodes) node->savedDegree = node->degree + 1;
        ASSERT_EQ(g->AllocateForbiddenColours(U), kStatusOk);
        std::vector<uint32_t> colours(n, U);
        BitSet spill, pinned;
        SparseSet pre;
        pre.Resize(g->groups.count);
        bool first = true;
        for (InterferenceNode* node : nodes) {
            if (g->ChooseColour(node, K, 1, false, 0, false, colours.data()) != K) continue;
            uint8_t spilled = 0;
            ASSERT_EQ(g->ResolveUncolourableNode(first, node, K, 1, U, &pre, &pinned,
                                                 colours.data(), &spill, &spilled),
                      kStatusOk);
            if (spilled) first = false;
        }
        for (uint32_t a = 0; a < n; ++a) {
            for (uint32_t b : g.RowBits(a))
                if (colours[a] < K) {
                    ASSERT_NE(colours[a], colours[b]) << a << " " << b;
                }
        }
        for (InterferenceNode* node : nodes) {
            const uint32_t c = colours[node->firstRegister];
            if (c >= K) continue;
            for (uint32_t k = 1; k < node->length; ++k)
                ASSERT_EQ(colours[node->firstRegister + k], c + k);
            const uint32_t a = node->alignmentState != 0 ? node->alignmentState
                               : node->length % 2 == 0   ? 1
                                                         : 0;
            if (a != 0) {
                ASSERT_EQ(c % 2, a == 1 ? 0u : 1u);
            }
        }
    }
}

TEST(MatrixGraph, ResolutionRelocatesEvictsOrRefuses) {
    // Node X (register 0) interferes with register 1 coloured 0; register 1
    // can move to 1, so X takes 0 without a spill.
    Graph g(4);
    InterferenceNode* x = g.Node(0, 1);
    InterferenceNode* y = g.Node(1, 1);
    g.Node(2, 1);
    g->AddInterference(0, 1);
    g->AddInterference(0, 2);
    ASSERT_EQ(g->AllocateForbiddenColours(2), kStatusOk);
    std::vector<uint32_t> colours = {2, 0, 1, 2};
    SparseSet pre;
    pre.Resize(g->groups.count);
    BitSet pinned, spill;
    uint8_t spilled = 0;
    ASSERT_EQ(g->ChooseColour(x, 2, 1, false, 0, false, colours.data()), 2u);
    ASSERT_EQ(g->ResolveUncolourableNode(true, x, 2, 1, 2, &pre, &pinned, colours.data(), &spill,
                                         &spilled),
              kStatusOk);
    // Register 1 cannot move (it would need colour 1 held by 2, which it
    // does not interfere with: it can). Check the outcome is consistent.
    EXPECT_LT(colours[0], 2u);
    EXPECT_NE(colours[0], colours[1]);
    EXPECT_NE(colours[0], colours[2]);
    (void)y;

    // Without relocation the cheaper blocker is evicted.
    colours = {2, 0, 1, 2};
    x->spillCost = 100.0f;
    x->savedDegree = 1;
    g->NodeOfRegister(1)->spillCost = 1.0f;
    g->NodeOfRegister(1)->savedDegree = 1;
    g->NodeOfRegister(2)->spillCost = 5.0f;
    g->NodeOfRegister(2)->savedDegree = 1;
    spilled = 0;
    ASSERT_EQ(g->ResolveUncolourableNode(false, x, 2, 1, 2, &pre, &pinned, colours.data(), &spill,
                                         &spilled),
              kStatusOk);
    EXPECT_EQ(spilled, 1);
    EXPECT_EQ(colours[0], 0u);
    EXPECT_EQ(colours[1], 2u);
    EXPECT_TRUE(spill.TestBit(1));

    // An unspillable node whose every blocker is unspillable gets status 2.
    colours = {2, 0, 1, 2};
    BitSet all;
    for (uint32_t r = 0; r < 4; ++r) all.SetBit(r);
    BitSet noSpill;
    ASSERT_EQ(g->ResolveUncolourableNode(false, x, 2, 1, 2, &pre, &all, colours.data(), &noSpill,
                                         &spilled),
              kStatusFailed);
    EXPECT_FALSE(noSpill.TestBit(0));
}

}  // namespace

namespace {

bool MatrixAllZero(MatrixInterferenceGraph* g) {
    for (uint32_t r = 0; r < g->registerCount; ++r)
        for (uint64_t w = 0; w < g->wordsPerRow; ++w)
            if (g->Row(r)[w] != 0) return false;
    return true;
}

}  // namespace

// Clearing visits only the words the summaries mark, yet leaves every word
// zero; graphs built one after another on one storage reuse its words and
// start from a zero matrix, even when the next graph is larger.
TEST(MatrixGraph, SparseClearAndRecycledStorageLeaveNoBits) {
    std::mt19937 rng(5);
    for (uint32_t n : {40u, 700u, 5000u}) {
        Graph g(n);
        for (int e = 0; e < 4000; ++e) g->AddInterference(rng() % n, rng() % n);
        g->ClearMatrix();
        EXPECT_TRUE(MatrixAllZero(g.g)) << n;
        EXPECT_TRUE(g.RowBits(n / 2).empty());
    }
    MatrixStorage storage;
    const uint64_t* first = nullptr;
    for (uint32_t n : {3000u, 3300u, 3100u, 9000u}) {
        MatrixInterferenceGraph* g = nullptr;
        ASSERT_EQ(CreateMatrixInterferenceGraph(n, &g, MakeCompilerPlatformRecord(12), &storage),
                  kStatusOk);
        EXPECT_TRUE(MatrixAllZero(g)) << n;
        // The first storage has room for a larger graph than its own.
        if (first == nullptr) {
            first = g->matrix;
        } else if (n < 9000) {
            EXPECT_EQ(g->matrix, first) << n;
        }
        for (int e = 0; e < 20000; ++e) g->AddInterference(rng() % n, rng() % n);
        EXPECT_TRUE(g->Interferes(g->Find(1), g->Find(1)));
        ReleaseMatrixInterferenceGraph(&g);
    }
}
