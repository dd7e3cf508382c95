#include "gl/meta/kernels/layout_kernels.h"

#include <initializer_list>

#include "gl/meta/kernels/internal_kernel_skeleton.h"

namespace {

// A scalar: the x of a temporary (read through a swizzle) or a literal.
struct Val {
    uint32_t number;
    uint32_t swizzle;
    bool literal;
    uint32_t value;
};

// Scalar integer arithmetic over temporaries. r0 holds (X, Y, Z, W); each
// named value has a temporary of its own below `named`; every operation
// writes a scratch temporary from `named` up, and a scratch value is read
// once, by the operation that consumes it, which frees its temporary.
class Math {
  public:
    Math(InternalKernelFrame* f, uint32_t named, uint32_t declared)
        : f_(f), base_(named), limit_(declared) {}

    static Val X() { return {0, kSwXXXX, false, 0}; }
    static Val Y() { return {0, kSwYYYY, false, 0}; }
    static Val Z() { return {0, kSwZZZZ, false, 0}; }
    static Val W() { return {0, kSwWWWW, false, 0}; }
    static Val L(uint32_t v) { return {0, 0, true, v}; }
    static Val Named(uint32_t n) { return {n, kSwXXXX, false, 0}; }

    Val Add(Val a, Val b) { return Op(kIlIntegerAdd, {a, b}); }
    Val Sub(Val a, Val b) {
        // A negated source turns the add into a subtraction; a literal is
        // negated in place.
        if (b.literal) return Op(kIlIntegerAdd, {a, L(0u - b.value)});
        return Op(kIlIntegerAdd, {a, b}, kILBuildNegate);
    }
    Val And(Val a, Val b) { return Op(kIlAnd, {a, b}); }
    Val Shl(Val a, uint32_t n) { return Op(kIlShiftLeft, {a, L(n)}); }
    Val Shr(Val a, uint32_t n) { return Op(kIlShiftRightLogical, {a, L(n)}); }
    Val Bit(Val a, uint32_t n) { return And(Shr(a, n), L(1)); }
    Val Div(Val a, Val b) { return Divide(a, b, false); }
    Val Mod(Val a, Val b) { return Divide(a, b, true); }
    // a x b + c.
    Val MulAdd(Val a, Val b, Val c) { return Op(kIlIntegerMultiplyAdd, {a, b, c}); }
    // 1 when a >= b (signed), else 0.
    Val AtLeast(Val a, Val b) { return Op(kIlCompareSelect, {a, b, L(1), L(0)}, 0, 3); }
    // Named temporary n = v.
    Val Set(uint32_t n, Val v) {
        SetComponent(n, kMaskX, v);
        return Named(n);
    }
    // Component `mask` of temporary n = v.
    void SetComponent(uint32_t n, uint32_t mask, Val v) {
        KernelOp(f_, kIlMove, kILRegTemporary, n, mask);
        Source(v);
        KernelEmit(f_);
        Free(v);
    }
    void Source(Val v, uint32_t flags = 0) {
        if (v.literal) {
            KernelScalar(f_, v.value);
        } else {
            KernelSrc(f_, kILRegTemporary, v.number, v.swizzle, flags);
        }
    }

  private:
    Val Scratch() {
        for (uint32_t n = base_; n < limit_; ++n) {
            if ((used_ >> (n - base_) & 1u) == 0) {
                used_ |= 1u << (n - base_);
                return Named(n);
            }
        }
        // Out of declared temporaries: the kernel fails.
        f_->builder.status = 0;
        return Named(base_);
    }
    void Free(Val v) {
        if (!v.literal && v.number >= base_) used_ &= ~(1u << (v.number - base_));
    }
    Val Op(uint32_t opcode, std::initializer_list<Val> sources, uint32_t lastFlags = 0,
           uint32_t compareKind = 0) {
        for (const Val& v : sources) Free(v);
        const Val d = Scratch();
        KernelOp(f_, opcode, kILRegTemporary, d.number, kMaskX, 0, compareKind);
        size_t i = 0;
        for (const Val& v : sources) Source(v, ++i == sources.size() ? lastFlags : 0);
        KernelEmit(f_);
        return d;
    }
    Val Divide(Val a, Val b, bool remainder) {
        Free(a);
        Free(b);
        const Val q = Scratch();
        const Val r = Scratch();
        KernelOp(f_, kIlSignedDivide, kILRegTemporary, q.number, kMaskX);
        KernelSecondDestination(f_, kILRegTemporary, r.number, kMaskX);
        Source(a);
        Source(b);
        KernelEmit(f_);
        Free(remainder ? q : r);
        return remainder ? r : q;
    }

    InternalKernelFrame* f_;
    uint32_t base_, limit_;
    uint32_t used_ = 0;  // scratch temporaries in use, bit n - base
};

// Temporaries: r0 (X, Y, Z, W), r1 the load coordinate, r2 the loaded
// texel, named values from r3.
constexpr uint32_t kCoordinate = 1;
constexpr uint32_t kTexel = 2;
constexpr uint32_t kFirstNamed = 3;

// The frame: in1 (xyzw), the sample-number input when asked, t0 of the kind
// without a sampler, o0 colour with the mask, the temporaries; then
// r0 = int(in1).
bool Begin(InternalKernelFrame* f, int32_t sourceKind, uint32_t kind, bool sampleInput,
           uint32_t outputMask, uint32_t temporaries) {
    if (!BeginInternalKernel(f, sourceKind)) return false;
    DeclareKernelTexCoord(f, 0xF);
    if (sampleInput) DeclareKernelSampleNumber(f);
    DeclareKernelSource(f, kind, kReturnFloat, false);
    DeclareKernelOutput(f, false, outputMask);
    DeclareKernelTemporaries(f, temporaries);
    KernelOp(f, kIlFloatToInteger, kILRegTemporary, 0, kMaskXYZW);
    KernelSrc(f, kILRegInput, kKernelInputTexCoord);
    KernelEmit(f);
    return true;
}

// r2 = load((u, v, layer, 0)), or the multisample load of a sample.
void Load(InternalKernelFrame* f, Math& m, Val u, Val v, Val layer, const Val* sample) {
    m.SetComponent(kCoordinate, kMaskX, u);
    m.SetComponent(kCoordinate, kMaskY, v);
    m.SetComponent(kCoordinate, kMaskZ, layer);
    m.SetComponent(kCoordinate, kMaskW, Math::L(0));
    KernelOp(f, sample != nullptr ? kIlLoadSample : kIlLoadTexel, kILRegTemporary, kTexel,
             kMaskXYZW);
    KernelSrc(f, kILRegTemporary, kCoordinate);
    KernelSrc(f, kILRegTextureResource, 0);
    if (sample != nullptr) m.Source(*sample);
    KernelEmit(f);
}

void Output(InternalKernelFrame* f, uint32_t mask, uint32_t swizzle) {
    KernelOp(f, kIlMove, kILRegOutput, 0, mask);
    KernelSrc(f, kILRegTemporary, kTexel, swizzle);
    KernelEmit(f);
}

// The tile translation of (x', y') into named (U, V) at u and u + 1.
void Translate(Math& m, Val x, Val y, uint32_t u) {
    const Val bx = m.Set(u, m.Shr(x, 3));
    const Val by = m.Set(u + 1, m.Shr(y, 3));
    const Val ox = m.Set(u + 2, m.Sub(x, m.Shl(bx, 3)));
    const Val oy = m.Set(u + 3, m.Sub(y, m.Shl(by, 3)));
    Val us = m.Add(m.Shl(bx, 4), m.Shl(m.Bit(oy, 1), 3));
    us = m.Add(us, m.Shl(m.Bit(ox, 1), 2));
    us = m.Add(us, m.Shl(m.And(oy, Math::L(1)), 1));
    m.Set(u + 4, m.Add(us, m.And(ox, Math::L(1))));
    const Val vs = m.Add(m.Shl(by, 2), m.Shl(m.Bit(oy, 2), 1));
    m.Set(u + 5, m.Add(vs, m.Bit(ox, 2)));
    // U and V take the places of bx and by once both are computed.
    m.Set(u, Math::Named(u + 4));
    m.Set(u + 1, Math::Named(u + 5));
}

// The interleave index shared by the sample and row interleaves, into r3:
// A = 2 (X div d) + (Y mod 2) + (Y div 2) Z with 4 samples, or
// (Y div 2) Z + X div d with 8; then Q = A div W into r4 and R = A mod W
// into r5.
void InterleaveIndex(Math& m, uint32_t samples, uint32_t divisor) {
    using M = Math;
    const Val column = m.Div(M::X(), M::L(divisor));
    const Val inRow = samples == 4 ? m.Add(m.Shl(column, 1), m.Mod(M::Y(), M::L(2))) : column;
    const Val a = m.Set(3, m.MulAdd(m.Div(M::Y(), M::L(2)), M::Z(), inRow));
    m.Set(4, m.Div(a, M::W()));
    m.Set(5, m.Mod(a, M::W()));
}

}  // namespace

ShaderContainerHandle* BuildSampleInterleaveKernelA(uint32_t samples) {
    InternalKernelFrame f;
    if (!Begin(&f, 3, kResource2D, false, 0xF, 16)) return nullptr;
    Math m(&f, 10, 16);
    using M = Math;
    InterleaveIndex(m, samples, 4);
    const Val a = M::Named(3), q = M::Named(4), r = M::Named(5);
    const Val h = m.Set(6, m.Shr(M::W(), 1));
    const Val flag = m.Set(7, m.AtLeast(r, h));
    const Val r2 = m.Set(8, m.Sub(r, m.MulAdd(flag, h, M::L(0))));
    Val u = m.Add(m.Shl(m.And(a, M::L(1)), 2), m.Shl(m.Div(r2, M::L(4)), 4));
    u = m.Set(9, m.Shr(m.Add(u, m.Shl(flag, 3)), 2));
    const Val v = m.Set(3, m.Add(m.Shl(q, 1), m.And(m.Div(r2, M::L(2)), M::L(1))));
    Load(&f, m, u, v, M::L(0), nullptr);
    Output(&f, kMaskXYZW, kSwXYZW);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildSampleInterleaveKernelB(uint32_t samples) {
    InternalKernelFrame f;
    if (!Begin(&f, 3, kResource2D, false, 0xF, 18)) return nullptr;
    Math m(&f, 8, 18);
    using M = Math;
    Val b = m.Add(m.Shl(m.Div(M::X(), M::L(4)), 2), m.Shl(m.Mod(M::Y(), M::L(2)), 1));
    b = m.Set(3, m.Add(b, m.Mod(M::X(), M::L(2))));
    b = m.Set(3, m.MulAdd(m.And(m.Div(M::X(), M::L(2)), M::L(1)), M::Z(), b));
    b = m.Set(3, m.MulAdd(m.Shl(m.Div(M::Y(), M::L(2)), 1), M::Z(), b));
    Val u{}, v{};
    if (samples == 4) {
        u = m.Set(4, m.Shl(m.Mod(m.Div(b, M::L(2)), M::W()), 2));
        v = m.Set(5, m.Add(m.Shl(m.Div(b, m.Shl(M::W(), 1)), 1), m.Mod(b, M::L(2))));
    } else {
        u = m.Set(4, m.Shl(m.Mod(b, M::W()), 2));
        v = m.Set(5, m.Shl(m.Div(b, M::W()), 1));
    }
    Load(&f, m, u, v, M::L(0), nullptr);
    Output(&f, kMaskXYZW, kSwXYZW);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildRowInterleaveKernel(bool toRed, uint32_t samples) {
    InternalKernelFrame f;
    if (!Begin(&f, 1, kResource2D, false, 0xF, 15)) return nullptr;
    Math m(&f, 7, 15);
    using M = Math;
    InterleaveIndex(m, samples, 16);
    const Val q = M::Named(4), r = M::Named(5);
    const Val u = m.Set(6, m.Add(m.Shl(r, 1), m.Mod(M::X(), M::L(2))));
    const Val v = m.Set(3, m.Add(m.Shl(q, 1), m.And(m.Div(M::X(), M::L(2)), M::L(1))));
    Load(&f, m, u, v, M::L(0), nullptr);
    if (toRed) {
        Output(&f, kMaskX, kSwXXXX);
    } else {
        Output(&f, kMaskXYZW, kSwWWWW);
    }
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildTileTranslateKernel(uint32_t samples, bool toRed) {
    InternalKernelFrame f;
    if (!Begin(&f, 1, kResource2D, samples > 1, 0xF, 25)) return nullptr;
    Math m(&f, 14, 25);
    using M = Math;
    Val x = M::X(), y = M::Y();
    if (samples > 1) {
        // The sample being written moves the position inside its pixel.
        KernelOp(&f, kIlMove, kILRegTemporary, 3, kMaskX);
        KernelSrc(&f, kILRegInput, kKernelInputSampleNumber, kSwXXXX);
        KernelEmit(&f);
        const Val s = M::Named(3);
        const uint32_t scale = samples == 8 ? 2 : 1;
        const Val x0 = m.Set(12, m.And(M::X(), M::L(1)));
        Val xs = m.Add(m.Shl(m.Sub(M::X(), x0), scale), x0);
        xs = m.Add(xs, m.Shl(m.And(s, M::L(1)), 1));
        if (samples == 8) xs = m.Add(xs, m.And(s, M::L(4)));
        x = m.Set(4, xs);
        const Val y0 = m.Set(12, m.And(M::Y(), M::L(1)));
        y = m.Set(5, m.Add(m.Add(m.Shl(m.Sub(M::Y(), y0), 1), y0), m.And(s, M::L(2))));
    }
    Translate(m, x, y, 6);
    const Val u = M::Named(6), v = M::Named(7);
    if (samples == 1) {
        Load(&f, m, u, v, M::L(0), nullptr);
    } else {
        Val sample{};
        if (samples == 4) {
            sample = m.Set(
                12, m.Add(m.Shr(m.And(u, M::L(3)), 1), m.Shl(m.Shr(m.And(v, M::L(3)), 1), 1)));
            m.Set(13, m.Add(m.Shl(m.Shr(u, 2), 1), m.And(u, M::L(1))));
        } else {
            Val s8 = m.Add(m.Shl(m.Bit(u, 2), 2), m.Bit(u, 1));
            sample = m.Set(12, m.Add(s8, m.Shl(m.Bit(v, 1), 1)));
            m.Set(13, m.Add(m.Shl(m.Shr(u, 3), 1), m.And(u, M::L(1))));
        }
        const Val q = m.Set(8, m.Add(m.Shl(m.Shr(v, 2), 1), m.And(v, M::L(1))));
        Load(&f, m, M::Named(13), q, M::L(0), &sample);
    }
    Output(&f, toRed ? kMaskX : kMaskW, kSwXXXX);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildTileTranslateBroadcastKernel() {
    InternalKernelFrame f;
    if (!Begin(&f, 1, kResource2D, false, 0xF, 15)) return nullptr;
    Math m(&f, 12, 15);
    Translate(m, Math::X(), Math::Y(), 3);
    // The rectangle's third and fourth coordinates move the read: a view
    // that starts at a tile boundary before the level reaches it.
    const Val u = m.Set(3, m.Add(Math::Named(3), Math::Z()));
    const Val v = m.Set(4, m.Add(Math::Named(4), Math::W()));
    Load(&f, m, u, v, Math::L(0), nullptr);
    Output(&f, kMaskXYZW, kSwXXXX);
    return EndInternalKernel(&f);
}

ShaderContainerHandle* BuildTileRetileKernel(bool red) {
    InternalKernelFrame f;
    if (!Begin(&f, 1, kResource2DArray, false, 0x1, 15)) return nullptr;
    Math m(&f, 9, 15);
    using M = Math;
    const Val bx = m.Set(3, m.Shr(M::X(), 4));
    const Val by = m.Set(4, m.Shr(M::Y(), 2));
    const Val ox = m.Set(5, m.Sub(M::X(), m.Shl(bx, 4)));
    const Val oy = m.Set(6, m.Sub(M::Y(), m.Shl(by, 2)));
    Val u = m.Add(m.Shl(bx, 3), m.Shl(m.And(oy, M::L(1)), 2));
    u = m.Add(u, m.Shl(m.Bit(ox, 2), 1));
    u = m.Set(7, m.Add(u, m.And(ox, M::L(1))));
    Val v = m.Add(m.Shl(by, 3), m.Shl(m.Bit(oy, 1), 2));
    v = m.Add(v, m.Shl(m.Bit(ox, 3), 1));
    v = m.Set(8, m.Add(v, m.Bit(ox, 1)));
    Load(&f, m, u, v, M::Z(), nullptr);
    Output(&f, kMaskX, red ? kSwXXXX : kSwYYYY);
    return EndInternalKernel(&f);
}
