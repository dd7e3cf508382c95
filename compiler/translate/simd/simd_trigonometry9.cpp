// The inverse trigonometry, sign and clamp handlers of the family-9 SIMD
// translator: sequences of basic float operations with writes conditional
// on a compare flag.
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

constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kHalf = 0x3F000000;
constexpr uint32_t kTwo = 0x40000000;
constexpr uint32_t kMinusTwo = 0xC0000000;
constexpr uint32_t kSplit = 0x3F133333;
constexpr uint32_t kAsinNumE = 0xBF004C2C;
constexpr uint32_t kAsinNum = 0x3F6A4AA5;
constexpr uint32_t kAsinDenE = 0xC0AF5123;
constexpr uint32_t kAsinDen = 0x40AFB829;
constexpr uint32_t kAtanNumE2 = 0xBF52C7EA;
constexpr uint32_t kAtanNumE = 0xC0B59883;
constexpr uint32_t kAtanNum = 0xC0D21907;
constexpr uint32_t kAtanDenE2 = 0x41355DC0;
constexpr uint32_t kAtanDenE = 0x41E6BD60;
constexpr uint32_t kAtanDen = 0x419D92C8;
constexpr uint32_t kHalfPi = 0x3FC90FDB;
constexpr uint32_t kPi = 0x40490FDB;
constexpr uint32_t kSignBit = 0x80000000;

enum class When { kAlways, kSet, kClear };

// The emission steps of the sequences under one write mask. A conditional
// write names the flag value as the destination's condition; the
// inverted form is the flag's condition component 1, which a
// one-component flag reads from its only register.
struct Steps {
    SimdInstructionTranslator9* t;
    SimdEmitContext* c;
    SimdValue* flag;
    uint8_t mask;

    SimdOperand To(SimdValue* v, When when, bool saturate = false) {
        SimdValue* previous = v->addressValue;
        if (when != When::kAlways) {
            v->addressValue = flag;
            flag->addressComponent = when == When::kClear ? 1 : 0;
        }
        Destination d;
        d.Init(v, mask, saturate);
        v->addressValue = previous;
        return d;
    }
    void Binary(uint32_t op, SimdValue* to, SimdOperand a, SimdOperand b, When when = When::kAlways,
                bool saturate = false) {
        Destination d;
        static_cast<SimdOperand&>(d) = To(to, when);
        d.saturate = saturate ? 1 : 0;
        if (c->Ok()) EmitSimdBinaryOp(t, op, &d, nullptr, &a, &b);
    }
    void Unary(uint32_t op, SimdValue* to, SimdOperand a, When when = When::kAlways,
               bool saturate = false, const uint8_t* record = nullptr) {
        Destination d;
        static_cast<SimdOperand&>(d) = To(to, when);
        d.saturate = saturate ? 1 : 0;
        if (c->Ok()) EmitSimdUnaryOp(t, op, &d, record, &a);
    }
    // The flag from a float compare of a against the constant. The flag
    // value is unbound first: a compare writes its flag only into a value
    // without registers, so every compare of the steps sets its own.
    void Compare(uint32_t kind, SimdOperand a, uint32_t constant) {
        flag->Unbind();
        SimdOperand d = Masked(flag, mask), b = ImmediateBits(constant);
        SimdCompareRecord record;
        record.condition = kind;
        if (c->Ok()) EmitSimdCompare(t, 322, &d, &record, &a, &b);
    }
};

// The values and steps the arc sine, arc cosine and arc tangent share: R
// is the destination unless the result must pass a final move (predicated
// or saturating), then F.
struct InverseTrigonometry {
    SimdValue a, d, w, e, f, g, p, h;
    SimdValue* r = nullptr;
    bool viaF = false;
    void Begin(SimdInstructionTranslator9* t, SimdEmitContext* c, const ILInstruction* il) {
        a.InitVec4(c);
        d.InitVec4(c);
        for (SimdValue* v : {&w, &e, &f, &g}) v->InitVec4(c);
        p.InitScalarSingle(c);
        h.InitScalarSingle(c);
        t->BindSourceValue(0, &a, false, &kNoControl);
        t->BindDestinationValue(0, &d, &p, false, &kNoControl);
        const uint8_t format = std::min(FormatOf(&d), FormatOf(&a));
        for (SimdValue* v : {&w, &e, &f, &g}) SetFormat(v, format);
        viaF = IsPredicated(il) || ILBit(il->GetDestination(0), kILDstSaturate);
        r = viaF ? &f : &d;
    }
    void End(SimdInstructionTranslator9* t, SimdEmitContext* c, const ILInstruction* il) {
        if (viaF && c->Ok()) {
            Destination out;
            out.InitFromIL(&d, il->GetDestination(0));
            SimdOperand from = Read(&f);
            EmitSimdUnaryOp(t, 306, &out, nullptr, &from);
        }
        t->PlaceMissingComponents(&d, &kNoControl);
        for (SimdValue* v : {&h, &p, &g, &f, &e, &w, &d, &a}) v->ReleaseSlot();
    }
};

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes13To14(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const uint32_t op = il->Opcode();
    if (il->DestinationCount() != 1 || il->SourceCount() != 1 || (op != 13 && op != 14)) c.Fail();
    InverseTrigonometry v;
    v.Begin(this, &c, il);
    SimdValue *w = &v.w, *e = &v.e, *g = &v.g, *r = v.r;
    const ILOperand x0 = il->GetSource(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    // One component at a time: a conditional write reads the flag's first
    // component.
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
        if (((mask >> i) & 1) == 0) continue;
        Steps k{this, &c, &v.h, static_cast<uint8_t>(1u << i)};
        auto imm = ImmediateBits;
        const When set = When::kSet, clear = When::kClear;
        k.Binary(341, w, Read(&v.a, 0xE4, 3), imm(kOne));
        k.Binary(342, w, Read(w), imm(kHalf));
        k.Compare(1, Read(&v.a, 0xE4, 2), kSplit);
        k.Unary(318, w, Read(w), set);
        k.Unary(306, w, Read(&v.a, 0xE4, 2), clear);
        // The arc sine of W.
        k.Binary(342, e, Read(w), Read(w));
        k.Binary(342, r, Read(e), imm(kAsinNumE));
        k.Binary(341, g, Read(e), imm(kAsinDenE));
        k.Binary(341, r, Read(r), imm(kAsinNum));
        k.Binary(342, g, Read(e), Read(g));
        k.Binary(342, r, Read(e), Read(r));
        k.Binary(341, g, Read(g), imm(kAsinDen));
        k.Binary(342, r, Read(w), Read(r));
        k.Unary(311, g, Read(g));
        k.Binary(342, r, Read(g), Read(r));
        k.Binary(341, r, Read(w), Read(r));
        if (op == 13) {
            k.Binary(342, r, Read(r), imm(kTwo), set);
            k.Binary(341, r, Read(r, 0xE4, 1), imm(kHalfPi), clear);
            k.Compare(3, SourceOf(&v.a, x0), 0);
            k.Binary(341, r, Read(r, 0xE4, 1), imm(kPi), clear);
        } else {
            k.Binary(342, r, Read(r), imm(kMinusTwo), set);
            k.Binary(341, r, Read(r), imm(kHalfPi), set);
            k.Compare(3, SourceOf(&v.a, x0), 0);
            k.Binary(336, r, Read(r), imm(kSignBit), clear);
        }
    }
    v.End(this, &c, il);
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode15(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 1) c.Fail();
    InverseTrigonometry v;
    v.Begin(this, &c, il);
    SimdValue *w = &v.w, *e = &v.e, *g = &v.g, *r = v.r;
    const ILOperand x0 = il->GetSource(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
        if (((mask >> i) & 1) == 0) continue;
        Steps k{this, &c, &v.h, static_cast<uint8_t>(1u << i)};
        auto imm = ImmediateBits;
        const When set = When::kSet, clear = When::kClear;
        k.Compare(1, Read(&v.a, 0xE4, 2), kOne);
        k.Unary(306, w, Read(&v.a, 0xE4, 2));
        k.Unary(311, w, Read(w), set);
        // The arc tangent of W.
        k.Binary(342, e, Read(w), Read(w));
        k.Binary(342, r, Read(e), imm(kAtanNumE2));
        k.Binary(341, g, Read(e), imm(kAtanDenE2));
        k.Binary(341, r, Read(r), imm(kAtanNumE));
        k.Binary(342, g, Read(e), Read(g));
        k.Binary(342, r, Read(e), Read(r));
        k.Binary(341, g, Read(g), imm(kAtanDenE));
        k.Binary(341, r, Read(r), imm(kAtanNum));
        k.Binary(342, g, Read(e), Read(g));
        k.Binary(342, r, Read(e), Read(r));
        k.Binary(341, g, Read(g), imm(kAtanDen));
        k.Binary(342, r, Read(w), Read(r));
        k.Unary(311, g, Read(g));
        k.Binary(342, r, Read(g), Read(r));
        k.Binary(341, r, Read(w), Read(r));
        k.Binary(341, r, Read(r, 0xE4, 1), imm(kHalfPi), set);
        k.Compare(3, SourceOf(&v.a, x0), 0);
        k.Binary(336, r, Read(r), imm(kSignBit), clear);
    }
    v.End(this, &c, il);
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode49(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 1) c.Fail();
    SimdValue a, d, g, p, h;
    a.InitVec4(&c);
    d.InitVec4(&c);
    g.InitVec4(&c);
    p.InitScalarSingle(&c);
    h.InitScalarSingle(&c);
    BindSourceValue(0, &a, false, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SetFormat(&g, FormatOf(&d));
    const ModifierRecord record(il);
    const bool predicated = IsPredicated(il);
    SimdValue* r = predicated ? &g : &d;
    const ILOperand x0 = il->GetSource(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    // The saturate flag does not apply.
    for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
        if (((mask >> i) & 1) == 0) continue;
        Steps k{this, &c, &h, static_cast<uint8_t>(1u << i)};
        k.Unary(306, r, ImmediateFloat(0.0f), When::kAlways, false, record.get());
        k.Compare(4, SourceOf(&a, x0), 0);
        k.Unary(306, r, ImmediateFloat(-1.0f), When::kSet, false, record.get());
        k.Compare(1, SourceOf(&a, x0), 0);
        k.Unary(306, r, ImmediateFloat(1.0f), When::kSet, false, record.get());
    }
    if (predicated && c.Ok()) {
        SimdOperand out = Masked(&d, mask), from = Read(&g);
        EmitSimdUnaryOp(this, 306, &out, nullptr, &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&h, &p, &g, &d, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode16(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 3) c.Fail();
    SimdValue src[3], g, t, d, p;
    for (SimdValue& v : src) v.InitVec4(&c);
    g.InitVec4(&c);
    t.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    for (uint32_t k = 0; k < 3; ++k) BindSourceValue(k, &src[k], true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SetFormat(&g, FormatOf(&d));
    SetFormat(&t, FormatOf(&d));
    const ModifierRecord record(il);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    SimdOperand gd = Masked(&g, mask);
    SimdOperand s0 = SourceOf(&src[0], il->GetSource(0)), s1 = SourceOf(&src[1], il->GetSource(1));
    if (c.Ok()) EmitSimdBinaryOp(this, 382, &gd, record.get(), &s0, &s1);
    const bool predicated = IsPredicated(il);
    Destination out;
    out.Init(predicated ? &t : &d, mask, ILBit(dst, kILDstSaturate));
    SimdOperand gs = Read(&g), s2 = SourceOf(&src[2], il->GetSource(2));
    if (c.Ok()) EmitSimdBinaryOp(this, 389, &out, record.get(), &gs, &s2);
    if (predicated && c.Ok()) {
        SimdOperand to = Masked(&d, mask), from = Read(&t);
        EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&p, &d, &t, &g}) v->ReleaseSlot();
    for (uint32_t k = 3; k-- > 0;) src[k].ReleaseSlot();
    c.End();
    return c.status;
}
