// The draw-time texture check of a program: the textures behind its sampler
// rows made complete and bound into the stages that sample them.
#include <GL/gl.h>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_binding.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_fallbacks.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/hw_context.h"
#include "hw/texture_surface_state.h"

namespace {

constexpr int32_t kCompletenessUnknown = 0;
constexpr int32_t kCompletenessIncomplete = 1;
constexpr int32_t kCompletenessComplete = 2;
constexpr uint32_t kAllLevels = (1u << kTextureMaxLevels) - 1;

GLenum MinFilterEnum(int32_t code) {
    return code <= kFilterLinear ? static_cast<GLenum>(GL_NEAREST + code)
                                 : static_cast<GLenum>(0x26FE + code);
}

// An integer texture samples only with nearest filtering.
bool IntegerFilterRefused(const TextureObject* texture, const SamplerState& state) {
    const TextureImage* base = TextureBaseImage(texture);
    if (base == nullptr || base->format == nullptr || texture->kind == GL_TEXTURE_BUFFER) {
        return false;
    }
    const uint32_t type = base->format->componentType;
    if (type != GL_INT && type != GL_UNSIGNED_INT) return false;
    return state.magFilter != kFilterNearest ||
           (state.minFilter != kFilterNearest && state.minFilter != kFilterNearestMipmapNearest);
}

bool Complete(GLContext* context, TextureObject* texture, const SamplerState& state,
              uint32_t* levels) {
    *levels = 0;
    if (IntegerFilterRefused(texture, state)) return false;
    return CheckTextureCompleteness(context, texture, {MinFilterEnum(state.minFilter)}, levels);
}

// Whether the texture is complete for the unit's sampling state, cached in
// the texture: per sampler stamp with a sampler object, else as its own
// state's result. `slot` keeps the levels in use.
bool CachedComplete(GLContext* context, TextureObject* texture, const SamplerObject* sampler,
                    const SamplerState& state, TextureBindingSlot* slot) {
    // Views that rendered into the texture through surfaces of their own
    // (the separate depth buffer of a 32-bit float depth-stencil texture)
    // hold content newer than its levels: it lands before they are sampled.
    FinishTextureRendering(context, texture);
    const auto stamp = static_cast<int32_t>(state.stamp);
    bool cached = false;
    bool complete = false;
    if (sampler != nullptr) {
        cached = texture->completeStamp == stamp || texture->incompleteStamp == stamp;
        complete = texture->completeStamp == stamp;
    } else if (texture->completeness != kCompletenessUnknown) {
        cached = true;
        complete = texture->completeness == kCompletenessComplete;
    }
    // A texture complete for another unit's check has no levels here yet.
    if (cached && (!complete || slot->levelMask != 0)) return complete;
    complete = Complete(context, texture, state, &slot->levelMask);
    if (sampler != nullptr) {
        (complete ? texture->completeStamp : texture->incompleteStamp) = stamp;
    } else {
        texture->completeness = complete ? kCompletenessComplete : kCompletenessIncomplete;
    }
    return complete;
}

bool Refuse(ProgramObject* program, GLContext* context) {
    program->textureValidationFailed = 1;
    RecordGLError(context, GL_INVALID_OPERATION);
    return false;
}

}  // namespace

bool ProgramObject::ValidateTextures(GLContext* context) {
    DriverLockGuard lock;
    revalidationPending = 0;
    textureValidationFailed = 0;
    StageVariantKeys* keys = ContextStageKeys(context);
    if (keys != nullptr) {
        ClearSamplerSwizzleKeyFlags(keys);
        for (uint32_t stage = 0; stage < 5; ++stage) ClearStageSamplerBlock(keys, stage);
    }
    HwContext& hw = context->device.hw;
    if (ClearExternalImageKeyFlags(&hw.fragmentKey)) hw.stageKeyChanged = 1;
    TextureBindings& bindings = context->textureBindings;
    for (uint32_t r = 0; r < samplerRowCount && r < kSamplerRowCapacity; ++r) {
        const SamplerRow& row = samplerRows[r];
        ProgramObject* owner = row.program != nullptr ? row.program : this;
        UniformManager* m = owner->uniformManager;
        UniformRecord* record = m != nullptr ? m->Record(row.record) : nullptr;
        UniformRecord* unitRecord = m != nullptr ? m->Record(row.unitRecord) : nullptr;
        const UniformStorageSlot* value =
            unitRecord != nullptr ? RecordValueSlots(m, unitRecord) : nullptr;
        int32_t target = -1;
        SamplerTypeToTargetIndex(row.glType, &target);
        if (record == nullptr || value == nullptr || target < 0) continue;
        const auto unit = static_cast<int32_t>(value->current[0]);
        TextureBindingSlot* slot = TextureBinding(context, unit, target);
        if (slot == nullptr || slot->texture == nullptr) continue;
        TextureObject* texture = slot->texture;
        const SamplerObject* sampler = bindings.samplers[unit];
        SamplerState* state = UnitSamplerState(context, unit, texture);
        uint32_t levels = kAllLevels;
        const bool complete = CachedComplete(context, texture, sampler, *state, slot);
        if (complete) {
            levels = slot->levelMask;
        } else {
            // Sampled as the target's fallback texture (opaque black), or
            // without fallbacks as its default texture. An integer fallback
            // keeps its own nearest filters.
            TextureObject* fallback = FallbackTextureFor(context, target, texture);
            const bool integer =
                fallback != nullptr && fallback == bindings.integerFallbacks[target];
            texture = fallback != nullptr ? fallback : bindings.defaults[target];
            if (texture == nullptr) continue;
            state = integer ? &texture->samplerState : UnitSamplerState(context, unit, texture);
        }
        if (texture->completenessError != 0) return Refuse(this, context);
        // Pending levels are generated before the levels in use move into
        // the storage, so that the storage takes the generated texels.
        GenerateMipmapsIfPending(context, texture);
        if (!EnsureSampledLevels(context, texture, levels)) {
            texture->completenessError = 1;
            return Refuse(this, context);
        }
        // A default texture without images has no surface to bind: sampling
        // an incomplete texture is no error.
        if (!complete && GetTextureStorage(texture) == nullptr &&
            texture->textureBuffer == nullptr) {
            continue;
        }
        const int32_t entryIndex = SamplerEntryIndexOf(*record);
        for (int32_t k = 0; k < row.stageCount && k < kProgramStageCount; ++k) {
            const SamplerRowEntry& entry = row.entries[k];
            if (entry.binding < 0) continue;
            const uint32_t programType = ProgramTypeOfStage(static_cast<uint32_t>(entry.stage));
            texture->hwSelectedState = texture->hwPrimaryState;
            const int32_t flag = SamplerRowFlagIndex(row.ownRow, k);
            if (flag >= 0 && owner->samplerRowFlagsA[flag] != 0 && entryIndex >= 0) {
                StoreStageBindingEntry(&context->device.hw.stageBindings, programType,
                                       static_cast<uint32_t>(entryIndex),
                                       texture->stageBindingRecord);
                if (owner->samplerRowFlagsB[flag] != 0) {
                    texture->hwSelectedState = texture->hwAlternateState;
                }
            }
            if (UpdateTextureUnitHwState(context, texture, state,
                                         static_cast<uint32_t>(entry.binding),
                                         static_cast<int>(programType)) == 0) {
                return Refuse(this, context);
            }
            const bool compareInAlpha = DepthComparisonInAlpha(texture);
            if ((texture->swizzleActive != 0 || compareInAlpha) && keys != nullptr) {
                RecordTextureSwizzle(keys, static_cast<uint32_t>(entry.stage),
                                     static_cast<uint32_t>(entry.binding), texture, compareInAlpha);
            }
            if (keys != nullptr) {
                RecordTextureAddressModes(context, keys, static_cast<uint32_t>(entry.stage),
                                          static_cast<uint32_t>(entry.binding), texture, *state);
            }
        }
    }
    return true;
}
