// The array draw core inline, for DrawArraysCore and for glDrawArrays, which
// calls it without a call of its own between the validation and the
// primitive.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/buffer_context_state.h"
#include "gl/core/context_state_word.h"
#include "gl/core/feedback_capture.h"
#include "gl/core/gl_context.h"
#include "gl/draw/transform_feedback_object.h"
#include "hw/hw_draw.h"
#include "hw/hw_draw_range.h"

// Uploads or generates the indices of an indexed draw whose index store is
// not resident; false (GL_OUT_OF_MEMORY recorded when the upload failed)
// when the draw cannot go on.
bool UploadDrawIndices(GLContext* context, DrawCallRecord& record);

// The buffers of an active transform feedback object are written by the GPU:
// they must be resident and unmapped.
[[gnu::always_inline]] inline TransformFeedbackObject* PrepareTransformFeedbackBuffers(
    GLContext* context) {
    TransformFeedbackObject* object = CapturingObject(context->boundTransformFeedback);
    if (object == nullptr) return nullptr;
    MakeTransformFeedbackBuffersResident(context);
    return object;
}

// Step 2: a used attribute that is not an enabled array needs the vertex
// buffers set up again.
[[gnu::always_inline]] inline void NoteAttributesOutsideArrays(GLContext* context) {
    const DrawPathState& draw = context->draw;
    if ((draw.usedAttributeMask & ~draw.enabledArrayMask) != 0) {
        context->stateWord |= kDirtyVertexArrays;
    }
}

[[gnu::always_inline]] inline void RecordUploadStatistics(DrawCallRecord& record) {
    if (record.bytesUploaded == 0) return;
    record.totalBytesUploaded += record.bytesUploaded;
    ++record.uploadingDraws;
}

// The closing steps every core routine runs.
[[gnu::always_inline]] inline void FinishDraw(GLContext* context, bool mapAttributeStores) {
    DrawPathState& draw = context->draw;
    DrawCallRecord& record = draw.record;
    record.bytesUploaded = 0;
    if (mapAttributeStores && record.attributeStoresToMap != 0) MapDirtyAttributeStores(context);
    if (record.mappedBufferMask != 0) UnmapMappedArrayStores(context);
    record.indexed = 0;
}

// The steps of both array draws, which every glDrawArrays runs through.
// `captureMode`: feedback capture is looked at (desktop contexts). `quiet`:
// glDrawArrays found the checks of the last draw of its mode standing (no
// indices to upload, no capture, no transform feedback capturing), so their
// tests are left out.
[[gnu::always_inline]] inline void DrawArraysCoreInline(GLContext* context, GLenum mode,
                                                        int32_t count, bool captureMode,
                                                        bool quiet = false) {
    DrawCallRecord& record = context->draw.record;
    if (!quiet && record.sourceKind != kIndicesFromClient &&
        record.sourceKind != kIndicesGenerated) {
        return;
    }
    // Tested here so that a draw without a capture makes no calls for one.
    const bool capture = !quiet && captureMode && context->feedbackCapture.active != 0;
    const bool indexed = !quiet && record.indexed != 0;
    const bool indicesReady = !indexed || UploadDrawIndices(context, record);
    if (indicesReady) {
        if (indexed) MarkHwIndexBufferDirty(context);
        NoteAttributesOutsideArrays(context);
        if ((context->stateWord & (kDirtyVertexArrays | kDirtyVertexLayout)) != 0) {
            UpdateDrawInputDirtyBits(context);
        }
        if (!quiet) {
            if (TransformFeedbackObject* feedback = PrepareTransformFeedbackBuffers(context)) {
                TransformFeedbackObject::AdvanceWriteOffsets(feedback, mode, count,
                                                             record.instanceCount);
            }
        }
        if (capture) PrepareFeedbackCapture(context, count);
        const int32_t first = indexed ? 0 : static_cast<int32_t>(record.minIndex);
        // Restart compares indices: a sequential draw is drawn whole.
        const uint8_t restart = indexed ? context->draw.restart.enables : 0;
        if ((restart & (kRestartEnabled | kRestartFixedIndex)) != 0) {
            DrawWithPrimitiveRestart(context, count, mode);
        } else {
            HwDrawRangeInline(context, first, count, mode);
        }
        if (indexed && record.indexStore == &context->bufferState.indexStore) {
            AdvanceIndexUploadOffset(context, &record);
        }
        RecordUploadStatistics(record);
        if (capture) FinishFeedbackCapture(context, mode, first, count);
    }
    FinishDraw(context, true);
}
