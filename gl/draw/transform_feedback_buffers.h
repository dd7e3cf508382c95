// The buffer bindings of a transform feedback object.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct BufferObject;
struct GLContext;
struct TransformFeedbackObject;

// 0 or the GL error for the caller to record.
GLenum TransformFeedbackBindBufferRange(TransformFeedbackObject* object, GLContext* context,
                                        uint32_t index, uint32_t name, int64_t offset,
                                        int64_t size);
GLenum TransformFeedbackBindBufferBase(TransformFeedbackObject* object, GLContext* context,
                                       uint32_t index, uint32_t name);
// Every binding that holds the name drops its reference and is cleared.
void TransformFeedbackRemoveBuffer(TransformFeedbackObject* object, GLContext* context,
                                   uint32_t name);
// While active, marks the bindings that hold the name for deletion; true when
// one did.
bool TransformFeedbackMarkBufferForDeletion(TransformFeedbackObject* object, uint32_t name);
