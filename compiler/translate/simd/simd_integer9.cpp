// The two-result integer handlers of the family-9 SIMD translator.
#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

// Four equal selectors.
bool Replicates(ILOperand x) {
    const uint32_t s = ILOperandSwizzle(x);
    return s == 0x00 || s == 0x55 || s == 0xAA || s == 0xFF;
}

struct Widening {
    uint32_t il, to, back;
};
constexpr Widening kWidenings[] = {
    {117, 286, 287}, {125, 290, 291}, {131, 284, 285}, {139, 288, 289}};

const Widening* WideningOf(uint32_t op) {
    for (const Widening& w : kWidenings)
        if (w.il == op) return &w;
    return nullptr;
}

bool IsSigned(uint32_t op) {
    return op == 83 || op == 117 || op == 131;
}

// The replicated x of a value into the other written components.
void FillFromX(SimdInstructionTranslator9* t, SimdEmitContext* c, SimdValue* v, uint8_t mask) {
    const uint8_t rest = static_cast<uint8_t>(mask & 0xE);
    if (rest == 0 || !c->Ok()) return;
    SimdOperand to = Masked(v, rest), from = Read(v, 0x00);
    EmitSimdMove(t, &to, nullptr, &from);
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateIntegerDivide(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const uint32_t op = il->Opcode();
    const Widening* widening = WideningOf(op);
    const bool known = widening != nullptr || op == 83 || op == 91;
    if (!known) c.SetStatus(kStatusFailed);
    SimdValue b1, b0, d0, d1, p, t1, t0;
    for (SimdValue* v : {&b1, &b0, &d0, &d1}) v->InitVec4(&c);
    p.InitScalarSingle(&c);
    t1.InitVec4(&c);
    t0.InitVec4(&c);
    const bool inPlace = widening != nullptr;
    BindSourceValue(known ? 1 : 0, &b1, inPlace, &kNoControl);
    BindSourceValue(known ? 0 : 1, &b0, inPlace, &kNoControl);
    BindDestinationValue(0, &d0, &p, false, &kNoControl);
    BindDestinationValue(1, &d1, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const ILOperand x0 = il->GetSource(0), x1 = il->GetSource(1);
    const ILOperand dst0 = il->GetDestination(0), dst1 = il->GetDestination(1);
    const uint8_t m0 = static_cast<uint8_t>(ILOperandWriteMask(dst0));
    const uint8_t m1 = static_cast<uint8_t>(ILOperandWriteMask(dst1));
    const bool shortcut = Replicates(x0) && Replicates(x1) && d0.addressValue == nullptr;
    const uint8_t w0 = shortcut ? 0x1 : m0, w1 = shortcut ? 0x1 : m1;
    const uint8_t conversion = shortcut ? 0x1 : static_cast<uint8_t>(m0 | m1);
    const uint32_t quotient = IsSigned(op) ? 359 : 361, remainder = quotient + 1;
    // IR source 0 is IL source 1 (the divisor), IR source 1 IL source 0.
    SimdValue* first = &b1;
    SimdValue* second = &b0;
    if (widening != nullptr) {
        SimdOperand to1 = Masked(&t1, conversion), from1 = Read(&b1);
        SimdOperand to0 = Masked(&t0, conversion), from0 = Read(&b0);
        if (c.Ok()) EmitSimdUnaryOp(this, widening->to, &to1, nullptr, &from1);
        if (c.Ok()) EmitSimdUnaryOp(this, widening->to, &to0, nullptr, &from0);
        first = &t1;
        second = &t0;
    }
    SimdOperand a = SourceOf(first, x1), b = SourceOf(second, x0);
    Destination q, r;
    q.Init(&d0, w0, ILBit(dst0, kILDstSaturate));
    r.Init(&d1, w1, ILBit(dst1, kILDstSaturate));
    if (c.Ok()) EmitSimdBinaryOp(this, quotient, &q, record.get(), &a, &b);
    if (c.Ok()) EmitSimdBinaryOp(this, remainder, &r, record.get(), &a, &b);
    if (widening != nullptr) {
        SimdOperand q0 = Masked(&d0, w0), q0s = Read(&d0), r1 = Masked(&d1, w1), r1s = Read(&d1);
        if (c.Ok()) EmitSimdUnaryOp(this, widening->back, &q0, nullptr, &q0s);
        if (c.Ok()) EmitSimdUnaryOp(this, widening->back, &r1, nullptr, &r1s);
    }
    if (shortcut) {
        FillFromX(this, &c, &d0, m0);
        FillFromX(this, &c, &d1, m1);
    }
    PlaceMissingComponents(&d0, &kNoControl);
    PlaceMissingComponents(&d1, &kNoControl);
    for (SimdValue* v : {&t0, &t1, &p, &d1, &d0, &b0, &b1}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateWideMultiply(const ILInstruction* il,
                                                                 IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, b, d0, d1, p;
    for (SimdValue* v : {&a, &b, &d0, &d1}) v->InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a, true, &kNoControl);
    BindSourceValue(1, &b, true, &kNoControl);
    const int32_t r = GetIROpcode(il->Opcode());
    if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
    BindDestinationValue(0, &d0, &p, false, &kNoControl);
    BindDestinationValue(1, &d1, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const ILOperand x0 = il->GetSource(0), x1 = il->GetSource(1);
    const ILOperand dst0 = il->GetDestination(0), dst1 = il->GetDestination(1);
    const uint8_t m0 = static_cast<uint8_t>(ILOperandWriteMask(dst0));
    const uint8_t m1 = static_cast<uint8_t>(ILOperandWriteMask(dst1));
    const bool shortcut = Replicates(x0) && Replicates(x1) && d0.addressValue == nullptr;
    const uint8_t w = shortcut ? 0x1 : static_cast<uint8_t>(m0 | m1);
    Destination high, low;
    high.Init(&d0, w, ILBit(dst0, kILDstSaturate));
    low.Init(&d1, w, ILBit(dst1, kILDstSaturate));
    SimdOperand sa = SourceOf(&a, x0), sb = SourceOf(&b, x1);
    if (c.Ok())
        EmitSimdBinaryOpTwoResults(this, static_cast<uint32_t>(r), &high, &low, record.get(), &sa,
                                   &sb);
    if (shortcut) {
        FillFromX(this, &c, &d0, m0);
        FillFromX(this, &c, &d1, m1);
    }
    PlaceMissingComponents(&d0, &kNoControl);
    PlaceMissingComponents(&d1, &kNoControl);
    for (SimdValue* v : {&p, &d1, &d0, &b, &a}) v->ReleaseSlot();
    c.End();
    // Any failure, running out of memory included, answers 2.
    return StatusSucceeded(c.status) ? c.status : kStatusFailed;
}

CompilerStatus SimdInstructionTranslator9::TranslateAddWithCarry(const ILInstruction* il,
                                                                 IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, b, d0, d1;
    for (SimdValue* v : {&a, &b, &d0, &d1}) v->InitVec4(&c);
    BindSourceValue(0, &a, false, &kNoControl);
    BindSourceValue(1, &b, false, &kNoControl);
    BindDestinationValue(0, &d0, nullptr, false, &kNoControl);
    BindDestinationValue(1, &d1, nullptr, false, &kNoControl);
    const uint32_t op = il->Opcode();
    const int32_t r = GetIROpcode(op);
    if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
    const ModifierRecord record(il);
    const ILOperand x0 = il->GetSource(0), x1 = il->GetSource(1);
    const ILOperand dst0 = il->GetDestination(0), dst1 = il->GetDestination(1);
    const uint8_t m0 = static_cast<uint8_t>(ILOperandWriteMask(dst0));
    const uint8_t m1 = static_cast<uint8_t>(ILOperandWriteMask(dst1));
    Destination sum, carry;
    sum.Init(&d0, m1, ILBit(dst0, kILDstSaturate));
    carry.Init(&d1, m1, ILBit(dst1, kILDstSaturate));
    SimdOperand sa = SourceOf(&a, x0), sb = SourceOf(&b, x1);
    if (c.Ok())
        EmitSimdBinaryOpTwoResults(this, static_cast<uint32_t>(r), &sum, &carry, record.get(), &sa,
                                   &sb);
    // The sum alone where only destination 0 is written.
    const uint8_t only = static_cast<uint8_t>(m0 & ~m1);
    if (only != 0 && c.Ok()) {
        Destination rest;
        rest.Init(&d0, only, ILBit(dst0, kILDstSaturate));
        SimdOperand second = SourceOf(&b, x1);
        if (op == 97) second.modifiers |= 1;
        EmitSimdBinaryOp(this, 345, &rest, record.get(), &sa, &second);
    }
    PlaceMissingComponents(&d0, &kNoControl);
    PlaceMissingComponents(&d1, &kNoControl);
    for (SimdValue* v : {&d1, &d0, &b, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode11(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue cond, x, y, d0, d1, f;
    for (SimdValue* v : {&cond, &x, &y, &d0, &d1}) v->InitVec4(&c);
    f.InitScalarSingle(&c);
    BindSourceValue(0, &cond, false, &kNoControl);
    BindSourceValue(1, &x, false, &kNoControl);
    BindSourceValue(2, &y, false, &kNoControl);
    BindDestinationValue(0, &d0, nullptr, false, &kNoControl);
    BindDestinationValue(1, &d1, nullptr, false, &kNoControl);
    const uint8_t m0 = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    const uint8_t m1 = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(1)));
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        if (((m0 | m1) & bit) == 0) continue;
        const uint8_t replicate = static_cast<uint8_t>(0x55 * i);
        SimdCompareRecord compare;
        compare.condition = 5;
        f.Unbind();  // a compare sets its flag only in a value without registers
        SimdOperand flag = Masked(&f, 0x1), test = Read(&cond, replicate), zero = ImmediateBits(0);
        EmitSimdCompare(this, 325, &flag, &compare, &test, &zero);
        SimdOperand condition = Read(&f), xs = Read(&x, replicate), ys = Read(&y, replicate);
        if ((m0 & bit) != 0 && c.Ok()) {
            SimdOperand to = Masked(&d0, bit);
            EmitSimdPredicatedBinaryOp(this, 373, &to, nullptr, &condition, &ys, &xs);
        }
        if ((m1 & bit) != 0 && c.Ok()) {
            SimdOperand to = Masked(&d1, bit);
            EmitSimdPredicatedBinaryOp(this, 373, &to, nullptr, &condition, &xs, &ys);
        }
    }
    PlaceMissingComponents(&d0, &kNoControl);
    PlaceMissingComponents(&d1, &kNoControl);
    for (SimdValue* v : {&f, &d1, &d0, &y, &x, &cond}) v->ReleaseSlot();
    c.End();
    return c.status;
}
