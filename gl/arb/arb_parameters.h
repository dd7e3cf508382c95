// Environment and local parameters of ARB programs: the setters and the GL
// entry points of the single, plural and named forms.
#pragma once

#include <GL/gl.h>

#include <cstdint>

class ArbProgram;
struct GLContext;

// State-change bits the setters raise in the word of their kind.
inline constexpr uint32_t kArbEnvParameterGroup = 0x1;
inline constexpr uint32_t kArbLocalParameterGroup = 0x2;

// Stores environment parameter `index` of `kind`; GL_INVALID_VALUE at or
// past the kind's limit. A store that changes a component (a NaN always
// does) raises the kind's state-change bit and program dirty flag.
void SetProgramEnvParameter(GLContext* context, uint32_t kind, uint32_t index, float x, float y,
                            float z, float w);
// The same for local parameter `index` of `program`.
void SetProgramLocalParameter(GLContext* context, ArbProgram* program, uint32_t kind,
                              uint32_t index, float x, float y, float z, float w);
// The environment parameters of `kind` (vertex 300, fragment 256 vectors).
const float (*ArbEnvParameters(const GLContext* context, uint32_t kind))[4];

namespace gl {
void glProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                GLfloat w);
void glProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat* params);
void glProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z,
                                GLdouble w);
void glProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble* params);
void glProgramEnvParameters4fvEXT(GLenum target, GLuint index, GLsizei count,
                                  const GLfloat* params);
void glProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                  GLfloat w);
void glProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat* params);
void glProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z,
                                  GLdouble w);
void glProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble* params);
void glProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count,
                                    const GLfloat* params);
void glNamedProgramLocalParameter4fvEXT(GLuint program, GLenum target, GLuint index,
                                        const GLfloat* params);
void glNamedProgramLocalParameters4fvEXT(GLuint program, GLenum target, GLuint index, GLsizei count,
                                         const GLfloat* params);
}  // namespace gl
