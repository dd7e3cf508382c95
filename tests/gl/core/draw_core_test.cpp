// Draws from a draw record through validation and the draw core to the
// hardware draw commands, primitive restart, and the batch room check.
#include "gl/core/draw_core.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/core/context_state_word.h"
#include "gl/core/feedback_capture.h"
#include "gl/core/gl_error.h"
#include "gl/core/state_validation.h"
#include "gl/core/sync_objects.h"
#include "gl/draw/draw_entry.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

struct Range {
    uint32_t first;
    uint32_t count;
    bool operator==(const Range&) const = default;
};

class DrawCoreTest : public DrawContextTest {
  protected:
    // An indexed draw of client indices with GL_PRIMITIVE_RESTART on.
    template <typename T>
    void DrawIndexed(GLenum mode, const std::vector<T>& indices, GLenum type, uint32_t restart,
                     uint8_t enables = kRestartEnabled, int32_t count = -1) {
        SetClientIndices(indices, type, enables, restart);
        RunDraw(context_, mode, count >= 0 ? count : static_cast<int32_t>(indices.size()));
    }

    std::vector<Range> Ranges() const {
        std::vector<Range> out;
        for (const DecodedPrimitive& p : Primitives()) out.push_back({p.first, p.count});
        return out;
    }
};

TEST_F(DrawCoreTest, DrawArraysReachesTheHardwareRange) {
    gl::glDrawArrays(GL_TRIANGLES, 5, 9);
    const auto primitives = Primitives();
    ASSERT_EQ(primitives.size(), 1u);
    EXPECT_EQ(primitives[0].topology, 4u);
    // No array is in a buffer object: the vertex fetch uploads from the
    // first vertex on, so the primitive starts at 0.
    EXPECT_EQ(primitives[0].first, 0u);
    EXPECT_EQ(primitives[0].count, 9u);
    EXPECT_TRUE(primitives[0].stateBefore);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(context_->draw.record.indexed, 0);
}

TEST_F(DrawCoreTest, RestartSplitsWhereTheHardwareCannot) {
    const struct {
        const char* what;
        GLenum mode;
        std::vector<uint16_t> indices;
        uint32_t restart;
        uint8_t enables;
        int32_t count;  // -1: all indices
        std::vector<Range> expected;
    } cases[] = {
        {"index 7 splits",
         GL_TRIANGLE_STRIP,
         {0, 1, 2, 7, 3, 4, 5, 6},
         7,
         kRestartEnabled,
         -1,
         {{0, 3}, {4, 4}}},
        {"first and last positions give no empty draw",
         GL_TRIANGLE_STRIP,
         {7, 0, 1, 2, 7},
         7,
         kRestartEnabled,
         -1,
         {{1, 3}}},
        {"fans split even with the fixed index",
         GL_TRIANGLE_FAN,
         {0, 1, 2, 0xFFFF, 3, 4, 5},
         0xFFFF,
         kRestartEnabled | kRestartFixedIndex,
         -1,
         {{0, 3}, {4, 3}}},
        {"a count past the store reads only its indices",
         GL_TRIANGLE_STRIP,
         {0, 1, 7, 2, 3},
         7,
         kRestartEnabled,
         1000,
         {{0, 2}, {3, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MarkBatch();
        DrawIndexed(c.mode, c.indices, GL_UNSIGNED_SHORT, c.restart, c.enables, c.count);
        // Each draw's indices follow the previous draw's in the upload
        // buffer: its segments start that many indices in.
        const UploadBuffer* upload = context_->bufferState.indexStore.uploadBuffer;
        ASSERT_NE(upload, nullptr);
        std::vector<Range> expected = c.expected;
        for (Range& r : expected) r.first += upload->currentOffset / 2;
        EXPECT_EQ(Ranges(), expected);
        const auto primitives = Primitives();
        // Later segments of a split draw emit no state.
        ASSERT_FALSE(primitives.empty());
        for (size_t i = 1; i < primitives.size(); ++i) EXPECT_FALSE(primitives[i].stateBefore);
        EXPECT_EQ(context_->draw.splitContinues, 0);
    }
}

TEST_F(DrawCoreTest, MatchingRestartValueGoesToTheHardware) {
    DrawIndexed<uint16_t>(GL_TRIANGLE_STRIP, {0, 1, 2, 0xFFFF, 3, 4, 5, 6}, GL_UNSIGNED_SHORT,
                          0xFFFF);
    const auto primitives = Primitives();
    ASSERT_EQ(primitives.size(), 1u);
    EXPECT_EQ(primitives[0].first, 0u);
    EXPECT_EQ(primitives[0].count, 8u);
    EXPECT_EQ(primitives[0].restartEnabled, 1u);
    EXPECT_EQ(context_->device.hw.shadow->restartEnabled, 0u);  // only around the draw
}

TEST_F(DrawCoreTest, HardwareRestartDecision) {
    const struct {
        GLenum mode;
        GLenum type;
        uint32_t restart;
        uint8_t enables;
        bool expected;
    } cases[] = {
        {GL_TRIANGLES, GL_UNSIGNED_BYTE, 255, kRestartEnabled, true},
        {GL_TRIANGLES, GL_UNSIGNED_BYTE, 65535, kRestartEnabled, false},
        {GL_TRIANGLES, GL_UNSIGNED_INT, 0xFFFFFFFF, kRestartEnabled, true},
        {GL_TRIANGLES, GL_UNSIGNED_INT, 7, kRestartEnabled | kRestartFixedIndex, true},
        {GL_LINE_LOOP, GL_UNSIGNED_SHORT, 0xFFFF, kRestartEnabled | kRestartFixedIndex, false},
        {GL_QUADS, GL_UNSIGNED_SHORT, 0xFFFF, kRestartEnabled, false},
    };
    for (const auto& c : cases) {
        context_->draw.record.indexed = 1;
        context_->draw.record.indexType = c.type;
        context_->draw.restart = {c.enables, c.restart, c.restart};
        EXPECT_EQ(CanHardwareHandlePrimitiveRestart(context_, c.mode), c.expected)
            << c.mode << " " << c.type << " " << c.restart;
    }
    context_->draw.record.indexed = 0;
}

TEST_F(DrawCoreTest, GeneratedIndicesAreReadForTheSplit) {
    DrawCallRecord& record = context_->draw.record;
    record.indexed = 1;
    record.sourceKind = kIndicesGenerated;
    record.indexStore = &context_->bufferState.indexStore;
    record.minIndex = 10;  // first vertex
    record.instanceCount = 1;
    context_->draw.restart = {kRestartEnabled, 12, 12};
    RunDraw(context_, GL_LINE_STRIP, 5);  // indices 10..14: restart at position 2
    EXPECT_EQ(Ranges(), (std::vector<Range>{{0, 2}, {3, 2}}));
    EXPECT_EQ(record.totalBytesUploaded, 20u);
    EXPECT_EQ(record.uploadingDraws, 1u);
    const BufferStore& store = context_->bufferState.indexStore;
    ASSERT_NE(store.uploadBuffer, nullptr);
    EXPECT_EQ(store.uploadBuffer->nextOffset, 20u);
    EXPECT_EQ(store.gpuResident, 0);
}

TEST_F(DrawCoreTest, FailedIndexUploadRecordsOutOfMemoryAndCleansUp) {
    // The index store cannot get an upload buffer.
    UploadBufferFactory* factory = context_->device.uploadFactory;
    context_->device.uploadFactory = nullptr;
    context_->draw.record.attributeStoresToMap = 1;
    context_->draw.record.mappedBufferMask = 3;
    context_->draw.record.bytesUploaded = 64;
    DrawIndexed<uint16_t>(GL_TRIANGLES, {0, 1, 2}, GL_UNSIGNED_SHORT, 0, 0);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_TRUE(Primitives().empty());
    EXPECT_EQ(context_->draw.record.attributeStoresToMap, 0u);  // mapped again
    EXPECT_EQ(context_->draw.record.mappedBufferMask, 0u);
    EXPECT_EQ(context_->draw.record.bytesUploaded, 0u);
    EXPECT_EQ(context_->draw.record.indexed, 0);
    context_->device.uploadFactory = factory;
}

TEST_F(DrawCoreTest, ClientIndexUploadFindsTheRange) {
    DrawIndexed<uint32_t>(GL_POINTS, {9, 3, 0xFFFFFFFF, 40, 5}, GL_UNSIGNED_INT, 0xFFFFFFFF);
    const DrawCallRecord& record = context_->draw.record;
    EXPECT_EQ(record.indexRangeKnown, 1);
    EXPECT_EQ(record.minIndex, 3u);
    EXPECT_EQ(record.maxIndex, 40u);
    EXPECT_EQ(record.totalBytesUploaded, 20u);
}

// Fills the batch so that exactly `left` bytes stay free.
void LeaveBytes(GLContext* context, uint32_t left) {
    BatchBuffer* batch = &context->device.batch;
    const uint32_t noop = 0;
    while (BatchBuffer::FreeBytes(batch) > left) ASSERT_TRUE(BatchBuffer::Emit(batch, &noop, 1));
    ASSERT_EQ(BatchBuffer::FreeBytes(batch), left);
}

TEST_F(DrawCoreTest, ValidationSubmitsWhenTheBatchRoomRunsLow) {
    for (const auto& [left, submits] :
         std::vector<std::pair<uint32_t, bool>>{{10240, true}, {10244, false}, {4000, true}}) {
        SCOPED_TRACE(left);
        LeaveBytes(context_, left);
        const size_t before = simk_batch_count(fd_);
        context_->stateWord |= kDirtyDepthOffset;
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        // Past its use limit the batch is also submitted by the draw-state
        // emission; validation's own submission is what is checked here.
        EXPECT_GE(simk_batch_count(fd_), before + (submits ? 1 : 0));
        EXPECT_EQ(context_->validation.batchSubmittedEarly, submits ? 1 : 0);
        FlushContext(context_, 2);
    }
}

TEST_F(DrawCoreTest, ValidationUpdatesOnlyTheDirtyGroups) {
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);  // settles the state of the new context
    // The refreshers compare before they write: a group is marked only when
    // its value changed.
    const auto toggleOffset = [](GLContext* c) {
        c->device.hw.polygonOffsetFill = c->device.hw.polygonOffsetFill != 0 ? 0 : 1;
    };
    const auto growPoints = [](GLContext* c) { ++c->glState.points.aliasedSize; };
    const auto nothing = [](GLContext*) {};
    const struct {
        uint64_t dirty;
        uint64_t hwGroups;
        void (*change)(GLContext*);
    } cases[] = {
        {kDirtyDepthOffset, kHwDirtyDepthOffset, toggleOffset},
        {kDirtyDepthOffset, 0, nothing},  // unchanged enables
        {kDirtyPointSize, kHwDirtyPointSize, growPoints},
        {kDirtyFog, 0, nothing},  // the fog flag did not change
        {kDirtyDepthOffset | kDirtyFog, kHwDirtyDepthOffset, toggleOffset},
        {0, 0, nothing},
    };
    for (const auto& c : cases) {
        c.change(context_);
        context_->device.hw.dirty = 0;
        context_->stateWord |= c.dirty | kDirtyVertexArrays;
        const size_t batches = simk_batch_count(fd_);
        EXPECT_TRUE(ValidateDerivedStateForDraw(context_));
        EXPECT_EQ(context_->device.hw.dirty, c.hwGroups) << c.dirty;
        EXPECT_EQ(context_->stateWord & c.dirty, 0u);
        EXPECT_NE(context_->stateWord & kDirtyVertexArrays, 0u);  // kept for the draw path
        EXPECT_EQ(simk_batch_count(fd_), batches);
    }
}

TEST_F(DrawCoreTest, GlslToFixedFunctionMarksOnlyGroupBits) {
    PipelineInputs& in = context_->validation.inputs;
    in.programHasVertexStage = in.programHasFragmentStage = in.programHasGraphicsStage = 1;
    UpdateFixedFunctionMode(context_);
    ASSERT_EQ(context_->validation.pipelineMode, kPipelineGlsl);
    const uint64_t low = GL_TRIANGLES | kStateBeginEnd | kStateImmediateVertices;
    context_->stateWord = low;
    const uint64_t glslMask = context_->validation.activeGroupMask;
    in = PipelineInputs{GL_RENDER, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    UpdateFixedFunctionMode(context_);
    EXPECT_EQ(context_->validation.pipelineMode, kPipelineFixedFunction);
    // The changed groups and the new active groups are marked; bits 0-16
    // stay as they were.
    const uint64_t mask = context_->validation.activeGroupMask;
    EXPECT_NE(mask, glslMask);
    EXPECT_EQ(context_->stateWord & kStateLowBits, low);
    EXPECT_EQ(context_->stateWord & ~kStateLowBits, ((glslMask ^ mask) | mask) & ~kStateLowBits);
}

// A program's graphics stages add their groups to the active ones and take
// them all away with them: a program used and dropped leaves the masks of a
// context that never had one, for each way the program had its stages.
TEST_F(DrawCoreTest, ADroppedProgramLeavesTheActiveGroupsOfAContextWithoutOne) {
    PipelineInputs& in = context_->validation.inputs;
    const PipelineInputs none = in;
    UpdateFixedFunctionMode(context_);
    const ValidationState before = context_->validation;
    const struct {
        const char* name;
        uint8_t vertex, fragment;
    } programs[] = {{"vertex and fragment", 1, 1},
                    {"vertex", 1, 0},
                    {"fragment", 0, 1},
                    {"geometry only", 0, 0}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        in.programHasVertexStage = p.vertex;
        in.programHasFragmentStage = p.fragment;
        in.programHasGraphicsStage = 1;
        UpdateFixedFunctionMode(context_);
        EXPECT_NE(context_->validation.activeGroupMask & StateBits(41, 48), 0u);
        in = none;
        UpdateFixedFunctionMode(context_);
        EXPECT_EQ(context_->validation.activeGroupMask, before.activeGroupMask);
        EXPECT_EQ(context_->validation.drawCheckMask, before.drawCheckMask);
        EXPECT_EQ(context_->validation.beginCheckMask, before.beginCheckMask);
        EXPECT_EQ(context_->validation.pipelineMode, kPipelineFixedFunction);
    }
}

// A draw neither tests nor clears the dispatch's groups (50-58): they stay
// marked for the next dispatch, with and without a program's graphics
// stages, and a draw after a change that marks them keeps the quick path
// of the draw before it.
TEST_F(DrawCoreTest, ADrawLeavesTheDispatchGroupsToTheNextDispatch) {
    PipelineInputs& in = context_->validation.inputs;
    const PipelineInputs none = in;
    ValidationState& validation = context_->validation;
    for (const uint8_t graphics : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(graphics != 0 ? "a program's graphics stages" : "fixed function");
        in.programHasVertexStage = in.programHasFragmentStage = graphics;
        in.programHasGraphicsStage = graphics;
        UpdateFixedFunctionMode(context_);
        EXPECT_EQ(validation.activeGroupMask & kDispatchGroups, 0u);
        EXPECT_EQ(validation.drawCheckMask & kDispatchGroups, 0u);
        EXPECT_EQ(validation.beginCheckMask & kDispatchGroups, 0u);
        validation.programTextureBits = validation.programConstantBits = 0;
        context_->stateWord |= kDispatchGroups | kDirtyTextures | StateBit(43);
        EXPECT_TRUE(ValidateDerivedStateForDraw(context_));
        EXPECT_EQ(context_->stateWord & kDispatchGroups, kDispatchGroups);
        EXPECT_EQ(context_->stateWord & (kDirtyTextures | StateBit(43)), 0u);
        // The program's checks after it take the draw's own groups alone.
        EXPECT_EQ(validation.programTextureBits, kDirtyTextures);
        EXPECT_EQ(validation.programConstantBits, StateBit(43));
        validation.programTextureBits = validation.programConstantBits = 0;
        in = none;
        UpdateFixedFunctionMode(context_);
    }
    context_->stateWord &= ~kDispatchGroups;
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    ASSERT_EQ(context_->draw.quietMode, GL_TRIANGLES + 1u);
    // What a compute program's uniform, buffer or texture change marks.
    context_->stateWord |= kDispatchGroups;
    MarkBatch();
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(context_->draw.quietMode, GL_TRIANGLES + 1u);
    EXPECT_EQ(context_->stateWord & kDispatchGroups, kDispatchGroups);
    const auto primitives = Primitives();
    ASSERT_EQ(primitives.size(), 1u);
    EXPECT_EQ(primitives[0].count, 3u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(MatrixMath, InverseByTypeAndSingularKeepsThePrevious) {
    MatrixRecord affine{};
    const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    std::memcpy(affine.m, m, sizeof(m));
    affine.typeFlags = 1;
    RefreshMatrixCopies(&affine);
    float product[16];
    MultiplyMatrix4x4(product, affine.inverse, affine.m);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(product[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(affine.transposedCount, 16);
    EXPECT_FLOAT_EQ(affine.transposed[3], 1.0f);

    MatrixRecord general = affine;
    general.typeFlags = kMatrixGeneral;
    general.m[3] = 0.5f;
    RefreshMatrixCopies(&general);
    MultiplyMatrix4x4(product, general.inverse, general.m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6) << i;

    MatrixRecord singular = general;
    std::memset(singular.m, 0, sizeof(singular.m));
    InvertMatrixRecord(singular.inverse, singular);
    EXPECT_EQ(std::memcmp(singular.inverse, general.inverse, sizeof(general.inverse)), 0);
}

// The places the multisample command programs (x in the high nibble of
// each byte: sample 5 of eight 0x71, sample 2 of four 0xA2); two samples
// lie on the pixel's diagonal, 0.25 from the centre (0xCC, 0x44).
TEST(SamplePositions, EightFourAndTwoSamples) {
    float x = -1, y = -1;
    LookupSamplePosition(5, 8, &x, &y);
    EXPECT_FLOAT_EQ(x, 0.4375f);
    EXPECT_FLOAT_EQ(y, 0.0625f);
    LookupSamplePosition(2, 4, &x, &y);
    EXPECT_FLOAT_EQ(x, 0.625f);
    EXPECT_FLOAT_EQ(y, 0.125f);
    LookupSamplePosition(0, 2, &x, &y);
    EXPECT_FLOAT_EQ(x, 0.75f);
    EXPECT_FLOAT_EQ(y, 0.75f);
    LookupSamplePosition(1, 2, &x, &y);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.25f);
    LookupSamplePosition(0, 16, &x, &y);
    EXPECT_FLOAT_EQ(x, 0.25f);  // untouched
    LookupSamplePosition(4, 4, &x, &y);
    EXPECT_FLOAT_EQ(y, 0.25f);  // untouched
}

// What the feedback code sees of one captured draw.
struct CaptureLog {
    int ensured = -1;
    int calls = 0;
    std::vector<uint32_t> replayed;
};
CaptureLog g_capture;

TEST_F(DrawCoreTest, FeedbackCaptureRecordsReplaysAndEmptiesThePrimitiveList) {
    g_capture = CaptureLog{};
    FeedbackCapture& capture = context_->feedbackCapture;
    capture.active = 1;
    capture.operations.ensureCapacity = [](FeedbackCapture*, GLContext*, int32_t count) {
        g_capture.ensured = count;
        ++g_capture.calls;
    };
    capture.operations.bindBuffer = [](FeedbackCapture*, GLContext*) { ++g_capture.calls; };
    capture.operations.programOutputSlots = [](FeedbackCapture*, GLContext*) { ++g_capture.calls; };
    capture.operations.mapResults = [](FeedbackCapture*, GLContext*) { ++g_capture.calls; };
    capture.operations.replayPrimitives = [](GLContext* context) {
        const ImmediateVertexStore& im = context->immediate;
        for (const PrimitiveRecord* r = im.listBase; r < im.listEnd; ++r) {
            g_capture.replayed.push_back(r->flags);
            if (r->flags == kPrimitiveListEnd) break;
            g_capture.replayed.push_back(r->first);
            g_capture.replayed.push_back(r->count);
        }
    };
    gl::glDrawArrays(GL_TRIANGLES, 2, 3);
    EXPECT_EQ(g_capture.ensured, 3);
    EXPECT_EQ(g_capture.calls, 4);
    EXPECT_EQ(g_capture.replayed,
              (std::vector<uint32_t>{GL_TRIANGLES, 2, 3, kPrimitiveListEnd}));
    EXPECT_EQ(context_->immediate.listWrite, context_->immediate.listBase);  // emptied after the replay

    // OpenGL ES draws capture nothing.
    g_capture = CaptureLog{};
    context_->draw.record.sourceKind = kIndicesFromClient;
    DrawArraysCoreES(context_, GL_TRIANGLES, 3);
    EXPECT_EQ(g_capture.calls, 0);
    capture = FeedbackCapture{};
}

}  // namespace
