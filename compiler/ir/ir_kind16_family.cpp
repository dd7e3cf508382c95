// The per-family part of the main kind-16 chain: the math-unit functions,
// the float multiply-add in the three-source form, the float divide and the
// minimum and maximum opcodes; everything else goes to the generic encoder.
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// Conditional modifiers of the selecting minimum and maximum.
constexpr uint32_t kMathDivide = 9;

}  // namespace

CompilerStatus Kind16Instruction9::EncodeMathFunction(uint32_t function,
                                                      NativeCodeEmitter* emitter) {
    return EncodeMath(emitter, function, kTypeF, false);
}

CompilerStatus Kind16Instruction9::EncodeMathFunction2(uint32_t function, uint32_t type,
                                                       NativeCodeEmitter* emitter) {
    return EncodeMath(emitter, function, type, true);
}

CompilerStatus Kind16Instruction9::EncodeMath(NativeCodeEmitter* emitter, uint32_t function,
                                              uint32_t type, bool twoSources) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    bool packed = false;
    for (uint32_t i = 0; i < sourceCount; ++i) packed |= Source(i).Packing() != 0;
    for (uint32_t i = 0; i < destinationCount; ++i) packed |= Destination(i).Packing() != 0;
    const bool split = simdWidth == 16 && (packed || (opcode >= 359 && opcode <= 362));
    // The integer divisions divide source 1 by source 0.
    const bool swapped = twoSources && function >= 11 && function <= 13;
    // A predicated math keeps the old value in the channels it leaves: the
    // move covers every channel of the width.
    CompilerStatus status = HasImplicitDestinationRead() != 0 ? EmitPredicatedTiedMoves(emitter)
                                                              : EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    // Region mode throughout: a packed half source or destination keeps
    // two halves to a dword, which a vector-mode operand (one element to a
    // dword channel) cannot address.
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t passes = split ? 2 : 1;
    for (uint32_t p = 0; p < passes; ++p) {
        const uint32_t e = split ? 8 * p : 0;
        w->ResetToNop();
        w->SetOpcode(kOpMath);
        w->SetExecutionSize(split ? 3 : ExecutionSizeCodeForWidth(simdWidth));
        const uint32_t selector = p == 1 ? 1 : (simdWidth == 8 ? ((flags & 0x08) ? 1u : 0u) : 0u);
        EncodeChannelControl(w, selector);
        w->SetMaskControlEnum(KindMaskMode(flags));
        w->SetConditionOrFunction(function);
        if (HasImplicitDestinationRead() != 0 && extraSourceCount != 0) {
            w->SetPredicate(1, GetIndirectAddressComponent() & 1);
            w->SetFlagRegister(ExtraSource(0).value);
        }
        const IROperand& d = Destination(0);
        uint32_t reg = emitter->HardwareRegister(d.value), element = 0;
        const RegisterOffsetDescriptor dUnits{static_cast<uint8_t>(d.HasHalfFlag() ? 1 : 0)};
        AdvanceRegisterOffset(&reg, &element, e, &dUnits);
        w->SetDestinationRegisterStrided(kFileGeneral, reg, element, type, KindPacking(d));
        w->SetSaturate(d.IsSaturated() ? 1 : 0);
        for (uint32_t n = 0; n < 2; ++n) {
            if (n == 1 && !twoSources) {
                w->SetSourceArchitectureRegister(1, emitter->RegisterMap()->Encode(0, 0), 0);
                w->SetSourceType(1, type);
                continue;
            }
            const IROperand& o = Source(swapped ? 1 - n : n);
            if (o.IsImmediate()) {
                w->SetSourceImmediate(n, o.value, type);
                continue;
            }
            uint32_t sr = emitter->HardwareRegister(o.value), se = o.subRegister & 0x7F;
            if (!o.IsScalar()) {
                const RegisterOffsetDescriptor units{static_cast<uint8_t>(o.HasHalfFlag() ? 1 : 0)};
                AdvanceRegisterOffset(&sr, &se, e, &units);
            }
            w->SetSourceRegisterStrided(n, kFileGeneral, sr, se, type, KindPacking(o));
            if (o.IsScalar()) EncodeSourceRegion(w, n, 0, 1, 0);
            w->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
            w->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        }
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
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
    // The multiply-add adds native source 0 to the product of sources 1
    // and 2; the interpolation takes the sources in order.
    const bool multiplyAdd = nativeOpcode == kOpMultiplyAdd;
    for (uint32_t s = 0; s < 3; ++s) {
        const IROperand& o = Source(s);
        const uint32_t n = multiplyAdd ? (s + 1) % 3 : s;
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
    static const uint8_t kSmallTypes[6] = {kTypeD, 0, kTypeW, kTypeUW, kTypeB, kTypeUB};
    switch (opcode) {
        case 357:
            return EncodeMultiplyWide(emitter, kTypeD);
        case 358:
            return EncodeMultiplyWide(emitter, kTypeUD);
        case 364:
            return EncodeMultiplyAddFull(emitter, kTypeD);
        case 366:
            return EncodeMultiplyAddFull(emitter, kTypeUD);
        case 365:
        case 367:
        case 368:
        case 369:
        case 370:
            return EncodeMultiplyAddSmall(emitter, kSmallTypes[opcode - 365]);
        case 376:
            return EncodeRegisterWindow(emitter);
        case 381:
            return EncodeTwoSource(emitter, kOpMath, kTypeF, kMathDivide);
        case 382:
            return EncodeTwoSource(emitter, kOpSelect, kTypeF, kConditionGreaterOrEqual);
        case 389:
            return EncodeTwoSource(emitter, kOpSelect, kTypeF, kConditionLess);
        case 422:
            return EncodeThreeSource(kOpLinearInterpolate, emitter);
        case 605:
        case 606:
        case 607:
        case 608:
        case 609:
            return EncodeHalfFloatConversion(emitter);
        case 610:
            return EncodeHorizontalPairDifference(emitter);
        case 611:
            return EncodeVerticalPairDifference(emitter);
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
        case 617:
            return EncodeBitFieldExtract(emitter, kTypeUD);
        case 618:
            return EncodeBitFieldExtract(emitter, kTypeD);
        case 619:
            return EncodeOneSource(emitter, kOpCountBits, kTypeUB);
        case 620:
            return EncodeOneSource(emitter, kOpCountBits, kTypeUW);
        case 621:
            return EncodeOneSource(emitter, kOpCountBits, kTypeUD);
        case 622:
            return EncodeOneSource(emitter, kOpBitFieldReverse, kTypeUD);
        case 623:
            return EncodeBitFieldInsert(emitter);
        case 624:
            return EncodeCarryOperation(emitter, kOpAddCarry);
        case 625:
            return EncodeCarryOperation(emitter, kOpSubtractBorrow);
        case 627:
            return EncodeInsertElement(emitter);
        case 628:
            return EncodeImmediateVector(emitter);
        case 629:
            return EncodeWordsToDwords(emitter);
        case 630:
            return EncodeHeaderFixup(emitter);
        case 631:
        case 632:
        case 635:
        case 636:
            return EncodePrefixScan(emitter);
        case 633:
        case 634:
        case 637:
            return EncodeOffsetAdjust(emitter);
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

CompilerStatus Kind16FamilyInstruction::EncodeThreeSourceHalves(uint32_t nativeOpcode,
                                                                NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    const IROperand& d = Destination(0);
    // A source whose second register is the destination's first would be
    // overwritten by the lower half before the upper half reads it.
    bool upperFirst = false;
    if (simdWidth == 16) {
        for (uint32_t s = 0; s < 3; ++s) {
            const IROperand& o = Source(s);
            const uint32_t second = o.value + ((o.IsScalar() || o.HasHalfFlag()) ? 0 : 1);
            upperFirst |= !o.IsImmediate() && second == d.value;
        }
    }
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const uint32_t passes = simdWidth == 16 ? 2 : 1;
    for (uint32_t p = 0; p < passes; ++p) {
        const uint32_t h = upperFirst ? 1 - p : p;
        w->ResetToThreeSource();
        w->SetOpcode(nativeOpcode);
        w->SetExecutionSize(3);
        EncodeChannelControl(w, simdWidth == 8 ? ((flags & 0x08) ? 1u : 0u) : h);
        w->SetMaskControlEnum(KindMaskMode(flags));
        if (predicated != 0 && extraSourceCount != 0) {
            w->SetPredicate(1, GetIndirectAddressComponent() & 1);
            w->SetThreeSourceFlagRegister(ExtraSource(0).value);
        }
        uint32_t reg = emitter->HardwareRegister(d.value), element = d.subRegister & 0x7F;
        const RegisterOffsetDescriptor dUnits{static_cast<uint8_t>(d.HasHalfFlag() ? 1 : 0)};
        AdvanceRegisterOffset(&reg, &element, 8 * h, &dUnits);
        w->SetThreeSourceDestinationStrided(kFileGeneral, reg, element, kTypeF, KindPacking(d));
        w->SetSaturate(d.IsSaturated() ? 1 : 0);
        w->SetThreeSourceWriteMask(1, 1, 1, 1);
        for (uint32_t s = 0; s < 3; ++s) {
            const IROperand& o = Source(s);
            const uint32_t n = nativeOpcode == kOpMultiplyAdd ? (s + 1) % 3 : s;
            uint32_t sr = emitter->HardwareRegister(o.value), se = o.subRegister & 0x7F;
            if (!o.IsScalar()) {
                const RegisterOffsetDescriptor units{static_cast<uint8_t>(o.HasHalfFlag() ? 1 : 0)};
                AdvanceRegisterOffset(&sr, &se, 8 * h, &units);
            }
            w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
            w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
            w->SetThreeSourceRegisterStrided(n, kFileGeneral, sr, se, kTypeF, KindPacking(o));
            if (o.IsScalar()) w->SetThreeSourceReplicate(n, 1);
        }
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}
