// The immediate-mode vertex store: the vertices that glBegin/glEnd and the
// joined triangle-strip draws collect before they reach the draw core.
#pragma once

#include <cstdint>

struct GLContext;

// The context's list of recorded primitives: the primitives glBegin/glEnd
// recorded for the next FlushImmediatePrimitives, and the one primitive of a
// draw captured for feedback or selection. Entries of three words {mode
// word, first vertex, vertex count}, closed by one word whose low byte is
// kRecordedPrimitiveEnd. Mode word bits 0-7 hold the GL mode; bit 9 marks a
// carried-over first vertex, bits 9-10 a primitive split across store
// flushes.
inline constexpr uint32_t kRecordedPrimitiveEnd = 15;
inline constexpr uint32_t kRecordedCarriedFirst = 1u << 9;
inline constexpr uint32_t kRecordedSplitBits = 3u << 9;
inline constexpr uint32_t kRecordedPrimitiveCapacity = 256;
inline constexpr uint32_t kRecordedPrimitiveWords = 3 * kRecordedPrimitiveCapacity + 1;

struct RecordedPrimitiveList {
    uint32_t words[kRecordedPrimitiveWords];
    uint32_t length;  // words in use
    // While set, the draw path emits no state: the entries of one mode reuse
    // the state of the first.
    uint8_t sameModeSkip;
    // The store feeds the draw: its vertex base and flush index become the
    // draw's vertex offset and start instance.
    uint8_t storeFeedsDraw;
    uint32_t vertexBase;
    uint32_t flushIndex;
    uint32_t handedVertices;  // vertices the store handed to this flush
};

// Appends one primitive; false when the list is full (the immediate-mode
// path flushes the pending primitives first). The immediate-mode path also
// sets the pending flag of the state word.
bool AppendRecordedPrimitive(GLContext* context, uint32_t modeWord, uint32_t first,
                              uint32_t count);
// Appends the end marker (one word).
void CloseRecordedPrimitives(GLContext* context);
// Rewinds the list after a flush.
void ResetRecordedPrimitives(GLContext* context);

// Whether the store holds vertices not yet written out (state-word bit 15).
bool ImmediateStoreHoldsVertices(const GLContext* context);

// Writes out the vertices held in the store and empties it: inside
// glBegin/glEnd the vertices the current primitive still needs stay at the
// start of the store; then the per-flush draw state is reset. Callers clear
// the draw-concatenation key first.
void FlushImmediateVertexStore(GLContext* context);
