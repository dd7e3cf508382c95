// The texture-environment key of the current state, its constant slots,
// the fixed-function texture validation before a draw and the lookup of
// the key's program in the context's cache.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_translator.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_object.h"
#include "hw/hw_context.h"
#include "hw/texture_surface_state.h"

namespace {

constexpr int kFragmentStage = 2;
constexpr uint32_t kGlslFragmentStage = 4;
// Units the key and its records describe.
constexpr int kKeyUnits = 8;

int UnitCount(const GLContext* context) {
    const int n = context->glState.textures.fixedUnitCount;
    return n < kKeyUnits ? (n < 0 ? 0 : n) : kKeyUnits;
}

TextureObject* UnitTexture(GLContext* context, int unit) {
    const int32_t target = context->glState.enables.unitSelectedTarget[unit];
    return target < 0 ? nullptr : BoundTexture(context, unit, target);
}

const TextureImage* BaseImage(const TextureObject* texture) {
    return texture != nullptr ? GetTextureImage(texture, 0, texture->baseLevel) : nullptr;
}

// The base format the environment sees: the base image's, or the depth
// texture mode of a depth image.
uint32_t SampledBaseFormat(const TextureObject* texture) {
    const TextureImage* base = BaseImage(texture);
    if (base == nullptr || base->format == nullptr) return 0;
    if (base->format->depthBits > 0) return static_cast<uint32_t>(texture->depthTextureMode);
    return base->format->baseFormat;
}

bool IsPlainOperand(uint32_t operand) {
    return operand == 0 || operand == 2;
}

uint32_t ArgumentMask(uint32_t function) {
    return function == kCombineReplace ? 1u : function == kCombineInterpolate ? 7u : 3u;
}

bool Swizzled(const TextureObject* texture) {
    return texture->swizzle[0] != GL_RED || texture->swizzle[1] != GL_GREEN ||
           texture->swizzle[2] != GL_BLUE || texture->swizzle[3] != GL_ALPHA ||
           IsChannelMappedFormat(texture->format);
}

// The next slot for record `r` when it has none.
void Assign(TexEnvProgramKey* key, int r) {
    if (key->slots[r].used != 0) return;
    key->slots[r].used = 1;
    key->slots[r].slot = key->slotCount++;
}

// Whether the unit's first present level stores depth.
bool FirstLevelIsDepth(const TextureObject* texture) {
    for (int level = 0; level < kTextureMaxLevels; ++level) {
        const TextureImage* image = GetTextureImage(texture, 0, level);
        if (image == nullptr || image->format == nullptr) continue;
        return image->format->depthBits > 0;
    }
    return false;
}

}  // namespace

uint32_t GetUnitField(const TexEnvProgramKey& key, int unit, TexEnvUnitField field) {
    uint64_t record;
    std::memcpy(&record, key.units[unit], 8);
    return static_cast<uint32_t>((record >> field.shift) & ((uint64_t{1} << field.bits) - 1));
}

void SetUnitField(TexEnvProgramKey* key, int unit, TexEnvUnitField field, uint32_t value) {
    uint64_t record;
    std::memcpy(&record, key->units[unit], 8);
    const uint64_t mask = ((uint64_t{1} << field.bits) - 1) << field.shift;
    record = (record & ~mask) | ((uint64_t{value} << field.shift) & mask);
    std::memcpy(key->units[unit], &record, 8);
}

uint32_t TexEnvBaseFormatCode(uint32_t baseFormat) {
    switch (baseFormat) {
        case GL_RED:
            return 1;
        case GL_ALPHA:
            return 4;
        case GL_RGB:
            return 5;
        case GL_RGBA:
            return 7;
        case GL_RG:
            return 10;
        case GL_RGBA_INTEGER:
            return 11;
        case GL_RGB_INTEGER:
            return 12;
        case GL_RG_INTEGER:
            return 13;
        case GL_RED_INTEGER:
            return 14;
        case GL_RGBA_SNORM:
            return 17;
        case GL_RGB_SNORM:
            return 18;
        case GL_RG_SNORM:
            return 19;
        case GL_RED_SNORM:
            return 20;
        case GL_INTENSITY:
            return 21;
        case GL_LUMINANCE:
            return 22;
        case GL_LUMINANCE_ALPHA:
            return 23;
        default:
            return 28;
    }
}

uint32_t CombineArgumentCount(uint32_t function) {
    return function == kCombineReplace ? 1u : function == kCombineInterpolate ? 3u : 2u;
}

void CountCombineConstantSlots(TexEnvProgramKey* key, int unit, bool alpha) {
    const uint32_t function = GetUnitField(*key, unit, alpha ? kUnitCombineAlpha : kUnitCombineRgb);
    const uint32_t count = CombineArgumentCount(function);
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t source =
            GetUnitField(*key, unit, alpha ? kUnitAlphaSource[j] : kUnitRgbSource[j]);
        const uint32_t operand =
            GetUnitField(*key, unit, alpha ? kUnitAlphaOperand[j] : kUnitRgbOperand[j]);
        if (!IsPlainOperand(operand) && source != kSourceConstant) Assign(key, kTexEnvScaleRecord);
    }
    if (function == kCombineAddSigned) Assign(key, kTexEnvSignedRecord);
    if (function == kCombineDot3Rgb || function == kCombineDot3Rgba)
        Assign(key, kTexEnvScaleRecord);
}

void AssignTexEnvConstantSlots(GLContext* context, TexEnvProgramKey* key) {
    const int units = UnitCount(context);
    for (int u = 0; u < units; ++u) {
        if ((key->constantMask >> u) & 1u) Assign(key, u);
        if ((key->oneMinusMask >> u) & 1u) Assign(key, kTexEnvOneMinusRecord + u);
    }
    for (int u = 0; u < kKeyUnits; ++u) {
        if (((key->enabledUnits >> u) & 1u) == 0) continue;
        if (GetUnitField(*key, u, kUnitMode) != kEnvCombine) continue;
        CountCombineConstantSlots(key, u, false);
        if (GetUnitField(*key, u, kUnitCombineRgb) != kCombineDot3Rgba)
            CountCombineConstantSlots(key, u, true);
        if (GetUnitField(*key, u, kUnitRgbScale) != 0 ||
            GetUnitField(*key, u, kUnitAlphaScale) != 0)
            Assign(key, kTexEnvScaleRecord);
    }
}

namespace {

// The units' part of the key: their records, the constant masks and slots.
void BuildTexEnvUnitKey(GLContext* context, TexEnvProgramKey* key) {
    std::memset(key, 0, sizeof *key);
    const ContextGLState& gl = context->glState;
    const TextureBindings& bindings = context->textureBindings;
    key->enabledUnits = static_cast<uint8_t>(bindings.completeUnits & 0xFF);
    const int units = UnitCount(context);
    if (gl.enables.anyTextureEnabled != 0) {
        for (int u = 0; u < units; ++u) {
            TextureObject* texture = UnitTexture(context, u);
            if (texture == nullptr) continue;
            const TextureEnvUnit& env = gl.textures.env[u];
            bool plain = false, oneMinus = false;
            if (env.mode == static_cast<int32_t>(kEnvCombine)) {
                const uint32_t read = ArgumentMask(static_cast<uint32_t>(env.combineRgb)) |
                                      ArgumentMask(static_cast<uint32_t>(env.combineAlpha));
                for (int j = 0; j < 3; ++j) {
                    if (((read >> j) & 1u) == 0) continue;
                    if (env.sourceRgb[j] != static_cast<int32_t>(kSourceConstant) &&
                        env.sourceAlpha[j] != static_cast<int32_t>(kSourceConstant))
                        continue;
                    const uint32_t rgb = static_cast<uint32_t>(env.operandRgb[j]);
                    const uint32_t alpha = static_cast<uint32_t>(env.operandAlpha[j]);
                    oneMinus = oneMinus || !IsPlainOperand(rgb) || !IsPlainOperand(alpha);
                    plain = plain || IsPlainOperand(rgb) || IsPlainOperand(alpha);
                }
            } else if (env.mode == static_cast<int32_t>(kEnvBlend)) {
                plain = SampledBaseFormat(texture) != GL_ALPHA;
            }
            if (plain) key->constantMask |= 1u << u;
            if (oneMinus) key->oneMinusMask |= 1u << u;
        }
    }
    const uint32_t needed = context->fixedState.texCoordComponentMask;
    for (int u = 0; u < kKeyUnits; ++u) {
        if (((key->enabledUnits >> u) & 1u) == 0) continue;
        const TextureEnvUnit& env = gl.textures.env[u];
        const auto mode = static_cast<uint32_t>(env.mode);
        TextureObject* texture = UnitTexture(context, u);
        SetUnitField(key, u, kUnitMode, mode);
        if (mode == kEnvCombine) {
            for (int j = 0; j < 3; ++j) {
                SetUnitField(key, u, kUnitRgbSource[j], static_cast<uint32_t>(env.sourceRgb[j]));
                SetUnitField(key, u, kUnitAlphaSource[j],
                             static_cast<uint32_t>(env.sourceAlpha[j]));
                SetUnitField(key, u, kUnitRgbOperand[j], static_cast<uint32_t>(env.operandRgb[j]));
                SetUnitField(key, u, kUnitAlphaOperand[j],
                             static_cast<uint32_t>(env.operandAlpha[j]));
            }
            SetUnitField(key, u, kUnitCombineRgb, static_cast<uint32_t>(env.combineRgb));
            SetUnitField(key, u, kUnitCombineAlpha, static_cast<uint32_t>(env.combineAlpha));
            SetUnitField(key, u, kUnitRgbScale, static_cast<uint32_t>(env.rgbScale));
            SetUnitField(key, u, kUnitAlphaScale, static_cast<uint32_t>(env.alphaScale));
            SetUnitField(key, u, kUnitBaseFormat, 28);
        } else {
            SetUnitField(key, u, kUnitBaseFormat, TexEnvBaseFormatCode(SampledBaseFormat(texture)));
        }
        SetUnitField(key, u, kUnitProjective, (needed >> (4 * u + 3)) & 1u);
        if (texture != nullptr) {
            const bool compare = texture->samplerState.compareMode == GL_COMPARE_REF_TO_TEXTURE;
            SetUnitField(key, u, kUnitDepthCompare, compare && FirstLevelIsDepth(texture) ? 1 : 0);
            SetUnitField(key, u, kUnitTarget, static_cast<uint32_t>(texture->targetIndex) & 7);
        }
    }
    AssignTexEnvConstantSlots(context, key);
}

// The rest of the key: the fetched units, the outputs and modes, the flags.
void FinishTexEnvProgramKey(GLContext* context, TexEnvProgramKey* key) {
    const ContextGLState& gl = context->glState;
    const TextureBindings& bindings = context->textureBindings;
    const bool texturing = gl.enables.anyTextureEnabled != 0 && key->enabledUnits != 0;
    key->fetchedUnits = static_cast<uint8_t>(bindings.enabledUnits & 0xFF);
    const uint32_t outputs = ReadArbTranslationState(context).drawBufferCount;
    const uint32_t rectangleMode = static_cast<uint32_t>(context->pixelRectangleKind) & 3u;
    key->mode = static_cast<uint8_t>((outputs & 0xF) | rectangleMode << 4 |
                                     (context->device.hw.pointAntialiasMode & 3u) << 6);
    const auto* framebuffer = static_cast<const Framebuffer*>(context->drawFramebuffer);
    const GLenum clamp = gl.colorClamp.fragmentClamp;
    const bool clamped =
        clamp == GL_TRUE ||
        (clamp == GL_FIXED_ONLY && (framebuffer == nullptr || framebuffer->floatSlotMask == 0));
    key->flags = static_cast<uint8_t>((texturing ? kTexEnvTexturing : 0) |
                                      (gl.enables.secondaryColorInUse != 0 ? kTexEnvColorSum : 0) |
                                      (clamped ? kTexEnvClamp : 0));
}

}  // namespace

void BuildTexEnvProgramKey(GLContext* context, TexEnvProgramKey* key) {
    BuildTexEnvUnitKey(context, key);
    FinishTexEnvProgramKey(context, key);
}

bool ValidateFixedFunctionTextureUnits(GLContext* context) {
    TextureBindings& b = context->textureBindings;
    // A draw of the generated program takes the swizzles of the units
    // afresh (a program's own texture pass records those of its samplers,
    // which a pixel rectangle drawn beside it keeps).
    const bool generated = context->pixelRectangleKind == 0 &&
                           !ProgramStageInUse(context, kProgramFragmentStage) &&
                           context->validation.inputs.arbFragmentEnabled == 0;
    if (HwContext& hw = context->device.hw; generated) {
        hw.fragmentKey.bytes[kVariantKeyFlagsByte] &= static_cast<uint8_t>(~kVariantKeyHasSwizzles);
        ClearCompileStateKey(&hw.fragmentKey);
    }
    if (HwContext& hw = context->device.hw; generated && ClearExternalImageKeyFlags(&hw.fragmentKey))
        hw.stageKeyChanged = 1;
    if ((b.completeUnits & 0xFF) != 0) {
        RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
        StageVariantKeys* keys = ContextStageKeys(context);
        for (int u = 0; u < kKeyUnits; ++u) {
            if (((b.enabledUnits >> u) & 1u) == 0) continue;
            const int32_t target = context->glState.enables.unitSelectedTarget[u];
            TextureBindingSlot* slot = target >= 0 ? TextureBinding(context, u, target) : nullptr;
            TextureObject* texture = slot != nullptr ? slot->texture : nullptr;
            if (texture == nullptr) continue;
            SamplerState* sampler = UnitSamplerState(context, u, texture);
            const SamplerObject* object = b.samplers[u];
            const uint32_t levels =
                sampler->minFilter < 2 ? 1u << texture->baseLevel : slot->levelMask;
            // Completeness is remembered per sampler stamp with a sampler
            // object, else in the texture's tri-state word.
            const auto stamp = object != nullptr ? static_cast<int32_t>(sampler->stamp) : 0;
            const bool knownComplete =
                object != nullptr ? texture->completeStamp == stamp : texture->completeness == 2;
            const bool knownIncomplete =
                object != nullptr ? texture->incompleteStamp == stamp : texture->completeness == 1;
            if (knownIncomplete && !knownComplete) return false;
            // A complete texture still regenerates the levels an update of
            // its base level left stale (GL_GENERATE_MIPMAP), before the
            // levels in use move into the storage, so that the storage takes
            // the generated texels.
            const bool regenerated = texture->mipmapsPending != 0;
            GenerateMipmapsIfPending(context, texture);
            if (!knownComplete) {
                if (object != nullptr) {
                    texture->completeStamp = stamp;
                } else {
                    texture->completeness = 2;
                }
                if (!EnsureSampledLevels(context, texture, levels)) {
                    if (object != nullptr) {
                        texture->incompleteStamp = stamp;
                        texture->completeStamp = -1;
                    } else {
                        texture->completeness = 1;
                    }
                    return false;
                }
            } else if (regenerated && !EnsureSampledLevels(context, texture, levels)) {
                return false;
            }
            if (keys != nullptr && Swizzled(texture))
                RecordTextureSwizzle(keys, kGlslFragmentStage, static_cast<uint32_t>(u), texture);
            if (keys != nullptr && generated)
                RecordTextureAddressModes(context, keys, kGlslFragmentStage,
                                          static_cast<uint32_t>(u), texture, *sampler);
            UpdateTextureUnitHwState(context, texture, sampler, static_cast<uint32_t>(u),
                                     kFragmentStage);
        }
    }
    UpdateTexEnvProgram(context);
    return true;
}

bool UpdateTexEnvProgram(GLContext* context) {
    // A pixel rectangle's colours are a sample of its source texture, which
    // only the generated program reads: it draws through that program
    // whatever program is in use. Otherwise a GLSL fragment stage or an
    // enabled ARB fragment program gets its kernel back (a bitmap tile right
    // after a rectangle would draw with the rectangle's).
    if (context->pixelRectangleKind == 0) {
        if (ProgramStageInUse(context, kProgramFragmentStage)) {
            const auto* state =
                static_cast<const CurrentProgramState*>(context->currentProgramState);
            auto* instance = state != nullptr
                                 ? static_cast<StageInstance*>(state->stages[kProgramFragmentStage])
                                 : nullptr;
            if (instance != nullptr && instance->stageKernel != nullptr)
                BindStageInstanceKernel(context, instance->stage, instance);
            return true;
        }
        if (context->validation.inputs.arbFragmentEnabled != 0) {
            auto* program = static_cast<ArbFragmentProgram*>(
                context->arbProgramState.programs[kArbCurrentSlot + 1]);
            if (program != nullptr && program->translator != nullptr && program->valid != 0) {
                static_cast<ArbFragmentTranslator*>(program->translator)->BindKernel(context);
            } else {
                BindFallbackFragmentKernel(context);
            }
            return true;
        }
    }
    TexEnvProgramKey key;
    if (context->pixelRectangleKind != 0) {
        // A pixel rectangle draws with its own units: its key is not kept.
        BuildTexEnvProgramKey(context, &key);
        return LookupTexEnvProgram(context, key);
    }
    TexEnvUnitKeyCache& cache = context->device.texEnvUnitKey;
    const uint32_t complete = context->textureBindings.completeUnits & 0xFF;
    const uint32_t needed = context->fixedState.texCoordComponentMask;
    const int32_t units = context->glState.textures.fixedUnitCount;
    const uint8_t anyEnabled = context->glState.enables.anyTextureEnabled != 0 ? 1 : 0;
    if ((context->stateWord & kDirtyTextures) != 0 || cache.built == 0 ||
        cache.completeUnits != complete || cache.texCoordComponentMask != needed ||
        cache.unitCount != units || cache.anyTextureEnabled != anyEnabled) {
        BuildTexEnvUnitKey(context, &cache.key);
        cache.completeUnits = complete;
        cache.texCoordComponentMask = needed;
        cache.unitCount = units;
        cache.anyTextureEnabled = anyEnabled;
        cache.built = 1;
    }
    key = cache.key;
    FinishTexEnvProgramKey(context, &key);
    return LookupTexEnvProgram(context, key);
}

bool LookupTexEnvProgram(GLContext* context, const TexEnvProgramKey& key) {
    TextureEnvironmentProgramCache& cache = context->device.texEnvCache;
    TextureEnvironmentProgramCache::Key cacheKey;
    std::memcpy(cacheKey.words, &key, sizeof key);
    auto* program = static_cast<ArbFragmentProgram*>(cache.Find(cacheKey));
    if (program != nullptr) {
        LoadTexEnvConstants(context, program, key);
    } else {
        program =
            static_cast<ArbFragmentProgram*>(CreateArbProgram(context, 1, 0, GetArbProgramKind()));
        if (program == nullptr || !PrepareTexEnvProgram(context, program)) return false;
        const bool colorSum = (key.flags & kTexEnvColorSum) != 0;
        const uint32_t outputs = key.mode & 0xFu;
        if ((key.flags & kTexEnvTexturing) != 0) {
            BuildTexEnvProgram(program, key, colorSum, outputs);
        } else {
            BuildUntexturedTexEnvProgram(program, key, colorSum, outputs);
        }
        LoadTexEnvConstants(context, program, key);
        // A program that does not translate is not kept.
        if (ArbProgram::LoadStateParameters(program, context) != 0 ||
            !cache.Insert(context, cacheKey, program)) {
            BindFallbackFragmentKernel(context);
            DestroyArbProgram(context, program);
            return false;
        }
    }
    context->programSlots.fixedFragment = program;
    auto* translator = static_cast<ArbFragmentTranslator*>(program->translator);
    // A hit whose kernel is the one bound, with a variant of the context's
    // key, binds nothing new: selecting its variant again would only take
    // the compiler lock on every draw.
    const StageVariantKeys* keys = ContextStageKeys(context);
    if (translator->hwKernel == nullptr ||
        context->device.hw.fragmentKernel != translator->hwKernel ||
        (translator->kernel != nullptr && keys != nullptr &&
         !translator->kernel->CurrentFollows(context->device.hw.fragmentKey)))
        translator->BindKernel(context);
    if (program->parameterCount == 0 && program->rectangleSlotCount == 0) return true;
    return translator->UpdateConstants(context) == 0;
}
