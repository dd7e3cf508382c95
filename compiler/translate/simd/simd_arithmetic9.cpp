// The one- and two-source operation handlers of the family-9 SIMD
// translator: one IR operation per half and written component.
#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using simd_handler::Destination;
using simd_handler::IsPredicated;
using simd_handler::ModifierRecord;
using simd_handler::SourceOf;

namespace {

bool IsMinMax(uint32_t op) {
    switch (op) {
        case 36:
        case 37:
        case 85:
        case 86:
        case 93:
        case 94:
        case 119:
        case 120:
        case 127:
        case 128:
        case 133:
        case 134:
        case 141:
        case 142:
            return true;
        default:
            return false;
    }
}

const uint8_t kNoControl = 0;

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateBinaryOp(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, b, t, d, p;
    a.InitVec4(&c);
    b.InitVec4(&c);
    t.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a, true, &kNoControl);
    BindSourceValue(1, &b, true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);

    const ModifierRecord record(il);
    const uint32_t op = il->Opcode();
    const int32_t r = GetIROpcode(op);
    if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
    const uint32_t R = static_cast<uint32_t>(r);
    const ILOperand x0 = il->GetSource(0), x1 = il->GetSource(1), dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool floatMinMax = op == 36 || op == 37;
    const bool canonical =
        floatMinMax && HasOption(TranslatorOption::kCanonicalizeMinMax) && ClientMode() == 3;

    SimdValue h, l;
    bool temporaries = false;
    // H = A + 0.0 and L = B + 0.0 under the write mask.
    auto addZero = [&]() {
        SimdOperand zero;
        zero.InitImmediateFloat(0.0f);
        Destination hd, ld;
        hd.InitDest(&h);
        hd.maskOrSwizzle = mask;
        ld.InitDest(&l);
        ld.maskOrSwizzle = mask;
        SimdOperand as, bs;
        as.InitSource(&a);
        bs.InitSource(&b);
        if (c.Ok()) EmitSimdBinaryOp(this, 341, &hd, nullptr, &as, &zero);
        if (c.Ok()) EmitSimdBinaryOp(this, 341, &ld, nullptr, &bs, &zero);
    };
    const bool viaTemporaries =
        (IsMinMax(op) && IsPredicated(il) && floatMinMax && ClientMode() == 0) || canonical;
    if (viaTemporaries) {
        h.InitVec4(&c);
        l.InitVec4(&c);
        temporaries = true;
    }
    if (c.Ok() && IsMinMax(op) && IsPredicated(il)) {
        SimdValue* first = &a;
        SimdValue* second = &b;
        if (floatMinMax && ClientMode() == 0) {
            // Zero H and L, then move the sources in under the predicate.
            SimdOperand zero;
            zero.InitImmediateFloat(0.0f);
            Destination hd, ld;
            hd.InitDest(&h);
            hd.maskOrSwizzle = mask;
            ld.InitDest(&l);
            ld.maskOrSwizzle = mask;
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &hd, nullptr, &zero);
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &ld, nullptr, &zero);
            h.addressValue = &p;
            l.addressValue = &p;
            hd.InitDest(&h);
            hd.maskOrSwizzle = mask;
            ld.InitDest(&l);
            ld.maskOrSwizzle = mask;
            SimdOperand as, bs;
            as.InitSource(&a);
            bs.InitSource(&b);
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &hd, nullptr, &as);
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &ld, nullptr, &bs);
            h.addressValue = nullptr;
            l.addressValue = nullptr;
            first = &h;
            second = &l;
        } else if (canonical) {
            addZero();
            first = &h;
            second = &l;
        }
        // The operation into T, then T into D under the predicate.
        Destination td;
        td.InitFromIL(&t, dst);
        SimdOperand s0 = SourceOf(first, x0), s1 = SourceOf(second, x1);
        if (c.Ok()) EmitSimdBinaryOp(this, R, &td, record.get(), &s0, &s1);
        Destination dd;
        dd.InitDest(&d);
        dd.maskOrSwizzle = mask;
        SimdOperand ts;
        ts.InitSource(&t);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &dd, nullptr, &ts);
    } else if (c.Ok()) {
        if (canonical) addZero();
        Destination dd;
        dd.InitFromIL(&d, dst);
        SimdOperand s0 = SourceOf(canonical ? &h : &a, x0);
        SimdOperand s1 = SourceOf(canonical ? &l : &b, x1);
        if (c.Ok()) EmitSimdBinaryOp(this, R, &dd, record.get(), &s0, &s1);
    }
    PlaceMissingComponents(&d, &kNoControl);
    if (temporaries) {
        l.ReleaseSlot();
        h.ReleaseSlot();
    }
    p.ReleaseSlot();
    d.ReleaseSlot();
    t.ReleaseSlot();
    b.ReleaseSlot();
    a.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateUnaryOp(const ILInstruction* il,
                                                            IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, d, sv, x, p, f;
    a.InitVec4(&c);
    d.InitVec4(&c);
    sv.InitScalar(&c);
    x.InitVec4(&c);
    p.InitScalarSingle(&c);
    f.InitScalarSingle(&c);
    BindSourceValue(0, &a, true, &kNoControl);
    const ILOperand dst = il->GetDestination(0);
    const bool special = ILOperandType(dst) == 34;
    if (special)
        BindDestinationComponent(0, 0, &sv, &p, false, &kNoControl);
    else
        BindDestinationValue(0, &d, &p, false, &kNoControl);

    const ModifierRecord record(il);
    const uint32_t op = il->Opcode();
    const int32_t r = GetIROpcode(op);
    if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
    const ILOperand x0 = il->GetSource(0);
    bool toggle = false;
    switch (op) {
        case 56:
        case 293:
        case 294:
            toggle = QueryFragmentKeyFlagA() != 0;
            [[fallthrough]];
        case 55:
        case 291:
        case 292: {
            // Derivatives read registers: an unbound or constant source is
            // moved into registers first.
            SimdOperand plain;
            plain.InitSource(&a);
            if (c.Ok()) MaterializeIfUnassigned(this, &plain);
            break;
        }
        case 88:
        case 122:
        case 136:
            toggle = true;
            break;
        default:
            break;
    }
    SimdOperand source = SourceOf(&a, x0);
    if (toggle) source.modifiers ^= 1;
    // The result lives in S for register type 34, else in D; the fraction
    // fix-ups work on the same value.
    SimdValue* result = special ? &sv : &d;
    Destination out;
    out.InitFromIL(result, dst);
    if (special) out.maskOrSwizzle = 0x1;
    if (c.Ok()) EmitSimdUnaryOp(this, static_cast<uint32_t>(r), &out, record.get(), &source);
    if (op == 26) {
        const uint8_t mask = out.maskOrSwizzle;
        Destination plainOut;
        plainOut.InitDest(result);
        plainOut.maskOrSwizzle = mask;
        SimdOperand resultSource;
        resultSource.InitSource(result);
        if (HasOption(TranslatorOption::kFractionBelowOne)) {
            // A result of exactly 1.0 becomes the largest float below it,
            // one component at a time: a select reads its flag from the flag
            // value's first component.
            for (uint32_t i = 0; i < 4 && c.Ok(); ++i) {
                if (((mask >> i) & 1) == 0) continue;
                const uint8_t bit = static_cast<uint8_t>(1u << i);
                SimdOperand flag;
                flag.InitDest(&f);
                SimdCompareRecord compare;
                compare.condition = 5;
                SimdOperand value;
                value.InitSource(result, static_cast<uint8_t>(0x55 * i));
                SimdOperand one;
                one.InitImmediate(0x3F800000u);
                EmitSimdCompare(this, 325, &flag, &compare, &value, &one);
                Destination xd;
                xd.InitDest(&x);
                xd.maskOrSwizzle = bit;
                SimdOperand flagSource;
                flagSource.InitSource(&f);
                SimdOperand below;
                below.InitImmediate(0x3F7FFFFFu);
                if (c.Ok())
                    EmitSimdPredicatedBinaryOp(this, 375, &xd, record.get(), &flagSource,
                                               &resultSource, &below);
            }
            SimdOperand xs;
            xs.InitSource(&x);
            if (c.Ok()) EmitSimdUnaryOp(this, 301, &plainOut, record.get(), &xs);
        }
        if (HasOption(TranslatorOption::kFractionAbsolute)) {
            SimdOperand absolute;
            absolute.InitSource(result);
            absolute.modifiers = 2;
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &plainOut, record.get(), &absolute);
        }
    }
    if (special)
        PlaceMissingComponent(&sv, 0, &kNoControl);
    else
        PlaceMissingComponents(&d, &kNoControl);
    f.ReleaseSlot();
    p.ReleaseSlot();
    x.ReleaseSlot();
    sv.ReleaseSlot();
    d.ReleaseSlot();
    a.ReleaseSlot();
    c.End();
    return c.status;
}

// ---- The dispatcher's own handlers ----

CompilerStatus SimdInstructionTranslator9::TranslateBitfieldExtract(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a[3], flag, w, o, t, u, v, d, p;
    for (SimdValue& x : a) x.InitVec4(&c);
    flag.InitScalarSingle(&c);
    for (SimdValue* x : {&w, &o, &t, &u, &v, &d}) x->InitVec4(&c);
    p.InitScalarSingle(&c);
    for (uint32_t k = 0; k < 3; ++k) BindSourceValue(k, &a[k], true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ModifierRecord record(il);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    // Each written component takes the whole sequence on its own: the
    // tests decide per component between a zero width, a field that
    // reaches the top bit and the two shifts.
    for (uint32_t comp = 0; comp < 4 && c.Ok(); ++comp) {
        if (((mask >> comp) & 1) == 0) continue;
        const uint8_t m = static_cast<uint8_t>(1u << comp);
        auto into = [&](SimdValue* x) {
            SimdOperand r;
            r.InitDest(x);
            r.maskOrSwizzle = m;
            return r;
        };
        auto plain = [](SimdValue* x, uint8_t modifiers = 0) {
            SimdOperand r;
            r.InitSource(x);
            r.modifiers = modifiers;
            return r;
        };
        auto imm = [](uint32_t n) {
            SimdOperand r;
            r.InitImmediate(n);
            return r;
        };
        auto binary = [&](uint32_t opcode, SimdValue* to, SimdOperand x, SimdOperand y) {
            SimdOperand dst = into(to);
            if (c.Ok()) EmitSimdBinaryOp(this, opcode, &dst, nullptr, &x, &y);
        };
        auto test = [&](uint32_t kind, SimdValue* x, uint32_t n) {
            SimdOperand dst = into(&flag);
            SimdCompareRecord compare;
            compare.modifier = record.control();
            compare.condition = kind;
            SimdOperand left = plain(x), right = imm(n);
            if (c.Ok()) EmitSimdCompare(this, 325, &dst, &compare, &left, &right);
            EmitIfOnFlag(&flag, 0);
        };
        const SimdOperand value = SourceOf(&a[2], il->GetSource(2));
        binary(334, &w, SourceOf(&a[0], il->GetSource(0)), imm(31));
        test(2, &w, 0);
        {
            SimdOperand dst = into(&d), zero = imm(0);
            if (c.Ok()) EmitSimdUnaryOp(this, 300, &dst, nullptr, &zero);
        }
        EmitElse();
        binary(334, &o, SourceOf(&a[1], il->GetSource(1)), imm(31));
        binary(344, &t, plain(&w), plain(&o));
        test(4, &t, 32);
        binary(344, &u, plain(&t, 1), imm(32));
        binary(338, &d, value, plain(&u));
        binary(344, &v, plain(&u), plain(&o));
        // Arithmetic, as the field's top bit is its sign.
        binary(616, &d, plain(&d), plain(&v));
        EmitElse();
        binary(616, &d, value, plain(&o));
        for (uint32_t k = 0; k < 2 && c.Ok(); ++k) c.SetStatus(EndFlagIf(s));
    }
    PlaceMissingComponents(&d, &kNoControl);
    p.ReleaseSlot();
    for (SimdValue* x : {&d, &v, &u, &t, &o, &w, &flag}) x->ReleaseSlot();
    for (uint32_t k = 3; k-- > 0;) a[k].ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes206To208(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    if (op < 206 || op > 208) return kStatusFailed;
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, d, p;
    a.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    BindSourceValue(0, &a, true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    // The source's negate and absolute are not applied.
    SimdOperand source;
    source.InitSource(&a);
    SimdOperand destination;
    destination.InitDest(&d);
    destination.maskOrSwizzle = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    if (c.Ok()) EmitSimdMoveWithOpcode(this, 41 + (op - 206), &destination, nullptr, &source);
    PlaceMissingComponents(&d, &kNoControl);
    p.ReleaseSlot();
    d.ReleaseSlot();
    a.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode356(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    uint32_t n = il->GetSourceLiteral(2, 0);
    if (n >= 17) n = 0;
    SimdValue a[3], d, p;
    for (SimdValue& x : a) x.InitVec4(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    for (uint32_t k = 0; k < 3; ++k) BindSourceValue(k, &a[k], true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const ILOperand dst = il->GetDestination(0);
    if (n == 0 || n == 16) {
        // The whole of one source.
        SimdOperand destination;
        destination.InitDest(&d);
        destination.maskOrSwizzle = static_cast<uint8_t>(ILOperandWriteMask(dst));
        SimdOperand source;
        source.InitSource(&a[n == 0 ? 0 : 1]);
        if (c.Ok()) EmitSimdMove(this, &destination, nullptr, &source);
    } else {
        const int32_t r = GetIROpcode(356);
        if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
        Destination destination;
        destination.InitFromIL(&d, dst);
        SimdOperand s0 = SourceOf(&a[0], il->GetSource(0));
        SimdOperand s1 = SourceOf(&a[1], il->GetSource(1));
        SimdOperand s2 = SourceOf(&a[2], il->GetSource(2));
        const uint8_t unmasked = 0x20;
        if (c.Ok())
            EmitSimdTernaryOp(this, static_cast<uint32_t>(r), &destination, &unmasked, &s0, &s1,
                              &s2);
    }
    PlaceMissingComponents(&d, &kNoControl);
    p.ReleaseSlot();
    d.ReleaseSlot();
    for (uint32_t k = 3; k-- > 0;) a[k].ReleaseSlot();
    c.End();
    return c.status;
}

// ---- Zero counts ----

namespace {

// The zero counts write every component of their destination value; only
// the IL destination's components are stored.
struct ZeroCount {
    SimdEmitContext c;
    SimdValue a, t, u, d, p;
    ZeroCount(SimdInstructionTranslator9* tr, const ILInstruction* il, IRInstructionStream* s) {
        c.Begin(tr->registerLayout, tr, s, il);
        if (il->DestinationCount() != 1 || il->SourceCount() != 1) c.Fail();
        for (SimdValue* v : {&a, &t, &u, &d}) v->InitVec4(&c);
        p.InitScalarSingle(&c);
        tr->BindSourceValue(0, &a, true, &kNoControl);
        tr->BindDestinationValue(0, &d, &p, false, &kNoControl);
    }
    void Op(SimdInstructionTranslator9* tr, uint32_t opcode, SimdValue* to, SimdValue* from,
            const uint8_t* record, const SimdOperand* immediate = nullptr) {
        SimdOperand out;
        out.InitDest(to);
        SimdOperand source;
        source.InitSource(from);
        if (!c.Ok()) return;
        if (immediate == nullptr) {
            EmitSimdUnaryOp(tr, opcode, &out, record, &source);
        } else {
            SimdOperand second = *immediate;
            EmitSimdBinaryOp(tr, opcode, &out, record, &source, &second);
        }
    }
    CompilerStatus Finish(SimdInstructionTranslator9* tr) {
        tr->PlaceMissingComponents(&d, &kNoControl);
        for (SimdValue* v : {&p, &d, &u, &t, &a}) v->ReleaseSlot();
        c.End();
        return c.status;
    }
};

SimdOperand Bits(uint32_t v) {
    SimdOperand o;
    o.InitImmediate(v);
    return o;
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes101To103(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    ZeroCount z(this, il, s);
    const ModifierRecord record(il);
    const uint32_t op = il->Opcode();
    if (op == 101) {
        z.Op(this, 251, &z.d, &z.a, record.get());
    } else {
        // The narrow value in the low bits counts 16 or 24 leading zeros
        // too many.
        const SimdOperand mask = Bits(op == 102 ? 0xFFFFu : 0xFFu);
        const SimdOperand bias =
            Bits(op == 102 ? static_cast<uint32_t>(-16) : static_cast<uint32_t>(-24));
        z.Op(this, 334, &z.t, &z.a, nullptr, &mask);
        z.Op(this, 251, &z.d, &z.t, record.get());
        z.Op(this, 344, &z.d, &z.d, nullptr, &bias);
    }
    return z.Finish(this);
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes104To106(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    ZeroCount z(this, il, s);
    const ModifierRecord record(il);
    const uint32_t op = il->Opcode();
    SimdValue* operand = &z.a;
    if (op != 104) {
        // The bits above the width stop the count at the width.
        const SimdOperand high = Bits(op == 105 ? 0xFFFF0000u : 0xFFFFFF00u);
        z.Op(this, 336, &z.t, &z.a, nullptr, &high);
        operand = &z.t;
    }
    z.Op(this, 622, &z.u, operand, record.get());
    z.Op(this, 251, &z.d, &z.u, record.get());
    return z.Finish(this);
}
