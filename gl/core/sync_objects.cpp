#include "gl/draw/immediate_vertex_store.h"
#include "gl/core/sync_objects.h"

#include <cstring>

#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "hw/batch_buffer.h"
#include "hw/hw_draw.h"
#include "os/allocation.h"
#include "os/os_device.h"
#include "os/os_fence.h"

namespace {

constexpr int kSourceApi = 0;
constexpr int kTypePerformance = 4;
constexpr int kSeverityLow = 2;
constexpr uint32_t kFlushDifferentContextId = 6;

void DestroySync(SyncObject* sync) {
    if (sync->fence != nullptr) {
        OsDevice::ReleaseFence(sync->creator != nullptr ? sync->creator->device.device : nullptr,
                               sync->fence);
    }
    FreeMemory(sync->label);
    FreeMemory(sync);
}

// Drops one reference; the last one destroys the object. Namespace lock held.
void DropReference(SyncObject* sync) {
    if (--sync->references <= 0) DestroySync(sync);
}

void ReleaseFromNamespace(GLContext*, void* object) {
    DropReference(static_cast<SyncObject*>(object));
}

char** SyncLabelSlot(void* object) {
    return &static_cast<SyncObject*>(object)->label;
}

constexpr ObjectNamespaceKind kSyncNamespaceKind = {ReleaseFromNamespace, SyncLabelSlot};

uint32_t NameOf(GLsync sync) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sync));
}

// Draws what immediate mode still holds and forgets the concatenation key.
void FlushPendingVertices(GLContext* context) {
    FlushPendingDraws(context);
}

void CallDrawableFlushHook(GLContext*) {}

// Holds the sync namespace's lock (the DriverLock) for a scope.
class NamespaceLock : public RecursiveLockGuard {
  public:
    explicit NamespaceLock(ObjectNamespace* ns) : RecursiveLockGuard(ns->lock) {}
};

// The object of a name with one more reference, or null.
SyncObject* TakeObject(ObjectNamespace* ns, uint32_t name) {
    auto* sync = static_cast<SyncObject*>(ObjectNamespace::Lookup(ns, name));
    if (sync != nullptr) ++sync->references;
    return sync;
}

void ReturnObject(ObjectNamespace* ns, SyncObject* sync) {
    NamespaceLock lock(ns);
    DropReference(sync);
}

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateBeginEnd) != 0;
}

}  // namespace

void* CreateSyncObject(ObjectKindDescriptor* descriptor, GLContext* context, uint32_t name) {
    auto* sync = static_cast<SyncObject*>(AllocateMemoryNoThrow(sizeof(SyncObject), kNoThrow));
    if (sync == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    *sync = SyncObject{};
    sync->name = name;
    sync->descriptor = descriptor;
    sync->references = 1;
    sync->creator = context;
    sync->fence = OsDevice::CreateFence(context->device.device, context->device.commandBuffer);
    // One no-op word makes the next flush submit this batch even when
    // nothing else was recorded.
    const uint32_t noop = 0;
    BatchBuffer::Emit(&context->device.batch, &noop, 1);
    return sync;
}

void DestroySyncObject(GLContext*, void* object) {
    DestroySync(static_cast<SyncObject*>(object));
}

const ObjectNamespaceKind& SyncNamespaceKind() {
    return kSyncNamespaceKind;
}

void FlushContext(GLContext* context, int mode) {
    FlushPendingVertices(context);
    FlushBatch(context, mode);
    if (mode == 1 || mode == 3) WaitForLastBatch(context);
    if (mode == 0 || mode == 1 || mode == 3 || mode == 4) CallDrawableFlushHook(context);
}

namespace gl {

GLsync glFenceSync(GLenum condition, GLbitfield flags) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    if (condition != GL_SYNC_GPU_COMMANDS_COMPLETE) {
        RecordGLError(context, GL_INVALID_ENUM);
        return nullptr;
    }
    if (flags != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    ObjectNamespace* ns = context->syncs;
    if (ns == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    NamespaceLock lock(ns);
    const uint32_t name = ObjectNamespace::GenNames(ns, 1);
    if (name == 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    if (!ObjectNamespace::InsertNew(ns, context, GetSyncKind(), name)) return nullptr;
    return reinterpret_cast<GLsync>(static_cast<uintptr_t>(name));
}

GLenum glClientWaitSync(GLsync handle, GLbitfield flags, GLuint64 timeout) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || context->syncs == nullptr) return GL_WAIT_FAILED;
    ObjectNamespace* ns = context->syncs;
    const uint32_t name = NameOf(handle);
    SyncObject* sync = nullptr;
    {
        NamespaceLock lock(ns);
        if (!ObjectNamespace::IsGenerated(ns, name) ||
            (flags != 0 && flags != GL_SYNC_FLUSH_COMMANDS_BIT)) {
            RecordGLError(context, GL_INVALID_VALUE);
            return GL_WAIT_FAILED;
        }
        sync = TakeObject(ns, name);
    }
    if (sync == nullptr) return GL_WAIT_FAILED;

    if (context->debugOutput.enabled != 0 && flags == GL_SYNC_FLUSH_COMMANDS_BIT &&
        sync->creator != context) {
        const char* label = nullptr;
        {
            NamespaceLock lock(ns);
            label = ObjectNamespace::GetLabel(ns, name);
        }
        InsertDebugMessageV(&context->debugOutput, context, kSourceApi, kTypePerformance,
                            kFlushDifferentContextId, kSeverityLow,
                            "ClientWait flush in different gc for sync object %d, \"%s\" will be "
                            "ineffective.",
                            static_cast<int>(name), label != nullptr ? label : "");
    }
    OsDevice* device = context->device.device;
    const uint64_t poll = 0;
    GLenum result =
        OsDevice::ClientWaitFence(device, sync->fence, context->device.commandBuffer, &poll);
    if (result != GL_ALREADY_SIGNALED) {
        if (flags == GL_SYNC_FLUSH_COMMANDS_BIT) glFlush();
        if (timeout != 0) {
            const uint64_t wait = timeout;
            result = OsDevice::ClientWaitFence(device, sync->fence, context->device.commandBuffer,
                                               &wait);
        }
    }
    ReturnObject(ns, sync);
    return result;
}

void glWaitSync(GLsync handle, GLbitfield flags, GLuint64 timeout) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || context->syncs == nullptr) return;
    ObjectNamespace* ns = context->syncs;
    const uint32_t name = NameOf(handle);
    SyncObject* sync = nullptr;
    {
        NamespaceLock lock(ns);
        if (!ObjectNamespace::IsGenerated(ns, name) || flags != 0 ||
            timeout != GL_TIMEOUT_IGNORED || (sync = TakeObject(ns, name)) == nullptr) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    OsDevice::ServerWaitFence(context->device.device, sync->fence);
    ReturnObject(ns, sync);
}

void glGetSynciv(GLsync handle, GLenum pname, GLsizei bufSize, GLsizei* length, GLint* values) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || context->syncs == nullptr) return;
    ObjectNamespace* ns = context->syncs;
    SyncObject* sync = nullptr;
    {
        NamespaceLock lock(ns);
        sync = TakeObject(ns, NameOf(handle));
    }
    if (sync == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    GLint value = 0;
    switch (pname) {
        case GL_OBJECT_TYPE:
            value = GL_SYNC_FENCE;
            break;
        case GL_SYNC_CONDITION:
            value = GL_SYNC_GPU_COMMANDS_COMPLETE;
            break;
        case GL_SYNC_STATUS: {
            const uint64_t poll = 0;
            value = OsDevice::ClientWaitFence(context->device.device, sync->fence,
                                              context->device.commandBuffer,
                                              &poll) == GL_ALREADY_SIGNALED
                        ? GL_SIGNALED
                        : GL_UNSIGNALED;
            break;
        }
        case GL_SYNC_FLAGS:
            value = 0;
            break;
        default:
            ReturnObject(ns, sync);
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    ReturnObject(ns, sync);
    if (bufSize <= 0) {
        if (length != nullptr) *length = 0;
        return;
    }
    values[0] = value;
    if (length != nullptr) *length = 1;
}

GLboolean glIsSync(GLsync handle) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || context->syncs == nullptr) return GL_FALSE;
    const uint32_t name = NameOf(handle);
    if (name == 0) return GL_FALSE;
    NamespaceLock lock(context->syncs);
    // A generated name counts even when its object could not be made.
    return ObjectNamespace::IsGenerated(context->syncs, name) ? GL_TRUE : GL_FALSE;
}

void glDeleteSync(GLsync handle) {
    GLContext* context = GetCurrentContext();
    const uint32_t name = NameOf(handle);
    if (context == nullptr || name == 0 || context->syncs == nullptr) return;
    NamespaceLock lock(context->syncs);
    if (!ObjectNamespace::IsGenerated(context->syncs, name)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ObjectNamespace::DeleteNames(context->syncs, context, name, 1);
}

void glFlush() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    FlushPendingVertices(context);
    FlushBatch(context, 4);
    CallDrawableFlushHook(context);
}

void glFinish() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    FlushPendingVertices(context);
    FlushBatch(context, 1);
    WaitForLastBatch(context);
    CallDrawableFlushHook(context);
}

}  // namespace gl
