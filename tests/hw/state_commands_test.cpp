// GL state reaching the commands a draw emits: blend factors, a one-state
// toggle, rectangles, and the attribute stacks' refresh of the shadow.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/attrib_stack.h"
#include "gl/state/enables.h"
#include "gl/state/fragment_state.h"
#include "gl/state/raster_state.h"
#include "gl/state/rectangles.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

class StateCommandsTest : public HwTest {
  protected:
    // The first render target's two blend dwords of the n-th blend state a
    // batch points at, read back from the dynamic-state heap.
    std::array<uint32_t, 2> BlendEntry(const DecodedBatch& batch, size_t n = 0) {
        std::array<uint32_t, 2> entry{};
        const BatchCommand* pointer = batch.Find("blend-state-pointer", n);
        EXPECT_NE(pointer, nullptr) << batch.Summary();
        if (pointer == nullptr) return entry;
        const uint32_t heap = OsBuffer::GetHandle(Batch()->heap[kHeapDynamicState].buffer);
        EXPECT_EQ(simk_bo_read(fd_, heap, (*pointer)[1] & ~0x3Fu, entry.data(), 8), 0);
        return entry;
    }
};

TEST_F(StateCommandsTest, BlendFactorsReachTheDrawnBlendState) {
    FOR_EACH_FAMILY({
        gl::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl::glEnable(GL_BLEND);
        Draw3();
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch batch = Flushed();
        const auto d = BlendEntry(batch);
        EXPECT_EQ(d[0] >> 31, 1u);         // blending on
        EXPECT_EQ((d[0] >> 5) & 31, 3u);   // colour source: source alpha
        EXPECT_EQ(d[0] & 31, 19u);         // colour destination: one minus source alpha
        EXPECT_EQ((d[0] >> 30) & 1, 0u);   // alpha uses the colour factors
        EXPECT_EQ(context_->glState.blend.blendingInUse, 1);
    });
}

TEST_F(StateCommandsTest, ADepthFunctionToggleEmitsOnlyItsStateBlock) {
    FOR_EACH_FAMILY({
        ASSERT_NO_FATAL_FAILURE(Bind(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT));
        gl::glEnable(GL_DEPTH_TEST);
        Draw3();
        Draw3();
        Mark();
        Draw3();
        EXPECT_EQ(Written().Summary(), "primitive");
        // The new function reaches the depth-stencil state and the depth
        // buffer group that carries the depth write enable; nothing else.
        Mark();
        gl::glDepthFunc(GL_GREATER);
        Draw3();
        std::vector<std::string> names;
        for (const std::string& name : Written().Names()) {
            if (name != "pipeline-sync" && name != "register-immediate" && name != "noop") {
                names.push_back(name);
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"depth-stencil-state-pointer", "depth-buffer",
                                                   "stencil-buffer", "hierarchical-depth-buffer",
                                                   "clear-parameters", "primitive"}));
        EXPECT_EQ((Hw()->shadow->depthStencilState[2] >> 27) & 7, 5u);  // greater
        // A redundant call emits nothing more.
        Mark();
        gl::glDepthFunc(GL_GREATER);
        Draw3();
        EXPECT_EQ(Written().Summary(), "primitive");
    });
}

TEST_F(StateCommandsTest, RectangleIsOneCounterClockwisePolygon) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    gl::glRectf(1, 1, 0, 0);
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch batch = Flushed();
    const BatchCommand* buffers = batch.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr) << batch.Summary();
    const auto b = DecodeVertexBuffers(*buffers);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(Floats(*buffers, b[0], 16),
              (std::vector<float>{1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1}));
    // Inside glBegin/glEnd it is refused and the open primitive goes on.
    gl::glBegin(GL_TRIANGLES);
    gl::glRects(-32768, 0, 32767, 1);
    gl::glEnd();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(StateCommandsTest, RasterisationStateReachesTheSetupWindowerAndStippleCommands) {
    const auto check = [this] {
        Draw3();
        Mark();
        gl::glPolygonMode(GL_FRONT, GL_LINE);
        gl::glPolygonMode(GL_BACK, GL_POINT);
        gl::glPolygonOffset(2.5f, -4.0f);
        gl::glLineStipple(3, 0xF0F0);
        gl::glEnable(GL_LINE_STIPPLE);
        gl::glEnable(GL_POLYGON_STIPPLE);
        GLubyte rows[128] = {};
        rows[0] = 0x80;           // row 0, first pixel
        rows[4 * 31 + 3] = 0x01;  // row 31, last pixel
        gl::glPolygonStipple(rows);
        Draw3();
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch batch = Written();
        const BatchCommand* setup = batch.Find("setup");
        ASSERT_NE(setup, nullptr) << batch.Summary();
        EXPECT_EQ(((*setup)[1] >> 5) & 3, 1u);  // front: wireframe
        EXPECT_EQ(((*setup)[1] >> 3) & 3, 2u);  // back: points
        const uint32_t unitsBits = (*setup)[4];
        const uint32_t factorBits = (*setup)[5];
        float units = 0;
        float factor = 0;
        std::memcpy(&units, &unitsBits, 4);
        std::memcpy(&factor, &factorBits, 4);
        EXPECT_EQ(units, -8.0f);  // two device units per GL unit
        EXPECT_EQ(factor, 2.5f);
        const BatchCommand* windower = batch.Find("windower");
        ASSERT_NE(windower, nullptr) << batch.Summary();
        EXPECT_EQ(((*windower)[1] >> 3) & 3, 3u);  // line and polygon stipple on
        const BatchCommand* line = batch.Find("line-stipple");
        ASSERT_NE(line, nullptr) << batch.Summary();
        EXPECT_EQ((*line)[1], 0xF0F0u);
        EXPECT_EQ((*line)[2] & 0x1FF, 3u);
        EXPECT_EQ((*line)[2] >> 15, 21845u);  // 65536 / 3
        // The window-system drawable takes the rows bottom up.
        const BatchCommand* stipple = batch.Find("polygon-stipple");
        ASSERT_NE(stipple, nullptr) << batch.Summary();
        EXPECT_EQ((*stipple)[32], 0x80000000u);
        EXPECT_EQ((*stipple)[1], 0x00000001u);
        // Smooth and flat shading set the interpolation and note the change.
        gl::glShadeModel(GL_FLAT);
        EXPECT_EQ(Hw()->interpolationNibble, kInterpolationFlat);
        EXPECT_EQ(Hw()->interpolationChanged, 1);
        // A repeated offset and repeated enables change nothing.
        Mark();
        gl::glPolygonOffset(2.5f, -4.0f);
        gl::glEnable(GL_LINE_STIPPLE);
        Draw3();
        for (const std::string& name : Written().Names()) {
            EXPECT_NE(name, "setup");
            EXPECT_NE(name, "windower");
        }
        // Line repeat 1 gives the inverse 65536.
        gl::glLineStipple(0, 0x2345);
        EXPECT_EQ(Hw()->shadow->lineStipple[1], 0x2345u);
        EXPECT_EQ(Hw()->shadow->lineStipple[2], (65536u << 15) | 1u);
    };
    FOR_EACH_FAMILY({ check(); });
}

TEST_F(StateCommandsTest, VertexColourClampFollowsTheLastVertexStage) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    // The clamp is the last-stage bit of each configuration's control byte;
    // the clip-distance bits beside it stay as they are.
    struct Case {
        int32_t configuration;
        uint8_t* control;
        uint8_t clamp;
    } cases[] = {{0, &Hw()->config0Control, 1u << 2},
                 {1, &Hw()->config13Control, 1u << 0},
                 {3, &Hw()->config13Control, 1u << 0},
                 {2, &Hw()->config2Control[0], 1u << 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        Hw()->pipelineConfiguration = c.configuration;
        const uint8_t others = static_cast<uint8_t>(*c.control & ~c.clamp);
        const uint8_t clip = Hw()->config2Control[1];
        gl::glClampColor(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
        EXPECT_EQ(*c.control, others);
        gl::glClampColor(GL_CLAMP_VERTEX_COLOR, GL_TRUE);
        EXPECT_EQ(*c.control, others | c.clamp);
        // Fixed-only clamps while the framebuffer has no float target.
        gl::glClampColor(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
        gl::glClampColor(GL_CLAMP_VERTEX_COLOR, GL_FIXED_ONLY);
        EXPECT_EQ(*c.control, others | c.clamp);
        EXPECT_EQ(Hw()->config2Control[1], clip);
    }
    Hw()->pipelineConfiguration = 0;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateCommandsTest, PopAttribRefreshesTheShadowForTheNextDraw) {
    FOR_EACH_FAMILY({
        gl::glPushAttrib(GL_COLOR_BUFFER_BIT);
        gl::glEnable(GL_BLEND);
        gl::glBlendFunc(GL_ONE, GL_ONE);
        Draw3();
        gl::glPopAttrib();
        Mark();
        Draw3();
        const DecodedBatch after = Written();
        ASSERT_NE(after.Find("blend-state-pointer"), nullptr) << after.Summary();
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(context_->glState.enables.blendEnables, 0u);
        const DecodedBatch batch = Flushed();
        EXPECT_EQ(BlendEntry(batch, 1)[0] >> 31, 0u);  // blending off again
    });
}

TEST_F(StateCommandsTest, PopAttribRestoresTheRasterisationShadow) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    const HwStateShadow* s = Hw()->shadow;
    const uint32_t setup1 = s->setup[1];
    const uint32_t windower1 = s->windower[1];
    gl::glPushAttrib(GL_POLYGON_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT);
    gl::glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    gl::glPolygonOffset(3.0f, 4.0f);
    gl::glEnable(GL_LINE_STIPPLE);
    gl::glEnable(GL_POLYGON_STIPPLE);
    gl::glEnable(GL_POLYGON_OFFSET_FILL);
    gl::glShadeModel(GL_FLAT);
    EXPECT_NE(s->setup[1], setup1);
    gl::glPopAttrib();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(s->setup[1], setup1);
    EXPECT_EQ(s->setup[4], 0u);  // no depth offset
    EXPECT_EQ(s->windower[1], windower1);
    EXPECT_EQ(Hw()->polygonOffsetFill, 0);
    EXPECT_EQ(Hw()->interpolationNibble, kInterpolationSmooth);
}

TEST_F(StateCommandsTest, ClientAttribStackRestoresArraysAndDropsDeletedBuffers) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    const float vertices[9] = {};
    GLuint buffer = 0;
    gl::glGenBuffers(1, &buffer);
    gl::glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
    gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    VertexArrayObject* current = context_->bufferState.currentVertexArray;
    const uint32_t slot = 1u << kSlotPosition;
    ASSERT_NE(current->bufferMask & slot, 0u);

    gl::glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
    gl::glDisableClientState(GL_VERTEX_ARRAY);
    context_->pixelStore.unpack.alignment = 1;
    gl::glDeleteBuffers(1, &buffer);
    gl::glPopClientAttrib();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(context_->bufferState.currentVertexArray, current);
    EXPECT_NE(current->enabledMask & slot, 0u);  // the array is enabled again
    EXPECT_EQ(current->arrays[kSlotPosition].buffer, context_->bufferState.nullBuffer);
    EXPECT_EQ(current->bufferMask & slot, 0u);
    EXPECT_EQ(context_->pixelStore.unpack.alignment, 4);
    // The saved binding is bound again, as glBindBuffer binds a deleted name.
    EXPECT_EQ(BoundBuffer(context_, kArrayBufferIndex)->name, buffer);

    // A bound vertex array object comes back; one bound meanwhile is let go.
    GLuint arrays[2] = {};
    gl::glGenVertexArrays(2, arrays);
    gl::glBindVertexArray(arrays[0]);
    VertexArrayObject* first = context_->bufferState.currentVertexArray;
    gl::glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    gl::glBindVertexArray(arrays[1]);
    VertexArrayObject* second = context_->bufferState.currentVertexArray;
    const int32_t secondRefs = second->refCount;
    gl::glPopClientAttrib();
    EXPECT_EQ(context_->bufferState.currentVertexArray, first);
    EXPECT_EQ(second->refCount, secondRefs - 1);
    // A deleted saved object leaves the default object current.
    gl::glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    gl::glBindVertexArray(0);
    gl::glDeleteVertexArrays(1, &arrays[0]);
    gl::glPopClientAttrib();
    EXPECT_EQ(context_->bufferState.currentVertexArray, &context_->bufferState.defaultVertexArray);
    gl::glDeleteVertexArrays(1, &arrays[1]);

    for (int i = 0; i < 16; ++i) gl::glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    // The entries left on the stack are freed with the context (ASan checks).
}

}  // namespace
