// Family-9 kind-16 operations across channels: running sums of per-channel
// values (optionally selected by header bits), the add-and-subtract under a
// compare that saves and restores the flag it uses, and the copy of a window
// of registers at an element offset.
#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/native_sequence.h"

namespace {

// Execution-size code of a power-of-two channel count up to 8.
uint32_t SizeCodeOfChannels(uint32_t channels) {
    return channels >= 8 ? 3 : channels >= 4 ? 2 : channels >= 2 ? 1 : 0;
}

// Condition "not zero" of the compares.
constexpr uint32_t kConditionNotZero = 2;

}  // namespace

CompilerStatus Kind16Instruction9::EmitChannelScan(NativeCodeEmitter* emitter, uint32_t scratch,
                                                   uint32_t accumulator) {
    NativeSequence q(this, emitter);
    const uint32_t t = q.Reg(Destination(scratch));
    const uint32_t a = q.Reg(Destination(accumulator));
    const uint32_t registers = simdWidth / 8u;
    auto move = [&](uint32_t channels, uint32_t dst, uint32_t dstElement, uint32_t src,
                    uint32_t srcElement) {
        q.Begin(kOpMove, SizeCodeOfChannels(channels), 0);
        q.FullMask();
        q.Dst(dst, dstElement, kTypeUD);
        q.Src(0, src, srcElement, kTypeUD);
        return q.Append();
    };
    for (uint32_t s = 1; s <= 4; s *= 2) {
        if (!StatusSucceeded(EmitScanClear(q, t))) return q.status;
        for (uint32_t k = 0; k < registers; ++k) {
            if (!StatusSucceeded(move(4, t + k, s, a + k, 0))) return q.status;
            if (s <= 2 && !StatusSucceeded(move(4, t + k, 4, a + k, 4 - s))) return q.status;
            // The tail of the first register shifts into the second.
            if (k + 1 < registers && k + 1 == 1 && !StatusSucceeded(move(s, t + 1, 0, a, 8 - s)))
                return q.status;
        }
        if (!StatusSucceeded(EmitScanAdd(q, a, t))) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction9::EmitScanClear(NativeSequence& q, uint32_t t) {
    q.Begin(kOpMove, 3, 0);
    q.FullMask();
    q.Dst(t, 0, kTypeUD);
    q.SrcImm(0, 0, kTypeUD);
    return q.Append();
}

CompilerStatus Kind16Instruction9::EmitScanAdd(NativeSequence& q, uint32_t r, uint32_t t) {
    q.Begin(kOpAdd, ExecutionSizeCodeForWidth(simdWidth), 0);
    q.FullMask();
    q.Dst(r, 0, kTypeUD);
    q.Src(0, r, 0, kTypeUD);
    q.Src(1, t, 0, kTypeUD);
    return q.Append();
}

CompilerStatus Kind16Instruction9::EmitWindowTail(NativeSequence& q, uint32_t dst, uint32_t src,
                                                  uint32_t el, uint32_t type) {
    uint32_t done = 0;
    for (uint32_t part = 4; part >= 1; part /= 2) {
        if (el - done < part) continue;
        q.Begin(kOpMove, SizeCodeOfChannels(part), 0);
        q.Mask(1);
        q.Dst(dst, 8 - el + done, type);
        q.Src(0, src, done, type);
        if (!StatusSucceeded(q.Append())) return q.status;
        done += part;
    }
    return q.status;
}

CompilerStatus Kind16Instruction9::EncodePrefixScan(NativeCodeEmitter* emitter) {
    const bool masked = opcode == 632 || opcode == 636;
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t group = channelGroup & 3;
    NativeSequence q(this, emitter);
    const uint32_t d0 = q.Reg(Destination(0));
    if (masked) {
        // Destination 1 = all ones in the channels whose header bit is set.
        const uint32_t d1 = q.Reg(Destination(1)), d2 = q.Reg(Destination(2));
        const IROperand& shift = Source(opcode == 632 ? 1 : 0);
        const IROperand& header = Source(opcode == 632 ? 2 : 1);
        q.Begin(kOpShr, size, group);
        q.Mask(1);
        q.Dst(d1, 0, kTypeUD);
        q.SrcScalar(0, q.Reg(header), group < 2 ? 14 : 15, kTypeW);
        q.SrcOperand(1, shift, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
        q.Begin(kOpAnd, size, group);
        q.Mask(1);
        q.Dst(d2, 0, kTypeUD);
        q.Src(0, d1, 0, kTypeUD);
        q.SrcImm(1, 1, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
        q.Begin(kOpAdd, size, group);
        q.Mask(1);
        q.Dst(d1, 0, kTypeD);
        q.Src(0, d2, 0, kTypeD);
        q.SrcImm(1, 0xFFFFFFFFu, kTypeD);
        if (!StatusSucceeded(q.Append())) return q.status;
        q.Begin(kOpNot, size, group);
        q.Mask(1);
        q.Dst(d1, 0, kTypeUD);
        q.Src(0, d1, 0, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    // Disabled channels contribute 0.
    q.Begin(kOpMove, size, 0);
    q.w->SetMaskControl(1);
    q.Dst(d0, 0, kTypeUD);
    q.SrcImm(0, 0, kTypeUD);
    if (!StatusSucceeded(q.Append())) return q.status;
    q.Begin(kOpMove, size, group);
    q.Dst(d0, 0, kTypeUD);
    if (opcode == 635 || opcode == 636) {
        const IROperand& value = Source(opcode == 635 ? 0 : 2);
        q.SrcImm(0, value.value, kTypeUD, KindPacking(value));
    } else {
        q.SrcOperand(0, Source(0), kTypeUD);
    }
    if (!StatusSucceeded(q.Append())) return q.status;
    if (masked) {
        q.Begin(kOpAnd, size, group);
        q.Dst(d0, 0, kTypeUD);
        q.Src(0, d0, 0, kTypeUD);
        q.Src(1, q.Reg(Destination(1)), 0, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    const CompilerStatus status = EmitChannelScan(emitter, 1, 0);
    if (!StatusSucceeded(status) || simdWidth != 16) return status;
    // The second register's 8-channel windows become sums over all 16.
    q.Begin(kOpAdd, 3, 0);
    q.FullMask();
    q.Dst(d0 + 1, 0, kTypeUD);
    q.Src(0, d0, 0, kTypeUD);
    q.Src(1, d0 + 1, 0, kTypeUD);
    return q.Append();
}

CompilerStatus Kind16Instruction9::EncodeOffsetAdjust(NativeCodeEmitter* emitter) {
    const bool compare = opcode == 634 || opcode == 637;
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t group = channelGroup & 3;
    // The compare writes f0.1 for the upper channel groups, f0.0 otherwise;
    // that sub-register is saved before and restored after.
    const uint32_t flagSub = group >= 2 ? 1 : 0;
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    if (compare) {
        const uint32_t saved = q.Reg(Destination(1));
        q.Begin(kOpMove, 0, 0);
        q.FullMask();
        q.Dst(saved, 0, kTypeUD);
        q.w->SetSourceArchitectureRegister(0, q.Arch(kArchFlag, 0), 2 * flagSub);
        q.w->SetSourceType(0, kTypeUW);
        EncodeSourceRegion(q.w, 0, 0, 1, 0);
        if (!StatusSucceeded(q.Append())) return q.status;
        q.Begin(kOpCompare, size, group);
        q.FullMask();
        q.w->SetConditionOrFunction(kConditionNotZero);
        q.w->SetFlagRegister(flagSub);
        if (HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch))
            q.w->SetThreadControl(2);
        q.DstArch(kArchNull, 0, kTypeUD);
        q.SrcOperand(0, Source(opcode == 634 ? 3 : 2), kTypeUD);
        q.SrcImm(1, 0, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    auto begin = [&](uint32_t opcode) {
        q.Begin(opcode, size, group);
        if (compare) {
            q.w->SetPredicate(1, 0);
            q.w->SetFlagRegister(flagSub);
        }
    };
    begin(kOpAdd);
    q.Dst(q.Reg(d), 0, kTypeD);
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    q.SrcOperand(0, Source(0), kTypeD);
    if (Source(1).IsImmediate())
        q.SrcImm(1, Source(1).value, kTypeUD);
    else
        q.SrcScalar(1, q.Reg(Source(1)), Source(1).subRegister & 0x7F, kTypeUD);
    if (!StatusSucceeded(q.Append())) return q.status;
    if (!Source(0).IsNegated()) {
        begin(kOpAdd);
        q.Dst(q.Reg(d), 0, kTypeUD);
        q.Src(0, q.Reg(d), 0, kTypeUD);
        const IROperand& subtrahend = Source(2);
        if (subtrahend.IsImmediate()) {
            // The negated value in full: a 16-bit packed immediate would be
            // widened without its sign.
            q.SrcImm(1, 0u - subtrahend.value, kTypeUD);
        } else {
            q.SrcOperand(1, subtrahend, kTypeUD);
            q.w->SetSourceNegate(1, 1);
        }
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    if (!compare) return q.status;
    q.Begin(kOpMove, 0, group);
    q.FullMask();
    q.w->SetDestinationArchitectureRegister(q.Arch(kArchFlag, 0), 2 * flagSub);
    q.w->SetDestinationType(kTypeUW);
    q.SrcScalar(0, q.Reg(Destination(1)), 0, kTypeUW);
    return q.Append();
}

CompilerStatus Kind16Instruction9::EncodeRegisterWindow(NativeCodeEmitter* emitter) {
    if (simdWidth < 8 || simdWidth % 8 != 0 || !Source(2).IsImmediate()) return kStatusFailed;
    const uint32_t e = Source(2).value;
    const uint32_t el = e & 7, first = e >> 3;
    const uint32_t per = simdWidth / 8u;
    // The array is sources 0 and 1; a window reaching past it is refused.
    const uint32_t last = first + per - 1 + (el != 0 ? 1 : 0);
    if (e >= 0x10000 || last >= 2 * per) return kStatusFailed;
    NativeSequence q(this, emitter);
    auto arrayRegister = [&](uint32_t n) { return q.Reg(Source(n / per)) + n % per; };
    const uint32_t type = el == 0 ? kTypeF : kTypeUD;
    const uint32_t d = q.Reg(Destination(0));
    auto move = [&](uint32_t channels, uint32_t dst, uint32_t dstElement, uint32_t src,
                    uint32_t srcElement) {
        q.Begin(kOpMove, SizeCodeOfChannels(channels), 0);
        q.Mask(1);
        q.Dst(dst, dstElement, type);
        q.Src(0, src, srcElement, type);
        return q.Append();
    };
    for (uint32_t k = 0; k < per; ++k) {
        if (!StatusSucceeded(move(8, d + k, 0, arrayRegister(first + k), el))) return q.status;
        if (el == 0) continue;
        const uint32_t next = arrayRegister(first + k + 1);
        if (k + 1 < per) {
            // Runs past into d + k + 1, which the next pass rewrites.
            if (!StatusSucceeded(move(8, d + k, 8 - el, next, 0))) return q.status;
            continue;
        }
        // The last pass stays inside the destination.
        if (!StatusSucceeded(EmitWindowTail(q, d + k, next, el, type))) return q.status;
    }
    return q.status;
}
