#include "compiler/backend/control_flow_graph.h"

#include <new>

#include "compiler/backend/ir_program.h"
#include "compiler/backend/segmented_stack.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/native/pooled_list.h"

using namespace ir_flow;

namespace {

bool IsMerge(const IRInstruction* i) {
    return i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB;
}

bool IsLoopEnd(uint32_t opcode) {
    return opcode == kEndLoop || opcode == kEndLoopB;
}

// Whether control passes on to a following label block.
bool FallsThrough(uint32_t opcode) {
    return !(opcode == kElse || opcode == kEndLoop || opcode == 56 || opcode == 58);
}

uint32_t TargetCount(uint32_t opcode) {
    switch (opcode) {
        case kIf:
        case kElse:
        case kEndLoop:
        case kEndLoopB:
        case 56:
        case 57:
        case 58:
        case 59:
        case kJump:
        case kExtendedC:
            return 1;
        case kExtendedA:
        case kExtendedB:
            return 2;
        default:
            return 0;
    }
}

uint32_t TargetLabel(IRInstruction* i, uint32_t k) {
    const uint32_t opcode = i->opcode;
    uint32_t source = 0;
    if ((opcode >= kExitFirst && opcode <= kExitLast) || opcode == kJump) source = 1;
    if (opcode == kExtendedA || opcode == kExtendedB) source = k;
    return source < i->AllSourceCount() ? i->Source(source).value : 0;
}

bool HasModifierBits(IRInstruction* i) {
    for (uint32_t k = 0; k < i->AllSourceCount(); ++k) {
        if (i->sources[k].flags & 0xC0) return true;
    }
    for (uint32_t k = 0; k < i->AllDestinationCount(); ++k) {
        if (i->destinations[k].flags & 0xC0) return true;
    }
    return false;
}

IRInstruction* LastInstruction(IRBlock* block) {
    return block->InstructionCount() == 0 ? nullptr : block->End()->previous->instruction;
}

CompilerStatus AddEdge(IRBlock* from, IRBlock* to) {
    if (!StatusSucceeded(to->AddPredecessor(from))) return kStatusOutOfMemory;
    return from->AddSuccessor(to);
}

// State of one build.
struct Builder {
    Builder(ControlFlowGraph* graph, IRInstructionStream* stream, IRUseDefTable* table,
            bool resolveLabels, bool elseWithoutFallThrough)
        : graph(graph),
          stream(stream),
          table(table),
          resolveLabels(resolveLabels),
          elseWithoutFallThrough(elseWithoutFallThrough) {}

    ControlFlowGraph* graph;
    IRInstructionStream* stream;
    IRUseDefTable* table;
    bool resolveLabels;
    bool elseWithoutFallThrough;
    IRBlock* current = nullptr;
    uint32_t conditionalDepth = 0;
    uint32_t innerDepth = 0;
    uint32_t loopDepth = 0;
    SegmentedStack<IRBlock*> blockStack;
    SegmentedStack<uint32_t> loopStack;
    PointerArray<IRBlock*> labels;
    PooledList<IRBlock*> pending;

    CompilerStatus Open(IRBlock* previous) {
        return graph->OpenBlockAfter(previous, table, innerDepth, conditionalDepth, loopDepth,
                                     &current);
    }

    // Moves the ordinary instructions from first up to (not including) stop
    // into the current block.
    CompilerStatus MoveRun(IRPosition first, IRPosition stop) {
        while (first != stop) {
            IRPosition next = first->next;
            IRInstruction* instruction = stream->Unlink(first);
            const CompilerStatus status = current->AppendInstruction(instruction);
            if (!StatusSucceeded(status)) return status;
            first = next;
        }
        return kStatusOk;
    }

    CompilerStatus HandleControlFlow(IRInstruction* i) {
        const CompilerStatus appended = current->AppendInstruction(i);
        if (!StatusSucceeded(appended)) return appended;
        if (TargetCount(i->opcode) != 0 && resolveLabels && pending.PushBack(current) == nullptr) {
            return kStatusOutOfMemory;
        }
        switch (i->opcode) {
            case kIf:
                ++conditionalDepth;
                ++innerDepth;
                if (!blockStack.Push(current)) return kStatusOutOfMemory;
                return Open(current);
            case kElse: {
                if (blockStack.Empty()) return kStatusFailed;
                IRBlock* begin = blockStack.Pop();
                IRBlock* thenEnd = current;
                if (!blockStack.Push(thenEnd)) return kStatusOutOfMemory;
                const CompilerStatus status = Open(begin);
                if (!StatusSucceeded(status) || elseWithoutFallThrough) return status;
                return AddEdge(thenEnd, current);
            }
            case kEndIf:
                if (blockStack.Empty() || conditionalDepth == 0) return kStatusFailed;
                --conditionalDepth;
                if (innerDepth != 0) --innerDepth;
                current->conditionalDepth = conditionalDepth;
                current->innerConditionalDepth = innerDepth;
                blockStack.Pop();
                return kStatusOk;
            case kLoop:
                if (!loopStack.Push(conditionalDepth)) return kStatusOutOfMemory;
                innerDepth = 0;
                ++loopDepth;
                graph->hasLoops = 1;
                current->loopHeader = 1;
                return kStatusOk;
            case kEndLoop:
            case kEndLoopB:
                if (loopStack.Empty() || loopDepth == 0) return kStatusFailed;
                current->loopEnd = 1;
                loopStack.Pop();
                innerDepth = loopStack.Empty() ? 0 : conditionalDepth - loopStack.Top();
                --loopDepth;
                return kStatusOk;
            case 56:
            case 57:
            case 58:
            case 59:
            case kExitPlain:
            case kJump:
            case kExtendedA:
            case kExtendedB:
            case kExtendedC:
                if (i->opcode >= kExtendedA) graph->extendedControlFlow = 1;
                return Open(current);
            default:
                return kStatusFailed;
        }
    }

    CompilerStatus PlaceLabel(IRInstruction* label, IRPosition node) {
        IRInstruction* last = LastInstruction(current);
        if (last != nullptr) {
            IRPosition back = node->previous;
            if (back != stream->End()) back = back->previous;
            const bool afterLoopEnd = back != stream->End() && IsLoopEnd(back->instruction->opcode);
            if (last->kindId != 32 || afterLoopEnd) {
                const bool edge =
                    !(last->IsControlFlowInstruction() && !FallsThrough(last->opcode));
                IRBlock* previous = current;
                const CompilerStatus status = Open(edge ? previous : nullptr);
                if (!StatusSucceeded(status)) return status;
            }
        }
        const uint32_t id = label->sourceCount != 0 ? label->Source(0).value : 0;
        if (id >= labels.count) labels.Resize(id + 1);
        if (id >= labels.count) return kStatusOutOfMemory;
        labels.data[id] = current;
        return current->AppendInstruction(label);
    }

    CompilerStatus ResolveLabels() {
        PooledList<IRInstruction*> jumps;
        PooledList<IRBlock*> jumpBlocks;
        // The most recently added pending block first.
        while (pending.count != 0) {
            IRBlock* block = pending.PopBack();
            IRInstruction* last = LastInstruction(block);
            if (last == nullptr) return kStatusFailed;
            if (last->opcode == kJump) {
                if (jumps.InsertBefore(jumps.Begin(), last) == nullptr ||
                    jumpBlocks.InsertBefore(jumpBlocks.Begin(), block) == nullptr) {
                    return kStatusOutOfMemory;
                }
                continue;
            }
            for (uint32_t k = 0; k < TargetCount(last->opcode); ++k) {
                const uint32_t label = TargetLabel(last, k);
                IRBlock* target = label < labels.count ? labels.data[label] : nullptr;
                if (target == nullptr) return kStatusFailed;
                if (target->HasPredecessor(block)) continue;
                const CompilerStatus status = AddEdge(block, target);
                if (!StatusSucceeded(status)) return status;
            }
        }
        if (jumps.count == 0) return kStatusOk;
        // The jump found first is at the back of the lists.
        const uint32_t l = TargetLabel(jumps.End()->previous->value, 0);
        IRBlock* lBlock = l < labels.count ? labels.data[l] : nullptr;
        auto jumpNode = jumps.End()->previous->previous;
        auto blockNode = jumpBlocks.End()->previous->previous;
        for (; jumpNode != jumps.End();
             jumpNode = jumpNode->previous, blockNode = blockNode->previous) {
            IRInstruction* jump = jumpNode->value;
            IRBlock* block = blockNode->value;
            if (lBlock != nullptr && !lBlock->HasPredecessor(block)) {
                const CompilerStatus status = AddEdge(block, lBlock);
                if (!StatusSucceeded(status)) return status;
            }
            const uint32_t own = TargetLabel(jump, 0);
            IRBlock* ownBlock = own < labels.count ? labels.data[own] : nullptr;
            if (ownBlock != nullptr && ownBlock->predecessors.count == 0) {
                const CompilerStatus status = AddEdge(block, ownBlock);
                if (!StatusSucceeded(status)) return status;
            }
            jump->SetSourceImmediate(1, l, nullptr);
        }
        return kStatusOk;
    }
};

}  // namespace

CompilerStatus CreateControlFlowGraph(IRArena* arena, BackendContext* context, IRFunction* function,
                                      ControlFlowGraph** out, CompilerPlatformRecord platform) {
    *out = nullptr;
    auto* graph = new (std::nothrow) ControlFlowGraph();
    if (graph == nullptr) return kStatusOutOfMemory;
    graph->arena = arena;
    graph->backendContext = context;
    graph->function = function;
    graph->platform = platform;
    graph->referenceCount = 1;
    const CompilerStatus status = graph->Init();
    if (!StatusSucceeded(status)) {
        ReleaseControlFlowGraph(&graph);
        return status;
    }
    *out = graph;
    return kStatusOk;
}

void ReleaseControlFlowGraph(ControlFlowGraph** graph) {
    ControlFlowGraph* held = *graph;
    *graph = nullptr;
    if (held != nullptr && --held->referenceCount == 0) delete held;
}

ControlFlowGraph::~ControlFlowGraph() {
    // The graph holds the analysis's only reference.
    delete regionAnalysis;
    regionAnalysis = nullptr;
    if (ownsBlocks) {
        for (uint32_t i = 0; i < blocks.count; ++i) ReleaseIRBlock(&blocks.data[i]);
    }
}

CompilerStatus ControlFlowGraph::OpenBlockAfter(IRBlock* previous, IRUseDefTable* table,
                                                uint32_t innerDepth, uint32_t conditionalDepth,
                                                uint32_t loopDepth, IRBlock** out) {
    IRBlock* block = nullptr;
    CompilerStatus status = CreateIRBlock(arena, backendContext, blocks.count, innerDepth,
                                          conditionalDepth, loopDepth, platform, table, &block);
    if (!StatusSucceeded(status)) return kStatusOutOfMemory;
    if (!StatusSucceeded(IRBlock::Append(&blocks, block))) {
        ReleaseIRBlock(&block);
        return kStatusOutOfMemory;
    }
    if (previous != nullptr) {
        status = AddEdge(previous, block);
        if (!StatusSucceeded(status)) return status;
    }
    *out = block;
    return kStatusOk;
}

CompilerStatus ControlFlowGraph::Build(IRInstructionStream* stream, IRUseDefTable* table,
                                       bool resolveLabels, bool elseWithoutFallThrough,
                                       uint32_t endLabel, bool mainFunction) {
    Builder b(this, stream, table, resolveLabels, elseWithoutFallThrough);
    bool callExpanded = false;
    CompilerStatus status = b.Open(nullptr);
    if (!StatusSucceeded(status)) return status;
    entry = b.current;
    IRPosition runStart = stream->Begin();
    for (IRPosition node = stream->Begin(); node != stream->End();) {
        IRInstruction* i = node->instruction;
        IRPosition next = node->next;
        if (i->IsOpcodeGroup12()) group12 = 1;
        if (i->IsOpcodeGroup13()) b.current->group13 = 1;
        if (HasModifierBits(i)) operandModifiers = 1;
        const bool control = i->IsControlFlowInstruction();
        const bool call = i->IsBranchOpcode85To86();
        const bool label = i->kindId == 32;
        const bool own = i->IsOpcodeGroup24() || i->IsOpcodeGroup21();
        if (!control && !call && !label && !own) {
            if (IsMerge(i) &&
                b.current->merges.InsertBefore(b.current->merges.Begin(), i) == nullptr) {
                return kStatusOutOfMemory;
            }
            node = next;
            continue;
        }
        status = b.MoveRun(runStart, node);
        if (!StatusSucceeded(status)) return status;
        runStart = next;
        if (control) {
            status = b.HandleControlFlow(i);
        } else if (call) {
            status = ExpandMultiTargetCall(i, node, function != nullptr ? function->program : nullptr,
                                           &b.current, b.conditionalDepth, b.loopDepth,
                                           b.innerDepth);
            callExpanded = true;
        } else if (label) {
            status = b.PlaceLabel(i, node);
        } else {
            if (b.current->InstructionCount() != 0) status = b.Open(b.current);
            if (StatusSucceeded(status)) status = b.current->AppendInstruction(i);
            if (StatusSucceeded(status)) status = b.Open(b.current);
        }
        if (!StatusSucceeded(status)) return status;
        if (b.current == nullptr) return kStatusFailed;
        node = next;
    }
    status = b.MoveRun(runStart, stream->End());
    if (!StatusSucceeded(status)) return status;
    exit = b.current;
    if (resolveLabels) {
        status = b.ResolveLabels();
        if (!StatusSucceeded(status)) return status;
    }
    if (mainFunction && callExpanded) {
        // Jumps to the translator's end label leave through the exit block.
        for (uint32_t k = 0; k < blocks.count; ++k) {
            IRBlock* block = blocks.data[k];
            IRInstruction* last = LastInstruction(block);
            if (last == nullptr || last->opcode != kJump || TargetLabel(last, 0) != endLabel ||
                exit->HasPredecessor(block)) {
                continue;
            }
            status = AddEdge(block, exit);
            if (!StatusSucceeded(status)) return status;
        }
    }
    BitSet visited;
    visited.Resize(blocks.count);
    if (visited.Size() != blocks.count) return kStatusOutOfMemory;
    status = ComputeForwardOrder(&visited);
    if (!StatusSucceeded(status)) return status;
    visited.Resize(0);
    visited.Resize(blocks.count);
    return ComputeBackwardOrder(&visited);
}

IRBlock* ControlFlowGraph::FindBlockById(uint32_t id) const {
    if (id < blocks.count && blocks.data[id] != nullptr && blocks.data[id]->id == id)
        return blocks.data[id];
    for (uint32_t i = blocks.count; i-- > 0;) {
        if (blocks.data[i] != nullptr && blocks.data[i]->id == id) return blocks.data[i];
    }
    return nullptr;
}

namespace {

// Moves the instructions from position on into a new block placed right
// after block, which hands it its successors.
CompilerStatus SplitBlock(ControlFlowGraph* g, IRUseDefTable* table, uint32_t index,
                          IRPosition position, int32_t loopDelta, IRBlock** out) {
    IRBlock* block = g->blocks.data[index];
    IRBlock* fresh = nullptr;
    // A loop end in a block already outside every loop keeps depth 0.
    const uint32_t loopDepth =
        loopDelta < 0 && block->loopDepth == 0 ? 0 : block->loopDepth + loopDelta;
    CompilerStatus status =
        CreateIRBlock(g->arena, g->backendContext, g->blocks.count, block->innerConditionalDepth,
                      block->conditionalDepth, loopDepth, g->platform, table, &fresh);
    if (!StatusSucceeded(status)) return kStatusOutOfMemory;
    status = g->InsertBlockAt(g->exit == block, fresh, index + 1);
    if (!StatusSucceeded(status)) return status;
    status = fresh->SpliceTailFrom(block, position);
    if (StatusSucceeded(status)) status = fresh->TakeOverSuccessors(block);
    *out = fresh;
    return status;
}

}  // namespace

CompilerStatus ControlFlowGraph::RebuildBlocks(IRUseDefTable* table) {
    PointerArray<IRBlock*> labels;
    PooledList<IRBlock*> pending;
    CompilerStatus status = kStatusOk;
    for (uint32_t b = blocks.count; b-- > 0 && StatusSucceeded(status);) {
        // A block split off is visited next: the scan continues in it.
        for (uint32_t index = b; index < blocks.count && StatusSucceeded(status);) {
            IRBlock* block = blocks.data[index];
            IRBlock* next = nullptr;
            for (IRPosition node = block->Begin(); node != block->End() && next == nullptr;
                 node = node->next) {
                IRInstruction* i = node->instruction;
                if (i->kindId == 32) {
                    if (node != block->Begin()) {
                        IRInstruction* before = node->previous->instruction;
                        IRPosition twoBack = node->previous->previous;
                        const bool afterLoopEnd =
                            twoBack != block->End() &&
                            twoBack->instruction->IsControlFlowInstruction() &&
                            IsLoopEnd(twoBack->instruction->opcode);
                        if (before->kindId != 32 || afterLoopEnd) {
                            int32_t delta = 0;
                            if (before->IsControlFlowInstruction() && IsLoopEnd(before->opcode))
                                delta = -1;
                            if (before->IsControlFlowInstruction() && before->opcode == kLoop)
                                delta = 1;
                            status = SplitBlock(this, table, index, node, delta, &next);
                            break;
                        }
                    }
                    const uint32_t id = i->sourceCount != 0 ? i->Source(0).value : 0;
                    if (id >= labels.count) labels.Resize(id + 1);
                    if (id >= labels.count) {
                        status = kStatusOutOfMemory;
                        break;
                    }
                    labels.data[id] = block;
                    continue;
                }
                if (!i->IsControlFlowInstruction()) continue;
                const bool last = node->next == block->End();
                if (last) {
                    if (i->opcode == kLoop) {
                        hasLoops = 1;
                        block->loopHeader = 1;
                    }
                    if (TargetCount(i->opcode) != 0 && pending.PushBack(block) == nullptr)
                        status = kStatusOutOfMemory;
                    continue;
                }
                if (TargetCount(i->opcode) != 0 && pending.PushBack(block) == nullptr) {
                    status = kStatusOutOfMemory;
                    break;
                }
                switch (i->opcode) {
                    case kIf:
                        status = SplitBlock(this, table, index, node->next, 0, &next);
                        break;
                    case kEndIf:
                        break;
                    case kLoop:
                        hasLoops = 1;
                        if (TargetCount(i->opcode) != 0) {
                            status = SplitBlock(this, table, index, node->next, 1, &next);
                            if (next != nullptr) next->loopHeader = 1;
                        } else {
                            block->loopHeader = 1;
                        }
                        break;
                    case kEndLoop:
                    case kEndLoopB:
                        block->loopEnd = 1;
                        break;
                    default:
                        status = kStatusFailed;
                        break;
                }
                if (!StatusSucceeded(status)) break;
            }
            if (next == nullptr) break;
            ++index;
        }
    }
    while (StatusSucceeded(status) && pending.count != 0) {
        IRBlock* block = pending.PopBack();
        IRInstruction* last = LastInstruction(block);
        for (uint32_t k = 0;
             last != nullptr && k < TargetCount(last->opcode) && StatusSucceeded(status); ++k) {
            const uint32_t label = TargetLabel(last, k);
            IRBlock* target = label < labels.count ? labels.data[label] : nullptr;
            if (target == nullptr) {
                status = kStatusFailed;
            } else if (!target->HasPredecessor(block)) {
                status = AddEdge(block, target);
            }
        }
    }
    if (!StatusSucceeded(status)) return status;
    BitSet visited;
    visited.Resize(blocks.count);
    status = ComputeForwardOrder(&visited);
    if (!StatusSucceeded(status)) return status;
    visited.Resize(0);
    visited.Resize(blocks.count);
    return ComputeBackwardOrder(&visited);
}

namespace {

// The last control-flow instruction of a block, its first instruction not
// examined; null when there is none.
IRPosition LastControlFlow(IRBlock* block) {
    if (block->InstructionCount() < 2) return nullptr;
    for (IRPosition node = block->End()->previous; node != block->Begin(); node = node->previous) {
        if (node->instruction->IsControlFlowInstruction()) return node;
    }
    return nullptr;
}

}  // namespace

CompilerStatus ControlFlowGraph::ResolveForwardJumps() {
    if (!extendedControlFlow) return kStatusOk;
    for (uint32_t i = 0; i < blocks.count; ++i) {
        IRPosition node = LastControlFlow(blocks.data[i]);
        if (node == nullptr) continue;
        const uint32_t opcode = node->instruction->opcode;
        if (opcode < kExtendedA || opcode > kExtendedC) continue;
        const CompilerStatus status = PatchJumpTarget(i, node->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus ControlFlowGraph::PatchJumpTarget(uint32_t blockIndex, IRInstruction* jump) {
    for (uint32_t k = blockIndex + 1; k < blocks.count; ++k) {
        IRBlock* block = blocks.data[k];
        if (block->InstructionCount() < 2) continue;
        for (IRPosition node = block->End()->previous; node != block->Begin();
             node = node->previous) {
            IRInstruction* i = node->instruction;
            if (!i->IsControlFlowInstruction() || i->opcode != kExtendedC) continue;
            IRInstruction* label = node->previous->instruction;
            if (label->kindId != 32 || label->sourceCount == 0 || jump->AllSourceCount() == 0)
                return kStatusFailed;
            IROperand& target = jump->Source(0);
            target = label->Source(0);
            target.registerCount = 0;
            target.flags = static_cast<uint8_t>(
                (target.flags & ~(kOperandAbsolute | kOperandNegate)) | kOperandImmediate);
            return kStatusOk;
        }
    }
    return kStatusOk;
}

CompilerStatus ControlFlowGraph::InsertBlockAt(bool makeExit, IRBlock* block, uint32_t position) {
    const uint32_t n = blocks.count;
    if (position > n) position = n;
    blocks.Resize(n + 1);
    if (blocks.count != n + 1) {
        ReleaseIRBlock(&block);
        return kStatusOutOfMemory | kStatusFailed;
    }
    for (uint32_t i = n; i > position; --i) blocks.data[i] = blocks.data[i - 1];
    blocks.data[position] = block;
    if (makeExit) exit = block;
    return kStatusOk;
}

void ControlFlowGraph::FindLastKind6SecondDestination(uint32_t* value) {
    const uint32_t held = *value;
    for (uint32_t i = forwardOrder.size; i-- > 0;) {
        IRBlock* block = FindBlockById(forwardOrder.data[i]);
        if (block == nullptr) continue;
        uint32_t answer = held;
        block->FindKind6SecondDestination(&answer);
        if (answer != held) {
            *value = answer;
            return;
        }
    }
}

CompilerStatus DominatorTreePreorder(IRBlock* root, SegmentedStack<IRBlock*>* out) {
    if (root == nullptr) return kStatusOk;
    SegmentedStack<IRBlock*> blocks;
    SegmentedStack<uint32_t> next;
    if (!out->Push(root) || !blocks.Push(root) || !next.Push(root->dominatorChildren.count))
        return kStatusOutOfMemory;
    while (!blocks.Empty()) {
        IRBlock* block = blocks.Pop();
        uint32_t index = next.Pop();
        if (index == 0) continue;
        --index;
        IRBlock* child = block->dominatorChildren.data[index];
        if (!blocks.Push(block) || !next.Push(index)) return kStatusOutOfMemory;
        if (!out->Push(child) || !blocks.Push(child) ||
            !next.Push(child->dominatorChildren.count)) {
            return kStatusOutOfMemory;
        }
    }
    return kStatusOk;
}

namespace {

// Depth-first post-order numbering; forward walks successors from the roots
// without predecessors, backward walks predecessors from the roots without
// successors.
CompilerStatus NumberBlocks(ControlFlowGraph* g, BitSet* visited, bool forward) {
    UseDefArray<uint32_t>& order = forward ? g->forwardOrder : g->backwardOrder;
    order.size = 0;
    order.highWater = 0;
    SegmentedStack<IRBlock*> blockStack;
    SegmentedStack<uint32_t> indexStack;
    const uint32_t n = g->blocks.count;
    for (uint32_t step = 0; step < n; ++step) {
        IRBlock* root = g->blocks.data[forward ? n - 1 - step : step];
        if (root == nullptr) continue;
        const PointerArray<IRBlock*>& rootEdges = forward ? root->predecessors : root->successors;
        if (rootEdges.count != 0 || visited->TestBit(root->id)) continue;
        IRBlock* current = root;
        (forward ? current->forwardOrder : current->backwardOrder) = UINT32_MAX;
        uint32_t index = (forward ? current->successors : current->predecessors).count;
        visited->SetBit(current->id);
        for (;;) {
            PointerArray<IRBlock*>& edges = forward ? current->successors : current->predecessors;
            bool descended = false;
            while (index != 0) {
                --index;
                IRBlock* next = edges.data[index];
                if (visited->TestBit(next->id)) continue;
                if (!blockStack.Push(current) || !indexStack.Push(index)) return kStatusOutOfMemory;
                current = next;
                (forward ? current->forwardOrder : current->backwardOrder) = UINT32_MAX;
                index = (forward ? current->successors : current->predecessors).count;
                visited->SetBit(current->id);
                descended = true;
                break;
            }
            if (descended) continue;
            const uint32_t k = n - order.size;
            if (forward && order.size != 0 && current->successors.count == 1 &&
                current->successors.data[0] == current && k < n && g->blocks.data[k] != nullptr &&
                g->blocks.data[k]->loopDepth < current->loopDepth) {
                const CompilerStatus status = AddEdge(current, g->blocks.data[k]);
                if (!StatusSucceeded(status)) return status;
            }
            (forward ? current->forwardOrder : current->backwardOrder) = k;
            if (!order.Set(order.size, current->id)) return kStatusOutOfMemory;
            if (blockStack.Empty()) break;
            current = blockStack.Pop();
            index = indexStack.Pop();
        }
    }
    if (!forward) {
        for (uint32_t i = 0; i < n; ++i) {
            IRBlock* block = g->blocks.data[i];
            if (block != nullptr && !visited->TestBit(block->id) &&
                !order.Set(order.size, block->id)) {
                return kStatusOutOfMemory;
            }
        }
    }
    return kStatusOk;
}

IRBlock* Intersect(IRBlock* a, IRBlock* b, bool forward) {
    auto number = [forward](IRBlock* x) { return forward ? x->forwardOrder : x->backwardOrder; };
    auto up = [forward](IRBlock* x) {
        return forward ? x->immediateDominator : x->immediatePostDominator;
    };
    while (a != b) {
        while (number(a) > number(b)) {
            IRBlock* u = up(a);
            if (u == nullptr || u == a) return b;
            a = u;
        }
        while (number(b) > number(a)) {
            IRBlock* u = up(b);
            if (u == nullptr || u == b) return a;
            b = u;
        }
        if (a != b && number(a) == number(b)) return a;
    }
    return a;
}

CompilerStatus UpdateDominator(IRBlock* block, IRBlock* fallback, bool* changed, bool forward) {
    PointerArray<IRBlock*>& children =
        forward ? block->dominatorChildren : block->postDominatorChildren;
    children.count = 0;
    const PointerArray<IRBlock*>& edges = forward ? block->predecessors : block->successors;
    auto idom = [forward](IRBlock* x) {
        return forward ? x->immediateDominator : x->immediatePostDominator;
    };
    IRBlock* candidate = nullptr;
    uint32_t at = edges.count;
    while (at-- > 0) {
        if (idom(edges.data[at]) != nullptr) {
            candidate = edges.data[at];
            break;
        }
    }
    if (candidate != nullptr) {
        for (uint32_t i = at; i-- > 0;) {
            IRBlock* p = edges.data[i];
            if (idom(p) != nullptr) candidate = Intersect(p, candidate, forward);
        }
    } else {
        candidate = fallback;
    }
    IRBlock*& stored = forward ? block->immediateDominator : block->immediatePostDominator;
    if (candidate != stored) {
        stored = candidate;
        *changed = true;
    }
    return kStatusOk;
}

CompilerStatus ComputeTree(ControlFlowGraph* g, bool forward) {
    const UseDefArray<uint32_t>& order = forward ? g->forwardOrder : g->backwardOrder;
    IRBlock* root = forward ? g->entry : g->exit;
    bool changed = true;
    while (changed) {
        changed = false;
        for (uint32_t i = order.size; i-- > 0;) {
            IRBlock* block = g->FindBlockById(order.data[i]);
            // Blocks without a (post-)dominating edge, the root first, take
            // the root.
            if (block != nullptr) UpdateDominator(block, root, &changed, forward);
        }
    }
    for (uint32_t i = g->blocks.count; i-- > 0;) {
        IRBlock* block = g->blocks.data[i];
        if (block == nullptr) continue;
        IRBlock* parent = forward ? block->immediateDominator : block->immediatePostDominator;
        if (parent == nullptr || parent == block) continue;
        const CompilerStatus status =
            forward ? parent->AddDominatorChild(block) : parent->AddPostDominatorChild(block);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ControlFlowGraph::ComputeForwardOrder(BitSet* visited) {
    return NumberBlocks(this, visited, true);
}

CompilerStatus ControlFlowGraph::ComputeBackwardOrder(BitSet* visited) {
    return NumberBlocks(this, visited, false);
}

CompilerStatus ControlFlowGraph::ComputeDominators() {
    return ComputeTree(this, true);
}

CompilerStatus ControlFlowGraph::ComputePostDominators() {
    return ComputeTree(this, false);
}

void ControlFlowGraph::ClearDominance() {
    for (uint32_t i = blocks.count; i-- > 0;) {
        IRBlock* block = blocks.data[i];
        if (block == nullptr) continue;
        block->dominatorChildren.count = 0;
        block->postDominatorChildren.count = 0;
        block->dominatorParent = nullptr;
        block->immediateDominator = nullptr;
        block->immediatePostDominator = nullptr;
        block->dominanceWord = 0;
    }
}

CompilerStatus UpdateImmediateDominator(IRBlock* block, IRBlock* fallback, bool* changed) {
    return UpdateDominator(block, fallback, changed, true);
}

CompilerStatus UpdateImmediatePostDominator(IRBlock* block, IRBlock* fallback, bool* changed) {
    return UpdateDominator(block, fallback, changed, false);
}
