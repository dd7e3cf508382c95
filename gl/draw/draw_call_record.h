// The record a draw entry point fills for the draw core, the primitive
// restart state, and the index stores the draw reads indices from.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct BufferStore;

// Index source kinds.
inline constexpr int32_t kIndicesFromClient = 0;
inline constexpr int32_t kIndicesGenerated = 1;

// Bytes the context's own index upload store starts with.
inline constexpr uint32_t kIndexUploadMinimumBytes = 0x60000;

// An index store as the draw core sees it: the bytes it may read on the CPU
// and whether the hardware reads a GPU copy.
struct DrawIndexStore {
    BufferStore* store;         // the buffer object's store, null for client memory
    const uint8_t* cpuPointer;  // client indices or the store's CPU bytes
    uint8_t* mapping;           // CPU address of the GPU copy, null when unmapped
    uint32_t size;              // bytes the store holds
    uint32_t offset;            // of the data in the GPU copy
    uint8_t gpuResident;
    // Restart positions found when the store was last written, or null.
    const uint32_t* restartPositions;
    uint32_t restartPositionCount;
    // The context's upload store: its own CPU area, the next write offset and
    // the start of the last allocation.
    uint8_t* area;
    uint32_t areaSize;
    uint32_t nextOffset;
    uint32_t lastAllocationStart;
    uint8_t releaseAtMakeCurrent;
};

// Operations on stores that live with the buffer objects; a context starts
// with the built-in ones.
struct DrawStoreOps {
    // Puts the draw's client indices into the index store in use.
    bool (*uploadClientIndices)(GLContext* context, int32_t count);
    // Writes count sequential indices from the draw's first vertex.
    bool (*generateSequentialIndices)(GLContext* context, int32_t count);
    // Maps the attribute stores of the dirty-store mask again.
    void (*mapDirtyAttributeStores)(GLContext* context);
    // Unmaps the store of the vertex array attribute at slot when mapped.
    void (*unmapAttributeStore)(GLContext* context, int slot);
    // Maps a resident store that has no mapping; null on failure.
    uint8_t* (*mapIndexStore)(GLContext* context, DrawIndexStore* store);
};

struct DrawCallRecord {
    GLenum indexType;
    uint32_t indexDataSize;
    uint32_t maxIndex;
    uint32_t minIndex;  // the first vertex for non-indexed draws
    int32_t count;
    uint32_t indexOffset;
    uint8_t indexRangeKnown;
    uint8_t indexed;
    int32_t sourceKind;
    DrawIndexStore* elementStore;  // the application's index data
    DrawIndexStore* indexStore;    // the store the hardware reads indices from
    DrawIndexStore indexUploadStore;
    DrawIndexStore clientIndices;  // description of client-memory indices
    uint32_t mappedBufferMask;     // vertex-array stores mapped during this draw
    uint32_t attributeStoresToMap;
    uint64_t bytesUploaded;  // by this draw
    uint64_t totalBytesUploaded;
    uint64_t uploadingDraws;
    int32_t instanceCount;
};

// Primitive restart state.
inline constexpr uint8_t kRestartEnabled = 1;     // GL_PRIMITIVE_RESTART
inline constexpr uint8_t kRestartFixedIndex = 2;  // GL_PRIMITIVE_RESTART_FIXED_INDEX
struct PrimitiveRestartState {
    uint8_t enables;
    uint32_t hardwareIndex;  // compared with the hardware's restart value
    uint32_t splitIndex;     // looked for by the software split
};

// The draw-path state of a context.
struct DrawPathState {
    DrawCallRecord record;
    PrimitiveRestartState restart;
    DrawStoreOps ops;
    uint8_t splitContinues;  // later segments of a split draw emit no state
    uint8_t indexBufferDirtyRequested;
    uint32_t usedAttributeMask;
    uint32_t enabledArrayMask;
    uint8_t allAttributesFromArrays;
    uint32_t concatenationKey;
};

// Sets the record up empty with the built-in store operations.
void InitDrawPathState(DrawPathState* state);
// Frees the context's index upload area.
void ReleaseDrawPathState(DrawPathState* state);
