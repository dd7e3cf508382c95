// The control-point phase translator: the prologue and epilogue around the
// main function (control-point index, the loop over control-point pairs or
// the guard of an odd pair, the instance barrier), the output writes with
// the coalesced patch-constant writes, the copy of a pass-through phase and
// the patch header with the tessellation factors.
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_paired_moves.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/register_array_instructions.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/program/tess_control_phase_translators.h"
#include "compiler/translate/program/vec4_emitter.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

using v4::Dst;
using v4::Src;

namespace {

constexpr uint8_t kAllZ = 0xAA;
// Data registers of one output-write message.
constexpr uint32_t kMessageData = 14;

// Control flow, subroutines, synchronisation and the end of the program.
bool IsOutputBoundary(uint32_t opcode) {
    return (opcode >= 224 && opcode <= 229) || (opcode >= 233 && opcode <= 258) || opcode == 360 ||
           opcode == 450;
}

}  // namespace

TessControlProgramTranslatorA::TessControlProgramTranslatorA(
    BackendContext* context, uint32_t dispatchWidth, BackEndTessControlPhase* phase,
    const void* key, RegisterLayout* layout, CompilerPlatformRecord platform,
    uint32_t instanceCount, uint8_t pull, uint8_t loopMode)
    : TessControlPhaseTranslator(context, dispatchWidth, phase, key, layout, platform, pull),
      instanceCount(instanceCount),
      loopMode(loopMode) {}

uint32_t TessControlProgramTranslatorA::GetStageValue() {
    const uint32_t override = (KeyWord() >> 4) & 0x3F;
    if (ClientMode() == 2 && override != 0) return override;
    return DeclaredInputControlPoints();
}

uint32_t TessControlProgramTranslatorA::GetOutputControlPointCount() {
    return (KeyWord() & 8) != 0 ? GetStageValue() : DeclaredOutputControlPoints();
}

bool TessControlProgramTranslatorA::CopyPassThrough() const {
    const auto* record = phase != nullptr && phase->Kind() == 1
                             ? static_cast<const TessControlPhase1Record*>(phase->GetPhaseRecord())
                             : nullptr;
    return record != nullptr && record->compactPassThrough != 0;
}

void TessControlProgramTranslatorA::ClearWrittenMasks() {
    for (uint8_t& m : writtenMasks) m = 0;
    pendingWrites = 0;
}

// ---- Translation ----

CompilerStatus TessControlProgramTranslatorA::TranslateProgram(ILCodeUnit* unit,
                                                               IRInstructionStream* stream) {
    return TranslateUnitSteps(
        unit, stream, [this](IRInstructionStream* s) { return EmitPrologue(s); },
        [this](IRInstructionStream* s, CompilerStatus) { return EmitEpilogue(s); },
        [this](uint32_t i, ILInstructionList* list, IRInstructionStream* s) {
            // Without the loop, patch-constant writes are coalesced around
            // the instructions.
            const bool hook = ClientMode() == 2 && loopMode == 0;
            CompilerStatus status = hook ? HookOutputWrites(s, list, i, false) : kStatusOk;
            if (StatusSucceeded(status)) status = TranslateInstruction(i, list, s);
            if (StatusSucceeded(status) && hook) status = HookOutputWrites(s, list, i, true);
            return status;
        });
}

CompilerStatus TessControlProgramTranslatorA::TranslateInstruction(uint32_t index,
                                                                   ILInstructionList* list,
                                                                   IRInstructionStream* stream) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return kStatusFailed;
    if (stream != nullptr) stream->currentILInstructionId = il->GetId();
    const uint32_t opcode = il->Opcode();
    if (opcode == 360 && ((il->Token() >> 17) & 0xF) != 8) {
        if (ClientMode() != 2) return kStatusFailed;
        if (!IsMainFunction() || CopyPassThrough()) return kStatusOk;
        CompilerStatus status = SetUpControlPointWriteHeader(stream);
        if (StatusSucceeded(status)) status = UnlessNothingDone(WriteControlPointOutputs(stream));
        if (StatusSucceeded(status)) status = EmitInstanceBarrier(stream);
        return status;
    }
    if (opcode >= 451 && opcode <= 453)
        return TranslateModeOpcodes451To453(0, 1, il, il->GetTrailerWord(), stream);
    return vec4 != nullptr ? vec4->TranslateInstruction(index, list, stream) : kStatusFailed;
}

// ---- Prologue ----

CompilerStatus TessControlProgramTranslatorA::EmitPrologue(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    const bool mode2 = ClientMode() == 2;
    if (mode2) FindTessFactorOutputs();
    CompilerStatus status = EmitModePrologue(phase, nullptr, 0, 1, stream);
    if (StatusSucceeded(status) && vec4 != nullptr)
        status = UnlessNothingDone(vec4->EmitProgramEntryOp(phase, stream));
    if (!StatusSucceeded(status)) return status;
    Vec4Emitter e{stream, platform, ClearOutputRegisters(stream)};
    auto clear132 = [&](uint32_t reg, bool allChannels) {
        if (IRInstruction* i = e.Kind8(132, dispatchWidth)) {
            Dst(i->Destination(0), reg, kFullWriteMask);
            SetImmediate(i->Source(0), 0);
            if (allChannels) i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
    };
    if (mode2) {
        clear132(PatchHeaderA(), false);
        clear132(PatchHeaderB(), false);
        ILOutputTable* patch = PatchConstantTable();
        for (uint32_t r = 0; r <= Bound(patch) && StatusSucceeded(e.status); ++r)
            if (Declares(patch, r)) clear132(PatchConstantRegister(r), true);
    }
    if (StatusSucceeded(e.status))
        e.status = EmitCallRegisterAddress(stream, layout, dispatchWidth, platform);
    ILRegisterFileSet* set = phase != nullptr ? phase->GetRegisterFileSet() : nullptr;
    if (set != nullptr && set->allowsType10 != 0)
        if (IRInstruction* i = e.Kind8(132, 8)) {
            Dst(i->Destination(0), Named(n.tessControl.extraPayloadValue), kFullWriteMask);
            Src(i->Source(0), PayloadHeader(), kAllY);
            // The half-broadcast: both halves read the half the sub-register names.
            i->Source(0).SetHalf(true);
            i->Source(0).flags |= kOperandReplicated;
            e.Append(i);
        }
    if (IRInstruction* i = e.Kind8(132, 8)) {
        Dst(i->Destination(0), OutputHeader(), kFullWriteMask);
        Src(i->Source(0), PayloadHeader(), 0xE0);
        i->flags |= kInstructionAllChannels;
        e.Append(i);
    }
    if (StatusSucceeded(e.status) && constructionByte != 0) e.status = SetUpInputReadHeader(stream);
    if (StatusSucceeded(e.status)) e.status = InitControlPointIndex(stream);
    e.CopyAllChannels(8, 1, Named(n.tessControl.savedHeader), PayloadHeader());
    if (StatusSucceeded(e.status)) {
        IRInstruction* i = nullptr;
        e.status = CreateKind44Instruction(stream->arena, 1027, 8, 1, &i);
        if (!StatusSucceeded(e.status)) return e.status & ~1u;
        Dst(i->Destination(0), PayloadHeader(), 0x4);
        Src(i->Source(0), PayloadHeader());
        SetImmediate(i->Source(1), 0);
        e.Append(i);
    }
    if (StatusSucceeded(e.status) && mode2 && (KeyWord() & 8) != 0)
        e.status = WriteDefaultTessFactors(stream);
    if (StatusSucceeded(e.status)) {
        ILOutputTable* perVertex = PerVertexInputs();
        e.status = EmitPhaseIndexMaps(perVertex, perVertex != nullptr && perVertex->IsIndexable12(),
                                      stream);
    }
    if (!StatusSucceeded(e.status) || CopyPassThrough()) return e.status;
    const uint32_t count = GetOutputControlPointCount();
    if (loopMode != 0 && count > 2) return BeginControlPointLoop(stream);
    if ((count & 1) != 0) return BeginPartialPairGuard(stream);
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::SetUpInputReadHeader(IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    e.CopyAllChannels(8, layout->names.operandSizeClass, InputHeader(), PayloadHeader());
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, InputHeader(), 5, 8, 24, 255);
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::InitControlPointIndex(IRInstructionStream* stream) {
    const uint32_t index = Named(layout->names.tessControl.controlPointIndex);
    Vec4Emitter e{stream, platform};
    if (loopMode != 0) {
        if (IRInstruction* i = e.Kind8(132, dispatchWidth)) {
            Dst(i->Destination(0), index, kFullWriteMask);
            SetImmediate(i->Source(0), 0);
            e.Append(i);
        }
    } else {
        // The thread's instance number k, doubled: the first half runs
        // control point 2k.
        const uint32_t family = CoreFamily();
        const uint32_t shift = family == 9 ? 15 : IsKnownCoreFamily() ? 16 : 0;
        if (IRInstruction* i = e.Kind8(163, dispatchWidth)) {
            Dst(i->Destination(0), index, kFullWriteMask);
            Src(i->Source(0), PayloadHeader(), kAllZ);
            SetImmediate(i->Source(1), shift);
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
        if (IRInstruction* i = e.Kind8(159, dispatchWidth)) {
            Dst(i->Destination(0), index, kFullWriteMask);
            Src(i->Source(0), index);
            SetImmediate(i->Source(1), 0x7E);
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
        if (StatusSucceeded(e.status)) {
            IRInstruction* i = nullptr;
            e.status = CreateKind0Instruction(stream->arena, 29, 8, 1, &i, platform);
            if (!StatusSucceeded(e.status)) return e.status & ~1u;
            Dst(i->Destination(0), index, kFullWriteMask);
            Src(i->Source(0), index);
            e.Append(i);
        }
    }
    if (!StatusSucceeded(e.status)) return e.status;
    IRInstruction* i = nullptr;
    e.status = CreateKind44Instruction(stream->arena, 1026, 8, 1, &i);
    if (!StatusSucceeded(e.status)) return e.status & ~1u;
    Dst(i->Destination(0), index, kFullWriteMask);
    Src(i->Source(0), index);
    SetImmediate(i->Source(1), 1);
    e.Append(i);
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::BeginPartialPairGuard(IRInstructionStream* stream) {
    const uint32_t index = Named(layout->names.tessControl.controlPointIndex);
    CompilerStatus status = UnlessNothingDone(
        EmitTest(stream, 158, 4, FlagRegister(), Reg(index), Imm(GetOutputControlPointCount())));
    if (StatusSucceeded(status)) status = EmitFactorIf(kIdentitySwizzle, 0, stream);
    return status;
}

CompilerStatus TessControlProgramTranslatorA::BeginControlPointLoop(IRInstructionStream* stream) {
    CompilerStatus status = PushLoopLabels();
    if (StatusSucceeded(status)) status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    ControlFlowInstruction* open = nullptr;
    status = CreateKind3InstructionSingle(stream->arena, 54, static_cast<uint8_t>(dispatchWidth),
                                          &open, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    status = AppendTo(stream, open);
    if (StatusSucceeded(status)) status = EmitLabel(GetLoopHeadLabel(), stream);
    return status;
}

CompilerStatus TessControlProgramTranslatorA::EndControlPointLoop(IRInstructionStream* stream) {
    const uint32_t index = Named(layout->names.tessControl.controlPointIndex);
    const Source two = Imm(2);
    CompilerStatus status = EmitAlu(stream, 152, index, kFullWriteMask, Reg(index), &two);
    if (StatusSucceeded(status)) status = EmitLabel(GetContinueLabel(), stream);
    if (StatusSucceeded(status)) status = EmitLabel(GetIfLabel(), stream);
    if (StatusSucceeded(status))
        status =
            EmitTest(stream, 158, 4, FlagRegister(), Reg(index), Imm(GetOutputControlPointCount()));
    if (!StatusSucceeded(status)) return status;
    ControlFlowInstruction* back = nullptr;
    status = CreateKind3InstructionSingle(stream->arena, 60, static_cast<uint8_t>(dispatchWidth),
                                          &back, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (back->extraSourceCount != 0) SetRegisterOperand(back->ExtraSource(0), FlagRegister());
    back->SetIndirectAddressComponent(0);
    if (back->sourceCount != 0) SetImmediate(back->Source(0), GetLoopHeadLabel());
    status = AppendTo(stream, back);
    if (StatusSucceeded(status)) status = EmitLabel(GetBreakLabel(), stream);
    if (!StatusSucceeded(status)) return status;
    PopIfLabel();
    PopLoopLabels();
    return status;
}

CompilerStatus TessControlProgramTranslatorA::SetUpControlPointWriteHeader(
    IRInstructionStream* stream) {
    const uint32_t index = Named(layout->names.tessControl.controlPointIndex);
    const uint32_t perPoint = Bound(OutputTable()) / 2 + 1;
    Vec4Emitter e{stream, platform};
    if (IRInstruction* i = e.Kind8(182, 8)) {
        Dst(i->Destination(0), OffsetScratch(), kFullWriteMask);
        Src(i->Source(0), index);
        SetImmediate(i->Source(1), perPoint);
        if (i->sourceCount > 2)
            SetImmediate(i->Source(2), ControlPointAreaRow(Bound(PatchConstantDeclarations())));
        i->flags |= kInstructionAllChannels;
        e.Append(i);
    }
    if (StatusSucceeded(e.status)) e.status = EmitOutputHeaderUpdate(stream, OffsetScratch());
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::EmitInstanceBarrier(IRInstructionStream* stream) {
    // The last output slot is read back first, so every write of this thread
    // is done before the barrier.
    CompilerStatus status = ReadControlPointOutput(false, Bound(OutputTable()), 0, stream);
    Vec4Emitter e{stream, platform, status};
    const uint32_t zero = ValueRegister(0);
    if (IRInstruction* i = e.Kind8(132, 8)) {
        Dst(i->Destination(0), zero, kFullWriteMask);
        Src(i->Source(0), Staging(0), 0x4E);
        e.Append(i);
    }
    if (StatusSucceeded(e.status)) {
        IRInstruction* use = nullptr;
        e.status = CreateKind0Instruction(stream->arena, 40, static_cast<uint8_t>(dispatchWidth), 1,
                                          &use, platform);
        if (!StatusSucceeded(e.status)) return e.status & ~1u;
        if (use->sourceCount != 0) Src(use->Source(0), zero);
        e.Append(use);
    }
    if (!StatusSucceeded(e.status)) return e.status;
    Kind6Instruction* barrier = nullptr;
    e.status = CreateKind6Instruction(stream->arena, kIROpcodeHeaderBarrier, 8,
                                      layout->names.operandSizeClass, 0, &barrier, platform);
    if (!StatusSucceeded(e.status)) return e.status & ~1u;
    Dst(barrier->Destination(0), Named(layout->names.tessControl.barrier), kFullWriteMask);
    Src(barrier->Source(0), Named(layout->names.tessControl.savedHeader));
    SetImmediate(barrier->Source(1), instanceCount);
    barrier->flags |= kInstructionAllChannels;
    e.Append(barrier);
    return e.status;
}

// ---- Epilogue ----

CompilerStatus TessControlProgramTranslatorA::EmitEpilogue(IRInstructionStream* stream) {
    const uint32_t count = GetOutputControlPointCount();
    CompilerStatus status = kStatusOk;
    if (CopyPassThrough()) {
        status = CopyInputsToOutputs(stream);
    } else {
        status = SetUpControlPointWriteHeader(stream);
        if (StatusSucceeded(status)) status = WriteControlPointOutputs(stream);
        if (StatusSucceeded(status)) {
            if (loopMode != 0 && count > 2)
                status = EndControlPointLoop(stream);
            else if ((count & 1) != 0)
                status = EmitFactorEndIf(stream);
        }
    }
    if (StatusSucceeded(status) && ClientMode() == 2) {
        if (loopMode == 0) status = EmitInstanceBarrier(stream);
        // Only the first half of one thread writes the patch header: the
        // index after the loop, or 0.
        uint32_t last = 0;
        if (loopMode != 0 && count != 0) last = ((count - 1) & ~1u) + (count < 3 ? 0 : 2);
        const uint32_t index = Named(layout->names.tessControl.controlPointIndex);
        if (StatusSucceeded(status))
            status = EmitTest(stream, 158, 2, FlagRegister(), Reg(index, 0x00), Imm(last));
        if (StatusSucceeded(status)) status = EmitFactorIf(kIdentitySwizzle, 0, stream);
        if (StatusSucceeded(status) && loopMode != 0) {
            ILOutputTable* patch = PatchConstantTable();
            for (uint32_t r = 0; r <= Bound(patch) && r < kIndexLimit; ++r)
                if (Declares(patch, r))
                    writtenMasks[r] |= static_cast<uint8_t>(patch->GetComponentMask12(r) & 0xF);
            pendingWrites = 1;
            status = FlushPendingOutputWrites(stream);
            ClearWrittenMasks();
        }
        if (StatusSucceeded(status)) status = GatherTessFactors(stream);
        if (StatusSucceeded(status)) status = WritePatchHeader(stream);
        if (StatusSucceeded(status)) status = EmitFactorEndIf(stream);
    }
    if (!StatusSucceeded(status)) return status;
    Vec4Emitter e{stream, platform};
    e.CopyAllChannels(8, 1, PayloadHeader(), Named(layout->names.tessControl.savedHeader));
    if (!StatusSucceeded(e.status)) return e.status;
    const uint32_t markers =
        ClientMode() == 2 && constructionByte == 0 ? 1 : layout->FirstRegisterCount();
    return EmitPayloadMarkers(markers, stream);
}

// ---- Output writes ----

CompilerStatus TessControlProgramTranslatorA::CopyRegisterToOutputSlot(IRInstructionStream* stream,
                                                                       uint32_t type, uint32_t reg,
                                                                       uint32_t slot) {
    if (type != 30) return CopyToOutputSlot(stream, type, reg, slot);
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind0Instruction(stream->arena, 29, 8, 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    Dst(i->Destination(0), Staging(slot), kFullWriteMask);
    Src(i->Source(0), PatchConstantRegister(reg));
    return AppendTo(stream, i);
}

CompilerStatus TessControlProgramTranslatorA::WriteControlPointOutputs(
    IRInstructionStream* stream) {
    // Register i of a control point goes to slot i of its entry, as the
    // readers of both phases and of the evaluation program read it. Each
    // run of declared registers goes out in messages of at most 14 slots
    // starting at a row (an even slot); a run starting at an odd slot also
    // fills the slot before it, with its first register's value.
    ILOutputTable* outputs = OutputTable();
    const uint32_t bound = Bound(outputs);
    const bool clamp = ClientMode() == 2 && (KeyWord() & 1) != 0;
    CompilerStatus status = kStatusOk;
    auto stage = [&](uint32_t r) {
        status = UnlessNothingDone(CopyRegisterToOutputSlot(stream, 3, r, r));
        bool colour = false;
        for (uint32_t c = 0; c < 4; ++c)
            colour = colour || ILUsageIsColour(outputs->GetComponentUsage12(r, c));
        if (!clamp || !colour || !StatusSucceeded(status)) return;
        Vec4Emitter e{stream, platform};
        if (IRInstruction* i = e.Kind8(132, dispatchWidth, layout->names.operandSizeClass)) {
            Dst(i->Destination(0), Staging(r), kFullWriteMask, true);
            Src(i->Source(0), Staging(r));
            e.Append(i);
        }
        status = UnlessNothingDone(e.status);
    };
    for (uint32_t r = 0;
         outputs != nullptr && outputs->GetCount() != 0 && r <= bound && StatusSucceeded(status);) {
        if (!Declares(outputs, r)) {
            ++r;
            continue;
        }
        uint32_t end = r;
        while (end < bound && Declares(outputs, end + 1)) ++end;
        for (uint32_t first = r & ~1u; first <= end && StatusSucceeded(status);) {
            const uint32_t last = end - first < kMessageData ? end : first + kMessageData - 1;
            const uint32_t m = last - first + 1;
            Kind13Instruction* write = nullptr;
            status = NewMessage(stream, kIROpcodeEntryWrite, dispatchWidth, m + 1, 0, first / 2, 1,
                                0, 2, &write);
            if (!StatusSucceeded(status)) return status;
            Src(write->Source(0), OutputHeader());
            for (uint32_t slot = first; slot <= last && StatusSucceeded(status); ++slot) {
                const uint32_t reg = slot < r ? r : slot;
                if (slot >= r) stage(reg);
                Src(write->Source(slot - first + 1), Staging(reg));
            }
            if (!StatusSucceeded(status)) {
                IRInstruction* unsent = write;
                ReleaseInstructionReference(&unsent);
                return status;
            }
            status = AppendTo(stream, write);
            first = last + 1;
        }
        r = end + 1;
    }
    return status;
}

CompilerStatus TessControlProgramTranslatorA::CopyInputsToOutputs(IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    if (IRInstruction* i = e.Kind8(118, dispatchWidth)) {
        Dst(i->Destination(0), OffsetScratch(), kFullWriteMask);
        SetImmediate(i->Source(0), ControlPointAreaRow(Bound(PatchConstantDeclarations())));
        i->flags |= kInstructionAllChannels;
        e.Append(i);
    }
    if (StatusSucceeded(e.status)) e.status = EmitOutputHeaderUpdate(stream, OffsetScratch());
    ILInputTable* inputs = InputTable();
    uint32_t remaining = ((inputs != nullptr ? inputs->GetCount() : 0) + 1) / 2 * GetStageValue();
    uint32_t offset = 0;
    uint32_t input = 0;
    while (remaining > 0 && StatusSucceeded(e.status)) {
        const uint32_t m = remaining < kMessageData ? remaining : kMessageData;
        Kind13Instruction* write = nullptr;
        e.status = NewMessage(stream, kIROpcodeEntryWrite, dispatchWidth, m + 1, 0, offset, 1, 0, 2,
                              &write);
        if (!StatusSucceeded(e.status)) return e.status;
        Src(write->Source(0), OutputHeader(), 0xC4);
        // Each message stages its sources in the first staging registers, so
        // any number of input registers is copied.
        for (uint32_t k = 0; k < m && StatusSucceeded(e.status); ++k, ++input) {
            e.status = UnlessNothingDone(CopyRegisterToOutputSlot(stream, 2, input, k));
            Src(write->Source(k + 1), Staging(k));
        }
        if (!StatusSucceeded(e.status)) {
            IRInstruction* unsent = write;
            ReleaseInstructionReference(&unsent);
            return e.status;
        }
        e.Append(write);
        offset += m;
        remaining -= m;
    }
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::StorePatchOutput(uint32_t type, uint32_t index,
                                                               bool relative, uint32_t relativeSlot,
                                                               uint8_t mask, uint32_t value,
                                                               uint8_t control,
                                                               IRInstructionStream* stream) {
    if (type != 30) return kStatusFailed;
    const uint8_t written = static_cast<uint8_t>(mask & 0xF);
    if (relative && loopMode == 0)
        return WritePatchOutputRegister(stream, index, written, true, relativeSlot, value);
    if (!relative && loopMode != 0)
        return WritePatchOutputDirect(index, value, control, false, stream, written);
    Vec4Emitter e{stream, platform};
    const uint32_t f = PatchConstantRegister(index);
    if (!relative) {
        // Kept in the register until the next flush.
        if (IRInstruction* i = e.Kind8(132, 8)) {
            Dst(i->Destination(0), f, written);
            Src(i->Source(0), ValueRegister(value));
            i->flags = control;
            e.Append(i);
        }
        return e.status;
    }
    // A relative store in loop mode: through the joined register array.
    const uint32_t c = Bound(PatchConstantTable()) + 1;
    IRInstruction* join = nullptr;
    e.status = CreateKind1Instruction(stream->arena, 47, static_cast<uint8_t>(dispatchWidth), 1, c,
                                      &join, platform);
    if (!StatusSucceeded(e.status)) return e.status & ~1u;
    Dst(join->Destination(0), f, kFullWriteMask);
    for (uint32_t k = 0; k < c && k < join->sourceCount; ++k)
        Src(join->Source(k), layout->Checked(f + k));
    join->flags = static_cast<uint8_t>(control | kInstructionAllChannels);
    e.Append(join);
    if (!StatusSucceeded(e.status)) return e.status;
    Kind48Instruction* put = nullptr;
    e.status = CreateKind48Instruction(stream->arena, kIROpcodeArrayWriteShared, 2, 8, c, &put);
    if (!StatusSucceeded(e.status)) return e.status & ~1u;
    Dst(put->Destination(0), f, kFullWriteMask);
    if (put->destinationCount > 1) Dst(put->Destination(1), Staging(1), kFullWriteMask);
    Src(put->Source(0), f);
    Src(put->Source(1), Staging(relativeSlot), 0x00);
    Src(put->Source(2), ValueRegister(value));
    SetImmediate(put->Source(3), 0);
    put->flags = control;
    e.Append(put);
    if (!StatusSucceeded(e.status)) return e.status;
    IRInstruction* spread = nullptr;
    e.status = CreateKind2Instruction(stream->arena, 49, static_cast<uint8_t>(dispatchWidth), c, 1,
                                      &spread, platform);
    if (!StatusSucceeded(e.status)) return e.status & ~1u;
    Src(spread->Source(0), f);
    for (uint32_t k = 0; k < c && k < spread->destinationCount; ++k)
        Dst(spread->Destination(k), layout->Checked(f + k), kFullWriteMask);
    spread->flags = static_cast<uint8_t>(control | kInstructionAllChannels);
    e.Append(spread);
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::WritePatchOutputDirect(uint32_t index, uint32_t value,
                                                                     uint8_t control,
                                                                     bool firstHalfOnly,
                                                                     IRInstructionStream* stream,
                                                                     uint8_t mask) {
    const uint32_t f = PatchConstantRegister(index);
    Vec4Emitter e{stream, platform};
    if (IRInstruction* i = e.Kind8(132, 4)) {
        Dst(i->Destination(0), f, mask);
        Src(i->Source(0), ValueRegister(value));
        i->flags = control;
        e.Append(i);
    }
    if (firstHalfOnly || !StatusSucceeded(e.status)) return e.status;
    // The second half's value where its channels run.
    IRInstruction* flag = nullptr;
    e.status = CreateKind0Instruction(stream->arena, 45, static_cast<uint8_t>(dispatchWidth), 1,
                                      &flag, platform);
    if (!StatusSucceeded(e.status)) return e.status & ~1u;
    flag->channelGroup = 0;
    Dst(flag->extraDestinationCount != 0 ? flag->ExtraDestination(0) : flag->Destination(0),
        FlagRegister(), kFullWriteMask);
    e.status = UnlessNothingDone(AppendTo(stream, flag));
    if (!StatusSucceeded(e.status)) return e.status;
    IRInstruction* second = nullptr;
    e.status = CreateKind8Instruction(stream->arena, 132, 4, 1, 1, &second, platform);
    if (!StatusSucceeded(e.status)) return e.status & ~1u;
    Dst(second->Destination(0), f, mask);
    Src(second->Source(0), ValueRegister(value));
    second->Source(0).subRegister = 4;
    if (second->extraSourceCount != 0) Src(second->ExtraSource(0), FlagRegister());
    second->flags = static_cast<uint8_t>(control | kInstructionAllChannels);
    e.Append(second);
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::WritePatchOutputRegister(IRInstructionStream* stream,
                                                                       uint32_t index, uint8_t mask,
                                                                       bool relative,
                                                                       uint32_t relativeSlot,
                                                                       uint32_t value) {
    const uint32_t header = OutputHeader();
    const uint32_t k = ValueRegister(value);
    Vec4Emitter e{stream, platform};
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 5, 0, 32,
                  (mask & 0xFu) * 0x1100u);
    if (relative) {
        const uint32_t bound = Bound(PatchConstantDeclarations());
        if (StatusSucceeded(e.status))
            e.status = EmitClamp(stream, Staging(relativeSlot), 0x1, 0x00,
                                 index <= bound ? bound - index : 0, dispatchWidth);
        e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 3, 0, 32, 0, 0,
                      Staging(relativeSlot));
        e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, header, 4, 0, 32, 0, 1,
                      Staging(relativeSlot));
    }
    if ((loopMode != 0 || !relative) && StatusSucceeded(e.status)) {
        IRInstruction* i = nullptr;
        e.status = CreateKind0Instruction(stream->arena, loopMode != 0 ? 29 : 18,
                                          static_cast<uint8_t>(loopMode != 0 ? 8 : dispatchWidth),
                                          1, &i, platform);
        if (!StatusSucceeded(e.status)) return e.status & ~1u;
        Dst(i->Destination(0), k, kFullWriteMask);
        Src(i->Source(0), PatchConstantRegister(index));
        e.Append(i);
    }
    if (!StatusSucceeded(e.status)) return e.status;
    Kind13Instruction* write = nullptr;
    e.status = NewMessage(stream, kIROpcodeEntryWriteOne, dispatchWidth, 2, 0,
                          PatchConstantSlot(index), relative ? 1 : 0, 0, 2, &write);
    if (!StatusSucceeded(e.status)) return e.status;
    Src(write->Source(0), header);
    Src(write->Source(1), k);
    e.Append(write);
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::WritePatchOutputRun(IRInstructionStream* stream,
                                                                  uint32_t first, uint32_t last,
                                                                  uint8_t mask) {
    Vec4Emitter e{stream, platform};
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, OutputHeader(), 5, 0, 32,
                  (mask & 0xFu) * 0x1100u);
    if (!StatusSucceeded(e.status)) return e.status;
    Kind13Instruction* write = nullptr;
    e.status = NewMessage(stream, kIROpcodeEntryWrite, dispatchWidth, last - first + 2, 0,
                          first / 2 + 1, 0, 0, 2, &write);
    if (!StatusSucceeded(e.status)) return e.status;
    Src(write->Source(0), OutputHeader());
    for (uint32_t r = first; r <= last; ++r)
        Src(write->Source(r - first + 1), PatchConstantRegister(r));
    e.Append(write);
    return e.status;
}

CompilerStatus TessControlProgramTranslatorA::FlushPendingOutputWrites(
    IRInstructionStream* stream) {
    const uint32_t bound = Bound(PatchConstantTable());
    auto written = [this](uint32_t r) -> uint8_t {
        return r < kIndexLimit ? static_cast<uint8_t>(writtenMasks[r] & 0xF) : 0;
    };
    bool inRun[kIndexLimit] = {};
    CompilerStatus status = kStatusOk;
    for (uint32_t r = 0; r < bound && StatusSucceeded(status);) {
        const uint8_t mask = written(r);
        if ((r & 1) != 0 || mask == 0 || written(r + 1) != mask) {
            ++r;
            continue;
        }
        uint32_t last = r + 1;
        while (last + 1 <= bound && last + 1 - r < kMessageData && written(last + 1) == mask)
            ++last;
        if ((last & 1) == 0) --last;
        status = WritePatchOutputRun(stream, r, last, mask);
        for (uint32_t k = r; k <= last && k < kIndexLimit; ++k) inRun[k] = true;
        r = last + 1;
    }
    for (uint32_t r = 0; r <= bound && r < kIndexLimit && StatusSucceeded(status); ++r)
        if (!inRun[r] && written(r) != 0)
            status = WritePatchOutputRegister(stream, r, written(r), false, 0, 0);
    return status;
}

CompilerStatus TessControlProgramTranslatorA::HookOutputWrites(IRInstructionStream* stream,
                                                               ILInstructionList* list,
                                                               uint32_t index, bool after) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return kStatusFailed;
    bool boundary = IsOutputBoundary(il->Opcode());
    if (after && index + 1 == list->Count()) boundary = true;
    bool readsPatch = false;
    if (!after && !boundary && pendingWrites != 0)
        for (uint32_t s = 0; s < il->SourceCount() && !readsPatch; ++s)
            readsPatch = ILOperandType(il->GetSource(s)) == 30;
    CompilerStatus status = kStatusOk;
    if (pendingWrites != 0 && (boundary || readsPatch)) {
        status = FlushPendingOutputWrites(stream);
        ClearWrittenMasks();
    }
    if (after || boundary || !StatusSucceeded(status)) return status;
    if (il->DestinationCount() == 0) return status;
    const ILOperand destination = il->GetDestination(0);
    const uint32_t r = ILOperandIndex(destination);
    if (ILOperandType(destination) == 30 && Declares(PatchConstantTable(), r) &&
        !ILBit(destination, kILDstRelative) && r < kIndexLimit) {
        writtenMasks[r] |= static_cast<uint8_t>(ILOperandWriteMask(destination) & 0xF);
        pendingWrites = 1;
    }
    return status;
}

// ---- Patch header and factors ----

CompilerStatus TessControlProgramTranslatorA::WriteDefaultTessFactors(IRInstructionStream* stream) {
    const uint32_t defaults = Named(layout->names.tessControl.defaultFactors);
    CompilerStatus status = kStatusOk;
    for (uint32_t s = 2; s <= 7 && StatusSucceeded(status); ++s) {
        const int32_t r = factorRegisters[s];
        const uint32_t c = factorComponents[s];
        if (c > 3 || r < 0 || r >= static_cast<int32_t>(kIndexLimit)) return kStatusFailed;
        const uint8_t mask = static_cast<uint8_t>(1u << c);
        Vec4Emitter e{stream, platform};
        if (IRInstruction* i = e.Kind8(132, 8)) {
            Dst(i->Destination(0), ValueRegister(0), mask);
            Src(i->Source(0), defaults, ReplicatedSelect(s % 4));
            i->Source(0).subRegister = s < 4 ? 0 : 4;
            // The half-broadcast: both halves read the half the sub-register names.
            i->Source(0).SetHalf(true);
            i->Source(0).flags |= kOperandReplicated;
            e.Append(i);
        }
        status = e.status;
        if (StatusSucceeded(status))
            status = WritePatchOutputDirect(static_cast<uint32_t>(r), 0, 0, true, stream, mask);
        writtenMasks[r] |= mask;
        pendingWrites = 1;
    }
    return status;
}

CompilerStatus TessControlProgramTranslatorA::GatherTessFactors(IRInstructionStream* stream) {
    const uint32_t key = KeyWord();
    CompilerStatus status = kStatusOk;
    uint32_t staged = 0;
    bool complete = true;
    for (uint32_t s = 2; s <= 7; ++s) {
        const int32_t r = factorRegisters[s];
        if (r < 0) {
            complete = false;
            continue;
        }
        const uint32_t bit = r < 32 ? 1u << r : 0;
        if ((staged & bit) != 0 || !StatusSucceeded(status)) continue;
        staged |= bit;
        const uint32_t reg = static_cast<uint32_t>(r);
        status = loopMode != 0 || (key & 8) != 0 ? CopyRegisterToOutputSlot(stream, 30, reg, reg)
                                                 : ReadPatchOutput(false, reg, reg, 0, stream);
    }
    if (!StatusSucceeded(status)) return status;
    const bool derived =
        HasOption(TranslatorOption::kDeriveInnerTessFactors) && (key & 4) != 0 && complete;
    if (derived) status = EmitFactorProductTest(stream);
    if (StatusSucceeded(status)) status = MoveFactorsToHeader(derived, (key & 2) != 0, 8, stream);
    if (StatusSucceeded(status) && HasOption(TranslatorOption::kTessFactor))
        status = EmitTessFactorPartitioning((key >> 10) & 3, (key >> 12) & 3, stream);
    return status;
}

CompilerStatus TessControlProgramTranslatorA::WritePatchHeader(IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, OutputHeader(), 5, 0, 32, 0xFF00);
    if (!StatusSucceeded(e.status)) return e.status;
    Kind13Instruction* write = nullptr;
    e.status = NewMessage(stream, kIROpcodeEntryWrite, dispatchWidth, 3, 0, 0, 0, 0, 2, &write);
    if (!StatusSucceeded(e.status)) return e.status;
    Src(write->Source(0), OutputHeader());
    Src(write->Source(1), PatchHeaderA());
    Src(write->Source(2), PatchHeaderB());
    e.Append(write);
    return e.status;
}

// ---- Input reads ----

CompilerStatus TessControlProgramTranslatorA::EmitInputRead(bool firstRelative, bool secondRelative,
                                                            uint32_t index, uint32_t secondOffset,
                                                            uint8_t firstSelect,
                                                            uint8_t secondSelect,
                                                            IRInstructionStream* stream) {
    CompilerStatus status =
        EmitInputAddressSetUp(secondRelative, secondOffset, secondSelect, 2, stream);
    Vec4Emitter e{stream, platform, status};
    uint32_t offset = 2;
    if (firstRelative) {
        if (IRInstruction* i = e.Kind8(168, 8)) {
            Dst(i->Destination(0), InputHeader(), 0x8);
            Src(i->Source(0), OffsetScratch(), ReplicatedSelect(firstSelect));
            SetImmediate(i->Source(1), index);
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
        if (StatusSucceeded(e.status))
            e.status = EmitClamp(stream, InputHeader(), 0x8, 0xFF, GetInputUsageValue(), 8);
    } else {
        offset += index;
        e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, InputHeader(), 3, 0, 32, 0);
    }
    e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, InputHeader(), 4, 0, 32, 0, 0, InputHeader(),
                  kAllW);
    if (!StatusSucceeded(e.status)) return e.status;
    return EmitEntryRead(stream, InputHeader(), offset, 1, 2, OffsetScratch(), false);
}
