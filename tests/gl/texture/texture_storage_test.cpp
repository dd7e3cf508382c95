// Texture storage on a simulated GPU: the layout a new storage takes, the
// levels that move between system memory and the storage when level 0 is
// redefined or a higher level is written, the out-of-memory retry and the
// storage a draw-time check gives a texture.
#include "gl/texture/texture_storage.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/object_namespace.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/pixel/pixel_state_entry_points.h"
#include "gl/state/texture_level_queries.h"
#include "gl/texture/codecs/etc_decoder.h"
#include "gl/texture/compressed_image_entry_points.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage_entry_points.h"
#include "gl/texture/texture_sub_image_entry_points.h"
#include "hw/render_target_states.h"
#include "os/hardware_info.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"
#include "tests/gl/core/framebuffer_fixture.h"

namespace {

constexpr uint32_t kTilingLinear = 3;
constexpr uint32_t kTilingY = 1;

class TextureStorageTest : public FramebufferContextTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FramebufferContextTest::SetUp());
        setting_ = GetIntSetting(Setting::ZIV_enableNotLockableTextures);
    }
    void TearDown() override {
        SetIntSetting(Setting::ZIV_enableNotLockableTextures, setting_);
        FramebufferContextTest::TearDown();
    }
    TextureObject* Bind(GLenum target) {
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(target, name);
        return static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, name));
    }
    static std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 29 + seed);
        return data;
    }
    static void Define(GLint level, GLsizei w, GLsizei h, const std::vector<uint8_t>& data) {
        gl::glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         data.data());
    }
    static std::vector<uint8_t> Read(GLint level, size_t bytes) {
        std::vector<uint8_t> back(bytes, 0);
        gl::glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        return back;
    }
    GLenum Error() { return gl::glGetError(); }
    // The upload path lines of "ZIV_gpuPixelOpsDebug" printed in between.
    void StartUploadTrace() {
        traceSetting_ = GetIntSetting(Setting::ZIV_gpuPixelOpsDebug);
        SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 1);
        testing::internal::CaptureStdout();
    }
    std::string EndUploadTrace() {
        std::string lines = testing::internal::GetCapturedStdout();
        SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, traceSetting_);
        return lines;
    }
    static uint32_t Tiling(const TextureObject* texture) {
        const TextureSurface* s = GetTextureStorage(texture);
        return s != nullptr && s->buffer != nullptr
                   ? SurfaceLayout::GetTilingMode(s->buffer->layout)
                   : 99;
    }

    int32_t setting_ = 0;
    int32_t traceSetting_ = 0;
};

// Desktop 2D RGBA8 without a border or skips starts linear while the
// setting allows it, and the upload's mapping has the GPU lay it out again;
// a 1-texel base, the setting 0, a skip and an ES context take the final
// layout at once. Either way the texels read back.
TEST_F(TextureStorageTest, NewStorageStartsLinearOnlyForPlainDesktop2D) {
    struct Case {
        const char* what;
        int32_t setting;
        GLsizei size;
        GLint skipRows;
        uint8_t es;
        uint8_t current;
        uint32_t tiling;
    };
    const Case cases[] = {
        {"plain", 1, 8, 0, 0, 1, kTilingY},
        {"1x1", 1, 1, 0, 0, 1, kTilingY},
        {"setting 0", 0, 8, 0, 0, 1, kTilingY},
        {"skip rows", 1, 8, 1, 0, 1, kTilingY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIntSetting(Setting::ZIV_enableNotLockableTextures, c.setting);
        TextureObject* texture = Bind(GL_TEXTURE_2D);
        ASSERT_NE(texture, nullptr);
        gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, c.skipRows);
        const size_t rowBytes = 4u * static_cast<size_t>(c.size);
        const auto data = Pattern(rowBytes * (c.size + c.skipRows), 3);
        Define(0, c.size, c.size, data);
        gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_NE(GetTextureStorage(texture), nullptr);
        EXPECT_EQ(texture->storageLayoutCurrent, c.current);
        EXPECT_EQ(Tiling(texture), c.tiling);
        EXPECT_EQ(texture->faces[0].gpuLevels & 1u, 1u);
        EXPECT_EQ(texture->faces[0].systemLevels & 1u, 0u);
        const std::vector<uint8_t> expected(data.begin() + rowBytes * c.skipRows, data.end());
        EXPECT_EQ(Read(0, expected.size()), expected);
    }
    // An ES context takes the final layout for the same texture.
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 1);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    Define(0, 8, 8, Pattern(256, 1));
    EXPECT_EQ(ChooseFinalLayout(context_, texture, GetTextureImage(texture, 0, 0)), 0);
    context_->request.es = 1;
    EXPECT_EQ(ChooseFinalLayout(context_, texture, GetTextureImage(texture, 0, 0)), 1);
    context_->request.es = 0;
}

// Linear storage made current: the GPU copies every defined level into the
// final layout, the levels read back as they were written, and the system
// pitch follows each level's width. An upload maps the storage and so lays
// it out first. Compressed storage, which the GPU copy does not take, stays
// linear and keeps its blocks.
// A framebuffer attaching a texture whose linear storage is laid out
// again renders into the new storage: its attachment's render-target state
// is built again for the tiled storage, and the draw relocates the new
// buffer.
TEST_F(TextureStorageTest, AttachmentsFollowTheStorageIntoItsNewLayout) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 1);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    ASSERT_NE(texture, nullptr);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(texture->storageLayoutCurrent, 0);
    // Two framebuffers attach the texture; the second is not bound when
    // the storage is laid out again, and renders into the new storage once
    // it is.
    GLuint framebuffers[2] = {};
    gl::glGenFramebuffers(2, framebuffers);
    FramebufferAttachment* attachments[2] = {};
    for (int i : {1, 0}) {
        gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   texture->name, 0);
        ASSERT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        ASSERT_TRUE(FramebufferUsable(ValidateFramebufferForUse(context_, GL_FRAMEBUFFER, false)));
        Framebuffer* bound = ContextDrawFramebuffer(context_);
        ASSERT_NE(bound, nullptr);
        attachments[i] = bound->attachments[0];
        ASSERT_NE(attachments[i], nullptr);
        ASSERT_NE(attachments[i]->surface->GetImage(), nullptr);
    }
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // Dword 0 bit 14: the render target is tiled.
    auto stateTiled = [&](int i) {
        uint32_t dw0 = 0;
        std::memcpy(&dw0, attachments[i]->surface->GetImage()->renderTargetStates[0], 4);
        return (dw0 >> 14) & 1u;
    };
    for (int i : {0, 1}) {
        EXPECT_EQ(stateTiled(i), 0u) << i;
        EXPECT_EQ(RenderSurfaceBuffer(attachments[i]->surface), GetTextureStorage(texture)->buffer);
    }

    const uint32_t generation = texture->imageGeneration;
    ASSERT_TRUE(MakeStorageCurrent(context_, texture, 0));
    ASSERT_EQ(texture->imageGeneration, generation + 1);
    ASSERT_EQ(Tiling(texture), kTilingY);
    EXPECT_EQ(stateTiled(0), 1u);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
    ASSERT_TRUE(FramebufferUsable(ValidateFramebufferForUse(context_, GL_FRAMEBUFFER, false)));
    EXPECT_EQ(stateTiled(1), 1u);
    for (int i : {0, 1}) {
        EXPECT_EQ(RenderSurfaceBuffer(attachments[i]->surface), GetTextureStorage(texture)->buffer);
    }
    gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::glDeleteFramebuffers(2, framebuffers);
}

// Compressed blocks reach the storage by a GPU copy from a staging
// surface (mode 2 allows no CPU stage) exactly as the CPU copies them (mode
// 1): whole images, a sub-image at a block offset, level 1, the layers of
// a 2D array and the faces of a cube map, for 8- and 16-byte blocks.
TEST_F(TextureStorageTest, StagedCompressedBlocksMatchTheCpuCopy) {
    const int32_t mode = GetIntSetting(Setting::ZIV_texUpdateMode);
    const struct {
        GLenum format;
        size_t blockBytes;
    } formats[] = {{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8},
                   {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16},
                   {GL_COMPRESSED_RG_RGTC2, 16}};
    constexpr GLsizei kW = 16, kH = 8, kLayers = 3;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        const size_t layerBytes = f.blockBytes * (kW / 4) * (kH / 4);
        const std::vector<uint8_t> image = Pattern(layerBytes * kLayers, 3);
        const std::vector<uint8_t> patch = Pattern(f.blockBytes * 2, 101);
        std::vector<std::vector<uint8_t>> cubeFaces;
        for (uint8_t face = 0; face < 6; ++face) {
            cubeFaces.push_back(Pattern(2 * layerBytes, static_cast<uint8_t>(40 + 9 * face)));
        }
        std::vector<uint8_t> byMode[2];
        for (int pass = 0; pass < 2; ++pass) {
            SetIntSetting(Setting::ZIV_texUpdateMode, pass == 0 ? 1 : 2);
            // 2D: the image, then two blocks at block (1, 1).
            Bind(GL_TEXTURE_2D);
            gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, f.format, kW, kH, 0,
                                       static_cast<GLsizei>(layerBytes), image.data());
            gl::glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 8, 4, f.format,
                                          static_cast<GLsizei>(patch.size()), patch.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            // Level 1 (8 x 4: two blocks) written whole.
            gl::glCompressedTexImage2D(GL_TEXTURE_2D, 1, f.format, kW / 2, kH / 2, 0,
                                       static_cast<GLsizei>(patch.size()), patch.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            std::vector<uint8_t> back(layerBytes + patch.size(), 0xEE);
            gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
            gl::glGetCompressedTexImage(GL_TEXTURE_2D, 1, back.data() + layerBytes);
            // A 2D array of three layers, the last one written again.
            TextureObject* array = Bind(GL_TEXTURE_2D_ARRAY);
            ASSERT_NE(array, nullptr);
            gl::glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, f.format, kW, kH, kLayers, 0,
                                       static_cast<GLsizei>(image.size()), image.data());
            gl::glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 2, 8, 4, 1, f.format,
                                          static_cast<GLsizei>(patch.size()), patch.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_NE(GetTextureStorage(array), nullptr);
            std::vector<uint8_t> layers(image.size(), 0xEE);
            gl::glGetCompressedTexImage(GL_TEXTURE_2D_ARRAY, 0, layers.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            // The six faces of a cube map, each its own blocks.
            Bind(GL_TEXTURE_CUBE_MAP);
            for (GLenum face = 0; face < 6; ++face) {
                gl::glCompressedTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, f.format, kW,
                                           kW, 0, static_cast<GLsizei>(2 * layerBytes),
                                           cubeFaces[face].data());
            }
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            for (GLenum face = 0; face < 6; ++face) {
                std::vector<uint8_t> one(2 * layerBytes, 0xEE);
                gl::glGetCompressedTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, one.data());
                byMode[pass].insert(byMode[pass].end(), one.begin(), one.end());
            }
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            byMode[pass].insert(byMode[pass].begin(), layers.begin(), layers.end());
            byMode[pass].insert(byMode[pass].begin(), back.begin(), back.end());
        }
        // What the blocks must be: the image with the patch's two blocks at
        // block row 1, columns 1 and 2 (2D), and at block row 0, columns 0
        // and 1 of layer 2 (array).
        std::vector<uint8_t> want(image.begin(), image.begin() + long(layerBytes));
        const size_t row = f.blockBytes * (kW / 4);
        std::memcpy(&want[row + f.blockBytes], patch.data(), patch.size());
        want.insert(want.end(), patch.begin(), patch.end());
        std::vector<uint8_t> layered = image;
        std::memcpy(&layered[2 * layerBytes], patch.data(), patch.size());
        want.insert(want.end(), layered.begin(), layered.end());
        for (const std::vector<uint8_t>& face : cubeFaces) {
            want.insert(want.end(), face.begin(), face.end());
        }
        auto firstDifference = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
            size_t i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
            return i;
        };
        EXPECT_EQ(firstDifference(byMode[0], want), want.size()) << "CPU copy";
        EXPECT_EQ(firstDifference(byMode[1], want), want.size()) << "GPU copy";
    }
    SetIntSetting(Setting::ZIV_texUpdateMode, mode);
}

// Uncompressed client data converted into a staging surface and copied
// on the GPU (the chooser's path off, mode 2: no CPU stage) gives the
// texels of the CPU conversion (mode 1): same and swizzled layouts, float
// sources, depth, a sub-rectangle at an offset with a longer row length, the
// layers of 1D and 2D arrays and the six faces of a cube map. Skips and a
// 1-texel texture stay off the staged path: without a CPU stage their
// sub-image writes nothing and records no error.
TEST_F(TextureStorageTest, StagedUploadsMatchTheCpuConversion) {
    const int32_t mode = GetIntSetting(Setting::ZIV_texUpdateMode);
    const bool chooserOff = GetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForTexImage);
    constexpr GLsizei kW = 16, kH = 8, kLayers = 3;
    const std::vector<uint8_t> bytes = Pattern(4u * kW * kW * 6, 7);
    std::vector<float> floats(4u * kW * kH * kLayers);
    for (size_t i = 0; i < floats.size(); ++i) {
        floats[i] = static_cast<float>((i * 37) % 101) / 100.0f - (i % 7 == 0 ? 0.25f : 0.0f);
    }
    struct Case {
        const char* what;
        GLenum target;
        GLenum internal;
        GLenum format;
        GLenum type;
        bool staged = true;  // whether the GPU stage alone writes the texels
        // A sub-image after the definition (none when w is 0): offset,
        // size, row length and skips.
        GLint x = 0, y = 0, z = 0;
        GLsizei w = 0, h = 0, d = 1;
        GLint rowLength = 0, skipPixels = 0, skipRows = 0;
        GLsizei size = 0;                   // the definition's width and height when not 0
        GLenum subFormat = 0, subType = 0;  // the sub-image's client pair when not the same
    };
    const Case cases[] = {
        {"RGBA8 from RGBA bytes", GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {"RGBA8 from BGRA bytes", GL_TEXTURE_2D, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
        {"RGBA8 from floats", GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_FLOAT},
        {"RGBA32F from floats", GL_TEXTURE_2D, GL_RGBA32F, GL_RGBA, GL_FLOAT},
        {"RGBA16F from RGB floats", GL_TEXTURE_2D, GL_RGBA16F, GL_RGB, GL_FLOAT},
        {"DEPTH24 from floats", GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT},
        // Depth alone into a depth-stencil level keeps its stencil.
        {"depth into DEPTH24_STENCIL8", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
         GL_UNSIGNED_INT_24_8, true, 2, 3, 0, 9, 4, 1, 0, 0, 0, 0, GL_DEPTH_COMPONENT, GL_FLOAT},
        {"sub-rectangle, row length", GL_TEXTURE_2D, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, 3,
         2, 0, 5, 4, 1, 9},
        {"2D array layers 1-2", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_RGBA, GL_FLOAT, true, 2, 1, 1, 6,
         5, 2, 7},
        {"1D array layers 1-2", GL_TEXTURE_1D_ARRAY, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, 4,
         1, 0, 8, 2},
        {"cube faces", GL_TEXTURE_CUBE_MAP, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
        {"skips", GL_TEXTURE_2D, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, 1, 1, 0, 4, 3, 1, 8, 2,
         1},
        {"1x1", GL_TEXTURE_2D, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, 0, 0, 0, 1, 1, 1, 0, 0,
         0, 1},
    };
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForTexImage, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
        const GLsizei w = c.size != 0 ? c.size : kW;
        const GLsizei h = c.size != 0                       ? c.size
                          : c.target == GL_TEXTURE_1D_ARRAY ? kLayers
                          : cube                            ? kW
                                                            : kH;
        const size_t layers = c.target == GL_TEXTURE_2D_ARRAY ? kLayers : cube ? 6 : 1;
        const bool depth = c.format == GL_DEPTH_COMPONENT || c.format == GL_DEPTH_STENCIL;
        const bool floatStorage = c.internal != GL_RGBA8;
        const size_t texel = depth ? 4 : floatStorage ? 16 : 4;
        const GLenum readFormat = depth ? c.format : GL_RGBA;
        const GLenum readType = c.format == GL_DEPTH_STENCIL ? GL_UNSIGNED_INT_24_8
                                : floatStorage               ? GL_FLOAT
                                                             : GL_UNSIGNED_BYTE;
        const GLenum subFormat = c.subFormat != 0 ? c.subFormat : c.format;
        const GLenum subType = c.subType != 0 ? c.subType : c.type;
        const size_t layerBytes = texel * size_t(w) * size_t(h);
        const auto clientOf = [&](GLenum type, size_t at) {
            return type == GL_FLOAT ? static_cast<const void*>(floats.data() + at)
                                    : static_cast<const void*>(bytes.data() + 4 * at);
        };
        const auto client = [&](size_t at) { return clientOf(c.type, at); };
        const auto readBack = [&] {
            std::vector<uint8_t> back(layerBytes * layers, 0xEE);
            for (size_t face = 0; face < (cube ? 6u : 1u); ++face) {
                gl::glGetTexImage(cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : c.target,
                                  0, readFormat, readType, back.data() + face * layerBytes);
            }
            return back;
        };
        std::vector<uint8_t> byMode[2], defined;
        std::string trace;
        for (int pass = 0; pass < 2; ++pass) {
            // With a sub-image the definition is the CPU's in both passes.
            const int32_t tested = pass == 0 ? kTexUpdateSoftwareOnly : kTexUpdateNoSoftware;
            SetIntSetting(Setting::ZIV_texUpdateMode, c.w != 0 ? kTexUpdateSoftwareOnly : tested);
            Bind(c.target);
            if (pass == 1 && c.w == 0) StartUploadTrace();
            if (c.target == GL_TEXTURE_2D_ARRAY) {
                gl::glTexImage3D(c.target, 0, c.internal, w, h, kLayers, 0, c.format, c.type,
                                 client(0));
            } else if (cube) {
                for (GLenum face = 0; face < 6; ++face) {
                    gl::glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, c.internal, w, h, 0,
                                     c.format, c.type, client(size_t(w) * size_t(h) * face));
                }
            } else {
                gl::glTexImage2D(c.target, 0, c.internal, w, h, 0, c.format, c.type, client(0));
            }
            if (pass == 1 && c.w == 0) trace = EndUploadTrace();
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            if (c.w != 0) {
                defined = readBack();
                SetIntSetting(Setting::ZIV_texUpdateMode, tested);
                if (pass == 1) StartUploadTrace();
                gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, c.rowLength);
                gl::glPixelStorei(GL_UNPACK_SKIP_PIXELS, c.skipPixels);
                gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, c.skipRows);
                if (c.target == GL_TEXTURE_2D_ARRAY) {
                    gl::glTexSubImage3D(c.target, 0, c.x, c.y, c.z, c.w, c.h, c.d, subFormat,
                                        subType, clientOf(subType, 13));
                } else {
                    gl::glTexSubImage2D(c.target, 0, c.x, c.y, c.w, c.h, subFormat, subType,
                                        clientOf(subType, 13));
                }
                if (pass == 1) trace = EndUploadTrace();
                gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                gl::glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
                gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            }
            byMode[pass] = readBack();
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        }
        // The staged stage traces each upload it takes, and only those.
        EXPECT_EQ(trace.find("--Old HWPath fail"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("--Old HWPath success") != std::string::npos, c.staged) << trace;
        if (c.staged) {
            EXPECT_EQ(byMode[1], byMode[0]) << "the GPU stage differs from the CPU conversion";
        } else {
            EXPECT_EQ(byMode[1], defined) << "the sub-image was written";
            EXPECT_NE(byMode[0], defined);
        }
        if (c.format == GL_DEPTH_STENCIL) {
            // The stencil bits (the low byte of each word) are the definition's.
            int changed = 0;
            for (size_t i = 0; i < defined.size(); i += 4) changed += byMode[1][i] != defined[i];
            EXPECT_EQ(changed, 0);
        }
        if (c.format == GL_RGBA && c.type == GL_UNSIGNED_BYTE) {
            // The same layout: the client bytes themselves.
            EXPECT_TRUE(std::equal(byMode[0].begin(), byMode[0].end(), bytes.begin()));
        }
    }
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForTexImage, chooserOff);
    SetIntSetting(Setting::ZIV_texUpdateMode, mode);
}

TEST_F(TextureStorageTest, LinearStorageIsLaidOutAgainOnTheGpu) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 1);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    ASSERT_NE(texture, nullptr);
    const GLsizei w = 16, h = 8;
    // Null data defines the levels without mapping the storage.
    for (int level = 0; level < 3; ++level) {
        gl::glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w >> level, h >> level, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
    }
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TextureSurface* linear = GetTextureStorage(texture);
    ASSERT_NE(linear, nullptr);
    ASSERT_EQ(texture->storageLayoutCurrent, 0);
    ASSERT_EQ(Tiling(texture), kTilingLinear);
    // The texels written straight into the linear storage, row by row.
    std::vector<std::vector<uint8_t>> levels;
    {
        ContextResourceAccess access(context_);
        auto* base = static_cast<uint8_t*>(linear->Map(&access, kMapWrite));
        ASSERT_NE(base, nullptr);
        for (int level = 0; level < 3; ++level) {
            const size_t row = 4u * size_t(w >> level);
            levels.push_back(Pattern(row * size_t(h >> level), uint8_t(11 * level + 5)));
            const ImageStorageDescriptor& at = GetTextureImage(texture, 0, level)->gpuImage;
            for (int y = 0; y < (h >> level); ++y) {
                std::memcpy(base + at.address + uint64_t(y) * at.rowPitch,
                            levels.back().data() + y * row, row);
            }
        }
        linear->Unmap();
    }
    const uint32_t generation = texture->imageGeneration;
    ASSERT_TRUE(MakeStorageCurrent(context_, texture, 0));
    EXPECT_NE(GetTextureStorage(texture), linear);
    EXPECT_EQ(texture->storageLayoutCurrent, 1);
    EXPECT_EQ(Tiling(texture), kTilingY);
    EXPECT_EQ(texture->imageGeneration, generation + 1);
    for (int level = 0; level < 3; ++level) {
        EXPECT_EQ(GetTextureImage(texture, 0, level)->systemImage.rowPitch,
                  4u * static_cast<uint32_t>(w >> level))
            << level;
        EXPECT_EQ(Read(level, levels[level].size()), levels[level]) << level;
    }

    // An upload into new linear storage maps it: laid out first, then written.
    TextureObject* uploaded = Bind(GL_TEXTURE_2D);
    ASSERT_NE(uploaded, nullptr);
    Define(0, w, h, levels[0]);
    EXPECT_EQ(uploaded->storageLayoutCurrent, 1);
    EXPECT_EQ(Tiling(uploaded), kTilingY);
    EXPECT_EQ(Read(0, levels[0].size()), levels[0]);

    // DXT1 of 8 x 8: four 8-byte blocks in linear storage.
    TextureObject* compressed = Bind(GL_TEXTURE_2D);
    ASSERT_NE(compressed, nullptr);
    const auto blocks = Pattern(32, 9);
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 8, 0, 32,
                               blocks.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NE(GetTextureStorage(compressed), nullptr);
    EXPECT_EQ(compressed->storageLayoutCurrent, 0);
    EXPECT_EQ(Tiling(compressed), kTilingLinear);
    std::vector<uint8_t> back(32, 0);
    gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
    EXPECT_EQ(back, blocks);
    EXPECT_EQ(Tiling(compressed), kTilingLinear);
}

TEST_F(TextureStorageTest, TranslatedFormatsAndCodesFollowTheTexelSize) {
    const int32_t bits[] = {8, 16, 24, 32, 48, 64, 96, 128, 256};
    const int32_t formats[] = {330, 331, 332, 333, 334, 335, 336, 337, 337};
    for (size_t i = 0; i < std::size(bits); ++i)
        EXPECT_EQ(TranslateSurfaceFormat(0, bits[i]), formats[i]) << bits[i];
    const int32_t codes[][2] = {{1, 121},  {2, 325},  {3, 326},  {4, 63},   {5, 52},   {6, 53},
                                {7, 327},  {8, 328},  {9, 329},  {10, 322}, {11, 323}, {12, 268},
                                {25, 294}, {26, 269}, {39, 295}, {40, 337}};
    for (const auto& c : codes) EXPECT_EQ(TranslateSurfaceFormat(c[0], 32), c[1]) << c[0];
}

// Window and shared buffers are named by their bits per pixel: once the
// texture code's translation is installed, a drawable depth buffer asked of
// the device by 16, 24 or 32 bits is laid out in the plain format of that
// size (formats 331 to 333), so that eight samples of 32 bits stay within
// the 512 bits a multisampled element may have. Any other code, and every
// code above 39, gives format 337 (128 bits), whose eight samples the
// device refuses.
TEST_F(TextureStorageTest, DrawableBuffersTakeThePlainFormatOfTheirBitsPerPixel) {
    InstallSurfaceFormatForCode();
    const struct {
        uint32_t code;
        int32_t format;
        uint32_t bits;
    } codes[] = {{8, 330, 8},   {16, 331, 16},  {24, 332, 24},  {32, 333, 32},  {0, 337, 128},
                 {5, 337, 128}, {30, 337, 128}, {39, 337, 128}, {40, 337, 128}, {64, 337, 128}};
    OsDevice* device = context_->device.device;
    ASSERT_NE(device, nullptr);
    ASSERT_NE(GetHardwareInfo(), nullptr);
    // The bits of all samples of one element: 512 before family 12, 2048 on it.
    const uint32_t elementBitLimit = GetHardwareInfo()->CoreFamily() < 12 ? 512 : 2048;
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SurfaceFormatForCode(c.code), c.format);
        EXPECT_EQ(SurfaceFormatForBufferCode(c.code), c.format);
        if (c.code != 16 && c.code != 32 && c.code < 40) continue;  // no depth format
        for (uint32_t samples : {1u, 4u, 8u}) {
            SCOPED_TRACE(samples);
            OsBuffer* buffer = OsDevice::CreateDrawableBuffer(device, nullptr, kAllocateDepth, 64,
                                                              32, 0, 1, c.code, samples);
            if (samples * c.bits > elementBitLimit) {
                EXPECT_EQ(buffer, nullptr);
                continue;
            }
            ASSERT_NE(buffer, nullptr);
            const SurfaceLayout* layout = buffer->layout;
            EXPECT_EQ(layout->desc.format, static_cast<uint32_t>(c.format));
            EXPECT_EQ(SurfaceLayout::GetBitsPerElement(layout), c.bits);
            EXPECT_EQ(SurfaceLayout::GetSampleCount(layout), samples);
            // Y-tiled rows of 128 bytes by 32; samples interleaved 2 x 2
            // (4) or 4 x 2 (8).
            const uint64_t across = samples == 8 ? 4 : samples == 4 ? 2 : 1;
            const uint64_t down = samples > 1 ? 2 : 1;
            const uint64_t pitch = (64 * across * c.bits / 8 + 127) / 128 * 128;
            const uint64_t rows = (32 * down + 31) / 32 * 32;
            EXPECT_EQ(SurfaceLayout::GetTilingMode(layout), SurfaceLayout::kTilingModeY);
            EXPECT_EQ(buffer->pitch, pitch);
            EXPECT_GE(OsBuffer::GetSize(buffer), pitch * rows);
            EXPECT_LT(OsBuffer::GetSize(buffer), pitch * rows + 4096);
            OsDevice::FreeBuffer(device, nullptr, buffer);
        }
    }
}

// Redefining level 0 at a new size keeps level 1 (moved to system memory)
// and gives level 0 new storage; writing level 3 of storage that holds
// level 0 only grows it and keeps level 0.
TEST_F(TextureStorageTest, LevelsMoveOutOnRedefinitionAndStorageGrows) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const auto base = Pattern(8 * 8 * 4, 5);
    const auto one = Pattern(4 * 4 * 4, 9);
    Define(0, 8, 8, base);
    Define(1, 4, 4, one);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(texture->faces[0].gpuLevels & 3u, 3u);
    const TextureSurface* first = GetTextureStorage(texture);
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->levelCount, 4u);

    const auto wider = Pattern(16 * 16 * 4, 11);
    Define(0, 16, 16, wider);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(texture->faces[0].systemLevels & 2u, 2u);
    EXPECT_EQ(texture->faces[0].gpuLevels & 2u, 0u);
    EXPECT_EQ(texture->faces[0].gpuLevels & 1u, 1u);
    EXPECT_EQ(Read(1, one.size()), one);
    EXPECT_EQ(Read(0, wider.size()), wider);

    // A texture defined level 0 first holds that level alone, then level 3.
    TextureObject* growing = Bind(GL_TEXTURE_2D);
    Define(0, 8, 8, base);
    ASSERT_NE(GetTextureStorage(growing), nullptr);
    EXPECT_EQ(growing->storageLevelsPending, 1);
    EXPECT_EQ(GetTextureStorage(growing)->levelCount, 1u);
    const auto three = Pattern(4, 13);
    Define(3, 1, 1, three);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(growing->storageLevelsPending, 0);
    EXPECT_GE(GetTextureStorage(growing)->levelCount, 4u);
    EXPECT_EQ(growing->faces[0].gpuLevels & 9u, 9u);
    EXPECT_EQ(Read(0, base.size()), base);
    EXPECT_EQ(Read(3, three.size()), three);
}

// Writing level 1 of storage that holds level 0 alone grows it for the
// chain and keeps level 0 of every face, layer and slice, whether the GPU
// copies it (colour) or the CPU does (compressed and depth levels).
TEST_F(TextureStorageTest, GrownStorageKeepsLevelZeroOfEveryFaceAndLayer) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    struct Case {
        const char* what;
        GLenum target;
        GLint internal;
        GLenum format, type;
        size_t bytes;  // per texel (per 4x4 block when compressed)
    };
    const Case cases[] = {
        {"2D RGBA8", GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {"2D array RGBA8", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {"3D RGBA8", GL_TEXTURE_3D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {"cube RGBA8", GL_TEXTURE_CUBE_MAP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {"2D depth", GL_TEXTURE_2D, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4},
        {"2D DXT5", GL_TEXTURE_2D, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16},
        {"2D array DXT1", GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8},
        {"cube DXT1", GL_TEXTURE_CUBE_MAP, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8},
    };
    constexpr GLsizei kSize = 16, kSlices = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureObject* texture = Bind(c.target);
        ASSERT_NE(texture, nullptr);
        const bool compressed = c.format == 0;
        const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
        const bool layered = c.target == GL_TEXTURE_2D_ARRAY || c.target == GL_TEXTURE_3D;
        const int images = cube ? 6 : 1;
        const GLsizei slices = layered ? kSlices : 1;
        const auto bytesOf = [&](GLsizei size) {
            return compressed ? c.bytes * size_t((size + 3) / 4) * size_t((size + 3) / 4)
                              : c.bytes * size_t(size) * size_t(size);
        };
        const size_t image = bytesOf(kSize) * size_t(slices);
        std::vector<uint8_t> defined = Pattern(image * images, 17);
        if (c.type == GL_FLOAT) {
            auto* f = reinterpret_cast<float*>(defined.data());
            for (size_t i = 0; i < defined.size() / 4; ++i) f[i] = float(i % 61) / 64.0f;
        }
        const auto define = [&](GLint level, GLsizei size, const uint8_t* data) {
            const size_t bytes = bytesOf(size) * size_t(slices);
            for (int i = 0; i < images; ++i) {
                const GLenum t = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + i : c.target;
                const uint8_t* at = data + bytes * size_t(i);
                if (compressed && layered) {
                    gl::glCompressedTexImage3D(t, level, c.internal, size, size, slices, 0,
                                               GLsizei(bytes), at);
                } else if (compressed) {
                    gl::glCompressedTexImage2D(t, level, c.internal, size, size, 0, GLsizei(bytes),
                                               at);
                } else if (layered) {
                    gl::glTexImage3D(t, level, c.internal, size, size, slices, 0, c.format, c.type,
                                     at);
                } else {
                    gl::glTexImage2D(t, level, c.internal, size, size, 0, c.format, c.type, at);
                }
            }
        };
        define(0, kSize, defined.data());
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_NE(GetTextureStorage(texture), nullptr);
        EXPECT_EQ(texture->storageLevelsPending, 1);
        ASSERT_EQ(GetTextureStorage(texture)->levelCount, 1u);
        // A 3D texture's level 1 has half the slices; keep every level
        // consistent with level 0.
        const std::vector<uint8_t> upper = Pattern(image * images, 99);
        if (c.target == GL_TEXTURE_3D) {
            gl::glTexImage3D(c.target, 1, c.internal, kSize / 2, kSize / 2, 1, 0, c.format, c.type,
                             upper.data());
        } else {
            define(1, kSize / 2, upper.data());
        }
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(texture->storageLevelsPending, 0);
        ASSERT_GE(GetTextureStorage(texture)->levelCount, 2u);
        std::vector<uint8_t> back(defined.size(), 0xEE);
        for (int i = 0; i < images; ++i) {
            const GLenum t = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + i : c.target;
            uint8_t* at = back.data() + image * size_t(i);
            if (compressed) {
                gl::glGetCompressedTexImage(t, 0, at);
            } else {
                gl::glGetTexImage(t, 0, c.format, c.type, at);
            }
        }
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(back, defined);
    }
}

// Level-0-only storage takes the whole chain when more levels move in:
// CPU mipmaps of a 16 x 16 level reach a 5-level storage at the draw-time
// check with level 0 kept; a texture whose level 1 came first and
// immutable storage never start with one level.
TEST_F(TextureStorageTest, LevelZeroFirstStorageGrowsForTheChain) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const auto base = Pattern(16 * 16 * 4, 21);
    Define(0, 16, 16, base);
    ASSERT_EQ(GetTextureStorage(texture)->levelCount, 1u);
    gl::glGenerateMipmap(GL_TEXTURE_2D);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(texture->storageLevelsPending, 0);
    ASSERT_NE(GetTextureStorage(texture), nullptr);
    EXPECT_EQ(GetTextureStorage(texture)->levelCount, 5u);
    ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0x1Fu));
    EXPECT_EQ(texture->faces[0].gpuLevels & 0x1Fu, 0x1Fu);
    EXPECT_EQ(texture->faces[0].systemLevels & 0x1Fu, 0u);
    EXPECT_EQ(Read(0, base.size()), base);
    // Level 4 (1 x 1): the mean of the whole level, channel by channel.
    const auto last = Read(4, 4);
    for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (int i = 0; i < 16 * 16; ++i) sum += base[static_cast<size_t>(4 * i + c)];
        EXPECT_NEAR(last[static_cast<size_t>(c)], sum / 256.0, 2.0) << c;
    }

    TextureObject* upperFirst = Bind(GL_TEXTURE_2D);
    Define(1, 4, 4, Pattern(4 * 4 * 4, 3));
    Define(0, 8, 8, Pattern(8 * 8 * 4, 4));
    ASSERT_NE(GetTextureStorage(upperFirst), nullptr);
    EXPECT_EQ(upperFirst->storageLevelsPending, 0);
    EXPECT_EQ(GetTextureStorage(upperFirst)->levelCount, 4u);

    TextureObject* immutable = Bind(GL_TEXTURE_2D);
    gl::glTexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 8, 8);
    gl::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE,
                        Pattern(8 * 8 * 4, 6).data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(immutable->storageLevelsPending, 0);
    ASSERT_NE(GetTextureStorage(immutable), nullptr);
    EXPECT_EQ(GetTextureStorage(immutable)->levelCount, 3u);
}

// A refused allocation (out of memory) submits the batch and tries once
// more; two refusals record GL_OUT_OF_MEMORY and the level lives in system
// memory. A texture the draw-time check finds outside the storage moves in.
TEST_F(TextureStorageTest, OutOfMemoryRetriesOnceAndEnsureMovesLevelsIn) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    const size_t creates = simk_request_count(fd_, DRM_IOCTL_I915_GEM_CREATE);
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 1, ENOMEM);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const auto data = Pattern(200 * 36 * 4, 7);
    Define(0, 200, 36, data);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GE(simk_request_count(fd_, DRM_IOCTL_I915_GEM_CREATE), creates + 2);
    EXPECT_NE(GetTextureStorage(texture), nullptr);
    EXPECT_EQ(Read(0, data.size()), data);

    OsDevice* device = context_->device.device;
    const int64_t budget = device->memoryBudget;
    device->memoryBudget = -1;
    TextureObject* refused = Bind(GL_TEXTURE_2D);
    Define(0, 8, 4, data);
    device->memoryBudget = budget;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(GetTextureStorage(refused), nullptr);
    EXPECT_EQ(refused->faces[0].systemLevels & 1u, 1u);
    const std::vector<uint8_t> expected(data.begin(), data.begin() + 8 * 4 * 4);
    EXPECT_EQ(Read(0, expected.size()), expected);

    ASSERT_TRUE(EnsureTextureStorage(context_, refused, 1u));
    ASSERT_NE(GetTextureStorage(refused), nullptr);
    EXPECT_EQ(refused->faces[0].gpuLevels & 1u, 1u);
    EXPECT_EQ(refused->faces[0].systemLevels & 1u, 0u);
    EXPECT_EQ(Read(0, expected.size()), expected);
}

// glTexStorage2D whose storage cannot be allocated records
// GL_OUT_OF_MEMORY and still makes the texture immutable with its levels
// described: a later glTexImage2D is an operation error.
TEST_F(TextureStorageTest, ImmutableTextureStaysImmutableWhenItsStorageFails) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    OsDevice* device = context_->device.device;
    const int64_t budget = device->memoryBudget;
    device->memoryBudget = -1;
    gl::glTexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 8, 8);
    device->memoryBudget = budget;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(GetTextureStorage(texture), nullptr);
    EXPECT_EQ(texture->immutable, 1);
    EXPECT_EQ(texture->immutableLevels, 3);
    ASSERT_NE(GetTextureImage(texture, 0, 2), nullptr);
    EXPECT_EQ(GetTextureImage(texture, 0, 2)->width, 2);
    Define(0, 8, 8, Pattern(8 * 8 * 4, 2));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// The allocation description by kind: two samples are allocated as four
// and never tiled; the CPU layouts are linear; an unknown kind is refused.
// Storage creation refuses memory layout 3 and buffer textures before it
// allocates anything.
TEST_F(TextureStorageTest, AllocationKindsAndRefusedStorage) {
    struct Case {
        int kind;
        int32_t samples;
        bool tiling;
        bool ok;
        uint32_t tilingMode;
        uint32_t sampleCount;
    };
    const Case cases[] = {
        {kSurfaceOrdinary, 1, true, true, kTilingY, 1},
        {kSurfaceOrdinary, 1, false, true, kTilingLinear, 1},
        {kSurfaceOrdinary, 2, true, true, kTilingLinear, 4},
        {kSurfaceCpuLayout, 1, true, true, kTilingLinear, 1},
        {kSurfaceCpuLayoutLarge, 1, true, true, kTilingLinear, 1},
        {4, 1, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.samples);
        auto* surface = new TextureSurface();
        int status = -1;
        const bool ok =
            AllocateSurfaceResource(surface, context_, c.kind, kSurfaceKind2D, kUsageTexture, 16, 8,
                                    1, 1, 1, 1, c.samples, 32, 0, c.tiling, nullptr, &status);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(status, c.ok ? 0 : 2);
        if (ok) {
            EXPECT_EQ(SurfaceLayout::GetTilingMode(surface->buffer->layout), c.tilingMode);
            EXPECT_EQ(SurfaceLayout::GetSampleCount(surface->buffer->layout), c.sampleCount);
            EXPECT_EQ(surface->buffer->layout->desc.format, 333);
            EXPECT_EQ(surface->buffer->layout->desc.cacheUsage, kUsageTexture);
            EXPECT_EQ(surface->levelCount, 1u);
            OsDevice::FreeBuffer(surface->buffer->device, nullptr, surface->buffer);
            surface->buffer = nullptr;
        }
        delete surface;
    }

    TextureObject* texture = Bind(GL_TEXTURE_2D);
    texture->memoryLayout = 3;
    Define(0, 4, 4, Pattern(64, 2));
    // Storage refused with status 2 leaves the level nowhere.
    EXPECT_EQ(GetTextureStorage(texture), nullptr);
    EXPECT_EQ((texture->faces[0].systemLevels | texture->faces[0].gpuLevels) & 1u, 0u);
    Error();
    int status = 0;
    EXPECT_EQ(CreateTextureStorage(context_, texture, nullptr, &status), nullptr);
    EXPECT_EQ(status, 2);
    texture->targetIndex = 8;
    texture->memoryLayout = 0;
    EXPECT_EQ(CreateTextureStorage(context_, texture, nullptr, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(GetTextureStorage(texture), nullptr);
    texture->targetIndex = 1;
}

// A texture whose storage no longer fits the level-0 summary gets new
// storage from the draw-time check; storage that fits stays.
TEST_F(TextureStorageTest, EnsureKeepsFittingStorageAndReplacesTheRest) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const auto data = Pattern(8 * 8 * 4, 4);
    Define(0, 8, 8, data);
    const TextureSurface* first = GetTextureStorage(texture);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(EnsureTextureStorage(context_, texture, 1u));
    EXPECT_EQ(GetTextureStorage(texture), first);
    const uint32_t generation = texture->imageGeneration;
    texture->storageWidth = 4;  // as if level 0 had been redefined
    ASSERT_TRUE(EnsureTextureStorage(context_, texture, 1u));
    EXPECT_NE(texture->imageGeneration, generation);
    EXPECT_EQ(texture->storageWidth, 8);
    ASSERT_NE(GetTextureStorage(texture), nullptr);
    EXPECT_EQ(texture->faces[0].gpuLevels & 1u, 1u);
}

// Storage shared by a global name: the texture's levels are dropped and
// level 0 becomes GPU-held in the opened buffer, which reads back the
// sharing texture's texels; a name that cannot be opened leaves no storage.
TEST_F(TextureStorageTest, SharedStorageOpensTheNamedBuffer) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    TextureObject* source = Bind(GL_TEXTURE_2D);
    const auto data = Pattern(16 * 4 * 4, 6);
    Define(0, 16, 4, data);
    uint32_t name = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(context_->device.device,
                                              GetTextureStorage(source)->buffer, &name));
    TextureSharingRecord record{};
    ASSERT_TRUE(ExportTextureForSharing(context_, source, &record));
    EXPECT_EQ(record.globalName, name);
    EXPECT_EQ(record.buffer, GetTextureStorage(source)->buffer);
    EXPECT_EQ(record.baseInternalFormat, static_cast<uint32_t>(GL_RGBA8));
    EXPECT_EQ(record.baseFormat, static_cast<uint32_t>(GL_RGBA));
    EXPECT_EQ(record.hwFormat, GetTextureImage(source, 0, 0)->format->hwFormat);
    EXPECT_EQ(record.samples, 1);
    EXPECT_EQ(record.aliased, 0);
    EXPECT_EQ(record.busy, 0);
    EXPECT_GE(record.size, 16u * 4 * 4);
    TextureObject* target = Bind(GL_TEXTURE_2D);
    Define(0, 16, 4, Pattern(16 * 4 * 4, 9));
    AttachSharedStorage(context_, target, 0, 0, nullptr, name);
    const TextureSurface* shared = GetTextureStorage(target);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared->buffer, GetTextureStorage(source)->buffer);
    TextureImage* image = GetTextureImage(target, 0, 0);
    EXPECT_EQ(image->currentImage, &image->gpuImage);
    EXPECT_EQ(target->faces[0].gpuLevels, 1u);
    EXPECT_EQ(image->gpuImage.rowPitch, shared->pitch);
    EXPECT_EQ(shared->pitch, GetTextureStorage(source)->pitch);
    ASSERT_TRUE(MapTextureLevel(context_, target, image, 1));
    EXPECT_EQ(std::memcmp(CurrentSliceAddress(image, 0), data.data(), 64), 0);
    UnmapTextureLevel(context_, target, image);

    AttachSharedStorage(context_, target, 0, 0, nullptr, 0x7FFFFFF0u);
    EXPECT_EQ(GetTextureStorage(target), nullptr);
    EXPECT_EQ(target->faces[0].gpuLevels, 1u);
    EXPECT_FALSE(MapTextureLevel(context_, target, image, 1));
    UnmapTextureLevel(context_, target, image);
}

// Storage beyond what the device lays out (16384^2 texels of 16 bytes)
// is refused: the definition reports GL_OUT_OF_MEMORY and leaves the level
// undefined, with nothing written.
// A buffer texture exports its buffer store: the store's buffer and global
// name, and the texels of its range (1 KiB of RGBA8 at offset 256: 256
// texels starting 256 bytes into the store).
TEST_F(TextureStorageTest, BufferTextureExportsItsBufferStore) {
    GLuint buffer = 0;
    gl::glGenBuffers(1, &buffer);
    gl::glBindBuffer(GL_TEXTURE_BUFFER, buffer);
    const auto data = Pattern(4096, 3);
    gl::glBufferData(GL_TEXTURE_BUFFER, 4096, data.data(), GL_STATIC_DRAW);
    TextureObject* texture = Bind(GL_TEXTURE_BUFFER);
    gl::glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA8, buffer, 256, 1024);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TextureSharingRecord record{};
    ASSERT_TRUE(ExportTextureForSharing(context_, texture, &record));
    EXPECT_EQ(record.texelCount, 256u);
    EXPECT_EQ(record.baseInternalFormat, texture->baseInternalFormat);
    // Static data lives in the store's GPU buffer.
    const BufferStore& store = texture->textureBuffer->store;
    ASSERT_NE(store.uploadBuffer, nullptr);
    ASSERT_NE(store.gpuResident, 0);
    ASSERT_NE(record.buffer, nullptr);
    EXPECT_EQ(record.buffer, store.uploadBuffer->resource->buffer);
    uint32_t name = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(context_->device.device, record.buffer, &name));
    EXPECT_EQ(record.globalName, name);
    EXPECT_EQ(record.size, OsBuffer::GetSize(record.buffer));
    EXPECT_EQ(record.bufferOffset, uint64_t{store.uploadBuffer->currentOffset} + 256);
    EXPECT_EQ(record.busy, 0);
    // A buffer texture without a buffer has nothing to export.
    gl::glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, 0);
    EXPECT_FALSE(ExportTextureForSharing(context_, texture, &record));
}

TEST_F(TextureStorageTest, OversizedStorageIsRefused) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 16384, 16384, 0, GL_RGBA, GL_FLOAT, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(GetTextureStorage(texture), nullptr);
    EXPECT_EQ((texture->faces[0].systemLevels | texture->faces[0].gpuLevels) & 1u, 0u);
}

// A cube of integer faces stored as a 2D array (the cube sampling setting
// 0) takes a face's sub-image at that face's layer of face 0.
TEST_F(TextureStorageTest, CubeStoredAsArrayTakesSubImagesAtTheFaceLayer) {
    const int32_t saved = GetIntSetting(Setting::ZIV_glslIntCubeTexSample);
    SetIntSetting(Setting::ZIV_glslIntCubeTexSample, 0);
    TextureObject* texture = Bind(GL_TEXTURE_CUBE_MAP);
    std::vector<std::vector<uint8_t>> faces;
    for (GLenum f = 0; f < 6; ++f) {
        faces.push_back(Pattern(4 * 4 * 4, static_cast<uint8_t>(40 * f)));
        gl::glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8UI, 4, 4, 0,
                         GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, faces.back().data());
    }
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(texture->aliasTargetIndex, 4);
    const std::vector<uint8_t> region = Pattern(2 * 2 * 4, 200);
    gl::glTexSubImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, 1, 2, 2, 2, GL_RGBA_INTEGER,
                        GL_UNSIGNED_BYTE, region.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t>& face = faces[3];
    for (int y = 0; y < 2; ++y) std::memcpy(&face[((2 + y) * 4 + 1) * 4], &region[y * 8], 8);
    for (GLenum f = 0; f < 6; ++f) {
        std::vector<uint8_t> back(64, 0);
        gl::glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
                          back.data());
        EXPECT_EQ(back, faces[f]) << f;
    }
    SetIntSetting(Setting::ZIV_glslIntCubeTexSample, saved);
}

// Paletted images (with the extension on) define levels 0 to -level,
// each texel its palette entry as stored; the image size must be the
// palette and every given level's indices.
TEST_F(TextureStorageTest, PalettedImagesDefineEveryGivenLevel) {
    context_->extensionEnables[191] = 1;
    Bind(GL_TEXTURE_2D);
    // PALETTE8_R5_G6_B5 8 x 2, levels 0-3: 512 palette bytes, then 16, 4,
    // 2 and 1 indices; level 3 starts 534 bytes in.
    std::vector<uint8_t> image(535);
    auto entry = [](int k) { return static_cast<uint16_t>(k * 0x0101 ^ 0x1234); };
    for (int k = 0; k < 256; ++k) {
        image[2 * k] = static_cast<uint8_t>(entry(k));
        image[2 * k + 1] = static_cast<uint8_t>(entry(k) >> 8);
    }
    for (size_t i = 512; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, -3, GL_PALETTE8_R5_G6_B5_OES, 8, 2, 0, 535,
                               image.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const int sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    size_t offset = 512;
    for (int level = 0; level < 4; ++level) {
        const int n = sizes[level][0] * sizes[level][1];
        std::vector<uint16_t> back(static_cast<size_t>(n), 0), expected;
        for (int t = 0; t < n; ++t) expected.push_back(entry(image[offset + t]));
        gl::glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, back.data());
        EXPECT_EQ(back, expected) << level;
        offset += static_cast<size_t>(n);
    }
    EXPECT_EQ(offset, 535u);

    // PALETTE4_RGBA8: index byte 0x1F gives entries 1 then 15.
    std::vector<uint8_t> four(64 + 8 + 2, 0);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c) four[4 * k + c] = static_cast<uint8_t>(16 * k + c);
    four[64] = 0x1F;
    four[72] = 0xF1;
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE4_RGBA8_OES, 4, 4, 0, 74, four.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> level0(64, 0xFF), level1(16, 0xFF);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
    gl::glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    EXPECT_EQ(std::vector<uint8_t>(level0.begin(), level0.begin() + 8),
              (std::vector<uint8_t>{16, 17, 18, 19, 240, 241, 242, 243}));
    EXPECT_EQ(std::vector<uint8_t>(level1.begin(), level1.begin() + 8),
              (std::vector<uint8_t>{240, 241, 242, 243, 16, 17, 18, 19}));

    const struct {
        const char* what;
        GLenum target;
        GLint level;
        GLsizei size;
        GLenum error;
    } refused[] = {
        {"level 1", GL_TEXTURE_2D, 1, 74, GL_INVALID_VALUE},
        {"level past the levels", GL_TEXTURE_2D, -context_->limits.maxTextureLevels, 74,
         GL_INVALID_VALUE},
        {"a cube face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, -1, 74, GL_INVALID_ENUM},
        {"size one short", GL_TEXTURE_2D, -1, 73, GL_INVALID_VALUE},
        {"size of level 0 alone", GL_TEXTURE_2D, -1, 72, GL_INVALID_VALUE},
    };
    for (const auto& r : refused) {
        gl::glCompressedTexImage2D(r.target, r.level, GL_PALETTE4_RGBA8_OES, 4, 4, 0, r.size,
                                   four.data());
        EXPECT_EQ(Error(), r.error) << r.what;
    }
    // An ES context defines paletted levels through the compressed entry
    // only: glTexImage2D with a paletted internal format is an operation
    // error (whatever the format and type) and leaves level 0 as it was.
    context_->request.es = 1;
    for (const GLenum format : {GLenum{GL_RGBA}, GLenum{GL_PALETTE4_RGBA8_OES}}) {
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGBA8_OES, 4, 4, 0, format, GL_UNSIGNED_BYTE,
                         four.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << format;
    }
    context_->request.es = 0;
    std::vector<uint8_t> kept(64, 0xFF);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, kept.data());
    EXPECT_EQ(kept, level0);
    context_->extensionEnables[191] = 0;
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE4_RGBA8_OES, 4, 4, 0, 74, four.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM)) << "extension off";
}

// ETC1 on a device whose surface table cannot sample it is decoded: a 6 x 6
// image of one hand-worked block pattern (individual mode, base colours
// 8, 4, 2 in four bits, table 0, every index 0: each texel the base plus 2)
// is stored as RGB8, or as DXT1 with "ZIV_forceETC1asDXT1" 1.
TEST_F(TextureStorageTest, Etc1IsDecodedWhereTheDeviceCannotSampleIt) {
    context_->extensionEnables[193] = 1;
    const int32_t saved = GetIntSetting(Setting::ZIV_forceETC1asDXT1);
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 4; ++b) blocks.insert(blocks.end(), {0x88, 0x44, 0x22, 0, 0, 0, 0, 0});
    const uint8_t texel[3] = {0x88 + 2, 0x44 + 2, 0x22 + 2};
    SetIntSetting(Setting::ZIV_forceETC1asDXT1, 0);
    const GLuint etc = Bind(GL_TEXTURE_2D)->name;
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 6, 6, 0, 32, blocks.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    GLint internal = 0;
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_RGB8);
    // The level equals the one glTexImage2D defines from the hand-decoded
    // texels (the same storage format and read-back).
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> back(6 * 6 * 3, 0), plain(6 * 6 * 3, 1);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    {
        std::vector<uint8_t> decoded;
        for (int t = 0; t < 36; ++t) decoded.insert(decoded.end(), texel, texel + 3);
        Bind(GL_TEXTURE_2D);
        gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 6, 6, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         decoded.data());
        gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, plain.data());
        gl::glBindTexture(GL_TEXTURE_2D, etc);
    }
    EXPECT_EQ(back, plain);
    for (size_t t = 0; t < back.size(); t += 3) {
        EXPECT_EQ(back[t], texel[0]) << t / 3;
        EXPECT_EQ(back[t + 1], texel[1]) << t / 3;
    }
    // ETC1 takes no partial update, not even of a whole block at the origin;
    // a region past the level is a value error first.
    gl::glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_ETC1_RGB8_OES, 8, blocks.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "whole block";
    gl::glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 2, 2, GL_ETC1_RGB8_OES, 8, blocks.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "partial block";
    gl::glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 2, 0, 4, 4, GL_ETC1_RGB8_OES, 8, blocks.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "misaligned";
    gl::glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 4, 4, GL_ETC1_RGB8_OES, 8, blocks.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << "past the level";
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 6, 6, 0, 31, blocks.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << "size not the blocks'";

    SetIntSetting(Setting::ZIV_forceETC1asDXT1, 1);
    Bind(GL_TEXTURE_2D);
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 8, 8, 0, 32, blocks.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    SetIntSetting(Setting::ZIV_forceETC1asDXT1, saved);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    context_->extensionEnables[193] = 0;
}

}  // namespace
