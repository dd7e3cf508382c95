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
        status = PerHalf(311, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), DestinationStaging(0, 3, h, 0));
            v4::Src(x->Source(0), DestinationStaging(0, 3, h, 0));
        });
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

CompilerStatus SimdInstructionTranslator::ConvertYuvToRgbStaged(bool saturateAlpha, uint32_t mode,
                                                                IRInstructionStream* s) {
    struct Constants {
        float luma, redFromCr, blueFromCb, greenFromCb, greenFromCr;
    };
    static constexpr Constants kModes[2] = {{1.164f, 1.596f, 2.018f, -0.392f, -0.813f},
                                            {1.164f, 1.793f, 2.112f, -0.213f, -0.533f}};
    if (mode > 1) return kStatusFailed;
    const Constants& k = kModes[mode];
    // The colour V is S(0, 0..3) = (Cr, Y, Cb, A); P.x, P.y, P.z are
    // S(1, 0..2). An operand is (staging source, component) or an immediate.
    struct Operand {
        uint32_t source, component;
        bool immediate;
        float value;
    };
    auto v = [](uint32_t c) { return Operand{0, c, false, 0}; };
    auto p = [](uint32_t c) { return Operand{1, c, false, 0}; };
    auto imm = [](float f) { return Operand{0, 0, true, f}; };
    struct Step {
        uint32_t opcode;
        Operand destination, a, b;
        bool saturate;
    };
    const Step steps[] = {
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
    static const uint8_t kZero = 0;
    auto fill = [&](IROperand& o, const Operand& x, uint32_t h) {
        if (x.immediate)
            v4::Imm(o, FloatBits(x.value));
        else
            v4::Src(o, SourceStaging(x.source, x.component, h, 0));
    };
    CompilerStatus status = kStatusOk;
    for (const Step& step : steps) {
        status = PerHalf(step.opcode, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0),
                    SourceStaging(step.destination.source, step.destination.component, h, 0), 0xF,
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
