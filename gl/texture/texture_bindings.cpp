#include "gl/texture/texture_bindings.h"

#include <GL/glext.h>

#include "gl/core/context_state_word.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_labels.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/state_entry.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/texture_fallbacks.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"

namespace {

constexpr GLenum kTargets[kTextureTargetCount] = {
    GL_TEXTURE_1D,
    GL_TEXTURE_2D,
    GL_TEXTURE_RECTANGLE,
    GL_TEXTURE_3D,
    GL_TEXTURE_CUBE_MAP,
    GL_TEXTURE_EXTERNAL_OES,
    GL_TEXTURE_1D_ARRAY,
    GL_TEXTURE_2D_ARRAY,
    GL_TEXTURE_BUFFER,
    GL_TEXTURE_2D_MULTISAMPLE,
    GL_TEXTURE_2D_MULTISAMPLE_ARRAY,
    GL_TEXTURE_CUBE_MAP_ARRAY,
    GL_PROXY_TEXTURE_1D,
    GL_PROXY_TEXTURE_2D,
    GL_PROXY_TEXTURE_RECTANGLE,
    GL_PROXY_TEXTURE_3D,
    GL_PROXY_TEXTURE_CUBE_MAP,
    GL_PROXY_TEXTURE_1D_ARRAY,
    GL_PROXY_TEXTURE_2D_ARRAY,
    GL_PROXY_TEXTURE_2D_MULTISAMPLE,
    GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY,
    GL_PROXY_TEXTURE_CUBE_MAP_ARRAY,
};
constexpr int kSlotCount = kTextureBindingUnits * kTextureTargetCount;

void ReleaseTexture(GLContext* context, void* object) {
    ReleaseTextureReference(context, static_cast<TextureObject*>(object));
}
char** TextureLabel(void* object) {
    return &static_cast<TextureObject*>(object)->label;
}
constexpr ObjectNamespaceKind kTextureKind = {ReleaseTexture, TextureLabel};

// Forward-compatible 3.0+ contexts, and core-profile ones (3.2 and later),
// bind only generated names.
bool OnlyGeneratedNames(const GLContext* context) {
    return context->request.core32OrLater != 0 || context->request.forwardCompatible30OrLater != 0;
}

// GL_LUMINANCE in compatibility contexts that are not forward-compatible
// (in ES contexts only with GL_OES_depth_texture), GL_RED otherwise.
GLenum DefaultDepthTextureMode(const GLContext* context) {
    const ContextRequest& r = context->request;
    constexpr int kExtOesDepthTexture = 174;
    if (r.es != 0)
        return context->extensionEnables[kExtOesDepthTexture] != 0 ? GL_LUMINANCE : GL_RED;
    return r.profile == kProfileCompatibility && r.forwardCompatible == 0 ? GL_LUMINANCE : GL_RED;
}

bool IsMultisampleIndex(int32_t index) {
    return index == 9 || index == 10 || index == 19 || index == 20;
}

}  // namespace

GLenum TextureTargetOfIndex(int32_t index) {
    return index >= 0 && index < kTextureTargetCount ? kTargets[index] : GL_NONE;
}

void SetTextureTarget(TextureObject* texture, int32_t index) {
    texture->targetIndex = index;
    texture->kind = texture->earlierKind = TextureTargetOfIndex(index);
    // Rectangle and external textures filter linearly and clamp to the
    // edge; multisample textures take the nearest sample of level 0.
    SamplerState& sampler = texture->samplerState;
    const bool linearClamped = index == 2 || index == 14 || index == 5;
    InitSamplerState(&sampler, linearClamped);
    if (IsMultisampleIndex(index)) {
        sampler.minFilter = sampler.magFilter = kFilterNearest;
        sampler.minLod = sampler.maxLod = 0.0f;
    }
}

bool InitTextureBindings(GLContext* context) {
    TextureBindings& b = context->textureBindings;
    b.slots = static_cast<TextureBindingSlot*>(
        AllocateArrayNoThrow(sizeof(TextureBindingSlot) * kSlotCount, kNoThrow));
    bool ok = b.slots != nullptr;
    for (int32_t i = 0; i < kTextureTargetCount; ++i) {
        b.defaults[i] = CreateTextureObject(0, kTargets[i]);
        if (b.defaults[i] == nullptr) {
            ok = false;
            continue;
        }
        SetTextureTarget(b.defaults[i], i);
        b.defaults[i]->bindCount = 1;
        b.defaults[i]->depthTextureMode = DefaultDepthTextureMode(context);
    }
    if (!ok) {
        ReleaseTextureUnitObjects(context);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    // Default textures are not counted: they live until the context goes.
    for (int s = 0; s < kSlotCount; ++s) {
        b.slots[s] = TextureBindingSlot{b.defaults[s % kTextureTargetCount], 0, 0};
    }
    return true;
}

void ReleaseTextureUnitBindings(GLContext* context) {
    TextureBindings& b = context->textureBindings;
    // Each unit's bound sampler holds a reference of its own (glBindSampler);
    // the namespace's reference goes with the share group.
    {
        RecursiveLockGuard guard(context->samplers != nullptr ? context->samplers->lock : nullptr);
        for (SamplerObject*& sampler : b.samplers) {
            ReleaseSamplerReference(sampler);
            sampler = nullptr;
        }
    }
    if (b.slots == nullptr) return;
    for (int s = 0; s < kSlotCount; ++s) {
        TextureObject* texture = b.slots[s].texture;
        if (texture != nullptr && texture->name != 0) ReleaseTextureReference(context, texture);
        b.slots[s] = TextureBindingSlot{nullptr, 0, 0};
    }
}

void ReleaseTextureUnitObjects(GLContext* context) {
    TextureBindings& b = context->textureBindings;
    ReleaseFallbackTextures(context);
    for (TextureObject*& texture : b.defaults) {
        ReleaseTextureReference(context, texture);
        texture = nullptr;
    }
    FreeArray(b.slots);
    b.slots = nullptr;
}

TextureBindingSlot* TextureBinding(GLContext* context, int32_t unit, int32_t index) {
    TextureBindings& b = context->textureBindings;
    if (b.slots == nullptr || unit < 0 || unit >= kTextureBindingUnits || index < 0 ||
        index >= kTextureTargetCount) {
        return nullptr;
    }
    return &b.slots[unit * kTextureTargetCount + index];
}

TextureObject* BoundTexture(GLContext* context, int32_t unit, int32_t index) {
    TextureBindingSlot* slot = TextureBinding(context, unit, index);
    return slot != nullptr ? slot->texture : nullptr;
}

SamplerState* UnitSamplerState(GLContext* context, int32_t unit, TextureObject* texture) {
    SamplerObject* sampler = unit >= 0 && unit < kTextureBindingUnits
                                 ? context->textureBindings.samplers[unit]
                                 : nullptr;
    return sampler != nullptr ? &sampler->samplerState : &texture->samplerState;
}

TextureObject* LookupTextureForBind(GLContext* context, int32_t index, uint32_t name) {
    if (index < 0 || index >= kTextureTargetCount) return nullptr;
    if (name == 0) return context->textureBindings.defaults[index];
    ObjectNamespace* ns = context->textures;
    if (ns == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    RecursiveLockGuard guard(ns->lock);
    auto* texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(ns, name));
    if (texture == nullptr) {
        if (OnlyGeneratedNames(context) && !ObjectNamespace::IsGenerated(ns, name)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return nullptr;
        }
        if (!ObjectNamespace::InsertNew(ns, context, GetTextureKindDescriptor(), name)) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return nullptr;
        }
        texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(ns, name));
        SetTextureTarget(texture, index);
        texture->depthTextureMode = DefaultDepthTextureMode(context);
    }
    ++texture->references;
    if (texture->targetIndex != index && texture->aliasTargetIndex != index) {
        RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                               "texture %d, \"%s\" is already bound to another target",
                               static_cast<int>(name), LabelForMessage(texture->label));
        ReleaseTextureReference(context, texture);
        return nullptr;
    }
    return texture;
}

void BindTextureToUnit(GLContext* context, int32_t index, uint32_t name, int32_t unit) {
    TextureBindingSlot* slot = TextureBinding(context, unit, index);
    if (slot == nullptr) return;
    TextureObject* texture = LookupTextureForBind(context, index, name);
    if (texture == nullptr) return;
    ++texture->bindCount;
    TextureObject* old = slot->texture;
    slot->texture = texture;
    slot->cachedSampler = 0;
    slot->levelMask = 0;
    texture->lastLevel = 0;
    context->stateWord |= kProgramKeyChanged;
    // A texture a framebuffer check examined changes the set of textures
    // the next draw validates.
    if (texture->usageState == 2) {
        context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
        texture->usageState = 1;
    }
    if (old == nullptr) return;
    // The count goes down when no unit holds the old texture on this target
    // any more; a texture referenced at most by the namespace and this slot
    // is held by no other unit.
    if (old->name != 0 && old->references <= 2) {
        --old->bindCount;
    } else {
        bool held = false;
        for (int32_t u = 0; u < kTextureBindingUnits && !held; ++u) {
            held = BoundTexture(context, u, index) == old;
        }
        if (!held) --old->bindCount;
    }
    if (old->name != 0) ReleaseTextureReference(context, old);
}

const ObjectNamespaceKind& TextureNamespaceKind() {
    return kTextureKind;
}
