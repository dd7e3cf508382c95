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
        mask.InitScalarSingle(&c);
    }
    // The operand counts and forms a handler takes.
    void Require(bool holds) {
        if (!holds) c.Fail();
    }
    // Binds the resource of destination d: a constant index, or, for a
    // shader-chosen (relatively indexed) image, the index that the preload
    // reads from the first active lane into the first half's staging
    // register, which then serves every half. The message clamps such an
    // index to the binding table. A shader-chosen buffer is refused: its
    // messages take no index. True for a shader-chosen image.
    bool BindResource(const ILInstruction* il, uint32_t d = 0) {
        const ILOperand x = il->GetDestination(d);
        if (t->BindDestinationComponentInPlace(x, &resource, 0)) return false;
        if (ILOperandType(x) != 19 || !ILBit(x, kILDstRelative) ||
            (ILOperandWriteMask(x) & 1) == 0) {
            c.Fail();
            return false;
        }
        static const uint8_t kNoControl = 0;
        c.SetStatus(t->LoadDestinationComponent(&kNoControl, il, d, 0, c.stream));
        ShareFirstHalf(t, &resource, t->DestinationStaging(d, 0, 0, 0));
        return true;
    }
    // Binds the resource read through source s into v (component 0, first
    // register): a constant index, or a shader-chosen image's index placed in
    // the first half's staging register for every half. A shader-chosen
    // resource of another type fails the context. True for a shader-chosen
    // image.
    static bool BindSourceResource(SimdInstructionTranslator9* t, SimdEmitContext* c,
                                   const ILInstruction* il, uint32_t s, SimdValue* v) {
        static const uint8_t kNoControl = 0;
        const ILOperand x = il->GetSource(s);
        const bool chosen = ILBit(x, kILSrcRelative);
        if (chosen && ILOperandType(x) != 19) c->Fail();
        t->BindSourceComponentFirstRegister(s, 0, v, false, &kNoControl);
        if (chosen) ShareFirstHalf(t, v, t->SourceStaging(s, 0, 0, 0));
        return chosen && ILOperandType(x) == 19;
    }
    static void ShareFirstHalf(SimdInstructionTranslator9* t, SimdValue* v, uint32_t reg) {
        for (uint32_t h = 0; h < v->GetHalfCount(); ++h) t->BindValueRegisterAt(v, h, 0, 0, reg);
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
