// The frame that the family-9 SIMD resource handlers (stores, atomics,
// buffer and image reads) share.
#pragma once

#include "compiler/il/il_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_value.h"

// The common frame of the resource message handlers: the resource value
// and, for fragment programs, the pixel-mask value that ends every
// message.
struct SimdInstructionTranslator9::ResourceMessage {
    SimdInstructionTranslator9* t;
    SimdEmitContext c;
    SimdValue resource, mask;
    bool fragment = false;

    ResourceMessage(SimdInstructionTranslator9* owner, const ILInstruction* il,
                    IRInstructionStream* s)
        : t(owner) {
        c.Begin(t->registerLayout, t, s, il);
        resource.InitScalarFlag(&c);
        mask.InitScalar(&c);
    }
    // The operand counts and forms a handler takes.
    void Require(bool holds) {
        if (!holds) c.Fail();
    }
    // Binds the resource of destination d in place: a constant index. A
    // shader-chosen (relatively indexed) resource is not taken.
    void BindResourceInPlace(const ILInstruction* il, uint32_t d = 0) {
        if (!t->BindDestinationComponentInPlace(il->GetDestination(d), &resource, 0)) c.Fail();
    }
    // Refreshes the pixel mask and binds each half's pixel-mask register.
    void BindPixelMask() {
        c.SetStatus(t->EmitFragmentInputLoop());
        fragment = t->programType == 2;  // fragment programs
        if (!fragment) return;
        const TranslatorRegisterNames::Fragment* f =
            t->registerLayout != nullptr ? &t->registerLayout->names.fragment : nullptr;
        for (uint32_t h = 0; h < mask.GetHalfCount(); ++h) {
            const uint32_t row = f != nullptr && h < 2 ? f->halfRow[h] : 2;
            t->BindValueRegisterAt(&mask, h, 0, 0,
                                   row < 2 ? t->LayoutChecked(f->rowPayloadHeader[row]) : 0);
        }
    }
    SimdOperand* MaskOperand(SimdOperand* o) {
        *o = simd_handler::Read(&mask);
        return fragment ? o : nullptr;
    }
    CompilerStatus Finish() {
        mask.ReleaseSlot();
        resource.ReleaseSlot();
        c.End();
        return c.status;
    }
};
