// The math-function handlers of the family-9 SIMD translator: the IR math
// functions with the scalings, range reduction and composite sequences the
// hardware functions lack.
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
constexpr uint32_t kLog2OfE = 0x3FB8AA3B;
constexpr uint32_t kLn2 = 0x3F317218;
constexpr uint32_t kHundredPi = 0x439D1463;
constexpr uint32_t kOneOverHundredPi = 0x3B509B89;
constexpr uint32_t kPointOne = 0x3DCCCCCD;

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateMathFunction(const ILInstruction* il,
                                                                 IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, t1, t2, t3, d, p;
    for (SimdValue* v : {&a, &t1, &t2, &t3, &d}) v->InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a, true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    for (SimdValue* v : {&t1, &t2, &t3}) SetFormat(v, FormatOf(&a));
    const ModifierRecord record(il);
    const uint32_t op = il->Opcode();
    const ILOperand x0 = il->GetSource(0), dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool saturated = ILBit(dst, kILDstSaturate);
    const bool sat = saturated && op != 29;
    SimdValue* operand = &a;
    if (op == 25) {
        SimdOperand to = Masked(&t1, 0xF), from = Read(&a), scale = ImmediateBits(kLog2OfE);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &to, nullptr, &from, &scale);
        operand = &t1;
    }
    const bool periodic = op == 17 || op == 50 || op == 54;
    if (periodic && ClientMode() == 2) {
        // T1 = A - 100 pi trunc(A / (100 pi)), A with its modifiers.
        SimdOperand t2d = Masked(&t2, 0xF), period = ImmediateBits(kHundredPi);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &t2d, nullptr, &period);
        SimdOperand t3d = Masked(&t3, 0xF), source = SourceOf(&a, x0);
        SimdOperand scale = ImmediateBits(kOneOverHundredPi);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &t3d, nullptr, &source, &scale);
        SimdOperand t3s = Read(&t3);
        if (c.Ok()) EmitSimdUnaryOp(this, 315, &t3d, nullptr, &t3s);
        SimdOperand t1d = Masked(&t1, 0xF), t2s = Read(&t2), negated = Read(&t3, 0xE4, 1);
        if (c.Ok()) EmitSimdTernaryOp(this, 363, &t1d, nullptr, &t2s, &negated, &source);
        operand = &t1;
    } else if (HasSourceModifiers(x0)) {
        SimdOperand t1d = Masked(&t1, 0xF), from = SourceOf(operand, x0);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &t1d, nullptr, &from);
        operand = &t1;
    }
    SimdOperand source = Read(operand);
    if (op == 54) {
        // tan = sin / cos.
        SimdValue sine, cosine;
        sine.InitVec4(&c);
        cosine.InitVec4(&c);
        const uint8_t format = std::min(FormatOf(&d), FormatOf(&a));
        SetFormat(&sine, format);
        SetFormat(&cosine, format);
        SimdOperand sd = Masked(&sine, mask), cd = Masked(&cosine, mask);
        if (c.Ok()) EmitSimdUnaryOpPlain(this, 317, &sd, nullptr, &source);
        if (c.Ok()) EmitSimdUnaryOpPlain(this, 307, &cd, nullptr, &source);
        SimdOperand cs = Read(&cosine);
        if (c.Ok()) EmitSimdUnaryOp(this, 311, &cd, nullptr, &cs);
        Destination out;
        out.Init(&d, mask, saturated);
        SimdOperand ss = Read(&sine);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &out, record.get(), &ss, &cs);
        cosine.ReleaseSlot();
        sine.ReleaseSlot();
    } else {
        const int32_t r = GetIROpcode(op);
        if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
        Destination out;
        out.Init(&d, mask, sat);
        if (c.Ok())
            EmitSimdUnaryOpPlain(this, static_cast<uint32_t>(r), &out, record.get(), &source);
        if (op == 29) {
            // ln x = log2 x * ln 2; the saturate moves here.
            Destination scaled;
            scaled.Init(&d, 0xF, saturated);
            SimdOperand ds = Read(&d), ln2 = ImmediateBits(kLn2);
            if (c.Ok()) EmitSimdBinaryOp(this, 342, &scaled, nullptr, &ds, &ln2);
        }
    }
    PlaceMissingComponents(&d, &kNoControl);
    p.ReleaseSlot();
    for (SimdValue* v : {&d, &t3, &t2, &t1, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateSineCosine(const ILInstruction* il,
                                                               IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 1) c.Fail();
    SimdValue a, g, d, p;
    a.InitVec4(&c);
    g.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a, false, &kNoControl);
    SetFormat(&g, FormatOf(&a));
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const ILOperand x0 = il->GetSource(0), dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool sat = ILBit(dst, kILDstSaturate);
    SimdValue* sineOperand = &a;
    if ((mask & 2) != 0 && HasSourceModifiers(x0)) {
        SimdOperand gx = Masked(&g, 0x1), from = SourceOf(&a, x0);
        from.maskOrSwizzle = 0x00;
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &gx, nullptr, &from);
        sineOperand = &g;
    }
    if ((mask & 1) != 0) {
        Destination x;
        x.Init(&d, 0x1, sat);
        SimdOperand from = Read(&a, 0x00);
        if (c.Ok()) EmitSimdUnaryOpPlain(this, 307, &x, record.get(), &from);
    }
    if ((mask & 2) != 0) {
        Destination y;
        y.Init(&d, 0x2, sat);
        SimdOperand from = Read(sineOperand, 0x00);
        if (c.Ok()) EmitSimdUnaryOpPlain(this, 317, &y, record.get(), &from);
    }
    if ((mask & 4) != 0) {
        SimdOperand z = Masked(&d, 0x4), zero = ImmediateFloat(0.0f);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &z, nullptr, &zero);
    }
    if ((mask & 8) != 0) {
        SimdOperand w = Masked(&d, 0x8), tenth = ImmediateBits(kPointOne);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &w, nullptr, &tenth);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &d, &g, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode52(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 2 || il->SourceCount() != 1) c.Fail();
    SimdValue a, g, d0, d1, p;
    for (SimdValue* v : {&a, &g, &d0, &d1}) v->InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a, false, &kNoControl);
    SetFormat(&g, FormatOf(&a));
    BindDestinationValue(0, &d0, &p, false, &kNoControl);
    BindDestinationValue(1, &d1, &p, false, &kNoControl);
    const ILOperand x0 = il->GetSource(0), first = il->GetDestination(0),
                    second = il->GetDestination(1);
    const uint8_t mask0 = static_cast<uint8_t>(ILOperandWriteMask(first));
    const uint8_t mask1 = static_cast<uint8_t>(ILOperandWriteMask(second));
    SimdValue* operand = &a;
    if (HasSourceModifiers(x0)) {
        SimdOperand gd = Masked(&g, static_cast<uint8_t>(mask0 | mask1)), from = SourceOf(&a, x0);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &gd, nullptr, &from);
        operand = &g;
    }
    SimdOperand source = Read(operand);
    Destination sine, cosine;
    sine.Init(&d0, mask0, ILBit(first, kILDstSaturate));
    cosine.Init(&d1, mask1, ILBit(second, kILDstSaturate));
    if (c.Ok()) EmitSimdUnaryOpPlain(this, 317, &sine, nullptr, &source);
    if (c.Ok()) EmitSimdUnaryOpPlain(this, 307, &cosine, nullptr, &source);
    PlaceMissingComponents(&d0, &kNoControl);
    PlaceMissingComponents(&d1, &kNoControl);
    for (SimdValue* v : {&p, &d1, &d0, &g, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslatePower(const ILInstruction* il,
                                                          IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const uint32_t op = il->Opcode();
    if (il->DestinationCount() != 1 || il->SourceCount() != 2 || (op != 19 && op != 42)) c.Fail();
    SimdValue v[7], p;
    for (SimdValue& x : v) x.InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &v[0], true, &kNoControl);
    BindSourceValue(1, &v[1], true, &kNoControl);
    BindDestinationValue(0, &v[6], &p, false, &kNoControl);
    SetFormat(&v[2], FormatOf(&v[0]));
    SetFormat(&v[3], FormatOf(&v[1]));
    const uint8_t smallest = std::min(std::min(FormatOf(&v[0]), FormatOf(&v[1])), FormatOf(&v[6]));
    SetFormat(&v[4], smallest);
    SetFormat(&v[5], smallest);
    const ModifierRecord record(il);
    const ILOperand x0 = il->GetSource(0), x1 = il->GetSource(1), dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    SimdValue* x = &v[0];
    if (HasSourceModifiers(x0)) {
        SimdOperand to = Masked(&v[2], mask), from = SourceOf(&v[0], x0);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
        x = &v[2];
    }
    Destination out;
    out.InitFromIL(&v[6], dst);
    if (op == 42 && HasOption(TranslatorOption::kExpandPower)) {
        // 2^(log2 x * y).
        SimdOperand logd = Masked(&v[4], mask), xs = Read(x);
        if (c.Ok()) EmitSimdUnaryOpPlain(this, 310, &logd, record.get(), &xs);
        SimdOperand productd = Masked(&v[5], mask), logs = Read(&v[4]), y = SourceOf(&v[1], x1);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &productd, record.get(), &logs, &y);
        SimdOperand products = Read(&v[5]);
        if (c.Ok()) EmitSimdUnaryOp(this, 308, &out, record.get(), &products);
    } else {
        SimdValue* y = &v[1];
        if (HasSourceModifiers(x1)) {
            SimdOperand to = Masked(&v[3], mask), from = SourceOf(&v[1], x1);
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
            y = &v[3];
        }
        const int32_t r = GetIROpcode(op);
        if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
        SimdOperand xs = Read(x), ys = Read(y);
        if (c.Ok()) EmitSimdBinaryOp(this, static_cast<uint32_t>(r), &out, record.get(), &xs, &ys);
    }
    PlaceMissingComponents(&v[6], &kNoControl);
    p.ReleaseSlot();
    for (uint32_t k = 7; k-- > 0;) v[k].ReleaseSlot();
    c.End();
    return c.status;
}
