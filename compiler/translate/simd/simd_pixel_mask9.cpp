// The family-9 SIMD fragment pixel mask: the current half's mask (the
// per-half pixel-mask registers the refresh before a memory write builds)
// as one bit per channel.
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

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

void SimdInstructionTranslator9::EmitPixelMaskBits(SimdEmitContext* c, SimdOperand* destination) {
    const TranslatorRegisterNames::Fragment* f =
        registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
    SimdValue channel, bits, k;
    channel.InitScalar(c);
    bits.InitScalar(c);
    k.InitScalarShaped(c, 2, 1);
    if (f != nullptr) BindHalfRegisters(&k, f->rowPayloadHeader, 1, false);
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
