// The buffer binding points of a transform feedback object and what buffer
// deletion does to them.
#include "gl/core/buffer_object.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/transform_feedback_object.h"

namespace {

constexpr uint32_t kGenericFeedbackBinding = 4;

void DropBuffer(GLContext* context, TransformFeedbackBinding& binding) {
    if (binding.buffer == nullptr) return;
    ReleaseBufferReference(context, binding.buffer);
    binding.buffer = nullptr;
    binding.programmedStamp = 0;
}

GLenum BindBuffer(TransformFeedbackObject* object, GLContext* context, uint32_t index,
                  uint32_t name) {
    DriverLockGuard lock;
    // A name the generic binding refuses changes no binding point.
    if (BufferNameRefused(context, name)) return GL_INVALID_OPERATION;
    BindBufferToTarget(context, kGenericFeedbackBinding, name);
    BufferObject* found = nullptr;
    if (name != 0 && context->buffers != nullptr) {
        found = static_cast<BufferObject*>(ObjectNamespace::Lookup(context->buffers, name));
        if (found != nullptr) AddBufferReference(found);
    }
    TransformFeedbackBinding& binding = object->bindings[index];
    binding.bufferName = name;
    DropBuffer(context, binding);
    binding.buffer = found;
    return 0;
}

}  // namespace

GLenum TransformFeedbackObject::BindBufferRange(TransformFeedbackObject* object, GLContext* context,
                                                uint32_t index, uint32_t name, int64_t offset,
                                                int64_t size) {
    // A negative offset would place captured vertices before the buffer.
    if (size % 4 != 0 || offset % 4 != 0 || offset < 0) return GL_INVALID_VALUE;
    const TransformFeedbackObject* current = context->boundTransformFeedback;
    if (current != nullptr && current->state != kXfbInactive) return GL_INVALID_OPERATION;
    if (index > 3) return GL_INVALID_VALUE;
    const GLenum error = BindBuffer(object, context, index, name);
    if (error != 0) return error;
    TransformFeedbackBinding& binding = object->bindings[index];
    binding.offset = name != 0 ? offset : 0;
    binding.size = name != 0 ? size : 0;
    return 0;
}

GLenum TransformFeedbackObject::BindBufferBase(TransformFeedbackObject* object, GLContext* context,
                                               uint32_t index, uint32_t name) {
    if (object->state != kXfbInactive) return GL_INVALID_OPERATION;
    if (index > 3) return GL_INVALID_VALUE;
    const GLenum error = BindBuffer(object, context, index, name);
    if (error != 0) return error;
    object->bindings[index].offset = 0;
    object->bindings[index].size = 0;
    return 0;
}

bool TransformFeedbackObject::DeferBufferDelete(TransformFeedbackObject* object, uint32_t name) {
    if (object->state == kXfbInactive || name == 0) return false;
    bool marked = false;
    for (TransformFeedbackBinding& binding : object->bindings) {
        if (binding.bufferName != name) continue;
        binding.deletePending = 1;
        marked = true;
    }
    return marked;
}

void TransformFeedbackObject::OnBufferDeleted(TransformFeedbackObject* object, GLContext* context,
                                              uint32_t name) {
    const bool exists =
        context->buffers != nullptr && ObjectNamespace::Lookup(context->buffers, name) != nullptr;
    for (TransformFeedbackBinding& binding : object->bindings) {
        if (binding.bufferName != name) continue;
        binding.bufferName = 0;
        if (!exists || binding.buffer == nullptr) continue;
        DropBuffer(context, binding);
        if (binding.capturedBuffer == nullptr) {
            binding.offset = 0;
            binding.size = 0;
            binding.deletePending = 0;
            binding.programmedStamp = 0;
        }
    }
}
