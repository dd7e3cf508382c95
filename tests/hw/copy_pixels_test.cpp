// Colour copy-pixels through the 3D pipeline: when the path applies, the
// flush before the read buffer is sampled, and the temporary surface of a
// copy within one colour buffer.
#include "hw/copy_pixels.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/core/sync_objects.h"
#include "gl/pixel/pixel_commands.h"
#include "gl/pixel/pixel_state.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/viewports.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

class CopyPixelsTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        framebuffer_ = CreateFramebuffer(context_, 7, nullptr);
        ASSERT_NE(framebuffer_, nullptr);
        for (int slot = 0; slot < 2; ++slot) {
            FramebufferAttachment& a = colors_[slot];
            ASSERT_NE(CreateRenderSurface(&a, kSurfaceColor), 0);
            a.surface->SetFormat(FindSurfaceFormatDescriptor(GL_RGBA8));
            ASSERT_TRUE(AllocateSurfaceResource(context_, a.surface, 16, 16, 32));
            framebuffer_->attachments[slot] = &a;
        }
        framebuffer_->drawBufferCount = 1;
        framebuffer_->drawBuffers[0] = GL_COLOR_ATTACHMENT1;
        framebuffer_->readBufferSlot = 0;
        savedDraw_ = context_->drawFramebuffer;
        savedRead_ = context_->readFramebuffer;
        context_->drawFramebuffer = framebuffer_;
        context_->readFramebuffer = framebuffer_;
    }
    void TearDown() override {
        if (framebuffer_ != nullptr) {
            context_->drawFramebuffer = savedDraw_;
            context_->readFramebuffer = savedRead_;
            for (int slot = 0; slot < 2; ++slot) {
                ReleaseSurfaceResource(colors_[slot].surface);
                FramebufferAttachment::ResetSurface(&colors_[slot]);
                framebuffer_->attachments[slot] = nullptr;
            }
            DestroyFramebuffer(context_, framebuffer_);
        }
        HwTest::TearDown();
    }

    Framebuffer* framebuffer_ = nullptr;
    FramebufferAttachment colors_[2]{};
    decltype(GLContext::drawFramebuffer) savedDraw_{};
    decltype(GLContext::readFramebuffer) savedRead_{};
};

TEST_F(CopyPixelsTest, WhenThePathApplies) {
    EXPECT_EQ(CanCopyPixelsThroughRaster(context_, GL_COLOR), 1);
    EXPECT_EQ(CanCopyPixelsThroughRaster(context_, GL_DEPTH), 0);
    EXPECT_EQ(CanCopyPixelsThroughRaster(context_, GL_STENCIL), 0);

    RenderSurface* read = colors_[0].surface;
    RenderSurface* draw = colors_[1].surface;
    struct Case {
        const char* what;
        void (*change)(GLContext*, RenderSurface* read, RenderSurface* draw, bool on);
        int expected;
    };
    const Case cases[] = {
        {"multisampled read buffer",
         [](GLContext*, RenderSurface* r, RenderSurface*, bool on) { r->sampleCount = on ? 4 : 1; },
         0},
        {"multisampled draw buffer",
         [](GLContext*, RenderSurface*, RenderSurface* d, bool on) { d->sampleCount = on ? 2 : 1; },
         0},
        {"colour map",
         [](GLContext* c, RenderSurface*, RenderSurface*, bool on) {
             c->pixelStore.transfer.transferFlags = on ? kTransferMapColor : 0;
         },
         0},
        {"colour scale and bias",
         [](GLContext* c, RenderSurface*, RenderSurface*, bool on) {
             c->pixelStore.transfer.transferFlags = on ? kTransferColorScaleBias : 0;
         },
         0},
        {"pixel zoom",
         [](GLContext* c, RenderSurface*, RenderSurface*, bool on) {
             c->pixelStore.transfer.transferFlags = on ? kTransferPixelZoom : 0;
         },
         1},
        {"clamped float draw buffer",
         [](GLContext* c, RenderSurface*, RenderSurface* d, bool on) {
             d->SetFormat(FindSurfaceFormatDescriptor(on ? GL_RGBA32F : GL_RGBA8));
             c->glState.colorClamp.fragmentClamp = on ? GL_TRUE : GL_FALSE;
         },
         0},
        {"unclamped float draw buffer",
         [](GLContext* c, RenderSurface*, RenderSurface* d, bool on) {
             d->SetFormat(FindSurfaceFormatDescriptor(on ? GL_RGBA32F : GL_RGBA8));
             c->glState.colorClamp.fragmentClamp = GL_FALSE;
         },
         1},
        {"read buffer in system memory",
         [](GLContext*, RenderSurface* r, RenderSurface*, bool on) {
             static char memory[4];
             r->cpuMemory = on ? memory : nullptr;
         },
         0},
    };
    for (const Case& c : cases) {
        c.change(context_, read, draw, true);
        EXPECT_EQ(CanCopyPixelsThroughRaster(context_, GL_COLOR), c.expected) << c.what;
        c.change(context_, read, draw, false);
    }
    EXPECT_EQ(CanCopyPixelsThroughRaster(context_, GL_COLOR), 1);
    // A read buffer without storage.
    ReleaseSurfaceResource(read);
    EXPECT_EQ(CanCopyPixelsThroughRaster(context_, GL_COLOR), 0);
}

// The copies on the GPU, by the pixels they leave: a user framebuffer of
// two 64 x 32 RGBA8 colour buffers whose storage the simulated GPU keeps
// in linear rows (row y at y x pitch), written and read back directly.
class CopyPixelsDrawTest : public HwTest {
  protected:
    using Rgba = std::array<uint8_t, 4>;
    static constexpr int32_t kWidth = 64, kHeight = 32;

    // The source pattern: every pixel its own colour.
    static Rgba Pattern(int32_t x, int32_t y) {
        return {uint8_t(4 * x), uint8_t(8 * y), uint8_t(x ^ (3 * y)), uint8_t(255 - x - y)};
    }
    static constexpr Rgba kBackground = {9, 99, 199, 255};

    const OsBuffer* Buffer(int slot) {
        const FramebufferAttachment* a = ContextDrawFramebuffer(context_)->attachments[slot];
        return a != nullptr && a->surface != nullptr ? a->surface->GetOsBuffer() : nullptr;
    }
    void Fill(int slot, Rgba (*colour)(int32_t, int32_t)) {
        const OsBuffer* buffer = Buffer(slot);
        ASSERT_NE(buffer, nullptr);
        std::vector<uint8_t> bytes(size_t(buffer->pitch) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                std::memcpy(&bytes[size_t(y) * buffer->pitch + 4 * size_t(x)], colour(x, y).data(),
                            4);
        ASSERT_EQ(simk_bo_write(fd_, buffer->bo->handle, 0, bytes.data(), bytes.size()), 0);
    }
    std::vector<Rgba> Read(int slot) {
        gl::glFinish();
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
        const OsBuffer* buffer = Buffer(slot);
        std::vector<Rgba> out(size_t(kWidth) * kHeight);
        if (buffer == nullptr) return out;
        for (int32_t y = 0; y < kHeight; ++y)
            EXPECT_EQ(simk_bo_read(fd_, buffer->bo->handle, uint64_t(y) * buffer->pitch,
                                   &out[size_t(y) * kWidth], 4 * kWidth),
                      0);
        return out;
    }
    // The rectangle (x, y, w, h) of the source drawn at (rx, ry): inside it
    // the source pixel it maps to, outside `outside` (x, y).
    void ExpectCopy(const std::vector<Rgba>& got, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t rx, int32_t ry, Rgba (*outside)(int32_t, int32_t)) {
        int wrong = 0;
        for (int32_t j = 0; j < kHeight; ++j) {
            for (int32_t i = 0; i < kWidth; ++i) {
                const bool in = i >= rx && i < rx + w && j >= ry && j < ry + h;
                const Rgba want = in ? Pattern(x + i - rx, y + j - ry) : outside(i, j);
                const Rgba have = got[size_t(j) * kWidth + i];
                if (have != want && ++wrong <= 4)
                    ADD_FAILURE() << "pixel " << i << ", " << j << ": " << int(have[0]) << " "
                                  << int(have[1]) << " " << int(have[2]) << " " << int(have[3])
                                  << " want " << int(want[0]) << " " << int(want[1]) << " "
                                  << int(want[2]) << " " << int(want[3]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // The draw state made current by a draw (which binds the fixed-function
    // program the rectangles are drawn with), then the raster position.
    void Prepare(float x, float y) {
        LoadDrawBuffersFromFramebuffer(context_);
        gl::glViewport(0, 0, kWidth, kHeight);
        Draw3();
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = x;
        raster.position[1] = y;
        raster.position[2] = 0;
    }
};

// glReadPixels of a user framebuffer reads what its colour buffer holds.
TEST_F(CopyPixelsDrawTest, ReadPixelsOfAUserFramebufferReadsItsBuffer) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        ASSERT_NO_FATAL_FAILURE(Fill(0, Pattern));
        gl::glReadBuffer(GL_COLOR_ATTACHMENT0);
        std::vector<Rgba> got(size_t(kWidth) * kHeight, Rgba{1, 2, 3, 4});
        gl::glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        ExpectCopy(got, 0, 0, kWidth, kHeight, 0, 0, Pattern);
        Close();
    }
}

// Another colour buffer is sampled straight after the flush that ends in
// the cache invalidation: the rectangle lands at the raster position.
TEST_F(CopyPixelsDrawTest, AnotherBufferIsSampledAfterTheFlush) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1);
        gl::glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl::glDrawBuffer(GL_COLOR_ATTACHMENT1);
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        Prepare(5, 6);
        ASSERT_NO_FATAL_FAILURE(Fill(0, Pattern));
        ASSERT_NO_FATAL_FAILURE(Fill(1, [](int32_t, int32_t) { return kBackground; }));
        ASSERT_EQ(CanCopyPixelsThroughRaster(context_, GL_COLOR), 1);
        Mark();
        EXPECT_EQ(CopyPixelsThroughRaster(context_, 2, 3, 8, 4), 1);
        // The fence stamp, then the flush ending in the cache invalidation,
        // before the rectangle samples the buffer.
        const uint32_t invalidate = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 10) | (1u << 11);
        int syncs = 0;
        bool invalidated = false, drawn = false;
        for (const BatchCommand& c : Written().commands) {
            const std::string name = c.name;
            if (name == "primitive") {
                drawn = true;
                break;
            }
            if (name != "pipeline-sync") continue;
            ++syncs;
            if ((c[1] & invalidate) == invalidate) invalidated = true;
        }
        EXPECT_TRUE(drawn);
        EXPECT_GE(syncs, 2);
        EXPECT_TRUE(invalidated);
        ExpectCopy(Read(1), 2, 3, 8, 4, 5, 6, [](int32_t, int32_t) { return kBackground; });
        // The read buffer is left as it was.
        ExpectCopy(Read(0), 0, 0, kWidth, kHeight, 0, 0, Pattern);
        Close();
    }
}

// A copy within one colour buffer goes through a temporary surface: an
// overlapping rectangle lands whole, each pixel from the source as it was
// before the copy; a temporary that cannot be had records
// GL_OUT_OF_MEMORY and draws nothing.
TEST_F(CopyPixelsDrawTest, CopyWithinOneBufferGoesThroughATemporarySurface) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        gl::glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl::glDrawBuffer(GL_COLOR_ATTACHMENT0);
        Prepare(4, 3);
        ASSERT_NO_FATAL_FAILURE(Fill(0, Pattern));
        EXPECT_EQ(CopyPixelsThroughRaster(context_, 1, 1, 24, 16), 1);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ExpectCopy(Read(0), 1, 1, 24, 16, 4, 3, Pattern);

        ASSERT_NO_FATAL_FAILURE(Fill(0, Pattern));
        EXPECT_EQ(CopyPixelsViaTemporarySurface(context_, 0, 0, 1 << 20, 1 << 20), 0);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
        ExpectCopy(Read(0), 0, 0, kWidth, kHeight, 0, 0, Pattern);
        Close();
    }
}

}  // namespace
