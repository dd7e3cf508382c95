#include "compiler/passes/region/region_analysis.h"

#include <new>
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/passes/chunked_stack.h"

namespace {

using NodeArray = PointerArray<RegionNode*>;
using NodeList = PooledList<RegionNode*>;

bool Contains(const NodeArray& a, const RegionNode* n) {
    for (uint32_t i = 0; i < a.count; ++i)
        if (a.data[i] == n) return true;
    return false;
}

bool Append(NodeArray* a, RegionNode* n) {
    const uint32_t index = a->count;
    a->Resize(index + 1);
    if (a->count != index + 1) return false;
    a->data[index] = n;
    return true;
}

bool AppendUnique(NodeArray* a, RegionNode* n) {
    return Contains(*a, n) || Append(a, n);
}

// The last entry moves into the hole.
void RemoveAt(NodeArray* a, uint32_t i) {
    a->data[i] = a->data[a->count - 1];
    --a->count;
    if (a->count == 0) a->FreeStorage();
}

void RemoveEntry(NodeArray* a, const RegionNode* n) {
    for (uint32_t i = a->count; i-- > 0;) {
        if (a->data[i] == n) {
            RemoveAt(a, i);
            return;
        }
    }
}

void Replace(NodeArray* a, RegionNode* old, RegionNode* fresh) {
    for (uint32_t i = a->count; i-- > 0;) {
        if (a->data[i] != old) continue;
        if (Contains(*a, fresh))
            RemoveAt(a, i);
        else
            a->data[i] = fresh;
        return;
    }
}

uint32_t Predecessors(const RegionNode* n) { return n->predecessors.count; }
uint32_t Successors(const RegionNode* n) { return n->successors.count; }
RegionNode* Successor(const RegionNode* n, uint32_t i) { return n->successors.data[i]; }
RegionNode* Predecessor(const RegionNode* n, uint32_t i) { return n->predecessors.data[i]; }

IRBlock* JumpTarget(IRBlock* b) {
    if (b->successors.count == 2) return b->successors.data[1];
    if (b->successors.count == 1) return b->successors.data[0];
    return nullptr;
}

bool Dominates(IRBlock* a, IRBlock* b) {
    for (IRBlock* x = b; x != nullptr; x = x->immediateDominator) {
        if (x == a) return true;
        if (x->immediateDominator == x) break;
    }
    return false;
}

uint32_t BucketCountFor(uint32_t blocks) {
    static const uint32_t kLimits[][2] = {{97, 53},    {193, 97},    {389, 193},  {769, 389},
                                          {1543, 769}, {3079, 1543}, {6151, 3079}};
    for (const auto& limit : kLimits)
        if (blocks < limit[0]) return limit[1];
    return 6151;
}

// Block-to-leaf map of one build, hashed with a prime bucket count.
class BlockRegionMap {
  public:
    explicit BlockRegionMap(uint32_t blocks) : buckets(BucketCountFor(blocks)) {}
    static uint32_t Hash(const IRBlock* p) {
        const uint64_t v = reinterpret_cast<uintptr_t>(p);
        return static_cast<uint32_t>(v << 1) ^ static_cast<uint32_t>(v >> 32);
    }
    void Insert(const IRBlock* p, RegionNode* n) {
        const uint32_t h = Hash(p);
        buckets[h % buckets.size()].push_back({p, h, n});
    }
    RegionNode* Find(const IRBlock* p) const {
        const uint32_t h = Hash(p);
        for (const Entry& e : buckets[h % buckets.size()])
            if (e.hash == h && e.block == p) return e.node;
        return nullptr;
    }

  private:
    struct Entry {
        const IRBlock* block;
        uint32_t hash;
        RegionNode* node;
    };
    std::vector<std::vector<Entry>> buckets;
};

// Counts of live slots with prefix sums and k-th live slot search, so the
// node array keeps its order without being compacted after every region.
class LiveSlots {
  public:
    void Reset(uint32_t n) {
        tree.assign(n + 1, 0);
        for (uint32_t i = 1; i <= n; ++i) {
            tree[i] += 1;
            const uint32_t up = i + (i & (0u - i));
            if (up <= n) tree[up] += tree[i];
        }
        live = n;
    }
    void Remove(uint32_t slot) {
        for (uint32_t i = slot + 1; i < tree.size(); i += i & (0u - i)) --tree[i];
        --live;
    }
    // Slot of the live entry with logical index k (0-based).
    uint32_t Find(uint32_t k) const {
        uint32_t position = 0;
        uint32_t step = 1;
        while (step * 2 < tree.size()) step *= 2;
        for (; step != 0; step /= 2) {
            if (position + step < tree.size() && static_cast<uint32_t>(tree[position + step]) <= k) {
                position += step;
                k -= tree[position];
            }
        }
        return position;
    }
    uint32_t live = 0;

  private:
    std::vector<int32_t> tree;
};

// One build's working state.
class Reducer {
  public:
    explicit Reducer(RegionAnalysis* analysis) : a(analysis) {}

    CompilerStatus BuildInitialGraph(ControlFlowGraph* graph);
    CompilerStatus ComputeLoopDepths();
    void DropSameDepthBreaks();
    CompilerStatus Reduce();
    CompilerStatus ReducePasses();

  private:
    RegionNode* NewNode() {
        RegionNode* n = new (std::nothrow) RegionNode();
        if (n == nullptr) return nullptr;
        n->id = a->nextNodeId++;
        n->referenceCount = 1;
        if (a->allNodes.InsertBefore(a->allNodes.Begin(), n) == nullptr) {
            delete n;
            return nullptr;
        }
        return n;
    }
    bool Mark(const RegionNode* n) {
        if (visited.TestBit(n->id)) return false;
        visited.SetBit(n->id);
        marked.push_back(n->id);
        return true;
    }
    bool AddBack(RegionNode* n) {
        if (!Mark(n)) return true;
        return candidates.PushBack(n) != nullptr;
    }
    bool AddFront(RegionNode* n) {
        if (!Mark(n)) return true;
        return candidates.InsertBefore(candidates.Begin(), n) != nullptr;
    }
    void ClearCandidates() {
        while (candidates.count != 0) candidates.Remove(candidates.sentinel.previous);
        for (uint32_t id : marked) visited.ClearBit(id);
        marked.clear();
    }
    RegionNode* NodeAt(uint32_t logical) const { return a->nodes.data[slots.Find(logical)]; }
    // Drops the holes left by absorbed nodes.
    void CompactNodes() {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < a->nodes.count; ++i)
            if (a->nodes.data[i] != nullptr) a->nodes.data[kept++] = a->nodes.data[i];
        a->nodes.count = kept;
    }
    CompilerStatus CollectLoopBody(RegionNode* header, bool followBreakSources);
    uint32_t TryAcyclic(RegionNode* n, bool* failed);
    uint32_t TrySequence(RegionNode* n, bool* failed);
    uint32_t TryTwoWay(RegionNode* n);
    uint32_t TryMultiWay(RegionNode* n);
    uint32_t TryLoop();
    bool ConvertBreaksToEdges();
    bool ResolveLoopBreaks();
    CompilerStatus CreateRegion(uint32_t kind);
    bool Place(RegionNode* r);
    bool MarkAbsorbed() {
        for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next)
            c->value->absorbed = 1;
        return true;
    }
    // True when the children with a break all name the first one's target
    // F, they are all of F's break sources, and depth is at most F's.
    bool BreaksCoverTarget(uint32_t depth) const;

    RegionAnalysis* a;
    NodeList candidates;
    BitSet visited;
    std::vector<uint32_t> marked;
    LiveSlots slots;
    // Slot in the node array of every node, by id.
    std::vector<uint32_t> slotOf;
};

CompilerStatus Reducer::BuildInitialGraph(ControlFlowGraph* graph) {
    const uint32_t count = graph->BlockCount();
    BlockRegionMap map(count);
    for (uint32_t i = 0; i < count; ++i) {
        IRBlock* block = graph->Block(i);
        if (block == nullptr) return kStatusFailed;
        RegionNode* leaf = NewNode();
        if (leaf == nullptr) return kStatusOutOfMemory;
        leaf->isLeaf = 1;
        leaf->block = block;
        block->loopDepth = 0;
        if (block->InstructionCount() != 0) {
            IRInstruction* last = block->instructions.sentinel.previous->instruction;
            if (last->kindId == 3 && last->IsControlFlowInstruction()) {
                const auto* flow = static_cast<const Kind3Instruction*>(last);
                leaf->endsInBreak = flow->IsBreak();
                // A continue that jumps to the next block (it ends the
                // loop's body, as a folded if leaves it) only goes on as
                // the block would: its edge is an ordinary one, else the
                // loop's end has no edge into it.
                leaf->endsInContinue =
                    flow->IsContinue() &&
                    !(i + 1 < count && JumpTarget(block) == graph->Block(i + 1));
            }
        }
        const uint32_t slot = block->backwardOrder - 1;
        if (slot >= a->nodes.count) {
            a->nodes.Resize(slot + 1);
            if (a->nodes.count != slot + 1) return kStatusOutOfMemory;
        }
        a->nodes.data[slot] = leaf;
        try {
            map.Insert(block, leaf);
        } catch (const std::bad_alloc&) {
            return kStatusOutOfMemory;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        IRBlock* block = graph->Block(i);
        RegionNode* n = map.Find(block);
        if (n == nullptr) return kStatusFailed;
        for (uint32_t p = 0; p < block->predecessors.count; ++p) {
            IRBlock* pb = block->predecessors.data[p];
            RegionNode* m = map.Find(pb);
            if (m == nullptr) return kStatusFailed;
            if ((m->endsInBreak || m->endsInContinue) && JumpTarget(pb) == block) {
                if (m->endsInBreak && !Append(&n->breakSources, m)) return kStatusOutOfMemory;
                continue;
            }
            if (block->forwardOrder <= pb->forwardOrder && Dominates(block, pb)) n->latch = m;
            if (!Append(&n->predecessors, m)) return kStatusOutOfMemory;
        }
        for (uint32_t s = 0; s < block->successors.count; ++s) {
            IRBlock* sb = block->successors.data[s];
            RegionNode* l = map.Find(sb);
            if (l == nullptr) return kStatusFailed;
            if ((n->endsInBreak || n->endsInContinue) && JumpTarget(block) == sb) {
                if (n->endsInBreak) n->breakTarget = l;
                continue;
            }
            if (!Append(&n->successors, l)) return kStatusOutOfMemory;
        }
    }
    return kStatusOk;
}

CompilerStatus Reducer::CollectLoopBody(RegionNode* header, bool followBreakSources) {
    ClearCandidates();
    ChunkedPointerStack<RegionNode> stack;
    Mark(header);
    if (header->latch != nullptr && header->latch != header) {
        RegionNode* latch = header->latch;
        Mark(latch);
        if (candidates.InsertBefore(candidates.Begin(), latch) == nullptr || !stack.Push(latch))
            return kStatusOutOfMemory;
    }
    while (!stack.Empty()) {
        RegionNode* x = stack.Pop();
        const auto visit = [&](RegionNode* m) {
            if (!Mark(m)) return true;
            return candidates.InsertBefore(candidates.Begin(), m) != nullptr && stack.Push(m);
        };
        for (uint32_t i = 0; i < Predecessors(x); ++i)
            if (!visit(Predecessor(x, i))) return kStatusOutOfMemory;
        if (followBreakSources) {
            for (uint32_t i = 0; i < x->breakSources.count; ++i)
                if (!visit(x->breakSources.data[i])) return kStatusOutOfMemory;
        }
    }
    if (candidates.InsertBefore(candidates.Begin(), header) == nullptr) return kStatusOutOfMemory;
    return kStatusOk;
}

CompilerStatus Reducer::ComputeLoopDepths() {
    for (uint32_t i = a->nodes.count; i-- > 0;) {
        RegionNode* header = a->nodes.data[i];
        if (header->latch == nullptr) continue;
        const CompilerStatus status = CollectLoopBody(header, true);
        if (!StatusSucceeded(status)) return status;
        for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
            RegionNode* n = c->value;
            ++n->loopDepth;
            if (n->block != nullptr) n->block->loopDepth = n->loopDepth;
        }
    }
    ClearCandidates();
    return kStatusOk;
}

void Reducer::DropSameDepthBreaks() {
    for (uint32_t i = a->nodes.count; i-- > 0;) {
        RegionNode* q = a->nodes.data[i];
        RegionNode* r = q->breakTarget;
        if (r == nullptr || r->loopDepth != q->loopDepth) continue;
        RemoveEntry(&r->breakSources, q);
        q->breakTarget = nullptr;
    }
}

bool Reducer::BreaksCoverTarget(uint32_t depth) const {
    RegionNode* target = nullptr;
    uint32_t withBreak = 0;
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        if (c->value->breakTarget == nullptr) continue;
        if (target == nullptr) target = c->value->breakTarget;
        ++withBreak;
    }
    return target != nullptr && withBreak == target->breakSources.count &&
           depth <= target->loopDepth;
}

bool Reducer::ConvertBreaksToEdges() {
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        RegionNode* child = c->value;
        RegionNode* s = child->breakTarget;
        if (s == nullptr) continue;
        if (!AppendUnique(&child->successors, s) || !AppendUnique(&s->predecessors, child))
            return false;
        RemoveEntry(&s->breakSources, child);
        child->breakTarget = nullptr;
    }
    return true;
}

uint32_t Reducer::TrySequence(RegionNode* n, bool* failed) {
    RegionNode* common = nullptr;
    // A node whose break names another target than the chain's stops it.
    const auto stops = [&](RegionNode* x) {
        if (x->breakTarget == nullptr) return false;
        if (common == nullptr) {
            common = x->breakTarget;
            return false;
        }
        return x->breakTarget != common;
    };
    bool stopped = false;
    const auto add = [&](RegionNode* x, bool front) {
        if (!(front ? AddFront(x) : AddBack(x))) *failed = true;
    };
    if (Predecessors(n) <= 1) {
        if (Successors(n) == 1) {
            RegionNode* current = n;
            stopped = stops(n);
            for (;;) {
                add(current, false);
                RegionNode* s = Successor(current, 0);
                if (Predecessors(s) != 1 || visited.TestBit(s->id)) break;
                if (Successors(s) != 1) {
                    if (!stops(s)) add(s, false);
                    else stopped = true;
                    break;
                }
                if (stops(s)) {
                    stopped = true;
                    break;
                }
                current = s;
            }
        } else {
            stopped = stops(n);
            add(n, false);
        }
    }
    if (Predecessors(n) == 1 && Successors(n) <= 1 && !stopped) {
        RegionNode* current = n;
        for (;;) {
            add(current, true);
            RegionNode* p = Predecessor(current, 0);
            if (visited.TestBit(p->id)) break;
            if (Predecessors(p) != 1) {
                if (Successors(p) == 1 && p->latch == nullptr && !stops(p)) add(p, true);
                break;
            }
            if (Successors(p) != 1 || stops(p)) break;
            current = p;
        }
    } else if (Predecessors(n) != 1 && Successors(n) <= 1 && !stopped && n->latch == nullptr &&
               !stops(n)) {
        add(n, true);
    }
    if (*failed || candidates.count <= 1) return kRegionLeaf;
    RegionNode* target = nullptr;
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        RegionNode* t = c->value->breakTarget;
        if (t == nullptr) continue;
        if (target == nullptr) target = t;
        if (t != target) return kRegionLeaf;
    }
    MarkAbsorbed();
    if (BreaksCoverTarget(candidates.Begin()->value->loopDepth) && !ConvertBreaksToEdges())
        *failed = true;
    return kRegionSequence;
}

uint32_t Reducer::TryTwoWay(RegionNode* n) {
    ClearCandidates();
    RegionNode* A = Successor(n, 0);
    RegionNode* B = Successor(n, 1);
    const auto take = [&](std::initializer_list<RegionNode*> nodes, uint32_t kind) {
        for (RegionNode* x : nodes)
            if (!AddBack(x)) return kRegionLeaf + 0u;
        MarkAbsorbed();
        return kind;
    };
    if (Successors(A) == 1 && Successors(B) == 2 && Predecessors(A) == 2 && Predecessors(B) == 1 &&
        Contains(B->successors, Successor(A, 0)))
        return take({n, B, A}, kRegionTwoCondition);
    if (Successors(A) == 1 && Successors(B) == 1 && Successor(A, 0) == Successor(B, 0) &&
        Predecessors(A) == 1 && Predecessors(B) == 1)
        return take({n, A, B}, kRegionIfThenElse);
    if (Successors(A) == 1 && Predecessors(A) == 1 && Successor(A, 0) == B)
        return take({n, A}, kRegionIfThen);
    if (Successors(A) == 2 && Successors(B) == 1 && Predecessors(A) == 1 && Predecessors(B) == 2 &&
        Contains(A->successors, Successor(B, 0)) && Contains(A->successors, B))
        return take({n, A, B}, kRegionTwoCondition);
    if (Successors(B) == 1 && Predecessors(B) == 1 && Successor(B, 0) == A)
        return take({n, B}, kRegionIfThen);
    if (n->latch == nullptr && (Successors(A) == 0 || Successors(B) == 0) &&
        A->latch == nullptr && B->latch == nullptr &&
        (A->breakTarget != nullptr || B->breakTarget != nullptr)) {
        if (!AddBack(n)) return kRegionLeaf;
        if (A->breakTarget == B && !AddBack(A)) return kRegionLeaf;
        if (B->breakTarget == A && !AddBack(B)) return kRegionLeaf;
        // A region of the branch alone would not shrink the graph.
        if (candidates.count < 2 || !BreaksCoverTarget(n->loopDepth)) return kRegionLeaf;
        if (!ConvertBreaksToEdges()) return kRegionLeaf;
        MarkAbsorbed();
        return kRegionIfThenBreak;
    }
    return kRegionLeaf;
}

uint32_t Reducer::TryMultiWay(RegionNode* n) {
    ClearCandidates();
    RegionNode* first = Successor(n, 0);
    if (Successors(first) != 1) return kRegionLeaf;
    RegionNode* join = Successor(first, 0);
    if (!AddBack(n)) return kRegionLeaf;
    for (uint32_t i = 0; i < Successors(n); ++i) {
        RegionNode* s = Successor(n, i);
        if (Predecessors(s) != 1 || Successors(s) != 1 || Successor(s, 0) != join) return kRegionLeaf;
        if (!AddBack(s)) return kRegionLeaf;
    }
    MarkAbsorbed();
    return kRegionMultiWay;
}

uint32_t Reducer::TryAcyclic(RegionNode* n, bool* failed) {
    ClearCandidates();
    const uint32_t kind = TrySequence(n, failed);
    if (kind != kRegionLeaf || *failed || candidates.count > 1) return kind;
    if (Successors(n) == 2) return TryTwoWay(n);
    if (Successors(n) >= 3) return TryMultiWay(n);
    return kRegionLeaf;
}

bool Reducer::ResolveLoopBreaks() {
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        RegionNode* r = c->value;
        RegionNode* s = r->breakTarget;
        if (s == nullptr) continue;
        r->leavesLoop = 1;
        if (r->loopDepth == s->loopDepth + 1) {
            if (!AppendUnique(&r->successors, s) || !AppendUnique(&s->predecessors, r))
                return false;
            RemoveEntry(&s->breakSources, r);
            r->breakTarget = nullptr;
        } else if (r->loopDepth > s->loopDepth + 1) {
            RemoveEntry(&s->breakSources, r);
            r->breakTarget = nullptr;
        }
    }
    return true;
}

uint32_t Reducer::TryLoop() {
    RegionNode* h = candidates.Begin()->value;
    const uint32_t count = candidates.count;
    uint32_t kind = kRegionLeaf;
    if (count == 1) {
        if (Predecessors(h) == 2 && Successors(h) == 2) h->leavesLoop = 1;
        kind = kRegionSelfLoop;
    } else if (count == 2) {
        RegionNode* b = candidates.Begin()->next->value;
        if (Predecessors(h) != 2) return kRegionLeaf;
        if (Successors(h) == 2 && Predecessors(b) == 1 && Successors(b) == 1) {
            h->leavesLoop = 1;
            kind = kRegionPreTestedLoop;
        } else if (Successors(h) == 1 && Predecessors(b) == 1 && Successors(b) == 2) {
            b->leavesLoop = 1;
            kind = kRegionPostTestedLoop;
        } else if (Successors(h) == 1 && Predecessors(b) == 1 && Successors(b) == 1) {
            kind = kRegionEndlessLoop;
        } else {
            return kRegionLeaf;
        }
    } else if (count == 3) {
        if (Predecessors(h) != 2 || Successors(h) != 1) return kRegionLeaf;
        RegionNode* x = Successor(h, 0);
        if (Successors(x) != 1) return kRegionLeaf;
        RegionNode* y = Successor(x, 0);
        if (Successors(y) != 2 || !Contains(y->successors, h)) return kRegionLeaf;
        // Children in control order: header, its successor, the test.
        bool inBody = false;
        for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next)
            inBody = inBody || c->value == y;
        if (!inBody || x == h || y == h) return kRegionLeaf;
        while (candidates.count != 0) candidates.Remove(candidates.sentinel.previous);
        if (candidates.PushBack(h) == nullptr || candidates.PushBack(x) == nullptr ||
            candidates.PushBack(y) == nullptr)
            return kRegionLeaf;
        y->leavesLoop = 1;
        kind = kRegionPostTestedLoop;
    } else {
        return kRegionLeaf;
    }
    MarkAbsorbed();
    if (!ResolveLoopBreaks()) return kRegionLeaf;
    h->latch = nullptr;
    return kind;
}

bool Reducer::Place(RegionNode* r) {
    // The region takes the slot of its highest absorbed child; the other
    // children's slots become holes.
    uint32_t highest = 0;
    bool any = false;
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        const uint32_t slot = slotOf[c->value->id];
        if (!any || slot > highest) highest = slot;
        any = true;
    }
    if (!any) return false;
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        const uint32_t slot = slotOf[c->value->id];
        if (slot == highest) continue;
        a->nodes.data[slot] = nullptr;
        slots.Remove(slot);
    }
    a->nodes.data[highest] = r;
    if (slotOf.size() <= r->id) slotOf.resize(r->id + 1);
    slotOf[r->id] = highest;
    return true;
}

CompilerStatus Reducer::CreateRegion(uint32_t kind) {
    RegionNode* r = NewNode();
    if (r == nullptr) return kStatusOutOfMemory;
    r->kind = kind;
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next)
        if (r->children.PushBack(c->value) == nullptr) return kStatusOutOfMemory;
    if (!Place(r)) return kStatusFailed;
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        RegionNode* m = c->value;
        for (uint32_t i = 0; i < Predecessors(m); ++i) {
            RegionNode* p = Predecessor(m, i);
            if (p->absorbed) continue;
            Replace(&p->successors, m, r);
            if (!AppendUnique(&r->predecessors, p)) return kStatusOutOfMemory;
        }
        for (uint32_t i = 0; i < m->breakSources.count; ++i) {
            RegionNode* j = m->breakSources.data[i];
            if (j->absorbed) continue;
            j->breakTarget = r;
            if (!AppendUnique(&r->breakSources, j)) return kStatusOutOfMemory;
        }
        for (uint32_t i = 0; i < Successors(m); ++i) {
            RegionNode* s = Successor(m, i);
            if (s->absorbed) continue;
            if (s->latch == m) s->latch = r;
            Replace(&s->predecessors, m, r);
            if (!AppendUnique(&r->successors, s)) return kStatusOutOfMemory;
        }
    }
    RegionNode* first = candidates.Begin()->value;
    r->loopDepth = first->loopDepth;
    if (kind >= kRegionSelfLoop && kind <= kRegionEndlessLoop && r->loopDepth != 0) --r->loopDepth;
    RegionNode* target = nullptr;
    RegionNode* latch = nullptr;
    for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next) {
        if (c->value->breakTarget != nullptr) target = c->value->breakTarget;
        if (c->value->latch != nullptr) latch = c->value->latch;
    }
    if (target != nullptr) {
        for (auto* c = candidates.Begin(); c != candidates.End(); c = c->next)
            if (c->value->breakTarget != nullptr) Replace(&target->breakSources, c->value, r);
        r->breakTarget = target;
    }
    r->latch = latch;
    return kStatusOk;
}

CompilerStatus Reducer::Reduce() {
    slots.Reset(a->nodes.count);
    slotOf.assign(a->nextNodeId, 0);
    for (uint32_t i = 0; i < a->nodes.count; ++i) slotOf[a->nodes.data[i]->id] = i;
    const CompilerStatus status = ReducePasses();
    CompactNodes();
    return status;
}

CompilerStatus Reducer::ReducePasses() {
    bool created = true;
    while (created) {
        created = false;
        if (slots.live < 2) {
            a->fullyReduced = 1;
            return kStatusOk;
        }
        CompilerStatus status = kStatusOk;
        uint32_t j = 0;
        while (StatusSucceeded(status) && slots.live > 1 && j < slots.live) {
            RegionNode* n = NodeAt(j);
            bool failed = false;
            uint32_t kind = TryAcyclic(n, &failed);
            if (failed) return kStatusOutOfMemory;
            if (kind != kRegionLeaf) {
                status = CreateRegion(kind);
                created = true;
            } else {
                if (n->latch != nullptr) {
                    status = CollectLoopBody(n, false);
                    if (StatusSucceeded(status)) {
                        kind = TryLoop();
                        if (kind != kRegionLeaf) {
                            status = CreateRegion(kind);
                            created = true;
                        }
                    }
                }
                ++j;
            }
            ClearCandidates();
        }
        if (!StatusSucceeded(status)) return status;
    }
    a->fullyReduced = 0;
    return kStatusOk;
}

}  // namespace

void RegionNode::ClearDataFlowSets() {
    liveInRegular.Resize(0);
    liveInExtra.Resize(0);
    liveOutRegular.Resize(0);
    liveOutExtra.Resize(0);
}

void RegionNode::CopyLiveInFromEntryChild() {
    RegionNode* first = FirstChild();
    if (first == nullptr || first == this) return;
    liveInRegular.CopyFrom(first->liveInRegular);
    liveInExtra.CopyFrom(first->liveInExtra);
}

RegionAnalysis::~RegionAnalysis() {
    for (auto* n = allNodes.Begin(); n != allNodes.End(); n = n->next) {
        RegionNode* node = n->value;
        if (--node->referenceCount == 0) delete node;
    }
}

CompilerStatus RegionAnalysis::Build(ControlFlowGraph* graph) {
    nextNodeId = 0;
    fullyReduced = 0;
    if (graph == nullptr) return kStatusFailed;
    for (uint32_t i = 0; i < graph->BlockCount(); ++i) {
        IRBlock* block = graph->Block(i);
        if (block == nullptr) return kStatusFailed;
        if (block->forwardOrder == UINT32_MAX || block->backwardOrder == UINT32_MAX)
            return kStatusOk;
    }
    Reducer reducer(this);
    CompilerStatus status = reducer.BuildInitialGraph(graph);
    if (StatusSucceeded(status)) status = reducer.ComputeLoopDepths();
    if (!StatusSucceeded(status)) return status;
    reducer.DropSameDepthBreaks();
    return reducer.Reduce();
}

CompilerStatus CreateRegionAnalysis(RegionAnalysis** holder) {
    RegionAnalysis* analysis = new (std::nothrow) RegionAnalysis();
    if (analysis == nullptr) {
        *holder = nullptr;
        return 6;
    }
    analysis->referenceCount = 1;
    *holder = analysis;
    return analysis->Initialise();
}

void ReleaseRegionAnalysis(RegionAnalysis** holder) {
    RegionAnalysis* analysis = *holder;
    *holder = nullptr;
    if (analysis != nullptr && --analysis->referenceCount == 0) delete analysis;
}

RegionAnalysis* GraphRegions(ControlFlowGraph* graph) {
    return static_cast<RegionAnalysis*>(graph->regionAnalysis);
}

CompilerStatus InitialiseGraphRegions(ControlFlowGraph* graph) {
    ReleaseGraphRegions(graph);
    RegionAnalysis* analysis = nullptr;
    const CompilerStatus status = CreateRegionAnalysis(&analysis);
    graph->regionAnalysis = analysis;
    return status;
}

CompilerStatus BuildGraphRegions(ControlFlowGraph* graph) {
    RegionAnalysis* analysis = GraphRegions(graph);
    if (analysis == nullptr) return kStatusFailed;
    return analysis->Build(graph);
}

CompilerStatus RebuildGraphRegions(ControlFlowGraph* graph) {
    const CompilerStatus created = InitialiseGraphRegions(graph);
    if (!StatusSucceeded(created)) return created & ~1u;
    return BuildGraphRegions(graph);
}

void ReleaseGraphRegions(ControlFlowGraph* graph) {
    RegionAnalysis* analysis = GraphRegions(graph);
    graph->regionAnalysis = nullptr;
    ReleaseRegionAnalysis(&analysis);
}
