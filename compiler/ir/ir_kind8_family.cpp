// The family layer of kind 8 and the family-9/10 class: minimum and maximum
// selects, the vector-mode three-source forms, the half-float conversions,
// bit-field extract and insert, and add with carry / subtract with borrow
// with the carry copied out of the accumulator.
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kOpFloatToHalf = 0x13, kOpHalfToFloat = 0x14;

void WriteSwizzle(NativeWriterBase* w, uint32_t n, uint8_t channel) {
    const uint32_t b = n == 0 ? 64 : 96;
    SetBits(w->instruction, b + 3, b, channel & 0xF);
    SetBits(w->instruction, b + 19, b + 16, (channel >> 4) & 0xF);
}

// Vector-mode source n of IR operand o: register at its element, type,
// modifiers, channel selects, vertical stride 0 for a value operand.
void VectorSource(NativeCodeEmitter* emitter, uint32_t n, const IROperand& o, uint32_t type,
                  bool modifiers = true) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    if (o.IsImmediate()) {
        w->SetSourceImmediate(n, o.value, type, KindPacking(o));
        return;
    }
    w->SetSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value),
                         emitter->ElementOffset(o.value) + (o.subRegister & 0x7F), type);
    if (modifiers) {
        w->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
    }
    WriteSwizzle(w, n, o.channel);
    if ((o.flags & kOperandReplicated) != 0) EncodeSourceVerticalStride(w, n, 0);
}

void VectorDestination(NativeCodeEmitter* emitter, const IROperand& d, uint32_t type,
                       uint32_t mask) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                              emitter->ElementOffset(d.value), type);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    w->SetDestinationWriteMask(mask & 0xF);
}

void ThreeSourceWriteMask(NativeVectorInstructionWriter* w, uint8_t mask) {
    w->SetThreeSourceWriteMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
}

void ThreeSourceOperand(NativeCodeEmitter* emitter, uint32_t n, const IROperand& o, uint32_t type) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->SetThreeSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value),
                              emitter->ElementOffset(o.value) + (o.subRegister & 0x7F), type);
    w->SetThreeSourceSwizzle(n, o.Select(0), o.Select(1), o.Select(2), o.Select(3));
}

// The component a value operand gives every channel of the write mask;
// false for an operand of its own channels, or when the written channels
// select more than one component.
bool WrittenComponent(const IROperand& o, uint8_t mask, uint32_t* component) {
    if ((o.flags & kOperandReplicated) == 0 || (mask & 0xF) == 0) return false;
    bool found = false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        if (found && o.Select(c) != *component) return false;
        *component = o.Select(c);
        found = true;
    }
    return true;
}

// Reset, opcode, execution size of the width, channel quarter 0, mask 0.
void BeginPlain(NativeWriterBase* w, uint32_t opcode, uint32_t width, uint32_t mask = 0) {
    w->SetOpcode(opcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(width));
    w->SetChannelQuarter(0);
    w->SetMaskControlEnum(mask);
}

}  // namespace

// ---- Family layer ----

bool Kind8FamilyInstruction::IsFixedRegisterDestination(uint32_t i) {
    // The SIMD4 scratch destinations of the math functions and of the
    // multiplies with a high half.
    if (IsKind8MathOpcode(opcode) && opcode != 179) return ScratchDestination(i == 1 ? 1 : 0) != 0;
    if (opcode == 173 || opcode == 174) return ScratchDestination(i == 2 ? 1 : 0) != 0;
    return false;
}

bool Kind8FamilyInstruction::IsNonCopyInstruction() {
    if (IsKind8MathOpcode(opcode) || opcode == 206) return false;
    if (opcode != 180) return true;
    // A multiply-add is a non-copy instruction only when a source reads one
    // channel in all four selects.
    for (uint32_t s = 0; s < 3 && s < sourceCount; ++s) {
        const IROperand& o = Source(s);
        if (o.Select(0) == o.Select(1) && o.Select(0) == o.Select(2) && o.Select(0) == o.Select(3))
            return true;
    }
    return false;
}

CompilerStatus Kind8FamilyInstruction::EncodeMinMax(NativeCodeEmitter* emitter, uint32_t condition,
                                                    uint32_t type) {
    if (condition != kConditionLess && condition != kConditionGreaterOrEqual) return kStatusFailed;
    if (predicated != 0) {
        const CompilerStatus status = EmitTiedSourceMove(emitter, 0);
        if (!StatusSucceeded(status)) return status;
    }
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    w->SetOpcode(kOpSelect);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, (flags >> 3) & 1);
    w->SetMaskControl((flags >> 5) & 1);
    w->SetFlagRegister(0);
    w->SetConditionOrFunction(condition);
    if (predicated != 0) EncodePredicate(w);
    const IROperand& d = Destination(0);
    VectorDestination(emitter, d, type, d.channel);
    VectorSource(emitter, 0, Source(0), type);
    VectorSource(emitter, 1, Source(1), type);
    return AppendThenTiedSourceMoves(emitter, w->instruction);
}

CompilerStatus Kind8FamilyInstruction::EncodeThreeSource(NativeCodeEmitter* emitter,
                                                         uint32_t nativeOpcode) {
    if (predicated != 0) {
        const CompilerStatus status = EmitTiedSourceMove(emitter, 0);
        if (!StatusSucceeded(status)) return status;
    }
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& d = Destination(0);
    w->ResetToThreeSource();
    w->SetOpcode(nativeOpcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, (flags >> 3) & 1);
    w->SetMaskControlEnum((flags >> 5) & 1);
    w->SetThreeSourceDestination(kFileGeneral, emitter->HardwareRegister(d.value),
                                 emitter->ElementOffset(d.value), kTypeF);
    if (predicated != 0 && extraSourceCount != 0) {
        w->SetPredicate(PredicateControl(), predicateInverted & 1);
        w->SetThreeSourceFlagRegister(ExtraSource(0).value & 3);
    }
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    ThreeSourceWriteMask(w, d.channel);
    for (uint32_t s = 0; s < 3; ++s) {
        const IROperand& o = Source(s);
        const uint32_t n = nativeOpcode == kOpMultiplyAdd ? (s + 1) % 3 : s;
        uint32_t element = emitter->ElementOffset(o.value) + (o.subRegister & 0x7F);
        uint32_t x = 0;
        if (WrittenComponent(o, d.channel, &x)) {
            // One component for every written channel: replicated, not
            // swizzled (a swizzle reads the second vertex's channels from
            // the next four elements, which a value operand does not have).
            w->SetThreeSourceReplicate(n, 1);
            element += x;
        } else {
            w->SetThreeSourceSwizzle(n, o.Select(0), o.Select(1), o.Select(2), o.Select(3));
        }
        w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        w->SetThreeSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value), element,
                                  kTypeF);
    }
    return AppendThenTiedSourceMoves(emitter, w->instruction);
}

// ---- Families 9 and 10 ----

bool Kind8Instruction9::HasSourceDestinationOverlap() {
    return opcode == 242 || Kind8Instruction::HasSourceDestinationOverlap();
}

bool Kind8Instruction9::IsFixedRegisterDestination(uint32_t i) {
    if (IsKind8MathOpcode(opcode)) return false;
    if (opcode == 243 || opcode == 244) return i == 2;
    if (opcode == 173 || opcode == 174) return ScratchDestination(i == 2 ? 1 : 0) != 0;
    return false;
}

bool Kind8Instruction9::IsNonCopyInstruction() {
    if (IsKind8MathOpcode(opcode)) return true;
    if (opcode == 238 || opcode == 239 || opcode == 242) return false;
    return Kind8FamilyInstruction::IsNonCopyInstruction();
}

CompilerStatus Kind8Instruction9::EncodeHalfConversion(NativeCodeEmitter* emitter,
                                                       uint32_t nativeOpcode) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    BeginPlain(w, nativeOpcode, simdWidth);
    w->SetPredicate(0, 0);
    const IROperand& d = Destination(0);
    VectorDestination(emitter, d, kTypeF, d.channel);
    VectorSource(emitter, 0, Source(0), kTypeF);
    return AppendThenTiedSourceMoves(emitter, w->instruction);
}

CompilerStatus Kind8Instruction9::EncodeBitFieldExtract(NativeCodeEmitter* emitter, uint32_t type) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& d = Destination(0);
    w->ResetToThreeSource();
    BeginPlain(w, kOpBitFieldExtract, simdWidth);
    w->SetThreeSourceDestination(kFileGeneral, emitter->HardwareRegister(d.value),
                                 emitter->ElementOffset(d.value), type);
    ThreeSourceWriteMask(w, d.channel);
    for (uint32_t s = 0; s < 3; ++s) ThreeSourceOperand(emitter, s, Source(s), type);
    return AppendThenTiedSourceMoves(emitter, w->instruction);
}

CompilerStatus Kind8Instruction9::EncodeBitFieldInsert(NativeCodeEmitter* emitter) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& d = Destination(0);
    const uint32_t mask = (flags >> 5) & 1;
    // The field mask from width (source 0) and offset (source 1).
    w->ResetToNop();
    BeginPlain(w, kOpBitFieldInsert1, simdWidth, mask);
    VectorDestination(emitter, d, kTypeUD, d.channel);
    VectorSource(emitter, 0, Source(0), kTypeUD, false);
    VectorSource(emitter, 1, Source(1), kTypeUD, false);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    // Inserts source 2 into source 3 under that mask.
    w->ResetToThreeSource();
    BeginPlain(w, kOpBitFieldInsert2, simdWidth, mask);
    w->SetThreeSourceDestination(kFileGeneral, emitter->HardwareRegister(d.value),
                                 emitter->ElementOffset(d.value), kTypeD);
    w->SetThreeSourceDestinationType(kTypeD);
    ThreeSourceWriteMask(w, d.channel);
    IROperand maskOperand = d;
    maskOperand.subRegister &= 0x7F;
    maskOperand.channel = 0xE4;  // x y z w
    const IROperand* operands[3] = {&maskOperand, &Source(2), &Source(3)};
    for (uint32_t n = 0; n < 3; ++n) {
        ThreeSourceOperand(emitter, n, *operands[n], kTypeUD);
        w->SetThreeSourceSourceType(n, kTypeUD);
    }
    return AppendThenTiedSourceMoves(emitter, w->instruction);
}

CompilerStatus Kind8Instruction9::EncodeCarry(NativeCodeEmitter* emitter, uint32_t nativeOpcode) {
    if (destinationCount < 2) return kStatusFailed;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& result = Destination(0);
    const IROperand& carry = Destination(1);
    w->ResetToNop();
    BeginPlain(w, nativeOpcode, simdWidth);
    w->SetPredicate(0, 0);
    w->SetConditionOrFunction(0);
    w->SetAccWriteControl(1);
    VectorDestination(emitter, result, kTypeUD, (result.channel | carry.channel) & 0xF);
    VectorSource(emitter, 0, Source(0), kTypeUD);
    VectorSource(emitter, 1, Source(1), kTypeUD);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    const uint32_t e0 = emitter->ElementOffset(result.value);
    const uint32_t e1 = emitter->ElementOffset(carry.value);
    const uint32_t accumulator = emitter->RegisterMap()->Encode(0x20, 0);
    // The last copy is followed by the tied-source moves of the result and
    // the carry.
    auto copy = [&](uint32_t reg, uint32_t element, uint32_t fromFile, uint32_t from,
                    uint32_t fromElement, bool last) {
        w->ResetToNop();
        BeginPlain(w, kOpMove, simdWidth);
        w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUD);
        w->SetDestinationWriteMask(carry.channel & 0xF);
        w->SetSourceRegister(0, fromFile, from, fromElement, kTypeUD);
        return last ? AppendThenTiedSourceMoves(emitter, w->instruction, 2)
                    : emitter->AppendInstruction(w->instruction);
    };
    if (ScratchDestination(e0 != e1 ? 1 : 0) == 0 || destinationCount < 3)
        return copy(emitter->HardwareRegister(carry.value), e1, kFileArchitecture, accumulator, e0,
                    true);
    // SIMD4 with the result and the carry in different halves: through a
    // scratch register at the result's element.
    const IROperand& scratch = Destination(2);
    uint32_t t = emitter->HardwareRegister(scratch.value);
    if (emitter->ElementOffset(scratch.value) != e0) ++t;
    status = copy(t, e0, kFileArchitecture, accumulator, e0, false);
    if (!StatusSucceeded(status)) return status;
    return copy(emitter->HardwareRegister(carry.value), e1, kFileGeneral, t, e0, true);
}
