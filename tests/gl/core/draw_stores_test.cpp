// The draw-time stores: client index upload into the context's index store,
// generated indices, transform feedback write offsets, the immediate-mode
// carry-over of a split primitive and the release of streaming storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dri/settings.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/buffer_store.h"
#include "gl/core/context_state_word.h"
#include "gl/core/gl_error.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/index_range_copy.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "hw/hw_draw.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

class DrawStoresTest : public DrawContextTest {
  protected:
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_perfMinMaxSSE4, saved_);
        DrawContextTest::TearDown();
    }

    std::vector<uint8_t> Uploaded(uint32_t bytes) const {
        const BufferStore& store = context_->bufferState.indexStore;
        const auto* at = static_cast<const uint8_t*>(store.mappedPointer);
        return at != nullptr ? std::vector<uint8_t>(at, at + bytes) : std::vector<uint8_t>{};
    }

    bool saved_ = GetBoolSetting(Setting::ZIV_perfMinMaxSSE4);
};

template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

TEST_F(DrawStoresTest, ClientIndicesAreCopiedWithTheirRange) {
    SetBoolSetting(Setting::ZIV_perfMinMaxSSE4, true);
    const std::vector<uint16_t> shorts = {3, 9, 0xFFFF, 4};
    const std::vector<uint32_t> ints = {70000, 5, 12, 99, 8, 6, 41, 7, 300};
    const std::vector<uint8_t> bytes = {200, 1, 7};
    const struct {
        const char* what;
        const void* data;
        size_t bytes;
        GLenum type;
        uint8_t restart;
        bool rangeKnown;
        uint32_t minimum;
        uint32_t maximum;
    } cases[] = {
        {"restart index left out", shorts.data(), 8, GL_UNSIGNED_SHORT, kRestartEnabled, true, 3,
         9},
        {"without restart every index counts", shorts.data(), 8, GL_UNSIGNED_SHORT, 0, true, 3,
         0xFFFF},
        {"32-bit, vector copy", ints.data(), 36, GL_UNSIGNED_INT, 0, true, 5, 70000},
        {"bytes get no range", bytes.data(), 3, GL_UNSIGNED_BYTE, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> source(static_cast<const uint8_t*>(c.data),
                                    static_cast<const uint8_t*>(c.data) + c.bytes);
        SetClientIndices(source, c.type, c.restart, 0xFFFF);
        context_->draw.record.indexDataSize = static_cast<uint32_t>(c.bytes);
        context_->draw.record.minIndex = context_->draw.record.maxIndex = 0;
        ASSERT_TRUE(UploadClientIndices(context_, 0));
        const DrawCallRecord& record = context_->draw.record;
        EXPECT_EQ(record.indexRangeKnown != 0, c.rangeKnown);
        EXPECT_EQ(record.minIndex, c.minimum);
        EXPECT_EQ(record.maxIndex, c.maximum);
        EXPECT_EQ(Uploaded(static_cast<uint32_t>(c.bytes)), source);
        EXPECT_EQ(context_->bufferState.indexStore.gpuResident, 1);
        EXPECT_EQ(context_->bufferState.indexStore.size, c.bytes);
        context_->draw.record.indexed = 0;
        AdvanceIndexUploadOffset(context_, &context_->draw.record);
    }
}

TEST_F(DrawStoresTest, IndicesOfAnElementBufferGetTheirRangeToo) {
    SetBoolSetting(Setting::ZIV_perfMinMaxSSE4, true);
    std::vector<uint16_t> indices = {6, 2, 0xFFFF, 11};
    BufferStore store{};
    store.cpuPointer = indices.data();
    store.mappedPointer = store.cpuPointer;
    store.size = 8;
    SetClientIndices(indices, GL_UNSIGNED_SHORT, kRestartEnabled, 0xFFFF);
    DrawCallRecord& record = context_->draw.record;
    record.elementStore = &store;  // the element buffer's store is the one read
    record.indexStore = &store;
    record.sourceKind = kIndicesFromClient;
    ASSERT_TRUE(UploadClientIndices(context_, 4));
    EXPECT_EQ(record.indexRangeKnown, 1);
    EXPECT_EQ(record.minIndex, 2u);
    EXPECT_EQ(record.maxIndex, 11u);
    record.indexed = 0;
    BufferStore::Release(context_, &store);
}

// The range an element-by-element copy gives: restart index left out, and
// {largest value, 0} when no index counts.
template <typename T>
IndexRange ReferenceRange(const std::vector<T>& indices, bool skipRestart, uint32_t restartIndex) {
    IndexRange range = {static_cast<T>(~T{0}), 0};
    for (T value : indices) {
        if (skipRestart && value == restartIndex) continue;
        range.minimum = std::min<uint32_t>(range.minimum, value);
        range.maximum = std::max<uint32_t>(range.maximum, value);
    }
    return range;
}

// The block copy must agree with the element loop for every count (blocks,
// tails and overlapping last blocks), every restart position and unaligned
// buffers, and write nothing past the last index.
template <typename T>
void ExpectRangeCopyMatchesElementLoop(GLenum type) {
    constexpr T kTop = static_cast<T>(~T{0});
    const struct {
        const char* what;
        uint32_t values;  // indices drawn from [base, base + values)
        uint32_t base;
        bool skipRestart;
        uint32_t restartIndex;
    } cases[] = {
        {"restart often, in the middle of the range", 8, 100, true, 103},
        {"restart is the smallest index", 8, 0, true, 0},
        {"restart is the largest index", 8, kTop - 7u, true, kTop},
        {"every index is the restart index", 1, 42, true, 42},
        {"restart index not among the indices", 1000, 5, true, 3},
        {"restart index wider than the type", 8, kTop - 7u, true, kTop + 1u},
        {"restart off", 8, kTop - 7u, false, kTop},
        {"wide random values", ~0u, 0, true, kTop},
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        for (uint32_t count :
             {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 64u, 67u, 1000u, 4099u}) {
            for (uint32_t shift : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.what << ", count " << count << ", shift "
                                                << shift << ", type " << type);
                std::vector<T> source(count + 1);
                for (T& value : source) {
                    const uint32_t drawn = c.values == ~0u ? random() : random() % c.values;
                    value = static_cast<T>(c.base + drawn);
                }
                const std::vector<T> indices(source.begin() + shift,
                                             source.begin() + shift + count);
                std::vector<T> destination(count + 3, 0x5A);
                const IndexRange range =
                    CopyIndicesWithRange(destination.data() + 1 - shift, source.data() + shift,
                                         count, type, c.skipRestart, c.restartIndex);
                const IndexRange expected = ReferenceRange(indices, c.skipRestart, c.restartIndex);
                EXPECT_EQ(range.minimum, expected.minimum);
                EXPECT_EQ(range.maximum, expected.maximum);
                std::vector<T> wanted(count + 3, 0x5A);
                std::copy(indices.begin(), indices.end(), wanted.begin() + 1 - shift);
                ASSERT_EQ(destination, wanted);
            }
        }
    }
}

TEST(IndexRangeCopy, MatchesTheElementLoop) {
    ExpectRangeCopyMatchesElementLoop<uint16_t>(GL_UNSIGNED_SHORT);
    ExpectRangeCopyMatchesElementLoop<uint32_t>(GL_UNSIGNED_INT);
}

TEST_F(DrawStoresTest, UploadsAppendThenStartOverWhenFull) {
    const BufferStore& store = context_->bufferState.indexStore;
    const std::vector<uint16_t> indices = {0, 1, 2};  // 6 bytes: next upload 8 bytes on
    SetClientIndices(indices, GL_UNSIGNED_SHORT, 0, 0);
    RunDraw(context_, GL_TRIANGLES, 3);
    ASSERT_NE(store.uploadBuffer, nullptr);
    EXPECT_EQ(UploadBuffer::StorageSize(store.uploadBuffer), kIndexStorageMinimum);
    EXPECT_EQ(store.uploadBuffer->nextOffset, 8u);
    SetClientIndices(indices, GL_UNSIGNED_SHORT, 0, 0);
    RunDraw(context_, GL_TRIANGLES, 3);
    EXPECT_EQ(store.uploadBuffer->currentOffset, 8u);
    EXPECT_EQ(store.uploadBuffer->nextOffset, 16u);
    EXPECT_EQ(context_->draw.record.totalBytesUploaded, 12u);
    EXPECT_EQ(context_->draw.record.uploadingDraws, 2u);
    EXPECT_EQ(context_->bufferState.indexStoreReleaseMark, 0);

    // Indices that do not fit after the last upload start at the beginning.
    std::vector<uint32_t> large(kIndexStorageMinimum / 4 - 1, 5);
    SetClientIndices(large, GL_UNSIGNED_INT, 0, 0);
    RunDraw(context_, GL_POINTS, static_cast<int32_t>(large.size()));
    EXPECT_EQ(store.uploadBuffer->currentOffset, 0u);
    EXPECT_EQ(UploadBuffer::StorageSize(store.uploadBuffer), kIndexStorageMinimum);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Larger than the usual storage: new storage, given back at make-current.
    std::vector<uint32_t> huge(kIndexStorageMinimum / 4 + 16, 1);
    SetClientIndices(huge, GL_UNSIGNED_INT, 0, 0);
    RunDraw(context_, GL_POINTS, static_cast<int32_t>(huge.size()));
    EXPECT_GT(UploadBuffer::StorageSize(store.uploadBuffer), kIndexStorageMinimum);
    EXPECT_EQ(context_->bufferState.indexStoreReleaseMark, 1);
    ReleaseStreamingStores(context_);
    EXPECT_FALSE(UploadBuffer::HasStorage(store.uploadBuffer));
    EXPECT_EQ(context_->bufferState.indexStoreReleaseMark, 0);
    EXPECT_EQ(store.gpuResident, 0);
}

TEST_F(DrawStoresTest, GeneratedIndicesStartAtTheFirstVertex) {
    DrawCallRecord& record = context_->draw.record;
    record.minIndex = 7;
    ASSERT_TRUE(GenerateSequentialIndices(context_, 4));
    EXPECT_EQ(Uploaded(16), Bytes(std::vector<uint32_t>{7, 8, 9, 10}));
    EXPECT_EQ(record.indexType, static_cast<GLenum>(GL_UNSIGNED_INT));
    EXPECT_EQ(record.indexStore, &context_->bufferState.indexStore);
    EXPECT_EQ(record.indexDataSize, 16u);
}

TEST_F(DrawStoresTest, FlushUnmapsTheIndexStoreOfAnIndexedDraw) {
    const std::vector<uint16_t> indices = {0, 1, 2};
    SetClientIndices(indices, GL_UNSIGNED_SHORT, 0, 0);
    ASSERT_TRUE(UploadClientIndices(context_, 3));
    ASSERT_TRUE(BufferStore::IsMapped(&context_->bufferState.indexStore));
    UnmapDrawStores(context_);
    EXPECT_FALSE(BufferStore::IsMapped(&context_->bufferState.indexStore));
    EXPECT_EQ(context_->bufferState.indexStore.mappedPointer, nullptr);
    context_->draw.record.indexed = 0;
}

TEST(TransformFeedbackVertexCount, SeparatePrimitives) {
    const struct {
        GLenum mode;
        int64_t count;
        int64_t vertices;
    } cases[] = {
        {GL_POINTS, 5, 5},     {GL_LINES, 5, 4},          {GL_LINE_LOOP, 4, 8},
        {GL_LINE_LOOP, 1, 0},  {GL_LINE_STRIP, 4, 6},     {GL_LINE_STRIP, 1, 0},
        {GL_TRIANGLES, 7, 6},  {GL_QUADS, 9, 12},         {GL_QUAD_STRIP, 6, 12},
        {GL_QUAD_STRIP, 3, 0}, {GL_TRIANGLE_STRIP, 5, 9}, {GL_TRIANGLE_FAN, 2, 0},
        {GL_POLYGON, 4, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransformFeedbackVertices(c.mode, c.count), c.vertices)
            << c.mode << " " << c.count;
    }
}

TEST_F(DrawStoresTest, DrawAdvancesTransformFeedbackWriteOffsets) {
    TransformFeedbackObject* object = context_->boundTransformFeedback;
    ASSERT_NE(object, nullptr);
    BufferObject* buffer = NewBufferObject(context_, 0, nullptr);
    ASSERT_NE(buffer, nullptr);
    buffer->size = 4096;
    ASSERT_TRUE(
        BufferStore::AllocateAndUpload(context_, 51, &buffer->store, 4096, nullptr, false, false));
    // The CPU copy that making the store GPU-resident copies from.
    std::vector<uint8_t> shadow(4096);
    buffer->store.cpuPointer = shadow.data();
    buffer->store.mappedPointer = shadow.data();
    // A captured program writing 16 bytes per vertex into buffer 0.
    ProgramObject program(1, nullptr);
    ProgramXfb* xfb = CreateProgramXfb(&program);
    ASSERT_NE(xfb, nullptr);
    program.programXfb = xfb;
    xfb->bufferCount = 1;
    xfb->strides[0] = 16;
    object->program = &program;
    object->cpuCountable = 1;
    TransformFeedbackBinding& binding = object->bindings[0];
    binding.buffer = buffer;
    binding.capturedBuffer = buffer;
    binding.offset = 256;
    binding.size = 1024;  // bound range ends at 1280
    binding.writeOffset = 256;
    object->state = kXfbActive;
    gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 5);  // 9 vertices: 144 bytes
    EXPECT_EQ(binding.writeOffset, 400);
    EXPECT_EQ(buffer->store.gpuResident, 1);
    EXPECT_FALSE(BufferStore::IsMapped(&buffer->store));
    gl::glDrawArrays(GL_POINTS, 0, 100);  // clamped to the end of the range
    EXPECT_EQ(binding.writeOffset, 1280);
    object->state = kXfbInactive;
    binding.buffer = binding.capturedBuffer = nullptr;
    object->program = nullptr;
    program.programXfb = nullptr;
    DestroyProgramXfb(xfb);
    buffer->store.cpuPointer = nullptr;
    DestroyBufferObject(context_, buffer);
}

TEST_F(DrawStoresTest, SplitPrimitivesKeepTheVerticesTheyStillNeed) {
    constexpr uint32_t kStride = 16;
    BufferContextState& state = context_->bufferState;
    // The context's own arrays are put back afterwards.
    const AttributeStoreRecord saved[2] = {state.attributeStores[0], state.attributeStores[3]};
    std::vector<uint8_t> vertices[4];
    // Vertex v of slot s starts with the byte v + 10 * s.
    auto Fill = [&] {
        for (uint32_t slot : {0u, 3u}) {
            AttributeStoreRecord& record = state.attributeStores[slot];
            vertices[slot].assign(kStride * 8, 0);
            for (uint32_t v = 0; v < 8; ++v) vertices[slot][v * kStride] = uint8_t(v + 10 * slot);
            record.store.cpuPointer = vertices[slot].data();
            record.store.mappedPointer = vertices[slot].data();
            record.stride = kStride;
        }
    };
    auto Vertex = [&](uint32_t slot, uint32_t position) {
        return vertices[slot][position * kStride];
    };
    state.immediateUsedMask = 1u | (1u << 3);
    const struct {
        GLenum mode;
        uint32_t vertices;
        uint32_t colours;  // vertex count of attribute 3
        uint32_t kept;
        uint8_t position[2];
        uint8_t colour[2];
    } cases[] = {
        {GL_TRIANGLE_FAN, 7, 7, 2, {0, 6}, {30, 36}},
        {GL_TRIANGLE_STRIP, 7, 7, 2, {5, 6}, {35, 36}},
        {GL_LINE_STRIP, 5, 5, 1, {4, 1}, {34, 31}},
        {GL_TRIANGLE_FAN, 7, 1, 2, {0, 6}, {30, 31}},  // colour set once: not moved
        {GL_TRIANGLES, 6, 6, 0, {0, 1}, {30, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Fill();
        state.immediateVertexCount = c.vertices;
        state.attributeVertexCounts[3] = c.colours;
        state.primitiveStart = 0;
        context_->stateWord =
            (context_->stateWord & ~kStatePrimitiveModeMask & ~kStateSplitPrimitive) |
            kStateBeginEnd | c.mode;
        CarryOverSplitPrimitiveVertices(context_);
        EXPECT_NE(context_->stateWord & kStateSplitPrimitive, 0u);
        EXPECT_EQ(state.immediateVertexCount, c.kept);
        EXPECT_EQ(Vertex(0, 0), c.position[0]);
        EXPECT_EQ(Vertex(0, 1), c.position[1]);
        EXPECT_EQ(Vertex(3, 0), c.colour[0]);
        EXPECT_EQ(Vertex(3, 1), c.colour[1]);
        EXPECT_EQ(state.writePointers[0], vertices[0].data() + c.kept * kStride);
        const uint32_t last = c.colours == 1 || c.kept == 0 ? 0 : c.kept - 1;
        EXPECT_EQ(state.lastVertexIndex[3], last);
        EXPECT_EQ(state.writePointers[3], vertices[3].data() + (last + 1) * kStride);
    }
    // Outside glBegin/glEnd nothing is carried over or marked.
    context_->stateWord &= ~(kStateBeginEnd | kStateSplitPrimitive);
    context_->bufferState.immediateVertexCount = 5;
    CarryOverSplitPrimitiveVertices(context_);
    EXPECT_EQ(context_->stateWord & kStateSplitPrimitive, 0u);
    EXPECT_EQ(context_->bufferState.immediateVertexCount, 0u);
    context_->stateWord &= ~kStatePrimitiveModeMask;
    state.attributeStores[0] = saved[0];
    state.attributeStores[3] = saved[1];
}

}  // namespace
