// Write offsets of transform feedback and the vertex counts that
// glDrawTransformFeedback draws: the registers are saved into the object's
// offset buffer only when another object takes them over or a count needs
// them; the CPU follows the write positions while it can.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/mapped_gpu_buffer.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/vertex_fetch.h"
#include "os/gpu_resource.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"

namespace {

// How long a count waits for the GPU to store the offsets.
constexpr int64_t kOffsetWaitNanoseconds = 2'000'000'000;

OsBuffer* OffsetBufferOf(const TransformFeedbackObject* object) {
    return object->offsetBuffer != nullptr ? object->offsetBuffer->buffer : nullptr;
}

// The byte where a buffer's data starts inside its GPU storage.
uint32_t StorageOffset(const BufferObject* buffer) {
    return buffer != nullptr && buffer->store.gpuResident != 0 ? buffer->store.offset : 0;
}

// The register base of a binding: its offset within the GPU storage.
uint32_t BindingBase(const TransformFeedbackBinding& binding) {
    return static_cast<uint32_t>(binding.offset) + StorageOffset(binding.capturedBuffer);
}

int64_t CaptureLimit(const TransformFeedbackBinding& binding) {
    const BufferObject* buffer = binding.capturedBuffer;
    if (buffer == nullptr || buffer->store.gpuResident == 0) return 0;
    if (binding.size == 0) return buffer->size;
    return std::min(binding.offset + binding.size, buffer->size);
}

uint32_t UsedBufferCount(const TransformFeedbackObject* object) {
    const ProgramXfb* xfb = CaptureProgramXfb(object->program);
    return xfb != nullptr ? std::min<uint32_t>(xfb->bufferCount, kTransformFeedbackBufferCount) : 0;
}

uint32_t Stride(const TransformFeedbackObject* object, uint32_t i) {
    const ProgramXfb* xfb = CaptureProgramXfb(object->program);
    return xfb != nullptr ? xfb->strides[i] : 0;
}

// The holder that is the drawn object and has ended gives up the registers
// so that its count slots hold its offsets.
void SaveEndedHolder(TransformFeedbackObject* object, GLContext* context) {
    TransformFeedbackObject* holder = context->offsetHolder;
    if (object->countState != kXfbCountOnGpu || holder == nullptr ||
        holder->state != kXfbInactive || holder->name != object->name) {
        return;
    }
    TransformFeedbackObject::SaveWriteOffsets(holder, context);
    TransformFeedbackObject::Release(holder);
    context->offsetHolder = nullptr;
}

// Waits, for a bounded time, until the GPU stored the latest saved offsets;
// false when they did not arrive.
bool WaitForSavedOffsets(TransformFeedbackObject* object, GLContext* context) {
    volatile const uint32_t* stamp = object->offsetBufferCpu + kXfbSequenceWord;
    if (*stamp == object->saveSequence) return true;
    OsBuffer* buffer = OffsetBufferOf(object);
    ContextResourceAccess access(context);
    const uint64_t submitted = access.SubmittedBatchStamp();
    if (buffer != nullptr &&
        (submitted < buffer->firstBatchStamp || submitted < buffer->secondBatchStamp)) {
        context->device.batch.holdsCommands = 1;
        HwContext::SubmitBatch(&context->device.hw, context);
    }
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (buffer != nullptr && buffer->bo != nullptr && drm.gemBoWait != nullptr) {
        drm.gemBoWait(buffer->bo, kOffsetWaitNanoseconds);
    }
    return *stamp == object->saveSequence;
}

}  // namespace

void TransformFeedbackObject::SaveWriteOffsets(TransformFeedbackObject* object,
                                               GLContext* context) {
    if (object->offsetBuffer == nullptr) {
        void* cpu = CreateMappedGpuBuffer(context, &object->offsetBuffer, kXfbOffsetBufferBytes);
        if (cpu == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        object->offsetBufferCpu = static_cast<uint32_t*>(cpu);
        std::memset(cpu, 0, kXfbOffsetBufferBytes);
    }
    OsBuffer* buffer = OffsetBufferOf(object);
    const bool paused = object->state == kXfbPaused;
    HwContext::WriteFenceStamp(&context->device.hw, context);
    for (uint32_t i = 0; i < kTransformFeedbackBufferCount; ++i) {
        const uint32_t area = paused ? kXfbPausedArea + 4 * i : 16 * i;
        EmitStoreRegisterToBuffer(context, buffer, kRegStreamOutputWriteOffset0 + 4 * i, area);
    }
    if (object->state == kXfbInactive) {
        ++object->saveSequence;
        GLContext* owner = object->context != nullptr ? object->context : context;
        EmitPipelineSyncWrite(owner, buffer, 4 * kXfbSequenceWord, object->saveSequence);
    }
}

void TransformFeedbackObject::LoadWriteOffsets(TransformFeedbackObject* object,
                                               GLContext* context) {
    HwContext::WriteFenceStamp(&context->device.hw, context);
    for (uint32_t i = 0; i < kTransformFeedbackBufferCount; ++i) {
        const uint32_t reg = kRegStreamOutputWriteOffset0 + 4 * i;
        if (object->state == kXfbPaused) {
            EmitLoadRegisterFromBuffer(context, OffsetBufferOf(object), reg, kXfbPausedArea + 4 * i,
                                       kXfbRegisterLoadUsage);
        } else {
            EmitLoadRegisterImmediate(context, reg, BindingBase(object->bindings[i]));
        }
    }
}

void TransformFeedbackObject::AdvanceWriteOffsets(TransformFeedbackObject* object, GLenum mode,
                                                  int32_t count, int32_t instanceCount) {
    if (object->cpuCountable == 0 || count <= 0) return;
    // A draw of no stored instance count still draws one instance.
    const int64_t instances = instanceCount > 0 ? instanceCount : 1;
    const int64_t vertices = TransformFeedbackVertices(mode, count) * instances;
    const uint32_t used = UsedBufferCount(object);
    for (uint32_t i = 0; i < used; ++i) {
        TransformFeedbackBinding& binding = object->bindings[i];
        const int64_t limit = CaptureLimit(binding);
        int64_t advance = 0;
        const bool overflow =
            __builtin_mul_overflow(vertices, int64_t{Stride(object, i)}, &advance);
        const int64_t room = limit - binding.writeOffset;
        binding.writeOffset = overflow || advance >= room ? std::max(limit, binding.writeOffset)
                                                          : binding.writeOffset + advance;
        if (binding.writeOffset > limit) binding.writeOffset = limit;
    }
}

bool TransformFeedbackObject::WouldOverflow(const TransformFeedbackObject* object, int32_t count) {
    const uint32_t used = UsedBufferCount(object);
    for (uint32_t i = 0; i < used; ++i) {
        const TransformFeedbackBinding& binding = object->bindings[i];
        const int64_t need = int64_t{count} * Stride(object, i);
        if (binding.writeOffset + need > CaptureLimit(binding)) return true;
    }
    return false;
}

void TransformFeedbackObject::RecordDrawCounts(TransformFeedbackObject* object) {
    const ProgramXfb* xfb = CaptureProgramXfb(object->program);
    const uint32_t captured = UsedBufferCount(object);
    object->capturedBufferCount = captured;
    for (uint32_t i = 0; i < kTransformFeedbackBufferCount; ++i) {
        TransformFeedbackDrawRecord& record = object->drawRecords[i];
        const uint32_t stride = i < captured ? xfb->strides[i] : 0;
        if (stride == 0) {
            record = {-1, 0, 0, 0};
            continue;
        }
        const TransformFeedbackBinding& binding = object->bindings[i];
        record.stream = static_cast<int32_t>(xfb->bufferStream[i]);
        record.baseOffset = BindingBase(binding);
        record.stride = stride;
        record.vertexCount = 0;
        if (object->cpuCountable != 0) {
            record.vertexCount =
                static_cast<uint32_t>((binding.writeOffset - binding.offset) / int64_t{stride});
        }
    }
    object->countState = object->cpuCountable != 0 ? kXfbCountInRecords : kXfbCountOnGpu;
}

uint32_t TransformFeedbackObject::FindBufferForStream(const TransformFeedbackObject* object,
                                                      uint32_t stream) {
    for (uint32_t i = 0; i < object->capturedBufferCount && i < kTransformFeedbackBufferCount;
         ++i) {
        if (object->drawRecords[i].stream == static_cast<int32_t>(stream)) return i;
    }
    return 0;
}

uint32_t TransformFeedbackObject::PrepareDrawVertexCount(TransformFeedbackObject* object,
                                                         GLContext* context,
                                                         int32_t instanceCount) {
    if (object->countState == kXfbNeverEnded) return kXfbNeverEnded;
    if (object->countState == kXfbCountInRecords) return kXfbCountInRecords;
    const VertexArrayObject* arrays = context->bufferState.currentVertexArray;
    const uint32_t fetched = arrays != nullptr ? arrays->fetchMask : 0;
    context->draw.record.arraysSourced = 1;
    UpdateVertexFetchMasks(context);
    const bool cpuPath = (context->vertexFetch.arraySourcedMask & ~fetched) != 0;
    if (cpuPath) {
        SaveEndedHolder(object, context);
        if (object->offsetBufferCpu == nullptr || !WaitForSavedOffsets(object, context)) {
            // The counts stay as they are.
            object->countState = kXfbCountInRecords;
            return kXfbCountInRecords;
        }
        for (uint32_t i = 0; i < object->capturedBufferCount; ++i) {
            TransformFeedbackDrawRecord& record = object->drawRecords[i];
            if (record.stride == 0) continue;
            const uint32_t written = object->offsetBufferCpu[4 * i];
            // An offset below the base (a register reloaded behind it) holds
            // no vertex.
            record.vertexCount =
                written > record.baseOffset ? (written - record.baseOffset) / record.stride : 0;
        }
        object->countState = kXfbCountInRecords;
        return kXfbCountInRecords;
    }
    if (object->countState == kXfbCountFromKernel) return kXfbCountFromKernel;
    SaveEndedHolder(object, context);
    if (object->offsetBuffer == nullptr) {
        // Nothing was saved: the counts stay as they are.
        object->countState = kXfbCountInRecords;
        return kXfbCountInRecords;
    }
    if (instanceCount == 1 && object->capturedBufferCount != 0) {
        uint8_t hasInput = 0;
        uint8_t instanced = 0;
        int32_t stride = 0;
        QueryFirstVertexInputArray(context, &hasInput, &instanced, &stride);
        if (hasInput != 0 && instanced == 0) {
            for (uint32_t i = 0; i < object->capturedBufferCount; ++i) {
                const TransformFeedbackDrawRecord& record = object->drawRecords[i];
                if (record.baseOffset != 0 || record.stride != static_cast<uint32_t>(stride)) {
                    continue;
                }
                HwContext::WriteFenceStamp(&context->device.hw, context);
                EmitLoadRegisterFromBuffer(context, OffsetBufferOf(object), kRegPrimitiveEndOffset,
                                           16 * i, kXfbRegisterLoadUsage);
                object->countState = kXfbCountInRegister;
                return kXfbCountInRegister;
            }
        }
    }
    ComputeVertexCountsOnGpu(object, context);
    object->countState = kXfbCountFromKernel;
    return kXfbCountFromKernel;
}

void TransformFeedbackObject::ComputeVertexCountsOnGpu(TransformFeedbackObject* object,
                                                       GLContext* context) {
    if (object->offsetBufferCpu == nullptr) return;
    for (uint32_t i = 0; i < kTransformFeedbackBufferCount; ++i) {
        object->offsetBufferCpu[4 * i + 1] = object->drawRecords[i].baseOffset;
        object->offsetBufferCpu[4 * i + 2] = object->drawRecords[i].stride;
    }
    // The offset buffer, four 16-byte elements wide and one high, is both
    // source and destination.
    InternalKernelRun run{};
    run.source = OffsetBufferOf(object);
    run.destination = run.source;
    const InternalRectVertices corners = {
        {4, 1, 4, 1, 0, 1}, {0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
    std::memcpy(run.corners, corners, sizeof(corners));
    run.filter = GL_LINEAR;
    run.kernel = kInternalKernelTransformFeedbackCount;
    RunInternalKernel(context, run);
}
