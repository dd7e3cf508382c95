#include "hw/copy_pixels.h"

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/internal_operations.h"
#include "gl/pixel/pixel_state.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"

namespace {

// Storage classes of a surface: 0 none, 1 system memory, 2 a GPU buffer.
constexpr int kStorageGpuBuffer = 2;

int StorageClass(const RenderSurface* surface) {
    if (surface == nullptr) return 0;
    if (surface->cpuMemory != nullptr) return 1;
    return surface->GetOsBuffer() != nullptr ? kStorageGpuBuffer : 0;
}

FramebufferAttachment* SlotAttachment(const Framebuffer* framebuffer, int slot) {
    if (framebuffer == nullptr || slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    return framebuffer->attachments[slot];
}

FramebufferAttachment* ReadColorBuffer(const GLContext* context) {
    const Framebuffer* read = ContextReadFramebuffer(context);
    return read != nullptr ? SlotAttachment(read, read->readBufferSlot) : nullptr;
}

// Active draw buffer i of the draw framebuffer (null for GL_NONE).
FramebufferAttachment* DrawBuffer(const Framebuffer* draw, int i) {
    return SlotAttachment(draw, SlotForBuffer(draw->drawBuffers[i]));
}

bool SampledLikeATexture(const FramebufferAttachment* attachment) {
    const RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    return surface != nullptr && StorageClass(surface) == kStorageGpuBuffer &&
           surface->sampleCount <= 1;
}

bool ReadBufferIsDrawnTo(const GLContext* context) {
    const FramebufferAttachment* read = ReadColorBuffer(context);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    if (read == nullptr || draw == nullptr) return false;
    for (int i = 0; i < draw->drawBufferCount && i < kMaxDrawBuffers; ++i) {
        if (DrawBuffer(draw, i) == read) return true;
    }
    return false;
}

}  // namespace

int CanCopyPixelsThroughRaster(GLContext* context, GLenum type) {
    if (type != GL_COLOR) return 0;
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    if (draw == nullptr || draw->drawBufferCount < 1) return 0;
    if (const FramebufferAttachment* first = DrawBuffer(draw, 0)) {
        const RenderSurface* surface = first->surface;
        const SurfaceFormatDescriptor* format = surface != nullptr ? surface->GetFormat() : nullptr;
        if (format != nullptr && IsFloatFormat(format) &&
            context->glState.colorClamp.fragmentClamp == GL_TRUE) {
            return 0;
        }
    }
    if (!SampledLikeATexture(ReadColorBuffer(context))) return 0;
    for (int i = 0; i < draw->drawBufferCount && i < kMaxDrawBuffers; ++i) {
        if (draw->drawBuffers[i] == GL_NONE) continue;
        if (!SampledLikeATexture(DrawBuffer(draw, i))) return 0;
    }
    const uint32_t flags = context->pixelStore.transfer.transferFlags;
    if ((flags & (kTransferMapColor | kTransferColorScaleBias)) != 0) return 0;
    return 1;
}

int CopyPixelsThroughRaster(GLContext* context, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    if (ReadBufferIsDrawnTo(context)) {
        return CopyPixelsViaTemporarySurface(context, x, y, width, height);
    }
    HwContext* hw = &context->device.hw;
    HwContext::WriteFenceStamp(hw, context);
    PerPrimitiveCacheFlush(hw, context);
    return DrawPixelRectangleAtRasterPos(context, kPixelRectangleFromReadBuffer, nullptr, width,
                                         height, x, y);
}

int CopyPixelsViaTemporarySurface(GLContext* context, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
    const FramebufferAttachment* read = ReadColorBuffer(context);
    const RenderSurface* readSurface = read != nullptr ? read->surface : nullptr;
    const SurfaceFormatDescriptor* readFormat =
        readSurface != nullptr ? readSurface->GetFormat() : nullptr;
    const int32_t bits = readFormat != nullptr ? readFormat->bitsPerTexel : 0;
    FramebufferAttachment temporary{};
    if (CreateRenderSurface(&temporary, kSurfaceColor) == 0 ||
        !AllocateSurfaceResource(context, temporary.surface, width, height, bits)) {
        FramebufferAttachment::ResetSurface(&temporary);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    RenderSurface* surface = temporary.surface;
    CopyReadBufferToSurface(context, surface, x, y, width, height);
    const int drawn = DrawPixelRectangleAtRasterPos(context, kPixelRectangleFromSurface, surface,
                                                    width, height, 0, 0);
    ReleaseSurfaceResource(surface);
    FramebufferAttachment::ResetSurface(&temporary);
    return drawn;
}
