#include "gl/draw/transform_feedback_object.h"

#include <cstring>

#include "os/allocation.h"

void InitTransformFeedbackObject(TransformFeedbackObject* object, GLContext* context,
                                 uint32_t name) {
    std::memset(object, 0, sizeof(*object));
    object->context = context;
    object->name = name;
    object->references = 1;
    object->primitiveMask = 0x7fff;
}

void TransformFeedbackObject::Destroy(TransformFeedbackObject* object) {
    // No buffer can be bound yet: buffer objects arrive with the buffer code.
    for (void*& buffer : object->buffers) buffer = nullptr;
    FreeMemory(object->label);
    object->label = nullptr;
}
