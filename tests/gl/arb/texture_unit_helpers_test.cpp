// Border colours per base format and the level-of-detail bias and range that
// the sampler state packs.
#include "gl/arb/texture_unit_helpers.h"

#include <GL/gl.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "gl/texture/sampler_state.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "tests/hw/hw_fixture.h"

namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class TextureUnitHelpersTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }

    // The border colour of a texture whose base image has `internal` and a
    // descriptor of `base`, `depthBits`, `token`, `flags` and the red,
    // green, blue and alpha bits `rgba` (by default 8 for each channel the
    // base format has).
    void Border(uint32_t internal, uint32_t base, int depthBits, int32_t depthMode,
                const uint32_t in[4], uint32_t out[4], int32_t token = 0, int32_t flags = 0,
                std::array<int32_t, 4> rgba = {-1, -1, -1, -1}) {
        SurfaceFormatDescriptor format{};
        format.baseFormat = base;
        format.formatFlags = flags;
        if (rgba[0] < 0) rgba = base == GL_RGBA ? std::array<int32_t, 4>{8, 8, 8, 8}
                                : base == GL_LUMINANCE_ALPHA ? std::array<int32_t, 4>{0, 0, 0, 8}
                                                             : std::array<int32_t, 4>{0, 0, 0, 0};
        format.redBits = rgba[0];
        format.greenBits = rgba[1];
        format.blueBits = rgba[2];
        format.alphaBits = rgba[3];
        format.luminanceBits = base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA ? 8 : 0;
        format.intensityBits = base == GL_INTENSITY ? 8 : 0;
        format.depthBits = depthBits;
        format.formatToken = token;
        TextureImage image{};
        image.internalFormat = internal;
        image.format = &format;
        TextureObject* texture = CreateTextureObject(1, 0);
        ASSERT_NE(texture, nullptr);
        TextureImage* saved = texture->images[0][0];
        texture->images[0][0] = &image;
        texture->baseLevel = 0;
        texture->depthTextureMode = depthMode;
        SamplerState sampler{};
        std::memcpy(sampler.borderColor, in, 16);
        ComputeSamplerBorderColor(context_, texture, &sampler, out);
        texture->images[0][0] = saved;
        ReleaseTextureReference(context_, texture);
    }
};

TEST_F(TextureUnitHelpersTest, BorderColourPerBaseFormat) {
    const uint32_t in[4] = {Bits(0.25f), Bits(0.5f), Bits(0.75f), Bits(1.0f)};
    uint32_t out[4];
    // Depth textures by their depth texture mode.
    Border(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, 24, GL_ALPHA, in, out);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_EQ(out[2], in[2]);
    EXPECT_EQ(out[3], in[0]);
    for (GLenum mode : {GL_LUMINANCE, GL_INTENSITY}) {
        Border(0x88F0, GL_DEPTH_COMPONENT, 24, mode, in, out);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], in[0]) << mode;
    }
    Border(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, 16, GL_RED, in, out);
    EXPECT_EQ(std::memcmp(out, in, 16), 0);
    // Colour textures by their base format.
    Border(GL_LUMINANCE8, GL_LUMINANCE, 0, GL_LUMINANCE, in, out);
    EXPECT_EQ(out[1], in[0]);
    EXPECT_EQ(out[2], in[0]);
    EXPECT_EQ(out[3], in[3]);
    Border(GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, 0, GL_LUMINANCE, in, out);
    EXPECT_EQ(out[2], in[0]);
    EXPECT_EQ(out[3], in[3]);
    Border(GL_INTENSITY8, GL_INTENSITY, 0, GL_LUMINANCE, in, out);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], in[0]);
    Border(GL_RGBA8, GL_RGBA, 0, GL_LUMINANCE, in, out);
    EXPECT_EQ(std::memcmp(out, in, 16), 0);
    // The format that keeps no negative colour, and the 10-10-10-2 one.
    const uint32_t negative[4] = {Bits(-1.0f), Bits(std::nanf("")), Bits(-0.5f), Bits(-2.0f)};
    Border(GL_RGBA8, GL_RGBA, 0, GL_LUMINANCE, negative, out, 345);
    EXPECT_EQ(out[0], Bits(0.0f));
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(out[1])));
    EXPECT_EQ(out[2], Bits(0.0f));
    EXPECT_EQ(out[3], negative[3]);
    const uint32_t wide[4] = {5000, 1023, 7, 9};
    Border(GL_RGBA8, GL_RGBA, 0, GL_LUMINANCE, wide, out, kTenBitBorderFormat);
    EXPECT_EQ(out[0], 1023u);
    EXPECT_EQ(out[1], 1023u);
    EXPECT_EQ(out[2], 7u);
    EXPECT_EQ(out[3], 3u);
}

// A colour format without alpha gives the border alpha 1 (the integer 1
// for an integer format) and a colour channel it lacks 0, whatever channels
// the surface stores (an RGB format kept in four channels, whose row names
// a four-channel base); an alpha format keeps only alpha.
TEST_F(TextureUnitHelpersTest, BorderColourChannelsTheFormatLacks) {
    const uint32_t in[4] = {Bits(0.25f), Bits(0.5f), Bits(0.75f), Bits(0.125f)};
    const uint32_t ints[4] = {7, 8, 9, 10};
    const uint32_t one = Bits(1.0f), zero = 0;
    struct Case {
        uint32_t internal, base;
        int32_t flags;
        std::array<int32_t, 4> bits;
        const uint32_t* in;
        std::array<uint32_t, 4> want;
    };
    const Case cases[] = {
        {GL_RGB8, GL_RGB, 0, {8, 8, 8, 0}, in, {in[0], in[1], in[2], one}},
        {0x8F96 /* GL_RGB8_SNORM */, 0x8F93 /* GL_RGBA_SNORM */, 0, {8, 8, 8, 0}, in,
         {in[0], in[1], in[2], one}},
        {0x881B /* GL_RGB16F */, GL_RGB, kFormatFlagFloat, {16, 16, 16, 0}, in,
         {in[0], in[1], in[2], one}},
        {0x822B /* GL_RG8 */, 0x8227 /* GL_RG */, 0, {8, 8, 0, 0}, in, {in[0], in[1], zero, one}},
        {0x8229 /* GL_R8 */, GL_RED, 0, {8, 0, 0, 0}, in, {in[0], zero, zero, one}},
        {GL_ALPHA8, GL_ALPHA, 0, {0, 0, 0, 8}, in, {zero, zero, zero, in[3]}},
        {0x8D8F /* GL_RGB8I */, 0x8D98 /* GL_RGB_INTEGER */, kFormatFlagInteger, {8, 8, 8, 0}, ints,
         {7, 8, 9, 1}},
        {0x823C /* GL_RG32UI */, 0x8228 /* GL_RG_INTEGER */, kFormatFlagInteger, {32, 32, 0, 0},
         ints, {7, 8, 0, 1}},
        {GL_RGBA8, GL_RGBA, 0, {8, 8, 8, 8}, in, {in[0], in[1], in[2], in[3]}},
    };
    for (const Case& k : cases) {
        uint32_t out[4];
        Border(k.internal, k.base, 0, GL_LUMINANCE, k.in, out, 0, k.flags, k.bits);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out[c], k.want[size_t(c)]) << std::hex << k.internal << " channel " << c;
    }
}

TEST_F(TextureUnitHelpersTest, LodBiasAndRange) {
    SamplerState sampler{};
    struct Bias {
        float unit, sampler, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Bias& b : {Bias{10, 10, 15}, Bias{-20, 0, -16}, Bias{1.5f, -0.25f, 1.25f},
                          Bias{nan, 0, 15}, Bias{-16, 0, -16}}) {
        context_->glState.textures.env[2].lodBias = b.unit;
        sampler.lodBias = b.sampler;
        EXPECT_EQ(ComputeTextureLodBias(context_, &sampler, 2), b.expected) << b.unit;
    }
    // A maximum level count of 14.
    context_->limits.maxTextureLevels = 14;
    struct Range {
        float minLod, maxLod, minimum, maximum;
    };
    for (const Range& r : {Range{-5, 1000, 0, 13}, Range{2, 5, 2, 5}, Range{7, 3, 3, 3},
                           Range{0, -1, 0, 0}, Range{1, nan, 0, 0}}) {
        sampler.minLod = r.minLod;
        sampler.maxLod = r.maxLod;
        float minimum = -1, maximum = -1;
        ClampTextureLodRange(context_, &sampler, &minimum, &maximum);
        EXPECT_EQ(minimum, r.minimum) << r.minLod << " " << r.maxLod;
        EXPECT_EQ(maximum, r.maximum) << r.minLod << " " << r.maxLod;
    }
}

}  // namespace
