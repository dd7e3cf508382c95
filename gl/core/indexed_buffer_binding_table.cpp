#include "gl/core/indexed_buffer_binding_table.h"

#include <new>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/buffer_object.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "os/allocation.h"

namespace {

IndexedBufferBinding* NewBinding(uint32_t kind) {
    void* memory = AllocateMemoryNoThrow(sizeof(IndexedBufferBinding), kNoThrow);
    if (memory == nullptr) return nullptr;
    auto* binding = new (memory) IndexedBufferBinding{};
    binding->kind = kind;
    StageBufferBinding::Init(&binding->hardwareView, kind);
    for (uint32_t*& word : binding->stageWords) {
        word = static_cast<uint32_t*>(AllocateMemoryNoThrow(sizeof(uint32_t), kNoThrow));
        if (word == nullptr) return binding;  // the caller sees the missing word
        *word = 0;
    }
    return binding;
}

void FreeBinding(IndexedBufferBinding* binding) {
    if (binding == nullptr) return;
    for (uint32_t* word : binding->stageWords) FreeMemory(word);
    FreeMemory(binding);
}

bool Complete(const IndexedBufferBinding* binding) {
    if (binding == nullptr) return false;
    for (const uint32_t* word : binding->stageWords) {
        if (word == nullptr) return false;
    }
    return true;
}

// Unbinds the hardware view, drops the object and clears the binding.
void ClearBinding(IndexedBufferBinding* binding, GLContext* context) {
    StageBufferBinding::Unbind(&binding->hardwareView, context);
    BufferObject* buffer = binding->buffer;
    binding->buffer = nullptr;
    binding->name = 0;
    binding->offset = 0;
    binding->size = 0;
    ReleaseBufferReference(context, buffer);
}

void InvalidateKind(GLContext* context, uint32_t kind) {
    switch (kind) {
        case kStageBindingUniform:
            InvalidateUniformBuffers(context);
            break;
        case kStageBindingAtomicCounter:
            InvalidateAtomicCounterBuffers(context);
            break;
        case kStageBindingShaderStorage:
            InvalidateShaderStorageBuffers(context);
            break;
        default:
            break;
    }
}

}  // namespace

uint32_t IndexedBufferBindingTable::BindingCount(uint32_t kind) {
    switch (kind) {
        case kStageBindingUniform:
            return 70;
        case kStageBindingAtomicCounter:
            return 8;
        case kStageBindingShaderStorage:
            return 8;
        default:
            return 0;
    }
}

uint32_t IndexedBufferBindingTable::OffsetAlignment(uint32_t kind) {
    return kind == kStageBindingUniform ? 16 : 4;
}

uint32_t IndexedBufferBindingTable::TargetIndex(uint32_t kind) {
    switch (kind) {
        case kStageBindingUniform:
            return kUniformBufferIndex;
        case kStageBindingAtomicCounter:
            return kAtomicCounterBufferIndex;
        default:
            return kShaderStorageBufferIndex;
    }
}

bool IndexedBufferBindingTable::Init(IndexedBufferBindingTable* table, uint32_t kind) {
    table->kind = kind;
    table->active.clear();
    table->bindings = nullptr;
    const uint32_t count = BindingCount(kind);
    if (count == 0) return true;
    auto** bindings = static_cast<IndexedBufferBinding**>(
        AllocateArrayNoThrow(count * sizeof(IndexedBufferBinding*), kNoThrow));
    if (bindings == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        bindings[i] = NewBinding(kind);
        if (!Complete(bindings[i])) {
            // No entry may stay null: give up the whole table.
            for (uint32_t j = 0; j <= i; ++j) FreeBinding(bindings[j]);
            FreeArray(bindings);
            return false;
        }
    }
    table->bindings = bindings;
    return true;
}

void IndexedBufferBindingTable::Destroy(IndexedBufferBindingTable* table, GLContext* context) {
    if (table->bindings != nullptr) {
        const uint32_t count = BindingCount(table->kind);
        for (uint32_t i = 0; i < count; ++i) {
            ReleaseBufferReference(context, table->bindings[i]->buffer);
            table->bindings[i]->buffer = nullptr;
            FreeBinding(table->bindings[i]);
        }
        FreeArray(table->bindings);
        table->bindings = nullptr;
    }
    table->active.clear();
}

IndexedBufferBinding* IndexedBufferBindingTable::At(IndexedBufferBindingTable* table,
                                                    uint32_t index) {
    if (table->bindings == nullptr || index >= BindingCount(table->kind)) return nullptr;
    return table->bindings[index];
}

GLenum IndexedBufferBinding::BindBuffer(IndexedBufferBinding* binding, GLContext* context,
                                        uint32_t name) {
    DriverLockGuard lock;
    ObjectNamespace* ns = context->buffers;
    if (ns == nullptr) return GL_OUT_OF_MEMORY;
    // Refuse before anything is created or bound.
    if (BufferNameRefused(context, name)) return GL_INVALID_OPERATION;
    BindBufferToTarget(context, IndexedBufferBindingTable::TargetIndex(binding->kind), name);
    auto* buffer = static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, name));
    if (buffer == nullptr) {
        ObjectNamespace::InsertNew(ns, context, GetBufferKind(), name);
        buffer = static_cast<BufferObject*>(ObjectNamespace::Lookup(ns, name));
        if (buffer == nullptr) return GL_OUT_OF_MEMORY;
    }
    AddBufferReference(buffer);
    ReleaseBufferReference(context, binding->buffer);
    binding->name = name;
    binding->buffer = buffer;
    for (uint32_t* word : binding->stageWords) *word = 0;
    InvalidateKind(context, binding->kind);
    return 0;
}

GLenum IndexedBufferBindingTable::BindBase(IndexedBufferBindingTable* table, GLContext* context,
                                           uint32_t index, uint32_t name) {
    IndexedBufferBinding* binding = At(table, index);
    if (binding == nullptr) return GL_INVALID_VALUE;
    if (name != 0) {
        const GLenum error = IndexedBufferBinding::BindBuffer(binding, context, name);
        if (error != 0) return error;
        binding->offset = 0;
        binding->size = 0;
        table->active.insert(index);
        return 0;
    }
    BindBufferToTarget(context, TargetIndex(table->kind), 0);
    ClearBinding(binding, context);
    table->active.erase(index);
    return 0;
}

GLenum IndexedBufferBindingTable::BindRange(IndexedBufferBindingTable* table, GLContext* context,
                                            uint32_t index, uint32_t name, int64_t offset,
                                            int64_t size) {
    IndexedBufferBinding* binding = At(table, index);
    if (binding == nullptr) return GL_INVALID_VALUE;
    if (name == 0) {
        BindBufferToTarget(context, TargetIndex(table->kind), 0);
        ClearBinding(binding, context);
        table->active.erase(index);
    }
    if (offset < 0 || offset > UINT32_MAX || size < 0 || size > UINT32_MAX ||
        offset % OffsetAlignment(table->kind) != 0) {
        return GL_INVALID_VALUE;
    }
    if (name != 0) {
        const GLenum error = IndexedBufferBinding::BindBuffer(binding, context, name);
        if (error != 0) return error;
    }
    binding->offset = static_cast<uint32_t>(offset);
    binding->size = static_cast<uint32_t>(size);
    table->active.insert(index);
    return 0;
}

void IndexedBufferBindingTable::UnbindName(IndexedBufferBindingTable* table, GLContext* context,
                                           uint32_t name) {
    for (uint32_t index : table->active) {
        IndexedBufferBinding* binding = At(table, index);
        if (binding != nullptr && binding->name == name) ClearBinding(binding, context);
    }
}

uint64_t IndexedBufferBinding::ViewSize(const IndexedBufferBinding* binding) {
    const BufferObject* buffer = binding->buffer;
    if (buffer == nullptr || buffer->size <= int64_t{binding->offset}) return 0;
    const uint64_t available = static_cast<uint64_t>(buffer->size) - binding->offset;
    if (binding->size == 0 || binding->size > available) return available;
    return binding->size;
}

void UnbindUniformBuffer(GLContext* context, uint32_t name) {
    IndexedBufferBindingTable::UnbindName(&context->bufferState.uniformBuffers, context, name);
}
void UnbindAtomicCounterBuffer(GLContext* context, uint32_t name) {
    IndexedBufferBindingTable::UnbindName(&context->bufferState.atomicCounterBuffers, context,
                                          name);
}
void UnbindShaderStorageBuffer(GLContext* context, uint32_t name) {
    IndexedBufferBindingTable::UnbindName(&context->bufferState.shaderStorageBuffers, context,
                                          name);
}

// The current program's stages bind their buffers of the kind again, and
// re-read them when these groups are validated.
void InvalidateUniformBuffers(GLContext* context) {
    CurrentProgramManager::MarkCurrentStageBuffersDirty(context, kStageBindingUniform);
    MarkStateDirty(context, StateBit(44) | StateBit(54));
}
void InvalidateAtomicCounterBuffers(GLContext* context) {
    CurrentProgramManager::MarkCurrentStageBuffersDirty(context, kStageBindingAtomicCounter);
    MarkStateDirty(context, StateBit(47) | StateBit(57));
}
void InvalidateShaderStorageBuffers(GLContext* context) {
    CurrentProgramManager::MarkCurrentStageBuffersDirty(context, kStageBindingShaderStorage);
    MarkStateDirty(context, StateBit(48) | StateBit(58));
}
