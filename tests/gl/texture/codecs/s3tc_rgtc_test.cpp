// The S3TC and RGTC codecs: the worked blocks of their rules and round trips
// of random blocks that the formats represent exactly.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl/texture/codecs/rgtc_codec.h"
#include "gl/texture/codecs/s3tc_codec.h"
#include "tests/gl/texture/codecs/codec_test_support.h"

namespace {

using namespace codec_test;

uint32_t Indices(const uint8_t* colourBlock) {
    return LoadLe32(colourBlock + 4);
}

TEST(S3tcEncode, UniformBlockGivesEqualEndsAndIndexZero) {
    BlockTexel texels[kBlockSlots] = {};
    // Blue 128/255 x 31 = 15.56 -> 16; red 255 -> 31, green 0.
    for (int k = 0; k < 16; ++k) SetSlot(texels, k, 255, 0, 128);
    uint8_t block[8];
    EncodeS3tcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 394);
    EXPECT_EQ(Le16(block), 0xF810);
    EXPECT_EQ(Le16(block + 2), 0xF810);
    EXPECT_EQ(Indices(block), 0u);
}

TEST(S3tcEncode, BlackAndWhiteFitTheFullRange) {
    BlockTexel texels[kBlockSlots] = {};
    for (int k = 0; k < 16; ++k) {
        const int v = (k % 3 == 0) ? 255 : 0;
        SetSlot(texels, k, v, v, v);
    }
    uint8_t block[8];
    EncodeS3tcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 394);
    EXPECT_EQ(Le16(block), 0xFFFF);
    EXPECT_EQ(Le16(block + 2), 0x0000);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(Indices(block) >> (2 * k) & 3, k % 3 == 0 ? 0u : 1u) << k;
}

TEST(S3tcEncode, PunchThroughDecision) {
    std::mt19937 rng(3);
    BlockTexel texels[kBlockSlots] = {};
    uint8_t alpha[kBlockSlots];
    for (int k = 0; k < 16; ++k) {
        SetSlot(texels, k, int(rng() % 256), int(rng() % 256), int(rng() % 256));
        alpha[k] = 255;
    }
    BlockTexel copy[kBlockSlots];
    std::memcpy(copy, texels, sizeof copy);
    // One texel of alpha 127: three-colour, that texel transparent.
    alpha[5] = 127;
    uint8_t block[8];
    EncodeS3tcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 395);
    EXPECT_LE(Le16(block), Le16(block + 2));
    EXPECT_EQ(Indices(block) >> 10 & 3, 3u);
    for (int k = 0; k < 16; ++k) {
        if (k == 5) continue;
        EXPECT_NE(Indices(block) >> (2 * k) & 3, 3u) << k;
    }
    // Alpha 128 or more everywhere: four-colour.
    alpha[5] = 128;
    EncodeS3tcBlock(GL_DONT_CARE, block, copy, alpha, 0xFFFF, 398);
    EXPECT_GE(Le16(block), Le16(block + 2));
    // No opaque texel: the empty-mask block.
    std::memset(alpha, 0, sizeof alpha);
    EncodeS3tcBlock(GL_DONT_CARE, block, copy, alpha, 0xFFFF, 395);
    const uint8_t empty[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(block, empty, 8));
}

TEST(S3tcEncode, AlphaBlocks) {
    BlockTexel texels[kBlockSlots] = {};
    uint8_t alpha[kBlockSlots] = {};
    // DXT3 truncates: 0x1F -> 1, 0xF0 -> 15.
    alpha[0] = 0x1F;
    alpha[1] = 0xF0;
    uint8_t block[16];
    EncodeS3tcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 396);
    EXPECT_EQ(block[0], 0xF1);
    // DXT5, all 200: equal ends, zero codes.
    std::memset(alpha, 200, sizeof alpha);
    EncodeS3tcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 397);
    const uint8_t flat[8] = {200, 200, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(block, flat, 8));
    // DXT5 with 0 and 255 present: 128 gets e = 3, stored as code 4; 255 code
    // 0, 0 code 1 (e = 7).
    alpha[0] = 0;
    alpha[1] = 255;
    alpha[2] = 128;
    EncodeS3tcBlock(GL_DONT_CARE, block, texels, alpha, 0x7, 400);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    const uint64_t codes = LoadLe64(block) >> 16;
    EXPECT_EQ(codes & 7, 1u);
    EXPECT_EQ(codes >> 3 & 7, 0u);
    EXPECT_EQ(codes >> 6 & 7, 4u);
    EXPECT_EQ(codes >> 9, 0u);  // absent texels code 0
    // Without an alpha array the alpha block is all 0xFF.
    EncodeS3tcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 399);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0xFF);
}

TEST(S3tcDecode, WorkedBlocks) {
    uint8_t out[16][4];
    // Four-colour: 0xFFFF and 0: codes 2 and 3 give 170 and 85.
    const uint8_t four[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};  // codes 0,1,2,3
    DecodeS3tcBlock(out, four, 394);
    EXPECT_EQ(out[0][0], 255);
    EXPECT_EQ(out[1][1], 0);
    EXPECT_EQ(out[2][2], 170);
    EXPECT_EQ(out[3][0], 85);
    EXPECT_EQ(out[3][3], 255);
    // Three-colour midpoint (0 + 255 + 1) >> 1 = 128; the same block as
    // DXT3 colour decodes four-colour.
    const uint8_t three[8] = {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0, 0, 0};
    DecodeS3tcBlock(out, three, 395);
    EXPECT_EQ(out[2][0], 128);
    EXPECT_EQ(out[3][3], 0);
    uint8_t dxt3[16] = {0x10, 0, 0, 0, 0, 0, 0, 0xF0};
    std::memcpy(dxt3 + 8, three, 8);
    DecodeS3tcBlock(out, dxt3, 396);
    EXPECT_EQ(out[2][0], 85);    // (2 x 0 + 255 + 1) / 3
    EXPECT_EQ(out[3][3], 0);     // nibble 0
    EXPECT_EQ(out[1][3], 17);    // nibble 1
    EXPECT_EQ(out[15][3], 255);  // nibble 15
    // DXT5 six-value mode (0, 255): code 2 -> 51, 6 -> 0, 7 -> 255; eight-value
    // (255, 0): code 2 -> 219.
    uint8_t dxt5[16] = {0, 255};
    const uint64_t codes = 2 | 6 << 3 | 7 << 6;
    for (int i = 0; i < 6; ++i) dxt5[2 + i] = uint8_t(codes >> (8 * i));
    std::memcpy(dxt5 + 8, four, 8);
    DecodeS3tcBlock(out, dxt5, 397);
    EXPECT_EQ(out[0][3], 51);
    EXPECT_EQ(out[1][3], 0);
    EXPECT_EQ(out[2][3], 255);
    dxt5[0] = 255;
    dxt5[1] = 0;
    DecodeS3tcBlock(out, dxt5, 400);
    EXPECT_EQ(out[0][3], 219);
    // Tokens outside 392-400 leave the output alone.
    std::memset(out, 0x5A, sizeof out);
    DecodeS3tcBlock(out, four, 401);
    EXPECT_EQ(out[0][0], 0x5A);
}

int Expand5(int v) {
    return v * 33 >> 2;
}
int Expand6(int v) {
    return v * 65 >> 4;
}

// Blocks built from two random 5:6:5 endpoints and random codes (both ends
// used) decode back: the ends exactly, the interpolants within 1.
TEST(S3tcRoundTrip, RandomRepresentableBlocks) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 300; ++trial) {
        const uint32_t token = (trial % 3 == 0) ? 394u : (trial % 3 == 1 ? 396u : 397u);
        int ends[2][3];
        for (auto& e : ends) {
            e[0] = Expand5(int(rng() % 32));
            e[1] = Expand6(int(rng() % 64));
            e[2] = Expand5(int(rng() % 32));
        }
        int palette[4][3];
        for (int c = 0; c < 3; ++c) {
            palette[0][c] = ends[0][c];
            palette[1][c] = ends[1][c];
            palette[2][c] = (2 * ends[0][c] + ends[1][c] + 1) / 3;
            palette[3][c] = (ends[0][c] + 2 * ends[1][c] + 1) / 3;
        }
        BlockTexel texels[kBlockSlots] = {};
        uint8_t alpha[kBlockSlots];
        int codes[16];
        for (int k = 0; k < 16; ++k) {
            codes[k] = k < 2 ? k : int(rng() % 4);
            SetSlot(texels, k, palette[codes[k]][0], palette[codes[k]][1], palette[codes[k]][2]);
            alpha[k] = uint8_t(k == 0 ? 0 : k == 1 ? 255 : rng());
        }
        uint8_t block[16];
        EncodeS3tcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, token);
        uint8_t out[16][4];
        DecodeS3tcBlock(out, block, token);
        for (int k = 0; k < 16; ++k) {
            for (int c = 0; c < 3; ++c) {
                const int error = std::abs(int(out[k][c]) - palette[codes[k]][c]);
                EXPECT_LE(error, codes[k] < 2 ? 0 : 1) << trial << " texel " << k;
            }
            if (token == 397) {
                // DXT5 alpha: ends exact, others within half a step of 255 / 7.
                const int error = std::abs(int(out[k][3]) - int(alpha[k]));
                EXPECT_LE(error, k < 2 ? 0 : 19) << trial << " alpha " << k;
            }
        }
    }
}

TEST(RgtcEncode, WorkedBlocks) {
    BlockTexel texels[kBlockSlots] = {};
    uint8_t block[16];
    // All 0.25: 63.75 -> 64 twice, six-value mode, every code 0.
    for (int k = 0; k < 16; ++k) texels[k].c[0] = 0.25f;
    EncodeRgtcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 403);
    const uint8_t flat[8] = {64, 64, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(block, flat, 8));
    // 0 and 1 only: ends 255 and 0; 0 gets code 1, 1 code 0.
    for (int k = 0; k < 16; ++k) texels[k].c[0] = float(k & 1);
    EncodeRgtcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 403);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    const uint64_t codes = LoadLe64(block) >> 16;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(codes >> (3 * k) & 7, (k & 1) ? 0u : 1u) << k;
    // Signed -1.0 everywhere: endpoint 0x81 (-127).
    for (int k = 0; k < 16; ++k) texels[k].c[0] = -1.0f, texels[k].c[1] = 0.5f;
    EncodeRgtcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 406);
    EXPECT_EQ(block[0], 0x81);
    EXPECT_EQ(block[1], 0x81);
    // Green 0.5 x 127 = 63.5 -> 64 (to even).
    EXPECT_EQ(block[8], 64);
    // A value halfway between two entries takes the lower-numbered one: with
    // the range 0..1, 1/14 lies halfway between 0 (code 1) and 1/7 (code 7).
    for (int k = 0; k < 16; ++k) texels[k].c[0] = k == 0 ? 0.0f : (k == 1 ? 1.0f : 0.5f / 7.0f);
    EncodeRgtcBlock(GL_DONT_CARE, block, texels, nullptr, 0x7, 403);
    const uint64_t half = LoadLe64(block) >> 16;
    EXPECT_EQ(half >> 6 & 7, 1u);
}

TEST(RgtcDecode, Interpolation) {
    EXPECT_EQ(InterpolateUnsignedByte(255, 0, 1, 7), 219);  // (255 x 6 + 3) / 7
    EXPECT_EQ(int8_t(InterpolateSignedByte(uint8_t(-100), uint8_t(-100), 1, 7)), -99);
    EXPECT_EQ(InterpolateUnsignedByte(0, 255, 1, 5), 51);
    // Signed six-value mode: endpoints -127 and -127, code 6 -> -128 (the
    // kernel turns it into -1.0), code 7 -> 127.
    uint8_t block[8] = {0x81, 0x81};
    const uint64_t codes = 6 | 7 << 3 | 2 << 6;
    for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(codes >> (8 * i));
    uint8_t out[16][4];
    DecodeRgtcBlock(out, block, 404);
    EXPECT_EQ(int8_t(out[0][0]), -128);
    EXPECT_EQ(int8_t(out[1][0]), 127);
    EXPECT_EQ(int8_t(out[2][0]), -126);  // (-127 x 4 - 127 + 2) / 5, toward zero
    EXPECT_EQ(out[0][3], 127);
    // Other tokens: zeroed output.
    DecodeRgtcBlock(out, block, 397);
    EXPECT_EQ(out[0][3], 0);
}

// Random channels decode back with both ends exact and every texel within
// half a palette step and the decoder's rounding (signed interpolation
// truncates toward zero after adding half the divisor: up to 9/7 off).
TEST(RgtcRoundTrip, RandomBlocks) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        const uint32_t token = 403 + uint32_t(trial % 4);
        const bool isSigned = token == 404 || token == 406;
        BlockTexel texels[kBlockSlots] = {};
        int values[2][16];
        for (int ch = 0; ch < 2; ++ch) {
            for (int k = 0; k < 16; ++k) {
                values[ch][k] = isSigned ? int(rng() % 255) - 127 : int(rng() % 256);
                texels[k].c[ch] = float(values[ch][k]) / (isSigned ? 127.0f : 255.0f);
            }
        }
        uint8_t block[16];
        EncodeRgtcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, token);
        uint8_t out[16][4];
        DecodeRgtcBlock(out, block, token);
        const int channels = (token >= 405) ? 2 : 1;
        for (int ch = 0; ch < channels; ++ch) {
            int lo = 255, hi = -255;
            for (int v : values[ch]) lo = std::min(lo, v), hi = std::max(hi, v);
            for (int k = 0; k < 16; ++k) {
                const int decoded = isSigned ? int(int8_t(out[k][ch])) : int(out[k][ch]);
                const int bound = (values[ch][k] == lo || values[ch][k] == hi)
                                      ? 0
                                      : (hi - lo) / 14 + (isSigned ? 2 : 1);
                EXPECT_LE(std::abs(decoded - values[ch][k]), bound)
                    << trial << " ch " << ch << " texel " << k;
            }
        }
    }
}

}  // namespace
