// The family-9 SIMD texture sampling: every IL sampling form with its
// parameters, projection, cube normalisation, planar (multi-plane) textures,
// the emulated depth comparison with its bilinear blend, the kill mask and
// the colour conversion, and the sampling with explicit gradients.
#include "compiler/il/il_instruction.h"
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
// The modifier record of unmasked instructions (byte 1 the kind-16 word).
const uint8_t kUnmasked[2] = {0x20, 0};

// A scalar parameter of a sampling form: 0 none, else 1 + 4 source +
// component.
constexpr uint8_t P(uint32_t source, uint32_t component) {
    return static_cast<uint8_t>(1 + 4 * source + component);
}

enum SampleFlag : uint8_t {
    kExtraParameter = 0x01,
    kProjected = 0x02,
    kProjectedReference = 0x04,
    kGather = 0x08,
    kPerPixelOffsets = 0x10,
};

enum Parameter : uint8_t { kL, kM, kN, kO };

struct SampleForm {
    uint16_t il;
    // Up to three (parameter, operand) bindings, made in this order.
    uint8_t parameter[3];
    uint8_t operand[3];
    uint8_t flags;
};

constexpr uint8_t kNone = 0;

const SampleForm kSampleForms[] = {
    {259, {kM, 0, 0}, {P(0, 3), kNone, kNone}, 0},
    {260, {0, 0, 0}, {kNone, kNone, kNone}, 0},
    {261, {kM, 0, 0}, {P(3, 0), kNone, kNone}, kExtraParameter},
    {262, {kN, 0, 0}, {P(3, 0), kNone, kNone}, 0},
    {263, {kN, kM, 0}, {P(3, 0), P(4, 0), kNone}, kExtraParameter},
    {266, {kM, 0, 0}, {P(3, 0), kNone, kNone}, 0},
    {267, {kO, 0, 0}, {P(0, 3), kNone, kNone}, kProjected},
    {268, {kL, 0, 0}, {P(3, 0), kNone, kNone}, 0},
    {269, {kL, kM, 0}, {P(3, 0), P(4, 0), kNone}, kExtraParameter},
    {270, {kL, 0, 0}, {P(3, 0), kNone, kNone}, 0},
    {271, {kN, kL, 0}, {P(0, 3), P(3, 0), kNone}, 0},
    {272, {kM, kL, 0}, {P(0, 3), P(3, 0), kNone}, 0},
    {273, {kO, kL, 0}, {P(0, 3), P(3, 0), kNone}, kProjected | kProjectedReference},
    {274, {kO, kN, 0}, {P(0, 3), P(3, 0), kNone}, kProjected},
    {275, {kO, kM, 0}, {P(0, 3), P(3, 0), kNone}, kProjected},
    {276, {kL, kN, kO}, {P(4, 0), P(3, 0), P(0, 3)}, kProjected | kProjectedReference},
    {277, {kL, kM, kO}, {P(4, 0), P(3, 0), P(0, 3)}, kProjected | kProjectedReference},
    {278, {0, 0, 0}, {kNone, kNone, kNone}, 0},
    {287, {0, 0, 0}, {kNone, kNone, kNone}, kGather},
    {288, {0, 0, 0}, {kNone, kNone, kNone}, 0},
    {335, {kL, 0, 0}, {P(3, 0), kNone, kNone}, 0},
    {336, {0, 0, 0}, {kNone, kNone, kNone}, kGather | kPerPixelOffsets},
    {337, {kL, 0, 0}, {P(4, 0), kNone, kNone}, kGather | kPerPixelOffsets},
};

const SampleForm* FindSampleForm(uint32_t il) {
    for (const SampleForm& f : kSampleForms)
        if (f.il == il) return &f;
    return nullptr;
}

// The condition of the emulated comparison by the key's compare function.
uint32_t EmulatedCondition(uint32_t function) {
    switch (function) {
        case 2:
            return 4;
        case 3:
            return 2;
        case 4:
            return 6;
        case 6:
            return 5;
        case 7:
            return 3;
        case 8:
            return 7;
        default:
            return 1;
    }
}

// The write masks of the planes of a planar texture and the swizzle that
// copies each plane's texel into the result.
struct PlaneSet {
    uint32_t count;
    uint8_t masks[3];
    uint8_t swizzle;
};

PlaneSet PlanesOfMode(uint32_t mode) {
    if (mode == 1) return {3, {0x2, 0x1, 0x4}, kIdentitySwizzle};
    if (mode == 2) return {2, {0x2, 0x5, 0}, 0xC1};
    return {1, {0xF, 0, 0}, kIdentitySwizzle};
}

// The components 0..n-1 as a write mask.
uint8_t LowMask(uint32_t n) {
    return static_cast<uint8_t>((1u << (n < 4 ? n : 4)) - 1);
}

}  // namespace

bool simd_handler::FillSampleDimension(SimdSampleDesc* desc, uint32_t dimension,
                                       const int32_t* offsets) {
    struct Row {
        uint8_t coordinates;
        uint8_t array;
        uint8_t offsets;
    };
    static constexpr Row kRows[9] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {2, 1, 1}, {2, 0, 2},
                                     {3, 1, 2}, {3, 0, 3}, {3, 0, 0}, {4, 1, 0}};
    desc->type = dimension;
    if (dimension > 8) return false;
    const Row& row = kRows[dimension];
    desc->coordinateCount = row.coordinates;
    desc->byteB = row.array;
    uint32_t* words[3] = {&desc->wordA, &desc->wordB, &desc->wordC};
    for (uint32_t i = 0; i < 3; ++i)
        *words[i] = i < row.offsets ? static_cast<uint32_t>(offsets[i]) : 0;
    return true;
}

CompilerStatus SimdInstructionTranslator9::TranslateSample(const ILInstruction* il,
                                                           IRInstructionStream* s) {
    uint32_t op = il->Opcode();
    const bool offsetForm = op == 336 || op == 337;
    const uint32_t textureSlot = offsetForm ? 2 : 1, samplerSlot = offsetForm ? 3 : 2;
    const ILOperand dst = il->GetDestination(0);
    const ILOperand texture = il->GetSource(textureSlot);
    const ILOperand sampler = il->GetSource(samplerSlot);
    const ILOperand source0 = il->GetSource(0);
    const uint32_t textureUnit = ILOperandIndex(texture);
    const uint32_t samplerUnit = ILOperandIndex(sampler);
    const bool killMask = QuerySamplerKeyBitC(samplerUnit) != 0 || op == 278;
    const bool dropLod = QuerySamplerKeyBitD(samplerUnit) != 0;
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const uint8_t swizzle = static_cast<uint8_t>(ILOperandSwizzle(texture));

    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const SampleForm* form = FindSampleForm(op);
    if (form == nullptr || il->DestinationCount() != 1) c.Fail();
    SimdValue hr, co, ad, of, ti, si, aux, L, M, N, O, Pv, Q, R, S, d, res, W, extra;
    hr.InitScalarShaped(&c, 1, 1);
    co.InitVec4(&c);
    ad.InitVec4(&c);
    of.InitVec4(&c);
    ti.InitScalarFlag(&c);
    si.InitScalarFlag(&c);
    aux.InitScalarSingle(&c);
    SimdValue* parameters[4] = {&L, &M, &N, &O};
    for (SimdValue* v : {&L, &M, &N, &O, &Pv, &Q, &R}) v->InitScalar(&c);
    S.InitScalarSingle(&c);
    d.InitVec4(&c);
    res.InitVec4(&c);
    W.InitVec4(&c);
    extra.InitScalar(&c);

    SimdSampleDesc desc;
    desc.flagNibble = 0xF;
    desc.hasSecondDestination = killMask ? 1 : 0;
    // A sampler that drops its level of detail samples the biased and
    // explicit-level forms as the plain sample.
    if (dropLod && (op == 262 || op == 263 || op == 266)) {
        op = 260;
        form = FindSampleForm(260);
    }
    const bool yuv = QuerySamplerKeyBitA(samplerUnit) != 0;
    const bool saturate = !yuv && ILBit(dst, kILDstSaturate);
    const bool emulate = UsesSampleMessageShortcut(il);
    uint32_t dimension =
        ILBit(texture, kILSrcRelative) ? il->GetExtraWord() : GetTextureDimension(textureUnit);
    int32_t ir = GetIROpcode(op);
    // The plain and projected samples return the kill mask through the
    // message that has its fifth result register.
    if (killMask && (op == 260 || op == 267)) ir = 416;
    uint32_t compareFunction = 5, bilinear = 0;
    if (emulate) {
        compareFunction = GetFragmentKeyFieldA();
        bilinear = GetFragmentKeyFieldB();
        ir = bilinear == 1 || op == 335 ? GetIROpcode(287)
             : op == 270                ? GetIROpcode(266)
                                        : GetIROpcode(260);
    }
    const int32_t* offsets = il->Triple();
    const bool anyOffset = offsets[0] != 0 || offsets[1] != 0 || offsets[2] != 0;
    const uint32_t softwareUnit =
        registerLayout != nullptr ? registerLayout->names.simd.reservedResourceIndex : 0;
    const bool softwareOffsets = (ir == 420 || ir == 433 || ir == 434 || ir == 435 || op == 270) &&
                                 HasOption(TranslatorOption::kSampleShortcutUnitCheck) &&
                                 (anyOffset || ir == 434 || ir == 435) &&
                                 textureUnit == softwareUnit;
    const bool keyedCompare = QueryFragmentKeyFlagB() != 0 && (ir == 439 || ir == 440 || ir == 441);
    const uint8_t formFlags = form != nullptr ? form->flags : 0;

    // IL 259: a buffer takes IR 398 and no level; a cube is fetched as a 2D
    // array.
    const bool bufferFetch = op == 259 && dimension == 1;
    if (op == 259) {
        if (bufferFetch) ir = 398;
        if (dimension == 7 || dimension == 8) dimension = 5;
    }
    bool bound[4] = {false, false, false, false};
    if (form != nullptr && c.Ok() && !bufferFetch)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint8_t code = form->operand[k];
            if (code == kNone) continue;
            const uint32_t which = form->parameter[k];
            BindSourceComponent((code - 1) / 4, (code - 1) % 4, parameters[which], false,
                                &kNoControl);
            bound[which] = true;
        }
    const bool perPixel = (formFlags & kPerPixelOffsets) != 0;
    if (perPixel) BindSourceValue(1, &of, false, &kNoControl);
    BindSourceValue(0, &co, false, &kNoControl);
    BindSourceComponentFirstRegister(textureSlot, 0, &ti, false, &kNoControl);
    BindDestinationValue(0, &d, &aux, false, &kNoControl);
    BindValueRegister(&hr, 0, MemoryHeaderRegister());
    const bool forceLodZero = op == 270 && !emulate;
    uint32_t lodOpcode = static_cast<uint32_t>(ir);
    const bool handled = SampleLodHook(&M, &lodOpcode, forceLodZero, &hr) != 0;
    ir = static_cast<int32_t>(lodOpcode);
    // A level the family settled is not sent.
    if (handled) bound[kM] = false;
    SetFormat(&res, FormatOf(&d));
    if (op != 259) BindSourceComponentFirstRegister(samplerSlot, 0, &si, false, &kNoControl);

    if ((formFlags & kGather) != 0) {
        desc.byteC = 1;
        desc.wordD = ILOperandSwizzle(sampler) & 3;
    }
    if ((formFlags & kExtraParameter) != 0) desc.byteA = 1;
    if (emulate && ir == 420) {
        desc.byteC = 1;
        desc.wordD = 0;
    }
    if (((emulate && op == 270 && bilinear == 0) || forceLodZero) && !handled) {
        SimdOperand to = Masked(&M, 0x1), zero = ImmediateBits(0);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &to, nullptr, &zero);
        bound[kM] = true;
    }
    // A texture whose dimension is unknown cannot be sampled.
    if (!FillSampleDimension(&desc, dimension, offsets) || dimension == 0) c.Fail();

    bool useAdjusted = softwareOffsets;
    SimdOperand coords = SourceOf(&co, source0);
    if (softwareOffsets && c.Ok()) {
        uint32_t adjustedOp = static_cast<uint32_t>(ir);
        ApplySoftwareTexelOffsets(&desc, &of, &coords, &ad, &adjustedOp, &c);
        ir = static_cast<int32_t>(adjustedOp);
    }
    const bool cube = dimension == 7 || dimension == 8;
    if (cube) {
        SimdOperand to = Masked(&ad, 0xF), from = Read(&ad);
        if (c.Ok()) NormalizeCubeCoordinate(&to, useAdjusted ? &from : &coords, 0, &c);
        useAdjusted = true;
    }
    const bool projected = (formFlags & kProjected) != 0;
    const bool projectedReference = (formFlags & kProjectedReference) != 0;
    if (projected && (!cube || projectedReference)) {
        SimdValue T;
        T.InitScalar(&c);
        SimdOperand tDst = Masked(&T, 0x1), divisor = SourceOf(&O, source0), t = Read(&T);
        if (c.Ok()) EmitSimdUnaryOp(this, 311, &tDst, nullptr, &divisor);
        if (!cube) {
            const uint32_t n = desc.coordinateCount - desc.byteB;
            SimdOperand to = Masked(&ad, LowMask(n)), from = useAdjusted ? Read(&ad) : coords;
            if (c.Ok()) EmitSimdBinaryOp(this, 342, &to, nullptr, &from, &t);
            if (desc.byteB != 0) {
                SimdOperand layer = Masked(&ad, static_cast<uint8_t>(1u << n));
                SimdOperand same = useAdjusted ? Read(&ad) : coords;
                same.maskOrSwizzle = v4::Broadcast(n);
                if (c.Ok()) EmitSimdMove(this, &layer, nullptr, &same);
            }
            useAdjusted = true;
        }
        if (projectedReference) {
            SimdOperand to = Masked(&Pv, 0x1), reference = Read(&L);
            if (c.Ok()) EmitSimdBinaryOp(this, 342, &to, nullptr, &reference, &t);
        }
        T.ReleaseSlot();
    }

    const bool planar = ti.IsConstant() && GetSamplerKeyModeB(ti.GetConstantComponent(0)) != 0;
    const bool viaResult = planar || swizzle != kIdentitySwizzle || (keyedCompare && mask != 0xF) ||
                           IsPredicated(il) || emulate || saturate;
    if (!viaResult) desc.flagNibble = mask;
    SimdOperand written = Masked(viaResult ? &res : &d, 0xF);
    SimdOperand extraDst = Masked(&extra, 0x1);
    SimdOperand coordinates = useAdjusted ? Read(&ad) : coords;
    SimdOperand unit = Read(&ti), samplerIndex = Read(&si), header = Read(&hr);
    SimdOperand offsetPair = Read(&of);
    SimdOperand l = Read(&L), m = Read(&M), nBias = Read(&N), p = Read(&Pv);
    SimdOperand* first = emulate ? nullptr : projectedReference ? &p : bound[kL] ? &l : nullptr;
    auto sample = [&](SimdOperand* to, SimdOperand* surface) {
        if (c.Ok())
            EmitSimdSampleMessage(this, static_cast<uint32_t>(ir), to,
                                  killMask ? &extraDst : nullptr, desc, &coordinates, surface,
                                  perPixel && (!of.IsUnbound() || of.IsConstant()) ? &offsetPair
                                                                               : nullptr,
                                  op != 259 ? &samplerIndex : nullptr, first,
                                  bound[kN] ? &nBias : nullptr, bound[kM] ? &m : nullptr, &header);
    };
    if (!planar) {
        sample(&written, &unit);
    } else {
        const uint32_t mode = GetSamplerKeyModeB(ti.GetConstantComponent(0));
        uint32_t units[3] = {ti.GetConstantComponent(0), 0, 0};
        RemapTextureUnit(units[0], &units[1], &units[2]);
        const PlaneSet planes = PlanesOfMode(mode);
        for (uint32_t k = 0; k < planes.count; ++k) {
            SimdValue plane;
            plane.InitVec4(&c);
            SetFormat(&plane, FormatOf(&res));
            SimdOperand into = Masked(&plane, 0xF), planeUnit = ImmediateBits(units[k]);
            desc.flagNibble = planes.masks[k];
            sample(&into, &planeUnit);
            SimdOperand to = Masked(&res, planes.masks[k]), from = Read(&plane, planes.swizzle);
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
            plane.ReleaseSlot();
        }
        SimdOperand alpha = Masked(&res, 0x8), one = ImmediateFloat(1.0f);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &alpha, nullptr, &one);
    }

    if (killMask) {
        // The coverage registers are narrowed by the returned mask value.
        const TranslatorRegisterNames::Fragment* f =
            registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
        SimdValue coverage, flag, moved;
        coverage.InitShaped(&c, 2, 2, 1);
        flag.InitScalarFlag(&c);
        moved.InitScalarSingle(&c);
        for (uint32_t h = 0; h < 2; ++h)
            for (uint32_t r = 0; r < 2; ++r)
                BindValueRegisterAt(&coverage, h, r, 0,
                                    LayoutChecked(f != nullptr ? f->discardMask[2 * h + r]
                                                               : kTranslatorUnassigned));
        SimdOperand extraSrc = Read(&extra);
        if (op != 278 && GetSamplerKeyMode(samplerUnit) == 1 && c.Ok())
            EmitSimdUnaryOp(this, 321, &extraDst, kUnmasked, &extraSrc);
        SimdCompareRecord test;
        test.modifier = kUnmasked[0];
        test.condition = 8;
        SimdOperand flagDst = Masked(&flag, 0x1);
        if (c.Ok()) EmitSimdKillCompare(this, &flagDst, &test, &extraSrc);
        moved.AssignRegisters();
        SimdOperand movedDst = Masked(&moved, 0x1);
        // The flag reaches the move implicitly; its source is the flag
        // selector.
        SimdOperand selector = ImmediateBits(14);
        selector.modifiers = 5;
        if (c.Ok()) EmitSimdOpcode24(this, &movedDst, kUnmasked, &selector);
        const uint8_t andRecord[2] = {0, 1};
        SimdOperand maskDst = Masked(&coverage, 0x1), maskSrc = Read(&coverage),
                    movedSrc = Read(&moved);
        if (c.Ok()) EmitSimdBinaryOp(this, 334, &maskDst, andRecord, &maskSrc, &movedSrc);
        for (SimdValue* v : {&moved, &flag, &coverage}) v->ReleaseSlot();
    }

    SimdValue* target = viaResult ? &res : &d;
    if (op == 288) {
        SimdOperand zw = Masked(target, 0xC), zero = ImmediateBits(0);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &zw, nullptr, &zero);
    }
    if (emulate) {
        SimdCompareRecord compare;
        compare.condition = EmulatedCondition(compareFunction);
        compare.mask = 0x1;
        SimdOperand rDst = Masked(&R, 0x1), one = ImmediateFloat(1.0f);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &rDst, nullptr, &one);
        Destination wx;
        wx.Init(&W, 0x1, true);
        SimdOperand reference = projectedReference ? Read(&Pv) : Read(&L);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &wx, nullptr, &reference);
        SimdOperand sDst = Masked(&S, 0x1), sSrc = Read(&S), w = Read(&W, 0x00), rSrc = Read(&R),
                    zero = ImmediateFloat(0.0f);
        const uint32_t channels = ir == 420 ? 4 : 1;
        for (uint32_t k = 0; k < channels && c.Ok(); ++k) {
            SimdOperand texel = Read(&res, v4::Broadcast(k));
            SimdOperand into = Masked(&res, static_cast<uint8_t>(1u << k));
            EmitSimdCompare(this, 322, &sDst, &compare, &w, &texel);
            if (c.Ok()) EmitSimdPredicatedBinaryOp(this, 373, &into, nullptr, &sSrc, &rSrc, &zero);
        }
        if (ir != 420) {
            SimdOperand all = Masked(&res, 0xF), x = Read(&res, 0x00);
            if (c.Ok()) EmitSimdUnaryOp(this, 306, &all, nullptr, &x);
        }
        if (bilinear == 1 && op != 335) {
            SimdValue size, lod;
            size.InitVec4(&c);
            lod.InitScalar(&c);
            SimdSampleDesc query;
            query.flagNibble = 0xF;
            const bool image = ILOperandType(texture) == 19;
            query.type = ILBit(texture, kILSrcRelative) ? il->GetExtraWord()
                         : image                        ? GetImageKind(textureUnit)
                                                        : GetTextureDimension(textureUnit);
            query.responseByte = image ? 1 : 0;
            SimdOperand lodDst = Masked(&lod, 0x1), zeroBits = ImmediateBits(0);
            if (c.Ok()) EmitSimdUnaryOp(this, 300, &lodDst, nullptr, &zeroBits);
            SimdOperand sizeDst = Masked(&size, 0xF), level = Read(&lod), sizeSrc = Read(&size);
            if (c.Ok()) EmitSimdMessageOpcode399(this, &sizeDst, query, &level, &unit, &header);
            const uint8_t cleared = query.type == 4 || query.type == 7 ? 0x4
                                    : query.type == 2                  ? 0x2
                                                                       : 0;
            if (cleared != 0) {
                SimdOperand z = Masked(&size, cleared);
                if (c.Ok()) EmitSimdUnaryOp(this, 300, &z, nullptr, &zeroBits);
            }
            if (c.Ok()) EmitSimdUnaryOp(this, 258, &sizeDst, nullptr, &sizeSrc);
            SimdOperand wxy = Masked(&W, 0x3), wSrc = Read(&W), half = ImmediateFloat(0.5f);
            if (c.Ok()) EmitSimdBinaryOp(this, 342, &wxy, nullptr, &coordinates, &sizeSrc);
            if (c.Ok()) EmitSimdBinaryOp(this, 341, &wxy, nullptr, &wSrc, &half);
            if (c.Ok()) EmitSimdUnaryOp(this, 309, &wxy, nullptr, &wSrc);
            SimdOperand rxy = Masked(&res, 0x3), wX = Read(&W, 0x00), a = Read(&res, 0xA9),
                        b = Read(&res, 0xEC);
            if (c.Ok()) EmitSimdTernaryOp(this, 422, &rxy, nullptr, &wX, &a, &b);
            SimdOperand all = Masked(&res, 0xF), wY = Read(&W, 0x55), rx = Read(&res, 0x00),
                        ry = Read(&res, 0x55);
            if (c.Ok()) EmitSimdTernaryOp(this, 422, &all, nullptr, &wY, &rx, &ry);
            lod.ReleaseSlot();
            size.ReleaseSlot();
        }
    }
    if (yuv || planar) {
        const uint32_t space = planar ? 0 : QuerySamplerKeyBitB(samplerUnit);
        if (c.Ok()) ConvertYuvToRgb(ILBit(dst, kILDstSaturate), space, target, &c);
    }
    if (viaResult) {
        Destination to;
        to.Init(&d, mask, saturate);
        SimdOperand from = Read(&res, swizzle);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&extra, &W, &res, &d, &S, &R, &Q, &Pv, &O, &N, &M, &L, &aux, &si, &ti, &of,
                         &ad, &co, &hr})
        v->ReleaseSlot();
    c.End();
    return c.status;
}

void SimdInstructionTranslator9::ApplySoftwareTexelOffsets(SimdSampleDesc* desc, SimdValue* offsets,
                                                           SimdOperand* coordinates,
                                                           SimdValue* adjusted, uint32_t* irOpcode,
                                                           SimdEmitContext* c) {
    const uint32_t n = desc->coordinateCount - desc->byteB;
    SimdValue scale;
    scale.InitScalarShaped(c, 1, 1);
    BindValueRegister(
        &scale, 0,
        LayoutChecked(registerLayout != nullptr ? registerLayout->names.simd.offsetScaleRegister
                                                : kTranslatorUnassigned));
    const bool perPixel = !offsets->IsUnbound() || offsets->IsConstant();
    const uint32_t immediate[4] = {desc->wordA, desc->wordB, desc->wordC, desc->wordC};
    for (uint32_t k = 0; k < n && k < 4 && c->Ok(); ++k) {
        const int32_t i = static_cast<int32_t>(immediate[k]);
        SimdOperand coordinate = *coordinates, to = Masked(adjusted, static_cast<uint8_t>(1u << k));
        coordinate.maskOrSwizzle = v4::Broadcast(k);
        if (!perPixel && i == 0) {
            EmitSimdUnaryOp(this, 306, &to, nullptr, &coordinate);
            continue;
        }
        SimdValue s, t;
        s.InitScalar(c);
        t.InitScalar(c);
        // The coordinate's factor: element k of the scale register.
        SimdOperand sDst = Masked(&s, 0x1), element = Read(&scale), sSrc = Read(&s);
        element.modifiers |= 4;
        element.aux = k;
        EmitSimdMoveOp(this, 28, &sDst, kUnmasked, &element);
        SimdOperand factor = ImmediateFloat(static_cast<float>(i));
        if (perPixel) {
            // The sign-extended low 6 bits of the per-pixel offset.
            SimdOperand tDst = Masked(&t, 0x1), tSrc = Read(&t),
                        offset = Read(offsets, v4::Broadcast(k)), by = ImmediateBits(26);
            EmitSimdBinaryOp(this, 338, &tDst, kUnmasked, &offset, &by);
            EmitSimdBinaryOp(this, 337, &tDst, kUnmasked, &tSrc, &by);
            EmitSimdUnaryOp(this, 253, &tDst, kUnmasked, &tSrc);
            factor = tSrc;
        }
        EmitSimdBinaryOp(this, 342, &sDst, kUnmasked, &sSrc, &factor);
        EmitSimdBinaryOp(this, 341, &to, kUnmasked, &coordinate, &sSrc);
        t.ReleaseSlot();
        s.ReleaseSlot();
    }
    if (desc->byteB != 0 && n < 4) {
        SimdOperand layer = *coordinates, to = Masked(adjusted, static_cast<uint8_t>(1u << n));
        layer.maskOrSwizzle = v4::Broadcast(n);
        EmitSimdUnaryOp(this, 306, &to, nullptr, &layer);
    }
    // The message then carries no offsets.
    if (perPixel) offsets->Unbind();
    if (*irOpcode == 434) *irOpcode = 420;
    if (*irOpcode == 435) *irOpcode = 433;
    if (desc->type >= 2 && desc->type <= 6) desc->wordA = 0;
    if (desc->type >= 4 && desc->type <= 6) desc->wordB = 0;
    if (desc->type == 6) desc->wordC = 0;
    scale.ReleaseSlot();
}

// ---- Sampling with explicit gradients ----

namespace {

// Per cube face: the major, s and t axes and their three sign flags.
const SimdInstructionTranslator9::CubeFaceDescriptor kCubeFaces[6] = {
    {0, 2, 1, 1, 1, 1}, {0, 2, 1, 0, 0, 1}, {1, 0, 2, 1, 0, 0},
    {1, 0, 2, 0, 0, 1}, {2, 0, 1, 1, 0, 1}, {2, 0, 1, 0, 1, 1},
};

}  // namespace

CompilerStatus SimdInstructionTranslator9::TranslateResourceOp264(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const ILOperand dst = il->GetDestination(0);
    const ILOperand texture = il->GetSource(1);
    const uint32_t samplerUnit = ILOperandIndex(il->GetSource(2));
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const uint8_t swizzle = static_cast<uint8_t>(ILOperandSwizzle(texture));
    const bool yuv = QuerySamplerKeyBitA(samplerUnit) != 0;
    const bool saturate = !yuv && ILBit(dst, kILDstSaturate);
    const bool viaResult = swizzle != kIdentitySwizzle || IsPredicated(il) || saturate;
    const uint32_t dimension = ILBit(texture, kILSrcRelative)
                                   ? il->GetExtraWord()
                                   : GetTextureDimension(ILOperandIndex(texture));
    const bool cube = dimension == 7 || dimension == 8;
    const bool compare = op == 290;
    const bool emulate = compare && HasOption(TranslatorOption::kExplicitLodGradientSampling);

    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if ((op != 264 && op != 265 && op != 290) || il->DestinationCount() != 1) c.Fail();
    SimdValue hr, co, ti, si, d, aux, ddx, ddy, ref, H, G, I, J, K, L;
    hr.InitScalarShaped(&c, 1, 1);
    co.InitVec4(&c);
    ti.InitScalarFlag(&c);
    si.InitScalarFlag(&c);
    d.InitVec4(&c);
    aux.InitScalarSingle(&c);
    ddx.InitVec4(&c);
    ddy.InitVec4(&c);
    ref.InitScalar(&c);
    H.InitVec4(&c);
    for (SimdValue* v : {&G, &I, &J, &K, &L}) v->InitVec4(&c);

    SimdSampleDesc desc;
    desc.flagNibble = 0xF;
    if (!FillSampleDimension(&desc, dimension, il->Triple()) || dimension == 0) c.Fail();
    BindSourceValue(0, &co, false, &kNoControl);
    BindSourceComponentFirstRegister(1, 0, &ti, false, &kNoControl);
    BindSourceComponentFirstRegister(2, 0, &si, false, &kNoControl);
    BindSourceValue(3, &ddx, false, &kNoControl);
    BindSourceValue(4, &ddy, false, &kNoControl);
    if (compare) BindSourceComponent(5, 0, &ref, false, &kNoControl);
    BindDestinationValue(0, &d, &aux, false, &kNoControl);
    BindValueRegister(&hr, 0, MemoryHeaderRegister());
    SetFormat(&H, FormatOf(&d));

    SimdOperand coords = SourceOf(&co, il->GetSource(0)), dx = SourceOf(&ddx, il->GetSource(3)),
                dy = SourceOf(&ddy, il->GetSource(4));
    SimdOperand g = Read(&G), iSrc = Read(&I), jSrc = Read(&J), kSrc = Read(&K), lSrc = Read(&L);
    const bool project = cube && !emulate;
    if (project) {
        SimdOperand gDst = Masked(&G, 0xF), iDst = Masked(&I, 0xF), jDst = Masked(&J, 0xF),
                    kDst = Masked(&K, 0x1);
        if (c.Ok()) SelectCubeFace(&coords, &gDst, &dx, &iDst, &dy, &jDst, &kDst, &c);
        SimdOperand iw = Masked(&I, 0x8), jw = Masked(&J, 0x8), all = Masked(&L, 0xF);
        for (SimdOperand* o : {&iw, &jw, &all})
            if (c.Ok()) EmitSimdOpcode1034(this, o);
        for (uint32_t f = 0; f < 6 && c.Ok(); ++f) {
            SimdValue T;
            T.InitScalarSingle(&c);
            SimdCompareRecord equal;
            equal.condition = 2;
            SimdOperand tDst = Masked(&T, 0x1), face = Read(&K, 0x00), number = ImmediateBits(f);
            if (c.Ok()) EmitSimdCompare(this, 325, &tDst, &equal, &face, &number);
            EmitIfOnFlag(&T, 0);
            SimdOperand lDst = Masked(&L, 0xF);
            if (c.Ok()) TransformCubeDerivatives(kCubeFaces[f], &g, &iSrc, &jSrc, &lDst);
            if (c.Ok()) c.SetStatus(EndFlagIf(s));
            T.ReleaseSlot();
        }
        SimdOperand kx = Masked(&K, 0x1), kRead = Read(&K);
        if (c.Ok()) EmitSimdUnaryOp(this, 253, &kx, nullptr, &kRead);
    }
    if (!viaResult) desc.flagNibble = mask;
    SimdOperand written = Masked(viaResult ? &H : &d, 0xF);
    SimdOperand unit = Read(&ti), sampler = Read(&si), header = Read(&hr), reference = Read(&ref);
    if (emulate) {
        // The level of detail from the derivatives scaled to texels.
        SimdValue size, lod0, sx, sy, lod;
        size.InitVec4(&c);
        lod0.InitScalar(&c);
        sx.InitVec4(&c);
        sy.InitVec4(&c);
        lod.InitScalar(&c);
        SimdOperand sizeAll = Masked(&size, 0xF), zeroDst = Masked(&lod0, 0x1),
                    zero = ImmediateBits(0), level = Read(&lod0);
        if (c.Ok()) EmitSimdOpcode1034(this, &sizeAll);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &zeroDst, nullptr, &zero);
        SimdSampleDesc query;
        query.flagNibble = 0xF;
        query.type = dimension;
        if (c.Ok()) EmitSimdMessageOpcode399(this, &sizeAll, query, &level, &unit, &header);
        SimdOperand sizeRead = Read(&size, cube ? 0x00 : kIdentitySwizzle);
        {
            SimdOperand raw = Read(&size);
            if (c.Ok()) EmitSimdUnaryOp(this, 258, &sizeAll, nullptr, &raw);
        }
        const uint32_t n = desc.coordinateCount - desc.byteB;
        SimdOperand sxAll = Masked(&sx, 0xF), syAll = Masked(&sy, 0xF);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &sxAll, nullptr, &dx, &sizeRead);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &syAll, nullptr, &dy, &sizeRead);
        // size.x = |dx|^2 and size.y = |dy|^2 over the n spatial components.
        for (uint32_t axis = 0; axis < 2; ++axis) {
            SimdValue* scaled = axis == 0 ? &sx : &sy;
            SimdOperand to = Masked(&size, static_cast<uint8_t>(1u << axis));
            SimdOperand sum = Read(&size, v4::Broadcast(axis));
            SimdOperand x = Read(scaled, 0x00);
            if (c.Ok()) EmitSimdBinaryOp(this, 342, &to, nullptr, &x, &x);
            for (uint32_t k = 1; k < n && k < 3; ++k) {
                SimdOperand e = Read(scaled, v4::Broadcast(k));
                if (c.Ok()) EmitSimdTernaryOp(this, 363, &to, nullptr, &e, &e, &sum);
            }
        }
        SimdOperand z = Masked(&size, 0x4), w = Masked(&size, 0x8), sX = Read(&size, 0x00),
                    sY = Read(&size, 0x55), sZ = Read(&size, 0xAA), sW = Read(&size, 0xFF);
        if (c.Ok()) EmitSimdBinaryOp(this, 382, &z, nullptr, &sX, &sY);
        if (c.Ok()) EmitSimdUnaryOpPlain(this, 310, &w, nullptr, &sZ);
        SimdOperand lodDst = Masked(&lod, 0x1), half = ImmediateFloat(0.5f), lodRead = Read(&lod);
        if (c.Ok()) EmitSimdBinaryOp(this, 342, &lodDst, nullptr, &sW, &half);
        SimdOperand at = coords;
        if (cube) {
            SimdOperand gDst = Masked(&G, 0xF);
            if (c.Ok()) NormalizeCubeCoordinate(&gDst, &coords, 0, &c);
            at = g;
        }
        if (c.Ok())
            EmitSimdSampleMessage(this, 410, &written, nullptr, desc, &at, &unit, nullptr, &sampler,
                                  &reference, nullptr, &lodRead, &header);
        for (SimdValue* v : {&lod, &sy, &sx, &lod0, &size}) v->ReleaseSlot();
    } else {
        SimdOperand at = project ? g : coords, x = project ? iSrc : dx, y = project ? jSrc : dy;
        const uint32_t ir = compare ? 438 : 404;
        if (c.Ok())
            EmitSimdSampleMessageVariant(this, ir, &written, desc, &at, &unit, &sampler, &x, &y,
                                         project ? &kSrc : nullptr, project ? &lSrc : nullptr,
                                         compare ? &reference : nullptr, &header);
    }
    if (yuv && c.Ok())
        ConvertYuvToRgb(ILBit(dst, kILDstSaturate), QuerySamplerKeyBitB(samplerUnit),
                        viaResult ? &H : &d, &c);
    if (viaResult) {
        Destination to;
        to.Init(&d, mask, saturate);
        SimdOperand from = Read(&H, swizzle);
        if (c.Ok()) EmitSimdUnaryOp(this, 306, &to, nullptr, &from);
    }
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&L, &K, &J, &I, &G, &H, &ref, &ddy, &ddx, &aux, &d, &si, &ti, &co, &hr})
        v->ReleaseSlot();
    c.End();
    return c.status;
}
