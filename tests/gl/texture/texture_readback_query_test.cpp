// Texture read-back entry points: the robust bounds, the pack buffer rules,
// pending rendering, and compressed levels copied block for block.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/pixel_state_entry_points.h"
#include "gl/texture/compressed_image_entry_points.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_object.h"
#include "tests/gl/texture/texture_context_fixture.h"

namespace {

class TextureReadbackTest : public TextureContextTest {
  protected:
    void TearDown() override {
        SetIntSetting(Setting::ZIV_glslIntCubeTexSample, 1);
        TextureContextTest::TearDown();
    }
    TextureObject* Bind(GLenum target) {
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(target, name);
        return static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, name));
    }
    static std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + seed);
        return data;
    }
};

constexpr uint8_t kCanary = 0xEE;
constexpr GLenum kTextureExternal = 0x8D65;

TEST_F(TextureReadbackTest, RobustFormBoundsTheClientSpan) {
    Bind(GL_TEXTURE_2D);
    const std::vector<uint8_t> data = Pattern(3 * 2 * 4, 9);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    std::vector<uint8_t> back(64, kCanary);
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, -1, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 23, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(back, std::vector<uint8_t>(64, kCanary));
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 24, back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[24], kCanary);
    // One skipped row of 3 RGBA pixels (12 bytes) and a row length of 4
    // (16 bytes per row): 16 + 16 + 12 bytes from the pointer.
    gl::glPixelStorei(GL_PACK_SKIP_ROWS, 1);
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 4);
    back.assign(64, kCanary);
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 43, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(back, std::vector<uint8_t>(64, kCanary));
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 44, back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 12, back.begin() + 16));
    EXPECT_TRUE(std::equal(data.begin() + 12, data.end(), back.begin() + 32));
    EXPECT_EQ(back[15], kCanary);
    EXPECT_EQ(back[44], kCanary);
    gl::glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The largest level is accepted (undefined: nothing written), one more
    // is not.
    back.assign(64, kCanary);
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 14, GL_RGBA, GL_UNSIGNED_BYTE, 0, back.data());
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 15, GL_RGBA, GL_UNSIGNED_BYTE, 64, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(back, std::vector<uint8_t>(64, kCanary));
}

TEST_F(TextureReadbackTest, CubeFaceStoredAsLayerNeedsRoomForOneFace) {
    SetIntSetting(Setting::ZIV_glslIntCubeTexSample, 0);
    TextureObject* cube = Bind(GL_TEXTURE_CUBE_MAP);
    for (GLenum face = 0; face < 6; ++face) {
        const std::vector<uint8_t> data = Pattern(2 * 2 * 4, static_cast<uint8_t>(face * 40));
        gl::glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8UI, 2, 2, 0,
                         GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, data.data());
    }
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    ASSERT_EQ(cube->aliasTargetIndex, 4);
    std::vector<uint8_t> back(16, kCanary);
    gl::glGetnTexImageARB(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 16,
                          back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(back, Pattern(16, 200));
}

TEST_F(TextureReadbackTest, PackBufferOffsetsAndListExecution) {
    Bind(GL_TEXTURE_2D);
    const float texel[4] = {0.25f, -1.5f, 3.0f, 1.0f};
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, texel);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    GLuint buffer = 0;
    gl::glGenBuffers(1, &buffer);
    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    const std::vector<uint8_t> zeros(20);
    gl::glBufferData(GL_PIXEL_PACK_BUFFER, 20, zeros.data(), GL_STATIC_READ);
    auto at = [](uintptr_t offset) { return reinterpret_cast<void*>(offset); };
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, at(2));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    // Past the end, and an offset near 2^64 that must not wrap.
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, at(8));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, at(~uintptr_t{0} - 3));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    // The robust form's bufSize bounds client memory only.
    gl::glGetnTexImageARB(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, 0, at(4));
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    float back[5] = {};
    gl::glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, sizeof(back), back);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_EQ(std::memcmp(back + 1, texel, sizeof(texel)), 0);
    // A mapped buffer is not written.
    ASSERT_NE(gl::glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY), nullptr);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, at(0));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    // While a list executes, the pointer is a client address.
    float client[4] = {};
    context_->dlistHooks.nestingDepth = 1;
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, client);
    context_->dlistHooks.nestingDepth = 0;
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(std::memcmp(client, texel, sizeof(texel)), 0);
    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl::glDeleteBuffers(1, &buffer);
}

TEST_F(TextureReadbackTest, PendingRenderingFinishesBeforeTheRead) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    AttachmentImageRef refs[2] = {};
    FramebufferAttachment attachments[2];
    for (int i = 0; i < 2; ++i) {
        FramebufferAttachment::Init(&attachments[i]);
        refs[i].texture = texture;
        attachments[i].imageRef = &refs[i];
        FramebufferAttachment::LinkForRendering(&attachments[i]);
    }
    ASSERT_EQ(texture->renderingFlag, 1);
    uint8_t back[4] = {};
    // Even a call that fails on its format finishes the rendering first.
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, 0x1234, back);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(texture->renderingList, nullptr);
    EXPECT_EQ(texture->renderingFlag, 0);
    EXPECT_EQ(attachments[0].linkedForRendering, 0);
    EXPECT_EQ(attachments[1].linkedForRendering, 0);
}

// A 2D level of 8 x 8 texels in 8-byte blocks (2 x 2 blocks of 4 x 4), its
// bytes numbered 0-31 in storage order.
TextureObject* DefineCompressedLevel(GLContext* context, TextureObject* texture) {
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, nullptr);
    TextureImage* image = GetTextureImage(texture, 0, 0);
    if (image == nullptr || image->format == nullptr || image->format->compressedFormat == 0) {
        return nullptr;
    }
    if (image->currentImage == nullptr &&
        AllocateTextureLevelStorage(context, texture, 0, 0) == 0) {
        return nullptr;
    }
    uint8_t* bytes = CurrentSliceAddress(image, 0);
    if (bytes == nullptr) return nullptr;
    const uint32_t pitch = image->currentImage->rowPitch;
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 16; ++i) bytes[row * pitch + i] = static_cast<uint8_t>(row * 16 + i);
    }
    return texture;
}

TEST_F(TextureReadbackTest, CompressedReadBackChecks) {
    Bind(GL_TEXTURE_2D);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    std::vector<uint8_t> back(64, kCanary);
    struct Case {
        GLenum target;
        GLint level;
        GLsizei bufSize;
        GLenum error;
        const char* what;
    };
    const Case cases[] = {
        {GL_TEXTURE_2D, 0, 64, GL_INVALID_OPERATION, "uncompressed level"},
        {GL_TEXTURE_2D, 1, 64, GL_INVALID_OPERATION, "undefined level has no compressed format"},
        {kTextureExternal, 0, 64, GL_INVALID_ENUM, "external target"},
        {GL_PROXY_TEXTURE_2D, 0, 64, GL_INVALID_ENUM, "proxy target"},
        {GL_TEXTURE_2D, 15, 64, GL_INVALID_VALUE, "level past the last"},
        {GL_TEXTURE_2D, -1, 64, GL_INVALID_VALUE, "negative level"},
        {GL_TEXTURE_2D, 0, -1, GL_INVALID_VALUE, "negative bufSize"},
    };
    for (const Case& c : cases) {
        gl::glGetnCompressedTexImageARB(c.target, c.level, c.bufSize, back.data());
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    // Skips that are not whole blocks fail before the target is looked at.
    gl::glPixelStorei(GL_PACK_COMPRESSED_BLOCK_WIDTH, 4);
    gl::glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
    gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glGetCompressedTexImage(0x1234, 0, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glPixelStorei(GL_PACK_SKIP_PIXELS, 4);
    gl::glGetCompressedTexImage(0x1234, 0, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    gl::glPixelStorei(GL_PACK_COMPRESSED_BLOCK_HEIGHT, 4);
    gl::glPixelStorei(GL_PACK_SKIP_ROWS, 5);
    gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glPixelStorei(GL_PACK_COMPRESSED_BLOCK_DEPTH, 2);
    gl::glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl::glPixelStorei(GL_PACK_SKIP_IMAGES, 3);
    gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(back, std::vector<uint8_t>(64, kCanary));
}

TEST_F(TextureReadbackTest, CompressedBlocksCopyAsStored) {
    TextureObject* texture = DefineCompressedLevel(context_.get(), Bind(GL_TEXTURE_2D));
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    std::vector<uint8_t> back(96, kCanary);
    std::vector<uint8_t> expected(96, kCanary);
    for (int i = 0; i < 32; ++i) expected[i] = static_cast<uint8_t>(i);
    gl::glGetnCompressedTexImageARB(GL_TEXTURE_2D, 0, 31, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(back, std::vector<uint8_t>(96, kCanary));
    gl::glGetnCompressedTexImageARB(GL_TEXTURE_2D, 0, 32, back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(back, expected);

    // Under the pack block state (4 x 4 blocks of 8 bytes) a row length of
    // 12 texels is 3 blocks (24 bytes a row); skipping 4 pixels and 4 rows
    // starts at 8 + 24 bytes; rows land at 32 and 56, 16 bytes each.
    gl::glPixelStorei(GL_PACK_COMPRESSED_BLOCK_WIDTH, 4);
    gl::glPixelStorei(GL_PACK_COMPRESSED_BLOCK_HEIGHT, 4);
    gl::glPixelStorei(GL_PACK_COMPRESSED_BLOCK_SIZE, 8);
    gl::glPixelStorei(GL_PACK_ROW_LENGTH, 12);
    gl::glPixelStorei(GL_PACK_SKIP_PIXELS, 4);
    gl::glPixelStorei(GL_PACK_SKIP_ROWS, 4);
    back.assign(96, kCanary);
    expected.assign(96, kCanary);
    for (int i = 0; i < 16; ++i) {
        expected[32 + i] = static_cast<uint8_t>(i);
        expected[56 + i] = static_cast<uint8_t>(16 + i);
    }
    gl::glGetnCompressedTexImageARB(GL_TEXTURE_2D, 0, 71, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(back, std::vector<uint8_t>(96, kCanary));
    gl::glGetnCompressedTexImageARB(GL_TEXTURE_2D, 0, 72, back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(back, expected);

    // Into a pack buffer: the same span from the offset, no alignment.
    GLuint buffer = 0;
    gl::glGenBuffers(1, &buffer);
    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    gl::glBufferData(GL_PIXEL_PACK_BUFFER, 73, nullptr, GL_STATIC_READ);
    gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, reinterpret_cast<void*>(uintptr_t{2}));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, reinterpret_cast<void*>(uintptr_t{1}));
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    std::vector<uint8_t> stored(72);
    gl::glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 1, 72, stored.data());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(stored[32 + i], i);
        EXPECT_EQ(stored[56 + i], 16 + i);
    }
    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl::glDeleteBuffers(1, &buffer);
}

}  // namespace

// A level taller than one batch of the conversion read back through two
// steps (decode, then float to bytes): each step sees only the rows its
// input holds. Rows of blocks alternate pure red and pure green 565 blocks
// (both colours equal, every index 0).
TEST_F(TextureReadbackTest, CompressedLevelTallerThanABatchDecodesEveryRow) {
    Bind(GL_TEXTURE_2D);
    constexpr int kSide = 512;
    constexpr int kBlocks = kSide / 4;
    std::vector<uint8_t> blocks(size_t{kBlocks} * kBlocks * 8, 0);
    for (int by = 0; by < kBlocks; ++by) {
        const uint16_t colour = by % 2 == 0 ? 0xF800 : 0x07E0;
        for (int bx = 0; bx < kBlocks; ++bx) {
            uint8_t* block = &blocks[(size_t(by) * kBlocks + bx) * 8];
            block[0] = block[2] = static_cast<uint8_t>(colour & 0xFF);
            block[1] = block[3] = static_cast<uint8_t>(colour >> 8);
        }
    }
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kSide, kSide, 0,
                               static_cast<GLsizei>(blocks.size()), blocks.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    std::vector<uint8_t> back(size_t{kSide} * kSide * 4, kCanary);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    int wrong = 0;
    for (int y = 0; y < kSide; ++y) {
        const bool red = (y / 4) % 2 == 0;
        const uint8_t expected[4] = {uint8_t(red ? 255 : 0), uint8_t(red ? 0 : 255), 0, 255};
        for (int x = 0; x < kSide; ++x) {
            if (std::memcmp(&back[(size_t(y) * kSide + x) * 4], expected, 4) != 0) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}
