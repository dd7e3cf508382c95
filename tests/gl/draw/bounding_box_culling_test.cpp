// Bounding-box culling of large draws: the settings' set-up, the build
// delays, the sub-range layout, culled runs, invalidation and the draws
// that never qualify.
#include "gl/draw/bounding_box_culling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "gl/draw/vertex_array_entries.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

constexpr GLsizei kIndices = 6000;
constexpr int32_t kSplit = 2187;

class BoundingBoxCullingTest : public DrawContextTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DrawContextTest::SetUp());
        // The screen loaded the settings: the cache is set up again with ours.
        DestroyBoundingBoxCache(context_);
        SetIntSetting(Setting::ZIV_bboxOptEnable, 1);
        SetIntSetting(Setting::ZIV_bboxOptSplitSize, kSplit);
        SetIntSetting(Setting::ZIV_bboxOptMinVertexCount, 2187);
        SetIntSetting(Setting::ZIV_bboxOptClipAlgorithm, 2);
        SetUpBoundingBoxCache(context_);
        ASSERT_NE(context_->boundingBoxCache, nullptr);
        uniforms_.slots.resize(4);
        SetMatrixTranslationX(0);
        const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
        auto* program = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
        ASSERT_NE(program, nullptr);
        ProgramStageLayout& layout = program->programXfb->stageLayout;
        layout.hasVertexStage = 1;
        layout.positionTransformMarked = 1;
        layout.positionAttribute = 0;
        layout.positionMatrixSlot = 0;
        layout.uniforms = &uniforms_;
        ASSERT_TRUE(CurrentProgramManager::UseProgram(ProgramState(), context_, program));
    }
    void TearDown() override {
        if (context_ != nullptr)
            CurrentProgramManager::UseProgram(ProgramState(), context_, nullptr);
        DrawContextTest::TearDown();
        SetIntSetting(Setting::ZIV_bboxOptEnable, -1);
    }
    CurrentProgramState* ProgramState() {
        return static_cast<CurrentProgramState*>(context_->currentProgramState);
    }
    // Identity, with the x translation in row 0.
    void SetMatrixTranslationX(float x) {
        const float rows[4][4] = {{1, 0, 0, x}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // The value slots hold the columns.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) std::memcpy(&uniforms_.slots[c].current[r], &rows[r][c], 4);
        }
    }
    // Vertex k of sub-range s at x = xs[s]; index i reads vertex i.
    void Geometry(std::vector<float> xs) {
        std::vector<float> positions;
        for (GLsizei i = 0; i < kIndices; ++i) {
            positions.insert(positions.end(), {xs[i / kSplit], 0.0f, 0.0f});
        }
        std::vector<uint16_t> indices(kIndices);
        for (GLsizei i = 0; i < kIndices; ++i) indices[i] = static_cast<uint16_t>(i);
        gl::glGenBuffers(1, &positionBuffer_);
        gl::glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_);
        gl::glBufferData(GL_ARRAY_BUFFER, positions.size() * 4, positions.data(), GL_STATIC_DRAW);
        gl::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl::glEnableVertexAttribArray(0);
        GLuint element = 0;
        gl::glGenBuffers(1, &element);
        gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, element);
        gl::glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 2, indices.data(),
                         GL_STATIC_DRAW);
        BufferStore::MoveToGpu(&context_->bufferState.currentVertexArray->elementBuffer->store,
                               context_);
        BufferStore::MoveToGpu(&context_->bufferState.currentVertexArray->arrays[0].buffer->store,
                               context_);
    }
    // Index counts of the primitives of one glDrawElements.
    std::vector<uint32_t> Draw(GLenum type = GL_UNSIGNED_SHORT, GLsizei count = kIndices) {
        MarkBatch();
        gl::glDrawElements(GL_TRIANGLES, count, type, nullptr);
        std::vector<uint32_t> counts;
        for (const DecodedPrimitive& p : Primitives()) counts.push_back(p.count);
        return counts;
    }
    const std::vector<uint32_t> kWhole = {static_cast<uint32_t>(kIndices)};
    UniformManager uniforms_;
    GLuint positionBuffer_ = 0;
};

TEST(BoundingBoxSettings, DefaultIsOffAndSizesRoundDownToTriangles) {
    SetIntSetting(Setting::ZIV_bboxOptEnable, -1);
    auto holder = std::make_unique<GLContext>();
    GLContext& context = *holder;
    SetUpBoundingBoxCache(&context);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_bboxOptEnable), 0);
    EXPECT_EQ(context.boundingBoxCache, nullptr);
    EXPECT_EQ(BoundingBoxTraceStream(), nullptr);  // no header written
    SetIntSetting(Setting::ZIV_bboxOptEnable, 1);
    SetIntSetting(Setting::ZIV_bboxOptSplitSize, 1000);
    SetIntSetting(Setting::ZIV_bboxOptMinVertexCount, 100);
    SetUpBoundingBoxCache(&context);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_bboxOptSplitSize), 999);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_bboxOptMinVertexCount), 99);
    EXPECT_NE(context.boundingBoxCache, nullptr);
    EXPECT_EQ(BoundingBoxTraceStream(), stdout);
    DestroyBoundingBoxCache(&context);
    SetIntSetting(Setting::ZIV_bboxOptEnable, -1);
    SetIntSetting(Setting::ZIV_bboxOptSplitSize, 2187);
    SetIntSetting(Setting::ZIV_bboxOptMinVertexCount, 2187);
}

TEST_F(BoundingBoxCullingTest, BuiltOnTheThirdDrawThenCulled) {
    Geometry({0.5f, 10.0f, -0.5f});  // sub-range 1 lies outside
    EXPECT_EQ(Draw(), kWhole);
    EXPECT_EQ(Draw(), kWhole);
    // Delay 2: the third draw builds and culls.
    EXPECT_EQ(Draw(), (std::vector<uint32_t>{2187, 1626}));
    const BoundingBoxEntry* entry = context_->boundingBoxCache->table.begin()->second.entry;
    ASSERT_EQ(entry->subRangeCount, 3);
    EXPECT_EQ(entry->subRanges[1].count, 2187);
    EXPECT_EQ(entry->subRanges[1].offset, 4374);
    EXPECT_EQ(entry->subRanges[2].count, 1626);
    EXPECT_EQ(entry->subRanges[2].offset, 8748);
    // Moved out of view: nothing is drawn; into it: one whole draw.
    SetMatrixTranslationX(100);
    EXPECT_TRUE(Draw().empty());
    SetMatrixTranslationX(0);
    SetIntSetting(Setting::ZIV_bboxOptClipAlgorithm, 1);
    EXPECT_EQ(Draw(), kWhole);  // one run of every sub-range
    SetIntSetting(Setting::ZIV_bboxOptClipAlgorithm, 0);
    EXPECT_EQ(Draw(), kWhole);
    SetIntSetting(Setting::ZIV_bboxOptClipAlgorithm, 2);
    // A change to the positions: drawn whole from then on.
    const float moved[3] = {0, 0, 0};
    gl::glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_);
    gl::glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(moved), moved);
    EXPECT_EQ(Draw(), kWhole);
    EXPECT_EQ(Draw(), kWhole);
}

TEST_F(BoundingBoxCullingTest, DelaysRotateAndDrawsThatNeverQualify) {
    Geometry({0.5f, 0.5f, 0.5f});
    std::vector<int32_t> delays;
    for (GLsizei count = kIndices - 5 * 3; count < kIndices; count += 3)
        Draw(GL_UNSIGNED_SHORT, count);
    for (const auto& [key, slot] : context_->boundingBoxCache->table) {
        delays.push_back(slot.entry->buildDelay);
    }
    std::sort(delays.begin(), delays.end());
    EXPECT_EQ(delays, (std::vector<int32_t>{2, 2, 3, 4, 5}));
    const size_t keys = context_->boundingBoxCache->table.size();
    EXPECT_EQ(Draw(GL_UNSIGNED_BYTE), kWhole);
    context_->activeQueries.primitivesGenerated[0] =
        reinterpret_cast<QueryObject*>(context_);  // counting primitives
    EXPECT_EQ(Draw(), kWhole);
    context_->activeQueries.primitivesGenerated[0] = nullptr;
    EXPECT_EQ(context_->boundingBoxCache->table.size(), keys);
}

TEST(BoundingBoxCache, TheOldestKeyIsEvicted) {
    BoundingBoxCache cache;
    for (uint32_t i = 0; i <= BoundingBoxCache::kEntryLimit; ++i) {
        BoundingBoxKey key{};
        key.count = i;
        BoundingBoxCache::Insert(&cache, key, new BoundingBoxEntry());
    }
    EXPECT_EQ(cache.table.size(), BoundingBoxCache::kEntryLimit);
    BoundingBoxKey first{};
    EXPECT_EQ(cache.table.count(first), 0u);
    while (!cache.recency.empty()) BoundingBoxCache::EvictOldest(&cache);
}

TEST(BoundingBoxFrustum, ClassifiesBoxes) {
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    FrustumPlane planes[6];
    BuildFrustumPlanes(planes, identity);
    const auto box = [](float lo, float hi) {
        SubRangeBox b{};
        for (int k = 0; k < 8; ++k) {
            for (int c = 0; c < 3; ++c) b.corners[k][c] = (k >> c & 1) != 0 ? hi : lo;
            b.corners[k][3] = 1;
        }
        return b;
    };
    EXPECT_EQ(ClassifyBoxAgainstFrustum(box(-0.5f, 0.5f), planes), 2);
    EXPECT_EQ(ClassifyBoxAgainstFrustum(box(0.5f, 2.0f), planes), 1);
    EXPECT_EQ(ClassifyBoxAgainstFrustum(box(2.0f, 3.0f), planes), 0);
}

}  // namespace
