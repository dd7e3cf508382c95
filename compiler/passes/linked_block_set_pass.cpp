#include "compiler/passes/linked_block_set_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pass_fields.h"

namespace {

// x dominates or is y: y's immediate-dominator chain reaches x.
bool DominatesOrIs(const IRBlock* x, const IRBlock* y) {
    for (const IRBlock* b = y; b != nullptr; b = b->immediateDominator) {
        if (b == x) return true;
        if (b->immediateDominator == b) break;
    }
    return false;
}

}  // namespace

CompilerStatus LinkedBlockSetPass::Run() {
    for (uint32_t i = FunctionCount(); i-- > 0;) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(i, &graph) || graph == nullptr) continue;
        for (uint32_t b = graph->BlockCount(); b-- > 0;) {
            const CompilerStatus status = LinkBlock(graph->Block(b), graph->exit);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus LinkedBlockSetPass::LinkBlock(IRBlock* block, IRBlock* exit) {
    IRBlock* parent = block->immediateDominator;
    if (parent == block) return kStatusOk;
    CompilerStatus status = kStatusOk;
    if (parent != nullptr && parent->loopDepth < block->loopDepth) {
        ChunkedPointerStack<IRBlock> stack;
        if (!stack.Push(block)) return kStatusOutOfMemory;
        IRBlock* target = nullptr;
        while (target == nullptr && !stack.Empty()) {
            IRBlock* r = stack.Pop();
            for (uint32_t k = 0; k < r->dominatorChildren.count; ++k) {
                IRBlock* child = r->dominatorChildren.data[k];
                if (child->loopDepth < block->loopDepth) {
                    target = child;
                    break;
                }
                if (!stack.Push(child)) return kStatusOutOfMemory;
            }
        }
        if (target != nullptr) {
            while (!stack.Empty()) stack.Pop();
            if (!stack.Push(block)) return kStatusOutOfMemory;
            while (!stack.Empty()) {
                IRBlock* r = stack.Pop();
                if (RegionWord(r) != 0) {
                    status = r->AddAssociatedBlock(target);
                    if (!StatusSucceeded(status)) return kStatusOutOfMemory;
                }
                for (uint32_t k = 0; k < r->dominatorChildren.count; ++k) {
                    IRBlock* child = r->dominatorChildren.data[k];
                    if (child->loopDepth == block->loopDepth && !stack.Push(child))
                        return kStatusOutOfMemory;
                }
            }
        }
    }
    IRBlock* q = block;
    for (IRBlock* p = parent; p != nullptr && StatusSucceeded(status);) {
        for (uint32_t k = p->dominatorChildren.count; k-- > 0;) {
            IRBlock* c = p->dominatorChildren.data[k];
            if (c == q || (RegionWord(q) == 0 && RegionWord(c) == 0)) continue;
            status = block->AddAssociatedBlock(c);
            if (!StatusSucceeded(status)) return kStatusOutOfMemory;
        }
        if (exit != nullptr && DominatesOrIs(p, exit)) return status;
        if (p->immediateDominator == p) break;
        q = p;
        p = p->immediateDominator;
    }
    return status;
}

CompilerStatus CreateLinkedBlockSetPass(IRProgram* program, LinkedBlockSetPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseLinkedBlockSetPass(LinkedBlockSetPass** holder) {
    ReleaseBackEndPass(holder);
}
