#include "compiler/passes/phi_copy_insertion_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/translate/il_translator.h"

namespace {

bool IsPhi(const IRInstruction* i) {
    return i->kindId == 34 && (i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB);
}

bool IsPinned(IRInstruction* phi) {
    return phi->GetKind34Word() != 0;
}

bool EndsInContinue(IRBlock* b) {
    if (b->InstructionCount() == 0) return false;
    const IRInstruction* last = b->instructions.sentinel.previous->instruction;
    return last->kindId == 3 && static_cast<const Kind3Instruction*>(last)->IsContinue();
}

bool IsLoopEndJoin(const IRBlock* b) {
    return b->loopEnd != 0 && b->predecessors.count >= 2;
}

uint8_t Limit(uint32_t width, uint32_t registers) {
    const uint32_t limit = 8 * registers;
    return static_cast<uint8_t>(width < limit ? width : limit);
}

void TakeOverPhiFlags(IRInstruction* copy, const IRInstruction* phi) {
    copy->channelGroup = phi->channelGroup;
    copy->flags = static_cast<uint8_t>((copy->flags & ~kVisitedFlag) | (phi->flags & kVisitedFlag));
}

OperandFormatDescriptor FormatOf(const IROperand& operand) {
    return {operand.Packing(), static_cast<uint8_t>(operand.HasHalfFlag() ? 1 : 0)};
}

}  // namespace

CompilerStatus PhiCopyInsertionPass::Run() {
    return VisitGraphs([&](ControlFlowGraph* graph) -> CompilerStatus {
        CompilerStatus status = kStatusOk;
        for (BlockOperation operation :
             {&PhiCopyInsertionPass::PinPhis, &PhiCopyInsertionPass::IsolatePhis,
              &PhiCopyInsertionPass::ConvertJoinMoves}) {
            status = WalkDominatorTree(graph, operation);
            if (!StatusSucceeded(status)) return status;
        }
        return status;
    });
}

CompilerStatus PhiCopyInsertionPass::WalkDominatorTree(ControlFlowGraph* graph,
                                                       BlockOperation operation) {
    if (graph->entry == nullptr) return kStatusOk;
    ChunkedPointerStack<IRBlock> blocks;
    ChunkedValueStack remaining;
    const auto visit = [&](IRBlock* block) -> CompilerStatus {
        if (!blocks.Push(block) || !remaining.Push(block->dominatorChildren.count))
            return kStatusOutOfMemory;
        return (this->*operation)(block, graph);
    };
    CompilerStatus status = visit(graph->entry);
    while (StatusSucceeded(status) && !blocks.Empty()) {
        IRBlock* top = blocks.Top();
        const uint32_t left = remaining.Pop();
        if (left == 0) {
            blocks.Pop();
            continue;
        }
        if (!remaining.Push(left - 1)) return kStatusOutOfMemory;
        status = visit(top->dominatorChildren.data[left - 1]);
    }
    return status;
}

CompilerStatus PhiCopyInsertionPass::PinPhis(IRBlock* block, ControlFlowGraph*) {
    if (block->id == 0) return kStatusOk;
    for (IRPosition n = block->merges.Begin(); n != block->merges.End(); n = n->next) {
        IRInstruction* phi = n->instruction;
        for (uint32_t s = 0; s < phi->sourceCount; ++s) {
            IRInstruction* d = useDefTable->GetDefiningInstruction(phi->Source(s).value);
            if (d == nullptr || d->kindId == 31) continue;
            if (d->kindId == 14 || d->IsOpcodeGroup23() || (IsPhi(d) && IsPinned(d)) ||
                (d->kindId == 16 && d->opcode == 335)) {
                phi->SetKind34Word(1);
                break;
            }
        }
    }
    return kStatusOk;
}

CompilerStatus PhiCopyInsertionPass::IsolatePhis(IRBlock* block, ControlFlowGraph*) {
    if (block->merges.Count() == 0) return kStatusOk;
    const uint32_t dispatch = translator->GetDispatchWidth();
    CompilerStatus status = kStatusOk;
    const IRPosition position = IRBlock::FindInsertionPoint(block, true);
    for (IRPosition n = block->merges.Begin(); n != block->merges.End(); n = n->next) {
        IRInstruction* phi = n->instruction;
        if (IsPinned(phi) || IsLoopEndJoin(block)) continue;
        const bool extra = phi->opcode == kIROpcodeMergeB;
        IROperand& destination = phi->Destination(0);
        const uint32_t registers = extra ? 1 : destination.registerCount;
        const uint32_t old = destination.value;
        const uint8_t width = static_cast<uint8_t>(NarrowMark(phi) == 2 ? 8 : dispatch);
        const uint32_t fresh = TakeFreshRegister(registerLayout, registers);
        IRInstruction* move = nullptr;
        if (extra) {
            status = block->InsertNewMove19(width, 1, old, fresh, position, &move);
        } else {
            status =
                block->InsertNewMove18(Limit(width, registers), static_cast<uint8_t>(registers),
                                       FormatOf(destination), old, fresh, position, &move);
        }
        if (!StatusSucceeded(status)) continue;
        destination.value = fresh;
        status = useDefTable->SetDefiningInstruction(fresh, phi);
        if (!StatusSucceeded(status)) return status;
        TakeOverPhiFlags(move, phi);
    }
    if (block->id == 0 || CopyFlag(block) == 0 || !StatusSucceeded(status)) return status;
    for (IRPosition n = block->merges.Begin(); n != block->merges.End() && StatusSucceeded(status);
         n = n->next) {
        IRInstruction* phi = n->instruction;
        if (IsPinned(phi)) continue;
        // One source per predecessor: a phi with more cannot be copied.
        if (phi->AllSourceCount() > block->predecessors.count) return kStatusFailed;
        const uint32_t registers = phi->AllSourceCount() == 0 ? 1 : phi->Source(0).registerCount;
        const bool typed = phi->opcode == kIROpcodeMergeA;
        CompilerStatus phiStatus = kStatusOk;
        for (uint32_t i = 0; i < phi->AllSourceCount(); ++i) {
            IRBlock* predecessor = block->predecessors.data[i];
            const uint32_t value = phi->Source(i).value;
            IRInstruction* d = useDefTable->GetDefiningInstruction(value);
            if (d == nullptr && value >= registerLayout->fixedRegisterCount) continue;
            // The loop-end join's own phis feed the loop's head directly. A
            // value that a phi elsewhere made gets a copy in the join like
            // any other: two phis of this block may take it, and without
            // the copies they would share its register.
            if (d != nullptr && IsPhi(d) && d->block == predecessor && IsLoopEndJoin(predecessor))
                continue;
            const uint32_t fresh = TakeFreshRegister(registerLayout, registers);
            const CompilerStatus copied = InsertPredecessorCopy(
                phi, predecessor, Limit(dispatch, registers), fresh, value, typed);
            if (!StatusSucceeded(copied)) {
                phiStatus = copied;
                continue;
            }
            phi->UnregisterFromUseDefTable(useDefTable);
            phi->Source(i).value = fresh;
            const CompilerStatus entered = phi->RegisterInUseDefTable(useDefTable);
            if (!StatusSucceeded(entered)) return entered;
        }
        status = phiStatus;
    }
    return status;
}

CompilerStatus PhiCopyInsertionPass::InsertPredecessorCopy(IRInstruction* phi, IRBlock* predecessor,
                                                           uint8_t width, uint32_t newRegister,
                                                           uint32_t valueRegister, bool typed) {
    IRPosition position = predecessor->End();
    if (predecessor->InstructionCount() != 0) {
        IRPosition lastNode = predecessor->instructions.sentinel.previous;
        IRInstruction* last = lastNode->instruction;
        const bool laterFamily = platform.CoreFamily() >= 11;
        if ((last->IsControlFlowInstruction() && last->opcode != 53 &&
             !(laterFamily && last->opcode == 65)) ||
            (last->IsBranchInstruction() && !last->IsBranchOpcode67() && !last->IsBranchOpcode88()))
            position = lastNode;
    }
    IRInstruction* definition = useDefTable->GetDefiningInstruction(valueRegister);
    if (definition != nullptr && NarrowMark(definition) == 2) width = 8;
    IRInstruction* move = nullptr;
    CompilerStatus status;
    if (typed) {
        const uint32_t registers = phi->AllSourceCount() == 0 ? 1 : phi->Source(0).registerCount;
        OperandFormatDescriptor format;
        if (definition != nullptr && definition->AllDestinationCount() != 0)
            format = FormatOf(definition->Destination(0));
        status = predecessor->InsertNewMove18(width, static_cast<uint8_t>(registers), format,
                                              newRegister, valueRegister, position, &move);
    } else {
        status =
            predecessor->InsertNewMove19(width, 1, newRegister, valueRegister, position, &move);
    }
    if (StatusSucceeded(status)) {
        TakeOverPhiFlags(move, phi);
        // A copy without channel mask writes every channel of the register
        // the phi's arguments share, also where the predecessor runs with
        // fewer channels or none (a loop's end block after every channel
        // broke out): it would overwrite what another predecessor's copy left
        // there. Only a value made without mask in the predecessor itself is
        // copied so; any other is copied for the channels that come this way.
        if (typed && (definition == nullptr || definition->block != predecessor))
            move->flags = static_cast<uint8_t>(move->flags & ~kVisitedFlag);
    }
    return status;
}

CompilerStatus PhiCopyInsertionPass::ConvertJoinMoves(IRBlock* block, ControlFlowGraph*) {
    if (block->loopEnd == 0) return kStatusOk;
    const uint32_t predecessors = block->predecessors.count;
    // A predecessor that ends in a continue (one left just before the loop's
    // end, as a folded if leaves it) is an ordinary predecessor here: its
    // copies go before the continue. When it is the only one its moves are
    // converted too, so that the continue's target stays right before the
    // loop's end.
    if (predecessors == 0) return kStatusOk;
    if (predecessors == 1 && !EndsInContinue(block->predecessors.data[0])) return kStatusOk;
    const uint32_t dispatch = translator->GetDispatchWidth();
    CompilerStatus status = kStatusOk;
    bool converted = false;
    for (IRPosition n = IRBlock::FindInsertionPoint(block, false); n != block->End();) {
        IRInstruction* move = n->instruction;
        n = n->next;
        if (IsPhi(move)) continue;
        if (move->opcode != kIROpcodeMove && move->opcode != kIROpcodeMoveAlt) break;
        const bool typed = move->sourceCount != 0;
        const uint32_t target = move->Destination(0).value;
        const uint8_t registers = move->Destination(0).registerCount;
        const uint32_t value = move->Source(0).value;
        IRInstruction* phi = nullptr;
        status = CreateKind34Instruction(arena, typed ? kIROpcodeMergeA : kIROpcodeMergeB,
                                         move->simdWidth, static_cast<uint8_t>(predecessors), 1,
                                         &phi, platform);
        if (!StatusSucceeded(status)) return status;
        phi->flags = move->flags;
        phi->channelGroup = move->channelGroup;
        phi->SetKind34Word(1);
        if (typed && registers > 1) phi->SetOperandRegisterCounts(registers);
        for (uint32_t i = 0; i < predecessors; ++i) {
            const uint32_t fresh = TakeFreshRegister(registerLayout, registers);
            phi->Source(i).value = fresh;
            status = InsertPredecessorCopy(phi, block->predecessors.data[i],
                                           static_cast<uint8_t>(dispatch), fresh, value, typed);
            if (!StatusSucceeded(status)) {
                // A join whose argument has no copy would read an undefined
                // register: the conversion fails with the copy's status.
                ReleaseInstructionReference(&phi);
                return status;
            }
        }
        phi->Destination(0).value = target;
        useDefTable->RemoveUse(value, move);
        move->removed = 1;
        // Entering the phi records it as the definition of the target and
        // as the user of its argument registers.
        status = block->InsertAtHead(phi);
        if (!StatusSucceeded(status)) return status;
        converted = true;
    }
    if (converted) status = block->RemoveMarkedInstructions();
    return status;
}

CompilerStatus CreatePhiCopyInsertionPass(IRProgram* program, PhiCopyInsertionPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleasePhiCopyInsertionPass(PhiCopyInsertionPass** holder) {
    ReleaseBackEndPass(holder);
}
