// Move widening over the register width table: source widths, phi
// spreading to a fixed point, and widening sweeps until no width grows.
#include "compiler/passes/move_widening_pass.h"

#include <new>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/pass_fields.h"

namespace {

bool IsSingleMove(IRInstruction* i) {
    return (i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt) &&
           i->destinationCount == 1 && i->Destination(0).registerCount == 1 && i->removed == 0 &&
           i->sourceCount != 0;
}

// Calls visit(block) for the blocks of every function's graph, functions
// in array order, blocks from the last to the first.
template <typename Visit>
void ForBlocksBackwards(IRProgram* program, Visit visit) {
    for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
        IRFunction* function = program->Function(f);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* graph = function->graph;
        for (uint32_t b = graph->BlockCount(); b-- > 0;) visit(graph->Block(b));
    }
}

}  // namespace

bool MoveWideningPass::Raise(uint32_t r, uint32_t w) {
    if (Width(r) >= w) return false;
    if (r >= widths.size()) widths.resize(r + 1, 0);
    widths[r] = static_cast<uint8_t>(w);
    return true;
}

CompilerStatus MoveWideningPass::WidenBlock(IRBlock* block, uint32_t dispatchWidth, bool* changed) {
    CompilerStatus status = kStatusOk;
    IRPosition node = block->Begin();
    while (node != block->End() && StatusSucceeded(status)) {
        IRInstruction* q = node->instruction;
        const uint32_t c = IsSingleMove(q) ? Width(q->Destination(0).value) : 0;
        if (c < 2) {
            node = node->next;
            continue;
        }
        const uint32_t d = q->Destination(0).value;
        const uint32_t s = q->Source(0).value;
        // The group must be the moves D+k <- S+k, one after another.
        bool group = true;
        IRPosition after = node->next;
        for (uint32_t k = 1; k < c && group; ++k, after = after->next) {
            if (after == block->End()) {
                group = false;
                break;
            }
            IRInstruction* m = after->instruction;
            group = IsSingleMove(m) && m->opcode == q->opcode && m->Destination(0).value == d + k &&
                    m->Source(0).value == s + k;
        }
        if (!group) {
            node = node->next;
            continue;
        }
        // The group's moves go first (their definitions with them); the
        // wide move then takes their place and its own definitions.
        const IROperand& destination = q->Destination(0);
        const OperandFormatDescriptor descriptor{destination.Packing(),
                                                 static_cast<uint8_t>(destination.HasHalfFlag())};
        const uint8_t pinned = q->flags & kVisitedFlag;
        const uint8_t channelGroup = q->channelGroup;
        IRPosition next = node;
        for (uint32_t k = 0; k < c; ++k) {
            IRPosition following = next->next;
            block->EraseInstruction(next);
            next = following;
            if (Raise(s + k, c)) *changed = true;
        }
        IRInstruction* wide = nullptr;
        status = block->InsertNewMove18(static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(c), descriptor, d, s, next, &wide);
        if (!StatusSucceeded(status)) return status;
        wide->flags |= pinned;
        wide->channelGroup = channelGroup;
        node = next;
    }
    return status;
}

CompilerStatus MoveWideningPass::Run(uint32_t dispatchWidth, uint8_t allBlocks) {
    try {
        widths.assign(registerLayout->PayloadRegisterLimit(), 0);
        ForBlocksBackwards(program, [&](IRBlock* block) {
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                for (uint32_t s = i->AllSourceCount(); s-- > 0;) {
                    const IROperand& o = i->Source(s);
                    if (o.registerCount != 0 && !o.IsImmediate()) Raise(o.value, o.registerCount);
                }
            }
        });
        CompilerStatus status = kStatusOk;
        bool widened = true;
        while (widened && StatusSucceeded(status)) {
            for (bool spread = true; spread;) {
                spread = false;
                ForBlocksBackwards(program, [&](IRBlock* block) {
                    for (IRPosition n = block->merges.Begin(); n != block->merges.End();
                         n = n->next) {
                        IRInstruction* phi = n->instruction;
                        if (phi->destinationCount == 0) continue;
                        const uint32_t w = Width(phi->Destination(0).value);
                        for (uint32_t s = phi->AllSourceCount(); s-- > 0;) {
                            const IROperand& o = phi->Source(s);
                            if (o.registerCount != 0 && Raise(o.value, w)) spread = true;
                        }
                    }
                });
            }
            widened = false;
            for (uint32_t f = 0; f < program->FunctionCount() && StatusSucceeded(status); ++f) {
                IRFunction* function = program->Function(f);
                if (function == nullptr || function->graph == nullptr) continue;
                if (function->IsMainFunction() && allBlocks == 0) continue;
                ControlFlowGraph* graph = function->graph;
                if (allBlocks != 0) {
                    for (uint32_t b = graph->BlockCount(); b-- > 0 && StatusSucceeded(status);)
                        status = WidenBlock(graph->Block(b), dispatchWidth, &widened);
                } else if (graph->exit != nullptr) {
                    status = WidenBlock(graph->exit, dispatchWidth, &widened);
                }
            }
        }
        return status;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
}

CompilerStatus CreateMoveWideningPass(IRProgram* program, MoveWideningPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseMoveWideningPass(MoveWideningPass** holder) {
    ReleaseBackEndPass(holder);
}
