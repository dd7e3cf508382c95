#include "gl/draw/transform_feedback_object.h"

#include <cstring>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/stream_output_operations.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/hw_draw.h"
#include "os/allocation.h"
#include "os/gpu_resource.h"

namespace {

// Allowed-mode tables by Begin mode: OpenGL ES contexts, desktop contexts.
uint32_t BeginModeEntry(GLenum mode, bool es) {
    switch (mode) {
        case GL_POINTS:
            return 0x1;
        case GL_LINES:
            return es ? 0x2 : 0xe;
        case GL_TRIANGLES:
            return es ? 0x10 : 0x3f0;
        default:
            return 0;
    }
}

void RecomputeObjectMask(TransformFeedbackObject* object) {
    object->allowedModeMask = TransformFeedbackObject::ComputeAllowedModes(object);
}

// End and Pause: stream output keeps counting for running queries.
void StopCapture(GLContext* context) {
    if (StreamOutputQueriesActive(context->activeQueries)) {
        XfbStreamOutputForQueries(context);
    } else {
        XfbDisableStreamOutput(context);
    }
}

// The draws of the batch being built wrote the captured buffers: a binding
// that reads one of them on the CPU (pushed uniform-block values) first
// submits that batch.
void MarkCapturedBuffersWritten(TransformFeedbackObject* object, GLContext* context) {
    BatchBuffer& batch = context->device.batch;
    for (const TransformFeedbackBinding& binding : object->bindings) {
        const BufferObject* buffer = binding.capturedBuffer;
        const UploadBuffer* holder = buffer != nullptr ? buffer->store.uploadBuffer : nullptr;
        if (holder == nullptr || holder->resource == nullptr) continue;
        holder->resource->writeBatch = batch.batchCount + 1;
        batch.tracksWrittenResources = 1;
    }
}

// The holder's offsets go to its offset buffer and it stops being the holder.
void SaveAndReleaseHolder(GLContext* context) {
    TransformFeedbackObject* holder = context->offsetHolder;
    if (holder == nullptr) return;
    TransformFeedbackObject::SaveWriteOffsets(holder, context);
    TransformFeedbackObject::Release(holder);
    context->offsetHolder = nullptr;
}

// The last vertex-processing stage decides which draw modes the captured
// primitives allow, and whether the written vertices follow from the draws.
void ApplyLastStage(TransformFeedbackObject* object, const ProgramStageLayout& layout) {
    if (layout.hasGeometryStage != 0) {
        TransformFeedbackObject::SetLastStageRestricts(object, 1);
        object->cpuCountable = 0;
        switch (layout.geometryOutputPrimitive) {
            case GL_LINE_STRIP:
                TransformFeedbackObject::SetLastStageMode(object, 3);
                break;
            case GL_TRIANGLE_STRIP:
                TransformFeedbackObject::SetLastStageMode(object, 5);
                break;
            case GL_POINTS:
                TransformFeedbackObject::SetLastStageMode(object, 0);
                break;
            default:
                TransformFeedbackObject::SetLastStageMode(object, 0);
                TransformFeedbackObject::SetLastStageRestricts(object, 0);
                break;
        }
    } else if (layout.hasTessEvaluationStage != 0) {
        TransformFeedbackObject::SetLastStageRestricts(object, 1);
        object->cpuCountable = 0;
        if (layout.tessPointMode != 0) {
            TransformFeedbackObject::SetLastStageMode(object, 0);
        } else if (layout.tessPrimitiveKind == 0 || layout.tessPrimitiveKind == 1) {
            TransformFeedbackObject::SetLastStageMode(object, 5);
        } else if (layout.tessPrimitiveKind == 2) {
            TransformFeedbackObject::SetLastStageMode(object, 1);
        } else {
            TransformFeedbackObject::SetLastStageMode(object, 0);
            TransformFeedbackObject::SetLastStageRestricts(object, 0);
        }
    } else {
        TransformFeedbackObject::SetLastStageRestricts(object, 0);
        object->cpuCountable = 1;
        TransformFeedbackObject::SetLastStageMode(object, 0);
    }
}

}  // namespace

void InitTransformFeedbackObject(TransformFeedbackObject* object, GLContext* context,
                                 uint32_t name) {
    std::memset(static_cast<void*>(object), 0, sizeof(*object));
    object->context = context;
    object->name = name;
    object->refCount = 1;
    object->allowedModeMask = kXfbAllModes;
    object->primitiveClass = 1;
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
            return n < 2 ? 0 : n / 2 * 6 - 6;
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN:
        case GL_POLYGON:
            return n < 3 ? 0 : 3 * n - 6;
        default:
            return 0;
    }
}

TransformFeedbackObject* CapturingTransformFeedback(GLContext* context) {
    return CapturingObject(context->boundTransformFeedback);
}

TransformFeedbackObject* OpenTransformFeedback(GLContext* context) {
    TransformFeedbackObject* object = context->boundTransformFeedback;
    return object != nullptr && object->state != kXfbInactive ? object : nullptr;
}

void RecomputeContextModeMask(GLContext* context) {
    uint32_t mask = kXfbAllModes;
    if (context->boundTransformFeedback != nullptr) {
        mask &= context->boundTransformFeedback->allowedModeMask;
    }
    if (const auto* tess = static_cast<const TessellationState*>(context->tessellationState)) {
        mask &= tess->allowedModeMask;
    }
    mask &= CurrentProgramManager::AllowedDrawModes(
        static_cast<const CurrentProgramState*>(context->currentProgramState));
    context->allowedPrimitiveMask = mask;
    context->draw.beginError = 0;
    ForgetQuietDraw(context->draw);
}

ProgramObject* CurrentProgramObject(GLContext* context) {
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    if (state == nullptr) return nullptr;
    ShaderProgramObject* current = CurrentProgramManager::Current(state);
    if (current == nullptr || current->type != kProgramObjectType) return nullptr;
    return static_cast<ProgramObject*>(current);
}

ProgramObject* ActiveCaptureProgram(GLContext* context) {
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    if (state == nullptr) return nullptr;
    ShaderProgramObject* current = CurrentProgramManager::Current(state);
    if (current == nullptr || current->type != kPipelineObjectType) {
        return CurrentProgramObject(context);
    }
    // A pipeline captures the outputs of its last vertex-processing stage,
    // whose program is found by name: a deleted one captures nothing.
    const uint32_t name = static_cast<PipelineObject*>(current)->GetLastVertexStageProgramName();
    ShaderProgramObject* program = name != 0 ? ProgramNamespace::Lookup(context, name) : nullptr;
    if (program == nullptr || program->type != kProgramObjectType) return nullptr;
    return static_cast<ProgramObject*>(program);
}

ProgramXfb* CaptureProgramXfb(const ProgramObject* program) {
    return program != nullptr ? program->programXfb : nullptr;
}

uint32_t TransformFeedbackObject::ComputeAllowedModes(const TransformFeedbackObject* object) {
    if (object->state != kXfbActive) return kXfbAllModes;
    const bool es = object->context != nullptr && object->context->request.es != 0;
    const uint32_t entry = BeginModeEntry(object->primitiveMode, es);
    if (object->lastStageRestricts != 0) {
        return (entry >> object->lastStageMode & 1u) != 0 ? kXfbAllModes : 0;
    }
    return entry;
}

void TransformFeedbackObject::SetLastStageRestricts(TransformFeedbackObject* object, uint8_t flag) {
    if (object->lastStageRestricts == flag) return;
    object->lastStageRestricts = flag;
    RecomputeObjectMask(object);
}

void TransformFeedbackObject::SetLastStageMode(TransformFeedbackObject* object, uint32_t mode) {
    if (object->lastStageMode == mode) return;
    object->lastStageMode = mode;
    RecomputeObjectMask(object);
}

GLenum TransformFeedbackObject::Begin(TransformFeedbackObject* object, GLContext* context,
                                      GLenum mode) {
    if (context->feedbackCapture.active != 0) return GL_INVALID_OPERATION;
    if (object->state != kXfbInactive) return GL_INVALID_OPERATION;
    ProgramObject* program = ActiveCaptureProgram(context);
    ProgramXfb* xfb = CaptureProgramXfb(program);
    if (program == nullptr || xfb == nullptr) return GL_INVALID_OPERATION;
    const ProgramStageLayout& layout = xfb->stageLayout;
    if (layout.hasVertexStage == 0 && layout.separable == 0) return GL_INVALID_OPERATION;
    if (xfb->resolvedCount == 0) return GL_INVALID_OPERATION;
    for (int i = 0; i < kTransformFeedbackBufferCount; ++i) {
        if (xfb->bufferUsed[i] != 0 && object->bindings[i].buffer == nullptr) {
            return GL_INVALID_OPERATION;
        }
    }
    uint32_t primitiveClass = 0;
    switch (mode) {
        case GL_POINTS:
            primitiveClass = 1;
            break;
        case GL_LINES:
            primitiveClass = 2;
            break;
        case GL_TRIANGLES:
            primitiveClass = 3;
            break;
        default:
            return GL_INVALID_ENUM;
    }
    object->primitiveClass = primitiveClass;
    object->program = program;
    ++xfb->activeUseCount;
    object->stampsChecked = 0;
    if (mode != object->primitiveMode) {
        object->primitiveMode = mode;
        RecomputeObjectMask(object);
    }
    ApplyLastStage(object, layout);
    for (TransformFeedbackBinding& binding : object->bindings) {
        if (binding.buffer == nullptr) continue;
        // The write-offset registers address the buffer's GPU storage.
        if (binding.buffer->store.gpuResident == 0) {
            BufferStore::MoveToGpu(&binding.buffer->store, context);
        }
        binding.capturedBuffer = binding.buffer;
        AddBufferReference(binding.capturedBuffer);
        binding.writeOffset = binding.offset;
        ++binding.buffer->writeCount;
    }
    SaveAndReleaseHolder(context);
    LoadWriteOffsets(object, context);
    ProgramXfb::ProgramStreamOutput(xfb, context);
    XfbEnableStreamOutput(context);
    object->state = kXfbActive;
    ForgetQuietDraw(context->draw);
    RecomputeObjectMask(object);
    context->stateWord |= 0x2020000;
    RecomputeContextModeMask(context);
    return 0;
}

GLenum TransformFeedbackObject::End(TransformFeedbackObject* object, GLContext* context) {
    if (object->state == kXfbInactive) return GL_INVALID_OPERATION;
    object->state = kXfbInactive;
    ForgetQuietDraw(context->draw);
    object->allowedModeMask = kXfbAllModes;
    object->lastStageRestricts = 0;
    MarkCapturedBuffersWritten(object, context);
    ProgramXfb* xfb = CaptureProgramXfb(object->program);
    if (xfb != nullptr && xfb->activeUseCount != 0) --xfb->activeUseCount;
    XfbDisableStreamOutput(context);
    context->stateWord |= 0x2000000;
    GLuint deleted[kTransformFeedbackBufferCount];
    GLsizei deletedCount = 0;
    for (int i = 0; i < kTransformFeedbackBufferCount; ++i) {
        TransformFeedbackBinding& binding = object->bindings[i];
        if (binding.deletePending != 0) {
            deleted[deletedCount++] = binding.bufferName;
            for (TransformFeedbackBinding& other : object->bindings) {
                if (other.bufferName == binding.bufferName) other.deletePending = 0;
            }
        } else if (xfb != nullptr && xfb->bufferUsed[i] != 0 && binding.buffer != nullptr) {
            // The GPU wrote the buffer: a map reads it back first.
            binding.buffer->store.modified = 1;
        }
        if (binding.capturedBuffer != nullptr) {
            if (binding.buffer == nullptr) binding.programmedStamp = 0;
            ReleaseBufferReference(context, binding.capturedBuffer);
            binding.capturedBuffer = nullptr;
        }
    }
    if (deletedCount != 0) gl::glDeleteBuffers(deletedCount, deleted);
    StopCapture(context);
    RecomputeContextModeMask(context);
    context->vertexBufferCoherencyChecked = 0;
    if (context->offsetHolder == nullptr) {
        context->offsetHolder = object;
        ++object->refCount;
    }
    RecordDrawCounts(object);
    return 0;
}

void TransformFeedbackObject::Pause(TransformFeedbackObject* object, GLContext* context) {
    object->state = kXfbPaused;
    ForgetQuietDraw(context->draw);
    object->allowedModeMask = kXfbAllModes;
    MarkCapturedBuffersWritten(object, context);
    StopCapture(context);
    if (context->offsetHolder != object) {
        // Begin emptied the holder; another one would lose its offsets.
        SaveAndReleaseHolder(context);
        context->offsetHolder = object;
        ++object->refCount;
    }
    RecomputeContextModeMask(context);
}

void TransformFeedbackObject::Resume(TransformFeedbackObject* object, GLContext* context) {
    TransformFeedbackObject* holder = context->offsetHolder;
    if (holder != object) {
        if (holder != nullptr) SaveWriteOffsets(holder, context);
        if (object->offsetBuffer != nullptr) LoadWriteOffsets(object, context);
    }
    if (holder != nullptr) {
        Release(holder);
        context->offsetHolder = nullptr;
    }
    if (ProgramXfb* xfb = CaptureProgramXfb(object->program)) {
        ProgramXfb::ProgramStreamOutput(xfb, context);
    }
    XfbEnableStreamOutput(context);
    object->state = kXfbActive;
    ForgetQuietDraw(context->draw);
    RecomputeObjectMask(object);
    RecomputeContextModeMask(context);
}

void TransformFeedbackObject::Release(TransformFeedbackObject* object) {
    if (object == nullptr || --object->refCount > 0) return;
    Destroy(object);
    FreeMemory(object);
}

void TransformFeedbackObject::Destroy(TransformFeedbackObject* object) {
    GLContext* context = object->context;
    for (TransformFeedbackBinding& binding : object->bindings) {
        ReleaseBufferReference(context, binding.buffer);
        ReleaseBufferReference(context, binding.capturedBuffer);
        binding.buffer = nullptr;
        binding.capturedBuffer = nullptr;
    }
    if (object->offsetBuffer != nullptr) {
        if (context != nullptr) {
            ContextResourceAccess access(context);
            GpuResource::ReleaseAndDelete(object->offsetBuffer, &access, &object->offsetBuffer);
        } else {
            GpuResource::ReleaseAndDelete(object->offsetBuffer, nullptr, &object->offsetBuffer);
        }
        object->offsetBufferCpu = nullptr;
    }
    FreeMemory(object->label);
    object->label = nullptr;
}
