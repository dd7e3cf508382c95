// The GL entry points that create, fill, read, map, copy, bind and delete
// buffer objects.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct BufferObject;
struct GLContext;

// The object's CPU copy of its data, brought up to date from the GPU store
// first when that is stale; null when it has none.
void* BufferObjectCpuData(GLContext* context, BufferObject* object);
// After the CPU wrote into that copy: the GPU store and the bindings see it.
void NoteBufferObjectWritten(GLContext* context, BufferObject* object);

namespace gl {
GLboolean glIsBuffer(GLuint buffer);
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
void glGetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data);
void* glMapBuffer(GLenum target, GLenum access);
GLboolean glUnmapBuffer(GLenum target);
void glGetBufferPointerv(GLenum target, GLenum pname, void** params);
void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access);
void glFlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length);
void glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset,
                         GLintptr writeOffset, GLsizeiptr size);
void glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                       GLsizeiptr size);
void glBindBufferOffsetEXT(GLenum target, GLuint index, GLuint buffer, GLintptr offset);
void glBindBufferBase(GLenum target, GLuint index, GLuint buffer);
void glGenBuffers(GLsizei n, GLuint* buffers);
void glBindBuffer(GLenum target, GLuint buffer);
void glDeleteBuffers(GLsizei n, const GLuint* buffers);
}  // namespace gl

// The shared step of glBindBufferRange and glBindBufferOffsetEXT.
void BindBufferRangeCore(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                         GLsizeiptr size);
