// Colour framebuffer blits drawn as internal rectangles: the kernel by
// sample counts and format, the rectangle's positions and normalised
// texture coordinates (scaled, mirrored), the filter, and the draw buffers
// they reach.
#include <GL/gl.h>
#include <GL/glext.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/enables.h"
#include "gl/state/viewports.h"
#include "hw/batch_buffer.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

TEST(ColorBlitKernel, BySampleCountsFormatAndSource) {
    const struct {
        uint32_t from, to;
        GLenum format;
        bool control;
        int32_t dimension, kernel;
    } cases[] = {
        {1, 1, GL_RGBA8, false, 0, 0},       {1, 1, GL_RGBA8, false, 3, 3},
        {1, 4, GL_RGBA8, false, 5, 5},       {4, 4, GL_RGBA8UI, true, 0, 35},
        {8, 2, GL_RGBA8, false, 0, 35},      {2, 1, GL_RGBA32UI, false, 0, 36},
        {2, 1, GL_RGBA8, true, 0, 37},       {4, 1, GL_RGBA32UI, false, 0, 43},
        {4, 1, GL_RGB32UI, true, 0, 43},     {4, 1, GL_RGBA8UI, false, 0, 42},
        {4, 1, GL_RGB10_A2UI, false, 0, 42}, {4, 1, GL_RGBA32I, false, 0, 41},
        {4, 1, GL_RGB8I, false, 0, 40},      {4, 1, GL_RGBA8, true, 0, 39},
        {4, 1, GL_RGBA8, false, 0, 38},      {8, 1, GL_RGB32UI, false, 0, 49},
        {8, 1, GL_RGBA16UI, false, 0, 48},   {8, 1, GL_RGB32I, false, 0, 47},
        {8, 1, GL_RGBA16I, false, 0, 46},    {8, 1, GL_RGBA16F, true, 0, 45},
        {8, 1, GL_RGBA16F, false, 0, 44},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorBlitKernel(c.from, c.to, c.format, c.control, c.dimension), c.kernel)
            << c.from << " -> " << c.to << " format 0x" << std::hex << c.format;
    }
}

class BlitTest : public HwTest {
  protected:
    // Colour attachment 1 (64 x 32) is read, attachment 0 drawn.
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1));
        gl::glReadBuffer(GL_COLOR_ATTACHMENT1);
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    }
    // The three vertices (x, y, s, t, r, q) the n-th rectangle drew.
    std::vector<float> Corners(const DecodedBatch& written, size_t n) {
        const BatchCommand* buffers = written.Find("vertex-buffers", n);
        EXPECT_NE(buffers, nullptr);
        if (buffers == nullptr) return {};
        const uint32_t start =
            (*buffers)[2] - static_cast<uint32_t>(Batch()->internalVertexBuffer->bo->offset64);
        std::vector<float> out(18);
        std::memcpy(out.data(), Batch()->internalVertexMapping + start, 72);
        return out;
    }
    uint32_t SamplerWord(const DecodedBatch& written, size_t n) {
        const BatchCommand* pointer = written.Find("fragment-sampler-state-pointer", n);
        return reinterpret_cast<const uint32_t*>(Batch()->heap[kHeapDynamicState].mapping +
                                                 (*pointer)[1])[0];
    }
};

TEST_F(BlitTest, ScaledMirroredAndFilteredRectangles) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    constexpr uint32_t kLinear = 0x00024000;
    const struct {
        int32_t src[4], dst[4];
        GLenum filter;
        uint32_t sampler;
        float corners[18];
    } cases[] = {
        // Half size: positions in pixels, coordinates over the whole source.
        {{0, 0, 64, 32},
         {0, 0, 32, 16},
         GL_LINEAR,
         kLinear,
         {32, 16, 1, 1, 0, 1, 0, 16, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1}},
        // A mirrored source rectangle runs s from right to left.
        {{64, 0, 0, 32},
         {0, 0, 64, 32},
         GL_NEAREST,
         0,
         {64, 32, 0, 1, 0, 1, 0, 32, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1}},
        // LINEAR over identical rectangles samples as NEAREST.
        {{16, 8, 48, 24},
         {16, 8, 48, 24},
         GL_LINEAR,
         0,
         {48, 24, 0.75f, 0.75f, 0, 1, 16, 24, 0.25f, 0.75f, 0, 1, 16, 8, 0.25f, 0.25f, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dst[2]);
        Mark();
        gl::glBlitFramebuffer(c.src[0], c.src[1], c.src[2], c.src[3], c.dst[0], c.dst[1], c.dst[2],
                              c.dst[3], GL_COLOR_BUFFER_BIT, c.filter);
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Count("primitive"), 1u);
        EXPECT_EQ(SamplerWord(written, 0), c.sampler);
        const std::vector<float> corners = Corners(written, 0);
        ASSERT_EQ(corners.size(), 18u);
        for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(corners[i], c.corners[i]) << i;
        // The read attachment's storage is sampled, the draw one rendered.
        const BatchCommand* table = written.Find("fragment-binding-table-pointer");
        const auto* entries = reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), (*table)[1] | kSurfaceStateOffsetTag));
        EXPECT_NE(entries[16], 0u);
        EXPECT_NE(entries[32], 0u);
        // A colour image has no clear parameters of its own.
        EXPECT_EQ(written.Find("clear-parameters")->dwords,
                  std::vector<uint32_t>({0x78040001, 0, 0}));
    }
}

TEST_F(BlitTest, EveryDrawBufferWithAnAttachmentGetsARectangle) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT2));
    Framebuffer* framebuffer = ContextDrawFramebuffer(context_);
    framebuffer->drawBufferCount = 3;
    framebuffer->drawBuffers[1] = GL_COLOR_ATTACHMENT3;  // nothing attached
    framebuffer->drawBuffers[2] = GL_COLOR_ATTACHMENT2;
    Mark();
    gl::glBlitFramebuffer(0, 0, 64, 32, 0, 0, 64, 32, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(Written().Count("primitive"), 2u);
    // Empty rectangles and an empty mask draw nothing.
    Mark();
    gl::glBlitFramebuffer(0, 0, 0, 32, 0, 0, 64, 32, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::glBlitFramebuffer(0, 0, 64, 32, 0, 0, 64, 32, 0, GL_NEAREST);
    EXPECT_EQ(Written().Count("primitive"), 0u);
    EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BlitTest, DepthBlitsKeepTheStencilBytes) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    ASSERT_NO_FATAL_FAILURE(Bind(GL_DEPTH24_STENCIL8, GL_DEPTH_ATTACHMENT));
    Mark();
    gl::glBlitFramebuffer(0, 0, 64, 32, 0, 0, 64, 32, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("primitive"), 1u);
    // Both sides as four 8-bit channels; alpha (the stencil byte) kept.
    const BatchCommand* table = written.Find("fragment-binding-table-pointer");
    const auto* entries = reinterpret_cast<const uint32_t*>(
        BatchBuffer::Address(Batch(), (*table)[1] | kSurfaceStateOffsetTag));
    for (int entry : {16, 32}) {
        const auto* state = reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), entries[entry] | kSurfaceStateOffsetTag));
        EXPECT_EQ((state[0] >> 18) & 0x3FF, 199u) << entry;
    }
    const BatchCommand* blend = written.Find("blend-state-pointer");
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(Batch()->heap[kHeapDynamicState].mapping +
                                                ((*blend)[1] & ~1u))[1],
              0x08000F0Bu);
    // A draw framebuffer whose depth has another depth size refuses.
    GLuint other = 0;
    gl::glGenFramebuffers(1, &other);
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, other);
    Attach(GL_RGBA8, GL_COLOR_ATTACHMENT0);
    Attach(GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT);
    Mark();
    gl::glBlitFramebuffer(0, 0, 64, 32, 0, 0, 64, 32, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Written().Count("primitive"), 0u);
}

TEST_F(BlitTest, RectanglesAtTheIntegerLimitsStayInsideTheTarget) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    gl::glEnable(GL_SCISSOR_TEST);
    gl::glScissor(INT_MAX - 4, -4, 8, 8);
    const GLint limits[][8] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 64, 32},
        {0, 0, 64, 32, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MAX, 0, INT_MIN, 32},
    };
    for (const auto& r : limits) {
        Mark();
        gl::glBlitFramebuffer(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Count("primitive"), 1u);
        // The scissor rectangle, when one is sent, is clamped to the
        // drawable range.
        const BatchCommand* scissor = written.Find("scissor-state-pointer");
        const auto* rect = reinterpret_cast<const uint32_t*>(
            Batch()->heap[kHeapDynamicState].mapping + (*scissor)[1]);
        if (rect[1] != 0xFFFFFFFFu) {
            EXPECT_LE(rect[1] & 0xFFFF, 16383u);
            EXPECT_LE(rect[1] >> 16, 16383u);
        }
    }
    gl::glDisable(GL_SCISSOR_TEST);
}

TEST_F(BlitTest, ACubeFaceIsSampledByDirection) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Framebuffer* framebuffer = ContextDrawFramebuffer(context_);
    // The read attachment's storage seen as one face of a cube map.
    FramebufferAttachment face = *framebuffer->attachments[1];
    AttachmentImageRef ref{};
    face.isTexture = 1;
    face.imageRef = &ref;
    // Every corner's direction has the face's major axis at +-1.
    const struct {
        GLenum face;
        int axis;
        float sign;
    } faces[] = {{GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 1}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 0, -1},
                 {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 1, 1}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, -1},
                 {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 2, 1}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 2, -1}};
    const int32_t rect[4] = {0, 0, 64, 32};
    for (const auto& f : faces) {
        SCOPED_TRACE(f.face);
        ref.target = f.face;
        ref.face = f.face - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
        Mark();
        ASSERT_EQ(
            BlitAttachmentRectangle(context_, &face, kBlitSideSurface, framebuffer->attachments[0],
                                    kBlitSideSurface, rect, rect, kBlitColor, GL_NEAREST, nullptr),
            1);
        const DecodedBatch written = Written();
        const std::vector<float> corners = Corners(written, 0);
        ASSERT_EQ(corners.size(), 18u);
        for (int v = 0; v < 3; ++v) {
            EXPECT_FLOAT_EQ(corners[6 * v + 2 + f.axis], f.sign) << v;
            for (int other = 0; other < 3; ++other) {
                EXPECT_LE(std::abs(corners[6 * v + 2 + other]), 1.0f) << v;
            }
        }
        // A cube view with all six faces.
        const BatchCommand* table = written.Find("fragment-binding-table-pointer");
        const auto* entries = reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), (*table)[1] | kSurfaceStateOffsetTag));
        const auto* source = reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), entries[16] | kSurfaceStateOffsetTag));
        EXPECT_EQ(source[0] >> 29, 3u);
        EXPECT_EQ(source[0] & 0x3F, 0x3Fu);
    }
}

}  // namespace
