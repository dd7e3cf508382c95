// The commands a draw writes around its stage state: index buffer, stream
// output, depth and stencil buffers, render-target surface states.
#include <array>
#include <initializer_list>

#include "dri/settings.h"
#include "gl/core/buffer_object.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/meta/hiz_record.h"
#include "hw/buffer_surface_state.h"
#include "hw/hw_draw.h"
#include "hw/render_target_states.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"
#include "tests/support/submitted_render_targets.h"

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

    // The buffers belong to the open context: released before it closes.
    void ReleaseBuffers() {
        if (context_ != nullptr) {
            for (BufferObject* buffer : buffers_) DestroyBufferObject(context_, buffer);
        }
        buffers_.clear();
    }

    void TearDown() override {
        ReleaseBuffers();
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
        feedback->bindings[0].buffer = a;
        feedback->bindings[0].offset = 256;
        feedback->bindings[0].size = 512;  // ends at 768
        feedback->bindings[2].buffer = b;
        feedback->bindings[2].offset = 512;
        feedback->bindings[2].size = 4096;  // past the end: clipped to 1024
        feedback->bindings[3].buffer = a;   // not in the mask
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
        feedback->bindings[0].buffer = feedback->bindings[2].buffer = nullptr;
        feedback->bindings[3].buffer = nullptr;
        ReleaseBuffers();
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


// Recorded glBegin/glEnd primitives.
class RecordedPrimitivesTest : public HwTest {
  protected:
    void Record(std::initializer_list<std::array<uint32_t, 3>> entries) {
        for (const auto& e : entries) {
            ASSERT_TRUE(AppendRecordedPrimitive(context_, e[0], e[1], e[2]));
        }
        context_->stateWord |= kStatePrimitivesPending;
    }

    // {topology, start, count} of each primitive written since the mark.
    std::vector<std::array<uint32_t, 3>> Primitives() const {
        std::vector<std::array<uint32_t, 3>> out;
        const DecodedBatch written = Written();
        for (const BatchCommand& c : written.commands) {
            if (std::string(c.name) == "primitive") out.push_back({c.Field(1, 0, 6), c[3], c[2]});
        }
        return out;
    }
};

TEST_F(RecordedPrimitivesTest, AnEmptyListDrawsNothing) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Draw3();
    context_->stateWord |= kStatePrimitivesPending;
    Mark();
    FlushImmediatePrimitives(context_);
    EXPECT_TRUE(Primitives().empty());
    EXPECT_EQ(context_->immediate.sameModeSkip, 0);
    EXPECT_EQ(context_->stateWord & kStatePrimitivesPending, 0u);
}

TEST_F(RecordedPrimitivesTest, EntriesOfOneModeShareTheStateOfTheFirst) {
    FOR_EACH_FAMILY({
        Draw3();
        Hw()->dirty |= kHwDirtyWindower;  // dirty state for the first entry
        Record({{GL_TRIANGLES, 0, 3}, {GL_TRIANGLES, 4, 3}, {GL_POINTS, 8, 2}});
        Mark();
        FlushImmediatePrimitives(context_);
        const DecodedBatch written = Written();
        // The windower goes with the first triangles only; the points take
        // the draw state again.
        ASSERT_GE(written.commands.size(), 3u);
        EXPECT_EQ(written.Count("windower"), 1u);
        EXPECT_EQ(Primitives(), (std::vector<std::array<uint32_t, 3>>{
                                    {4, 0, 3}, {4, 4, 3}, {1, 8, 2}}));
        EXPECT_EQ(context_->immediate.listWrite, context_->immediate.listBase);
        EXPECT_EQ(context_->immediate.sameModeSkip, 0);
        EXPECT_EQ(context_->stateWord & kStatePrimitivesPending, 0u);
    });
}

TEST_F(RecordedPrimitivesTest, ASplitLineLoopIsDrawnAsAStripWithoutItsCarriedVertex) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    Record({{GL_LINE_LOOP | kPrimitiveContinued, 4, 5}, {GL_LINE_LOOP | (1u << 10), 20, 3}});
    Mark();
    FlushImmediatePrimitives(context_);
    EXPECT_EQ(Primitives(), (std::vector<std::array<uint32_t, 3>>{{3, 5, 4}, {3, 20, 3}}));
}

TEST_F(RecordedPrimitivesTest, ContiguousRunsMergeOnlyWithTheSettingAndTheirModes) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    const auto flush = [&] {
        Record({{GL_TRIANGLES, 0, 3},
                {GL_TRIANGLES, 3, 6},
                {GL_TRIANGLES, 10, 3},
                {GL_TRIANGLE_STRIP, 13, 4},
                {GL_TRIANGLE_STRIP, 17, 4}});
        Mark();
        FlushImmediatePrimitives(context_);
        return Primitives();
    };
    EXPECT_EQ(flush(), (std::vector<std::array<uint32_t, 3>>{
                           {4, 0, 3}, {4, 3, 6}, {4, 10, 3}, {5, 13, 4}, {5, 17, 4}}));
    SetBoolSetting(Setting::ZIV_enableMergingPrimitives, true);
    const auto merged = flush();
    SetBoolSetting(Setting::ZIV_enableMergingPrimitives, false);
    EXPECT_EQ(merged, (std::vector<std::array<uint32_t, 3>>{
                          {4, 0, 9}, {4, 10, 3}, {5, 13, 4}, {5, 17, 4}}));
}

// A user framebuffer with a colour and, as asked, a depth or a stencil
// renderbuffer of 64 x 32.
class FramebufferDrawTest : public HwTest {
  protected:
    // Words of the surface state a binding-table entry of the batch points at.
    const uint32_t* SurfaceAt(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), offset | kSurfaceStateOffsetTag));
    }

};

TEST_F(FramebufferDrawTest, ADepthAttachmentWritesItsDepthBufferAndTheRenderTarget) {
    FOR_EACH_FAMILY({
        Bind(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
        Mark();
        Draw3();
        const DecodedBatch written = Written();
        ASSERT_EQ(written.error, "");
        ASSERT_EQ(written.Count("primitive"), 1u);
        const BatchCommand& depth = *written.Find("depth-buffer");
        EXPECT_EQ(depth.Field(1, 29, 3), kSurfaceType2D);
        EXPECT_EQ(depth.Field(1, 18, 3), 3u);  // 24-bit depth
        EXPECT_EQ(depth.Field(3, 4, 14), 63u);
        EXPECT_EQ(depth.Field(3, 18, 14), 31u);
        EXPECT_NE(ContextDrawFramebuffer(context_)
                      ->attachments[kDepthSlot]
                      ->surface->GetOsBuffer()
                      ->secondBatchStamp,
                  0u);  // relocated as a write
        EXPECT_EQ((*written.Find("stencil-buffer"))[1], 0x04000000u);
        // The renderbuffer's storage came with a hierarchical-depth record:
        // the depth buffer enables it (bit 22) and its command carries the
        // record's pitch.
        const HierDepthRecord* hiz = ContextDrawFramebuffer(context_)
                                         ->attachments[kDepthSlot]
                                         ->surface->GetImage()
                                         ->hizRecord;
        ASSERT_NE(hiz, nullptr);
        ASSERT_NE(hiz->buffer, nullptr);
        EXPECT_EQ(depth.Field(1, 22, 1), 1u);
        EXPECT_EQ(written.Find("hierarchical-depth-buffer")->Field(1, 0, 17),
                  hiz->buffer->pitch - 1);
        // The setup stage follows the depth format.
        EXPECT_EQ((Hw()->shadow->setup[1] >> 12) & 7, 3u);
        // Render target 0 of the fragment binding table: a 2D surface of the
        // colour buffer's size; the other seven point at offset 0.
        const uint32_t* table = Hw()->shadow->bindingTables[kHwStageFragment];
        const uint32_t offset = table[kBindingSlotRenderTargets] & ~0x1Fu;
        ASSERT_NE(offset, 0u);
        const uint32_t* state = SurfaceAt(offset);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state[0] >> 29, kSurfaceType2D);
        EXPECT_EQ(state[2] & 0x3FFF, 63u);
        EXPECT_EQ((state[2] >> 16) & 0x3FFF, 31u);
        EXPECT_NE(ContextDrawFramebuffer(context_)->attachments[0]->surface->GetOsBuffer()
                      ->secondBatchStamp,
                  0u);
        for (int i = 1; i < 8; ++i) EXPECT_EQ(table[kBindingSlotRenderTargets + i] & ~0x1Fu, 0u);
        // Offset 0 holds the batch's null surface state: their writes are dropped.
        ASSERT_NE(SurfaceAt(0), nullptr);
        EXPECT_EQ(SurfaceAt(0)[0] >> 29, kSurfaceTypeNull);
        if (Batch()->features.renderTargetRegister != 0) {
            bool seen = false;
            for (const BatchCommand& c : written.commands) {
                seen = seen || (std::string(c.name) == "register-immediate" && c[1] == 0x7010 &&
                                c[2] == 0x20000000);
            }
            EXPECT_TRUE(seen);
        }
    });
}

TEST_F(FramebufferDrawTest, AStencilOnlyFramebufferSizesTheDepthCommandFromTheStencil) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    Bind(GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT);
    Mark();
    Draw3();
    const DecodedBatch written = Written();
    ASSERT_EQ(written.error, "");
    const BatchCommand& depth = *written.Find("depth-buffer");
    EXPECT_EQ(depth.Field(1, 29, 3), 1u);
    EXPECT_EQ(depth.Field(1, 18, 3), 3u);
    EXPECT_EQ(depth.Field(3, 4, 14), 63u);
    EXPECT_EQ(depth.Field(3, 18, 14), 31u);
    EXPECT_EQ(depth[2], 0u);  // no address
    const BatchCommand& stencil = *written.Find("stencil-buffer");
    EXPECT_EQ(stencil.Field(1, 0, 17) + 1, ContextDrawFramebuffer(context_)
                                                ->attachments[kStencilSlot]
                                                ->surface->GetOsBuffer()
                                                ->pitch);
}

// A batch restarted without being submitted keeps the null surface state at
// the start of its area, which the unbound render targets of the next draw
// name (read back from the submitted batch).
TEST_F(FramebufferDrawTest, AnEmptyBatchRestartKeepsTheNullSurfaceOfUnboundTargets) {
    FOR_EACH_FAMILY({
        Bind(0, 0);
        gl::glFlush();
        ASSERT_EQ(Batch()->holdsCommands, 0);
        const size_t before = simk_batch_count(fd_);
        ASSERT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);
        ASSERT_EQ(simk_batch_count(fd_), before);
        Draw3();
        Flushed();
        std::vector<SubmittedSurface> entries;
        std::string error;
        ASSERT_TRUE(ReadSubmittedRenderTargets(fd_, last_, &entries, &error)) << error;
        EXPECT_EQ(RenderTargetMismatches(entries, 0x1), "");
    });
}

TEST_F(FramebufferDrawTest, RenderTargetStatesAreWrittenOncePerBatchAndFramebuffer) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    Bind(0, 0);
    Draw3();
    const uint32_t* table = Hw()->shadow->bindingTables[kHwStageFragment];
    const uint32_t first = table[kBindingSlotRenderTargets];
    ASSERT_NE(first & ~0x1Fu, 0u);
    Mark();
    Hw()->dirty |= HwDirty('D', 6);
    Draw3();
    // The fragment table is uploaded again with the render target's state of
    // the first draw; no new state, no layout register write.
    const DecodedBatch written = Written();
    EXPECT_EQ(written.Count("fragment-binding-table-pointer"), 1u);
    for (const BatchCommand& c : written.commands) {
        EXPECT_FALSE(std::string(c.name) == "register-immediate" && c[1] == 0x7010);
    }
    EXPECT_EQ(table[kBindingSlotRenderTargets], first);
    EXPECT_EQ(Hw()->shadow->renderTargetFlag, 1);
}

}  // namespace
