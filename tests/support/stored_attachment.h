// Test helper: a window-system buffer at one framebuffer slot with GPU
// storage from the current context's device and its hardware descriptions
// built, as the clears find a drawable's depth, stencil and colour buffers.
#pragma once

#include <GL/gl.h>

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/meta/attachment_storage.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"

// A complete user framebuffer record of the size, bound as the context's
// draw framebuffer.
inline void BindClearFramebuffer(GLContext* context, Framebuffer* framebuffer, int32_t width,
                                 int32_t height) {
    Framebuffer::Init(framebuffer);
    framebuffer->name = 3;
    framebuffer->width = width;
    framebuffer->height = height;
    framebuffer->complete = 1;
    framebuffer->references = 1;
    context->drawFramebuffer = framebuffer;
}

// The attachment (null when it cannot be made); storage that cannot be
// allocated leaves it without a buffer.
inline FramebufferAttachment* AttachStoredBuffer(Framebuffer* framebuffer, int slot, GLenum format,
                                                 int32_t width, int32_t height,
                                                 int32_t samples = 1) {
    if (MakeWindowSystemBuffer(framebuffer, slot, 32, FindSurfaceFormatDescriptor(format)) != 1) {
        return nullptr;
    }
    FramebufferAttachment* attachment = framebuffer->attachments[slot];
    attachment->width = width;
    attachment->height = height;
    attachment->surface->sampleCount = samples;
    const uint32_t flags = slot == kDepthSlot     ? kAllocateDepth
                           : slot == kStencilSlot ? kAllocateStencil
                                                  : kAllocateColor;
    if (AllocateWindowSurface(nullptr, framebuffer, flags, width, height, samples, attachment)) {
        FramebufferAttachment::BuildSurfaceState(attachment, 0);
    }
    return attachment;
}

// Takes the buffer out of the framebuffer and destroys it.
inline void DetachStoredBuffer(GLContext* context, Framebuffer* framebuffer, int slot) {
    FramebufferAttachment* attachment = framebuffer->attachments[slot];
    if (attachment == nullptr) return;
    framebuffer->attachments[slot] = nullptr;
    attachment->imageRef = nullptr;
    DestroyRenderbuffer(context, attachment->renderbuffer);
}
