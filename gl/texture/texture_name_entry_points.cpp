#include "gl/texture/texture_name_entry_points.h"

#include <GL/glext.h>

#include <algorithm>

#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/state_entry.h"
#include "gl/state/texture_env.h"
#include "gl/texture/image_units.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_object_operations.h"

namespace {

constexpr int32_t kBufferIndex = 8;

TextureObject* LookupTexture(GLContext* context, uint32_t name) {
    return context->textures != nullptr
               ? static_cast<TextureObject*>(ObjectNamespace::Lookup(context->textures, name))
               : nullptr;
}

SamplerObject* LookupSampler(GLContext* context, uint32_t name) {
    return context->samplers != nullptr ? LookupSamplerObject(context->samplers, name) : nullptr;
}

void BindOnUnit(GLenum target, GLuint texture, int32_t unit, GLContext* context) {
    const int32_t index = TextureTargetToIndex(context, target);
    if (index < 0 || !EnterState(context)) return;
    RecursiveLock* lock = context->textures != nullptr ? context->textures->lock : nullptr;
    RecursiveLockGuard guard(lock);
    BindTextureToUnit(context, index, texture, unit);
}

// Unbinds a unit's sampler: its reference goes, its level masks are cleared.
void SetUnitSampler(GLContext* context, int32_t unit, SamplerObject* sampler) {
    TextureBindings& b = context->textureBindings;
    if (b.samplers[unit] != nullptr) ReleaseSamplerReference(b.samplers[unit]);
    b.samplers[unit] = sampler;
    if (b.slots != nullptr) {
        for (int32_t i = 0; i < kTextureTargetCount; ++i) {
            b.slots[unit * kTextureTargetCount + i].levelMask = 0;
        }
    }
    b.drawTextures[unit].levelMask = 0;
    context->stateWord |= kProgramKeyChanged;
}

}  // namespace

namespace gl {

void glGenTextures(GLsizei n, GLuint* textures) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    GenerateNamesForEntry(context, context->textures, n, textures);
}

void glBindTexture(GLenum target, GLuint texture) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    BindOnUnit(target, texture, context->glState.textures.activeTextureUnit, context);
}

void glBindMultiTextureEXT(GLenum texunit, GLenum target, GLuint texture) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    // Unsigned: a unit below GL_TEXTURE0 wraps above 95.
    const uint32_t unit = static_cast<uint32_t>(texunit) - GL_TEXTURE0;
    if (unit >= static_cast<uint32_t>(kTextureBindingUnits)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    BindOnUnit(target, texture, static_cast<int32_t>(unit), context);
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    int32_t& active = context->glState.textures.activeTextureUnit;
    const int32_t saved = active;
    if (!EnterState(context)) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ObjectNamespace* ns = context->textures;
    if (n == 0 || ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    for (GLsizei i = 0; i < n; ++i) {
        const uint32_t name = textures[i];
        if (name == 0) continue;
        TextureObject* texture = LookupTexture(context, name);
        if (texture != nullptr) {
            if (texture->attached != 0) DetachTextureFromBoundFramebuffers(context, name);
            if (texture->targetIndex == kBufferIndex) ReleaseBufferTextureBinding(context, texture);
        }
        for (int32_t unit = 0; unit < kTextureBindingUnits; ++unit) {
            for (int32_t index = 0; index < kBindableTargetCount; ++index) {
                const TextureObject* bound = BoundTexture(context, unit, index);
                if (bound != nullptr && bound->name == name) {
                    active = unit;
                    BindTextureToUnit(context, index, 0, unit);
                }
            }
        }
        for (uint32_t u = 0; u < static_cast<uint32_t>(kImageUnitCount); ++u) {
            ImageUnit* unit = GetImageUnit(context, u);
            // The unit lets go of the texture; its level, layer, access and
            // format stay.
            if (unit != nullptr && unit->textureName == name) {
                BindImageUnit(context, unit, 0, unit->level, unit->layered != 0, unit->layer,
                              unit->access, unit->format);
            }
        }
    }
    active = saved;
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] != 0) ObjectNamespace::DeleteNames(ns, context, textures[i], 1);
    }
}

GLboolean glIsTexture(GLuint texture) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr || context->textures == nullptr) return GL_FALSE;
    RecursiveLockGuard guard(context->textures->lock);
    return texture != 0 && LookupTexture(context, texture) != nullptr ? GL_TRUE : GL_FALSE;
}

void glPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->textures == nullptr) return;
    RecursiveLockGuard guard(context->textures->lock);
    for (GLsizei i = 0; i < n; ++i) {
        TextureObject* texture = textures[i] != 0 ? LookupTexture(context, textures[i]) : nullptr;
        if (texture != nullptr) texture->priority = std::clamp(priorities[i], 0.0f, 1.0f);
    }
}

GLboolean glAreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return GL_FALSE;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return GL_FALSE;
    }
    if (context->textures == nullptr) return GL_FALSE;
    RecursiveLockGuard guard(context->textures->lock);
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == 0 || LookupTexture(context, textures[i]) == nullptr) {
            RecordGLError(context, GL_INVALID_VALUE);
            return GL_FALSE;
        }
        residences[i] = GL_TRUE;
    }
    return GL_TRUE;
}

void glGenSamplers(GLsizei n, GLuint* samplers) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    ObjectNamespace* ns = context->samplers;
    GenerateNamesForEntry(context, ns, n, samplers);
    if (n <= 0 || ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    for (GLsizei i = 0; i < n; ++i) {
        if (!ObjectNamespace::InsertNew(ns, context, GetSamplerKindDescriptor(), samplers[i])) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
        }
    }
}

void glBindSampler(GLuint unit, GLuint sampler) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    if (unit >= static_cast<GLuint>(kTextureBindingUnits)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    SamplerObject* object = nullptr;
    if (context->samplers != nullptr) {
        RecursiveLockGuard guard(context->samplers->lock);
        if (sampler != 0) {
            object = LookupSampler(context, sampler);
            if (object == nullptr) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            ++object->references;
        }
        SetUnitSampler(context, static_cast<int32_t>(unit), object);
    } else if (sampler != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
    }
}

void glDeleteSamplers(GLsizei n, const GLuint* samplers) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ObjectNamespace* ns = context->samplers;
    if (n == 0 || ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    for (GLsizei i = 0; i < n; ++i) {
        if (samplers[i] == 0) continue;
        for (int32_t unit = 0; unit < kTextureBindingUnits; ++unit) {
            const SamplerObject* bound = context->textureBindings.samplers[unit];
            if (bound != nullptr && bound->name == samplers[i])
                SetUnitSampler(context, unit, nullptr);
        }
    }
    for (GLsizei i = 0; i < n; ++i) {
        if (samplers[i] != 0) ObjectNamespace::DeleteNames(ns, context, samplers[i], 1);
    }
}

GLboolean glIsSampler(GLuint sampler) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr || context->samplers == nullptr) return GL_FALSE;
    RecursiveLockGuard guard(context->samplers->lock);
    return sampler != 0 && LookupSampler(context, sampler) != nullptr ? GL_TRUE : GL_FALSE;
}

}  // namespace gl
