// Family-12 kind-16 operations across channels: the scan steps and the
// register window.
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/native_sequence.h"

CompilerStatus Kind16Instruction12::EmitChannelScan(NativeCodeEmitter* emitter, uint32_t scratch,
                                                    uint32_t accumulator) {
    NativeSequence q(this, emitter);
    const uint32_t t = q.Reg(Destination(scratch));
    const uint32_t r = q.Reg(Destination(accumulator));
    const uint32_t registers = simdWidth / 8u;
    auto move = [&](uint32_t sizeCode, uint32_t dst, uint32_t dstElement, uint32_t src,
                    uint32_t srcElement) {
        q.Begin(kOpMove, sizeCode, 0);
        q.FullMask();
        q.Dst(dst, dstElement, kTypeUD);
        q.Src(0, src, srcElement, kTypeUD);
        return StatusSucceeded(q.Append());
    };
    for (uint32_t s = 1; s <= 4; s *= 2) {
        if (!StatusSucceeded(EmitScanClear(q, t))) return q.status;
        for (uint32_t j = 0; j < registers; ++j) {
            if (j == 0 && simdWidth == 16) {
                // One 8-channel move shifts the first register and carries
                // its tail into the second.
                if (!move(3, t, s, r, 0)) return q.status;
                continue;
            }
            if (!move(2, t + j, s, r + j, 0)) return q.status;
            if (s <= 2 && !move(2, t + j, 4, r + j, 4 - s)) return q.status;
        }
        if (!StatusSucceeded(EmitScanAdd(q, r, t))) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16Instruction12::EncodeRegisterWindow(NativeCodeEmitter* emitter) {
    if (!Source(2).IsImmediate()) return kStatusFailed;
    const uint32_t o = Source(2).value, el = o & 7;
    // Window register b is register b % 2 of source b / 2 (sources 0 and 1).
    const uint32_t registers = Destination(0).registerCount < 2 ? Destination(0).registerCount : 2;
    const uint32_t lastWindow = o / 8 + registers - 1 + (el != 0 ? 1 : 0);
    if (o >= 0x10000 || lastWindow >= 4) return kStatusFailed;
    NativeSequence q(this, emitter);
    auto window = [&](uint32_t b) { return q.Reg(Source(b / 2)) + b % 2; };
    const uint32_t type = el == 0 ? kTypeF : kTypeUD;
    const uint32_t t = q.Reg(Destination(0));
    auto move = [&](uint32_t sizeCode, uint32_t dst, uint32_t dstElement, uint32_t src,
                    uint32_t srcElement) {
        q.Begin(kOpMove, sizeCode, 0);
        q.Mask(1);
        q.Dst(dst, dstElement, type);
        q.Src(0, src, srcElement, type);
        return StatusSucceeded(q.Append());
    };
    // The destination's own registers only (two at most).
    for (uint32_t i = 0; i < registers; ++i) {
        const uint32_t b = o / 8 + i;
        if (!move(3, t + i, 0, window(b), el)) return q.status;
        if (el == 0 || window(b) + 1 == window(b + 1)) continue;
        if (i + 1 < registers) {
            // Runs past into t + i + 1, which the next pass rewrites.
            if (!move(3, t + i, 8 - el, window(b + 1), 0)) return q.status;
            continue;
        }
        // The last register stays inside the destination.
        if (!StatusSucceeded(EmitWindowTail(q, t + i, window(b + 1), el, type))) return q.status;
    }
    return q.status;
}
