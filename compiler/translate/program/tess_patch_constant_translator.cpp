// The patch-constant phase translator (one patch per thread, width 4): the
// header copies, the phase-instance number and the index maps before the
// body; after it, every declared output of the phase written into the
// patch-constant area in runs and singles, then the patch header.
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/translate/program/tess_control_phase_translators.h"
#include "compiler/translate/program/vec4_emitter.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

using v4::Dst;
using v4::Src;

namespace {

// Registers of one run message.
constexpr uint32_t kRunLimit = 28;
// The header fields of this phase kind's messages.
constexpr uint32_t kHeaderMode = 0;

}  // namespace

TessControlProgramTranslatorB::TessControlProgramTranslatorB(
    BackendContext* context, uint32_t dispatchWidth, BackEndTessControlPhase* phase,
    const void* key, RegisterLayout* layout, CompilerPlatformRecord platform, uint8_t pull)
    : TessControlPhaseTranslator(context, dispatchWidth, phase, key, layout, platform, pull) {}

CompilerStatus TessControlProgramTranslatorB::TranslateProgram(ILCodeUnit* unit,
                                                               IRInstructionStream* stream) {
    return TranslateUnit(
        unit, stream, [this](IRInstructionStream* s) { return EmitPrologue(s); },
        [this](IRInstructionStream* s, CompilerStatus) { return EmitEpilogue(s); });
}

CompilerStatus TessControlProgramTranslatorB::TranslateInstruction(uint32_t index,
                                                                   ILInstructionList* list,
                                                                   IRInstructionStream* stream) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return kStatusFailed;
    if (stream != nullptr) stream->currentILInstructionId = il->GetId();
    return vec4 != nullptr ? vec4->TranslateInstruction(index, list, stream) : kStatusFailed;
}

// ---- Prologue ----

CompilerStatus TessControlProgramTranslatorB::EmitPrologue(IRInstructionStream* stream) {
    const TranslatorRegisterNames::TessControl& t = layout->names.tessControl;
    if (stream->currentILInstructionId == -1)
        stream->currentILInstructionId = kModePrologueInstructionId;
    FindTessFactorOutputs();
    CompilerStatus status = kStatusOk;
    if (vec4 != nullptr) status = UnlessNothingDone(vec4->EmitProgramEntryOp(phase, stream));
    if (!StatusSucceeded(status)) return status;
    Vec4Emitter e{stream, platform, ClearOutputRegisters(stream)};
    e.mode = kHeaderMode;
    const uint32_t payload = PayloadHeader();
    const uint32_t header = OutputHeader();
    auto copyPair = [&](uint32_t to, uint32_t from) {
        e.CopyAllChannels(4, 1, to, from);
        e.CopyAllChannels(4, 1, RegisterAfter(to, 1), RegisterAfter(from, 1));
    };
    auto joinPair = [&](uint32_t reg, bool allChannels) {
        if (StatusSucceeded(e.status))
            e.status = EmitPairJoin(stream, reg, RegisterAfter(reg, 1), allChannels);
    };
    copyPair(header, payload);
    joinPair(header, true);
    if (StatusSucceeded(e.status) && constructionByte != 0) e.status = SetUpInputReadHeader(stream);
    const uint32_t zero = ValueRegister(0);
    for (uint32_t reg : {PatchHeaderB(), PatchHeaderA()})
        if (IRInstruction* i = e.Move(dispatchWidth)) {
            Dst(i->Destination(0), reg, kFullWriteMask);
            Src(i->Source(0), zero);
            e.Append(i);
        }
    ILRegisterFileSet* set = phase != nullptr ? phase->GetRegisterFileSet() : nullptr;
    if (set != nullptr && set->allowsType10 != 0)
        if (IRInstruction* i = e.Kind8(132, 4)) {
            Dst(i->Destination(0), Named(t.extraPayloadValue), kFullWriteMask);
            Src(i->Source(0), payload, kAllY);
            e.Append(i);
        }
    // The number of the phase instance this thread runs.
    const uint32_t instance = Named(t.phaseInstance);
    const uint32_t shift = CoreFamily() == 9 ? 16 : IsKnownCoreFamily() ? 17 : 0;
    for (const auto& [opcode, value] : {std::pair<uint32_t, uint32_t>{163, 0}, {159, 127}})
        if (IRInstruction* i = e.Kind8(opcode, dispatchWidth)) {
            Dst(i->Destination(0), instance, kFullWriteMask);
            if (opcode == 163) {
                Src(i->Source(0), payload, kAllY);
                SetImmediate(i->Source(1), shift);
            } else {
                Src(i->Source(0), instance);
                SetImmediate(i->Source(1), value);
            }
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
    const auto* record = phase != nullptr && phase->Kind() != 1
                             ? static_cast<const TessControlPhase23Record*>(phase->GetPhaseRecord())
                             : nullptr;
    const uint32_t first = record == nullptr    ? 0
                           : phase->Kind() == 2 ? record->instanceOffset2
                                                : record->instanceOffset3;
    if (first != 0)
        if (IRInstruction* i = e.Kind8(168, 4)) {
            Dst(i->Destination(0), instance, kFullWriteMask);
            Src(i->Source(0), instance);
            SetImmediate(i->Source(1), 1u - first);
            e.Append(i);
        }
    copyPair(Named(t.savedHeader), payload);
    joinPair(payload, false);
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, payload, 2, 0, 32, 0);
    if (StatusSucceeded(e.status))
        e.status = EmitCallRegisterAddress(stream, layout, dispatchWidth, platform);
    if (!StatusSucceeded(e.status)) return e.status;
    ILInputTable* inputs = InputTable();
    return EmitPhaseIndexMaps(inputs, inputs != nullptr && inputs->IsIndexable(), stream);
}

CompilerStatus TessControlProgramTranslatorB::SetUpInputReadHeader(IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    e.mode = kHeaderMode;
    const uint32_t header = InputHeader();
    const uint32_t payload = PayloadHeader();
    e.CopyAllChannels(4, 1, header, payload);
    e.CopyAllChannels(4, 1, RegisterAfter(header, 1), RegisterAfter(payload, 1));
    if (StatusSucceeded(e.status))
        e.status = EmitPairJoin(stream, header, RegisterAfter(header, 1), true);
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, header, 5, 8, 24, 255);
    return e.status;
}

// ---- Epilogue ----

CompilerStatus TessControlProgramTranslatorB::EmitEpilogue(IRInstructionStream* stream) {
    CompilerStatus status = WriteAllPhaseOutputs(stream);
    if (StatusSucceeded(status)) status = GatherTessFactors(stream);
    if (StatusSucceeded(status))
        status = EditOutputHeader((factorFlagsB << 8) | (factorFlagsA << 12), 0, stream);
    if (StatusSucceeded(status)) status = WritePatchHeader(stream);
    if (!StatusSucceeded(status)) return status;
    Vec4Emitter e{stream, platform};
    const uint32_t payload = PayloadHeader();
    const uint32_t saved = Named(layout->names.tessControl.savedHeader);
    e.CopyAllChannels(4, 1, payload, saved);
    e.CopyAllChannels(4, 1, RegisterAfter(payload, 1), RegisterAfter(saved, 1));
    if (!StatusSucceeded(e.status)) return e.status;
    return EmitPayloadMarkers(layout->FirstRegisterCount(), stream);
}

CompilerStatus TessControlProgramTranslatorB::EditOutputHeader(uint32_t enable, uint32_t offset,
                                                               IRInstructionStream* stream) {
    HeaderWordEdit edit;
    edit.enable = enable;
    edit.offset = offset;
    return EmitHeaderWordEdit(edit, stream);
}

CompilerStatus TessControlProgramTranslatorB::WriteAllPhaseOutputs(IRInstructionStream* stream) {
    ILOutputTable* outputs = OutputTable();
    const uint32_t bound = Bound(outputs);
    auto mask = [outputs](uint32_t r) { return outputs->GetComponentMask12(r) & 0xF; };
    bool inRun[kIndexLimit] = {};
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < bound && StatusSucceeded(status);) {
        if ((i & 1) != 0 || !Declares(outputs, i) || !Declares(outputs, i + 1) ||
            mask(i) != mask(i + 1)) {
            ++i;
            continue;
        }
        uint32_t last = i + 1;
        while (last + 1 <= bound && last + 1 - i < kRunLimit && Declares(outputs, last + 1) &&
               mask(last + 1) == mask(i))
            ++last;
        if ((last & 1) == 0) --last;
        status = WritePhaseOutputRun(stream, i, last);
        for (uint32_t k = i; k <= last && k < kIndexLimit; ++k) inRun[k] = true;
        i = last + 1;
    }
    for (uint32_t r = 0; r <= bound && StatusSucceeded(status); ++r)
        if (r >= kIndexLimit || !inRun[r]) status = WritePhaseOutputRegister(stream, r);
    return status;
}

CompilerStatus TessControlProgramTranslatorB::WritePhaseOutputRun(IRInstructionStream* stream,
                                                                  uint32_t first, uint32_t last) {
    const uint32_t m = OutputTable()->GetComponentMask12(first) & 0xF;
    CompilerStatus status = EditOutputHeader((m << 8) | (m << 12), (first + 2) / 2, stream);
    if (!StatusSucceeded(status)) return status;
    Kind13Instruction* write = nullptr;
    status = NewMessage(stream, kIROpcodeEntryWrite, dispatchWidth, last - first + 2, 0, 0, 1, 0, 0,
                        &write);
    if (!StatusSucceeded(status)) return status;
    Src(write->Source(0), OutputHeader());
    for (uint32_t r = first; r <= last && StatusSucceeded(status); ++r) {
        status = UnlessNothingDone(CopyRegisterToOutputSlot(stream, 3, r, r));
        Src(write->Source(r - first + 1), Staging(r));
    }
    if (!StatusSucceeded(status)) {
        IRInstruction* unsent = write;
        ReleaseInstructionReference(&unsent);
        return status;
    }
    return AppendTo(stream, write);
}

CompilerStatus TessControlProgramTranslatorB::WritePhaseOutputRegister(IRInstructionStream* stream,
                                                                       uint32_t r) {
    ILOutputTable* outputs = OutputTable();
    if (!Declares(outputs, r)) return kStatusOk;
    const uint32_t m = outputs->GetComponentMask12(r) & 0xF;
    const CompilerStatus status = EditOutputHeader(m << 8, PatchConstantSlot(r), stream);
    return StatusSucceeded(status) ? WritePatchConstantRegister(r, stream) : status;
}

CompilerStatus TessControlProgramTranslatorB::WritePatchConstantRegister(
    uint32_t r, IRInstructionStream* stream) {
    CompilerStatus status = UnlessNothingDone(CopyRegisterToOutputSlot(stream, 3, r, r));
    if (!StatusSucceeded(status)) return status;
    Kind13Instruction* write = nullptr;
    // Two values share a message register: the header copy the message
    // marks the value's half in is the output header itself.
    status = NewMessage(stream, kIROpcodeEntryWriteOne, dispatchWidth, 2, 1, 0, 1, 0, 0, &write);
    if (!StatusSucceeded(status)) return status;
    Src(write->Source(0), OutputHeader());
    Src(write->Source(1), Staging(r));
    Dst(write->Destination(0), OutputHeader(), kFullWriteMask);
    return AppendTo(stream, write);
}

CompilerStatus TessControlProgramTranslatorB::CopyRegisterToOutputSlot(IRInstructionStream* stream,
                                                                       uint32_t type, uint32_t reg,
                                                                       uint32_t slot) {
    if (type != 2 && type != 3) return kStatusFailed;
    return CopyToOutputSlot(stream, type, reg, slot);
}

// ---- Patch header ----

CompilerStatus TessControlProgramTranslatorB::GatherTessFactors(IRInstructionStream* stream) {
    uint32_t staged = 0;
    bool complete = true;
    CompilerStatus status = kStatusOk;
    for (uint32_t s = 0; s < 8 && StatusSucceeded(status); ++s) {
        const int32_t r = factorRegisters[s];
        if (r < 0) {
            complete = complete && s < 2;
            continue;
        }
        const uint32_t bit = r < 32 ? 1u << r : 0;
        if ((staged & bit) != 0) continue;
        staged |= bit;
        const uint32_t reg = static_cast<uint32_t>(r);
        status = UnlessNothingDone(CopyRegisterToOutputSlot(stream, 3, reg, reg));
    }
    if (!StatusSucceeded(status)) return status;
    const TessControlStageRecord* stage =
        phase != nullptr && phase->Owner() != nullptr ? phase->Owner()->GetStageRecord() : nullptr;
    const uint32_t codeA = stage != nullptr ? stage->factorCodeA : 0;
    const uint32_t codeB = stage != nullptr ? stage->factorCodeB : 0;
    const bool derived = HasOption(TranslatorOption::kDeriveInnerTessFactors) && codeA == 0 &&
                         codeB == 0 && complete;
    if (derived) status = EmitFactorProductTest(stream);
    if (StatusSucceeded(status)) status = MoveFactorsToHeader(derived, false, 4, stream);
    if (StatusSucceeded(status) && HasOption(TranslatorOption::kTessFactor))
        status = EmitTessFactorPartitioning(codeA, codeB, stream);
    return status;
}

CompilerStatus TessControlProgramTranslatorB::WritePatchHeader(IRInstructionStream* stream) {
    Kind13Instruction* write = nullptr;
    const CompilerStatus status =
        NewMessage(stream, kIROpcodeEntryWrite, dispatchWidth, 3, 0, 0, 0, 1, 0, &write);
    if (!StatusSucceeded(status)) return status;
    Src(write->Source(0), OutputHeader());
    Src(write->Source(1), PatchHeaderA());
    Src(write->Source(2), PatchHeaderB());
    return AppendTo(stream, write);
}

// ---- Input reads ----

CompilerStatus TessControlProgramTranslatorB::EmitInputRead(bool firstRelative, bool secondRelative,
                                                            uint32_t index, uint32_t secondOffset,
                                                            uint8_t firstSelect,
                                                            uint8_t secondSelect,
                                                            IRInstructionStream* stream) {
    CompilerStatus status =
        EmitInputAddressSetUp(secondRelative, secondOffset, secondSelect, 0, stream);
    Vec4Emitter e{stream, platform, status};
    e.mode = kHeaderMode;
    const uint32_t scratch = OffsetScratch();
    const uint32_t pair = Named(layout->names.tessControl.offsetScratchPair);
    uint32_t offset = 2;
    if (firstRelative) {
        if (IRInstruction* i = e.Kind8(168, 4)) {
            Dst(i->Destination(0), scratch, 0x8);
            Src(i->Source(0), scratch, ReplicatedSelect(firstSelect));
            SetImmediate(i->Source(1), index);
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
        if (StatusSucceeded(e.status))
            e.status = EmitClamp(stream, scratch, 0x8, 0xFF, GetInputUsageValue(), 4);
        e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, InputHeader(), 3, 0, 32, 0, 0, scratch,
                      kAllW);
    } else {
        offset += index;
        e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, InputHeader(), 3, 0, 32, 0);
    }
    if (StatusSucceeded(e.status)) e.status = EmitPairJoin(stream, scratch, pair, false);
    if (!StatusSucceeded(e.status)) return e.status;
    if (StatusSucceeded(e.status))
        e.status = EmitEntryRead(stream, InputHeader(), offset, 1, 0, scratch, true);
    if (StatusSucceeded(e.status)) e.status = EmitPairSplit(stream, scratch, pair, false);
    return e.status;
}
