// The vector handlers of the family-9 SIMD translator: dot products,
// normalize and the cross product, built per component through replicating
// swizzles.
#include <algorithm>

#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

// Component c of the value replicated, with the modifiers of IL word x.
SimdOperand Component(SimdValue* v, uint32_t c, ILOperand x) {
    SimdOperand o = SourceOf(v, x);
    o.maskOrSwizzle = static_cast<uint8_t>(0x55 * (c & 3));
    return o;
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateVectorDot(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue c0, c1, d, sum, p;
    c0.InitVec4(&c);
    c1.InitVec4(&c);
    d.InitVec4(&c);
    sum.InitScalar(&c);
    p.InitScalarSingle(&c);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SetFormat(&sum, FormatOf(&d));
    BindSourceValue(0, &c0, true, &kNoControl);
    BindSourceValue(1, &c1, true, &kNoControl);
    const ModifierRecord record(il);
    const uint32_t op = il->Opcode();
    const ILOperand x0 = il->GetSource(0), x1 = il->GetSource(1), dst = il->GetDestination(0);
    SimdOperand acc = Masked(&sum, 0x1), accRead = Read(&sum);
    auto multiplyAdd = [&](uint32_t k, SimdOperand* to) {
        SimdOperand a = Component(&c0, k, x0), b = Component(&c1, k, x1);
        if (c.Ok()) EmitSimdTernaryOp(this, 363, to, record.get(), &a, &b, &accRead);
    };
    {
        SimdOperand a = Component(&c0, 0, x0), b = Component(&c1, 0, x1);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &acc, record.get(), &a, &b);
    }
    if (op == 22) multiplyAdd(3, &acc);
    if (op == 23) {
        SimdOperand w = Component(&c1, 3, x1);
        if (c.Ok()) EmitSimdBinaryOp(this, 341, &acc, record.get(), &w, &accRead);
    }
    if (op >= 21 && op <= 23) multiplyAdd(2, &acc);
    Destination last;
    last.Init(&sum, 0x1, ILBit(dst, kILDstSaturate));
    multiplyAdd(1, &last);
    SimdOperand out = Masked(&d, static_cast<uint8_t>(ILOperandWriteMask(dst)));
    if (c.Ok()) EmitSimdUnaryOp(this, 306, &out, record.get(), &accRead);
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &sum, &d, &c1, &c0}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateNormalize(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const uint32_t op = il->Opcode();
    if (il->DestinationCount() != 1 || il->SourceCount() != 1 || op < 39 || op > 41) c.Fail();
    SimdValue a, o, t, p;
    a.InitVec4(&c);
    o.InitVec4(&c);
    t.InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a, true, &kNoControl);
    BindDestinationValue(0, &t, &p, false, &kNoControl);
    SetFormat(&o, std::min(FormatOf(&a), FormatOf(&t)));
    const ModifierRecord record(il);
    const ILOperand dst = il->GetDestination(0);
    SimdOperand ox = Masked(&o, 0x1), oRead = Read(&o, 0x00);
    {
        SimdOperand ax = Read(&a, 0x00);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &ox, record.get(), &ax, &ax);
    }
    const uint32_t count = op - 37;
    for (uint32_t k = 1; k < count; ++k) {
        SimdOperand ak = Read(&a, static_cast<uint8_t>(0x55 * k));
        if (c.Ok()) EmitSimdTernaryOp(this, 363, &ox, record.get(), &ak, &ak, &oRead);
    }
    SimdOperand oIdentity = Read(&o);
    if (c.Ok()) EmitSimdUnaryOp(this, 316, &ox, record.get(), &oIdentity);
    Destination out;
    out.InitFromIL(&t, dst);
    SimdOperand as = SourceOf(&a, il->GetSource(0));
    if (c.Ok()) EmitSimdBinaryOp(this, 342, &out, record.get(), &as, &oRead);
    PlaceMissingComponents(&t, &kNoControl);
    for (SimdValue* v : {&p, &t, &o, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateCrossProduct(const ILInstruction* il,
                                                                 IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 2) c.Fail();
    SimdValue h, l, d, p;
    h.InitVec4(&c);
    l.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &h, false, &kNoControl);
    BindSourceValue(1, &l, false, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const ILOperand x0 = il->GetSource(0), x1 = il->GetSource(1), dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    // Component i = H.j L.k - H.k L.j with (i, j, k) cyclic.
    for (uint32_t i = 0; i < 3 && c.Ok(); ++i) {
        if (((mask >> i) & 1) == 0) continue;
        const uint32_t j = (i + 1) % 3, k = (i + 2) % 3;
        SimdOperand first = Masked(&d, static_cast<uint8_t>(1u << i));
        SimdOperand hk = Component(&h, k, x0), lj = Component(&l, j, x1);
        lj.modifiers ^= 1;
        EmitSimdBinaryOp(this, 342, &first, record.get(), &hk, &lj);
        Destination second;
        second.Init(&d, static_cast<uint8_t>(1u << i), ILBit(dst, kILDstSaturate));
        SimdOperand hj = Component(&h, j, x0), lk = Component(&l, k, x1);
        SimdOperand partial = Read(&d, static_cast<uint8_t>(0x55 * i));
        if (c.Ok()) EmitSimdTernaryOp(this, 363, &second, record.get(), &hj, &lk, &partial);
    }
    SimdOperand w = Masked(&d, 0x8), one = ImmediateFloat(1.0f);
    if (c.Ok()) EmitSimdUnaryOp(this, 306, &w, nullptr, &one);
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &d, &l, &h}) v->ReleaseSlot();
    c.End();
    return c.status;
}
