// The family-9 SIMD double-precision division and reciprocal: the GPU has no
// 64-bit divide, so both are a fixed program of a single-precision seed,
// fused multiply-add refinement, exponent assembly with per-component
// overflow and underflow blocks, the rounding of denormal quotients and the
// patching of zero, infinity, NaN and the sign.
#include <initializer_list>

#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

constexpr uint64_t kDoubleOne = 0x3FF0000000000000ull;
constexpr uint64_t kDoubleInfinity = 0x7FF0000000000000ull;
constexpr uint32_t kSignBit = 0x80000000u;

// Replicating swizzles of the high and the low word of the double whose
// high word is component k (1 or 3).
uint8_t HighSwizzle(uint32_t k) {
    return k == 1 ? 0x55 : 0xFF;
}
uint8_t LowSwizzle(uint32_t k) {
    return k == 1 ? 0x00 : 0xAA;
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes62To63(const ILInstruction* il,
                                                                  IRInstructionStream* s,
                                                                  uint32_t variant) {
    const bool divide = variant == 582;
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != (divide ? 2u : 1u)) c.Fail();
    const ILOperand dst = il->GetDestination(0);
    const uint8_t m = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const uint8_t h = static_cast<uint8_t>(m & 0xA);
    const ILOperand divisorWord = il->GetSource(divide ? 1 : 0);
    const ILOperand dividendWord = il->GetSource(0);
    const bool wide = GetDispatchWidth() > 15;

    SimdValue a, b, d, p, f;
    SimdValue k0, k1, ki, pa, ma, ea, pb, mb, eb, e, n, o, r0, r1, e0, e1, q0, q1, rm0, rm1;
    SimdValue t, cs, t32, q1u, c32, x, g, z, w1, tu, td, tuu, tdu, rm1u, tc, ac, sc, bc, sg, view;
    SimdValue* const values[] = {
        &a, &b, &d,  &p,  &f,  &k0, &k1,  &ki,  &pa,   &ma,  &ea, &pb, &mb,  &eb,  &e,
        &n, &o, &r0, &r1, &e0, &e1, &q0,  &q1,  &rm0,  &rm1, &t,  &cs, &t32, &q1u, &c32,
        &x, &g, &z,  &w1, &tu, &td, &tuu, &tdu, &rm1u, &tc,  &ac, &sc, &bc,  &sg,  &view};
    for (SimdValue* v : values) {
        if (v == &p || v == &f)
            v->InitScalarSingle(&c);
        else
            v->InitVec4(&c);
    }
    f.AssignRegisters();
    if (divide) BindSourceValue(0, &a, false, &kNoControl);
    BindSourceValue(divide ? 1 : 0, &b, false, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);

    auto binary = [&](uint32_t opcode, SimdValue* to, uint8_t mask, SimdOperand l, SimdOperand r) {
        SimdOperand dst = Masked(to, mask);
        if (c.Ok()) EmitSimdBinaryOp(this, opcode, &dst, nullptr, &l, &r);
    };
    auto move = [&](SimdValue* to, uint8_t mask, SimdOperand from) {
        SimdOperand dst = Masked(to, mask);
        if (c.Ok()) EmitSimdUnaryOpPlain(this, 300, &dst, nullptr, &from);
    };
    auto pack = [&](SimdValue* to, SimdValue* from) {
        SimdOperand dst = Masked(to, m), src = Read(from);
        if (c.Ok()) EmitSimdPack64(this, &dst, &src);
    };
    auto unpack = [&](SimdValue* to, SimdValue* from) {
        UnpackInto(this, &c, to, *from, &view, m);
    };
    auto mul = [&](SimdValue* to, SimdOperand l, SimdOperand r, const uint8_t* record) {
        SimdOperand dst = Masked(to, m);
        if (c.Ok()) EmitSimd64TwoSourceOp(this, 580, &dst, record, &l, &r);
    };
    auto fma = [&](SimdValue* to, SimdOperand x0, SimdOperand x1, SimdOperand x2) {
        SimdOperand dst = Masked(to, m);
        if (c.Ok()) EmitSimd64ThreeSourceOp(this, 581, &dst, nullptr, &x0, &x1, &x2);
    };
    auto move64 = [&](SimdValue* to, SimdValue* from) {
        SimdOperand dst = Masked(to, m), src = Read(from);
        if (c.Ok()) EmitSimd64UnaryOp(this, 577, &dst, &src);
    };
    auto test = [&](uint32_t kind, SimdOperand l, SimdOperand r) {
        SimdCompareRecord record;
        record.condition = kind;
        SimdOperand flag = Masked(&f, 0x1);
        if (c.Ok()) EmitSimdCompare(this, 324, &flag, &record, &l, &r);
    };
    auto endIf = [&]() {
        if (c.Ok()) c.SetStatus(EndFlagIf(s));
    };
    auto selfMoves = [&](std::initializer_list<SimdValue*> list) {
        if (!wide) return;
        for (SimdValue* v : list) move(v, m, Read(v));
    };
    const uint8_t negated = 1;

    // Set-up and decomposition.
    if (c.Ok()) LoadDoubleImmediate(0, Masked(&k0, m));
    if (c.Ok()) LoadDoubleImmediate(kDoubleOne, Masked(&k1, m));
    if (c.Ok()) LoadDoubleImmediate(kDoubleInfinity, Masked(&ki, m));
    if (divide) {
        pack(&pa, &a);
        if (c.Ok())
            SplitDoubleExponent(Masked(&ma, m), Masked(&ea, m), SourceOf(&pa, dividendWord));
    }
    pack(&pb, &b);
    if (c.Ok()) SplitDoubleExponent(Masked(&mb, m), Masked(&eb, m), SourceOf(&pb, divisorWord));
    if (divide)
        binary(344, &e, h, Read(&ea), Read(&eb, 0xE4, negated));
    else
        binary(344, &e, h, Read(&eb, 0xE4, negated), ImmediateBits(1023));

    // The reciprocal seed: one single-precision reciprocal per double.
    if (divide) {
        unpack(&n, &mb);
        binary(334, &n, static_cast<uint8_t>(m & 0x5), Read(&n), ImmediateBits(0xE0000000u));
        pack(&pa, &n);
    }
    {
        SimdOperand narrow = Masked(&o, 0x3), from = Read(divide ? &pa : &mb);
        if (c.Ok()) EmitSimd64ToScalarOp(this, 588, &narrow, &from);
        SimdOperand again = Masked(&o, 0x3), seed = Read(&o);
        if (c.Ok()) EmitSimdUnaryOp(this, 311, &again, nullptr, &seed);
        SimdOperand widened = Masked(&r0, 0xF), single = Read(&o);
        if (c.Ok()) EmitSimdScalarTo64Op(this, 593, &widened, &single);
    }

    // Refinement.
    const SimdOperand minusB = Read(&mb, 0xE4, negated);
    if (divide) mul(&q0, Read(&ma), Read(&r0), nullptr);
    fma(&e0, minusB, Read(&r0), Read(&k1));
    if (divide) fma(&rm0, minusB, Read(&q0), Read(&ma));
    fma(&r1, Read(&e0), Read(&r0), Read(&r0));
    fma(&e1, minusB, Read(&r1), Read(&k1));
    fma(&r0, Read(&e0), Read(&r1), Read(&r0));
    if (divide) {
        fma(&q1, Read(&rm0), Read(&r1), Read(&q0));
        fma(&r0, Read(&e1), Read(&r0), Read(&r1));
        fma(&rm1, minusB, Read(&q1), Read(&ma));
        fma(&t, Read(&rm1), Read(&r0), Read(&q1));
    } else {
        fma(&t, Read(&e1), Read(&r0), Read(&r1));
    }

    // Exponent assembly, one double at a time in conditional blocks.
    move64(&cs, &k1);
    unpack(&t32, &t);
    if (divide) unpack(&q1u, &q1);
    unpack(&c32, &cs);
    binary(339, &x, h, Read(&t32), ImmediateBits(20));
    binary(344, &x, h, Read(&e), Read(&x));
    move(&g, m, ImmediateBits(0));
    if (divide)
        selfMoves({&e, &c32, &t32, &q1u});
    else
        selfMoves({&e, &c32, &t32});
    for (uint32_t k = 1; k < 4 && c.Ok(); k += 2) {
        if (((h >> k) & 1) == 0) continue;
        const uint8_t only = static_cast<uint8_t>(1u << k);
        const uint8_t hs = HighSwizzle(k), ls = LowSwizzle(k);
        test(3, Read(&x, hs), ImmediateBits(2047));
        EmitIfOnFlag(&f, 0);
        move(&c32, only, ImmediateBits(0x7FF00000u));
        EmitElse();
        test(1, Read(&x, hs), ImmediateBits(0));
        EmitIfOnFlag(&f, 0);
        // T already carries its own exponent field: it takes the
        // difference E, not the whole result exponent X.
        binary(338, &e, only, Read(&e), ImmediateBits(20));
        binary(344, &t32, only, Read(&e), Read(&t32));
        EmitElse();
        move(&c32, only, ImmediateBits(0x00100000u));
        binary(344, &e, only, Read(&e), ImmediateBits(1022));
        binary(338, &e, only, Read(&e), ImmediateBits(20));
        binary(344, &t32, only, Read(&e), Read(&t32));
        if (divide) binary(344, &q1u, only, Read(&e), Read(&q1u));
        binary(383, &t32, only, Read(&t32), ImmediateBits(0));
        if (divide) {
            test(3, Read(&x, hs), ImmediateBits(static_cast<uint32_t>(-52)));
            EmitIfOnFlag(&f, 0);
            binary(344, &x, only, Read(&x), ImmediateBits(63));
            test(3, Read(&x, hs), ImmediateBits(32));
            EmitIfOnFlag(&f, 0);
            binary(344, &x, only, Read(&x), ImmediateBits(static_cast<uint32_t>(-32)));
            binary(338, &g, only, Read(&t32, ls), Read(&x, hs));
            EmitElse();
            binary(338, &g, only, Read(&t32, hs), Read(&x, hs));
            binary(344, &x, only, Read(&x, 0xE4, negated), ImmediateBits(32));
            binary(339, &z, only, Read(&t32, ls), Read(&x, hs));
            binary(336, &g, only, Read(&g, hs), Read(&z, hs));
            endIf();
            endIf();
        }
        endIf();
        endIf();
    }

    // Scaling, and for the division the rounding of denormal quotients
    // from the two directed-rounding products.
    if (divide) move(&tc, m, Read(&t32));
    pack(&t, &t32);
    pack(&cs, &c32);
    if (divide) {
        const uint8_t record[3] = {0, 0, 1};
        EmitSimdNoOperandOp(this, 79);
        mul(&tu, Read(&t), Read(&cs), record);
        EmitSimdNoOperandOp(this, 78);
        mul(&td, Read(&t), Read(&cs), record);
        EmitSimdNoOperandOp(this, 81);
        mul(&t, Read(&t), Read(&cs), record);
        move64(&cs, &k1);
        unpack(&t32, &t);
        unpack(&tuu, &tu);
        unpack(&tdu, &td);
        unpack(&rm1u, &rm1);
        selfMoves({&e, &rm1u, &t32, &q1u, &tuu, &tdu, &tc, &g});
        for (uint32_t k = 1; k < 4 && c.Ok(); k += 2) {
            if (((h >> k) & 1) == 0) continue;
            const uint8_t low = static_cast<uint8_t>(1u << (k - 1));
            const uint8_t hs = HighSwizzle(k), ls = LowSwizzle(k);
            test(2, Read(&g, hs), ImmediateBits(kSignBit));
            EmitIfOnFlag(&f, 0);
            test(5, Read(&rm1u, ls), ImmediateBits(0));
            EmitIfOnFlag(&f, 0);
            test(1, Read(&rm1u, hs), ImmediateBits(0));
            SimdOperand flag = Read(&f);
            SimdOperand up = Read(&tuu, ls), down = Read(&tdu, ls);
            SimdOperand toW = Masked(&w1, low), toZ = Masked(&z, low);
            if (c.Ok()) EmitSimdPredicatedBinaryOp(this, 375, &toW, nullptr, &flag, &up, &down);
            if (c.Ok()) EmitSimdPredicatedBinaryOp(this, 375, &toZ, nullptr, &flag, &down, &up);
            test(2, Read(&q1u, ls), Read(&tc, ls));
            SimdOperand toT = Masked(&t32, low), fromW = Read(&w1), fromZ = Read(&z);
            if (c.Ok()) EmitSimdPredicatedBinaryOp(this, 375, &toT, nullptr, &flag, &fromW, &fromZ);
            endIf();
            endIf();
        }
        pack(&t, &t32);
    }

    // Special values: zero, infinity and NaN of either operand.
    if (divide) {
        move(&w1, m, Read(&a));
        pack(&ac, &w1);
    }
    move64(&sc, divide ? &k1 : &cs);
    move(&z, m, Read(&b));
    pack(&bc, &z);
    struct Pass {
        bool both;
        uint32_t kind;
        SimdValue *left, *right;
        bool leftAbs, rightAbs;
        SimdValue *to, *whenSet, *whenClear;
        bool setAbs, clearAbs;
    };
    const Pass passes[] = {
        {true, 2, &bc, &k0, true, false, &t, &ki, &t, false, false},
        {false, 2, &ac, &k0, true, false, &sc, &k0, &sc, false, false},
        {false, 1, &ki, &ac, false, true, &t, &t, &ac, false, true},
        {true, 1, &ki, &bc, false, true, &sc, &sc, &bc, false, false},
        {true, 2, &ki, &bc, false, true, &sc, &k0, &sc, false, false},
    };
    const uint8_t absolute = 2;
    for (const Pass& pass : passes) {
        if (!pass.both && !divide) continue;
        c.BeginHalfLoopForValue(&t, true);
        while (c.NextHalf()) {
            for (uint32_t pair = 0; pair < 2 && c.Ok(); ++pair) {
                const uint8_t bits = static_cast<uint8_t>(m & (0x3u << (2 * pair)));
                if (bits != (0x3u << (2 * pair))) continue;
                const uint8_t swizzle = pair == 0 ? 0xE4 : 0xEE;
                SimdCompareRecord record;
                record.condition = pass.kind;
                record.mask = 0x1;
                SimdOperand l = Read(pass.left, swizzle, pass.leftAbs ? absolute : 0);
                SimdOperand r = Read(pass.right, swizzle, pass.rightAbs ? absolute : 0);
                SimdOperand flag = Masked(&f, 0x1);
                EmitDoubleCompare(this, &flag, &record, &l, &r);
                SimdOperand chosen = Masked(pass.to, bits), condition = Read(&f);
                SimdOperand set = Read(pass.whenSet, 0xE4, pass.setAbs ? absolute : 0);
                SimdOperand clear = Read(pass.whenClear, 0xE4, pass.clearAbs ? absolute : 0);
                if (c.Ok()) EmitSimd64Select(this, &chosen, nullptr, &condition, &set, &clear);
            }
            c.AdvanceHalf();
        }
    }

    // The sign from the raw source words, then the final scale.
    unpack(&t32, &t);
    const bool dividendAbs = divide && ILBit(dividendWord, kILSrcAbsolute);
    const bool divisorAbs = ILBit(divisorWord, kILSrcAbsolute);
    bool merged = true;
    if (divide && !dividendAbs && !divisorAbs) {
        binary(340, &sg, h, Read(&a), Read(&b));
        binary(334, &sg, h, Read(&sg), ImmediateBits(kSignBit));
    } else if (divide && !dividendAbs) {
        binary(334, &sg, h, Read(&a), ImmediateBits(kSignBit));
    } else if (divide && !divisorAbs) {
        binary(334, &sg, h, Read(&b), ImmediateBits(kSignBit));
    } else if (!divide && !divisorAbs) {
        binary(334, &sg, h, Read(&b), ImmediateBits(kSignBit));
    } else {
        merged = false;
    }
    if (merged) binary(336, &t32, h, Read(&t32), Read(&sg));
    pack(&t, &t32);
    const bool odd = (ILBit(divisorWord, kILSrcNegate) ? 1 : 0) +
                         (divide && ILBit(dividendWord, kILSrcNegate) ? 1 : 0) ==
                     1;
    const uint8_t sign = odd ? static_cast<uint8_t>(negated | (merged ? 0 : absolute)) : 0;
    mul(&tu, Read(&t, 0xE4, sign), Read(&sc), nullptr);
    unpack(&d, &tu);
    PlaceMissingComponents(&d, &kNoControl);
    for (size_t i = sizeof(values) / sizeof(values[0]); i-- > 0;) values[i]->ReleaseSlot();
    c.End();
    return c.status;
}
