#include "gl/texture/texture_bindings.h"

#include <GL/glext.h>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_labels.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/state_entry.h"
#include "gl/texture/sampler_object.h"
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
};
constexpr int32_t kRectangleIndex = 2;
constexpr int32_t kExternalIndex = 5;
constexpr int kSlotCount = kTextureBindingUnits * kTextureTargetCount;

void ReleaseTexture(GLContext* context, void* object) {
    ReleaseTextureReference(context, static_cast<TextureObject*>(object));
}
char** TextureLabel(void* object) {
    return &static_cast<TextureObject*>(object)->label;
}
constexpr ObjectNamespaceKind kTextureKind = {ReleaseTexture, TextureLabel};

bool OnlyGeneratedNames(const GLContext* context) {
    return context->request.core33OrLater != 0 || context->request.forwardCompatible30OrLater != 0;
}

}  // namespace

GLenum TextureTargetOfIndex(int32_t index) {
    return index >= 0 && index < kTextureTargetCount ? kTargets[index] : GL_NONE;
}

void SetTextureTarget(TextureObject* texture, int32_t index) {
    texture->targetIndex = index;
    texture->kind = texture->earlierKind = TextureTargetOfIndex(index);
    const bool linearClamped = index == kRectangleIndex || index == kExternalIndex;
    texture->samplerState.minFilter = linearClamped ? kFilterLinear : kFilterNearestMipmapLinear;
    const int32_t wrap = linearClamped ? kWrapClampToEdge : kWrapRepeat;
    texture->samplerState.wrapS = texture->samplerState.wrapT = texture->samplerState.wrapR = wrap;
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
        if (context->request.es != 0) b.defaults[i]->depthTextureMode = GL_RED;
    }
    if (!ok) {
        ReleaseTextureUnitObjects(context);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    for (int s = 0; s < kSlotCount; ++s) {
        TextureObject* texture = b.defaults[s % kTextureTargetCount];
        ++texture->references;
        b.slots[s] = TextureBindingSlot{texture, 0, 0};
    }
    return true;
}

void ReleaseTextureUnitBindings(GLContext* context) {
    TextureBindings& b = context->textureBindings;
    if (b.slots == nullptr) return;
    for (int s = 0; s < kSlotCount; ++s) {
        ReleaseTextureReference(context, b.slots[s].texture);
        b.slots[s] = TextureBindingSlot{nullptr, 0, 0};
    }
}

void ReleaseTextureUnitObjects(GLContext* context) {
    TextureBindings& b = context->textureBindings;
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

TextureObject* LookupTextureForTarget(GLContext* context, int32_t index, uint32_t name) {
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
        if (!ObjectNamespace::InsertNew(ns, context, GetTextureKind(), name)) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return nullptr;
        }
        texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(ns, name));
        SetTextureTarget(texture, index);
    }
    ++texture->references;
    if (texture->targetIndex != index) {
        RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                               "texture %d, \"%s\" is already bound to another target",
                               static_cast<int>(name), LabelForMessage(texture->label));
        ReleaseTextureReference(context, texture);
        return nullptr;
    }
    return texture;
}

void BindTextureByName(GLContext* context, int32_t index, uint32_t name, int32_t unit) {
    TextureBindingSlot* slot = TextureBinding(context, unit, index);
    if (slot == nullptr) return;
    TextureObject* texture = LookupTextureForTarget(context, index, name);
    if (texture == nullptr) return;
    if (name == 0) ++texture->references;
    ReleaseTextureReference(context, slot->texture);
    slot->texture = texture;
    slot->cachedSampler = 0;
    context->stateWord |= kProgramKeyChanged;
}

const ObjectNamespaceKind& TextureNamespaceKind() {
    return kTextureKind;
}
