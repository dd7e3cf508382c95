// The vertex array pointer entry points, the array enables, the client
// active texture unit, array locking, divisors and the restart index.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct GLContext;
struct VertexAttributeArray;

// Binds the current GL_ARRAY_BUFFER binding into a record (reference counts
// change under the DriverLock) and recomputes the fetch mask.
void AttachArrayBuffer(GLContext* context, VertexAttributeArray* record, uint32_t slotBit);
// The generic pointer step shared by glVertexAttrib*Pointer; false after
// recording an error.
bool SetGenericAttributePointer(GLContext* context, GLuint index, GLint size, GLenum type,
                                GLboolean normalized, GLsizei stride, const void* pointer,
                                bool integer, bool wide);

namespace gl {
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glNormalPointer(GLenum type, GLsizei stride, const void* pointer);
void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glSecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glFogCoordPointer(GLenum type, GLsizei stride, const void* pointer);
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glEdgeFlagPointer(GLsizei stride, const void* pointer);
void glIndexPointer(GLenum type, GLsizei stride, const void* pointer);
void glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer);
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                           GLsizei stride, const void* pointer);
void glVertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                            const void* pointer);
void glVertexAttribLPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                            const void* pointer);
void glEnableClientState(GLenum array);
void glDisableClientState(GLenum array);
void glEnableVertexAttribArray(GLuint index);
void glDisableVertexAttribArray(GLuint index);
void glClientActiveTexture(GLenum texture);
void glLockArraysEXT(GLint first, GLsizei count);
void glUnlockArraysEXT();
void glVertexAttribDivisor(GLuint index, GLuint divisor);
void glPrimitiveRestartIndex(GLuint index);
void glInterleavedArrays(GLenum format, GLsizei stride, const void* pointer);
}  // namespace gl
