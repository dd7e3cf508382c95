// Vec4 arithmetic lowerings: one-source operations, two-source operations
// and compares, the single-instruction operations, compare-and-select
// sequences, dot and cross products, normalize and the two-result
// operations. Each loads its sources into staging registers, computes into
// the result staging register of destination 0 and stores it back.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

struct OpcodePair {
    uint32_t il;
    uint32_t ir;
};

uint32_t Lookup(const OpcodePair* table, uint32_t count, uint32_t il) {
    for (uint32_t k = 0; k < count; ++k)
        if (table[k].il == il) return table[k].ir;
    return 0;
}

constexpr OpcodePair kUnaryOpcodes[] = {
    {1, 132},   {2, 131},   {3, 133},   {26, 136},  {77, 231},  {78, 231},  {81, 232},
    {88, 131},  {98, 233},  {99, 234},  {100, 235}, {113, 240}, {114, 241},
    {144, 120}, {145, 129}, {150, 121}, {159, 130}, {210, 148},
};

constexpr OpcodePair kBinaryOpcodes[] = {
    {12, 165},  {38, 166},  {82, 168},  {107, 236}, {108, 237}, {209, 159}, {211, 160},
    {212, 161}, {213, 162}, {214, 163}, {215, 164}, {216, 155}, {217, 157}, {220, 158},
};

constexpr OpcodePair kMultiplyAddOpcodes[] = {
    {35, 180}, {84, 181}, {92, 182}, {109, 238}, {110, 239},
};

constexpr OpcodePair kRoundingOpcodes[] = {{44, 142}, {45, 141}, {46, 144}, {47, 143}};

constexpr OpcodePair kMinMaxOpcodes[] = {
    {36, 187}, {37, 190}, {85, 188}, {86, 191}, {93, 189}, {94, 192},
};

template <size_t N>
uint32_t Lookup(const OpcodePair (&table)[N], uint32_t il) {
    return Lookup(table, N, il);
}

// Swizzle rotations of the cross product: zxy and yzx, w kept.
uint8_t RotateZxy(uint8_t s) {
    const uint32_t x = s & 3, y = (s >> 2) & 3, z = (s >> 4) & 3, w = (s >> 6) & 3;
    return static_cast<uint8_t>(z | x << 2 | y << 4 | w << 6);
}
uint8_t RotateYzx(uint8_t s) {
    const uint32_t x = s & 3, y = (s >> 2) & 3, z = (s >> 4) & 3, w = (s >> 6) & 3;
    return static_cast<uint8_t>(y | z << 2 | x << 4 | w << 6);
}

}  // namespace

// ---- One-source operations ----

CompilerStatus Vec4InstructionTranslator::TranslateUnaryOp(const ILInstruction* il,
                                                           IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    const uint32_t irOp = Lookup(kUnaryOpcodes, op);
    if (irOp == 0) return kStatusFailed;
    const bool fraction = op == 26;
    const uint32_t regs = fraction ? Rows() : 1;
    const ILOperand src = il->GetSource(0);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool predicated = v4::Predicated(il);
    const bool type29 = ILOperandType(src) == 29;
    uint32_t rows[8];
    ResultRows(0, rows);
    if (!type29) V4_TRY(LoadSourceOperand(0, il, 0, mask, st));
    if (predicated || mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, st));
    IRInstruction* x = nullptr;
    if (type29) {
        Kind49Instruction* m = nullptr;
        const CompilerStatus status = CreateKind49Instruction(st->arena, 89, Width(), regs, &m);
        if (!StatusSucceeded(status)) return status & ~1u;
        // Under a predicate the value goes through a work register and a
        // closing move guarded by the predicate.
        const uint32_t target = predicated ? Res(1) : Res(0);
        if (m->destinationCount != 0) v4::Dst(m->Destination(0), target, mask);
        m->SetMaskByte(v4::Swizzle(src));
        V4_TRY(Put(st, m, 0));
        if (predicated) {
            V4_TRY(LoadInstructionPredicate(0, il, 0, st));
            V4_TRY(EmitClosingMove(il, st, target));
        }
    } else if (op == 1 && !predicated && !v4::Saturate(dst) && mask == 0xF && !v4::Negate(src) &&
               !v4::Absolute(src) && v4::Swizzle(src) == kIdentitySwizzle) {
        V4_TRY(NewKind0(st, 18, 1, &x));
        v4::Dst(x->Destination(0), Res(0));
        v4::Src(x->Source(0), Stg(0));
        V4_TRY(Put(st, x, 0));
    } else {
        if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, st));
        if (fraction && regs > 1 && (mask != 0xF || predicated))
            V4_TRY(EmitGather(st, rows[0], rows, regs, 0));
        V4_TRY(NewKind8(st, irOp, regs, predicated, &x));
        v4::DstIL(x->Destination(0), Res(0), dst);
        const bool negate = op == 88 ? !v4::Negate(src) : v4::Negate(src);
        v4::Src(x->Source(0), Stg(0), v4::Swizzle(src), negate, v4::Absolute(src));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(st, x, v4::ControlBits(il)));
    }
    if (fraction && regs > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, regs, 0));
    if (fraction && HasOption(TranslatorOption::kFractionBelowOne)) {
        // A fraction of exactly 1.0 becomes the largest float below it.
        // Under an IL predicate the compare goes to FLAG(1) and the select
        // into a work register that a move under FLAG(0) copies back, so the
        // predicate still guards the result and the moves that follow.
        const uint32_t flag = predicated ? Flag(1) : Flag(0);
        const uint32_t target = predicated ? Res(1) : Res(0);
        V4_TRY(NewKind9(st, 158, false, 5, &x));
        v4::Dst(x->ExtraDestination(0), flag);
        v4::Src(x->Source(0), Res(0));
        v4::Imm(x->Source(1), 0x3F800000);
        V4_TRY(Put(st, x, 0));
        V4_TRY(NewKind8(st, 186, regs, false, &x));
        v4::Dst(x->Destination(0), target, mask);
        v4::Src(x->Source(0), Res(0));
        v4::Imm(x->Source(1), 0x3F7FFFFF);
        v4::Src(x->ExtraSource(0), flag);
        V4_TRY(Put(st, x, 0));
        if (predicated) V4_TRY(EmitClosingMove(il, st, target));
    }
    if (fraction && HasOption(TranslatorOption::kFractionAbsolute) && regs > 0) {
        for (uint32_t j = 0; j < regs; ++j) {
            V4_TRY(NewKind8(st, 132, regs, predicated, &x));
            v4::Dst(x->Destination(0), rows[j], mask);
            v4::Src(x->Source(0), rows[j], kIdentitySwizzle, false, true);
            if (predicated) Predicate(x, il);
            V4_TRY(Put(st, x, v4::ControlBits(il)));
        }
    }
    return StoreDestination(0, il, 0, st, 0xF);
}

// ---- Two-source operations and compares ----

CompilerStatus Vec4InstructionTranslator::TranslateBinaryOp(const ILInstruction* il,
                                                            IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool predicated = v4::Predicated(il);
    const bool toPredicate = ILOperandType(dst) == kILRegPredicate;
    V4_TRY(LoadSourceOperand(0, il, 0, mask, st));
    V4_TRY(LoadSourceOperand(0, il, 1, mask, st));
    if (predicated || mask != 0xF) {
        if (toPredicate)
            V4_TRY(LoadInstructionPredicate(0, il, 0, st));
        else
            V4_TRY(LoadDestinationValue(0, il, 0, st));
    }
    const uint32_t irOp = Lookup(kBinaryOpcodes, op);
    if (irOp == 0) return kStatusFailed;
    IRInstruction* x = nullptr;
    if (op == 216 || op == 217 || op == 220) {
        V4_TRY(NewKind9(st, irOp, !toPredicate, v4::CompareKind(il), &x));
        v4::Dst(x->ExtraDestination(0), Flag(0), toPredicate ? mask : 0xF);
        v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
        v4::SrcIL(x->Source(1), Stg(1), il->GetSource(1));
        const uint32_t work = Res(1);
        if (!toPredicate) v4::Dst(x->Destination(0), predicated ? work : Res(0), mask);
        V4_TRY(Put(st, x, v4::ControlBits(il)));
        if (toPredicate) return StoreDestination(0, il, 0, st, 0xF);
        if (predicated) {
            V4_TRY(LoadInstructionPredicate(0, il, 0, st));
            V4_TRY(EmitClosingMove(il, st, work, 131));
        }
        return StoreDestination(0, il, 0, st, 0xF);
    }
    if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, st));
    V4_TRY(NewKind8(st, irOp, 1, predicated, &x));
    v4::DstIL(x->Destination(0), Res(0), dst);
    v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
    v4::SrcIL(x->Source(1), Stg(1), il->GetSource(1));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    if (toPredicate) return kStatusOk;
    return StoreDestination(0, il, 0, st, 0xF);
}

// ---- Single-instruction operations ----

CompilerStatus Vec4InstructionTranslator::TranslateMultiplyAdd(const ILInstruction* il,
                                                               IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    for (uint32_t s = 0; s < 3; ++s) V4_TRY(LoadSourceOperand(0, il, s, v4::WriteMask(dst), st));
    V4_TRY(LoadFrame(il, st, true));
    const uint32_t irOp = v4::Opcode(il) == 27 ? 206 : Lookup(kMultiplyAddOpcodes, v4::Opcode(il));
    if (irOp == 0) return kStatusFailed;
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, irOp, 1, predicated, &x));
    v4::DstIL(x->Destination(0), Res(0), dst);
    for (uint32_t s = 0; s < 3; ++s) v4::SrcIL(x->Source(s), Stg(s), il->GetSource(s));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateLerp(const ILInstruction* il,
                                                              IRInstructionStream* st) {
    if (v4::Opcode(il) != 27) return kStatusFailed;
    return TranslateMultiplyAdd(il, st);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateRounding(const ILInstruction* il,
                                                                  IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    V4_TRY(LoadSourceOperand(0, il, 0, v4::WriteMask(dst), st));
    V4_TRY(LoadFrame(il, st, true));
    const uint32_t irOp = Lookup(kRoundingOpcodes, v4::Opcode(il));
    if (irOp == 0) return kStatusFailed;
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, irOp, 1, predicated, &x));
    v4::DstIL(x->Destination(0), Res(0), dst);
    v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateMinMax(const ILInstruction* il,
                                                                IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    V4_TRY(LoadSourceOperand(0, il, 0, v4::WriteMask(dst), st));
    V4_TRY(LoadSourceOperand(0, il, 1, v4::WriteMask(dst), st));
    V4_TRY(LoadFrame(il, st, true));
    const uint32_t irOp = Lookup(kMinMaxOpcodes, v4::Opcode(il));
    if (irOp == 0) return kStatusFailed;
    const uint32_t work = predicated ? Stg(2) : Res(0);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, irOp, 1, false, &x));
    v4::DstIL(x->Destination(0), work, dst);
    v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
    v4::SrcIL(x->Source(1), Stg(1), il->GetSource(1));
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    if (predicated) V4_TRY(EmitClosingMove(il, st, work));
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslator::TranslateSelectComponents(const ILInstruction* il,
                                                                    IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool predicated = v4::Predicated(il);
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) V4_TRY(LoadSourceOperand(0, il, c, 0xF, st));
    V4_TRY(LoadFrame(il, st, true));
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        IRInstruction* x = nullptr;
        V4_TRY(NewKind8(st, 132, Rows(), predicated, &x));
        v4::Dst(x->Destination(0), Res(0), 1u << c, v4::Saturate(dst));
        v4::SrcIL(x->Source(0), Stg(c), il->GetSource(c));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(st, x, 0));
    }
    return StoreDestination(0, il, 0, st, 0xF);
}

// ---- Compare-and-select sequences ----

CompilerStatus Vec4InstructionTranslator::EmitFlagSelect(IRInstructionStream* st, uint32_t op,
                                                         uint32_t work, ILOperand dst, uint32_t r0,
                                                         ILOperand w0, uint32_t r1, ILOperand w1,
                                                         uint32_t flag, uint8_t inversion,
                                                         uint8_t control) {
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, op, 1, false, &x));
    v4::DstIL(x->Destination(0), work, dst);
    v4::SrcIL(x->Source(0), r0, w0);
    v4::SrcIL(x->Source(1), r1, w1);
    v4::Src(x->ExtraSource(0), flag);
    x->SetIndirectAddressComponent(inversion);
    return Put(st, x, control);
}

CompilerStatus Vec4InstructionTranslator::CloseSelect(const ILInstruction* il,
                                                      IRInstructionStream* st, uint32_t work) {
    if (v4::Predicated(il)) {
        V4_TRY(LoadInstructionPredicate(0, il, 0, st));
        V4_TRY(EmitClosingMove(il, st, work));
    }
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslator::TranslateCompareSelect(const ILInstruction* il,
                                                                 IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    for (uint32_t s = 0; s < 4; ++s) V4_TRY(LoadSourceOperand(0, il, s, v4::WriteMask(dst), st));
    V4_TRY(LoadFrame(il, st, false));
    const uint32_t op = v4::Opcode(il);
    if (op < 4 || op > 6) return kStatusFailed;
    static constexpr uint32_t kCompare[] = {155, 157, 158};
    static constexpr uint32_t kSelect[] = {183, 185, 186};
    const uint32_t work = predicated ? Res(1) : Res(0);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind9(st, kCompare[op - 4], false, v4::CompareKind(il), &x));
    v4::Dst(x->ExtraDestination(0), Flag(0));
    v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
    v4::SrcIL(x->Source(1), Stg(1), il->GetSource(1));
    V4_TRY(Put(st, x, 0));
    V4_TRY(EmitFlagSelect(st, kSelect[op - 4], work, dst, Stg(2), il->GetSource(2), Stg(3),
                          il->GetSource(3), Flag(0), 0, v4::ControlBits(il)));
    return CloseSelect(il, st, work);
}

CompilerStatus Vec4InstructionTranslator::TranslateConditionalSelect(const ILInstruction* il,
                                                                     IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    for (uint32_t s = 0; s < 3; ++s) V4_TRY(LoadSourceOperand(0, il, s, v4::WriteMask(dst), st));
    V4_TRY(LoadFrame(il, st, false));
    const uint32_t sense = v4::TestSense(il);
    if (sense != 1 && sense != 2) return kStatusFailed;
    const uint32_t work = predicated ? Res(1) : Res(0);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind9(st, 157, false, 5, &x));
    v4::Dst(x->ExtraDestination(0), Flag(0));
    v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
    v4::Imm(x->Source(1), 0);
    V4_TRY(Put(st, x, 0));
    V4_TRY(EmitFlagSelect(st, 183, work, dst, Stg(1), il->GetSource(1), Stg(2), il->GetSource(2),
                          Flag(0), sense == 1 ? 1 : 0, v4::ControlBits(il)));
    return CloseSelect(il, st, work);
}

CompilerStatus Vec4InstructionTranslator::TranslateClamp(const ILInstruction* il,
                                                         IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    for (uint32_t s = 0; s < 3; ++s) V4_TRY(LoadSourceOperand(0, il, s, v4::WriteMask(dst), st));
    V4_TRY(LoadFrame(il, st, true));
    const uint32_t work = predicated ? Stg(1) : Res(0);
    const uint8_t control = v4::ControlBits(il);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind9(st, 155, false, 3, &x));
    v4::Dst(x->ExtraDestination(0), Flag(1));
    v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
    v4::SrcIL(x->Source(1), Stg(1), il->GetSource(1));
    V4_TRY(Put(st, x, control));
    V4_TRY(EmitFlagSelect(st, 183, work, dst, Stg(0), il->GetSource(0), Stg(1), il->GetSource(1),
                          Flag(1), 0, control));
    V4_TRY(NewKind9(st, 155, false, 4, &x));
    v4::Dst(x->ExtraDestination(0), Flag(1));
    v4::Src(x->Source(0), work);
    v4::SrcIL(x->Source(1), Stg(2), il->GetSource(2));
    V4_TRY(Put(st, x, control));
    V4_TRY(EmitFlagSelect(st, 183, work, dst, work, kILDefaultSource, Stg(2), il->GetSource(2),
                          Flag(1), 0, control));
    if (predicated) V4_TRY(EmitClosingMove(il, st, work));
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslator::TranslateSign(const ILInstruction* il,
                                                        IRInstructionStream* st) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool predicated = v4::Predicated(il);
    V4_TRY(LoadSourceOperand(0, il, 0, mask, st));
    V4_TRY(LoadFrame(il, st, true));
    const uint32_t work = predicated ? Stg(1) : Res(0);
    const uint8_t control = v4::ControlBits(il);
    IRInstruction* x = nullptr;
    auto move = [&](uint32_t value, bool flagged) -> CompilerStatus {
        V4_TRY(NewKind8(st, 118, 1, flagged, &x));
        v4::Dst(x->Destination(0), work, mask);
        v4::Imm(x->Source(0), value);
        if (flagged) v4::Src(x->ExtraSource(0), Flag(1));
        return Put(st, x, 0);
    };
    auto compare = [&](uint32_t mode) -> CompilerStatus {
        V4_TRY(NewKind9(st, 155, false, mode, &x));
        v4::Dst(x->ExtraDestination(0), Flag(1));
        v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
        v4::Imm(x->Source(1), 0);
        return Put(st, x, control);
    };
    V4_TRY(move(0, false));
    V4_TRY(compare(1));
    V4_TRY(move(0x3F800000, true));
    V4_TRY(compare(4));
    V4_TRY(move(0xBF800000, true));
    if (predicated) V4_TRY(EmitClosingMove(il, st, work));
    return StoreDestination(0, il, 0, st, 0xF);
}

// ---- Dot products, cross product and normalize ----

CompilerStatus Vec4InstructionTranslator::TranslateVectorProduct(const ILInstruction* il,
                                                                 IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    uint8_t mask0, mask1;
    switch (op) {
        case 18:
        case 22:
            mask0 = mask1 = 0xF;
            break;
        case 20:
            mask0 = mask1 = 3;
            break;
        case 21:
            mask0 = mask1 = 7;
            break;
        case 23:
            mask0 = 7;
            mask1 = 0xF;
            break;
        default:
            return kStatusFailed;
    }
    const bool dotTwoAsThree = op == 20 && HasOption(TranslatorOption::kDotTwoAsDotThree);
    if (HasOption(TranslatorOption::kDotTwoAsDotThree)) {
        mask0 |= 4;
        mask1 |= 4;
    }
    const ILOperand dst = il->GetDestination(0);
    const ILOperand s0 = il->GetSource(0);
    const ILOperand s1 = il->GetSource(1);
    const bool predicated = v4::Predicated(il);
    const uint8_t control = v4::ControlBits(il);
    V4_TRY(LoadSourceOperand(0, il, 0, mask0, st));
    V4_TRY(LoadSourceOperand(0, il, 1, mask1, st));
    V4_TRY(LoadFrame(il, st, true));
    IRInstruction* x = nullptr;
    if (op != 18) {
        uint8_t swizzle[2] = {v4::Swizzle(s0), v4::Swizzle(s1)};
        uint32_t irOp = op == 20 ? 169 : 170 + (op - 21);
        if (dotTwoAsThree) {
            // The z channel reads a spare component zeroed first.
            for (uint32_t i = 0; i < 2; ++i) {
                const uint32_t sx = swizzle[i] & 3, sy = (swizzle[i] >> 2) & 3;
                uint32_t spare;
                if (sx == 2)
                    spare = sy == 3 ? 0 : 3;
                else if (sy == 2)
                    spare = sx == 3 ? 0 : 3;
                else
                    spare = 2;
                V4_TRY(NewKind8(st, 118, 1, false, &x));
                v4::Dst(x->Destination(0), Stg(i), 1u << spare);
                v4::Imm(x->Source(0), 0);
                V4_TRY(Put(st, x, 0));
                swizzle[i] = static_cast<uint8_t>((swizzle[i] & ~0x30) | spare << 4);
            }
            irOp = 170;
        }
        V4_TRY(NewKind8(st, irOp, 1, predicated, &x));
        v4::DstIL(x->Destination(0), Res(0), dst);
        v4::Src(x->Source(0), Stg(0), swizzle[0], v4::Negate(s0), v4::Absolute(s0));
        v4::Src(x->Source(1), Stg(1), swizzle[1], v4::Negate(s1), v4::Absolute(s1));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(st, x, control));
        return StoreDestination(0, il, 0, st, 0xF);
    }
    const uint8_t mask = v4::WriteMask(dst);
    V4_TRY(NewKind8(st, 166, 1, predicated, &x));
    v4::Dst(x->Destination(0), Res(0), mask & 7);
    v4::Src(x->Source(0), Stg(0), RotateZxy(v4::Swizzle(s0)), v4::Negate(s0), v4::Absolute(s0));
    v4::Src(x->Source(1), Stg(1), RotateYzx(v4::Swizzle(s1)), !v4::Negate(s1), v4::Absolute(s1));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(st, x, control));
    V4_TRY(NewKind8(st, 180, 1, predicated, &x));
    v4::Dst(x->Destination(0), Res(0), mask & 7, v4::Saturate(dst));
    v4::Src(x->Source(0), Stg(0), RotateYzx(v4::Swizzle(s0)), v4::Negate(s0), v4::Absolute(s0));
    v4::Src(x->Source(1), Stg(1), RotateZxy(v4::Swizzle(s1)), v4::Negate(s1), v4::Absolute(s1));
    v4::Src(x->Source(2), Res(0));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(st, x, control));
    if ((mask & 8) != 0) {
        V4_TRY(NewKind8(st, 118, 1, predicated, &x));
        v4::Dst(x->Destination(0), Res(0), 8, v4::Saturate(dst));
        v4::Imm(x->Source(0), 0x3F800000);
        if (predicated) Predicate(x, il);
        V4_TRY(Put(st, x, 0));
    }
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslator::TranslateNormalize(const ILInstruction* il,
                                                             IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    if (op < 39 || op > 41) return kStatusFailed;
    static constexpr uint8_t kMask[] = {3, 7, 15};
    const ILOperand s0 = il->GetSource(0);
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    const uint8_t control = v4::ControlBits(il);
    const uint32_t regs = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    const uint32_t t0 = rows[0];
    V4_TRY(LoadSourceOperand(0, il, 0, kMask[op - 39], st));
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 169 + (op - 39), 1, false, &x));
    v4::Dst(x->Destination(0), t0);
    v4::Src(x->Source(0), Stg(0), v4::Swizzle(s0));
    v4::Src(x->Source(1), Stg(0), v4::Swizzle(s0));
    V4_TRY(Put(st, x, control));
    if (regs > 1) {
        V4_TRY(static_cast<Vec4InstructionTranslator9*>(this)->EmitKind31Op1034(st, rows[1]));
        V4_TRY(EmitGather(st, t0, rows, regs, 0));
    }
    V4_TRY(NewKind8(st, 145, regs, false, &x));
    v4::Dst(x->Destination(0), t0, 1);
    v4::Src(x->Source(0), t0);
    V4_TRY(Put(st, x, control));
    if (regs == 2) V4_TRY(EmitSplit(st, 50, t0, rows, regs, 0));
    V4_TRY(LoadFrame(il, st, true));
    V4_TRY(NewKind8(st, 166, 1, predicated, &x));
    v4::DstIL(x->Destination(0), Res(0), dst);
    v4::SrcIL(x->Source(0), Stg(0), s0);
    v4::Src(x->Source(1), t0, 0);
    if (predicated) Predicate(x, il);
    V4_TRY(Put(st, x, control));
    return StoreDestination(0, il, 0, st, 0xF);
}

// ---- Two-result operations ----

CompilerStatus Vec4InstructionTranslator::TranslateTwoResultOp(const ILInstruction* il,
                                                               IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    if (op != 87 && op != 95 && op != 96 && op != 97) return kStatusFailed;
    const ILOperand d0 = il->GetDestination(0);
    const ILOperand d1 = il->GetDestination(1);
    const uint8_t m0 = v4::WriteMask(d0), m1 = v4::WriteMask(d1);
    const uint8_t unionMask = m0 | m1;
    const uint32_t family = CoreFamily();
    const bool group = family != 12;
    const bool full = (op == 87 || op == 95) && group;
    const bool shared =
        !full && ILOperandType(d0) == ILOperandType(d1) && ILOperandIndex(d0) == ILOperandIndex(d1);
    const bool predicated = v4::Predicated(il);
    V4_TRY(LoadSourceOperand(0, il, 0, unionMask, st));
    V4_TRY(LoadSourceOperand(0, il, 1, unionMask, st));
    if (predicated || m0 != 0xF || m1 != 0xF) {
        V4_TRY(LoadDestinationValue(0, il, 0, st));
        if (!shared) V4_TRY(LoadDestinationValue(0, il, 1, st));
    }
    if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, st));
    uint32_t irOp = op == 87 ? 173 : op == 95 ? 174 : op == 96 ? 243 : 244;
    // Without a second result IL 96 and 97 keep only the first: an add,
    // and for IL 97 a subtraction (the subtracted operand negated).
    const bool single = (op == 96 || op == 97) && m1 == 0;
    if (single) irOp = 168;
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, irOp, 1, predicated, &x));
    v4::Dst(x->Destination(0), Res(0), full ? 0xF : m0, v4::Saturate(d0));
    if (x->destinationCount > 1)
        v4::Dst(x->Destination(1), shared ? Res(0) : Res(1), m1, v4::Saturate(d1));
    v4::SrcIL(x->Source(0), Stg(0), il->GetSource(0));
    v4::SrcIL(x->Source(1), Stg(1), il->GetSource(1));
    if (single && op == 97) x->Source(1).flags ^= kOperandNegate;
    if (predicated) Predicate(x, il);
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    if (!shared) V4_TRY(StoreDestination(0, il, 1, st, group ? 0xF : m1));
    uint8_t store0 = shared ? unionMask : m0;
    if (group && !full) store0 = 0xF;
    return StoreDestination(0, il, 0, st, store0);
}
