// Liveness along the region tree of a one-function program: children are
// walked from the last to the first with the union of their followers'
// live-in as live-out, outermost loops are swept until nothing changes.
#include <algorithm>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/region/region_analysis.h"

namespace {

bool IsLoopKind(uint32_t kind) {
    return kind >= kRegionSelfLoop && kind <= kRegionEndlessLoop;
}

// Steps backwards through a region's children and builds each child's
// follower list from the parent's.
class ChildIterator {
  public:
    ChildIterator(RegionNode* region, const RegionNodeList* parentFollowers)
        : region(region), followers(parentFollowers), node(region->children.sentinel.previous) {}

    // False when the children are exhausted; *ok is cleared when a list node
    // cannot be had.
    bool Next(RegionNode** child, RegionNodeList* list, bool* ok) {
        if (node == region->children.End()) return false;
        RegionNode* c = node->value;
        *child = c;
        const bool first = node == region->children.sentinel.next;
        const bool last = node == region->children.sentinel.previous;
        auto* nextNode = node->next;
        const auto push = [&](RegionNode* r) { *ok = list->PushBack(r) != nullptr && *ok; };
        const auto parents = [&] {
            for (auto* f = followers->Begin(); f != followers->End(); f = f->next) push(f->value);
        };
        const uint32_t kind = region->kind;
        if (IsLoopKind(kind)) {
            if (c->leavesLoop) parents();
            push(last ? region->children.sentinel.next->value : nextNode->value);
        } else if (kind == kRegionSequence) {
            if (last)
                parents();
            else
                push(nextNode->value);
        } else if (kind == kRegionIfThen) {
            parents();
            if (first && !last) push(nextNode->value);
        } else {
            if (first) {
                for (auto* o = node->next; o != region->children.End(); o = o->next) push(o->value);
            } else {
                parents();
            }
        }
        node = node->previous;
        return true;
    }

  private:
    RegionNode* region;
    const RegionNodeList* followers;
    PooledList<RegionNode*>::Node* node;
};

}  // namespace

void DataFlowAnalysisPass::ResetRegionTree(RegionNode* root) {
    if (root == nullptr) return;
    // Depth-first, the root first, then each child's subtree in child order.
    PooledList<RegionNode*> work;
    work.PushBack(root);
    while (work.count != 0) {
        RegionNode* r = work.PopBack();
        r->liveOutComputed = 0;
        r->visitCount = 0;
        r->ClearDataFlowSets();
        for (auto* c = r->children.sentinel.previous; c != r->children.End(); c = c->previous)
            work.PushBack(c->value);
    }
}

bool DataFlowAnalysisPass::UpdateRegionLiveOut(RegionNode* region, RegionNodeList* followers,
                                               RegionWalkContext* context) {
    // The union takes the size of the largest computed follower's set (none
    // computed: empty).
    uint32_t regularSize = 0, extraSize = 0;
    for (auto* f = followers->Begin(); f != followers->End(); f = f->next) {
        if (!f->value->liveOutComputed) continue;
        regularSize = std::max(regularSize, f->value->liveInRegular.Size());
        extraSize = std::max(extraSize, f->value->liveInExtra.Size());
    }
    // Sets of inline size need no heap storage; larger ones reuse the walk's.
    BitSet inlineRegular, inlineExtra;
    BitSet& regular = regularSize > BitSet::kInlineBits ? *context->unionRegular : inlineRegular;
    BitSet& extra = extraSize > BitSet::kInlineBits ? *context->unionExtra : inlineExtra;
    regular.Resize(regularSize);
    extra.Resize(extraSize);
    regular.ClearAll();
    extra.ClearAll();
    for (auto* f = followers->Begin(); f != followers->End(); f = f->next) {
        if (!f->value->liveOutComputed) continue;
        regular.UnionWith(f->value->liveInRegular);
        extra.UnionWith(f->value->liveInExtra);
    }
    if (region->liveOutComputed) {
        if (followers->count == 0) return false;
        if (regular.Equals(region->liveOutRegular) && extra.Equals(region->liveOutExtra))
            return false;
    }
    region->liveOutComputed = 1;
    region->liveOutRegular.CopyFrom(regular);
    region->liveOutExtra.CopyFrom(extra);
    if (followers->count == 0) {
        region->liveOutRegular.Resize(context->registerCount);
        region->liveOutExtra.Resize(context->registerCount);
    }
    return true;
}

CompilerStatus DataFlowAnalysisPass::WalkRegion(RegionNode* region, uint32_t loopDepth,
                                                bool descend, bool* changed,
                                                RegionNodeList* followers, bool force,
                                                RegionWalkContext* context) {
    *changed = false;
    if (region->isLeaf) {
        IRBlock* block = region->block;
        bool sweep = false;
        bool programChanged = false;
        // A failed transfer is reported: a set left too small would give a
        // liveness that misses registers.
        const CompilerStatus status = TransferBlockLiveness(
            context->graph, block, context->w, context->x, context->linkedLiveIn, true,
            block == context->graph->exit, &sweep, &programChanged);
        region->liveInRegular.CopyFrom(LiveInRegular(block));
        region->liveInExtra.CopyFrom(LiveInExtra(block));
        return status;
    }
    RegionNodeList list;
    bool ok = true;
    if (!IsLoopKind(region->kind)) {
        if (region->kind > kRegionMultiWay) return kStatusOk;
        ChildIterator children(region, followers);
        RegionNode* child;
        while (children.Next(&child, &list, &ok)) {
            const bool childChanged = UpdateRegionLiveOut(child, &list, context);
            *changed = *changed || childChanged;
            if (descend || childChanged || force) {
                bool inner = false;
                const CompilerStatus status =
                    WalkRegion(child, loopDepth, descend, &inner, &list, force, context);
                if (!StatusSucceeded(status)) return status;
                *changed = *changed || inner;
            }
            list.Clear();
        }
        region->CopyLiveInFromEntryChild();
        return ok ? kStatusOk : kStatusOutOfMemory;
    }
    const bool outermost = loopDepth == 0;
    bool closing = false;
    for (;;) {
        *changed = false;
        bool exitSeen = false;
        bool anyExit = false;
        ChildIterator children(region, followers);
        RegionNode* child;
        while (children.Next(&child, &list, &ok)) {
            anyExit = anyExit || child->leavesLoop;
            if (!exitSeen) exitSeen = child->leavesLoop != 0;
            if (region->visitCount != 0 || exitSeen) {
                const bool childChanged = UpdateRegionLiveOut(child, &list, context);
                *changed = *changed || childChanged;
                bool inner = false;
                CompilerStatus status = kStatusOk;
                if (closing || (descend && !outermost)) {
                    status = WalkRegion(child, loopDepth + 1, true, &inner, &list,
                                        force || outermost, context);
                } else if (childChanged || force || outermost) {
                    status = WalkRegion(child, loopDepth + 1, false, &inner, &list,
                                        force || outermost, context);
                }
                if (!StatusSucceeded(status)) return status;
                *changed = *changed || inner;
            }
            list.Clear();
        }
        region->CopyLiveInFromEntryChild();
        ++region->visitCount;
        if (!anyExit || closing || !outermost) break;
        closing = !*changed;
    }
    return ok ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus DataFlowAnalysisPass::WalkFunctionRegions(RegionNode* root, BitSet* w, BitSet* x,
                                                         uint32_t registerCount,
                                                         bool linkedLiveIn, bool kindZero,
                                                         bool* programChanged,
                                                         ControlFlowGraph* graph) {
    if (root->isLeaf) {
        bool sweep = false;
        IRBlock* block = root->block;
        const CompilerStatus status =
            TransferBlockLiveness(graph, block, w, x, linkedLiveIn, kindZero,
                                  block == graph->exit, &sweep, programChanged);
        root->liveInRegular.CopyFrom(LiveInRegular(block));
        root->liveInExtra.CopyFrom(LiveInExtra(block));
        return status;
    }
    BitSet unionRegular, unionExtra;
    RegionWalkContext context{w, x, registerCount, linkedLiveIn, graph, &unionRegular, &unionExtra};
    RegionNodeList followers;
    bool changed = false;
    return WalkRegion(root, 0, true, &changed, &followers, false, &context);
}

CompilerStatus DataFlowAnalysisPass::ComputeLivenessByRegions(uint32_t registerCount,
                                                              bool linkedLiveIn) {
    BitSet& extraSources = ExtraSourceRegisters(program);
    extraSources.Resize(registerCount);
    if (extraSources.Size() != registerCount) return kStatusOutOfMemory;
    extraSources.ClearAll();
    BitSet w, x;
    w.Resize(registerCount);
    x.Resize(registerCount);
    if (w.Size() != registerCount || x.Size() != registerCount) return kStatusOutOfMemory;
    const uint32_t count = program->FunctionCount();
    for (uint32_t i = 0; i < count; ++i)
        if (IRFunction* f = program->Function(i)) ResetLivenessSets(f);
    bool programChanged = true;
    while (programChanged) {
        programChanged = false;
        for (uint32_t i = 0; i < count; ++i) {
            IRFunction* f = program->Function(i);
            if (f == nullptr) continue;
            ControlFlowGraph* graph = f->graph;
            RegionAnalysis* analysis = graph == nullptr ? nullptr : GraphRegions(graph);
            RegionNode* root = analysis == nullptr ? nullptr : analysis->Root();
            // Only a fully reduced tree covers every block.
            if (root == nullptr || !analysis->fullyReduced) return kStatusFailed;
            ResetRegionTree(root);
            const CompilerStatus status = WalkFunctionRegions(
                root, &w, &x, registerCount, linkedLiveIn, f->IsMainFunction(), &programChanged,
                graph);
            if (!StatusSucceeded(status)) return status;
            if (!linkedLiveIn) continue;
            for (uint32_t b = graph->BlockCount(); b-- > 0;) {
                IRBlock* block = graph->Block(b);
                BitSet& linked = LinkedLiveIn(block);
                linked.ClearAll();
                PointerArray<IRBlock*>& others = LinkedBlocks(block);
                for (uint32_t k = others.count; k-- > 0;)
                    linked.UnionWith(LiveInRegular(others.data[k]));
            }
        }
    }
    return kStatusOk;
}
