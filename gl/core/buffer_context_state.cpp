#include "gl/core/buffer_context_state.h"

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/draw/transform_feedback_buffers.h"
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
    array->elementArrayBuffer = state.nullBuffer;
    for (BufferObject*& slot : array->attributeBuffers) slot = state.nullBuffer;
    array->arrayBindingMask &= ~((1u << kVertexAttributeBindingCount) - 1);
    array->derivedMask = array->arrayBindingMask & array->enableMask;
    state.arrayBindingMask = array->arrayBindingMask;
}

void DestroyNullBufferObject(GLContext* context) {
    BufferContextState& state = context->bufferState;
    if (state.nullBuffer == nullptr) return;
    DestroyBufferObject(context, state.nullBuffer);
    state.nullBuffer = nullptr;
}

void ReleaseAttributeStores(GLContext* context) {
    for (AttributeStoreRecord& record : context->bufferState.attributeStores) {
        if (record.store.uploadBuffer != nullptr) BufferStore::Release(context, &record.store);
    }
}

void ReleaseAllStreamingStores(GLContext* context) {
    BufferContextState& state = context->bufferState;
    for (BufferStore& store : state.streamingStores) BufferStore::Release(context, &store);
    for (BufferStore& store : state.furtherStores) BufferStore::Release(context, &store);
    BufferStore::Release(context, &state.indexStore);
}

void InitContextBufferState(GLContext* context) {
    BufferContextState& state = context->bufferState;
    state.allocator = DefaultUploadBufferAllocator();
    state.currentVertexArray = &state.defaultVertexArray;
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
        for (BufferObject*& slot : array->attributeBuffers) DropBinding(context, &slot);
        DropBinding(context, &array->elementArrayBuffer);
    }
    // The default transform feedback object lets go of its buffers here,
    // while the buffers can still be freed with this context's device.
    if (context->boundTransformFeedback != nullptr) {
        for (void*& buffer : context->boundTransformFeedback->buffers) {
            ReleaseBufferReference(context, static_cast<BufferObject*>(buffer));
            buffer = nullptr;
        }
    }
    IndexedBufferBindingTable::Destroy(&state.uniformBuffers, context);
    IndexedBufferBindingTable::Destroy(&state.atomicCounterBuffers, context);
    IndexedBufferBindingTable::Destroy(&state.shaderStorageBuffers, context);
    ReleaseAttributeStores(context);
    ReleaseAllStreamingStores(context);
    for (BufferObject*& slot : state.bindings) slot = nullptr;
    if (VertexArrayObject* array = state.currentVertexArray) {
        for (BufferObject*& slot : array->attributeBuffers) slot = nullptr;
        array->elementArrayBuffer = nullptr;
    }
    DestroyNullBufferObject(context);
}
