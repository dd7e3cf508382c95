// The context's draw-buffer list: the framebuffer slots that drawing writes,
// loaded from the draw framebuffer whenever it is bound.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct FramebufferFormat;
struct GLContext;

struct DrawBufferState {
    int32_t count;
    int32_t slots[8];           // framebuffer slot of each draw buffer, or -1
    uint8_t fromList;           // last set by glDrawBuffers (1) or glDrawBuffer (0)
    uint8_t readBufferChanged;  // since the drawable's buffer check last looked
    // The list of the window-system framebuffer, kept by the context.
    int32_t windowCount;
    GLenum windowBuffers[8];
};

// GL_BACK for a double-buffered format, else GL_FRONT.
void InitDrawBufferState(DrawBufferState* state, const FramebufferFormat* format);

// Loads the slot list from the new draw framebuffer (the window-system one
// from the context's own list), marks the draw framebuffer dirty and, when
// the number of draw buffers changed, the program stage groups.
void LoadDrawBuffersFromFramebuffer(GLContext* context);
