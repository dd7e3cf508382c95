// Family-9 Vec4 operations: the register-operation emitters that build IR on
// registers named by IL-format words, the inline lowerings of the family-9
// dispatcher, IL 11, 115, 257, 309/310 and the program-entry operation.
#include <cstring>
#include <functional>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_kind8_variant.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/surface_read_instruction.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

// An IL-format word naming IR register reg: register type 1 and the other
// fields of the IL default source (sources) or destination (destinations).
ILOperand SourceWord(uint32_t reg, uint8_t swizzle = kIdentitySwizzle) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, reg), kILRegTemporary), swizzle);
}
ILOperand DestinationWord(uint32_t reg, uint32_t mask = 0xF) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, reg), kILRegTemporary),
                           mask);
}

// The absent source: the IL default source, recognised by its hash.
bool Absent(ILOperand w) {
    return ILOperandHashSource(w) == ILOperandHashSource(kILDefaultSource);
}

void CopySource(IROperand& o, ILOperand w) {
    v4::Src(o, ILOperandIndex(w), v4::Swizzle(w), v4::Negate(w), v4::Absolute(w));
}
void CopySourceOrImmediate(IROperand& o, ILOperand w, uint32_t immediate) {
    if (Absent(w))
        v4::Imm(o, immediate);
    else
        CopySource(o, w);
}

}  // namespace

// ---- Register-operation emitters ----

CompilerStatus Vec4InstructionTranslator9::SetImmediateSource(IRInstruction* i, uint32_t index,
                                                              uint32_t value) {
    v4::Imm(i->Source(index), value);
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::EmitRegisterOp(IRInstructionStream* s, uint32_t op,
                                                          ILOperand destination, ILOperand source0,
                                                          ILOperand source1, uint32_t immediate) {
    IRInstruction* i = nullptr;
    V4_TRY(NewKind8(s, op, 1, false, &i));
    switch (op) {
        case 118:
            v4::Imm(i->Source(0), immediate);
            break;
        case 121:
        case 122:
        case 123:
        case 124:
        case 125:
        case 126:
        case 127:
        case 128:
        case 131:
        case 138:
        case 232:
            CopySourceOrImmediate(i->Source(0), source0, immediate);
            break;
        case 152:
        case 154:
        case 159:
        case 160:
        case 162:
        case 163:
        case 164:
        case 166:
        case 168:
        case 188:
        case 191:
            CopySourceOrImmediate(i->Source(0), source0, immediate);
            CopySourceOrImmediate(i->Source(1), source1, immediate);
            break;
        case 181:
            CopySource(i->Source(0), source0);
            v4::Imm(i->Source(1), immediate);
            CopySource(i->Source(2), source1);
            break;
        case 183:
            CopySource(i->Source(0), source0);
            v4::Imm(i->Source(1), immediate);
            v4::Src(i->ExtraSource(0), ILOperandIndex(source1), v4::Swizzle(source1));
            break;
        default:
            // Outside the table there is nothing to fill: nothing is built.
            ReleaseInstructionReference(&i);
            return kStatusFailed;
    }
    // The channel byte is the write mask, the full one included: the
    // encoders write the channels it names and no others.
    v4::Dst(i->Destination(0), ILOperandIndex(destination), ILOperandWriteMask(destination),
            v4::Saturate(destination));
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::EmitRegisterOpNoSources(IRInstructionStream* s,
                                                                   uint32_t op,
                                                                   ILOperand destination,
                                                                   uint32_t immediate) {
    return EmitRegisterOp(s, op, destination, kILDefaultSource, kILDefaultSource, immediate);
}

CompilerStatus Vec4InstructionTranslator9::EmitRegisterOpOneSource(IRInstructionStream* s,
                                                                   uint32_t op,
                                                                   ILOperand destination,
                                                                   ILOperand source0,
                                                                   uint32_t immediate) {
    return EmitRegisterOp(s, op, destination, source0, kILDefaultSource, immediate);
}

CompilerStatus Vec4InstructionTranslator9::EmitRegisterOpTwoSources(
    IRInstructionStream* s, uint32_t op, ILOperand destination, ILOperand source0,
    uint32_t immediate, ILOperand source1) {
    return EmitRegisterOp(s, op, destination, source0, source1, immediate);
}

CompilerStatus Vec4InstructionTranslator9::EmitImmediateMove(IRInstructionStream* s,
                                                             ILOperand destination,
                                                             uint32_t immediate) {
    return EmitRegisterOp(s, 118, destination, kILDefaultSource, kILDefaultSource, immediate);
}

CompilerStatus Vec4InstructionTranslator9::EmitDoubleOp(IRInstructionStream* s, uint32_t op,
                                                        ILOperand destination, ILOperand source0,
                                                        ILOperand source1, ILOperand source2) {
    uint32_t count;
    switch (op) {
        case 214:
        case 225:
        case 226:
        case 227:
        case 228:
        case 229:
        case 230:
            count = 1;
            break;
        case 216:
        case 217:
        case 221:
        case 222:
        case 224:
            count = 2;
            break;
        case 215:
        case 218:
            count = 3;
            break;
        default:
            return kStatusFailed;
    }
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind8VariantInstruction(s->arena, op, Width(), 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const ILOperand words[3] = {source0, source1, source2};
    for (uint32_t k = 0; k < count; ++k) CopySource(i->Source(k), words[k]);
    if (op == 215) v4::Dst(i->ExtraDestination(0), Flag(0));
    if (op == 224) v4::Src(i->ExtraSource(0), Flag(0));
    v4::Dst(i->Destination(0), ILOperandIndex(destination), ILOperandWriteMask(destination),
            v4::Saturate(destination));
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::EmitCompare223(IRInstructionStream* s,
                                                          uint32_t condition, ILOperand source0,
                                                          ILOperand source1) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind9VariantInstruction(s->arena, 223, Width(), 1, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    CopySource(i->Source(0), source0);
    CopySource(i->Source(1), source1);
    static_cast<Kind9Instruction*>(i)->SetModeIfSet(condition);
    v4::Dst(i->ExtraDestination(0), Flag(0));
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::EmitCompareWithImmediate(IRInstructionStream* s,
                                                                    uint32_t op, uint32_t condition,
                                                                    ILOperand flag,
                                                                    ILOperand source,
                                                                    uint32_t immediate) {
    IRInstruction* i = nullptr;
    V4_TRY(NewKind9(s, op, false, condition, &i));
    v4::Dst(i->ExtraDestination(0), ILOperandIndex(flag), ILOperandWriteMask(flag));
    CopySource(i->Source(0), source);
    v4::Imm(i->Source(1), immediate);
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::EmitCompareImmediateAndIf(uint32_t op,
                                                                     uint32_t condition,
                                                                     uint8_t channel, uint32_t reg,
                                                                     uint32_t immediate,
                                                                     IRInstructionStream* s) {
    IRInstruction* i = nullptr;
    V4_TRY(NewKind9(s, op, false, condition, &i));
    v4::Dst(i->ExtraDestination(0), Flag(0));
    v4::Src(i->Source(0), reg, channel);
    v4::Imm(i->Source(1), immediate);
    V4_TRY(AppendTo(s, i));
    return EmitIf(channel, 0, s);
}

CompilerStatus Vec4InstructionTranslator9::EmitCompare158AndIf(uint32_t condition, uint8_t channel,
                                                               uint32_t reg, uint32_t immediate,
                                                               IRInstructionStream* s) {
    return EmitCompareImmediateAndIf(158, condition, channel, reg, immediate, s);
}

CompilerStatus Vec4InstructionTranslator9::EmitCompare157AndIf(uint32_t condition, uint8_t channel,
                                                               uint32_t reg, uint32_t immediate,
                                                               IRInstructionStream* s) {
    return EmitCompareImmediateAndIf(157, condition, channel, reg, immediate, s);
}

CompilerStatus Vec4InstructionTranslator9::EmitFloatPairConstant(IRInstructionStream* s,
                                                                 ILOperand destination,
                                                                 uint32_t low, uint32_t high) {
    const uint32_t words[4] = {low, high, low, high};
    float values[4];
    std::memcpy(values, words, sizeof(values));
    uint32_t packed = 0;
    const uint32_t mask = ILOperandWriteMask(destination);
    const uint32_t reg = ILOperandIndex(destination);
    IRInstruction* i = nullptr;
    if (PackVectorFloatImmediate(&packed, values)) {
        V4_TRY(NewKind8(s, 119, 1, false, &i));
        v4::Dst(i->Destination(0), reg, mask);
        v4::Imm(i->Source(0), packed);
        return AppendTo(s, i);
    }
    V4_TRY(NewKind8(s, 118, 1, false, &i));
    v4::Dst(i->Destination(0), reg, mask & 5);
    v4::Imm(i->Source(0), low);
    V4_TRY(AppendTo(s, i));
    V4_TRY(NewKind8(s, 118, 1, false, &i));
    v4::Dst(i->Destination(0), reg, mask & 0xA);
    v4::Imm(i->Source(0), high);
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::EmitDoubleExponentSplit(IRInstructionStream* s,
                                                                   ILOperand a, ILOperand b,
                                                                   ILOperand c) {
    const uint32_t m = ILOperandWriteMask(a);
    const uint32_t my = m & 0xA;
    const uint32_t t = Addr(0);
    const ILOperand tDst = DestinationWord(t, m);
    const ILOperand tSrc = SourceWord(t);
    const uint32_t ra = ILOperandIndex(a), rb = ILOperandIndex(b);
    V4_TRY(EmitFloatPairConstant(s, tDst, 0, 0x00100000));
    V4_TRY(EmitCompare223(s, 4, ILWithBit(c, kILSrcAbsolute, true), tSrc));
    V4_TRY(EmitFloatPairConstant(s, tDst, 0, 0x43300000));
    V4_TRY(EmitDoubleOp(s, 217, tDst, tSrc, c, kILDefaultSource));
    V4_TRY(EmitDoubleOp(s, 224, a, tSrc, c, kILDefaultSource));
    V4_TRY(EmitRegisterOp(s, 159, b, SourceWord(ra), kILDefaultSource, 0x7FF00000));
    V4_TRY(EmitRegisterOp(s, 163, b, SourceWord(rb), kILDefaultSource, 20));
    V4_TRY(EmitRegisterOp(s, 168, DestinationWord(t, my), SourceWord(rb), kILDefaultSource,
                          0xFFFFFFCC));
    V4_TRY(EmitDoubleOp(s, 224, b, tSrc, SourceWord(rb), kILDefaultSource));
    V4_TRY(EmitRegisterOp(s, 159, DestinationWord(ra, my), SourceWord(ra), kILDefaultSource,
                          0x000FFFFF));
    return EmitRegisterOp(s, 160, DestinationWord(ra, my), SourceWord(ra), kILDefaultSource,
                          0x3FF00000);
}

// ---- Inline lowerings ----

CompilerStatus Vec4InstructionTranslator9::TranslateComponentwiseOp(const ILInstruction* il,
                                                                    IRInstructionStream* s,
                                                                    uint32_t op, uint32_t count) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    for (uint32_t k = 0; k < count; ++k) {
        V4_TRY(LoadSourceOperand(0, il, k, mask, s));
        if (mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, s));
    }
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind8VariantInstruction(s->arena, op, Width(), 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t k = 0; k < count; ++k) v4::SrcIL(i->Source(k), Stg(k), il->GetSource(k));
    v4::DstIL(i->Destination(0), Res(0), dst);
    V4_TRY(Put(s, i, v4::ControlBits(il)));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode10(const ILInstruction* il,
                                                             IRInstructionStream* s, uint32_t op) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    for (uint32_t k = 0; k < 3; ++k) {
        V4_TRY(LoadSourceOperand(0, il, k, mask, s));
        if (mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, s));
    }
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind8VariantInstruction(s->arena, op, Width(), 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t k = 0; k < 3; ++k) v4::SrcIL(i->Source(k), Stg(k), il->GetSource(k));
    v4::DstIL(i->Destination(0), Res(0), dst);
    if (i->extraDestinationCount != 0) v4::Dst(i->ExtraDestination(0), Flag(0));
    V4_TRY(AppendTo(s, i));
    return StoreDestination(0, il, 0, s, 0xF);
}

namespace {

// Each result component spans two channels: the first two enabled
// components of the mask become xy and zw.
uint8_t WidenedMask(uint8_t mask) {
    uint8_t out = 0;
    uint32_t seen = 0;
    for (uint32_t c = 0; c < 4 && seen < 2; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        out |= seen == 0 ? 0x3 : 0xC;
        ++seen;
    }
    return out;
}

// The source channels a double compare reads: a result in x (or z) is the
// compare of double 0 (channels x-y), a result in y (or w) that of double 1
// (channels z-w).
uint8_t CompareSourceMask(uint8_t mask) {
    uint8_t out = 0;
    if (mask & 0x5) out |= 0x3;
    if (mask & 0xA) out |= 0xC;
    return out;
}

}  // namespace

CompilerStatus Vec4InstructionTranslator9::TranslateWideningOp(const ILInstruction* il,
                                                               IRInstructionStream* s,
                                                               uint32_t op) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    V4_TRY(LoadSourceOperand(0, il, 0, WidenedMask(mask), s));
    if (mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, s));
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind8VariantInstruction(s->arena, op, Width(), 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::SrcIL(i->Source(0), Stg(0), il->GetSource(0));
    v4::DstIL(i->Destination(0), Res(0), dst);
    V4_TRY(Put(s, i, v4::ControlBits(il)));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode223(const ILInstruction* il,
                                                              IRInstructionStream* s, uint32_t op) {
    const uint32_t kind = v4::CompareKind(il);
    if (kind < 1 || kind > 6) return kStatusFailed;
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    for (uint32_t k = 0; k < 2; ++k) {
        V4_TRY(LoadSourceOperand(0, il, k, CompareSourceMask(mask), s));
        if (mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, s));
    }
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind9VariantInstruction(s->arena, op, Width(), 1, 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->channelGroup = 0;
    v4::SrcIL(i->Source(0), Stg(0), il->GetSource(0));
    v4::SrcIL(i->Source(1), Stg(1), il->GetSource(1));
    v4::Dst(i->Destination(0), Res(0), mask);
    v4::Dst(i->ExtraDestination(0), Flag(0));
    static_cast<Kind9Instruction*>(i)->SetModeIfSet(kind);
    V4_TRY(Put(s, i, v4::ControlBits(il)));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode110(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    const bool p = v4::Predicated(il);
    const ILOperand dst = il->GetDestination(0);
    const ILOperand s0 = il->GetSource(0), s1 = il->GetSource(1), s2 = il->GetSource(2);
    const uint8_t mask = v4::WriteMask(dst);
    for (uint32_t k = 0; k < 3; ++k) V4_TRY(LoadSourceOperand(0, il, k, mask, s));
    if (p || mask != 0xF) {
        V4_TRY(LoadDestinationValue(0, il, 0, s));
        if (p) V4_TRY(LoadInstructionPredicate(0, il, 0, s));
    }
    const uint32_t a0 = Addr(0), a1 = Addr(1), r = Res(0);
    IRInstruction* i = nullptr;
    auto make = [&](uint32_t op, uint32_t regs) -> CompilerStatus {
        V4_TRY(NewKind8(s, op, regs, p, &i));
        if (p) Predicate(i, il);
        return kStatusOk;
    };
    // Fields of width 0 give 0; otherwise the field of source 2 at the offset.
    V4_TRY(make(159, 1));
    v4::Dst(i->Destination(0), a0);
    v4::Src(i->Source(0), Stg(0), v4::Swizzle(s0));
    v4::Imm(i->Source(1), 31);
    V4_TRY(AppendTo(s, i));
    V4_TRY(EmitCompare158AndIf(2, kIdentitySwizzle, a0, 0, s));
    V4_TRY(make(118, Rows()));
    v4::Dst(i->Destination(0), r);
    v4::Imm(i->Source(0), 0);
    V4_TRY(AppendTo(s, i));
    V4_TRY(EmitElse(s));
    V4_TRY(make(159, 1));
    v4::Dst(i->Destination(0), a1);
    v4::Src(i->Source(0), Stg(1), v4::Swizzle(s1));
    v4::Imm(i->Source(1), 31);
    V4_TRY(AppendTo(s, i));
    V4_TRY(make(168, Rows()));
    v4::Dst(i->Destination(0), r);
    v4::Src(i->Source(0), a0, kIdentitySwizzle, v4::Negate(s0), v4::Absolute(s0));
    v4::Src(i->Source(1), a1, kIdentitySwizzle, v4::Negate(s1), v4::Absolute(s1));
    V4_TRY(AppendTo(s, i));
    V4_TRY(EmitCompare158AndIf(4, kIdentitySwizzle, r, 32, s));
    V4_TRY(make(168, 1));
    v4::Dst(i->Destination(0), r);
    v4::Src(i->Source(0), r, kIdentitySwizzle, true);
    v4::Imm(i->Source(1), 32);
    V4_TRY(AppendTo(s, i));
    V4_TRY(make(162, 1));
    v4::Dst(i->Destination(0), r);
    v4::Src(i->Source(0), Stg(2), v4::Swizzle(s2));
    v4::Src(i->Source(1), r);
    V4_TRY(AppendTo(s, i));
    V4_TRY(make(168, 1));
    v4::Dst(i->Destination(0), a1);
    v4::Src(i->Source(0), a0, kIdentitySwizzle, true);
    v4::Imm(i->Source(1), 32);
    V4_TRY(AppendTo(s, i));
    V4_TRY(make(237, 1));
    v4::DstIL(i->Destination(0), r, dst);
    v4::Src(i->Source(0), r);
    v4::Src(i->Source(1), a1);
    V4_TRY(AppendTo(s, i));
    V4_TRY(EmitElse(s));
    V4_TRY(make(237, 1));
    v4::DstIL(i->Destination(0), r, dst);
    v4::SrcIL(i->Source(0), Stg(2), s2);
    v4::Src(i->Source(1), a1, kIdentitySwizzle, v4::Negate(s1), v4::Absolute(s1));
    V4_TRY(AppendTo(s, i));
    V4_TRY(EmitEndIf(s));
    V4_TRY(EmitEndIf(s));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode359(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    V4_TRY(LoadSourcesAndDestination(il, 3, mask, s));
    const uint32_t a0 = Addr(0), a1 = Addr(1), r = Res(0);
    const ILOperand sa0 = SourceWord(a0, static_cast<uint8_t>(ILOperandSwizzle(kILDefaultSource)));
    const ILOperand sa1 = SourceWord(a1);
    const ILOperand sr = SourceWord(r);
    const ILOperand da0 = DestinationWord(a0, mask), da1 = DestinationWord(a1, mask);
    const ILOperand dr = DestinationWord(r, mask);
    const ILOperand s0 = SourceWord(Stg(0), v4::Swizzle(il->GetSource(0)));
    const ILOperand s1 = SourceWord(Stg(1), v4::Swizzle(il->GetSource(1)));
    const ILOperand s2 = SourceWord(Stg(2), v4::Swizzle(il->GetSource(2)));
    for (uint32_t k = 0; k < 4; ++k) {
        V4_TRY(EmitRegisterOp(s, 159, da0, k == 0 ? s0 : sa0, kILDefaultSource, 255));
        V4_TRY(EmitRegisterOp(s, 159, da1, k == 0 ? s1 : sa1, kILDefaultSource, 255));
        IRInstruction* c = nullptr;
        V4_TRY(NewKind9(s, 157, false, 5, &c));
        v4::Src(c->Source(0), a0);
        v4::Imm(c->Source(1), 0);
        v4::Dst(c->ExtraDestination(0), Flag(0));
        V4_TRY(AppendTo(s, c));
        IRInstruction* sel = nullptr;
        V4_TRY(NewKind8(s, 183, Rows(), false, &sel));
        v4::Dst(sel->Destination(0), a1, mask);
        v4::Src(sel->Source(0), a1);
        v4::Imm(sel->Source(1), 0);
        v4::Src(sel->ExtraSource(0), Flag(0));
        V4_TRY(AppendTo(s, sel));
        V4_TRY(EmitRegisterOp(s, 168, da1, sa0, ILWithBit(sa1, kILSrcNegate, true), 0));
        V4_TRY(
            EmitRegisterOp(s, 168, dr, k == 0 ? s2 : sr, ILWithBit(sa1, kILSrcAbsolute, true), 0));
        if (k < 3) {
            V4_TRY(EmitRegisterOp(s, 163, da0, s0, kILDefaultSource, 8 * (k + 1)));
            V4_TRY(EmitRegisterOp(s, 163, da1, s1, kILDefaultSource, 8 * (k + 1)));
        }
    }
    return StoreDestination(0, il, 0, s, 0xF);
}

// ---- Family-9 IL operations ----

CompilerStatus Vec4InstructionTranslator9::LoadSourcesAndDestination(const ILInstruction* il,
                                                                     uint32_t count, uint8_t mask,
                                                                     IRInstructionStream* s) {
    for (uint32_t k = 0; k < count; ++k) V4_TRY(LoadSourceOperand(0, il, k, mask, s));
    if (mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, s));
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode11(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    const ILOperand d0 = il->GetDestination(0), d1 = il->GetDestination(1);
    for (uint32_t k = 0; k < 3; ++k) V4_TRY(LoadSourceOperand(0, il, k, v4::WriteMask(d0), s));
    for (uint32_t d = 0; d < 2; ++d)
        if (v4::WriteMask(d == 0 ? d0 : d1) != 0xF) V4_TRY(LoadDestinationValue(0, il, d, s));
    IRInstruction* i = nullptr;
    V4_TRY(NewKind9(s, 157, false, 5, &i));
    v4::Dst(i->ExtraDestination(0), Flag(0));
    v4::Src(i->Source(0), Stg(0), v4::Swizzle(il->GetSource(0)));
    v4::Imm(i->Source(1), 0);
    V4_TRY(AppendTo(s, i));
    for (uint32_t d = 0; d < 2; ++d) {
        V4_TRY(NewKind8(s, 183, 1, false, &i));
        v4::Dst(i->Destination(0), d == 0 ? Addr(0) : Res(1), v4::WriteMask(d == 0 ? d0 : d1));
        const uint32_t first = d == 0 ? 2 : 1, second = d == 0 ? 1 : 2;
        v4::Src(i->Source(0), Stg(first), v4::Swizzle(il->GetSource(first)));
        v4::Src(i->Source(1), Stg(second), v4::Swizzle(il->GetSource(second)));
        v4::Src(i->ExtraSource(0), Flag(0));
        V4_TRY(AppendTo(s, i));
    }
    V4_TRY(NewKind8(s, 132, 1, false, &i));
    v4::Dst(i->Destination(0), Res(0), v4::WriteMask(d0));
    v4::Src(i->Source(0), Addr(0));
    V4_TRY(AppendTo(s, i));
    V4_TRY(StoreDestination(0, il, 0, s, 0xF));
    return StoreDestination(0, il, 1, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode115(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    V4_TRY(LoadSourcesAndDestination(il, 4, mask, s));
    IRInstruction* i = nullptr;
    V4_TRY(NewKind8(s, 242, 1, false, &i));
    v4::Dst(i->Destination(0), Res(0), mask);
    for (uint32_t k = 0; k < 4; ++k) v4::Src(i->Source(k), Stg(k), v4::Swizzle(il->GetSource(k)));
    V4_TRY(AppendTo(s, i));
    return StoreDestination(0, il, 0, s, mask);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode255(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    // The layout's mode word chooses the component that holds the index.
    uint8_t mask = 0, swizzle = kIdentitySwizzle;
    switch (Names().vec4.tableJumpMode) {
        case 0:
            mask = 1;
            swizzle = 0x00;
            break;
        case 1:
            mask = 2;
            swizzle = 0x55;
            break;
        case 2:
            mask = 4;
            swizzle = 0xAA;
            break;
        default:
            break;
    }
    V4_TRY(LoadSourceOperand(kInstructionAllChannels, il, 0, mask, s));
    const uint32_t table = il->TargetNumber();
    const uint32_t n = il->GetSourceLiteral(1, 0);
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status = CreateKind4Instruction(s->arena, 86, Width(), 1, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    IRInstruction* held = i;
    i->flags |= kInstructionAllChannels;
    v4::Src(i->Source(0), Stg(0), swizzle);
    v4::Imm(i->Source(1), table);
    v4::Imm(i->Source(2), n);
    // The jump table is the declaration of register `table`: rows of s
    // words (s its element size). The literal n selects a row and never
    // reaches past the last one.
    BackEndProgram* program = GetProgram();
    ILRangeTable* declarations = program != nullptr ? program->GetRangeTable() : nullptr;
    ILRangeEntry entry{};
    if (declarations == nullptr || !declarations->Contains(table) ||
        !declarations->GetEntry48(table, &entry) || entry.matrix == nullptr) {
        ReleaseInstructionReference(&held);
        return kStatusFailed;
    }
    const uint64_t rows = entry.rowCount;
    const uint64_t offset = uint64_t{n} * entry.elementCount;
    if (n >= rows || offset >= rows * entry.elementCount || offset > UINT32_MAX) {
        ReleaseInstructionReference(&held);
        return kStatusFailed;
    }
    const CompilerStatus target = i->SetBranchTarget(entry.elementCount, entry.matrix + offset);
    if (!StatusSucceeded(target)) {
        ReleaseInstructionReference(&held);
        return target & ~1u;
    }
    V4_TRY(AppendTo(s, i));
    uint32_t label = 0;
    V4_TRY(AllocateLabel(&label));
    return EmitLabel(label, s);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode257(const ILInstruction*,
                                                              IRInstructionStream* s) {
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 87, Width(), Rows(), 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    // The two-target branch keeps its destination on family 10 only.
    if (CoreFamily() != 10 && i->destinationCount != 0) {
        i->Destination(0).registerCount = 0;
        --i->destinationCount;
    }
    i->channelGroup = 0;
    v4::Imm(i->Source(0), 0);
    return Put(s, i, kInstructionAllChannels);
}

CompilerStatus Vec4InstructionTranslator9::TranslateResourceRead(
    const ILInstruction* il, IRInstructionStream* s, uint32_t joinOp, bool images,
    const std::function<CompilerStatus(uint32_t, ILOperand, bool, IRInstruction**)>& message) {
    const uint32_t op = v4::Opcode(il);
    if (op != 309 && op != 310) return kStatusFailed;
    const uint32_t b = op == 309 ? 1 : 2;
    const ILOperand resource = il->GetSource(b);
    const uint32_t type = ILOperandType(resource);
    if (type != kILRegTextureResource && (!images || type != 19)) return kStatusFailed;
    const bool relative = v4::Relative(resource);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const uint32_t regs = Rows();
    for (uint32_t k = 0; k < b; ++k) V4_TRY(LoadSourceOperand(0, il, k, 0xF, s));
    if (relative) V4_TRY(LoadSourceOperand(0, il, b, 0xF, s));
    if (mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, s));
    uint32_t rows[8];
    ResultRows(1, rows);
    if (regs > 1) V4_TRY(EmitGather(s, rows[0], rows, regs, 0, joinOp));
    IRInstruction* m = nullptr;
    V4_TRY(message(op, resource, relative, &m));
    if (m->destinationCount != 0) v4::Dst(m->Destination(0), rows[0]);
    for (uint32_t k = 0; k < b && k < m->sourceCount; ++k)
        v4::Src(m->Source(k), Stg(k), v4::Swizzle(il->GetSource(k)));
    if (relative && b < m->sourceCount) {
        IROperand& o = m->Source(b);
        v4::Src(o, Stg(b), v4::Swizzle(resource));
        o.flags |= kOperandReplicated;
        o.subRegister = 0;
    }
    V4_TRY(AppendTo(s, m));
    if (regs > 1) V4_TRY(EmitSplit(s, 50, rows[0], rows, regs, 0));
    V4_TRY(EmitResultMove(mask == 0xF && v4::Swizzle(resource) == kIdentitySwizzle, mask,
                          v4::Swizzle(resource), s));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::EmitResultMove(bool plain, uint8_t mask, uint8_t swizzle,
                                                          IRInstructionStream* s) {
    IRInstruction* x = nullptr;
    if (plain) {
        V4_TRY(NewKind0(s, 18, 1, &x));
        v4::Dst(x->Destination(0), Res(0));
        v4::Src(x->Source(0), Res(1));
    } else {
        V4_TRY(NewKind8(s, 132, 1, false, &x));
        v4::Dst(x->Destination(0), Res(0), mask);
        v4::Src(x->Source(0), Res(1), swizzle);
    }
    return AppendTo(s, x);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcodes309To310(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    return TranslateResourceRead(
        il, s, 47, false, [&](uint32_t op, ILOperand resource, bool relative, IRInstruction** out) {
            Kind12Instruction* m = nullptr;
            const CompilerStatus status = CreateKind12Instruction(
                s->arena, op == 309 ? 1015 : 1016, Width(), Rows(), relative ? 1 : 0, &m);
            if (!StatusSucceeded(status)) return status & ~1u;
            m->SetSurfaceIndex(ILOperandIndex(resource));
            *out = m;
            return status;
        });
}

namespace {

const uint32_t* ModeWords(BackEndProgram* program) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    return set != nullptr ? set->modeWords : nullptr;
}

}  // namespace

// IR 83 (mask of the mode words equal to 1) and IR 84 (equal to 2), each
// with control bit 5 and its mask as immediate; the family decides which
// words count (the family-9 form only the third, as 4).
CompilerStatus Vec4InstructionTranslator9::EmitEntryOps(BackEndProgram* program,
                                                        IRInstructionStream* s, uint32_t family) {
    const uint32_t* words = ModeWords(program);
    if (words == nullptr) return kStatusOk;
    for (uint32_t k = 1; k <= 2; ++k) {
        const uint32_t mask = ProgramModeMask(family, words, k, 4);
        if (mask == 0) continue;
        IRInstruction* i = nullptr;
        V4_TRY(NewKind0(s, k == 1 ? 83 : 84, 1, &i));
        if (i->sourceCount != 0) v4::Imm(i->Source(0), mask);
        V4_TRY(Put(s, i, kInstructionAllChannels));
    }
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::EmitProgramEntryOp(BackEndProgram* program,
                                                              IRInstructionStream* s) {
    return EmitEntryOps(program, s, 9);
}

CompilerStatus Vec4InstructionTranslator11::EmitProgramEntryOp(BackEndProgram* program,
                                                               IRInstructionStream* s) {
    return EmitEntryOps(program, s, 11);
}

CompilerStatus Vec4InstructionTranslator12::EmitProgramEntryOp(BackEndProgram* program,
                                                               IRInstructionStream* s) {
    return EmitEntryOps(program, s, 12);
}
