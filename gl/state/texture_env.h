// Texture units: the active unit, the target index of every texture target,
// the texture environments and texture coordinate generation.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// The binding index of a texture target (0 1D ... 11 cube-map array), or -1
// with GL_INVALID_ENUM recorded for a target the context does not offer.
int32_t TextureTargetToIndex(GLContext* context, GLenum target);
// Active unit 0, the environment of units 0-15 and the generation state of
// units 0-7.
void InitTextureUnitState(GLContext* context);

namespace gl {
void glActiveTexture(GLenum texture);
void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params);
void glTexEnvf(GLenum target, GLenum pname, GLfloat param);
void glTexEnviv(GLenum target, GLenum pname, const GLint* params);
void glTexEnvi(GLenum target, GLenum pname, GLint param);
void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params);
void glTexEnvx(GLenum target, GLenum pname, GLfixed param);
void glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params);
void glTexGendv(GLenum coord, GLenum pname, const GLdouble* params);
void glTexGeniv(GLenum coord, GLenum pname, const GLint* params);
void glTexGenxv(GLenum coord, GLenum pname, const GLfixed* params);
void glTexGenf(GLenum coord, GLenum pname, GLfloat param);
void glTexGend(GLenum coord, GLenum pname, GLdouble param);
void glTexGeni(GLenum coord, GLenum pname, GLint param);
void glTexGenx(GLenum coord, GLenum pname, GLfixed param);
}  // namespace gl
