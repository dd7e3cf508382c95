// Auxiliary surfaces of framebuffer attachments: a texture's attachments
// share the texture's colour record and its depth auxiliary surfaces, which
// live as long as the texture; user renderbuffers get theirs with their
// storage. Records, references and the states and batches that use them;
// the layout of stencil renderbuffers and the copy they are read through.
#include "gl/meta/aux_surface_record.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "gl/core/clear_entry_points.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/render_surface.h"
#include "gl/core/sync_objects.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/meta/depth_aux_surfaces.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/hiz_record.h"
#include "gl/pixel/pixel_commands.h"
#include "gl/pixel/pixel_state_entry_points.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/enables.h"
#include "gl/state/fragment_state.h"
#include "gl/state/texture_parameters.h"
#include "gl/state/viewports.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_storage_entry_points.h"
#include "gl/texture/texture_sub_image_entry_points.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "hw/render_target_states.h"
#include "hw/texture_surface_state.h"
#include "os/hardware_feature_record.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"
#include "tests/hw/hw_fixture.h"

namespace {

class AuxSurfaceRecordTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }

    // A 64 x 32 texture of the format with levels 0 and 1.
    GLuint Texture(GLenum internalFormat, GLenum format, GLenum type) {
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), 64, 32, 0, format,
                         type, nullptr);
        gl::glTexImage2D(GL_TEXTURE_2D, 1, static_cast<GLint>(internalFormat), 32, 16, 0, format,
                         type, nullptr);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        return name;
    }

    // A new framebuffer, bound, with level `level` of the texture at
    // `attachment`; the attachment.
    FramebufferAttachment* AttachTexture(GLuint texture, GLenum attachment, GLint level = 0) {
        GLuint name = 0;
        gl::glGenFramebuffers(1, &name);
        gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
        framebuffers_.push_back(name);
        gl::glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, level);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        return ContextDrawFramebuffer(context_)->attachments[SlotForBuffer(attachment)];
    }

    // A new framebuffer, bound, with a 64 x 32 renderbuffer of the format.
    FramebufferAttachment* AttachRenderbuffer(GLenum format, GLenum attachment,
                                              GLsizei samples = 0) {
        GLuint name = 0;
        gl::glGenFramebuffers(1, &name);
        gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
        framebuffers_.push_back(name);
        GLuint renderbuffer = 0;
        gl::glGenRenderbuffers(1, &renderbuffer);
        gl::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, 64, 32);
        gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        return ContextDrawFramebuffer(context_)->attachments[SlotForBuffer(attachment)];
    }

    void DeleteFramebuffer(size_t index) {
        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::glDeleteFramebuffers(1, &framebuffers_[index]);
        framebuffers_[index] = 0;
    }

    // The bound framebuffer draws into colour attachment 0.
    void DrawToColorAttachment0() {
        gl::glDrawBuffer(GL_COLOR_ATTACHMENT0);
        EXPECT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }

    static RenderImageRecord* Image(const FramebufferAttachment* a) {
        return a != nullptr && a->surface != nullptr ? a->surface->GetImage() : nullptr;
    }

    std::vector<GLuint> framebuffers_;
};

// A texture's level-0 colour attachment renders with the texture's record:
// created, owned by the texture and referenced by the texture and the
// attachment's image; a level above 0 gets none. The first fast clear gives
// the record its buffer and colour, which the texture's sampling state then
// carries; the record goes with the texture.
TEST_F(AuxSurfaceRecordTest, TextureAttachmentsShareTheTexturesColourRecord) {
    const GLuint name = Texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    FramebufferAttachment* level1 = AttachTexture(name, GL_COLOR_ATTACHMENT0, 1);
    ASSERT_NE(level1, nullptr);
    EXPECT_EQ(Image(level1)->auxRecord, nullptr);
    FramebufferAttachment* a = AttachTexture(name, GL_COLOR_ATTACHMENT0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->imageRef, nullptr);
    TextureObject* texture = a->imageRef->texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(level1->imageRef->texture, texture);
    ColorAuxSurface* record = texture->auxSurface;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->owner, texture);
    EXPECT_EQ(record->mode, kAuxModeFastClear | kAuxModeUncleared);
    EXPECT_EQ(record->buffer, nullptr);  // made at the first fast clear
    EXPECT_EQ(Image(a)->auxRecord, record);
    EXPECT_EQ(record->references, 2);
    // Attached again (the image's attachment is reused): no new reference.
    FramebufferAttachment* again = AttachTexture(name, GL_COLOR_ATTACHMENT0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Image(again)->auxRecord, record);
    EXPECT_EQ(record->references, again == a ? 2 : 3);

    // A whole-buffer clear to (1, 0, 1, 1).
    gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[1]);
    DrawToColorAttachment0();
    gl::glViewport(0, 0, 64, 32);
    gl::glClearColor(1, 0, 1, 1);
    Mark();
    gl::glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch batch = Written();
    const BatchCommand* fragment = batch.Find("fragment-shader");
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(fragment->Field(4, 8, 1), 1u);  // the fast-clear kernel
    ASSERT_NE(record->buffer, nullptr);
    EXPECT_EQ(record->mode & kAuxModeUncleared, 0);
    EXPECT_EQ(record->clearColor, 0xB);  // red, blue and alpha set
    // The cleared attachment's state enables the buffer with the colour.
    uint32_t dw6 = 0, dw7 = 0;
    std::memcpy(&dw6, Image(a)->renderTargetStates[0] + 24, 4);
    std::memcpy(&dw7, Image(a)->renderTargetStates[0] + 28, 4);
    EXPECT_EQ(dw6 & 1, 1u);
    EXPECT_EQ(dw7 >> 28, 0xBu);
    // The texture samples through a state carrying the buffer and colour.
    EXPECT_EQ(texture->surfaceStateBuilt, 0);
    ASSERT_EQ(EnsureTextureSurfaceState(context_, texture), 1);
    EXPECT_EQ(texture->hwPrimaryState[6] & 1, 1u);
    EXPECT_EQ(texture->hwPrimaryState[7] >> 28, 0xBu);

    // The attachment (and its image) stays with the texture's level after
    // the framebuffers go.
    for (size_t i = 0; i < framebuffers_.size(); ++i) DeleteFramebuffer(i);
    EXPECT_EQ(texture->auxSurface, record);
    EXPECT_EQ(record->references, 2);
    EXPECT_EQ(record->owner, texture);
    gl::glDeleteTextures(1, &name);  // frees the record and its buffer (leak-checked)
}

// The texture dropping its reference while an attachment still holds the
// record leaves the record with the attachment, without owner; the last
// holder frees it.
TEST_F(AuxSurfaceRecordTest, ARecordWhoseTextureLetsGoStaysWithItsAttachments) {
    const GLuint name = Texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    FramebufferAttachment* a = AttachTexture(name, GL_COLOR_ATTACHMENT0);
    ASSERT_NE(a, nullptr);
    TextureObject* texture = a->imageRef->texture;
    ColorAuxSurface* record = texture->auxSurface;
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(AllocateColorAuxBuffer(a));
    EXPECT_EQ(ReleaseTextureColorAuxRef(context_, texture->auxSurface), 0);
    EXPECT_EQ(texture->auxSurface, nullptr);
    EXPECT_EQ(record->owner, nullptr);
    EXPECT_EQ(record->references, 1);
    EXPECT_EQ(Image(a)->auxRecord, record);
    // Its last holder frees it with its buffer.
    EXPECT_EQ(ReleaseAttachmentColorAux(context_, a), 1);
    EXPECT_EQ(Image(a)->auxRecord, nullptr);
    DeleteFramebuffer(0);
    gl::glDeleteTextures(1, &name);
}

// Depth and stencil attachments of one texture share the texture's
// hierarchical-depth record and separate buffers, by the storage format: a
// 24-bit depth gets hierarchical depth only, packed 24/8 depth-stencil a
// separate stencil buffer too, 32-bit float depth with stencil separate
// stencil and depth buffers. The attachments let go of them; the texture
// frees them.
TEST_F(AuxSurfaceRecordTest, DepthAttachmentsShareTheTexturesDepthAuxiliarySurfaces) {
    const struct {
        GLenum internalFormat, format, type, attachment;
        bool stencil, depth;
    } cases[] = {
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_ATTACHMENT, false,
         false},
        {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH_ATTACHMENT, true,
         false},
        {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
         GL_DEPTH_ATTACHMENT, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.internalFormat);
        framebuffers_.clear();
        const GLuint name = Texture(c.internalFormat, c.format, c.type);
        FramebufferAttachment* first = AttachTexture(name, c.attachment);
        FramebufferAttachment* second = AttachTexture(name, c.attachment);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        TextureObject* texture = first->imageRef->texture;
        DepthAuxSurfaces* shared = texture->depthAux;
        ASSERT_NE(shared, nullptr);
        HierDepthRecord* hiz = shared->hizRecord;
        ASSERT_NE(hiz, nullptr);
        EXPECT_NE(hiz->buffer, nullptr);
        EXPECT_EQ(shared->separateStencil != nullptr, c.stencil);
        EXPECT_EQ(shared->separateDepth != nullptr, c.depth);
        // The texture, and the level's image both attachments share.
        EXPECT_EQ(Image(first), Image(second));
        EXPECT_EQ(shared->references, 2);
        for (const FramebufferAttachment* a : {first, second}) {
            EXPECT_EQ(Image(a)->depthAux, shared);
            EXPECT_EQ(Image(a)->hizRecord, hiz);
            EXPECT_EQ(Image(a)->separateStencil, shared->separateStencil);
            EXPECT_EQ(Image(a)->separateDepth, shared->separateDepth);
        }
        DeleteFramebuffer(0);
        DeleteFramebuffer(1);
        ASSERT_EQ(texture->depthAux, shared);
        EXPECT_EQ(shared->hizRecord, hiz);
        gl::glDeleteTextures(1, &name);  // frees them (leak-checked)
    }
}

// The depth-buffer command of a depth attachment: the storage's level-0
// size in dword 3 (width - 1 in bits 4-17, height - 1 in bits 18-31) and
// the attached level in its bits 0-3; a renderbuffer's level is 0.
TEST_F(AuxSurfaceRecordTest, TheDepthCommandNamesTheAttachedLevelOfTheStorage) {
    const GLuint name = Texture(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    const struct {
        FramebufferAttachment* attachment;
        uint32_t level;
    } cases[] = {
        {AttachTexture(name, GL_DEPTH_ATTACHMENT, 0), 0},
        {AttachTexture(name, GL_DEPTH_ATTACHMENT, 1), 1},
        {AttachRenderbuffer(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_NE(c.attachment, nullptr);
        ASSERT_NE(Image(c.attachment), nullptr);
        const uint32_t dw3 = Image(c.attachment)->depthBufferCommand[3];
        EXPECT_EQ(dw3 & 0xF, c.level);
        EXPECT_EQ((dw3 >> 4) & 0x3FFF, 63u);
        EXPECT_EQ((dw3 >> 18) & 0x3FFF, 31u);
    }
    for (size_t i = 0; i < 3; ++i) DeleteFramebuffer(i);
    gl::glDeleteTextures(1, &name);
}

// An image of a depth format's level above 0 holds no hierarchical-depth
// record on a device that limits hierarchical depth to level 0; the record
// is the texture's all the same. No device of these families has the limit,
// so every level of a depth texture holds the texture's record.
TEST_F(AuxSurfaceRecordTest, HierarchicalDepthOfLevelsAboveZeroFollowsTheDevicesLimit) {
    HardwareFeatureRecord limited{};
    limited.levelZeroHierDepth = 1;
    const HardwareFeatureRecord unlimited{};
    const struct {
        int32_t token;
        uint32_t level;
        bool limitedHolds;
    } rules[] = {
        {kFormatIdDepth16, 0, true},          {kFormatIdDepth16, 1, false},
        {kFormatIdDepth24Stencil8, 2, false}, {kFormatIdDepth32FStencil8, 1, false},
        {kFormatIdDepth32F, 0, true},         {kFormatIdDepth16 - 1, 1, true},
        {kFormatIdDepth32FStencil8 + 1, 3, true},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(std::to_string(r.token) + " level " + std::to_string(r.level));
        EXPECT_EQ(HierDepthOnAttachedLevel(limited, r.token, r.level), r.limitedHolds);
        EXPECT_TRUE(HierDepthOnAttachedLevel(unlimited, r.token, r.level));
    }
    const GLuint name = Texture(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    FramebufferAttachment* level1 = AttachTexture(name, GL_DEPTH_ATTACHMENT, 1);
    ASSERT_NE(level1, nullptr);
    ASSERT_NE(level1->imageRef->texture->depthAux, nullptr);
    EXPECT_NE(Image(level1)->hizRecord, nullptr);
    EXPECT_EQ(Image(level1)->hizRecord, level1->imageRef->texture->depthAux->hizRecord);
    DeleteFramebuffer(0);
    gl::glDeleteTextures(1, &name);
}

// "ZIV_disableHiZforTextures" keeps hierarchical depth from textures only.
TEST_F(AuxSurfaceRecordTest, TextureHierarchicalDepthCanBeSwitchedOffAlone) {
    SetIntSetting(Setting::ZIV_disableHiZforTextures, 1);
    const GLuint name = Texture(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    FramebufferAttachment* texture = AttachTexture(name, GL_DEPTH_ATTACHMENT);
    FramebufferAttachment* renderbuffer =
        AttachRenderbuffer(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
    SetIntSetting(Setting::ZIV_disableHiZforTextures, 0);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(renderbuffer, nullptr);
    ASSERT_NE(texture->imageRef->texture->depthAux, nullptr);
    EXPECT_EQ(texture->imageRef->texture->depthAux->hizRecord, nullptr);
    EXPECT_EQ(Image(texture)->hizRecord, nullptr);
    EXPECT_NE(Image(renderbuffer)->hizRecord, nullptr);
    DeleteFramebuffer(0);
    DeleteFramebuffer(1);
    gl::glDeleteTextures(1, &name);
}

// User renderbuffers get the auxiliary surfaces of their kind with their
// storage: colour a record of their own (its buffer at once when
// multisampled), depth hierarchical depth (32-bit float depth with stencil
// also separate stencil and depth buffers), stencil-only storage none.
TEST_F(AuxSurfaceRecordTest, RenderbufferStorageComesWithItsAuxiliarySurfaces) {
    // Colour: a fast-clear record needs X- or Y-tiled single-sampled
    // storage; multisampled storage always gets a record and, when tiled,
    // its buffer.
    const struct {
        GLenum format, attachment;
        GLsizei samples;
        bool color, hiz;
    } cases[] = {
        {GL_RGBA8, GL_COLOR_ATTACHMENT0, 0, true, false},
        {GL_RGBA8, GL_COLOR_ATTACHMENT0, 4, true, false},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, 0, false, true},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT, 4, false, true},
        {GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " x" << c.samples);
        framebuffers_.clear();
        FramebufferAttachment* a = AttachRenderbuffer(c.format, c.attachment, c.samples);
        ASSERT_NE(a, nullptr);
        const RenderImageRecord* image = Image(a);
        ASSERT_NE(image, nullptr);
        const OsBuffer* storage = a->surface->GetOsBuffer();
        ASSERT_NE(storage, nullptr);
        const uint32_t tiling = SurfaceLayout::GetTilingMode(storage->layout);
        const bool tiled = tiling == 0 || tiling == 1;
        const bool multisampled = c.samples > 1;
        EXPECT_EQ(image->auxRecord != nullptr, c.color && (tiled || multisampled));
        if (image->auxRecord != nullptr) {
            EXPECT_EQ(image->auxRecord->owner, nullptr);
            EXPECT_EQ(image->auxRecord->mode & 3,
                      multisampled ? kAuxModeMultisample : kAuxModeFastClear);
            EXPECT_EQ(image->auxRecord->buffer != nullptr, multisampled && tiled);
        }
        EXPECT_EQ(image->hizRecord != nullptr, c.hiz);
        EXPECT_EQ(image->separateStencil, nullptr);
        EXPECT_EQ(image->separateDepth, nullptr);
        DeleteFramebuffer(0);  // the renderbuffer frees them (leak-checked)
    }
}

}  // namespace

// Level 0 defined again at a larger size while the texture is attached and
// fast-cleared: the next clear renders into the new storage through a
// record made for it, whose buffer is the control surface of the new size,
// and the texture and the attachment's image hold that same record. On
// family 9 the control surface of 1024 x 512 elements of 32 bits (4,096
// bytes a row) is 4,096 / 64 bytes wide and 512 / 16 rows high for X-tiled
// storage, 4,096 / 32 wide and 512 / 32 high for Y-tiled storage, laid out
// in Y tiles of 128 bytes by 32 rows. The record of the old storage goes
// with its last holder (leak-checked).
TEST_F(AuxSurfaceRecordTest, ARecordFollowsTheTexturesStorageIntoANewSize) {
    const GLuint name = Texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    FramebufferAttachment* a = AttachTexture(name, GL_COLOR_ATTACHMENT0);
    ASSERT_NE(a, nullptr);
    TextureObject* texture = a->imageRef->texture;
    DrawToColorAttachment0();
    gl::glViewport(0, 0, 64, 32);
    gl::glClearColor(1, 0, 1, 1);
    gl::glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NE(texture->auxSurface, nullptr);
    ASSERT_NE(texture->auxSurface->buffer, nullptr);

    gl::glBindTexture(GL_TEXTURE_2D, name);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl::glViewport(0, 0, 1024, 512);
    gl::glClearColor(0, 1, 0, 1);
    gl::glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    FramebufferAttachment* grown = ContextDrawFramebuffer(context_)->attachments[SlotForBuffer(
        GL_COLOR_ATTACHMENT0)];
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->width, 1024);
    EXPECT_EQ(grown->height, 512);
    ColorAuxSurface* record = Image(grown)->auxRecord;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(texture->auxSurface, record);
    EXPECT_EQ(record->owner, texture);
    ASSERT_NE(record->buffer, nullptr);
    const OsBuffer* storage = RenderSurfaceBuffer(grown->surface);
    ASSERT_NE(storage, nullptr);
    const uint32_t tiling = SurfaceLayout::GetTilingMode(storage->layout);
    ASSERT_TRUE(tiling == SurfaceLayout::kTilingModeX || tiling == SurfaceLayout::kTilingModeY);
    const bool y = tiling == SurfaceLayout::kTilingModeY;
    const uint32_t width = y ? 4096 / 32 : 4096 / 64, height = y ? 512 / 32 : 512 / 16;
    EXPECT_EQ(SurfaceLayout::GetWidth(record->buffer->layout), width);
    EXPECT_EQ(SurfaceLayout::GetHeight(record->buffer->layout), height);
    EXPECT_GE(OsBuffer::GetSize(record->buffer),
              uint64_t{(width + 127) / 128 * 128} * ((height + 31) / 32 * 32));
    EXPECT_EQ(record->clearColor, 0x5);  // green and alpha
    DeleteFramebuffer(0);
    gl::glDeleteTextures(1, &name);
}

// A texture whose level 0 was cleared through its attachment (the colour
// record fast-cleared, the separate stencil written) and is then given new
// storage, by glTexImage2D at a new size or by glTexStorage2D, or a new
// image of the same size, with new texels uploaded while it stays attached: glGetTexImage returns the
// uploaded texels, not the clear of the old storage, and no resolve renders
// into the new storage through the old one's states (the simulated GPU
// stops such a batch).
TEST_F(AuxSurfaceRecordTest, NewStorageReadsItsUploadNotTheOldClear) {
    enum Redefine { kNewSize, kSameSize, kStorage };
    const struct {
        const char* name;
        GLenum internalFormat, format, type, attachment;
        Redefine redefine;
    } cases[] = {
        {"RGBA8 new size", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0, kNewSize},
        {"RGBA8 same size", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0, kSameSize},
        {"RGBA8 storage", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0, kStorage},
        {"D24S8 new size", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
         GL_DEPTH_STENCIL_ATTACHMENT, kNewSize},
        {"D24S8 same size", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
         GL_DEPTH_STENCIL_ATTACHMENT, kSameSize},
        {"D24S8 storage", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
         GL_DEPTH_STENCIL_ATTACHMENT, kStorage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool depth = c.attachment != GL_COLOR_ATTACHMENT0;
        const GLuint name = Texture(c.internalFormat, c.format, c.type);
        GLuint framebuffer = 0;
        gl::glGenFramebuffers(1, &framebuffer);
        gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl::glFramebufferTexture2D(GL_FRAMEBUFFER, c.attachment, GL_TEXTURE_2D, name, 0);
        if (depth) {
            gl::glDrawBuffer(GL_NONE);
            gl::glReadBuffer(GL_NONE);
        } else {
            gl::glDrawBuffer(GL_COLOR_ATTACHMENT0);
        }
        ASSERT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        gl::glViewport(0, 0, 64, 32);
        gl::glClearColor(1, 0, 1, 1);
        gl::glClearDepth(0.5);
        gl::glClearStencil(0x5A);
        gl::glClear(depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
        gl::glFinish();
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));

        // New texels: RGBA8 words, or 24/8 words whose depth and stencil
        // both differ from the clear.
        const GLsizei width = c.redefine == kNewSize ? 32 : 64, height = 32;
        std::vector<uint32_t> texels(size_t(width) * height);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = depth ? (uint32_t(0x100 + 0x731 * i) & 0xFFFFFF) << 8 | uint32_t(i * 7 % 251)
                              : 0xFF000000u | uint32_t(i * 0x010305u + 0x123456u);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        if (c.redefine != kStorage) {
            gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            gl::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), width, height,
                             0, c.format, c.type, texels.data());
        } else {
            gl::glTexStorage2D(GL_TEXTURE_2D, 1, c.internalFormat, width, height);
            gl::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, c.format, c.type,
                                texels.data());
        }
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        std::vector<uint32_t> got(texels.size(), 0xDEADBEEFu);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, c.format, c.type, got.data());
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (size_t i = 0; i < texels.size(); ++i)
            if (got[i] != texels[i] && ++wrong <= 3)
                ADD_FAILURE() << "texel " << i % width << ", " << i / width << ": " << std::hex
                              << got[i] << " want " << texels[i];
        EXPECT_EQ(wrong, 0) << "glGetTexImage";

        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::glDeleteFramebuffers(1, &framebuffer);
        gl::glDeleteTextures(1, &name);
    }
}

// An attached depth-stencil texture defined again at another size: the
// images of its levels 0 and 1 (one per level, shared by the level's
// attachments) each let go, when their framebuffer is next checked, of the
// depth auxiliary surfaces of the old storage and render with those of the
// new one (made at the new base size, 256 x 128), which the texture holds
// too. The old surfaces stay with the image not yet checked and go with it
// (leak-checked).
TEST_F(AuxSurfaceRecordTest, DepthAuxiliarySurfacesFollowTheTexturesStorageIntoANewSize) {
    const GLuint name = Texture(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    FramebufferAttachment* level1 = AttachTexture(name, GL_DEPTH_ATTACHMENT, 1);
    FramebufferAttachment* level0 = AttachTexture(name, GL_DEPTH_ATTACHMENT, 0);
    ASSERT_NE(level0, nullptr);
    ASSERT_NE(level1, nullptr);
    ASSERT_NE(Image(level0), Image(level1));
    TextureObject* texture = level0->imageRef->texture;
    DepthAuxSurfaces* old = texture->depthAux;
    ASSERT_NE(old, nullptr);
    ASSERT_NE(old->separateStencil, nullptr);
    EXPECT_EQ(SurfaceLayout::GetWidth(old->separateStencil->layout), 64u);
    EXPECT_EQ(old->references, 3);
    EXPECT_EQ(Image(level0)->depthAux, old);
    EXPECT_EQ(Image(level1)->depthAux, old);

    gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, 256, 128, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
    gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, 128, 64, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
    const auto check = [&](size_t index) {
        gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[index]);
        EXPECT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        return ContextDrawFramebuffer(context_)->attachments[SlotForBuffer(GL_DEPTH_ATTACHMENT)];
    };
    level0 = check(1);
    ASSERT_NE(level0, nullptr);
    DepthAuxSurfaces* grown = texture->depthAux;
    ASSERT_NE(grown, nullptr);
    ASSERT_NE(grown, old);
    EXPECT_EQ(grown->storageGeneration, texture->imageGeneration);
    EXPECT_EQ(Image(level0)->depthAux, grown);
    ASSERT_NE(grown->separateStencil, nullptr);
    EXPECT_EQ(SurfaceLayout::GetWidth(grown->separateStencil->layout), 256u);
    EXPECT_EQ(SurfaceLayout::GetHeight(grown->separateStencil->layout), 128u);
    EXPECT_EQ(Image(level0)->separateStencil, grown->separateStencil);
    ASSERT_NE(grown->hizRecord, nullptr);
    EXPECT_EQ(Image(level0)->hizRecord, grown->hizRecord);
    EXPECT_EQ(grown->references, 2);
    // The level not yet checked still holds the old surfaces.
    EXPECT_EQ(Image(level1)->depthAux, old);
    EXPECT_EQ(old->references, 1);

    level1 = check(0);
    ASSERT_NE(level1, nullptr);
    EXPECT_EQ(Image(level1)->depthAux, grown);
    EXPECT_EQ(Image(level1)->separateStencil, grown->separateStencil);
    EXPECT_EQ(Image(level1)->hizRecord, grown->hizRecord);
    EXPECT_EQ(grown->references, 3);
    DeleteFramebuffer(0);
    DeleteFramebuffer(1);
    gl::glDeleteTextures(1, &name);
}

namespace {

class StencilStorageTest : public HwTest {
  protected:
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        HwTest::TearDown();
    }
};

// The storage of a stencil renderbuffer, and of the stencil view of a
// packed depth-stencil one, has the stencil-style layout the stencil-buffer
// command reads (the command names no tiling): Y tiling on families 9 and
// 10, the stencil tiling mode on 11 and 12, with rows twice as wide as the
// pixels, also with four samples. The CPU and the GPU read what the
// stencil clears wrote through the buffer's copy: 0x11 everywhere but the
// scissored clear's 7 x 4 rectangle at (5, 3), which holds 0xA7.
TEST_F(StencilStorageTest, StencilRenderbuffersHaveTheStencilStyleLayout) {
    FOR_EACH_FAMILY({
        HoldDrawable();
        for (const GLenum format : {GLenum{GL_STENCIL_INDEX8}, GLenum{GL_DEPTH24_STENCIL8}}) {
            SCOPED_TRACE(format);
            for (const GLsizei samples : {0, 4}) {
                SCOPED_TRACE(samples);
                GLuint names[2] = {};
                gl::glGenFramebuffers(1, &names[0]);
                gl::glBindFramebuffer(GL_FRAMEBUFFER, names[0]);
                gl::glGenRenderbuffers(1, &names[1]);
                gl::glBindRenderbuffer(GL_RENDERBUFFER, names[1]);
                gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, 64, 32);
                gl::glFramebufferRenderbuffer(
                    GL_FRAMEBUFFER,
                    format == GL_STENCIL_INDEX8 ? GL_STENCIL_ATTACHMENT
                                                : GL_DEPTH_STENCIL_ATTACHMENT,
                    GL_RENDERBUFFER, names[1]);
                ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
                FramebufferAttachment* stencil =
                    ContextDrawFramebuffer(context_)->attachments[kStencilSlot];
                ASSERT_NE(stencil, nullptr);
                const OsBuffer* buffer = stencil->surface->GetOsBuffer();
                ASSERT_NE(buffer, nullptr);
                EXPECT_EQ(SurfaceLayout::GetTilingMode(buffer->layout),
                          family.core < 11 ? SurfaceLayout::kTilingModeY
                                           : SurfaceLayout::kTilingModeStencil);
                const uint32_t columns = samples > 1 ? 2 * 64 : 64;
                EXPECT_GE(buffer->pitch, 2 * columns);
                if (samples == 0) {
                    gl::glDrawBuffer(GL_NONE);
                    gl::glReadBuffer(GL_NONE);
                    ASSERT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER),
                              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    gl::glClearStencil(0x11);
                    gl::glClear(GL_STENCIL_BUFFER_BIT);
                    gl::glScissor(5, 3, 7, 4);
                    gl::glEnable(GL_SCISSOR_TEST);
                    gl::glClearStencil(0xA7);
                    gl::glClear(GL_STENCIL_BUFFER_BIT);
                    gl::glDisable(GL_SCISSOR_TEST);
                    for (const bool gpu : {false, true}) {
                        SCOPED_TRACE(gpu ? "gpu read" : "cpu read");
                        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, !gpu);
                        std::vector<uint8_t> got(64 * 32, 0xEE);
                        gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
                        gl::glReadPixels(0, 0, 64, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                                         got.data());
                        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
                        int wrong = 0;
                        for (int y = 0; y < 32; ++y) {
                            for (int x = 0; x < 64; ++x) {
                                const bool inside = x >= 5 && x < 12 && y >= 3 && y < 7;
                                const int want = inside ? 0xA7 : 0x11;
                                if (got[size_t(y) * 64 + x] != want && ++wrong <= 4) {
                                    ADD_FAILURE() << "pixel " << x << ", " << y << ": "
                                                  << int(got[size_t(y) * 64 + x]);
                                }
                            }
                        }
                        EXPECT_EQ(wrong, 0);
                    }
                    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
                    gl::glFinish();
                }
            }
        }
    });
}

}  // namespace
