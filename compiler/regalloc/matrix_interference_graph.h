// The dense interference graph of the graph-colouring allocator: one bit row
// per register with summary levels of 64-bit words above it, so the set bits
// of a row are walked without scanning empty words. Besides interference it
// keeps the colouring scratch (a touched-node set with two per-node
// difference arrays, and the forbidden-colour bytes) and implements colour
// choice and the resolution of a node that finds no colour.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/ir/bit_set.h"
#include "compiler/passes/interference_graph.h"
#include "compiler/passes/dataflow/interference_graph.h"
#include "compiler/passes/sparse_set.h"

class MatrixInterferenceGraph;

// Zeroed matrix words kept between the graphs of one allocation run, so that
// a rebuild after spilling pays for the words it sets, not for the whole
// square of the register count again. A graph created with a storage takes
// its words from it and, when released, clears the words it set and gives
// them back.
class MatrixStorage {
  public:
    MatrixStorage() = default;
    MatrixStorage(const MatrixStorage&) = delete;
    MatrixStorage& operator=(const MatrixStorage&) = delete;
    ~MatrixStorage();
    // At least words zeroed words, and their capacity; null without memory.
    uint64_t* Take(uint64_t words, uint64_t* capacity);
    // Takes back zeroed words.
    void Give(uint64_t* words, uint64_t capacity);

  private:
    uint64_t* kept = nullptr;
    uint64_t keptCapacity = 0;
};

// The node form the matrix graph creates: a register group with the
// colouring allocator's degree, degree snapshot, spill cost and bank
// preference.
class InterferenceNode : public RegisterGroup {
  public:
    using RegisterGroup::RegisterGroup;
    uint8_t bankPreference = 255;
    uint32_t degree = 0;
    uint32_t savedDegree = 0;
    float spillCost = 0.0f;
};

// Walks the set bits of one row in increasing order. A walk sees the row as
// it is when the walk reaches a bit: edits made behind the walk's position
// reload the pending bits.
class NextNeighbourIterator {
  public:
    static constexpr uint32_t kEnd = UINT32_MAX;
    // Starts before the first bit of the row.
    NextNeighbourIterator(const MatrixInterferenceGraph* graph, uint32_t row);
    // Starts after register after.
    NextNeighbourIterator(const MatrixInterferenceGraph* graph, uint32_t row, uint32_t after);
    // Moves to the next set bit; the position, or kEnd at the end.
    uint32_t Advance();
    uint32_t Position() const { return position; }

  private:
    const MatrixInterferenceGraph* graph;
    uint32_t row;
    uint32_t position;
    uint64_t pending = 0;
    uint64_t stamp = 0;
    bool started = false;
};

class MatrixInterferenceGraph : public InterferenceGraph {
  public:
    MatrixInterferenceGraph(uint32_t registerCount, CompilerPlatformRecord platform,
                            MatrixStorage* storage = nullptr);
    ~MatrixInterferenceGraph() override;

    bool Interferes(uint32_t a, uint32_t b) override;
    void Merge(uint32_t a, uint32_t b, uint8_t offset) override;
    CompilerStatus CreateGroup(uint32_t first, uint8_t length, RegisterGroup** out) override;
    // The base set-up, then the zeroed matrix.
    CompilerStatus Reset() override;

    InterferenceNode* Node(uint32_t index) const {
        return static_cast<InterferenceNode*>(Group(index));
    }
    InterferenceNode* NodeOfRegister(uint32_t r) { return Node(GroupOf(r)); }

    // Bit primitives of row r (callers keep the matrix symmetric).
    void SetRowBit(uint32_t r, uint32_t c);
    void ClearRowBit(uint32_t r, uint32_t c);
    bool TestRowBit(uint32_t r, uint32_t c) const {
        return (Row(r)[c >> 6] >> (c & 63)) & 1;
    }
    // Edge between the graph representatives of a and b; none when they are
    // one register.
    void AddInterference(uint32_t a, uint32_t b);
    // Clears every row, summary levels included. Only the level-0 words
    // that the summaries mark are written, so the cost follows the set bits.
    void ClearMatrix();

    // Degrees (adding: edges to higher registers, counted on both ends;
    // removing: the node leaves the graph and its neighbours lose its edges).
    // When removing, lowered (if given) receives the index of every
    // neighbour whose degree went down, possibly more than once.
    void UpdateNodeDegree(InterferenceNode* node, bool add,
                          std::vector<uint32_t>* lowered = nullptr);
    void ComputeNodeDegrees();

    // Colouring scratch.
    CompilerStatus PrepareColouring();
    void ReleaseColouringScratch();
    CompilerStatus AllocateForbiddenColours(uint32_t n);
    void ReleaseForbiddenColours();

    // The first colour of a free run of the node's size below K honouring
    // its alignment and, with banks, its bank; K when there is none. Unless
    // probing, the node's colours are written into colours.
    uint32_t ChooseColour(InterferenceNode* node, uint32_t K, uint32_t unit, bool banks,
                          uint32_t start, bool probe, uint32_t* colours);
    // For a node that found no colour: moves the blockers of one start
    // elsewhere (with firstFailure), or evicts the cheapest blockers, or
    // spills the node. 1; 2 when an unspillable node has nowhere to go; 4
    // without memory.
    CompilerStatus ResolveUncolourableNode(bool firstFailure, InterferenceNode* node, uint32_t K,
                                           uint32_t unit, uint32_t U, const SparseSet* precoloured,
                                           const BitSet* pinned, uint32_t* colours,
                                           BitSet* spillSet, uint8_t* spilled);

    uint64_t* Row(uint32_t r) { return matrix + uint64_t{r} * wordsPerRow; }
    const uint64_t* Row(uint32_t r) const { return matrix + uint64_t{r} * wordsPerRow; }
    uint32_t NodeIndexOf(const RegisterGroup* node);
    uint64_t MatrixBytes() const { return uint64_t{registerCount} * wordsPerRow * 8; }

    uint64_t levelCount = 0;
    uint64_t wordsPerRow = 0;
    uint64_t levelOffsets[8] = {};
    // Edges added and walked-row edits; iterators revalidate on a change.
    uint64_t changeCounter = 0;
    uint64_t edgeCount = 0;
    uint64_t* matrix = nullptr;
    uint64_t matrixCapacity = 0;
    MatrixStorage* storage = nullptr;
    SparseSet touched;
    uint32_t* lowDifference = nullptr;
    uint32_t* highDifference = nullptr;
    uint8_t* forbidden = nullptr;
    uint32_t forbiddenCount = 0;
};

// Bank of a start colour or hardware register under allocation unit 1 or 2.
inline uint32_t ColourBank(uint32_t l, uint32_t unit) {
    const uint32_t h = unit >= 2 ? l >> 1 : l;
    return ((h >> 6) & 1) * 2 + (h & 1);
}

// With a storage the matrix words come from it and go back to it.
CompilerStatus CreateMatrixInterferenceGraph(uint32_t registerCount,
                                             MatrixInterferenceGraph** out,
                                             CompilerPlatformRecord platform,
                                             MatrixStorage* storage = nullptr);
void ReleaseMatrixInterferenceGraph(MatrixInterferenceGraph** holder);
