#include "gl/core/feedback_capture.h"

#include "gl/core/gl_context.h"
#include "gl/draw/immediate_vertex_store.h"

void PrepareFeedbackCapture(GLContext* context, int32_t count) {
    FeedbackCapture& capture = context->feedbackCapture;
    if (capture.active == 0) return;
    const FeedbackCaptureOperations& op = capture.operations;
    if (op.ensureCapacity != nullptr) op.ensureCapacity(&capture, context, count);
    if (op.bindBuffer != nullptr) op.bindBuffer(&capture, context);
    if (op.programOutputSlots != nullptr) op.programOutputSlots(&capture, context);
}

void FinishFeedbackCapture(GLContext* context, uint32_t mode, int32_t first, int32_t count) {
    FeedbackCapture& capture = context->feedbackCapture;
    if (capture.active == 0) return;
    const FeedbackCaptureOperations& op = capture.operations;
    if (op.mapResults != nullptr) op.mapResults(&capture, context);
    ResetRecordedPrimitives(context);
    AppendRecordedPrimitive(context, mode, static_cast<uint32_t>(first),
                             static_cast<uint32_t>(count));
    CloseRecordedPrimitives(context);
    if (op.replayPrimitives != nullptr) op.replayPrimitives(context);
    ResetRecordedPrimitives(context);
}
