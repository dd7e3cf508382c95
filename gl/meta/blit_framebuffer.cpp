#include "gl/meta/blit_framebuffer.h"

#include <cstdlib>

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"

namespace {

constexpr GLbitfield kBlitBits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

int32_t SampleCount(const Framebuffer* framebuffer) {
    for (const FramebufferAttachment* attachment : framebuffer->attachments) {
        if (attachment != nullptr && attachment->surface != nullptr) {
            return attachment->surface->sampleCount;
        }
    }
    return framebuffer->format.samples > 0 ? framebuffer->format.samples : 1;
}

bool SameSize(GLint a0, GLint a1, GLint b0, GLint b1) {
    return std::llabs(int64_t{a1} - a0) == std::llabs(int64_t{b1} - b0);
}

// Integer and non-integer colour buffers do not blit into each other.
bool ComponentKindsCompatible(const Framebuffer* read, int readSlot, const Framebuffer* draw) {
    const bool readInteger = (read->integerSlotMask & (1u << readSlot)) != 0;
    for (int i = 0; i < draw->drawBufferCount && i < kMaxDrawBuffers; ++i) {
        const int slot = SlotForBuffer(draw->drawBuffers[i]);
        if (slot < 0 || draw->attachments[slot] == nullptr) continue;
        if (((draw->integerSlotMask & (1u << slot)) != 0) != readInteger) return false;
    }
    return true;
}

}  // namespace

void ExecuteBlitFramebuffer(GLContext* context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1,
                            GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                            GLenum filter, int /*flag*/) {
    if (mask == 0) return;
    if ((mask & ~kBlitBits) != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (filter != GL_NEAREST && filter != GL_LINEAR) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const bool sameRects =
        SameSize(srcX0, srcX1, dstX0, dstX1) && SameSize(srcY0, srcY1, dstY0, dstY1);
    if (filter == GL_LINEAR && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (srcX0 == srcX1 || srcY0 == srcY1 || dstX0 == dstX1 || dstY0 == dstY1) return;
    const Framebuffer* read = ContextReadFramebuffer(context);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    if (read == nullptr || draw == nullptr) return;
    const int32_t readSamples = SampleCount(read);
    const int32_t drawSamples = SampleCount(draw);
    if (readSamples > 1 || drawSamples > 1) {
        const bool identical = srcX0 == dstX0 && srcY0 == dstY0 && srcX1 == dstX1 && srcY1 == dstY1;
        const bool refused = context->request.es != 0
                                 ? (drawSamples > 1 || !identical)
                                 : (!sameRects || (readSamples > 1 && drawSamples > 1 &&
                                                   readSamples != drawSamples));
        if (refused) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
    }
    if ((mask & GL_COLOR_BUFFER_BIT) != 0) {
        const int slot = read->readBufferSlot;
        if (slot < 0 || slot >= kFramebufferSlotCount || read->attachments[slot] == nullptr ||
            !ComponentKindsCompatible(read, slot, draw)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
    }
    // The copy itself runs as an internal blit of the 3D pipe; the simulated
    // device executes no commands, so nothing further is recorded here.
}
