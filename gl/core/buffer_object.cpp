#include "gl/core/buffer_object.h"

#include <new>

#include "gl/core/buffer_context_state.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "os/allocation.h"

uint32_t BufferTargetToIndex(GLenum target) {
    switch (target) {
        case GL_ARRAY_BUFFER:
            return kArrayBufferIndex;
        case GL_ELEMENT_ARRAY_BUFFER:
            return kElementArrayBufferIndex;
        case GL_PIXEL_PACK_BUFFER:
            return kPixelPackBufferIndex;
        case GL_PIXEL_UNPACK_BUFFER:
            return kPixelUnpackBufferIndex;
        case GL_TRANSFORM_FEEDBACK_BUFFER:
            return kTransformFeedbackBufferIndex;
        case GL_COPY_READ_BUFFER:
            return kCopyReadBufferIndex;
        case GL_COPY_WRITE_BUFFER:
            return kCopyWriteBufferIndex;
        case GL_UNIFORM_BUFFER:
            return kUniformBufferIndex;
        case GL_TEXTURE_BUFFER:
            return kTextureBufferIndex;
        case GL_DRAW_INDIRECT_BUFFER:
            return kDrawIndirectBufferIndex;
        case GL_ATOMIC_COUNTER_BUFFER:
            return kAtomicCounterBufferIndex;
        case GL_SHADER_STORAGE_BUFFER:
            return kShaderStorageBufferIndex;
        case GL_DISPATCH_INDIRECT_BUFFER:
            return kDispatchIndirectBufferIndex;
        default:
            return kNoBufferTarget;
    }
}

bool IsCpuBufferTarget(uint32_t index) {
    return index == kPixelPackBufferIndex || index == kPixelUnpackBufferIndex ||
           index == kCopyReadBufferIndex || index == kCopyWriteBufferIndex;
}

GLenum DefaultBufferAccess(const GLContext* context) {
    return context->request.es != 0 ? GL_WRITE_ONLY : GL_READ_WRITE;
}

BufferObject* NewBufferObject(GLContext* context, uint32_t name, ObjectKindDescriptor* descriptor) {
    void* memory = AllocateMemoryNoThrow(sizeof(BufferObject), kNoThrow);
    if (memory == nullptr) {
        if (context != nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* object = new (memory) BufferObject{};
    object->name = name;
    object->descriptor = descriptor;
    object->references = 1;
    object->usage = GL_STATIC_DRAW;
    object->access = context != nullptr ? DefaultBufferAccess(context) : GL_READ_WRITE;
    return object;
}

void DestroyBufferObject(GLContext* context, BufferObject* object) {
    if (object == nullptr) return;
    BufferStore::Release(context, &object->store);
    FreeAlignedShadow(object->shadow);
    object->shadow = nullptr;
    object->cpuData = nullptr;
    for (DirtyRangeRecord* record : object->store.rangeLists) {
        if (record == nullptr) continue;
        record->~DirtyRangeRecord();
        FreeMemory(record);
    }
    FreeMemory(object->label);
    object->~BufferObject();
    FreeMemory(object);
}

void AddBufferReference(BufferObject* object) {
    if (object != nullptr) ++object->references;
}

void ReleaseBufferReference(GLContext* context, BufferObject* object) {
    if (object == nullptr) return;
    if (object->references-- == 1) FreeBufferObject(context, object);
}

namespace {
void ReleaseNamespaceReference(GLContext* context, void* object) {
    ReleaseBufferReference(context, static_cast<BufferObject*>(object));
}
char** BufferLabelSlot(void* object) {
    return &static_cast<BufferObject*>(object)->label;
}
constexpr ObjectNamespaceKind kBufferNamespaceKind = {ReleaseNamespaceReference, BufferLabelSlot};
}  // namespace

const ObjectNamespaceKind& BufferNamespaceKind() {
    return kBufferNamespaceKind;
}

BufferObject* BoundBuffer(GLContext* context, uint32_t index) {
    BufferContextState& state = context->bufferState;
    if (index == kElementArrayBufferIndex) {
        BufferObject* object = state.currentVertexArray != nullptr
                                   ? state.currentVertexArray->elementBuffer
                                   : nullptr;
        return object != nullptr ? object : state.nullBuffer;
    }
    if (index >= kBufferTargetCount) return state.nullBuffer;
    return state.bindings[index] != nullptr ? state.bindings[index] : state.nullBuffer;
}

bool BufferNameRefused(GLContext* context, uint32_t name) {
    ObjectNamespace* ns = context->buffers;
    const ContextRequest& request = context->request;
    return name != 0 && ns != nullptr &&
           (request.core32OrLater != 0 || request.forwardCompatible30OrLater != 0) &&
           ObjectNamespace::Lookup(ns, name) == nullptr && !ObjectNamespace::IsGenerated(ns, name);
}

void BindBufferToTarget(GLContext* context, uint32_t index, uint32_t name) {
    BufferContextState& state = context->bufferState;
    if (index >= kBufferTargetCount || (context->request.es1 != 0 && index != kArrayBufferIndex &&
                                        index != kElementArrayBufferIndex)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    ObjectNamespace* ns = context->buffers;
    DriverLockGuard lock;
    BufferObject* object = state.nullBuffer;
    if (name != 0) {
        if (ns == nullptr) return;
        if (BufferNameRefused(context, name)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        object = static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, name));
        if (object == nullptr) {
            if (!ObjectNamespace::InsertNew(ns, context, GetBufferKind(), name)) return;
            object = static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, name));
            if (object == nullptr) return;
        }
        AddBufferReference(object);
    }
    BufferObject** slot = &state.bindings[index];
    if (index == kElementArrayBufferIndex) {
        if (state.currentVertexArray == nullptr) {
            if (object != state.nullBuffer) ReleaseBufferReference(context, object);
            return;
        }
        slot = &state.currentVertexArray->elementBuffer;
    }
    BufferObject* previous = *slot;
    *slot = object;
    if (previous != nullptr && previous != state.nullBuffer) {
        ReleaseBufferReference(context, previous);
    }
}
