// The framebuffer blit: argument and framebuffer checks, then the copy from
// the read framebuffer to the draw framebuffer.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// Records the error of a refused blit and returns; mask 0 and empty
// rectangles do nothing.
void ExecuteBlitFramebuffer(GLContext* context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1,
                            GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                            GLenum filter, int flag);
