// The GL entry points of the pixel store, transfer, map and zoom state.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/pixel/pixel_state.h"

struct GLContext;

// Checks a map enum and size and replaces the map's entries by `size`
// uninitialised ones; sets *integerMap for I_TO_I and S_TO_S. Null, the
// error recorded, on failure (an allocation failure leaves the map empty).
PixelMap* AllocatePixelMap(GLContext* context, GLenum map, GLsizei size, bool* integerMap);

// Half-away-from-zero rounding of the float forms; NaN and values outside
// int32 give INT32_MIN, as the state queries answer them.
int32_t RoundPixelParameter(float value);

// Context set-up and tear-down of the pixel state (store, transfer, maps,
// pipeline and tables); an allocation failure is recorded as
// GL_OUT_OF_MEMORY.
void InitPixelState(GLContext* context);
void ReleasePixelState(GLContext* context);

// The entry point of a pixel state command by GL name, or null.
void (*FindPixelStateEntryPoint(const char* name))();

namespace gl {
void glPixelStorei(GLenum pname, GLint param);
void glPixelStoref(GLenum pname, GLfloat param);
void glPixelTransferi(GLenum pname, GLint param);
void glPixelTransferf(GLenum pname, GLfloat param);
void glPixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values);
void glPixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values);
void glPixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values);
void glPixelZoom(GLfloat xfactor, GLfloat yfactor);
}  // namespace gl
