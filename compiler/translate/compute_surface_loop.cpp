// The set-up and loop that serve a surface message whose surface may differ
// between channels: the surface's registers, read once when uniform or one
// surface value per iteration.
#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/integer_sequence_instruction.h"
#include "compiler/native/label_move_instructions.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

CompilerStatus InsertBefore(IRBlock* block, IRInstructionListNode* at, IRInstruction* x,
                            CompilerStatus created) {
    if (!StatusSucceeded(created) || x == nullptr) return created & ~1u;
    return block->InsertInstructionBefore(at, x);
}

void Stamp(IRInstruction* x, const IRInstruction* n, bool allChannels, bool keepGroup) {
    x->flags = static_cast<uint8_t>(n->flags | (allChannels ? kInstructionAllChannels : 0));
    x->channelGroup = keepGroup ? n->channelGroup : 0;
}

// N's header register at sub-register 7, where the set-up leaves the
// surface of the channels served.
IROperand SurfaceSlot(const IRInstruction* n) {
    IROperand o = n->Source(0);
    o.subRegister = 7;
    return o;
}

// The surface of N's channels against the one the header holds.
void SurfaceAgainstHeader(IRInstruction* x, const IRInstruction* n) {
    if (x->sourceCount > 0) x->Source(0) = n->Source(1);
    if (x->sourceCount > 1) x->Source(1) = SurfaceSlot(n);
}

// The destination a per-channel mask goes to: the extra one where the
// instruction has it.
void SetMaskDestination(IRInstruction* x, uint32_t reg) {
    IROperand& d = x->extraDestinationCount != 0 ? x->ExtraDestination(0) : x->Destination(0);
    SetRegisterOperand(d, reg, kFullWriteMask, 1);
}

CompilerStatus InsertLabel(IRBlock* block, IRInstructionListNode* at, uint32_t label,
                           CompilerPlatformRecord platform) {
    Kind32Instruction* x = nullptr;
    const CompilerStatus created = CreateKind32Instruction(block->arena, &x, platform);
    if (StatusSucceeded(created) && x != nullptr) SetImmediate(x->Source(0), label);
    return InsertBefore(block, at, x, created);
}

CompilerStatus CreateFlow(IRBlock* block, const IRInstruction* n, uint32_t opcode,
                          uint32_t registers, ControlFlowInstruction** out,
                          CompilerPlatformRecord platform) {
    *out = nullptr;
    const CompilerStatus created =
        CreateKind3Instruction(block->arena, opcode, n->simdWidth, registers, out, platform);
    if (StatusSucceeded(created) && *out != nullptr) Stamp(*out, n, false, true);
    return created;
}

}  // namespace

CompilerStatus EmitSurfaceSetUp(ILTranslator* translator, IRInstruction* n, const SurfaceLoop& loop,
                                IRInstructionListNode* at, IRBlock* block,
                                CompilerPlatformRecord platform) {
    const uint32_t registers = static_cast<Kind42Instruction*>(n)->GetWordD();
    const uint8_t width = n->simdWidth;
    IRInstruction* x = nullptr;
    CompilerStatus status = CreateKind0Instruction(block->arena, 44, width,
                                                   static_cast<uint8_t>(registers), &x, platform);
    if (x != nullptr) {
        Stamp(x, n, true, true);
        SetMaskDestination(x, loop.k);
    }
    status = InsertBefore(block, at, x, status);
    if (!StatusSucceeded(status)) return status;
    if (loop.iterates) {
        status = translator->PushLoopLabels();
        if (!StatusSucceeded(status)) return status;
        ControlFlowInstruction* head = nullptr;
        status = CreateFlow(block, n, 54, registers, &head, platform);
        status = InsertBefore(block, at, head, status);
        if (!StatusSucceeded(status)) return status;
        status = InsertLabel(block, at, translator->GetLoopHeadLabel(), platform);
        if (!StatusSucceeded(status)) return status;
        x = nullptr;
        status = CreateKind34Instruction(block->arena, 1037, width, 2,
                                         static_cast<uint8_t>(registers), &x, platform);
        if (x != nullptr) {
            Stamp(x, n, false, true);
            SetMaskDestination(x, loop.k2);
            const uint32_t first = x->extraSourceCount >= 2 ? x->sourceCount : 0;
            if (first + 2 <= x->AllSourceCount()) {
                SetRegisterOperand(x->sources[first], loop.k, kIdentitySwizzle, 1);
                SetRegisterOperand(x->sources[first + 1], loop.k1, kIdentitySwizzle, 1);
            }
            // The block's merge list holds its joins, the newest first.
            if (block->merges.InsertBefore(block->merges.Begin(), x) == nullptr) {
                ReleaseInstructionReference(&x);
                return kStatusOutOfMemory;
            }
        }
        status = InsertBefore(block, at, x, status);
        if (!StatusSucceeded(status)) return status;
    }
    // The first surface among the channels served into the header.
    Kind40Instruction* first = nullptr;
    status = CreateKind40Instruction(block->arena, 811, 1, 1, &first, platform);
    if (first != nullptr) {
        x = first;
        Stamp(x, n, true, false);
        if (x->extraSourceCount != 0)
            SetRegisterOperand(x->ExtraSource(0), loop.k2, kIdentitySwizzle, 1);
        if (x->sourceCount != 0) x->Source(0) = SurfaceSlot(n);
    }
    status = InsertBefore(block, at, first, status);
    if (!StatusSucceeded(status)) return status;
    Kind40Instruction* pick = nullptr;
    status = CreateKind40Instruction(block->arena, 812, width, registers, &pick, platform);
    if (pick != nullptr) {
        x = pick;
        Stamp(x, n, false, true);
        SurfaceAgainstHeader(x, n);
    }
    status = InsertBefore(block, at, pick, status);
    if (!StatusSucceeded(status) || !loop.iterates) return status;
    // The channels whose surface is this iteration's, and those left.
    x = nullptr;
    status = CreateKind17Instruction(block->arena, 325, width, static_cast<uint8_t>(registers), 0,
                                     &x, platform);
    if (x != nullptr) {
        Stamp(x, n, false, true);
        static_cast<Kind17Instruction*>(x)->SetConditionIfNonZero(2);
        SetMaskDestination(x, loop.k3);
        SurfaceAgainstHeader(x, n);
    }
    status = InsertBefore(block, at, x, status);
    if (!StatusSucceeded(status)) return status;
    status = InsertLabel(block, at, translator->GetContinueLabel(), platform);
    if (!StatusSucceeded(status)) return status;
    Kind40Instruction* rest = nullptr;
    status = CreateKind40Instruction(block->arena, 813, width, registers, &rest, platform);
    if (rest != nullptr) {
        x = rest;
        Stamp(x, n, false, true);
        SetMaskDestination(x, loop.k1);
        SurfaceAgainstHeader(x, n);
        x->AddPreservedDestinationSources();
        if (x->tiedExtraSourceCount != 0)
            SetRegisterOperand(x->sources[x->FirstTiedExtraSource()], loop.k2, kIdentitySwizzle, 1);
        else if (x->tiedSourceCount != 0)
            SetRegisterOperand(x->Source(x->FirstTiedSource()), loop.k2, kIdentitySwizzle, 1);
    }
    return InsertBefore(block, at, rest, status);
}

CompilerStatus EmitSurfaceLoopEnd(ILTranslator* translator, IRInstruction* n,
                                  const SurfaceLoop& loop, IRInstructionListNode* at,
                                  IRBlock* block, CompilerPlatformRecord platform) {
    ControlFlowInstruction* back = nullptr;
    CompilerStatus status =
        CreateFlow(block, n, 60, static_cast<Kind42Instruction*>(n)->GetWordD(), &back, platform);
    if (back != nullptr) {
        if (back->sourceCount != 0) SetImmediate(back->Source(0), translator->GetLoopHeadLabel());
        if (back->extraSourceCount != 0)
            SetRegisterOperand(back->ExtraSource(0), loop.k1, kIdentitySwizzle, 1);
    }
    status = InsertBefore(block, at, back, status);
    if (!StatusSucceeded(status)) return status;
    status = InsertLabel(block, at, translator->GetBreakLabel(), platform);
    if (!StatusSucceeded(status)) return status;
    return translator->PopLoopLabels();
}
