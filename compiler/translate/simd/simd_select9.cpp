// The three-source, select and compare handlers of the family-9 SIMD
// translator.
#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

uint8_t Replicating(uint32_t component) {
    return static_cast<uint8_t>(0x55 * (component & 3));
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateMultiplyAdd(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue src[3], d, p;
    for (SimdValue& v : src) v.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    for (uint32_t k = 0; k < 3; ++k) BindSourceValue(k, &src[k], true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const int32_t r = GetIROpcode(il->Opcode());
    if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
    const ILOperand dst = il->GetDestination(0), x2 = il->GetSource(2);
    const bool sat = ILBit(dst, kILDstSaturate);
    uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    if (r == 617 && src[0].IsConstant() && src[1].IsConstant()) {
        // An unsigned extract of known width n and offset k: a zero, a mask
        // or a shift where one does.
        for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
            if (((mask >> i) & 1) == 0) continue;
            const uint32_t n = src[0].GetConstantComponent(i);
            const uint32_t k = src[1].GetConstantComponent(i);
            Destination out;
            out.Init(&d, static_cast<uint8_t>(1u << i), sat);
            SimdOperand value = SourceOf(&src[2], x2);
            if (n == 0) {
                SimdOperand zero = ImmediateBits(0);
                EmitSimdUnaryOp(this, 301, &out, record.get(), &zero);
            } else if (k == 0) {
                SimdOperand bits = ImmediateBits((1u << (n % 32)) - 1);
                EmitSimdBinaryOp(this, 334, &out, record.get(), &value, &bits);
            } else if (n + k > 31) {
                SimdOperand shift = ImmediateBits(k);
                EmitSimdBinaryOp(this, 339, &out, record.get(), &value, &shift);
            } else {
                continue;
            }
            mask = static_cast<uint8_t>(mask & ~(1u << i));
        }
    }
    if (mask != 0 && c.Ok()) {
        Destination out;
        out.Init(&d, mask, sat);
        SimdOperand s0 = SourceOf(&src[0], il->GetSource(0));
        SimdOperand s1 = SourceOf(&src[1], il->GetSource(1));
        SimdOperand s2 = SourceOf(&src[2], x2);
        EmitSimdTernaryOp(this, static_cast<uint32_t>(r), &out, record.get(), &s0, &s1, &s2);
    }
    PlaceMissingComponents(&d, &kNoControl);
    p.ReleaseSlot();
    d.ReleaseSlot();
    for (uint32_t k = 3; k-- > 0;) src[k].ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateCompareSelect(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    static const uint32_t kOpcodes[3][2] = {{322, 373}, {324, 374}, {325, 375}};
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue src[4], t, d, p;
    for (SimdValue& v : src) v.InitVec4(&c);
    t.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    for (uint32_t k = 0; k < 4; ++k) BindSourceValue(k, &src[k], true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    SimdCompareRecord compare;
    compare.modifier = record.control();
    compare.condition = ILTokenCompareKind(il->Token());
    const uint32_t op = il->Opcode();
    if (op < 4 || op > 6) c.SetStatus(kStatusFailed);
    const uint32_t* opcodes = kOpcodes[op >= 4 && op <= 6 ? op - 4 : 0];
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool predicated = IsPredicated(il);
    SimdValue* target = predicated ? &t : &d;
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
        if (((mask >> i) & 1) == 0) continue;
        auto replicated = [&](uint32_t k) {
            SimdOperand o = SourceOf(&src[k], il->GetSource(k));
            o.maskOrSwizzle = Replicating(i);
            return o;
        };
        // A flag value of its own for each component (see TranslateOpcode7).
        SimdValue f;
        f.InitScalarSingle(&c);
        SimdOperand flag = Masked(&f, 0x1);
        SimdOperand a = replicated(0), b = replicated(1);
        EmitSimdCompare(this, opcodes[0], &flag, &compare, &a, &b);
        Destination out;
        out.Init(target, static_cast<uint8_t>(1u << i), ILBit(dst, kILDstSaturate));
        SimdOperand condition = Read(&f);
        SimdOperand set = replicated(2), clear = replicated(3);
        if (c.Ok())
            EmitSimdPredicatedBinaryOp(this, opcodes[1], &out, record.get(), &condition, &set,
                                       &clear);
        f.ReleaseSlot();
    }
    if (predicated && c.Ok()) {
        SimdOperand out = Masked(&d, mask), from = Read(&t);
        EmitSimdUnaryOp(this, 306, &out, record.get(), &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &d, &t}) v->ReleaseSlot();
    for (uint32_t k = 4; k-- > 0;) src[k].ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateComparePredicate(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a0, a1, t, d, p;
    for (SimdValue* v : {&a0, &a1, &t, &d}) v->InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a0, true, &kNoControl);
    BindSourceValue(1, &a1, true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    SimdCompareRecord compare;
    compare.modifier = record.control();
    compare.condition = ILTokenCompareKind(il->Token());
    const int32_t r = GetIROpcode(il->Opcode());
    if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool sat = ILBit(dst, kILDstSaturate);
    SimdOperand s0 = SourceOf(&a0, il->GetSource(0)), s1 = SourceOf(&a1, il->GetSource(1));
    if (IsPredicated(il)) {
        // The compare into T, then T into the destination under the
        // predicate; a predicate-register destination takes it the same way,
        // so that its result is not lost.
        Destination tmp;
        tmp.Init(&t, mask, sat);
        if (c.Ok()) EmitSimdCompare(this, static_cast<uint32_t>(r), &tmp, &compare, &s0, &s1);
        Destination out;
        out.Init(&d, mask, sat);
        SimdOperand from = Read(&t);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &out, nullptr, &from);
    } else {
        Destination out;
        out.Init(&d, mask, sat);
        if (c.Ok()) EmitSimdCompare(this, static_cast<uint32_t>(r), &out, &compare, &s0, &s1);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &d, &t, &a1, &a0}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode7(const ILInstruction* il,
                                                            IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const uint32_t test = (il->Token() >> 12) & 3;
    if (il->DestinationCount() != 1 || il->SourceCount() != 3 || (test != 1 && test != 2)) c.Fail();
    SimdValue src[3], t, d, p;
    for (SimdValue& v : src) v.InitVec4(&c);
    t.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    for (uint32_t k = 0; k < 3; ++k) BindSourceValue(k, &src[k], true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    // The bits of source 0 against 0 (-0.0 is not zero), then the select,
    // one component at a time: a select reads its flag from the flag
    // value's first component. Each component compares into a flag value
    // of its own: a compare writes its flag only into a value that has no
    // registers yet (into one that has, it writes its result and drops the
    // flag), so a shared one would leave every select on the first flag.
    SimdCompareRecord compare;
    compare.condition = test == 1 ? 2 : 5;
    const bool predicated = IsPredicated(il);
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
        if (((mask >> i) & 1) == 0) continue;
        auto replicated = [&](uint32_t k) {
            SimdOperand o = SourceOf(&src[k], il->GetSource(k));
            o.maskOrSwizzle = Replicating(i);
            return o;
        };
        SimdValue f;
        f.InitScalarSingle(&c);
        SimdOperand flag = Masked(&f, 0x1), s0 = replicated(0), zero = ImmediateBits(0);
        EmitSimdCompare(this, 325, &flag, &compare, &s0, &zero);
        Destination out;
        out.Init(predicated ? &t : &d, static_cast<uint8_t>(1u << i), ILBit(dst, kILDstSaturate));
        SimdOperand condition = Read(&f);
        SimdOperand s1 = replicated(1), s2 = replicated(2);
        if (c.Ok()) EmitSimdPredicatedBinaryOp(this, 373, &out, record.get(), &condition, &s1, &s2);
        f.ReleaseSlot();
    }
    if (predicated && c.Ok()) {
        SimdOperand to = Masked(&d, mask), from = Read(&t);
        EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &d, &t}) v->ReleaseSlot();
    for (uint32_t k = 3; k-- > 0;) src[k].ReleaseSlot();
    c.End();
    return c.status;
}
