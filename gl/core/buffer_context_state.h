// The buffer state of a GL context: binding points, the null buffer object,
// the indexed binding tables, the current vertex array object's buffers and
// the context's own stores for draw-time uploads.
#pragma once

#include <cstdint>

#include "gl/core/buffer_object.h"
#include "gl/core/buffer_store.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/meta/upload_buffer.h"

inline constexpr int kAttributeStoreRecordCount = 30;
inline constexpr int kStreamingStoreCount = 30;
inline constexpr int kFurtherStoreCount = 10;

// A store of vertex attribute data with its element stride.
struct AttributeStoreRecord {
    BufferStore store;
    uint32_t stride;
};

struct BufferContextState {
    BufferObject* bindings[kBufferTargetCount];  // never null once created
    BufferObject* nullBuffer;
    IndexedBufferBindingTable uniformBuffers;
    IndexedBufferBindingTable atomicCounterBuffers;
    IndexedBufferBindingTable shaderStorageBuffers;
    uint32_t mappedBufferCount;
    UploadBufferAllocator allocator;

    VertexArrayObject defaultVertexArray;
    VertexArrayObject* currentVertexArray;
    uint32_t arrayBindingMask;  // copy of the current vertex array's mask

    AttributeStoreRecord attributeStores[kAttributeStoreRecordCount];
    BufferStore streamingStores[kStreamingStoreCount];
    BufferStore furtherStores[kFurtherStoreCount];
    BufferStore indexStore;
    uint32_t streamingReleaseMask;
    uint8_t indexStoreReleaseMark;
};

// Builds the context's buffer state: the allocator, the indexed tables, the
// null buffer object in every binding. Records GL_OUT_OF_MEMORY on failure.
void InitContextBufferState(GLContext* context);
// Drops every binding, releases the context's stores and the null buffer
// object; run before the buffers namespace is released.
void DestroyContextBufferState(GLContext* context);

// Makes the null buffer object and binds it everywhere.
void CreateNullBufferObject(GLContext* context);
void DestroyNullBufferObject(GLContext* context);
void ReleaseAttributeStores(GLContext* context);
void ReleaseAllStreamingStores(GLContext* context);
// The attribute store record of an attribute slot (16 and above 29 use 0's).
AttributeStoreRecord* AttributeStoreFor(GLContext* context, uint32_t slot);
