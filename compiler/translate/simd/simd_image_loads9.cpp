// The family-9 SIMD typed image loads (IL 307, 342): one typed surface read
// per half, then the texel converted in the shader by the image's format
// code; 128-bit texels are read as two loads of a 16-bit-per-channel view.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_resource_message.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_support.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;
constexpr uint32_t kFragmentProgram = 2;

enum class Decode : uint8_t { Raw, Join16, Convert, Packed111110, Packed1010102, Packed1010102Int };
enum class Fill : uint8_t { None, Float, Int };

struct ImageFormat {
    uint32_t code;
    Decode decode;
    uint32_t opcode;
    uint32_t components;
    uint32_t scaleDenominator;
    bool clamp;
    Fill fill;
};

#define SIMD_IMAGE_FORMAT(code, decode, opcode, components, scale, clamp, fill) \
    {code, Decode::decode, opcode, components, scale, clamp != 0, Fill::fill},
constexpr ImageFormat kImageFormats[] = {
#include "compiler/translate/simd/simd_image_formats.inc"
};
#undef SIMD_IMAGE_FORMAT

const ImageFormat* FindImageFormat(uint32_t code) {
    for (const ImageFormat& f : kImageFormats)
        if (f.code == code) return &f;
    return nullptr;
}

// The swizzle that reads components 0..n-1 and repeats the last.
uint8_t RepeatLast(uint32_t n) {
    uint8_t s = 0;
    for (uint32_t c = 0; c < 4; ++c) s = static_cast<uint8_t>(s | ((c < n ? c : n - 1) << (2 * c)));
    return s;
}

uint8_t LowMask(uint32_t n) {
    return static_cast<uint8_t>((1u << n) - 1);
}

float Reciprocal(uint32_t denominator) {
    return static_cast<float>(1.0 / static_cast<double>(denominator));
}

}  // namespace

uint32_t SimdInstructionTranslator9::GetImageFormatCode(uint32_t image) {
    BackEndProgram* program = GetProgram();
    const ILResourceTable* table = program != nullptr ? program->GetImageTable() : nullptr;
    return table != nullptr ? table->GetEntryBits4to11(image) : 0;
}

// low.c + (high.c << 16) into destination component c (the two 16-bit
// halves of a 32-bit channel).
void SimdInstructionTranslator9::JoinHalves(SimdValue* destination, uint32_t c, SimdValue* low,
                                            uint32_t lowComponent, uint32_t highComponent,
                                            SimdValue* scratch) {
    SimdOperand shifted = Masked(scratch, 0x1), high = Read(low, v4::Broadcast(highComponent)),
                sixteen = ImmediateBits(16), part = Read(scratch, 0x00),
                to = Masked(destination, static_cast<uint8_t>(1u << c)),
                base = Read(low, v4::Broadcast(lowComponent));
    EmitSimdBinaryOp(this, 338, &shifted, nullptr, &high, &sixteen);
    EmitSimdBinaryOp(this, 344, &to, nullptr, &base, &part);
}

CompilerStatus SimdInstructionTranslator9::UnpackImageFormat(uint32_t code, SimdValue* source,
                                                             SimdValue* destination,
                                                             SimdEmitContext* c) {
    const ImageFormat* f = FindImageFormat(code);
    if (f == nullptr) return kStatusFailed;
    SimdValue t;
    t.InitVec4(c);
    SetFormat(&t, FormatOf(source));
    const uint32_t n = f->components;
    const uint8_t mask = LowMask(n);
    switch (f->decode) {
        case Decode::Raw:
            if (destination != source) {
                SimdOperand to = Masked(destination, 0xF), from = Read(source);
                EmitSimdMove(this, &to, nullptr, &from);
            }
            break;
        case Decode::Join16: {
            SimdValue u;
            u.InitScalar(c);
            JoinHalves(&t, 0, source, 0, 1, &u);
            JoinHalves(&t, 1, source, 2, 3, &u);
            u.ReleaseSlot();
            SimdOperand to = Masked(destination, 0x3), from = Read(&t);
            EmitSimdMove(this, &to, nullptr, &from);
            break;
        }
        case Decode::Convert: {
            SimdOperand to = Masked(destination, mask), from = Read(source, RepeatLast(n));
            EmitSimdUnaryOp(this, f->opcode, &to, nullptr, &from);
            break;
        }
        case Decode::Packed111110: {
            struct Field {
                uint32_t shift, mask;
            };
            // Each float's bits placed where a half float keeps them.
            const Field fields[3] = {{0, 0x7FF}, {7, 0x7FF0}, {17, 0x7FE0}};
            SimdOperand raw = Read(source, 0x00);
            for (uint32_t k = 0; k < 3; ++k) {
                SimdOperand to = Masked(&t, static_cast<uint8_t>(1u << k)),
                            value = Read(&t, v4::Broadcast(k)),
                            bits = ImmediateBits(fields[k].mask);
                if (fields[k].shift != 0) {
                    SimdOperand by = ImmediateBits(fields[k].shift);
                    EmitSimdBinaryOp(this, 339, &to, nullptr, &raw, &by);
                    EmitSimdBinaryOp(this, 334, &to, nullptr, &value, &bits);
                } else {
                    SimdOperand four = ImmediateBits(4);
                    EmitSimdBinaryOp(this, 334, &to, nullptr, &raw, &bits);
                    EmitSimdBinaryOp(this, 338, &to, nullptr, &value, &four);
                }
            }
            SimdOperand to = Masked(destination, 0x7), from = Read(&t);
            EmitSimdUnaryOp(this, 609, &to, nullptr, &from);
            break;
        }
        case Decode::Packed1010102:
        case Decode::Packed1010102Int: {
            const uint32_t shifts[4] = {0, 10, 20, 30}, widths[4] = {0x3FF, 0x3FF, 0x3FF, 3};
            SimdOperand raw = Read(source, 0x00);
            for (uint32_t k = 0; k < 4; ++k) {
                SimdOperand to = Masked(&t, static_cast<uint8_t>(1u << k)),
                            value = Read(&t, v4::Broadcast(k)), bits = ImmediateBits(widths[k]);
                if (shifts[k] != 0) {
                    SimdOperand by = ImmediateBits(shifts[k]);
                    EmitSimdBinaryOp(this, 339, &to, nullptr, &raw, &by);
                    EmitSimdBinaryOp(this, 334, &to, nullptr, &value, &bits);
                } else {
                    EmitSimdBinaryOp(this, 334, &to, nullptr, &raw, &bits);
                }
            }
            SimdOperand to = Masked(destination, 0xF), from = Read(&t);
            if (f->decode == Decode::Packed1010102Int) {
                EmitSimdMove(this, &to, nullptr, &from);
                break;
            }
            EmitSimdUnaryOp(this, f->opcode, &to, nullptr, &from);
            SimdOperand xyz = Masked(destination, 0x7), w = Masked(destination, 0x8),
                        value = Read(destination), tenBits = ImmediateFloat(Reciprocal(1023)),
                        twoBits = ImmediateFloat(Reciprocal(3));
            EmitSimdBinaryOp(this, 342, &xyz, nullptr, &value, &tenBits);
            EmitSimdBinaryOp(this, 342, &w, nullptr, &value, &twoBits);
            break;
        }
    }
    if (f->decode == Decode::Convert && f->scaleDenominator != 0) {
        SimdOperand to = Masked(destination, mask), value = Read(destination),
                    scale = ImmediateFloat(Reciprocal(f->scaleDenominator));
        EmitSimdBinaryOp(this, 342, &to, nullptr, &value, &scale);
    }
    if (f->clamp) {
        // Values below -1.0 (the most negative code) become -1.0.
        SimdCompareRecord atLeast;
        atLeast.condition = 3;
        atLeast.mask = 0x1;
        for (uint32_t k = 0; k < n && c->Ok(); ++k) {
            SimdValue flag;
            flag.InitScalarSingle(c);
            SimdOperand flagDst = Masked(&flag, 0x1), flagSrc = Read(&flag),
                        value = Read(destination, v4::Broadcast(k)),
                        minusOne = ImmediateFloat(-1.0f),
                        to = Masked(destination, static_cast<uint8_t>(1u << k));
            EmitSimdCompare(this, 322, &flagDst, &atLeast, &value, &minusOne);
            EmitSimdPredicatedBinaryOp(this, 373, &to, nullptr, &flagSrc, &value, &minusOne);
            flag.ReleaseSlot();
        }
    }
    if (f->fill != Fill::None) {
        const uint8_t zeros = static_cast<uint8_t>(0x7 & ~mask);
        SimdOperand zero = ImmediateBits(0),
                    one = f->fill == Fill::Float ? ImmediateFloat(1.0f) : ImmediateBits(1);
        SimdOperand z = Masked(destination, zeros), w = Masked(destination, 0x8);
        if (zeros != 0) EmitSimdUnaryOp(this, 300, &z, nullptr, &zero);
        EmitSimdUnaryOp(this, 300, &w, nullptr, &one);
    }
    t.ReleaseSlot();
    return c->status;
}

CompilerStatus SimdInstructionTranslator9::LoadWideImageTexel(
    uint32_t irOpcode, SimdValue* destination, SimdOperand* address,
    const SimdSurfaceReadDesc& desc, SimdEmitContext* c, SimdOperand* image,
    SimdOperand* trailing) {
    SimdValue a, high, texel, scratch;
    a.InitVec4(c);
    high.InitVec4(c);
    texel.InitVec4(c);
    scratch.InitScalar(c);
    // The view is twice as wide: x doubles.
    SimdOperand ax = Masked(&a, 0x1), ayzw = Masked(&a, 0xE), hx = Masked(&high, 0x1),
                hyzw = Masked(&high, 0xE), two = ImmediateBits(2), one = ImmediateBits(1);
    EmitSimdBinaryOpTwoResults(this, 358, &ax, &hx, nullptr, address, &two);
    EmitSimdBinaryOpTwoResults(this, 358, &ayzw, &hyzw, nullptr, address, &one);
    SimdOperand from = Read(&a);
    for (uint32_t pass = 0; pass < 2 && c->Ok(); ++pass) {
        if (pass == 1) {
            SimdOperand ax1 = Masked(&a, 0x1), x = Read(&a, 0x00);
            EmitSimdBinaryOp(this, 344, &ax1, nullptr, &x, &one);
        }
        SimdOperand into = Masked(&texel, 0xF);
        if (c->Ok())
            EmitSimdMessage(this, irOpcode, &into, desc, &from, nullptr, nullptr, image, nullptr,
                            nullptr, trailing);
        if (c->Ok()) JoinHalves(destination, 2 * pass, &texel, 0, 1, &scratch);
        if (c->Ok()) JoinHalves(destination, 2 * pass + 1, &texel, 2, 3, &scratch);
    }
    for (SimdValue* v : {&scratch, &texel, &high, &a}) v->ReleaseSlot();
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator9::TranslateOpcodes307And342(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const uint32_t op = il->Opcode();
    const bool multisample = op == 342;
    const ILOperand dst = il->GetDestination(0);
    const ILOperand image = il->GetSource(1);
    const uint32_t index = ILOperandIndex(image);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    const uint8_t swizzle = static_cast<uint8_t>(ILOperandSwizzle(image));
    bool swizzled = false;
    for (uint32_t k = 0; k < 4; ++k)
        if (((mask >> k) & 1) != 0 && ((swizzle >> (2 * k)) & 3) != k) swizzled = true;
    const bool saturate = ILBit(dst, kILDstSaturate);
    const uint32_t format = GetImageFormatCode(index);
    const bool viaTemp = swizzled || IsPredicated(il) || saturate || format != 0;

    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() != 1 || il->SourceCount() != (multisample ? 3u : 2u)) c.Fail();
    if (ILOperandType(image) != 19) c.Fail();
    SimdSurfaceReadDesc desc;
    desc.resourceClass = 19;
    desc.singleRegister = 1;
    desc.sendcFlag = ((il->Token() >> 17) & 0xF) == 12 ? 1 : 0;
    const uint32_t entry = GetImageEntryKind(index), kind = GetImageKind(index);
    desc.dataFormat = entry;
    uint32_t ir = 1039;
    if (entry >= 1 && entry <= 5 && !multisample && kind >= 1 && kind <= 6) {
        desc.addressCount = (kind + 1) / 2;
        ir = 446 + desc.addressCount;
    } else if (entry >= 1 && entry <= 5 && multisample && (kind == 4 || kind == 5)) {
        desc.addressCount = 3;
        ir = 449;
    } else {
        c.Fail();
    }
    SimdValue co, ii, d, p, target, sample, layered;
    co.InitVec4(&c);
    ii.InitScalarFlag(&c);
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    target.InitVec4(&c);
    sample.InitVec4(&c);
    layered.InitVec4(&c);
    BindSourceValue(0, &co, false, &kNoControl);
    if (ResourceMessage::BindSourceResource(this, &c, il, 1, &ii)) desc.boundedCount = index;
    BindDestinationValue(0, &d, &p, false, &kNoControl);
    SetFormat(&target, FormatOf(&d));
    SimdValue* into = viaTemp ? &target : &d;
    SimdOperand address = SourceOf(&co, il->GetSource(0)), unit = Read(&ii);
    if (multisample) {
        BindSourceValue(2, &sample, false, &kNoControl);
        SimdOperand all = Masked(&layered, 0xF), z = Masked(&layered, 0x4),
                    sampleIndex = SourceOf(&sample, il->GetSource(2));
        sampleIndex.maskOrSwizzle = 0x00;
        if (c.Ok()) EmitSimdUnaryOp(this, 300, &all, nullptr, &address);
        if (kind == 5) {
            if (c.Ok()) EmitMultisampleArrayLayer(&c, &z, &unit, &address, &sampleIndex);
        } else if (c.Ok()) {
            EmitSimdUnaryOp(this, 300, &z, nullptr, &sampleIndex);
        }
        address = Read(&layered);
    }
    SimdOperand trailingMask = ImmediateBits(0xFFFF);
    SimdOperand* trailing = programType == kFragmentProgram ? &trailingMask : nullptr;
    if (format == 5 || format == 6 || format == 7) {
        if (c.Ok()) LoadWideImageTexel(ir, into, &address, desc, &c, &unit, trailing);
    } else {
        SimdOperand loaded = Masked(into, 0xF);
        if (c.Ok())
            EmitSimdMessage(this, ir, &loaded, desc, &address, nullptr, nullptr, &unit, nullptr,
                            nullptr, trailing);
        // An unknown format fails rather than leave the texel unconverted.
        if (format != 0 && c.Ok()) c.SetStatus(UnpackImageFormat(format, into, into, &c));
    }
    if (viaTemp) MoveFromTemporary(this, &c, &d, mask, saturate, &target, swizzle);
    PlaceMissingComponents(&d, &kNoControl);
    for (SimdValue* v : {&layered, &sample, &target, &p, &d, &ii, &co}) v->ReleaseSlot();
    c.End();
    return c.status;
}
