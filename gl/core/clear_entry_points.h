// glClear and glClearBuffer*: reduce the clear to the buffers that exist and
// are writable, compute the clear rectangle and hand the work to the
// hardware layer.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// Half-open: x0 <= x < x1, y0 <= y < y1.
struct ClearRectangle {
    int32_t x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// Drops the mask bits that cannot be cleared.
void AdjustClearMask(GLContext* context, uint32_t* mask);
// The scissored (or whole) draw framebuffer, rows mirrored on an inverted
// framebuffer; computed in 64 bits and clamped to the framebuffer.
ClearRectangle GetClearRectangle(GLContext* context);
void ExecuteClear(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                  int32_t height);
// An accumulation clear value as the signed 16-bit value stored.
int16_t AccumulationClearValue(float value);

namespace gl {
void glClear(GLbitfield mask);
void glClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* value);
void glClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* value);
void glClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* value);
void glClearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil);
}  // namespace gl
