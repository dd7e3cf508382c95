#include "gl/texture/image_units.h"

#include <GL/glext.h>

#include <atomic>

#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/image_format_index.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/texture_object.h"
#include "hw/surface_slots.h"
#include "hw/texture_surface_state.h"

namespace {

// Surface-state identifiers of the image units, across every context: a
// slot takes a unit's surface again when its identifier changed.
std::atomic<uint32_t> g_imageSurfaceStamp{0};

// The unit's binding as the draw and the dispatch bind it: what is bound,
// under a new identifier.
void PublishUnit(GLContext* context, const ImageUnit& unit) {
    HwImageBinding* binding = ContextImageUnitBinding(context, static_cast<uint32_t>(unit.unit));
    if (binding == nullptr) return;
    binding->texture = unit.texture;
    binding->level = unit.level;
    binding->layer = unit.layer;
    binding->layered = unit.layered;
    binding->imageFormat = unit.format;
    binding->valid = 0;
    binding->stamp = ++g_imageSurfaceStamp;
}

// Forgets the unit's texture: its bit in the texture and the reference.
void DropTexture(GLContext* context, ImageUnit* unit) {
    if (unit->texture == nullptr) return;
    unit->texture->imageUnitMask &= static_cast<uint8_t>(~(1u << unit->unit));
    ReleaseTextureReference(context, unit->texture);
    unit->texture = nullptr;
}

}  // namespace

void BindImageUnit(GLContext* context, ImageUnit* unit, uint32_t texture, int32_t level,
                   bool layered, int32_t layer, GLenum access, GLenum format) {
    const bool changing = texture != 0 && texture != unit->textureName;
    const bool releasing = unit->texture != nullptr && texture != unit->textureName;
    ObjectNamespace* ns = context->textures;
    if ((changing || releasing) && ns == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    RecursiveLockGuard guard(changing || releasing ? ns->lock : nullptr);
    TextureObject* next = nullptr;
    if (changing) {
        next = static_cast<TextureObject*>(ObjectNamespace::Lookup(ns, texture));
        if (next == nullptr) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        ++next->references;
    }
    const uint32_t formatClass = ImageFormatToIndex(format);
    if (level < 0 || level >= context->limits.maxTextureLevels || level >= kTextureMaxLevels ||
        formatClass == 0) {
        ReleaseTextureReference(context, next);
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (releasing) DropTexture(context, unit);
    unit->textureName = texture;
    unit->level = level;
    unit->layered = layered ? 1 : 0;
    unit->layer = layer;
    unit->access = access;
    unit->format = format;
    if (changing || releasing) {
        unit->texture = next;
        if (next != nullptr) next->imageUnitMask |= static_cast<uint8_t>(1u << unit->unit);
    }
    unit->formatClass = static_cast<int32_t>(formatClass);
    unit->dirty = 1;
    context->stateWord |= kImageUnitDirtyBits;
    PublishUnit(context, *unit);
}

ImageUnit* GetImageUnit(GLContext* context, uint32_t i) {
    return i < static_cast<uint32_t>(kImageUnitCount) ? &context->imageUnits[i] : nullptr;
}

void SetImageUnitProgramValues(ImageUnit* unit, int32_t expectedFormatClass, int32_t layoutValue,
                               uint8_t layoutFlag) {
    unit->expectedFormatClass = expectedFormatClass;
    if (unit->layoutValue != layoutValue || unit->layoutFlag != layoutFlag) {
        unit->layoutValue = layoutValue;
        unit->layoutFlag = layoutFlag;
        unit->dirty = 1;
    }
}

int32_t GetImageUnitSurfaceState(GLContext* context, ImageUnit* unit) {
    TextureObject* texture = unit->texture;
    if (texture != nullptr &&
        static_cast<int32_t>(texture->hwSamplerStamp) > unit->textureStampSeen) {
        unit->textureStampSeen = static_cast<int32_t>(texture->hwSamplerStamp);
        unit->dirty = 1;
    }
    if (unit->dirty == 0) return unit->surfaceStateId;
    // The view reads the storage as it is only when the program takes any
    // class or the unit's, and the image format's texels are the storage's
    // size.
    const TextureImage* base =
        texture != nullptr ? GetTextureImage(texture, 0, unit->level) : nullptr;
    const SurfaceFormatDescriptor* storage = base != nullptr ? base->format : nullptr;
    const int8_t texelBytes =
        ImageUnitFormatRow(static_cast<uint32_t>(unit->formatClass)).texelBytes;
    const bool direct =
        storage != nullptr &&
        (unit->expectedFormatClass == 0 || unit->expectedFormatClass == unit->formatClass) &&
        texelBytes > 0 && static_cast<uint32_t>(texelBytes) == StorageTexelBytes(storage);
    unit->needsConversion = direct ? 0 : 1;
    const uint32_t id = ++g_imageSurfaceStamp;
    bool built = false;
    if (HwImageBinding* binding =
            ContextImageUnitBinding(context, static_cast<uint32_t>(unit->unit))) {
        binding->texture = texture;
        binding->level = unit->level;
        binding->layer = unit->layer;
        binding->layered = unit->layered;
        binding->imageFormat = unit->format;
        binding->rawFormat = static_cast<uint32_t>(unit->layoutValue);
        binding->stamp = id;
        built = UpdateImageUnitSurfaceState(context, binding, false) != 0;
    }
    unit->surfaceStateId = static_cast<int32_t>(id);
    // A unit whose texture has no storage yet is built again next time.
    unit->dirty = built ? 0 : 1;
    return unit->surfaceStateId;
}

void ReleaseImageUnits(GLContext* context) {
    for (ImageUnit& unit : context->imageUnits) {
        if (unit.texture == nullptr) continue;
        DropTexture(context, &unit);
        unit.textureName = 0;
        PublishUnit(context, unit);
    }
}

namespace gl {

void glBindImageTexture(GLuint unit, GLuint texture, GLint level, GLboolean layered, GLint layer,
                        GLenum access, GLenum format) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const bool knownAccess =
        access == GL_READ_ONLY || access == GL_WRITE_ONLY || access == GL_READ_WRITE;
    if (unit >= static_cast<GLuint>(kImageUnitCount) || !knownAccess || layer < 0 || level < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    BindImageUnit(context, &context->imageUnits[unit], texture, level, layered != GL_FALSE, layer,
                  access, format);
}

}  // namespace gl
