// The per-family part of the main kind-16 chain: the math-unit functions,
// the float multiply-add in the three-source form, the float divide and the
// minimum and maximum opcodes; everything else goes to the generic encoder.
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// Conditional modifiers of the selecting minimum and maximum.
constexpr uint32_t kConditionGreaterOrEqual = 4;
constexpr uint32_t kConditionLess = 5;
constexpr uint32_t kMathDivide = 9;

}  // namespace

CompilerStatus Kind16Instruction9::EncodeMathFunction(uint32_t function,
                                                      NativeCodeEmitter* emitter) {
    return EncodeOneSource(emitter, kOpMath, kTypeF, function);
}

CompilerStatus Kind16Instruction9::EncodeMathFunction2(uint32_t function, uint32_t type,
                                                       NativeCodeEmitter* emitter) {
    // The integer divisions divide source 1 by source 0.
    const bool swapped = function == 12 || function == 13;
    return EncodeTwoSource(emitter, kOpMath, type, function, swapped);
}

CompilerStatus Kind16Instruction9::EncodeThreeSource(uint32_t nativeOpcode,
                                                     NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    for (uint32_t s = 0; s < 3; ++s)
        if (Source(s).IsImmediate() || Source(s).registerCount == 0) return kStatusFailed;
    CompilerStatus status = EmitPredicatedTiedMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToThreeSource();
    w->SetOpcode(nativeOpcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, simdWidth == 16 ? 2 : ((flags & 0x08) ? 1 : 0));
    w->SetMaskControlEnum(KindMaskMode(flags));
    if (HasImplicitDestinationRead() != 0 && extraSourceCount != 0) {
        w->SetPredicate(1, GetIndirectAddressComponent() & 1);
        w->SetThreeSourceFlagRegister(ExtraSource(0).value & 3);
    }
    const IROperand& d = Destination(0);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    w->SetThreeSourceDestinationStrided(0, emitter->HardwareRegister(d.value), 0, kTypeF,
                                        KindPacking(d));
    // The native form adds source 0 to the product of sources 1 and 2.
    static const uint32_t kNativeOf[3] = {1, 2, 0};
    for (uint32_t s = 0; s < 3; ++s) {
        const IROperand& o = Source(s);
        const uint32_t n = kNativeOf[s];
        w->SetThreeSourceRegisterStrided(n, kFileGeneral, emitter->HardwareRegister(o.value),
                                         o.subRegister & 0x7F, kTypeF, KindPacking(o));
        w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        w->SetThreeSourceReplicate(n, o.IsScalar() ? 1 : 0);
    }
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind16Instruction9::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    static const uint8_t kMinMaxTypes[6] = {kTypeD, kTypeUD, kTypeW, kTypeUW, kTypeB, kTypeUB};
    switch (opcode) {
        case 381:
            return EncodeTwoSource(emitter, kOpMath, kTypeF, kMathDivide);
        case 382:
            return EncodeTwoSource(emitter, kOpSelect, kTypeF, kConditionGreaterOrEqual);
        case 389:
            return EncodeTwoSource(emitter, kOpSelect, kTypeF, kConditionLess);
        case 612:
            return EncodeOneSource(emitter, kOpFirstBitHigh, kTypeUD);
        case 613:
            return EncodeOneSource(emitter, kOpFirstBitLow, kTypeUD);
        case 614:
            return EncodeOneSource(emitter, kOpFirstBitHigh, kTypeD);
        case 615:
            return EncodeTwoSource(emitter, kOpShl, kTypeD);
        case 616:
            return EncodeTwoSource(emitter, kOpAsr, kTypeD);
        case 621:
            return EncodeOneSource(emitter, kOpCountBits, kTypeUD);
        case 622:
            return EncodeOneSource(emitter, kOpBitFieldReverse, kTypeUD);
        default:
            break;
    }
    if (opcode >= 383 && opcode <= 388)
        return EncodeTwoSource(emitter, kOpSelect, kMinMaxTypes[opcode - 383],
                               kConditionGreaterOrEqual);
    if (opcode >= 390 && opcode <= 395)
        return EncodeTwoSource(emitter, kOpSelect, kMinMaxTypes[opcode - 390], kConditionLess);
    return Kind16Instruction::Encode(irEmitter);
}
