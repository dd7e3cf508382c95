// The window-system framebuffer of drawables through the test loader and
// pelo7_dri.so: its renderbuffer attachments over the loader's buffers, their
// refresh after an invalidate, a clear on it reaching the simulated kernel,
// and the release of its buffers with the drawable. The tests look at the
// driver's records behind the drawable handle.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <intel_bufmgr.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dri/context.h"
#include "dri/drawable.h"
#include "dri/screen.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/hiz_record.h"
#include "hw/batch_buffer.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "tests/support/batch_decoder.h"

namespace {

constexpr unsigned kAttribDoubleBuffer = 20;
constexpr unsigned kAttribDepthSize = 9;
constexpr unsigned kAttribBufferSize = 1;
constexpr unsigned kAttribSampleBuffers = 15;
constexpr int kBackLeft = 1;
constexpr int kFrontLeft = 0;
constexpr int kRenderTargetSlot = 6;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

class WinsysFramebufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loader_.Open(PELO7_DRI_PATH)) << loader_.Error();
        const char* tmp = std::getenv("TMPDIR");
        pci_ = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
        fd_ = pci_->OpenDevice(SIMK_ID_GEN9);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        for (const ScreenConfig** it = configs_; *it != nullptr; ++it) {
            unsigned doubleBuffer = 0;
            unsigned depth = 0;
            unsigned multisample = 0;
            loader_.Core()->getConfigAttrib(*it, kAttribDoubleBuffer, &doubleBuffer);
            loader_.Core()->getConfigAttrib(*it, kAttribDepthSize, &depth);
            loader_.Core()->getConfigAttrib(*it, kAttribSampleBuffers, &multisample);
            unsigned bits = 0;
            loader_.Core()->getConfigAttrib(*it, kAttribBufferSize, &bits);
            if (multisample != 0) continue;
            if (doubleBuffer != 0 && depth != 0 && doubleConfig_ == nullptr) doubleConfig_ = *it;
            if (doubleBuffer != 0 && depth != 0 && bits == 32 && wideConfig_ == nullptr) {
                wideConfig_ = *it;
            }
            if (doubleBuffer == 0 && singleConfig_ == nullptr) singleConfig_ = *it;
        }
        ASSERT_NE(doubleConfig_, nullptr);
        ASSERT_NE(singleConfig_, nullptr);
        ASSERT_NE(wideConfig_, nullptr);
        TestLoader::SetDrawableSize(kWidth, kHeight);
        unsigned error = 0;
        context_ = loader_.Dri2()->createContextAttribs(screen_, 0, doubleConfig_, nullptr, 0,
                                                        nullptr, &error, nullptr);
        ASSERT_NE(context_, nullptr);
    }

    void TearDown() override {
        if (context_ != nullptr) {
            loader_.Core()->unbindContext(context_);
            loader_.Core()->destroyContext(context_);
        }
        if (screen_ != nullptr) loader_.Core()->destroyScreen(screen_);
        TestLoader::FreeConfigs(configs_);
        loader_.Close();
        pci_.reset();
    }

    Drawable* MakeDrawable(const ScreenConfig* config) {
        return loader_.Dri2()->createNewDrawable(screen_, config, nullptr);
    }

    OsDevice* Device() const { return screen_->helper->device; }

    static OsBuffer* BufferOf(const Framebuffer* framebuffer, int slot) {
        const FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || attachment->surface == nullptr) return nullptr;
        return attachment->surface->GetOsBuffer();
    }

    // The attachment in `slot` is a window-system renderbuffer whose storage
    // is the loader's buffer of `loaderAttachment`, opened under `kind`.
    static void ExpectLoaderBuffer(const Framebuffer* framebuffer, int slot,
                                   unsigned loaderAttachment, int32_t kind) {
        SCOPED_TRACE(slot);
        const FramebufferAttachment* attachment = framebuffer->attachments[slot];
        ASSERT_NE(attachment, nullptr);
        ASSERT_NE(attachment->renderbuffer, nullptr);
        EXPECT_EQ(attachment->renderbuffer->name, kWindowSystemBufferNameBit | slot);
        EXPECT_EQ(attachment->renderbuffer->attachment, attachment);
        EXPECT_EQ(attachment->slotBit, 1u << slot);
        const OsBuffer* buffer = BufferOf(framebuffer, slot);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->imported, 1);
        EXPECT_EQ(buffer->sharingKind, kind);
        const TestLoader::WindowBufferInfo loaderBuffer =
            TestLoader::WindowBufferOf(loaderAttachment);
        ASSERT_NE(loaderBuffer.name, 0u);
        EXPECT_EQ(buffer->bo->size, loaderBuffer.size);
    }

    static std::vector<uint32_t> Words(const simk_batch* batch) {
        std::vector<uint32_t> words(batch->batch_len / 4);
        std::memcpy(words.data(), batch->bytes, words.size() * 4);
        return words;
    }

    TestLoader loader_;
    std::unique_ptr<SimulatedPci> pci_;
    int fd_ = -1;
    ScreenRecord* screen_ = nullptr;
    const ScreenConfig** configs_ = nullptr;
    const ScreenConfig* doubleConfig_ = nullptr;
    const ScreenConfig* singleConfig_ = nullptr;
    const ScreenConfig* wideConfig_ = nullptr;  // double-buffered, 32 bits, depth
    ContextWrapper* context_ = nullptr;
};

TEST_F(WinsysFramebufferTest, BindingGivesACompleteFramebufferOverTheLoaderBuffers) {
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_NE(drawable, nullptr);
    const Framebuffer* framebuffer = drawable->winsys.framebuffer;
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->name, 0u);
    EXPECT_EQ(framebuffer->drawBuffers[0], static_cast<uint32_t>(GL_BACK_LEFT));
    EXPECT_EQ(framebuffer->readBufferSlot, 1);
    EXPECT_EQ(BufferOf(framebuffer, kBackLeft), nullptr);  // nothing before the first bind

    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    GLContext* gl = context_->context;
    EXPECT_EQ(gl->drawFramebuffer, &drawable->winsys);
    EXPECT_EQ(gl->readFramebuffer, &drawable->winsys);
    EXPECT_EQ(TestLoader::Call<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(framebuffer->complete, 1);
    ASSERT_NE(framebuffer->allocationStatus, nullptr);
    EXPECT_EQ(framebuffer->allocationStatus->allAllocated, 1);
    EXPECT_EQ(framebuffer->width, kWidth);
    EXPECT_EQ(framebuffer->height, kHeight);
    EXPECT_EQ(framebuffer->neededSlotMask & ~framebuffer->allocatedSlotMask, 0u);

    // The back buffer is the loader's; the render target and the depth
    // buffer are the driver's own.
    ExpectLoaderBuffer(framebuffer, kBackLeft, 1, 0x20000);
    for (int slot : {kRenderTargetSlot, kDepthSlot}) {
        SCOPED_TRACE(slot);
        const OsBuffer* own = BufferOf(framebuffer, slot);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->imported, 0);
        EXPECT_EQ(framebuffer->attachments[slot]->width, kWidth);
    }
    EXPECT_GE(Device()->importedCount.load(), 1);

    // A single-buffered window renders to the loader's front buffer.
    Drawable* single = MakeDrawable(singleConfig_);
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(context_, single, single), 1);
    EXPECT_EQ(single->winsys.framebuffer->drawBuffers[0], static_cast<uint32_t>(GL_FRONT_LEFT));
    ExpectLoaderBuffer(single->winsys.framebuffer, kFrontLeft, 0, 0x10000);

    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    loader_.Core()->destroyDrawable(single);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(WinsysFramebufferTest, InvalidateRefreshesTheAttachments) {
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_NE(drawable, nullptr);
    auto* flush = reinterpret_cast<const DriFlushExtension*>(
        loader_.FindScreenExtension(screen_, kDriFlushName));
    ASSERT_NE(flush, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    const Framebuffer* framebuffer = drawable->winsys.framebuffer;
    const uint32_t firstName = TestLoader::WindowBufferOf(1).name;
    const OsBuffer* firstBack = BufferOf(framebuffer, kBackLeft);
    ASSERT_NE(firstBack, nullptr);

    // The same buffers after a rebind without invalidation.
    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    EXPECT_EQ(BufferOf(framebuffer, kBackLeft), firstBack);

    TestLoader::SetDrawableSize(100, 80);
    flush->invalidate(drawable);
    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    EXPECT_NE(TestLoader::WindowBufferOf(1).name, firstName);
    EXPECT_EQ(framebuffer->width, 100);
    EXPECT_EQ(framebuffer->height, 80);
    ExpectLoaderBuffer(framebuffer, kBackLeft, 1, 0x20000);
    for (int slot : {kBackLeft, kRenderTargetSlot, kDepthSlot}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(framebuffer->attachments[slot]->width, 100);
        EXPECT_EQ(framebuffer->attachments[slot]->height, 80);
        EXPECT_NE(BufferOf(framebuffer, slot), nullptr);
    }
    EXPECT_EQ(framebuffer->allocationStatus->allAllocated, 1);
    EXPECT_EQ(TestLoader::Call<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(WinsysFramebufferTest, ClearReachesTheKernelWithTheMirroredScissor) {
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_NE(drawable, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    for (const char* name : {"glClear", "glFlush"}) {
        ASSERT_NE(TestLoader::CurrentEntry(name), nullptr) << name;
    }
    TestLoader::Call<void()>("glFlush");  // whatever binding recorded
    const size_t before = simk_batch_count(fd_);

    // The scissor and the clear colour as their state setters store them.
    GLContext* gl = context_->context;
    gl->glState.enables.word |= kEnableScissorTest;
    gl->glState.enables.scissorEnables = 1;
    const GLint box[4] = {2, 3, 10, 5};
    std::memcpy(gl->glState.scissors[0], box, sizeof(box));
    gl->glState.blend.clearColor[0] = 0.25f;
    TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    EXPECT_EQ(TestLoader::Call<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(simk_batch_count(fd_), before);  // recorded, not yet submitted
    TestLoader::Call<void()>("glFlush");
    ASSERT_EQ(simk_batch_count(fd_), before + 1);

    const std::vector<uint32_t> words = Words(simk_get_batch(fd_, before));
    const DecodedBatch batch = DecodeBatch(words);
    ASSERT_EQ(batch.error, "");
    const std::vector<DecodedClearRect> rects = ColorClearRectangles(batch);
    const bool found = rects.size() == 1;
    if (found) {
        // Rows count from the top of a window-system framebuffer.
        EXPECT_EQ(rects[0].x, 2u);
        EXPECT_EQ(rects[0].y, static_cast<uint32_t>(kHeight - (3 + 5)));
        EXPECT_EQ(rects[0].width, 10u);
        EXPECT_EQ(rects[0].height, 5u);
        // The vertices carry the colour.
        const BatchBuffer& b = gl->device.batch;
        float red = 0;
        std::memcpy(&red, b.internalVertexMapping + b.internalVertexUsed - 96 + 16, sizeof(red));
        EXPECT_EQ(red, 0.25f);
    }
    EXPECT_TRUE(found);

    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    loader_.Core()->destroyDrawable(drawable);
}

// Clear kernel 2 of the fragment-shader commands in the batch: 'F' for a
// fast clear, 'R' for a resolve, in batch order.
std::string FastClearKernels(const DecodedBatch& batch) {
    std::string kernels;
    for (const BatchCommand& c : batch.commands) {
        if (std::strcmp(c.name, "fragment-shader") != 0 || c.Field(4, 10, 1) != 0) continue;
        if (c.Field(4, 8, 1) != 0) kernels += 'F';
        if (c.Field(4, 6, 1) != 0) kernels += 'R';
    }
    return kernels;
}

TEST_F(WinsysFramebufferTest, WindowBuffersGetAuxiliarySurfacesAndClearFast) {
    // A 32-bit configuration: its tiled back buffer can be fast-cleared.
    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    loader_.Core()->destroyContext(context_);
    unsigned error = 0;
    context_ = loader_.Dri2()->createContextAttribs(screen_, 0, wideConfig_, nullptr, 0, nullptr,
                                                    &error, nullptr);
    ASSERT_NE(context_, nullptr);
    Drawable* drawable = MakeDrawable(wideConfig_);
    ASSERT_NE(drawable, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    const Framebuffer* framebuffer = drawable->winsys.framebuffer;
    // The tiled single-sampled colour buffers get a record whose buffer
    // waits for the first fast clear; the depth buffer its
    // hierarchical-depth record and buffer.
    const RenderImageRecord* back = framebuffer->attachments[kBackLeft]->surface->GetImage();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->auxRecord, nullptr);
    EXPECT_EQ(back->auxRecord->mode & 3, kAuxModeFastClear);
    EXPECT_EQ(back->auxRecord->buffer, nullptr);
    const RenderImageRecord* depth = framebuffer->attachments[kDepthSlot]->surface->GetImage();
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(depth->hizRecord, nullptr);
    EXPECT_NE(depth->hizRecord->buffer, nullptr);

    TestLoader::Call<void()>("glFlush");  // whatever binding recorded
    const size_t before = simk_batch_count(fd_);
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f,
                                                               1.0f);
    TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    EXPECT_NE(back->auxRecord->buffer, nullptr);
    EXPECT_EQ(back->auxRecord->clearColor, 1);  // alpha only
    // The drawable's flush before a swap resolves the cleared buffer, then
    // the batch goes.
    auto* flush = reinterpret_cast<const DriFlushExtension*>(
        loader_.FindScreenExtension(screen_, kDriFlushName));
    ASSERT_NE(flush, nullptr);
    flush->flush(drawable);
    EXPECT_EQ(TestLoader::Call<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(simk_batch_count(fd_), before + 1);
    const DecodedBatch batch = DecodeBatch(Words(simk_get_batch(fd_, before)));
    ASSERT_EQ(batch.error, "");
    EXPECT_EQ(FastClearKernels(batch), "FR");
    EXPECT_NE(back->auxRecord->mode & kAuxModeUncleared, 0);

    // Another colour clears by drawing its rectangles.
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.5f, 0.0f, 0.0f,
                                                               1.0f);
    TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    TestLoader::Call<void()>("glFlush");
    ASSERT_EQ(simk_batch_count(fd_), before + 2);
    EXPECT_EQ(FastClearKernels(DecodeBatch(Words(simk_get_batch(fd_, before + 1)))), "");

    // New buffers from the loader come with records of their own: the old
    // auxiliary buffer was sized for the old storage.
    TestLoader::SetDrawableSize(100, 80);
    flush->invalidate(drawable);
    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    const RenderImageRecord* resized = framebuffer->attachments[kBackLeft]->surface->GetImage();
    ASSERT_NE(resized, nullptr);
    ASSERT_NE(resized->auxRecord, nullptr);
    EXPECT_EQ(resized->auxRecord->buffer, nullptr);

    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(WinsysFramebufferTest, AnOversizedDrawableGetsNoStorageAndNoError) {
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_NE(drawable, nullptr);
    const int64_t ownBefore = Device()->resourceCount.load();
    // Width x height x 4 bytes overflows 32 bits many times over.
    TestLoader::SetDrawableSize(0x40000000, 0x40000000);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    const Framebuffer* framebuffer = drawable->winsys.framebuffer;
    EXPECT_EQ(drawable->winsys.buffersMissing, 1);
    EXPECT_EQ(framebuffer->allocationStatus->allAllocated, 0);
    EXPECT_EQ(BufferOf(framebuffer, kBackLeft), nullptr);
    EXPECT_EQ(BufferOf(framebuffer, kRenderTargetSlot), nullptr);
    EXPECT_EQ(Device()->resourceCount.load(), ownBefore);
    EXPECT_EQ(TestLoader::Call<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void()>("glFlush");
    const size_t before = simk_batch_count(fd_);
    TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    TestLoader::Call<void()>("glFlush");
    EXPECT_EQ(simk_batch_count(fd_), before);  // nothing to clear into
    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(WinsysFramebufferTest, DestroyingTheDrawableReleasesItsBuffers) {
    const int64_t ownBefore = Device()->resourceCount.load();
    const int64_t importedBefore = Device()->importedCount.load();
    const int64_t bytesBefore = Device()->resourceBytes.load();
    for (const ScreenConfig* config : {doubleConfig_, singleConfig_}) {
        Drawable* drawable = MakeDrawable(config);
        ASSERT_NE(drawable, nullptr);
        ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
        EXPECT_GT(Device()->resourceCount.load(), ownBefore);
        EXPECT_GT(Device()->importedCount.load(), importedBefore);
        ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
        loader_.Core()->destroyDrawable(drawable);
        EXPECT_EQ(Device()->resourceCount.load(), ownBefore);
        EXPECT_EQ(Device()->importedCount.load(), importedBefore);
        EXPECT_EQ(Device()->resourceBytes.load(), bytesBefore);
    }
    // A drawable still bound lives on until the context lets it go.
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_EQ(loader_.Core()->bindContext(context_, drawable, drawable), 1);
    loader_.Core()->destroyDrawable(drawable);
    EXPECT_GT(Device()->importedCount.load(), importedBefore);
    ASSERT_EQ(loader_.Core()->unbindContext(context_), 1);
    EXPECT_EQ(Device()->importedCount.load(), importedBefore);
    EXPECT_EQ(Device()->resourceCount.load(), ownBefore);
}

}  // namespace
