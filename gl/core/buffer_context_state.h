// The buffer state of a GL context: binding points, the null buffer object,
// the indexed binding tables, the current vertex array object's buffers and
// the context's own stores for draw-time uploads.
#pragma once

#include <cstdint>

#include "gl/core/buffer_object.h"
#include "gl/core/buffer_store.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/meta/surfaces/upload_buffer.h"

inline constexpr int kAttributeStoreRecordCount = 30;
inline constexpr int kStreamingStoreCount = 30;
inline constexpr int kFurtherStoreCount = 10;
inline constexpr int kSecondAttributeStoreCount = 10;
inline constexpr uint32_t kCurrentValueBytes = 32;
inline constexpr uint32_t kSecondCurrentValueBytes = 16;

// A store of vertex attribute data with its element stride.
struct AttributeStoreRecord {
    BufferStore store;
    uint32_t stride;
    uint32_t components;  // components per element
};

struct BufferContextState {
    BufferObject* bindings[kBufferTargetCount];  // never null once created
    BufferObject* nullBuffer;
    IndexedBufferBindingTable uniformBuffers;
    IndexedBufferBindingTable atomicCounterBuffers;
    IndexedBufferBindingTable shaderStorageBuffers;
    uint32_t mappedBufferCount;

    VertexArrayObject defaultVertexArray;
    VertexArrayObject* currentVertexArray;
    uint32_t arrayBindingMask;  // copy of the current vertex array's mask

    AttributeStoreRecord attributeStores[kAttributeStoreRecordCount];
    AttributeStoreRecord secondAttributeStores[kSecondAttributeStoreCount];
    BufferStore streamingStores[kStreamingStoreCount];
    BufferStore furtherStores[kFurtherStoreCount];
    BufferStore indexStore;
    uint32_t streamingReleaseMask;
    uint8_t indexStoreReleaseMark;

    // The immediate-mode vertex store around its attribute stores.
    uint32_t immediateUsedMask;  // attribute slots the immediate store uses
    uint32_t attributeVertexCounts[kAttributeStoreRecordCount];
    uint32_t lastVertexIndex[kAttributeStoreRecordCount];
    uint8_t* writePointers[kAttributeStoreRecordCount];  // slot 16 shares slot 0's
    uint8_t currentValues[kAttributeStoreRecordCount][kCurrentValueBytes];
    uint32_t currentSetMask;  // slots whose current value an entry point set
    uint8_t secondCurrentValues[kSecondAttributeStoreCount][kSecondCurrentValueBytes];
    uint32_t immediateVertexCount;
    uint32_t secondSetMask;  // slots fed from the second set, in slot order
    uint32_t secondSetVertexCount;
    uint32_t primitiveStart;  // first vertex of the current primitive
    uint32_t immediateDrawCounter;
    uint32_t savedImmediateDrawCounter;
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
// The attribute store record of an attribute slot (16 and above 29 use 0's).
AttributeStoreRecord* AttributeStoreFor(GLContext* context, uint32_t slot);
// The second-set record that feeds a slot of the second-set mask, or null.
AttributeStoreRecord* SecondAttributeStoreFor(GLContext* context, uint32_t slot);

// Draw-time mappings.
// Maps the attribute stores of the draw record's dirty-store mask again
// (write, discard), puts each slot's current value first and resets the
// write pointers; clears the mask.
void MapDirtyAttributeStores(GLContext* context);
// Unmaps the vertex-array buffer stores of the mapped-buffers mask and
// clears the mask.
void UnmapMappedArrayStores(GLContext* context);
// At batch flush: the array stores, then the index store of an indexed draw.
void UnmapDrawStores(GLContext* context);
// The bound transform feedback buffers become GPU-resident and unmapped.
void MakeTransformFeedbackBuffersResident(GLContext* context);

// Immediate-mode housekeeping.
// Run when the immediate store is flushed: inside glBegin/glEnd keeps the
// vertices the current primitive still needs at the start of the store.
void CarryOverSplitPrimitiveVertices(GLContext* context);
// After an immediate-mode flush.
void ResetImmediateDrawState(GLContext* context);

// At make-current: gives back the storage of the streaming stores marked for
// release and of the index upload store when marked.
void ReleaseStreamingStores(GLContext* context);
// At context destruction, in this order.
void ReleaseImmediateAttributeStores(GLContext* context, AttributeStoreRecord* first);
void ReleaseSecondAttributeStores(GLContext* context, AttributeStoreRecord* set);
void ReleaseAllStreamingStores(GLContext* context);
