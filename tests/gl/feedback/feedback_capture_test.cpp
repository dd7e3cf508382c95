// The stream-output capture of the feedback and selection modes on a
// context of a simulated device: the outputs, pitch and switches programmed
// at glRenderMode, the buffer grown to 144 bytes per drawn vertex, the
// commands of a captured draw, the tokens made from what the simulated GPU's
// stream output writes into the capture buffer, and the release at
// GL_RENDER.
#include "gl/feedback/feedback_capture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <intel_bufmgr.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

using Floats = std::vector<float>;

class FeedbackCaptureTest : public DrawContextTest {
  protected:
    template <typename Fn, typename... Args>
    auto Exec(const char* name, Args... args) {
        return reinterpret_cast<Fn*>(SlotEntry(context_->execDispatch, FindGLSlot(name)))(args...);
    }
    void SetUp() override {
        DrawContextTest::SetUp();
        // A store of 100 vertices: the capture starts at 14,400 bytes.
        SetIntSetting(Setting::ZIV_flushCountHi, 100);
        {
            DriverLockGuard lock;
            DestroyGLContext(context_);
        }
        context_ = Create();
        ASSERT_NE(context_, nullptr);
        SetCurrentContext(context_);
        Exec<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 100, 100);
        for (int i = 0; i < 2000; ++i) {
            points_[3 * i] = static_cast<float>(i % 7) * 0.1f;
            points_[3 * i + 1] = 0.5f;
            points_[3 * i + 2] = 0.0f;
        }
        Exec<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 3, GLenum{GL_FLOAT}, 0,
                                                        static_cast<const void*>(points_));
        Exec<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
    }
    void TearDown() override {
        DrawContextTest::TearDown();
        SetIntSetting(Setting::ZIV_flushCountHi, -1);
    }
    FeedbackCapture& Capture() { return context_->feedbackCapture; }
    GLenum Error() {
        const GLenum e = context_->pendingError;
        context_->pendingError = GL_NO_ERROR;
        return e;
    }
    // The GEM handle of the capture buffer.
    uint32_t CaptureHandle() {
        const UploadBuffer* upload = Capture().store->uploadBuffer;
        if (upload == nullptr || upload->resource == nullptr) return 0;
        return upload->resource->buffer->bo->handle;
    }
    // The last submitted batch, decoded.
    DecodedBatch LastBatch() {
        const size_t n = simk_batch_count(fd_);
        EXPECT_GT(n, 0u);
        if (n == 0) return {};
        const simk_batch* b = simk_get_batch(fd_, n - 1);
        return DecodeBatch(b->bytes, b->batch_len);
    }
    void DrawArrays(GLenum mode, GLint first, GLsizei count) {
        Exec<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, first, count);
    }

    float points_[3 * 2000] = {};
    float feedback_[64] = {};
};

Floats P(float x, float y) {
    return {x, y, 0.0f, 1.0f};
}
// Window coordinates in the 100 x 100 viewport.
float W(float ndc) {
    return ((ndc + 1.0f) * 0.5f) * 100.0f;
}

TEST_F(FeedbackCaptureTest, EnteringFeedbackProgramsTheCaptureAndADrawIsCaptured) {
    Exec<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 64, GLenum{GL_3D_COLOR}, feedback_);
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    FeedbackCapture& capture = Capture();
    EXPECT_EQ(capture.active, 1);
    ASSERT_EQ(capture.outputCount, 2);
    EXPECT_EQ(capture.outputs[0], 0u);  // position
    EXPECT_EQ(capture.outputs[1], 2u);  // primary colour
    EXPECT_EQ(capture.capacity, 100u * 144u);
    EXPECT_NE(capture.scratch, nullptr);
    ASSERT_NE(CaptureHandle(), 0u);
    EXPECT_GE(simk_bo_size(fd_, CaptureHandle()), 14400u);

    DrawArrays(GL_TRIANGLES, 0, 3);
    const DecodedBatch batch = LastBatch();
    const BatchCommand* state = batch.Find("stream-output");
    ASSERT_NE(state, nullptr) << batch.Summary();
    EXPECT_EQ(state->Field(1, 31, 1), 1u);  // stream output on
    EXPECT_EQ(state->Field(1, 30, 1), 1u);  // rendering off
    EXPECT_EQ(state->Field(1, 8, 1), 1u);   // buffer 0
    const BatchCommand* buffer = batch.Find("stream-output-buffer");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Field(1, 0, 12), 32u);  // two four-float outputs
    EXPECT_EQ((*buffer)[3] - (*buffer)[2], 14400u);
    const BatchCommand* entries = batch.Find("stream-output-declarations");
    ASSERT_NE(entries, nullptr);
    const uint32_t leading = context_->device.batch.features.leadingDeclaration != 0 ? 1 : 0;
    EXPECT_EQ(entries->Field(2, 0, 8), 2u + leading);
    EXPECT_NE(batch.Find("primitive"), nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // GL_RENDER releases the buffer, keeps the capacity and switches
    // rendering on again.
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER});
    EXPECT_EQ(capture.active, 0);
    EXPECT_EQ(CaptureHandle(), 0u);
    EXPECT_EQ(capture.scratch, nullptr);
    EXPECT_EQ(capture.capacity, 14400u);
    const HwStateShadow* s = context_->device.hw.shadow;
    EXPECT_EQ(s->streamOutput[1] >> 30, 0u);
}

TEST_F(FeedbackCaptureTest, TheBufferGrowsToTheLargestDrawAndNeverShrinks) {
    uint32_t hits[16] = {};
    Exec<void(GLsizei, GLuint*)>("glSelectBuffer", 16, hits);
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_SELECT});
    EXPECT_EQ(Capture().outputCount, 1);
    const struct {
        GLsizei count;
        uint64_t capacity;
    } draws[] = {{10, 14400}, {1000, 144000}, {10, 144000}};
    for (const auto& d : draws) {
        DrawArrays(GL_POINTS, 0, d.count);
        EXPECT_EQ(Capture().capacity, d.capacity) << d.count;
        const DecodedBatch batch = LastBatch();
        const BatchCommand* buffer = batch.Find("stream-output-buffer");
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ((*buffer)[3] - (*buffer)[2], d.capacity);
        EXPECT_EQ(buffer->Field(1, 0, 12), 16u);
    }
    // A draw no buffer can hold: GL_OUT_OF_MEMORY, no feedback; the next
    // draw has its buffer again.
    EnsureFeedbackCaptureCapacity(&Capture(), context_, 0x7FFFFFFF);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(CaptureHandle(), 0u);
    MapFeedbackCaptureResults(&Capture(), context_);
    EXPECT_EQ(Capture().capturedData, nullptr);
    DrawArrays(GL_POINTS, 0, 10);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Capture().capacity, 144000u);
    EXPECT_NE(CaptureHandle(), 0u);
    // Selection straight into feedback begins again; the clip output of the
    // first is reused.
    float* scratch = Capture().scratch;
    Exec<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 64, GLenum{GL_4D_COLOR_TEXTURE},
                                          feedback_);
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    EXPECT_EQ(Capture().scratch, scratch);
    EXPECT_EQ(Capture().outputCount, 3);
    EXPECT_EQ(Capture().outputs[2], 7u);  // texture coordinate set 0
}

// The tokens come from the captured vertices: an immediate-mode flush gives
// each primitive its first captured vertex (a strip of four vertices
// captures six), and glDrawArrays from a first vertex of 2 reads the
// capture from its start.
TEST_F(FeedbackCaptureTest, TokensAreMadeFromTheCapturedVertices) {
    Exec<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 64, GLenum{GL_2D}, feedback_);
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    const Floats a = P(0, 0), b = P(0.5f, 0), c = P(0, 0.5f), d = P(0.5f, 0.5f);
    Exec<void(GLenum)>("glBegin", GLenum{GL_TRIANGLE_STRIP});
    for (const Floats* v : {&a, &b, &c, &d}) {
        Exec<void(GLfloat, GLfloat)>("glVertex2f", (*v)[0], (*v)[1]);
    }
    Exec<void()>("glEnd");
    Exec<void(GLenum)>("glBegin", GLenum{GL_POINTS});
    Exec<void(GLfloat, GLfloat)>("glVertex2f", -0.5f, -0.5f);
    Exec<void()>("glEnd");
    EXPECT_EQ(Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK}), 19);
    // The stream output's write offset is reset once, before the first of
    // the flush's draws: the second primitive's vertices follow the first's.
    std::vector<std::string> order;
    for (const BatchCommand& command : LastBatch().commands) {
        if (std::strcmp(command.name, "primitive") == 0) order.push_back("primitive");
        if (std::strcmp(command.name, "register-immediate") == 0 && command[1] == 0x5280) {
            order.push_back("reset");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"reset", "primitive", "primitive"}));
    EXPECT_EQ(Floats(feedback_, feedback_ + 19),
              (Floats{1795, 3, W(0), W(0), W(0.5f), W(0), W(0), W(0.5f),        //
                      1795, 3, W(0), W(0.5f), W(0.5f), W(0), W(0.5f), W(0.5f),  //
                      1793, W(-0.5f), W(-0.5f)}));
    // Vertices 2 and 3 of the array: (0.2, 0.5) and (0.3, 0.5).
    DrawArrays(GL_LINES, 2, 2);
    EXPECT_EQ(Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 5);
    EXPECT_EQ(Floats(feedback_, feedback_ + 5), (Floats{1799, W(0.2f), W(0.5f), W(0.3f), W(0.5f)}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A strip longer than the vertex store is drawn in several flushes; only
// the first segment of the first flush is a reset line, as for one strip.
TEST_F(FeedbackCaptureTest, AStripSplitByTheStoreStaysOneStrip) {
    std::vector<GLfloat> feedback(1024, 0.0f);
    Exec<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 1024, GLenum{GL_2D}, feedback.data());
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    Exec<void(GLenum)>("glBegin", GLenum{GL_LINE_STRIP});
    for (int i = 0; i < 150; ++i) Exec<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, 0.0f);
    Exec<void()>("glEnd");
    const GLint n = Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER});
    ASSERT_EQ(n, 149 * 5);
    int resets = 0, lines = 0;
    for (GLint at = 0; at < n; at += 5) {
        resets += feedback[at] == 1799.0f ? 1 : 0;
        lines += feedback[at] == 1794.0f ? 1 : 0;
    }
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(lines, 148);
    EXPECT_EQ(feedback[0], 1799.0f);
}

// Draws are neither joined nor merged while a capture runs: two strips of
// four vertices give two triangles each, not the joined strip's eight, and
// two glBegin/glEnd triangles one each.
TEST_F(FeedbackCaptureTest, DrawsAreNeitherJoinedNorMergedWhileCapturing) {
    SetBoolSetting(Setting::ZIV_drawCallsConcatenation, true);
    std::vector<GLfloat> feedback(256, 0.0f);
    Exec<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 256, GLenum{GL_2D}, feedback.data());
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    DrawArrays(GL_TRIANGLE_STRIP, 4, 4);
    const GLint n = Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER});
    SetBoolSetting(Setting::ZIV_drawCallsConcatenation, false);
    EXPECT_EQ(n, 4 * 8);  // four polygon tokens of three GL_2D vertices

    SetBoolSetting(Setting::ZIV_enableMergingPrimitives, true);
    Exec<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 256, GLenum{GL_2D}, feedback.data());
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    for (int t = 0; t < 2; ++t) {
        Exec<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
        for (int i = 0; i < 3; ++i) Exec<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, 0.0f);
        Exec<void()>("glEnd");
    }
    const GLint merged = Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER});
    SetBoolSetting(Setting::ZIV_enableMergingPrimitives, false);
    EXPECT_EQ(merged, 2 * 8);
}

// With a transform feedback active the capture is not begun: draws give no
// hits.
TEST_F(FeedbackCaptureTest, AnActiveTransformFeedbackLeavesTheCaptureOff) {
    TransformFeedbackObject* xfb = context_->boundTransformFeedback;
    ASSERT_NE(xfb, nullptr);
    xfb->state = kXfbActive;
    uint32_t hits[16] = {};
    Exec<void(GLsizei, GLuint*)>("glSelectBuffer", 16, hits);
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_SELECT});
    EXPECT_EQ(Capture().active, 0);
    xfb->state = kXfbInactive;
    Exec<void(GLenum)>("glBegin", GLenum{GL_POINTS});
    Exec<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, 0.0f);
    Exec<void()>("glEnd");
    EXPECT_EQ(Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 0);
    // A context destroyed in feedback mode gives its capture back.
    Exec<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 64, GLenum{GL_3D}, feedback_);
    Exec<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    EXPECT_EQ(Capture().active, 1);
}

}  // namespace
