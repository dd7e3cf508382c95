// The context's draw-buffer list: the framebuffer slots that drawing writes,
// loaded from the draw framebuffer whenever it is bound.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct FramebufferFormat;
struct GLContext;

struct DrawBufferState {
    // The active draw-buffer table.
    GLenum buffers[8];
    int32_t count;
    int32_t slots[8];           // framebuffer slot of each draw buffer, or -1
    uint32_t usedSlots;         // bit per slot
    uint8_t fromList;           // last set by glDrawBuffers (1) or glDrawBuffer (0)
    uint8_t readBufferChanged;  // since the drawable's buffer check last looked
    // The list of the window-system framebuffer, kept by the context.
    int32_t windowCount;
    GLenum windowBuffers[8];
    // The read buffer of the window-system framebuffer.
    int32_t windowReadSlot;
    GLenum windowReadMode;
};

// GL_BACK_LEFT (slot 1) for a double-buffered format, else GL_FRONT_LEFT
// (slot 0); the read buffer GL_BACK or GL_FRONT likewise.
void InitDrawBufferState(DrawBufferState* state, const FramebufferFormat* format);

// Loads the slot list from the new draw framebuffer (the window-system one
// from the context's own list), marks the draw framebuffer dirty and, when
// the number of draw buffers changed, the program stage groups.
void LoadDrawBuffersFromFramebuffer(GLContext* context);

// Turns the draw framebuffer's list into the active draw-buffer table and
// marks what depends on it.
void ResolveDrawBuffers(GLContext* context);
// Loads the hardware render-target map from the active draw-buffer table and
// refreshes the colour-mask, logic-op and blend state of the shadow for it.
void ApplyDrawBufferMapping(GLContext* context);

namespace gl {
void glDrawBuffer(GLenum mode);
void glDrawBuffers(GLsizei n, const GLenum* bufs);
void glReadBuffer(GLenum mode);
}  // namespace gl
