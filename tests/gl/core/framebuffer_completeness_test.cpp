#include "gl/core/framebuffer_completeness.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>

#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_format_records.h"
#include "gl/texture/texture_storage.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "tests/gl/core/framebuffer_fixture.h"
#include "tests/support/texture_image_records.h"

namespace {

// The table's builders reach the fixture's helpers from outside the class.
class CompletenessTest : public FramebufferContextTest {
  public:
    using FramebufferContextTest::AttachRenderbuffer;
    using FramebufferContextTest::AttachTexture;
    using FramebufferContextTest::context_;
    using FramebufferContextTest::NewFramebuffer;
    using FramebufferContextTest::NewRenderbuffer;
    using FramebufferContextTest::NewTexture;
};

struct StatusCase {
    const char* what;
    std::function<void(CompletenessTest*)> build;
    bool skipBufferChecks;
    GLenum expected;
};

// Every status, in the order the rules are applied; each case builds one
// framebuffer (name 3) and reads its status.
TEST_F(CompletenessTest, EveryStatusInRuleOrder) {
    const StatusCase cases[] = {
        {"colour and depth renderbuffers",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, t->NewRenderbuffer(GL_RGBA8));
             t->AttachRenderbuffer(f, GL_DEPTH_ATTACHMENT,
                                   t->NewRenderbuffer(GL_DEPTH_COMPONENT24));
         },
         false, GL_FRAMEBUFFER_COMPLETE},
        {"texture wider than 16384",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_2D, GL_RGBA8, 16385, 4));
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"array layer beyond the texture",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4, 4, 2), 2);
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"cube-map array layer-face beyond the texture",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_CUBE_MAP_ARRAY, GL_RGBA8, 4, 4, 12), 12);
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"nine samples",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, 4, 4, 1, 9));
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"colour renderbuffer as depth",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_DEPTH_ATTACHMENT, t->NewRenderbuffer(GL_RGBA8));
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"depth renderbuffer as colour",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0,
                                   t->NewRenderbuffer(GL_DEPTH_COMPONENT16));
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"luminance texture as colour",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_2D, GL_LUMINANCE8, 4, 4));
         },
         false, GL_FRAMEBUFFER_UNSUPPORTED},
        {"OpenGL ES 3: depth and stencil are different renderbuffers",
         [](CompletenessTest* t) {
             t->context_->request.es3OrLater = 1;
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_DEPTH_ATTACHMENT,
                                   t->NewRenderbuffer(GL_DEPTH_COMPONENT24));
             t->AttachRenderbuffer(f, GL_STENCIL_ATTACHMENT, t->NewRenderbuffer(GL_STENCIL_INDEX8));
         },
         false, GL_FRAMEBUFFER_UNSUPPORTED},
        {"layered array after a renderbuffer (also a sample mismatch)",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, t->NewRenderbuffer(GL_RGBA8, 4, 4, 4));
             t->AttachTexture(f, GL_DEPTH_ATTACHMENT,
                              t->NewTexture(GL_TEXTURE_2D_ARRAY, GL_DEPTH_COMPONENT24, 4, 4, 3), 0,
                              true);
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
        {"renderbuffer after a layered array",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4, 4, 3), 0, true);
             t->AttachRenderbuffer(f, GL_DEPTH_ATTACHMENT,
                                   t->NewRenderbuffer(GL_DEPTH_COMPONENT24, 4, 4));
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
        // GL 3.2 has no layer-count rule: the framebuffer has the fewest
        // layers of its attachments.
        {"layered arrays of different layer counts",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4, 4, 3), 0, true);
             t->AttachTexture(f, GL_DEPTH_ATTACHMENT,
                              t->NewTexture(GL_TEXTURE_2D_ARRAY, GL_DEPTH_COMPONENT24, 4, 4, 5), 0,
                              true);
         },
         false, GL_FRAMEBUFFER_COMPLETE},
        // Every attached image counts, not only those a draw buffer names.
        {"layered colour 0, colour 1 of one layer outside the draw buffers",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             for (GLenum& buffer : f->drawBuffers) buffer = GL_NONE;
             f->drawBuffers[0] = GL_COLOR_ATTACHMENT0;
             f->readBuffer = GL_NONE;
             t->AttachTexture(f, GL_COLOR_ATTACHMENT0,
                              t->NewTexture(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4, 4, 3), 0, true);
             t->AttachTexture(f, GL_COLOR_ATTACHMENT1,
                              t->NewTexture(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4, 4, 3), 1);
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
        {"different sample counts",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, t->NewRenderbuffer(GL_RGBA8, 4, 4, 4));
             t->AttachRenderbuffer(f, GL_DEPTH_ATTACHMENT,
                                   t->NewRenderbuffer(GL_DEPTH_COMPONENT24, 4, 4, 0));
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
        {"EXT framebuffer without attachments",
         [](CompletenessTest* t) { t->NewFramebuffer(3, false); }, false,
         GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT},
        {"window-system framebuffer of a drawable without buffers",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(0);
             f->format.drawableKind = 6;
         },
         false, GL_FRAMEBUFFER_UNDEFINED},
        {"EXT framebuffer whose draw buffer has no attachment",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3, false);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT1, t->NewRenderbuffer(GL_RGBA8));
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER},
        {"EXT framebuffer whose read buffer has no attachment",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3, false);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT1, t->NewRenderbuffer(GL_RGBA8));
             f->drawBuffers[0] = GL_COLOR_ATTACHMENT1;
         },
         false, GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER},
        {"core framebuffer, attachment outside the draw buffers",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT1, t->NewRenderbuffer(GL_RGBA8));
         },
         true, GL_FRAMEBUFFER_COMPLETE},
        {"EXT framebuffer with a missing draw buffer, buffer checks skipped",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3, false);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT1, t->NewRenderbuffer(GL_RGBA8));
         },
         true, GL_FRAMEBUFFER_COMPLETE},
        {"attachments of different sizes",
         [](CompletenessTest* t) {
             Framebuffer* f = t->NewFramebuffer(3);
             t->AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, t->NewRenderbuffer(GL_RGBA8, 8, 8));
             t->AttachTexture(f, GL_DEPTH_ATTACHMENT,
                              t->NewTexture(GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, 16, 4));
         },
         false, GL_FRAMEBUFFER_COMPLETE},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.build(this);
        EXPECT_EQ(CheckFramebufferStatus(context_, GL_FRAMEBUFFER, c.skipBufferChecks), c.expected);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(CompletenessTest, CoreReadBufferWithoutAttachmentIsDropped) {
    Framebuffer* f = NewFramebuffer(3);
    AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, NewRenderbuffer(GL_RGBA8));
    f->readBuffer = GL_COLOR_ATTACHMENT2;
    f->readBufferSlot = 2;
    EXPECT_EQ(CheckFramebufferStatus(context_, GL_READ_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(f->readBufferSlot, -1);
}

TEST_F(CompletenessTest, IncompleteFramebufferFailsValidationWithItsMessage) {
    context_->debugOutput.enabled = 1;
    Framebuffer* f = NewFramebuffer(3);
    AttachRenderbuffer(f, GL_COLOR_ATTACHMENT0, NewRenderbuffer(GL_DEPTH_COMPONENT16));
    context_->stateWord |= kDirtyDrawFramebuffer | kDirtyReadFramebuffer;
    EXPECT_EQ(ValidateFramebufferForUse(context_, GL_DRAW_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
    EXPECT_EQ(f->complete, 0);
    char text[kMaxDebugMessageLength];
    GLenum source = 0, type = 0, severity = 0;
    GLuint id = 0;
    GLsizei length = 0;
    ASSERT_EQ(
        gl::glGetDebugMessageLog(1, sizeof(text), &source, &type, &id, &severity, &length, text),
        1u);
    EXPECT_STREQ(text,
                 "GL error GL_INVALID_FRAMEBUFFER_OPERATION: framebuffer 3, \"\" is not complete");
    // The dirty bits stay: the next use examines the framebuffer again.
    EXPECT_EQ(ValidateFramebufferForUse(context_, GL_DRAW_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
}

TEST_F(CompletenessTest, ValidationRunsOnlyWhileDirtyAndCoversTheReadFramebuffer) {
    Framebuffer* draw = NewFramebuffer(3);
    AttachRenderbuffer(draw, GL_COLOR_ATTACHMENT0, NewRenderbuffer(GL_RGBA8));
    Framebuffer* read = NewFramebuffer(4);
    AttachRenderbuffer(read, GL_COLOR_ATTACHMENT0, NewRenderbuffer(GL_DEPTH_COMPONENT16));
    context_->drawFramebuffer = draw;
    context_->readFramebuffer = read;
    context_->stateWord |= kDirtyDrawFramebuffer | kDirtyReadFramebuffer;

    EXPECT_EQ(ValidateFramebufferForUse(context_, GL_DRAW_FRAMEBUFFER, false), 0u);
    EXPECT_EQ(draw->complete, 1);
    EXPECT_EQ(draw->width, 8);
    EXPECT_EQ(context_->stateWord & kDirtyDrawFramebuffer, 0u);
    EXPECT_EQ(ValidateFramebufferForUse(context_, GL_DRAW_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // A clean draw framebuffer answers COMPLETE; the read one is still examined.
    EXPECT_EQ(ValidateFramebufferForUse(context_, GL_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
}

TEST_F(CompletenessTest, RespecifiedLayeredTextureIsReattachedLayered) {
    Framebuffer* f = NewFramebuffer(3);
    TextureObject* texture = NewTexture(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4, 4, 3);
    Framebuffer::AttachTexture(f, context_, GL_FRAMEBUFFER, GL_TEXTURE_2D_ARRAY, texture->name,
                               texture, GL_COLOR_ATTACHMENT0, 0, 0, true);
    ASSERT_NE(f->attachments[0], nullptr);
    const int references = texture->references;
    ASSERT_TRUE(DefineTextureImage(texture, 0, 0, 8, 8, 6, GL_RGBA8, 1));
    EXPECT_EQ(CheckFramebufferStatus(context_, GL_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    FramebufferAttachment* attachment = f->attachments[0];
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->imageRef->layered, 1);
    EXPECT_EQ(attachment->imageRef->layerBound, 5);
    EXPECT_EQ(attachment->imageRef->textureStamp, texture->stamp);
    EXPECT_EQ(attachment->width, 8);
    EXPECT_EQ(texture->references, references);
}

TEST_F(CompletenessTest, PackedDepthStencilTexturePlacesBothViews) {
    Framebuffer* f = NewFramebuffer(3);
    TextureObject* texture = NewTexture(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, 4, 4);
    const int references = texture->references;
    AttachTexture(f, GL_DEPTH_STENCIL_ATTACHMENT, texture);
    FramebufferAttachment* depth = f->attachments[kDepthSlot];
    FramebufferAttachment* stencil = f->attachments[kStencilSlot];
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(stencil, nullptr);
    EXPECT_EQ(depth->surface->kind, kSurfaceDepthTexture);
    EXPECT_EQ(stencil->surface->kind, kSurfaceStencilTextureView);
    EXPECT_EQ(depth->slotBit, kDepthSlotBit);
    EXPECT_EQ(stencil->slotBit, kStencilSlotBit);
    EXPECT_EQ(depth->imageRef, stencil->imageRef);
    EXPECT_EQ(texture->references, references + 2);
    EXPECT_EQ(CheckFramebufferStatus(context_, GL_FRAMEBUFFER, false),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Attaching the same level again reuses the cached views.
    AttachTexture(f, GL_DEPTH_STENCIL_ATTACHMENT, texture);
    EXPECT_EQ(f->attachments[kDepthSlot], depth);
    EXPECT_EQ(texture->references, references + 2);
}

TEST_F(CompletenessTest, YInversionFollowsClipOriginAndFramebufferKind) {
    Framebuffer* user = NewFramebuffer(3);
    Framebuffer* window = NewFramebuffer(0);
    const struct {
        GLenum origin;
        bool window, user;
    } cases[] = {{GL_LOWER_LEFT, true, false}, {GL_UPPER_LEFT, false, true}};
    for (const auto& c : cases) {
        context_->glState.clip.origin = c.origin;
        EXPECT_EQ(Framebuffer::IsYInverted(window, context_), c.window);
        EXPECT_EQ(Framebuffer::IsYInverted(user, context_), c.user);
    }
}
TEST_F(CompletenessTest, PreparationAcceptsMissingStorageOnlyForTextureStencil) {
    Framebuffer* f = NewFramebuffer(3);
    TextureObject* color = NewTexture(GL_TEXTURE_2D, GL_RGBA8, 4, 4);
    AttachTexture(f, GL_COLOR_ATTACHMENT0, color);
    // No storage of its own in a colour slot.
    EXPECT_EQ(PrepareFramebuffer(context_, GL_DRAW_FRAMEBUFFER, kAllSlotsMask),
              static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
    // A storage object that does not cover every level.
    TextureSurface storage{};
    color->storage = &storage;
    EXPECT_EQ(PrepareFramebuffer(context_, GL_DRAW_FRAMEBUFFER, kAllSlotsMask),
              static_cast<GLenum>(GL_OUT_OF_MEMORY));
    color->storagePrepared = 1;
    EXPECT_EQ(PrepareFramebuffer(context_, GL_DRAW_FRAMEBUFFER, kAllSlotsMask), 0u);
    color->storage = nullptr;

    TextureObject* stencil = NewTexture(GL_TEXTURE_2D, GL_STENCIL_INDEX8, 4, 4);
    AttachTexture(f, GL_STENCIL_ATTACHMENT, stencil);
    ASSERT_NE(f->attachments[kStencilSlot], nullptr);
    EXPECT_EQ(PrepareFramebuffer(context_, GL_DRAW_FRAMEBUFFER, kAllSlotsMask), 0u);
}

TEST_F(CompletenessTest, MappingATextureImageAddsTheStorageBase) {
    TextureObject* texture = NewTexture(GL_TEXTURE_2D, GL_RGBA8, 4, 4);
    ASSERT_TRUE(DefineTextureImage(texture, 0, 1, 2, 2, 1, GL_RGBA8, 1));
    TextureImage* level1 = GetTextureImage(texture, 0, 1);
    ASSERT_NE(level1, nullptr);
    // Without a storage object the map only counts.
    EXPECT_EQ(MapTextureImage(context_, texture, level1, 0), 1);
    EXPECT_EQ(level1->mapCount, 1);
    level1->mapCount = 0;

    OsDevice* device = context_->device.device;
    TextureSurface storage{};
    storage.buffer = OsDevice::CreateDrawableBuffer(device, nullptr, 8, 16, 16, 0, 1, 32, 1);
    ASSERT_NE(storage.buffer, nullptr);
    texture->storage = &storage;
    texture->storagePrepared = 1;
    level1->address = 256;  // its offset in the storage
    ASSERT_EQ(MapTextureImage(context_, texture, level1, 0), 1);
    const uint64_t base = GetTextureImage(texture, 0, 0)->address;
    EXPECT_NE(base, 0u);
    EXPECT_EQ(level1->address, base + 256);
    EXPECT_EQ(level1->mapCount, 1);
    EXPECT_EQ(MapTextureImage(context_, texture, level1, 0), 1);  // mapped: counted
    EXPECT_EQ(level1->mapCount, 2);
    EXPECT_EQ(level1->address, base + 256);

    UnmapTextureStorage(texture);
    texture->storage = nullptr;
    OsDevice::FreeBuffer(device, nullptr, storage.buffer);
}

TEST_F(CompletenessTest, NewFramebufferFormatsCarryTheEmptyRecords) {
    Framebuffer* f = NewFramebuffer(3);
    EXPECT_EQ(f->format.colorFormat, EmptyTextureFormatRecord());
    EXPECT_EQ(f->format.depthFormat, EmptyTextureFormatRecord());
    EXPECT_EQ(f->format.stencilFormat, EmptyTextureFormatRecord());
    EXPECT_EQ(TextureFormatIdOf(EmptyTextureFormatRecord()), 0u);
    EXPECT_EQ(EmptyTextureFormatRecord(), NoFormatDescriptor());
}

TEST_F(CompletenessTest, HardwareDrawBuffersOfTheWindowAndOfUserFramebuffers) {
    Framebuffer* window = NewFramebuffer(0);
    window->drawBufferCount = 1;
    window->drawBuffers[0] = GL_FRONT_LEFT;
    winsys_.doubleBuffered = 1;
    context_->drawFramebuffer = &winsys_;
    winsys_.framebuffer = window;
    UpdateDrawBufferHwState(context_);
    const HwFramebufferShadow& hw = context_->hwFramebuffer;
    EXPECT_EQ(hw.drawBufferCount, 1);
    EXPECT_EQ(hw.drawBufferSlots[0], 1);  // the back buffer of a double-buffered window

    Framebuffer* user = NewFramebuffer(3);
    user->drawBufferCount = 2;
    user->drawBuffers[0] = GL_COLOR_ATTACHMENT2;
    user->drawBuffers[1] = GL_COLOR_ATTACHMENT0;
    UpdateDrawBufferHwState(context_);
    EXPECT_EQ(hw.drawBufferCount, 2);
    EXPECT_EQ(hw.drawBufferSlots[0], 2);
    EXPECT_EQ(hw.drawBufferSlots[1], 0);
    winsys_.framebuffer = nullptr;
}

}  // namespace
