#include "gl/draw/transform_feedback_object.h"

#include <cstring>

#include "gl/core/buffer_object.h"
#include "os/allocation.h"

void InitTransformFeedbackObject(TransformFeedbackObject* object, GLContext* context,
                                 uint32_t name) {
    std::memset(object, 0, sizeof(*object));
    object->context = context;
    object->name = name;
    object->references = 1;
    object->primitiveMask = 0x7fff;
    object->cpuOffsetTracking = 1;
}

int64_t TransformFeedbackVertices(GLenum mode, int64_t n) {
    switch (mode) {
        case GL_POINTS:
            return n;
        case GL_LINES:
            return n / 2 * 2;
        case GL_LINE_LOOP:
            return n < 2 ? 0 : 2 * n;
        case GL_LINE_STRIP:
            return n < 2 ? 0 : 2 * n - 2;
        case GL_TRIANGLES:
            return n / 3 * 3;
        case GL_QUADS:
            return n / 4 * 6;
        case GL_QUAD_STRIP:
            return n < 4 ? 0 : n / 2 * 6 - 6;
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN:
        case GL_POLYGON:
            return n < 3 ? 0 : 3 * n - 6;
        default:
            return 0;
    }
}

void TransformFeedbackObject::AdvanceWriteOffsets(TransformFeedbackObject* object, GLenum mode,
                                                  int32_t count, int32_t instanceCount) {
    if (object->cpuOffsetTracking == 0 || count <= 0) return;
    const int64_t vertices = TransformFeedbackVertices(mode, count);
    const int64_t instances = instanceCount > 0 ? instanceCount : 1;
    for (int i = 0; i < kTransformFeedbackBufferCount; ++i) {
        const auto* buffer = static_cast<const BufferObject*>(object->buffers[i]);
        if (buffer == nullptr) continue;
        const int64_t end =
            object->sizes[i] != 0 ? object->offsets[i] + object->sizes[i] : buffer->size;
        int64_t perInstance = 0;
        int64_t advance = 0;
        const bool overflow =
            __builtin_mul_overflow(vertices, int64_t{object->strides[i]}, &perInstance) ||
            __builtin_mul_overflow(perInstance, instances, &advance);
        const int64_t room = end - object->writeOffsets[i];
        object->writeOffsets[i] =
            overflow || advance >= room ? end : object->writeOffsets[i] + advance;
    }
}

void TransformFeedbackObject::Destroy(TransformFeedbackObject* object) {
    // No buffer can be bound yet: buffer objects arrive with the buffer code.
    for (void*& buffer : object->buffers) buffer = nullptr;
    FreeMemory(object->label);
    object->label = nullptr;
}
