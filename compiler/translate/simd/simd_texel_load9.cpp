// The family-9 SIMD load of one texel selected by a sample index (IL 285)
// and the texture size queries. The texel load:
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

namespace simd_handler {

void RecordTexelLoadDimension(const ILInstruction* il, ILOperand resource, uint32_t declared,
                              SimdSampleDesc* desc) {
    desc->type = ILBit(resource, kILSrcRelative) ? il->GetExtraWord() : declared;
    const int32_t* offsets = il->Triple();
    const uint32_t used = desc->type == 6                      ? 3
                          : desc->type == 4 || desc->type == 5 ? 2
                          : desc->type == 2 || desc->type == 3 ? 1
                                                               : 0;
    uint32_t* words[3] = {&desc->wordA, &desc->wordB, &desc->wordC};
    for (uint32_t i = 0; i < used; ++i) *words[i] = static_cast<uint32_t>(offsets[i]);
}

}  // namespace simd_handler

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
    RecordTexelLoadDimension(il, texture, GetTextureDimension(ILOperandIndex(texture)), &desc);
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

// ---- Texture size queries ----

namespace {

// The size components that hold a spatial extent; 0 for an unknown
// dimension.
uint8_t SpatialComponents(uint32_t dimension) {
    switch (dimension) {
        case 2:
        case 3:
            return 0x1;
        case 4:
        case 5:
        case 7:
        case 8:
            return 0x3;
        case 6:
            return 0x7;
        default:
            return 0;
    }
}

// The size component the query leaves 0: y of 1D, z of 2D and cube.
uint8_t ForcedZero(uint32_t dimension) {
    return dimension == 2 ? 0x2 : dimension == 4 || dimension == 7 ? 0x4 : 0;
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes279To281(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const bool known = (op >= 279 && op <= 281) || op == 289;
    if (!known || il->DestinationCount() != 1) c.Fail();
    const uint32_t slot = op == 289 ? 0 : 1;
    const ILOperand resource = il->GetSource(slot);
    const uint8_t swizzle = op == 289 ? 0x00 : static_cast<uint8_t>(ILOperandSwizzle(resource));
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    SimdValue lod, ti, hr, d, t;
    lod.InitScalar(&c);
    ti.InitScalarFlag(&c);
    hr.InitScalarShaped(&c, 1, 1);
    d.InitVec4(&c);
    t.InitVec4(&c);
    if (op == 289) {
        SimdOperand to = Masked(&lod, 0x1), zero = ImmediateBits(0);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &to, nullptr, &zero);
    } else if (known) {
        BindSourceComponent(0, 0, &lod, false, &kNoControl);
    }
    if (known) BindSourceComponentFirstRegister(slot, 0, &ti, false, &kNoControl);
    BindValueRegister(&hr, 0, MemoryHeaderRegister());
    BindDestinationValue(0, &d, nullptr, false, &kNoControl);
    const uint32_t unit = ILOperandIndex(resource);
    const uint32_t type = ILOperandType(resource);
    SimdSampleDesc desc;
    desc.type = ILBit(resource, kILSrcRelative) ? il->GetExtraWord()
                : type == 19                    ? GetImageKind(unit)
                                                : GetTextureDimension(unit);
    desc.responseByte = type == 19 ? 1 : 0;
    desc.flagNibble = 0xF;
    SimdOperand level = Read(&lod), index = Read(&ti), header = Read(&hr);
    const uint8_t forced = ForcedZero(desc.type);
    SimdOperand zero = ImmediateBits(0);
    if (op == 280 && swizzle == 0xE4) {
        desc.flagNibble = mask;
        SimdOperand to = Masked(&d, 0xF);
        if (c.Ok()) EmitSimdMessageOpcode399(this, &to, desc, &level, &index, &header);
        SimdOperand cleared = Masked(&d, static_cast<uint8_t>(forced & mask));
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &cleared, nullptr, &zero);
    } else {
        SimdOperand raw = Masked(&t, 0xF);
        if (c.Ok()) EmitSimdMessageOpcode399(this, &raw, desc, &level, &index, &header);
        SimdOperand cleared = Masked(&t, op == 289 ? 0 : forced);
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &cleared, nullptr, &zero);
        SimdOperand to = Masked(&d, mask), from = Read(&t, swizzle);
        if (op == 280 || op == 289) {
            if (c.Ok()) EmitSimdMove(this, &to, nullptr, &from);
        } else if (c.Ok()) {
            EmitSimdUnaryOp(this, 258, &to, nullptr, &from);
        }
        if (op == 281) {
            const uint8_t spatial = SpatialComponents(desc.type);
            if (spatial == 0) c.Fail();
            uint8_t inverted = 0;
            for (uint32_t k = 0; k < 4; ++k)
                if (((spatial >> ((swizzle >> (2 * k)) & 3)) & 1) != 0)
                    inverted = static_cast<uint8_t>(inverted | (1u << k));
            SimdOperand reciprocal = Masked(&d, static_cast<uint8_t>(inverted & mask)),
                        size = Read(&d);
            if (c.Ok()) EmitSimdUnaryOp(this, 311, &reciprocal, nullptr, &size);
        }
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&t, &d, &hr, &ti, &lod}) v->ReleaseSlot();
    c.End();
    return c.status;
}
