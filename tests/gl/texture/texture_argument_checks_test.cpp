// The ordered argument checks of the pixel and texture entry points.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <memory>

#ifndef GL_HALF_FLOAT_OES
#define GL_HALF_FLOAT_OES 0x8D61
#endif

#include "gl/core/gl_context.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"

namespace {

class ArgumentChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = std::make_unique<GLContext>();
        context_->limits.maxTextureLevels = 15;
        context_->glState.limits.maxSamples = 8;  // as creation sets it without a device
    }
    void Es(bool es3) {
        context_->request.es = 1;
        context_->request.es3OrLater = es3 ? 1 : 0;
    }
    void Core32() { context_->request.deprecatedRemoved = 1; }
    GLenum Map(GLenum format, GLenum type, int kind, int32_t* f = nullptr, int32_t* t = nullptr) {
        int32_t fv = static_cast<int32_t>(format), tv = static_cast<int32_t>(type);
        const GLenum e = MapClientFormatAndType(context_.get(), &fv, &tv, kind);
        if (f != nullptr) *f = fv;
        if (t != nullptr) *t = tv;
        return e;
    }
    GLenum TexImage(uint32_t internal, GLenum format, GLenum type, int32_t border = 0,
                    int32_t width = 4) {
        int32_t f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
        return ValidateTexImageArgs(context_.get(), internal, width, 4, 1, border, &f, &t);
    }
    std::unique_ptr<GLContext> context_;
};

TEST_F(ArgumentChecksTest, MapsFormatsAndTypesToIndices) {
    const struct {
        GLenum format, type;
        int32_t f, t;
    } cases[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, 7, 1},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 8, 19},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 5, 10},
        {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 5, 20},
        {GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 5, 21},
        {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 7, 22},
        {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 27, 23},
        {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 27, 24},
        {GL_DEPTH_COMPONENT, 0x14FF, 26, 25},
        {GL_COLOR_INDEX, GL_BITMAP, 0, 8},
        {GL_RED_INTEGER, GL_INT, 14, 4},
        {GL_LUMINANCE_ALPHA, GL_HALF_FLOAT, 23, 6},
        {GL_RG_SNORM, GL_BYTE, 19, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.type);
        int32_t f = -1, t = -1;
        EXPECT_EQ(Map(c.format, c.type, kPixelOpTexImage, &f, &t), 0u);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(t, c.t);
    }
}

TEST_F(ArgumentChecksTest, MapErrors) {
    EXPECT_EQ(Map(GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, kPixelOpDrawPixels),
              GLenum{GL_INVALID_OPERATION});
    // glDrawPixels refuses integer formats before it looks at the type.
    EXPECT_EQ(Map(GL_RGBA_INTEGER, GL_FLOAT, kPixelOpDrawPixels), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_RGB_INTEGER, GL_HALF_FLOAT, kPixelOpDrawPixels),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_RGBA_INTEGER, GL_FLOAT, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    // The alpha and luminance integer client formats: texture uploads and
    // reads and glReadPixels place their channels; glDrawPixels refuses them.
    EXPECT_EQ(Map(GL_ALPHA_INTEGER, GL_INT, kPixelOpTexImage), 0u);
    EXPECT_EQ(Map(GL_LUMINANCE_ALPHA_INTEGER_EXT, GL_SHORT, kPixelOpTexImage), 0u);
    EXPECT_EQ(Map(GL_LUMINANCE_ALPHA_INTEGER_EXT, GL_UNSIGNED_INT_8_8_8_8, kPixelOpTexImage),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_ALPHA_INTEGER, GL_INT, kPixelOpReadPixels), 0u);
    EXPECT_EQ(Map(GL_ALPHA_INTEGER, GL_INT, kPixelOpDrawPixels), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_LUMINANCE_INTEGER_EXT, GL_FLOAT, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, kPixelOpTexImage),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_RGB, GL_UNSIGNED_INT_8_8_8_8_REV, kPixelOpTexImage),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_RGB, GL_UNSIGNED_INT_8_8_8_8_REV, kPixelOpCopyToTexture), 0u);
    EXPECT_EQ(Map(GL_BGR, GL_UNSIGNED_INT_8_8_8_8_REV, kPixelOpCopyToTexture), 0u);
    EXPECT_EQ(Map(GL_RGBA, GL_UNSIGNED_INT_10F_11F_11F_REV, kPixelOpTexImage),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_RGBA, GL_UNSIGNED_INT_24_8, kPixelOpTexImage), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_RGBA, GL_BITMAP, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_RGBA, 0x1234, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_INTENSITY, GL_FLOAT, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_RGBA, 0x14FF, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_COLOR_INDEX, GL_UNSIGNED_BYTE, kPixelOpReadPixels),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, kPixelOpDrawPixels),
              GLenum{GL_INVALID_OPERATION});  // no draw framebuffer, so no stencil
    EXPECT_EQ(Map(GL_DEPTH_STENCIL, GL_UNSIGNED_BYTE, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_RGBA, GL_HALF_FLOAT_OES, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    Es(false);
    EXPECT_EQ(Map(GL_DEPTH_STENCIL, GL_UNSIGNED_BYTE, kPixelOpTexImage),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Map(GL_RGBA, GL_FLOAT, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_RGBA, GL_FLOAT, kPixelOpReadPixels), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(Map(GL_RGBA, GL_HALF_FLOAT_OES, kPixelOpTexImage), GLenum{GL_INVALID_ENUM});
    context_->extensionEnables[201] = 1;  // GL_OES_texture_float
    context_->extensionEnables[203] = 1;  // GL_OES_texture_half_float
    EXPECT_EQ(Map(GL_RGBA, GL_FLOAT, kPixelOpTexImage), 0u);
    EXPECT_EQ(Map(GL_RGBA, GL_HALF_FLOAT_OES, kPixelOpTexImage), 0u);
}

TEST_F(ArgumentChecksTest, TexImageRulesInOrder) {
    EXPECT_EQ(TexImage(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 2), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(TexImage(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0, -1), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(TexImage(GL_RGBA8, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(TexImage(GL_RGBA32UI, GL_RGBA, GL_UNSIGNED_INT), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(TexImage(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT), 0u);
    // The alpha, luminance and intensity integer formats take integer data
    // as the RGBA ones do, and no other.
    EXPECT_EQ(TexImage(GL_ALPHA32UI_EXT, GL_RGBA_INTEGER, GL_UNSIGNED_INT), 0u);
    EXPECT_EQ(TexImage(GL_LUMINANCE8I_EXT, GL_RGBA_INTEGER, GL_UNSIGNED_INT_8_8_8_8), 0u);
    EXPECT_EQ(TexImage(GL_INTENSITY16UI_EXT, GL_RGBA, GL_UNSIGNED_SHORT),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(TexImage(GL_RGBA_INTEGER, GL_RGBA_INTEGER, GL_UNSIGNED_INT), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(TexImage(GL_COLOR_INDEX8_EXT, GL_RGBA, GL_UNSIGNED_BYTE),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(TexImage(GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1), 0u);
    Core32();
    EXPECT_EQ(TexImage(GL_LUMINANCE, GL_RED, GL_UNSIGNED_BYTE), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(TexImage(4, GL_RGBA, GL_UNSIGNED_BYTE), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(TexImage(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(TexImage(GL_RGBA8, GL_LUMINANCE, GL_UNSIGNED_BYTE), GLenum{GL_INVALID_ENUM});
    // With GL_EXT_sRGB the sRGB client formats become their linear ones.
    context_->extensionEnables[210] = 1;
    int32_t f = GL_SRGB_ALPHA, t = GL_UNSIGNED_BYTE;
    EXPECT_EQ(ValidateTexImageArgs(context_.get(), GL_SRGB8_ALPHA8, 1, 1, 1, 0, &f, &t), 0u);
    EXPECT_EQ(f, 7);
}

TEST_F(ArgumentChecksTest, TargetAndDepthRules) {
    auto check = [&](int32_t index, uint32_t internal, int32_t clientFormat, bool defining = true) {
        return ValidateTexTargetFormat(context_.get(), index, internal, clientFormat, 1, defining);
    };
    EXPECT_EQ(check(22, GL_RGBA8, 7), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(check(2, GL_RGBA8, 7), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(check(11, GL_RGBA8, 7), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(check(3, GL_DEPTH_COMPONENT24, 26), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(check(3, GL_RGBA8, 7), 0u);
    EXPECT_EQ(check(9, GL_RGBA8, 7), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(check(1, GL_DEPTH_COMPONENT24, 26), 0u);
    EXPECT_EQ(check(1, GL_DEPTH_COMPONENT24, 27, false), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(check(1, GL_DEPTH24_STENCIL8, 26), 0u);
    EXPECT_EQ(check(1, GL_RGBA8, 26), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(check(1, GL_DEPTH_COMPONENT24, 7), GLenum{GL_INVALID_OPERATION});
    Es(false);
    EXPECT_EQ(check(1, GL_DEPTH24_STENCIL8, 26), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(check(4, GL_DEPTH_COMPONENT, 26), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(check(1, GL_DEPTH_COMPONENT, 26), 0u);
    Es(true);
    EXPECT_EQ(check(4, GL_DEPTH_COMPONENT, 26), 0u);
    EXPECT_EQ(check(0, GL_DEPTH_COMPONENT, 26), GLenum{GL_INVALID_OPERATION});

    TextureImage image{};
    image.format = StorageFormatRow(150);  // 24-bit depth
    EXPECT_EQ(ValidateSubImageTargetFormat(context_.get(), 1, &image, 7),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(ValidateSubImageTargetFormat(context_.get(), 1, &image, 26), 0u);
    image.format = StorageFormatRow(140);
    EXPECT_EQ(ValidateSubImageTargetFormat(context_.get(), 1, &image, 26),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(ValidateSubImageTargetFormat(context_.get(), 3, &image, 26),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(ValidateSubImageTargetFormat(context_.get(), 8, &image, 7),
              GLenum{GL_INVALID_OPERATION});
}

TEST_F(ArgumentChecksTest, CompressedLevelAndBufferChecks) {
    auto compressed = [&](int32_t level, uint32_t internal, bool border, int32_t width = 4) {
        return ValidateCompressedTexImageArgs(context_.get(), level, internal, width, 4, 1, border);
    };
    EXPECT_EQ(compressed(0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, true), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(compressed(15, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, false), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(compressed(0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, false, -1), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(compressed(0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, false), GLenum{GL_INVALID_ENUM});
    context_->extensionEnables[217] = 1;  // GL_ANGLE_texture_compression_dxt1
    EXPECT_EQ(compressed(0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, false), 0u);
    EXPECT_EQ(compressed(0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, false), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(compressed(0, GL_RGBA8, false), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(compressed(0, GL_COMPRESSED_R11_EAC, false), GLenum{GL_INVALID_ENUM});
    Es(true);
    EXPECT_EQ(compressed(0, GL_COMPRESSED_R11_EAC, false), 0u);

    int32_t f = GL_RGBA, t = GL_UNSIGNED_BYTE;
    EXPECT_EQ(ValidateLevelFormatArgs(context_.get(), -1, false, &f, &t), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(ValidateLevelFormatArgs(context_.get(), 0, true, &f, &t),
              GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(ValidateLevelFormatArgs(context_.get(), 0, false, &f, &t), 0u);

    EXPECT_EQ(ValidateTexBufferFormat(context_.get(), GL_RGB32F), 0u);
    EXPECT_EQ(ValidateTexBufferFormat(context_.get(), GL_RG32UI), 0u);
    EXPECT_EQ(ValidateTexBufferFormat(context_.get(), GL_LUMINANCE_ALPHA16F_ARB), 0u);
    EXPECT_EQ(ValidateTexBufferFormat(context_.get(), GL_RGB16F), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(ValidateTexBufferFormat(context_.get(), GL_RGB8), GLenum{GL_INVALID_ENUM});

    for (const int32_t samples : {-1, 0}) {
        EXPECT_EQ(ValidateTexImageMultisampleArgs(context_.get(), GL_TEXTURE_2D_MULTISAMPLE,
                                                  samples, GL_RGBA8, 4, 4, 1),
                  GLenum{GL_INVALID_VALUE})
            << samples;
    }
    EXPECT_EQ(ValidateTexImageMultisampleArgs(context_.get(), GL_TEXTURE_2D_MULTISAMPLE, 4,
                                              GL_RGBA_INTEGER, 4, 4, 1),
              GLenum{GL_INVALID_ENUM});
    // The internal-format query's largest count bounds the request: 8 for a
    // 32-bit colour format, for both multisample targets.
    for (const GLenum target : {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY}) {
        EXPECT_EQ(ValidateTexImageMultisampleArgs(context_.get(), target, 8, GL_RGBA8, 4, 4, 1),
                  0u);
        EXPECT_EQ(ValidateTexImageMultisampleArgs(context_.get(), target, 9, GL_RGBA8, 4, 4, 1),
                  GLenum{GL_INVALID_OPERATION});
    }
}

TEST_F(ArgumentChecksTest, EsTriples) {
    Es(false);
    const struct {
        uint32_t internal;
        GLenum format, type;
        bool valid;
    } cases[] = {
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, true},
        {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, true},
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, false},
        {GL_RGB9_E5, GL_RGB, GL_HALF_FLOAT, true},
        {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, true},
        {GL_RGBA16I, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, false},
        {GL_RG32I, GL_RG_INTEGER, GL_INT, true},
        {GL_RGB8I, GL_RGB_INTEGER, GL_BYTE, true},
        {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, true},
        {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, true},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false},
        {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false},
        {GL_RGBA, GL_RGBA, GL_FLOAT, false},
        {GL_RGBA, GL_RGBA, GL_HALF_FLOAT_OES, false},
        {GL_BGRA, GL_BGRA, GL_UNSIGNED_BYTE, false},
        {GL_RED, GL_RED, GL_UNSIGNED_BYTE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.internal << " " << c.format << " " << c.type);
        EXPECT_EQ(IsEsFormatCombinationValid(context_.get(), c.internal, c.format, c.type),
                  c.valid);
    }
    for (int extension : {201, 203, 190, 85, 222}) context_->extensionEnables[extension] = 1;
    EXPECT_TRUE(IsEsFormatCombinationValid(context_.get(), GL_RGBA, GL_RGBA, GL_FLOAT));
    EXPECT_TRUE(IsEsFormatCombinationValid(context_.get(), GL_RGBA, GL_RGBA, GL_HALF_FLOAT_OES));
    EXPECT_TRUE(IsEsFormatCombinationValid(context_.get(), GL_BGRA, GL_BGRA, GL_UNSIGNED_BYTE));
    EXPECT_TRUE(IsEsFormatCombinationValid(context_.get(), GL_RED, GL_RED, GL_UNSIGNED_BYTE));
    EXPECT_TRUE(IsEsFormatCombinationValid(context_.get(), GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT,
                                           GL_UNSIGNED_INT));
}

}  // namespace
