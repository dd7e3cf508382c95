#include "gl/draw/transform_feedback_buffers.h"

#include "gl/core/buffer_object.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/transform_feedback_object.h"

namespace {

// Bits of the reserved words: one per binding marked for deletion.
uint8_t& DeletionMarks(TransformFeedbackObject* object) {
    return object->reserved[0];
}

GLenum Bind(TransformFeedbackObject* object, GLContext* context, uint32_t index, uint32_t name,
            int64_t offset, int64_t size) {
    BufferObject* buffer = nullptr;
    if (name != 0) {
        ObjectNamespace* ns = context->buffers;
        if (ns == nullptr) return GL_OUT_OF_MEMORY;
        DriverLockGuard lock;
        buffer = static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, name));
        if (buffer == nullptr) {
            if (!ObjectNamespace::InsertNew(ns, context, GetBufferKind(), name)) {
                return GL_OUT_OF_MEMORY;
            }
            buffer = static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, name));
            if (buffer == nullptr) return GL_OUT_OF_MEMORY;
        }
        AddBufferReference(buffer);
    }
    ReleaseBufferReference(context, static_cast<BufferObject*>(object->buffers[index]));
    object->buffers[index] = buffer;
    object->offsets[index] = name != 0 ? offset : 0;
    object->sizes[index] = name != 0 ? size : 0;
    DeletionMarks(object) &= static_cast<uint8_t>(~(1u << index));
    return 0;
}

}  // namespace

GLenum TransformFeedbackBindBufferRange(TransformFeedbackObject* object, GLContext* context,
                                        uint32_t index, uint32_t name, int64_t offset,
                                        int64_t size) {
    if (offset < 0 || offset % 4 != 0 || size % 4 != 0) return GL_INVALID_VALUE;
    if (object->active != 0) return GL_INVALID_OPERATION;
    if (index > 3) return GL_INVALID_VALUE;
    return Bind(object, context, index, name, offset, size);
}

GLenum TransformFeedbackBindBufferBase(TransformFeedbackObject* object, GLContext* context,
                                       uint32_t index, uint32_t name) {
    if (object->active != 0) return GL_INVALID_OPERATION;
    if (index > 3) return GL_INVALID_VALUE;
    return Bind(object, context, index, name, 0, 0);
}

void TransformFeedbackRemoveBuffer(TransformFeedbackObject* object, GLContext* context,
                                   uint32_t name) {
    for (int i = 0; i < kTransformFeedbackBufferCount; ++i) {
        auto* buffer = static_cast<BufferObject*>(object->buffers[i]);
        if (buffer == nullptr || buffer->name != name) continue;
        object->buffers[i] = nullptr;
        object->offsets[i] = 0;
        object->sizes[i] = 0;
        ReleaseBufferReference(context, buffer);
    }
}

bool TransformFeedbackMarkBufferForDeletion(TransformFeedbackObject* object, uint32_t name) {
    if (object->active == 0 || name == 0) return false;
    bool marked = false;
    for (int i = 0; i < kTransformFeedbackBufferCount; ++i) {
        auto* buffer = static_cast<BufferObject*>(object->buffers[i]);
        if (buffer == nullptr || buffer->name != name) continue;
        DeletionMarks(object) |= static_cast<uint8_t>(1u << i);
        marked = true;
    }
    return marked;
}
