// Family-11 fragment outputs at one half and one register per component:
// outputs the program addresses directly, and indexed outputs within a
// small range of rows whose registers follow one another, live in the
// layout's output registers, the registers the family-11 fragment epilogue
// copies to the payload. A constant element is a move; a relative one an
// indirect read (IR 110) or write (IR 113) inside the range of the output
// rows that take part in indexed access.
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kFragmentProgram = 2;
constexpr uint32_t kOutput = 3;
constexpr int kIndexConstant = 50;
// The bytes of one output row: four components of one register.
constexpr uint32_t kRowBytes = 128;
// The largest indexed output range kept in registers, in components.
constexpr uint64_t kRegisterRangeComponents = 32;

uint32_t Selector(ILOperand x, uint32_t c) {
    return (ILOperandSwizzle(x) >> (2 * (c & 3))) & 3;
}

// The output element that source or destination i names: its row (register
// index plus constant offset) and its relative index with that index's own
// constant.
struct OutputElement {
    ILOperand operand = 0;
    uint32_t row = 0;
    bool relative = false;
    ILOperand index = 0;
    uint32_t constant = 0;
};

OutputElement ElementOf(const ILInstruction* il, uint32_t i, bool destination) {
    OutputElement e;
    e.operand = destination ? il->GetDestination(i) : il->GetSource(i);
    const bool offset = ILBit(e.operand, destination ? kILDstOffset : kILSrcOffset);
    e.relative = ILBit(e.operand, destination ? kILDstRelative : kILSrcRelative);
    e.row = ILOperandIndex(e.operand);
    if (offset)
        e.row += static_cast<uint32_t>(destination ? il->GetDestinationOffset(i)
                                                   : il->GetSourceOffset(i));
    if (!e.relative) return e;
    e.index = destination ? il->GetDestinationRelativeIndex(i) : il->GetSourceRelativeIndex(i);
    if (ILBit(e.index, kIndexConstant))
        e.constant = static_cast<uint32_t>(destination ? il->GetDestinationRelativeIndexOffset(i)
                                                       : il->GetSourceRelativeIndexOffset(i));
    return e;
}

}  // namespace

bool SimdInstructionTranslator11::OutputInRegisters(uint32_t index, uint32_t c, bool relative) {
    if (programType != kFragmentProgram || HalfCount() != 1 || RegistersPerComponent() != 1)
        return false;
    if (!relative && IsOutputIndexed(index) == 0) return true;
    if (uint64_t{QueryOutputTable(index, c)} * 4 > kRegisterRangeComponents) return false;
    // Every access of an indexed output takes one path: without a range of
    // rows an indirect access could address, the earlier families' memory.
    uint32_t first = 0, length = 0, lowest = 0;
    return OutputRange(&first, &length, &lowest);
}

bool SimdInstructionTranslator11::OutputRange(uint32_t* first, uint32_t* length,
                                              uint32_t* lowestRow) {
    // The rows of indexed access, which the address counts from the
    // lowest: their four components must follow one another.
    *first = *length = *lowestRow = 0;
    const uint32_t highest = GetOutputTableValue();
    for (uint32_t row = 0; row <= highest && row < 32; ++row) {
        if (QueryOutputTableSlot1(row) == 0) continue;
        if (*length == 0) {
            *first = OutputRegister(row, 0, 0, 0);
            *lowestRow = row;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t expected = *first + 4 * (row - *lowestRow) + c;
            if (*first == 0 || OutputRegister(row, c, 0, 0) != expected) return false;
        }
        *length = 4 * (row - *lowestRow + 1);
    }
    return *length != 0;
}

CompilerStatus SimdInstructionTranslator11::ReadOutputElement(const uint8_t* control,
                                                              uint32_t target, uint32_t row,
                                                              uint32_t component, bool relative,
                                                              ILOperand index, uint32_t constant,
                                                              uint32_t c, IRInstructionStream* s) {
    if (!relative)
        return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t) {
            v4::Dst(x->Destination(0), target);
            v4::Src(x->Source(0), OutputRegister(row, component, 0, 0));
        });
    uint32_t first = 0, length = 0, lowest = 0;
    if (!OutputRange(&first, &length, &lowest)) return kStatusFailed;
    SIMD_TRY(AddressIndexedElement(control, index, constant, c, row - lowest, kRowBytes, s));
    // The read takes each channel's byte offset like every indirect read.
    SIMD_TRY(AddArrayElementOffset(control, 0, component, s));
    SIMD_TRY(OpenRegisterRange(control, first, length, s));
    SIMD_TRY(PerHalfInstruction(
        s,
        [&](IRInstruction** x) {
            return CreateKind0InstructionWithParam(
                s->arena, 110, static_cast<uint8_t>(dispatchWidth), 1, 0, length, 0, x, platform);
        },
        [&](IRInstruction* x, uint32_t) {
            v4::Dst(x->Destination(0), target);
            v4::Src(x->Source(0), AddressRegister(0, 0, 0));
            v4::Src(x->Source(1), first);
        },
        control));
    return CloseRegisterRange(control, first, length, s);
}

CompilerStatus SimdInstructionTranslator11::LoadSourceComponent(const uint8_t* control,
                                                                const ILInstruction* il, uint32_t i,
                                                                uint32_t c,
                                                                IRInstructionStream* s) {
    const OutputElement e = ElementOf(il, i, false);
    const uint32_t q = Selector(e.operand, c);
    if (ILOperandType(e.operand) != kOutput || ILBit(e.operand, kILSrcSecondIndex) ||
        !OutputInRegisters(ILOperandIndex(e.operand), q, e.relative))
        return SimdInstructionTranslator10::LoadSourceComponent(control, il, i, c, s);
    return ReadOutputElement(control, SourceStaging(i, c, 0, 0), e.row, q, e.relative, e.index,
                             e.constant, c, s);
}

CompilerStatus SimdInstructionTranslator11::LoadDestinationComponent(const uint8_t* control,
                                                                     const ILInstruction* il,
                                                                     uint32_t i, uint32_t c,
                                                                     IRInstructionStream* s) {
    const OutputElement e = ElementOf(il, i, true);
    if (ILOperandType(e.operand) != kOutput ||
        !OutputInRegisters(ILOperandIndex(e.operand), c, e.relative))
        return SimdInstructionTranslator10::LoadDestinationComponent(control, il, i, c, s);
    // A relative element is read too: operations that keep what they do not
    // write read the old value from the staging register.
    return ReadOutputElement(control, DestinationStaging(i, c, 0, 0), e.row, c, e.relative, e.index,
                             e.constant, c, s);
}

CompilerStatus SimdInstructionTranslator11::StoreOutputComponent(const uint8_t* control,
                                                                 const ILInstruction* il,
                                                                 uint32_t i, uint32_t c, uint32_t k,
                                                                 IRInstructionStream* s) {
    const OutputElement e = ElementOf(il, i, true);
    if (!e.relative) {
        // A write to an output the layout has no register for would land
        // in register 0.
        if (k > 3 || !OutputAssigned(e.row, k)) return kStatusFailed;
        return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t) {
            v4::Dst(x->Destination(0), OutputRegister(e.row, k, 0, 0));
            v4::Src(x->Source(0), DestinationStaging(i, c, 0, 0));
        });
    }
    uint32_t first = 0, length = 0, lowest = 0;
    if (k > 3 || !OutputRange(&first, &length, &lowest)) return kStatusFailed;
    SIMD_TRY(AddressIndexedElement(control, e.index, e.constant, c, e.row - lowest, kRowBytes, s));
    SIMD_TRY(AddWrittenComponentOffset(control, k, s));
    return WriteIndexedRegister(control, il, i, c, first, length, s);
}
