// The record a draw entry point fills for the draw core, the primitive
// restart state, and the index stores the draw reads indices from.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/buffer_store.h"

struct GLContext;

// Index source kinds.
inline constexpr int32_t kIndicesFromClient = 0;
inline constexpr int32_t kIndicesGenerated = 1;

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
    BufferStore* elementStore;  // the application's index data
    // The store the hardware reads indices from: the element buffer's store
    // or the context's index upload store.
    BufferStore* indexStore;
    BufferStore clientIndices;     // description of client-memory indices
    uint32_t indexUploadDrawMark;  // per-draw field of the index upload store
    uint32_t mappedBufferMask;     // vertex-array stores mapped during this draw
    uint32_t attributeStoresToMap;
    uint64_t bytesUploaded;  // by this draw
    uint64_t totalBytesUploaded;
    uint64_t uploadingDraws;
    int32_t instanceCount;
    // Filled by the draw entry points and glBegin (the current draw's
    // description).
    uint8_t arraysSourced;  // 1: vertex arrays; 0: the immediate vertex store
    uint32_t indexTypeCode;  // 0 unsigned byte, 1 unsigned short, 2 unsigned int
    int32_t baseVertex;
    int32_t uploadMode;
    uint8_t indicesInBuffer;  // indices read from a store through indexOffset
    uint32_t baseInstance;
    uint8_t skipStateEmission;
    // The index store of the previous indexed draw: a change marks the
    // hardware index buffer.
    const BufferStore* previousIndexStore;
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
    uint8_t splitContinues;  // later segments of a split draw emit no state
    uint8_t indexBufferDirtyRequested;
    uint32_t usedAttributeMask;
    uint32_t enabledArrayMask;
    uint8_t allAttributesFromArrays;
    uint32_t concatenationKey;
    // Draw validation state.
    int32_t beginError;        // error of the last mode check, 0 when it passed
    uint32_t changedAttributeMask;  // attribute slots whose source changed
    uint32_t clientActiveTexture;   // glClientActiveTexture unit, 0-7
    uint32_t alwaysConsumedMask;    // attribute slots every draw reads
    uint32_t provokingVertex;       // 0 first, 1 last vertex convention
    // The primitive mode plus one of the last glDrawArrays whose checks the
    // next one of the same mode may skip while the state word has no group
    // marked; 0 once a call changed what those checks read.
    uint32_t quietMode;
};

// Every writer of a field the array draw's checks read and no state-word
// group marks calls this.
inline void ForgetQuietDraw(DrawPathState& draw) {
    draw.quietMode = 0;
}

// Sets the record up empty; the index stores are the context's (set with
// the buffer state).
void InitDrawPathState(DrawPathState* state);
// Forgets the stores the record points at.
void ReleaseDrawPathState(DrawPathState* state);
