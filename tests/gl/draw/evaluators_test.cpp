// Evaluators: Bernstein bases against their closed forms, evaluated vertices
// in the immediate store, saved current values, meshes and their errors.
#include "gl/draw/evaluators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gl/core/gl_error.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/enables.h"
#include "gl/state/evaluators.h"
#include "tests/hw/hw_fixture.h"

namespace {

class EvaluatorsTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    std::vector<float> Element(uint32_t slot, uint32_t vertex, int floats) {
        const uint8_t* at = ImmediateElement(context_, slot, vertex);
        std::vector<float> out(floats);
        if (at != nullptr) std::memcpy(out.data(), at, 4 * floats);
        return out;
    }
    std::vector<float> Current(uint32_t slot, int floats) {
        std::vector<float> out(floats);
        std::memcpy(out.data(), context_->bufferState.currentValues[slot], 4 * floats);
        return out;
    }
    uint32_t Vertices() const { return context_->bufferState.immediateVertexCount; }
    size_t Records() const {
        return static_cast<size_t>(context_->immediate.listWrite - context_->immediate.listBase);
    }
    GLenum Error() { return gl::glGetError(); }
    // A flat bilinear patch over [0,1]^2 in the z = 0 plane.
    void FlatPatch() {
        const float points[2][2][3] = {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}};
        gl::glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, &points[0][0][0]);
        gl::glEnable(GL_MAP2_VERTEX_3);
    }
};

TEST(BernsteinBasis, MatchesTheClosedForm) {
    BuildBinomialTable();
    for (int order : {1, 2, 4, 7}) {
        for (float t : {0.0f, 0.25f, 0.6f, 1.0f}) {
            BasisCache cache{};
            ComputeBernsteinBasis(&cache, order, t, true);
            const int n = order - 1;
            for (int k = 0; k <= n; ++k) {
                const double c = BinomialCoefficient(n, k);
                const double b = c * std::pow(t, k) * std::pow(1.0 - t, n - k);
                EXPECT_NEAR(cache.basis[k], b, 1e-6) << order << " " << t << " " << k;
                double d = 0;
                if (n > 0) {
                    d = c * ((k > 0 ? k * std::pow(t, k - 1) * std::pow(1.0 - t, n - k) : 0) -
                             (k < n ? (n - k) * std::pow(t, k) * std::pow(1.0 - t, n - k - 1) : 0));
                }
                EXPECT_NEAR(cache.derivatives[k], d, 1e-5) << order << " " << t << " " << k;
            }
            EXPECT_EQ(cache.derivativesValid, 1);
        }
    }
}

TEST_F(EvaluatorsTest, CurvesAndTheCurrentValues) {
    // Order 1: every parameter yields the control point.
    const float point[3] = {4, 5, 6};
    gl::glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 1, point);
    gl::glEnable(GL_MAP1_VERTEX_3);
    const float colours[2][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}};
    gl::glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, &colours[0][0]);
    gl::glEnable(GL_MAP1_COLOR_4);
    gl::glColor4f(1, 0, 0, 1);
    gl::glBegin(GL_POINTS);
    gl::glEvalCoord1f(0.5f);
    gl::glVertex3f(7, 8, 9);
    EXPECT_EQ(Element(kSlotPosition, 0, 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(Element(kSlotColor, 0, 4), (std::vector<float>{0, 0.5f, 0.5f, 1}));
    EXPECT_EQ(Element(kSlotColor, 1, 4), (std::vector<float>{1, 0, 0, 1}));
    gl::glEnd();
    EXPECT_EQ(Current(kSlotColor, 4), (std::vector<float>{1, 0, 0, 1}));
    // Both vertex maps: the four-component one is evaluated.
    const float four[4] = {2, 4, 6, 2};
    gl::glMap1f(GL_MAP1_VERTEX_4, 0, 1, 4, 1, four);
    gl::glEnable(GL_MAP1_VERTEX_4);
    gl::glBegin(GL_POINTS);
    gl::glEvalCoord1f(0.1f);
    EXPECT_EQ(Element(kSlotPosition, 0, 4), (std::vector<float>{2, 4, 6, 2}));
    gl::glEnd();
}

TEST_F(EvaluatorsTest, GridPointsAndMeshes) {
    const float line[2][3] = {{0, 0, 0}, {3, 0, 0}};
    gl::glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &line[0][0]);
    gl::glEnable(GL_MAP1_VERTEX_3);
    gl::glMapGrid1f(3, 0.0f, 0.7f);
    gl::glBegin(GL_POINTS);
    gl::glEvalPoint1(3);  // exactly u2
    EXPECT_FLOAT_EQ(Element(kSlotPosition, 0, 1)[0], 3 * 0.7f);
    gl::glEnd();
    gl::glEvalMesh1(GL_FILL, 0, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glBegin(GL_POINTS);
    gl::glEvalMesh1(GL_LINE, 0, 3);
    gl::glEnd();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    FlatPatch();
    gl::glMapGrid2f(2, 0, 1, 1, 0, 1);
    const size_t before = Records();
    gl::glEvalMesh2(GL_FILL, 0, 2, 0, 0);
    EXPECT_EQ(Records(), before);
    gl::glEvalMesh2(GL_FILL, 0, 2, 0, 1);
    ASSERT_EQ(Records(), before + 1);
    EXPECT_EQ(context_->immediate.listBase[before].count, 6u);
    // Row 0 then row 1, alternating.
    const uint32_t first = context_->immediate.listBase[before].first;
    EXPECT_EQ(Element(kSlotPosition, first + 2, 2), (std::vector<float>{0.5f, 0}));
    EXPECT_EQ(Element(kSlotPosition, first + 3, 2), (std::vector<float>{0.5f, 1}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EvaluatorsTest, WideMeshesGiveTheSameVertices) {
    FlatPatch();
    // 1,025 columns: no row array, every vertex evaluated afresh; the
    // strip alternates the rows as with the array.
    for (GLint columns : {1024, 1023}) {
        gl::glMapGrid2f(columns, 0, 1, 1, 0, 1);
        gl::glEvalMesh2(GL_FILL, 0, columns, 0, 1);
        const PrimitiveRecord& tail = context_->immediate.listWrite[-1];
        ASSERT_GE(tail.count, 4u);
        const uint32_t end = tail.first + tail.count;
        const float u = static_cast<float>(columns - 1) / columns;
        EXPECT_EQ(Element(kSlotPosition, end - 4, 2), (std::vector<float>{u, 0})) << columns;
        EXPECT_EQ(Element(kSlotPosition, end - 3, 2), (std::vector<float>{u, 1})) << columns;
        EXPECT_EQ(Element(kSlotPosition, end - 2, 2), (std::vector<float>{1, 0})) << columns;
        EXPECT_EQ(Element(kSlotPosition, end - 1, 2), (std::vector<float>{1, 1})) << columns;
    }
}

TEST_F(EvaluatorsTest, AutomaticNormals) {
    FlatPatch();
    gl::glEnable(GL_AUTO_NORMAL);
    EvalVertexRecord record{};
    EvaluateMaps2(context_, &record, 0.3f, 0.6f);
    EXPECT_NE(record.flags & 0x4u, 0u);
    EXPECT_FLOAT_EQ(record.normal[0], 0);
    EXPECT_FLOAT_EQ(record.normal[1], 0);
    EXPECT_FLOAT_EQ(std::fabs(record.normal[2]), 1);
    // A degenerate patch has no normal.
    const float same[2][2][3] = {{{1, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {1, 1, 1}}};
    gl::glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, &same[0][0][0]);
    EvaluateMaps2(context_, &record, 0.3f, 0.6f);
    EXPECT_EQ(std::vector<float>(record.normal, record.normal + 3), (std::vector<float>{0, 0, 0}));
}

TEST_F(EvaluatorsTest, DiscardedConditionDrawsNothing) {
    FlatPatch();
    context_->activeQueries.renderConditionState = 1;
    const size_t before = Records();
    gl::glEvalMesh2(GL_FILL, 0, 1, 0, 1);
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    context_->activeQueries.renderConditionState = 0;
}

}  // namespace
