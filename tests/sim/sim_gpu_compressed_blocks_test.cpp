// The simulated GPU's block decoders against the driver's codecs, which
// were written apart from them: every texel of random blocks of each
// format (random bits reach every block mode: three- and four-colour S3TC
// blocks, six- and eight-value channel blocks, ETC's individual,
// differential, T, H and planar modes, punch-through transparency, every
// EAC table and multiplier), and the worked cases of each format's rules.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "gl/texture/codecs/etc_decoder.h"
#include "gl/texture/codecs/rgtc_codec.h"
#include "gl/texture/codecs/s3tc_codec.h"
#include "sim/gpu/compressed_blocks.h"

namespace {

using simgpu::BlockFormatOf;
using simgpu::DecodeBlockTexel;

// sRGB forms are compared in sRGB space, where the tolerances hold.
double LinearToSrgb(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// One format: its surface-format number, the driver's decoder of a block
// into 16 texels of 4 channels (normalised), the channels GL defines for
// it and the largest difference the two decoders may show: the S3TC and
// RGTC rules leave the precision of interpolated values open; the driver
// interpolates on 8-bit endpoints with integer rounding (its signed RGTC
// sums truncate toward zero after the rounding term, up to 1.2 steps from
// the exact value), the simulated GPU exactly.
struct Case {
    const char* name;
    uint32_t surfaceFormat;
    void (*decode)(const uint8_t* block, double texels[16][4]);
    uint32_t channels;  // bit 0 red .. bit 3 alpha
    double tolerance;
};

template <uint32_t kToken>
void S3tc(const uint8_t* block, double texels[16][4]) {
    uint8_t out[16][4] = {};
    DecodeS3tcBlock(out, block, kToken);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c) texels[k][c] = out[k][c] / 255.0;
}

template <uint32_t kToken, bool kSigned>
void Rgtc(const uint8_t* block, double texels[16][4]) {
    uint8_t out[16][4] = {};
    DecodeRgtcBlock(out, block, kToken);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c)
            texels[k][c] = kSigned ? std::max(static_cast<int8_t>(out[k][c]) / 127.0, -1.0)
                                   : out[k][c] / 255.0;
}

// The driver's whole-image ETC decoder on one 4 x 4 image; its texels are
// bytes for the 8-bit formats and 16-bit normalised channels for EAC's
// 11-bit ones (three signed channels for the signed forms).
template <GLenum kFormat>
void Etc(const uint8_t* block, double texels[16][4]) {
    const bool eac = kFormat == GL_COMPRESSED_R11_EAC || kFormat == GL_COMPRESSED_RG11_EAC ||
                     kFormat == GL_COMPRESSED_SIGNED_R11_EAC ||
                     kFormat == GL_COMPRESSED_SIGNED_RG11_EAC;
    const bool isSigned =
        kFormat == GL_COMPRESSED_SIGNED_R11_EAC || kFormat == GL_COMPRESSED_SIGNED_RG11_EAC;
    const size_t blockBytes = kFormat == GL_COMPRESSED_RGBA8_ETC2_EAC ||
                                      kFormat == GL_COMPRESSED_RG11_EAC ||
                                      kFormat == GL_COMPRESSED_SIGNED_RG11_EAC ||
                                      kFormat == GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC
                                  ? 16
                                  : 8;
    size_t size = 0;
    int32_t pw = 0, ph = 0;
    uint8_t* image = DecodeEtcImage(4, 4, block, blockBytes, kFormat, &size, &pw, &ph);
    ASSERT_NE(image, nullptr);
    const int32_t pixel = EtcDecodedPixelBytes(kFormat);
    for (int k = 0; k < 16; ++k) {
        const uint8_t* p = image + size_t(k) * size_t(pixel);
        texels[k][0] = texels[k][1] = texels[k][2] = 0;
        texels[k][3] = 1;
        if (!eac) {
            for (int c = 0; c < pixel; ++c) texels[k][c] = p[c] / 255.0;
            continue;
        }
        for (int c = 0; c < pixel / 2 && c < 2; ++c) {
            const uint16_t v = uint16_t(p[2 * c] | p[2 * c + 1] << 8);
            texels[k][c] =
                isSigned ? std::max(static_cast<int16_t>(v) / 32767.0, -1.0) : v / 65535.0;
        }
    }
    std::free(image);
}

const Case kCases[] = {
    {"DXT1 RGB (opaque black)", 0x191, S3tc<394>, 7, 1.5 / 255},
    {"DXT1 RGBA", 0x186, S3tc<395>, 15, 1.5 / 255},
    {"DXT3", 0x187, S3tc<396>, 15, 1.5 / 255},
    {"DXT5", 0x188, S3tc<397>, 15, 1.5 / 255},
    {"sRGB DXT1 RGBA", 0x18B, S3tc<398>, 15, 1.5 / 255},
    {"sRGB DXT5", 0x18D, S3tc<400>, 15, 1.5 / 255},
    {"RGTC1", 0x189, Rgtc<403, false>, 1, 1.5 / 255},
    {"signed RGTC1", 0x199, Rgtc<404, true>, 1, 1.5 / 127},
    {"RGTC2", 0x18A, Rgtc<405, false>, 3, 1.5 / 255},
    {"signed RGTC2", 0x19A, Rgtc<406, true>, 3, 1.5 / 127},
    // ETC's and EAC's rules are integer rules: the decoders agree exactly
    // (EAC's 11-bit values within the driver's 16-bit widening).
    {"ETC1", 0x1A9, Etc<GL_ETC1_RGB8_OES>, 7, 1e-9},
    {"ETC2 RGB", 0x1AA, Etc<GL_COMPRESSED_RGB8_ETC2>, 7, 1e-9},
    {"ETC2 sRGB", 0x1AF, Etc<GL_COMPRESSED_SRGB8_ETC2>, 7, 1e-9},
    {"ETC2 punch-through", 0x1C0, Etc<GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2>, 15, 1e-9},
    {"ETC2 RGBA (EAC alpha)", 0x1C2, Etc<GL_COMPRESSED_RGBA8_ETC2_EAC>, 15, 1e-9},
    {"EAC R11", 0x1AB, Etc<GL_COMPRESSED_R11_EAC>, 1, 2e-5},
    {"EAC signed R11", 0x1AD, Etc<GL_COMPRESSED_SIGNED_R11_EAC>, 1, 1e-4},
    {"EAC RG11", 0x1AC, Etc<GL_COMPRESSED_RG11_EAC>, 3, 2e-5},
    {"EAC signed RG11", 0x1AE, Etc<GL_COMPRESSED_SIGNED_RG11_EAC>, 3, 1e-4},
};

TEST(SimGpuCompressedBlocks, EveryTexelOfRandomBlocksAgreesWithTheDriversCodecs) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const simgpu::BlockFormat format = BlockFormatOf(c.surfaceFormat);
        ASSERT_EQ(format.width, 4u);
        ASSERT_EQ(format.height, 4u);
        std::mt19937 random(c.surfaceFormat);
        int wrong = 0;
        for (int trial = 0; trial < 4000 && wrong < 5; ++trial) {
            uint8_t block[16];
            for (uint8_t& b : block) b = static_cast<uint8_t>(random());
            double want[16][4];
            ASSERT_NO_FATAL_FAILURE(c.decode(block, want));
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 4; ++x) {
                    double got[4];
                    ASSERT_TRUE(DecodeBlockTexel(c.surfaceFormat, block, x, y, got));
                    if (std::string(c.name).find("sRGB") != std::string::npos)
                        for (int ch = 0; ch < 3; ++ch) got[ch] = LinearToSrgb(got[ch]);
                    // The ETC decoders lay the block's texels out in rows.
                    const double* w = want[y * 4 + x];
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        if ((c.channels >> ch & 1) == 0) continue;
                        if (std::fabs(got[ch] - w[ch]) > c.tolerance && ++wrong <= 5) {
                            std::string bytes;
                            for (int i = 0; i < int(format.bytes); ++i)
                                bytes += " " + std::to_string(block[i]);
                            ADD_FAILURE()
                                << "block" << bytes << " texel " << x << "," << y << " channel "
                                << ch << ": " << got[ch] << ", driver " << w[ch];
                        }
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Worked blocks of each rule, computed by hand from the formats' definitions.
TEST(SimGpuCompressedBlocks, WorkedBlocks) {
    double t[4];
    // DXT1, c0 = white > c1 = black: index 2 is two thirds white; a
    // three-colour block (c0 <= c1) has transparent black at index 3, which
    // the opaque reading keeps opaque.
    const uint8_t four[8] = {0xFF, 0xFF, 0x00, 0x00, 0x02, 0, 0, 0};
    ASSERT_TRUE(DecodeBlockTexel(0x186, four, 0, 0, t));
    EXPECT_DOUBLE_EQ(t[0], 2.0 / 3);
    const uint8_t three[8] = {0x00, 0x00, 0xFF, 0xFF, 0x0E, 0, 0, 0};
    ASSERT_TRUE(DecodeBlockTexel(0x186, three, 0, 0, t));
    EXPECT_DOUBLE_EQ(t[0], 0.5);
    ASSERT_TRUE(DecodeBlockTexel(0x186, three, 1, 0, t));
    EXPECT_EQ(t[3], 0.0);
    ASSERT_TRUE(DecodeBlockTexel(0x191, three, 1, 0, t));
    EXPECT_EQ(t[3], 1.0);
    EXPECT_EQ(t[0], 0.0);
    // Signed RGTC: -128 reads as -1 like -127, and as the smaller endpoint
    // it makes a six-value block, whose indices 6 and 7 are -1 and 1.
    const uint8_t rgtc[8] = {0x80, 0x7F, 0x06 | 0x07 << 3, 0, 0, 0, 0, 0};
    ASSERT_TRUE(DecodeBlockTexel(0x199, rgtc, 0, 0, t));
    EXPECT_DOUBLE_EQ(t[0], -1.0);
    ASSERT_TRUE(DecodeBlockTexel(0x199, rgtc, 1, 0, t));
    EXPECT_DOUBLE_EQ(t[0], 1.0);
    // EAC R11, base 128, multiplier 0, table 0, index 7 (modifier 14):
    // 128 x 8 + 4 + 14 = 1042.
    const uint8_t eac[8] = {128, 0x00, 0xE0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(DecodeBlockTexel(0x1AB, eac, 0, 0, t));
    EXPECT_DOUBLE_EQ(t[0], 1042.0 / 2047);
    // ETC1 individual mode, base colours 0x8 (136) and 0x4 (68) in every
    // channel, tables 0 and 7, no flip: texel (0, 0) has index 0 (+2);
    // texel (3, 0), pixel 12 down the columns, has index 3 (-183), its MSB
    // in bit 28 (byte 4) and its LSB in bit 12 (byte 6).
    const uint8_t etc[8] = {0x84, 0x84, 0x84, 0x1C, 0x10, 0x00, 0x10, 0x00};
    ASSERT_TRUE(DecodeBlockTexel(0x1A9, etc, 0, 0, t));
    EXPECT_NEAR(t[0] * 255, 138, 1e-9);
    ASSERT_TRUE(DecodeBlockTexel(0x1A9, etc, 3, 0, t));
    EXPECT_EQ(t[0], 0.0);  // 68 - 183, clamped
}

}  // namespace
