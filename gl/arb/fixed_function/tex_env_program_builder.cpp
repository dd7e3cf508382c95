// Texture-environment programs written directly as ARB fragment instruction
// words: the fetches of the sampled units, each enabled unit's environment
// applied to the running colour (temporary 9), the colour sum and the
// colour outputs; and the constants the key assigned slots to.
#include <cstdlib>
#include <cstring>

#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/core/gl_context.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

// Fragment opcodes; the saturating form is the opcode plus 1.
constexpr uint32_t kMov = 8, kAdd = 24, kDp3 = 26, kMul = 38, kMad = 54, kTex = 58, kTxp = 60,
                   kKil = 64;

constexpr uint32_t kIdentity = 0x688, kWwww = 0x6DB, kYyyy = 0x249, kXxxx = 0x000;
constexpr uint32_t kAttrPrimary = 9, kAttrSecondary = 10, kAttrRectangle = 13;
constexpr uint32_t kRunning = 9, kScratch = 13, kScratch2 = 14, kRectangleSample = 16;
constexpr uint32_t kRectangleTarget = 2;
constexpr uint32_t kMaskXyz = 7, kMaskW = 8, kMaskAll = 15;

constexpr uint32_t Dst(uint32_t file, uint32_t index, uint32_t mask) {
    return (index & 0x3FF) | file << 10 | mask << 16;
}
constexpr uint32_t Src(uint32_t file, uint32_t index, uint32_t swizzle = kIdentity) {
    return (index & 0x3FF) | file << 10 | swizzle << 16;
}
constexpr uint32_t Temp(uint32_t index, uint32_t swizzle = kIdentity) {
    return Src(kArbFileTemporary, index, swizzle);
}
constexpr uint32_t Attr(uint32_t index) {
    return Src(kArbFileAttribute, index);
}
constexpr uint32_t Neg(uint32_t source) {
    return source ^ (1u << 28);
}
constexpr uint32_t WithSwizzle(uint32_t source, uint32_t swizzle) {
    return (source & ~(0xFFFu << 16)) | swizzle << 16;
}
constexpr uint32_t TempDst(uint32_t index, uint32_t mask = kMaskAll) {
    return Dst(kArbFileTemporary, index, mask);
}

// Appends instructions to a program's word array.
class WordWriter {
  public:
    WordWriter(ArbFragmentProgram* program, const TexEnvProgramKey& key)
        : program_(program), key_(key), words_(program->instructionWords) {}

    void Header() {
        at_ = 0;
        Put(kArbStreamHeader);
    }
    void End() {
        Put(kArbStreamEnd);
        program_->instructionWordCount = at_;
    }
    // An arithmetic instruction of `count` sources.
    void Alu(uint32_t opcode, uint32_t dst, uint32_t s0, uint32_t s1 = 0, uint32_t s2 = 0,
             uint32_t count = 0) {
        const uint32_t n = count != 0 ? count : (s2 != 0 ? 3 : s1 != 0 ? 2 : 1);
        Word0(opcode, n, 2 + n, program_->arithmeticCount++);
        Put(dst);
        const uint32_t s[3] = {s0, s1, s2};
        for (uint32_t i = 0; i < n; ++i) Put(s[i]);
    }
    // The saturating form when the key clamps.
    void AluSat(uint32_t opcode, uint32_t dst, uint32_t s0, uint32_t s1, uint32_t s2 = 0) {
        const bool clamp = (key_.flags & kTexEnvClamp) != 0;
        Alu(clamp ? opcode + 1 : opcode, dst, s0, s1, s2);
    }
    void Sample(uint32_t opcode, uint32_t dst, uint32_t source, uint32_t unit, uint32_t target) {
        Word0(opcode, 1, 5, program_->textureCount++);
        Put(dst);
        Put(source);
        Put(unit);
        Put(target);
    }
    void Kill(uint32_t source) {
        Word0(kKil, 1, 2, program_->textureCount++);
        Put(source);
    }

  private:
    void Word0(uint32_t opcode, uint32_t sources, uint32_t length, uint32_t number) {
        Put(length | opcode << 8 | sources << 16 | (number & 0xFFF) << 20);
    }
    void Put(uint32_t word) {
        // The array holds far more than the longest program; the end word
        // always fits.
        if (at_ < kTexEnvWordCount) words_[at_++] = word;
    }

    ArbFragmentProgram* program_;
    const TexEnvProgramKey& key_;
    uint32_t* words_;
    uint32_t at_ = 0;
};

uint32_t RectangleMode(const TexEnvProgramKey& key) {
    return (key.mode >> 4) & 3u;
}

uint32_t ConstantSlotOf(const TexEnvProgramKey& key, int record, uint32_t swizzle = kIdentity) {
    const int32_t slot = key.slots[record].slot < 0 ? 0 : key.slots[record].slot;
    return Src(kArbFileParameter, static_cast<uint32_t>(slot), swizzle);
}

uint32_t PrimaryColor(const TexEnvProgramKey& key) {
    return RectangleMode(key) != 0 ? Temp(kRectangleSample) : Attr(kAttrPrimary);
}

void EmitRectangleTexture(WordWriter& w, ArbFragmentProgram* program, const TexEnvProgramKey& key) {
    const uint32_t mode = RectangleMode(key);
    if (mode == 0) return;
    w.Sample(kTex, TempDst(kRectangleSample), Attr(kAttrRectangle), 13, 1);
    program->textureUnits[13] = {1, 1, 0, -1};
    if (mode == 3) w.Kill(Temp(kRectangleSample, kWwww));
}

void EmitTextureFetches(WordWriter& w, ArbFragmentProgram* program, const TexEnvProgramKey& key) {
    int highest = -1;
    for (int u = 0; u < 8; ++u) {
        if ((key.fetchedUnits >> u) & 1u) highest = u;
    }
    for (int u = 0; u <= highest; ++u) {
        ArbFragmentTextureUnit& record = program->textureUnits[u];
        if (((key.fetchedUnits >> u) & 1u) == 0) {
            record = {0, 0, 0, -1};
            continue;
        }
        const uint32_t target = GetUnitField(key, u, kUnitTarget);
        record = {target, 1, static_cast<uint8_t>(GetUnitField(key, u, kUnitDepthCompare)), -1};
        if (target == kRectangleTarget) {
            record.rectangleSlot = static_cast<int32_t>(program->rectangleSlotCount++);
        }
        const uint32_t op = GetUnitField(key, u, kUnitProjective) != 0 ? kTxp : kTex;
        w.Sample(op, TempDst(static_cast<uint32_t>(u)), Attr(static_cast<uint32_t>(u)),
                 static_cast<uint32_t>(u), target);
    }
}

// One combine argument; a complement of anything but the constant goes
// through temporary 10 + i.
uint32_t EmitCombineSource(WordWriter& w, const TexEnvProgramKey& key, int unit, bool predecessor,
                           uint32_t i, uint32_t source, uint32_t operand) {
    const bool oneMinus = operand == 1 || operand == 3;
    uint32_t reg = 0;
    if (source == kSourceTexture) {
        reg = Temp(static_cast<uint32_t>(unit));
    } else if (source >= 4) {
        reg = Temp(source - 4);
    } else if (source == kSourceConstant) {
        reg = ConstantSlotOf(key, oneMinus ? kTexEnvOneMinusRecord + unit : unit);
    } else if (source == kSourcePrevious && predecessor) {
        reg = Temp(kRunning);
    } else {
        reg = PrimaryColor(key);
    }
    const uint32_t swizzle = operand <= 1 ? kWwww : kIdentity;
    if (oneMinus && source != kSourceConstant) {
        w.Alu(kAdd, TempDst(10 + i), Neg(reg), ConstantSlotOf(key, kTexEnvScaleRecord, kWwww));
        reg = Temp(10 + i);
    }
    return WithSwizzle(reg, swizzle);
}

void EmitCombineChannel(WordWriter& w, const TexEnvProgramKey& key, int unit, bool predecessor,
                        bool alpha, bool both) {
    const uint32_t function = GetUnitField(key, unit, alpha ? kUnitCombineAlpha : kUnitCombineRgb);
    const uint32_t dst = TempDst(kRunning, both ? kMaskAll : alpha ? kMaskW : kMaskXyz);
    uint32_t a[3] = {0, 0, 0};
    const uint32_t count = function <= kCombineDot3Rgba ? CombineArgumentCount(function) : 0;
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t source =
            GetUnitField(key, unit, alpha ? kUnitAlphaSource[j] : kUnitRgbSource[j]);
        const uint32_t operand =
            GetUnitField(key, unit, alpha ? kUnitAlphaOperand[j] : kUnitRgbOperand[j]);
        a[j] = EmitCombineSource(w, key, unit, predecessor, j, source, operand);
    }
    switch (function) {
        case kCombineModulate:
            w.Alu(kMul, dst, a[0], a[1], 0, 2);
            break;
        case kCombineReplace:
            w.Alu(kMov, dst, a[0], 0, 0, 1);
            break;
        case kCombineAdd:
            w.AluSat(kAdd, dst, a[0], a[1]);
            break;
        case kCombineAddSigned:
            w.Alu(kAdd, TempDst(kScratch), a[0], a[1], 0, 2);
            w.AluSat(kAdd, dst, Temp(kScratch),
                     Neg(ConstantSlotOf(key, kTexEnvSignedRecord, kYyyy)));
            break;
        case kCombineInterpolate:
            w.Alu(kAdd, TempDst(kScratch), a[0], Neg(a[1]), 0, 2);
            w.Alu(kMad, dst, a[2], Temp(kScratch), a[1], 3);
            break;
        case kCombineSubtract:
            w.AluSat(kAdd, dst, a[0], Neg(a[1]));
            break;
        case kCombineDot3Rgb:
        case kCombineDot3Rgba: {
            const uint32_t two = ConstantSlotOf(key, kTexEnvScaleRecord, kYyyy);
            const uint32_t one = Neg(ConstantSlotOf(key, kTexEnvScaleRecord, kXxxx));
            w.Alu(kMad, TempDst(kScratch), a[0], two, one, 3);
            w.Alu(kMad, TempDst(kScratch2), a[1], two, one, 3);
            w.AluSat(kDp3, dst, Temp(kScratch), Temp(kScratch2));
            break;
        }
        default:
            break;
    }
}

enum class FormatClass { kNone, kColor, kColorAlpha, kAlpha };

FormatClass ClassOf(uint32_t code) {
    switch (code) {
        case 1:
        case 5:
        case 10:
        case 12:
        case 13:
        case 14:
        case 18:
        case 19:
        case 20:
        case 22:
            return FormatClass::kColor;
        case 7:
        case 11:
        case 17:
        case 21:
        case 23:
            return FormatClass::kColorAlpha;
        case 4:
            return FormatClass::kAlpha;
        default:
            return FormatClass::kNone;
    }
}

void EmitTextureFunction(WordWriter& w, const TexEnvProgramKey& key, int unit, bool predecessor) {
    const uint32_t prev = predecessor ? Temp(kRunning) : PrimaryColor(key);
    const uint32_t tex = Temp(static_cast<uint32_t>(unit));
    const uint32_t env = ConstantSlotOf(key, unit);
    const uint32_t code = GetUnitField(key, unit, kUnitBaseFormat);
    const FormatClass kind = ClassOf(code);
    if (kind == FormatClass::kNone) return;
    const uint32_t rgb = TempDst(kRunning, kMaskXyz), alpha = TempDst(kRunning, kMaskW),
                   all = TempDst(kRunning);
    const uint32_t scratchRgb = TempDst(kScratch, kMaskXyz);
    switch (GetUnitField(key, unit, kUnitMode)) {
        case kEnvReplace:
            if (kind == FormatClass::kColor) {
                w.Alu(kMov, alpha, prev);
                w.Alu(kMov, rgb, tex);
            } else if (kind == FormatClass::kColorAlpha) {
                w.Alu(kMov, all, tex);
            } else {
                w.Alu(kMov, rgb, prev);
                w.Alu(kMov, alpha, tex);
            }
            break;
        case kEnvModulate:
            if (kind == FormatClass::kColor) {
                w.Alu(kMul, rgb, prev, tex);
                w.Alu(kMov, alpha, prev);
            } else if (kind == FormatClass::kColorAlpha) {
                w.Alu(kMul, all, prev, tex);
            } else {
                w.Alu(kMul, alpha, prev, tex);
                w.Alu(kMov, rgb, prev);
            }
            break;
        case kEnvDecal:
            if (kind == FormatClass::kColor && code != 22) {
                w.Alu(kMov, rgb, tex);
                w.Alu(kMov, alpha, prev);
            } else if (code == 7 || code == 11 || code == 17) {
                w.Alu(kAdd, scratchRgb, tex, Neg(prev));
                w.Alu(kMad, rgb, Temp(kScratch), WithSwizzle(tex, kWwww), prev);
                w.Alu(kMov, alpha, prev);
            } else {
                w.Alu(kMov, rgb, prev);
                w.Alu(kMov, alpha, tex);
            }
            break;
        case kEnvBlend:
            if (kind == FormatClass::kAlpha) {
                w.Alu(kMul, alpha, prev, tex);
                w.Alu(kMov, rgb, prev);
            } else if (code == 21) {
                w.Alu(kAdd, TempDst(kScratch), env, Neg(prev));
                w.Alu(kMad, all, Temp(kScratch), tex, prev);
            } else {
                w.Alu(kAdd, scratchRgb, env, Neg(prev));
                w.Alu(kMad, rgb, Temp(kScratch), tex, prev);
                if (kind == FormatClass::kColor) {
                    w.Alu(kMov, alpha, prev);
                } else {
                    w.Alu(kMul, alpha, prev, tex);
                }
            }
            break;
        case kEnvAdd:
            if (kind == FormatClass::kAlpha) {
                w.Alu(kMul, alpha, prev, tex);
                w.Alu(kMov, rgb, prev);
            } else if (code == 21) {
                w.AluSat(kAdd, all, prev, tex);
            } else {
                w.AluSat(kAdd, rgb, prev, tex);
                if (kind == FormatClass::kColor) {
                    w.Alu(kMov, alpha, prev);
                } else {
                    w.Alu(kMul, alpha, prev, tex);
                }
            }
            break;
        default:
            break;
    }
}

void EmitColorOutputs(WordWriter& w, uint32_t outputs) {
    const uint32_t n = outputs == 0 ? 1 : outputs;
    for (uint32_t i = 0; i < n; ++i) w.Alu(kMov, Dst(kArbFileOutput, i, kMaskAll), Temp(kRunning));
    w.End();
}

void ResetParameters(ArbFragmentProgram* program) {
    program->stateGroupMask = 0;
    program->parameterCount = 0;
    for (uint32_t i = 0; i < kTexEnvStateValueCount; ++i) {
        program->stateValues[i].changed = program->stateValues[i].needsUpload = 0;
    }
}

void StoreConstant(ArbFragmentProgram* program, int32_t slot, const float value[4]) {
    if (slot < 0 || static_cast<uint32_t>(slot) >= kTexEnvStateValueCount) return;
    StateParameterValue& entry = program->stateValues[slot];
    std::memcpy(entry.value, value, sizeof entry.value);
    entry.changed = entry.needsUpload = 1;
}

}  // namespace

bool PrepareTexEnvProgram(GLContext* context, ArbFragmentProgram* program) {
    if (program->instructionWords == nullptr) {
        program->instructionWords =
            static_cast<uint32_t*>(std::calloc(kTexEnvWordCount, sizeof(uint32_t)));
    }
    if (program->stateValues == nullptr) {
        program->stateValues = static_cast<StateParameterValue*>(
            std::calloc(kTexEnvStateValueCount, sizeof(StateParameterValue)));
    }
    if (program->instructionWords == nullptr || program->stateValues == nullptr) {
        DestroyArbProgram(context, program);
        return false;
    }
    ResetParameters(program);
    // A generated program has no options, so no fog fields to apply.
    program->valid = 1;
    return true;
}

void BuildTexEnvProgram(ArbFragmentProgram* program, const TexEnvProgramKey& key, bool colorSum,
                        uint32_t outputs) {
    WordWriter w(program, key);
    w.Header();
    EmitRectangleTexture(w, program, key);
    EmitTextureFetches(w, program, key);
    bool predecessor = false;
    for (int u = 0; u < 8; ++u) {
        if (((key.enabledUnits >> u) & 1u) == 0) continue;
        if (GetUnitField(key, u, kUnitMode) == kEnvCombine) {
            if (GetUnitField(key, u, kUnitCombineRgb) == kCombineDot3Rgba) {
                EmitCombineChannel(w, key, u, predecessor, false, true);
            } else {
                EmitCombineChannel(w, key, u, predecessor, false, false);
                EmitCombineChannel(w, key, u, predecessor, true, false);
            }
            const uint32_t rgbScale = GetUnitField(key, u, kUnitRgbScale);
            const uint32_t alphaScale = GetUnitField(key, u, kUnitAlphaScale);
            if (rgbScale != 0 || alphaScale != 0) {
                const uint32_t swizzle = rgbScale | rgbScale << 3 | rgbScale << 6 | alphaScale << 9;
                w.AluSat(kMul, TempDst(kRunning), Temp(kRunning),
                         ConstantSlotOf(key, kTexEnvScaleRecord, swizzle));
            }
        } else {
            EmitTextureFunction(w, key, u, predecessor);
        }
        predecessor = true;
    }
    if (colorSum) {
        w.Alu(kAdd, TempDst(kRunning, kMaskXyz), Temp(kRunning), Attr(kAttrSecondary));
        w.Alu(kMov, TempDst(kRunning, kMaskW), Temp(kRunning));
    }
    EmitColorOutputs(w, outputs);
}

void BuildUntexturedTexEnvProgram(ArbFragmentProgram* program, const TexEnvProgramKey& key,
                                  bool colorSum, uint32_t outputs) {
    WordWriter w(program, key);
    w.Header();
    EmitRectangleTexture(w, program, key);
    const uint32_t primary = PrimaryColor(key);
    if (colorSum) {
        w.Alu(kAdd, TempDst(kRunning, kMaskXyz), primary, Attr(kAttrSecondary));
        w.Alu(kMov, TempDst(kRunning, kMaskW), primary);
    } else {
        w.Alu(kMov, TempDst(kRunning), primary);
    }
    program->parameterCount = 0;
    EmitColorOutputs(w, outputs);
}

void LoadTexEnvConstants(GLContext* context, ArbFragmentProgram* program,
                         const TexEnvProgramKey& key) {
    ResetParameters(program);
    static constexpr float kScales[4] = {1.0f, 2.0f, 4.0f, 1.0f};
    static constexpr float kSigned[4] = {0.0f, 0.5f, 0.25f, 0.125f};
    // Every assigned record lands at its slot: the slots were handed out in
    // the order the values are loaded.
    for (int r = 0; r < 16; ++r) {
        if (key.slots[r].used == 0) continue;
        const float* colour = context->glState.textures.env[r % 8].color;
        float value[4];
        for (int c = 0; c < 4; ++c) value[c] = r < 8 ? colour[c] : 1.0f - colour[c];
        StoreConstant(program, key.slots[r].slot, value);
    }
    if (key.slots[kTexEnvScaleRecord].used != 0)
        StoreConstant(program, key.slots[kTexEnvScaleRecord].slot, kScales);
    if (key.slots[kTexEnvSignedRecord].used != 0)
        StoreConstant(program, key.slots[kTexEnvSignedRecord].slot, kSigned);
    program->parameterCount = static_cast<uint32_t>(key.slotCount);
    for (int u = 0; u < 8; ++u) {
        const ArbFragmentTextureUnit& record = program->textureUnits[u];
        if (record.used == 0 || record.target != kRectangleTarget || record.rectangleSlot < 0)
            continue;
        const int32_t target = context->glState.enables.unitSelectedTarget[u];
        const TextureObject* texture = target >= 0 ? BoundTexture(context, u, target) : nullptr;
        const TextureImage* base =
            texture != nullptr ? GetTextureImage(texture, 0, texture->baseLevel) : nullptr;
        if (base == nullptr || base->width <= 0 || base->height <= 0) continue;
        const auto c = static_cast<uint32_t>(record.rectangleSlot);
        const uint32_t entry = static_cast<uint32_t>(key.slotCount) + c / 2;
        if (entry >= kTexEnvStateValueCount) continue;
        StateParameterValue& value = program->stateValues[entry];
        value.value[(c & 1) * 2] = 1.0f / static_cast<float>(base->width);
        value.value[(c & 1) * 2 + 1] = 1.0f / static_cast<float>(base->height);
        value.changed = value.needsUpload = 1;
    }
}
