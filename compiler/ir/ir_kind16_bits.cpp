// Family-9 kind-16 short sequences: half-float conversions, pair
// differences across channels, bit-field extract and insert, carry and
// borrow with their second result, single-element and immediate-vector
// writes, word widening and the header rebuild.
#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/native_sequence.h"

namespace {

constexpr uint32_t kOpFloatToHalf = 0x13;
constexpr uint32_t kOpHalfToFloat = 0x14;

uint32_t WholeSelector(const IRInstruction* in) {
    return in->simdWidth == 16 ? 2 : ((in->flags & 0x08) ? 1 : 0);
}

// One three-source instruction of 8 channels on the vector-mode writer.
NativeVectorInstructionWriter* BeginThreeSource(NativeCodeEmitter* emitter, uint32_t opcode,
                                                uint32_t quarter, uint32_t mask) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToThreeSource();
    w->SetOpcode(opcode);
    w->SetExecutionSize(3);
    w->SetChannelQuarter(quarter);
    w->SetMaskControlEnum(mask);
    return w;
}

void ThreeSourceOperand(NativeVectorInstructionWriter* w, NativeCodeEmitter* emitter, uint32_t n,
                        const IROperand& o, uint32_t k, uint32_t type) {
    const uint32_t reg = emitter->HardwareRegister(o.value) + (o.IsScalar() ? 0 : k);
    w->SetThreeSourceRegister(n, kFileGeneral, reg, o.subRegister & 0x7F, type);
    w->SetThreeSourceReplicate(n, o.IsScalar() ? 1 : 0);
}

}  // namespace

CompilerStatus Kind16Instruction9::EncodeHalfFloatConversion(NativeCodeEmitter* emitter) {
    if ((simdWidth != 8 && simdWidth != 16) || opcode < 605 || opcode > 609) return kStatusFailed;
    NativeSequence q(this, emitter);
    const bool toFloat = opcode == 609;
    q.Begin(toFloat ? kOpHalfToFloat : kOpFloatToHalf, ExecutionSizeCodeForWidth(simdWidth),
            channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    const IROperand& d = Destination(0);
    q.Dst(q.Reg(d), 0, toFloat ? kTypeF : kTypeUD);
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    EmitHalfConversionSource(q, toFloat);
    // The conversion instruction reads the halves as words.
    if (toFloat) q.w->SetSourceType(0, kTypeW);
    return q.Append();
}

void Kind16Instruction9::EmitHalfConversionSource(NativeSequence& q, bool toFloat) {
    const IROperand& s = Source(0);
    if (s.IsImmediate()) {
        // A half immediate holds its bits in both words.
        if (toFloat)
            q.SrcImm(0, (s.value & 0xFFFF) * 0x10001u, kTypeHFImmediate);
        else
            q.SrcImm(0, s.value, kTypeF);
        return;
    }
    const uint32_t element = (s.subRegister & 0x7F) * (toFloat ? 2 : 1);
    const uint32_t type = toFloat ? kTypeHF : kTypeF;
    if (s.IsScalar())
        q.SrcScalar(0, q.Reg(s), element, type);
    else if (toFloat)
        q.Src(0, q.Reg(s), element, type, 16, 8, 2);
    else
        q.Src(0, q.Reg(s), element, type, 8, 8, 1);
    q.w->SetSourceNegate(0, s.IsNegated() ? 1 : 0);
    q.w->SetSourceAbsolute(0, s.IsAbsolute() ? 1 : 0);
}

CompilerStatus Kind16Instruction9::EncodeHorizontalPairDifference(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    NativeSequence q(this, emitter);
    q.Begin(kOpAdd, ExecutionSizeCodeForWidth(simdWidth), 0);
    EncodeChannelControl(q.w, WholeSelector(this));
    q.Mask(KindMaskMode(flags));
    q.Predicate(HasImplicitDestinationRead() != 0);
    const IROperand& d = Destination(0);
    q.Dst(q.Reg(d), 0, kTypeF);
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    const IROperand& s = Source(0);
    const uint32_t own = s.subRegister & 0x7F;
    for (uint32_t n = 0; n < 2; ++n) {
        if (s.IsScalar())
            q.SrcScalar(n, q.Reg(s), own, kTypeF);
        else
            q.Src(n, q.Reg(s), own + (n == 0 ? 1 : 0), kTypeF, 2, 2, 0);
        q.w->SetSourceNegate(n, (n == 0 ? s.IsNegated() : !s.IsNegated()) ? 1 : 0);
        q.w->SetSourceAbsolute(n, s.IsAbsolute() ? 1 : 0);
    }
    return q.Append();
}

CompilerStatus Kind16Instruction9::EncodeVerticalPairDifference(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& d = Destination(0);
    const IROperand& s = Source(0);
    for (uint32_t k = 0; k < simdWidth / 8u; ++k) {
        w->ResetToNop();
        w->SetOpcode(kOpAdd);
        w->SetExecutionSize(3);
        EncodeChannelControl(w, k == 1 ? 1 : (simdWidth == 8 ? ((flags & 0x08) ? 1 : 0) : 0));
        w->SetMaskControlEnum(KindMaskMode(flags));
        if (HasImplicitDestinationRead() != 0 && extraSourceCount != 0) {
            w->SetPredicate(1, GetIndirectAddressComponent() & 1);
            w->SetFlagRegister(ExtraSource(0).value);
        }
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value) + k, 0, kTypeF);
        w->SetDestinationWriteMask(0xF);
        w->SetSaturate(d.IsSaturated() ? 1 : 0);
        const uint32_t reg = emitter->HardwareRegister(s.value) + k;
        // Source 0 selects z, w, z, w; source 1 x, y, x, y.
        static const uint8_t kSelects[2] = {0xE, 0x4};
        for (uint32_t n = 0; n < 2; ++n) {
            w->SetSourceRegister(n, kFileGeneral, reg, s.subRegister & 0x7F, kTypeF);
            const uint32_t base = n == 0 ? 64 : 96;
            SetBits(w->instruction, base + 3, base, kSelects[n]);
            SetBits(w->instruction, base + 19, base + 16, kSelects[n]);
            w->SetSourceNegate(n, (n == 0 ? s.IsNegated() : !s.IsNegated()) ? 1 : 0);
            w->SetSourceAbsolute(n, s.IsAbsolute() ? 1 : 0);
        }
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind16Instruction9::EncodeBitFieldExtract(NativeCodeEmitter* emitter,
                                                         uint32_t type) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = kStatusOk;
    // An extract of all channels (the elements of a gathered uniform
    // register, which channels outside a branch's mask read too) runs with
    // no channel mask.
    const uint32_t mask = AllChannels() ? 1 : 0;
    for (uint32_t k = 0; k < simdWidth / 8u; ++k) {
        NativeVectorInstructionWriter* w = BeginThreeSource(
            emitter, kOpBitFieldExtract, PassQuarter(simdWidth, channelGroup & 3, k), mask);
        w->SetThreeSourceDestination(0, emitter->HardwareRegister(Destination(0).value) + k, 0,
                                     type);
        for (uint32_t n = 0; n < 3; ++n) ThreeSourceOperand(w, emitter, n, Source(n), k, type);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind16Instruction9::EncodeBitFieldInsert(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    const bool split = simdWidth != 8 &&
                       HasCompileOption(emitter->GetBackendContext(), kOptionSplitBitFieldInsert);
    const uint32_t step = split ? 8 : simdWidth;
    const uint32_t group = channelGroup & 3;
    const bool predicated = HasImplicitDestinationRead() != 0;
    const IROperand& d = Destination(0);
    const IROperand& base = Source(FirstTiedSource() < sourceCount ? FirstTiedSource() : 3);
    NativeSequence q(this, emitter);
    const uint32_t mask = AllChannels() ? 1 : 0;
    // The channels a predicated insert leaves alone keep the base value.
    if (predicated && !base.IsImmediate() && base.value != d.value) {
        q.Begin(kOpMove, ExecutionSizeCodeForWidth(simdWidth), PassQuarter(simdWidth, group, 0));
        q.Mask(mask);
        q.Dst(q.Reg(d), 0, kTypeD);
        q.SrcOperandAt(0, base, kTypeD, q.Reg(base), base.subRegister & 0x7F);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    for (uint32_t k = 0; k < simdWidth / step; ++k) {
        q.Begin(kOpBitFieldInsert1, ExecutionSizeCodeForWidth(step),
                step == 8 ? PassQuarter(simdWidth, group, k) : PassQuarter(simdWidth, group, 0));
        q.Mask(mask);
        q.Predicate(predicated);
        q.Dst(q.Reg(d) + k, 0, kTypeUD);
        q.SrcOperand(0, Source(0), kTypeUD, k);
        q.SrcOperand(1, Source(1), kTypeUD, k);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    for (uint32_t k = 0; k < simdWidth / 8u; ++k) {
        NativeVectorInstructionWriter* w =
            BeginThreeSource(emitter, kOpBitFieldInsert2, PassQuarter(simdWidth, group, k), mask);
        if (predicated && extraSourceCount != 0) {
            w->SetPredicate(1, GetIndirectAddressComponent() & 1);
            w->SetThreeSourceFlagRegister(ExtraSource(0).value);
        }
        w->SetThreeSourceDestination(0, q.Reg(d) + k, 0, kTypeD);
        w->SetThreeSourceDestinationType(kTypeD);
        w->SetThreeSourceRegister(0, kFileGeneral, q.Reg(d) + k, 0, kTypeUD);
        ThreeSourceOperand(w, emitter, 1, Source(2), k, kTypeUD);
        ThreeSourceOperand(w, emitter, 2, Source(3), k, kTypeUD);
        for (uint32_t n = 0; n < 3; ++n) w->SetThreeSourceSourceType(n, kTypeUD);
        q.status = emitter->AppendInstruction(w->instruction);
        if (!q.Ok()) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction9::EncodeCarryOperation(NativeCodeEmitter* emitter,
                                                        uint32_t nativeOpcode) {
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    NativeSequence q(this, emitter);
    q.Begin(nativeOpcode, size, channelGroup);
    q.w->SetAccWriteControl(1);
    q.Dst(q.Reg(Destination(0)), 0, kTypeUD);
    // An immediate can only be native source 1: the sum takes it there, the
    // difference cannot.
    const bool swap = Source(0).IsImmediate() && !Source(1).IsImmediate();
    if (swap && nativeOpcode != kOpAddCarry) return kStatusFailed;
    q.SrcOperand(0, Source(swap ? 1 : 0), kTypeUD);
    q.SrcOperand(1, Source(swap ? 0 : 1), kTypeUD);
    if (!StatusSucceeded(q.Append())) return q.status;
    q.Begin(kOpMove, size, channelGroup);
    q.Dst(q.Reg(Destination(1)), 0, kTypeUD);
    q.SrcArch(0, kArchAccumulator, 0, kTypeUD);
    return q.Append();
}

CompilerStatus Kind16Instruction9::EncodeInsertElement(NativeCodeEmitter* emitter) {
    // An index past the register would write outside the destination.
    if (simdWidth != 8 || !Source(1).IsImmediate() || Source(1).value >= 8) return kStatusFailed;
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    if (d.value != Source(0).value) {
        q.Begin(kOpMove, 3, channelGroup);
        q.FullMask();
        q.Dst(q.Reg(d), 0, kTypeUD);
        q.Src(0, q.Reg(Source(0)), Source(0).subRegister & 0x7F, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    q.Begin(kOpMove, 0, 0);
    q.FullMask();
    q.Dst(q.Reg(d), Source(1).value, kTypeUD);
    const IROperand& value = Source(2);
    if (value.IsImmediate())
        q.SrcImm(0, value.value, kTypeUD, KindPacking(value));
    else
        q.SrcScalar(0, q.Reg(value), value.subRegister & 0x7F, kTypeUD);
    return q.Append();
}

CompilerStatus Kind16Instruction9::EncodeImmediateVector(NativeCodeEmitter* emitter) {
    NativeSequence q(this, emitter);
    uint32_t element = 0;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        if (!Source(i).IsImmediate()) continue;
        q.Begin(kOpMove, 0, 0);
        q.FullMask();
        q.Dst(q.Reg(Destination(0)), element++, kTypeUD);
        q.SrcImm(0, Source(i).value, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction9::EncodeWordsToDwords(NativeCodeEmitter* emitter) {
    NativeSequence q(this, emitter);
    q.Begin(kOpMove, 4, 0);
    q.FullMask();
    q.Dst(q.Reg(Destination(0)), 0, kTypeUD);
    q.Src(0, q.Reg(Source(0)), Source(0).subRegister & 0x7F, kTypeUW);
    return q.Append();
}

CompilerStatus Kind16Instruction9::EncodeHeaderFixup(NativeCodeEmitter* emitter) {
    if (simdWidth != 8) return kStatusFailed;
    NativeSequence q(this, emitter);
    const uint32_t s = q.Reg(Source(0)), d = q.Reg(Destination(0));
    q.Begin(kOpMove, 3, 0);
    q.FullMask();
    q.Dst(d, 0, kTypeUD);
    q.Src(0, s, 0, kTypeUD);
    if (!StatusSucceeded(q.Append())) return q.status;
    // One channel: d.dst = a.x op b.y (b an immediate when immediate is set).
    struct Step {
        uint8_t opcode;
        uint8_t dst;
        uint8_t fromSource;  // source operand 0 reads s, else d
        uint8_t x;
        uint8_t y;  // element of d for operand 1, when not immediate
        uint8_t immediate;
        uint32_t value;
    };
    static const Step kSteps[] = {
        {kOpAnd, 5, 1, 5, 0, 1, 0xFFFFFC00u},
        {kOpAnd, 3, 1, 3, 0, 1, 0xF},
        {kOpAnd, 7, 1, 5, 0, 1, 0xFF},
        {kOpAdd, 3, 0, 3, 0, 1, 1},
        {kOpMultiply, 7, 0, 3, 7, 0, 0},
        {kOpMultiply, 7, 0, 7, 0, 1, 0x400},
        {kOpSubtractBorrow, 5, 0, 5, 7, 0, 0},
        {kOpMove, 7, 0, 0, 0, 1, 0x200},
        {kOpShl, 3, 0, 7, 3, 0, 0},
        {kOpAnd, 7, 1, 5, 0, 1, 0xFF},
        {kOpMultiply, 3, 0, 3, 7, 0, 0},
        {kOpAdd, 5, 0, 5, 3, 0, 0},
        {kOpAnd, 7, 1, 5, 0, 1, 0x3FF},
        {kOpOr, 5, 0, 5, 7, 0, 0},
        {kOpMove, 3, 1, 3, 0, 0, 0},
        {kOpMove, 7, 1, 7, 0, 0, 0},
    };
    for (const Step& step : kSteps) {
        q.Begin(step.opcode, 0, 0);
        q.FullMask();
        q.Dst(d, step.dst, kTypeUD);
        const bool move = step.opcode == kOpMove;
        if (move && step.immediate) {
            q.SrcImm(0, step.value, kTypeUD);
        } else {
            q.SrcScalar(0, step.fromSource ? s : d, step.x, kTypeUD);
            if (!move) {
                if (step.immediate)
                    q.SrcImm(1, step.value, kTypeUD);
                else
                    q.SrcScalar(1, d, step.y, kTypeUD);
            }
        }
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}
