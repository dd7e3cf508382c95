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

#include "gl/texture/codecs/bptc_encoder.h"
#include "gl/texture/codecs/etc_decoder.h"
#include "gl/texture/codecs/fxt1_codec.h"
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

// FXT1's rules are integer rules: random blocks of each mode (the top
// bits chosen per mode) decode alike in the driver's decoder and the
// simulated GPU's, texel by texel over the 8 x 4 block. One reading
// differs: in CC_MIXED's three-colour form (alpha bit set) the simulated
// GPU reads green as five bits like the other channels, the driver's
// decoder widens it to six with the stored low bits as in the four-colour
// form; its green is not compared there.
TEST(SimGpuCompressedBlocks, Fxt1BlocksOfEveryModeAgreeWithTheDriversDecoder) {
    struct Mode {
        const char* name;
        uint8_t top, mask;  // byte 15's bits 4-7 set to `top` under `mask`
        uint32_t compared = 15;
    };
    const Mode modes[] = {{"CC_HI", 0x00, 0xC0},    {"CC_CHROMA", 0x40, 0xE0},
                          {"CC_ALPHA", 0x60, 0xF0}, {"CC_ALPHA lerp", 0x70, 0xF0},
                          {"CC_MIXED", 0x80, 0x90}, {"CC_MIXED alpha", 0x90, 0x90, 13}};
    const simgpu::BlockFormat format = BlockFormatOf(0x192);
    ASSERT_EQ(format.width, 8u);
    ASSERT_EQ(format.height, 4u);
    ASSERT_EQ(format.bytes, 16u);
    std::mt19937 random(0x192);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        int wrong = 0;
        for (int trial = 0; trial < 2000 && wrong < 5; ++trial) {
            uint8_t block[16];
            for (uint8_t& b : block) b = static_cast<uint8_t>(random());
            block[15] = static_cast<uint8_t>((block[15] & ~m.mask) | m.top);
            uint8_t want[32][4] = {};
            DecodeFxt1Block(want, block, 402);
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 8; ++x) {
                    double got[4];
                    ASSERT_TRUE(DecodeBlockTexel(0x192, block, x, y, got));
                    const uint32_t slot = (x < 4 ? 0 : 16) + y * 4 + x % 4;
                    for (int c = 0; c < 4; ++c) {
                        if ((m.compared >> c & 1) == 0) continue;
                        if (std::lround(got[c] * 255) != want[slot][c] && ++wrong <= 5)
                            ADD_FAILURE() << "texel " << x << "," << y << " channel " << c << ": "
                                          << got[c] * 255 << ", driver " << int(want[slot][c]);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A 128-bit block written field by field, least significant bit first.
struct BlockWriter {
    uint8_t bytes[16] = {};
    uint32_t at = 0;
    BlockWriter& Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = 0; i < bits; ++i, ++at)
            bytes[at / 8] = static_cast<uint8_t>(bytes[at / 8] | (value >> i & 1) << (at % 8));
        return *this;
    }
};

double Half(uint16_t bits) {
    return HalfToFloat(bits);
}

// Worked BPTC blocks, computed by hand from the layouts' definitions.
TEST(SimGpuCompressedBlocks, WorkedBptcBlocks) {
    double t[4];
    // Unorm mode 6: one subset, 7-bit endpoints and alpha, a P-bit per
    // endpoint, 4-bit indices (texel 0's 3). Red 0 and 127 with P-bits 0 and
    // 1 widen to 0 and 255; green 127 and 0 to 254 and 1; blue 64 and 64 to
    // 128 and 129; alpha 127 and 127 to 254 and 255. Texel 2, index 8
    // (weight 34): red (30 x 0 + 34 x 255 + 32) >> 6 = 135, green 120,
    // blue 129, alpha 255.
    BlockWriter mode6;
    mode6.Put(1 << 6, 7).Put(0, 7).Put(127, 7).Put(127, 7).Put(0, 7).Put(64, 7).Put(64, 7);
    mode6.Put(127, 7).Put(127, 7).Put(0, 1).Put(1, 1).Put(0, 3).Put(15, 4).Put(8, 4);
    const double mode6Want[3][4] = {{0, 254, 128, 254}, {255, 1, 129, 255}, {135, 120, 129, 255}};
    for (uint32_t texel = 0; texel < 3; ++texel) {
        ASSERT_TRUE(DecodeBlockTexel(0x1A2, mode6.bytes, texel, 0, t));
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(t[c] * 255, mode6Want[texel][c]) << texel;
    }
    // Unorm mode 1: two subsets, partition 13 (texels 0-7 subset 0, 8-15
    // subset 1, whose anchor is texel 15), 6-bit endpoints and a P-bit
    // shared by each subset's ends, 3-bit indices. Subset 0's red 0 and 63
    // with P-bit 1 widen to 2 and 255, subset 1's 63 and 0 with P-bit 0 to
    // 253 and 0. Texel 0 (index 0): 2; texel 7 (index 7): 255; texel 8
    // (index 7): 0; texel 15 (the anchor, 2 bits, index 3, weight 27):
    // (37 x 253 + 32) >> 6 = 146. Green is 0 with the P-bits: 2 and 0.
    BlockWriter mode1;
    mode1.Put(2, 2).Put(13, 6).Put(0, 6).Put(63, 6).Put(63, 6).Put(0, 6);
    mode1.Put(0, 24).Put(0, 24).Put(1, 1).Put(0, 1).Put(0, 2);
    for (uint32_t texel = 1; texel < 15; ++texel) mode1.Put(texel == 7 || texel == 8 ? 7 : 0, 3);
    mode1.Put(3, 2);
    const uint32_t mode1Texels[4] = {0, 7, 8, 15};
    const double mode1Red[4] = {2, 255, 0, 146}, mode1Green[4] = {2, 2, 0, 0};
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(
            DecodeBlockTexel(0x1A2, mode1.bytes, mode1Texels[k] % 4, mode1Texels[k] / 4, t));
        EXPECT_DOUBLE_EQ(t[0] * 255, mode1Red[k]) << mode1Texels[k];
        EXPECT_DOUBLE_EQ(t[1] * 255, mode1Green[k]) << mode1Texels[k];
        EXPECT_DOUBLE_EQ(t[3], 1.0);
    }
    // A first byte of zeros is the reserved mode: zero in every channel.
    const uint8_t reserved[16] = {};
    ASSERT_TRUE(DecodeBlockTexel(0x1A2, reserved, 1, 1, t));
    EXPECT_EQ(t[3], 0.0);

    // Float mode 11 (mode bits 00011): one region, 10-bit endpoints stored
    // whole, 4-bit indices. Unsigned: red 0 and 1023 widen to 0 and 0xFFFF,
    // green 512 to ((512 << 16) + 0x8000) >> 10 = 32800, blue 1 to 96.
    // Texel 0: green (32800 x 31) >> 6 = 15887 (half 0x3E0F), blue 46 (a
    // denormal); texel 1 (weight 64): red 0x7BFF, the largest half; texel 2
    // (index 5, weight 21): red (21 x 65535 + 32) >> 6 = 21504, 0x28B0.
    BlockWriter mode11;
    mode11.Put(3, 5).Put(0, 10).Put(512, 10).Put(1, 10).Put(1023, 10).Put(512, 10).Put(1, 10);
    mode11.Put(0, 3).Put(15, 4).Put(5, 4);
    ASSERT_TRUE(DecodeBlockTexel(0x1A4, mode11.bytes, 0, 0, t));
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], Half(0x3E0F));
    EXPECT_EQ(t[2], Half(46));
    ASSERT_TRUE(DecodeBlockTexel(0x1A4, mode11.bytes, 1, 0, t));
    EXPECT_EQ(t[0], 65504.0);
    ASSERT_TRUE(DecodeBlockTexel(0x1A4, mode11.bytes, 2, 0, t));
    EXPECT_EQ(t[0], Half(0x28B0));
    // Signed, red 0x200 is -512, at the bottom of the range: -0x7FFF, whose
    // finished value is -(32767 x 31 >> 5) = -0x7BFF, the most negative half.
    BlockWriter signed11;
    signed11.Put(3, 5).Put(0x200, 10).Put(0, 50).Put(0, 3);
    ASSERT_TRUE(DecodeBlockTexel(0x1A1, signed11.bytes, 0, 0, t));
    EXPECT_EQ(t[0], -65504.0);
    // Float mode 12 (00111): 11-bit first endpoint whose bit 10 follows the
    // 9-bit delta; red 0x400 with delta -1 gives 1024 and 1023, widened to
    // 32784 and 32752: texels 0 and 1 (weight 64) read 0x3E07 and 0x3DF8.
    BlockWriter mode12;
    mode12.Put(7, 5).Put(0, 10).Put(0, 10).Put(0, 10).Put(0x1FF, 9).Put(1, 1);
    mode12.Put(0, 9).Put(0, 1).Put(0, 9).Put(0, 1).Put(0, 3).Put(15, 4);
    ASSERT_TRUE(DecodeBlockTexel(0x1A4, mode12.bytes, 0, 0, t));
    EXPECT_EQ(t[0], Half(0x3E07));
    ASSERT_TRUE(DecodeBlockTexel(0x1A4, mode12.bytes, 1, 0, t));
    EXPECT_EQ(t[0], Half(0x3DF8));
}

}  // namespace
