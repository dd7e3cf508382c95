// Records of the immediate-mode vertex store and of the concatenated-draw
// store, held in the GL context.
#pragma once

#include <cstdint>

#include "gl/core/buffer_store.h"

inline constexpr int kImmediateAttributeCount = 30;
inline constexpr int kMaterialArrayCount = 10;
inline constexpr uint32_t kPrimitiveListEnd = 15;

// Flag bits of the context state word and of primitive records.
inline constexpr uint32_t kPrimitiveContinued = 0x200;  // continues a split primitive
inline constexpr uint32_t kPrimitiveSplitHere = 0x400;  // this piece was cut at a split

struct PrimitiveRecord {
    uint32_t flags;  // low word of the state word when recorded
    uint32_t first;
    uint32_t count;
};

struct GLContext;
// A feedback or selection handler: (context, first vertex, vertex count,
// record flags).
using FeedbackPrimitiveHandler = void (*)(GLContext* context, uint32_t first, uint32_t count,
                                          uint32_t flags);
inline constexpr int kFeedbackHandlerPoints = 0;
inline constexpr int kFeedbackHandlerLines = 1;
inline constexpr int kFeedbackHandlerPolygons = 2;
inline constexpr int kFeedbackHandlerPatches = 3;

struct ImmediateVertexStore {
    int32_t capacity;
    int32_t slotCount;  // elements per attribute array: capacity + 37
    int32_t storeLimit;
    int32_t flushThreshold;
    int32_t splitLimit;
    uint8_t hasStorage;
    // Primitive list: 64-byte aligned block of slotCount x 24 bytes.
    PrimitiveRecord* listBase;
    PrimitiveRecord* listWrite;
    PrimitiveRecord* listEnd;
    // While set (during the draws of one flush), the draw path emits no
    // state: further primitives of one mode reuse the state of the first.
    uint8_t sameModeSkip;
    uint32_t lastWritten30;  // reset with the others; no other use
    float currentIndex;      // glIndex
    // Installed by glRenderMode for GL_FEEDBACK and GL_SELECT.
    FeedbackPrimitiveHandler feedbackHandlers[4];
};

// The joined triangle strips of draw concatenation.
struct ConcatenatedDrawStore {
    int32_t entryCount;
    int32_t mode;
    int32_t first;
    uint32_t writeOffset[kImmediateAttributeCount];
    uint32_t chainStart[kImmediateAttributeCount];  // where the open chain's data begins
    BufferStore stores[kImmediateAttributeCount];
    uint8_t flushing;
    uint32_t capacity;  // bytes per slot store
    uint32_t reserve;
};

