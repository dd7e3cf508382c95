// The framebuffer entry points and their bodies shared by the core, EXT and
// OES forms.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct GLContext;

// The prologue of state-changing framebuffer, clear and blit entry points:
// refused (GL_INVALID_OPERATION recorded, false) inside glBegin/glEnd.
bool FramebufferStandardPrologue(GLContext* context);

void GenFramebuffersImpl(GLContext* context, GLsizei n, GLuint* names);
void BindFramebufferEntry(GLContext* context, GLenum target, GLuint name, bool coreFlag);
// Binds without the entry checks; looks up or creates the new framebuffer
// before the old one is let go, so nothing changes when creation fails.
void BindFramebuffer(GLContext* context, GLenum target, GLuint name, bool coreFlag);
void DeleteFramebuffersImpl(GLContext* context, GLsizei n, const GLuint* names);
GLboolean IsFramebufferName(GLContext* context, GLuint name);
// Drops the context's draw and read framebuffer bindings, with the reference
// each binding of a user framebuffer holds (context destruction).
void ReleaseFramebufferBindings(GLContext* context);

namespace gl {
void glGenFramebuffers(GLsizei n, GLuint* framebuffers);
void glBindFramebuffer(GLenum target, GLuint framebuffer);
void glBindFramebufferEXT(GLenum target, GLuint framebuffer);
void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers);
GLboolean glIsFramebuffer(GLuint framebuffer);
GLenum glCheckFramebufferStatus(GLenum target);
void glFramebufferTexture1D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level);
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level);
void glFramebufferTexture3D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level, GLint zoffset);
void glFramebufferTextureLayer(GLenum target, GLenum attachment, GLuint texture, GLint level,
                               GLint layer);
void glFramebufferTexture(GLenum target, GLenum attachment, GLuint texture, GLint level);
void glFramebufferTextureFaceARB(GLenum target, GLenum attachment, GLuint texture, GLint level,
                                 GLenum face);
void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                               GLuint renderbuffer);
void glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname,
                                           GLint* params);
void glFramebufferParameteri(GLenum target, GLenum pname, GLint param);
void glGetFramebufferParameteriv(GLenum target, GLenum pname, GLint* params);
void glInvalidateFramebuffer(GLenum target, GLsizei numAttachments, const GLenum* attachments);
void glInvalidateSubFramebuffer(GLenum target, GLsizei numAttachments, const GLenum* attachments,
                                GLint x, GLint y, GLsizei width, GLsizei height);
void glDiscardFramebufferEXT(GLenum target, GLsizei numAttachments, const GLenum* attachments);
void glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                       GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);
}  // namespace gl
