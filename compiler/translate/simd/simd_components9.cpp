// The family-9 SIMD handlers of component select, linear interpolation, the
// four-source integer operation and the masked sum of byte differences.
#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

// Whether a register that d holds in the components of mask is also one of
// v's registers.
bool SharesRegisters(const SimdValue& d, uint8_t mask, const SimdValue& v) {
    if (d.IsUnbound() || v.IsUnbound() || v.IsConstant()) return false;
    for (uint32_t h = 0; h < d.GetHalfCount(); ++h)
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            for (uint32_t r = 0; r < d.GetRegistersPerComponent(); ++r) {
                const int32_t reg = d.RegisterAt(h, 0, c, r);
                if (reg <= 0) continue;
                for (uint32_t k = 0; k < v.GetComponentCount(); ++k)
                    for (uint32_t q = 0; q < v.GetRegistersPerComponent(); ++q)
                        if (v.RegisterAt(h, 0, k, q) == reg) return true;
            }
        }
    return false;
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateSelectComponents(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 4) c.Fail();
    SimdValue d, v[4];
    d.InitVec4(&c);
    for (SimdValue& x : v) x.InitScalar(&c);
    BindDestinationValue(0, &d, nullptr, false, &kNoControl);
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) BindSourceComponent(i, 0, &v[i], false, &kNoControl);
    const ModifierRecord record(il);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
        const uint8_t bit = static_cast<uint8_t>(mask & (1u << i));
        if (bit == 0) continue;
        Destination to;
        to.Init(&d, bit, ILBit(dst, kILDstSaturate));
        SimdOperand from = SourceOf(&v[i], il->GetSource(i));
        EmitSimdUnaryOp(this, 306, &to, record.get(), &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (int i = 3; i >= 0; --i) v[i].ReleaseSlot();
    d.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateLerp(const ILInstruction* il,
                                                         IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 3) c.Fail();
    SimdValue l0, l1, l2, d, p, t;
    for (SimdValue* x : {&l0, &l1, &l2, &d}) x->InitVec4(&c);
    p.InitScalarSingle(&c);
    t.InitVec4(&c);
    BindSourceValue(0, &l0, true, &kNoControl);
    BindSourceValue(1, &l1, true, &kNoControl);
    BindSourceValue(2, &l2, true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    if (mask != 0 && c.Ok()) {
        // The difference goes to a temporary when writing it into D would
        // overwrite what the multiply-add still reads.
        const bool aliased = SharesRegisters(d, mask, l0) || SharesRegisters(d, mask, l2);
        SimdValue* difference = aliased ? &t : &d;
        const ILOperand x2 = il->GetSource(2);
        SimdOperand first = Masked(difference, mask);
        SimdOperand a = SourceOf(&l1, il->GetSource(1)), b = SourceOf(&l2, x2);
        b.modifiers ^= 1;
        EmitSimdBinaryOp(this, 341, &first, record.get(), &a, &b);
        Destination second;
        second.Init(&d, mask, ILBit(dst, kILDstSaturate));
        SimdOperand partial = Read(difference), weight = SourceOf(&l0, il->GetSource(0)),
                    base = SourceOf(&l2, x2);
        if (c.Ok()) EmitSimdTernaryOp(this, 363, &second, record.get(), &partial, &weight, &base);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* x : {&t, &p, &d, &l2, &l1, &l0}) x->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode115(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 4) c.Fail();
    SimdValue q[4], d, p;
    for (SimdValue& x : q) x.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) BindSourceValue(i, &q[i], false, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SimdOperand to = Masked(&d, static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0))));
    SimdOperand a = Read(&q[0]), b = Read(&q[1]), e = Read(&q[2]), f = Read(&q[3]);
    if (c.Ok()) EmitSimdOpcode623(this, &to, nullptr, &a, &b, &e, &f);
    PlaceMissingComponents(&d, &kNoControl);
    p.ReleaseSlot();
    d.ReleaseSlot();
    for (int i = 3; i >= 0; --i) q[i].ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode359(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 3) c.Fail();
    SimdValue r, v, a, d, p, b, t, f;
    for (SimdValue* x : {&r, &v, &a, &d}) x->InitVec4(&c);
    p.InitScalarSingle(&c);
    b.InitVec4(&c);
    t.InitVec4(&c);
    f.InitScalarSingle(&c);
    BindSourceValue(0, &r, false, &kNoControl);
    BindSourceValue(1, &v, false, &kNoControl);
    BindSourceValue(2, &a, false, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    for (uint32_t j = 0; j < 4 && c.Ok() && mask != 0; ++j) {
        SimdOperand toB = Masked(&b, mask), toC = Masked(&t, mask);
        SimdOperand byteMask = ImmediateBits(255);
        if (j == 0) {
            SimdOperand fromR = Read(&r), fromV = Read(&v);
            EmitSimdBinaryOp(this, 334, &toB, nullptr, &fromR, &byteMask);
            if (c.Ok()) EmitSimdBinaryOp(this, 334, &toC, nullptr, &fromV, &byteMask);
        } else {
            SimdOperand fromR = Read(&r), fromV = Read(&v), shift = ImmediateBits(8 * j);
            EmitSimdBinaryOp(this, 339, &toB, nullptr, &fromR, &shift);
            if (c.Ok()) EmitSimdBinaryOp(this, 339, &toC, nullptr, &fromV, &shift);
            SimdOperand b2 = Read(&b), c2 = Read(&t);
            if (c.Ok()) EmitSimdBinaryOp(this, 334, &toB, nullptr, &b2, &byteMask);
            if (c.Ok()) EmitSimdBinaryOp(this, 334, &toC, nullptr, &c2, &byteMask);
        }
        // A zero byte of source 0 adds nothing.
        for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
            const uint8_t bit = static_cast<uint8_t>(1u << i);
            if ((mask & bit) == 0) continue;
            SimdCompareRecord compare;
            compare.condition = 5;
            f.Unbind();  // a compare sets its flag only in a value without registers
            SimdOperand flag = Masked(&f, 0x1), test = Read(&b, static_cast<uint8_t>(0x55 * i)),
                        zero = ImmediateBits(0);
            EmitSimdCompare(this, 324, &flag, &compare, &test, &zero);
            SimdOperand to = Masked(&t, bit), condition = Read(&f), kept = Read(&t),
                        none = ImmediateBits(0);
            if (c.Ok())
                EmitSimdPredicatedBinaryOp(this, 373, &to, nullptr, &condition, &kept, &none);
        }
        SimdOperand fromB = Read(&b), negated = Read(&t, 0xE4, 1);
        if (c.Ok()) EmitSimdBinaryOp(this, 344, &toC, nullptr, &fromB, &negated);
        SimdOperand sum = Masked(&d, mask), prior = j == 0 ? Read(&a) : Read(&d),
                    difference = Read(&t, 0xE4, 2);
        if (c.Ok()) EmitSimdBinaryOp(this, 344, &sum, nullptr, &prior, &difference);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* x : {&f, &t, &b, &p, &d, &a, &v, &r}) x->ReleaseSlot();
    c.End();
    return StatusSucceeded(c.status) ? kStatusOk : kStatusFailed;
}
