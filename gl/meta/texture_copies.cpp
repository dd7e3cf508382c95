#include "gl/meta/texture_copies.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/internal_kernel_runner.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/pixel_state.h"
#include "gl/texture/storage/compressed_mip_staging.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/aux_surface_sync.h"
#include "hw/batch_buffer.h"
#include "hw/clear_pipeline.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/render_target_states.h"
#include "hw/texture_surface_state.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

// The staging size the chunks come from, less the rectangle's vertices,
// in whole 32-byte units.
constexpr uint32_t kStagingBytes = 65536;
constexpr uint32_t kChunkLimit = (kStagingBytes - 72) / 32 * 32;
constexpr uint32_t kRowLimit = 16384;

// Texture-target indices.
constexpr int32_t kTargetIndex2D = 1;
constexpr int32_t kTargetIndexRectangle = 2;
constexpr int32_t kTargetIndex3D = 3;
constexpr int32_t kTargetIndexCube = 4;
constexpr int32_t kTargetIndex1DArray = 6;
constexpr int32_t kTargetIndex2DArray = 7;
constexpr int32_t kTargetIndexCubeArray = 11;

// The surface type of a 2D view.
constexpr uint32_t kSurfaceType2DState = 1;
// The layout class of depth-only client layouts.
constexpr uint8_t kDepthOnlyClass = 26;

// Unsigned-integer buffer formats by element size 1, 2, 4, 8, 16.
uint32_t BufferViewFormat(uint32_t element) {
    switch (element) {
        case 1:
            return 323;
        case 2:
            return 269;
        case 4:
            return 203;
        case 8:
            return 135;
        default:
            return 2;
    }
}

// A linear 2D view of `rows` rows of `width` elements at `base`.
void BufferViewState(const OsBuffer* buffer, uint32_t format, uint32_t width, uint32_t rows,
                     uint32_t pitch, uint32_t base, uint32_t state[8]) {
    std::memset(state, 0, 32);
    SetSurfaceStateField(state, 0, 29, 3, 1);
    SetSurfaceStateField(state, 0, 18, 10, format);
    state[1] = base;
    SetSurfaceStateField(state, 2, 0, 14, width - 1);
    SetSurfaceStateField(state, 2, 16, 14, rows - 1);
    SetSurfaceStateField(state, 3, 0, 18, pitch - 1);
    if (buffer != nullptr && buffer->cachePolicy > 0) {
        state[5] |= (static_cast<uint32_t>(buffer->cachePolicy) & 7) << 16;
    }
}

// Depth levels are filtered through colour views by bits per texel: 32-bit
// normalized data as four 8-bit channels, other 32-bit data as one float
// (red only), 64-bit as two floats (red and green), 16-bit as one 16-bit
// channel (red only). False for other depth sizes; colour formats keep
// their own view.
bool DepthMipmapView(const SurfaceFormatDescriptor* format, uint32_t state[8], uint32_t off[4]) {
    if (format->depthBits <= 0) return true;
    uint32_t view = 0;
    switch (format->bitsPerTexel) {
        case 32:
            if (format->componentType == GL_UNSIGNED_NORMALIZED) {
                view = 192;
            } else {
                view = 216;
                off[0] = off[2] = off[3] = 1;
            }
            break;
        case 64:
            view = 133;
            off[0] = off[3] = 1;
            break;
        case 16:
            view = 266;
            off[0] = off[2] = off[3] = 1;
            break;
        default:
            return false;
    }
    SetSurfaceStateField(state, 0, 18, 10, view);
    return true;
}

// The colour view depth data is copied through, by bits per element; 0
// refuses.
uint32_t DepthCopyView(uint32_t bitsPerElement) {
    switch (bitsPerElement) {
        case 32:
            return 199;
        case 64:
            return 128;
        case 16:
            return 262;
        default:
            return 0;
    }
}

// Both sides of a depth copy read and written through the colour view of
// their element size; false when the sizes differ or have no view.
bool DepthCopyViews(InternalKernelRun* run, uint32_t sourceBits, uint32_t destinationBits) {
    const uint32_t view = sourceBits == destinationBits ? DepthCopyView(destinationBits) : 0;
    if (view == 0) return false;
    SetSurfaceStateField(run->sourceState, 0, 18, 10, view);
    SetSurfaceStateField(run->destinationState, 0, 18, 10, view);
    return true;
}

// The unsigned-integer view of compressed data, one element per block of
// `bits`; 0 refuses.
uint32_t CompressedCopyView(uint32_t bits) {
    switch (bits) {
        case 64:
            return 135;
        case 128:
            return 2;
        case 32:
            return 215;
        default:
            return 0;
    }
}

// Colour layouts whose components are signed: byte, short, integer, half
// and float types of the colour classes.
bool SignedColorToken(int32_t token) {
    if (token < 0 || token >= kFormatTokenCount) return false;
    const TokenLayout& layout = TokenLayoutTable[token];
    const uint8_t type = layout.typeIndex;
    return layout.formatClass >= 11 && layout.formatClass <= 16 &&
           (type == kTypeByte || type == kTypeShort || type == kTypeInt || type == kTypeHalfFloat ||
            type == kTypeFloat);
}

int32_t SurfaceToken(const RenderSurface* surface) {
    return surface != nullptr && surface->descriptor != nullptr ? surface->descriptor->formatToken
                                                                : -1;
}

// The resolve kernel of a multisampled copy source by its sample count.
int32_t ResolveCopyKernel(int32_t samples, bool control) {
    switch (samples) {
        case 2:
            return control ? 37 : 36;
        case 4:
            return control ? 39 : 38;
        case 8:
            return control ? 45 : 44;
        default:
            return -1;
    }
}

}  // namespace

uint32_t BufferUpdateElementSize(uint32_t length, uint32_t offset) {
    uint32_t element = 16;
    while (element > 1 && (length % element != 0 || offset % element != 0)) element /= 2;
    return element;
}

BufferUpdateChunk NextBufferUpdateChunk(uint32_t remaining, uint32_t element) {
    const uint32_t bytes = std::min(remaining, kChunkLimit);
    const uint32_t n = bytes / element;
    if (n >= kRowLimit) {
        // Whole pairs of 8,192-element rows.
        const uint32_t pairs = n / kRowLimit;
        return {kRowLimit / 2, 2 * pairs, pairs * kRowLimit * element};
    }
    if (n % 2 != 0) return {n, 1, bytes};
    return {n / 2, 2, bytes};
}

int UpdateBufferOnGpu(GLContext* context, const void* data, uint32_t length, OsBuffer* buffer,
                      uint32_t offset) {
    if (length == 0) return 1;
    // Nothing is drawn past the end of the buffer.
    if (buffer == nullptr || data == nullptr ||
        uint64_t{offset} + length > OsBuffer::GetSize(buffer)) {
        return 0;
    }
    BatchBuffer* batch = Batch(context);
    HwContext* hw = &context->device.hw;
    const uint32_t element = BufferUpdateElementSize(length, offset);
    const uint32_t format = BufferViewFormat(element);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; done < length;) {
        const BufferUpdateChunk chunk = NextBufferUpdateChunk(length - done, element);
        const uint32_t staged = (chunk.bytes + 3) / 4 * 4;
        // The draw's own room is made before the chunk is staged: a
        // submission between the two would leave the chunk behind.
        if (!ClearPassFits(batch, kInternalDrawRelocations, staged + 72)) {
            HwContext::SubmitBatch(hw, context);
            if (!ClearPassFits(batch, kInternalDrawRelocations, staged + 72)) return 0;
        }
        // The chunk's bytes go into the vertex-data area, which the draw
        // reads as its source.
        const uint32_t at = batch->internalVertexUsed;
        if (batch->internalVertexMapping != nullptr) {
            std::memcpy(batch->internalVertexMapping + at, bytes + done, chunk.bytes);
        }
        batch->internalVertexUsed += staged;
        InternalKernelRun run{};
        run.source = batch->internalVertexBuffer;
        run.destination = buffer;
        const uint32_t pitch = chunk.width * element;
        BufferViewState(run.source, format, chunk.width, chunk.rows, pitch, at, run.sourceState);
        BufferViewState(buffer, format, chunk.width, chunk.rows, pitch, offset + done,
                        run.destinationState);
        const auto w = static_cast<float>(chunk.width);
        const auto h = static_cast<float>(chunk.rows);
        const InternalRectVertices corners = {
            {w, h, 1, 1, 0, 1}, {0, h, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
        std::memcpy(run.corners, corners, sizeof(corners));
        run.filter = GL_NEAREST;
        run.kernel = 0;
        if (RunInternalKernel(context, run) == 0) return 0;
        done += chunk.bytes;
        // The next chunk may read what this one wrote.
        if (BatchBuffer::FreeBytes(batch) >= 4096) {
            HwContext::EmitInvalidateSequence(hw, context);
        } else {
            HwContext::SubmitBatch(hw, context);
        }
    }
    return 1;
}

int TryCopyTexSubImageOnGpu(GLContext* context, TextureObject* texture, int face, int level,
                            int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                            int32_t destinationX, int32_t destinationY, int32_t layer,
                            FramebufferAttachment* read) {
    if (!GetBoolSetting(Setting::ZIV_enableCopyTexImageOpt)) return 0;
    const TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr || image->format == nullptr || image->format->compressedFormat != 0)
        return 0;
    return CopyFramebufferToTexture(context, read, texture, face, level, sourceX, sourceY, width,
                                    height, destinationX, destinationY, layer);
}

int CopyFramebufferToTexture(GLContext* context, FramebufferAttachment* read,
                             TextureObject* texture, int face, int level, int32_t sourceX,
                             int32_t sourceY, int32_t width, int32_t height, int32_t destinationX,
                             int32_t destinationY, int32_t layer) {
    // 1. Textures of these kinds whose level lives in their storage, and a
    // read surface with a resource and a state.
    const int32_t target = texture->targetIndex;
    if (target < kTargetIndex2D || target > kTargetIndexCube) {
        if (target != kTargetIndex1DArray && target != kTargetIndex2DArray) return 0;
    }
    if (read == nullptr || read->surface == nullptr || read->surface->GetImage() == nullptr ||
        width <= 0 || height <= 0 || level < 0 || level >= 16) {
        return 0;
    }
    const TextureSurface* storage = GetTextureStorage(texture);
    const TextureImage* image = GetTextureImage(texture, face, level);
    OsBuffer* buffer = storage != nullptr ? storage->buffer : nullptr;
    if (buffer == nullptr || buffer->layout == nullptr || image == nullptr ||
        image->format == nullptr || image->currentImage != &image->gpuImage) {
        return 0;
    }
    // 3. The source side: the read image's state, or the state of the
    // texture it belongs to, which also gives the format.
    AttachmentSide source{};
    if (!PrepareAttachmentSide(context, read, kBlitSideSurface, &source) ||
        EnsureTextureSurfaceState(context, texture) == 0) {
        return 0;
    }
    InternalKernelRun run{};
    run.source = source.buffer;
    run.sourceAux = source.aux;
    std::memcpy(run.sourceState, source.state, sizeof(run.sourceState));
    run.destination = buffer;
    run.destinationAux = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    std::memcpy(run.destinationState, texture->hwPrimaryState, sizeof(run.destinationState));
    // 4. Depth textures copy matching depth data through a colour view.
    const SurfaceFormatDescriptor* readFormat = read->surface->descriptor;
    if (image->format->depthBits > 0) {
        if (readFormat == nullptr || readFormat->depthBits != image->format->depthBits ||
            readFormat->componentType != image->format->componentType) {
            return 0;
        }
        const uint32_t view = DepthCopyView(storage->bitsPerElement);
        if (view == 0) return 0;
        SetSurfaceStateField(run.sourceState, 0, 18, 10, view);
        SetSurfaceStateField(run.destinationState, 0, 18, 10, view);
    }
    // 5. The kernel: a texel fetch by the source's kind, clamping negative
    // values for a signed source into an unsigned texture; resolves for a
    // multisampled source.
    const AttachmentImageRef* ref = read->isTexture != 0 ? read->imageRef : nullptr;
    float r = 0;
    run.kernel = 8;
    if (ref != nullptr &&
        (ref->target == GL_TEXTURE_1D_ARRAY || ref->target == GL_TEXTURE_2D_ARRAY)) {
        run.kernel = 10;
        r = static_cast<float>(ref->layer);
        SetSurfaceStateField(run.sourceState, 3, 21, 11,
                             static_cast<uint32_t>(std::max(ref->layerCount, 1) - 1));
        SetSurfaceStateField(run.sourceState, 0, 28, 1, 1);
    } else if (ref != nullptr && ref->target == GL_TEXTURE_3D) {
        run.kernel = 12;
        r = static_cast<float>(ref->layer);
    }
    if (SignedColorToken(SurfaceToken(read->surface)) &&
        !SignedColorToken(image->format->formatToken)) {
        ++run.kernel;
    }
    const int32_t samples = read->surface->sampleCount;
    if (samples > 1) {
        run.kernel = readFormat != nullptr && readFormat->depthBits > 0
                         ? 50
                         : ResolveCopyKernel(samples, source.control != nullptr);
        if (run.kernel < 0) return 0;
    }
    // 6. The destination's level and its layer, slice or face.
    const bool cube = target == kTargetIndexCube;
    const bool layered =
        target == kTargetIndex3D || target == kTargetIndex1DArray || target == kTargetIndex2DArray;
    SetTextureRenderTarget(run.destinationState, static_cast<uint32_t>(level), cube,
                           static_cast<uint32_t>(cube      ? face
                                                 : layered ? layer
                                                           : 0));
    // 2. Positions and source texels; a y-inverted source counts its rows
    // from the top. The sixth value is the level fetched from.
    const bool inverted = read->isWindowSystem != 0;
    const double h = read->height;
    auto t = [&](int64_t v) {
        return static_cast<float>(inverted ? h - static_cast<double>(v) : static_cast<double>(v));
    };
    const float q = ref != nullptr ? static_cast<float>(ref->level) : 0;
    const auto x0 = static_cast<float>(destinationX);
    const auto y0 = static_cast<float>(destinationY);
    const auto x1 = static_cast<float>(int64_t{destinationX} + width);
    const auto y1 = static_cast<float>(int64_t{destinationY} + height);
    const auto s0 = static_cast<float>(sourceX);
    const auto s1 = static_cast<float>(int64_t{sourceX} + width);
    const InternalRectVertices corners = {{x1, y1, s1, t(int64_t{sourceY} + height), r, q},
                                          {x0, y1, s0, t(int64_t{sourceY} + height), r, q},
                                          {x0, y0, s0, t(sourceY), r, q}};
    std::memcpy(run.corners, corners, sizeof(corners));
    // 7. No write disables, nearest, no scissor, no depth image.
    run.filter = GL_NEAREST;
    return RunInternalKernel(context, run);
}

int CopyStagingToTexture(GLContext* context, TextureSurface* staging, TextureObject* texture,
                         const SurfaceFormatDescriptor* format, int32_t zOffset, int level,
                         int32_t x, int32_t y, int32_t layer, int32_t width, int32_t height,
                         int32_t clientToken) {
    OsBuffer* from = staging != nullptr ? staging->buffer : nullptr;
    const TextureSurface* storage = GetTextureStorage(texture);
    OsBuffer* to = storage != nullptr ? storage->buffer : nullptr;
    if (from == nullptr || from->layout == nullptr || to == nullptr || to->layout == nullptr ||
        format == nullptr || width <= 0 || height <= 0 || level < 0 || level > 15 ||
        EnsureTextureSurfaceState(context, texture) == 0) {
        return 0;
    }
    InternalKernelRun run{};
    run.source = from;
    run.destination = to;
    run.destinationAux = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    std::memcpy(run.sourceState, InternalSurfaceStateTemplate(0), sizeof(run.sourceState));
    BuildSourceSurfaceState(nullptr, nullptr, from, from->layout, kSurfaceType2DState,
                            (texture->hwPrimaryState[0] >> 18) & 0x3FF, false, run.sourceState);
    std::memcpy(run.destinationState, texture->hwPrimaryState, sizeof(run.destinationState));
    SetSurfaceStateField(run.destinationState, 5, 0, 4, static_cast<uint32_t>(level));
    const bool compressed = format->compressedFormat != 0;
    if (compressed) {
        // One element per block, on both sides; the destination counts
        // its level-0 blocks.
        const uint32_t bits = StorageTexelBytes(format) * 8;
        const uint32_t view = bits == 64 || bits == 128 ? CompressedCopyView(bits) : 0;
        const TextureImage* base = GetTextureImage(texture, 0, 0);
        if (view == 0 || base == nullptr || base->blockWidth <= 0 || base->blockHeight <= 0) {
            return 0;
        }
        SetSurfaceStateField(run.destinationState, 2, 0, 14,
                             static_cast<uint32_t>(base->blockWidth - 1));
        SetSurfaceStateField(run.destinationState, 2, 16, 14,
                             static_cast<uint32_t>(base->blockHeight - 1));
        SetSurfaceStateField(run.destinationState, 0, 18, 10, view);
        SetSurfaceStateField(run.sourceState, 0, 18, 10, view);
        // A cube map's faces are written as 2D surfaces.
        if (texture->targetIndex == kTargetIndexCube) {
            SetSurfaceStateField(run.destinationState, 0, 29, 3, kSurfaceType2DState);
            SetSurfaceStateField(run.destinationState, 0, 0, 6, 0);
        }
    } else if (format->depthBits > 0) {
        if (!DepthCopyViews(&run, staging->bitsPerElement, storage->bitsPerElement)) return 0;
        // A depth-only source leaves the stencil of a packed texture.
        if (clientToken >= 0 && clientToken < kFormatTokenCount &&
            TokenLayoutTable[clientToken].formatClass == kDepthOnlyClass) {
            run.options[0] = format->formatToken == 425 || format->formatToken == 427 ? 1 : 0;
            run.options[3] = format->formatToken == 427 ? 1 : 0;
        }
    }
    const auto x0 = static_cast<float>(x);
    const auto y0 = static_cast<float>(y);
    const auto x1 = static_cast<float>(int64_t{x} + width);
    const auto y1 = static_cast<float>(int64_t{y} + height);
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    InternalRectVertices corners = {
        {x1, y1, w, h, 0, 0}, {x0, y1, 0, h, 0, 0}, {x0, y0, 0, 0, 0, 0}};
    const int32_t target = texture->targetIndex;
    if (compressed && (level > 0 || layer > 0 || zOffset > 0)) {
        // A level, slice or layer of a compressed texture is reached through
        // the subresource it starts at, in blocks of that level.
        const TextureImage* image = GetTextureImage(texture, 0, level);
        if (image == nullptr) return 0;
        SetSurfaceStateField(run.destinationState, 2, 0, 14,
                             static_cast<uint32_t>(std::max(image->blockWidth, 1) - 1));
        SetSurfaceStateField(run.destinationState, 2, 16, 14,
                             static_cast<uint32_t>(std::max(image->blockHeight, 1) - 1));
        const int32_t index = target == kTargetIndexCube ? zOffset : layer + zOffset;
        if (!RetargetSurfaceToTextureLevel(texture, level, index, run.destinationState,
                                           &corners[0][0])) {
            return 0;
        }
    } else if (target == kTargetIndexCube) {
        // A cube map's face is drawn through a 2D-array view at the face.
        SetTextureRenderTarget(run.destinationState, static_cast<uint32_t>(level), true,
                               static_cast<uint32_t>(zOffset));
    } else if (layer > 0 || zOffset > 0) {
        // Other layered kinds select the layer as an array element; 3D and
        // cube-map-array textures are viewed as 2D arrays.
        if (target == kTargetIndex3D || target == kTargetIndexCubeArray) {
            SetSurfaceStateField(run.destinationState, 0, 29, 3, kSurfaceType2DState);
            SetSurfaceStateField(run.destinationState, 0, 28, 1, 1);
        }
        SetSurfaceStateField(run.destinationState, 4, 18, 11,
                             static_cast<uint32_t>(layer + zOffset));
    }
    std::memcpy(run.corners, corners, sizeof(corners));
    run.kernel = 8;
    run.filter = GL_NEAREST;
    return RunInternalKernel(context, run);
}

namespace {

// The targets whose levels are drawn on the GPU: 2D, rectangle, cube-map
// (any face), 1D-array and 2D-array textures.
bool IsGpuMipmapTarget(const TextureObject* texture, int face) {
    const int32_t target = texture->targetIndex;
    const bool array = target == kTargetIndex1DArray || target == kTargetIndex2DArray;
    const bool cube = target == kTargetIndexCube;
    if (target != kTargetIndex2D && target != kTargetIndexRectangle && !array && !cube)
        return false;
    return face >= 0 && face < 6 && (cube || face == 0);
}

}  // namespace

int GenerateMipmapsOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                         int32_t count) {
    return DrawMipmapChainOnGpu(context, texture, face, base, count);
}

int DrawMipmapChainOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                         int32_t count) {
    if (!IsGpuMipmapTarget(texture, face)) return 0;
    const int32_t target = texture->targetIndex;
    const bool array = target == kTargetIndex1DArray || target == kTargetIndex2DArray;
    const bool cube = target == kTargetIndexCube;
    const TextureSurface* storage = GetTextureStorage(texture);
    OsBuffer* buffer = storage != nullptr ? storage->buffer : nullptr;
    const TextureImage* baseImage = GetTextureImage(texture, face, base);
    // The base level must live in the storage: levels kept in system memory
    // are generated there.
    if (buffer == nullptr || buffer->layout == nullptr || baseImage == nullptr ||
        baseImage->format == nullptr || baseImage->format->compressedFormat != 0 ||
        baseImage->currentImage != &baseImage->gpuImage ||
        EnsureTextureSurfaceState(context, texture) == 0) {
        return 0;
    }
    uint32_t state[8];
    std::memcpy(state, texture->hwPrimaryState, sizeof(state));
    uint32_t off[4] = {0, 0, 0, 0};  // alpha, red, green, blue
    if (!DepthMipmapView(baseImage->format, state, off)) return 0;
    OsBuffer* aux = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    const int32_t layers = array ? std::max(texture->storageDepth, 1) : 1;
    for (int32_t layer = 0; layer < layers; ++layer) {
        for (int level = base + 1; level < base + count && level < 16; ++level) {
            InternalKernelRun run{};
            run.source = buffer;
            run.destination = buffer;
            run.sourceAux = aux;
            run.destinationAux = aux;
            std::memcpy(run.sourceState, state, sizeof(state));
            std::memcpy(run.destinationState, state, sizeof(state));
            // Sample level - 1, render into level.
            SetSurfaceStateField(run.sourceState, 5, 4, 4, static_cast<uint32_t>(level - 1));
            SetSurfaceStateField(run.destinationState, 5, 0, 4, static_cast<uint32_t>(level));
            float r = 0;
            run.kernel = 0;
            if (cube) {
                // The face is sampled by direction from a cube view of all
                // six faces and drawn into a 2D-array view at the face.
                run.kernel = 5;
                SetSurfaceStateField(run.sourceState, 0, 29, 3, 3);
                SetSurfaceStateField(run.sourceState, 0, 0, 6, 0x3F);
                SetTextureRenderTarget(run.destinationState, static_cast<uint32_t>(level), true,
                                       static_cast<uint32_t>(face));
            } else if (array) {
                run.kernel = 3;
                r = static_cast<float>(layer);
                const auto extent = static_cast<uint32_t>(layers - 1);
                SetSurfaceStateField(run.sourceState, 0, 28, 1, 1);
                SetSurfaceStateField(run.sourceState, 3, 21, 11, extent);
                SetSurfaceStateField(run.destinationState, 4, 18, 11, static_cast<uint32_t>(layer));
                SetSurfaceStateField(run.destinationState, 3, 21, 11, extent);
            }
            const auto w = static_cast<float>(std::max(texture->storageWidth >> level, 1));
            const auto h = static_cast<float>(std::max(texture->storageHeight >> level, 1));
            const InternalRectVertices corners = {
                {w, h, 1, 1, r, 1}, {0, h, 0, 1, r, 1}, {0, 0, 0, 0, r, 1}};
            std::memcpy(run.corners, corners, sizeof(corners));
            if (cube) {
                RemapCubeFaceCoordinates(
                    run.corners, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
            }
            std::memcpy(run.options, off, sizeof(off));
            run.filter = GL_LINEAR;
            if (RunInternalKernel(context, run) == 0) return 0;
        }
    }
    return 1;
}

namespace {

// The working layout of compressed mipmap generation: four float channels,
// wide enough for signed and sRGB-decoded values.
constexpr int32_t kMipWorkingToken = 338;
// Opaque DXT1, stored in the one-bit-alpha block format: sampled with
// alpha forced to 1.
constexpr int32_t kOpaqueDxt1Token = 394;

// The texel rows of one level of a mapped single-layer surface.
bool MappedLevel(const OsBuffer* buffer, uint32_t level, uint32_t* offset, uint32_t* pitch) {
    SubresourceOffsetRequest request{};
    request.mode = 2;
    request.mipLevel = level;
    request.cubeFace = 7;
    if (SurfaceLayout::GetSubresourceOffset(buffer->layout, &request) != 0) return false;
    *offset = request.byteOffset;
    *pitch = request.pitch;
    return true;
}

}  // namespace

int GenerateCompressedMipmapsOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                                   int32_t count) {
    if (!IsGpuMipmapTarget(texture, face) || count < 2 || base < 0 ||
        base + count > kTextureMaxLevels) {
        return 0;
    }
    const int32_t target = texture->targetIndex;
    const bool array = target == kTargetIndex1DArray || target == kTargetIndex2DArray;
    const bool cube = target == kTargetIndexCube;
    const TextureImage* baseImage = GetTextureImage(texture, face, base);
    const SurfaceFormatDescriptor* format = baseImage != nullptr ? baseImage->format : nullptr;
    // The levels are encoded back by the upload's converters, which compress
    // the formats the staging chain takes.
    if (format == nullptr || format->compressedFormat == 0 ||
        !CanStageCompressedFormat(baseImage->internalFormat)) {
        return 0;
    }
    const uint32_t kept =
        HeldCompressedMipLevels(texture, face, base, count, texture->faces[face].staleLevels);
    if (!PrepareCompressedMipLevels(context, texture, face, count, base)) return 0;
    // The base level is sampled from the storage.
    const TextureSurface* storage = GetTextureStorage(texture);
    OsBuffer* buffer = storage != nullptr ? storage->buffer : nullptr;
    baseImage = GetTextureImage(texture, face, base);
    if (buffer == nullptr || buffer->layout == nullptr || baseImage == nullptr ||
        baseImage->currentImage != &baseImage->gpuImage ||
        EnsureTextureSurfaceState(context, texture) == 0) {
        return 0;
    }
    const SurfaceFormatDescriptor* working = StorageFormatOfToken(kMipWorkingToken);
    if (working == nullptr) return 0;
    // Temporary level k holds texture level base + 1 + k.
    const int32_t W = std::max(texture->storageWidth, 1);
    const int32_t H = std::max(texture->storageHeight, 1);
    auto* temporary = new TextureSurface();  // no-throw: null without memory
    int status = 0;
    if (temporary == nullptr ||
        !AllocateSurfaceResource(temporary, context, kSurfaceOrdinary, kSurfaceKind2D,
                                 kUsageTexture, std::max(W >> (base + 1), 1),
                                 std::max(H >> (base + 1), 1), 1, 1, 1, count - 1, 1,
                                 static_cast<int32_t>(StorageTexelBytes(working) * 8),
                                 StorageFormatCode(working), true, working, &status) ||
        temporary->buffer == nullptr || temporary->buffer->layout == nullptr) {
        if (temporary != nullptr) DestroyTextureStorage(context->device.device, temporary);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    OsBuffer* scratch = temporary->buffer;
    const auto workingFormat = static_cast<uint32_t>(working->hwFormatLinear);
    // sRGB levels are filtered as linear colour and encoded again before
    // they are compressed.
    const bool srgb = format->hwFormat != format->hwFormatLinear;
    OsBuffer* aux = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    const int32_t first = cube ? face : 0;
    const int32_t layers = array ? std::max(texture->storageDepth, 1) : 1;
    const uint32_t temporaryLevels = static_cast<uint32_t>(count - 1);
    int result = 1;
    for (int32_t layer = first; layer < first + layers && result != 0; ++layer) {
        for (int32_t k = 0; k + 1 < count; ++k) {
            const int level = base + 1 + k;
            InternalKernelRun run{};
            run.destination = scratch;
            std::memcpy(run.destinationState, InternalSurfaceStateTemplate(0), 32);
            BuildSourceSurfaceState(nullptr, nullptr, scratch, scratch->layout, kSurfaceType2DState,
                                    workingFormat, false, run.destinationState);
            SetSurfaceStateField(run.destinationState, 5, 0, 4, static_cast<uint32_t>(k));
            SetSurfaceStateField(run.destinationState, 5, 4, 4, static_cast<uint32_t>(k));
            if (k == 0) {
                // The base level of the layer or face, viewed as a 2D surface.
                run.source = buffer;
                run.sourceAux = aux;
                std::memcpy(run.sourceState, texture->hwPrimaryState, sizeof(run.sourceState));
                SetSurfaceStateField(run.sourceState, 0, 29, 3, kSurfaceType2DState);
                SetSurfaceStateField(run.sourceState, 0, 28, 1, 0);
                SetSurfaceStateField(run.sourceState, 0, 0, 6, 0);
                if (srgb)
                    SetSurfaceStateField(run.sourceState, 0, 18, 10,
                                         static_cast<uint32_t>(format->hwFormat));
                SetSurfaceStateField(run.sourceState, 3, 21, 11, 0);
                SetSurfaceStateField(run.sourceState, 4, 18, 11, static_cast<uint32_t>(layer));
                SetSurfaceStateField(run.sourceState, 5, 4, 4, static_cast<uint32_t>(base));
            } else {
                run.source = scratch;
                std::memcpy(run.sourceState, InternalSurfaceStateTemplate(0), 32);
                BuildSourceSurfaceState(nullptr, nullptr, scratch, scratch->layout,
                                        kSurfaceType2DState, workingFormat, false, run.sourceState);
                SetSurfaceStateField(run.sourceState, 5, 0, 4, temporaryLevels - 1);
                SetSurfaceStateField(run.sourceState, 5, 4, 4, static_cast<uint32_t>(k - 1));
            }
            const auto w = static_cast<float>(std::max(W >> level, 1));
            const auto h = static_cast<float>(std::max(H >> level, 1));
            const InternalRectVertices corners = {
                {w, h, 1, 1, 0, 1}, {0, h, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
            std::memcpy(run.corners, corners, sizeof(corners));
            run.kernel = format->formatToken == kOpaqueDxt1Token ? 18 : 0;
            run.filter = GL_LINEAR;
            if (RunInternalKernel(context, run) == 0) {
                result = 0;
                break;
            }
        }
        if (result == 0) break;
        // Each level is read back as float RGBA and compressed into the
        // layer's level by the upload.
        ContextResourceAccess access(context);
        auto* mapped = static_cast<uint8_t*>(temporary->Map(&access, kMapRead | kMapWrite));
        if (mapped == nullptr) {
            result = 0;
            break;
        }
        for (int32_t k = 0; k + 1 < count; ++k) {
            const int level = base + 1 + k;
            if ((kept >> level & 1u) != 0) continue;
            const int32_t w = std::max(W >> level, 1);
            const int32_t h = std::max(H >> level, 1);
            uint32_t offset = 0, pitch = 0;
            if (!MappedLevel(scratch, static_cast<uint32_t>(k), &offset, &pitch) ||
                pitch % 16 != 0) {
                result = 0;
                break;
            }
            uint8_t* rows = mapped + offset;
            if (srgb) {
                for (int32_t y = 0; y < h; ++y) {
                    auto* texel = reinterpret_cast<float*>(rows + size_t(y) * pitch);
                    for (int32_t x = 0; x < w; ++x, texel += 4) {
                        for (int c = 0; c < 3; ++c)
                            texel[c] = static_cast<float>(
                                pixel_convert::EncodeSrgb(std::clamp(texel[c], 0.0f, 1.0f)));
                    }
                }
            }
            PixelStoreState store{};
            store.alignment = 1;
            store.rowLength = static_cast<int32_t>(pitch / 16);
            if (UploadTextureImage(context, texture, face, level, array ? layer : -1, 0, 0, 0, w, h,
                                   1, kFormatRgba, kTypeFloat, &store, rows) == 0) {
                result = 0;
                break;
            }
        }
        temporary->Unmap();
    }
    DestroyTextureStorage(context->device.device, temporary);
    return result;
}

int CopyTextureLevel(GLContext* context, TextureObject* texture, int level, int32_t width,
                     int32_t height, TextureSurface* source, TextureSurface* destination,
                     const uint32_t sourceState[8], const uint32_t destinationState[8]) {
    OsBuffer* from = source != nullptr ? source->buffer : nullptr;
    OsBuffer* to = destination != nullptr ? destination->buffer : nullptr;
    const SurfaceFormatDescriptor* format = texture->format;
    if (from == nullptr || to == nullptr || from->layout == nullptr || to->layout == nullptr ||
        format == nullptr || format->compressedFormat != 0 || level < 0 || level > 15 ||
        width <= 0 || height <= 0) {
        return 0;
    }
    InternalKernelRun run{};
    run.source = from;
    run.destination = to;
    OsBuffer* aux = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    run.sourceAux = aux;
    run.destinationAux = aux;
    std::memcpy(run.sourceState, sourceState, sizeof(run.sourceState));
    std::memcpy(run.destinationState, destinationState, sizeof(run.destinationState));
    // Both 2D, with their resources' cache control and the level; the
    // source is read in the destination's format.
    const std::pair<uint32_t*, const OsBuffer*> sides[] = {{run.sourceState, from},
                                                           {run.destinationState, to}};
    for (const auto& [state, buffer] : sides) {
        SetSurfaceStateField(state, 0, 29, 3, 1);
        SetSurfaceStateField(state, 5, 16, 3,
                             buffer->cachePolicy > 0 ? uint32_t(buffer->cachePolicy) & 7 : 0);
        SetSurfaceStateField(state, 5, 0, 4, static_cast<uint32_t>(level));
    }
    SetSurfaceStateField(run.sourceState, 0, 18, 10, (run.destinationState[0] >> 18) & 0x3FF);
    // Depth data goes through the colour view of its element size.
    if (format->depthBits > 0) {
        if (!DepthCopyViews(&run, source->bitsPerElement, destination->bitsPerElement)) return 0;
    }
    // The rectangle in texels; the fetch reads the level given last.
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const auto q = static_cast<float>(level);
    const InternalRectVertices corners = {
        {w, h, w, h, 0, q}, {0, h, 0, h, 0, q}, {0, 0, 0, 0, 0, q}};
    std::memcpy(run.corners, corners, sizeof(corners));
    run.kernel = 8;
    run.filter = GL_NEAREST;
    return RunInternalKernel(context, run) != 0 ? 1 : 0;
}

int CopyTextureSubresource(GLContext* context, TextureObject* texture, TextureSurface* source,
                           TextureSurface* destination, int32_t width, int32_t height,
                           uint32_t sourceOffset, uint32_t sourceX, uint32_t sourceY,
                           uint32_t destinationOffset, uint32_t destinationX,
                           uint32_t destinationY) {
    const int32_t target = texture->targetIndex;
    if ((target < 0 || target > kTargetIndexCube) && target != kTargetIndex1DArray &&
        target != kTargetIndex2DArray) {
        return 0;
    }
    OsBuffer* from = source != nullptr ? source->buffer : nullptr;
    OsBuffer* to = destination != nullptr ? destination->buffer : nullptr;
    if (GetTextureStorage(texture) == nullptr || from == nullptr || to == nullptr ||
        from->layout == nullptr || to->layout == nullptr || width <= 0 || height <= 0 ||
        EnsureTextureSurfaceState(context, texture) == 0) {
        return 0;
    }
    // The states are patched from the texture's own: it is built again
    // before the next draw samples it.
    context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    texture->surfaceStateBuilt = 0;
    const uint32_t bytesPerTexel = StorageTexelBytes(texture->format);
    InternalKernelRun run{};
    run.source = from;
    run.destination = to;
    const std::pair<uint32_t*, const OsBuffer*> sides[] = {{run.sourceState, from},
                                                           {run.destinationState, to}};
    for (const auto& [state, buffer] : sides) {
        std::memcpy(state, texture->hwPrimaryState, sizeof(run.sourceState));
        SetSurfaceStateField(state, 0, 29, 3, kSurfaceType2DState);
        SetSurfaceStateField(state, 0, 0, 6, 0);
        // The texture's auxiliary surface describes neither copy.
        SetSurfaceStateAuxFields(nullptr, reinterpret_cast<uint8_t*>(state));
        // Each surface is read with its own pitch and tiling: the one-level
        // storage a growth replaces may be laid out narrower than the chain.
        SetSurfaceStateField(state, 0, 14, 1, ResourceIsTiled(buffer->layout));
        SetSurfaceStateField(state, 0, 13, 1, ResourceIsYTiled(buffer->layout));
        SetSurfaceStateField(state, 3, 0, 18,
                             std::max(SurfaceLayout::GetPitch(buffer->layout), 1u) - 1);
        SetSurfaceStateField(state, 5, 4, 4, 0);
        SetSurfaceStateField(
            state, 5, 16, 3,
            buffer->cachePolicy > 0 ? static_cast<uint32_t>(buffer->cachePolicy) & 7 : 0);
    }
    // The rectangle in texels. The destination starts at its X and Y
    // offsets from its tile-aligned base (a remainder inside the offsets'
    // units moves the rectangle). The source view starts at its
    // tile-aligned base, widened by its offsets, and is sampled at the
    // subresource in coordinates normalized to that view.
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    InternalRectVertices corners = {{w, h, 0, 0, 0, 1}, {0, h, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1}};
    RetargetSurfaceToSubresource(run.destinationState, destinationOffset, destinationX,
                                 destinationY, bytesPerTexel, &corners[0][0]);
    RetargetSurfaceToSubresource(run.sourceState, sourceOffset, 0, 0, bytesPerTexel, nullptr);
    const uint32_t x0 = bytesPerTexel != 0 ? sourceX / bytesPerTexel : 0;
    const uint32_t viewWidth = (run.sourceState[2] & 0x3FFF) + 1 + x0;
    const uint32_t viewHeight = ((run.sourceState[2] >> 16) & 0x3FFF) + 1 + sourceY;
    if (viewWidth > 0x4000 || viewHeight > 0x4000) return 0;
    SetSurfaceStateField(run.sourceState, 2, 0, 14, viewWidth - 1);
    SetSurfaceStateField(run.sourceState, 2, 16, 14, viewHeight - 1);
    const float s0 = static_cast<float>(x0) / static_cast<float>(viewWidth);
    const float t0 = static_cast<float>(sourceY) / static_cast<float>(viewHeight);
    const float s1 = (static_cast<float>(x0) + w) / static_cast<float>(viewWidth);
    const float t1 = (static_cast<float>(sourceY) + h) / static_cast<float>(viewHeight);
    const float texels[3][2] = {{s1, t1}, {s0, t1}, {s0, t0}};
    for (int v = 0; v < 3; ++v) {
        corners[v][2] = texels[v][0];
        corners[v][3] = texels[v][1];
    }
    std::memcpy(run.corners, corners, sizeof(corners));
    run.kernel = 0;
    run.filter = GL_NEAREST;
    return RunInternalKernel(context, run) != 0 ? 1 : 0;
}
