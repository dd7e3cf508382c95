// What the two tessellation-control phase translators share: the root
// answers, the factor locations and header moves, the reads of the patch
// output entry and of pulled inputs, and the factories.
#include <new>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_paired_moves.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/register_array_instructions.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/translate/program/tess_control_phase_translators.h"
#include "compiler/translate/program/vec4_emitter.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

using v4::Dst;
using v4::Src;

TessControlPhaseTranslator::TessControlPhaseTranslator(
    BackendContext* context, uint32_t dispatchWidth, BackEndTessControlPhase* phase,
    const void* key, RegisterLayout* layout, CompilerPlatformRecord platform, uint8_t pull)
    : DeclaredResourceAnswers(context, dispatchWidth, pull, key, layout, platform), phase(phase) {
    program = phase;
}

// ---- Root operations ----

uint32_t TessControlPhaseTranslator::IsOutputIndexed(uint32_t r) {
    return Vec4ProgramTranslator::IsOutputIndexed(r);
}
uint32_t TessControlPhaseTranslator::QueryInputTable(uint32_t, uint32_t) {
    ILOutputTable* t = PerVertexInputs();
    return t != nullptr ? t->GetCount() : 0;
}
uint32_t TessControlPhaseTranslator::QueryOutputTable(uint32_t, uint32_t) {
    ILOutputTable* t = OutputTable();
    return t != nullptr ? t->GetCount() : 0;
}
uint32_t TessControlPhaseTranslator::QueryOutputTableSlot1(uint32_t r) {
    return Declares(OutputTable(), r) ? 1 : 0;
}
uint32_t TessControlPhaseTranslator::QueryRegisterFileFlags() {
    return dispatchWidth < 5 ? 0 : Vec4ProgramTranslator::QueryRegisterFileFlags();
}
CompilerStatus TessControlPhaseTranslator::AllocateLabel(uint32_t* label) {
    return labels.Take(label);
}
BackEndProgram* TessControlPhaseTranslator::GetProgram() {
    return phase;
}
uint32_t TessControlPhaseTranslator::GetInputUsageValue() {
    return Bound(PerVertexInputs());
}
uint32_t TessControlPhaseTranslator::GetOutputTableValue() {
    return Bound(OutputTable());
}
uint32_t TessControlPhaseTranslator::GetStageValue() {
    return DeclaredInputControlPoints();
}
uint32_t TessControlPhaseTranslator::GetVertexTableBound() const {
    return Bound(phase != nullptr ? phase->GetThirdOutputTable() : nullptr);
}

// ---- Tables and registers ----

uint32_t TessControlPhaseTranslator::KeyWord() const {
    return key != nullptr ? static_cast<const TessControlDriverKey*>(key)->bits : 0;
}

ILOutputTable* TessControlPhaseTranslator::PerVertexInputs() const {
    return phase != nullptr ? phase->GetSecondOutputTable() : nullptr;
}

ILOutputTable* TessControlPhaseTranslator::PatchConstantDeclarations() const {
    return phase != nullptr ? phase->GetPatchOutputTable() : nullptr;
}

ILOutputTable* TessControlPhaseTranslator::PatchConstantTable() const {
    if (phase == nullptr || phase->Kind() != 1) return nullptr;
    const auto* record = static_cast<const TessControlPhase1Record*>(phase->GetPhaseRecord());
    return record != nullptr ? record->controlPointOutputs : nullptr;
}

uint32_t TessControlPhaseTranslator::DeclaredInputControlPoints() const {
    const TessControlStageRecord* stage =
        phase != nullptr && phase->Owner() != nullptr ? phase->Owner()->GetStageRecord() : nullptr;
    return stage != nullptr ? stage->patchValueA : 0;
}

uint32_t TessControlPhaseTranslator::DeclaredOutputControlPoints() const {
    const TessControlStageRecord* stage =
        phase != nullptr && phase->Owner() != nullptr ? phase->Owner()->GetStageRecord() : nullptr;
    return stage != nullptr ? stage->patchValueB : 0;
}

uint32_t TessControlPhaseTranslator::Named(uint32_t reg) const {
    return layout->Checked(reg);
}
uint32_t TessControlPhaseTranslator::PayloadHeader() const {
    return layout->Checked(layout->headerRegister);
}
uint32_t TessControlPhaseTranslator::Staging(uint32_t i) const {
    return i < kStagingSlots && i < layout->names.outputSlotCount ? OutputSlot(i) : 0;
}
uint32_t TessControlPhaseTranslator::ValueRegister(uint32_t k) const {
    return k < 4 ? layout->Checked(layout->names.vec4.results[8 * k]) : 0;
}
uint32_t TessControlPhaseTranslator::PatchConstantRegister(uint32_t i) const {
    const TranslatorRegisterNames::Vec4& v = layout->names.vec4;
    return v.type30Registers != nullptr && i < v.type30Count ? layout->Checked(v.type30Registers[i])
                                                             : 0;
}
uint32_t TessControlPhaseTranslator::OffsetScratch() const {
    return layout->Checked(layout->names.vec4.address[0]);
}
uint32_t TessControlPhaseTranslator::AddressScratch() const {
    return layout->Checked(layout->names.vec4.address[8]);
}
uint32_t TessControlPhaseTranslator::OutputHeader() const {
    return layout->Checked(layout->names.tessControl.outputHeader);
}
uint32_t TessControlPhaseTranslator::InputHeader() const {
    return layout->Checked(layout->names.tessControl.inputHeader);
}
uint32_t TessControlPhaseTranslator::PatchHeaderB() const {
    return layout->Checked(layout->names.tessControl.patchHeaderB);
}
uint32_t TessControlPhaseTranslator::RegisterAfter(uint32_t r, uint32_t i) const {
    return r < layout->PayloadRegisterLimit() ? layout->Checked(r + i) : i;
}

// ---- Shared emission ----

CompilerStatus TessControlPhaseTranslator::NewMessage(IRInstructionStream* stream, uint32_t opcode,
                                                      uint32_t width, uint32_t sources,
                                                      uint32_t destinations, uint32_t offset,
                                                      uint8_t slotOffset, uint8_t third,
                                                      uint32_t dataMode, Kind13Instruction** out) {
    ReturnBufferMessage message;
    message.messageOffset = offset;
    message.layout = dataMode;
    message.slotOffset = slotOffset;
    message.sideEffect = third;
    const CompilerStatus status =
        CreateKind13Instruction(stream->arena, opcode, static_cast<uint8_t>(width), sources,
                                destinations, message, out, platform);
    return StatusSucceeded(status) ? status : (status & ~1u);
}

CompilerStatus TessControlPhaseTranslator::EmitEntryRead(IRInstructionStream* stream,
                                                         uint32_t header, uint32_t offset,
                                                         uint8_t slotOffset, uint32_t dataMode,
                                                         uint32_t result, bool headerResult) {
    Kind13Instruction* read = nullptr;
    const CompilerStatus status =
        NewMessage(stream, kIROpcodeEntryRead, dispatchWidth, 1, headerResult ? 2 : 1, offset,
                   slotOffset, 0, dataMode, &read);
    if (!StatusSucceeded(status)) return status;
    Src(read->Source(0), header);
    Dst(read->Destination(0), result, kFullWriteMask);
    if (headerResult) Dst(read->Destination(1), header, kFullWriteMask);
    return AppendTo(stream, read);
}

CompilerStatus TessControlPhaseTranslator::EmitOutputHeaderUpdate(IRInstructionStream* stream,
                                                                  uint32_t offsetRegister) {
    IRInstruction* update = nullptr;
    const CompilerStatus status = CreateKind44Instruction(stream->arena, 1028, 4, 1, &update);
    if (!StatusSucceeded(status)) return status & ~1u;
    Dst(update->Destination(0), OutputHeader(), 0xB);
    Src(update->Source(0), OutputHeader(), 0x00);
    Src(update->Source(1), offsetRegister);
    Src(update->Source(2), OutputHeader(), kAllY);
    SetImmediate(update->Source(3), 0xFF00);
    update->flags |= kInstructionAllChannels;
    return AppendTo(stream, update);
}

CompilerStatus TessControlPhaseTranslator::EmitPairJoin(IRInstructionStream* stream, uint32_t reg,
                                                        uint32_t second, bool allChannels) {
    IRInstruction* join = nullptr;
    const CompilerStatus status = CreateKind1Instruction(
        stream->arena, 47, static_cast<uint8_t>(dispatchWidth), 1, 2, &join, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    Dst(join->Destination(0), reg, kFullWriteMask);
    Src(join->Source(0), reg);
    Src(join->Source(1), second);
    if (allChannels) join->flags |= kInstructionAllChannels;
    return AppendTo(stream, join);
}

CompilerStatus TessControlPhaseTranslator::EmitPairSplit(IRInstructionStream* stream, uint32_t reg,
                                                         uint32_t second, bool allChannels) {
    IRInstruction* split = nullptr;
    const CompilerStatus status = CreateKind2Instruction(
        stream->arena, 50, static_cast<uint8_t>(dispatchWidth), 2, 1, &split, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(split->Source(0), reg, kIdentitySwizzle, 2);
    Dst(split->Destination(0), reg, kFullWriteMask);
    if (split->destinationCount > 1) Dst(split->Destination(1), second, kFullWriteMask);
    if (allChannels) split->flags |= kInstructionAllChannels;
    return AppendTo(stream, split);
}

CompilerStatus TessControlPhaseTranslator::EmitHeaderWordEdit(const HeaderWordEdit& edit,
                                                              IRInstructionStream* stream) {
    const uint32_t header = OutputHeader();
    const uint32_t second = RegisterAfter(header, 1);
    Vec4Emitter e{stream, platform, EmitPairSplit(stream, header, second, true)};
    // The second register's y keeps its low byte and takes the channel bits.
    for (const auto& [opcode, value] :
         {std::pair<uint32_t, uint32_t>{159, 255}, {160, edit.enable}})
        if (IRInstruction* i = e.Kind8(opcode, dispatchWidth)) {
            Dst(i->Destination(0), second, 0x2);
            Src(i->Source(0), second, kAllY);
            SetImmediate(i->Source(1), value);
            i->flags |= kInstructionAllChannels;
            e.Append(i);
        }
    const bool relative = edit.relative != nullptr;
    if (IRInstruction* i = e.Kind8(relative ? 168 : 118, dispatchWidth, relative ? 2 : 1)) {
        Dst(i->Destination(0), header, 0x8);
        if (relative) {
            Src(i->Source(0), *edit.relative);
            SetImmediate(i->Source(1), edit.offset);
        } else {
            SetImmediate(i->Source(0), edit.offset);
        }
        if (edit.offsetAllChannels) i->flags |= kInstructionAllChannels;
        e.Append(i);
    }
    if (relative && StatusSucceeded(e.status))
        e.status = EmitClamp(stream, header, 0x8, 0xFF, edit.limit, dispatchWidth, 2);
    if (StatusSucceeded(e.status)) e.status = EmitPairJoin(stream, header, second, true);
    return e.status;
}

CompilerStatus TessControlPhaseTranslator::EmitPayloadMarkers(uint32_t count,
                                                              IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    const uint32_t header = layout->headerRegister;
    for (uint32_t i = 0; i < count && StatusSucceeded(e.status); ++i) {
        IRInstruction* marker = nullptr;
        e.status = CreateKind0Instruction(stream->arena, 40, static_cast<uint8_t>(dispatchWidth), 1,
                                          &marker, platform);
        if (!StatusSucceeded(e.status)) return e.status & ~1u;
        static_cast<Kind0Instruction*>(marker)->SetMarkFlag(1);
        if (marker->sourceCount != 0) Src(marker->Source(0), RegisterAfter(header, i));
        e.Append(marker);
    }
    return e.status;
}

CompilerStatus TessControlPhaseTranslator::EmitPhaseIndexMaps(const ILIndexSet* inputs,
                                                              bool indexable,
                                                              IRInstructionStream* stream) {
    // The walks are those of the other 4-component program types; only the
    // tables differ (the phase's inputs and outputs against the program's
    // per-vertex declarations).
    ILOutputTable* perVertex = PerVertexInputs();
    const bool gaps = perVertex != nullptr && perVertex->GetCount() != Bound(perVertex) + 1;
    return EmitIndexMapsOf(indexable && gaps ? inputs : nullptr, OutputTable(), stream);
}

CompilerStatus TessControlPhaseTranslator::ClearOutputRegisters(IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    const uint32_t zero = ValueRegister(0);
    if (IRInstruction* i = e.Kind8(119, dispatchWidth)) {
        const float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        uint32_t packed = 0;
        PackVectorFloatImmediate(&packed, values);
        Dst(i->Destination(0), zero, kFullWriteMask);
        SetImmediate(i->Source(0), packed);
        e.Append(i);
    }
    ILOutputTable* outputs = OutputTable();
    for (uint32_t r = 0; r <= Bound(outputs) && StatusSucceeded(e.status); ++r) {
        if (!Declares(outputs, r)) continue;
        if (IRInstruction* i = e.Move(dispatchWidth)) {
            Dst(i->Destination(0), OutputRegister(r), kFullWriteMask);
            Src(i->Source(0), zero);
            e.Append(i);
        }
    }
    return e.status;
}

CompilerStatus TessControlPhaseTranslator::EmitInputAddressSetUp(bool secondRelative,
                                                                 uint32_t secondOffset,
                                                                 uint8_t secondSelect,
                                                                 uint32_t mode,
                                                                 IRInstructionStream* stream) {
    const TranslatorRegisterNames::TessControl& t = layout->names.tessControl;
    const uint32_t addresses = t.inputAddressCount != 0 ? t.inputAddressCount : 1;
    // The vertex index (the address plus the constant) stays below the
    // input control point count.
    if (secondRelative) {
        const uint32_t points = GetStageValue();
        const uint32_t last = points != 0 ? points - 1 : 0;
        const CompilerStatus clamped =
            EmitClamp(stream, AddressScratch(), static_cast<uint8_t>(1u << (secondSelect & 3)),
                      ReplicatedSelect(secondSelect),
                      secondOffset <= last ? last - secondOffset : 0, dispatchWidth);
        if (!StatusSucceeded(clamped)) return clamped;
    }
    Kind15Instruction* setUp = nullptr;
    CompilerStatus status = CreateKind15Instruction(
        stream->arena, secondRelative ? kIROpcodeArrayReadIndexed : kIROpcodeArrayReadFixed,
        static_cast<uint8_t>(dispatchWidth), mode, addresses, secondOffset, &setUp);
    if (!StatusSucceeded(status)) return status & ~1u;
    Src(setUp->Source(0), InputHeader());
    Src(setUp->Source(1), t.inputAddressCount != 0 ? Named(t.inputAddresses[0]) : 0);
    Dst(setUp->Destination(0), InputHeader(), kFullWriteMask);
    if (secondRelative) {
        Src(setUp->Source(2), AddressScratch(), ReplicatedSelect(secondSelect));
        Dst(setUp->Destination(1), AddressScratch(), kFullWriteMask);
    }
    setUp->flags |= kInstructionAllChannels;
    return AppendTo(stream, setUp);
}

void TessControlPhaseTranslator::FindFactorOutputs(const ILOutputTable* table) {
    for (uint32_t r = 0; table != nullptr && table->GetCount() != 0 && r <= table->highest; ++r) {
        if (!table->Contains(r)) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t s = PatchHeaderFactorWord(table->GetComponentUsage12(r, c));
            if (s == 0) continue;
            factorRegisters[s] = static_cast<int32_t>(r);
            factorComponents[s] = c;
            if (s >= 4)
                factorFlagsA |= 1u << (s - 4);
            else
                factorFlagsB |= 1u << s;
        }
    }
}

CompilerStatus TessControlPhaseTranslator::MoveFactorsToHeader(bool derived, bool substitute,
                                                               uint32_t width,
                                                               IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    for (uint32_t s = derived ? 4 : 2; s <= 7 && StatusSucceeded(e.status); ++s) {
        const uint32_t from = substitute && s == 4 ? 3 : s;
        const int32_t r = factorRegisters[from];
        if (r < 0) continue;
        if (IRInstruction* i = e.Kind8(132, width)) {
            Dst(i->Destination(0), s <= 3 ? PatchHeaderA() : PatchHeaderB(),
                static_cast<uint8_t>(1u << (s % 4)));
            Src(i->Source(0), Staging(static_cast<uint32_t>(r)),
                ReplicatedSelect(factorComponents[from]));
            e.Append(i);
        }
    }
    return e.status;
}

CompilerStatus TessControlPhaseTranslator::EmitClamp(IRInstructionStream* stream, uint32_t reg,
                                                     uint8_t mask, uint8_t selects, uint32_t limit,
                                                     uint32_t width, uint32_t size) {
    Vec4Emitter e{stream, platform};
    e.Clamp(width, reg, mask, selects, limit, size);
    return e.status;
}

uint32_t TessControlPhaseTranslator::LastEntrySlot() {
    const uint32_t points = EntryControlPoints() != 0 ? EntryControlPoints() : 1;
    const uint32_t stride = (GetVertexTableBound() + 2) & ~1u;
    return ControlPointAreaSlot(Bound(PatchConstantDeclarations())) + points * stride - 1;
}

// ---- Reads ----

CompilerStatus TessControlPhaseTranslator::ReadControlPointOutput(bool relative, uint32_t b,
                                                                  uint32_t c,
                                                                  IRInstructionStream* stream) {
    return ReadControlPointOutputInto(relative, b, Staging(c), stream);
}

CompilerStatus TessControlPhaseTranslator::ReadControlPointOutputInto(
    bool relative, uint32_t b, uint32_t staging, IRInstructionStream* stream) {
    const uint32_t o = ControlPointAreaSlot(Bound(PatchConstantDeclarations())) + b;
    Vec4Emitter e{stream, platform};
    if (IRInstruction* i = e.Kind8(relative ? 168 : 118, dispatchWidth)) {
        Dst(i->Destination(0), staging, kFullWriteMask);
        if (relative) {
            Src(i->Source(0), staging);
            SetImmediate(i->Source(1), o);
        } else {
            SetImmediate(i->Source(0), o);
        }
        i->flags |= kInstructionAllChannels;
        e.Append(i);
    }
    if (relative && StatusSucceeded(e.status))
        e.status = EmitClamp(stream, staging, kFullWriteMask, kIdentitySwizzle, LastEntrySlot(),
                             dispatchWidth);
    if (StatusSucceeded(e.status)) e.status = EmitOutputHeaderUpdate(stream, staging);
    if (!StatusSucceeded(e.status)) return e.status;
    return EmitEntryRead(stream, OutputHeader(), 0, 1, 2, staging, false);
}

CompilerStatus TessControlPhaseTranslator::ReadPatchOutput(bool relative, uint32_t r, uint32_t v,
                                                           uint32_t s,
                                                           IRInstructionStream* stream) {
    Vec4Emitter e{stream, platform};
    const uint32_t result = Staging(v);
    if (LoopMode()) {
        // The patch constants stay in their registers.
        const uint32_t f = PatchConstantRegister(r);
        if (relative) {
            const uint32_t bound = Bound(PatchConstantTable());
            if (bound != 0) {
                IRInstruction* join = nullptr;
                e.status =
                    CreateKind1Instruction(stream->arena, 47, static_cast<uint8_t>(dispatchWidth),
                                           1, bound + 1, &join, platform);
                if (!StatusSucceeded(e.status)) return e.status & ~1u;
                Dst(join->Destination(0), f, kFullWriteMask);
                for (uint32_t k = 0; k <= bound && k < join->sourceCount; ++k)
                    Src(join->Source(k), layout->Checked(f + k));
                join->flags |= kInstructionAllChannels;
                e.Append(join);
            }
            if (!StatusSucceeded(e.status)) return e.status;
            Kind48Instruction* pick = nullptr;
            e.status =
                CreateKind48Instruction(stream->arena, kIROpcodeArrayReadShared, 2,
                                        static_cast<uint8_t>(dispatchWidth), bound + 1, &pick);
            if (!StatusSucceeded(e.status)) return e.status & ~1u;
            Dst(pick->Destination(0), result, kFullWriteMask);
            Src(pick->Source(0), f);
            Src(pick->Source(1), Staging(s), 0x00);
            SetImmediate(pick->Source(2), 0);
            e.Append(pick);
            if (StatusSucceeded(e.status) && bound != 0) {
                IRInstruction* spread = nullptr;
                e.status =
                    CreateKind2Instruction(stream->arena, 49, static_cast<uint8_t>(dispatchWidth),
                                           bound + 1, 1, &spread, platform);
                if (!StatusSucceeded(e.status)) return e.status & ~1u;
                Src(spread->Source(0), f);
                for (uint32_t k = 0; k <= bound && k < spread->destinationCount; ++k)
                    Dst(spread->Destination(k), layout->Checked(f + k), kFullWriteMask);
                spread->flags |= kInstructionAllChannels;
                e.Append(spread);
            }
        }
        if (!StatusSucceeded(e.status)) return e.status;
        IRInstruction* broadcast = nullptr;
        e.status = CreateKind0Instruction(stream->arena, 29, 8, 1, &broadcast, platform);
        if (!StatusSucceeded(e.status)) return e.status & ~1u;
        Dst(broadcast->Destination(0), result, kFullWriteMask);
        Src(broadcast->Source(0), relative ? result : f);
        e.Append(broadcast);
        return e.status;
    }
    // Read from the patch output entry.
    e.HeaderField(kIROpcodeHeaderImmediate, dispatchWidth, OutputHeader(), 5, 0, 32, 0xFF00);
    if (relative) {
        const uint32_t bound = Bound(PatchConstantDeclarations());
        if (StatusSucceeded(e.status))
            e.status =
                EmitClamp(stream, Staging(s), 0x1, 0x00, r <= bound ? bound - r : 0, dispatchWidth);
        e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, OutputHeader(), 3, 0, 32, 0, 0,
                      Staging(s));
        e.HeaderField(kIROpcodeHeaderCopy, dispatchWidth, OutputHeader(), 4, 0, 32, 0, 1,
                      Staging(s));
    }
    if (!StatusSucceeded(e.status)) return e.status;
    return EmitEntryRead(stream, OutputHeader(), PatchConstantSlot(r), relative ? 1 : 0, 2, result,
                         false);
}

CompilerStatus TessControlPhaseTranslator::ReadInPhase(bool relative, uint32_t o, uint32_t limit,
                                                       uint32_t v, uint32_t s, bool patchConstant,
                                                       IRInstructionStream* stream) {
    const uint32_t relativeRegister = Staging(s);
    HeaderWordEdit edit;
    edit.enable = 0xF00;
    edit.offset = o;
    edit.relative = relative ? &relativeRegister : nullptr;
    edit.limit = limit;
    edit.offsetAllChannels = relative || patchConstant;
    const CompilerStatus status = EmitHeaderWordEdit(edit, stream);
    if (!StatusSucceeded(status)) return status;
    return EmitEntryRead(stream, OutputHeader(), 0, 1, 0, Staging(v), true);
}

CompilerStatus TessControlPhaseTranslator::ReadPatchConstantInPhase(bool relative, uint32_t o,
                                                                    uint32_t v, uint32_t s,
                                                                    IRInstructionStream* stream) {
    return ReadInPhase(relative, o, PatchConstantSlot(Bound(PatchConstantDeclarations())), v, s,
                       true, stream);
}

CompilerStatus TessControlPhaseTranslator::ReadControlPointOutputInPhase(
    bool relative, uint32_t b, uint32_t v, uint32_t s, IRInstructionStream* stream) {
    return ReadInPhase(relative, ControlPointAreaSlot(Bound(PatchConstantDeclarations())) + b,
                       LastEntrySlot(), v, s, false, stream);
}

CompilerStatus TessControlPhaseTranslator::StorePatchOutput(uint32_t, uint32_t, bool, uint32_t,
                                                            uint8_t, uint32_t, uint8_t,
                                                            IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus TessControlPhaseTranslator::LowerInstructionD(uint8_t control,
                                                             const ILInstruction* il,
                                                             uint32_t source, uint8_t,
                                                             IRInstructionStream* stream) {
    InputAddress address;
    CompilerStatus status = DecodeInputAddress(control, il, source, &address, stream);
    if (!StatusSucceeded(status)) return status;
    const uint32_t secondOffset = address.vertexConstant;
    status = EmitInputRead(address.registerRelative, address.vertexRelative, address.registerIndex,
                           secondOffset, address.registerSelector, address.vertexSelector, stream);
    // The body translator reads the source from its own staging register of
    // the source, not from the output staging list.
    Vec4Emitter e{stream, platform, status};
    if (IRInstruction* i = e.Move(dispatchWidth)) {
        Dst(i->Destination(0), SourceStagingRegister(source), kFullWriteMask);
        Src(i->Source(0), OffsetScratch());
        i->flags = control;
        e.Append(i);
    }
    return e.status;
}

// ---- Factories ----

namespace {

bool ServesFamily(const CompilerPlatformRecord& platform) {
    const uint32_t family = platform.CoreFamily();
    return family == 9 || family == 10 || family == 11 || family == 12 || family == kNextCoreFamily;
}

template <typename T>
void ReleaseRef(T** holder) {
    T* t = *holder;
    *holder = nullptr;
    if (t == nullptr) return;
    ILTranslator* root = t;
    ILTranslator::Release(&root);
}

}  // namespace

CompilerStatus CreateTessControlProgramTranslatorA(
    BackendContext* context, uint32_t dispatchWidth, BackEndTessControlPhase* phase, const void*,
    const void* key, RegisterLayout* layout, CompilerPlatformRecord platform,
    uint32_t instanceCount, uint8_t pull, uint8_t loopMode, TessControlProgramTranslatorA** out) {
    *out = nullptr;
    if (!ServesFamily(platform)) return kStatusFailed;
    auto* t = new (std::nothrow) TessControlProgramTranslatorA(
        context, dispatchWidth, phase, key, layout, platform, instanceCount, pull, loopMode);
    return FinishTranslatorFactory(t, out, ReleaseTessControlProgramTranslatorARef);
}

CompilerStatus CreateTessControlProgramTranslatorB(BackendContext* context, uint32_t dispatchWidth,
                                                   BackEndTessControlPhase* phase, const void*,
                                                   const void* key, RegisterLayout* layout,
                                                   CompilerPlatformRecord platform, uint8_t pull,
                                                   TessControlProgramTranslatorB** out) {
    *out = nullptr;
    if (!ServesFamily(platform)) return kStatusFailed;
    auto* t = new (std::nothrow)
        TessControlProgramTranslatorB(context, dispatchWidth, phase, key, layout, platform, pull);
    return FinishTranslatorFactory(t, out, ReleaseTessControlProgramTranslatorBRef);
}

void ReleaseTessControlProgramTranslatorARef(TessControlProgramTranslatorA** holder) {
    ReleaseRef(holder);
}

void ReleaseTessControlProgramTranslatorBRef(TessControlProgramTranslatorB** holder) {
    ReleaseRef(holder);
}
