// The family-9 SIMD fragment pixel mask: the per-half pixel-mask registers
// refreshed from the coverage and the mask source before a memory write,
// and the current half's mask as one bit per channel.
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

constexpr uint32_t kFragmentProgram = 2;
// Unmasked, no kind-16 word.
const uint8_t kUnmasked[2] = {0x20, 0};

// Element e of a one-register value, as a scalar.
SimdOperand Element(SimdValue* v, uint32_t e) {
    SimdOperand o = Read(v);
    o.modifiers |= 4;
    o.aux = e;
    return o;
}

}  // namespace

void SimdInstructionTranslator9::BindHalfRegisters(SimdValue* value, const uint32_t* byRow,
                                                   uint32_t registers, bool perRegister) {
    const TranslatorRegisterNames::Fragment* f =
        registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
    for (uint32_t h = 0; h < 2; ++h) {
        const uint32_t row = f != nullptr ? f->halfRow[h] : 2;
        for (uint32_t r = 0; r < registers; ++r) {
            const uint32_t reg = perRegister ? (h < 2 ? byRow[2 * h + r] : kTranslatorUnassigned)
                                 : row < 2   ? byRow[row]
                                             : kTranslatorUnassigned;
            BindValueRegisterAt(value, h, r, 0, LayoutChecked(reg));
        }
    }
}

CompilerStatus SimdInstructionTranslator9::EmitFragmentInputLoop() {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr) return kStatusOk;
    if (programType != kFragmentProgram || QueryProgramFlagC() == 0 || !c->Ok()) return c->status;
    const TranslatorRegisterNames::Fragment* f =
        registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
    if (f == nullptr) return c->status;
    SimdValue p, q, r, s, t, u;
    p.InitScalarShaped(c, 2, 1);
    q.InitScalarShaped(c, 2, 1);
    r.InitScalarShaped(c, 2, 2);
    s.InitScalarSingle(c);
    t.InitScalarShaped(c, 2, 1);
    u.InitScalarShaped(c, 2, 1);
    BindHalfRegisters(&p, f->pixelMaskRegisters, 1, false);
    BindHalfRegisters(&q, f->maskSourceRegisters, 1, false);
    uint32_t coverage[4];
    for (uint32_t k = 0; k < 4; ++k) coverage[k] = f->coverageRegisters[k];
    BindHalfRegisters(&r, coverage, 2, true);
    s.AssignRegisters();
    SimdCompareRecord equal;
    equal.modifier = kUnmasked[0];
    equal.condition = 2;
    equal.mask = 0x1;
    SimdOperand sDst = Masked(&s, 0x1), rSrc = Read(&r), one = ImmediateBits(1);
    EmitSimdCompare(this, 325, &sDst, &equal, &rSrc, &one);
    c->BeginHalfLoop(true);
    while (c->NextHalf()) {
        SimdOperand tDst = Masked(&t, 0x1), uDst = Masked(&u, 0x1), pDst = Masked(&p, 0x1),
                    sSrc = Read(&s), tSrc = Read(&t), uSrc = Read(&u), low = ImmediateBits(0xFFFF),
                    high = ImmediateBits(0xFFFF0000u), seven = ImmediateBits(7), qSrc = Read(&q),
                    maskWord = Element(&q, 7), first = Element(&t, 0);
        EmitSimdMoveOp(this, 21, &tDst, kUnmasked, &sSrc);
        EmitSimdBinaryOp(this, 334, &uDst, kUnmasked, &tSrc, &low);
        EmitSimdBinaryOp(this, 334, &tDst, kUnmasked, &maskWord, &high);
        EmitSimdBinaryOp(this, 336, &tDst, kUnmasked, &tSrc, &uSrc);
        EmitSimdOpcode627(this, &pDst, kUnmasked, &qSrc, &seven, &first);
        // One pass per half: with two registers per component the first
        // advance only steps to the second eight-channel group.
        c->AdvanceHalf();
        c->AdvanceHalf();
    }
    for (SimdValue* v : {&u, &t, &s, &r, &q, &p}) v->ReleaseSlot();
    return c->status;
}

void SimdInstructionTranslator9::EmitPixelMaskBits(SimdEmitContext* c, SimdOperand* destination) {
    const TranslatorRegisterNames::Fragment* f =
        registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
    SimdValue channel, bits, k;
    channel.InitScalar(c);
    bits.InitScalar(c);
    k.InitScalarShaped(c, 2, 1);
    if (f != nullptr) BindHalfRegisters(&k, f->pixelMaskRegisters, 1, false);
    uint32_t selector = 0;
    c->BeginHalfLoop(true);
    while (c->NextHalf()) {
        SimdOperand cDst = Masked(&channel, 0x1), bDst = Masked(&bits, 0x1), cSrc = Read(&channel),
                    bSrc = Read(&bits), word = Element(&k, 7),
                    byte = ImmediateBits(selector == 0 ? 0xFF : 0xFF00), eight = ImmediateBits(8),
                    one = ImmediateBits(1);
        EmitSimdOpcode26(this, &cDst, kUnmasked);
        EmitSimdBinaryOp(this, 334, &bDst, kUnmasked, &word, &byte);
        // Bit i of the mask is channel i (as the refresh above builds it):
        // the first eight-channel group reads bits 0-7, the second 8-15.
        if (selector == 1) EmitSimdBinaryOp(this, 339, &bDst, kUnmasked, &bSrc, &eight);
        EmitSimdBinaryOp(this, 339, &bDst, kUnmasked, &bSrc, &cSrc);
        EmitSimdBinaryOp(this, 334, &bDst, kUnmasked, &bSrc, &one);
        EmitSimdMoveOp(this, 22, destination, kUnmasked, &bSrc);
        c->AdvanceHalf();
        selector ^= 1;
    }
    for (SimdValue* v : {&k, &bits, &channel}) v->ReleaseSlot();
}
