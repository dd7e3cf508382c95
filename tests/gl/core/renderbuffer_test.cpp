#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/core/framebuffer_completeness.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/internalformat_queries.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "os/allocation.h"
#include "os/hardware_info.h"
#include "os/os_buffer.h"
#include "tests/gl/core/framebuffer_fixture.h"

namespace {
class RenderbufferTest : public FramebufferContextTest {
  protected:
    Renderbuffer* Bound() { return static_cast<Renderbuffer*>(context_->boundRenderbuffer); }
    GLint Parameter(GLenum pname) {
        GLint value = -1;
        gl::glGetRenderbufferParameteriv(GL_RENDERBUFFER, pname, &value);
        return value;
    }
};

// The counts requests round to, the next count at or above the request that
// GL_SAMPLES lists (2, 4 on this family-9 device); storage without samples
// is single-sampled (a surface of one sample), which GL answers as 0
// samples. Above GL_MAX_SAMPLES (4 here) storage is GL_INVALID_VALUE and
// the renderbuffer keeps what it had.
TEST_F(RenderbufferTest, MultisampleCountsRound) {
    const struct {
        GLsizei requested;
        GLint answered;
        int32_t stored;
    } cases[] = {{0, 0, 1}, {1, 2, 2}, {2, 2, 2}, {3, 4, 4}, {4, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        NewRenderbuffer(GL_RGBA8, 4, 4, c.requested);
        EXPECT_EQ(Parameter(GL_RENDERBUFFER_SAMPLES), c.answered);
        EXPECT_EQ(Bound()->attachment->surface->sampleCount, c.stored);
    }
    EXPECT_EQ(context_->glState.limits.maxSamples, 4);
    for (GLsizei requested : {5, 8}) {
        SCOPED_TRACE(requested);
        gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, requested, GL_RGBA8, 4, 4);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
        EXPECT_EQ(Parameter(GL_RENDERBUFFER_SAMPLES), 4);
    }
}

TEST_F(RenderbufferTest, EntryPointErrors) {
    GLuint name = 0;
    const struct {
        const char* what;
        void (*call)(GLuint* name);
        GLenum error;
    } cases[] = {
        {"gen with negative count", [](GLuint* n) { gl::glGenRenderbuffers(-1, n); },
         GL_INVALID_VALUE},
        {"delete with negative count", [](GLuint* n) { gl::glDeleteRenderbuffers(-1, n); },
         GL_INVALID_VALUE},
        {"bind to another target", [](GLuint*) { gl::glBindRenderbuffer(GL_TEXTURE_2D, 1); },
         GL_INVALID_ENUM},
        {"bind a name never generated", [](GLuint*) { gl::glBindRenderbuffer(GL_RENDERBUFFER, 5); },
         GL_INVALID_OPERATION},
        {"storage without a bound renderbuffer",
         [](GLuint*) { gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4); },
         GL_INVALID_OPERATION},
        {"query without a bound renderbuffer",
         [](GLuint*) {
             GLint v;
             gl::glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &v);
         },
         GL_INVALID_OPERATION},
        {"bind a generated name",
         [](GLuint* n) {
             gl::glGenRenderbuffers(1, n);
             gl::glBindRenderbuffer(GL_RENDERBUFFER, *n);
         },
         GL_NO_ERROR},
        {"storage to another target",
         [](GLuint*) { gl::glRenderbufferStorage(GL_TEXTURE_2D, GL_RGBA8, 4, 4); },
         GL_INVALID_ENUM},
        {"negative width",
         [](GLuint*) { gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, -1, 4); },
         GL_INVALID_VALUE},
        {"height above the limit",
         [](GLuint*) { gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 1 << 30); },
         GL_INVALID_VALUE},
        {"negative samples",
         [](GLuint*) { gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, -1, GL_RGBA8, 4, 4); },
         GL_INVALID_VALUE},
        {"unknown format",
         [](GLuint*) { gl::glRenderbufferStorage(GL_RENDERBUFFER, 0x1234, 4, 4); },
         GL_INVALID_ENUM},
        {"compressed format cannot be rendered",
         [](GLuint*) { gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_COMPRESSED_RGBA, 4, 4); },
         GL_INVALID_ENUM},
        {"more samples than GL_MAX_SAMPLES",
         [](GLuint*) { gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, 9, GL_RGBA8, 4, 4); },
         GL_INVALID_VALUE},
        {"unknown query",
         [](GLuint*) {
             GLint v;
             gl::glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_TEXTURE_WIDTH, &v);
         },
         GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call(&name);
        EXPECT_EQ(gl::glGetError(), c.error);
    }
    // Inside glBegin/glEnd (where glGetError itself is refused).
    context_->stateWord |= kStateBeginEnd;
    gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    EXPECT_EQ(gl::glIsRenderbuffer(name), GL_FALSE);
    context_->stateWord &= ~kStateBeginEnd;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_WIDTH), 0);  // the storage call changed nothing
    EXPECT_EQ(gl::glIsRenderbuffer(name), GL_TRUE);
}

// Formats that cannot be rendered: a compatibility context stores them (the
// framebuffer is then unsupported), a core one refuses them as GL's
// colour-renderable rule asks.
TEST_F(RenderbufferTest, UnrenderableFormatsAreRefusedInCoreContexts) {
    NewRenderbuffer(GL_RGBA8, 4, 4);
    for (const bool core : {false, true}) {
        SCOPED_TRACE(core ? "core" : "compatibility");
        context_->request.deprecatedRemoved = core ? 1 : 0;
        gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB9_E5, 4, 4);
        EXPECT_EQ(gl::glGetError(), core ? static_cast<GLenum>(GL_INVALID_ENUM)
                                         : static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), core ? GL_RGBA8 : GL_RGB9_E5);
        gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    context_->request.deprecatedRemoved = 0;
}

TEST_F(RenderbufferTest, QueriesBeforeAndAfterStorage) {
    GLuint name = 0;
    gl::glGenRenderbuffers(1, &name);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGBA);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_WIDTH), 0);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_ALPHA_SIZE), 0);
    gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB5_A1, 6, 2);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGB5_A1);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_WIDTH), 6);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_HEIGHT), 2);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_ALPHA_SIZE), 1);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_GREEN_SIZE), 5);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderbufferTest, BindEXTCreatesNamesTheCoreBindRefuses) {
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER, 5);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gl::glIsRenderbuffer(5), GL_TRUE);
}

TEST_F(RenderbufferTest, RedundantBindPostsPerformanceMessageOnlyWithDebugOutput) {
    GLuint name = NewRenderbuffer(GL_RGBA8);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
    EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), 0u);
    context_->debugOutput.enabled = 1;
    gl::glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr,
                              GL_TRUE);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
    char text[kMaxDebugMessageLength];
    GLenum source = 0, type = 0, severity = 0;
    GLuint id = 0;
    GLsizei length = 0;
    ASSERT_EQ(
        gl::glGetDebugMessageLog(1, sizeof(text), &source, &type, &id, &severity, &length, text),
        1u);
    EXPECT_EQ(type, static_cast<GLenum>(GL_DEBUG_TYPE_PERFORMANCE));
    EXPECT_EQ(severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_LOW));
    EXPECT_EQ(source, static_cast<GLenum>(GL_DEBUG_SOURCE_API));
    EXPECT_EQ(id, 4u);
    EXPECT_STREQ(text,
                 "Redundant state change in glBindRenderbuffer API call, RBO 1, \"\", "
                 "already bound.");
}

// Refused new storage keeps the old storage; accepted storage swaps
// in a new surface under the same attachment.
TEST_F(RenderbufferTest, StorageValidatesBeforeReplacingTheSurface) {
    Framebuffer* f = NewFramebuffer(3);
    GLuint name = NewRenderbuffer(GL_RGBA8, 4, 4);
    AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, name);
    FramebufferAttachment* attachment = f->attachments[0];
    ASSERT_NE(attachment, nullptr);
    RenderSurface* before = attachment->surface;
    ASSERT_NE(before, nullptr);
    EXPECT_NE(before->GetOsBuffer(), nullptr);

    gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, 9, GL_RGBA16F, 16, 16);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));  // above GL_MAX_SAMPLES
    gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, -2, GL_RGBA16F, 16, 16);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(attachment->surface, before);
    EXPECT_EQ(attachment->width, 4);
    EXPECT_EQ(before->internalFormat, static_cast<uint32_t>(GL_RGBA8));

    context_->stateWord &= ~(kDirtyDrawFramebuffer | kDirtyReadFramebuffer);
    gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA16F, 16, 16);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(f->attachments[0], attachment);
    ASSERT_NE(attachment->surface, nullptr);
    EXPECT_EQ(attachment->surface->internalFormat, static_cast<uint32_t>(GL_RGBA16F));
    EXPECT_NE(attachment->surface->GetOsBuffer(), nullptr);
    EXPECT_EQ(attachment->width, 16);
    EXPECT_NE(context_->stateWord & kDirtyDrawFramebuffer, 0u);
}

TEST_F(RenderbufferTest, PackedRenderbufferPlacesViewsHoldingOneRenderbuffer) {
    Framebuffer* f = NewFramebuffer(3);
    GLuint name = NewRenderbuffer(GL_DEPTH24_STENCIL8, 4, 4);
    Renderbuffer* renderbuffer = Bound();
    const int references = renderbuffer->references;
    AttachRenderbuffer(f, GL_DEPTH_STENCIL_ATTACHMENT, name);
    ASSERT_NE(f->attachments[kDepthSlot], nullptr);
    ASSERT_NE(f->attachments[kStencilSlot], nullptr);
    EXPECT_EQ(f->attachments[kDepthSlot]->surface->kind, kSurfaceDepthRenderbuffer);
    EXPECT_EQ(f->attachments[kStencilSlot]->surface->kind, kSurfaceStencilRenderbuffer);
    EXPECT_EQ(f->attachments[kDepthSlot]->renderbuffer, renderbuffer);
    EXPECT_EQ(f->attachments[kStencilSlot]->renderbuffer, renderbuffer);
    EXPECT_EQ(renderbuffer->references, references + 2);
    context_->request.es3OrLater = 1;
    EXPECT_EQ(CheckFramebufferStatus(context_, GL_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

// New storage for a renderbuffer a framebuffer holds by its depth and
// stencil slots: the slots follow the renderbuffer through packed and
// unpacked formats (the packed views are made anew each time), and
// attaching again detaches what they hold.
TEST_F(RenderbufferTest, SlotsFollowTheRenderbufferThroughNewStorage) {
    GLuint fbo = 0;
    gl::glGenFramebuffers(1, &fbo);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    auto* f = static_cast<Framebuffer*>(ObjectNamespace::Lookup(context_->framebuffers, fbo));
    ASSERT_NE(f, nullptr);
    GLuint name = NewRenderbuffer(GL_DEPTH24_STENCIL8, 4, 4);
    Renderbuffer* renderbuffer = Bound();
    gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  name);
    const int references = renderbuffer->references;
    struct Step {
        GLenum format;
        bool packed;
    };
    for (const Step step : {Step{GL_DEPTH32F_STENCIL8, true}, Step{GL_DEPTH_COMPONENT24, false},
                            Step{GL_DEPTH24_STENCIL8, true}}) {
        SCOPED_TRACE(step.format);
        gl::glRenderbufferStorage(GL_RENDERBUFFER, step.format, 8, 8);
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        FramebufferAttachment* own = renderbuffer->attachment;
        ASSERT_NE(own, nullptr);
        RenderSurface* surface = own->surface;
        FramebufferAttachment* depth = step.packed ? surface->GetDepthView() : own;
        FramebufferAttachment* stencil = step.packed ? surface->GetStencilView() : own;
        EXPECT_EQ(f->attachments[kDepthSlot], depth);
        EXPECT_EQ(f->attachments[kStencilSlot], stencil);
        EXPECT_EQ(f->attachments[kDepthSlot]->width, 8);
        EXPECT_EQ(renderbuffer->references, references);
    }
    gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  name);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(f->attachments[kDepthSlot], renderbuffer->attachment->surface->GetDepthView());
    EXPECT_EQ(renderbuffer->references, references);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::glDeleteFramebuffers(1, &fbo);
}

TEST_F(RenderbufferTest, DeleteDetachesOnlyFromBoundFramebuffers) {
    Framebuffer* other = NewFramebuffer(4);
    Framebuffer* bound = NewFramebuffer(3);
    GLuint name = NewRenderbuffer(GL_RGBA8);
    AttachRenderbuffer(other, GL_COLOR_ATTACHMENT0, name);
    AttachRenderbuffer(bound, GL_COLOR_ATTACHMENT0, name);
    Renderbuffer* renderbuffer = Bound();
    context_->stateWord &= ~(kDirtyDrawFramebuffer | kDirtyReadFramebuffer);
    gl::glDeleteRenderbuffers(1, &name);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(bound->attachments[0], nullptr);
    EXPECT_NE(context_->stateWord & kDirtyDrawFramebuffer, 0u);
    EXPECT_EQ(context_->boundRenderbuffer, nullptr);
    EXPECT_EQ(gl::glIsRenderbuffer(name), GL_FALSE);
    // The other framebuffer's slot keeps the renderbuffer alive.
    ASSERT_NE(other->attachments[0], nullptr);
    EXPECT_EQ(other->attachments[0]->renderbuffer, renderbuffer);
    EXPECT_EQ(renderbuffer->references, 1);
}

// Nested maps count; the lock taken by each successful map is given back
// by its unmap.
TEST_F(RenderbufferTest, NestedMapsReleaseTheLockOncePerMap) {
    Framebuffer* f = NewFramebuffer(3);
    AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, NewRenderbuffer(GL_RGBA8, 16, 16));
    ASSERT_NE(f->lock, nullptr);
    ASSERT_EQ(Framebuffer::MapAttachments(&winsys_, f, 0x1), 1);
    EXPECT_NE(f->attachments[0]->mappedLayerAddress, 0u);
    ASSERT_EQ(Framebuffer::MapAttachments(&winsys_, f, 0x1), 1);
    EXPECT_EQ(f->mapCount, 2);
    Framebuffer::UnmapAttachments(&winsys_, f, 0);
    EXPECT_EQ(f->mappedSlotMask, 0x1u);
    EXPECT_NE(f->attachments[0]->mappedLayerAddress, 0u);
    Framebuffer::UnmapAttachments(&winsys_, f, 0);
    EXPECT_EQ(f->mappedSlotMask, 0u);
    EXPECT_EQ(f->attachments[0]->mappedLayerAddress, 0u);
    EXPECT_EQ(f->lock->depth, 0);
    // A failed map (no storage) leaves the lock free as well.
    AttachTexture(f, GL_COLOR_ATTACHMENT1, NewTexture(GL_TEXTURE_2D, GL_RGBA8, 4, 4));
    EXPECT_EQ(Framebuffer::MapAttachments(&winsys_, f, 0x3), 0);
    EXPECT_EQ(f->mappedSlotMask, 0u);
    EXPECT_EQ(f->lock->depth, 0);
}

TEST_F(RenderbufferTest, RenderSurfaceFactoryRefusesUnknownKinds) {
    FramebufferAttachment* attachment = AllocateAttachment();
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(CreateRenderSurface(attachment, 11), 0);
    EXPECT_EQ(attachment->surface, nullptr);
    ASSERT_EQ(CreateRenderSurface(attachment, 0), 1);
    attachment->surface->srgbSwitchable = 1;
    EXPECT_EQ(attachment->surface->QuerySrgbState(), 1u);  // the colour class
    GLint value = 0;
    EXPECT_EQ(RenderSurface::GetParameter(attachment->surface, GL_TEXTURE_WIDTH, &value),
              static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    FramebufferAttachment::DestroySurface(attachment);
    FreeMemory(attachment);
}
// Sample counts come from the device's capability bits up to GL_MAX_SAMPLES:
// 8 for a 32-bit colour format where the limit is 8, a 128-bit format
// within the per-family budget, which sets the limit (4 before family 12).
TEST_F(RenderbufferTest, MaxSamplesFollowTheDeviceTables) {
    const HardwareInfo* info = GetHardwareInfo();
    ASSERT_NE(info, nullptr);
    const int32_t wide = info->CoreFamily() >= 12 ? 8 : 4;
    EXPECT_EQ(context_->glState.limits.maxSamples, wide);
    EXPECT_EQ(LargestSampleCount(context_, GL_RENDERBUFFER, FindSurfaceFormatDescriptor(GL_RGBA8)),
              wide);
    EXPECT_EQ(LargestSampleCount(context_, GL_RENDERBUFFER,
                                 FindSurfaceFormatDescriptor(GL_DEPTH24_STENCIL8)),
              wide);
    EXPECT_EQ(
        LargestSampleCount(context_, GL_RENDERBUFFER, FindSurfaceFormatDescriptor(GL_RGBA32F)),
        wide);
    EXPECT_EQ(LargestSampleCount(context_, GL_RENDERBUFFER, StorageFormatRow(55)), 0);

    NewRenderbuffer(GL_RGBA32F, 4, 4, 4);
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_SAMPLES), 4);
    gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, 8, GL_RGBA32F, 4, 4);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(wide < 8 ? GL_INVALID_VALUE : GL_NO_ERROR));
    EXPECT_EQ(Parameter(GL_RENDERBUFFER_SAMPLES), wide);
}

// Of a multisampled window's buffers the depth, stencil and multisample
// colour buffers take its sample count; the front, back and third colour
// buffers, the accumulation buffer and the auxiliary buffers stay single
// samples (the window resolves into them).
TEST_F(RenderbufferTest, WindowBuffersTakeTheSampleCountWhereTheyAreMultisampled) {
    Framebuffer framebuffer{};
    Framebuffer::Init(&framebuffer);
    framebuffer.format.samples = 4;
    const struct {
        int slot;
        const SurfaceFormatDescriptor* format;
        int32_t samples;
    } cases[] = {
        {0, FindSurfaceFormatDescriptor(GL_RGBA8), 1},
        {1, FindSurfaceFormatDescriptor(GL_RGBA8), 1},
        {2, FindSurfaceFormatDescriptor(GL_RGBA8), 1},
        {7, FindSurfaceFormatDescriptor(GL_RGBA8), 1},
        {kDepthSlot, FindSurfaceFormatDescriptor(GL_DEPTH_COMPONENT24), 4},
        {kStencilSlot, FindSurfaceFormatDescriptor(GL_STENCIL_INDEX8), 4},
        {kAccumulationSlot, nullptr, 1},
        {kMultisampleSlot, FindSurfaceFormatDescriptor(GL_RGBA8), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        ASSERT_EQ(MakeWindowSystemBuffer(&framebuffer, c.slot, 32, c.format), 1);
        FramebufferAttachment* attachment = framebuffer.attachments[c.slot];
        ASSERT_NE(attachment, nullptr);
        EXPECT_EQ(attachment->slotBit, 1u << c.slot);
        EXPECT_EQ(attachment->surface->sampleCount, c.samples);
        framebuffer.attachments[c.slot] = nullptr;
        DestroyRenderbuffer(context_, attachment->renderbuffer);
    }
}
}  // namespace
