// Draw concatenation of strips, materials per vertex, patch parameters,
// the restart-position cache and buffer-store residency.
#include <gtest/gtest.h>

#include <cstring>

#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_error.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/material_entries.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "tests/hw/hw_fixture.h"

namespace {

class DrawPathsTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_drawCallsConcatenation, false);
        HwTest::TearDown();
    }
    GLenum Error() { return gl::glGetError(); }
};

TEST_F(DrawPathsTest, TwoStripsAreJoinedIntoOne) {
    SetBoolSetting(Setting::ZIV_drawCallsConcatenation, true);
    float vertices[8][2];
    for (int i = 0; i < 8; ++i) vertices[i][0] = vertices[i][1] = static_cast<float>(i);
    gl::glVertexPointer(2, GL_FLOAT, 0, vertices);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(context_->concatenated.entryCount, 5);
    gl::glDrawArrays(GL_TRIANGLE_STRIP, 4, 3);
    EXPECT_EQ(context_->concatenated.entryCount, 11);
    EXPECT_EQ(context_->concatenated.writeOffset[kSlotPosition], 11u * 8);
    // The joined data: strip, last, then first, strip, last, last.
    BufferStore& store = context_->concatenated.stores[kSlotPosition];
    store.uploadBuffer->currentOffset = 0;
    auto* data = static_cast<uint8_t*>(UploadBuffer::Map(store.uploadBuffer, context_, kStoreMapRead));
    ASSERT_NE(data, nullptr);
    const float expected[11] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 6, 6};
    for (int i = 0; i < 11; ++i) {
        float x = 0;
        std::memcpy(&x, data + 8 * i, 4);
        EXPECT_EQ(x, expected[i]) << i;
    }
    // A state change draws the chain: ten vertices as one strip.
    gl::glColor4f(1, 1, 1, 1);
    EXPECT_EQ(context_->concatenated.entryCount, 0);
    EXPECT_EQ(context_->draw.record.count, 10);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawPathsTest, StripsFromBuffersAreNotJoined) {
    SetBoolSetting(Setting::ZIV_drawCallsConcatenation, true);
    const float vertices[8] = {};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
    gl::glVertexPointer(2, GL_FLOAT, 0, nullptr);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(context_->concatenated.entryCount, 0);
}

TEST_F(DrawPathsTest, MaterialValuesFollowTheVertices) {
    gl::glBegin(GL_TRIANGLES);
    gl::glVertex2f(0, 0);
    gl::glVertex2f(1, 0);
    gl::glVertex2f(0, 1);
    gl::glMaterialf(GL_FRONT, GL_SHININESS, 10);
    gl::glVertex2f(1, 1);
    EXPECT_EQ(context_->bufferState.secondSetVertexCount, 3u);
    const auto* shininess =
        static_cast<const float*>(context_->bufferState.secondAttributeStores[4].store.cpuPointer);
    EXPECT_EQ(shininess[1], 0.0f);
    EXPECT_EQ(shininess[3], 10.0f);
    const auto* diffuse =
        static_cast<const float*>(context_->bufferState.secondAttributeStores[1].store.cpuPointer);
    EXPECT_EQ(diffuse[4 * 2 + 0], 0.8f);
    gl::glEnd();
    EXPECT_EQ(context_->glState.lighting.material[0].shininess, 10.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glMateriali(GL_FRONT, GL_SHININESS, 129);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glMaterialf(GL_FRONT, GL_DIFFUSE, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    const GLint colour[4] = {2147483647, 0, -2147483647 - 1, 2147483647};
    gl::glMaterialiv(GL_FRONT, GL_DIFFUSE, colour);
    EXPECT_EQ(context_->glState.lighting.material[0].diffuse[2], -1.0f);
}

// Between draws a current-attribute call marks the vertex arrays when the
// value or the attribute's layout changes; repeating the value in force, or
// any call inside glBegin/glEnd, leaves them as they are.
TEST_F(DrawPathsTest, CurrentValuesMarkTheVertexArraysWhenTheyChange) {
    struct Case {
        const char* name;
        void (*before)();
        void (*call)();
        bool marked;
    };
    const Case cases[] = {
        {"colour repeated", [] { gl::glColor4f(0.5f, 0, 0, 1); },
         [] { gl::glColor4f(0.5f, 0, 0, 1); }, false},
        {"colour changed", [] { gl::glColor4f(0.5f, 0, 0, 1); },
         [] { gl::glColor4f(0.5f, 0, 0, 0.5f); }, true},
        {"normal repeated", [] { gl::glNormal3f(0, 1, 0); }, [] { gl::glNormal3f(0, 1, 0); },
         false},
        {"normal changed", [] { gl::glNormal3f(0, 1, 0); }, [] { gl::glNormal3f(1, 0, 0); },
         true},
        {"generic repeated", [] { gl::glVertexAttrib4f(1, 0, 0, 0, 0); },
         [] { gl::glVertexAttrib4f(1, 0, 0, 0, 0); }, false},
        // The same bytes in the float layout after the double one.
        {"generic after its double form", [] { gl::glVertexAttribL4d(1, 0, 0, 0, 0); },
         [] { gl::glVertexAttrib4f(1, 0, 0, 0, 0); }, true},
        {"colour changed inside glBegin/glEnd",
         [] {
             gl::glColor4f(0.5f, 0, 0, 1);
             gl::glBegin(GL_POINTS);
         },
         [] { gl::glColor4f(0, 0.5f, 0, 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        context_->stateWord &= ~kDirtyVertexArrays;
        c.call();
        EXPECT_EQ((context_->stateWord & kDirtyVertexArrays) != 0, c.marked);
        if ((context_->stateWord & kStateBeginEnd) != 0) gl::glEnd();
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(DrawPathsTest, PatchParameters) {
    const auto* tess = static_cast<const TessellationState*>(context_->tessellationState);
    EXPECT_EQ(tess->patchVertices, 3);
    gl::glPatchParameteri(GL_PATCH_VERTICES, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glPatchParameteri(GL_PATCH_VERTICES, 32);
    EXPECT_EQ(tess->patchVertices, 32);
    gl::glPatchParameteri(GL_PATCH_DEFAULT_INNER_LEVEL, 2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    const float inner[2] = {2, 3};
    gl::glPatchParameterfv(GL_PATCH_DEFAULT_INNER_LEVEL, inner);
    EXPECT_EQ(tess->defaultLevelCopy[1], 3.0f);
    EXPECT_EQ(TessellationState::ComputeAllowedPrimitiveModes(tess), 0x3FFFu);
    // Without a tessellation stage patches are refused.
    gl::glDrawArrays(GL_PATCHES, 0, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(DrawPathsTest, RestartPositionsAreCachedPerKey) {
    const GLushort indices[6] = {0, 1, 0xFFFF, 2, 3, 0xFFFF};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    BufferObject* buffer = context_->bufferState.currentVertexArray->elementBuffer;
    BufferStore* store = &buffer->store;
    ASSERT_TRUE(BufferStore::MoveToGpu(store, context_));
    context_->draw.record.indexType = GL_UNSIGNED_SHORT;
    context_->draw.record.indexOffset = 0;
    context_->draw.restart.splitIndex = 0xFFFF;
    const std::vector<uint32_t>* positions = BufferStore::FindRestartPositions(store, context_, 0, 6);
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(*positions, (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(BufferStore::FindRestartPositions(store, context_, 0, 6), positions);
    const auto* other = BufferStore::FindRestartPositions(store, context_, 1, 5);
    EXPECT_NE(other, positions);
    EXPECT_EQ(store->restartCache.size(), 2u);
    BufferStore::ClearRestartPositions(store);
    EXPECT_EQ(BufferStore::FindRestartPositions(store, context_, 0, 6), &store->restartCache[0].positions);
    EXPECT_EQ(store->restartCache.size(), 2u);
    context_->draw.record.indexType = GL_UNSIGNED_BYTE;
    context_->draw.restart.splitIndex = 0xFFFF;
    EXPECT_TRUE(BufferStore::FindRestartPositions(store, context_, 0, 12)->empty());
}

TEST_F(DrawPathsTest, MoveToGpuCopiesAndReportsTheOsBuffer) {
    const uint32_t words[4] = {1, 2, 3, 4};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(words), words, GL_DYNAMIC_DRAW);
    BufferObject* buffer = BoundBuffer(context_, kArrayBufferIndex);
    BufferStore* store = &buffer->store;
    ASSERT_TRUE(BufferStore::MoveToGpu(store, context_));
    EXPECT_NE(store->gpuResident, 0);
    EXPECT_NE(BufferStore::GetOsBuffer(store), nullptr);
    ASSERT_NE(store->mappedPointer, nullptr);
    EXPECT_EQ(std::memcmp(store->mappedPointer, words, sizeof(words)), 0);
    BufferStore empty{};
    EXPECT_EQ(BufferStore::GetOsBuffer(&empty), nullptr);
    EXPECT_EQ(BufferStore::Map(&empty, context_, 0), nullptr);
}

}  // namespace
