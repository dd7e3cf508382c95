// Transform feedback objects: the buffers that captured vertices go to.
#pragma once

#include <GL/gl.h>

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
    int64_t writeOffsets[kTransformFeedbackBufferCount];
    uint32_t strides[kTransformFeedbackBufferCount];  // bytes per captured vertex
    uint8_t cpuOffsetTracking;                        // write offsets are advanced on the CPU
    uint8_t reserved[231];

    // Drops the object's buffer references and its label; the caller frees
    // the record.
    static void Destroy(TransformFeedbackObject* object);
    // With CPU offset tracking: each bound buffer's write offset advances by
    // the vertices the draw writes, clamped to the end of its bound range.
    static void AdvanceWriteOffsets(TransformFeedbackObject* object, GLenum mode, int32_t count,
                                    int32_t instanceCount);
};

// Vertices a draw of count vertices writes when decomposed into separate
// primitives.
int64_t TransformFeedbackVertices(GLenum mode, int64_t count);
static_assert(sizeof(TransformFeedbackObject) == 408);

// Reference count 1, no buffers, every primitive mode allowed.
void InitTransformFeedbackObject(TransformFeedbackObject* object, GLContext* context,
                                 uint32_t name);
