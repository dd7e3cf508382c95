// Dead-value simplification: backward propagation of the set of registers
// without a real use to a fixed point, then the replacement of the
// opcode-378/380 instructions whose results all lie in it.
#include "compiler/passes/dead_value_simplification.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/bit_set.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"

namespace {

bool InSet(const BitSet& set, uint32_t r) {
    return r < set.Size() && set.TestBit(r);
}

// Every present regular destination of i is in the set.
bool WritesOnlyDeadValues(IRInstruction* i, const BitSet& set) {
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        const IROperand& destination = i->Destination(d);
        if (destination.registerCount != 0 && !InSet(set, destination.value)) return false;
    }
    return true;
}

}  // namespace

CompilerStatus DeadValueSimplification::SimplifyBlock(IRBlock* block, const BitSet& set,
                                                      uint8_t* changed) {
    CompilerStatus status = kStatusOk;
    IRPosition node = block->Begin();
    while (node != block->End() && StatusSucceeded(status)) {
        IRInstruction* i = node->instruction;
        if ((i->opcode == 378 || i->opcode == 380) && i->sourceCount >= 2 &&
            i->destinationCount != 0 && WritesOnlyDeadValues(i, set)) {
            bool traced[2] = {};
            uint32_t known[2] = {}, value[2] = {};
            for (uint32_t s = 0; s < 2; ++s)
                if (!i->Source(s).IsImmediate())
                    traced[s] = i->ResolveSourceConstant(useDefTable, s, &known[s], &value[s]) != 0;
            IRInstruction* replacement = nullptr;
            if (traced[0] != traced[1]) {
                const uint32_t t = traced[0] ? 0 : 1;
                *changed = 1;
                if (known[0] == 0 && known[1] == 0) {
                    status = CreateKind0Instruction(arena, 18, i->simdWidth,
                                                    i->Destination(0).registerCount, &replacement,
                                                    platform);
                    if (StatusSucceeded(status)) replacement->CopySourceFrom(i, t, 0);
                } else {
                    status = CreateKind16Instruction(
                        arena, 250, i->simdWidth, i->Destination(0).registerCount,
                        static_cast<uint8_t>(i->HasImplicitDestinationRead()), &replacement,
                        platform);
                    if (StatusSucceeded(status))
                        replacement->SetSourceImmediate(0, value[t], nullptr);
                }
            } else if (traced[0] && i->opcode == 380 && known[0] != 0 && known[1] != 0 &&
                       value[0] == value[1]) {
                status = CreateKind16Instruction(arena, 301, i->simdWidth,
                                                 i->Destination(0).registerCount, 0, &replacement,
                                                 platform);
                if (StatusSucceeded(status)) replacement->SetSourceImmediate(0, 0, nullptr);
            }
            if (replacement != nullptr && StatusSucceeded(status)) {
                replacement->flags = i->flags;
                replacement->channelGroup = i->channelGroup;
                replacement->CopyDestinationFrom(i, 0, 0);
                status = block->InsertInstructionBefore(node, replacement);
                if (StatusSucceeded(status)) {
                    ++changeCount;
                    i->removed = 1;
                    status = i->UnregisterFromUseDefTable(useDefTable);
                }
            }
            if (!StatusSucceeded(status)) return status;
        }
        node = IRBlock::EraseMarkedAndAdvance(block, node);
    }
    return status;
}

CompilerStatus DeadValueSimplification::Run() {
    const uint32_t count =
        registerLayout->fixedRegisterCount + registerLayout->registersAfterPayload;
    BitSet set;
    set.Resize(count);
    if (set.Size() < count) return kStatusOutOfMemory;
    for (uint32_t r = 0; r < count; ++r) set.SetBit(r);
    CompilerStatus status = kStatusOk;
    uint8_t changed = 0;
    do {
        changed = 0;
        uint32_t propagated = 0;
        do {
            propagated = 0;
            VisitGraphs([&](ControlFlowGraph* graph) {
                for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
                    IRBlock* block = graph->Block(b);
                    for (IRPosition n = block->Begin(); n != block->End(); n = n->next)
                        n->instruction->PropagateRegisterSet(&set, &propagated);
                }
                return kStatusOk;
            });
        } while (propagated != 0);
        status = VisitGraphs([&](ControlFlowGraph* graph) {
            CompilerStatus s = kStatusOk;
            for (uint32_t b = 0; b < graph->BlockCount() && StatusSucceeded(s); ++b)
                s = SimplifyBlock(graph->Block(b), set, &changed);
            return s;
        });
    } while (changed != 0 && StatusSucceeded(status));
    return status;
}

CompilerStatus CreateDeadValueSimplification(IRProgram* program, DeadValueSimplification** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseDeadValueSimplification(DeadValueSimplification** holder) {
    ReleaseBackEndPass(holder);
}
