#include "compiler/translate/geometry_program_translator.h"

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/translator_support.h"

GeometryProgramTranslator::GeometryProgramTranslator(
    BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program, const void* key,
    const uint32_t* limits, CompilerPlatformRecord platform, const GeometryClipKey* clipKey,
    RegisterLayout* layout, uint8_t subclassByte)
    : Vec4ProgramTranslator(context, dispatchWidth, program, layout, platform),
      subclassByte(subclassByte),
      key(key),
      clipKey(clipKey),
      clipPlaneLimit(limits != nullptr ? limits[0] : 0) {}

GeometryProgramTranslator::~GeometryProgramTranslator() = default;

bool GeometryProgramTranslator::IsMainFunction() {
    return program != nullptr && currentUnit == program->GetFirstCodeUnit();
}

uint32_t GeometryProgramTranslator::SlotRegister(uint32_t row, uint32_t slot) const {
    const TranslatorRegisterNames& n = layout->names;
    if (row == 0) return OutputSlot(slot);
    if (row >= 8 || n.outputSlotRows[row] == nullptr || slot >= n.outputSlotCount) return 0;
    return layout->Checked(n.outputSlotRows[row][slot]);
}

CompilerStatus GeometryProgramTranslator::InitializeGeometry() {
    CompilerStatus status = CreateSubTranslator(1);
    if (!StatusSucceeded(status)) return status;
    primitive = PrimitiveControl{};
    ILCodeUnit* main = program != nullptr ? program->GetFirstCodeUnit() : nullptr;
    ILInstructionList* list = main != nullptr ? main->Instructions() : nullptr;
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        ILInstruction* instruction = nullptr;
        if (list->At(i, &instruction) && instruction != nullptr && instruction->Opcode() == 240)
            hasCalls = 1;
    }
    // The primitive code is the second word of the geometry stage
    // properties.
    const GeometryStageProperties* stage =
        program != nullptr && program->GetProgramType() == kProgramGeometry
            ? static_cast<BackEndGeometryProgram*>(program)->GetStageProperties()
            : nullptr;
    const uint32_t code = stage != nullptr ? stage->outputTopology : 0xFFFFFFFF;
    uint8_t bits;
    switch (code) {
        case 0:
            primitiveVertexCount = 1;
            bits = 0x05;
            break;
        case 2:
            primitiveVertexCount = 2;
            bits = 0x08;
            break;
        case 4:
            primitiveVertexCount = 2;
            bits = 0x0C;
            break;
        case 10:
            primitiveVertexCount = 3;
            bits = 0x10;
            break;
        case 12:
            primitiveVertexCount = 3;
            bits = 0x14;
            break;
        case 19:
            primitiveVertexCount = 3;
            bits = 0x38;
            break;
        case 20:
        case 21:
            primitiveVertexCount = 3;
            bits = 0x3C;
            break;
        default:
            bits = 0x14;
            status = kStatusFailed;
            break;
    }
    primitive.controlB = static_cast<uint8_t>((primitive.controlB & 0x83) | bits);
    // Whatever the outcome.
    subclassWord = 0;
    subclassFlags[1] = 0;
    finalWord = 1;
    return status;
}

CompilerStatus GeometryProgramTranslator::LoadGeometryRegisterToOutputSlot(
    IRInstructionStream* stream, uint32_t type, uint32_t reg, uint32_t slot) {
    CompilerStatus status;
    if (type == 2 || (type == 3 && IsOutputIndexed(reg) == 0)) {
        IRInstruction* i = nullptr;
        status = CreateKind0Instruction(stream->arena, 18, static_cast<uint8_t>(dispatchWidth), 1,
                                        &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Destination(0), SlotRegister(0, slot), kFullWriteMask);
        SetRegisterOperand(i->Source(0), type == 2 ? InputRegister(reg) : OutputRegister(reg));
        return AppendTo(stream, i);
    }
    if (type != 3) return kStatusFailed;
    const uint32_t rows = layout->names.operandSizeClass < 8 ? layout->names.operandSizeClass : 8;
    const bool wide = dispatchWidth == 4;
    if (wide) {
        IRInstruction* join = nullptr;
        status = CreateKind1Instruction(stream->arena, 47, static_cast<uint8_t>(dispatchWidth), 1,
                                        rows, &join, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t r = 0; r < rows && r < join->sourceCount; ++r)
            SetRegisterOperand(join->Source(r), SlotRegister(r, slot));
        SetRegisterOperand(join->Destination(0), SlotRegister(0, slot), kFullWriteMask,
                           static_cast<uint8_t>(rows));
        status = AppendTo(stream, join);
        if (!StatusSucceeded(status)) return status;
    }
    IRInstruction* read = nullptr;
    status = CreateKind0Instruction(stream->arena, 11, static_cast<uint8_t>(dispatchWidth),
                                    static_cast<uint8_t>(layout->names.operandSizeClass), &read,
                                    platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(read->Destination(0), SlotRegister(0, slot), kFullWriteMask);
    SetRegisterOperand(read->Source(0), layout->Checked(layout->names.headerRegister));
    SetImmediate(read->Source(1), reg + layout->names.indexedOutputBase);
    static_cast<Kind0Instruction*>(read)->SetWordD(GetCounterB());
    status = AppendTo(stream, read);
    if (!StatusSucceeded(status) || !wide) return status;
    IRInstruction* split = nullptr;
    status = CreateKind2Instruction(stream->arena, 50, static_cast<uint8_t>(dispatchWidth), rows, 1,
                                    &split, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(split->Source(0), SlotRegister(0, slot), kIdentitySwizzle,
                       static_cast<uint8_t>(rows));
    for (uint32_t r = 0; r < rows && r < split->destinationCount; ++r)
        SetRegisterOperand(split->Destination(r), SlotRegister(r, slot), kFullWriteMask);
    return AppendTo(stream, split);
}

namespace {

CompilerStatus Alu(IRInstructionStream* stream, uint32_t opcode, uint32_t width,
                   const CompilerPlatformRecord& platform, uint32_t destination, uint8_t mask,
                   uint32_t source, uint8_t selects, bool immediateSecond, uint32_t second,
                   uint32_t predicate, bool predicated) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind8Instruction(
        stream->arena, opcode, static_cast<uint8_t>(width), 1, predicated ? 1 : 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(i->Destination(0), destination, mask);
    SetRegisterOperand(i->Source(0), source, selects);
    if (immediateSecond && i->sourceCount > 1) SetImmediate(i->Source(1), second);
    if (predicated && i->extraSourceCount != 0) SetRegisterOperand(i->ExtraSource(0), predicate);
    return AppendTo(stream, i);
}

CompilerStatus Compare(IRInstructionStream* stream, uint32_t mode, uint32_t width,
                       const CompilerPlatformRecord& platform, uint32_t flag, uint32_t source,
                       uint8_t selects, uint32_t immediate) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind9Instruction(stream->arena, 157, static_cast<uint8_t>(width), &i, 0, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    static_cast<Kind9Instruction*>(i)->SetModeIfSet(mode);
    IROperand& d = i->extraDestinationCount != 0 ? i->ExtraDestination(0) : i->Destination(0);
    SetRegisterOperand(d, flag, kFullWriteMask);
    SetRegisterOperand(i->Source(0), source, selects);
    SetImmediate(i->Source(1), immediate);
    return AppendTo(stream, i);
}

}  // namespace

CompilerStatus GeometryProgramTranslator::EmitClampedHeaderY(uint32_t reg, uint32_t component,
                                                             IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = LoadGeometryRegisterToOutputSlot(stream, 3, reg, 0);
    const uint32_t flag = layout->Checked(n.clampFlagRegister);
    const uint32_t scratch = layout->Checked(n.clampScratchRegister);
    const uint32_t slot = SlotRegister(0, 0);
    const uint8_t select = ReplicatedSelect(component);
    if (StatusSucceeded(status))
        status = Compare(stream, 3, dispatchWidth, platform, flag, slot, select, 0);
    if (StatusSucceeded(status))
        status = Alu(stream, 185, dispatchWidth, platform, scratch, kFullWriteMask, slot, select,
                     true, 0, flag, true);
    if (StatusSucceeded(status))
        status =
            Compare(stream, 6, dispatchWidth, platform, flag, scratch, kIdentitySwizzle, 0x7FF);
    if (StatusSucceeded(status))
        status = Alu(stream, 185, dispatchWidth, platform, layout->Checked(n.headerValueRegister),
                     0x2, scratch, kIdentitySwizzle, true, 0x7FF, flag, true);
    return status;
}

CompilerStatus GeometryProgramTranslator::EmitGeometryClipDistanceOutputs(
    IRInstructionStream* stream) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = kStatusOk;
    const uint32_t count = clipRegisterCount < 2 ? clipRegisterCount : 2;
    for (uint32_t e = 0; e < count && StatusSucceeded(status); ++e)
        status = LoadGeometryRegisterToOutputSlot(stream, 3, clipRegisters[e], e);
    for (uint32_t e = 0; e < count && StatusSucceeded(status); ++e)
        status =
            Alu(stream, 132, dispatchWidth, platform, layout->Checked(n.clipDistanceRegisters[e]),
                static_cast<uint8_t>(clipMasks[e]), SlotRegister(0, e), kIdentitySwizzle, false, 0,
                0, false);
    return status;
}

CompilerStatus GeometryProgramTranslator::EmitGeometryUserClipDistances(
    IRInstructionStream* stream) {
    return EmitUserPlaneDistances(stream, clipKey != nullptr ? clipKey->clipPlaneMask : 0,
                                  clipPlaneLimit);
}

CompilerStatus GeometryProgramTranslator::EmitGeometryHeader(IRInstructionStream* stream,
                                                             uint32_t position) {
    const TranslatorRegisterNames& n = layout->names;
    CompilerStatus status = kStatusOk;
    if (headerYEnabled) status = EmitClampedHeaderY(headerYRegister, headerYComponent, stream);
    if (headerZEnabled && StatusSucceeded(status)) {
        status = LoadGeometryRegisterToOutputSlot(stream, 3, headerZRegister, 0);
        if (StatusSucceeded(status))
            status = Alu(stream, 131, dispatchWidth, platform,
                         layout->Checked(n.headerValueRegister), 0x4, SlotRegister(0, 0),
                         ReplicatedSelect(headerZComponent), false, 0, 0, false);
    }
    if (StatusSucceeded(status) && ClipDistancesInHeader()) {
        for (uint32_t k = 0; k < 2 && StatusSucceeded(status); ++k) {
            IRInstruction* clear = nullptr;
            status = CreateKind8Instruction(stream->arena, 118, static_cast<uint8_t>(dispatchWidth),
                                            1, 0, &clear, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            SetRegisterOperand(clear->Destination(0), layout->Checked(n.clipDistanceRegisters[k]),
                               kFullWriteMask);
            SetImmediate(clear->Source(0), 0);
            status = AppendTo(stream, clear);
        }
        // A program that writes gl_ClipDistance clips at its own distances;
        // the others get the distances to the enabled planes.
        if (StatusSucceeded(status))
            status = clipKey != nullptr && clipKey->clipPlaneMask != 0 && clipRegisterCount == 0
                         ? EmitGeometryUserClipDistances(stream)
                         : EmitGeometryClipDistanceOutputs(stream);
    }
    if (StatusSucceeded(status)) status = LoadGeometryRegisterToOutputSlot(stream, 3, position, 0);
    if (StatusSucceeded(status))
        status = Alu(stream, 132, 8, platform, layout->Checked(n.positionHeaderRegister),
                     kFullWriteMask, SlotRegister(0, 0), kIdentitySwizzle, false, 0, 0, false);
    return status;
}
