// The primitive callbacks of the feedback and selection modes on a context
// record, fed from a capture buffer the test fills: view-volume and user
// plane clipping, the token records of every primitive kind and feedback
// type, flat shading, polygon modes and selection hits. Expected window
// values follow the viewport and depth-range rules, worked on the host.
#include "gl/feedback/feedback_primitives.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/core/state_validation.h"
#include "gl/feedback/feedback_capture.h"
#include "gl/feedback/feedback_tokens.h"
#include "gl/feedback/render_mode.h"
#include "tests/gl/core/program_context_fixture.h"

namespace {

using Floats = std::vector<float>;

// Window x and y of a normalised-device coordinate in the 100 x 100
// viewport at (10, 20), and the window depth under the range (0, 1).
float Wx(float x) {
    return ((x + 1.0f) * 0.5f) * 100.0f + 10.0f;
}
float Wy(float y) {
    return ((y + 1.0f) * 0.5f) * 100.0f + 20.0f;
}
float Wz(float z) {
    return static_cast<float>(static_cast<double>(((z + 1.0f) * 0.5f) * 1.0f) + 0.0);
}

class FeedbackPrimitivesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = std::make_unique<ProgramContext>(8);
        GLContext* c = C();
        c->glState.renderMode = GL_RENDER;
        c->glState.selection.names = names_;
        c->glState.selection.current = names_;
        c->glState.viewports.entries[0] = ViewportEntry{10, 20, 100, 100, 0.0, 1.0};
        c->glState.shadeModel = 1;
        c->glState.polygon.frontMode = 2;
        c->glState.polygon.backMode = 2;
        c->glState.matrices.projection.top = &projection_;
        projection_ = MatrixRecord{};
        for (int i = 0; i < 4; ++i) projection_.m[5 * i] = 1.0f;
        RefreshMatrixCopies(&projection_);
        InstallFeedbackCallbacks(c);
        InstallSelectCallbacks(c);
    }
    void TearDown() override {
        C()->feedbackCapture = FeedbackCapture{};
        C()->glState.matrices.projection.top = nullptr;
    }
    GLContext* C() { return ctx_->get(); }

    // Feedback mode of `type` with the capture holding `vertices` (k
    // attributes of four floats each).
    void Feedback(GLenum type, int k, const Floats& vertices) {
        buffer_.assign(256, -7.0f);
        gl::glFeedbackBuffer(256, type, buffer_.data());
        gl::glRenderMode(GL_FEEDBACK);
        Capture(k, vertices);
    }
    void Select(const Floats& vertices) {
        hits_.assign(64, 0);
        gl::glSelectBuffer(64, hits_.data());
        gl::glRenderMode(GL_SELECT);
        Capture(1, vertices);
    }
    void Capture(int k, const Floats& vertices) {
        captured_ = vertices;
        FeedbackCapture& capture = C()->feedbackCapture;
        capture.outputCount = k;
        capture.capturedData = captured_.data();
        capture.capturedVertices = captured_.size() / (4u * static_cast<uint32_t>(k));
        capture.scratch = scratch_;
    }
    // Leaves the mode; the values written.
    Floats Written() {
        const GLint n = gl::glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0);
        return Floats(buffer_.begin(), buffer_.begin() + std::max(n, 0));
    }
    void Replay(uint32_t mode, uint32_t first, uint32_t count) {
        const int handler = mode == GL_POINTS       ? 0
                            : mode <= GL_LINE_STRIP ? 1
                            : mode <= GL_POLYGON    ? 2
                                                    : 3;
        C()->immediate.feedbackHandlers[handler](C(), first, count, mode);
    }

    uint8_t names_[kSelectionBufferBytes] = {};
    float scratch_[kClipOutputBytes / 4] = {};
    MatrixRecord projection_{};
    Floats captured_;
    Floats buffer_;
    std::vector<GLuint> hits_;
    std::unique_ptr<ProgramContext> ctx_;
};

// A position of w = 1.
Floats P(float x, float y, float z = 0.0f) {
    return {x, y, z, 1.0f};
}
Floats Cat(std::initializer_list<Floats> parts) {
    Floats out;
    for (const Floats& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr float kPoint = 1793.0f, kLine = 1794.0f, kPolygon = 1795.0f, kReset = 1799.0f;

TEST_F(FeedbackPrimitivesTest, PointsOnTheBoundaryAreVisibleAndOnesOutsideAreNot) {
    Feedback(GL_2D, 1,
             Cat({P(0, 0), P(0.5f, -0.5f), P(1, 1), P(1.0001f, 0), {2, 0, 0, 2}, {0, 0, 3, 2}}));
    Replay(GL_POINTS, 0, 6);
    // x = w after the division by w = 2 is on the boundary; z = 1.5 is not.
    EXPECT_EQ(Written(), (Floats{kPoint, Wx(0), Wy(0), kPoint, Wx(0.5f), Wy(-0.5f), kPoint, Wx(1),
                                 Wy(1), kPoint, Wx(1), Wy(0)}));
}

// One visible point in every feedback type: the vertex layouts.
TEST_F(FeedbackPrimitivesTest, EveryFeedbackTypeLaysOutItsVertex) {
    const Floats vertex = {0.5f, 0.25f, -0.5f, 1, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8};
    const float x = Wx(0.5f), y = Wy(0.25f), z = Wz(-0.5f);
    const struct {
        GLenum type;
        int k;
        Floats expected;
    } cases[] = {
        {GL_2D, 1, {kPoint, x, y}},
        {GL_3D, 1, {kPoint, x, y, z}},
        {GL_3D_COLOR, 2, {kPoint, x, y, z, 0.1f, 0.2f, 0.3f, 0.4f}},
        {GL_3D_COLOR_TEXTURE, 3, {kPoint, x, y, z, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8}},
        {GL_4D_COLOR_TEXTURE, 3, {kPoint, x, y, z, 1, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        Feedback(c.type, c.k, Floats(vertex.begin(), vertex.begin() + 4 * c.k));
        Replay(GL_POINTS, 0, 1);
        EXPECT_EQ(Written(), c.expected) << c.type;
    }
}

TEST_F(FeedbackPrimitivesTest, LinesAreCutAtThePlaneWithInterpolatedColours) {
    // Inside to beyond the right plane: the new end at x = 1, its colour
    // half way, its w 1.
    Feedback(GL_4D_COLOR_TEXTURE, 3,
             Cat({P(0, 0), {0, 0, 0, 0}, {0, 0, 0, 0}, P(2, 0), {1, 1, 1, 1}, {4, 4, 4, 4}}));
    Replay(GL_LINES, 0, 2);
    const float z = Wz(0);
    EXPECT_EQ(Written(), (Floats{kReset, Wx(0), Wy(0), z, 1,    0,    0,    0,    0, 0, 0, 0, 0,  //
                                 Wx(1),  Wy(0), z,     1, 0.5f, 0.5f, 0.5f, 0.5f, 2, 2, 2, 2}));
    // One end on the top plane, the other above it: a zero-length line.
    Feedback(GL_2D, 1, Cat({P(0.5f, 1), P(0.5f, 3)}));
    Replay(GL_LINES, 0, 2);
    EXPECT_EQ(Written(), (Floats{kReset, Wx(0.5f), Wy(1), Wx(0.5f), Wy(1)}));
    // Both ends beyond one plane: nothing.
    Feedback(GL_2D, 1, Cat({P(-2, 0), P(-3, 0.5f)}));
    Replay(GL_LINES, 0, 2);
    EXPECT_EQ(Written(), Floats{});
}

TEST_F(FeedbackPrimitivesTest, OnlyTheFirstSegmentOfARecordIsAReset) {
    const Floats a = P(0, 0), b = P(0.5f, 0), c = P(0.5f, 0.5f), d = P(0, 0.5f);
    const Floats strip = {kReset, Wx(0),    Wy(0), Wx(0.5f), Wy(0),
                          kLine,  Wx(0.5f), Wy(0), Wx(0.5f), Wy(0.5f)};
    // A strip of three: two captured segments.
    Feedback(GL_2D, 1, Cat({a, b, b, c}));
    Replay(GL_LINE_STRIP, 0, 3);
    EXPECT_EQ(Written(), strip);
    // Four separate vertices as GL_LINES give the same token kinds.
    Feedback(GL_2D, 1, Cat({a, b, b, c}));
    Replay(GL_LINES, 0, 4);
    EXPECT_EQ(Written(), strip);
    // A record continuing a split primitive starts with a plain line.
    Feedback(GL_2D, 1, Cat({a, b}));
    C()->immediate.feedbackHandlers[1](C(), 0, 2, GL_LINES | 0x200);
    EXPECT_EQ(Written(), (Floats{kLine, Wx(0), Wy(0), Wx(0.5f), Wy(0)}));
    // A loop after two other captured vertices: its closing segment runs from
    // the vertex after its last segment to its own first vertex.
    Feedback(GL_2D, 1, Cat({P(-0.5f, -0.5f), P(-0.5f, -0.5f), a, b, b, c, c, d}));
    Replay(GL_LINE_LOOP, 2, 3);
    EXPECT_EQ(Written(), (Floats{kReset, Wx(0), Wy(0), Wx(0.5f), Wy(0),       //
                                 kLine, Wx(0.5f), Wy(0), Wx(0.5f), Wy(0.5f),  //
                                 kLine, Wx(0.5f), Wy(0.5f), Wx(0), Wy(0)}));
}

TEST_F(FeedbackPrimitivesTest, ATriangleCutByOnePlaneBecomesAQuadrilateralInItsOwnOrder) {
    // A inside, B beyond the right plane, C inside: A, the crossing of AB,
    // the crossing of BC, C.
    Feedback(GL_2D, 1, Cat({P(0, 0), P(2, 0), P(0, 0.5f)}));
    Replay(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(Written(),
              (Floats{kPolygon, 4, Wx(0), Wy(0), Wx(1), Wy(0), Wx(1), Wy(0.25f), Wx(0), Wy(0.5f)}));
    // Beyond the right and the top plane: at most 3 + 2 vertices.
    Feedback(GL_2D, 1, Cat({P(0, 0), P(3, 0), P(0, 3)}));
    Replay(GL_TRIANGLES, 0, 3);
    const Floats cut = Written();
    ASSERT_GE(cut.size(), 2u);
    EXPECT_EQ(cut[1], 4.0f);  // the unit square of the view volume's corner (1, 1)
    Feedback(GL_2D, 1, Cat({P(-3, -3), P(3, -3), P(0, 3)}));
    Replay(GL_TRIANGLES, 0, 3);
    const Floats wide = Written();
    ASSERT_GE(wide.size(), 2u);
    EXPECT_LE(wide[1], 7.0f);
    EXPECT_GE(wide[1], 3.0f);
    EXPECT_EQ(wide.size(), 2 + 2 * static_cast<size_t>(wide[1]));
}

TEST_F(FeedbackPrimitivesTest, PolygonRecordsGiveTheirTriangles) {
    const Floats a = P(0, 0), b = P(0.5f, 0), c = P(0.5f, 0.5f), d = P(0, 0.5f);
    const Floats abc = {kPolygon, 3, Wx(0), Wy(0), Wx(0.5f), Wy(0), Wx(0.5f), Wy(0.5f)};
    const Floats acd = {kPolygon, 3, Wx(0), Wy(0), Wx(0.5f), Wy(0.5f), Wx(0), Wy(0.5f)};
    const struct {
        uint32_t mode;
        uint32_t count;
        int triangles;
    } cases[] = {
        {GL_QUADS, 4, 2},          {GL_QUADS, 6, 2},          {GL_QUADS, 3, 0},
        {GL_TRIANGLES, 5, 1},      {GL_TRIANGLE_STRIP, 4, 2}, {GL_TRIANGLE_FAN, 4, 2},
        {GL_POLYGON, 4, 2},        {GL_QUAD_STRIP, 4, 2},     {GL_QUAD_STRIP, 5, 2},
        {GL_TRIANGLE_STRIP, 2, 0}, {GL_PATCHES, 4, 0},
    };
    for (const auto& t : cases) {
        // The stream output writes each triangle of the decomposition.
        Feedback(GL_2D, 1, Cat({a, b, c, a, c, d}));
        Replay(t.mode, 0, t.count);
        Floats expected;
        if (t.triangles >= 1) expected.insert(expected.end(), abc.begin(), abc.end());
        if (t.triangles >= 2) expected.insert(expected.end(), acd.begin(), acd.end());
        EXPECT_EQ(Written(), expected) << t.mode << " " << t.count;
    }
}

TEST_F(FeedbackPrimitivesTest, PolygonModesAndFlatShading) {
    const Floats colored =
        Cat({P(0, 0), {1, 0, 0, 1}, P(0.5f, 0), {0, 1, 0, 1}, P(0, 0.5f), {0, 0, 1, 1}});
    const float z = Wz(0);
    auto v = [&](float x, float y, Floats color) {
        Floats out{Wx(x), Wy(y), z};
        out.insert(out.end(), color.begin(), color.end());
        return out;
    };
    const Floats red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, blue = {0, 0, 1, 1};
    // GL_LINE: (0, 1) a reset line, (1, 2) and (2, 0) plain lines; GL_FLAT
    // gives every edge the colour of clip-output vertex 0.
    C()->glState.polygon.frontMode = 1;
    C()->glState.shadeModel = 0;
    Feedback(GL_3D_COLOR, 2, colored);
    Replay(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(Written(), Cat({{kReset},
                              v(0, 0, red),
                              v(0.5f, 0, red),
                              {kLine},
                              v(0.5f, 0, red),
                              v(0, 0.5f, red),
                              {kLine},
                              v(0, 0.5f, red),
                              v(0, 0, red)}));
    // The back-face bit selects the back mode: GL_POINT, each its own colour
    // under GL_SMOOTH.
    C()->glState.polygon.backMode = 0;
    C()->glState.shadeModel = 1;
    Feedback(GL_3D_COLOR, 2, colored);
    C()->immediate.feedbackHandlers[2](C(), 0, 3, GL_TRIANGLES | 0x100);
    EXPECT_EQ(
        Written(),
        Cat({{kPoint}, v(0, 0, red), {kPoint}, v(0.5f, 0, green), {kPoint}, v(0, 0.5f, blue)}));
    // A flat-shaded line carries the colour of its second vertex.
    C()->glState.shadeModel = 0;
    Feedback(GL_3D_COLOR, 2, colored);
    Replay(GL_LINES, 0, 2);
    EXPECT_EQ(Written(), Cat({{kReset}, v(0, 0, green), v(0.5f, 0, green)}));
}

TEST_F(FeedbackPrimitivesTest, UserPlanesAreCarriedIntoClipCoordinates) {
    // x_eye <= 0.25 under a projection doubling x clips at x_clip = 0.5.
    projection_.m[0] = 2.0f;
    projection_.typeFlags = kMatrixGeneral;
    RefreshMatrixCopies(&projection_);
    ClipState& clip = C()->glState.clip;
    const float plane[4] = {-1, 0, 0, 0.25f};
    std::memcpy(clip.planes[3], plane, sizeof(plane));
    clip.enableMask = 1u << 3;
    float planes[kMaxClipPlaneList][4];
    ASSERT_EQ(BuildClipPlaneList(C(), planes), 7);
    EXPECT_EQ(Floats(planes[6], planes[6] + 4), (Floats{-0.5f, 0, 0, 0.25f}));
    Feedback(GL_2D, 1, Cat({P(0, 0), P(1, 0)}));
    Replay(GL_LINES, 0, 2);
    EXPECT_EQ(Written(), (Floats{kReset, Wx(0), Wy(0), Wx(0.5f), Wy(0)}));
    // All eight planes and the view volume: 14.
    clip.enableMask = 0xFF;
    EXPECT_EQ(BuildClipPlaneList(C(), planes), 14);
    clip.enableMask = 0;
}

TEST_F(FeedbackPrimitivesTest, SelectionHitsCoverTheClippedDepths) {
    C()->depthScale = 0.0f;  // no depth buffer: a scale of 1
    auto depth = [](float ndc) {
        return static_cast<GLuint>(std::nearbyint(static_cast<double>(Wz(ndc)) * 4294965000.0));
    };
    // Entirely outside: no hit. Partly in front of the near plane: the hit
    // spans the near plane (0) to the far plane, not the corner at z = -3.
    Select(Cat({P(2, 2), P(3, 2), P(2, 3), P(0, 0, -3), P(0.5f, 0, 1), P(0, 0.5f, 1)}));
    gl::glPushName(9);
    Replay(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(C()->glState.renderBuffers.hitCount, 0u);
    Replay(GL_TRIANGLES, 3, 3);
    // A loop and its closing segment widen the same record.
    Replay(GL_LINE_LOOP, 3, 2);
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), 1);
    EXPECT_EQ((std::vector<GLuint>(hits_.begin(), hits_.begin() + 4)),
              (std::vector<GLuint>{1, 0, depth(1), 9}));
    // Patches add nothing.
    Select(Cat({P(0, 0)}));
    Replay(GL_PATCHES, 0, 1);
    Replay(GL_POINTS, 0, 1);
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), 1);
    EXPECT_EQ((std::vector<GLuint>(hits_.begin(), hits_.begin() + 3)),
              (std::vector<GLuint>{0, depth(0), depth(0)}));
}

// Records that name more vertices than were captured read nothing past the
// capture; without captured data nothing is written.
TEST_F(FeedbackPrimitivesTest, OnlyCapturedVerticesAreRead) {
    Feedback(GL_2D, 1, Cat({P(0, 0), P(0.5f, 0), P(0, 0.5f)}));
    Replay(GL_TRIANGLE_STRIP, 0, 5);  // would need nine captured vertices
    Replay(GL_POINTS, 2, 4);
    Replay(GL_LINE_LOOP, 0, 3);
    const Floats written = Written();
    EXPECT_EQ(written, (Floats{kPolygon, 3, Wx(0), Wy(0), Wx(0.5f), Wy(0), Wx(0), Wy(0.5f), kPoint,
                               Wx(0), Wy(0.5f), kReset, Wx(0), Wy(0), Wx(0.5f), Wy(0)}));
    Feedback(GL_2D, 1, Cat({P(0, 0)}));
    C()->feedbackCapture.capturedData = nullptr;
    Replay(GL_POINTS, 0, 1);
    EXPECT_EQ(Written(), Floats{});
}

}  // namespace
