// The family-11 SIMD division and square root. Single precision: per written
// component and eight-channel pass an approximation that sets a flag, then,
// where the flag holds, seven multiply-add steps whose results are tied
// together by accumulator designators. Double precision: one macro
// instruction per half and 64-bit pair over the packed operands and the
// constants it needs.
#include <cstring>

#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;
constexpr uint8_t kNegate = 1;
constexpr uint8_t kAbsolute = 2;
constexpr uint8_t kNoDesignator = 8;
constexpr uint8_t kPairXYXY = 0x44, kPairZWZW = 0xEE;
constexpr uint64_t kDoubleZero = 0, kDoubleOne = 0x3FF0000000000000ull,
                   kDoubleHalf = 0x3FE0000000000000ull;

uint8_t SourceModifiers(ILOperand x) {
    return static_cast<uint8_t>((ILBit(x, kILSrcNegate) ? kNegate : 0) |
                                (ILBit(x, kILSrcAbsolute) ? kAbsolute : 0));
}

// One refinement step (IR 705, eight channels, one register) at the current
// component: destination <- s0 + s1 * s2, with the designators of the
// destination and the three sources in record bytes 2-5.
void EmitSimdMacroStep(SimdInstructionTranslator* t, const uint8_t* record,
                       SimdOperand* destination, SimdOperand* s0, SimdOperand* s1,
                       SimdOperand* s2) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!c->Ok()) return;
    MaterializeIfUnassigned(t, s0);
    const uint8_t predicated =
        destination->value != nullptr && destination->value->addressValue != nullptr ? 1 : 0;
    IRInstruction* i = nullptr;
    if (!Created(
            c, CreateKind16Instruction(c->stream->arena, 705, 8, 1, predicated, &i, t->Platform()),
            i))
        return;
    SimdOperand* sources[3] = {s0, s1, s2};
    for (uint32_t s = 0; s < 3 && s < i->sourceCount; ++s)
        i->SetSourceFromILOperand(s, *sources[s], true, 0);
    if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
    if (auto* k = dynamic_cast<Kind16Instruction11*>(i)) {
        k->accumulatorSelects =
            static_cast<uint32_t>(record[2]) | (static_cast<uint32_t>(record[3]) << 8) |
            (static_cast<uint32_t>(record[4]) << 16) | (static_cast<uint32_t>(record[5]) << 24);
        k->parameterByte = record[6];
    }
    Finish(c, i, record);
}

// value <- the 32-bit immediate at the current component (IR 306, eight
// channels, one register).
void EmitScalarConstant(SimdInstructionTranslator* t, SimdValue* value, uint32_t bits) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!c->Ok()) return;
    IRInstruction* i = nullptr;
    if (!Created(c, CreateKind16Instruction(c->stream->arena, 306, 8, 1, 0, &i, t->Platform()), i))
        return;
    SimdOperand to = Masked(value, 0xF);
    if (i->sourceCount != 0) SetImmediate(i->Source(0), bits);
    if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, to, true, 0);
    Finish(c, i, nullptr);
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A step row: the result, the three sources (s1 negated when asked) and the
// designators of the result and of the sources.
struct Step {
    SimdValue *result, *s0, *s1, *s2;
    bool negate;
    uint8_t designators[4];
};

}  // namespace

CompilerStatus SimdInstructionTranslator11::TranslatePreciseDivide(const ILInstruction* il,
                                                                   IRInstructionStream* s,
                                                                   uint32_t code) {
    if (code != 711) return kStatusFailed;
    return TranslatePreciseSequence(il, s, true);
}

CompilerStatus SimdInstructionTranslator11::TranslatePreciseSquareRoot(const ILInstruction* il,
                                                                       IRInstructionStream* s) {
    return TranslatePreciseSequence(il, s, false);
}

CompilerStatus SimdInstructionTranslator11::TranslatePreciseSequence(const ILInstruction* il,
                                                                     IRInstructionStream* s,
                                                                     bool divide) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != (divide ? 2u : 1u)) c.Fail();
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const uint8_t first = SourceModifiers(il->GetSource(0));
    const uint8_t second = divide ? SourceModifiers(il->GetSource(1)) : 0;
    // The quotient's sign from the two negations; the square root's
    // source modifiers are applied to the source itself.
    const bool negateResult = divide && (((first ^ second) & kNegate) != 0);
    const bool saturate = ILBit(dst, kILDstSaturate);
    uint8_t record[7] = {ModifierRecord(il).control(), 0, 0, 0, 0, 0, 0};

    SimdValue saved, predicate, a, b, ma, mb, v, z, k, t[5];
    saved.InitScalarShaped(&c, 1, 1);
    predicate.InitScalarSingle(&c);
    for (SimdValue* x : {&a, &b, &ma, &mb, &v, &z, &k}) x->InitVec4(&c);
    for (uint32_t n = 0; n < (divide ? 5u : 4u); ++n) t[n].InitVec4(&c);

    SimdOperand savedTo = Masked(&saved, 0x1), savedFrom = Read(&saved);
    if (c.Ok()) EmitSimdOpcode116(this, &savedTo);
    BindSourceValue(0, &a, false, &kNoControl);
    if (divide) BindSourceValue(1, &b, false, &kNoControl);
    BindDestinationValue(0, &v, &predicate, false, &kNoControl);

    // The sources as the steps read them: the modified copies where a
    // modifier is applied.
    SimdValue* x0 = (divide ? (first & kAbsolute) != 0 : first != 0) ? &ma : &a;
    SimdValue* x1 = (second & kAbsolute) != 0 ? &mb : &b;
    // Division: y0 = V, t = q, e0, y1, r0, r1 (q1 replaces q0). Square
    // root: r0 = V, t = h, s0, d, s1 (h1 replaces h0, e replaces d).
    const Step divideSteps[] = {
        {&t[0], &z, x0, &v, false, {1, kNoDesignator, kNoDesignator, 0}},
        {&t[1], &k, x1, &v, true, {2, kNoDesignator, kNoDesignator, 0}},
        {&t[2], &v, &t[1], &v, false, {3, 0, 2, 0}},
        {&t[3], x0, x1, &t[0], true, {4, kNoDesignator, kNoDesignator, 1}},
        {&t[0], &t[0], &t[3], &t[2], false, {5, 1, 4, 3}},
        {&t[4], x0, x1, &t[0], true, {6, kNoDesignator, kNoDesignator, 5}},
        {&v, &t[0], &t[4], &t[2], false, {kNoDesignator, 5, 6, 3}},
    };
    const Step rootSteps[] = {
        {&t[0], &z, &k, &v, false, {1, kNoDesignator, kNoDesignator, 0}},
        {&t[1], &z, x0, &v, false, {2, kNoDesignator, kNoDesignator, 0}},
        {&t[2], &k, &t[1], &t[0], true, {3, kNoDesignator, 2, 1}},
        {&t[0], &t[0], &t[2], &t[0], false, {4, 1, 3, 1}},
        {&t[3], &t[1], &t[2], &t[1], false, {5, 2, 3, 2}},
        {&t[2], x0, &t[3], &t[3], true, {6, kNoDesignator, 5, 5}},
        {&v, &t[3], &t[0], &t[2], false, {kNoDesignator, 5, 4, 6}},
    };
    const Step* steps = divide ? divideSteps : rootSteps;
    auto step = [&](const Step& row) {
        for (uint32_t n = 0; n < 4; ++n) record[2 + n] = row.designators[n];
        SimdOperand to = Masked(row.result, 0xF), s0 = Read(row.s0),
                    s1 = Read(row.s1, 0xE4, row.negate ? kNegate : 0), s2 = Read(row.s2);
        EmitSimdMacroStep(this, record, &to, &s0, &s1, &s2);
    };
    // A source modifier applied by a move into the source's own copy (the
    // bound value may be the IL register itself).
    auto modifiedCopy = [&](SimdValue* copy, SimdValue* x, uint8_t modifiers) {
        SimdOperandGroup g;
        SimdOperand to = Masked(copy, 0xF), from = Read(x, 0xE4, modifiers);
        g.destination = &to;
        g.sources[0] = &from;
        if (c.Ok()) EmitSimdScalarMove306(this, g);
    };
    auto constant = [&](SimdValue* x, float value) {
        EmitScalarConstant(this, x, FloatBits(value));
    };

    c.BeginComponentLoop(mask);
    while (c.NextComponent()) {
        const uint32_t component = c.currentComponent;
        c.BeginHalfLoopForValue(&v, true);
        while (c.NextHalf()) {
            if (c.Ok()) EmitSimdNoOperandOp(this, 81);
            // The dividend's absolute value, the divisor's, and the square
            // root's source with both of its modifiers, each on its own
            // staged copy.
            if ((first & kAbsolute) != 0 && divide) modifiedCopy(&ma, &a, kAbsolute);
            if ((second & kAbsolute) != 0) modifiedCopy(&mb, &b, kAbsolute);
            if (first != 0 && !divide) modifiedCopy(&ma, &a, first);
            record[2] = record[3] = record[4] = record[5] = 0;
            {
                SimdOperandGroup g;
                SimdOperand to = Masked(&v, 0xF), s0 = Read(x0), s1 = Read(x1);
                g.destination = &to;
                g.sources[0] = &s0;
                if (divide) g.sources[1] = &s1;
                if (c.Ok()) EmitSimdScalarOp(this, divide ? 708 : 709, record, g);
                // The approximation's flag is the one the block below tests.
                IRInstruction* last = c.Ok() ? s->End()->previous->instruction : nullptr;
                if (last != nullptr && last->extraDestinationCount != 0)
                    last->ExtraDestination(0).value = FlagRegister(0, c.currentHalf);
            }
            if (c.Ok()) c.SetStatus(BeginFlagIf(c.currentHalf, 1, 1, s));
            constant(&z, 0.0f);
            constant(&k, divide ? 1.0f : 0.5f);
            for (uint32_t n = 0; n < 6 && c.Ok(); ++n) step(steps[n]);
            if (c.Ok()) EmitSimdOpcode117(this, &savedFrom);
            if (c.Ok()) step(steps[6]);
            if (c.Ok() && (negateResult || saturate)) {
                SimdOperandGroup g;
                Destination to;
                to.Init(&v, 0xF, saturate);
                SimdOperand from = Read(&v, 0xE4, negateResult ? kNegate : 0);
                g.destination = &to;
                g.sources[0] = &from;
                EmitSimdScalarMove306(this, g);
            }
            EmitElse();
            if (c.Ok()) EmitSimdOpcode117(this, &savedFrom);
            if (c.Ok()) c.SetStatus(EndFlagIf(s));
            c.AdvanceHalf();
        }
        PlaceMissingComponent(&v, component, &kNoControl);
        c.AdvanceComponent();
    }
    for (uint32_t n = divide ? 5u : 4u; n-- > 0;) t[n].ReleaseSlot();
    for (SimdValue* x : {&k, &z, &v, &mb, &ma, &b, &a, &predicate, &saved}) x->ReleaseSlot();
    c.End();
    return c.status;
}

// ---- Double precision ----

CompilerStatus SimdInstructionTranslator11::TranslateOpcodes62To63(const ILInstruction* il,
                                                                   IRInstructionStream* s,
                                                                   uint32_t irOpcode) {
    if (HasOption(TranslatorOption::kLegacyDoubleDivide))
        return SimdInstructionTranslator10::TranslateOpcodes62To63(il, s, irOpcode);
    return TranslateDoubleDivide(il, s, irOpcode);
}

CompilerStatus SimdInstructionTranslator11::TranslateDoubleDivide(const ILInstruction* il,
                                                                  IRInstructionStream* s,
                                                                  uint32_t code) {
    return TranslateDoubleMacro(il, s, code == 582 ? 0 : 1);
}

CompilerStatus SimdInstructionTranslator11::TranslateDoubleSquareRoot(const ILInstruction* il,
                                                                      IRInstructionStream* s) {
    return TranslateDoubleMacro(il, s, 2);
}

CompilerStatus SimdInstructionTranslator11::TranslateDoubleMacro(const ILInstruction* il,
                                                                 IRInstructionStream* s,
                                                                 uint8_t kind) {
    const bool divide = kind == 0, root = kind == 2;
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != (divide ? 2u : 1u)) c.Fail();
    const ILOperand dst = il->GetDestination(0);
    const ILOperand s0 = il->GetSource(0);
    const ILOperand divisor = il->GetSource(divide ? 1 : 0);
    // Both halves of xyzw hold the same pair: compute x-y and copy it.
    const uint8_t swizzle = static_cast<uint8_t>(ILOperandSwizzle(s0));
    const bool replicated = ILOperandWriteMask(dst) == 0xF &&
                            (swizzle == kPairXYXY || swizzle == kPairZWZW) &&
                            (!divide || ILOperandSwizzle(divisor) == swizzle);
    const uint8_t mask = replicated ? 0x3 : static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool negate = root     ? false
                        : divide ? ILBit(s0, kILSrcNegate) != ILBit(divisor, kILSrcNegate)
                                 : ILBit(s0, kILSrcNegate);
    const bool saturate = ILBit(dst, kILDstSaturate);
    const uint8_t record[8] = {ModifierRecord(il).control(), 0, 0, 0, 0, 0, 0, kind};

    SimdValue a, b, d, packedA, packedB, zero, one, half, w, view, flag;
    for (SimdValue* x : {&a, &b, &d, &packedA, &packedB, &zero, &one, &half, &w, &view})
        x->InitVec4(&c);
    flag.InitScalarSingle(&c);
    flag.AssignRegisters();

    // Packs one bound source; its modifiers become a self-move of the
    // packed value (the divisor's and the dividend's absolute value, the
    // square root's negate and absolute).
    auto pack = [&](uint32_t i, SimdValue* bound, SimdValue* packed, uint8_t modifiers) {
        BindSourceValue(i, bound, false, &kNoControl);
        SimdOperand to = Masked(packed, mask), from = Read(bound);
        if (c.Ok()) EmitSimdPack64(this, &to, &from);
        if (modifiers == 0) return;
        SimdOperand self = Masked(packed, mask), read = Read(packed, 0xE4, modifiers);
        if (c.Ok()) EmitSimd64UnaryOp(this, 577, &self, &read);
    };
    const uint8_t modifiersOf0 = SourceModifiers(s0);
    if (divide) pack(0, &a, &packedA, modifiersOf0 & kAbsolute);
    pack(divide ? 1 : 0, &b, &packedB,
         root ? modifiersOf0 : static_cast<uint8_t>(SourceModifiers(divisor) & kAbsolute));
    BindDestinationValue(0, &d, nullptr, false, &kNoControl);

    if (c.Ok()) LoadDoubleImmediate(kDoubleZero, Masked(&zero, mask));
    if (c.Ok()) LoadDoubleImmediate(kDoubleOne, Masked(&one, mask));
    if (root && c.Ok()) LoadDoubleImmediate(kDoubleHalf, Masked(&half, mask));

    SimdOperand result = Masked(&w, mask), flagTo = Masked(&flag, 0x1);
    SimdOperand x0 = Read(root     ? &packedB
                          : divide ? &packedA
                                   : &one),
                x1 = Read(root ? &zero : &packedB), x2 = Read(root ? &one : &zero),
                x3 = Read(root ? &half : &one);
    SimdOperandGroup g;
    g.destination = &result;
    g.secondDestination = &flagTo;
    g.sources[0] = &x0;
    g.sources[1] = &x1;
    g.sources[2] = &x2;
    g.sources[3] = &x3;
    if (c.Ok()) EmitSimdPairOp(this, root ? 707 : 706, record, g);
    if (c.Ok() && (negate || saturate)) {
        Destination self;
        self.Init(&w, mask, saturate);
        SimdOperand read = Read(&w, 0xE4, negate ? kNegate : 0);
        EmitSimd64UnaryOp(this, 577, &self, &read);
    }
    UnpackInto(this, &c, &d, w, &view, mask);
    if (replicated && c.Ok()) {
        SimdOperand to = Masked(&d, 0xC), from = Read(&d, kPairXYXY);
        EmitSimdMove(this, &to, nullptr, &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    flag.ReleaseSlot();
    for (SimdValue* x : {&view, &w, &half, &one, &zero, &packedB, &packedA, &d, &b, &a})
        x->ReleaseSlot();
    c.End();
    return c.status;
}
