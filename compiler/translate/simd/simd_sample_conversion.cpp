// The self-contained SIMD sampling lowering: the coordinates staged, cube
// coordinates scaled, projective division, the register split, the layer
// clamp, one SIMD8 message per register and half, the reply unpacked and
// joined, the optional extra result, the colour conversion and the final
// moves by the resource swizzle.
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

struct DimensionKind {
    uint32_t coordinates;
    bool array;
    uint32_t offsets;
};

// Kinds 2 to 8; false for every other code.
bool LookupDimension(uint32_t kind, DimensionKind* out) {
    static constexpr DimensionKind kKinds[] = {
        {1, false, 1}, {1, true, 1},  {2, false, 2}, {2, true, 2},
        {3, false, 3}, {3, false, 0}, {3, true, 0},
    };
    if (kind < 2 || kind > 8) return false;
    *out = kKinds[kind - 2];
    return true;
}

constexpr uint8_t kSecondRegister = 0x08;

}  // namespace

CompilerStatus SimdInstructionTranslator::TranslateSampleWithConversion(const ILInstruction* il,
                                                                        IRInstructionStream* s) {
    static const uint8_t kZero = 0;
    const uint32_t op = il->Opcode();
    if (op != 260 && op != 267 && op != 278) return kStatusFailed;
    const bool projective = op == 267;
    const ILOperand coordinate = il->GetSource(0);
    const ILOperand resource = il->GetSource(1);
    const ILOperand sampler = il->GetSource(2);
    const ILOperand destination = il->GetDestination(0);
    const uint32_t t = ILOperandIndex(resource);
    const uint32_t unit = ILOperandIndex(sampler);
    const bool resourceRelative = ILBit(resource, kILSrcRelative);
    const bool samplerRelative = ILBit(sampler, kILSrcRelative);
    const uint32_t kind = resourceRelative ? il->GetExtraWord() : GetTextureDimension(t);
    DimensionKind dimension{};
    if (!LookupDimension(kind, &dimension)) return kStatusFailed;
    const uint32_t R = RegistersPerComponent(), H = HalfCount();
    if (R != 1 && R != 2) return kStatusFailed;
    SIMD_TRY(NoteKillInstruction());
    const uint32_t G = dimension.coordinates;
    const uint32_t C = G + (dimension.array ? 1 : 0);
    const bool cube = kind == 7 || kind == 8;
    const bool extra = op == 278 || QuerySamplerKeyBitC(unit) != 0;
    const uint32_t mode = op == 278 ? 0 : GetSamplerKeyMode(unit);
    const bool yuv = QuerySamplerKeyBitA(unit) != 0;
    const uint32_t yuvMode = QuerySamplerKeyBitB(unit);
    const bool negate = v4::Negate(coordinate), absolute = v4::Absolute(coordinate);
    // Loads.
    for (uint32_t c = 0; c < G; ++c) SIMD_TRY(LoadSourceComponent(&kZero, il, 0, c, s));
    if (dimension.array) SIMD_TRY(LoadSourceComponent(&kZero, il, 0, G, s));
    if (projective) SIMD_TRY(LoadSourceComponent(&kZero, il, 0, 3, s));
    if (resourceRelative) SIMD_TRY(LoadSourceComponent(&kZero, il, 1, 0, s));
    if (samplerRelative) SIMD_TRY(LoadSourceComponent(&kZero, il, 2, 0, s));
    if (cube) SIMD_TRY(ScaleByLargestMagnitude(il, false, s));
    if (projective && !cube) {
        SIMD_TRY(PerHalf(311, &kZero, s, [&](IRInstruction* x, uint32_t h) {
            v4::Dst(x->Destination(0), SourceStaging(0, 3, h, 0));
            v4::Src(x->Source(0), SourceStaging(0, 3, h, 0), kIdentitySwizzle, negate, absolute);
        }));
        for (uint32_t c = 0; c < G; ++c)
            SIMD_TRY(PerHalf(342, &kZero, s, [&](IRInstruction* x, uint32_t h) {
                v4::Dst(x->Destination(0), SourceStaging(0, c, h, 0));
                v4::Src(x->Source(0), SourceStaging(0, c, h, 0));
                v4::Src(x->Source(1), SourceStaging(0, 3, h, 0));
            }));
    }
    // Two registers per component: each coordinate split into its two
    // eight-channel registers.
    if (R == 2)
        for (uint32_t h = 0; h < H; ++h)
            for (uint32_t c = 0; c < C; ++c) {
                auto create = [&](IRInstruction** x) {
                    return CreateKind2Instruction(s->arena, 50, static_cast<uint8_t>(dispatchWidth),
                                                  2, 1, x, platform);
                };
                auto fill = [&](IRInstruction* x, uint32_t half) {
                    v4::Src(x->Source(0), SourceStaging(0, c, half, 0));
                    for (uint32_t r = 0; r < 2 && r < x->destinationCount; ++r)
                        v4::Dst(x->Destination(r), SourceStaging(0, c, half, r));
                };
                SIMD_TRY(InHalfInstruction(s, h, create, fill, &kZero));
            }
    if (HasOption(TranslatorOption::kClampArrayLayers) && dimension.array)
        SIMD_TRY(ClampArrayLayer(s, kind, coordinate));
    // The messages, register-major; message j owns five payload registers.
    const int32_t* words = il->Triple();
    SimdSamplerArguments arguments;
    arguments.coordinateCount = C;
    arguments.arrayFlag = dimension.array ? 1 : 0;
    arguments.offsetU = dimension.offsets > 0 ? static_cast<uint32_t>(words[0]) : 0;
    arguments.offsetV = dimension.offsets > 1 ? static_cast<uint32_t>(words[1]) : 0;
    arguments.offsetR = dimension.offsets > 2 ? static_cast<uint32_t>(words[2]) : 0;
    SamplerSourceFlags flags;
    flags.surfaceIndexSource = resourceRelative ? 1 : 0;
    flags.samplerIndexSource = samplerRelative ? 1 : 0;
    const uint8_t mask = HasOption(TranslatorOption::kFullSampleMask)
                             ? 0xF
                             : static_cast<uint8_t>(v4::WriteMask(destination));
    const uint32_t payload = AddressRegister(0, 0, 0);
    const uint32_t header =
        LayoutChecked(registerLayout != nullptr ? registerLayout->names.headerRegister : 0);
    auto eightWide = [&](IRInstruction* x, uint32_t h, uint32_t r) {
        x->channelGroup = static_cast<uint8_t>(2 * h + r);
        return AppendTo(s, x);
    };
    CompilerStatus status = kStatusOk;
    for (uint32_t r = 0; r < R && StatusSucceeded(status); ++r)
        for (uint32_t h = 0; h < H && StatusSucceeded(status); ++h) {
            Kind18Instruction* m = nullptr;
            status = CreateKind18Instruction(s->arena, 416, 8, arguments, flags, 1, platform, &m);
            if (!StatusSucceeded(status)) {
                status &= ~1u;
                break;
            }
            m->SetFlagByte(mask);
            m->SetAuxWord(sequenceCounter);
            v4::Dst(m->Destination(0), payload + 5 * (r * H + h));
            uint32_t next = 0;
            for (uint32_t c = 0; c < C && next < m->sourceCount; ++c)
                v4::Src(m->Source(next++), SourceStaging(0, c, h, r));
            if (resourceRelative && next < m->sourceCount)
                v4::Src(m->Source(next++), SourceStaging(1, 0, 0, 0));
            if (samplerRelative && next < m->sourceCount)
                v4::Src(m->Source(next++), SourceStaging(2, 0, 0, 0));
            if (m->GetLeadingRegisterCount() != 0 && next < m->sourceCount)
                v4::Src(m->Source(next), header);
            if (r == 1) m->flags |= kSecondRegister;
            m->SetFlagA(negate ? 1 : 0);
            m->SetFlagB(absolute ? 1 : 0);
            m->SetSurfaceIndex(t);
            m->SetSamplerIndex(unit);
            status = eightWide(m, h, r);
        }
    ++sequenceCounter;
    SIMD_TRY(status);
    // The reply of each message into S(0, 0..3) (and S(1, 0) with extra).
    for (uint32_t r = 0; r < R; ++r)
        for (uint32_t h = 0; h < H; ++h) {
            IRInstruction* x = nullptr;
            const CompilerStatus made =
                CreateKind2Instruction(s->arena, 49, 8, extra ? 5 : 4, 1, &x, platform);
            if (!StatusSucceeded(made)) return made & ~1u;
            v4::Src(x->Source(0), payload + 5 * (r * H + h));
            for (uint32_t c = 0; c < 4 && c < x->destinationCount; ++c)
                v4::Dst(x->Destination(c), SourceStaging(0, c, h, r));
            if (extra && x->destinationCount > 4)
                v4::Dst(x->Destination(4), SourceStaging(1, 0, h, r));
            SIMD_TRY(eightWide(x, h, r));
        }
    if (R == 2)
        for (uint32_t h = 0; h < H; ++h)
            for (uint32_t c = 0; c < 4; ++c) {
                auto create = [&](IRInstruction** x) {
                    return CreateKind1Instruction(s->arena, 46, static_cast<uint8_t>(dispatchWidth),
                                                  1, 2, x, platform);
                };
                auto fill = [&](IRInstruction* x, uint32_t half) {
                    v4::Dst(x->Destination(0), SourceStaging(0, c, half, 0));
                    v4::Src(x->Source(0), SourceStaging(0, c, half, 0));
                    if (x->sourceCount > 1) v4::Src(x->Source(1), SourceStaging(0, c, half, 1));
                };
                SIMD_TRY(InHalfInstruction(s, h, create, fill, &kZero));
            }
    if (extra) {
        const TranslatorRegisterNames::Fragment* f =
            registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
        for (uint32_t r = 0; r < R; ++r) {
            if (mode == 1)
                for (uint32_t h = 0; h < H; ++h) {
                    IRInstruction* x = nullptr;
                    const CompilerStatus made =
                        CreateKind16Instruction(s->arena, 321, 8, 1, 0, &x, platform);
                    if (!StatusSucceeded(made)) return made & ~1u;
                    v4::Dst(x->Destination(0), SourceStaging(1, 0, h, r));
                    v4::Src(x->Source(0), SourceStaging(1, 0, h, r));
                    SIMD_TRY(eightWide(x, h, r));
                }
            for (uint32_t h = 0; h < H; ++h) {
                IRInstruction* x = nullptr;
                const CompilerStatus made = CreateKind17Instruction(
                    s->arena, 333, static_cast<uint8_t>(dispatchWidth), 1, 1, &x, platform);
                if (!StatusSucceeded(made)) return made & ~1u;
                IRInstruction* held = x;
                const CompilerStatus kill = NoteKillInstruction();
                if (!StatusSucceeded(kill)) {
                    ReleaseInstructionReference(&held);
                    return kill;
                }
                // The pixel mask of the half's row.
                const uint32_t row = f != nullptr && h < 2 ? f->halfRow[h] : 2;
                const uint32_t p =
                    f != nullptr && row < 2 ? LayoutChecked(f->discardMask[2 * row]) : 0;
                v4::Src(x->Source(0), p);
                v4::Src(x->Source(1), SourceStaging(1, 0, h, r));
                v4::Dst(x->Destination(0), p);
                if (x->destinationCount > 1) v4::Dst(x->Destination(1), AddressRegister(0, 0, 0));
                x->flags =
                    static_cast<uint8_t>((r == 1 ? kSecondRegister : 0) | kInstructionAllChannels);
                x->channelGroup = h == 1 && x->simdWidth <= 16 ? 2 : 0;
                SIMD_TRY(AppendTo(s, x));
            }
        }
    }
    const bool saturate = v4::Saturate(destination);
    if (yuv) SIMD_TRY(ConvertYuvToRgbStaged(saturate, yuvMode, s));
    const bool finalSaturate = !yuv && saturate;
    const uint8_t writeMask = static_cast<uint8_t>(v4::WriteMask(destination));
    const uint8_t resourceSwizzle = v4::Swizzle(resource);
    for (uint32_t c = 0; c < 4; ++c) {
        if (((writeMask >> c) & 1) == 0) continue;
        const uint32_t k = (resourceSwizzle >> (2 * c)) & 3;
        SIMD_TRY(PerHalfInstruction(
            s,
            [&](IRInstruction** x) {
                const uint8_t width = static_cast<uint8_t>(dispatchWidth);
                return finalSaturate
                           ? CreateKind16Instruction(s->arena, 306, width, static_cast<uint8_t>(R),
                                                     0, x, platform)
                           : CreateKind0Instruction(s->arena, 18, width, static_cast<uint8_t>(R), x,
                                                    platform);
            },
            [&](IRInstruction* x, uint32_t h) {
                v4::Dst(x->Destination(0), DestinationStaging(0, c, h, 0), 0xF, finalSaturate);
                v4::Src(x->Source(0), SourceStaging(0, k, h, 0));
            },
            &kZero));
    }
    for (uint32_t c = 0; c < 4; ++c)
        if ((writeMask >> c) & 1) SIMD_TRY(StoreDestinationComponent(&kZero, il, 0, c, c, s));
    return kStatusOk;
}
