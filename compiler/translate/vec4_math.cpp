// Vec4 math functions: the math-unit functions, the sine and cosine forms,
// power, IL 13-15 and 54, and integer division with two results.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

bool HasModifiers(ILOperand w) {
    return v4::Negate(w) || v4::Absolute(w);
}

bool SharedDestinations(const ILInstruction* il) {
    const ILOperand d0 = il->GetDestination(0), d1 = il->GetDestination(1);
    return ILOperandType(d0) == ILOperandType(d1) && ILOperandIndex(d0) == ILOperandIndex(d1);
}

}  // namespace

CompilerStatus Vec4InstructionTranslatorCommon::TranslateMathFunction(const ILInstruction* il,
                                                                      IRInstructionStream* s) {
    switch (v4::Opcode(il)) {
        case 13:
        case 14:
        case 15:
            return TranslateOpcodes13To15(il, s);
        case 17:
        case 24:
        case 25:
        case 28:
        case 29:
        case 43:
        case 48:
        case 50:
        case 53:
            return TranslateMathUnitOp(il, s);
        case 19:
        case 42:
            return TranslatePower(il, s);
        case 51:
            return TranslateSinCosComponents(il, s);
        case 52:
            return TranslateSinCosPair(il, s);
        case 54:
            return TranslateOpcode54(il, s);
        case 83:
        case 91:
            return TranslateIntegerDivide(il, s);
        default:
            return kStatusFailed;
    }
}

// A computing kind-8 instruction of the common steps: destination RES(d)
// with saturate and write mask, predicated directly when the IL is.
#define V4_COMPUTE(x, op, predicated)                     \
    do {                                                  \
        V4_TRY(NewKind8(s, (op), 1, (predicated), &(x))); \
    } while (0)

CompilerStatus Vec4InstructionTranslator9::TranslateMathUnitOp(const ILInstruction* il,
                                                               IRInstructionStream* s) {
    uint32_t irOp;
    switch (v4::Opcode(il)) {
        case 17:
            irOp = 134;
            break;
        case 24:
        case 25:
            irOp = 135;
            break;
        case 28:
        case 29:
            irOp = 137;
            break;
        case 43:
            irOp = 138;
            break;
        case 48:
            irOp = 145;
            break;
        case 50:
            irOp = 146;
            break;
        case 53:
            irOp = 147;
            break;
        default:
            return kStatusFailed;
    }
    const uint32_t op = v4::Opcode(il);
    const ILOperand src = il->GetSource(0);
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    const uint8_t control = v4::ControlBits(il);
    V4_TRY(LoadSourceOperand(0, il, 0, v4::WriteMask(dst), s));
    V4_TRY(LoadFrame(il, s, false));
    IRInstruction* x = nullptr;
    if (HasModifiers(src))
        V4_TRY(SwizzleInPlace(s, Stg(0), kIdentitySwizzle, v4::Negate(src), v4::Absolute(src)));
    if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, s));
    if (op == 25) {
        // e^x = 2^(x log2 e).
        V4_TRY(NewKind8(s, 166, 1, false, &x));
        v4::Dst(x->Destination(0), Stg(0));
        v4::Src(x->Source(0), Stg(0));
        v4::Imm(x->Source(1), 0x3FB8AA3B);
        V4_TRY(Put(s, x, 0));
    }
    V4_COMPUTE(x, irOp, predicated);
    v4::Dst(x->Destination(0), Res(0), v4::WriteMask(dst), op != 29 && v4::Saturate(dst));
    v4::Src(x->Source(0), Stg(0), v4::Swizzle(src));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(s, x, control));
    if (op == 29) {
        // ln x = log2(x) ln 2.
        V4_COMPUTE(x, 166, predicated);
        v4::DstIL(x->Destination(0), Res(0), dst);
        v4::Src(x->Source(0), Res(0));
        v4::Imm(x->Source(1), 0x3F317218);
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, control));
    }
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateSinCosPair(const ILInstruction* il,
                                                               IRInstructionStream* s) {
    if (v4::Opcode(il) != 52) return kStatusFailed;
    const ILOperand src = il->GetSource(0);
    const ILOperand d0 = il->GetDestination(0), d1 = il->GetDestination(1);
    const bool shared = SharedDestinations(il);
    const bool predicated = v4::Predicated(il);
    const uint8_t control = v4::ControlBits(il);
    V4_TRY(LoadSourceOperand(0, il, 0, v4::WriteMask(d0) | v4::WriteMask(d1), s));
    if (predicated || v4::WriteMask(d0) != 0xF || v4::WriteMask(d1) != 0xF) {
        V4_TRY(LoadDestinationValue(0, il, 0, s));
        if (!shared) V4_TRY(LoadDestinationValue(0, il, 1, s));
    }
    if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, s));
    IRInstruction* x = nullptr;
    if (HasModifiers(src))
        V4_TRY(SwizzleInPlace(s, Stg(0), kIdentitySwizzle, v4::Negate(src), v4::Absolute(src)));
    V4_COMPUTE(x, 146, predicated);
    v4::DstIL(x->Destination(0), Res(0), d0);
    v4::Src(x->Source(0), Stg(0), v4::Swizzle(src));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(s, x, control));
    V4_COMPUTE(x, 134, predicated);
    v4::DstIL(x->Destination(0), shared ? Res(0) : Res(1), d1);
    v4::Src(x->Source(0), Stg(0), v4::Swizzle(src));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(s, x, control));
    V4_TRY(StoreDestination(0, il, 0, s, 0xF));
    if (!shared) return StoreDestination(0, il, 1, s, 0xF);
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::TranslateSinCosComponents(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    if (v4::Opcode(il) != 51) return kStatusFailed;
    const ILOperand src = il->GetSource(0);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool predicated = v4::Predicated(il);
    const uint8_t control = v4::ControlBits(il);
    V4_TRY(LoadSourceOperand(0, il, 0, mask, s));
    V4_TRY(LoadFrame(il, s, true));
    IRInstruction* x = nullptr;
    if ((mask & 3) != 0) {
        if (HasModifiers(src))
            V4_TRY(SwizzleInPlace(s, Stg(0), kIdentitySwizzle, v4::Negate(src), v4::Absolute(src)));
        if (mask & 1) {
            V4_COMPUTE(x, 134, predicated);
            v4::Dst(x->Destination(0), Res(0), mask, v4::Saturate(dst));
            v4::Src(x->Source(0), Stg(0), v4::Swizzle(src));
            if (predicated) Predicate(x, il);
            V4_TRY(Put(s, x, control));
        }
        if (mask & 2) {
            V4_COMPUTE(x, 146, predicated);
            v4::Dst(x->Destination(0), Stg(1), mask, v4::Saturate(dst));
            v4::Src(x->Source(0), Stg(0), v4::Swizzle(src));
            if (predicated) Predicate(x, il);
            V4_TRY(Put(s, x, control));
            V4_COMPUTE(x, 132, predicated);
            v4::Dst(x->Destination(0), Res(0), 2);
            v4::Src(x->Source(0), Stg(1));
            if (predicated) Predicate(x, il);
            V4_TRY(Put(s, x, 0));
        }
    }
    if ((mask & 0xC) != 0) {
        const float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        uint32_t packed = 0;
        PackVectorFloatImmediate(&packed, values);
        V4_COMPUTE(x, 119, predicated);
        v4::Dst(x->Destination(0), Res(0), mask & 0xC);
        v4::Imm(x->Source(0), packed);
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, 0));
    }
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslatePower(const ILInstruction* il,
                                                          IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    if (op != 19 && op != 42) return kStatusFailed;
    const ILOperand s0 = il->GetSource(0), s1 = il->GetSource(1);
    const ILOperand dst = il->GetDestination(0);
    const bool toPredicate = ILOperandType(dst) == kILRegPredicate;
    const bool predicated = v4::Predicated(il);
    const uint8_t control = v4::ControlBits(il);
    V4_TRY(LoadSourceOperand(0, il, 0, v4::WriteMask(dst), s));
    V4_TRY(LoadSourceOperand(0, il, 1, v4::WriteMask(dst), s));
    if (predicated || v4::WriteMask(dst) != 0xF) {
        if (toPredicate)
            V4_TRY(LoadInstructionPredicate(0, il, 0, s));
        else
            V4_TRY(LoadDestinationValue(0, il, 0, s));
    }
    if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, s));
    IRInstruction* x = nullptr;
    auto preMove = [&](uint32_t column, ILOperand w, bool withSwizzle) -> CompilerStatus {
        V4_TRY(NewKind8(s, 132, 1, false, &x));
        v4::Dst(x->Destination(0), Stg(column));
        v4::Src(x->Source(0), Stg(column), withSwizzle ? v4::Swizzle(w) : kIdentitySwizzle,
                v4::Negate(w), v4::Absolute(w));
        return Put(s, x, 0);
    };
    const uint8_t mask = v4::WriteMask(dst);
    if (op == 42 && HasOption(TranslatorOption::kExpandPower)) {
        if (HasModifiers(s0) || v4::Swizzle(s0) != kIdentitySwizzle) V4_TRY(preMove(0, s0, true));
        V4_COMPUTE(x, 137, predicated);
        v4::Dst(x->Destination(0), Addr(0), mask);
        v4::Src(x->Source(0), Stg(0));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, control));
        V4_COMPUTE(x, 166, predicated);
        v4::Dst(x->Destination(0), Stg(0), mask);
        v4::Src(x->Source(0), Addr(0));
        v4::SrcIL(x->Source(1), Stg(1), s1);
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, control));
        V4_COMPUTE(x, 135, predicated);
        v4::DstIL(x->Destination(0), Res(0), dst);
        v4::Src(x->Source(0), Stg(0));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, control));
    } else {
        if (HasModifiers(s0)) V4_TRY(preMove(0, s0, false));
        if (HasModifiers(s1)) V4_TRY(preMove(1, s1, false));
        V4_COMPUTE(x, op == 19 ? 247 : 167, predicated);
        v4::DstIL(x->Destination(0), Res(0), dst);
        v4::Src(x->Source(0), Stg(0), v4::Swizzle(s0));
        v4::Src(x->Source(1), Stg(1), v4::Swizzle(s1));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, control));
    }
    if (toPredicate) return kStatusOk;
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode54(const ILInstruction* il,
                                                             IRInstructionStream* s) {
    if (v4::Opcode(il) != 54) return kStatusFailed;
    const ILOperand src = il->GetSource(0);
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = v4::Predicated(il);
    V4_TRY(LoadSourceOperand(0, il, 0, v4::WriteMask(dst), s));
    V4_TRY(LoadFrame(il, s, true));
    IRInstruction* x = nullptr;
    if (HasModifiers(src))
        V4_TRY(SwizzleInPlace(s, Stg(0), kIdentitySwizzle, v4::Negate(src), v4::Absolute(src)));
    for (uint32_t k = 0; k < 2; ++k) {
        V4_COMPUTE(x, k == 0 ? 146 : 134, predicated);
        v4::Dst(x->Destination(0), Stg(1 + k));
        v4::Src(x->Source(0), Stg(0), v4::Swizzle(src));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, 0));
    }
    V4_COMPUTE(x, 247, predicated);
    v4::DstIL(x->Destination(0), Res(0), dst);
    v4::Src(x->Source(0), Stg(1));
    v4::Src(x->Source(1), Stg(2));
    if (predicated) Predicate(x, il);
    V4_TRY(Put(s, x, v4::ControlBits(il)));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateOpcodes13To15(const ILInstruction* il,
                                                                       IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    if (op < 13 || op > 15) return kStatusFailed;
    const ILOperand src = il->GetSource(0);
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool predicated = v4::Predicated(il);
    const bool swizzled = v4::Swizzle(src) != kIdentitySwizzle;
    const bool viaWork = predicated || mask != 0xF || swizzled;
    const uint32_t work = viaWork ? Stg(1) : Res(0);
    const uint32_t regs = Rows();
    const uint8_t control = v4::ControlBits(il);
    uint32_t rows[8];
    StagingRows(0, rows);
    V4_TRY(LoadSourceOperand(0, il, 0, mask, s));
    if (viaWork) V4_TRY(LoadDestinationValue(0, il, 0, s));
    IRInstruction* x = nullptr;
    if (HasModifiers(src) || swizzled) {
        V4_TRY(NewKind8(s, 132, 1, false, &x));
        v4::Dst(x->Destination(0), Stg(0));
        v4::Src(x->Source(0), Stg(0), kIdentitySwizzle, v4::Negate(src), v4::Absolute(src));
        V4_TRY(Put(s, x, 0));
    }
    if (regs > 1) {
        for (uint32_t r = 1; r < regs; ++r) {
            IRInstruction* d = nullptr;
            const CompilerStatus status = CreateKind31Instruction(s->arena, 1034, 1, &d, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            d->simdWidth = 1;
            v4::Dst(d->Destination(0), rows[r]);
            V4_TRY(Put(s, d, 0));
        }
        V4_TRY(EmitGather(s, rows[0], rows, regs, 0));
    }
    V4_TRY(NewKind8(s, op == 15 ? 140 : 139, regs, false, &x));
    v4::Dst(x->Destination(0), work, 0xF, v4::Saturate(dst));
    if (x->destinationCount > 1) v4::Dst(x->Destination(1), Addr(0));
    if (x->extraDestinationCount != 0) v4::Dst(x->ExtraDestination(0), Flag(1));
    v4::Src(x->Source(0), Stg(0));
    V4_TRY(Put(s, x, control));
    if (regs > 1) V4_TRY(EmitSplit(s, 50, rows[0], rows, regs, 0));
    if (op == 14) {
        // pi/2 minus the IL 13 result.
        V4_TRY(NewKind8(s, 165, 1, false, &x));
        v4::Dst(x->Destination(0), work);
        v4::Src(x->Source(0), work, kIdentitySwizzle, true);
        v4::Imm(x->Source(1), 0x3FC90FDB);
        V4_TRY(Put(s, x, 0));
    }
    if (viaWork) {
        if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, s));
        V4_TRY(NewKind8(s, 132, 1, predicated, &x));
        v4::Dst(x->Destination(0), Res(0), mask);
        v4::Src(x->Source(0), work, v4::Swizzle(src));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, control));
    }
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator9::TranslateIntegerDivide(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    if (op != 83 && op != 91) return kStatusFailed;
    const ILOperand s0 = il->GetSource(0), s1 = il->GetSource(1);
    const ILOperand d0 = il->GetDestination(0), d1 = il->GetDestination(1);
    const bool predicated = v4::Predicated(il);
    const uint8_t control = v4::ControlBits(il);
    const uint8_t both = v4::WriteMask(d0) | v4::WriteMask(d1);
    V4_TRY(LoadSourceOperand(0, il, 0, both, s));
    V4_TRY(LoadSourceOperand(0, il, 1, both, s));
    if (predicated || v4::WriteMask(d0) != 0xF || v4::WriteMask(d1) != 0xF) {
        V4_TRY(LoadDestinationValue(0, il, 0, s));
        V4_TRY(LoadDestinationValue(0, il, 1, s));
    }
    if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, s));
    IRInstruction* x = nullptr;
    for (uint32_t k = 0; k < 2; ++k) {
        const ILOperand w = k == 0 ? s0 : s1;
        if (!HasModifiers(w)) continue;
        V4_TRY(NewKind8(s, op == 83 ? 131 : 132, 1, false, &x));
        v4::Dst(x->Destination(0), Stg(k));
        v4::Src(x->Source(0), Stg(k), kIdentitySwizzle, v4::Negate(w), v4::Absolute(w));
        V4_TRY(Put(s, x, 0));
    }
    const uint32_t first = op == 83 ? 175 : 177;
    for (uint32_t k = 0; k < 2; ++k) {
        V4_COMPUTE(x, first + k, predicated);
        v4::DstIL(x->Destination(0), Res(k), k == 0 ? d0 : d1);
        v4::Src(x->Source(0), Stg(0), v4::Swizzle(s0));
        v4::Src(x->Source(1), Stg(1), v4::Swizzle(s1));
        if (predicated) Predicate(x, il);
        V4_TRY(Put(s, x, control));
    }
    V4_TRY(StoreDestination(0, il, 0, s, v4::WriteMask(d0)));
    return StoreDestination(0, il, 1, s, v4::WriteMask(d1));
}
