#include "gl/texture/named_buffer_texture.h"

#include <GL/glext.h>

#include <cstdlib>

#include "dri/image.h"
#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/renderbuffer.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_image_definition.h"
#include "gl/texture/texture_level_sizes.h"
#include "gl/texture/texture_object.h"

namespace {

constexpr GLenum kTextureExternal = 0x8D65;  // GL_TEXTURE_EXTERNAL_OES
constexpr size_t kPlaneRecordBytes = 32;

// Plane records the planar layouts 1-4 need.
int32_t PlaneRecordCount(int32_t layout) {
    static constexpr int32_t kCounts[4] = {1, 2, 0, 1};
    return layout >= 1 && layout <= 4 ? kCounts[layout - 1] : 0;
}

void DescribeLevelZero(TextureImage* image, const EglImageDescription& d) {
    const SurfaceFormatDescriptor* f = d.format != nullptr ? d.format : NoFormatDescriptor();
    const bool compressed = f->compressedFormat != 0;
    image->level = 0;
    image->format = f;
    image->internalFormat = d.internalFormat;
    image->clientType = -1;
    image->width = d.width;
    image->height = d.height;
    image->layerCount = 1;
    image->border = 0;
    image->samples = 1;
    image->levelsInChain = 1;
    image->log2Width = FloorLog2(d.width);
    image->log2Height = FloorLog2(d.height);
    image->log2Depth = 0;
    image->blockWidth = compressed ? CeilDivide(d.width, f->compressedBlockWidth) : d.width;
    image->blockHeight = compressed ? CeilDivide(d.height, f->compressedBlockHeight) : d.height;
    image->content = image;
}

}  // namespace

bool BindEglImageToTexture(GLContext* context, GLenum target,
                           const EglImageDescription& description) {
    int32_t index = -1;
    if (target == GL_TEXTURE_2D) index = 1;
    if (target == kTextureExternal) index = 5;
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    const int32_t unit = context->glState.textures.activeTextureUnit;
    TextureObject* texture = BoundTexture(context, unit, index);
    if (texture == nullptr) return false;
    if (texture->immutable != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    TextureImage* image = EnsureTextureImage(texture, 0, 0);
    if (image == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    DescribeLevelZero(image, description);
    if (CheckOrSetBaseImage(context, texture, image)) texture->faces[0].consistentLevels |= 1u;
    context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    ResetTextureCompleteness(texture);
    if (TextureBindingSlot* slot = TextureBinding(context, unit, index)) slot->levelMask = 0;
    texture->eglImageBufferName = description.globalName;
    texture->planarKind = description.planeLayout;
    std::free(texture->planeStates);
    texture->planeStates = nullptr;
    if (const int32_t planes = PlaneRecordCount(description.planeLayout)) {
        void* block = std::aligned_alloc(32, kPlaneRecordBytes * static_cast<size_t>(planes));
        if (block == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return false;
        }
        texture->planeStates = static_cast<uint32_t(*)[8]>(block);
        for (int32_t p = 0; p < planes; ++p)
            for (uint32_t& word : texture->planeStates[p]) word = 0;
    }
    AttachSharedStorage(context, texture, 0, 0, nullptr, description.globalName);
    InvalidateDrawFramebufferForTexture(context, texture->name);
    return true;
}

bool BindNamedBufferToTexture(GLContext* context, GLenum target,
                              const NamedBufferDescription& description) {
    EglImageDescription image{};
    image.internalFormat = description.format;
    image.width = description.width;
    image.height = description.height;
    image.globalName = static_cast<uint32_t>(description.name);
    image.format = description.record;
    if (!BindEglImageToTexture(context, target, image)) return false;
    NamedBufferBinding& binding = context->namedBufferBinding;
    binding.target = target;
    binding.description = description;
    ++binding.count;
    return true;
}

namespace gl {

void glEGLImageTargetTexture2DOES(GLenum target, void* image) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    DriImageDescription found{};
    if (LookupEGLImage(image, &found) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    EglImageDescription description{};
    description.internalFormat = found.glFormat;
    description.width = found.width;
    description.height = found.height;
    description.globalName = found.globalName;
    description.format = found.textureFormat;
    BindEglImageToTexture(context, target, description);
}

void glEGLImageTargetRenderbufferStorageOES(GLenum target, void* image) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    DriImageDescription found{};
    if (LookupEGLImage(image, &found) != 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    RenderbufferStorageFromImage(context, target, 1, found.glFormat, found.width, found.height,
                                 false, 1, 0, found.globalName);
}

}  // namespace gl
