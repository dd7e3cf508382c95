#include "gl/core/feedback_capture.h"

#include "gl/core/gl_context.h"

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
    capture.primitiveList[0] = mode;
    capture.primitiveList[1] = static_cast<uint32_t>(first);
    capture.primitiveList[2] = static_cast<uint32_t>(count);
    capture.primitiveList[3] = kFeedbackListEnd;
    capture.listLength = kFeedbackListWords;
    if (op.replayPrimitives != nullptr) op.replayPrimitives(context);
    capture.primitiveList[0] = kFeedbackListEnd;
    capture.listLength = 1;
}
