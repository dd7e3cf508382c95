#include "gl/arb/arb_draw_refresh.h"

#include <algorithm>

#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_state_vectors.h"
#include "gl/arb/arb_translator.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/core/context_state_word.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/meta/variants/variant_key.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_fallbacks.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/hw_context.h"
#include "hw/texture_surface_state.h"

namespace {

// Groups that a vertex program's constants follow besides its bindings:
// the matrices and clip planes of a position-invariant program, and the
// point size.
constexpr uint32_t kPositionInvariantGroups = 0x82800;
constexpr uint32_t kPointSizeGroup = 0x100000;
// What each word keeps when its groups are consumed.
constexpr uint32_t kVertexKept = 0xFE000640;
constexpr uint32_t kFragmentKept = 0xFE3E0400;
constexpr int kFragmentStage = 2;
constexpr uint32_t kGlslFragmentStage = 4;

ArbProgram* CurrentProgram(GLContext* context, int kind) {
    return context->arbProgramState.programs[kArbCurrentSlot + kind];
}

GLenum MinFilterEnum(int32_t code) {
    return static_cast<GLenum>(code < 2 ? GL_NEAREST + code : 0x26FE + code);
}

// Whether a texture's swizzle reads other than (red, green, blue, alpha).
bool Swizzled(const TextureObject* texture) {
    return texture->swizzle[0] != GL_RED || texture->swizzle[1] != GL_GREEN ||
           texture->swizzle[2] != GL_BLUE || texture->swizzle[3] != GL_ALPHA ||
           IsChannelMappedFormat(texture->format);
}

// Writes one rectangle scale component; marks the entry when it changed or
// when `force`.
void StoreScale(StateParameterValue* entry, uint32_t component, float value, bool force) {
    if (!force && entry->value[component] == value) return;
    entry->value[component] = value;
    entry->changed = entry->needsUpload = 1;
}

}  // namespace

void SelectVertexProgramKernel(GLContext* context) {
    PipelineInputs& in = context->validation.inputs;
    if (in.programHasVertexStage != 0) return;
    ArbProgramState& arb = context->arbProgramState;
    // The fixed-function path shares the current slot: an enabled ARB
    // vertex program takes it back.
    if (in.arbVertexEnabled != 0) arb.programs[kArbCurrentSlot] = arb.programs[kArbBoundSlot];
    auto* program = static_cast<ArbVertexProgram*>(CurrentProgram(context, 0));
    auto* translator =
        program != nullptr ? static_cast<ArbVertexTranslator*>(program->translator) : nullptr;
    // The draw's program check records GL_INVALID_OPERATION for an enabled
    // program without a translation; the generated program keeps the
    // current one when its generation fails.
    in.vertexProgramValid =
        in.arbVertexEnabled == 0 || (translator != nullptr && program->valid != 0) ? 1 : 0;
    ForgetQuietDraw(context->draw);
    if (translator == nullptr) return;
    HwContext* hw = &context->device.hw;
    const bool generated = in.arbVertexEnabled == 0 &&
                           program == context->programSlots.fixedVertex &&
                           !ProgramStageInUse(context, kProgramVertexStage);
    if ((in.arbVertexEnabled != 0 || generated) && program->valid != 0) {
        // The variant converts the packed arrays the draw reads.
        UpdateVertexAttributeConversions(context);
        translator->BindKernel(context);
    } else if (translator->hwKernel != nullptr && hw->vertexKernel == translator->hwKernel) {
        HwContext::BindVertexKernel(hw, context, hw->defaultVertexKernel);
    }
}

void BindFragmentProgramTextures(GLContext* context) {
    PipelineInputs& in = context->validation.inputs;
    if (in.programHasFragmentStage != 0) return;
    auto* program = static_cast<ArbFragmentProgram*>(CurrentProgram(context, 1));
    auto* translator =
        program != nullptr ? static_cast<ArbFragmentTranslator*>(program->translator) : nullptr;
    if (in.arbFragmentEnabled == 0) {
        HwContext* hw = &context->device.hw;
        if (translator != nullptr && translator->hwKernel != nullptr &&
            hw->fragmentKernel == translator->hwKernel) {
            BindFallbackFragmentKernel(context);
        }
        return;
    }
    // The draw's program check records GL_INVALID_OPERATION for an enabled
    // program that cannot be used, at every draw.
    in.fragmentProgramValid = translator != nullptr && program->valid != 0 ? 1 : 0;
    if (translator == nullptr) {
        BindFallbackFragmentKernel(context);
        return;
    }
    {
        RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
        StageVariantKeys* keys = ContextStageKeys(context);
        HwContext& hw = context->device.hw;
        hw.fragmentKey.bytes[kVariantKeyFlagsByte] &= static_cast<uint8_t>(~kVariantKeyHasSwizzles);
        if (ClearExternalImageKeyFlags(&hw.fragmentKey)) hw.stageKeyChanged = 1;
        ClearCompileStateKey(&hw.fragmentKey);
        TextureBindings& b = context->textureBindings;
        for (uint32_t unit = 0; unit < 16; ++unit) {
            const ArbFragmentTextureUnit& record = program->textureUnits[unit];
            if (record.used == 0) continue;
            const auto index = static_cast<int32_t>(record.target);
            b.drawTextures[unit] = {};
            TextureBindingSlot* slot = TextureBinding(context, static_cast<int32_t>(unit), index);
            TextureObject* texture = slot != nullptr ? slot->texture : nullptr;
            if (texture == nullptr) continue;
            if (texture->usageState != 1) {
                texture->usageState = 1;
                slot->levelMask = 0;
            }
            const SamplerState* sampler =
                UnitSamplerState(context, static_cast<int32_t>(unit), texture);
            // Views that rendered into the texture through surfaces of their own
            // (the separate depth buffer of a 32-bit float depth-stencil texture)
            // hold content newer than its levels: it lands before they are sampled.
            FinishTextureRendering(context, texture);
            uint32_t mask = 0;
            if (CheckTextureCompleteness(context, texture, {MinFilterEnum(sampler->minFilter)},
                                         &mask)) {
                slot->levelMask = mask;
                b.drawTextures[unit] = {texture, mask};
                b.drawTextureExtent = std::max(b.drawTextureExtent, unit + 1);
                if (keys != nullptr && Swizzled(texture))
                    RecordTextureSwizzle(keys, kGlslFragmentStage, unit, texture);
                if (keys != nullptr)
                    RecordTextureAddressModes(context, keys, kGlslFragmentStage, unit, texture,
                                              *sampler);
            } else {
                b.drawTextures[unit] = {FallbackTextureFor(context, index, texture), 0};
                b.drawTextureExtent = std::max(b.drawTextureExtent, unit + 1);
            }
        }
    }
    if (program->valid != 0 &&
        program->drawBufferCount != ReadArbTranslationState(context).drawBufferCount) {
        RefreshArbProgramParameters(context, program);
        translator->Build(context);
    }
    if (program->valid != 0 && ValidateArbFragmentTextures(translator, context, program) == 0)
        return;
    in.fragmentProgramValid = program->valid;
    ForgetQuietDraw(context->draw);
    if (program->valid == 0) BindFallbackFragmentKernel(context);
}

int32_t ValidateArbFragmentTextures(ArbFragmentTranslator* translator, GLContext* context,
                                    ArbFragmentProgram* program) {
    TextureBindings& b = context->textureBindings;
    const bool force = (context->stateWord & kDirtyArbFragment) != 0;
    for (uint32_t unit = 0; unit < 16; ++unit) {
        const ArbFragmentTextureUnit& record = program->textureUnits[unit];
        if (record.used == 0) continue;
        TextureObject* texture = b.drawTextures[unit].texture;
        if (texture == nullptr) continue;
        const auto u = static_cast<int32_t>(unit);
        if (record.target == kArbTargetRect && record.rectangleSlot >= 0 &&
            program->stateValues != nullptr) {
            const TextureImage* base = GetTextureImage(texture, 0, texture->baseLevel);
            const uint32_t slot = static_cast<uint32_t>(record.rectangleSlot);
            const uint32_t entry = program->parameterCount + slot / 2;
            if (base != nullptr && base->width > 0 && base->height > 0 &&
                entry < program->parameterCount + program->extraConstantCount) {
                const uint32_t c = (slot & 1) * 2;
                StoreScale(&program->stateValues[entry], c, 1.0f / static_cast<float>(base->width),
                           force);
                StoreScale(&program->stateValues[entry], c + 1,
                           1.0f / static_cast<float>(base->height), force);
            }
        }
        SamplerState* sampler = UnitSamplerState(context, u, texture);
        if (texture->completenessError != 0) {
            RebindFragmentKernel(context);
            return 8;
        }
        const uint32_t levels =
            sampler->minFilter < 2 ? 1u << texture->baseLevel : b.drawTextures[unit].levelMask;
        // Pending levels are generated before the levels in use move into
        // the storage, so that the storage takes the generated texels.
        GenerateMipmapsIfPending(context, texture);
        if (!EnsureSampledLevels(context, texture, levels)) {
            program->valid = 0;
            texture->completenessError = 1;
            BindFallbackFragmentKernel(context);
            return 7;
        }
        UpdateTextureUnitHwState(context, texture, sampler, unit, kFragmentStage);
    }
    program->valid = 1;
    translator->BindKernel(context);
    return 0;
}

void ValidateArbProgramsForDraw(GLContext* context, uint64_t dirty) {
    const PipelineInputs& in = context->validation.inputs;
    // A disabled kind still checks that its kernel gave way.
    if ((dirty & kDirtyArbVertex) != 0 || in.arbVertexEnabled == 0)
        SelectVertexProgramKernel(context);
    if ((dirty & kDirtyProgramMatrices) != 0) RefreshVertexProgramState(context);
    const bool textures = (dirty & (kDirtyArbFragment | kDirtyTextures)) != 0;
    if (textures || in.arbFragmentEnabled == 0) BindFragmentProgramTextures(context);
    // The rectangle scales the texture pass stores upload with the
    // parameters.
    if (textures || (dirty & kDirtyViewportLighting) != 0) RefreshFragmentProgramState(context);
}

namespace {}  // namespace

void RefreshVertexProgramState(GLContext* context) {
    if (context->validation.inputs.programHasVertexStage != 0) return;
    uint32_t& word = context->glState.fixedVertexParamDirty;
    auto* program =
        static_cast<ArbVertexProgram*>(context->arbProgramState.programs[kArbCurrentSlot + 0]);
    if (program == nullptr || program->valid == 0 || program->translator == nullptr) {
        word &= kVertexKept;
        return;
    }
    const uint32_t d = word;
    const bool fetched = RefreshArbProgramParameters(context, program);
    const bool follow = ((program->options & 1) != 0 && (d & kPositionInvariantGroups) != 0) ||
                        (program->translatedSmoothPoints != 0 && (d & kPointSizeGroup) != 0);
    auto* translator = static_cast<ArbVertexTranslator*>(program->translator);
    // A failed upload keeps the groups for the next draw.
    if ((fetched || follow) && translator->UpdateConstants(context) != 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    word &= kVertexKept;
}

void RefreshFragmentProgramState(GLContext* context) {
    uint32_t& word = context->glState.fixedFragmentParamDirty;
    auto* program =
        static_cast<ArbFragmentProgram*>(context->arbProgramState.programs[kArbCurrentSlot + 1]);
    const PipelineInputs& in = context->validation.inputs;
    if (in.programHasFragmentStage != 0 || in.arbFragmentEnabled == 0 || program == nullptr ||
        program->valid == 0 || program->translator == nullptr) {
        word &= kFragmentKept;
        return;
    }
    RefreshArbProgramParameters(context, program);
    bool pending = false;
    const uint32_t count = program->parameterCount + program->extraConstantCount;
    for (uint32_t i = 0; i < count && program->stateValues != nullptr; ++i)
        pending = pending || (program->stateValues[i].changed != 0 &&
                              program->stateValues[i].needsUpload != 0);
    auto* translator = static_cast<ArbFragmentTranslator*>(program->translator);
    if (pending && translator->UpdateConstants(context) != 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    word &= kFragmentKept;
}
