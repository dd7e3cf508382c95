#include "compiler/passes/accumulator_forwarding_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/pooled_work_list.h"

uint8_t& AccumulatorDestination(IRInstruction* i) { return i->specialDestination0; }

uint8_t& AccumulatorSource(IRInstruction* i, uint32_t j) {
    return j < 2 ? i->specialSource[j] : i->spareByte23;
}

namespace {

bool ReadsOutsideTheAccumulator(IRInstruction* y, uint32_t r) {
    for (uint32_t s = 0; s < y->AllSourceCount(); ++s) {
        const IROperand& o = y->Source(s);
        if (o.registerCount == 0 || o.IsImmediate() || o.value != r) continue;
        if (s > 2 || AccumulatorSource(y, s) == 0) return true;
    }
    return false;
}

}  // namespace

CompilerStatus AccumulatorForwardingPass::ForwardBlock(IRBlock* block) {
    PooledWorkList<IRInstruction> readers;
    IRPosition lastProducer = block->End();
    for (IRPosition node = block->End()->previous; node != block->End(); node = node->previous) {
        IRInstruction* x = node->instruction;
        if (!x->IsOpcodeGroup46() || x->destinationCount == 0) continue;
        const uint32_t r = x->Destination(0).value;
        if (LiveOutRegular(block).TestBit(r)) continue;
        bool closed = false;
        bool givenUp = false;
        for (IRPosition y = node->next; y != block->End() && !givenUp; y = y->next) {
            IRInstruction* reader = y->instruction;
            if (reader->IsOpcodeGroup47() && reader->MoveRegisterToFirstSource(r)) {
                if (reader->IsOpcodeGroup49() || closed) {
                    givenUp = true;
                } else if (!readers.PushFront(reader)) {
                    return kStatusOutOfMemory;
                }
            } else if (ReadsOutsideTheAccumulator(reader, r)) {
                givenUp = true;
            }
            if (reader->IsOpcodeGroup49() || y == lastProducer) closed = true;
        }
        if (givenUp) readers.Clear();
        if (readers.count == 0) continue;
        CompilerStatus status = x->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        AccumulatorDestination(x) = 1;
        for (uint32_t d = 0; d < x->destinationCount; ++d) x->Destination(d).registerCount = 0;
        status = x->RegisterInUseDefTable(useDefTable);
        for (auto* n = readers.Begin(); n != readers.End() && StatusSucceeded(status); n = n->next) {
            IRInstruction* y = n->value;
            status = y->UnregisterFromUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) break;
            for (uint32_t j = 0; j < y->sourceCount; ++j) {
                IROperand& o = y->Source(j);
                if (o.registerCount == 0 || o.IsImmediate() || o.value != r) continue;
                for (uint32_t k = 0; k < o.registerCount; ++k) y->registerSet.SetBit(r + k);
                o.registerCount = 0;
                if (j <= 2) AccumulatorSource(y, j) = 1;
            }
            status = y->RegisterInUseDefTable(useDefTable);
        }
        if (!StatusSucceeded(status)) return status;
        ++changeCount;
        lastProducer = node;
        readers.Clear();
    }
    return kStatusOk;
}

CompilerStatus AccumulatorForwardingPass::Run() {
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr || graph->exit == nullptr) continue;
        ChunkedStack<IRBlock*> blocks;
        ChunkedStack<uint32_t> pending;
        CompilerStatus status = kStatusOk;
        if (!blocks.Push(graph->exit) || !pending.Push(graph->exit->postDominatorChildren.count))
            return kStatusOutOfMemory;
        status = ForwardBlock(graph->exit);
        while (StatusSucceeded(status) && !blocks.Empty()) {
            IRBlock* top = blocks.Top();
            const uint32_t left = pending.Pop();
            if (left == 0) {
                blocks.Pop();
                continue;
            }
            IRBlock* child = top->postDominatorChildren.data[left - 1];
            if (!pending.Push(left - 1) || !blocks.Push(child) ||
                !pending.Push(child->postDominatorChildren.count)) {
                return kStatusOutOfMemory;
            }
            status = ForwardBlock(child);
        }
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus CreateAccumulatorForwardingPass(IRProgram* program,
                                               AccumulatorForwardingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseAccumulatorForwardingPass(AccumulatorForwardingPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunAccumulatorForwarding(IRProgram* program) {
    return RunBackEndPass<AccumulatorForwardingPass>(
        program, [](AccumulatorForwardingPass* p) { return p->Run(); });
}
