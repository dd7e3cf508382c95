// Family-9 integer multiplies: a 32 x 32-bit product goes through the
// accumulator (MUL into it, then MACH completes the high half), except where
// one MUL of a small immediate gives everything that is needed; the small
// multiply-adds run per element type, in 8-channel passes for 16- and 8-bit
// types.
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/native_sequence.h"

namespace {

bool IsSmallImmediate(const IROperand& o) {
    return o.IsImmediate() && o.value <= 0xFFFF;
}

// The channel-control selector of the one-instruction forms.
uint32_t WholeSelector(const IRInstruction* in) {
    return in->simdWidth == 16 ? 2 : ((in->flags & 0x08) ? 1 : 0);
}

uint32_t InstructionMask(const IRInstruction* in) {
    return in->AllChannels() ? 1 : 0;
}

}  // namespace

CompilerStatus Kind16Instruction9::EncodeMultiplyAddSmall(NativeCodeEmitter* emitter,
                                                          uint32_t type) {
    uint32_t passes, sizeCode, scale;
    if (type == kTypeD || type == kTypeUD || type == kTypeF) {
        passes = 1;
        sizeCode = ExecutionSizeCodeForWidth(simdWidth);
        scale = 1;
    } else if (type >= kTypeUW && type <= kTypeB) {
        // 8-channel passes: a narrower width has no pass to run.
        if (simdWidth < 8 || simdWidth % 8 != 0) return kStatusFailed;
        passes = simdWidth / 8u;
        sizeCode = 3;
        scale = KindElementFactor(type);
    } else {
        return kStatusFailed;
    }
    const uint32_t width = passes == 1 && simdWidth < 8 ? simdWidth : 8;
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    auto source = [&](uint32_t n, const IROperand& o, uint32_t k) {
        if (o.IsImmediate()) {
            q.SrcImm(n, o.value, type, KindPacking(o));
            return;
        }
        if (o.IsScalar()) {
            q.SrcOperandAt(n, o, type, q.Reg(o), (o.subRegister & 0x7F) * scale);
            return;
        }
        q.SrcOperandAt(n, o, type, q.Reg(o) + k, 0);
        EncodeSourceRegion(q.w, n, width * scale, width, scale);
    };
    const bool plainProduct = Source(2).IsImmediate() && Source(2).value == 0;
    uint32_t quarter = channelGroup & 3;
    for (uint32_t k = 0; k < passes; ++k, quarter = (quarter + 1) & 3) {
        auto begin = [&](uint32_t opcode) {
            q.Begin(opcode, sizeCode, quarter);
            q.Mask(InstructionMask(this));
        };
        const bool viaAccumulator = !plainProduct && scale != 1;
        begin(kOpMultiply);
        if (viaAccumulator) {
            q.DstArch(kArchAccumulator, 0, type, scale);
        } else {
            q.Dst(q.Reg(d) + k, 0, type, scale);
            q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
        }
        source(0, Source(0), k);
        source(1, Source(1), k);
        if (!StatusSucceeded(q.Append())) return q.status;
        if (plainProduct) continue;
        begin(kOpAdd);
        q.Dst(q.Reg(d) + k, 0, type, scale);
        q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
        if (viaAccumulator) {
            q.SrcArch(0, kArchAccumulator, 0, type);
        } else {
            q.Src(0, q.Reg(d) + k, 0, type);
        }
        EncodeSourceRegion(q.w, 0, width * scale, width, scale);
        source(1, Source(2), k);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction9::EncodeMultiplyWide(NativeCodeEmitter* emitter, uint32_t type) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    NativeSequence q(this, emitter);
    const IROperand& high = Destination(0);
    const IROperand& low = Destination(1);
    const IROperand& scratch = Destination(2);
    const bool predicated = HasImplicitDestinationRead() != 0;

    // With neither half wanted (both trimmed as dead) there is nothing to
    // write; one MUL gives the low half when the high half is not wanted.
    if (!high.IsPresent() && !low.IsPresent()) return q.status;
    if (IsSmallImmediate(Source(1)) && !high.IsPresent()) {
        q.Begin(kOpMultiply, ExecutionSizeCodeForWidth(simdWidth), 0);
        EncodeChannelControl(q.w, WholeSelector(this));
        q.Mask(InstructionMask(this));
        q.Predicate(predicated);
        q.DstOperand(low, 0, type);
        q.SrcOperand(0, Source(0), type);
        q.SrcOperand(1, Source(1), type);
        return q.Append();
    }

    const uint32_t group = channelGroup & 3;
    const uint32_t quarter = simdWidth == 16 ? (group == 2 ? 2 : 0) : group;
    const bool upperOnly = simdWidth == 8 && (quarter == 1 || quarter == 3);
    auto product = [&](uint32_t opcode, uint32_t k) {
        q.SrcOperand(0, Source(0), type, k);
        q.SrcOperand(1, Source(1), type, k);
        if (opcode == kOpMultiplyHigh) q.w->SetAccWriteControl(1);
    };
    if (!upperOnly) {
        q.Begin(kOpMultiply, 3, quarter);
        q.Mask(InstructionMask(this));
        q.Predicate(predicated);
        q.DstArch(kArchAccumulator, 0, type);
        product(kOpMultiply, 0);
        if (!StatusSucceeded(q.Append())) return q.status;
        q.Begin(kOpMultiplyHigh, 3, quarter);
        q.Mask(InstructionMask(this));
        q.Predicate(predicated);
        if (high.IsPresent())
            q.DstOperand(high, 0, type);
        else
            q.DstArch(kArchNull, 0, type);
        product(kOpMultiplyHigh, 0);
        if (!StatusSucceeded(q.Append())) return q.status;
        if (low.IsPresent()) {
            q.Begin(kOpMove, 3, quarter);
            q.Mask(InstructionMask(this));
            q.Predicate(predicated);
            q.DstOperand(low, 0, type);
            q.SrcArch(0, kArchAccumulator, 0, type);
            if (!StatusSucceeded(q.Append())) return q.status;
        }
    }
    if (simdWidth != 16 && !upperOnly) return q.status;

    // The upper 8 channels: the product goes into the scratch register at
    // full mask and is moved into place under the instruction's mask.
    const uint32_t k = simdWidth == 16 ? 1 : 0;
    const uint32_t quarter2 = simdWidth == 16 ? PassQuarter(16, group, 1) : quarter;
    q.Begin(kOpMultiply, 3, 0);
    q.FullMask();
    q.DstArch(kArchAccumulator, 0, type);
    product(kOpMultiply, k);
    if (!StatusSucceeded(q.Append())) return q.status;
    q.Begin(kOpMultiplyHigh, 3, 0);
    q.FullMask();
    q.DstOperand(scratch, 0, type);
    q.w->SetSaturate(high.IsSaturated() ? 1 : 0);
    product(kOpMultiplyHigh, k);
    if (!StatusSucceeded(q.Append())) return q.status;
    auto moveFromScratch = [&](const IROperand& target) {
        q.Begin(kOpMove, 3, quarter2);
        q.Mask(InstructionMask(this));
        q.Predicate(predicated);
        q.DstOperand(target, k, type);
        q.Src(0, q.Reg(scratch), 0, type);
        return q.Append();
    };
    if (high.IsPresent() && !StatusSucceeded(moveFromScratch(high))) return q.status;
    if (low.IsPresent()) {
        q.Begin(kOpMove, 3, quarter2);
        q.FullMask();
        q.Predicate(predicated);
        q.DstOperand(scratch, 0, type);
        q.w->SetSaturate(low.IsSaturated() ? 1 : 0);
        q.SrcArch(0, kArchAccumulator, 0, type);
        if (!StatusSucceeded(q.Append())) return q.status;
        if (!StatusSucceeded(moveFromScratch(low))) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction9::EncodeMultiplyAddFull(NativeCodeEmitter* emitter,
                                                         uint32_t type) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    const IROperand& scratch = Destination(1);
    const bool predicated = HasImplicitDestinationRead() != 0;

    if (IsSmallImmediate(Source(1))) {
        auto begin = [&](uint32_t opcode) {
            q.Begin(opcode, ExecutionSizeCodeForWidth(simdWidth), 0);
            EncodeChannelControl(q.w, WholeSelector(this));
            q.Mask(InstructionMask(this));
            q.Predicate(predicated);
        };
        begin(kOpMultiply);
        q.DstOperand(d, 0, type);
        q.w->SetSaturate(0);
        q.SrcOperand(0, Source(0), type);
        q.SrcOperand(1, Source(1), type);
        if (!StatusSucceeded(q.Append())) return q.status;
        begin(kOpAdd);
        q.DstOperand(d, 0, type);
        q.Src(0, q.Reg(d), 0, type);
        q.SrcOperand(1, Source(2), type);
        return q.Append();
    }

    const uint32_t group = channelGroup & 3;
    const uint32_t passes = simdWidth / 8u;
    // Source s of pass k: a register operand advanced by 8k elements.
    auto source = [&](uint32_t n, uint32_t s, uint32_t k) {
        const IROperand& o = Source(s);
        if (o.IsImmediate() || o.IsScalar()) {
            q.SrcOperand(n, o, type);
            return;
        }
        uint32_t reg = q.Reg(o), element = o.subRegister & 0x7F;
        const RegisterOffsetDescriptor units{static_cast<uint8_t>(o.HasHalfFlag() ? 1 : 0)};
        AdvanceRegisterOffset(&reg, &element, 8 * k, &units);
        q.SrcOperandAt(n, o, type, reg, element);
    };
    for (uint32_t k = 0; k < passes; ++k) {
        const bool inPlace = (k == 0 && simdWidth == 16) || (simdWidth == 8 && group % 2 == 0);
        const uint32_t quarter = PassQuarter(simdWidth, group, k);
        for (uint32_t opcode : {uint32_t{kOpMultiply}, uint32_t{kOpMultiplyHigh}}) {
            q.Begin(opcode, 3, inPlace ? quarter : 0);
            if (inPlace)
                q.Mask(InstructionMask(this));
            else
                q.FullMask();
            if (opcode == kOpMultiply)
                q.DstArch(kArchAccumulator, 0, type);
            else
                q.DstArch(kArchNull, 0, type);
            source(0, 0, k);
            source(1, 1, k);
            if (opcode == kOpMultiplyHigh) q.w->SetAccWriteControl(1);
            if (!StatusSucceeded(q.Append())) return q.status;
        }
        q.Begin(kOpAdd, 3, quarter);
        if (inPlace)
            q.Mask(InstructionMask(this));
        else
            q.FullMask();
        q.Predicate(predicated);
        q.DstOperand(inPlace ? d : scratch, inPlace ? k : 0, type);
        q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
        q.SrcArch(0, kArchAccumulator, 0, type);
        source(1, 2, k);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    if (simdWidth == 16 || group % 2 == 1) {
        q.Begin(kOpMove, 3, simdWidth == 16 ? PassQuarter(16, group, 1) : group);
        q.Mask(InstructionMask(this));
        q.Predicate(predicated);
        q.DstOperand(d, simdWidth == 16 ? 1 : 0, type);
        q.Src(0, q.Reg(scratch), 0, type);
        return q.Append();
    }
    return q.status;
}
