// The family-10 Vec4 image load (IL 307, 342): a data-port read of the raw
// texel into the return register, rebuilt in code from the image's format
// code; three 64-bit formats are read as two messages of 16-bit halves.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/translate/translator_support.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kImageRegister = 19;
constexpr uint8_t kFullMask = 0xF;
constexpr uint8_t kXXXX = 0x00;
constexpr uint8_t kYYYY = 0x55;
constexpr uint8_t kZZZZ = 0xAA;
constexpr uint8_t kWWWW = 0xFF;
constexpr uint8_t kXYYY = 0x54;
constexpr uint8_t kXYZZ = 0xA4;
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kMinusOne = 0xBF800000;
constexpr uint32_t kHalfShift = 0x10000;

// What one format code does: nothing, a one-step conversion in place, a
// normalised integer (its widening conversion and scale; the signed form
// clamps at -1.0), the packing of 16-bit pairs or a packed bit-field format.
// Then the components the format lacks: zeroMask := 0 and w := 1.0 (a float
// format) or 1 (an integer one).
enum class Conversion { kNone, kDirect, kUnorm, kSnorm, kPairs, kSmallFloats, kTenBit, kTenBitInt };
enum class AlphaFill { kNone, kFloatOne, kIntegerOne };

struct FormatRule {
    uint32_t code;
    Conversion conversion;
    uint32_t op;
    // Reads the channels the format has: 0xE4 four, 0x54 (xyyy) two, 0x00 one.
    uint8_t swizzle;
    uint32_t scale;
    uint8_t zeroMask;
    AlphaFill alpha;
};

#define VEC4_IMAGE_FORMAT(code, conversion, op, swizzle, scale, zeroMask, alpha) \
    {code, Conversion::conversion, op, swizzle, scale, zeroMask, AlphaFill::alpha},
constexpr FormatRule kFormatRules[] = {
#include "compiler/translate/vec4_image_formats.inc"
};
#undef VEC4_IMAGE_FORMAT

const FormatRule* FindFormat(uint32_t code) {
    for (const FormatRule& r : kFormatRules)
        if (r.code == code) return &r;
    return nullptr;
}

}  // namespace

bool Vec4InstructionTranslator10::HasImageFormatConversion(uint32_t code) {
    return FindFormat(code) != nullptr;
}

CompilerStatus Vec4InstructionTranslator10::ConvertImageFormat(uint32_t code,
                                                               IRInstructionStream* s) {
    const FormatRule* f = FindFormat(code);
    if (f == nullptr) return kStatusFailed;
    const uint32_t r = Res(1), a = ScratchA(), b = ScratchB();
    const uint8_t swizzle = f->swizzle;
    // The scaled channels of a signed format before its clamp.
    const uint8_t mask = swizzle == kIdentitySwizzle ? kFullMask : swizzle == kXYYY ? 0x3 : 0x1;
    switch (f->conversion) {
        case Conversion::kNone:
            return kStatusOk;
        case Conversion::kDirect:
            V4_TRY(EmitOp8(s, f->op, r, kFullMask, {{r, swizzle}}));
            break;
        case Conversion::kUnorm:
            V4_TRY(EmitOp8(s, f->op, a, kFullMask, {{r}}));
            V4_TRY(EmitOp8(s, 166, r, kFullMask, {{a, swizzle}, {f->scale, 0, true}}));
            break;
        case Conversion::kSnorm: {
            // The most negative raw value scales below -1.0; it reads -1.0.
            V4_TRY(EmitOp8(s, f->op, a, kFullMask, {{r}}));
            V4_TRY(EmitOp8(s, 166, a, mask, {{a, swizzle}, {f->scale, 0, true}}));
            IRInstruction* c = nullptr;
            V4_TRY(NewKind9(s, 155, false, 3, &c));
            v4::Src(c->Source(0), a, swizzle);
            v4::Imm(c->Source(1), kMinusOne);
            v4::Dst(c->ExtraDestination(0), Flag(0));
            V4_TRY(AppendTo(s, c));
            IRInstruction* select = nullptr;
            V4_TRY(NewKind8(s, 183, 1, false, &select));
            v4::Dst(select->Destination(0), r);
            v4::Src(select->Source(0), a, swizzle);
            v4::Imm(select->Source(1), kMinusOne);
            v4::Src(select->ExtraSource(0), Flag(0));
            V4_TRY(AppendTo(s, select));
            break;
        }
        case Conversion::kPairs:
            V4_TRY(EmitOp8(s, 181, a, kFullMask, {{r, kYYYY}, {kHalfShift, 0, true}, {r, kXXXX}}));
            V4_TRY(EmitOp8(s, 181, a, 0x2, {{r, kWWWW}, {kHalfShift, 0, true}, {r, kZZZZ}}));
            V4_TRY(EmitOp8(s, 131, r, kFullMask, {{a}}));
            break;
        case Conversion::kSmallFloats:
            // Each field lands where a half-float keeps its exponent and
            // mantissa: 11, 11 and 10 bits at bits 4-14, 4-14 and 5-14.
            V4_TRY(EmitOp8(s, 159, a, kFullMask, {{r, kXXXX}, {0x7FF, 0, true}}));
            V4_TRY(EmitOp8(s, 162, a, 0x1, {{a, kXXXX}, {4, 0, true}}));
            V4_TRY(EmitOp8(s, 163, b, kFullMask, {{r, kXXXX}, {7, 0, true}}));
            V4_TRY(EmitOp8(s, 159, a, 0x2, {{b, kXXXX}, {0x7FF0, 0, true}}));
            V4_TRY(EmitOp8(s, 163, b, 0x1, {{b, kXXXX}, {10, 0, true}}));
            V4_TRY(EmitOp8(s, 159, a, 0x4, {{b, kXXXX}, {0x7FE0, 0, true}}));
            V4_TRY(EmitOp8(s, 232, r, kFullMask, {{a, kXYZZ}}));
            break;
        case Conversion::kTenBit:
        case Conversion::kTenBitInt: {
            // Three 10-bit fields and a 2-bit one, lowest first; the float
            // form extracts into A through B, the integer form the other way.
            const bool integer = f->conversion == Conversion::kTenBitInt;
            const uint32_t fields = integer ? b : a, rest = integer ? a : b;
            V4_TRY(EmitOp8(s, 159, fields, kFullMask, {{r, kXXXX}, {0x3FF, 0, true}}));
            V4_TRY(EmitOp8(s, 163, rest, kFullMask, {{r, kXXXX}, {10, 0, true}}));
            for (uint32_t k = 1; k < 4; ++k) {
                const uint32_t fieldMask = k == 3 && integer ? 3 : 0x3FF;
                V4_TRY(EmitOp8(s, 159, fields, static_cast<uint8_t>(1u << k),
                               {{rest, kXXXX}, {fieldMask, 0, true}}));
                if (k < 3) V4_TRY(EmitOp8(s, 163, rest, kFullMask, {{rest, kXXXX}, {10, 0, true}}));
            }
            if (integer) {
                V4_TRY(EmitOp8(s, 131, r, kFullMask, {{b}}));
                break;
            }
            V4_TRY(EmitOp8(s, 121, a, kFullMask, {{a}}));
            V4_TRY(EmitOp8(s, 166, r, kFullMask, {{a, kXYZZ}, {0x3A802008, 0, true}}));
            V4_TRY(EmitOp8(s, 166, r, 0x8, {{a, kWWWW}, {0x3EAAAAAB, 0, true}}));
            break;
        }
    }
    if (f->zeroMask != 0) V4_TRY(EmitOp8(s, 118, r, f->zeroMask, {{0, 0, true}}));
    if (f->alpha == AlphaFill::kNone) return kStatusOk;
    return EmitOp8(s, 118, r, 0x8, {{f->alpha == AlphaFill::kFloatOne ? kOne : 1u, 0, true}});
}

CompilerStatus Vec4InstructionTranslator10::EmitWideImageLoad(uint32_t op, const ImageForm& form,
                                                              uint32_t entryKind, uint8_t swizzle,
                                                              uint32_t surface, bool relative,
                                                              Vec4MessageOperand relativeOperand,
                                                              IRInstructionStream* s) {
    const uint32_t r = Res(1), a = ScratchA(), b = ScratchB();
    // B addresses the first half (x doubled), then the second (x + 1).
    V4_TRY(EmitOp8(s, 154, b, kFullMask, {{Stg(0), swizzle}, {2, 0, true}}));
    V4_TRY(EmitOp8(s, 154, b, 0xE, {{Stg(0), swizzle}, {1, 0, true}}));
    const Vec4MessageOperand address{b, 1, kIdentitySwizzle};
    const Vec4MessageOperand none;
    auto read = [&]() {
        return EmitDataPortMessage(op, form.adjust, entryKind, 1, address, none, none, surface,
                                   kImageRegister, relative, relativeOperand, s);
    };
    V4_TRY(read());
    V4_TRY(EmitOp8(s, 181, a, kFullMask, {{r, kYYYY}, {kHalfShift, 0, true}, {r, kXXXX}}));
    V4_TRY(EmitOp8(s, 181, a, 0x2, {{r, kWWWW}, {kHalfShift, 0, true}, {r, kZZZZ}}));
    V4_TRY(EmitOp8(s, 152, b, 0x1, {{b, kXXXX}, {1, 0, true}}));
    V4_TRY(read());
    V4_TRY(EmitOp8(s, 181, a, 0x4, {{r, kYYYY}, {kHalfShift, 0, true}, {r, kXXXX}}));
    V4_TRY(EmitOp8(s, 181, a, 0x8, {{r, kWWWW}, {kHalfShift, 0, true}, {r, kZZZZ}}));
    IRInstruction* x = nullptr;
    V4_TRY(NewKind0(s, 18, 1, &x));
    v4::Dst(x->Destination(0), r);
    v4::Src(x->Source(0), a);
    return AppendTo(s, x);
}

CompilerStatus Vec4InstructionTranslator10::TranslateImageLoad(const ILInstruction* il,
                                                               IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    const ILOperand image = il->GetSource(1);
    if (ILOperandType(image) != kImageRegister) return kStatusFailed;
    const uint32_t unit = ILOperandIndex(image);
    const uint32_t entryKind = GetImageEntryKind(unit);
    if (entryKind < 1 || entryKind > 5) return kStatusFailed;
    const uint32_t imageKind = GetImageKind(unit);
    ImageForm form = ClassifyImage(imageKind);
    if (form.imageClass == 0) return kStatusFailed;
    if (op == 342) {
        if (imageKind != 4 && imageKind != 5) return kStatusFailed;
        form.imageClass = 3;
        form.adjust = false;
    }
    const uint32_t ir = 898 + form.imageClass;
    BackEndProgram* program = GetProgram();
    ILResourceTable* images = program != nullptr ? program->GetImageTable() : nullptr;
    const uint32_t code = images != nullptr ? images->GetEntryBits4to11(unit) : 0;
    const bool wide = code >= 5 && code <= 7;
    // A format without a conversion is refused before anything is emitted.
    if (!wide && code != 0 && !HasImageFormatConversion(code)) return kStatusFailed;
    V4_TRY(LoadSourceOperand(0, il, 0, form.coordinateMask, s));
    const bool relative = v4::Relative(image);
    if (relative) V4_TRY(LoadSourceOperand(0, il, 1, kFullMask, s));
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    if (mask != kFullMask) V4_TRY(LoadDestinationValue(0, il, 0, s));
    if (op == 342) {
        V4_TRY(LoadSourceOperand(0, il, 2, kFullMask, s));
        V4_TRY(EmitLayerStep(il, image, imageKind, 2, s));
    }
    const uint8_t swizzle = v4::Swizzle(il->GetSource(0));
    const Vec4MessageOperand relativeOperand{
        Stg(1), 1, relative ? v4::Swizzle(il->GetSourceRelativeIndex(1)) : kIdentitySwizzle};
    const uint32_t surface = SurfaceIndex(image);
    if (wide) {
        V4_TRY(
            EmitWideImageLoad(ir, form, entryKind, swizzle, surface, relative, relativeOperand, s));
    } else {
        const Vec4MessageOperand none;
        V4_TRY(EmitDataPortMessage(ir, form.adjust, entryKind, 1, {Stg(0), 1, swizzle}, none, none,
                                   surface, kImageRegister, relative, relativeOperand, s));
        if (code != 0) V4_TRY(ConvertImageFormat(code, s));
    }
    V4_TRY(EmitResultMove(mask == kFullMask && v4::Swizzle(image) == kIdentitySwizzle, mask,
                          v4::Swizzle(image), s));
    return StoreDestination(0, il, 0, s, kFullMask);
}
