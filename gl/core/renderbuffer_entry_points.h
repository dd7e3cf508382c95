// The renderbuffer entry points and their bodies shared by the core, EXT
// and OES forms.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

void GenRenderbuffersImpl(GLContext* context, GLsizei n, GLuint* names, bool coreFlag);
void BindRenderbufferEntry(GLContext* context, GLenum target, GLuint name, bool coreFlag);
void BindRenderbuffer(GLContext* context, GLenum target, GLuint name, bool coreFlag);
void DeleteRenderbuffersImpl(GLContext* context, GLsizei n, const GLuint* names, bool coreFlag);
GLboolean IsRenderbufferName(GLContext* context, GLuint name, bool coreFlag);
void GetRenderbufferParameterImpl(GLContext* context, GLenum target, GLenum pname, GLint* params);

namespace gl {
void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
void glGenRenderbuffersEXT(GLsizei n, GLuint* renderbuffers);
void glBindRenderbuffer(GLenum target, GLuint renderbuffer);
void glBindRenderbufferEXT(GLenum target, GLuint renderbuffer);
void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
void glDeleteRenderbuffersEXT(GLsizei n, const GLuint* renderbuffers);
GLboolean glIsRenderbuffer(GLuint renderbuffer);
GLboolean glIsRenderbufferEXT(GLuint renderbuffer);
void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
void glRenderbufferStorageEXT(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
void glRenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internalformat,
                                      GLsizei width, GLsizei height);
void glRenderbufferStorageMultisampleEXT(GLenum target, GLsizei samples, GLenum internalformat,
                                         GLsizei width, GLsizei height);
void glGetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params);
}  // namespace gl
