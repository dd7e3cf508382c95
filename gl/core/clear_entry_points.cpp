#include "gl/core/clear_entry_points.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/query/conditional_render.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/clear_color.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"

namespace {

constexpr uint32_t kColorBit = GL_COLOR_BUFFER_BIT;      // 0x4000
constexpr uint32_t kDepthBit = GL_DEPTH_BUFFER_BIT;      // 0x100
constexpr uint32_t kStencilBit = GL_STENCIL_BUFFER_BIT;  // 0x400
constexpr uint32_t kAccumBit = GL_ACCUM_BUFFER_BIT;      // 0x200
constexpr int kFlushBeforeAccumClear = 5;
constexpr int kAllDrawBuffers = 8;
constexpr uint32_t kAccumulationPixelBytes = 8;

bool DrawIsWindowSystem(const GLContext* context) {
    return context->drawFramebuffer != nullptr && context->drawFramebuffer == context->drawHolder;
}

// Steps every clear starts with; false when the clear is skipped silently.
bool ClearPreamble(GLContext* context) {
    if (IsEnabled(context->glState, kEnableRasterizerDiscard)) return false;
    // The window-system buffers changed since the context last looked.
    if (DrawIsWindowSystem(context) &&
        (context->drawHolder->changeStamp & kStampCountMask) != context->revalidationStamp) {
        context->stateWord |= kStateFramebufferBindingChanged;
    }
    return true;
}

bool AllAttachmentsAllocated(const Framebuffer* framebuffer) {
    return framebuffer->allocationStatus == nullptr ||
           framebuffer->allocationStatus->allAllocated != 0;
}

// The clear of glClearBuffer* after the buffer checks: false when nothing
// is left to clear. `rect` receives the rectangle.
bool PrepareBufferClear(GLContext* context, uint32_t* mask, ClearRectangle* rect) {
    if (!ConditionalRenderAllows(context)) return false;
    AdjustClearMask(context, mask);
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr || !AllAttachmentsAllocated(framebuffer)) return false;
    *rect = GetClearRectangle(context);
    return !rect->Empty();
}

// The depth and stencil clear of glClearBuffer*: clears what of `bits` is
// left after the preparation.
void ClearBufferDepthStencil(GLContext* context, uint32_t bits, double depth, int32_t stencil) {
    uint32_t mask = bits;
    ClearRectangle rect{};
    if (!PrepareBufferClear(context, &mask, &rect) || (mask & bits) == 0) return;
    // As for glClear: the aspect not cleared must be current in the buffers
    // the clear writes.
    if ((context->stateWord & kDirtyDepthStencilSync) != 0) SyncDepthStencilViews(context);
    ClearDepthStencilBuffers(context, mask & bits, rect.x0, rect.y0, rect.x1 - rect.x0,
                             rect.y1 - rect.y0, depth, stencil);
}

// Common start of glClearBufferiv, uiv and fv: false when the call ends.
// `single` is the entry point's other buffer besides GL_COLOR, whose
// drawbuffer must be 0 (GL_STENCIL, GL_DEPTH, or GL_NONE for none). A buffer
// the entry point does not take is GL_INVALID_ENUM whatever the drawbuffer:
// the drawbuffer limits hold only for a buffer that is taken.
bool BufferClearChecks(GLContext* context, GLenum buffer, GLint drawbuffer, GLenum single,
                       uint32_t singleSlotMask, uint32_t* slotMask) {
    if (!ClearPreamble(context)) return false;
    if (buffer != GL_COLOR && (single == GL_NONE || buffer != single)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    if (static_cast<uint32_t>(drawbuffer) > 7 || (buffer == single && drawbuffer != 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    *slotMask = buffer == single ? singleSlotMask : DrawBufferAttachmentMask(context, drawbuffer);
    if ((context->stateWord & kDirtyDrawFramebuffer) != 0 &&
        ValidateDrawFramebufferForClear(context, *slotMask) != 0) {
        return false;
    }
    return FramebufferStandardPrologue(context);
}

void ClearColorBuffer(GLContext* context, uint32_t slotMask, const void* value) {
    uint32_t mask = kColorBit;
    ClearRectangle rect{};
    if (!PrepareBufferClear(context, &mask, &rect) || (mask & kColorBit) == 0) return;
    uint32_t color[4];
    std::memcpy(color, value, sizeof(color));
    ClearColorBuffers(context, mask, rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0,
                      slotMask, color);
}

// The accumulation buffer lives in system memory: the CPU fills the
// rectangle (clipped to the buffer) with the four 16-bit clear values.
void ClearAccumulationAttachment(GLContext* context, FramebufferAttachment* attachment,
                                 const Framebuffer* framebuffer, int32_t x, int32_t y,
                                 int32_t width, int32_t height) {
    RenderSurface* surface = attachment->surface;
    const SurfaceFormatDescriptor* format = surface != nullptr ? surface->GetFormat() : nullptr;
    if (format == nullptr || format->bitsPerTexel != 8 * kAccumulationPixelBytes) return;
    uint64_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const auto channel =
            static_cast<uint16_t>(AccumulationClearValue(context->glState.depth.clearAccum[i]));
        value |= uint64_t{channel} << (16 * i);
    }
    const int32_t in[4] = {x, y, x + width, y + height};
    int32_t clipped[4] = {};
    if (ClipRectToSurface(attachment->width, attachment->height, in, clipped) == 2) return;
    auto* mutableFramebuffer = const_cast<Framebuffer*>(framebuffer);
    if (surface->Map(context->drawHolder, mutableFramebuffer) != 0) return;
    // Rows must hold the clipped rectangle's pixels.
    if (attachment->mappedLayerAddress != 0 &&
        int64_t{attachment->pitch} >= int64_t{kAccumulationPixelBytes} * clipped[2]) {
        FillSurfaceRect(reinterpret_cast<uint8_t*>(attachment->mappedLayerAddress),
                        static_cast<uint64_t>(attachment->pitch), kAccumulationPixelBytes, value,
                        static_cast<uint32_t>(clipped[0]), static_cast<uint32_t>(clipped[1]),
                        static_cast<uint32_t>(clipped[2] - clipped[0]),
                        static_cast<uint32_t>(clipped[3] - clipped[1]));
    }
    surface->Unmap(context, context->drawHolder, mutableFramebuffer, 0);
}

}  // namespace

int16_t AccumulationClearValue(float value) {
    if (value < -1.0f) return -32767;
    if (!(value < 1.0f)) return 32767;  // also NaN
    return static_cast<int16_t>(std::nearbyint(value * 32767.0f));
}

void AdjustClearMask(GLContext* context, uint32_t* mask) {
    if ((context->stateWord & kStateFramebufferBindingChanged) != 0) {
        RefreshWindowFramebuffer(context);
    }
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) {
        *mask = 0;
        return;
    }
    const ContextGLState& state = context->glState;
    const FramebufferFormat& format = framebuffer->format;
    if (format.hasDepth == 0 || state.depth.writeMask == 0) *mask &= ~kDepthBit;
    if (state.colorMask.anyChannelWritten == 0) *mask &= ~kColorBit;
    // The front face of the record set the stencil test uses.
    const int face = IsEnabled(state, kEnableStencilTwoSide) ? kStencilActiveFront : kStencilFront;
    const auto stencilWrite = static_cast<uint32_t>(state.stencil.faces[face].writeMask);
    if (format.hasStencil == 0 || (stencilWrite & StencilBitMask(framebuffer)) == 0) {
        *mask &= ~kStencilBit;
    }
    if (format.hasAccum == 0) *mask &= ~kAccumBit;
}

ClearRectangle GetClearRectangle(GLContext* context) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return {0, 0, 0, 0};
    const int64_t width = std::max<int64_t>(framebuffer->width, 0);
    const int64_t height = std::max<int64_t>(framebuffer->height, 0);
    int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
    if ((context->glState.enables.scissorEnables & 1u) != 0) {
        const GLint* box = context->glState.scissors[0];
        x0 = std::clamp<int64_t>(box[0], 0, width);
        y0 = std::clamp<int64_t>(box[1], 0, height);
        x1 = std::clamp<int64_t>(int64_t{box[0]} + box[2], 0, width);
        y1 = std::clamp<int64_t>(int64_t{box[1]} + box[3], 0, height);
    }
    if (Framebuffer::IsYInverted(framebuffer, context) && y0 < y1) {
        const int64_t top = height - y1;
        y1 = height - y0;
        y0 = top;
    }
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
            static_cast<int32_t>(y1)};
}

void ExecuteClear(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                  int32_t height) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return;
    const ContextGLState& state = context->glState;
    if ((mask & kColorBit) != 0 && !GetBoolSetting(Setting::ZIV_disableClearColor)) {
        uint32_t color[4];
        std::memcpy(color, state.blend.clearColor, sizeof(color));
        ClearColorBuffers(context, mask, x, y, width, height,
                          DrawBufferAttachmentMask(context, kAllDrawBuffers), color);
    }
    if ((mask & (kDepthBit | kStencilBit)) != 0) {
        const int32_t stencil = static_cast<int32_t>(
            static_cast<uint32_t>(state.stencil.clearStencil) & StencilBitMask(framebuffer));
        ClearDepthStencilBuffers(context, mask & (kDepthBit | kStencilBit), x, y, width, height,
                                 state.depth.clearDepth, stencil);
    }
    if ((mask & kAccumBit) != 0) {
        FlushBatch(context, kFlushBeforeAccumClear);
        FramebufferAttachment* accumulation = framebuffer->attachments[kAccumulationSlot];
        if (accumulation == nullptr || accumulation->slotBit == 0) return;
        ClearAccumulationAttachment(context, accumulation, framebuffer, x, y, width, height);
    }
}

namespace gl {

void glClear(GLbitfield mask) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !ClearPreamble(context)) return;
    if ((context->stateWord & (kDirtyDrawFramebuffer | kDirtyDepthStencilSync)) != 0) {
        // Depth and stencil textures are brought into their separate buffers
        // first, as for a draw: a clear of one of them keeps the other.
        ValidateFramebufferForUse(context, GL_DRAW_FRAMEBUFFER, true);
        if (context->validation.pipelineFlushPending == 1) {
            HwContext::FlushPipelineCaches(&context->device.hw, context);
            context->validation.pipelineFlushPending = 0;
        }
    }
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return;
    if (framebuffer->complete == 0) {
        RecordGLError(context, DrawIsWindowSystem(context) ? GL_OUT_OF_MEMORY
                                                           : GL_INVALID_FRAMEBUFFER_OPERATION);
        return;
    }
    if (!FramebufferStandardPrologue(context)) return;
    uint32_t allowed = kColorBit | kDepthBit | kStencilBit;
    if (context->request.es == 0) allowed |= kAccumBit;
    if ((mask & ~allowed) != 0 ||
        ((mask & kAccumBit) != 0 && context->request.deprecatedRemoved != 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    uint32_t clearMask = mask;
    AdjustClearMask(context, &clearMask);
    framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr || !AllAttachmentsAllocated(framebuffer)) return;
    const ClearRectangle rect = GetClearRectangle(context);
    if (rect.Empty() || context->glState.renderMode != GL_RENDER) return;
    if (!ConditionalRenderAllows(context)) return;
    ExecuteClear(context, clearMask, rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
}

void glClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* value) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    uint32_t slotMask = 0;
    if (!BufferClearChecks(context, buffer, drawbuffer, GL_STENCIL, kStencilSlotBit, &slotMask)) {
        return;
    }
    if (buffer == GL_COLOR) {
        ClearColorBuffer(context, slotMask, value);
    } else {
        ClearBufferDepthStencil(context, kStencilBit, 0.0, value[0]);
    }
}

void glClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* value) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    uint32_t slotMask = 0;
    // GL_COLOR is the only buffer: no drawbuffer is singled out.
    if (!BufferClearChecks(context, buffer, drawbuffer, GL_NONE, 0, &slotMask)) return;
    ClearColorBuffer(context, slotMask, value);
}

void glClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* value) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    uint32_t slotMask = 0;
    if (!BufferClearChecks(context, buffer, drawbuffer, GL_DEPTH, kDepthSlotBit, &slotMask)) {
        return;
    }
    if (buffer == GL_COLOR) {
        ClearColorBuffer(context, slotMask, value);
    } else {
        ClearBufferDepthStencil(context, kDepthBit, value[0], 0);
    }
}

void glClearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !ClearPreamble(context)) return;
    if (buffer != GL_DEPTH_STENCIL) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (drawbuffer != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if ((context->stateWord & kDirtyDrawFramebuffer) != 0 &&
        ValidateDrawFramebufferForClear(context, kDepthSlotBit | kStencilSlotBit) != 0) {
        return;
    }
    if (!FramebufferStandardPrologue(context)) return;
    ClearBufferDepthStencil(context, kDepthBit | kStencilBit, depth, stencil);
}

}  // namespace gl
