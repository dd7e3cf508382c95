// The family-9 SIMD load of one texel selected by a sample index (IL 285):
// a first sampler message gives the value the second message takes with
// the coordinates and the sample index.
#include "compiler/il/il_instruction.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateOpcode285(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool saturate = ILBit(dst, kILDstSaturate);
    const ILOperand texture = il->GetSource(1);
    const uint8_t swizzle = static_cast<uint8_t>(ILOperandSwizzle(texture));
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() < 3) c.Fail();
    SimdValue co, ti, si, hr, u, d, p, b;
    co.InitVec4(&c);
    ti.InitScalarSingle(&c);
    si.InitScalar(&c);
    hr.InitScalarShaped(&c, 1, 1);
    u.InitScalar(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    b.InitVec4(&c);
    BindSourceValue(0, &co, false, &kNoControl);
    BindSourceComponentFirstRegister(1, 0, &ti, false, &kNoControl);
    BindSourceComponent(2, 3, &si, false, &kNoControl);
    BindValueRegister(&hr, 0, MemoryHeaderRegister());
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SimdSampleDesc desc;
    desc.type = ILBit(texture, kILSrcRelative) ? il->GetExtraWord()
                                               : GetTextureDimension(ILOperandIndex(texture));
    const int32_t* offsets = il->Triple();
    const uint32_t used = desc.type == 6                     ? 3
                          : desc.type == 4 || desc.type == 5 ? 2
                          : desc.type == 2 || desc.type == 3 ? 1
                                                             : 0;
    uint32_t* words[3] = {&desc.wordA, &desc.wordB, &desc.wordC};
    for (uint32_t i = 0; i < used; ++i) *words[i] = static_cast<uint32_t>(offsets[i]);
    SimdOperand coordinates = SourceOf(&co, il->GetSource(0)), unit = SourceOf(&ti, texture),
                sample = SourceOf(&si, il->GetSource(2)), header = Read(&hr), level = Read(&u);
    // The first message's x.
    desc.flagNibble = 0x1;
    SimdOperand first = Masked(&b, 0xF);
    if (c.Ok()) EmitSimdLoadMessage(this, op, &first, desc, &coordinates, &unit, &level, &header);
    SimdOperand prepass = Read(&b);
    if (IsPredicated(il) || swizzle != kIdentitySwizzle || saturate) {
        // Through B, then moved with the texture's swizzle and the saturate.
        desc.flagNibble = 0xF;
        SimdOperand texel = Masked(&b, 0xF);
        if (c.Ok())
            EmitSimdMessageOpcode401(this, &texel, desc, &sample, &prepass, &coordinates, &unit,
                                     &header);
        Destination to;
        to.Init(&d, mask, saturate);
        SimdOperand from = Read(&b, swizzle);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
    } else {
        desc.flagNibble = mask;
        SimdOperand texel = Masked(&d, 0xF);
        if (c.Ok())
            EmitSimdMessageOpcode401(this, &texel, desc, &sample, &prepass, &coordinates, &unit,
                                     &header);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&b, &p, &d, &u, &hr, &si, &ti, &co}) v->ReleaseSlot();
    c.End();
    return c.status;
}
