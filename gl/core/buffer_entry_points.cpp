#include "gl/core/buffer_entry_points.h"

#include <cstring>

#include "dri/copy_memory.h"
#include "dri/settings.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/texture/state_stamp.h"

namespace {

// Resource usage of GPU storage by buffer binding index (0: CPU target).
constexpr uint32_t kStorageUsage[kBufferTargetCount] = {51, 41, 0,  0,  50, 0, 0,
                                                        44, 47, 51, 47, 47, 47};
// Largest store a buffer can have: its size and the storage slack fit 32 bits.
constexpr int64_t kLargestBufferSize = int64_t{UINT32_MAX} - 71;

bool InsideBeginEnd(GLContext* context) {
    if ((context->stateWord & kStateInsideBeginEnd) == 0) return false;
    RecordGLError(context, GL_INVALID_OPERATION);
    return true;
}

// The prologue of state-changing entry points; false when the call is refused.
bool Prologue(GLContext* context) {
    return StateEntryPrologue(context);
}

// The target's binding index, or kNoBufferTarget after recording
// GL_INVALID_ENUM.
uint32_t ResolveTarget(GLContext* context, GLenum target) {
    const uint32_t index = BufferTargetToIndex(target);
    if (index == kNoBufferTarget) RecordGLError(context, GL_INVALID_ENUM);
    return index;
}

bool IsAcceptedUsage(GLenum usage) {
    return (usage >= GL_STREAM_DRAW && usage <= GL_STREAM_COPY) ||
           (usage >= GL_STATIC_DRAW && usage <= GL_STATIC_COPY) ||
           (usage >= GL_DYNAMIC_DRAW && usage <= GL_DYNAMIC_COPY);
}

uint32_t AccessBitsOf(GLenum access) {
    switch (access) {
        case GL_READ_ONLY:
            return GL_MAP_READ_BIT;
        case GL_WRITE_ONLY:
            return GL_MAP_WRITE_BIT;
        case GL_READ_WRITE:
            return GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
        default:
            return 0;
    }
}

GLenum AccessOfBits(uint32_t bits) {
    switch (bits & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT)) {
        case GL_MAP_READ_BIT:
            return GL_READ_ONLY;
        case GL_MAP_WRITE_BIT:
            return GL_WRITE_ONLY;
        default:
            return GL_READ_WRITE;
    }
}

// Reaches a store through the object's CPU data: a GPU-resident store is
// copied into the shadow first when that is stale.
void* CpuCopy(GLContext* context, BufferObject* object) {
    BufferStore& store = object->store;
    if (store.gpuResident != 0 && (object->cpuData == nullptr || store.modified != 0)) {
        BufferStore::SyncCpuShadow(&store, context, object);
        object->cpuData = store.cpuPointer;
    } else if (object->cpuData == nullptr) {
        object->cpuData = store.cpuPointer;
    }
    return object->cpuData;
}

uint8_t* Offset(void* pointer, int64_t offset) {
    return pointer != nullptr ? static_cast<uint8_t*>(pointer) + offset : nullptr;
}

// Uniform, atomic-counter and shader-storage bindings see a buffer's new
// data (and its new storage).
void InvalidateBufferBindings(GLContext* context) {
    InvalidateUniformBuffers(context);
    InvalidateAtomicCounterBuffers(context);
    InvalidateShaderStorageBuffers(context);
}

// Buffer textures of the buffer check its store again at the next draw.
void InvalidateBufferTextures(GLContext* context, const BufferObject* object) {
    if (object->textureBindings != 0) context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
}

// Data written by the CPU: the GPU copy or the draw-time uploads must see it.
void MarkStoreWritten(GLContext* context, BufferObject* object) {
    if (object->store.gpuResident != 0) {
        object->store.modified = 1;
    } else {
        object->store.stamp = NextStateStamp();
    }
    InvalidateBufferBindings(context);
    InvalidateBufferTextures(context, object);
}

void NoteDataWritten(GLContext* context, BufferObject* object) {
    ++object->writeCount;
    MarkStoreWritten(context, object);
}

void ClearMapping(GLContext* context, BufferObject* object) {
    const bool wrote = (object->accessBits & GL_MAP_WRITE_BIT) != 0;
    object->mapPointer = nullptr;
    object->mapOffset = 0;
    object->mapLength = 0;
    object->accessBits = 0;
    object->mapped = 0;
    object->access = DefaultBufferAccess(context);
    BufferContextState& state = context->bufferState;
    if (state.mappedBufferCount > 0) --state.mappedBufferCount;
    ForgetQuietDraw(context->draw);
    if (wrote) MarkStoreWritten(context, object);
}

// A map whose store could not be mapped: the buffer stays unmapped.
void AbandonMap(GLContext* context, BufferObject* object, uint32_t writeCount) {
    object->accessBits = 0;
    ClearMapping(context, object);
    object->writeCount = writeCount;
    RecordGLError(context, GL_OUT_OF_MEMORY);
}

// Pointer of a CPU-target map: the shadow, made current; a write map leaves
// the store CPU-held.
void* MapCpuTarget(GLContext* context, BufferObject* object, bool write) {
    void* pointer = CpuCopy(context, object);
    if (write && pointer != nullptr) {
        BufferStore& store = object->store;
        store.copiedState = 1;
        BufferStore::FallBackToCpu(&store);
    }
    return pointer;
}

// The store's data pointer for glCopyBufferSubData, or null when it cannot
// be mapped.
uint8_t* CopyEndpoint(GLContext* context, BufferObject* object, GLenum access, int64_t offset) {
    if (object->store.gpuResident != 0) {
        return Offset(BufferStore::MapForAccess(context, &object->store, 0, access), offset);
    }
    if (object->cpuData == nullptr) object->cpuData = object->store.cpuPointer;
    return Offset(object->cpuData, offset);
}

// glBufferData on a pixel or copy target: the data lives in the shadow.
bool SpecifyCpuTargetData(GLContext* context, BufferObject* object, GLsizeiptr size,
                          const void* data, GLenum usage) {
    BufferContextState& state = context->bufferState;
    BufferStore& store = object->store;
    const bool keep = object->cpuData != nullptr && static_cast<uint64_t>(size) == store.size;
    if (!keep) {
        void* shadow = nullptr;
        if (size > 0) {
            // Allocate first: a failure keeps the old data and size.
            shadow = AllocateAlignedShadow(static_cast<uint64_t>(size));
            if (shadow == nullptr) return false;
        }
        FreeAlignedShadow(object->shadow);
        object->shadow = nullptr;
        object->cpuData = nullptr;
        store.cpuPointer = nullptr;
        BufferStore::Release(context, &store);
        object->shadow = shadow;
        object->cpuData = shadow;
        store.cpuPointer = shadow;
        store.mappedPointer = shadow;
        store.offset = 0;
        store.size = static_cast<uint32_t>(size);
        // An empty store ends here, with its stamp unchanged: nothing that
        // holds the buffer has to be invalidated.
        if (size > 0) {
            // Unless validation will rebuild the vertex inputs anyway, the
            // attribute stores of this buffer follow it now.
            const uint64_t group = kDirtyVertexInputs;
            if ((context->stateWord & context->validation.activeGroupMask & group) == 0) {
                VertexArrayObject* array = state.currentVertexArray;
                for (int k = 0; array != nullptr && k < kVertexAttributeBindingCount; ++k) {
                    if (array->arrays[k].buffer != object) continue;
                    AttributeStoreFor(context, static_cast<uint32_t>(k))->store = store;
                }
            }
            store.stamp = NextStateStamp();
        }
    }
    object->usage = usage;
    BufferStore::FallBackToCpu(&store);
    object->size = size;
    if (data != nullptr && size > 0) {
        if (object->cpuData == nullptr) object->cpuData = store.cpuPointer;
        if (object->cpuData != nullptr) {
            CopyMemory(object->cpuData, data, static_cast<size_t>(size));
        }
    }
    return true;
}

bool SpecifyGpuData(GLContext* context, BufferObject* object, uint32_t index, GLsizeiptr size,
                    const void* data, GLenum usage) {
    BufferStore& store = object->store;
    const bool streaming = GetBoolSetting(Setting::ZIV_bufferAppend) &&
                           (index == kArrayBufferIndex || index == kElementArrayBufferIndex ||
                            index == kTextureBufferIndex);
    const int64_t previousSize = object->size;
    if (!BufferStore::AllocateAndUpload(context, kStorageUsage[index], &store,
                                        static_cast<uint32_t>(size), data, streaming, true)) {
        // Storage dropped on the way: the data is where the cpu pointer is.
        if (!UploadBuffer::HasStorage(store.uploadBuffer)) BufferStore::FallBackToCpu(&store);
        return false;
    }
    object->usage = usage;
    if (previousSize < size) {
        FreeAlignedShadow(object->shadow);
        const bool mappedFollows = store.mappedPointer == store.cpuPointer;
        object->shadow = nullptr;
        object->cpuData = nullptr;
        store.cpuPointer = nullptr;
        if (mappedFollows) store.mappedPointer = nullptr;
        store.offset = 0;
    } else {
        store.modified = 1;
    }
    object->size = size;
    return true;
}

void RecordNegativeSubDataRange(GLContext* context, BufferObject* object) {
    if (context->debugOutput.enabled == 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const char* label = object->label != nullptr ? object->label : "";
    RecordGLErrorFormatted(context, GL_INVALID_VALUE,
                           "glBufferSubData of buffer %d, \"%s\", with <size> or <offset> less "
                           "than 0",
                           static_cast<int>(object->name), label);
}

void RecordInvalidValue(GLContext* context, BufferObject*) {
    RecordGLError(context, GL_INVALID_VALUE);
}

// The bound buffer of a glBufferSubData or glGetBufferSubData call, or null
// after recording why the range cannot be reached; `negative` records the
// error of a negative size or offset.
BufferObject* SubDataBuffer(GLContext* context, uint32_t index, GLintptr offset, GLsizeiptr size,
                            void (*negative)(GLContext*, BufferObject*)) {
    BufferObject* object = BoundBuffer(context, index);
    if (object == nullptr || object->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if (size < 0 || offset < 0) {
        negative(context, object);
        return nullptr;
    }
    if (object->mapped != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if (offset > object->size || size > object->size - offset) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    return object;
}

IndexedBufferBindingTable* IndexedTable(GLContext* context, GLenum target) {
    BufferContextState& state = context->bufferState;
    switch (target) {
        case GL_UNIFORM_BUFFER:
            return &state.uniformBuffers;
        case GL_ATOMIC_COUNTER_BUFFER:
            return &state.atomicCounterBuffers;
        case GL_SHADER_STORAGE_BUFFER:
            return &state.shaderStorageBuffers;
        default:
            return nullptr;
    }
}

}  // namespace

namespace gl {

GLboolean glIsBuffer(GLuint buffer) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return GL_FALSE;
    if (buffer == 0 || context->buffers == nullptr) return GL_FALSE;
    DriverLockGuard lock;
    return ObjectNamespace::Lookup(context->buffers, buffer) != nullptr ? GL_TRUE : GL_FALSE;
}

void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return;
    if (context->request.es1 != 0) {
        if (index > kElementArrayBufferIndex ||
            (usage != GL_STATIC_DRAW && usage != GL_DYNAMIC_DRAW)) {
            RecordGLError(context, GL_INVALID_ENUM);
            return;
        }
    } else if (!IsAcceptedUsage(usage)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    BufferObject* object = BoundBuffer(context, index);
    if (object == nullptr || object->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (size < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (object->mapped != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (size > kLargestBufferSize) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    DriverLockGuard lock;
    ++object->writeCount;
    const bool ok = IsCpuBufferTarget(index)
                        ? SpecifyCpuTargetData(context, object, size, data, usage)
                        : SpecifyGpuData(context, object, index, size, data, usage);
    if (!ok) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if (object->store.stamp != object->lastStoreStamp) {
        object->lastStoreStamp = object->store.stamp;
        InvalidateBufferBindings(context);
    }
    InvalidateBufferTextures(context, object);
}

void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return;
    BufferObject* object = SubDataBuffer(context, index, offset, size, RecordNegativeSubDataRange);
    if (object == nullptr || data == nullptr || size == 0) return;
    DriverLockGuard lock;
    ++object->writeCount;
    BufferStore& store = object->store;
    if (IsCpuBufferTarget(index) || store.gpuResident == 0) {
        void* pointer = CpuCopy(context, object);
        if (pointer != nullptr) {
            CopyMemory(static_cast<uint8_t*>(pointer) + offset, data, static_cast<size_t>(size));
            BufferStore::FallBackToCpu(&store);
            store.stamp = NextStateStamp();
        }
    } else if (!BufferStore::UploadSubData(context, &store, static_cast<uint32_t>(offset),
                                           static_cast<uint32_t>(size), data, false)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    InvalidateBufferBindings(context);
    InvalidateBufferTextures(context, object);
}

void glGetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return;
    BufferObject* object = SubDataBuffer(context, index, offset, size, RecordInvalidValue);
    if (object == nullptr || data == nullptr || size == 0) return;
    BufferStore& store = object->store;
    if (store.gpuResident != 0) {
        BufferStore::ReadSubData(context, &store, static_cast<uint32_t>(offset),
                                 static_cast<uint32_t>(size), data);
    } else if (store.cpuPointer != nullptr) {
        CopyMemory(data, static_cast<uint8_t*>(store.cpuPointer) + offset,
                   static_cast<size_t>(size));
    }
}

void* glMapBuffer(GLenum target, GLenum access) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return nullptr;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return nullptr;
    if (context->request.es != 0 ? access != GL_WRITE_ONLY : AccessBitsOf(access) == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return nullptr;
    }
    BufferObject* object = BoundBuffer(context, index);
    if (object == nullptr || object->name == 0 || object->mapped != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    DriverLockGuard lock;
    const uint32_t writeCount = object->writeCount;
    if (access != GL_READ_ONLY) ++object->writeCount;
    object->access = access;
    object->accessBits = AccessBitsOf(access);
    object->mapped = 1;
    object->mapLength = object->size;
    ++context->bufferState.mappedBufferCount;
    ForgetQuietDraw(context->draw);
    BufferStore& store = object->store;
    void* pointer = nullptr;
    if (store.gpuResident == 0) {
        pointer = store.cpuPointer;
    } else if (IsCpuBufferTarget(index)) {
        pointer = MapCpuTarget(context, object, access != GL_READ_ONLY);
    } else {
        pointer = BufferStore::MapForAccess(context, &store, index, access);
    }
    if (pointer == nullptr && object->size > 0) {
        AbandonMap(context, object, writeCount);
        return nullptr;
    }
    object->mapPointer = pointer;
    return pointer;
}

GLboolean glUnmapBuffer(GLenum target) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return GL_FALSE;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return GL_FALSE;
    BufferObject* object = BoundBuffer(context, index);
    if (object == nullptr || object->name == 0 || object->mapped == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    DriverLockGuard lock;
    ClearMapping(context, object);
    return GL_TRUE;
}

void glGetBufferPointerv(GLenum target, GLenum pname, void** params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return;
    BufferObject* object = BoundBuffer(context, index);
    if (object == nullptr || object->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (pname != GL_BUFFER_MAP_POINTER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (params != nullptr) *params = object->mapPointer;
}

void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return nullptr;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return nullptr;
    if ((access & ~0x3Fu) != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    DriverLockGuard lock;
    BufferObject* object = BoundBuffer(context, index);
    GLenum error = 0;
    if (object == nullptr || object->name == 0) {
        error = GL_INVALID_OPERATION;
    } else if (length < 0 || offset < 0 || offset > object->size ||
               length > object->size - offset) {
        error = GL_INVALID_VALUE;
    } else if (object->mapped != 0) {
        error = GL_INVALID_OPERATION;
    } else if ((access & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT)) == 0 ||
               ((access & GL_MAP_FLUSH_EXPLICIT_BIT) && !(access & GL_MAP_WRITE_BIT)) ||
               ((access & GL_MAP_READ_BIT) &&
                (access & (GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT |
                           GL_MAP_UNSYNCHRONIZED_BIT)))) {
        error = GL_INVALID_OPERATION;
    }
    if (error != 0) {
        RecordGLError(context, error);
        return nullptr;
    }
    const bool write = (access & GL_MAP_WRITE_BIT) != 0;
    const uint32_t writeCount = object->writeCount;
    object->accessBits = access;
    object->access = AccessOfBits(access);
    if (write) ++object->writeCount;
    object->mapped = 1;
    ++context->bufferState.mappedBufferCount;
    ForgetQuietDraw(context->draw);
    object->mapOffset = offset;
    object->mapLength = length;
    BufferStore& store = object->store;
    void* base = nullptr;
    if (store.gpuResident == 0) {
        base = store.cpuPointer;
    } else if (index == kPixelPackBufferIndex || index == kPixelUnpackBufferIndex) {
        base = MapCpuTarget(context, object, write);
    } else {
        base = BufferStore::MapRange(context, &store, index, access);
    }
    if (base == nullptr && object->size > 0) {
        AbandonMap(context, object, writeCount);
        return nullptr;
    }
    void* pointer = Offset(base, offset);
    object->mapPointer = pointer;
    return pointer;
}

void glFlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return;
    DriverLockGuard lock;
    BufferObject* object = BoundBuffer(context, index);
    if (object == nullptr || object->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
    } else if (offset < 0 || length < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
    } else if (object->mapped == 0 || (object->accessBits & GL_MAP_FLUSH_EXPLICIT_BIT) == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
    } else if (offset > object->mapLength || length > object->mapLength - offset) {
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

void glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset,
                         GLintptr writeOffset, GLsizeiptr size) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return;
    const uint32_t readIndex = ResolveTarget(context, readTarget);
    if (readIndex == kNoBufferTarget) return;
    const uint32_t writeIndex = ResolveTarget(context, writeTarget);
    if (writeIndex == kNoBufferTarget) return;
    if (size < 0 || readOffset < 0 || writeOffset < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    BufferObject* source = BoundBuffer(context, readIndex);
    BufferObject* destination = BoundBuffer(context, writeIndex);
    if (source == nullptr || destination == nullptr || source->name == 0 ||
        destination->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (source == destination && (writeOffset < readOffset ? readOffset - writeOffset < size
                                                           : writeOffset - readOffset < size)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (source->mapped != 0 || destination->mapped != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (readOffset > source->size || size > source->size - readOffset ||
        writeOffset > destination->size || size > destination->size - writeOffset) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (size == 0) return;
    DriverLockGuard lock;
    uint8_t* from = CopyEndpoint(context, source, GL_READ_ONLY, readOffset);
    uint8_t* to = nullptr;
    if (from != nullptr) {
        // One store is mapped once for both ends.
        to = source == destination ? from - readOffset + writeOffset
                                   : CopyEndpoint(context, destination, GL_WRITE_ONLY, writeOffset);
    }
    if (from == nullptr || to == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    CopyMemory(to, from, static_cast<size_t>(size));
    NoteDataWritten(context, destination);
}

namespace {

// The range binding of an indexed target after the prologue; a capture
// binding of size 0 runs to the end of the buffer.
void BindRangeToTarget(GLContext* context, GLenum target, GLuint index, GLuint buffer,
                       GLintptr offset, GLsizeiptr size) {
    GLenum error = 0;
    if (IndexedBufferBindingTable* table = IndexedTable(context, target)) {
        error = IndexedBufferBindingTable::BindRange(table, context, index, buffer, offset, size);
    } else if (target == GL_TRANSFORM_FEEDBACK_BUFFER && context->boundTransformFeedback) {
        error = TransformFeedbackObject::BindBufferRange(context->boundTransformFeedback, context,
                                                         index, buffer, offset, size);
    } else {
        error = GL_INVALID_ENUM;
    }
    if (error != 0) RecordGLError(context, error);
}

}  // namespace

void glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                       GLsizeiptr size) {
    BindBufferRangeCore(target, index, buffer, offset, size);
}

void glBindBufferOffsetEXT(GLenum target, GLuint index, GLuint buffer, GLintptr offset) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (target == GL_TRANSFORM_FEEDBACK_BUFFER) {
        // A capture binding runs from the offset to the end of the buffer as
        // it is when captured: a later glBufferData moves the end with it.
        if (Prologue(context)) BindRangeToTarget(context, target, index, buffer, offset, 0);
        return;
    }
    GLsizeiptr size = 0;
    if (context->buffers != nullptr) {
        DriverLockGuard lock;
        auto* object =
            static_cast<BufferObject*>(ObjectNamespace::Lookup(context->buffers, buffer));
        if (object != nullptr) size = (object->size - offset) & ~GLsizeiptr{1};
    }
    BindBufferRangeCore(target, index, buffer, offset, size);
}

void glBindBufferBase(GLenum target, GLuint index, GLuint buffer) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return;
    GLenum error = 0;
    if (IndexedBufferBindingTable* table = IndexedTable(context, target)) {
        error = IndexedBufferBindingTable::BindBase(table, context, index, buffer);
    } else if (target == GL_TRANSFORM_FEEDBACK_BUFFER && context->boundTransformFeedback) {
        error = TransformFeedbackObject::BindBufferBase(context->boundTransformFeedback, context,
                                                        index, buffer);
    } else {
        error = GL_INVALID_ENUM;
    }
    if (error != 0) RecordGLError(context, error);
}

void glGenBuffers(GLsizei n, GLuint* buffers) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || buffers == nullptr) return;
    if (context->buffers == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    DriverLockGuard lock;
    const uint32_t first = ObjectNamespace::GenNames(context->buffers, static_cast<uint32_t>(n));
    if (first == 0) {
        // No run of n free names: nothing is written.
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    for (GLsizei i = 0; i < n; ++i) buffers[i] = first + static_cast<uint32_t>(i);
}

void glBindBuffer(GLenum target, GLuint buffer) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return;
    const uint32_t index = ResolveTarget(context, target);
    if (index == kNoBufferTarget) return;
    DriverLockGuard lock;
    BindBufferToTarget(context, index, buffer);
}

void glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || buffers == nullptr || !Prologue(context)) return;
    ObjectNamespace* ns = context->buffers;
    if (ns == nullptr) return;
    BufferContextState& state = context->bufferState;
    DriverLockGuard lock;
    for (GLsizei i = 0; i < n; ++i) {
        const uint32_t name = buffers[i];
        if (name == 0) continue;
        TransformFeedbackObject* feedback = context->boundTransformFeedback;
        if (feedback != nullptr && TransformFeedbackObject::DeferBufferDelete(feedback, name)) {
            continue;
        }
        auto* object = static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, name));
        if (object != nullptr && object->mapped != 0) ClearMapping(context, object);
        for (uint32_t index = 0; index < kBufferTargetCount; ++index) {
            BufferObject* bound = BoundBuffer(context, index);
            if (bound != state.nullBuffer && bound->name == name) {
                BindBufferToTarget(context, index, 0);
            }
        }
        if (VertexArrayObject* array = state.currentVertexArray) {
            for (int k = 0; k < kVertexAttributeBindingCount; ++k) {
                BufferObject* bound = array->arrays[k].buffer;
                if (bound == nullptr || bound == state.nullBuffer || bound->name != name) continue;
                array->arrays[k].buffer = state.nullBuffer;
                array->bufferMask &= ~(1u << k);
                state.arrayBindingMask &= ~(1u << k);
                ReleaseBufferReference(context, bound);
            }
            array->fetchMask = array->bufferMask & array->enabledMask;
        }
        if (feedback != nullptr) TransformFeedbackObject::OnBufferDeleted(feedback, context, name);
        UnbindUniformBuffer(context, name);
        UnbindAtomicCounterBuffer(context, name);
        UnbindShaderStorageBuffer(context, name);
        ObjectNamespace::DeleteNames(ns, context, name, 1);
    }
}

}  // namespace gl

void BindBufferRangeCore(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                         GLsizeiptr size) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (size < 0 || (size == 0 && buffer != 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (Prologue(context)) gl::BindRangeToTarget(context, target, index, buffer, offset, size);
}

void* BufferObjectCpuData(GLContext* context, BufferObject* object) {
    return CpuCopy(context, object);
}

void NoteBufferObjectWritten(GLContext* context, BufferObject* object) {
    NoteDataWritten(context, object);
}
