// The family-9 SIMD handlers on 64-bit floats held in component pairs:
// move, the conversions from and to 64 bits, the compare and the pair
// operations.
#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

// The pairs to pack: one written component needs only the x-y pair.
uint8_t PackMask(uint8_t mask) {
    return mask == 0x1 || mask == 0x2 || mask == 0x4 || mask == 0x8 ? 0x3 : 0xF;
}

}  // namespace

namespace simd_handler {

// The unpack reads the doubles of its source from plane 2: a view of v
// whose plane 2 names the registers that v's doubles were written to.
void ViewInPlane2(const SimdValue& v, SimdValue* view) {
    view->Unbind();
    for (uint32_t h = 0; h < v.GetHalfCount(); ++h)
        for (uint32_t c = 0; c < v.GetComponentCount(); ++c)
            for (uint32_t r = 0; r < v.GetRegistersPerComponent(); ++r)
                view->SetRowEntry(2, h, c, r, v.RegisterAt(h, 0, c, r));
    view->SetKind(1);
    view->flags |= SimdValue::kPlane2;
}

void UnpackInto(SimdInstructionTranslator* t, SimdEmitContext* c, SimdValue* d, const SimdValue& w,
                SimdValue* view, uint8_t mask) {
    if (!c->Ok()) return;
    ViewInPlane2(w, view);
    SimdOperand split = Masked(d, mask), pair = Read(view);
    EmitSimdUnpack64(t, &split, &pair);
}

void EmitDoubleCompare(SimdInstructionTranslator* t, SimdOperand* destination,
                       const SimdCompareRecord* record, SimdOperand* left, SimdOperand* right,
                       uint32_t opcode) {
    if (!destination->IsRegisterBound()) {
        EmitSimd64BinaryOp(t, opcode, destination, destination, record, left, right);
        return;
    }
    SimdValue o;
    o.InitScalarSingle(t->GetCurrentEmitContext());
    SimdOperand flag = Masked(&o, 0x1);
    EmitSimd64BinaryOp(t, opcode, destination, &flag, record, left, right);
    o.ReleaseSlot();
}

}  // namespace simd_handler

CompilerStatus SimdInstructionTranslator9::TranslateOpcode9(const ILInstruction* il,
                                                            IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 1) c.Fail();
    SimdValue a, d, t, w, view;
    for (SimdValue* v : {&a, &d, &t, &w, &view}) v->InitVec4(&c);
    BindSourceValue(0, &a, false, &kNoControl);
    BindDestinationValue(0, &d, nullptr, false, &kNoControl);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    SimdOperand packed = Masked(&t, mask), from = Read(&a);
    if (c.Ok()) EmitSimdPack64(this, &packed, &from);
    // The moved doubles go to W: unpacking them in place would read
    // registers the destination does not have.
    Destination moved;
    moved.Init(&w, mask, ILBit(dst, kILDstSaturate));
    SimdOperand source = SourceOf(&t, il->GetSource(0));
    const int32_t op = GetIROpcode(il->Opcode());
    if (op == kNoIROpcode) c.SetStatus(kStatusFailed);
    if (c.Ok()) EmitSimd64UnaryOp(this, static_cast<uint32_t>(op), &moved, &source);
    UnpackInto(this, &c, &d, w, &view, mask);
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&view, &w, &t, &d, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes192To196(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    return TranslateDoubleConversion(il, s, false);
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes197To201(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    return TranslateDoubleConversion(il, s, true);
}

CompilerStatus SimdInstructionTranslator9::TranslateDoubleConversion(const ILInstruction* il,
                                                                     IRInstructionStream* s,
                                                                     bool toDouble) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 1) c.Fail();
    SimdValue a, t, d, p, view;
    for (SimdValue* v : {&a, &t, &d}) v->InitVec4(&c);
    p.InitScalarSingle(&c);
    view.InitVec4(&c);
    BindSourceValue(0, &a, true, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    const int32_t op = GetIROpcode(il->Opcode());
    if (op == kNoIROpcode) c.SetStatus(kStatusFailed);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool saturate = ILBit(dst, kILDstSaturate);
    if (toDouble) {
        Destination widened;
        widened.Init(&t, mask, saturate);
        SimdOperand source = SourceOf(&a, il->GetSource(0));
        if (c.Ok()) EmitSimdScalarTo64Op(this, static_cast<uint32_t>(op), &widened, &source);
        UnpackInto(this, &c, &d, t, &view, mask);
    } else {
        SimdOperand packed = Masked(&t, PackMask(mask)), from = Read(&a);
        if (c.Ok()) EmitSimdPack64(this, &packed, &from);
        Destination narrowed;
        narrowed.Init(&d, mask, saturate);
        SimdOperand source = SourceOf(&t, il->GetSource(0));
        if (c.Ok()) EmitSimd64ToScalarOp(this, static_cast<uint32_t>(op), &narrowed, &source);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&view, &p, &d, &t, &a}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode223(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 2) c.Fail();
    SimdValue a0, a1, d, b, e;
    for (SimdValue* v : {&a0, &a1, &d, &b, &e}) v->InitVec4(&c);
    BindSourceValue(0, &a0, true, &kNoControl);
    BindSourceValue(1, &a1, true, &kNoControl);
    BindDestinationValue(0, &d, nullptr, false, &kNoControl);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const uint8_t pack = PackMask(mask);
    SimdOperand toB = Masked(&b, pack), toC = Masked(&e, pack), x0 = Read(&a0), x1 = Read(&a1);
    if (c.Ok()) EmitSimdPack64(this, &toB, &x0);
    if (c.Ok()) EmitSimdPack64(this, &toC, &x1);
    SimdCompareRecord record;
    record.condition = (il->Token() >> 9) & 7;
    record.mask = 0x0F;
    Destination l;
    l.Init(&d, mask, ILBit(dst, kILDstSaturate));
    SimdOperand left = SourceOf(&b, il->GetSource(0)), right = SourceOf(&e, il->GetSource(1));
    // IL 223 compares doubles (IR 586); from family 11 on IL 385 and 387
    // compare signed and unsigned 64-bit integers (IR 654 and 655).
    const int32_t op = GetIROpcode(il->Opcode());
    if (op == kNoIROpcode) c.SetStatus(kStatusFailed);
    if (c.Ok()) EmitDoubleCompare(this, &l, &record, &left, &right, static_cast<uint32_t>(op));
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&e, &b, &d, &a1, &a0}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes384And386(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != 2) c.Fail();
    const uint32_t op = il->Opcode();
    if (op != 384 && op != 386) c.SetStatus(kStatusFailed);
    SimdValue s0, s1, d;
    for (SimdValue* v : {&s0, &s1, &d}) v->InitVec4(&c);
    BindSourceValue(0, &s0, false, &kNoControl);
    BindSourceValue(1, &s1, false, &kNoControl);
    BindDestinationValue(0, &d, nullptr, false, &kNoControl);
    const ModifierRecord record(il);
    SimdOperand to = Masked(&d, static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0))));
    SimdOperand x0 = Read(&s0), x1 = Read(&s1);
    if (c.Ok())
        EmitSimdPairedOps(this, op == 384 ? 377 : 379, op == 384 ? 378 : 380, &to, record.get(),
                          &x0, &x1);
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&d, &s1, &s0}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateDoubleArithmetic(const ILInstruction* il,
                                                                     IRInstructionStream* s,
                                                                     uint32_t sources,
                                                                     bool select) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != sources) c.Fail();
    const int32_t op = GetIROpcode(il->Opcode());
    if (op == kNoIROpcode) c.SetStatus(kStatusFailed);
    // The select's source 0 is the 32-bit condition; it is not packed.
    SimdValue a[3], d, packed[3], w, view;
    for (uint32_t i = 0; i < sources; ++i) a[i].InitVec4(&c);
    d.InitVec4(&c);
    for (uint32_t i = 0; i < sources; ++i) packed[i].InitVec4(&c);
    w.InitVec4(&c);
    view.InitVec4(&c);
    for (uint32_t i = 0; i < sources; ++i) BindSourceValue(i, &a[i], false, &kNoControl);
    BindDestinationValue(0, &d, nullptr, false, &kNoControl);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    SimdOperand in[3];
    for (uint32_t i = 0; i < sources; ++i) {
        if (select && i == 0) {
            in[i] = SourceOf(&a[i], il->GetSource(i));
            continue;
        }
        SimdOperand to = Masked(&packed[i], mask), from = Read(&a[i]);
        if (c.Ok()) EmitSimdPack64(this, &to, &from);
        in[i] = SourceOf(&packed[i], il->GetSource(i));
    }
    // The result goes to W and is split into D.
    Destination result;
    result.Init(&w, mask, ILBit(dst, kILDstSaturate));
    const uint32_t r = static_cast<uint32_t>(op);
    if (c.Ok()) {
        if (select) {
            EmitSimd64MixedOp(this, r, &result, &in[0], &in[1], &in[2]);
        } else if (sources == 3) {
            EmitSimd64ThreeSourceOp(this, r, &result, nullptr, &in[0], &in[1], &in[2]);
        } else {
            // Control bits, then two zero bytes (no impure mark).
            const uint8_t record[3] = {ModifierRecord(il).control(), 0, 0};
            EmitSimd64TwoSourceOp(this, r, &result, record, &in[0], &in[1]);
        }
    }
    UnpackInto(this, &c, &d, w, &view, mask);
    PlaceMissingComponents(&d, &kNoControl);
    view.ReleaseSlot();
    w.ReleaseSlot();
    for (uint32_t i = sources; i-- > 0;) packed[i].ReleaseSlot();
    d.ReleaseSlot();
    for (uint32_t i = sources; i-- > 0;) a[i].ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes59To65(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    return TranslateDoubleArithmetic(il, s, 2, false);
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode61(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    return TranslateDoubleArithmetic(il, s, 3, false);
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcode10(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    return TranslateDoubleArithmetic(il, s, 3, true);
}

// ---- Double-precision operations ----

namespace {

// The pairs that a mask touches, each with both of its components.
uint8_t PairsOf(uint8_t mask) {
    return static_cast<uint8_t>(((mask & 0x3) != 0 ? 0x3 : 0) | ((mask & 0xC) != 0 ? 0xC : 0));
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::LoadDoubleImmediate(uint64_t value,
                                                               SimdOperand destination) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr) return kStatusFailed;
    const uint8_t mask = PairsOf(destination.maskOrSwizzle);
    SimdOperand low = Masked(destination.value, mask & 0x5),
                high = Masked(destination.value, mask & 0xA);
    SimdOperand lowWord = ImmediateBits(static_cast<uint32_t>(value)),
                highWord = ImmediateBits(static_cast<uint32_t>(value >> 32));
    if (c->Ok()) EmitSimdUnaryOp(this, 300, &low, nullptr, &lowWord);
    if (c->Ok()) EmitSimdUnaryOp(this, 300, &high, nullptr, &highWord);
    SimdOperand packed = destination, words = Read(destination.value);
    packed.maskOrSwizzle = mask;
    if (c->Ok()) EmitSimdPack64(this, &packed, &words);
    return c->status;
}

void SimdInstructionTranslator9::SplitDoubleExponent(SimdOperand mantissa, SimdOperand exponent,
                                                     SimdOperand source) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr) return;
    const uint8_t k = PairsOf(mantissa.maskOrSwizzle);
    const uint8_t high = static_cast<uint8_t>(k & 0xA);
    SimdValue m0, scale, v, e, w, f, u, view;
    for (SimdValue* x : {&m0, &scale, &v, &e, &w}) x->InitVec4(c);
    f.InitScalarSingle(c);
    f.AssignRegisters();
    u.InitVec4(c);
    view.InitVec4(c);
    LoadDoubleImmediate(0x0010000000000000ull, Masked(&m0, k));     // 2^-1022
    LoadDoubleImmediate(0x4330000000000000ull, Masked(&scale, k));  // 2^52
    SimdOperand scaled = Masked(&v, k), bySource = source, byScale = Read(&scale);
    if (c->Ok()) EmitSimd64TwoSourceOp(this, 580, &scaled, nullptr, &bySource, &byScale);
    SimdOperand correction = Masked(&e, high), fiftyTwo = ImmediateBits(52);
    if (c->Ok()) EmitSimdUnaryOp(this, 300, &correction, nullptr, &fiftyTwo);
    // |X| < 2^-1022 picks the scaled value and keeps the correction.
    c->BeginHalfLoopForValue(mantissa.value, true);
    while (c->NextHalf()) {
        for (uint32_t pair = 0; pair < 2 && c->Ok(); ++pair) {
            const uint8_t bits = static_cast<uint8_t>(k & (0x3u << (2 * pair)));
            if (bits == 0) continue;
            // Every component reads the low word of the pair's double.
            const uint8_t swizzle = pair == 0 ? 0x00 : 0xAA;
            SimdOperand x = source;
            x.maskOrSwizzle = swizzle;
            x.modifiers = static_cast<uint8_t>((x.modifiers & ~1u) | 2u);
            SimdOperand smallest = Read(&m0, swizzle);
            SimdCompareRecord record;
            record.condition = 4;
            record.mask = static_cast<uint8_t>(pair == 0 ? 1 : 2);
            SimdOperand flag = Masked(&f, 0x1);
            EmitDoubleCompare(this, &flag, &record, &x, &smallest);
            SimdOperand chosen = Masked(&w, bits), condition = Read(&f), fromScaled = Read(&v);
            if (c->Ok()) EmitSimd64Select(this, &chosen, nullptr, &condition, &fromScaled, &x);
            SimdOperand kept = Masked(&e, static_cast<uint8_t>(pair == 0 ? 0x2 : 0x8)),
                        prior = Read(&e), zero = ImmediateBits(0);
            if (c->Ok())
                EmitSimdPredicatedBinaryOp(this, 375, &kept, nullptr, &condition, &prior, &zero);
        }
        c->AdvanceHalf();
    }
    // The halves go to u: the unpack reads the doubles through a view.
    if (c->Ok()) ViewInPlane2(w, &view);
    SimdOperand halves = Masked(&u, k), doubles = Read(&view);
    if (c->Ok()) EmitSimdUnpack64(this, &halves, &doubles);
    // The biased exponent, 52 lower for denormal inputs.
    SimdOperand to = exponent, fromU = Read(&u), fromE = Read(exponent.value);
    to.maskOrSwizzle = high;
    SimdOperand field = ImmediateBits(0x7FF00000), twenty = ImmediateBits(20);
    SimdOperand lowered = Read(&e, 0xE4, 1);
    if (c->Ok()) EmitSimdBinaryOp(this, 334, &to, nullptr, &fromU, &field);
    if (c->Ok()) EmitSimdBinaryOp(this, 339, &to, nullptr, &fromE, &twenty);
    if (c->Ok()) EmitSimdBinaryOp(this, 344, &to, nullptr, &fromE, &lowered);
    // The exponent field of 1.0 and the sign cleared.
    SimdOperand word = Masked(&u, high), fraction = ImmediateBits(0x000FFFFF),
                one = ImmediateBits(0x3FF00000);
    if (c->Ok()) EmitSimdBinaryOp(this, 334, &word, nullptr, &fromU, &fraction);
    if (c->Ok()) EmitSimdBinaryOp(this, 336, &word, nullptr, &fromU, &one);
    SimdOperand result = mantissa;
    result.maskOrSwizzle = k;
    if (c->Ok()) EmitSimdPack64(this, &result, &fromU);
    for (SimdValue* x : {&view, &u, &f, &w, &e, &v, &scale, &m0}) x->ReleaseSlot();
}

CompilerStatus SimdInstructionTranslator10::LoadDoubleImmediate(uint64_t value,
                                                                SimdOperand destination) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr) return kStatusFailed;
    SimdOperand into = destination;
    into.maskOrSwizzle = PairsOf(destination.maskOrSwizzle);
    if (c->Ok())
        EmitSimd64ImmediateMove(this, &into, static_cast<uint32_t>(value),
                                static_cast<uint32_t>(value >> 32));
    return c->status;
}
