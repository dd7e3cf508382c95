// Colour copy-pixels through the 3D pipeline: when the path applies, the
// flush before the read buffer is sampled, and the temporary surface of a
// copy within one colour buffer.
#include "hw/copy_pixels.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/internal_operations.h"
#include "gl/pixel/pixel_state.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "tests/hw/hw_fixture.h"

namespace {

struct RectangleCall {
    int kind;
    RenderSurface* surface;
    int32_t width, height, x, y;
};
std::vector<RectangleCall> g_rectangles;
std::vector<RenderSurface*> g_copies;

int RecordRectangle(GLContext*, int kind, RenderSurface* surface, int32_t width, int32_t height,
                    int32_t x, int32_t y) {
    g_rectangles.push_back({kind, surface, width, height, x, y});
    return 1;
}

int RecordCopy(GLContext*, RenderSurface* surface, int32_t, int32_t, int32_t, int32_t) {
    EXPECT_NE(surface->GetOsBuffer(), nullptr);
    g_copies.push_back(surface);
    return 1;
}

class CopyPixelsTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        CurrentInternalOperations().drawPixelRectangle = RecordRectangle;
        CurrentInternalOperations().copyReadBufferToSurface = RecordCopy;
        g_rectangles.clear();
        g_copies.clear();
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
        ResetInternalOperations();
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

TEST_F(CopyPixelsTest, AnotherBufferIsSampledAfterTheFlush) {
    Mark();
    EXPECT_EQ(CopyPixelsThroughRaster(context_, 2, 3, 8, 4), 1);
    ASSERT_EQ(g_rectangles.size(), 1u);
    const RectangleCall& call = g_rectangles[0];
    EXPECT_EQ(call.kind, kPixelRectangleFromReadBuffer);
    EXPECT_EQ(call.surface, nullptr);
    EXPECT_EQ(call.width, 8);
    EXPECT_EQ(call.height, 4);
    EXPECT_EQ(call.x, 2);
    EXPECT_EQ(call.y, 3);
    EXPECT_TRUE(g_copies.empty());
    // The fence stamp, then the flush ending in the cache invalidation.
    std::vector<uint32_t> syncs;
    for (const BatchCommand& c : Written().commands) {
        if (std::string(c.name) == "pipeline-sync") syncs.push_back(c[1]);
    }
    ASSERT_GE(syncs.size(), 2u);
    const uint32_t invalidate = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 10) | (1u << 11);
    EXPECT_EQ(syncs.back() & invalidate, invalidate);
}

TEST_F(CopyPixelsTest, CopyWithinOneBufferGoesThroughATemporarySurface) {
    framebuffer_->drawBuffers[0] = GL_COLOR_ATTACHMENT0;
    EXPECT_EQ(CopyPixelsThroughRaster(context_, 1, 1, 8, 8), 1);
    ASSERT_EQ(g_copies.size(), 1u);
    ASSERT_EQ(g_rectangles.size(), 1u);
    const RectangleCall& call = g_rectangles[0];
    EXPECT_EQ(call.kind, kPixelRectangleFromSurface);
    EXPECT_EQ(call.surface, g_copies[0]);
    EXPECT_EQ(call.x, 0);
    EXPECT_EQ(call.y, 0);
    EXPECT_EQ(call.width, 8);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A temporary surface that cannot be had: out of memory, nothing drawn.
    g_rectangles.clear();
    g_copies.clear();
    EXPECT_EQ(CopyPixelsViaTemporarySurface(context_, 0, 0, 1 << 20, 1 << 20), 0);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_TRUE(g_rectangles.empty());
    EXPECT_TRUE(g_copies.empty());
}

}  // namespace
