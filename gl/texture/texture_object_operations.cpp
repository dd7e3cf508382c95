#include "gl/texture/texture_object_operations.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/state_entry.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

constexpr int32_t kBufferIndex = 8;
// Texels of a whole-buffer binding.
constexpr int64_t kMaxBufferTexels = 0x400000;

}  // namespace

LevelZeroSize ImpliedLevelZeroSize(int32_t index, int32_t level, int32_t width, int32_t height,
                                   int32_t depth) {
    const auto size = [](int32_t v) { return v > 0 ? static_cast<uint64_t>(v) : 0; };
    const int shift = level > 0 && level < 32 ? level : 0;
    LevelZeroSize s{size(width) << shift, size(height) << shift, 1};
    switch (index) {
        case 0:
        case 12:
            s.height = 1;
            break;
        case 3:
        case 15:
            s.depth = size(depth) << shift;
            break;
        case 5:
            s.height = size(height);
            break;
        case 6:
        case 17:
            s.height = 1;
            s.depth = size(depth);
            break;
        case 7:
        case 10:
        case 11:
        case 18:
        case 20:
        case 21:
            s.depth = size(depth);
            break;
        case kBufferIndex:
            s.height = s.depth = 0;
            break;
        default:  // 2D, rectangle, cube and multisample, with their proxies
            break;
    }
    return s;
}

void RecordLevelZeroSummary(TextureObject* texture, const TextureImage* image) {
    texture->baseInternalFormat = image->internalFormat;
    texture->baseClientType = image->clientType;
    texture->baseSamples = image->samples;
    const LevelZeroSize s = ImpliedLevelZeroSize(texture->targetIndex, image->level, image->width,
                                                 image->height, image->layerCount);
    texture->baseWidth = static_cast<int32_t>(s.width);
    if (texture->targetIndex != kBufferIndex) {
        texture->baseHeight = static_cast<int32_t>(s.height);
        texture->baseDepth = static_cast<int32_t>(s.depth);
    }
    texture->baseBlockWidth = texture->baseWidth;
    texture->baseBlockHeight = texture->baseHeight;
    // What a framebuffer layer is checked against: the base image's slices
    // or layers (1 for other images).
    texture->layerCount = std::max(image->layerCount, 1);
}

void ReleaseBufferTextureBinding(GLContext* context, TextureObject* texture) {
    if (texture->textureBuffer == nullptr) return;
    TextureImage* image = texture->images[0][0];
    if (image != nullptr) image->content = nullptr;  // the image aliased the buffer
    ReleaseBufferReference(context, texture->textureBuffer);
    texture->textureBuffer = nullptr;
    texture->bufferName = 0;
    texture->bufferElementCount = 0;
    texture->bufferByteOffset = 0;
    texture->bufferByteSize = 0;
}

void BindTextureBuffer(GLContext* context, uint32_t internalFormat, uint32_t bufferName,
                       int64_t offset, int64_t size) {
    BufferObject* buffer = nullptr;
    if (bufferName != 0) {
        ObjectNamespace* ns = context->buffers;
        RecursiveLockGuard guard(ns != nullptr ? ns->lock : nullptr);
        buffer = ns != nullptr ? static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, bufferName))
                               : nullptr;
        if (buffer == nullptr) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        AddBufferReference(buffer);
    }
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, kBufferIndex);
    if (texture == nullptr) {
        ReleaseBufferReference(context, buffer);
        return;
    }
    if (buffer != nullptr) {
        // Offsets and sizes compare unsigned, and the offset must fit the
        // binding's 32-bit field.
        const auto end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(size);
        const bool outside = offset < 0 || size < 0 || end < static_cast<uint64_t>(offset) ||
                             end > static_cast<uint64_t>(buffer->size) ||
                             static_cast<uint64_t>(offset) > UINT32_MAX;
        if (outside) {
            ReleaseBufferReference(context, buffer);
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        const SurfaceFormatDescriptor* format = SelectBufferTextureFormat(context, internalFormat);
        texture->baseInternalFormat = internalFormat;
        if (format != nullptr) {
            texture->format = format;
            if (TextureImage* image = EnsureTextureImage(texture, 0, 0); image != nullptr) {
                image->format = format;
            }
        }
        const int32_t token = format != nullptr ? format->formatToken : -1;
        const int64_t bytes =
            token >= 0 && token < kFormatTokenCount ? TokenLayoutTable[token].bytesPerPixel : 0;
        int64_t texels = bytes > 0 ? buffer->size / bytes : 0;
        if (size != 0) {
            texels = std::min(texels, bytes > 0 ? size / bytes : 0);
        } else {
            texels = std::min(texels, kMaxBufferTexels);
        }
        if (texture->textureBuffer != nullptr)
            ReleaseBufferReference(context, texture->textureBuffer);
        texture->bufferInternalFormat = internalFormat;
        texture->bufferName = bufferName;
        texture->textureBuffer = buffer;
        texture->bufferElementCount = static_cast<uint32_t>(texels);
        texture->bufferByteOffset = static_cast<uint32_t>(offset);
        texture->bufferByteSize = size;
    } else {
        ReleaseBufferTextureBinding(context, texture);
    }
    context->stateWord |= kProgramKeyChanged;
    texture->surfaceStateBuilt = 0;
}
