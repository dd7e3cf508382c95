// Vec4 sampling, fetch, resource-size and sample-information lowerings: the
// coordinate preparation (cube normalisation, projective divide, zero fill
// and array-layer clamp), the sampler message and the write-back of its
// reply.
#include <cstring>

#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/sampler_message_instruction.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

struct Dimension {
    uint32_t coordinates;
    bool array;
    uint32_t offsets;  // texel offsets used: 0 none, 1 u, 2 u v, 3 u v w
    bool cube;
};

// Dimension codes 1 to 8; 0 coordinates for any other code.
Dimension DimensionOf(uint32_t code) {
    switch (code) {
        case 1:
            return {1, false, 0, false};
        case 2:
            return {1, false, 1, false};
        case 3:
            return {1, true, 1, false};
        case 4:
            return {2, false, 2, false};
        case 5:
            return {2, true, 2, false};
        case 6:
            return {3, false, 3, false};
        case 7:
            return {3, false, 0, true};
        case 8:
            return {3, true, 0, true};
        default:
            return {0, false, 0, false};
    }
}

// Payload filling in order; sources past the message's count are dropped.
struct Payload {
    IRInstruction* message;
    uint32_t next = 0;
    IROperand* Add() { return next < message->sourceCount ? &message->Source(next++) : nullptr; }
    void Register(uint32_t reg, uint8_t swizzle = kIdentitySwizzle) {
        if (IROperand* o = Add()) v4::Src(*o, reg, swizzle);
    }
    // An indexed resource or sampler: a value operand of sub-register 0.
    void Value(uint32_t reg) {
        if (IROperand* o = Add()) {
            v4::Src(*o, reg);
            o->flags |= kOperandReplicated;
            o->subRegister = 0;
        }
    }
};

}  // namespace

// ---- Shared steps ----

CompilerStatus Vec4InstructionTranslatorCommon::NormalizeCubeCoordinate(const ILInstruction* il,
                                                                        bool foldW,
                                                                        IRInstructionStream* st) {
    const ILOperand coordinate = il->GetSource(0);
    const uint8_t c = v4::Swizzle(coordinate);
    const uint32_t s = Stg(0);
    const uint32_t t = Res(1);
    const uint32_t n = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 187, n, false, &x));
    v4::Dst(x->Destination(0), t, 1);
    v4::Src(x->Source(0), s, v4::Broadcast(v4::Selector(c, 0)), false, true);
    v4::Src(x->Source(1), s, v4::Broadcast(v4::Selector(c, 1)), false, true);
    V4_TRY(AppendTo(st, x));
    V4_TRY(NewKind8(st, 187, n, false, &x));
    v4::Dst(x->Destination(0), t, 1);
    v4::Src(x->Source(0), t, v4::Broadcast(0), false, true);
    v4::Src(x->Source(1), s, v4::Broadcast(v4::Selector(c, 2)), false, true);
    V4_TRY(AppendTo(st, x));
    if (foldW) {
        // The largest magnitude takes the sign of w for the projective forms.
        const uint8_t w = v4::Broadcast(v4::Selector(c, 3));
        V4_TRY(NewKind9(st, 155, false, 3, &x));
        v4::Dst(x->ExtraDestination(0), Flag(0));
        v4::Src(x->Source(0), s, w, v4::Negate(coordinate), v4::Absolute(coordinate));
        v4::Src(x->Source(1), s, w, !v4::Negate(coordinate), v4::Absolute(coordinate));
        V4_TRY(AppendTo(st, x));
        V4_TRY(NewKind8(st, 183, n, false, &x));
        v4::Dst(x->Destination(0), t, 1);
        v4::Src(x->Source(0), t, v4::Broadcast(0));
        v4::Src(x->Source(1), t, v4::Broadcast(0), true);
        v4::Src(x->ExtraSource(0), Flag(0));
        V4_TRY(AppendTo(st, x));
    }
    if (n > 1) V4_TRY(EmitGather(st, t, rows, n, 0));
    {
        const CompilerStatus status =
            NewKind8Instruction(st->arena, 138, Width(), static_cast<uint8_t>(n), 0, &x);
        if (!StatusSucceeded(status)) return status & ~1u;
        v4::Dst(x->Destination(0), t, 1);
        v4::Src(x->Source(0), t, v4::Broadcast(0));
        V4_TRY(AppendTo(st, x));
    }
    if (n > 1) V4_TRY(EmitSplit(st, 50, t, rows, n, 0));
    if (c != kIdentitySwizzle) {
        V4_TRY(NewKind8(st, 132, n, false, &x));
        v4::Dst(x->Destination(0), s);
        v4::Src(x->Source(0), s, c);
        V4_TRY(AppendTo(st, x));
    }
    V4_TRY(NewKind8(st, 166, n, false, &x));
    v4::Dst(x->Destination(0), s, 7);
    v4::Src(x->Source(0), s);
    v4::Src(x->Source(1), t, v4::Broadcast(0));
    return AppendTo(st, x);
}

CompilerStatus Vec4InstructionTranslatorCommon::ClampArrayLayerCoordinate(IRInstructionStream* st,
                                                                          uint32_t code,
                                                                          ILOperand) {
    uint32_t component, limit;
    switch (code) {
        case 3:
            component = 1;
            limit = 0x43FF8000;
            break;  // 511.0
        case 5:
            component = 2;
            limit = 0x43FF8000;
            break;
        case 8:
            component = 3;
            limit = 0x42A80000;
            break;  // 84.0
        default:
            return kStatusFailed;
    }
    const uint32_t s = Stg(0);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind9(st, 155, false, 4, &x));
    v4::Dst(x->ExtraDestination(0), Flag(0));
    v4::Src(x->Source(0), s);
    v4::Imm(x->Source(1), limit);
    V4_TRY(AppendTo(st, x));
    V4_TRY(NewKind8(st, 183, Rows(), false, &x));
    v4::Dst(x->Destination(0), s, 1u << component);
    v4::Src(x->Source(0), s);
    v4::Imm(x->Source(1), limit);
    v4::Src(x->ExtraSource(0), Flag(0));
    return AppendTo(st, x);
}

CompilerStatus Vec4InstructionTranslatorCommon::WriteBackReply(const ILInstruction* il,
                                                               IRInstructionStream* st,
                                                               uint8_t resourceSwizzle,
                                                               bool predicate) {
    const ILOperand dst = il->GetDestination(0);
    const bool predicated = predicate && v4::Predicated(il);
    IRInstruction* x = nullptr;
    if (v4::Saturate(dst) || v4::WriteMask(dst) != 0xF || predicated ||
        resourceSwizzle != kIdentitySwizzle) {
        if (predicated) V4_TRY(LoadInstructionPredicate(0, il, 0, st));
        V4_TRY(NewKind8(st, 132, 1, predicated, &x));
        v4::DstIL(x->Destination(0), Res(0), dst);
        v4::Src(x->Source(0), Res(1), resourceSwizzle);
        if (predicated) Predicate(x, il);
    } else {
        V4_TRY(NewKind0(st, 18, 1, &x));
        v4::Dst(x->Destination(0), Res(0));
        v4::Src(x->Source(0), Res(1));
    }
    V4_TRY(AppendTo(st, x));
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslatorCommon::NewSamplerMessage(IRInstructionStream* st,
                                                                  uint32_t op, uint32_t coordinates,
                                                                  bool array, bool resourceIndexed,
                                                                  bool samplerIndexed,
                                                                  IRInstruction** out) {
    SamplerMessageInstruction* m = nullptr;
    const CompilerStatus status = CreateSamplerMessageInstruction(
        st->arena, op, Width(), static_cast<uint8_t>(coordinates), array ? 1 : 0, Rows(), platform,
        resourceIndexed ? 1 : 0, samplerIndexed ? 1 : 0, &m);
    *out = m;
    return StatusSucceeded(status) ? status : status & ~1u;
}

CompilerStatus Vec4InstructionTranslatorCommon::ZeroFillCoordinate(IRInstructionStream* st,
                                                                   uint32_t code, uint8_t swizzle,
                                                                   bool* rewritten) {
    *rewritten = false;
    if (code != 2 && code != 4 && code != 7) return kStatusOk;
    IRInstruction* x = nullptr;
    if (swizzle != kIdentitySwizzle && code != 7) V4_TRY(SwizzleInPlace(st, Stg(0), swizzle));
    V4_TRY(NewKind8(st, 118, 1, false, &x));
    v4::Dst(x->Destination(0), Stg(0), code == 2 ? 2 : code == 4 ? 4 : 8);
    v4::Imm(x->Source(0), 0);
    V4_TRY(AppendTo(st, x));
    *rewritten = true;
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator::SwizzleInPlace(IRInstructionStream* st, uint32_t reg,
                                                         uint8_t swizzle, bool negate,
                                                         bool absolute) {
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 132, 1, false, &x));
    v4::Dst(x->Destination(0), reg);
    v4::Src(x->Source(0), reg, swizzle, negate, absolute);
    return AppendTo(st, x);
}

// ---- Sampling and fetch ----

CompilerStatus Vec4InstructionTranslatorCommon::TranslateResourceAccess(const ILInstruction* il,
                                                                        IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    uint32_t message;
    int parameterA = -1, parameterB = -1;
    bool projective = false;
    switch (op) {
        case 259:
            message = 193;
            break;
        case 266:
            message = 194;
            parameterB = 3;
            break;
        case 270:
            message = 196;
            parameterA = 3;
            break;
        case 272:
            message = 204;
            parameterA = 3;
            break;
        case 275:
            message = 195;
            parameterB = 3;
            projective = true;
            break;
        case 277:
            message = 198;
            parameterA = 4;
            parameterB = 3;
            projective = true;
            break;
        case 285:
            message = 202;
            break;
        case 287:
            message = 205;
            break;
        default:
            return kStatusFailed;
    }
    const ILOperand dst = il->GetDestination(0);
    const ILOperand coordinate = il->GetSource(0);
    const ILOperand resource = il->GetSource(1);
    const ILOperand sampler = il->GetSource(2);
    const bool predicated = v4::Predicated(il);
    const bool resourceIndexed = v4::Relative(resource);
    const bool samplerIndexed = v4::Relative(sampler) && op != 259 && op != 285;
    uint32_t code =
        resourceIndexed ? il->GetExtraWord() : GetTextureDimension(ILOperandIndex(resource));
    if (op == 259 && (code == 7 || code == 8)) code = 5;
    const Dimension dim = DimensionOf(code);
    if (dim.coordinates == 0) return kStatusFailed;
    const int32_t* triple = il->Triple();
    uint32_t offsets[3] = {0, 0, 0};
    for (uint32_t k = 0; k < dim.offsets; ++k) offsets[k] = static_cast<uint32_t>(triple[k]);
    if (op == 285) {
        for (uint32_t k = 0; k < 3; ++k) offsets[k] = static_cast<uint32_t>(triple[k]);
    }
    if (HasOption(TranslatorOption::kIgnoreTexelOffsets) && op != 285)
        offsets[0] = offsets[1] = offsets[2] = 0;
    const uint32_t n = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    uint8_t swizzle = v4::Swizzle(coordinate);
    V4_TRY(LoadSourceOperand(0, il, 0, 0xF, st));
    if (parameterA >= 0) V4_TRY(LoadSourceOperand(0, il, parameterA, 0xF, st));
    if (parameterB >= 0) V4_TRY(LoadSourceOperand(0, il, parameterB, 0xF, st));
    if (op == 285) V4_TRY(LoadSourceOperand(0, il, 2, 0xF, st));
    if (predicated || v4::WriteMask(dst) != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, st));
    if (resourceIndexed) V4_TRY(LoadSourceOperand(0, il, 1, 0xF, st));
    if (op == 285 || samplerIndexed) V4_TRY(LoadSourceOperand(0, il, 2, 0xF, st));
    IRInstruction* x = nullptr;
    if (dim.cube) {
        V4_TRY(NormalizeCubeCoordinate(il, projective, st));
    } else if (projective) {
        const uint32_t cw = v4::Selector(swizzle, 3);
        if (n > 1) V4_TRY(EmitGather(st, rows[0], rows, n, 0));
        V4_TRY(NewKind8(st, 138, n, false, &x));
        v4::Dst(x->Destination(0), rows[0], 1u << cw);
        v4::Src(x->Source(0), Stg(0));
        V4_TRY(AppendTo(st, x));
        if (n > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, n, 0));
        static constexpr uint8_t kDivided[] = {0, 0, 1, 1, 3, 3, 7, 0, 0};
        V4_TRY(NewKind8(st, 166, 1, false, &x));
        v4::Dst(x->Destination(0), Stg(0), kDivided[code]);
        v4::Src(x->Source(0), Stg(0), swizzle);
        v4::Src(x->Source(1), rows[0], v4::Broadcast(cw));
        V4_TRY(AppendTo(st, x));
        if (op == 277 && ClientMode() == 2) {
            // The reciprocal of q sits in component cw of RES(1, 0).
            const uint8_t a = v4::Swizzle(il->GetSource(parameterA));
            V4_TRY(NewKind8(st, 166, 1, false, &x));
            v4::Dst(x->Destination(0), Stg(parameterA), 1u << v4::Selector(a, 0));
            v4::Src(x->Source(0), Stg(parameterA), a);
            v4::Src(x->Source(1), rows[0], v4::Broadcast(cw));
            V4_TRY(AppendTo(st, x));
        }
    }
    if (n > 1 && (v4::WriteMask(dst) != 0xF || predicated))
        V4_TRY(EmitGather(st, rows[0], rows, n, 0));
    if (HasOption(TranslatorOption::kClampArrayLayers) && dim.array)
        V4_TRY(ClampArrayLayerCoordinate(st, code, coordinate));
    if (op == 285) {
        V4_TRY(NewSamplerMessage(st, 246, dim.coordinates, false, resourceIndexed, false, &x));
        Payload p{x};
        p.Register(Stg(0), dim.cube ? kIdentitySwizzle : swizzle);
        p.Register(B0());
        Kind10Instruction* k = static_cast<Kind10Instruction*>(x);
        v4::Dst(x->Destination(0), Res(0));
        k->SetFlagA(v4::Negate(coordinate));
        k->SetFlagB(v4::Absolute(coordinate));
        k->SetSurfaceIndex(ILOperandIndex(resource));
        k->SetSamplerIndex(0);
        V4_TRY(AppendTo(st, x));
    }
    bool rewritten = false;
    V4_TRY(ZeroFillCoordinate(st, code, swizzle, &rewritten));
    const uint32_t coordinateCount = dim.coordinates + (dim.array ? 1 : 0);
    V4_TRY(NewSamplerMessage(st, message, coordinateCount, dim.array, resourceIndexed,
                             samplerIndexed, &x));
    Kind10Instruction* k = static_cast<Kind10Instruction*>(x);
    v4::Dst(x->Destination(0), rows[0]);
    Payload p{x};
    p.Register(Stg(0), dim.cube || projective || rewritten ? kIdentitySwizzle : swizzle);
    if (parameterA >= 0) {
        const ILOperand a = il->GetSource(parameterA);
        p.Register(Stg(parameterA), v4::Swizzle(a));
        k->SetFlagC(v4::Negate(a));
        k->SetFlagD(v4::Absolute(a));
    }
    if (parameterB >= 0) p.Register(Stg(parameterB), v4::Swizzle(il->GetSource(parameterB)));
    if (op == 272) {
        // The coordinate's own w: its selector, or w once rewritten.
        const uint32_t w = rewritten ? 3 : v4::Selector(swizzle, 3);
        p.Register(Stg(0), v4::Broadcast(w));
    }
    if (resourceIndexed) p.Value(Stg(1));
    if (op == 285)
        p.Register(Stg(2), v4::Swizzle(sampler));
    else if (samplerIndexed)
        p.Value(Stg(2));
    p.Register(B0());
    if (op == 285) p.Register(Res(0));
    k->SetParameterTriple(offsets[0], offsets[1], offsets[2]);
    k->SetFlagA(v4::Negate(coordinate));
    k->SetFlagB(v4::Absolute(coordinate));
    k->SetSurfaceIndex(ILOperandIndex(resource));
    k->SetSamplerIndex(op == 259 || op == 285 ? 0 : ILOperandIndex(sampler));
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    if (n > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, n, 0));
    return WriteBackReply(il, st, v4::Swizzle(resource), true);
}

CompilerStatus Vec4InstructionTranslator9::TranslateResourceAccess(const ILInstruction* il,
                                                                   IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    uint32_t message, resourceIndex, samplerIndex;
    int inPositionOne = -1, further = -1;
    switch (op) {
        case 287:
            message = 205;
            resourceIndex = 1;
            samplerIndex = 2;
            break;
        case 335:
            message = 209;
            resourceIndex = 1;
            samplerIndex = 2;
            further = 3;
            break;
        case 336:
            message = 210;
            resourceIndex = 2;
            samplerIndex = 3;
            inPositionOne = 1;
            break;
        case 337:
            message = 211;
            resourceIndex = 2;
            samplerIndex = 3;
            inPositionOne = 1;
            further = 4;
            break;
        default:
            return Vec4InstructionTranslatorCommon::TranslateResourceAccess(il, st);
    }
    const ILOperand dst = il->GetDestination(0);
    const ILOperand coordinate = il->GetSource(0);
    const ILOperand resource = il->GetSource(resourceIndex);
    const ILOperand sampler = il->GetSource(samplerIndex);
    const bool predicated = v4::Predicated(il);
    const bool resourceIndexed = v4::Relative(resource);
    const bool samplerIndexed = v4::Relative(sampler);
    const uint32_t code =
        resourceIndexed ? il->GetExtraWord() : GetTextureDimension(ILOperandIndex(resource));
    const Dimension dim = DimensionOf(code);
    if (dim.coordinates == 0) return kStatusFailed;
    const int32_t* triple = il->Triple();
    uint32_t offsets[3] = {0, 0, 0};
    for (uint32_t k = 0; k < dim.offsets; ++k) offsets[k] = static_cast<uint32_t>(triple[k]);
    const uint32_t n = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    const uint8_t swizzle = v4::Swizzle(coordinate);
    V4_TRY(LoadSourceOperand(0, il, 0, 0xF, st));
    if (further >= 0) V4_TRY(LoadSourceOperand(0, il, further, 0xF, st));
    if (predicated || v4::WriteMask(dst) != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, st));
    if (resourceIndexed) V4_TRY(LoadSourceOperand(0, il, resourceIndex, 0xF, st));
    if (samplerIndexed) V4_TRY(LoadSourceOperand(0, il, samplerIndex, 0xF, st));
    if (inPositionOne >= 0) V4_TRY(LoadSourceOperand(0, il, inPositionOne, 0xF, st));
    IRInstruction* x = nullptr;
    if (dim.cube) V4_TRY(NormalizeCubeCoordinate(il, false, st));
    if (n > 1 && (v4::WriteMask(dst) != 0xF || predicated))
        V4_TRY(EmitGather(st, rows[0], rows, n, 0));
    if (HasOption(TranslatorOption::kClampArrayLayers) && dim.array)
        V4_TRY(ClampArrayLayerCoordinate(st, code, coordinate));
    bool rewritten = false;
    V4_TRY(ZeroFillCoordinate(st, code, swizzle, &rewritten));
    const uint32_t coordinateCount = dim.coordinates + (dim.array ? 1 : 0);
    V4_TRY(NewSamplerMessage(st, message, coordinateCount, dim.array, resourceIndexed,
                             samplerIndexed, &x));
    SamplerMessageInstruction* m = static_cast<SamplerMessageInstruction*>(x);
    m->SetHasGatherChannel(1);
    m->SetGatherChannel(v4::Swizzle(sampler));
    v4::Dst(x->Destination(0), rows[0]);
    Payload p{x};
    p.Register(Stg(0), dim.cube || rewritten ? kIdentitySwizzle : swizzle);
    for (int source : {inPositionOne, further}) {
        if (source < 0) continue;
        const ILOperand w = il->GetSource(source);
        p.Register(Stg(source), v4::Swizzle(w));
        m->SetFlagC(v4::Negate(w));
        m->SetFlagD(v4::Absolute(w));
    }
    if (resourceIndexed) p.Value(Stg(resourceIndex));
    if (samplerIndexed) p.Value(Stg(samplerIndex));
    p.Register(B0());
    m->SetParameterTriple(offsets[0], offsets[1], offsets[2]);
    m->SetFlagA(v4::Negate(coordinate));
    m->SetFlagB(v4::Absolute(coordinate));
    m->SetSurfaceIndex(ILOperandIndex(resource));
    m->SetSamplerIndex(ILOperandIndex(sampler));
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    if (n > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, n, 0));
    return WriteBackReply(il, st, v4::Swizzle(resource), true);
}

// ---- Resource size queries ----

CompilerStatus Vec4InstructionTranslatorCommon::TranslateSizeQuery(const ILInstruction* il,
                                                                   IRInstructionStream* st,
                                                                   bool family9) {
    const uint32_t op = v4::Opcode(il);
    if (op != 279 && op != 280 && op != 281 && !(family9 && op == 289)) return kStatusFailed;
    const bool levelZero = op == 289;
    const uint32_t resourceSource = levelZero ? 0 : 1;
    const ILOperand dst = il->GetDestination(0);
    const ILOperand level = il->GetSource(0);
    const ILOperand resource = il->GetSource(resourceSource);
    const bool indexed = v4::Relative(resource);
    const uint32_t n = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    // With level 0 in STG(0), an indexed resource of IL 289 keeps its index
    // in the spare column.
    uint32_t resourceRegister = Stg(resourceSource);
    if (!levelZero) V4_TRY(LoadSourceOperand(0, il, 0, 0xF, st));
    IRInstruction* x = nullptr;
    if (indexed) {
        V4_TRY(LoadSourceOperand(0, il, resourceSource, 0xF, st));
        if (levelZero) {
            resourceRegister = Stg(il->SourceCount());
            V4_TRY(NewKind0(st, 18, 1, &x));
            v4::Dst(x->Destination(0), resourceRegister);
            v4::Src(x->Source(0), Stg(0));
            V4_TRY(AppendTo(st, x));
        }
    }
    uint32_t code;
    if (indexed)
        code = il->GetExtraWord();
    else if (family9 && ILOperandType(resource) == 19)
        code = GetImageKind(ILOperandIndex(resource));
    else
        code = GetTextureDimension(ILOperandIndex(resource));
    if (v4::WriteMask(dst) != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, st));
    if (levelZero) {
        V4_TRY(NewKind8(st, 118, n, false, &x));
        v4::Dst(x->Destination(0), Stg(0), 1);
        v4::Imm(x->Source(0), 0);
        V4_TRY(AppendTo(st, x));
    } else if (ILOperandType(level) != kILRegImmediate &&
               v4::Selector(v4::Swizzle(level), 0) != 0) {
        V4_TRY(NewKind8(st, 132, n, false, &x));
        v4::Dst(x->Destination(0), Stg(0), 1);
        v4::Src(x->Source(0), Stg(0), v4::Swizzle(level));
        V4_TRY(AppendTo(st, x));
    }
    V4_TRY(NewSamplerMessage(st, 199, 0, false, indexed, false, &x));
    Kind10Instruction* k = static_cast<Kind10Instruction*>(x);
    v4::Dst(x->Destination(0), rows[0]);
    Payload p{x};
    p.Register(Stg(0));
    if (indexed) p.Value(resourceRegister);
    p.Register(B0());
    k->SetFlagA(v4::Negate(level));
    k->SetFlagB(v4::Absolute(level));
    k->SetSurfaceIndex(ILOperandIndex(resource));
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    if (!levelZero && (code == 2 || code == 4 || code == 7)) {
        V4_TRY(NewKind8(st, 118, n, false, &x));
        v4::Dst(x->Destination(0), rows[0], code == 2 ? 2 : 4);
        v4::Imm(x->Source(0), 0);
        V4_TRY(AppendTo(st, x));
    }
    if (op == 279 || op == 281) {
        V4_TRY(NewKind8(st, 130, n, false, &x));
        v4::Dst(x->Destination(0), rows[0]);
        v4::Src(x->Source(0), rows[0]);
        V4_TRY(AppendTo(st, x));
    }
    if (op == 281) {
        if (n > 1) V4_TRY(EmitGather(st, rows[0], rows, n, 0));
        uint8_t mask;
        if (code == 2 || code == 3)
            mask = 1;
        else if (code == 4 || code == 5 || code == 7 || code == 8)
            mask = 3;
        else if (code == 6)
            mask = 7;
        else
            return kStatusFailed;
        V4_TRY(NewKind8(st, 138, n, false, &x));
        v4::Dst(x->Destination(0), rows[0], mask);
        v4::Src(x->Source(0), rows[0]);
        V4_TRY(AppendTo(st, x));
        if (n > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, n, 0));
    }
    if (levelZero) {
        V4_TRY(NewKind8(st, 131, 1, false, &x));
        v4::DstIL(x->Destination(0), Res(0), dst);
        v4::Src(x->Source(0), rows[0], v4::Broadcast(0));
        V4_TRY(AppendTo(st, x));
        return StoreDestination(0, il, 0, st, 0xF);
    }
    return WriteBackReply(il, st, v4::Swizzle(resource), false);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateResourceQuery(const ILInstruction* il,
                                                                       IRInstructionStream* st) {
    return TranslateSizeQuery(il, st, false);
}

CompilerStatus Vec4InstructionTranslator9::TranslateResourceQuery(const ILInstruction* il,
                                                                  IRInstructionStream* st) {
    return TranslateSizeQuery(il, st, true);
}

uint32_t Vec4InstructionTranslator9::GetImageKind(uint32_t) {
    return 0;
}

// ---- Sample-information queries ----

CompilerStatus Vec4InstructionTranslatorCommon::EmitSampleInfoMessage(const ILInstruction* il,
                                                                      IRInstructionStream* st,
                                                                      bool flags) {
    const ILOperand surface = il->GetSource(0);
    const bool relative = v4::Relative(surface);
    IRInstruction* x = nullptr;
    V4_TRY(NewSamplerMessage(st, 203, 0, false, relative, false, &x));
    Kind10Instruction* k = static_cast<Kind10Instruction*>(x);
    v4::Dst(x->Destination(0), Res(1));
    Payload p{x};
    if (relative) p.Value(Stg(0));
    p.Register(B0());
    k->SetSurfaceIndex(ILOperandIndex(surface));
    if (flags) {
        k->SetFlagA(v4::Negate(surface));
        k->SetFlagB(v4::Absolute(surface));
    }
    return Put(st, x, v4::ControlBits(il));
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitFlaggedImmediate(IRInstructionStream* st,
                                                                     uint32_t reg, uint32_t mask,
                                                                     bool saturate,
                                                                     uint32_t value) {
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 118, 1, true, &x));
    v4::Dst(x->Destination(0), reg, mask, saturate);
    v4::Imm(x->Source(0), value);
    v4::Src(x->ExtraSource(0), Flag(0));
    return AppendTo(st, x);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateOpcodes282To283(const ILInstruction* il,
                                                                         IRInstructionStream* st) {
    const uint32_t op = v4::Opcode(il);
    const ILOperand dst = il->GetDestination(0);
    const ILOperand surface = il->GetSource(0);
    const uint8_t mask = v4::WriteMask(dst);
    const uint32_t n = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    if (v4::Relative(surface)) V4_TRY(LoadSourceOperand(0, il, 0, 0xF, st));
    if (mask != 0xF) {
        V4_TRY(LoadDestinationValue(0, il, 0, st));
        if (n > 1) V4_TRY(EmitGather(st, rows[0], rows, n, 0));
    }
    if (op != 282 && op != 283) return kStatusFailed;
    V4_TRY(EmitSampleInfoMessage(il, st, true));
    if (n > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, n, 0));
    const bool alt = HasOption(TranslatorOption::kAltSampleCodes);
    IRInstruction* x = nullptr;
    auto remap = [&](uint32_t mode, uint8_t swizzle, uint32_t compared,
                     uint32_t value) -> CompilerStatus {
        V4_TRY(NewKind9(st, 157, false, mode, &x));
        v4::Dst(x->ExtraDestination(0), Flag(0));
        v4::Src(x->Source(0), rows[0], swizzle);
        v4::Imm(x->Source(1), compared);
        V4_TRY(AppendTo(st, x));
        return EmitFlaggedImmediate(st, rows[0], 1, false, value);
    };
    if (HasOption(TranslatorOption::kRemapReplyTwo)) V4_TRY(remap(2, 0x00, 2, 4));
    const uint32_t family = CoreFamily();
    if (family <= 10) V4_TRY(remap(3, 0xFF, alt ? 4 : 3, 2));
    if (HasOption(TranslatorOption::kRemapReplyWZero)) V4_TRY(remap(2, 0xFF, alt ? 3 : 2, 0));
    if (op == 282) {
        V4_TRY(NewKind8(st, 130, n, false, &x));
        v4::Dst(x->Destination(0), rows[0]);
        v4::Src(x->Source(0), rows[0]);
        V4_TRY(AppendTo(st, x));
    }
    const float zeros[4] = {0, 0, 0, 0};
    uint32_t packed = 0;
    PackVectorFloatImmediate(&packed, zeros);
    V4_TRY(NewKind8(st, 119, 1, false, &x));
    v4::Dst(x->Destination(0), rows[0], 0xE);
    v4::Imm(x->Source(0), packed);
    V4_TRY(AppendTo(st, x));
    if (v4::Saturate(dst) || mask != 0xF || v4::Swizzle(surface) != kIdentitySwizzle) {
        V4_TRY(NewKind8(st, 132, n, false, &x));
        v4::DstIL(x->Destination(0), Res(0), dst);
        v4::Src(x->Source(0), rows[0], v4::Swizzle(surface));
    } else {
        V4_TRY(NewKind0(st, 18, n, &x));
        v4::Dst(x->Destination(0), Res(0));
        v4::Src(x->Source(0), rows[0]);
    }
    V4_TRY(AppendTo(st, x));
    return StoreDestination(0, il, 0, st, 0xF);
}

namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

}  // namespace

CompilerStatus Vec4InstructionTranslatorCommon::EmitSamplePosition(const ILInstruction* il,
                                                                   IRInstructionStream* st,
                                                                   uint32_t index,
                                                                   const float* position) {
    const ILOperand dst = il->GetDestination(0);
    const ILOperand sampleIndex = il->GetSource(1);
    const uint8_t surfaceSwizzle = v4::Swizzle(il->GetSource(0));
    IRInstruction* x = nullptr;
    V4_TRY(NewKind9(st, 157, false, 2, &x));
    v4::Dst(x->ExtraDestination(0), Flag(0));
    v4::SrcIL(x->Source(0), Stg(1), sampleIndex);
    v4::Imm(x->Source(1), index);
    V4_TRY(AppendTo(st, x));
    for (uint32_t j = 0; j < 2; ++j) {
        uint32_t m = 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (((v4::WriteMask(dst) >> c) & 1) != 0 && v4::Selector(surfaceSwizzle, c) == j)
                m |= 1u << c;
        if (m != 0)
            V4_TRY(EmitFlaggedImmediate(st, Res(0), m, v4::Saturate(dst), Bits(position[j])));
    }
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::QuerySampleCount(const ILInstruction* il,
                                                            IRInstructionStream* st) {
    const uint8_t mask = v4::WriteMask(il->GetDestination(0));
    const uint32_t n = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    if (mask != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, st));
    V4_TRY(LoadSourceOperand(0, il, 1, 0xF, st));
    if (v4::Relative(il->GetSource(0))) V4_TRY(LoadSourceOperand(0, il, 0, 0xF, st));
    const float zeros[4] = {0, 0, 0, 0};
    uint32_t packed = 0;
    PackVectorFloatImmediate(&packed, zeros);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 119, 1, false, &x));
    v4::Dst(x->Destination(0), Res(0), mask);
    v4::Imm(x->Source(0), packed);
    V4_TRY(AppendTo(st, x));
    if (n > 1 && mask != 0xF) V4_TRY(EmitGather(st, rows[0], rows, n, 0));
    V4_TRY(EmitSampleInfoMessage(il, st, false));
    if (n > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, n, 0));
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode284(const ILInstruction* il,
                                                              IRInstructionStream* st) {
    uint32_t rows[8];
    ResultRows(1, rows);
    V4_TRY(QuerySampleCount(il, st));
    const bool alt = HasOption(TranslatorOption::kAltSampleCodes);
    // Four and eight samples share one surface code, told apart by the
    // count in x; two samples have a code of their own.
    V4_TRY(EmitCompareImmediateAndIf(158, 2, 0xFF, rows[0], alt ? 2 : 1, st));
    for (uint32_t e : {4u, 8u}) {
        V4_TRY(EmitCompareImmediateAndIf(158, 2, 0x00, rows[0], e, st));
        for (uint32_t l = 0; l < e; ++l)
            V4_TRY(
                EmitSamplePosition(il, st, l, e == 4 ? v4::kFourSamples[l] : v4::kEightSamples[l]));
        V4_TRY(EmitEndIf(st));
    }
    V4_TRY(EmitEndIf(st));
    V4_TRY(EmitCompareImmediateAndIf(158, 2, 0xFF, rows[0], alt ? 4 : 3, st));
    for (uint32_t l = 0; l < 2; ++l) V4_TRY(EmitSamplePosition(il, st, l, v4::kTwoSamples[l]));
    V4_TRY(EmitEndIf(st));
    return StoreDestination(0, il, 0, st, 0xF);
}
