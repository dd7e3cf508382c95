// Liveness with dead-instruction marking: the block transfer shared by both
// iteration schemes and the block-order driver.
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"

namespace {

bool AnyRegisterIn(const BitSet* set, const IROperand& operand, bool wide) {
    if (operand.registerCount == 0) return false;
    const uint32_t count = wide ? operand.registerCount : 1;
    for (uint32_t k = 0; k < count; ++k)
        if (set->TestBit(operand.value + k)) return true;
    return false;
}

void SetRegisters(BitSet* set, const IROperand& operand, bool wide, bool on) {
    const uint32_t count = wide ? operand.registerCount : 1;
    for (uint32_t k = 0; k < count; ++k) {
        if (on)
            set->SetBit(operand.value + k);
        else
            set->ClearBit(operand.value + k);
    }
}

// Resizes the set to n unless it has that size; false when it still differs.
bool SizeTo(BitSet& set, uint32_t n) {
    if (set.Size() != n) set.Resize(n);
    return set.Size() == n;
}

}  // namespace

CompilerStatus DataFlowAnalysisPass::ComputeLiveness(uint32_t registerCount, bool linkedLiveIn) {
    BitSet& extraSources = ExtraSourceRegisters(program);
    if (!SizeTo(extraSources, registerCount)) return kStatusOutOfMemory;
    extraSources.ClearAll();
    BitSet w, x;
    if (!SizeTo(w, registerCount) || !SizeTo(x, registerCount)) return kStatusOutOfMemory;
    const uint32_t count = program->FunctionCount();
    for (uint32_t i = 0; i < count; ++i)
        if (IRFunction* f = program->Function(i)) ResetLivenessSets(f);
    const auto sweep = [&](bool linked, bool* programChanged) -> CompilerStatus {
        for (uint32_t i = 0; i < count; ++i) {
            IRFunction* f = program->Function(i);
            if (f == nullptr) continue;
            if (f->graph == nullptr) return kStatusFailed;
            const CompilerStatus status = ComputeFunctionLiveness(
                f->graph, &w, &x, registerCount, linked, f->IsMainFunction(), programChanged);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    };
    bool programChanged = true;
    while (programChanged) {
        programChanged = false;
        const CompilerStatus status = sweep(false, &programChanged);
        if (!StatusSucceeded(status)) return status;
    }
    if (linkedLiveIn) {
        bool ignored = false;
        return sweep(true, &ignored);
    }
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::ResetLivenessSets(IRFunction* function) {
    FunctionSetOf(function, kFunctionLiveInRegular).Resize(0);
    FunctionSetOf(function, kFunctionLiveInExtra).Resize(0);
    FunctionSetOf(function, kLiveAtReturnRegular).Resize(0);
    FunctionSetOf(function, kLiveAtReturnExtra).Resize(0);
    ControlFlowGraph* graph = function->graph;
    if (graph == nullptr) return kStatusOk;
    for (uint32_t b = graph->BlockCount(); b-- > 0;) {
        IRBlock* block = graph->Block(b);
        LiveInRegular(block).Resize(0);
        LiveInExtra(block).Resize(0);
        LiveOutRegular(block).Resize(0);
        LiveOutExtra(block).Resize(0);
        LinkedLiveIn(block).Resize(0);
    }
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::ResizeFunctionLivenessSets(IRFunction* function,
                                                                uint32_t registerCount) {
    bool ok = true;
    for (FunctionSet s : {kFunctionLiveInRegular, kFunctionLiveInExtra, kLiveAtReturnRegular,
                          kLiveAtReturnExtra})
        ok = SizeTo(FunctionSetOf(function, s), registerCount) && ok;
    return ok ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus DataFlowAnalysisPass::ComputeFunctionLiveness(ControlFlowGraph* graph, BitSet* w,
                                                             BitSet* x, uint32_t registerCount,
                                                             bool linkedLiveIn, bool kindZero,
                                                             bool* programChanged) {
    IRFunction* function = graph->function;
    CompilerStatus status = ResizeFunctionLivenessSets(function, registerCount);
    if (!StatusSucceeded(status)) return status;
    bool sweepChanged = true;
    while (sweepChanged) {
        sweepChanged = false;
        for (uint32_t j = graph->backwardOrder.size; j-- > 0;) {
            IRBlock* block = graph->FindBlockById(graph->backwardOrder.data[j]);
            if (block == nullptr) return kStatusFailed;
            status = TransferBlockLiveness(graph, block, w, x, linkedLiveIn, kindZero,
                                           block == graph->exit, &sweepChanged, programChanged);
            if (!StatusSucceeded(status)) return status;
        }
    }
    if (graph->entry == nullptr) return kStatusOk;
    BitSet& inRegular = FunctionSetOf(function, kFunctionLiveInRegular);
    BitSet& inExtra = FunctionSetOf(function, kFunctionLiveInExtra);
    const BitSet& entryRegular = LiveInRegular(graph->entry);
    const BitSet& entryExtra = LiveInExtra(graph->entry);
    if (entryRegular.Equals(inRegular) && entryExtra.Equals(inExtra)) return kStatusOk;
    inRegular.UnionWith(entryRegular);
    inExtra.UnionWith(entryExtra);
    if (inRegular.Size() < entryRegular.Size() || inExtra.Size() < entryExtra.Size())
        return kStatusOutOfMemory;
    if (!kindZero) *programChanged = true;
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::TransferBlockLiveness(ControlFlowGraph* graph,
                                                           IRBlock* block, BitSet* w, BitSet* x,
                                                           bool linkedLiveIn, bool kindZero,
                                                           bool exitBlock, bool* sweepChanged,
                                                           bool* programChanged) {
    const uint32_t n = w->Size();
    bool sized = true;
    for (BitSet* set : {&LiveInRegular(block), &LiveOutRegular(block), &LiveInExtra(block),
                        &LiveOutExtra(block)})
        sized = SizeTo(*set, n) && sized;
    if (!sized) return kStatusOutOfMemory;
    const bool hasLinked = linkedLiveIn && LinkedBlocks(block).count != 0;
    if (hasLinked && !SizeTo(LinkedLiveIn(block), n)) return kStatusOutOfMemory;

    CompilerStatus status = ComputeBlockLiveOut(graph, block, w, x, kindZero, exitBlock);
    if (!StatusSucceeded(status)) return status;
    LiveOutRegular(block).CopyFrom(*w);
    LiveOutExtra(block).CopyFrom(*x);

    BitSet t, u;
    for (IRPosition node = block->instructions.sentinel.previous; node != block->End();
         node = node->previous) {
        IRInstruction* instruction = node->instruction;
        bool regularLive = false;
        bool extraLive = false;
        TestDestinationsLive(instruction, w, x, &regularLive, &extraLive);
        const bool dead = !regularLive && !extraLive && !instruction->IsControlFlowInstruction() &&
                          !instruction->HasSideEffects() && !instruction->IsOpcodeGroup28() &&
                          instruction->kindId != 32 && instruction->kindId != 33 &&
                          !instruction->IsPullModelMarker() && !HasKeepFlag(instruction);
        if (dead) {
            instruction->removed = 1;
            continue;
        }
        status = KillDestinations(graph, instruction, w, x, &t, &u, n, programChanged);
        if (StatusSucceeded(status)) status = GenSources(graph, instruction, w, x);
        if (!StatusSucceeded(status)) return status;
        instruction->removed = 0;
    }
    if (hasLinked) {
        BitSet& linked = LinkedLiveIn(block);
        linked.ClearAll();
        PointerArray<IRBlock*>& others = LinkedBlocks(block);
        for (uint32_t k = others.count; k-- > 0;) linked.UnionWith(LiveInRegular(others.data[k]));
    }
    if (w->Equals(LiveInRegular(block)) && x->Equals(LiveInExtra(block))) return kStatusOk;
    LiveInRegular(block).CopyFrom(*w);
    LiveInExtra(block).CopyFrom(*x);
    *sweepChanged = true;
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::ComputeBlockLiveOut(ControlFlowGraph* graph, IRBlock* block,
                                                         BitSet* w, BitSet* x, bool kindZero,
                                                         bool exitBlock) {
    w->ClearAll();
    x->ClearAll();
    if (!kindZero && exitBlock && graph->function != nullptr) {
        w->CopyFrom(FunctionSetOf(graph->function, kLiveAtReturnRegular));
        x->CopyFrom(FunctionSetOf(graph->function, kLiveAtReturnExtra));
    }
    BitSet& t = liveOutScratch[0];
    BitSet& u = liveOutScratch[1];
    for (uint32_t k = 0; k < block->successors.count; ++k) {
        IRBlock* successor = block->successors.data[k];
        t.CopyFrom(LiveInRegular(successor));
        u.CopyFrom(LiveInExtra(successor));
        if (successor->merges.Count() != 0) {
            uint32_t p = 0;
            for (uint32_t q = successor->predecessors.count; q-- > 0;) {
                if (successor->predecessors.data[q] == block) {
                    p = q;
                    break;
                }
            }
            // Registers this edge feeds into the phis stay live; the other
            // edges' phi sources do not reach this predecessor.
            BitSet& fromEdge = liveOutScratch[2];
            fromEdge.ClearAll();
            for (IRPosition n = successor->merges.Begin(); n != successor->merges.End();
                 n = n->next) {
                IRInstruction* phi = n->instruction;
                if (p < phi->AllSourceCount()) fromEdge.SetBit(phi->Source(p).value);
            }
            for (IRPosition n = successor->merges.Begin(); n != successor->merges.End();
                 n = n->next) {
                IRInstruction* phi = n->instruction;
                for (uint32_t i = phi->AllSourceCount(); i-- > 0;) {
                    const IROperand& source = phi->Source(i);
                    if (source.registerCount == 0) continue;
                    const uint32_t r = source.value;
                    if (fromEdge.TestBit(r) || LiveOutRegular(successor).TestBit(r) ||
                        LiveOutExtra(successor).TestBit(r))
                        continue;
                    t.ClearBit(r);
                    u.ClearBit(r);
                }
            }
        }
        w->UnionWith(t);
        x->UnionWith(u);
    }
    return kStatusOk;
}

void DataFlowAnalysisPass::TestDestinationsLive(IRInstruction* instruction, const BitSet* w,
                                                const BitSet* x, bool* regularLive,
                                                bool* extraLive) {
    const bool wide = WideMode();
    *regularLive = false;
    for (uint32_t i = instruction->destinationCount; i-- > 0 && !*regularLive;) {
        const IROperand& destination = instruction->Destination(i);
        if ((destination.channel & 0xF) != 0 && AnyRegisterIn(w, destination, wide)) {
            *regularLive = true;
        } else if (i < instruction->tiedSourceCount) {
            const IROperand& tied = instruction->Source(instruction->FirstTiedSource() + i);
            if (tied.registerCount != 0 && tied.value != destination.value &&
                w->TestBit(destination.value))
                *regularLive = true;
        }
    }
    *extraLive = false;
    for (uint32_t j = instruction->extraDestinationCount; j-- > 0 && !*extraLive;) {
        const IROperand& destination = instruction->ExtraDestination(j);
        if (destination.registerCount != 0 && (destination.channel & 0xF) != 0 &&
            x->TestBit(destination.value)) {
            *extraLive = true;
        } else if (j < instruction->tiedExtraSourceCount) {
            const IROperand& tied = instruction->Source(instruction->FirstTiedExtraSource() + j);
            if (tied.registerCount != 0 && tied.value != destination.value &&
                x->TestBit(destination.value))
                *extraLive = true;
        }
    }
}

CompilerStatus DataFlowAnalysisPass::KillDestinations(ControlFlowGraph*, IRInstruction* instruction,
                                                      BitSet* w, BitSet* x, BitSet* t, BitSet* u,
                                                      uint32_t registerCount,
                                                      bool* programChanged) {
    const bool wide = WideMode();
    for (uint32_t i = instruction->destinationCount; i-- > 0;) {
        const IROperand& destination = instruction->Destination(i);
        if (destination.registerCount != 0) SetRegisters(w, destination, wide, false);
    }
    for (uint32_t j = instruction->extraDestinationCount; j-- > 0;) {
        const IROperand& destination = instruction->ExtraDestination(j);
        if (destination.registerCount != 0) x->ClearBit(destination.value);
    }
    bool missing;
    IRFunction* callee = CalleeOf(instruction, &missing);
    if (missing) return kStatusFailed;
    if (callee == nullptr) return kStatusOk;
    CompilerStatus status = kStatusOk;
    if (SizeTo(*t, registerCount) && SizeTo(*u, registerCount)) {
        BitSet& returnRegular = FunctionSetOf(callee, kLiveAtReturnRegular);
        BitSet& returnExtra = FunctionSetOf(callee, kLiveAtReturnExtra);
        t->CopyFrom(returnRegular);
        u->CopyFrom(returnExtra);
        t->UnionWith(*w);
        u->UnionWith(*x);
        if (!t->Equals(returnRegular) || !u->Equals(returnExtra)) {
            returnRegular.CopyFrom(*t);
            returnExtra.CopyFrom(*u);
            *programChanged = true;
        }
    } else {
        status = kStatusOutOfMemory;
    }
    w->Subtract(WrittenOnAllPaths(callee));
    x->Subtract(WrittenOnAllPaths(callee));
    return status;
}

CompilerStatus DataFlowAnalysisPass::GenSources(ControlFlowGraph*, IRInstruction* instruction,
                                                BitSet* w, BitSet* x) {
    const bool wide = WideMode();
    for (uint32_t i = instruction->sourceCount; i-- > 0;) {
        const IROperand& source = instruction->Source(i);
        if (source.registerCount != 0) SetRegisters(w, source, wide, true);
    }
    BitSet& extraSources = ExtraSourceRegisters(program);
    for (uint32_t j = instruction->extraSourceCount; j-- > 0;) {
        const IROperand& source = instruction->ExtraSource(j);
        if (source.registerCount == 0) continue;
        x->SetBit(source.value);
        extraSources.SetBit(source.value);
    }
    bool missing;
    IRFunction* callee = CalleeOf(instruction, &missing);
    if (missing) return kStatusFailed;
    if (callee != nullptr) {
        w->UnionWith(FunctionSetOf(callee, kFunctionLiveInRegular));
        x->UnionWith(FunctionSetOf(callee, kFunctionLiveInExtra));
    }
    return kStatusOk;
}
