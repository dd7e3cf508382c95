// Argument checks of the colour-table entry points (the table format lookup
// is FindColorTableFormat of the surface formats).
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// Texture-target indexes of the colour-table targets.
inline constexpr int32_t kColorTableProxy1D = 12;
inline constexpr int32_t kColorTableProxy2D = 13;

// 0 or the error. The target becomes its index (GL_TEXTURE_1D 0,
// GL_TEXTURE_2D 1, the proxies 12 and 13 with *proxy set), format and type
// become the pixel format and type indexes.
GLenum ValidateColorTableArgs(GLContext* context, int32_t* target, GLsizei width,
                              int32_t* format, int32_t* type, bool* proxy);
// The same for sub-tables: non-proxy targets, start and count not negative.
GLenum ValidateColorSubTableArgs(GLContext* context, int32_t* target, GLsizei start,
                                 GLsizei count, int32_t* format, int32_t* type);
