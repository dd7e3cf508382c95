// The immediate-mode vertex store: the vertices and attribute values given
// between glBegin and glEnd (and by the attribute entries outside it), kept
// in one array per attribute until the recorded primitives are drawn; and
// the store of triangle strips joined by draw concatenation.
//
// The attribute arrays, their cursors, last-written vertex numbers and the
// current values are the context's buffer-state members (attribute stores
// 0-29, slot 16 sharing array 0; the second set holds the ten material
// arrays); this record adds the sizing, the limits and the primitive list.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_store_records.h"

// Context creation and destruction.
void SetUpImmediateVertexStore(GLContext* context);
void TearDownImmediateVertexStore(GLContext* context);
bool AllocateImmediateArrays(GLContext* context, int32_t capacity);
void FreeImmediateArrays(GLContext* context);
void ResetCurrentAttributes(GLContext* context);
void DiscardImmediateVertices(GLContext* context);

// The stage checks of glBegin; false after recording GL_INVALID_OPERATION.
bool ValidateBeginState(GLContext* context);
// Whether, without a GLSL fragment stage (fixed function or an ARB fragment
// program), a draw buffer of the draw framebuffer is an integer attachment:
// such colours cannot be written there, and glBegin, the array draws and
// the pixel rectangle commands refuse the call. Signed-normalized buffers
// take them as any fixed-point buffer does.
bool IntegerDrawBufferWithoutShader(const GLContext* context);
// Called by the position steps when vertexCount reached splitLimit.
void HandleImmediateStoreFull(GLContext* context);
// Vertex count of the current primitive mode that still fits, rounded down
// to whole primitives.
int32_t ImmediatePrimitiveRoom(const GLContext* context, GLenum mode);
// The element of vertex k of attribute index i (16 is array 0), or null.
uint8_t* ImmediateElement(GLContext* context, uint32_t index, uint32_t vertex);

// The list of recorded primitives: {mode word, first vertex, vertex count}
// records closed by a record whose mode byte is kPrimitiveListEnd. Appending
// fails when the list is full or has no storage.
bool AppendRecordedPrimitive(GLContext* context, uint32_t modeWord, uint32_t first, uint32_t count);
// Writes the end marker at the write position.
void CloseRecordedPrimitives(GLContext* context);
// Rewinds the list.
void ResetRecordedPrimitives(GLContext* context);
// Whether a flush hands the recorded primitives to the feedback handlers
// instead of drawing them (feedback or selection mode with handlers).
bool ImmediateFeedbackReplay(const GLContext* context);
// The store's side of the end of FlushImmediatePrimitives: inside
// glBegin/glEnd carries over what the open primitive still needs, outside
// it empties the store and clears the pending flag; rewinds the list.
void FinishImmediateFlush(GLContext* context);
// Walks the records until the end word and calls the feedback handler of
// each record's mode.
void ReplayFeedbackPrimitives(GLContext* context);

// Whether the concatenated-draw store holds more than one entry.
inline bool ImmediateStoreHoldsVertices(const GLContext* context) {
    return context->concatenated.entryCount > 1;
}
// Draws the joined strips of the concatenated-draw store and empties it.
void FlushImmediateVertexStore(GLContext* context);

// The concatenation prologue of every attribute entry and glBegin: closes
// the open chain and draws what it joined.
inline void EndDrawConcatenation(GLContext* context);
// The prologue of state entries: the concatenation prologue, then the
// pending glBegin/glEnd primitives.
void FlushPendingDraws(GLContext* context);
// The full prologue of a state entry point: the concatenation prologue, then
// GL_INVALID_OPERATION inside glBegin/glEnd (false), then the pending
// glBegin/glEnd primitives are drawn.
bool StateEntryPrologue(GLContext* context);

// The two inline write steps of the attribute entries.
// Element of vertex vertexCount for attribute index i with element stride
// `stride`: fills the skipped elements with the current value first.
inline uint8_t* ImmediateAttributeSlot(GLContext* context, uint32_t index, uint32_t stride);
// Appends a position; false after recording GL_OUT_OF_MEMORY.
inline bool AppendImmediateVertex(GLContext* context, const float value[4]);

namespace gl {
void glBegin(GLenum mode);
void glEnd();
void glPrimitiveRestartNV();
void glIndexd(GLdouble c);
void glIndexdv(const GLdouble* c);
void glIndexf(GLfloat c);
void glIndexfv(const GLfloat* c);
void glIndexi(GLint c);
void glIndexiv(const GLint* c);
void glIndexs(GLshort c);
void glIndexsv(const GLshort* c);
void glIndexub(GLubyte c);
void glIndexubv(const GLubyte* c);
}  // namespace gl
void ReplayIndexf(GLContext* context, const float* value);

// Definitions of the inline steps.

inline void EndDrawConcatenation(GLContext* context) {
    context->draw.concatenationKey = 0;
    if (context->concatenated.entryCount > 1) FlushImmediateVertexStore(context);
}

// The slow branch of ImmediateAttributeSlot: fills the elements skipped
// since the attribute was last written with its current value and returns
// the element of the vertex being assembled (null without storage).
uint8_t* FillImmediateAttributeGap(GLContext* context, uint32_t index, uint32_t stride);

inline uint8_t* ImmediateAttributeSlot(GLContext* context, uint32_t index, uint32_t stride) {
    BufferContextState& state = context->bufferState;
    const uint32_t v = state.immediateVertexCount;
    uint8_t* element =
        state.lastVertexIndex[index] + 1 == v && state.writePointers[index] != nullptr
            ? state.writePointers[index]
            : FillImmediateAttributeGap(context, index, stride);
    if (element == nullptr) return nullptr;
    state.lastVertexIndex[index] = v;
    state.attributeVertexCounts[index] = v + 1;
    state.writePointers[index] = element + stride;
    state.immediateUsedMask |= 1u << index;
    return element;
}

// Puts the array of index back to its 16-byte layout (positions and every
// float form) after a double-precision form changed it.
void RestoreImmediateLayout(GLContext* context, uint32_t index);
// Gives the array of index a new element layout; the vertices stored in the
// old one are drawn (or the store emptied) first.
void SwitchImmediateLayout(GLContext* context, uint32_t index, uint32_t stride,
                           uint32_t components);

inline bool AppendImmediateVertex(GLContext* context, const float value[4]) {
    BufferContextState& state = context->bufferState;
    if (state.attributeStores[0].stride != 16) RestoreImmediateLayout(context, 0);
    if (static_cast<int32_t>(state.immediateVertexCount) >= context->immediate.splitLimit) {
        HandleImmediateStoreFull(context);
    }
    uint8_t* element = state.writePointers[0];
    if (element == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    std::memcpy(element, value, 16);
    ++state.immediateVertexCount;
    state.writePointers[0] = element + 16;
    return true;
}
