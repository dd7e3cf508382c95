// The sample-information queries of the SIMD translator: one IR 417 (IR 418
// for the program's own surface) per half, the four-register reply
// unpacked into the source staging registers of source 0, then IL 282/283
// take the sample count with its codes remapped and IL 284 looks the
// sample's position up in the fixed tables of two, four and eight samples.
#include <cstring>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/vec4_support.h"

namespace {

// The surface of the program itself: no index, message IR 418.
constexpr uint32_t kOwnSurfaceType = 12;

}  // namespace

// Whether a sample position of the program's own surface is the 2-sample
// place of its number: the fragment program draws into two samples stored
// (and answering the sample information of) four.
bool OwnTwoSamplesAsFour(BackEndProgram* program, uint64_t surface) {
    return program != nullptr && program->GetProgramType() == kProgramFragment &&
           ILOperandType(surface) == kOwnSurfaceType &&
           static_cast<BackEndFragmentProgram*>(program)->TwoSamplesAsFour();
}

namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Entry (l, c) of a table whose rows are (x, y, 0, 0).
uint32_t Position(const float (*table)[2], uint32_t l, uint32_t c) {
    return c < 2 ? Bits(table[l][c]) : 0;
}

uint32_t Select(uint8_t swizzle, uint32_t c) {
    return (swizzle >> (2 * c)) & 3;
}

constexpr uint8_t kNoControl = 0;

}  // namespace

// ---- Shared steps ----

uint32_t SimdInstructionTranslator::SampleInfoReplyBlock(uint32_t h, bool toReplyBlock) const {
    if (!toReplyBlock) return SourceStaging(0, 0, h, 0);
    return AddressRegister(0, 0, 0) + 4 * RegistersPerComponent() * h;
}

CompilerStatus SimdInstructionTranslator::EmitSampleInfoMessages(const ILInstruction* il,
                                                                 IRInstructionStream* s,
                                                                 bool toReplyBlock) {
    const ILOperand surface = il->GetSource(0);
    const bool own = ILOperandType(surface) == kOwnSurfaceType;
    const bool relative = ILBit(surface, kILSrcRelative);
    const int32_t* words = il->Triple();
    SimdSamplerArguments arguments;
    arguments.offsetU = static_cast<uint32_t>(words[0]);
    arguments.offsetV = static_cast<uint32_t>(words[1]);
    arguments.offsetR = static_cast<uint32_t>(words[2]);
    SamplerSourceFlags flags;
    flags.surfaceIndexSource = !own && relative ? 1 : 0;
    const uint32_t header =
        LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0);
    auto create = [&](IRInstruction** x) {
        Kind18Instruction* k = nullptr;
        const CompilerStatus made =
            CreateKind18Instruction(s->arena, own ? 418 : 417, static_cast<uint8_t>(dispatchWidth),
                                    arguments, flags, RegistersPerComponent(), platform, &k);
        *x = k;
        return made;
    };
    auto fill = [&](IRInstruction* x, uint32_t h) {
        Kind18Instruction* k = static_cast<Kind18Instruction*>(x);
        x->SetAuxWord(sequenceCounter);
        v4::Dst(x->Destination(0), SampleInfoReplyBlock(h, toReplyBlock));
        uint32_t next = 0;
        if (toReplyBlock) {
            // The dynamic surface index first, then the header when the
            // message reports one.
            if (!own && relative) v4::Src(x->Source(next++), SourceStaging(0, 0, 0, 0));
            k->SetSurfaceIndex(own ? 0 : ILOperandIndex(surface));
            if (x->GetLeadingRegisterCount() != 0 && next < x->sourceCount)
                v4::Src(x->Source(next), header);
        } else if (own && relative) {
            v4::Src(x->Source(0), SourceStaging(0, 0, 0, 0));
            k->SetSurfaceIndex(0);
        } else {
            v4::Src(x->Source(0), header);
            k->SetSurfaceIndex(own ? 0 : ILOperandIndex(surface));
        }
    };
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h)
        status = InHalfInstruction(s, h, create, fill);
    // The counter pairs the halves' messages; it moves on after a failed
    // message too.
    ++sequenceCounter;
    return status;
}

CompilerStatus SimdInstructionTranslator::UnpackSampleInfoReply(IRInstructionStream* s,
                                                                bool fromReplyBlock) {
    const uint32_t R = RegistersPerComponent();
    return PerHalfInstruction(
        s,
        [&](IRInstruction** x) {
            return CreateKind2Instruction(s->arena, 49, static_cast<uint8_t>(dispatchWidth), 4 * R,
                                          R, x, platform);
        },
        [&](IRInstruction* x, uint32_t h) {
            v4::Src(x->Source(0), SampleInfoReplyBlock(h, fromReplyBlock));
            for (uint32_t c = 0; c < 4 && c < x->destinationCount; ++c)
                v4::Dst(x->Destination(c), SourceStaging(0, c, h, 0));
        });
}

CompilerStatus SimdInstructionTranslator::CompareInHalf(IRInstructionStream* s, uint32_t h,
                                                        uint32_t compared, uint32_t value,
                                                        uint32_t condition, bool negate,
                                                        bool absolute) {
    auto create = [&](IRInstruction** x) {
        return CreateKind17Instruction(s->arena, 324, static_cast<uint8_t>(dispatchWidth),
                                       static_cast<uint8_t>(RegistersPerComponent()), 0, x,
                                       platform);
    };
    auto fill = [&](IRInstruction* x, uint32_t half) {
        static_cast<Kind17Instruction*>(x)->SetConditionIfNonZero(condition);
        v4::Src(x->Source(0), compared, kIdentitySwizzle, negate, absolute);
        v4::Imm(x->Source(1), value);
        if (x->extraDestinationCount != 0) v4::Dst(x->ExtraDestination(0), FlagRegister(0, half));
    };
    return InHalfInstruction(s, h, create, fill, &kNoControl);
}

CompilerStatus SimdInstructionTranslator::ImmediateInHalf(IRInstructionStream* s, uint32_t h,
                                                          uint32_t opcode, uint8_t byte,
                                                          uint32_t reg, uint32_t value,
                                                          bool flagged) {
    auto create = [&](IRInstruction** x) {
        return CreateKind16Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                       static_cast<uint8_t>(RegistersPerComponent()), byte, x,
                                       platform);
    };
    auto fill = [&](IRInstruction* x, uint32_t half) {
        v4::Dst(x->Destination(0), reg);
        v4::Imm(x->Source(0), value);
        if (flagged && x->extraSourceCount != 0)
            v4::Src(x->ExtraSource(x->extraSourceCount - 1), FlagRegister(0, half));
    };
    return InHalfInstruction(s, h, create, fill, &kNoControl);
}

CompilerStatus SimdInstructionTranslator::MoveInHalf(IRInstructionStream* s, uint32_t h,
                                                     uint32_t opcode, uint8_t byte,
                                                     uint32_t destination, uint32_t source) {
    auto create = [&](IRInstruction** x) {
        const uint8_t width = static_cast<uint8_t>(dispatchWidth);
        const uint8_t R = static_cast<uint8_t>(RegistersPerComponent());
        return opcode == 18
                   ? CreateKind0Instruction(s->arena, 18, width, R, x, platform)
                   : CreateKind16Instruction(s->arena, opcode, width, R, byte, x, platform);
    };
    auto fill = [&](IRInstruction* x, uint32_t) {
        v4::Dst(x->Destination(0), destination);
        v4::Src(x->Source(0), source);
    };
    return InHalfInstruction(s, h, create, fill, &kNoControl);
}

// ---- IL 282 and 283: the sample count ----

CompilerStatus SimdInstructionTranslator::TranslateOpcodes282To283(const ILInstruction* il,
                                                                   IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    if (op != 282 && op != 283) return kStatusFailed;
    const ILOperand surface = il->GetSource(0);
    const bool own = ILOperandType(surface) == kOwnSurfaceType;
    const uint8_t swizzle = v4::Swizzle(surface);
    const uint8_t mask = v4::WriteMask(il->GetDestination(0));
    const uint8_t predicated = v4::Predicated(il) ? 1 : 0;
    if (!own && ILBit(surface, kILSrcRelative))
        SIMD_TRY(LoadSourceComponent(&kNoControl, il, 0, 0, s));
    SIMD_TRY(EmitSampleInfoMessages(il, s, true));
    SIMD_TRY(UnpackSampleInfoReply(s, true));
    // Reply codes: where the compared component equals a, x becomes b.
    const bool alt = HasOption(TranslatorOption::kAltSampleCodes);
    auto remap = [&](uint32_t component, uint32_t a, uint32_t condition, uint32_t b) {
        for (uint32_t h = 0; h < HalfCount(); ++h)
            SIMD_TRY(CompareInHalf(s, h, SourceStaging(0, component, h, 0), a, condition));
        for (uint32_t h = 0; h < HalfCount(); ++h)
            SIMD_TRY(ImmediateInHalf(s, h, 301, 1, SourceStaging(0, 0, h, 0), b, true));
        return kStatusOk;
    };
    if (HasOption(TranslatorOption::kRemapReplyTwo)) SIMD_TRY(remap(0, 2, 2, 4));
    SIMD_TRY(remap(3, alt ? 4 : 3, 3, 2));
    if (HasOption(TranslatorOption::kRemapReplyWZero)) SIMD_TRY(remap(3, alt ? 3 : 2, 2, 0));
    for (uint32_t h = 0; h < HalfCount(); ++h)
        SIMD_TRY(MoveInHalf(s, h, op == 282 ? 258 : 18, predicated, DestinationStaging(0, 0, h, 0),
                            SourceStaging(0, 0, h, 0)));
    for (uint32_t i = 1; i < 4; ++i) {
        if (((mask >> Select(swizzle, i)) & 1) == 0) continue;
        SIMD_TRY(LoadDestinationComponent(&kNoControl, il, 0, i, s));
        for (uint32_t h = 0; h < HalfCount(); ++h)
            SIMD_TRY(
                ImmediateInHalf(s, h, 306, predicated, DestinationStaging(0, i, h, 0), 0, false));
    }
    // The swizzle, in place and in component order.
    for (uint32_t h = 0; h < HalfCount(); ++h)
        for (uint32_t j = 0; j < 4; ++j)
            if ((mask >> j) & 1)
                SIMD_TRY(MoveInHalf(s, h, 18, 0, DestinationStaging(0, j, h, 0),
                                    DestinationStaging(0, Select(swizzle, j), h, 0)));
    // The store covers every half.
    for (uint32_t j = 0; j < 4; ++j)
        if ((mask >> j) & 1) SIMD_TRY(StoreDestinationComponent(&kNoControl, il, 0, j, j, s));
    return kStatusOk;
}

// ---- IL 284: the position of one sample ----

CompilerStatus SimdInstructionTranslator9::TranslateOpcode284(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    const ILOperand surface = il->GetSource(0);
    const ILOperand sample = il->GetSource(1);
    const uint8_t swizzle = v4::Swizzle(surface);
    const uint8_t mask = v4::WriteMask(il->GetDestination(0));
    const uint8_t predicated = v4::Predicated(il) ? 1 : 0;
    for (uint32_t c = 0; c < 4; ++c) {
        SIMD_TRY(LoadSourceComponent(&kNoControl, il, 1, c, s));
        SIMD_TRY(LoadDestinationComponent(&kNoControl, il, 0, c, s));
    }
    if (ILBit(surface, kILSrcRelative)) SIMD_TRY(LoadSourceComponent(&kNoControl, il, 0, 0, s));
    // Zeros stay where no table matches.
    for (uint32_t j = 0; j < 4; ++j)
        if ((mask >> j) & 1)
            for (uint32_t h = 0; h < HalfCount(); ++h)
                SIMD_TRY(ImmediateInHalf(s, h, 301, predicated, DestinationStaging(0, j, h, 0), 0,
                                         false));
    SIMD_TRY(EmitSampleInfoMessages(il, s, false));
    SIMD_TRY(UnpackSampleInfoReply(s, false));
    const bool alt = HasOption(TranslatorOption::kAltSampleCodes);
    const bool twoAsFour = OwnTwoSamplesAsFour(GetProgram(), surface);
    auto open = [&](uint32_t f, uint32_t component, uint32_t value) {
        SIMD_TRY(CompareInHalf(s, f, SourceStaging(0, component, f, 0), value, 2));
        return BeginFlagIf(f, 0, 0, s);
    };
    // Where the sample index equals l, the destination takes row l.
    auto positions = [&](uint32_t f, const float(*table)[2], uint32_t count) {
        for (uint32_t l = 0; l < count; ++l) {
            SIMD_TRY(CompareInHalf(s, f, SourceStaging(1, 0, f, 0), l, 2, v4::Negate(sample),
                                   v4::Absolute(sample)));
            for (uint32_t j = 0; j < 4; ++j)
                if ((mask >> j) & 1)
                    SIMD_TRY(ImmediateInHalf(s, f, 306, 1, DestinationStaging(0, j, f, 0),
                                             Position(table, l, Select(swizzle, j)), true));
        }
        return kStatusOk;
    };
    for (uint32_t f = 0; f < HalfCount(); ++f) {
        // Four and eight samples share one surface code, told apart by
        // the count in x; two samples have a code of their own.
        SIMD_TRY(open(f, 3, alt ? 2 : 1));
        for (uint32_t e : {4u, 8u}) {
            SIMD_TRY(open(f, 0, e));
            if (e == 4 && twoAsFour) {
                SIMD_TRY(positions(f, v4::kTwoSamples, 2));
            } else {
                SIMD_TRY(positions(f, e == 4 ? v4::kFourSamples : v4::kEightSamples, e));
            }
            SIMD_TRY(EndFlagIf(s));
        }
        SIMD_TRY(EndFlagIf(s));
        SIMD_TRY(open(f, 3, alt ? 4 : 3));
        SIMD_TRY(positions(f, v4::kTwoSamples, 2));
        SIMD_TRY(EndFlagIf(s));
    }
    for (uint32_t j = 0; j < 4; ++j)
        if ((mask >> j) & 1) SIMD_TRY(StoreDestinationComponent(&kNoControl, il, 0, j, j, s));
    return kStatusOk;
}
