// The vertex fetch on simulated devices: immediate-mode and array draws put
// vertex element and vertex buffer packets with their relocations into the
// batch the kernel receives, and the relocated buffers hold the vertices.
#include "hw/vertex_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/material_entries.h"
#include "gl/draw/vertex_array_entries.h"
#include "hw/hw_draw.h"
#include "tests/hw/hw_fixture.h"

namespace {

class VertexFetchTest : public HwTest {
  protected:
    // Draws one point and submits it, so that the fixed-function vertex
    // kernel of the current state is bound: an input layout set after it
    // stays in force until another vertex kernel binds.
    void BindFixedFunctionKernel() {
        gl::glBegin(GL_POINTS);
        gl::glVertex2f(0, 0);
        gl::glEnd();
        FlushImmediatePrimitives(context_);
        gl::glFlush();
    }
};

TEST_F(VertexFetchTest, ColouredImmediateTriangleReachesTheKernel) {
    const auto body = [&] {
        gl::glBegin(GL_TRIANGLES);
        gl::glColor3f(1, 0, 0);
        gl::glVertex3f(-1, -1, 0);
        gl::glColor3f(0, 1, 0);
        gl::glVertex3f(1, -1, 0);
        gl::glColor3f(0, 0, 1);
        gl::glVertex3f(0, 1, 0);
        gl::glEnd();
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch batch = Flushed();
        const BatchCommand* elements = batch.Find("vertex-elements");
        const BatchCommand* buffers = batch.Find("vertex-buffers");
        ASSERT_NE(elements, nullptr) << batch.Summary();
        ASSERT_NE(buffers, nullptr);
        const auto e = DecodeVertexElements(*elements);
        const auto b = DecodeVertexBuffers(*buffers);
        ASSERT_EQ(e.size(), 2u);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(elements->Field(0, 0, 8), 3u);  // 2 elements: 2E - 1
        EXPECT_EQ(buffers->Field(0, 0, 8), 7u);   // 2 buffers: 4B - 1
        EXPECT_TRUE(e[0].valid);
        EXPECT_EQ(e[0].format, 0u);
        EXPECT_EQ(e[0].bufferIndex, 0u);
        EXPECT_EQ(e[1].bufferIndex, 1u);
        EXPECT_EQ(b[0].pitch, 16u);
        EXPECT_FALSE(b[1].perInstance);
        EXPECT_EQ(Floats(*buffers, b[0], 12),
                  (std::vector<float>{-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1}));
        EXPECT_EQ(Floats(*buffers, b[1], 12),
                  (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}));
        // The batch start carries a primitive of its own: the draw's is the last.
        const BatchCommand* primitive = batch.Find("primitive", batch.Count("primitive") - 1);
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ((*primitive)[2], 3u);
        EXPECT_EQ((*primitive)[3], 0u);
    };
    FOR_EACH_FAMILY(body());
}

TEST_F(VertexFetchTest, ConstantColourIsOnePerInstanceElement) {
    Open(kFamilies[0]);
    gl::glColor4f(0.25f, 0.5f, 0.75f, 1);
    gl::glBegin(GL_TRIANGLES);
    gl::glVertex2f(0, 0);
    gl::glVertex2f(1, 0);
    gl::glVertex2f(0, 1);
    gl::glEnd();
    const DecodedBatch batch = Flushed();
    const BatchCommand* buffers = batch.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr) << batch.Summary();
    const auto b = DecodeVertexBuffers(*buffers);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_TRUE(b[1].perInstance);
    EXPECT_EQ(b[1].stepRate, 0u);
    EXPECT_EQ(Floats(*buffers, b[1], 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
}

TEST_F(VertexFetchTest, BufferObjectTriangleIsFetchedFromTheBuffer) {
    const auto body = [&] {
        const float vertices[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
        GLuint name = 0;
        gl::glGenBuffers(1, &name);
        gl::glBindBuffer(GL_ARRAY_BUFFER, name);
        gl::glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
        gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
        gl::glEnableClientState(GL_VERTEX_ARRAY);
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch batch = Flushed();
        const BatchCommand* buffers = batch.Find("vertex-buffers");
        const BatchCommand* elements = batch.Find("vertex-elements");
        ASSERT_NE(buffers, nullptr) << batch.Summary();
        ASSERT_NE(elements, nullptr);
        const auto b = DecodeVertexBuffers(*buffers);
        const auto e = DecodeVertexElements(*elements);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].pitch, 12u);
        EXPECT_EQ(e[0].controls[3], 3u);  // three components: w = 1.0
        EXPECT_EQ(Floats(*buffers, b[0], 9), std::vector<float>(vertices, vertices + 9));
    };
    FOR_EACH_FAMILY(body());
}

TEST_F(VertexFetchTest, ClientArrayDrawUploadsTheFetchedRange) {
    Open(kFamilies[2]);
    const float vertices[5][2] = {{9, 9}, {9, 9}, {0, 0}, {1, 0}, {0, 1}};
    gl::glVertexPointer(2, GL_FLOAT, 0, vertices);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glDrawArrays(GL_TRIANGLES, 2, 3);
    const DecodedBatch batch = Flushed();
    const BatchCommand* buffers = batch.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr) << batch.Summary();
    const auto b = DecodeVertexBuffers(*buffers);
    EXPECT_EQ(Floats(*buffers, b[0], 6), (std::vector<float>{0, 0, 1, 0, 0, 1}));
    // The upload starts at the first vertex: the primitive starts at 0.
    const BatchCommand* primitive = batch.Find("primitive", batch.Count("primitive") - 1);
    ASSERT_NE(primitive, nullptr);
    EXPECT_EQ((*primitive)[2], 3u);
    EXPECT_EQ((*primitive)[3], 0u);
}

TEST_F(VertexFetchTest, RewoundUploadsNeverOverwriteQueuedDraws) {
    Open(kFamilies[1]);
    const size_t before = simk_batch_count(fd_);
    // 30 flushes of 1,000 points: the position uploads fill the 0x60000-byte
    // upload buffer after 24 and rewind it.
    constexpr int kDraws = 30;
    for (int draw = 0; draw < kDraws; ++draw) {
        gl::glBegin(GL_POINTS);
        for (int k = 0; k < 1000; ++k) gl::glVertex2f(static_cast<float>(draw * 1000 + k), 0);
        gl::glEnd();
        FlushImmediatePrimitives(context_);
    }
    gl::glFlush();
    // The kernel keeps no buffer contents per batch: what shows that no draw
    // read overwritten data is that within one batch no two draws read the
    // same bytes of one buffer, and that the last batch's draws find their
    // own vertices.
    int seen = 0;
    for (size_t i = before; i < simk_batch_count(fd_); ++i) {
        last_ = simk_get_batch(fd_, i);
        const DecodedBatch batch = DecodeBatch(last_->bytes, last_->batch_len);
        std::vector<std::pair<uint32_t, uint64_t>> ranges;  // handle, start
        for (size_t n = 0; const BatchCommand* buffers = batch.Find("vertex-buffers", n); ++n) {
            const uint64_t at = buffers->offset + 4 * DecodeVertexBuffers(*buffers)[0].startDword;
            for (size_t r = 0; r < last_->reloc_count; ++r) {
                const simk_reloc& reloc = last_->relocs[r];
                if (reloc.object_handle != last_->batch_handle || reloc.offset != at) continue;
                for (const auto& [handle, start] : ranges) {
                    const bool overlap = handle == reloc.target_handle &&
                                         start < reloc.delta + 16000 && reloc.delta < start + 16000;
                    EXPECT_FALSE(overlap)
                        << "draw " << seen << " reads the bytes of an earlier draw";
                }
                ranges.emplace_back(reloc.target_handle, reloc.delta);
            }
            if (i + 1 == simk_batch_count(fd_)) {
                const auto b = DecodeVertexBuffers(*buffers);
                EXPECT_EQ(Floats(*buffers, b[0], 1)[0], static_cast<float>(seen * 1000));
            }
            ++seen;
        }
    }
    EXPECT_EQ(seen, kDraws);
    EXPECT_GT(simk_batch_count(fd_) - before, 1u);  // the rewind submitted the queued draws
}

TEST_F(VertexFetchTest, AllBufferDrawsSkipAnUnchangedElementPacket) {
    Open(kFamilies[3]);
    const float data[3][7] = {{0, 0, 0, 1, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1, 1}};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
    gl::glVertexPointer(3, GL_FLOAT, 28, nullptr);
    gl::glColorPointer(4, GL_FLOAT, 28, reinterpret_cast<const void*>(12));
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    Mark();
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    DecodedBatch first = Written();
    EXPECT_EQ(first.Count("vertex-elements"), 1u) << first.Summary();
    ASSERT_EQ(first.Count("vertex-buffers"), 1u);
    const auto b = DecodeVertexBuffers(*first.Find("vertex-buffers"));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].pitch, 28u);
    EXPECT_EQ(b[1].pitch, 28u);
    EXPECT_EQ(b[1].startAddress - b[0].startAddress, 12u);
    // The same arrays again, the vertex buffers marked changed.
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    Mark();
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    DecodedBatch second = Written();
    EXPECT_EQ(second.Count("vertex-elements"), 0u) << second.Summary();
    EXPECT_EQ(second.Count("vertex-buffers"), 1u);
}

// The last primitive of the written commands: {start vertex, base vertex}.
std::array<uint32_t, 2> LastPrimitive(const DecodedBatch& batch) {
    const BatchCommand* primitive = batch.Find("primitive", batch.Count("primitive") - 1);
    if (primitive == nullptr) return {~0u, ~0u};
    return {(*primitive)[3], (*primitive)[6]};
}

TEST_F(VertexFetchTest, IdenticalClientDrawsAppendBehindSharedPackets) {
    Open(kFamilies[0]);
    float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    gl::glVertexPointer(3, GL_FLOAT, 0, positions);
    gl::glColorPointer(4, GL_FLOAT, 0, colours);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    Draw3();
    // The client data changes between the draws: the second draw uploads it
    // again, behind the first draw's, and reads it through the same packets.
    positions[0][0] = 7;
    colours[2][2] = 0.5f;
    Mark();
    Draw3();
    DecodedBatch second = Written();
    EXPECT_EQ(second.Count("vertex-elements"), 0u) << second.Summary();
    EXPECT_EQ(second.Count("vertex-buffers"), 0u);
    EXPECT_EQ(LastPrimitive(second)[0], 3u);
    Mark();
    Draw3();
    EXPECT_EQ(LastPrimitive(Written())[0], 6u);
    // A new layout writes new packets, and the primitive starts at 0.
    gl::glColorPointer(3, GL_FLOAT, 16, colours);
    Mark();
    Draw3();
    DecodedBatch changed = Written();
    EXPECT_EQ(changed.Count("vertex-elements"), 1u) << changed.Summary();
    EXPECT_EQ(LastPrimitive(changed)[0], 0u);

    const DecodedBatch batch = Flushed();
    const BatchCommand* buffers = batch.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr);
    const auto b = DecodeVertexBuffers(*buffers);
    ASSERT_EQ(b.size(), 2u);
    const std::vector<float> p = Floats(*buffers, b[0], 18);
    EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(p.begin() + 9, p.begin() + 12), (std::vector<float>{7, 0, 0}));
    const std::vector<float> c = Floats(*buffers, b[1], 24);
    EXPECT_EQ(c[10], 1.0f);
    EXPECT_EQ(c[22], 0.5f);
}

TEST_F(VertexFetchTest, AnUnchangedConstantKeepsTheSharedPackets) {
    Open(kFamilies[2]);
    const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    gl::glVertexPointer(3, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glColor4f(0.25f, 0.5f, 0.75f, 1);
    Draw3();
    Mark();
    Draw3();
    DecodedBatch second = Written();
    EXPECT_EQ(second.Count("vertex-buffers"), 0u) << second.Summary();
    EXPECT_EQ(LastPrimitive(second)[0], 3u);
    // A new colour is uploaded: new packets point at it.
    gl::glColor4f(1, 0, 0, 1);
    Mark();
    Draw3();
    DecodedBatch third = Written();
    EXPECT_EQ(third.Count("vertex-buffers"), 1u) << third.Summary();
    EXPECT_EQ(LastPrimitive(third)[0], 0u);
    const DecodedBatch batch = Flushed();
    const BatchCommand* buffers = batch.Find("vertex-buffers", batch.Count("vertex-buffers") - 1);
    ASSERT_NE(buffers, nullptr);
    const auto b = DecodeVertexBuffers(*buffers);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_TRUE(b[1].perInstance);
    EXPECT_EQ(Floats(*buffers, b[1], 4), (std::vector<float>{1, 0, 0, 1}));
}

TEST_F(VertexFetchTest, IndexedClientDrawsFetchTheScannedRange) {
    Open(kFamilies[1]);
    float positions[12][3] = {};
    for (int i = 0; i < 12; ++i) positions[i][0] = static_cast<float>(i);
    const GLushort indices[3] = {7, 3, 9};
    gl::glVertexPointer(3, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(context_->vertexFetch.fetchFirstVertex, 3);
    EXPECT_EQ(context_->vertexFetch.fetchVertexCount, 7u);
    // The upload starts at vertex 3: the base vertex is -3.
    DecodedBatch batch = Flushed();
    EXPECT_EQ(LastPrimitive(batch)[1], static_cast<uint32_t>(-3));
    const auto b = DecodeVertexBuffers(*batch.Find("vertex-buffers"));
    EXPECT_EQ(Floats(*batch.Find("vertex-buffers"), b[0], 1)[0], 3.0f);

    // With the colour from a buffer object the client positions are
    // uploaded from vertex 0 to the largest index plus the base vertex.
    const float colours[16][4] = {};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(colours), colours, GL_STATIC_DRAW);
    gl::glColorPointer(4, GL_FLOAT, 0, nullptr);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    gl::glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices, 2);
    EXPECT_EQ(context_->vertexFetch.fetchVertexCount, 12u);

    // A base vertex below the first index in client-only mode leaves the
    // client array without data: the default element.
    gl::glDisableClientState(GL_COLOR_ARRAY);
    const GLushort two[3] = {2, 2, 2};
    Mark();
    gl::glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, two, -5);
    const DecodedBatch written = Written();
    const BatchCommand* elements = written.Find("vertex-elements");
    ASSERT_NE(elements, nullptr) << written.Summary();
    const auto e = DecodeVertexElements(*elements);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0].format, 0u);
    EXPECT_EQ(std::vector<uint32_t>(e[0].controls, e[0].controls + 4),
              (std::vector<uint32_t>{2, 2, 2, 3}));
}

TEST_F(VertexFetchTest, KernelInputLayoutsShapeTheElements) {
    Open(kFamilies[2]);
    BindFixedFunctionKernel();
    // No inputs at all: one element storing the vertex id, no buffers.
    VertexKernelInputLayout none{};
    SetVertexInputLayout(context_, &none);
    Mark();
    gl::glBegin(GL_POINTS);
    gl::glVertex2f(0, 0);
    gl::glEnd();
    FlushImmediatePrimitives(context_);
    DecodedBatch written = Written();
    const BatchCommand* elements = written.Find("vertex-elements");
    ASSERT_NE(elements, nullptr) << written.Summary();
    auto e = DecodeVertexElements(*elements);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].format, 0x0D7u);
    EXPECT_EQ(e[0].controls[0], 5u);
    EXPECT_EQ(written.Count("vertex-buffers"), 0u);

    // An instance id, the position and edge flags: the edge-flag element is
    // the last, with its enable bit; two buffers.
    VertexKernelInputLayout edges{};
    edges.count = 2;
    edges.systemCount = 1;
    edges.inputs[0] = {0, 1, 0};
    edges.inputs[1] = {0, 0, 0};
    edges.consumedMask = (1u << kSlotPosition) | (1u << kSlotEdgeFlag);
    SetVertexInputLayout(context_, &edges);
    Mark();
    gl::glBegin(GL_TRIANGLES);
    gl::glEdgeFlag(GL_FALSE);
    gl::glVertex2f(0, 0);
    gl::glEdgeFlag(GL_TRUE);
    gl::glVertex2f(1, 0);
    gl::glVertex2f(0, 1);
    gl::glEnd();
    FlushImmediatePrimitives(context_);
    written = Written();
    elements = written.Find("vertex-elements");
    ASSERT_NE(elements, nullptr) << written.Summary();
    e = DecodeVertexElements(*elements);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(elements->Field(0, 0, 8), 5u);
    EXPECT_EQ(e[0].controls[0], 6u);  // instance id
    EXPECT_FALSE(e[1].edgeFlag);
    EXPECT_TRUE(e[2].edgeFlag);
    EXPECT_EQ(e[2].format, 0x14Au);
    EXPECT_EQ(e[2].bufferIndex, 1u);
    const BatchCommand* buffers = written.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr);
    EXPECT_EQ(buffers->Field(0, 0, 8), 7u);
    SetVertexInputLayout(context_, nullptr);
}

TEST_F(VertexFetchTest, PackedColoursAskTheVertexStageForAConversion) {
    Open(kFamilies[0]);
    const float positions[3][3] = {};
    const GLuint colours[3] = {};
    gl::glVertexPointer(3, GL_FLOAT, 0, positions);
    gl::glColorPointer(4, GL_INT_2_10_10_10_REV, 0, colours);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Draw3();
    const VertexFetchState& vf = context_->vertexFetch;
    EXPECT_EQ(vf.inputConversionFlags, 2u);
    EXPECT_NE(vf.inputConversionCodes[2], 0u);  // the colour input's usage
    EXPECT_EQ(vf.inputConversionCodes[0], 0u);
    // Without the packed array the codes are cleared again.
    const float floats[3][4] = {};
    gl::glColorPointer(4, GL_FLOAT, 0, floats);
    Draw3();
    EXPECT_EQ(vf.inputConversionFlags, 0u);
    EXPECT_EQ(vf.inputConversionCodes[2], 0u);
}

TEST_F(VertexFetchTest, ConcatenatedStripsAreFetchedFromTheJoinedStore) {
    Open(kFamilies[3]);
    SetBoolSetting(Setting::ZIV_drawCallsConcatenation, true);
    float positions[7][2];
    for (int i = 0; i < 7; ++i) positions[i][0] = positions[i][1] = static_cast<float>(i);
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl::glDrawArrays(GL_TRIANGLE_STRIP, 4, 3);
    Mark();
    gl::glColor4f(1, 1, 1, 1);  // the state change draws the joined strips
    SetBoolSetting(Setting::ZIV_drawCallsConcatenation, false);
    const DecodedBatch written = Written();
    ASSERT_NE(written.Find("vertex-buffers"), nullptr) << written.Summary();
    const BatchCommand* primitive = written.Find("primitive", written.Count("primitive") - 1);
    ASSERT_NE(primitive, nullptr);
    EXPECT_EQ((*primitive)[2], 10u);
    const DecodedBatch batch = Flushed();
    // The joined positions are the only data of pitch 8.
    const BatchCommand* buffers = nullptr;
    for (size_t i = 0; i < batch.Count("vertex-buffers"); ++i) {
        const BatchCommand* c = batch.Find("vertex-buffers", i);
        for (const auto& entry : DecodeVertexBuffers(*c)) {
            if (entry.pitch == 8) buffers = c;
        }
    }
    ASSERT_NE(buffers, nullptr) << batch.Summary();
    const auto b = DecodeVertexBuffers(*buffers);
    const std::vector<float> joined = Floats(*buffers, b[0], 22);
    const float x[11] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 6, 6};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(joined[2 * i], x[i]) << i;
}

// The layouts below stand for a kernel's inputs: on family 11 the vertex
// kernel stays the built-in one, so no generated program's kernel replaces
// them at the draw.
TEST_F(VertexFetchTest, MaterialArraysFeedTheKernelsMaterialInputs) {
    Open(kFamilies[2]);
    BindFixedFunctionKernel();
    // Position and the front diffuse material (usage 18: material array 1).
    VertexKernelInputLayout layout{};
    layout.count = 2;
    layout.inputs[0] = {0, 0, 0};
    layout.inputs[1] = {18, 0, 0};
    layout.consumedMask = 1u << kSlotPosition;
    SetVertexInputLayout(context_, &layout);
    const GLfloat red[4] = {1, 0, 0, 1};
    const GLfloat green[4] = {0, 1, 0, 1};
    gl::glBegin(GL_TRIANGLES);
    gl::glMaterialfv(GL_FRONT, GL_DIFFUSE, red);
    gl::glVertex2f(0, 0);
    gl::glMaterialfv(GL_FRONT, GL_DIFFUSE, green);
    gl::glVertex2f(1, 0);
    gl::glVertex2f(0, 1);
    gl::glEnd();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch batch = Flushed();
    const BatchCommand* buffers = batch.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr) << batch.Summary();
    const auto b = DecodeVertexBuffers(*buffers);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].pitch, 16u);
    EXPECT_FALSE(b[1].perInstance);
    EXPECT_EQ(Floats(*buffers, b[1], 12), (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(context_->vertexFetch.materialMask, 2u);
    SetVertexInputLayout(context_, nullptr);
}

TEST_F(VertexFetchTest, GlslInputsAreMappedByLocationAndWideOnesTakeTwoElements) {
    Open(kFamilies[2]);
    // Input usage 0 reads attribute 3; it is 64-bit and takes two slots, so
    // the next input is covered by it; usage 2 reads attribute 5.
    ShaderSetObject stage;
    stage.activeAttributes.records.resize(2);
    stage.activeAttributes.slotLocation = {3, 4, 5};
    stage.activeAttributes.slotIsDouble = {1, 1, 0};
    stage.activeAttributes.slotTwoSlots = {1, 0, 0};
    stage.activeAttributes.hasDouble = 1;
    VertexKernelInputLayout layout{};
    layout.count = 3;
    layout.inputs[0] = {0, 0, 0};
    layout.inputs[1] = {1, 0, 0};
    layout.inputs[2] = {2, 0, 0};
    layout.consumedMask = (1u << 3) | (1u << 5);
    const float data[3][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {}, {}};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
    gl::glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 32, nullptr);
    gl::glEnableVertexAttribArray(3);
    gl::glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(16));
    gl::glEnableVertexAttribArray(5);
    SetVertexStageInputs(context_, &stage);
    // The same draw once binds its fixed-function vertex kernel.
    gl::glDrawArrays(GL_POINTS, 0, 3);
    gl::glFlush();
    SetVertexInputLayout(context_, &layout);
    gl::glDrawArrays(GL_POINTS, 0, 3);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch batch = Flushed();
    const BatchCommand* elements = batch.Find("vertex-elements");
    const BatchCommand* buffers = batch.Find("vertex-buffers");
    ASSERT_NE(elements, nullptr) << batch.Summary();
    ASSERT_NE(buffers, nullptr) << batch.Summary();
    const auto e = DecodeVertexElements(*elements);
    const auto b = DecodeVertexBuffers(*buffers);
    ASSERT_EQ(e.size(), 3u);
    ASSERT_EQ(b.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(e[i].bufferIndex, 0u);
        EXPECT_EQ(e[i].format, 0u);
        for (uint32_t control : e[i].controls) EXPECT_EQ(control, 1u);  // four source words
    }
    EXPECT_EQ(e[0].offset, 0u);
    EXPECT_EQ(e[1].offset, 16u);
    EXPECT_EQ(e[2].bufferIndex, 1u);
    EXPECT_EQ(b[0].pitch, 32u);
    EXPECT_EQ(Floats(*buffers, b[0], 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Floats(*buffers, b[1], 2), (std::vector<float>{5, 6}));
    SetVertexStageInputs(context_, nullptr);
    SetVertexInputLayout(context_, nullptr);
    gl::glDeleteBuffers(1, &name);
}

TEST_F(VertexFetchTest, ArraysOfAnExecutingListAreFetchedFromItsStore) {
    Open(kFamilies[0]);
    const float data[12] = {99, 99, 99, -1, -1, 0, 1, -1, 0, 0, 1, 0};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
    // The buffer's store stands in for the list's vertex store.
    BufferStore* listStore = &BoundBuffer(context_, kArrayBufferIndex)->store;
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    context_->dlistHooks.executing = 1;
    context_->dlistHooks.vertexStore = listStore;
    gl::glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(12));
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(context_->vertexFetch.clientArraysOnly, 0);
    EXPECT_EQ(context_->vertexFetch.previousListStore, 1);
    context_->dlistHooks.executing = 0;
    context_->dlistHooks.vertexStore = nullptr;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch batch = Flushed();
    const BatchCommand* buffers = batch.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr) << batch.Summary();
    const auto b = DecodeVertexBuffers(*buffers);
    ASSERT_GE(b.size(), 1u);
    EXPECT_EQ(Floats(*buffers, b[0], 9), (std::vector<float>{-1, -1, 0, 1, -1, 0, 0, 1, 0}));
    gl::glDeleteBuffers(1, &name);
}

TEST(MappedInputSlotTest, LocationsAndThePositionStandIn) {
    ShaderSetObject stage;
    stage.activeAttributes.records.resize(1);
    stage.activeAttributes.slotLocation = {16, 0, 7};
    const uint32_t position = 1u << kSlotPosition;
    struct Case {
        uint32_t usage, consumed, slot;
    };
    const Case cases[] = {
        {0, position, 16}, {0, 1u << 0, 0},    // position not consumed: attribute 0
        {1, 1u << 0, 0},   {1, position, 16},  // and the reverse
        {2, 1u << 7, 7},   {9, position, 16},  // outside the map: 0, then its stand-in
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MappedInputSlot(stage, c.usage, c.consumed), c.slot) << c.usage;
    }
    ShaderSetObject none;  // no active attributes: every input reads slot 0
    none.activeAttributes.slotLocation = {7};
    EXPECT_EQ(MappedInputSlot(none, 0, 1u << 0), 0u);
}

TEST(VertexElementControlsTest, ByComponentCountAndFormat) {
    struct Case {
        uint32_t components;
        uint32_t format;
        uint32_t controls[4];
    };
    const Case cases[] = {
        {1, 0x000, {1, 2, 2, 3}}, {2, 0x000, {1, 1, 2, 3}}, {3, 0x000, {1, 1, 1, 3}},
        {4, 0x000, {1, 1, 1, 1}}, {0, 0x000, {2, 2, 2, 3}}, {3, 0x0D6, {1, 1, 1, 4}},
    };
    for (const Case& c : cases) {
        const uint32_t v = VertexElementControls(c.components, c.format);
        EXPECT_EQ((v >> 28) & 7, c.controls[0]);
        EXPECT_EQ((v >> 24) & 7, c.controls[1]);
        EXPECT_EQ((v >> 20) & 7, c.controls[2]);
        EXPECT_EQ((v >> 16) & 7, c.controls[3]);
        EXPECT_EQ(v & 0xFFFF, 0u);
    }
    EXPECT_TRUE(IsIntegerVertexFormat(0x1C9));
    EXPECT_FALSE(IsIntegerVertexFormat(0x000));
}

TEST(FixedFunctionInputSlotTest, AlternativesApplyWhenThePrimaryIsNotConsumed) {
    EXPECT_EQ(FixedFunctionInputSlot(0, 1u << 16), 16u);
    EXPECT_EQ(FixedFunctionInputSlot(0, 1u << 0), 0u);
    EXPECT_EQ(FixedFunctionInputSlot(2, 1u << 18), 18u);
    EXPECT_EQ(FixedFunctionInputSlot(7, 0), 21u);
    EXPECT_EQ(FixedFunctionInputSlot(20, 0), 3u);  // never substituted
}

template <typename T>
void Reference(const std::vector<T>& v, bool skip, uint32_t restart, uint32_t empty, uint32_t* low,
               uint32_t* high) {
    *low = empty;
    *high = 0;
    for (T x : v) {
        if (skip && x == restart) continue;
        *low = std::min<uint32_t>(*low, x);
        *high = std::max<uint32_t>(*high, x);
    }
}

TEST(IndexRangeScanTest, MatchesAPlainLoopOnRandomAndEdgeInputs) {
    std::mt19937 random(7);
    for (size_t count : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 33u, 1000u, 4099u}) {
        for (size_t shift : {0u, 1u, 2u, 3u}) {
            std::vector<uint16_t> shorts(count);
            std::vector<uint32_t> ints(count);
            for (auto& s : shorts) s = static_cast<uint16_t>(random());
            for (auto& i : ints) i = static_cast<uint32_t>(random());
            if (count > 2) {
                shorts[count / 2] = 0xFFFF;
                ints[count / 2] = 16777219;
            }
            // Unaligned copies of the same data.
            std::vector<uint8_t> raw(count * 4 + 8);
            uint32_t low = 0, high = 0, lowRef = 0, highRef = 0;
            if (count == 0) continue;
            std::memcpy(raw.data() + shift, shorts.data(), count * 2);
            ScanUshortIndexRange(raw.data() + shift, static_cast<uint32_t>(count * 2), &low, &high);
            Reference(shorts, false, 0, 0xFFFF, &lowRef, &highRef);
            EXPECT_EQ(low, lowRef);
            EXPECT_EQ(high, highRef);
            ScanUshortIndexRangeSkipping(raw.data() + shift, static_cast<uint32_t>(count * 2),
                                         0xFFFF, &low, &high);
            Reference(shorts, true, 0xFFFF, 0xFFFF, &lowRef, &highRef);
            EXPECT_EQ(low, lowRef);
            EXPECT_EQ(high, highRef);
            std::memcpy(raw.data() + shift, ints.data(), count * 4);
            ScanUintIndexRange(raw.data() + shift, static_cast<uint32_t>(count * 4), &low, &high);
            Reference(ints, false, 0, 0xFFFFFFFF, &lowRef, &highRef);
            EXPECT_EQ(low, lowRef);
            EXPECT_EQ(high, highRef);
            ScanUintIndexRangeSkipping(raw.data() + shift, static_cast<uint32_t>(count * 4),
                                       16777219, &low, &high);
            Reference(ints, true, 16777219, 0xFFFFFFFF, &lowRef, &highRef);
            EXPECT_EQ(low, lowRef);
            EXPECT_EQ(high, highRef);
        }
    }
    const uint16_t withRestart[3] = {5, 0xFFFF, 2};
    uint32_t low = 0, high = 0;
    ScanUshortIndexRangeSkipping(withRestart, 6, 0xFFFF, &low, &high);
    EXPECT_EQ(low, 2u);
    EXPECT_EQ(high, 5u);
}

TEST(IntersectRectanglesTest, TouchingEdgesDoNotIntersect) {
    FetchRectangle out{};
    EXPECT_FALSE(IntersectRectangles(&out, {0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_TRUE(IntersectRectangles(&out, {0, 0, 10, 10}, {5, 2, 20, 8}));
    EXPECT_EQ(out.x0, 5);
    EXPECT_EQ(out.y1, 8);
}

}  // namespace
