// GL sync objects, glFlush, glFinish and the internal context flush.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct GLContext;
struct ObjectNamespaceKind;
struct OsFenceHandle;
class ObjectKindDescriptor;

struct SyncObject {
    OsFenceHandle* fence;  // null when no fence could be made
    void* reserved;
    uint32_t name;
    ObjectKindDescriptor* descriptor;
    int32_t references;  // the namespace's one, plus one per running wait or query
    char* label;
    GLContext* creator;
};

// The sync descriptor's Create (a new object holding a fence of the
// context's command buffer; null with GL_OUT_OF_MEMORY recorded) and Destroy.
void* CreateSyncObject(ObjectKindDescriptor* descriptor, GLContext* context, uint32_t name);
void DestroySyncObject(GLContext* context, void* object);

// The release rule of the sync namespace: drops the namespace's reference.
const ObjectNamespaceKind& SyncNamespaceKind();

// Modes: 0 flush, 1 flush and wait, 2 flush only, 3 flush and wait, 4 flush.
void FlushContext(GLContext* context, int mode);

namespace gl {
GLsync glFenceSync(GLenum condition, GLbitfield flags);
GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout);
void glWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout);
void glGetSynciv(GLsync sync, GLenum pname, GLsizei bufSize, GLsizei* length, GLint* values);
GLboolean glIsSync(GLsync sync);
void glDeleteSync(GLsync sync);
void glFlush();
void glFinish();
}  // namespace gl
