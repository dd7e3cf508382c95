// Fixed sequences of the SIMD translator: the 64-bit integer compares built
// from 32-bit compares, the largest-magnitude scaling of cube coordinates,
// the array-layer clamp and the YCbCr to RGB conversion on the staging
// registers.
#include <cstring>

#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_operand.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_support.h"

namespace {

uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

void Absolute(IROperand& o, bool absolute) {
    if (absolute) o.flags |= kOperandAbsolute;
}

// Component c of an operand's value, replicated, with negate and absolute.
SimdOperand Component(const SimdOperand* o, uint32_t c, bool absolute = false,
                      bool negate = false) {
    SimdOperand r = *o;
    r.destination = false;
    r.maskOrSwizzle = static_cast<uint8_t>(0x55 * (c & 3));
    r.modifiers = static_cast<uint8_t>((absolute ? 2 : 0) | (negate ? 1 : 0));
    return r;
}

SimdOperand Source(SimdValue* v, uint32_t c, bool absolute = false) {
    SimdOperand r;
    r.InitSource(v, static_cast<uint8_t>(0x55 * (c & 3)));
    r.modifiers = absolute ? 2 : 0;
    return r;
}

SimdOperand Destination(SimdValue* v) {
    SimdOperand r;
    r.InitDest(v);
    return r;
}

// A destination over o's value with the given write mask.
SimdOperand Masked(const SimdOperand* o, uint8_t mask) {
    SimdOperand r;
    r.InitDest(o->value);
    r.maskOrSwizzle = mask;
    return r;
}

SimdOperand Immediate(uint32_t v) {
    SimdOperand r;
    r.InitImmediate(v);
    return r;
}

}  // namespace

// Each pair (x, y) and (z, w) holds one 64-bit integer, the low word first:
// the high words ordered strictly, or equal with the low words ordered by
// the compare kind. IL 385 compares the high words signed, IL 387 unsigned;
// the low words are always unsigned.
CompilerStatus SimdInstructionTranslator9::TranslateOpcodes385And387(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const uint32_t kind = (il->Token() >> 9) & 7;
    if ((op != 385 && op != 387) || kind == 0 || kind == 7) return kStatusFailed;
    const uint32_t strict = kind == 1 || kind == 3 ? 1 : kind == 4 || kind == 6 ? 4 : kind;
    const uint32_t highOpcode = op == 385 ? 324 : 325;
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)));
    static const uint8_t kZero = 0;
    CompilerStatus status = kStatusOk;
    auto active = [&](uint32_t p) { return ((mask >> p) & 3) != 0; };
    for (uint32_t p = 0; p < 4 && StatusSucceeded(status); p += 2) {
        if (!active(p)) continue;
        const uint32_t loads[4][2] = {{0, p}, {0, p + 1}, {1, p}, {1, p + 1}};
        for (const auto& l : loads) {
            status = LoadSourceComponent(&kZero, il, l[0], l[1], s);
            if (!StatusSucceeded(status)) return status;
        }
    }
    auto compare = [&](uint32_t opcode, uint32_t condition, uint32_t scratch, uint32_t p,
                       uint32_t component) {
        return PerHalfInstruction(
            s,
            [&](IRInstruction** x) {
                return CreateKind17Instruction(
                    s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                    static_cast<uint8_t>(RegistersPerComponent()), 1, x, platform);
            },
            [&](IRInstruction* x, uint32_t h) {
                static_cast<Kind17Instruction*>(x)->SetConditionIfNonZero(condition);
                v4::Dst(x->Destination(0), DestinationStaging(scratch, p, h, 0));
                v4::Src(x->Source(0), SourceStaging(0, component, h, 0));
                v4::Src(x->Source(1), SourceStaging(1, component, h, 0));
                if (x->extraDestinationCount != 0)
                    v4::Dst(x->ExtraDestination(0), FlagRegister(0, h));
            });
    };
    auto combine = [&](uint32_t opcode, uint32_t scratch, uint32_t p) {
        return PerHalf(opcode, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), DestinationStaging(0, p, h, 0));
            v4::Src(x->Source(0), DestinationStaging(scratch, p, h, 0));
            v4::Src(x->Source(1), DestinationStaging(0, p, h, 0));
        });
    };
    for (uint32_t p = 0; p < 4 && StatusSucceeded(status); p += 2) {
        if (!active(p)) continue;
        status = compare(325, kind, 0, p, p);
        if (StatusSucceeded(status) && kind != 5) status = compare(325, 2, 1, p, p + 1);
        if (StatusSucceeded(status) && kind != 2) status = compare(highOpcode, strict, 2, p, p + 1);
        if (StatusSucceeded(status) && kind != 5) status = combine(334, 1, p);
        if (StatusSucceeded(status) && kind != 2) status = combine(336, 2, p);
    }
    for (uint32_t j = 0; j < 4 && StatusSucceeded(status); ++j)
        if ((mask >> j) & 1) status = StoreDestinationComponent(&kZero, il, 0, j < 2 ? 0 : 2, j, s);
    return status;
}

CompilerStatus SimdInstructionTranslator::ScaleByLargestMagnitude(const ILInstruction*, bool,
                                                                  IRInstructionStream* s) {
    static const uint8_t kZero = 0;
    const bool known = IsKnownCoreFamily();
    CompilerStatus status = kStatusOk;
    // max(|x|, |y|), then max of that and |z|, into D(0, 3).
    for (uint32_t step = 0; step < 2 && StatusSucceeded(status); ++step) {
        auto first = [&](IROperand& o, uint32_t h) {
            if (step == 0) {
                v4::Src(o, SourceStaging(0, 0, h, 0));
                Absolute(o, true);
            } else {
                v4::Src(o, DestinationStaging(0, 3, h, 0));
            }
        };
        const uint32_t second = step == 0 ? 1 : 2;
        if (!known) {
            status = PerHalfInstruction(
                s,
                [&](IRInstruction** x) {
                    return CreateKind17Instruction(
                        s->arena, 322, static_cast<uint8_t>(dispatchWidth),
                        static_cast<uint8_t>(RegistersPerComponent()), 0, x, platform);
                },
                [&](IRInstruction* x, uint32_t h) {
                    static_cast<Kind17Instruction*>(x)->SetConditionIfNonZero(3);
                    first(x->Source(0), h);
                    v4::Src(x->Source(1), SourceStaging(0, second, h, 0));
                    Absolute(x->Source(1), true);
                    if (x->extraDestinationCount != 0)
                        v4::Dst(x->ExtraDestination(0), FlagRegister(0, h));
                },
                &kZero);
            if (!StatusSucceeded(status)) return status;
        }
        status = PerHalf(known ? 382 : 373, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), DestinationStaging(0, 3, h, 0));
            first(x->Source(0), h);
            v4::Src(x->Source(1), SourceStaging(0, second, h, 0));
            Absolute(x->Source(1), true);
            if (!known && x->extraSourceCount != 0) v4::Src(x->ExtraSource(0), FlagRegister(0, h));
        });
    }
    if (StatusSucceeded(status))
        status = PerHalfInstruction(
            s,
            [&](IRInstruction** x) {
                return NewKind16Instruction(s->arena, 311, static_cast<uint8_t>(dispatchWidth),
                                            static_cast<uint8_t>(RegistersPerComponent()), 0, x);
            },
            [&](IRInstruction* x, uint32_t h) {
                v4::Dst(x->Destination(0), DestinationStaging(0, 3, h, 0));
                v4::Src(x->Source(0), DestinationStaging(0, 3, h, 0));
            },
            &kZero);
    for (uint32_t c = 0; c < 3 && StatusSucceeded(status); ++c)
        status = PerHalf(342, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), SourceStaging(0, c, h, 0));
            v4::Src(x->Source(0), SourceStaging(0, c, h, 0));
            v4::Src(x->Source(1), DestinationStaging(0, 3, h, 0));
        });
    return status;
}

CompilerStatus SimdInstructionTranslator::ClampArrayLayer(IRInstructionStream* s, uint32_t kind,
                                                          ILOperand coordinate) {
    uint32_t layer;
    float limit;
    switch (kind) {
        case 3:
            layer = 1;
            limit = 511.0f;
            break;
        case 5:
            layer = 2;
            limit = 511.0f;
            break;
        case 8:
            layer = 3;
            limit = 84.0f;
            break;
        default:
            return kStatusFailed;
    }
    static const uint8_t kZero = 0;
    const bool negate = ILBit(coordinate, kILSrcNegate),
               absolute = ILBit(coordinate, kILSrcAbsolute);
    CompilerStatus status = PerHalfInstruction(
        s,
        [&](IRInstruction** x) {
            return CreateKind17Instruction(s->arena, 322, static_cast<uint8_t>(dispatchWidth),
                                           static_cast<uint8_t>(RegistersPerComponent()), 0, x,
                                           platform);
        },
        [&](IRInstruction* x, uint32_t h) {
            static_cast<Kind17Instruction*>(x)->SetConditionIfNonZero(4);
            v4::Src(x->Source(0), SourceStaging(0, layer, h, 0), kIdentitySwizzle, negate,
                    absolute);
            v4::Imm(x->Source(1), FloatBits(limit));
            if (x->extraDestinationCount != 0) v4::Dst(x->ExtraDestination(0), FlagRegister(0, h));
        },
        &kZero);
    if (!StatusSucceeded(status)) return status;
    // The layer where it is below the limit, else the limit.
    return PerHalf(373, &kZero, s, [&](IRInstruction* x, uint32_t h) {
        v4::Dst(x->Destination(0), SourceStaging(0, layer, h, 0));
        v4::Src(x->Source(0), SourceStaging(0, layer, h, 0), kIdentitySwizzle, negate, absolute);
        v4::Imm(x->Source(1), FloatBits(limit));
        if (x->extraSourceCount != 0) v4::Src(x->ExtraSource(0), FlagRegister(0, h));
    });
}

namespace {

// The YCbCr to RGB steps on the colour V = (Cr, Y, Cb, A) with the
// scratch P: an operand is (value 0 = V or 1 = P, component) or an
// immediate.
struct YuvOperand {
    uint32_t value, component;
    bool immediate;
    float constant;
};
struct YuvStep {
    uint32_t opcode;
    YuvOperand destination, a, b;
    bool saturate;
};
constexpr uint32_t kYuvStepCount = 12;

// False for a mode without constants.
bool YuvToRgbSteps(uint32_t mode, YuvStep (&steps)[kYuvStepCount]) {
    struct Constants {
        float luma, redFromCr, blueFromCb, greenFromCb, greenFromCr;
    };
    static constexpr Constants kModes[2] = {{1.164f, 1.596f, 2.018f, -0.392f, -0.813f},
                                            {1.164f, 1.793f, 2.112f, -0.213f, -0.533f}};
    if (mode > 1) return false;
    const Constants& k = kModes[mode];
    auto v = [](uint32_t c) { return YuvOperand{0, c, false, 0}; };
    auto p = [](uint32_t c) { return YuvOperand{1, c, false, 0}; };
    auto imm = [](float f) { return YuvOperand{0, 0, true, f}; };
    const YuvStep table[kYuvStepCount] = {
        {341, p(0), v(1), imm(-0.0625f), false},
        {341, p(2), v(0), imm(-0.5f), false},
        {341, p(1), v(2), imm(-0.5f), false},
        {342, p(0), p(0), imm(k.luma), false},
        {342, v(0), p(2), imm(k.redFromCr), false},
        {341, v(0), v(0), p(0), true},
        {342, v(2), p(1), imm(k.blueFromCb), false},
        {341, v(2), v(2), p(0), true},
        {342, p(1), p(1), imm(k.greenFromCb), false},
        {342, p(2), p(2), imm(k.greenFromCr), false},
        {341, v(1), p(0), p(1), false},
        {341, v(1), v(1), p(2), true},
    };
    for (uint32_t n = 0; n < kYuvStepCount; ++n) steps[n] = table[n];
    return true;
}

}  // namespace

CompilerStatus SimdInstructionTranslator::ConvertYuvToRgbStaged(bool saturateAlpha, uint32_t mode,
                                                                IRInstructionStream* s) {
    // The colour is S(0, 0..3); P.x, P.y, P.z are S(1, 0..2).
    YuvStep steps[kYuvStepCount];
    if (!YuvToRgbSteps(mode, steps)) return kStatusFailed;
    static const uint8_t kZero = 0;
    auto fill = [&](IROperand& o, const YuvOperand& x, uint32_t h) {
        if (x.immediate)
            v4::Imm(o, FloatBits(x.constant));
        else
            v4::Src(o, SourceStaging(x.value, x.component, h, 0));
    };
    CompilerStatus status = kStatusOk;
    for (const YuvStep& step : steps) {
        status = PerHalf(step.opcode, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0),
                    SourceStaging(step.destination.value, step.destination.component, h, 0), 0xF,
                    step.saturate);
            fill(x->Source(0), step.a, h);
            fill(x->Source(1), step.b, h);
        });
        if (!StatusSucceeded(status)) return status;
    }
    if (!saturateAlpha) return status;
    return PerHalf(306, &kZero, s, [&](IRInstruction* x, uint32_t h) {
        v4::Dst(x->Destination(0), SourceStaging(0, 3, h, 0), 0xF, true);
        v4::Src(x->Source(0), SourceStaging(0, 3, h, 0));
    });
}

namespace {

// Marks the destinations of the instructions appended after `last` as
// saturating.
void SaturateSince(IRInstructionStream* s, IRInstructionListNode* last) {
    for (IRInstructionListNode* n = last->next; n != s->End(); n = n->next)
        n->instruction->Destination(0).subRegister |= kOperandSaturate;
}

}  // namespace

CompilerStatus SimdInstructionTranslator9::ConvertYuvToRgb(bool saturateAlpha, uint32_t mode,
                                                           SimdValue* colour,
                                                           SimdEmitContext* context) {
    SimdValue scratch;
    scratch.InitVec4(context);
    scratch.flags = static_cast<uint8_t>((scratch.flags & ~SimdValue::kTypeBits) |
                                         (colour->flags & SimdValue::kTypeBits));
    YuvStep steps[kYuvStepCount];
    if (!YuvToRgbSteps(mode, steps)) context->Fail();
    SimdValue* values[2] = {colour, &scratch};
    auto operand = [&](const YuvOperand& x) {
        SimdOperand o;
        if (x.immediate)
            o.InitImmediateFloat(x.constant);
        else
            o.InitSource(values[x.value], v4::Broadcast(x.component));
        return o;
    };
    for (uint32_t n = 0; n < kYuvStepCount && context->Ok(); ++n) {
        const YuvStep& step = steps[n];
        SimdOperand destination;
        destination.InitDest(values[step.destination.value]);
        destination.maskOrSwizzle = static_cast<uint8_t>(1u << step.destination.component);
        SimdOperand a = operand(step.a);
        SimdOperand b = operand(step.b);
        IRInstructionListNode* last = context->stream->End()->previous;
        EmitSimdBinaryOp(this, step.opcode, &destination, nullptr, &a, &b);
        if (step.saturate && context->Ok()) SaturateSince(context->stream, last);
    }
    if (saturateAlpha && context->Ok()) {
        SimdOperand destination;
        destination.InitDest(colour);
        destination.maskOrSwizzle = 0x8;
        SimdOperand alpha;
        alpha.InitSource(colour, v4::Broadcast(3));
        IRInstructionListNode* last = context->stream->End()->previous;
        // Not the move shortcut: the instruction carries the saturation.
        EmitSimdUnaryOpPlain(this, 306, &destination, nullptr, &alpha);
        if (context->Ok()) SaturateSince(context->stream, last);
    }
    scratch.ReleaseSlot();
    return context->status;
}

// ---- Cube-map coordinate operations ----

CompilerStatus SimdInstructionTranslator9::SelectCubeFace(SimdOperand* p, SimdOperand* scaledP,
                                                          SimdOperand* a, SimdOperand* scaledA,
                                                          SimdOperand* b, SimdOperand* scaledB,
                                                          SimdOperand* face,
                                                          SimdEmitContext* context) {
    // Each comparison writes a truth value of its own: a compare writes its
    // flag only into a value without registers, so a shared one would leave
    // the later selects on the first comparison's flag.
    SimdValue f[3], m, k;
    for (SimdValue& each : f) each.InitScalarSingle(context);
    m.InitScalar(context);
    k.InitScalar(context);
    SimdOperand fDst[3], fSrc[3];
    for (uint32_t n = 0; n < 3; ++n) {
        fDst[n] = Destination(&f[n]);
        fSrc[n] = Source(&f[n], 0);
    }
    SimdOperand mDst = Destination(&m), mSrc = Source(&m, 0), mAbs = Source(&m, 0, true);
    SimdOperand kDst = Destination(&k), kSrc = Source(&k, 0);
    SimdOperand faceSrc = Component(face, 0);
    SimdCompareRecord greater;
    greater.condition = 1;
    greater.mask = 1;
    SimdCompareRecord less = greater;
    less.condition = 4;
    SimdOperand four = Immediate(4), two = Immediate(2), zero = Immediate(0), one = Immediate(1);
    EmitSimdUnaryOp(this, 300, face, nullptr, &four);
    // z against y, then the winner against x: strict, so ties keep the
    // earlier axis.
    SimdOperand pz = Component(p, 2, true), py = Component(p, 1, true), px = Component(p, 0, true);
    EmitSimdCompare(this, 322, &fDst[0], &greater, &pz, &py);
    SimdOperand z = Component(p, 2), y = Component(p, 1), x = Component(p, 0);
    EmitSimdPredicatedBinaryOp(this, 373, &mDst, nullptr, &fSrc[0], &z, &y);
    EmitSimdPredicatedBinaryOp(this, 375, face, nullptr, &fSrc[0], &faceSrc, &two);
    EmitSimdCompare(this, 322, &fDst[1], &greater, &mAbs, &px);
    EmitSimdPredicatedBinaryOp(this, 373, &mDst, nullptr, &fSrc[1], &mSrc, &x);
    EmitSimdPredicatedBinaryOp(this, 375, face, nullptr, &fSrc[1], &faceSrc, &zero);
    EmitSimdBinaryOp(this, 344, &kDst, nullptr, &faceSrc, &one);
    EmitSimdCompare(this, 322, &fDst[2], &less, &mSrc, &zero);
    EmitSimdPredicatedBinaryOp(this, 375, face, nullptr, &fSrc[2], &kSrc, &faceSrc);
    EmitSimdUnaryOp(this, 306, &mDst, nullptr, &mAbs);
    EmitSimdUnaryOp(this, 311, &mDst, nullptr, &mSrc);
    SimdOperand xyz = Masked(scaledP, 0x7), w = Masked(scaledP, 0x8);
    SimdOperand pAll = *p, pw = Component(p, 3);
    pAll.destination = false;
    EmitSimdBinaryOp(this, 342, &xyz, nullptr, &pAll, &mSrc);
    EmitSimdUnaryOp(this, 306, &w, nullptr, &pw);
    SimdOperand aXyz = Masked(scaledA, 0x7), bXyz = Masked(scaledB, 0x7);
    EmitSimdBinaryOp(this, 342, &aXyz, nullptr, a, &mSrc);
    EmitSimdBinaryOp(this, 342, &bXyz, nullptr, b, &mSrc);
    k.ReleaseSlot();
    m.ReleaseSlot();
    for (uint32_t n = 3; n-- > 0;) f[n].ReleaseSlot();
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator9::NormalizeCubeCoordinate(SimdOperand* d, SimdOperand* p,
                                                                   uint32_t,
                                                                   SimdEmitContext* context) {
    SimdValue m;
    m.InitScalar(context);
    SimdOperand mDst = Destination(&m), mSrc = Source(&m, 0);
    SimdOperand px = Component(p, 0, true), py = Component(p, 1, true), pz = Component(p, 2, true);
    EmitSimdBinaryOp(this, 382, &mDst, nullptr, &px, &py);
    EmitSimdBinaryOp(this, 382, &mDst, nullptr, &mSrc, &pz);
    EmitSimdUnaryOp(this, 311, &mDst, nullptr, &mSrc);
    SimdOperand xyz = Masked(d, 0x7), w = Masked(d, 0x8);
    SimdOperand pAll = *p, pw = Component(p, 3);
    pAll.destination = false;
    EmitSimdBinaryOp(this, 342, &xyz, nullptr, &pAll, &mSrc);
    EmitSimdUnaryOp(this, 306, &w, nullptr, &pw);
    m.ReleaseSlot();
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator9::TransformCubeDerivatives(const CubeFaceDescriptor& face,
                                                                    SimdOperand* p, SimdOperand* a,
                                                                    SimdOperand* b,
                                                                    SimdOperand* t) {
    const bool si = (face.si & 1) != 0, sj = (face.sj & 1) != 0, sk = (face.sk & 1) != 0;
    const uint32_t i = face.i & 3, j = face.j & 3, k = face.k & 3;
    SimdOperand aw = Masked(a, 0x8), bw = Masked(b, 0x8);
    SimdOperand pj = Component(p, j, false, sj), pk = Component(p, k, false, sk);
    EmitSimdUnaryOp(this, 306, &aw, nullptr, &pj);
    EmitSimdUnaryOp(this, 306, &bw, nullptr, &pk);
    struct Term {
        uint8_t mask;
        const SimdOperand* derivative;
        const SimdOperand* axis;
        uint32_t third;
        bool thirdNegated;
    };
    const Term terms[4] = {
        {0x1, a, &pj, j, sj}, {0x2, b, &pj, j, sj}, {0x4, a, &pk, k, sk}, {0x8, b, &pk, k, sk}};
    for (const Term& term : terms) {
        SimdOperand dst = Masked(t, term.mask);
        SimdOperand first = Component(term.derivative, i, false, si);
        SimdOperand second = *term.axis;
        SimdOperand third = Component(term.derivative, term.third, false, term.thirdNegated);
        EmitSimdTernaryOp(this, 363, &dst, nullptr, &first, &second, &third);
    }
    return kStatusOk;
}
