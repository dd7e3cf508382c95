#include "gl/core/buffer_context_state.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/draw/transform_feedback_object.h"

namespace {

void DropBinding(GLContext* context, BufferObject** slot) {
    BufferObject* object = *slot;
    *slot = context->bufferState.nullBuffer;
    if (object != nullptr && object != context->bufferState.nullBuffer) {
        ReleaseBufferReference(context, object);
    }
}

}  // namespace

AttributeStoreRecord* AttributeStoreFor(GLContext* context, uint32_t slot) {
    if (slot == 16 || slot >= kAttributeStoreRecordCount) slot = 0;
    return &context->bufferState.attributeStores[slot];
}

void CreateNullBufferObject(GLContext* context) {
    BufferContextState& state = context->bufferState;
    state.nullBuffer = NewBufferObject(context, 0, GetBufferKind());
    if (state.nullBuffer == nullptr) return;
    for (BufferObject*& slot : state.bindings) slot = state.nullBuffer;
    VertexArrayObject* array = state.currentVertexArray;
    if (array == nullptr) return;
    array->elementBuffer = state.nullBuffer;
    for (VertexAttributeArray& a : array->arrays) a.buffer = state.nullBuffer;
    array->bufferMask &= ~((1u << kVertexAttributeBindingCount) - 1);
    array->fetchMask = array->bufferMask & array->enabledMask;
    state.arrayBindingMask = array->bufferMask;
}

void DestroyNullBufferObject(GLContext* context) {
    BufferContextState& state = context->bufferState;
    if (state.nullBuffer == nullptr) return;
    DestroyBufferObject(context, state.nullBuffer);
    state.nullBuffer = nullptr;
}

AttributeStoreRecord* SecondAttributeStoreFor(GLContext* context, uint32_t slot) {
    const uint32_t mask = context->bufferState.secondSetMask;
    if (slot >= 32 || (mask & (1u << slot)) == 0) return nullptr;
    const int ordinal = __builtin_popcount(mask & ((1u << slot) - 1));
    if (ordinal >= kSecondAttributeStoreCount) return nullptr;
    return &context->bufferState.secondAttributeStores[ordinal];
}

void ReleaseImmediateAttributeStores(GLContext* context, AttributeStoreRecord* first) {
    for (uint32_t slot = 0; slot < kAttributeStoreRecordCount; ++slot) {
        if (slot == 16) continue;  // slot 0's record
        BufferStore::Release(context, &first[slot].store);
    }
}

void ReleaseSecondAttributeStores(GLContext* context, AttributeStoreRecord* set) {
    for (int i = 0; i < kSecondAttributeStoreCount; ++i)
        BufferStore::Release(context, &set[i].store);
}

void ReleaseAllStreamingStores(GLContext* context) {
    BufferContextState& state = context->bufferState;
    for (BufferStore& store : state.streamingStores) BufferStore::Release(context, &store);
    for (BufferStore& store : state.furtherStores) BufferStore::Release(context, &store);
    BufferStore::Release(context, &state.indexStore);
}

void InitContextBufferState(GLContext* context) {
    BufferContextState& state = context->bufferState;
    state.currentVertexArray = &state.defaultVertexArray;
    context->draw.record.indexStore = &state.indexStore;
    bool ok = IndexedBufferBindingTable::Init(&state.uniformBuffers, kStageBindingUniform);
    ok = IndexedBufferBindingTable::Init(&state.atomicCounterBuffers, kStageBindingAtomicCounter) &&
         ok;
    ok = IndexedBufferBindingTable::Init(&state.shaderStorageBuffers, kStageBindingShaderStorage) &&
         ok;
    if (!ok) RecordGLError(context, GL_OUT_OF_MEMORY);
    CreateNullBufferObject(context);
}

void DestroyContextBufferState(GLContext* context) {
    BufferContextState& state = context->bufferState;
    for (BufferObject*& slot : state.bindings) DropBinding(context, &slot);
    if (VertexArrayObject* array = state.currentVertexArray) {
        for (VertexAttributeArray& a : array->arrays) DropBinding(context, &a.buffer);
        DropBinding(context, &array->elementBuffer);
    }
    // The default transform feedback object lets go of its buffers here,
    // while the buffers can still be freed with this context's device.
    if (context->boundTransformFeedback != nullptr) {
        for (TransformFeedbackBinding& binding : context->boundTransformFeedback->bindings) {
            ReleaseBufferReference(context, binding.buffer);
            ReleaseBufferReference(context, binding.capturedBuffer);
            binding.buffer = nullptr;
            binding.capturedBuffer = nullptr;
        }
    }
    IndexedBufferBindingTable::Destroy(&state.uniformBuffers, context);
    IndexedBufferBindingTable::Destroy(&state.atomicCounterBuffers, context);
    IndexedBufferBindingTable::Destroy(&state.shaderStorageBuffers, context);
    ReleaseImmediateAttributeStores(context, state.attributeStores);
    ReleaseSecondAttributeStores(context, state.secondAttributeStores);
    ReleaseAllStreamingStores(context);
    for (BufferObject*& slot : state.bindings) slot = nullptr;
    if (VertexArrayObject* array = state.currentVertexArray) {
        for (VertexAttributeArray& a : array->arrays) a.buffer = nullptr;
        array->elementBuffer = nullptr;
    }
    DestroyNullBufferObject(context);
    context->draw.record.indexStore = nullptr;
}

namespace {

// Where a store's data lies on the CPU now: its GPU mapping while resident
// and mapped, else its CPU bytes.
uint8_t* StoreData(BufferStore* store) {
    void* base = store->gpuResident != 0 && store->mappedPointer != nullptr ? store->mappedPointer
                                                                            : store->cpuPointer;
    return base != nullptr ? static_cast<uint8_t*>(base) + store->offset : nullptr;
}

// Copies vertex `from` of a store to position `to`; a store waiting to be
// mapped again takes the copy in its CPU bytes.
void MoveVertex(BufferStore* store, uint32_t stride, uint32_t from, uint32_t to, bool remap) {
    const uint8_t* source = StoreData(store);
    if (source == nullptr || stride == 0) return;
    source += size_t{from} * stride;
    if (remap) BufferStore::FallBackToCpu(store);
    uint8_t* destination = StoreData(store);
    if (destination == nullptr) return;
    destination += size_t{to} * stride;
    if (source != destination) std::memmove(destination, source, stride);
}

}  // namespace

void MapDirtyAttributeStores(GLContext* context) {
    BufferContextState& state = context->bufferState;
    DrawCallRecord& record = context->draw.record;
    for (uint32_t mask = record.attributeStoresToMap; mask != 0; mask &= mask - 1) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(mask));
        AttributeStoreRecord* second = SecondAttributeStoreFor(context, slot);
        AttributeStoreRecord* entry = second != nullptr ? second : AttributeStoreFor(context, slot);
        BufferStore* store = &entry->store;
        BufferStore::Unmap(store, context);
        void* mapping = BufferStore::Map(store, context, kStoreMapWrite | kStoreMapDiscard);
        if (mapping != nullptr && store->gpuResident != 0 && store->mappedPointer != nullptr) {
            const uint8_t* value =
                second != nullptr ? state.secondCurrentValues[second - state.secondAttributeStores]
                                  : state.currentValues[slot < 30 ? slot : 0];
            const uint32_t limit =
                second != nullptr ? kSecondCurrentValueBytes : kCurrentValueBytes;
            std::memcpy(store->mappedPointer, value, entry->stride < limit ? entry->stride : limit);
        }
        uint8_t* data = StoreData(store);
        if (second != nullptr || slot > 28 || data == nullptr) continue;
        if (slot == 0 || slot == 16) {
            state.writePointers[0] = data + size_t{state.immediateVertexCount} * entry->stride;
        } else {
            state.writePointers[slot] =
                data + (size_t{state.lastVertexIndex[slot]} + 1) * entry->stride;
        }
    }
    record.attributeStoresToMap = 0;
}

void UnmapMappedArrayStores(GLContext* context) {
    BufferContextState& state = context->bufferState;
    DrawCallRecord& record = context->draw.record;
    const VertexArrayObject* array = state.currentVertexArray;
    for (uint32_t mask = record.mappedBufferMask; mask != 0 && array != nullptr; mask &= mask - 1) {
        const int slot = __builtin_ctz(mask);
        if (slot >= kVertexAttributeBindingCount) break;
        BufferObject* buffer = array->arrays[slot].buffer;
        if (buffer == nullptr || buffer == state.nullBuffer) continue;
        if (BufferStore::IsMapped(&buffer->store)) BufferStore::Unmap(&buffer->store, context);
    }
    record.mappedBufferMask = 0;
}

void UnmapDrawStores(GLContext* context) {
    UnmapMappedArrayStores(context);
    const DrawCallRecord& record = context->draw.record;
    BufferStore* store = record.indexStore;
    if (record.indexed == 0 || store == nullptr) return;
    if (store->gpuResident == 0) {
        UploadBuffer::Unmap(store->uploadBuffer, context);
    } else {
        BufferStore::Unmap(store, context);
    }
}

void MakeTransformFeedbackBuffersResident(GLContext* context) {
    TransformFeedbackObject* object = context->boundTransformFeedback;
    if (object == nullptr) return;
    for (const TransformFeedbackBinding& binding : object->bindings) {
        BufferObject* buffer = binding.capturedBuffer;
        if (buffer == nullptr) continue;
        if (buffer->store.gpuResident == 0) BufferStore::MoveToGpu(&buffer->store, context);
        BufferStore::Unmap(&buffer->store, context);
    }
}

void CarryOverSplitPrimitiveVertices(GLContext* context) {
    BufferContextState& state = context->bufferState;
    const uint64_t word = context->stateWord;
    const uint32_t n = state.immediateVertexCount;
    uint32_t kept[2] = {0, 0};
    uint32_t keptCount = 0;
    GLenum mode = GL_POINTS;
    if ((word & kStateBeginEnd) != 0) {
        mode = static_cast<GLenum>(word & kStatePrimitiveModeMask);
        const uint32_t s = state.primitiveStart < n ? state.primitiveStart : 0;
        switch (mode) {
            case GL_LINE_LOOP:
            case GL_TRIANGLE_FAN:
            case GL_POLYGON:
                if (n >= 2) kept[0] = s, kept[1] = n - 1, keptCount = 2;
                break;
            case GL_TRIANGLE_STRIP:
            case GL_QUAD_STRIP:
                if (n >= 2) kept[0] = n - 2, kept[1] = n - 1, keptCount = 2;
                break;
            case GL_LINE_STRIP:
                if (n >= 1) kept[0] = n - 1, keptCount = 1;
                break;
            default:
                break;
        }
        context->stateWord |= kStateSplitPrimitive;
    }
    const uint32_t remapMask = context->draw.record.attributeStoresToMap;
    AttributeStoreRecord& position = state.attributeStores[0];
    for (uint32_t k = 0; k < keptCount; ++k) {
        MoveVertex(&position.store, position.stride, kept[k], k, (remapMask & 1) != 0);
    }
    // Other attributes: a value that did not change after the first kept
    // vertex stays the one at position 0.
    bool skipped[kAttributeStoreRecordCount] = {};
    bool copied[kAttributeStoreRecordCount] = {};
    for (uint32_t j = 1; j < kAttributeStoreRecordCount; ++j) {
        if (j == 16 || (state.immediateUsedMask & (1u << j)) == 0) continue;
        const uint32_t count = state.attributeVertexCounts[j];
        const uint32_t last = count > 0 ? count - 1 : 0;
        AttributeStoreRecord& record = state.attributeStores[j];
        for (uint32_t k = 0; k < keptCount; ++k) {
            const uint32_t from = kept[k] < last ? kept[k] : last;
            if (k == 1 && mode != GL_LINE_LOOP && from <= kept[0]) {
                skipped[j] = true;
                continue;
            }
            MoveVertex(&record.store, record.stride, from, k, (remapMask & (1u << j)) != 0);
            copied[j] = true;
        }
    }
    if (state.secondSetVertexCount > 0) {
        for (AttributeStoreRecord& record : state.secondAttributeStores) {
            for (uint32_t k = 0; k < keptCount; ++k) {
                MoveVertex(&record.store, record.stride, kept[k], k, false);
            }
        }
    }
    for (uint32_t j = 1; j < kAttributeStoreRecordCount; ++j) {
        if (j == 16 || (state.attributeVertexCounts[j] == 0 && !copied[j])) continue;
        const uint32_t last = skipped[j] || keptCount == 0 ? 0 : keptCount - 1;
        AttributeStoreRecord& record = state.attributeStores[j];
        state.lastVertexIndex[j] = last;
        state.attributeVertexCounts[j] = keptCount == 0 ? 0 : last + 1;
        if (uint8_t* data = StoreData(&record.store)) {
            state.writePointers[j] = data + (size_t{last} + 1) * record.stride;
        }
    }
    state.immediateVertexCount = keptCount;
    if (uint8_t* data = StoreData(&position.store)) {
        state.writePointers[0] = data + size_t{keptCount} * position.stride;
    }
    if (state.secondSetVertexCount > 0) state.secondSetVertexCount = keptCount;
}

void ResetImmediateDrawState(GLContext* context) {
    BufferContextState& state = context->bufferState;
    if ((context->stateWord & kStateBeginEnd) == 0) context->stateWord &= ~kStatePrimitivesPending;
    state.primitiveStart = 0;
    context->draw.record.bytesUploaded = 0;
    state.immediateDrawCounter = state.savedImmediateDrawCounter;
    if (context->draw.record.attributeStoresToMap != 0) MapDirtyAttributeStores(context);
    UnmapMappedArrayStores(context);
}

void ReleaseStreamingStores(GLContext* context) {
    BufferContextState& state = context->bufferState;
    auto release = [context](BufferStore* store) {
        UploadBuffer* buffer = store->uploadBuffer;
        if (!UploadBuffer::HasStorage(buffer)) return;
        BufferStore::Unmap(store, context);
        UploadBuffer::DropStorage(buffer, context, store, true);
        BufferStore::FallBackToCpu(store);
    };
    for (uint32_t mask = state.streamingReleaseMask; mask != 0; mask &= mask - 1) {
        const int index = __builtin_ctz(mask);
        if (index < kStreamingStoreCount) release(&state.streamingStores[index]);
    }
    if (state.indexStoreReleaseMark != 0) release(&state.indexStore);
    state.streamingReleaseMask = 0;
    state.indexStoreReleaseMark = 0;
}
