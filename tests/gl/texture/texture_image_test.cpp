// Texture images from definition to read-back: the format rows through the
// memcpy and software uploads in 2D, 3D and arrays, borders, proxies and
// errors, unpack buffers, level residency, completeness and mipmaps.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/core/buffer_entry_points.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/pixel/pixel_state_entry_points.h"
#include "gl/state/enables.h"
#include "gl/state/texture_env.h"
#include "gl/state/texture_parameters.h"
#include "gl/texture/compressed_image_entry_points.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_image_definition.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "tests/gl/texture/texture_context_fixture.h"

namespace {

class TextureImageTest : public TextureContextTest {
  protected:
    void TearDown() override {
        SetIntSetting(Setting::ZIV_texUpdateMode, 0);
        SetIntSetting(Setting::ZIV_glslIntCubeTexSample, 1);
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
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

struct FormatRow {
    GLenum internal, format, type;
    size_t bytes;
    int32_t token;
};
// Rows whose client layout is the storage layout, byte for byte.
constexpr FormatRow kRows[] = {
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 317},
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 318},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 338},
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, 0},
    {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4, 0},
};

TEST_F(TextureImageTest, TexelsComeBackByteExactOnBothUploadPaths) {
    struct Shape {
        GLenum target;
        int32_t width, height, depth;
    };
    const Shape shapes[] = {
        {GL_TEXTURE_2D, 5, 3, 1},       {GL_TEXTURE_3D, 4, 3, 3},
        {GL_TEXTURE_2D_ARRAY, 3, 2, 4}, {GL_TEXTURE_1D_ARRAY, 7, 3, 1},
        {GL_TEXTURE_1D, 9, 1, 1},       {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 4, 4, 1}};
    // "ZIV_texUpdateMode" 1: software only; 0: the memcpy path first.
    for (int mode : {1, 0}) {
        SetIntSetting(Setting::ZIV_texUpdateMode, mode);
        for (const FormatRow& row : kRows) {
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " internal 0x" << std::hex
                                                << row.internal << " target 0x" << shape.target);
                const bool face = shape.target == GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
                TextureObject* texture = Bind(face ? GL_TEXTURE_CUBE_MAP : shape.target);
                ASSERT_NE(texture, nullptr);
                const size_t texels = static_cast<size_t>(shape.width) * shape.height * shape.depth;
                const std::vector<uint8_t> data = Pattern(texels * row.bytes, 11);
                // The chooser's trace line shows the path each mode takes.
                SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 1);
                testing::internal::CaptureStdout();
                if (shape.target == GL_TEXTURE_1D) {
                    gl::glTexImage1D(shape.target, 0, static_cast<GLint>(row.internal), shape.width,
                                     0, row.format, row.type, data.data());
                } else if (shape.target == GL_TEXTURE_2D || shape.target == GL_TEXTURE_1D_ARRAY ||
                           face) {
                    gl::glTexImage2D(shape.target, 0, static_cast<GLint>(row.internal), shape.width,
                                     shape.height, 0, row.format, row.type, data.data());
                } else {
                    gl::glTexImage3D(shape.target, 0, static_cast<GLint>(row.internal), shape.width,
                                     shape.height, shape.depth, 0, row.format, row.type,
                                     data.data());
                }
                const std::string trace = testing::internal::GetCapturedStdout();
                SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 0);
                EXPECT_EQ(trace.find("Memcpy=WhichPxFuncToCall(TexImg") != std::string::npos,
                          mode == 0)
                    << trace;
                ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
                const TextureImage* image = GetTextureImage(texture, face ? 3 : 0, 0);
                ASSERT_NE(image, nullptr);
                if (row.token != 0) {
                    EXPECT_EQ(image->format->formatToken, row.token);
                }
                EXPECT_EQ(image->currentImage, &image->systemImage);
                EXPECT_EQ(texture->faces[face ? 3 : 0].systemLevels, 1u);
                std::vector<uint8_t> back(data.size() + 16, 0xEE);
                gl::glGetTexImage(shape.target, 0, row.format, row.type, back.data());
                ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
                EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);
                // Nothing is written past the image.
                for (size_t i = data.size(); i < back.size(); ++i) ASSERT_EQ(back[i], 0xEE);
            }
        }
    }
}

TEST_F(TextureImageTest, BorderedImagesStoreAndReturnTheirInterior) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const std::vector<uint8_t> data = Pattern(6 * 6 * 4, 3);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    const TextureImage* image = GetTextureImage(texture, 0, 0);
    ASSERT_EQ(image->width, 4);
    ASSERT_EQ(image->height, 4);
    EXPECT_EQ(image->border, 1);
    std::vector<uint8_t> back(data.size(), 0xEE);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const size_t at = (static_cast<size_t>(y) * 6 + x) * 4;
            const bool border = x == 0 || y == 0 || x == 5 || y == 5;
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(back[at + c], border ? 0xEE : data[at + c]) << x << "," << y;
            }
        }
    }
}

// RGB8_SNORM lives in a padded four-byte row: the software upload gives
// every texel alpha 1.0 (code 127), whatever the alpha scale (here 0),
// and leaves the pixel-transfer state as it was. The colour codes come
// back as given (c / 127 and back).
TEST_F(TextureImageTest, PaddedSignedRgbGetsAlphaOne) {
    SetIntSetting(Setting::ZIV_texUpdateMode, 1);
    Bind(GL_TEXTURE_2D);
    const int8_t rgb[] = {0, 127, -127, 1, -1, 64, -64, 100, -100, 5, 6, 7};
    for (const float alphaScale : {1.0f, 0.0f}) {
        SCOPED_TRACE(alphaScale);
        gl::glPixelTransferf(GL_ALPHA_SCALE, alphaScale);
        const PixelTransferState before = context_->pixelStore.transfer;
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8_SNORM, 4, 1, 0, GL_RGB, GL_BYTE, rgb);
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        const PixelTransferState& after = context_->pixelStore.transfer;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
        gl::glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
        int8_t back[4 * 4];
        std::memset(back, 0x55, sizeof back);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_BYTE, back);
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        for (int i = 0; i < 4; ++i) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(back[4 * i + c], rgb[3 * i + c]) << i << "," << c;
            EXPECT_EQ(back[4 * i + 3], 127) << i;
        }
    }
}

// GL's RGB base format drops the client's alpha: RGBA data uploaded into
// the padded signed row, by the default upload stages, reads alpha 1.0.
// Red, green and blue: a byte b is b / 127 (clamped to -1), stored as is;
// an unsigned byte u is u / 255, stored as round(127 u / 255).
TEST_F(TextureImageTest, PaddedSignedRgbDropsTheClientsAlpha) {
    Bind(GL_TEXTURE_2D);
    const uint8_t data[] = {0, 127, 200, 50, 255, 64, 10, 243};
    const struct {
        GLenum type;
        int8_t rgb[2][3];
    } cases[] = {
        {GL_BYTE, {{0, 127, -56}, {-1, 64, 10}}},
        {GL_UNSIGNED_BYTE, {{0, 63, 100}, {127, 32, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8_SNORM, 2, 1, 0, GL_RGBA, c.type, data);
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        int8_t back[2 * 4];
        std::memset(back, 0x55, sizeof back);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_BYTE, back);
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        for (int i = 0; i < 2; ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(back[4 * i + k], c.rgb[i][k]) << i << "," << k;
            EXPECT_EQ(back[4 * i + 3], 127) << i;
        }
    }
    // The 16-bit row: shorts are copied, alpha becomes 32767.
    const int16_t shorts[] = {-32767, 5, 32767, -300, 7, -7, 0, 1234};
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16_SNORM, 2, 1, 0, GL_RGBA, GL_SHORT, shorts);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    int16_t back16[2 * 4];
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_SHORT, back16);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(back16[4 * i + k], shorts[4 * i + k]) << i << "," << k;
        EXPECT_EQ(back16[4 * i + 3], 32767) << i;
    }
}

// "ZIV_texUpdateMode" 2 leaves out the software stage: an upload that
// needs a conversion no other stage makes (floats into RGBA8 of a 3D
// texture, the GPU pixel paths off) defines the level and drops the data
// without an error; mode 0 converts the same call on the CPU.
TEST_F(TextureImageTest, ModeTwoDropsWhatOnlySoftwareCouldUpload) {
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, true);
    const float texels[2 * 2 * 2 * 4] = {0.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.25f, 0.75f};
    const uint8_t converted[8] = {0, 255, 128, 255, 255, 0, 64, 191};
    for (const int mode : {2, 0}) {
        SCOPED_TRACE(mode);
        SetIntSetting(Setting::ZIV_texUpdateMode, mode);
        TextureObject* texture = Bind(GL_TEXTURE_3D);
        gl::glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_FLOAT, texels);
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
        const TextureImage* image = GetTextureImage(texture, 0, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 2);
        uint8_t back[2 * 2 * 2 * 4];
        std::memset(back, 0xEE, sizeof back);
        gl::glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
        EXPECT_EQ(std::memcmp(back, converted, sizeof converted) == 0, mode == 0);
    }
}

TEST_F(TextureImageTest, APackBufferMustHoldTheBorderedImage) {
    Bind(GL_TEXTURE_2D);
    const std::vector<uint8_t> data = Pattern(6 * 6 * 4, 3);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    GLuint buffer = 0;
    gl::glGenBuffers(1, &buffer);
    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    // Room for the 4 x 4 interior only: the read would run past the end.
    gl::glBufferData(GL_PIXEL_PACK_BUFFER, 4 * 4 * 4, nullptr, GL_STATIC_READ);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glBufferData(GL_PIXEL_PACK_BUFFER, 6 * 6 * 4, nullptr, GL_STATIC_READ);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    std::vector<uint8_t> back(6 * 6 * 4);
    gl::glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(back.size()),
                           back.data());
    EXPECT_EQ(std::memcmp(back.data() + (6 + 1) * 4, data.data() + (6 + 1) * 4, 16), 0);
    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl::glDeleteBuffers(1, &buffer);
}

TEST_F(TextureImageTest, DefinitionErrorsAndProxies) {
    Bind(GL_TEXTURE_2D);
    const uint8_t texel[4] = {};
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, -1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glTexImage2D(GL_TEXTURE_2D, 15, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glTexImage2D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, 0x1234, texel);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    gl::glTexImage1D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    Bind(GL_TEXTURE_CUBE_MAP);
    gl::glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 2, 1, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    // A size whose level-0 implication exceeds the limit.
    const int32_t limit = context_->limits.maxTextureSize;
    gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, limit, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glTexImage2D(GL_TEXTURE_2D, 14, GL_RGBA8, limit, limit, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    // A level whose 16-byte texels overflow the 32-bit slice stride is
    // refused without memory and left undefined.
    if (limit >= 16384) {
        TextureObject* big = Bind(GL_TEXTURE_2D);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 16384, 16384, 0, GL_RGBA, GL_FLOAT, nullptr);
        EXPECT_EQ(Error(), GLenum{GL_OUT_OF_MEMORY});
        const TextureImage* refused = GetTextureImage(big, 0, 0);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->width, 0);
        EXPECT_EQ(refused->internalFormat, 1u);
        EXPECT_EQ(refused->currentImage, nullptr);
    }
    // Proxies record no error and read back width 0.
    gl::glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, limit + 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    TextureObject* proxy = BoundTexture(context_.get(), 0, 13);
    ASSERT_NE(proxy, nullptr);
    const TextureImage* image = GetTextureImage(proxy, 0, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 0);
    gl::glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(GetTextureImage(proxy, 0, 0)->width, 8);
    EXPECT_EQ(GetTextureImage(proxy, 0, 0)->currentImage, nullptr);  // proxies hold no texels
}

TEST_F(TextureImageTest, GetTexImageChecksAndUndefinedLevels) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    uint8_t back[16];
    std::memset(back, 0xEE, sizeof(back));
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(back[0], 0xEE);
    gl::glGetTexImage(GL_TEXTURE_2D, 15, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glGetTexImage(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, 0x1234, back);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    (void)texture;
}

TEST_F(TextureImageTest, UnpackAndPackBuffersGiveTheData) {
    Bind(GL_TEXTURE_2D);
    const std::vector<uint8_t> data = Pattern(4 * 4 * 4, 5);
    GLuint buffers[2] = {};
    gl::glGenBuffers(2, buffers);
    gl::glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[0]);
    gl::glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(),
                     GL_STATIC_DRAW);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    // A null pointer reads from offset 0.
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    // Offsets that leave no room, or misaligned for the type.
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     reinterpret_cast<const void*>(uintptr_t{4}));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT,
                     reinterpret_cast<const void*>(uintptr_t{2}));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 1 << 20);
    gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, 1 << 20);
    gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl::glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl::glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[1]);
    gl::glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(data.size() + 4), nullptr,
                     GL_STATIC_READ);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      reinterpret_cast<void*>(uintptr_t{8}));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      reinterpret_cast<void*>(uintptr_t{4}));
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    std::vector<uint8_t> back(data.size());
    gl::glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 4, static_cast<GLsizeiptr>(back.size()),
                           back.data());
    EXPECT_EQ(back, data);
    gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl::glDeleteBuffers(2, buffers);
}

TEST_F(TextureImageTest, SystemLevelsAreSizedWithoutOverflow) {
    TextureImage image{};
    image.format = FindSurfaceFormatDescriptor(GL_RGBA32F);
    ASSERT_NE(image.format, nullptr);
    uint32_t pitch = 0, stride = 0;
    size_t bytes = 0;
    image.blockWidth = 3;
    image.blockHeight = 2;
    image.layerCount = 5;
    ASSERT_TRUE(SystemLevelLayout(&image, &pitch, &stride, &bytes));
    EXPECT_EQ(pitch, 48u);
    EXPECT_EQ(stride, 96u);
    EXPECT_EQ(bytes, 480u);
    // 16 B x 2^28 texels per row does not fit a 32-bit pitch.
    image.blockWidth = 1 << 28;
    image.blockHeight = 1;
    image.layerCount = 1;
    EXPECT_FALSE(SystemLevelLayout(&image, &pitch, &stride, &bytes));
    // A 16384^2 slice of 16-byte texels does not fit the 32-bit slice stride.
    image.blockWidth = image.blockHeight = 16384;
    image.layerCount = 1 << 30;
    EXPECT_FALSE(SystemLevelLayout(&image, &pitch, &stride, &bytes));
    // A 3-byte texel row is padded to 4 bytes.
    image.format = FindSurfaceFormatDescriptor(GL_RGB8);
    image.blockWidth = 3;
    image.blockHeight = 1;
    image.layerCount = 1;
    if (image.format->bitsPerTexel == 24) {
        ASSERT_TRUE(SystemLevelLayout(&image, &pitch, &stride, &bytes));
        EXPECT_EQ(pitch, 12u);
        EXPECT_EQ(stride, 0u);
    }
}

TEST_F(TextureImageTest, RedefiningLevelZeroForgetsConsistencyAndKeepsUpperLevels) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const std::vector<uint8_t> base = Pattern(4 * 4 * 4, 1);
    const std::vector<uint8_t> one = Pattern(2 * 2 * 4, 2);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, base.data());
    gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, one.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(texture->faces[0].consistentLevels, 3u);
    // Level 1 of a size that does not halve the summary stays out.
    gl::glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(texture->faces[0].consistentLevels, 3u);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(texture->faces[0].consistentLevels, 1u);
    EXPECT_EQ(texture->baseWidth, 8);
    std::vector<uint8_t> back(one.size());
    gl::glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, one);
    // An empty definition makes the level undefined and frees its copy.
    gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(GetTextureImage(texture, 0, 1)->currentImage, nullptr);
    EXPECT_EQ(texture->faces[0].systemLevels & 2u, 0u);
}

TEST_F(TextureImageTest, CompletenessFollowsTheLevelsInUse) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    uint32_t mask = 0;
    EXPECT_FALSE(CheckTextureCompleteness(context_.get(), texture, {GL_NEAREST}, &mask));
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 5, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_TRUE(CheckTextureCompleteness(context_.get(), texture, {GL_NEAREST}, &mask));
    EXPECT_EQ(mask, 1u);
    EXPECT_FALSE(
        CheckTextureCompleteness(context_.get(), texture, {GL_LINEAR_MIPMAP_LINEAR}, &mask));
    gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl::glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_FALSE(
        CheckTextureCompleteness(context_.get(), texture, {GL_LINEAR_MIPMAP_LINEAR}, &mask));
    // Level 2 is outside the mask with MaxLevel 1.
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    EXPECT_TRUE(
        CheckTextureCompleteness(context_.get(), texture, {GL_LINEAR_MIPMAP_LINEAR}, &mask));
    EXPECT_EQ(mask, 3u);
    EXPECT_EQ(texture->lastLevel, 1);

    TextureObject* array = Bind(GL_TEXTURE_2D_ARRAY);
    gl::glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 4, 4, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    gl::glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(GetTextureImage(array, 0, 2)->layerCount, 6);
    EXPECT_TRUE(
        CheckTextureCompleteness(context_.get(), array, {GL_NEAREST_MIPMAP_NEAREST}, &mask));
    EXPECT_EQ(mask, 7u);

    TextureObject* volume = Bind(GL_TEXTURE_3D);
    gl::glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl::glGenerateMipmap(GL_TEXTURE_3D);
    EXPECT_EQ(GetTextureImage(volume, 0, 1)->layerCount, 3);
    EXPECT_EQ(GetTextureImage(volume, 0, 2)->layerCount, 1);

    Bind(GL_TEXTURE_RECTANGLE);
    TextureObject* rectangle = BoundTexture(context_.get(), 0, 2);
    gl::glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    EXPECT_FALSE(
        CheckTextureCompleteness(context_.get(), rectangle, {GL_LINEAR_MIPMAP_LINEAR}, &mask));
    EXPECT_TRUE(CheckTextureCompleteness(context_.get(), rectangle, {GL_LINEAR}, &mask));
}

// An attached level is consistent when the levels from the base to it
// have the halved sizes and the base format on the faces examined (the
// attached face alone for a cube-face target); those faces then hold that
// level alone as consistent.
TEST_F(TextureImageTest, AttachedLevelsAreCheckedAgainstTheBase) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const auto define = [](GLenum target, GLint level, GLsizei w, GLenum internal) {
        gl::glTexImage2D(target, level, internal, w, w, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    };
    define(GL_TEXTURE_2D, 0, 8, GL_RGBA8);
    define(GL_TEXTURE_2D, 1, 4, GL_RGBA8);
    define(GL_TEXTURE_2D, 2, 3, GL_RGBA8);
    define(GL_TEXTURE_2D, 3, 1, GL_RGBA16);
    for (TextureFace& f : texture->faces) f.consistentLevels = 0;
    struct Case {
        int level;
        bool consistent;
    };
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{0, true}}) {
        EXPECT_EQ(CheckAttachedLevel(context_.get(), texture, c.level, GL_TEXTURE_2D, 0),
                  c.consistent)
            << c.level;
        if (c.consistent) {
            EXPECT_EQ(texture->faces[0].consistentLevels, 1u << c.level);
        }
    }
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    EXPECT_FALSE(CheckAttachedLevel(context_.get(), texture, 2, GL_TEXTURE_2D, 0));

    TextureObject* cube = Bind(GL_TEXTURE_CUBE_MAP);
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
         ++face) {
        define(face, 0, 4, GL_RGBA8);
        define(face, 1, face == GL_TEXTURE_CUBE_MAP_NEGATIVE_Y ? 1 : 2, GL_RGBA8);
    }
    for (TextureFace& f : cube->faces) f.consistentLevels = 0;
    EXPECT_TRUE(CheckAttachedLevel(context_.get(), cube, 1, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0));
    EXPECT_EQ(cube->faces[0].consistentLevels, 2u);
    EXPECT_EQ(cube->faces[1].consistentLevels, 0u);
    EXPECT_FALSE(CheckAttachedLevel(context_.get(), cube, 1, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 3));
    EXPECT_FALSE(CheckAttachedLevel(context_.get(), cube, 1, GL_TEXTURE_CUBE_MAP, 0));
    cube->immutable = 1;
    EXPECT_TRUE(CheckAttachedLevel(context_.get(), cube, 1, GL_TEXTURE_CUBE_MAP, 0));
    cube->immutable = 0;
}

// The fixed-function units at a draw: enabled units with complete textures
// are complete; a combine unit whose arguments name an incomplete unit is
// dropped, and the units its arguments name are in use.
TEST_F(TextureImageTest, DrawUnitsAreCompleteWhenEveryNamedUnitIs) {
    const std::vector<uint8_t> texel(4, 200);
    TextureObject* textures[4] = {};
    for (GLenum unit = 0; unit < 4; ++unit) {
        gl::glActiveTexture(GL_TEXTURE0 + unit);
        textures[unit] = Bind(GL_TEXTURE_2D);
        gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        if (unit != 1) {
            gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             texel.data());
        }
    }
    TextureBindings& b = context_->textureBindings;
    EXPECT_TRUE(ValidateTextureUnitsForDraw(context_.get()));
    EXPECT_EQ(b.completeUnits, 0u);  // texturing is off
    EXPECT_EQ(b.enabledUnits, 0u);
    for (GLenum unit = 0; unit < 4; ++unit) {
        gl::glActiveTexture(GL_TEXTURE0 + unit);
        gl::glEnable(GL_TEXTURE_2D);
    }
    // Unit 2 replaces with unit 1 (incomplete); unit 3 modulates its own
    // texture with unit 0's.
    gl::glActiveTexture(GL_TEXTURE2);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE1);
    gl::glActiveTexture(GL_TEXTURE3);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE0);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE3);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    // The result is then the units' hardware preparation, which needs
    // texture storage this fixture has no device for: the masks tell.
    ValidateTextureUnitsForDraw(context_.get());
    EXPECT_EQ(b.completeUnits, 0b1001u);
    EXPECT_EQ(b.enabledUnits, 0b1001u);
    EXPECT_EQ(b.drawTextures[0].texture, textures[0]);
    EXPECT_EQ(b.drawTextures[0].levelMask, 1u);
    EXPECT_EQ(b.drawTextures[1].texture, nullptr);
    EXPECT_EQ(b.drawTextures[2].texture, textures[2]);
    // With texturing off again no unit keeps an entry (the check clears
    // only the units that may hold one).
    for (GLenum unit = 0; unit < 4; ++unit) {
        gl::glActiveTexture(GL_TEXTURE0 + unit);
        gl::glDisable(GL_TEXTURE_2D);
    }
    EXPECT_TRUE(ValidateTextureUnitsForDraw(context_.get()));
    EXPECT_EQ(b.completeUnits, 0u);
    for (const DrawTextureEntry& entry : b.drawTextures) EXPECT_EQ(entry.texture, nullptr);
    gl::glActiveTexture(GL_TEXTURE0);
}

TEST_F(TextureImageTest, GenerateMipmapFillsTheChainByTheBoxFilter) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    // 16 x 4 with MaxLevel 2: levels 1 (8 x 2) and 2 (4 x 1) only.
    std::vector<uint8_t> data(16 * 4 * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 4) & 0xFC);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 2);
    gl::glGenerateMipmap(GL_TEXTURE_2D);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    ASSERT_NE(GetTextureImage(texture, 0, 2), nullptr);
    EXPECT_EQ(GetTextureImage(texture, 0, 1)->width, 8);
    EXPECT_EQ(GetTextureImage(texture, 0, 1)->height, 2);
    EXPECT_EQ(GetTextureImage(texture, 0, 2)->width, 4);
    EXPECT_EQ(GetTextureImage(texture, 0, 2)->height, 1);
    EXPECT_EQ(GetTextureImage(texture, 0, 3), nullptr);
    EXPECT_EQ(texture->faces[0].staleLevels, 0u);
    // Each level-1 texel is the mean of its 2 x 2 footprint: the sums are
    // multiples of 4, so the mean is exact.
    std::vector<uint8_t> one(8 * 2 * 4);
    gl::glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, one.data());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        sum += data[((2 * y + dy) * 16 + 2 * x + dx) * 4 + c];
                    }
                }
                ASSERT_EQ(one[(y * 8 + x) * 4 + c], (sum + 2) / 4) << x << "," << y << "," << c;
            }
        }
    }
    gl::glGenerateMipmap(GL_TEXTURE_RECTANGLE);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    // A cube map whose faces differ cannot generate.
    Bind(GL_TEXTURE_CUBE_MAP);
    gl::glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 4, 4, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    gl::glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
}

TEST_F(TextureImageTest, AutomaticMipmapsAreGeneratedBeforeTheyAreRead) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    std::vector<uint8_t> data(4 * 4 * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 8) & 0xF8);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    // Levels 1 and 2 are described and stale until something reads them.
    EXPECT_EQ(texture->faces[0].staleLevels, 6u);
    EXPECT_EQ(texture->faces[0].consistentLevels, 7u);
    ASSERT_NE(GetTextureImage(texture, 0, 2), nullptr);
    EXPECT_EQ(GetTextureImage(texture, 0, 2)->width, 1);
    uint8_t last[4] = {};
    gl::glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, last);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(texture->faces[0].staleLevels, 0u);
    // Level 2 is the mean of the four level-1 means, each exact here.
    for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int i = 0; i < 16; ++i) sum += data[i * 4 + c];
        EXPECT_EQ(last[c], sum / 16) << c;
    }
}

TEST_F(TextureImageTest, IntegerCubeFacesBecomeLayersOfAnArray) {
    SetIntSetting(Setting::ZIV_glslIntCubeTexSample, 0);
    TextureObject* cube = Bind(GL_TEXTURE_CUBE_MAP);
    for (GLenum face = 0; face < 6; ++face) {
        const std::vector<uint8_t> data = Pattern(2 * 2 * 4, static_cast<uint8_t>(face * 50));
        gl::glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8UI, 2, 2, 0,
                         GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, data.data());
    }
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(cube->targetIndex, 7);
    EXPECT_EQ(cube->aliasTargetIndex, 4);
    EXPECT_EQ(GetTextureImage(cube, 0, 0)->layerCount, 6);
    EXPECT_EQ(GetTextureImage(cube, 1, 0), nullptr);
    // Negative Y is face 3, stored as layer 3.
    std::vector<uint8_t> back(2 * 2 * 4);
    gl::glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
                      back.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(back, Pattern(back.size(), 150));
    // Non-integer data returns the texture to the cube layout.
    gl::glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 2, 2, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(cube->targetIndex, 4);
    EXPECT_EQ(cube->aliasTargetIndex, -1);
}

TEST_F(TextureImageTest, SingleChannelIntegerDataAndSampleRounding) {
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    const uint8_t texel[4] = {};
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, 1, 1, 0, GL_GREEN_INTEGER, GL_UNSIGNED_BYTE, texel);
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    // The data lands in green; the texture swizzle is not touched.
    EXPECT_EQ(texture->swizzle[0], GL_RED);
    EXPECT_EQ(texture->swizzle[1], GL_GREEN);
    const int32_t samples[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {16, 8}};
    for (const auto& s : samples) EXPECT_EQ(RoundTextureSamples(s[0]), s[1]) << s[0];
}

TEST_F(TextureImageTest, EsDefinitionsCheckTheirTriplesAndKeepTheClientType) {
    Reopen(kEs20);
    TextureObject* texture = Bind(GL_TEXTURE_2D);
    ASSERT_NE(texture, nullptr);
    const std::vector<uint8_t> data = Pattern(2 * 2 * 4, 9);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, 0, data.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    gl::glTexImage2D(GL_TEXTURE_2D, 0, 0, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     data.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
    // The unsized format remembers the client type of its data.
    const TextureImage* image = GetTextureImage(texture, 0, 0);
    EXPECT_EQ(image->clientType, 1);  // GL_UNSIGNED_BYTE
    EXPECT_EQ(texture->baseClientType, 1);
    ASSERT_NE(image->currentImage, nullptr);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(image->currentImage->address), data.data(),
                          data.size()),
              0);
}

TEST_F(TextureImageTest, CompressedSkipOffsetsCountWholeBlocks) {
    // 4 x 4 blocks of 16 bytes; the region is 3 blocks across, 2 block rows.
    struct Case {
        int32_t rowLength, blockHeight;
        uint8_t widthUnusable;
        uint64_t offset;
    };
    const Case cases[] = {
        {0, 4, 0, 2 * 16 + 1 * 3 * 16 + 2 * 3 * 2 * 16},   // rows of the region's width
        {20, 4, 0, 2 * 16 + 1 * 5 * 16 + 2 * 5 * 2 * 16},  // rows of ceil(20 / 4) blocks
        {20, 0, 0, 2 * 16 + 2 * 5 * 2 * 16},               // no block height: no row term
        {20, 4, 1, 1 * 3 * 16 + 2 * 3 * 2 * 16},           // width unusable: no pixel term
    };
    for (const Case& c : cases) {
        PixelStoreState store{};
        store.compressedBlockWidth = 4;
        store.compressedBlockHeight = c.blockHeight;
        store.compressedBlockDepth = 1;
        store.compressedBlockSize = 16;
        store.blockWidthUnusable = c.widthUnusable;
        store.rowLength = c.rowLength;
        store.skipPixels = 8;
        store.skipRows = 4;
        store.skipImages = 2;
        EXPECT_EQ(CompressedImageSkipOffset(&store, 3, 2), c.offset)
            << c.rowLength << " " << c.blockHeight << " " << int{c.widthUnusable};
    }
}

}  // namespace

// Mipmaps generated again after level 0 changed format when the GPU
// generator had already set the chain's level records for it and then
// refused its draws: the CPU generators (plain and compressed) lay the
// levels out anew for the new format (their copies still hold 2-byte
// texels); they read back the base colour.
TEST_F(TextureImageTest, GeneratedLevelsFollowANewFormat) {
    constexpr int kSide = 64;
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t texel[4] = {10, 20, 30, 40};
        std::memcpy(&rgba[i], texel, 4);
    }
    // Pure red DXT1 blocks (both colours 0xF800, every index 0).
    std::vector<uint8_t> red(size_t(kSide / 4) * (kSide / 4) * 8, 0);
    for (size_t i = 0; i < red.size(); i += 8) red[i + 1] = red[i + 3] = 0xF8;
    std::vector<uint8_t> redTexels(kSide * kSide * 4);
    for (size_t i = 0; i < redTexels.size(); i += 4) {
        const uint8_t texel[4] = {255, 0, 0, 255};
        std::memcpy(&redTexels[i], texel, 4);
    }
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "DXT1" : "RGBA8");
        TextureObject* texture = Bind(GL_TEXTURE_2D);
        const std::vector<uint16_t> white565(kSide * kSide, 0xFFFF);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, kSide, kSide, 0, GL_RGB,
                         GL_UNSIGNED_SHORT_5_6_5, white565.data());
        gl::glGenerateMipmap(GL_TEXTURE_2D);
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        ASSERT_NE(GetTextureImage(texture, 0, 1)->systemImage.address, 0u);
        if (compressed) {
            gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kSide,
                                       kSide, 0, static_cast<GLsizei>(red.size()), red.data());
        } else {
            gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             rgba.data());
        }
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        // What the GPU generator leaves when its draws are refused: records
        // of the new format over the old copies.
        const TextureImage* base = GetTextureImage(texture, 0, 0);
        for (int level = 1; level <= 6; ++level) {
            TextureImage* image = GetTextureImage(texture, 0, level);
            image->format = base->format;
            image->internalFormat = base->internalFormat;
        }
        gl::glGenerateMipmap(GL_TEXTURE_2D);
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        const std::vector<uint8_t>& expected = compressed ? redTexels : rgba;
        for (int level = 1; level <= 6; ++level) {
            SCOPED_TRACE(level);
            const size_t bytes = size_t(kSide >> level) * size_t(kSide >> level) * 4;
            std::vector<uint8_t> back(bytes + 4, 0xEE);
            gl::glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
            EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
            EXPECT_TRUE(std::equal(back.begin(), back.begin() + bytes, expected.begin()));
            EXPECT_EQ(back[bytes], 0xEE);
        }
    }
}
