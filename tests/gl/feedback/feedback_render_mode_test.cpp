// Render modes on a context record: the results of glRenderMode, the
// feedback and selection buffer checks, overflow, glPassThrough and the
// selection name stack.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
    gl::glRenderMode(GL_FEEDBACK);
    gl::glPassThrough(5.0f);
    EXPECT_EQ(gl::glRenderMode(GL_FEEDBACK), 2);
    EXPECT_EQ(buffer[0], 1792.0f);
    EXPECT_EQ(buffer[1], 5.0f);
    EXPECT_EQ(FeedbackType(C()), static_cast<GLenum>(GL_2D));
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

}  // namespace
