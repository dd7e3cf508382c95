#include "compiler/translate/vec4_program_translator.h"

#include <algorithm>
#include <cstdlib>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_operand.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/program/vec4_emitter.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kUsagePosition = 1;
constexpr uint32_t kUsageClipVertex = 2;
constexpr uint32_t kUsagePointSize = 8;

bool IsClipDistanceUsage(uint32_t usage) {
    return usage == 20 || usage == 22;
}

}  // namespace

Vec4ProgramTranslator::Vec4ProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                             BackEndProgram* program, RegisterLayout* layout,
                                             CompilerPlatformRecord platform)
    // The labels count from 0 without a bound.
    : ProgramTranslatorBase(context, dispatchWidth, layout, platform, 0, {false, false}),
      program(program),
      layout(layout) {}

Vec4ProgramTranslator::~Vec4ProgramTranslator() {
    ReleaseVec4TranslatorRef(&vec4);
    FreeClipPairs();
}

CompilerStatus Vec4ProgramTranslator::AllocateClipPairs() {
    if (clipPairCapacity == 0) return kStatusOk;
    clipPairs = static_cast<ClipPair*>(calloc(clipPairCapacity, sizeof(ClipPair)));
    return clipPairs != nullptr ? kStatusOk : kStatusOutOfMemory;
}

void Vec4ProgramTranslator::FreeClipPairs() {
    free(clipPairs);
    clipPairs = nullptr;
    clipPairCount = 0;
}

void Vec4ProgramTranslator::ScanOutputDeclarations() {
    clipPairCount = 0;
    ILOutputTable* outputs = OutputTable();
    if (outputs == nullptr || outputs->GetCount() == 0) return;
    for (uint32_t r = 0; r <= outputs->highest; ++r) {
        if (!outputs->Contains(r)) continue;
        const uint32_t mask = outputs->GetComponentMask12(r) & 0xF;
        bool position = mask == 0xF;
        for (uint32_t c = 0; c < 4 && position; ++c)
            position = outputs->GetComponentUsage12(r, c) == kUsagePosition;
        if (position) positionRegister = static_cast<int32_t>(r);
        bool pointSizeSeen = false;
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const uint32_t usage = outputs->GetComponentUsage12(r, c);
            if (usage == kUsagePointSize && !pointSizeSeen) {
                pointSizeSeen = true;
                pointSizeRegister = static_cast<int32_t>(r);
                pointSizeComponent = static_cast<int32_t>(c);
            }
            // Program binaries are outside input: the table stops at its
            // capacity.
            if (IsClipDistanceUsage(usage) && clipPairCount < clipPairCapacity &&
                clipPairs != nullptr)
                clipPairs[clipPairCount++] = {r, c};
        }
    }
}

CompilerStatus Vec4ProgramTranslator::EmitClipPairDistances(IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = kStatusOk;
    uint8_t selects = kIdentitySwizzle;
    uint32_t e = 0;
    while (e < clipPairCount && e < 8 && StatusSucceeded(status)) {
        // A group: consecutive entries of one register, at most four, never
        // crossing a multiple of four.
        uint32_t end = e + 1;
        while (end < clipPairCount && end % 4 != 0 && clipPairs[end].reg == clipPairs[e].reg) ++end;
        status = LoadOutputToSlot(stream, 3, clipPairs[e].reg, 0);
        if (!StatusSucceeded(status)) break;
        IRInstruction* i = nullptr;
        status = CreateKind8Instruction(stream->arena, 132, 8, 1, 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        uint8_t mask = 0;
        for (uint32_t k = e; k < end; ++k) {
            const uint32_t p = k % 4;
            mask = static_cast<uint8_t>(mask | (1u << p));
            selects = static_cast<uint8_t>((selects & ~(3u << (2 * p))) |
                                           ((clipPairs[k].component & 3) << (2 * p)));
        }
        SetRegisterOperand(i->Destination(0),
                           layout->Checked(n.clipDistanceRegisters[e < 4 ? 0 : 1]), mask);
        SetRegisterOperand(i->Source(0), OutputSlot(0), selects);
        status = AppendTo(stream, i);
        e = end;
    }
    return status;
}

CompilerStatus Vec4ProgramTranslator::CreateSubTranslator(uint32_t programType) {
    const CompilerStatus status = ILTranslator::Initialize();
    if (!StatusSucceeded(status)) return status;
    return CreateVec4InstructionTranslator(backendContext, dispatchWidth, programType, this, layout,
                                           &vec4, platform);
}

ILInputTable* Vec4ProgramTranslator::InputTable() const {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    return set != nullptr ? set->inputTable : nullptr;
}

ILOutputTable* Vec4ProgramTranslator::OutputTable() const {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    return set != nullptr ? set->outputTable : nullptr;
}

uint32_t Vec4ProgramTranslator::InputRegister(uint32_t r) const {
    const TranslatorRegisterNames& n = layout->names;
    return n.ilInputRegisters != nullptr && r < n.ilInputCount
               ? layout->Checked(n.ilInputRegisters[r])
               : 0;
}

uint32_t Vec4ProgramTranslator::OutputRegister(uint32_t r) const {
    const TranslatorRegisterNames& n = layout->names;
    return n.ilOutputRegisters != nullptr && r < n.ilOutputCount
               ? layout->Checked(n.ilOutputRegisters[r])
               : 0;
}

uint32_t Vec4ProgramTranslator::OutputSlot(uint32_t slot) const {
    return layout->Checked(layout->names.outputSlots[slot]);
}

uint32_t Vec4ProgramTranslator::SourceStagingRegister(uint32_t source) const {
    const TranslatorRegisterNames::Vec4& v = layout->names.vec4;
    const uint32_t columns =
        std::min(v.stagingColumnCount, TranslatorRegisterNames::Vec4::kStagingColumns);
    return source < columns ? layout->Checked(v.staging[source]) : 0;
}

bool Vec4ProgramTranslator::ClipDistancesInHeader() const {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    return set != nullptr && set->clipDistancesInHeader != 0;
}

uint32_t Vec4ProgramTranslator::IsOutputIndexed(uint32_t r) {
    ILOutputTable* t = OutputTable();
    return t != nullptr && t->IsIndexedRegister12(r) ? 1 : 0;
}

uint32_t Vec4ProgramTranslator::IsOutputRegisterDeclared(uint32_t r) {
    ILOutputTable* t = OutputTable();
    return t != nullptr && t->Contains(r) ? 1 : 0;
}

uint32_t Vec4ProgramTranslator::QueryRegisterFileFlags() {
    if (dispatchWidth == 4) return 0;
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set == nullptr) return 0;
    if (set->registerFileFlags[0] != 0 || set->registerFileFlags[1] != 0) return 1;
    return set->registerFileFlags[2];
}

uint32_t Vec4ProgramTranslator::GetCurrentFunctionId() {
    return currentUnit != nullptr ? static_cast<uint32_t>(currentUnit->id) : 0;
}

uint32_t Vec4ProgramTranslator::QueryInputTable(uint32_t, uint32_t) {
    ILInputTable* t = InputTable();
    return t != nullptr ? t->GetCount() : 0;
}

uint32_t Vec4ProgramTranslator::QueryOutputTable(uint32_t, uint32_t) {
    ILOutputTable* t = OutputTable();
    return t != nullptr ? t->GetCount() : 0;
}

uint32_t Vec4ProgramTranslator::GetInputUsageValue() {
    ILInputTable* t = InputTable();
    return t != nullptr ? t->highest : 0;
}

uint32_t Vec4ProgramTranslator::GetOutputTableValue() {
    ILOutputTable* t = OutputTable();
    return t != nullptr ? t->highest : 0;
}

// One distance per enabled user plane below the limit: the dot product of
// the clip source (the clip vertex, else the position) with the plane's
// constant; the n-th enabled plane reads constant register n / 2, its second
// half for odd n (the register after it four channels wide).
CompilerStatus Vec4ProgramTranslator::EmitUserPlaneDistances(IRInstructionStream* stream,
                                                             uint32_t planeMask,
                                                             uint32_t planeLimit, uint32_t size,
                                                             bool halfBroadcast) {
    const TranslatorRegisterNames& n = layout->names;
    ILOutputTable* outputs = OutputTable();
    int32_t source = -1;
    if (outputs != nullptr && outputs->GetCount() != 0) {
        for (uint32_t r = 0; r <= outputs->highest && source < 0; ++r)
            if (outputs->Contains(r) && outputs->GetComponentUsage12(r, 0) == kUsageClipVertex)
                source = static_cast<int32_t>(r);
        for (uint32_t r = 0; r <= outputs->highest && source < 0; ++r)
            if (outputs->Contains(r) && outputs->GetComponentUsage12(r, 0) == kUsagePosition)
                source = static_cast<int32_t>(r);
    }
    CompilerStatus status = kStatusOk;
    uint32_t enabled = 0;
    for (uint32_t plane = 0; plane < 8 && plane < planeLimit && StatusSucceeded(status); ++plane) {
        if (((planeMask >> plane) & 1) == 0) continue;
        IRInstruction* i = nullptr;
        status = CreateKind8Instruction(stream->arena, 171, static_cast<uint8_t>(dispatchWidth),
                                        static_cast<uint8_t>(size != 0 ? size : n.operandSizeClass),
                                        0, &i, platform);
        if (!StatusSucceeded(status)) {
            status &= ~1u;
            break;
        }
        SetRegisterOperand(i->Destination(0),
                           layout->Checked(n.clipDistanceRegisters[plane < 4 ? 0 : 1]),
                           static_cast<uint8_t>(1u << (plane % 4)));
        status = LoadOutputToSlot(stream, 3, source < 0 ? 0 : static_cast<uint32_t>(source), 0);
        if (!StatusSucceeded(status)) {
            ReleaseInstructionReference(&i);
            break;
        }
        SetRegisterOperand(i->Source(0), OutputSlot(0), kIdentitySwizzle);
        // Four channels wide a register is one half: the odd plane is the
        // next one, not a sub-register past four.
        const bool halves = dispatchWidth == 4;
        const uint32_t second = enabled % 2;
        SetRegisterOperand(
            i->Source(1),
            layout->Checked(n.userPlaneConstants[enabled / 2]) + (halves ? second : 0),
            kIdentitySwizzle);
        // A value operand: both vertices of the register read the one plane.
        i->Source(1).flags |= kOperandReplicated;
        i->Source(1).subRegister = static_cast<uint8_t>(second == 1 && !halves ? 4 : 0);
        i->Source(1).SetHalf(halfBroadcast);
        status = AppendTo(stream, i);
        ++enabled;
    }
    return status;
}

// ---- Declaration answers and staging ----

namespace {

ILResourceTable* ResourceTable(BackEndProgram* program, bool image) {
    if (program == nullptr) return nullptr;
    return image ? program->GetImageTable() : program->GetTextureTable();
}

uint32_t DeclaredEntryKind(ILResourceTable* t, uint32_t r) {
    return t != nullptr && t->Contains(r) ? t->GetEntryKind(r) : 0;
}

}  // namespace

uint32_t Vec4ProgramTranslator::DeclaredTextureDimension(uint32_t unit) const {
    ILResourceTable* t = ResourceTable(program, false);
    return t != nullptr ? t->GetEntryMaskNibble(unit) : 0;
}

uint32_t Vec4ProgramTranslator::DeclaredImageKind(uint32_t image) const {
    ILResourceTable* t = ResourceTable(program, true);
    return t != nullptr ? t->GetEntryMaskNibble(image) : 0;
}

uint32_t Vec4ProgramTranslator::DeclaredTextureReturnType(uint32_t texture) const {
    return DeclaredEntryKind(ResourceTable(program, false), texture);
}

uint32_t Vec4ProgramTranslator::DeclaredImageEntryKind(uint32_t image) const {
    return DeclaredEntryKind(ResourceTable(program, true), image);
}

uint32_t Vec4ProgramTranslator::DeclaredTextureEntryWord1(uint32_t unit, uint32_t kind) const {
    if (kind != 5) return 0x7FFFFFFF;
    ILResourceTable* t = ResourceTable(program, false);
    return t != nullptr && t->Contains(unit) ? t->GetEntryWord1(unit) : 0;
}

CompilerStatus Vec4ProgramTranslator::CopyToOutputSlot(IRInstructionStream* stream, uint32_t type,
                                                       uint32_t reg, uint32_t staging) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind0Instruction(
        stream->arena, kIROpcodeMove, static_cast<uint8_t>(dispatchWidth), 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (type == 2) v4::Src(i->Source(0), InputRegister(reg));
    if (type == 3) v4::Src(i->Source(0), OutputRegister(reg));
    v4::Dst(i->Destination(0), staging < kStagingSlots ? OutputSlot(staging) : 0, kFullWriteMask);
    return AppendTo(stream, i);
}

CompilerStatus Vec4ProgramTranslator::PointSizeToVertexHeader(IRInstructionStream* stream,
                                                              uint32_t type, uint32_t reg,
                                                              uint32_t component) {
    CompilerStatus status = CopyToOutputSlot(stream, type, reg, 0);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* i = nullptr;
    status = CreateKind8Instruction(stream->arena, 132, 8, 1, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(i->Destination(0), layout->Checked(layout->names.vertexHeaderRegisters[0]), 0x8);
    v4::Src(i->Source(0), OutputSlot(0), ReplicatedSelect(component));
    return AppendTo(stream, i);
}

// ---- Index maps ----

namespace {

// Indices of 32 and more have no map register of their own.
constexpr uint32_t kIndexMapLimit = 32;

template <typename Counted>
CompilerStatus EmitIndexMap(IRInstructionStream* stream, const RegisterLayout* layout,
                            uint32_t width, const CompilerPlatformRecord& platform,
                            uint32_t highest, const uint32_t maps[2], Counted counted) {
    const uint32_t map0 = layout->Checked(maps[0]);
    const uint32_t map1 = layout->Checked(maps[1]);
    Vec4Emitter e{stream, platform};
    uint32_t ordinal = 0;
    uint32_t word = 0;
    for (uint32_t i = 0; i <= highest && StatusSucceeded(e.status); ++i) {
        if (counted(i)) word |= ordinal++ << (8 * (i & 3));
        if ((i & 3) != 3 && i != highest) continue;
        // Indices past the two map registers have no entry; register 0 (the
        // payload header) is never written instead.
        if (i < kIndexMapLimit)
            e.Clear(width, i / 16 == 0 ? map0 : map1, static_cast<uint8_t>(1u << ((i >> 2) & 3)),
                    word);
        word = 0;
    }
    if (!StatusSucceeded(e.status)) return e.status;
    IRInstruction* join = nullptr;
    const CompilerStatus status = CreateKind1Instruction(
        stream->arena, 47, static_cast<uint8_t>(width), 1, 2, &join, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(join->Destination(0), map0, kFullWriteMask);
    v4::Src(join->Source(0), map0);
    v4::Src(join->Source(1), map1);
    return AppendTo(stream, join);
}

}  // namespace

CompilerStatus Vec4ProgramTranslator::EmitIndexMaps(IRInstructionStream* stream) {
    ILInputTable* inputs = InputTable();
    const bool gaps =
        inputs != nullptr && inputs->IsIndexable() && inputs->GetCount() != inputs->highest + 1;
    return EmitIndexMapsOf(gaps ? inputs : nullptr, OutputTable(), stream);
}

CompilerStatus Vec4ProgramTranslator::EmitIndexMapsOf(const ILIndexSet* inputs,
                                                      const ILOutputTable* outputs,
                                                      IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = kStatusOk;
    if (inputs != nullptr)
        status = EmitIndexMap(stream, layout, dispatchWidth, platform, inputs->highest,
                              n.inputIndexMapRegisters,
                              [inputs](uint32_t i) { return inputs->Contains(i); });
    if (StatusSucceeded(status) && outputs != nullptr && outputs->IsIndexable12())
        status = EmitIndexMap(stream, layout, dispatchWidth, platform, outputs->highest,
                              n.outputIndexMapRegisters, [outputs](uint32_t i) {
                                  return outputs->Contains(i) && outputs->IsIndexedRegister12(i);
                              });
    return status;
}

// ---- Input addresses ----

CompilerStatus Vec4ProgramTranslator::DecodeInputAddress(uint8_t control, const ILInstruction* il,
                                                         uint32_t source, InputAddress* address,
                                                         IRInstructionStream* stream) {
    const ILOperand operand = il->GetSource(source);
    address->registerIndex = ILOperandIndex(operand);
    if (ILBit(operand, kILSrcOffset))
        address->registerIndex += static_cast<uint32_t>(il->GetSourceOffset(source));
    if (ILBit(operand, kILSrcSecondOffset))
        address->vertexConstant = static_cast<uint32_t>(il->GetSourceSecondOffset(source));
    address->patchConstant = ILOperandType(operand) == 13;
    CompilerStatus status = kStatusOk;
    if (ILBit(operand, kILSrcRelative)) {
        const ILOperand index = il->GetSourceRelativeIndex(source);
        const uint32_t constant =
            ILBit(index, kILSrcOffset)
                ? static_cast<uint32_t>(il->GetSourceRelativeIndexOffset(source))
                : 0;
        status = vec4 != nullptr ? vec4->LoadAddressRegister(control, 0, index, constant, stream)
                                 : kStatusFailed;
        address->registerRelative = true;
        address->registerSelector = static_cast<uint8_t>(ILField(index, 38, 2));
    }
    if (StatusSucceeded(status) && ILBit(operand, kILSrcSecondIndex)) {
        const ILOperand index = il->GetSourceSecondIndex(source);
        const uint32_t type = ILOperandType(index);
        if (type == kILRegTemporary || type == kILRegInput || type == kILRegConstantRegister) {
            const uint32_t constant =
                ILBit(index, kILSrcOffset)
                    ? static_cast<uint32_t>(il->GetSourceSecondIndexOffset(source))
                    : 0;
            status = vec4 != nullptr
                         ? vec4->LoadAddressRegister(control, 1, index, constant, stream)
                         : kStatusFailed;
        } else {
            // No index is loaded: a stale address would be read.
            status = kStatusFailed;
        }
        address->vertexRelative = true;
        address->vertexSelector = static_cast<uint8_t>(ILField(index, 38, 2));
    }
    return status;
}
