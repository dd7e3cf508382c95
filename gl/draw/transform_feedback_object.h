// Transform feedback objects: the buffers that captured vertices go to.
#pragma once

#include <cstdint>

struct GLContext;

inline constexpr int kTransformFeedbackBufferCount = 4;

struct TransformFeedbackObject {
    GLContext* context;
    uint32_t name;
    int32_t references;
    uint32_t primitiveMask;  // primitive modes a draw may use while capturing
    uint8_t active;
    uint8_t paused;
    char* label;
    void* buffers[kTransformFeedbackBufferCount];
    int64_t offsets[kTransformFeedbackBufferCount];
    int64_t sizes[kTransformFeedbackBufferCount];
    uint8_t reserved[280];

    // Drops the object's buffer references and its label; the caller frees
    // the record.
    static void Destroy(TransformFeedbackObject* object);
};
static_assert(sizeof(TransformFeedbackObject) == 408);

// Reference count 1, no buffers, every primitive mode allowed.
void InitTransformFeedbackObject(TransformFeedbackObject* object, GLContext* context,
                                 uint32_t name);
