// Transform feedback objects: the four buffer bindings that captured vertices
// go to, the Begin/Pause/Resume/End state machine, the primitive modes a
// capturing object allows, and the write offsets and vertex counts that
// glDrawTransformFeedback draws from.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct BufferObject;
struct GLContext;
class GpuResource;
class ProgramObject;
struct ProgramXfb;

inline constexpr int kTransformFeedbackBufferCount = 4;

// Object states.
inline constexpr uint32_t kXfbInactive = 0;
inline constexpr uint32_t kXfbActive = 1;
inline constexpr uint32_t kXfbPaused = 2;

// How the vertex count of the last End is available.
inline constexpr uint32_t kXfbNeverEnded = 0;
inline constexpr uint32_t kXfbCountOnGpu = 1;       // to be read from the saved offsets
inline constexpr uint32_t kXfbCountInRecords = 2;   // in drawRecords
inline constexpr uint32_t kXfbCountInRegister = 3;  // end-offset register loaded
inline constexpr uint32_t kXfbCountFromKernel = 4;  // count slots written by the GPU

// Every primitive mode but GL_PATCHES.
inline constexpr uint32_t kXfbAllModes = 0x7fff;

// Write-offset registers of the four stream-output buffers, and the register
// a draw can take its vertex count from.
inline constexpr uint32_t kRegStreamOutputWriteOffset0 = 0x5280;
inline constexpr uint32_t kRegPrimitiveEndOffset = 0x2420;
// Offset buffer: 16-byte count slot per buffer, the paused offsets, the
// sequence stamp.
inline constexpr uint32_t kXfbOffsetBufferBytes = 84;
inline constexpr uint32_t kXfbPausedArea = 64;
inline constexpr uint32_t kXfbSequenceWord = 20;
// Resource usage code of the register loads from the offset buffer.
inline constexpr uint32_t kXfbRegisterLoadUsage = 1190;
// Internal kernel that turns write offsets into vertex counts.
inline constexpr int32_t kInternalKernelTransformFeedbackCount = 75;

struct TransformFeedbackBinding {
    uint32_t bufferName;
    BufferObject* buffer;          // referenced
    BufferObject* capturedBuffer;  // referenced from Begin to End
    int64_t offset;
    int64_t writeOffset;  // next captured vertex, from the buffer start
    int64_t size;         // 0: to the end of the buffer
    uint8_t deletePending;
    uint32_t programmedStamp;  // storage stamp the stream-output state was built with
};

struct TransformFeedbackDrawRecord {
    int32_t stream;  // -1: the buffer is not captured
    uint32_t baseOffset;
    uint32_t stride;
    uint32_t vertexCount;
};

struct TransformFeedbackObject {
    uint32_t name;
    int32_t refCount;
    char* label;
    TransformFeedbackBinding bindings[kTransformFeedbackBufferCount];
    GLContext* context;
    uint32_t state;
    uint32_t countState;
    TransformFeedbackDrawRecord drawRecords[kTransformFeedbackBufferCount];
    uint32_t saveSequence;
    GpuResource* offsetBuffer;
    uint32_t* offsetBufferCpu;
    uint32_t capturedBufferCount;
    uint8_t stampsChecked;
    uint32_t primitiveMode;
    uint32_t allowedModeMask;
    uint32_t lastStageMode;
    uint8_t lastStageRestricts;
    uint8_t cpuCountable;
    uint32_t primitiveClass;
    ProgramObject* program;  // captured at Begin, not referenced

    // 0, GL_INVALID_OPERATION or GL_INVALID_ENUM.
    static GLenum Begin(TransformFeedbackObject* object, GLContext* context, GLenum mode);
    static GLenum End(TransformFeedbackObject* object, GLContext* context);
    static void Pause(TransformFeedbackObject* object, GLContext* context);
    static void Resume(TransformFeedbackObject* object, GLContext* context);

    static uint32_t ComputeAllowedModes(const TransformFeedbackObject* object);
    static void SetLastStageRestricts(TransformFeedbackObject* object, uint8_t flag);
    static void SetLastStageMode(TransformFeedbackObject* object, uint32_t mode);

    // The indexed GL_TRANSFORM_FEEDBACK_BUFFER bindings; 0 or a GL error.
    static GLenum BindBufferBase(TransformFeedbackObject* object, GLContext* context,
                                 uint32_t index, uint32_t name);
    static GLenum BindBufferRange(TransformFeedbackObject* object, GLContext* context,
                                  uint32_t index, uint32_t name, int64_t offset, int64_t size);
    // glDeleteBuffers: while capturing, the deletion of a bound buffer waits
    // for End (true: skip the name); otherwise the bindings forget it.
    static bool DeferBufferDelete(TransformFeedbackObject* object, uint32_t name);
    static void OnBufferDeleted(TransformFeedbackObject* object, GLContext* context, uint32_t name);

    // Write offsets and vertex counts.
    static void SaveWriteOffsets(TransformFeedbackObject* object, GLContext* context);
    static void LoadWriteOffsets(TransformFeedbackObject* object, GLContext* context);
    static void AdvanceWriteOffsets(TransformFeedbackObject* object, GLenum mode, int32_t count,
                                    int32_t instanceCount);
    static bool WouldOverflow(const TransformFeedbackObject* object, int32_t count);
    // 0 (never ended), 2, 3 or 4: where the draw takes its vertex count.
    static uint32_t PrepareDrawVertexCount(TransformFeedbackObject* object, GLContext* context,
                                           int32_t instanceCount);
    static uint32_t FindBufferForStream(const TransformFeedbackObject* object, uint32_t stream);
    static void ComputeVertexCountsOnGpu(TransformFeedbackObject* object, GLContext* context);
    // End's draw records and count state.
    static void RecordDrawCounts(TransformFeedbackObject* object);

    // Drops a reference; the last one destroys and frees the record.
    static void Release(TransformFeedbackObject* object);
    // Releases the buffers, the offset buffer and the label.
    static void Destroy(TransformFeedbackObject* object);
};

// Reference count 1, no buffers, every primitive mode allowed.
void InitTransformFeedbackObject(TransformFeedbackObject* object, GLContext* context,
                                 uint32_t name);

// Vertices a draw of count vertices writes when decomposed into separate
// primitives.
int64_t TransformFeedbackVertices(GLenum mode, int64_t count);

// The object that is capturing (active, not paused), or null.
TransformFeedbackObject* CapturingTransformFeedback(GLContext* context);
// The same test on the bound object (null: none), inline for the draws.
inline TransformFeedbackObject* CapturingObject(TransformFeedbackObject* bound) {
    return bound != nullptr && bound->state == kXfbActive ? bound : nullptr;
}
// The object that is active or paused, or null.
TransformFeedbackObject* OpenTransformFeedback(GLContext* context);

// The context's allowedPrimitiveMask: the bound object's, the tessellation
// state's and the current program's masks; clears the begin error.
void RecomputeContextModeMask(GLContext* context);

// The current program when it is a program object (not a pipeline), or null.
ProgramObject* CurrentProgramObject(GLContext* context);
// The program transform feedback would capture: the current program, or the
// last vertex-processing program of the bound pipeline; null when none.
ProgramObject* ActiveCaptureProgram(GLContext* context);
// The transform-feedback part of a program, or null.
ProgramXfb* CaptureProgramXfb(const ProgramObject* program);
