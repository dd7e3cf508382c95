// The commands a draw writes around its stage state: index buffer, stream
// output, depth and stencil buffers, render-target surface states.
#include "gl/core/buffer_object.h"
#include "gl/draw/transform_feedback_object.h"
#include "hw/hw_draw.h"
#include "tests/hw/hw_fixture.h"

namespace {

class DrawCommandsTest : public HwTest {
  protected:
    // A buffer object of `size` bytes with GPU storage.
    BufferObject* GpuBuffer(uint32_t size) {
        BufferObject* buffer = NewBufferObject(context_, 0, nullptr);
        EXPECT_NE(buffer, nullptr);
        buffer->size = size;
        EXPECT_TRUE(
            BufferStore::AllocateAndUpload(context_, 51, &buffer->store, size, nullptr, false, false));
        buffers_.push_back(buffer);
        return buffer;
    }

    void TearDown() override {
        if (context_ != nullptr) {
            for (BufferObject* buffer : buffers_) DestroyBufferObject(context_, buffer);
        }
        buffers_.clear();
        HwTest::TearDown();
    }

    std::vector<BufferObject*> buffers_;
};

TEST_F(DrawCommandsTest, ANonIndexedDrawForgetsTheLastIndexBuffer) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Hw()->lastIndexBuffer = &context_->bufferState.indexStore;
    Mark();
    HwContext::EmitIndexBuffer(Hw(), context_);
    EXPECT_EQ(Written().Count("index-buffer"), 0u);
    EXPECT_EQ(Hw()->lastIndexBuffer, nullptr);
}

TEST_F(DrawCommandsTest, StreamOutputBuffersAreClippedToTheirBuffers) {
    FOR_EACH_FAMILY({
        TransformFeedbackObject* feedback = context_->boundTransformFeedback;
        ASSERT_NE(feedback, nullptr);
        BufferObject* a = GpuBuffer(4096);
        BufferObject* b = GpuBuffer(1024);
        feedback->buffers[0] = a;
        feedback->offsets[0] = 256;
        feedback->sizes[0] = 512;  // ends at 768
        feedback->buffers[2] = b;
        feedback->offsets[2] = 512;
        feedback->sizes[2] = 4096;  // past the end: clipped to 1024
        feedback->buffers[3] = a;   // not in the mask
        Mark();
        HwContext::EmitStreamOutputBuffers(Hw(), context_, 0x7);
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Count("stream-output-buffer"), 2u);
        const BatchCommand& first = *written.Find("stream-output-buffer", 0);
        const BatchCommand& second = *written.Find("stream-output-buffer", 1);
        EXPECT_EQ(first.Field(1, 29, 2), 0u);
        EXPECT_EQ(second.Field(1, 29, 2), 2u);
        EXPECT_EQ(first[3] - first[2], a->store.offset + 768);
        EXPECT_EQ(second[3] - second[2], b->store.offset + 1024);
        feedback->buffers[0] = feedback->buffers[2] = feedback->buffers[3] = nullptr;
    });
}

TEST_F(DrawCommandsTest, FeedbackCaptureWritesOneBufferAndReadsTheStageOutputs) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    BufferObject* capture = GpuBuffer(2048);
    FeedbackCapture& record = context_->feedbackCapture;
    record.active = 1;
    record.store = &capture->store;
    record.capacity = 1440;
    HwStateShadow* s = Hw()->shadow;
    s->streamOutput[1] |= (1u << 31) | (1u << 8);  // enabled, counter reset asked
    Hw()->vertexKernel->info.outputCount = 6;
    Mark();
    HwContext::EmitStreamOutputBuffers(Hw(), context_, 0xF);
    HwContext::EmitStreamOutputState(Hw(), context_);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("stream-output-buffer"), 1u);
    const BatchCommand& buffer = *written.Find("stream-output-buffer");
    EXPECT_EQ(buffer.Field(1, 29, 2), 0u);
    EXPECT_EQ(buffer[3] - buffer[2], 1440u);
    const BatchCommand* reset = written.Find("register-immediate");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ((*reset)[1], 0x5280u);
    EXPECT_EQ((*reset)[2], 0u);
    const BatchCommand& state = *written.Find("stream-output");
    EXPECT_EQ(state.Field(2, 0, 5), 3u);  // 6 outputs >> 1
    EXPECT_EQ(state.Field(2, 5, 1), 1u);
    for (int n = 1; n < 4; ++n) {
        EXPECT_EQ(state.Field(2, 8 * n, 5), 0u);
        EXPECT_EQ(state.Field(2, 8 * n + 5, 1), 1u);
    }
    record.active = 0;
    record.store = nullptr;
}

TEST_F(DrawCommandsTest, StreamReadLengthsFollowTheHighestDeclaredRegister) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    HwStateShadow* s = Hw()->shadow;
    s->streamOutput[1] |= 1u << 31;
    uint32_t* decl = s->streamOutputDeclarations;
    decl[2] = 2 | (1 << 8);  // two entries in stream 0, one in stream 1, none after
    // Entry 0: stream 0 register 3, stream 1 register 6; entry 1: stream 0
    // register 5.
    decl[3] = (3u << 4) | ((6u << 4) << 16);
    decl[4] = 0;
    decl[5] = 5u << 4;
    decl[6] = 0;
    Mark();
    HwContext::EmitStreamOutputState(Hw(), context_);
    const DecodedBatch written = Written();
    const BatchCommand& state = *written.Find("stream-output");
    EXPECT_EQ(state.Field(2, 0, 5), 2u);   // ((5 + 2) >> 1) - 1
    EXPECT_EQ(state.Field(2, 8, 5), 3u);   // ((6 + 2) >> 1) - 1
    EXPECT_EQ(state.Field(2, 16, 5), 0u);  // no declarations
    EXPECT_EQ(state.Field(2, 24, 5), 0u);
}

}  // namespace
