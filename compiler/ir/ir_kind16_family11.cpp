// Family 11 (and next) of the main kind-16 chain: the separate steps of
// IEEE-exact single-precision division and square root, the half-float
// conversions as typed moves, the 32 x 32-bit multiplies with high result and
// the 32-bit multiply-adds through the accumulator, and the half-precision
// plane interpolation.
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/native_sequence.h"

namespace {

bool IsSmallImmediate(const IROperand& o) {
    return o.IsImmediate() && o.value <= 0xFFFF;
}

bool IsPacked(const IROperand& o) {
    return o.Packing() != 0;
}

// 705, 708 and 709 depend on special accumulators or a flag the
// approximation writes, so they are neither pure nor free of overlap.
bool IsDivisionStep(uint32_t opcode) {
    return opcode == 705 || opcode == 708 || opcode == 709;
}

uint32_t MaskOf(const IRInstruction* in) {
    return in->AllChannels() ? 1 : 0;
}

}  // namespace

bool Kind16Instruction11::HasSourceDestinationOverlap() {
    if (IsDivisionStep(opcode)) return true;
    return Kind16Instruction10::HasSourceDestinationOverlap();
}

bool Kind16Instruction11::IsPureComputation() {
    if (IsDivisionStep(opcode)) return false;
    return IRInstruction::IsPureComputation();
}

bool Kind16Instruction11::IsNonCopyInstruction() {
    if (IsDivisionStep(opcode)) return false;
    if (opcode == 363) {
        if (platform.ProductCode() != 16) return true;
        for (uint32_t s = 0; s < sourceCount; ++s)
            if (IsPacked(Source(s))) return false;
        for (uint32_t d = 0; d < destinationCount; ++d)
            if (IsPacked(Destination(d))) return false;
        return true;
    }
    return Kind16Instruction10::IsNonCopyInstruction();
}

CompilerStatus Kind16Instruction11::SetupKind(uint32_t n) {
    uint8_t sources, extraDestinations;
    switch (opcode) {
        case 705:
            sources = 3, extraDestinations = 0;
            break;
        case 708:
            sources = 2, extraDestinations = 1;
            break;
        case 709:
            sources = 1, extraDestinations = 1;
            break;
        default:
            return Kind16Instruction10::SetupKind(n);
    }
    const CompilerStatus status = AllocateOperands(sources, 1, 0, extraDestinations);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint8_t span = static_cast<uint8_t>(n);
    for (uint32_t s = 0; s < sources; ++s) Source(s).registerCount = span;
    Destination(0).registerCount = span;
    // The approximation's flag result.
    if (extraDestinations != 0) ExtraDestination(0).registerCount = 1;
    return status;
}

CompilerStatus Kind16Instruction11::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    switch (opcode) {
        case 357:
            return EncodeMultiplyHigh(emitter, kTypeD);
        case 358:
            return EncodeMultiplyHigh(emitter, kTypeUD);
        case 364:
            return EncodeMultiplyAdd32(emitter, kTypeD);
        case 366:
            return EncodeMultiplyAdd32(emitter, kTypeUD);
        case 605:
        case 606:
        case 607:
        case 608:
        case 609:
            return EncodeHalfFloatConversion(emitter);
        case 703:
        case 704: {
            // A half destination packed two per dword has its own form; the
            // other packed layouts have none and emit nothing.
            const uint8_t packing = Destination(0).Packing();
            if (packing == 1) return EncodeHalfInterpolation(emitter, opcode == 703 ? 0 : 4);
            if (packing != 0) return kStatusOk;
            return Kind16Instruction10::Encode(irEmitter);
        }
        case 705:
            return EncodeSpecialMultiplyAdd(emitter);
        case 708:
            return EncodeApproximation(emitter, 14);
        case 709:
            return EncodeApproximation(emitter, 15);
        default:
            return Kind16Instruction10::Encode(irEmitter);
    }
}

CompilerStatus Kind16Instruction11::EncodeHalfFloatConversion(NativeCodeEmitter* emitter) {
    if ((simdWidth != 8 && simdWidth != 16) || opcode < 605 || opcode > 609) return kStatusFailed;
    NativeSequence q(this, emitter);
    const bool toFloat = opcode == 609;
    q.Begin(kOpMove, ExecutionSizeCodeForWidth(simdWidth), channelGroup);
    q.Mask(MaskOf(this));
    const IROperand& d = Destination(0);
    // Halves sit in the low word of each dword.
    if (toFloat)
        q.Dst(q.Reg(d), 0, kTypeF, 1);
    else
        q.Dst(q.Reg(d), 0, kTypeHF, 2);
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    EmitHalfConversionSource(q, toFloat);
    return q.Append();
}

namespace {

// The low word of source 1 of a MUL that starts a 32 x 32-bit product in the
// accumulator: an immediate word, or the register's low words.
void LowWordSource(NativeSequence& q, const IROperand& o, uint32_t k) {
    if (o.IsImmediate()) {
        q.SrcImm(1, o.value & 0xFFFF, kTypeUW);
        return;
    }
    const uint32_t element = (o.subRegister & 0x7F) * 2;
    if (o.IsScalar())
        q.SrcScalar(1, q.Reg(o), element, kTypeUW);
    else
        q.Src(1, q.Reg(o) + k, element, kTypeUW, 16, 8, 2);
    q.w->SetSourceNegate(1, o.IsNegated() ? 1 : 0);
    q.w->SetSourceAbsolute(1, o.IsAbsolute() ? 1 : 0);
}

// A packed multiplier is read with the stride of its packing (halved for a
// half-flagged operand); a scalar one with the scalar region.
void PackedSource(NativeSequence& q, uint32_t n, const IROperand& o, uint32_t type) {
    q.SrcOperand(n, o, type);
    if (o.IsImmediate() || o.IsScalar()) return;
    const uint32_t packing = o.Packing();
    uint32_t h = packing == 0 ? 1 : (packing == 1 ? 2 : 4);
    if (o.HasHalfFlag() && h > 1) h /= 2;
    EncodeSourceRegion(q.w, n, 8 * h, 8, h);
}

// The 32 x 32-bit product of 8-channel group g in the accumulator: MUL of
// source 0 by source 1's low word, then MACH, which completes the product
// and writes its high half to `high` (the null register when absent).
CompilerStatus EmitAccumulatorProduct(NativeSequence& q, IRInstruction* in, uint32_t g,
                                      uint32_t quarter, uint32_t type, const IROperand* high,
                                      bool predicated) {
    q.Begin(kOpMultiply, 3, quarter);
    q.Mask(MaskOf(in));
    q.Predicate(predicated);
    q.DstArch(kArchAccumulator, 0, type);
    q.SrcOperand(0, in->Source(0), type, g);
    LowWordSource(q, in->Source(1), g);
    if (!StatusSucceeded(q.Append())) return q.status;
    q.Begin(kOpMultiplyHigh, 3, quarter);
    q.Mask(MaskOf(in));
    q.Predicate(predicated);
    if (high != nullptr)
        q.DstOperand(*high, g, type);
    else
        q.DstArch(kArchNull, 0, type);
    q.SrcOperand(0, in->Source(0), type, g);
    q.SrcOperand(1, in->Source(1), type, g);
    q.w->SetAccWriteControl(1);
    return q.Append();
}

}  // namespace

CompilerStatus Kind16Instruction11::EncodeMultiplyHigh(NativeCodeEmitter* emitter, uint32_t type) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    NativeSequence q(this, emitter);
    const IROperand& high = Destination(0);
    const IROperand& low = Destination(1);
    const bool predicated = HasImplicitDestinationRead() != 0;
    const bool anyPacked =
        IsPacked(Source(0)) || IsPacked(Source(1)) || IsPacked(high) || IsPacked(low);

    // One MUL gives the low half; it is taken only when the high half is not
    // wanted (a small multiplier still has a nonzero high word).
    if (!high.IsPresent() &&
        ((low.IsPresent() && !low.IsSaturated()) || anyPacked || IsSmallImmediate(Source(1)))) {
        if (!low.IsPresent()) return q.status;
        const bool swap = Source(0).Packing() == 1 && Source(1).Packing() == 0;
        const IROperand& a = swap ? Source(1) : Source(0);
        const IROperand& b = swap ? Source(0) : Source(1);
        q.Begin(kOpMultiply, ExecutionSizeCodeForWidth(simdWidth), channelGroup);
        q.Mask(MaskOf(this));
        q.Predicate(predicated);
        q.DstOperand(low, 0, type);
        q.SrcOperand(0, a, type);
        PackedSource(q, 1, b, type);
        return q.Append();
    }

    for (uint32_t g = 0; g < simdWidth / 8u; ++g) {
        const uint32_t quarter = PassQuarter(simdWidth, channelGroup & 3, g);
        if (!StatusSucceeded(EmitAccumulatorProduct(
                q, this, g, quarter, type, high.IsPresent() ? &high : nullptr, predicated)))
            return q.status;

        if (!low.IsPresent()) continue;
        q.Begin(kOpMove, 3, quarter);
        q.Mask(MaskOf(this));
        q.Predicate(predicated);
        q.DstOperand(low, g, type);
        q.SrcArch(0, kArchAccumulator, 0, type);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction11::EncodeMultiplyAdd32(NativeCodeEmitter* emitter, uint32_t type) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    const bool predicated = HasImplicitDestinationRead() != 0;
    const bool packed = IsPacked(Source(0)) || IsPacked(Source(1));

    if (packed || IsSmallImmediate(Source(1))) {
        // The product fits the MUL's low 32 bits: one MUL and one ADD, the
        // product in the accumulator where it holds the whole width.
        const bool viaAccumulator = simdWidth <= 8 && !d.IsSaturated();
        auto begin = [&](uint32_t opcode) {
            q.Begin(opcode, ExecutionSizeCodeForWidth(simdWidth), channelGroup);
            q.Mask(MaskOf(this));
            q.Predicate(predicated);
        };
        begin(kOpMultiply);
        if (viaAccumulator) {
            q.DstArch(kArchAccumulator, 0, type);
        } else {
            q.DstOperand(d, 0, type);
            q.w->SetSaturate(0);
        }
        q.SrcOperand(0, Source(0), type);
        PackedSource(q, 1, Source(1), type);
        if (!StatusSucceeded(q.Append())) return q.status;
        begin(kOpAdd);
        q.DstOperand(d, 0, type);
        if (viaAccumulator)
            q.SrcArch(0, kArchAccumulator, 0, type);
        else
            q.w->SetSourceRegisterStrided(0, kFileGeneral, q.Reg(d), 0, type, KindPacking(d));
        q.SrcOperand(1, Source(2), type);
        return q.Append();
    }

    for (uint32_t g = 0; g < simdWidth / 8u; ++g) {
        const uint32_t quarter = PassQuarter(simdWidth, channelGroup & 3, g);
        if (!StatusSucceeded(EmitAccumulatorProduct(q, this, g, quarter, type, nullptr, false)))
            return q.status;
        q.Begin(kOpAdd, 3, quarter);
        q.Mask(MaskOf(this));
        q.Predicate(predicated);
        q.DstOperand(d, g, type);
        q.SrcArch(0, kArchAccumulator, 0, type);
        q.SrcOperand(1, Source(2), type, g);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction11::EncodeHalfInterpolation(NativeCodeEmitter* emitter,
                                                            uint32_t k) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& d = Destination(0);
    const IROperand& c = Source(0);
    const uint32_t coefficients = emitter->HardwareRegister(c.value);
    const uint32_t base = c.subRegister & 0x7F;
    const RegisterOffsetDescriptor halves{1};
    CompilerStatus status = kStatusOk;
    for (uint32_t g = 0; g < simdWidth / 8u; ++g) {
        uint32_t reg = emitter->HardwareRegister(d.value), element = 0;
        AdvanceRegisterOffset(&reg, &element, 8 * g, &halves);
        const uint32_t parameters = emitter->HardwareRegister(Source(1).value) + 2 * g;
        for (uint32_t step = 0; step < 2; ++step) {
            w->ResetToThreeSource();
            w->SetOpcode(kOpMultiplyAdd);
            w->SetExecutionSize(3);
            w->SetChannelQuarter(channelGroup + g);
            w->SetMaskControlEnum(MaskOf(this));
            w->SetThreeSourceDestination(kFileGeneral, reg, element, kTypeHF);
            w->SetSaturate(d.IsSaturated() ? 1 : 0);
            w->SetThreeSourceWriteMask(1, 1, 1, 1);
            // First a + b x p0, then the result + c x p1.
            if (step == 0) {
                w->SetThreeSourceRegister(0, kFileGeneral, coefficients, base + k + 3, kTypeF);
                w->SetThreeSourceReplicate(0, 1);
            } else {
                w->SetThreeSourceRegister(0, kFileGeneral, reg, element, kTypeHF);
            }
            w->SetThreeSourceRegister(1, kFileGeneral, coefficients, base + k + step, kTypeF);
            w->SetThreeSourceReplicate(1, 1);
            w->SetThreeSourceRegister(2, kFileGeneral, parameters + step, 0, kTypeF);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

CompilerStatus Kind16Instruction11::EncodeSpecialMultiplyAdd(NativeCodeEmitter* emitter) {
    const IROperand& d = Destination(0);
    if ((flags & 0x30) != 0 || d.IsSaturated() || sourceCount > 3) return kStatusFailed;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToThreeSource();
    w->SetOpcode(kOpMultiplyAddSpecial);
    w->SetExecutionSize(3);
    w->SetMaskControlEnum(0);
    w->SetChannelQuarter(channelGroup);
    w->SetThreeSourceDestination(kFileGeneral, emitter->HardwareRegister(d.value), 0, kTypeF);
    w->SetDestinationSpecialAccumulator(accumulatorSelects & 0xFF);
    for (uint32_t s = 0; s < sourceCount; ++s) {
        const IROperand& o = Source(s);
        w->SetThreeSourceRegister(s, kFileGeneral, emitter->HardwareRegister(o.value),
                                  o.subRegister & 0x7F, kTypeF);
        w->SetThreeSourceNegate(s, o.IsNegated() ? 1 : 0);
        w->SetSourceSpecialAccumulator(s, (accumulatorSelects >> (8 * (s + 1))) & 0xFF);
        if (o.IsScalar()) w->SetThreeSourceReplicate(s, 1);
    }
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind16Instruction11::EncodeApproximation(NativeCodeEmitter* emitter,
                                                        uint32_t function) {
    if ((flags & 0x30) != 0) return kStatusFailed;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMath);
    w->SetExecutionSize(3);
    w->SetMaskControlEnum(0);
    w->SetChannelQuarter(channelGroup);
    w->SetConditionOrFunction(function);
    if (extraDestinationCount != 0) w->SetFlagRegister(ExtraDestination(0).value);
    w->SetDestinationWriteMask(0);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(Destination(0).value), 0,
                              kTypeF);
    auto source = [&](uint32_t n) {
        const IROperand& o = Source(n);
        w->SetSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value),
                             o.subRegister & 0x7F, kTypeF);
        w->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        // Channel selects: nibble 8 in the low field, 0 in the high one.
        const uint32_t b = n == 0 ? 64 : 96;
        SetBits(w->instruction, b + 3, b, 8);
        SetBits(w->instruction, b + 19, b + 16, 0);
    };
    source(0);
    if (function == 14)
        source(1);
    else
        w->SetSourceRegister(1, kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0, kTypeF);
    return emitter->AppendInstruction(w->instruction);
}
