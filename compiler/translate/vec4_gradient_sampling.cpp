// Vec4 sampling with explicit derivatives (IL 264 and 290): on cube maps the
// face is chosen at run time and the coordinate and both derivatives are
// projected onto it; IL 290 can compute its level of detail itself.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/sampler_message_instruction.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

// The six faces: major axis, s axis, t axis and whether s and t are negated
// (face index = 2 x major axis + 1 when the major component is negative).
constexpr CubeFaceDescriptor kCubeFaces[6] = {
    {0, 2, 1, true, true},  {0, 2, 1, false, true}, {1, 0, 2, false, false},
    {1, 0, 2, false, true}, {2, 0, 1, false, true}, {2, 0, 1, true, true},
};

}  // namespace

// With the coordinate and derivatives already scaled by 1 / |ma| (S0, S3,
// S4), s = +-S0.s and its derivative is +-(S3.s - sign(ma) S3.m S0.s): the
// product's sign is that of the axis's negation times -sign(ma).
CompilerStatus Vec4InstructionTranslatorCommon::ProjectCubeFaceDerivatives(
    const CubeFaceDescriptor& face, bool majorNegative, IRInstructionStream* st) {
    const uint32_t n = Rows();
    const uint32_t s0 = Stg(0), s3 = Stg(3), s4 = Stg(4), s6 = Stg(6), s7 = Stg(7), s8 = Stg(8);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 132, n, false, &x));
    v4::Dst(x->Destination(0), s8, 1);
    v4::Src(x->Source(0), s0, v4::Broadcast(face.sAxis), face.sNegated);
    V4_TRY(AppendTo(st, x));
    V4_TRY(NewKind8(st, 132, n, false, &x));
    v4::Dst(x->Destination(0), s8, 2);
    v4::Src(x->Source(0), s0, v4::Broadcast(face.tAxis), face.tNegated);
    V4_TRY(AppendTo(st, x));
    struct Step {
        uint32_t dest, mask, derivative, axis;
        bool negated;
    };
    const Step steps[4] = {{s6, 1, s3, face.sAxis, face.sNegated},
                           {s6, 2, s3, face.tAxis, face.tNegated},
                           {s7, 1, s4, face.sAxis, face.sNegated},
                           {s7, 2, s4, face.tAxis, face.tNegated}};
    for (const Step& step : steps) {
        const CompilerStatus status =
            NewKind8Instruction180(st->arena, Width(), static_cast<uint8_t>(n), 0, &x);
        if (!StatusSucceeded(status)) return status & ~1u;
        v4::Dst(x->Destination(0), step.dest, step.mask);
        v4::Src(x->Source(0), step.derivative, v4::Broadcast(face.majorAxis),
                step.negated == majorNegative);
        v4::Src(x->Source(1), s0, v4::Broadcast(step.axis));
        v4::Src(x->Source(2), step.derivative, v4::Broadcast(step.axis), step.negated);
        V4_TRY(AppendTo(st, x));
    }
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::SelectCubeFace(const ILInstruction* il,
                                                          IRInstructionStream* st) {
    const uint8_t c = v4::Swizzle(il->GetSource(0));
    const uint32_t n = Rows();
    const uint32_t s0 = Stg(0), a = Addr(0), b = Addr(1);
    const uint8_t cx = v4::Broadcast(v4::Selector(c, 0)), cy = v4::Broadcast(v4::Selector(c, 1)),
                  cz = v4::Broadcast(v4::Selector(c, 2));
    IRInstruction* x = nullptr;
    auto compare = [&](uint32_t mode, uint32_t r0, uint8_t w0, bool abs0, bool immediate,
                       uint32_t r1, uint8_t w1) -> CompilerStatus {
        V4_TRY(NewKind9(st, 155, false, mode, &x));
        v4::Dst(x->ExtraDestination(0), Flag(0));
        v4::Src(x->Source(0), r0, w0, false, abs0);
        if (immediate)
            v4::Imm(x->Source(1), r1);
        else
            v4::Src(x->Source(1), r1, w1, false, true);
        return AppendTo(st, x);
    };
    // A.z: the major component, A.x: its axis (z first, then y, then x).
    auto select = [&](uint32_t op, uint32_t regs, uint32_t mask, uint32_t first, uint8_t w0,
                      bool immediate, uint32_t second, uint8_t w1) -> CompilerStatus {
        V4_TRY(NewKind8(st, op, regs, false, &x));
        v4::Dst(x->Destination(0), a, mask);
        v4::Src(x->Source(0), first, w0);
        if (immediate)
            v4::Imm(x->Source(1), second);
        else
            v4::Src(x->Source(1), second, w1);
        v4::Src(x->ExtraSource(0), Flag(0));
        return AppendTo(st, x);
    };
    V4_TRY(NewKind8(st, 118, 1, false, &x));
    v4::Dst(x->Destination(0), a, 1);
    v4::Imm(x->Source(0), 4);
    V4_TRY(AppendTo(st, x));
    V4_TRY(compare(1, s0, cz, true, false, s0, cy));
    V4_TRY(select(183, n, 4, s0, cz, false, s0, cy));
    V4_TRY(select(186, 1, 1, a, v4::Broadcast(0), true, 2, 0));
    V4_TRY(compare(1, a, v4::Broadcast(2), true, false, s0, cx));
    V4_TRY(select(183, n, 4, a, v4::Broadcast(2), false, s0, cx));
    V4_TRY(select(186, 1, 1, a, v4::Broadcast(0), true, 0, 0));
    V4_TRY(NewKind8(st, 168, 1, false, &x));
    v4::Dst(x->Destination(0), a, 2);
    v4::Src(x->Source(0), a, v4::Broadcast(0));
    v4::Imm(x->Source(1), 1);
    V4_TRY(AppendTo(st, x));
    V4_TRY(compare(4, a, v4::Broadcast(2), false, true, 0, 0));
    V4_TRY(select(186, 1, 1, a, v4::Broadcast(1), false, a, v4::Broadcast(0)));
    uint32_t rows[8];
    for (uint32_t r = 0; r < 8; ++r) rows[r] = Addr(0, r);
    if (n > 1) V4_TRY(EmitGather(st, a, rows, n, 0));
    IRInstruction* magnitude = nullptr;
    {
        const CompilerStatus status =
            NewKind8InstructionPlain(st->arena, 132, Width(), static_cast<uint8_t>(n), &magnitude);
        if (StatusSucceeded(status) && magnitude != nullptr) {
            v4::Dst(magnitude->Destination(0), b, 4);
            v4::Src(magnitude->Source(0), a, v4::Broadcast(2), false, true);
            V4_TRY(AppendTo(st, magnitude));
        } else {
            magnitude = nullptr;
        }
    }
    {
        const CompilerStatus status =
            NewKind8Instruction(st->arena, 138, Width(), static_cast<uint8_t>(n), 0, &x);
        if (!StatusSucceeded(status)) return status & ~1u;
        v4::Dst(x->Destination(0), a, 4);
        if (magnitude != nullptr)
            v4::Src(x->Source(0), b, v4::Broadcast(2));
        else
            v4::Src(x->Source(0), a, v4::Broadcast(2), false, true);
        V4_TRY(AppendTo(st, x));
    }
    if (n > 1) V4_TRY(EmitSplit(st, 50, a, rows, n, 0));
    const uint32_t scaled[3] = {s0, Stg(3), Stg(4)};
    const uint8_t swizzles[3] = {c, v4::Swizzle(il->GetSource(3)), v4::Swizzle(il->GetSource(4))};
    for (uint32_t k = 0; k < 3; ++k) {
        if (swizzles[k] != kIdentitySwizzle) V4_TRY(SwizzleInPlace(st, scaled[k], swizzles[k]));
        V4_TRY(NewKind8(st, 166, 1, false, &x));
        v4::Dst(x->Destination(0), scaled[k], 7);
        v4::Src(x->Source(0), scaled[k]);
        v4::Src(x->Source(1), a, v4::Broadcast(2));
        V4_TRY(AppendTo(st, x));
    }
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::ComputeGradientLevelOfDetail(const ILInstruction* il,
                                                                        uint32_t coordinates,
                                                                        bool cube,
                                                                        IRInstructionStream* st) {
    const uint32_t n = Rows();
    const uint32_t a = Addr(0), b = Addr(1);
    const ILOperand resource = il->GetSource(1);
    const bool indexed = v4::Relative(resource);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 118, n, false, &x));
    v4::Dst(x->Destination(0), b);
    v4::Imm(x->Source(0), 0);
    V4_TRY(AppendTo(st, x));
    // The size of level 0, as floats, scales both derivatives to texels.
    V4_TRY(NewSamplerMessage(st, 199, 0, false, indexed, false, &x));
    v4::Dst(x->Destination(0), a);
    {
        uint32_t k = 0;
        auto next = [&]() -> IROperand* { return k < x->sourceCount ? &x->Source(k++) : nullptr; };
        if (IROperand* o = next()) v4::Src(*o, b);
        if (indexed) {
            if (IROperand* o = next()) {
                v4::Src(*o, Stg(1));
                o->flags |= kOperandReplicated;
            }
        }
        if (IROperand* o = next()) v4::Src(*o, B0());
    }
    static_cast<Kind10Instruction*>(x)->SetSurfaceIndex(ILOperandIndex(resource));
    V4_TRY(AppendTo(st, x));
    V4_TRY(NewKind8(st, 130, n, false, &x));
    v4::Dst(x->Destination(0), a);
    v4::Src(x->Source(0), a);
    V4_TRY(AppendTo(st, x));
    const uint32_t derivatives[2] = {Stg(3), Stg(4)};
    for (uint32_t d : derivatives) {
        V4_TRY(NewKind8(st, 166, 1, false, &x));
        v4::Dst(x->Destination(0), d);
        v4::Src(x->Source(0), d);
        v4::Src(x->Source(1), a, cube ? v4::Broadcast(0) : kIdentitySwizzle);
        V4_TRY(AppendTo(st, x));
    }
    // The squared lengths of both derivatives into B.x and B.y.
    for (uint32_t j = 0; j < 2; ++j) {
        const uint32_t d = derivatives[j];
        V4_TRY(NewKind8(st, 166, 1, false, &x));
        v4::Dst(x->Destination(0), a, 1u << j);
        v4::Src(x->Source(0), d, v4::Broadcast(0));
        v4::Src(x->Source(1), d, v4::Broadcast(0));
        V4_TRY(AppendTo(st, x));
        for (uint32_t c = 1; c < coordinates; ++c) {
            V4_TRY(NewKind8(st, 180, 1, false, &x));
            v4::Dst(x->Destination(0), a, 1u << j);
            v4::Src(x->Source(0), d, v4::Broadcast(c));
            v4::Src(x->Source(1), d, v4::Broadcast(c));
            v4::Src(x->Source(2), a, v4::Broadcast(j));
            V4_TRY(AppendTo(st, x));
        }
        V4_TRY(NewKind8(st, 132, 1, false, &x));
        v4::Dst(x->Destination(0), b, 1u << j);
        v4::Src(x->Source(0), a, v4::Broadcast(j));
        V4_TRY(AppendTo(st, x));
    }
    // lod = log2(max(|d1|^2, |d2|^2)) / 2.
    V4_TRY(NewKind8(st, 187, 1, false, &x));
    v4::Dst(x->Destination(0), b, 4);
    v4::Src(x->Source(0), b, v4::Broadcast(0));
    v4::Src(x->Source(1), b, v4::Broadcast(1));
    V4_TRY(AppendTo(st, x));
    V4_TRY(NewKind8(st, 137, 1, false, &x));
    v4::Dst(x->Destination(0), b, 8);
    v4::Src(x->Source(0), b, v4::Broadcast(2));
    V4_TRY(AppendTo(st, x));
    V4_TRY(NewKind8(st, 166, 1, false, &x));
    v4::Dst(x->Destination(0), a, 1);
    v4::Src(x->Source(0), b, v4::Broadcast(3));
    v4::Imm(x->Source(1), 0x3F000000);
    return AppendTo(st, x);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateGradientSample(const ILInstruction* il,
                                                                        IRInstructionStream* st) {
    if (v4::Opcode(il) != 264) return kStatusFailed;
    return TranslateDerivativeSample(il, st, false);
}

CompilerStatus Vec4InstructionTranslator9::TranslateGradientSample(const ILInstruction* il,
                                                                   IRInstructionStream* st) {
    return TranslateDerivativeSample(il, st, true);
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateDerivativeSample(const ILInstruction* il,
                                                                          IRInstructionStream* st,
                                                                          bool family9) {
    const uint32_t op = v4::Opcode(il);
    if (op != 264 && op != 290) return kStatusFailed;
    const bool computedLevel =
        op == 290 && family9 && HasOption(TranslatorOption::kExplicitLodGradientSampling);
    const uint32_t message = op == 264 ? 197 : computedLevel ? 204 : 212;
    const ILOperand dst = il->GetDestination(0);
    const ILOperand coordinate = il->GetSource(0);
    const ILOperand resource = il->GetSource(1);
    const ILOperand sampler = il->GetSource(2);
    const bool predicated = v4::Predicated(il);
    const bool resourceIndexed = v4::Relative(resource);
    const bool samplerIndexed = v4::Relative(sampler);
    const uint32_t code =
        resourceIndexed ? il->GetExtraWord() : GetTextureDimension(ILOperandIndex(resource));
    uint32_t coordinates;
    switch (code) {
        case 2:
        case 3:
            coordinates = 1;
            break;
        case 4:
        case 5:
            coordinates = 2;
            break;
        case 6:
        case 7:
        case 8:
            coordinates = 3;
            break;
        default:
            return kStatusFailed;
    }
    const bool array = code == 3 || code == 5 || code == 8;
    const bool cube = code == 7 || code == 8;
    const uint32_t used = code <= 3 ? 1 : code <= 5 ? 2 : code == 6 ? 3 : 0;
    const int32_t* triple = il->Triple();
    uint32_t offsets[3] = {0, 0, 0};
    for (uint32_t k = 0; k < used; ++k) offsets[k] = static_cast<uint32_t>(triple[k]);
    const uint32_t n = Rows();
    uint32_t rows[8];
    ResultRows(1, rows);
    const uint8_t swizzle = v4::Swizzle(coordinate);
    V4_TRY(LoadSourceOperand(0, il, 0, 0xF, st));
    if (resourceIndexed) V4_TRY(LoadSourceOperand(0, il, 1, 0xF, st));
    if (samplerIndexed) V4_TRY(LoadSourceOperand(0, il, 2, 0xF, st));
    V4_TRY(LoadSourceOperand(0, il, 3, 0xF, st));
    V4_TRY(LoadSourceOperand(0, il, 4, 0xF, st));
    if (op == 290) V4_TRY(LoadSourceOperand(0, il, 5, 0xF, st));
    if (predicated || v4::WriteMask(dst) != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, st));
    IRInstruction* x = nullptr;
    const bool facePath = cube && !computedLevel && family9;
    if (!cube) {
        if (swizzle != kIdentitySwizzle) V4_TRY(SwizzleInPlace(st, Stg(0), swizzle));
        if (code == 2 || code == 4) {
            V4_TRY(NewKind8(st, 118, 1, false, &x));
            v4::Dst(x->Destination(0), Stg(0), code == 2 ? 2 : 4);
            v4::Imm(x->Source(0), 0);
            V4_TRY(AppendTo(st, x));
        }
    }
    if (facePath) {
        auto* self = static_cast<Vec4InstructionTranslator9*>(this);
        V4_TRY(self->SelectCubeFace(il, st));
        for (uint32_t face = 0; face < 6; ++face) {
            V4_TRY(NewKind9(st, 158, false, 2, &x));
            v4::Dst(x->ExtraDestination(0), Flag(0));
            v4::Src(x->Source(0), Addr(0), v4::Broadcast(0));
            v4::Imm(x->Source(1), face);
            V4_TRY(AppendTo(st, x));
            V4_TRY(EmitIf(kIdentitySwizzle, 0, st));
            V4_TRY(ProjectCubeFaceDerivatives(kCubeFaces[face], (face & 1) != 0, st));
            V4_TRY(EmitEndIf(st));
        }
        V4_TRY(NewKind8(st, 121, n, false, &x));
        v4::Dst(x->Destination(0), Stg(8), 4);
        v4::Src(x->Source(0), Addr(0), v4::Broadcast(0));
        V4_TRY(AppendTo(st, x));
        if (code == 7) {
            V4_TRY(NewKind8(st, 118, 1, false, &x));
            v4::Dst(x->Destination(0), Stg(8), 8);
            v4::Imm(x->Source(0), 0);
        } else {
            V4_TRY(NewKind8(st, 132, 1, false, &x));
            v4::Dst(x->Destination(0), Stg(8), 8);
            v4::Src(x->Source(0), Stg(0), v4::Broadcast(3));
        }
        V4_TRY(AppendTo(st, x));
    } else if (!family9 && cube) {
        // No core family reaches the common level's cube-face step.
        return kStatusFailed;
    }
    if (n > 1 && (v4::WriteMask(dst) != 0xF || predicated))
        V4_TRY(EmitGather(st, rows[0], rows, n, 0));
    if (!family9 && HasOption(TranslatorOption::kClampArrayLayers) && array)
        V4_TRY(ClampArrayLayerCoordinate(st, code, coordinate));
    if (computedLevel) {
        auto* self = static_cast<Vec4InstructionTranslator9*>(this);
        V4_TRY(self->ComputeGradientLevelOfDetail(il, coordinates, cube, st));
        if (cube) {
            V4_TRY(NormalizeCubeCoordinate(il, false, st));
            if (code == 7) {
                V4_TRY(NewKind8(st, 118, 1, false, &x));
                v4::Dst(x->Destination(0), Stg(0), 8);
                v4::Imm(x->Source(0), 0);
                V4_TRY(AppendTo(st, x));
            }
        }
    }
    V4_TRY(NewSamplerMessage(st, message, coordinates + (array ? 1 : 0), array, resourceIndexed,
                             samplerIndexed, &x));
    Kind10Instruction* k = static_cast<Kind10Instruction*>(x);
    v4::Dst(x->Destination(0), rows[0]);
    uint32_t next = 0;
    auto add = [&](uint32_t reg, uint8_t w) -> IROperand* {
        if (next >= x->sourceCount) return nullptr;
        IROperand* o = &x->Source(next++);
        v4::Src(*o, reg, w);
        return o;
    };
    const ILOperand extra = il->GetSource(5);
    if (computedLevel) {
        add(Stg(0), kIdentitySwizzle);
        add(Stg(5), v4::Swizzle(extra));
        k->SetFlagC(v4::Negate(extra));
        k->SetFlagD(v4::Absolute(extra));
        add(Addr(0), v4::Broadcast(0));
    } else {
        if (facePath) {
            add(Stg(8), kIdentitySwizzle);
            add(Stg(6), kIdentitySwizzle);
            add(Stg(7), kIdentitySwizzle);
        } else {
            add(Stg(0), kIdentitySwizzle);
            add(Stg(3), v4::Swizzle(il->GetSource(3)));
            add(Stg(4), v4::Swizzle(il->GetSource(4)));
        }
        if (op == 290) {
            add(Stg(5), v4::Swizzle(extra));
            k->SetFlagC(v4::Negate(extra));
            k->SetFlagD(v4::Absolute(extra));
        }
    }
    if (resourceIndexed) add(Stg(1), kIdentitySwizzle);
    if (samplerIndexed) {
        if (IROperand* o = add(Stg(2), kIdentitySwizzle)) {
            o->flags |= kOperandReplicated;
            o->subRegister = 0;
        }
    }
    add(B0(), kIdentitySwizzle);
    k->SetParameterTriple(offsets[0], offsets[1], offsets[2]);
    k->SetFlagA(v4::Negate(coordinate));
    k->SetFlagB(v4::Absolute(coordinate));
    k->SetSurfaceIndex(ILOperandIndex(resource));
    k->SetSamplerIndex(ILOperandIndex(sampler));
    V4_TRY(Put(st, x, v4::ControlBits(il)));
    if (n > 1) V4_TRY(EmitSplit(st, 50, rows[0], rows, n, 0));
    return WriteBackReply(il, st, v4::Swizzle(resource), true);
}
