// Colour framebuffer blits drawn as internal rectangles: the kernel by
// sample counts and format, the rectangle's positions and normalised
// texture coordinates (scaled, mirrored), the filter, and the draw buffers
// they reach.
#include <GL/gl.h>
#include <GL/glext.h>
#include <libdrm/i915_drm.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/drawable_buffers.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/enables.h"
#include "gl/state/viewports.h"
#include "hw/batch_buffer.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "os/surface_layout.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/hw/hw_fixture.h"
#include "tests/support/stored_attachment.h"

namespace {

TEST(ColorBlitKernel, BySampleCountsFormatAndSource) {
    const struct {
        uint32_t from, to;
        GLenum format;
        bool integer, control;
        int32_t dimension, kernel;
    } cases[] = {
        {1, 1, GL_RGBA8, false, false, 0, 0},
        {1, 1, GL_RGBA8, false, false, 3, 3},
        {1, 4, GL_RGBA8, false, false, 5, 5},
        {4, 4, GL_RGBA8UI, true, true, 0, 35},
        {8, 2, GL_RGBA8, false, false, 0, 35},
        {2, 1, GL_RGBA8, false, true, 0, 37},
        {2, 1, GL_RGBA16F, false, false, 0, 36},
        {4, 1, GL_RGBA8, false, true, 0, 39},
        {4, 1, GL_RGBA8, false, false, 0, 38},
        {8, 1, GL_RGBA16F, false, true, 0, 45},
        {8, 1, GL_RGBA16F, false, false, 0, 44},
        // Integer data resolves to one sample's value (sample 0), at every
        // width and sample count, with or without the sample control.
        {4, 1, GL_RGBA8UI, true, false, 0, 50},
        {4, 1, GL_RGB10_A2UI, true, false, 0, 50},
        {4, 1, GL_RGB8I, true, true, 0, 50},
        {8, 1, GL_RGBA16UI, true, false, 0, 50},
        {8, 1, GL_RGBA16I, true, true, 0, 50},
        {4, 1, GL_RGBA32UI, true, false, 0, 50},
        {4, 1, GL_RGB32UI, true, true, 0, 50},
        {4, 1, GL_RGBA32I, true, false, 0, 50},
        {8, 1, GL_RGB32UI, true, false, 0, 50},
        {8, 1, GL_RGB32I, true, false, 0, 50},
        {4, 1, GL_R32UI, true, false, 0, 50},
        {8, 1, GL_RG8I, true, false, 0, 50},
        {2, 1, GL_RGBA32UI, true, false, 0, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorBlitKernel(c.from, c.to, c.integer, c.control, c.dimension),
                  c.kernel)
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
    // The last value: whether any destination pixel's source pixel lies in
    // the read buffer. A source rectangle spanning the integer range maps
    // every pixel centre of a 64 x 32 destination outside the 64 x 32
    // buffer: GL copies nothing there.
    const GLint limits[][9] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 64, 32, 0},
        {0, 0, 64, 32, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MAX, 0, INT_MIN, 32, 0},
    };
    for (const auto& r : limits) {
        Mark();
        gl::glBlitFramebuffer(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Count("primitive"), static_cast<size_t>(r[8]));
        if (r[8] == 0) continue;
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

namespace {

// The surface state bound at a binding-table entry of the n-th draw.
const uint32_t* BoundState(BatchBuffer* batch, const DecodedBatch& written, int entry,
                           size_t n = 0) {
    const BatchCommand* table = written.Find("fragment-binding-table-pointer", n);
    if (table == nullptr) return nullptr;
    const auto* entries = reinterpret_cast<const uint32_t*>(
        BatchBuffer::Address(batch, (*table)[1] | kSurfaceStateOffsetTag));
    return reinterpret_cast<const uint32_t*>(
        BatchBuffer::Address(batch, entries[entry] | kSurfaceStateOffsetTag));
}

// The blend entry's write-disable and blend word.
uint32_t BlendWord(BatchBuffer* batch, const DecodedBatch& written) {
    const BatchCommand* blend = written.Find("blend-state-pointer");
    if (blend == nullptr) return 0;
    return reinterpret_cast<const uint32_t*>(batch->heap[kHeapDynamicState].mapping +
                                             ((*blend)[1] & ~1u))[1];
}

}  // namespace

// Stencil between two renderbuffers goes through their single-sample
// resolve copies, made on first use: both bound as one 8-bit integer
// channel, positions and coordinates in pixels, only red written. The
// draw surface is then told that its stencil changed: its copy is drawn
// back into it, and it is left unlinked from any texture.
TEST_F(BlitTest, StencilRenderbuffersCopyThroughTheirResolveBuffers) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    ASSERT_NO_FATAL_FAILURE(Bind(GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT));
    const GLuint read = framebuffer_;
    ASSERT_NO_FATAL_FAILURE(Bind(GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT));
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    FramebufferAttachment* from = ContextReadFramebuffer(context_)->attachments[kStencilSlot];
    FramebufferAttachment* to = ContextDrawFramebuffer(context_)->attachments[kStencilSlot];
    ASSERT_TRUE(from != nullptr && to != nullptr && from != to);
    for (FramebufferAttachment* a : {from, to}) {
        EXPECT_EQ(a->surface->GetImage()->resolveBufferNeeded, 1u);
        EXPECT_EQ(a->surface->GetImage()->attachmentCopy, nullptr);
    }
    Mark();
    context_->stateWord &= ~kDirtyDepthStencilSync;
    gl::glBlitFramebuffer(4, 2, 36, 18, 60, 30, 28, 14, GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("primitive"), 2u);
    EXPECT_EQ(to->linkedToTexture, 0u);
    EXPECT_NE(context_->stateWord & kDirtyDepthStencilSync, 0u);
    // The copy back covers the whole surface its destination state
    // describes.
    const uint32_t* back = BoundState(Batch(), written, 32, 1);
    ASSERT_NE(back, nullptr);
    const std::vector<float> whole = Corners(written, 1);
    ASSERT_EQ(whole.size(), 18u);
    EXPECT_FLOAT_EQ(whole[0], float((back[2] & 0x3FFF) + 1));
    EXPECT_FLOAT_EQ(whole[1], float(((back[2] >> 16) & 0x3FFF) + 1));
    EXPECT_FLOAT_EQ(whole[12], 0.0f);
    EXPECT_FLOAT_EQ(whole[13], 0.0f);
    for (FramebufferAttachment* a : {from, to}) {
        const OsBuffer* copy = a->surface->GetImage()->attachmentCopy;
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(SurfaceLayout::GetWidth(copy->layout), 64u);
        EXPECT_EQ(SurfaceLayout::GetHeight(copy->layout), 32u);
        EXPECT_EQ(SurfaceLayout::GetSampleCount(copy->layout), 1u);
    }
    for (int entry : {16, 32}) {
        const uint32_t* state = BoundState(Batch(), written, entry);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ((state[0] >> 18) & 0x3FF, 323u) << entry;
    }
    // Alpha, green and blue write-disabled.
    EXPECT_EQ(BlendWord(Batch(), written) & 0x0F000000u, 0x0B000000u);
    const std::vector<float> corners = Corners(written, 0);
    const float want[18] = {28, 14, 36, 18, 0, 0, 60, 14, 4, 18, 0, 0, 60, 30, 4, 2, 0, 0};
    ASSERT_EQ(corners.size(), 18u);
    for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(corners[i], want[i]) << i;
    // A second blit reuses the copies.
    const OsBuffer* kept = to->surface->GetImage()->attachmentCopy;
    gl::glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(to->surface->GetImage()->attachmentCopy, kept);
}

// Whole stencil surfaces between sample counts: the kernel, the views of
// four stencil bytes a texel over the interleaved samples, and the
// rectangle over the destination view, by the table of sample pairs (eight
// samples on family 12: GL_MAX_SAMPLES is 4 before it).
TEST_F(BlitTest, StencilBetweenSampleCountsCopiesWholeSurfaces) {
    const struct {
        int fromSamples, toSamples;
        int32_t kernel;
    } cases[] = {{4, 1, 54}, {8, 1, 55}, {1, 4, 52}, {1, 8, 53}, {4, 4, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromSamples) + " -> " + std::to_string(c.toSamples));
        Close();
        const bool eight = c.fromSamples == 8 || c.toSamples == 8;
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[eight ? 3 : 0]));
        GLuint names[2] = {};
        gl::glGenFramebuffers(2, names);
        for (int side = 0; side < 2; ++side) {
            const int samples = side == 0 ? c.fromSamples : c.toSamples;
            gl::glBindFramebuffer(GL_FRAMEBUFFER, names[side]);
            for (GLenum format : {GLenum{GL_RGBA8}, GLenum{GL_STENCIL_INDEX8}}) {
                GLuint rb = 0;
                gl::glGenRenderbuffers(1, &rb);
                gl::glBindRenderbuffer(GL_RENDERBUFFER, rb);
                gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? samples : 0,
                                                     format, 64, 32);
                gl::glFramebufferRenderbuffer(
                    GL_FRAMEBUFFER,
                    format == GL_RGBA8 ? GL_COLOR_ATTACHMENT0 : GL_STENCIL_ATTACHMENT,
                    GL_RENDERBUFFER, rb);
            }
        }
        gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, names[0]);
        gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, names[1]);
        FramebufferAttachment* from = ContextReadFramebuffer(context_)->attachments[kStencilSlot];
        FramebufferAttachment* to = ContextDrawFramebuffer(context_)->attachments[kStencilSlot];
        ASSERT_TRUE(from != nullptr && to != nullptr);
        const SurfaceLayout* a = from->surface->GetOsBuffer()->layout;
        const SurfaceLayout* b = to->surface->GetOsBuffer()->layout;
        ASSERT_EQ(SurfaceLayout::GetSampleCount(a), uint32_t(c.fromSamples));
        ASSERT_EQ(SurfaceLayout::GetSampleCount(b), uint32_t(c.toSamples));
        Mark();
        gl::glBlitFramebuffer(0, 0, 64, 32, 0, 0, 64, 32, GL_STENCIL_BUFFER_BIT, GL_NEAREST);
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Count("primitive"), 1u);
        // View widths in bytes: 4 samples lie 2 x 2, 8 samples 4 x 2.
        auto across = [](int n) { return n == 1 ? 1u : n == 4 ? 2u : 4u; };
        auto down = [](int n) { return n == 1 ? 1u : 2u; };
        const uint32_t ws = SurfaceLayout::GetAlignedLevelWidth(a, 0);
        const uint32_t hs = SurfaceLayout::GetAlignedLevelHeight(a, 0);
        const uint32_t wd = SurfaceLayout::GetAlignedLevelWidth(b, 0);
        const uint32_t hd = SurfaceLayout::GetAlignedLevelHeight(b, 0);
        const uint32_t sw = across(c.fromSamples) * ws, sh = down(c.fromSamples) * hs;
        const uint32_t dw = across(c.toSamples) * wd, dh = down(c.toSamples) * hd;
        const uint32_t* source = BoundState(Batch(), written, 16);
        const uint32_t* target = BoundState(Batch(), written, 32);
        ASSERT_TRUE(source != nullptr && target != nullptr);
        EXPECT_EQ((source[0] >> 18) & 0x3FF, 203u);
        EXPECT_EQ((target[0] >> 18) & 0x3FF, 203u);
        EXPECT_EQ(source[2] & 0x3FFF, sw / 4 - 1);
        EXPECT_EQ((source[2] >> 16) & 0x3FFF, sh - 1);
        EXPECT_EQ(target[2] & 0x3FFF, dw / 4 - 1);
        EXPECT_EQ((target[2] >> 16) & 0x3FFF, dh - 1);
        EXPECT_EQ(source[3] & 0x3FFFF, SurfaceLayout::GetPitch(a) - 1);
        EXPECT_EQ(target[3] & 0x3FFFF, SurfaceLayout::GetPitch(b) - 1);
        float fifth = 0, sixth = 0;
        // The pixel groups per row: the fifth coordinate numbers them on the
        // interleaved side, the sixth finds them on the other, and the two
        // agree.
        if (c.kernel == 52 || c.kernel == 53) {
            sixth = float((SurfaceLayout::GetWidth(a) + 3) / 4 * 4);
            fifth = sixth / 2;
        } else if (c.kernel == 54 || c.kernel == 55) {
            sixth = float(sw / 16);
            fifth = c.kernel == 54 ? 2 * sixth : sixth;
        }
        const float x = float(dw / 4), y = float(dh);
        const float want[18] = {x, y,     x,     y, fifth, sixth, x, 0,     x,
                                0, fifth, sixth, 0, 0,     0,     0, fifth, sixth};
        const std::vector<float> corners = Corners(written, 0);
        ASSERT_EQ(corners.size(), 18u);
        for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(corners[i], want[i]) << i;
        EXPECT_EQ(BlendWord(Batch(), written) & 0x0F000000u, 0u);
    }
}

namespace {

// A multisampled colour renderbuffer is resolved before it is read: the
// resolve makes its single-sample copy on first use and draws the whole
// surface into it (four samples in, one out), and a CPU mapping of the
// surface then maps that copy.
TEST_F(BlitTest, AMultisampledSurfaceIsReadThroughItsResolvedCopy) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    GLuint framebuffer = 0, renderbuffer = 0;
    gl::glGenFramebuffers(1, &framebuffer);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl::glGenRenderbuffers(1, &renderbuffer);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 64, 32);
    gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer);
    ASSERT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    Framebuffer* draw = ContextDrawFramebuffer(context_);
    FramebufferAttachment* color = draw->attachments[0];
    ASSERT_NE(color, nullptr);
    ASSERT_EQ(color->surface->sampleCount, 4);
    ASSERT_EQ(color->surface->GetImage()->attachmentCopy, nullptr);
    Mark();
    EXPECT_EQ(ResolveFramebufferSurfaces(context_, draw, 1u, 0), 0);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("primitive"), 1u);
    const OsBuffer* copy = color->surface->GetImage()->attachmentCopy;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SurfaceLayout::GetSampleCount(copy->layout), 1u);
    EXPECT_EQ(SurfaceLayout::GetWidth(copy->layout), 64u);
    EXPECT_EQ(SurfaceLayout::GetHeight(copy->layout), 32u);
    const uint32_t* source = BoundState(Batch(), written, 16);
    const uint32_t* target = BoundState(Batch(), written, 32);
    ASSERT_TRUE(source != nullptr && target != nullptr);
    EXPECT_EQ((source[4] >> 3) & 7, 2u);  // four samples
    EXPECT_EQ(target[4] & 0x3F, 0u);      // one sample
    // A second resolve reuses the copy.
    EXPECT_EQ(ResolveFramebufferSurfaces(context_, draw, 1u, 0), 0);
    EXPECT_EQ(color->surface->GetImage()->attachmentCopy, copy);

    uint64_t address = 0;
    int32_t pitch = 0;
    ASSERT_EQ(MapWindowSurface(nullptr, draw, color, &address, &pitch), 0);
    EXPECT_EQ(pitch, static_cast<int32_t>(copy->pitch));
    void* expected = nullptr;
    uint32_t expectedPitch = 0;
    ASSERT_EQ(OsDevice::MapBuffer(copy->device, const_cast<OsBuffer*>(copy), 0x10, &expected,
                                  &expectedPitch, nullptr),
              0);
    EXPECT_EQ(address, reinterpret_cast<uint64_t>(expected));
    OsDevice::UnmapBuffer(copy->device, const_cast<OsBuffer*>(copy));
    EXPECT_EQ(UnmapWindowSurface(context_, nullptr, draw, color, 1), 0);
}

// Rendering marks renderbuffer attachments too (not only textures), and
// the resolve before a read ends the rendering period of the buffers it
// selects.
TEST_F(BlitTest, RenderingMarksEveryAttachmentUntilItIsResolved) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Framebuffer* draw = ContextDrawFramebuffer(context_);
    for (int slot : {0, 1}) {
        FramebufferAttachment* a = draw->attachments[slot];
        ASSERT_NE(a, nullptr) << slot;
        FramebufferAttachment::LinkForRendering(a);
        EXPECT_EQ(a->linkedForRendering, 1u) << slot;
    }
    EXPECT_EQ(ResolveFramebufferSurfaces(context_, draw, 1u << 1, 0), 0);
    EXPECT_EQ(draw->attachments[1]->linkedForRendering, 0u);
    EXPECT_EQ(draw->attachments[0]->linkedForRendering, 1u);
}

}  // namespace

namespace {

// "ZIV_disableResolveMask" 4 switches the colour resolve copies off and 2
// the depth ones; other values (8 ends single-sampled colour rendering, 16
// is no resolve value) leave both copies drawn.
TEST_F(BlitTest, TheResolveMaskSwitchesColourAndDepthCopiesApart) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    GLuint framebuffer = 0, renderbuffers[2] = {};
    gl::glGenFramebuffers(1, &framebuffer);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl::glGenRenderbuffers(2, renderbuffers);
    const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
    const GLenum points[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    for (int i = 0; i < 2; ++i) {
        gl::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[i]);
        gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, formats[i], 64, 32);
        gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, points[i], GL_RENDERBUFFER, renderbuffers[i]);
    }
    ASSERT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    Framebuffer* draw = ContextDrawFramebuffer(context_);
    FramebufferAttachment* const surfaces[2] = {draw->attachments[0],
                                                draw->attachments[kDepthSlot]};
    for (FramebufferAttachment* a : surfaces) {
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(CreateResolveBuffer(context_->device.device, a));
    }
    const struct {
        int32_t mask;
        bool color, depth;
    } cases[] = {
        {0, true, true},   {2, true, false}, {4, false, true},
        {6, false, false}, {8, true, true},  {16, true, true},
    };
    for (const auto& c : cases) {
        SetIntSetting(Setting::ZIV_disableResolveMask, c.mask);
        const bool want[2] = {c.color, c.depth};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("mask " + std::to_string(c.mask) + (i == 0 ? " colour" : " depth"));
            Mark();
            EXPECT_EQ(surfaces[i]->surface->ResolveAuxiliary(context_), 1);
            EXPECT_EQ(Written().Count("primitive"), want[i] ? 1u : 0u);
            Mark();
            EXPECT_EQ(surfaces[i]->surface->SyncAuxiliary(context_), 1);
            EXPECT_EQ(Written().Count("primitive"), want[i] ? 1u : 0u);
        }
    }
    SetIntSetting(Setting::ZIV_disableResolveMask, 0);
}

}  // namespace

namespace {

// The drawable's own surfaces (not the loader's) are allocated with two
// samples made four; a map answers the device's status and no pointer when
// the surface has no storage.
TEST_F(BlitTest, WindowSurfacesKeepTwoSamplesAsFourAndMapWithTheDeviceStatus) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Framebuffer framebuffer{};
    Framebuffer::Init(&framebuffer);
    WinsysFramebuffer winsys{};
    winsys.framebuffer = &framebuffer;
    winsys.screenHelper = screen_->helper;
    const struct {
        int32_t samples;
        uint32_t stored;
    } cases[] = {{1, 1}, {2, 4}, {4, 4}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        ASSERT_EQ(MakeWindowSystemBuffer(&framebuffer, kDepthSlot, 32,
                                         FindSurfaceFormatDescriptor(GL_DEPTH_COMPONENT24)),
                  1);
        FramebufferAttachment* depth = framebuffer.attachments[kDepthSlot];
        depth->width = 16;
        depth->height = 8;
        depth->surface->sampleCount = c.samples;
        ASSERT_TRUE(
            AllocateWindowSurface(&winsys, &framebuffer, kAllocateDepth, 16, 8, c.samples, depth));
        const OsBuffer* buffer = depth->surface->GetOsBuffer();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(SurfaceLayout::GetSampleCount(buffer->layout), c.stored);
        DetachStoredBuffer(context_, &framebuffer, kDepthSlot);
    }

    ASSERT_EQ(MakeWindowSystemBuffer(&framebuffer, 0, 32, FindSurfaceFormatDescriptor(GL_RGBA8)),
              1);
    FramebufferAttachment* color = framebuffer.attachments[0];
    uint64_t address = 1;
    int32_t pitch = 0;
    EXPECT_EQ(MapWindowSurface(&winsys, &framebuffer, color, &address, &pitch), 7);
    EXPECT_EQ(address, 0u);
    color->width = 16;
    color->height = 8;
    ASSERT_TRUE(AllocateWindowSurface(&winsys, &framebuffer, kAllocateColor, 16, 8, 1, color));
    // The kernel driver out of memory: its status, still no pointer.
    for (unsigned long request : {DRM_IOCTL_I915_GEM_MMAP, DRM_IOCTL_I915_GEM_MMAP_GTT}) {
        simk_fail_next(fd_, request, 1, ENOMEM);
    }
    address = 1;
    EXPECT_EQ(MapWindowSurface(&winsys, &framebuffer, color, &address, &pitch), 10);
    EXPECT_EQ(address, 0u);
    for (unsigned long request : {DRM_IOCTL_I915_GEM_MMAP, DRM_IOCTL_I915_GEM_MMAP_GTT}) {
        simk_fail_next(fd_, request, 0, 0);
    }
    EXPECT_EQ(MapWindowSurface(&winsys, &framebuffer, color, &address, &pitch), 0);
    EXPECT_NE(address, 0u);
    EXPECT_EQ(pitch, static_cast<int32_t>(color->surface->GetOsBuffer()->pitch));
    EXPECT_EQ(UnmapWindowSurface(context_, &winsys, &framebuffer, color, 0), 0);
    DetachStoredBuffer(context_, &framebuffer, 0);
}

}  // namespace

namespace {

// After new buffers arrive the state that depends on the draw framebuffer
// is recomputed only once the framebuffer is ready: the internal viewport
// takes its size.
TEST_F(BlitTest, DrawableDependentStateWaitsForAReadyFramebuffer) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    void* const bound = context_->drawFramebuffer;
    Framebuffer framebuffer{};
    BindClearFramebuffer(context_, &framebuffer, 40, 24);
    FramebufferAllocationStatus status{};
    framebuffer.allocationStatus = &status;
    int32_t* viewport = context_->fixedState.internalViewport;
    viewport[2] = 7;
    viewport[3] = 5;
    EXPECT_EQ(RefreshDrawableDependentState(context_), 0);
    EXPECT_EQ(viewport[2], 7);
    EXPECT_EQ(viewport[3], 5);
    status.allAllocated = 1;
    EXPECT_EQ(RefreshDrawableDependentState(context_), 1);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 40);
    EXPECT_EQ(viewport[3], 24);
    framebuffer.allocationStatus = nullptr;
    context_->drawFramebuffer = bound;
}

}  // namespace
