#include "gl/draw/indirect_draw.h"

#include <cstring>

#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/draw_core.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/hw_draw.h"
#include "hw/vertex_fetch.h"
#include "os/gpu_resource.h"

namespace {

constexpr uint32_t kArraysCommandBytes = 16;
constexpr uint32_t kElementsCommandBytes = 20;

struct ArraysCommand {
    uint32_t count;
    uint32_t instanceCount;
    uint32_t first;
    uint32_t baseInstance;
};

struct ElementsCommand {
    uint32_t count;
    uint32_t instanceCount;
    uint32_t firstIndex;
    int32_t baseVertex;
    uint32_t baseInstance;
};

bool CoreContext(const GLContext* context) {
    return context->request.es == 0 && context->request.deprecatedRemoved != 0;
}

bool CoreModeRefused(GLContext* context, GLenum mode) {
    if (context->request.deprecatedRemoved == 0) return false;
    if (mode != GL_QUADS && mode != GL_QUAD_STRIP && mode != GL_POLYGON) return false;
    RecordGLError(context, GL_INVALID_ENUM);
    return true;
}

bool Validate(GLContext* context, GLenum mode, bool es) {
    return es ? ValidateDrawES(context, mode) : ValidateDraw(context, mode);
}

// drawcount below 0, or a stride that is neither 0 nor a multiple of 4.
bool CountAndStrideValid(GLContext* context, GLsizei drawCount, GLsizei stride) {
    if (drawCount < 0 || stride < 0 || stride % 4 != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    return true;
}

BufferObject* BoundIndirectBuffer(GLContext* context) {
    BufferObject* buffer = context->bufferState.bindings[kDrawIndirectBufferIndex];
    return buffer != nullptr && buffer->name != 0 ? buffer : nullptr;
}

// Where the commands come from.
struct CommandSource {
    bool draw = false;  // false: nothing is drawn (an error was recorded or none is needed)
    BufferObject* buffer = nullptr;
    const uint8_t* client = nullptr;
    uint64_t offset = 0;
};

// The checks of a bound indirect buffer, or of client memory without one.
CommandSource FindCommands(GLContext* context, const void* indirect, GLsizei drawCount,
                           uint32_t stride, uint32_t commandBytes) {
    CommandSource source;
    const uint64_t offset = reinterpret_cast<uintptr_t>(indirect);
    if (BufferObject* buffer = BoundIndirectBuffer(context)) {
        // In 64 bits: the last command's end cannot wrap.
        const uint64_t last = drawCount > 0 ? uint64_t(drawCount - 1) * stride : 0;
        const uint64_t end = offset + last + commandBytes;
        if (buffer->mapped == 0 && offset % 4 != 0) {
            // An offset that is not a multiple of a uint's size is an invalid value.
            RecordGLError(context, GL_INVALID_VALUE);
            return source;
        }
        if (buffer->mapped != 0 || offset > uint64_t{1} << 62 ||
            end > static_cast<uint64_t>(buffer->size)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return source;
        }
        source.buffer = buffer;
        source.offset = offset;
        source.draw = true;
        return source;
    }
    if (CoreContext(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return source;
    }
    if (indirect == nullptr) return source;
    source.client = static_cast<const uint8_t*>(indirect);
    source.draw = true;
    return source;
}

// Every array-sourced attribute comes from a buffer object.
bool ArraysInBuffers(GLContext* context) {
    context->draw.record.arraysSourced = 1;
    UpdateVertexFetchMasks(context);
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const uint32_t fetched = object != nullptr ? object->fetchMask : 0;
    return (context->vertexFetch.arraySourcedMask & ~fetched) == 0;
}

// The CPU address of the commands; null when the buffer has none.
const uint8_t* CommandBytes(GLContext* context, const CommandSource& source) {
    if (source.client != nullptr) return source.client;
    auto* data = static_cast<const uint8_t*>(BufferObjectCpuData(context, source.buffer));
    return data != nullptr ? data + source.offset : nullptr;
}

// The GPU storage of a buffer, moved there first when needed.
GpuResource* GpuStorage(GLContext* context, BufferObject* buffer) {
    BufferStore& store = buffer->store;
    if (store.gpuResident == 0) BufferStore::MoveToGpu(&store, context);
    if (store.gpuResident == 0 || store.uploadBuffer == nullptr) return nullptr;
    return store.uploadBuffer->resource;
}

void DrawOnGpu(GLContext* context, GLenum mode, BufferObject* buffer, uint64_t offset,
               GLsizei drawCount, uint32_t stride) {
    GpuResource* resource = GpuStorage(context, buffer);
    if (resource == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        context->draw.record.indexed = 0;
        return;
    }
    DrawIndirectCore(context, mode, resource, offset + buffer->store.offset, drawCount,
                     static_cast<int32_t>(stride));
}

int32_t RestingInstanceCount() {
    return GetIntSetting(Setting::ZIV_instanceCountOverrideRender);
}

// The instance fields of one CPU-read command; the state is emitted once
// per call unless every primitive flushes the batch.
void BeginCommand(GLContext* context, uint32_t instanceCount, uint32_t baseInstance) {
    DrawCallRecord& record = context->draw.record;
    record.instanceCount = RestingInstanceCount() != 0 ? static_cast<int32_t>(instanceCount) : 0;
    record.baseInstance = baseInstance;
}

void EndCommand(GLContext* context) {
    context->draw.record.skipStateEmission =
        GetBoolSetting(Setting::ZIV_flushCommandBufferPerPrimitive) ? 0 : 1;
}

void RestoreAfterCommands(GLContext* context) {
    DrawCallRecord& record = context->draw.record;
    record.skipStateEmission = 0;
    record.baseInstance = 0;
    record.instanceCount = RestingInstanceCount();
}

}  // namespace

void DrawArraysIndirectCommands(GLContext* context, GLenum mode, const void* indirect,
                                GLsizei drawCount, GLsizei stride, bool es) {
    const uint32_t step = stride != 0 ? static_cast<uint32_t>(stride) : kArraysCommandBytes;
    const CommandSource source =
        FindCommands(context, indirect, drawCount, step, kArraysCommandBytes);
    if (!source.draw || drawCount <= 0) return;
    const uint8_t* bytes = nullptr;
    if (source.buffer != nullptr) {
        if (ArraysInBuffers(context) || (bytes = CommandBytes(context, source)) == nullptr) {
            DrawOnGpu(context, mode, source.buffer, source.offset, drawCount, step);
            return;
        }
    } else {
        bytes = source.client;
    }
    (void)es;
    for (GLsizei i = 0; i < drawCount; ++i) {
        ArraysCommand command;
        std::memcpy(&command, bytes + uint64_t(i) * step, sizeof(command));
        BeginCommand(context, command.instanceCount, command.baseInstance);
        DrawArraysDirect(context, mode, static_cast<GLint>(command.first),
                         static_cast<GLsizei>(command.count));
        EndCommand(context);
    }
    RestoreAfterCommands(context);
}

void DrawElementsIndirectCommands(GLContext* context, GLenum mode, GLenum type,
                                  const void* indirect, GLsizei drawCount, GLsizei stride,
                                  bool es) {
    VertexArrayObject* arrays = context->bufferState.currentVertexArray;
    BufferObject* element = arrays != nullptr ? arrays->elementBuffer : nullptr;
    if (element == nullptr || element->name == 0 || element->mapped != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const uint32_t size = IndexTypeBytes(type);
    if (size == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const uint32_t step = stride != 0 ? static_cast<uint32_t>(stride) : kElementsCommandBytes;
    const CommandSource source =
        FindCommands(context, indirect, drawCount, step, kElementsCommandBytes);
    if (!source.draw || drawCount <= 0) return;
    const uint8_t* bytes = source.client;
    if (source.buffer != nullptr) {
        const bool restart =
            (context->draw.restart.enables & (kRestartEnabled | kRestartFixedIndex)) != 0;
        // Restart is judged with this draw's index type.
        DrawCallRecord& judged = context->draw.record;
        const GLenum previousType = judged.indexType;
        const uint8_t previousIndexed = judged.indexed;
        judged.indexType = type;
        judged.indexed = 1;
        const bool cpu = !ArraysInBuffers(context) ||
                         (restart && !CanHardwareHandlePrimitiveRestart(context, mode));
        judged.indexType = previousType;
        judged.indexed = previousIndexed;
        if (cpu) bytes = CommandBytes(context, source);
        if (!cpu || bytes == nullptr) {
            // The hardware reads the indices from the element buffer's store.
            BufferStore* store = &element->store;
            if (store->gpuResident == 0) BufferStore::MoveToGpu(store, context);
            if (store->gpuResident == 0) return;
            DrawCallRecord& record = context->draw.record;
            if (type != record.indexType || store != record.previousIndexStore) {
                context->stateWord |= kDirtyIndexBuffer;
            }
            record.indexType = type;
            record.indexTypeCode = type == GL_UNSIGNED_SHORT ? 1 : type == GL_UNSIGNED_INT ? 2 : 0;
            record.elementStore = store;
            record.indexStore = store;
            record.previousIndexStore = store;
            record.indicesInBuffer = 1;
            record.indexed = 1;
            record.indexOffset = 0;
            record.sourceKind = kIndicesFromClient;
            MarkHwIndexBufferDirty(context);
            PrimitiveRestartState& state = context->draw.restart;
            const uint32_t maximum = type == GL_UNSIGNED_SHORT ? 0xFFFF
                                     : type == GL_UNSIGNED_INT ? 0xFFFFFFFF
                                                               : 0xFF;
            state.splitIndex =
                (state.enables & kRestartFixedIndex) != 0 ? maximum : state.hardwareIndex;
            DrawOnGpu(context, mode, source.buffer, source.offset, drawCount, step);
            record.indexed = 0;
            return;
        }
    }
    for (GLsizei i = 0; i < drawCount; ++i) {
        ElementsCommand command;
        std::memcpy(&command, bytes + uint64_t(i) * step, sizeof(command));
        BeginCommand(context, command.instanceCount, command.baseInstance);
        const uintptr_t offset = uintptr_t{command.firstIndex} * size;
        DrawIndexed(context, mode, static_cast<GLsizei>(command.count), type, 0, command.count,
                    false, reinterpret_cast<const void*>(offset), command.baseVertex, es);
        EndCommand(context);
    }
    RestoreAfterCommands(context);
}

void DrawFromTransformFeedback(GLContext* context, GLenum mode, GLuint name, GLuint stream,
                               GLsizei instances) {
    auto* object = context->transformFeedbacks != nullptr
                       ? static_cast<TransformFeedbackObject*>(
                             ObjectNamespace::Lookup(context->transformFeedbacks, name))
                       : nullptr;
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!ValidateDraw(context, mode)) return;
    const int32_t counted = RestingInstanceCount() != 0 ? instances : 0;
    switch (TransformFeedbackObject::PrepareDrawVertexCount(object, context, counted)) {
        case kXfbNeverEnded:
            if (context->debugOutput.enabled != 0) {
                const char* label =
                    ObjectNamespace::GetLabel(context->transformFeedbacks, object->name);
                RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                                       "transform feedback %d, \"%s\" has never had "
                                       "glEndTransformFeedback",
                                       object->name, label != nullptr ? label : "");
            } else {
                RecordGLError(context, GL_INVALID_OPERATION);
            }
            return;
        case kXfbCountInRecords: {
            const uint32_t k = TransformFeedbackObject::FindBufferForStream(object, stream);
            const uint32_t count = object->drawRecords[k].vertexCount;
            if (!ValidateDraw(context, mode)) return;
            DrawCallRecord& record = context->draw.record;
            record.instanceCount = counted;
            record.baseInstance = 0;
            DrawArraysDirect(context, mode, 0, static_cast<GLsizei>(count));
            record.instanceCount = RestingInstanceCount();
            return;
        }
        case kXfbCountInRegister:
            DrawTransformFeedbackAuto(context, mode, counted);
            return;
        case kXfbCountFromKernel: {
            const uint32_t k = TransformFeedbackObject::FindBufferForStream(object, stream);
            DrawTransformFeedbackFromBuffer(context, mode, object->offsetBuffer, 16 * k + 12,
                                            instances);
            return;
        }
        default:
            return;
    }
}

namespace gl {

void glMultiDrawArraysIndirect(GLenum mode, const void* indirect, GLsizei drawcount,
                               GLsizei stride) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!CountAndStrideValid(context, drawcount, stride)) return;
    if (CoreModeRefused(context, mode)) return;
    const bool es = context->request.es != 0;
    if (!Validate(context, mode, es)) return;
    DrawArraysIndirectCommands(context, mode, indirect, es ? 1 : drawcount, stride, es);
}

void glDrawArraysIndirect(GLenum mode, const void* indirect) {
    glMultiDrawArraysIndirect(mode, indirect, 1, 0);
}

void glMultiDrawElementsIndirect(GLenum mode, GLenum type, const void* indirect, GLsizei drawcount,
                                 GLsizei stride) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!CountAndStrideValid(context, drawcount, stride)) return;
    const bool es = context->request.es != 0;
    if (!Validate(context, mode, es)) return;
    DrawElementsIndirectCommands(context, mode, type, indirect, es ? 1 : drawcount, stride, es);
}

void glDrawElementsIndirect(GLenum mode, GLenum type, const void* indirect) {
    glMultiDrawElementsIndirect(mode, type, indirect, 1, 0);
}

void glDrawTransformFeedbackStreamInstanced(GLenum mode, GLuint id, GLuint stream,
                                            GLsizei instancecount) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (stream > 3 || instancecount < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (CoreModeRefused(context, mode)) return;
    DrawFromTransformFeedback(context, mode, id, stream, instancecount);
}

void glDrawTransformFeedback(GLenum mode, GLuint id) {
    glDrawTransformFeedbackStreamInstanced(mode, id, 0, 1);
}

void glDrawTransformFeedbackInstanced(GLenum mode, GLuint id, GLsizei instancecount) {
    glDrawTransformFeedbackStreamInstanced(mode, id, 0, instancecount);
}

void glDrawTransformFeedbackStream(GLenum mode, GLuint id, GLuint stream) {
    glDrawTransformFeedbackStreamInstanced(mode, id, stream, 1);
}

}  // namespace gl
