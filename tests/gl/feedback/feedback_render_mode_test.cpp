// Render modes on a context record: the results of glRenderMode, the
// feedback and selection buffer checks, overflow, glPassThrough and the
// selection name stack.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/feedback/feedback_tokens.h"
#include "gl/feedback/raster_position.h"
#include "gl/feedback/render_mode.h"
#include "os/allocation.h"
#include "tests/gl/core/program_context_fixture.h"

namespace {

class FeedbackRenderModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = std::make_unique<ProgramContext>(8);
        GLContext* c = ctx_->get();
        c->glState.renderMode = GL_RENDER;
        c->glState.selection.names = names_;
        c->glState.selection.current = names_;
    }
    GLContext* C() { return ctx_->get(); }
    GLenum Error() { return ctx_->TakeError(); }

    uint8_t names_[kSelectionBufferBytes] = {};
    std::unique_ptr<ProgramContext> ctx_;
};

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST_F(FeedbackRenderModeTest, ModesChecksAndResults) {
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), 0);
    EXPECT_EQ(gl::glRenderMode(GL_SELECT), 0);  // no selection buffer
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(C()->glState.renderMode, static_cast<GLenum>(GL_RENDER));
    EXPECT_EQ(gl::glRenderMode(GL_FEEDBACK), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(gl::glRenderMode(0x1C03), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    // The type is tested before the size.
    GLfloat buffer[8] = {};
    gl::glFeedbackBuffer(-1, GL_COLOR_INDEX, buffer);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glFeedbackBuffer(-1, GL_3D, buffer);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // A zero-sized buffer overflows at the first value.
    gl::glFeedbackBuffer(0, GL_3D, buffer);
    EXPECT_EQ(gl::glRenderMode(GL_FEEDBACK), 0);
    EXPECT_EQ(C()->validation.inputs.renderMode, static_cast<GLenum>(GL_FEEDBACK));
    gl::glFeedbackBuffer(8, GL_3D, buffer);  // not in its own mode
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), 0);  // nothing written
    EXPECT_EQ(FeedbackType(C()), static_cast<GLenum>(GL_2D));
    gl::glFeedbackBuffer(0, GL_3D, buffer);
    gl::glRenderMode(GL_FEEDBACK);
    gl::glPassThrough(5.0f);
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), -1);

    // glPassThrough writes the token and its value; leaving the mode resets
    // the type, so a second pass is GL_2D.
    gl::glFeedbackBuffer(8, GL_3D, buffer);
    EXPECT_EQ(FeedbackType(C()), static_cast<GLenum>(GL_3D));
    // The fixed-function state that picks the vertex outputs follows it.
    EXPECT_EQ(C()->fixedState.feedbackType, static_cast<GLenum>(GL_3D));
    gl::glRenderMode(GL_FEEDBACK);
    gl::glPassThrough(5.0f);
    EXPECT_EQ(gl::glRenderMode(GL_FEEDBACK), 2);
    EXPECT_EQ(buffer[0], 1792.0f);
    EXPECT_EQ(buffer[1], 5.0f);
    EXPECT_EQ(FeedbackType(C()), static_cast<GLenum>(GL_2D));
    EXPECT_EQ(C()->fixedState.feedbackType, static_cast<GLenum>(GL_2D));
    gl::glRenderMode(GL_RENDER);
    gl::glPassThrough(6.0f);  // GL_RENDER writes nothing
    EXPECT_EQ(buffer[2], 0.0f);

    // Four values in a buffer of three: cut at the end.
    gl::glFeedbackBuffer(3, GL_2D, buffer);
    gl::glRenderMode(GL_FEEDBACK);
    gl::glPassThrough(7.0f);
    gl::glPassThrough(8.0f);
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), -1);
    EXPECT_EQ(buffer[2], 1792.0f);
    EXPECT_EQ(buffer[3], 0.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    (void)AsFloat;
}

TEST_F(FeedbackRenderModeTest, NameStackInSelectionModeOnly) {
    // In GL_RENDER the commands change nothing and raise nothing.
    gl::glPushName(1);
    gl::glPopName();
    gl::glLoadName(2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(SelectionNameCount(C()), 0u);

    GLuint hits[16] = {};
    gl::glSelectBuffer(-1, hits);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glSelectBuffer(16, hits);
    EXPECT_EQ(gl::glRenderMode(GL_SELECT), 0);
    gl::glSelectBuffer(16, hits);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glLoadName(3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glPopName();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
    for (GLuint i = 0; i < 129; ++i) gl::glPushName(i);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    EXPECT_EQ(SelectionNameCount(C()), 128u);
    gl::glLoadName(77);
    EXPECT_EQ(reinterpret_cast<const GLuint*>(names_)[127], 77u);
    C()->glState.renderBuffers.hitCount = 2;
    // Entering the mode again returns the hits so far and empties the stack.
    EXPECT_EQ(gl::glRenderMode(GL_SELECT), 2);
    EXPECT_EQ(SelectionNameCount(C()), 0u);
    gl::glPushName(4);
    gl::glInitNames();
    EXPECT_EQ(SelectionNameCount(C()), 0u);
    C()->glState.renderBuffers.selectOverflow = 1;
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), -1);

    // Without name-stack storage the stack holds no name.
    C()->glState.selection.names = nullptr;
    C()->glState.selection.current = nullptr;
    gl::glRenderMode(GL_SELECT);
    gl::glPushName(1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    gl::glLoadName(1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glRenderMode(GL_RENDER);
}

// Hit records: the depth of window z 0.5 with a 24-bit depth buffer, the
// far and near planes, merging until a name-stack call, and a record cut at
// the buffer end.
TEST_F(FeedbackRenderModeTest, SelectionHitRecords) {
    C()->depthScale = static_cast<float>((16777216.0 - 1.0) / 16777216.0);
    C()->glState.viewports.entries[0].nearZ = 0.0;
    C()->glState.viewports.entries[0].farZ = 1.0;
    GLuint hits[16] = {};
    gl::glSelectBuffer(16, hits);
    gl::glRenderMode(GL_SELECT);
    gl::glPushName(7);
    const float at[3] = {1, 2, 0.5f};
    SetWindowPosition(C(), at, 3);
    AddSelectionHit(C(), 1.0f, 1.0f);  // the same record widens to the far plane
    gl::glLoadName(8);
    AddSelectionHit(C(), -1.0f, -1.0f);  // a new record at the near plane
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), 2);
    EXPECT_EQ((std::vector<GLuint>(hits, hits + 8)),
              (std::vector<GLuint>{1, 2147482756u, 4294965000u, 7, 1, 0, 0, 8}));

    // Two names need five words; four are free.
    GLuint small[4] = {};
    gl::glSelectBuffer(4, small);
    gl::glRenderMode(GL_SELECT);
    gl::glPushName(1);
    gl::glPushName(2);
    SetWindowPosition(C(), at, 3);
    SetWindowPosition(C(), at, 3);  // ignored after the overflow
    EXPECT_EQ((std::vector<GLuint>(small, small + 4)),
              (std::vector<GLuint>{2, 2147482756u, 2147482756u, 1}));
    EXPECT_EQ(C()->glState.renderBuffers.hitCount, 1u);
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), -1);
}

// The pixel-command tokens carry the raster position: clip w and unit 0's
// texture coordinate in GL_4D_COLOR_TEXTURE.
TEST_F(FeedbackRenderModeTest, RasterFeedbackVertices) {
    RasterPositionState& r = C()->glState.rasterPosition;
    r.position[0] = 3;
    r.position[1] = 4;
    r.position[2] = 0.25f;
    r.position[3] = 2;
    for (int i = 0; i < 4; ++i) {
        r.color[i] = 0.1f * static_cast<float>(i + 1);
        r.texCoords[0][i] = static_cast<float>(10 + i);
    }
    GLfloat buffer[32] = {};
    gl::glFeedbackBuffer(32, GL_4D_COLOR_TEXTURE, buffer);
    gl::glRenderMode(GL_FEEDBACK);
    WriteBitmapToken(C());
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), 13);
    EXPECT_EQ(
        (std::vector<GLfloat>(buffer, buffer + 13)),
        (std::vector<GLfloat>{1796.0f, 3, 4, 0.25f, 2, 0.1f, 0.2f, 0.3f, 0.4f, 10, 11, 12, 13}));
    gl::glFeedbackBuffer(32, GL_2D, buffer);
    gl::glRenderMode(GL_FEEDBACK);
    WriteCopyPixelToken(C());
    WriteDrawPixelToken(C());
    EXPECT_EQ(gl::glRenderMode(GL_RENDER), 6);
    EXPECT_EQ((std::vector<GLfloat>(buffer, buffer + 6)),
              (std::vector<GLfloat>{1798.0f, 3, 4, 1797.0f, 3, 4}));
}

}  // namespace
