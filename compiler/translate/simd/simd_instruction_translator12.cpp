// The family-12 SIMD load of one texel selected by a sample index (IL 285)
// or by a sample index and a level (IL 286): the first message gives the
// value that the indexed texel load takes with the coordinates, the sample
// and the resource.
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_support.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;
constexpr uint32_t kTexelLoad = 285;
constexpr uint32_t kTexelLoadAtLevel = 286;
constexpr uint32_t kProgramFragment = 2;
constexpr uint32_t kRegisterTypeRowPair = 34;

}  // namespace

CompilerStatus SimdInstructionTranslator12::TranslateInstruction(uint32_t index,
                                                                 ILInstructionList* list,
                                                                 IRInstructionStream* stream) {
    ILInstruction* il = nullptr;
    if (list != nullptr && list->At(index, &il) && il != nullptr &&
        (il->Opcode() == kTexelLoad || il->Opcode() == kTexelLoadAtLevel))
        return TranslateOpcodes285To286(il, stream);
    return SimdInstructionTranslator11::TranslateInstruction(index, list, stream);
}

CompilerStatus SimdInstructionTranslator12::TranslateOpcodes285To286(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const bool saturate = ILBit(dst, kILDstSaturate);
    const ILOperand resource = il->GetSource(1);
    const uint8_t swizzle = static_cast<uint8_t>(ILOperandSwizzle(resource));
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    // The opcode table gives IL 286 no operand counts; IL 285 must have its
    // destination and three sources.
    if (op == kTexelLoad && (il->DestinationCount() != 1 || il->SourceCount() < 3)) c.Fail();
    SimdValue h, co, r, si, d, p, a, b;
    h.InitScalarShaped(&c, 1, 1);
    co.InitVec4(&c);
    r.InitScalarFlag(&c);
    si.InitScalar(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    a.InitVec4(&c);
    b.InitVec4(&c);
    BindValueRegister(&h, 0, MemoryHeaderRegister());
    BindSourceValue(0, &co, false, &kNoControl);
    BindSourceComponentFirstRegister(1, 0, &r, false, &kNoControl);
    BindSourceComponent(2, 3, &si, false, &kNoControl);
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SimdSampleDesc desc;
    RecordTexelLoadDimension(il, resource, GetTextureDimension(ILOperandIndex(resource)), &desc);
    desc.flagNibble = 0x3;
    SimdOperand coordinates = SourceOf(&co, il->GetSource(0)), unit = SourceOf(&r, resource),
                sample = SourceOf(&si, il->GetSource(2)), header = Read(&h);
    // IL 286 reads its level from w of the coordinates.
    SimdOperand level = Read(&co, 0xFF);
    SimdOperand* levelOperand = op == kTexelLoadAtLevel ? &level : nullptr;
    SimdOperand first = Masked(&a, 0xF);
    if (c.Ok())
        EmitSimdLoadMessage(this, op, &first, desc, &coordinates, &unit, levelOperand, &header);
    SimdOperand count = Read(&a);
    if (IsPredicated(il) || swizzle != kIdentitySwizzle || saturate) {
        // Through B, then moved with the resource's swizzle and the saturate.
        desc.flagNibble = 0xF;
        SimdOperand texel = Masked(&b, 0xF);
        if (c.Ok())
            EmitIndexedLoadMessage(this, op, &texel, desc, &sample, levelOperand, &count,
                                   &coordinates, &unit, &header);
        MoveFromTemporary(this, &c, &d, mask, saturate, &b, swizzle);
    } else {
        desc.flagNibble = mask;
        SimdOperand texel = Masked(&d, 0xF);
        if (c.Ok())
            EmitIndexedLoadMessage(this, op, &texel, desc, &sample, levelOperand, &count,
                                   &coordinates, &unit, &header);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&b, &a, &p, &d, &si, &r, &co, &h}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator12::StoreDestinationComponent(const uint8_t* control,
                                                                      const ILInstruction* il,
                                                                      uint32_t i, uint32_t c,
                                                                      uint32_t k,
                                                                      IRInstructionStream* s) {
    const ILOperand d = il->GetDestination(i);
    if (programType != kProgramFragment || ILOperandType(d) != kRegisterTypeRowPair ||
        registerLayout == nullptr)
        return SimdInstructionTranslator11::StoreDestinationComponent(control, il, i, c, k, s);
    const TranslatorRegisterNames::Fragment& f = registerLayout->names.fragment;
    // The format field (bits 45-46) on both operands; bit 47 marks the
    // destination.
    const uint8_t format = static_cast<uint8_t>(((d >> 45) & 3) << 6);
    const uint8_t marked = ILBit(d, 47) ? kOperandImmediate : 0;
    return PerHalf(18, control, s, [&](IRInstruction* x, uint32_t h) {
        const uint32_t row = h < 2 ? f.halfRow[h] : 2;
        v4::Dst(x->Destination(0), row < 2 ? LayoutChecked(f.discardMask[2 * row]) : 0);
        v4::Src(x->Source(0), i < 9 && c < 4 && h < 2 ? DestinationStaging(i, c, h, 0) : 0);
        x->Source(0).flags |= format;
        x->Destination(0).flags = static_cast<uint8_t>(x->Destination(0).flags | format | marked);
    });
}
