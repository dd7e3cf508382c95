#include "compiler/regalloc/matrix_interference_graph.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

inline uint32_t LowestBit(uint64_t w) {
    return static_cast<uint32_t>(__builtin_ctzll(w));
}

// Bits of w strictly above bit b.
inline uint64_t Above(uint64_t w, uint32_t b) {
    return b >= 63 ? 0 : w & (~uint64_t{0} << (b + 1));
}

bool AlignedOrEven(const InterferenceNode* n) {
    return n->alignmentState != 0 || n->length % 2 == 0;
}

uint32_t EffectiveAlignment(const RegisterGroup* n) {
    if (n->alignmentState != 0) return n->alignmentState;
    return n->length % 2 == 0 ? 1 : 0;
}

bool AllPinned(const RegisterGroup* n, const BitSet* pinned) {
    if (pinned == nullptr) return false;
    for (uint32_t k = 0; k < n->length; ++k)
        if (!pinned->TestBit(n->firstRegister + k)) return false;
    return true;
}

// Matrices from this size on are mapped directly and asked for huge pages:
// their rows are touched sparsely, a few words per row, so with small pages
// nearly every row costs a page fault and a TLB miss per edge.
constexpr uint64_t kMappedMatrixBytes = uint64_t{4} << 20;

uint64_t* AllocateMatrix(uint64_t words) {
    const uint64_t bytes = (words == 0 ? 1 : words) * sizeof(uint64_t);
    if (bytes < kMappedMatrixBytes) return static_cast<uint64_t*>(calloc(bytes, 1));
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<uint64_t*>(p);
}

void FreeMatrix(uint64_t* matrix, uint64_t words) {
    if (matrix == nullptr) return;
    const uint64_t bytes = (words == 0 ? 1 : words) * sizeof(uint64_t);
    if (bytes < kMappedMatrixBytes)
        free(matrix);
    else
        munmap(matrix, bytes);
}

}  // namespace

// ---- Storage ----

MatrixStorage::~MatrixStorage() {
    FreeMatrix(kept, keptCapacity);
}

uint64_t* MatrixStorage::Take(uint64_t words, uint64_t* capacity) {
    if (kept != nullptr && keptCapacity >= words) {
        uint64_t* p = kept;
        *capacity = keptCapacity;
        kept = nullptr;
        keptCapacity = 0;
        return p;
    }
    FreeMatrix(kept, keptCapacity);
    kept = nullptr;
    keptCapacity = 0;
    // Spilling adds registers from one graph to the next: room for a
    // quarter more of them (about 1.6 times the words) is reserved up front.
    // Untouched words cost address space only.
    const uint64_t room = words + words / 2 + words / 8;
    uint64_t* p = AllocateMatrix(room);
    if (p != nullptr) {
        *capacity = room;
        return p;
    }
    p = AllocateMatrix(words);
    *capacity = p != nullptr ? words : 0;
    return p;
}

void MatrixStorage::Give(uint64_t* words, uint64_t capacity) {
    if (words == nullptr) return;
    if (capacity <= keptCapacity) {
        FreeMatrix(words, capacity);
        return;
    }
    FreeMatrix(kept, keptCapacity);
    kept = words;
    keptCapacity = capacity;
}

// ---- Iterator ----

// The first set bit of the row at or after from; kEnd when none.
static uint32_t FindSetBitFrom(const MatrixInterferenceGraph* g, uint32_t row, uint32_t from) {
    if (from >= g->registerCount || g->levelCount == 0) return NextNeighbourIterator::kEnd;
    const uint64_t* words = g->Row(row);
    uint32_t w = from >> 6;
    const uint64_t first = words[w] & (~uint64_t{0} << (from & 63));
    if (first != 0) return w * 64 + LowestBit(first);
    uint32_t pos = w;
    for (uint32_t k = 1; k < g->levelCount; ++k) {
        const uint64_t bits = Above(words[g->levelOffsets[k] + (pos >> 6)], pos & 63);
        if (bits != 0) {
            uint64_t idx = uint64_t{pos >> 6} * 64 + LowestBit(bits);
            for (uint32_t j = k; j-- > 0;)
                idx = idx * 64 + LowestBit(words[g->levelOffsets[j] + idx]);
            return static_cast<uint32_t>(idx);
        }
        pos >>= 6;
    }
    return NextNeighbourIterator::kEnd;
}

NextNeighbourIterator::NextNeighbourIterator(const MatrixInterferenceGraph* graph, uint32_t row)
    : graph(graph), row(row), position(kEnd) {}

NextNeighbourIterator::NextNeighbourIterator(const MatrixInterferenceGraph* graph, uint32_t row,
                                             uint32_t after)
    : graph(graph), row(row), position(after), started(true) {}

uint32_t NextNeighbourIterator::Advance() {
    if (started && position == kEnd) return kEnd;
    if (started && pending != 0 && stamp == graph->changeCounter) {
        const uint32_t t = LowestBit(pending);
        position += 1 + t;
        pending = t >= 63 ? 0 : pending >> (t + 1);
        return position;
    }
    const uint32_t from = started ? position + 1 : 0;
    started = true;
    position = FindSetBitFrom(graph, row, from);
    stamp = graph->changeCounter;
    pending = 0;
    if (position != kEnd) {
        const uint32_t b = position & 63;
        pending = b >= 63 ? 0 : graph->Row(row)[position >> 6] >> (b + 1);
    }
    return position;
}

// ---- Construction ----

MatrixInterferenceGraph::MatrixInterferenceGraph(uint32_t registerCount,
                                                 CompilerPlatformRecord platform,
                                                 MatrixStorage* storage)
    : InterferenceGraph(registerCount, platform), storage(storage) {
    const uint32_t bits = registerCount == 0 ? 0 : 32 - __builtin_clz(registerCount);
    levelCount = (bits + 5) / 6;
    uint64_t words = (uint64_t{registerCount} + 63) / 64;
    for (uint64_t k = 0; k < levelCount; ++k) {
        levelOffsets[k + 1] = levelOffsets[k] + words;
        words = (words + 63) / 64;
    }
    wordsPerRow = levelOffsets[levelCount];
}

MatrixInterferenceGraph::~MatrixInterferenceGraph() {
    ReleaseForbiddenColours();
    ReleaseColouringScratch();
    if (storage != nullptr && matrix != nullptr) {
        ClearMatrix();
        storage->Give(matrix, matrixCapacity);
    } else {
        FreeMatrix(matrix, matrixCapacity);
    }
    matrix = nullptr;
}

CompilerStatus MatrixInterferenceGraph::CreateGroup(uint32_t first, uint8_t length,
                                                    RegisterGroup** out) {
    *out = nullptr;
    InterferenceNode* node = new (std::nothrow) InterferenceNode(first, length);
    if (node == nullptr) return kStatusOutOfMemory;
    node->referenceCount = 1;
    const CompilerStatus status = node->Initialize();
    if (!StatusSucceeded(status)) {
        delete node;
        return status;
    }
    *out = node;
    return status;
}

CompilerStatus MatrixInterferenceGraph::Reset() {
    const CompilerStatus status = InterferenceGraph::Reset();
    if (!StatusSucceeded(status)) return status;
    const uint64_t n = uint64_t{registerCount} * wordsPerRow;
    if (matrix != nullptr) {
        ClearMatrix();
    } else if (storage != nullptr) {
        matrix = storage->Take(n, &matrixCapacity);
    } else {
        matrix = AllocateMatrix(n);
        matrixCapacity = matrix != nullptr ? n : 0;
    }
    return matrix == nullptr ? kStatusOutOfMemory : kStatusOk;
}

uint32_t MatrixInterferenceGraph::NodeIndexOf(const RegisterGroup* node) {
    const uint32_t g = GroupOf(node->firstRegister);
    if (Group(g) == node) return g;
    for (uint32_t i = 0; i < groups.count; ++i)
        if (groups.data[i] == node) return i;
    return kNoGroup;
}

// ---- Bits ----

void MatrixInterferenceGraph::SetRowBit(uint32_t r, uint32_t c) {
    uint64_t* row = Row(r);
    uint64_t& w = row[c >> 6];
    const bool wasEmpty = w == 0;
    w |= uint64_t{1} << (c & 63);
    if (!wasEmpty) return;
    for (uint32_t k = 1; k < levelCount; ++k) {
        uint64_t& s = row[levelOffsets[k] + (uint64_t{c} >> (6 * (k + 1)))];
        const bool summaryWasEmpty = s == 0;
        s |= uint64_t{1} << ((c >> (6 * k)) & 63);
        if (!summaryWasEmpty) return;
    }
}

void MatrixInterferenceGraph::ClearRowBit(uint32_t r, uint32_t c) {
    uint64_t* row = Row(r);
    uint64_t& w = row[c >> 6];
    const uint64_t mask = uint64_t{1} << (c & 63);
    if (w != mask) {
        w &= ~mask;
        return;
    }
    w = 0;
    for (uint32_t k = 1; k < levelCount; ++k) {
        uint64_t& s = row[levelOffsets[k] + (uint64_t{c} >> (6 * (k + 1)))];
        const uint64_t m = uint64_t{1} << ((c >> (6 * k)) & 63);
        if (s != m) {
            s &= ~m;
            return;
        }
        s = 0;
    }
}

bool MatrixInterferenceGraph::Interferes(uint32_t a, uint32_t b) {
    if (a == b) return true;
    if (a >= registerCount || b >= registerCount) return false;
    return TestRowBit(a, b);
}

void MatrixInterferenceGraph::AddInterference(uint32_t a, uint32_t b) {
    if (a >= registerCount || b >= registerCount) return;
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    ++edgeCount;
    ++changeCounter;
    SetRowBit(a, b);
    SetRowBit(b, a);
}

void MatrixInterferenceGraph::ClearMatrix() {
    if (matrix == nullptr) return;
    ++changeCounter;
    if (levelCount < 2) {
        memset(matrix, 0, MatrixBytes());
        return;
    }
    const uint64_t summaryWords = wordsPerRow - levelOffsets[1];
    for (uint32_t r = 0; r < registerCount; ++r) {
        uint64_t* row = Row(r);
        if (row[levelOffsets[levelCount - 1]] == 0) continue;
        for (uint64_t i = 0; i < levelOffsets[2] - levelOffsets[1]; ++i)
            for (uint64_t w = row[levelOffsets[1] + i]; w != 0; w &= w - 1)
                row[i * 64 + LowestBit(w)] = 0;
        memset(row + levelOffsets[1], 0, summaryWords * sizeof(uint64_t));
    }
}

void MatrixInterferenceGraph::Merge(uint32_t a, uint32_t b, uint8_t offset) {
    if (a == b || a >= groups.count || b >= groups.count) return;
    RegisterGroup* A = groups.data[a];
    RegisterGroup* B = groups.data[b];
    if (A == nullptr || B == nullptr) return;
    if (!(A->alignmentState == 0 && A->length % 2 == 1)) {
        const uint32_t x = A->alignmentState == 0 ? 1 : A->alignmentState;
        B->alignmentState = (offset & 1) == 0 ? x : (x == 1 ? 2 : 1);
    }
    for (uint32_t i = 0; i < A->length; ++i) {
        const uint32_t r = A->firstRegister + i;
        const uint32_t t = B->firstRegister + offset + i;
        if (r >= registerCount || t >= registerCount) break;
        const uint32_t rr = Find(r);
        const uint32_t rt = Find(t);
        if (rr != rt) nodes[rr].parent = &nodes[rt];
        if (r < groupIndexCount) groupIndex[r] = b;
        ++changeCounter;
        for (NextNeighbourIterator it(this, r); it.Advance() != NextNeighbourIterator::kEnd;) {
            const uint32_t e = it.Position();
            if (e == t) continue;
            SetRowBit(t, e);
            SetRowBit(e, t);
        }
        for (NextNeighbourIterator it(this, r); it.Advance() != NextNeighbourIterator::kEnd;) {
            const uint32_t e = it.Position();
            ++changeCounter;
            ClearRowBit(r, e);
            ClearRowBit(e, r);
        }
    }
    ReleaseGroup(&groups.data[a]);
}

// ---- Degrees ----

static void AddEdgeDegree(InterferenceNode* n, InterferenceNode* m, uint32_t span, bool add) {
    if (add) {
        n->degree += span + (AlignedOrEven(n) ? 1 : 0);
        m->degree += span + (AlignedOrEven(m) ? 1 : 0);
        return;
    }
    const uint32_t d = span + (AlignedOrEven(m) ? 1 : 0);
    // A neighbour never goes below zero, whatever order the removals take.
    m->degree = m->degree > d ? m->degree - d : 0;
}

void MatrixInterferenceGraph::UpdateNodeDegree(InterferenceNode* node, bool add,
                                               std::vector<uint32_t>* lowered) {
    const uint32_t b = node->firstRegister;
    const uint32_t k = node->length;
    if (k == 0) return;
    const uint32_t c = b + k - 1;
    if (k == 1) {
        NextNeighbourIterator it =
            add ? NextNeighbourIterator(this, b, c) : NextNeighbourIterator(this, b);
        InterferenceNode* runNode = nullptr;
        uint32_t runIndex = 0, runFirst = 0, runLast = 0;
        const auto flush = [&]() {
            if (runNode != nullptr && runNode != node && (add || runNode->degree != 0)) {
                AddEdgeDegree(node, runNode, runLast - runFirst + 1, add);
                if (!add && lowered != nullptr) lowered->push_back(runIndex);
            }
        };
        for (uint32_t x = it.Advance(); x != NextNeighbourIterator::kEnd; x = it.Advance()) {
            const uint32_t gi = GroupOf(x);
            InterferenceNode* m = Node(gi);
            if (runNode != nullptr && m == runNode && x == runLast + 1) {
                runLast = x;
                continue;
            }
            flush();
            runNode = m;
            runIndex = gi;
            runFirst = runLast = x;
        }
        flush();
    } else {
        touched.Clear();
        for (uint32_t l = c + 1; l-- > b;) {
            NextNeighbourIterator it =
                add ? NextNeighbourIterator(this, l, c) : NextNeighbourIterator(this, l);
            for (uint32_t x = it.Advance(); x != NextNeighbourIterator::kEnd; x = it.Advance()) {
                const uint32_t gi = GroupOf(x);
                InterferenceNode* m = Node(gi);
                if (m == nullptr || m == node || (!add && m->degree == 0)) continue;
                const int32_t d =
                    static_cast<int32_t>(x - m->firstRegister) - static_cast<int32_t>(l - b);
                if (lowDifference == nullptr || gi >= touched.Universe()) continue;
                if (touched.Contains(gi)) {
                    if (d < static_cast<int32_t>(lowDifference[gi]))
                        lowDifference[gi] = static_cast<uint32_t>(d);
                    if (d > static_cast<int32_t>(highDifference[gi]))
                        highDifference[gi] = static_cast<uint32_t>(d);
                } else {
                    lowDifference[gi] = highDifference[gi] = static_cast<uint32_t>(d);
                    touched.Add(gi);
                }
            }
        }
        for (uint32_t t = touched.Count(); t-- > 0;) {
            const uint32_t gi = touched.dense[t];
            InterferenceNode* m = Node(gi);
            const uint32_t span =
                static_cast<uint32_t>(static_cast<int32_t>(highDifference[gi]) -
                                      static_cast<int32_t>(lowDifference[gi]) + 1);
            AddEdgeDegree(node, m, span, add);
            if (!add && lowered != nullptr) lowered->push_back(gi);
        }
        touched.Clear();
    }
    if (!add) node->degree = 0;
}

void MatrixInterferenceGraph::ComputeNodeDegrees() {
    for (uint32_t i = 0; i < groups.count; ++i)
        if (Node(i) != nullptr) UpdateNodeDegree(Node(i), true);
}

// ---- Scratch ----

CompilerStatus MatrixInterferenceGraph::PrepareColouring() {
    ReleaseColouringScratch();
    touched.Resize(groups.count);
    touched.Clear();
    if (touched.Universe() != groups.count) return kStatusOutOfMemory;
    const size_t n = groups.count == 0 ? 1 : groups.count;
    lowDifference = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
    highDifference = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
    if (lowDifference == nullptr || highDifference == nullptr) {
        ReleaseColouringScratch();
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void MatrixInterferenceGraph::ReleaseColouringScratch() {
    free(lowDifference);
    free(highDifference);
    lowDifference = highDifference = nullptr;
}

CompilerStatus MatrixInterferenceGraph::AllocateForbiddenColours(uint32_t n) {
    ReleaseForbiddenColours();
    forbidden = static_cast<uint8_t*>(malloc(n == 0 ? 1 : n));
    if (forbidden == nullptr) return kStatusOutOfMemory;
    forbiddenCount = n;
    return kStatusOk;
}

void MatrixInterferenceGraph::ReleaseForbiddenColours() {
    free(forbidden);
    forbidden = nullptr;
    forbiddenCount = 0;
}

// ---- Colour choice ----

uint32_t MatrixInterferenceGraph::ChooseColour(InterferenceNode* node, uint32_t K, uint32_t unit,
                                               bool banks, uint32_t start, bool probe,
                                               uint32_t* colours) {
    const uint32_t first = node->firstRegister;
    const uint32_t count = node->length;
    if (count == 0) return 0;
    if (count > K || forbidden == nullptr || K > forbiddenCount) return K;
    const uint32_t a = EffectiveAlignment(node);
    memset(forbidden, 0, K);
    uint32_t g = 255;
    if (banks && node->allocatorByte != 255) {
        g = node->allocatorByte;
        if ((a == 1 && (g & 1) != 0) || (a == 2 && (g & 1) == 0)) g = g > 3 ? 0 : g ^ 1;
    }
    // While probing, the node's own colours do not block it.
    const uint32_t saved = count != 0 ? colours[first] : 0;
    if (probe)
        for (uint32_t i = 0; i < count; ++i) colours[first + i] = K;
    for (uint32_t i = 0; i < count; ++i) {
        NextNeighbourIterator it(this, first + i);
        for (uint32_t x = it.Advance(); x != NextNeighbourIterator::kEnd; x = it.Advance()) {
            const uint32_t p = colours[x] - i;
            if (K - i > p) forbidden[p] = 1;
        }
    }
    if (probe)
        for (uint32_t i = 0; i < count; ++i) colours[first + i] = saved + i;
    const uint32_t limit = K - count + 1;
    const uint32_t step = a != 0 ? 2 : 1;
    uint32_t found = K;
    uint32_t remembered = K;
    const auto scan = [&](uint32_t l, uint32_t end) {
        for (; l < end; l += step) {
            if (forbidden[l] != 0) continue;
            if (g == 255 || ColourBank(l, unit) == g) return l;
            remembered = l;
        }
        return K;
    };
    uint32_t l = start;
    if (a == 1) l &= ~1u;
    if (a == 2) l |= 1u;
    found = scan(l, limit);
    if (found == K) found = scan(a == 2 ? 1 : 0, start < limit ? start : limit);
    if (found == K) found = remembered;
    if (found == K) return K;
    if (!probe)
        for (uint32_t k = 0; k < count; ++k) colours[first + k] = found + k;
    return found;
}

CompilerStatus MatrixInterferenceGraph::ResolveUncolourableNode(
    bool firstFailure, InterferenceNode* node, uint32_t K, uint32_t unit, uint32_t U,
    const SparseSet* precoloured, const BitSet* pinned, uint32_t* colours, BitSet* spillSet,
    uint8_t* spilled) {
    const uint32_t first = node->firstRegister;
    const uint32_t count = node->length;
    const uint32_t a = EffectiveAlignment(node);
    const bool selfUnspillable = AllPinned(node, pinned);
    const auto spillNode = [&](RegisterGroup* n) {
        for (uint32_t k = 0; k < n->length; ++k) {
            colours[n->firstRegister + k] = U;
            spillSet->SetBit(n->firstRegister + k);
        }
    };
    if (count > K) {
        if (selfUnspillable) return kStatusFailed;
        for (uint32_t k = 0; k < count; ++k) spillSet->SetBit(first + k);
        *spilled = 1;
        return kStatusOk;
    }
    const uint32_t limit = K - count + 1;
    const auto tried = [&](uint32_t s) { return a == 0 || (s & 1) == (a == 2 ? 1u : 0u); };
    struct Candidate {
        std::vector<uint32_t> nodes;
        bool valid = true;
        bool hasUnknown = false;
    };
    try {
        std::vector<Candidate> candidates(limit);
        for (uint32_t i = 0; i < count; ++i) {
            NextNeighbourIterator it(this, first + i);
            for (uint32_t e = it.Advance(); e != NextNeighbourIterator::kEnd; e = it.Advance()) {
                const uint32_t p = colours[e];
                if (p < i || p >= K) continue;
                const uint32_t s = p - i;
                if (s >= limit || !tried(s)) continue;
                Candidate& c = candidates[s];
                const uint32_t yi = GroupOf(e);
                if (Node(yi) == nullptr) {
                    c.valid = false;
                    c.hasUnknown = true;
                    continue;
                }
                if (firstFailure && c.valid && precoloured != nullptr && precoloured->Contains(yi))
                    c.valid = false;
                bool listed = false;
                for (uint32_t z : c.nodes) listed = listed || z == yi;
                if (listed) continue;
                if (firstFailure && c.valid) {
                    RegisterGroup* Y = Node(yi);
                    for (uint32_t z : c.nodes) {
                        RegisterGroup* Z = Node(z);
                        for (uint32_t p1 = 0; c.valid && p1 < Y->length; ++p1)
                            for (uint32_t p2 = 0; p2 < Z->length; ++p2)
                                if (TestRowBit(Y->firstRegister + p1, Z->firstRegister + p2)) {
                                    c.valid = false;
                                    break;
                                }
                        if (!c.valid) break;
                    }
                }
                c.nodes.push_back(yi);
            }
        }
        if (firstFailure) {
            std::vector<uint32_t> starts;
            for (uint32_t s = 0; s < limit; ++s) {
                if (!tried(s) || !candidates[s].valid) continue;
                for (uint32_t k = 0; k < count; ++k) colours[first + k] = s + k;
                starts.clear();
                bool all = true;
                for (uint32_t y : candidates[s].nodes) {
                    const uint32_t f = ChooseColour(Node(y), K, unit, true, 0, true, colours);
                    if (f == K) {
                        all = false;
                        break;
                    }
                    starts.push_back(f);
                }
                if (all) {
                    for (size_t j = 0; j < starts.size(); ++j) {
                        InterferenceNode* Y = Node(candidates[s].nodes[j]);
                        for (uint32_t k = 0; k < Y->length; ++k)
                            colours[Y->firstRegister + k] = starts[j] + k;
                    }
                    return kStatusOk;
                }
                for (uint32_t k = 0; k < count; ++k) colours[first + k] = U;
            }
        }
        const auto ratio = [](const InterferenceNode* n) {
            return n->spillCost / static_cast<float>(n->savedDegree);
        };
        const bool mustEvict = selfUnspillable;
        float best = mustEvict ? -1.0f : ratio(node);
        uint32_t chosen = UINT32_MAX;
        for (uint32_t s = 0; s < limit; ++s) {
            if (!tried(s) || candidates[s].hasUnknown) continue;
            bool skip = false;
            float sum = 0.0f;
            for (uint32_t y : candidates[s].nodes) {
                if (AllPinned(Node(y), pinned)) {
                    skip = true;
                    break;
                }
                sum += ratio(Node(y));
            }
            if (skip) continue;
            if ((mustEvict && chosen == UINT32_MAX) || sum < best) {
                chosen = s;
                best = sum;
            }
        }
        if (chosen == UINT32_MAX) {
            if (selfUnspillable) return kStatusFailed;
            for (uint32_t k = 0; k < count; ++k) spillSet->SetBit(first + k);
        } else {
            for (uint32_t y : candidates[chosen].nodes) spillNode(Node(y));
            for (uint32_t k = 0; k < count; ++k) colours[first + k] = chosen + k;
        }
        *spilled = 1;
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
}

CompilerStatus CreateMatrixInterferenceGraph(uint32_t registerCount, MatrixInterferenceGraph** out,
                                             CompilerPlatformRecord platform,
                                             MatrixStorage* storage) {
    MatrixInterferenceGraph* graph =
        new (std::nothrow) MatrixInterferenceGraph(registerCount, platform, storage);
    *out = nullptr;
    if (graph == nullptr) return kStatusOutOfMemory;
    graph->referenceCount = 1;
    if (!StatusSucceeded(graph->Reset())) {
        ReleaseMatrixInterferenceGraph(&graph);
        return kStatusOutOfMemory;
    }
    *out = graph;
    return kStatusOk;
}

void ReleaseMatrixInterferenceGraph(MatrixInterferenceGraph** holder) {
    MatrixInterferenceGraph* graph = *holder;
    *holder = nullptr;
    if (graph != nullptr && --graph->referenceCount == 0) delete graph;
}
