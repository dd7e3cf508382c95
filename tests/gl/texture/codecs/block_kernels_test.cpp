// The block conversion kernels: presence masks, source conversions, the
// decode kernel's scaling, and the codec table.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/texture/codecs/block_conversion_kernels.h"
#include "gl/texture/codecs/bptc_decoder.h"
#include "gl/texture/codecs/fxt1_codec.h"
#include "gl/texture/codecs/s3tc_codec.h"
#include "tests/gl/texture/codecs/codec_test_support.h"

namespace {

using namespace codec_test;

TEST(BlockCodecTable, RowsOfTheNineteenTokens) {
    EXPECT_EQ(BlockCodecForToken(391), nullptr);
    EXPECT_EQ(BlockCodecForToken(411), nullptr);
    struct Row {
        uint32_t token;
        int32_t width, bytes;
        bool decodes;
    } rows[] = {{392, 4, 8, true},  {394, 4, 8, true},  {396, 4, 16, true}, {398, 4, 8, true},
                {400, 4, 16, true}, {401, 8, 16, true}, {402, 8, 16, true}, {403, 4, 8, true},
                {404, 4, 8, true},  {405, 4, 16, true}, {406, 4, 16, true}, {407, 4, 16, true},
                {410, 4, 16, true}};
    for (const Row& r : rows) {
        const BlockCodecRecord* record = BlockCodecForToken(r.token);
        ASSERT_NE(record, nullptr) << r.token;
        EXPECT_EQ(record->blockWidth, r.width) << r.token;
        EXPECT_EQ(record->blockHeight, 4) << r.token;
        EXPECT_EQ(record->blockBytes, r.bytes) << r.token;
        EXPECT_NE(record->encode, nullptr) << r.token;
        EXPECT_EQ(record->decode != nullptr, r.decodes) << r.token;
    }
    // The halves order: row 1, column 5 of an FXT1 block is slot 16 + 4 + 1.
    EXPECT_EQ(BlockCodecForToken(401)->texelOrder[1 * 8 + 5], 21);
    EXPECT_EQ(BlockCodecForToken(401)->texelOrder[3 * 8 + 3], 15);
}

TEST(BlockKernels, PresenceMasks) {
    struct Case {
        int32_t rows, columns;
        uint32_t mask;
    } cases[] = {{3, 4, 0xFFF},      {3, 1, 0x111},   {4, 6, 0x3333FFFF},
                 {4, 4, 0xFFFF},     {1, 1, 0x1},     {2, 8, 0xFF00FF},
                 {4, 8, 0xFFFFFFFF}, {1, 5, 0x1000F}, {0, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BlockPresenceMask(c.rows, c.columns), c.mask) << c.rows << "x" << c.columns;
}

std::vector<uint8_t> RandomRgba(std::mt19937& rng, size_t pixels) {
    std::vector<uint8_t> v(pixels * 4);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// The kernel hands the encoder the clipped block: a 5 x 3 DXT5 image is two
// blocks with masks 0xFFF and 0x111, a 6 x 4 FXT1 image one block with mask
// 0x3333FFFF; each equals the codec called directly on the same texels.
TEST(BlockKernels, PartialBlocksReachTheEncoderWithTheirMasks) {
    std::mt19937 rng(7);
    struct Case {
        uint32_t token;
        int32_t width, height;
        std::vector<uint32_t> masks;
    } cases[] = {{397, 5, 3, {0xFFF, 0x111}}, {402, 6, 4, {0x3333FFFF}}, {401, 6, 4, {0x3333FFFF}}};
    for (const Case& c : cases) {
        const auto rgba = RandomRgba(rng, size_t(c.width * c.height));
        const auto blocks = EncodeRgba8Image(c.token, c.width, c.height, rgba);
        const BlockCodecRecord* record = BlockCodecForToken(c.token);
        ASSERT_EQ(blocks.size(), c.masks.size() * size_t(record->blockBytes));
        for (size_t b = 0; b < c.masks.size(); ++b) {
            BlockTexel texels[kBlockSlots] = {};
            uint8_t alpha[kBlockSlots] = {};
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = int32_t(b) * record->blockWidth;
                     x < c.width && x < int32_t(b + 1) * record->blockWidth; ++x) {
                    const int slot =
                        record->texelOrder[y * record->blockWidth + x % record->blockWidth];
                    const uint8_t* p = &rgba[size_t(y * c.width + x) * 4];
                    SetSlot(texels, slot, p[0], p[1], p[2]);
                    alpha[slot] = p[3];
                }
            }
            uint8_t expected[16];
            record->encode(GL_DONT_CARE, expected, texels, alpha, c.masks[b], c.token);
            EXPECT_EQ(0, std::memcmp(expected, &blocks[b * size_t(record->blockBytes)],
                                     size_t(record->blockBytes)))
                << c.token << " block " << b;
        }
    }
}

// Float alpha: 0.5 -> 128 (127.5 to even), -0.2 -> 0, 1.5 -> 255, 0.25 ->
// 64; DXT3 keeps the top four bits of each.
TEST(BlockKernels, FloatAlphaRoundsToEven) {
    const float pixels[4][4] = {
        {0, 0, 0, 0.5f}, {0, 0, 0, -0.2f}, {0, 0, 0, 1.5f}, {0, 0, 0, 0.25f}};
    uint8_t block[16] = {};
    auto source = Describe(338, 4, 1, 64, 16, const_cast<float*>(&pixels[0][0]));
    auto destination = Describe(396, 4, 1, 4, 16, block);
    EncodeBlocksFromFloatRGBA(nullptr, &source, &destination, nullptr, 0);
    EXPECT_EQ(block[0], 0x08);  // texels 0 (8) and 1 (0)
    EXPECT_EQ(block[1], 0x4F);  // texels 2 (15) and 3 (4)
}

// An RGB source into RGBA DXT1 has no alpha array: four-colour blocks
// (colour 0 never below colour 1), alpha 1 everywhere after decoding.
TEST(BlockKernels, RgbSourceIntoRgbaDxt1IsFourColour) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 50; ++trial) {
        uint8_t rgb[16 * 3];
        for (auto& b : rgb) b = uint8_t(rng());
        uint8_t block[8];
        auto source = Describe(316, 4, 4, 12, 3, rgb);
        auto destination = Describe(395, 4, 4, 2, 8, block);
        EncodeBlocksFromPacked24(nullptr, &source, &destination, &kRgba8ChannelLayout, 0);
        EXPECT_GE(Le16(block), Le16(block + 2));
        const auto out = DecodeImage(395, 4, 4, std::vector<uint8_t>(block, block + 8));
        for (int k = 0; k < 16; ++k) EXPECT_EQ(out[size_t(k) * 4 + 3], 1.0f);
    }
}

// Decoded bytes scale by 1/255 (1/127 signed, never below -1); RGB tokens
// force alpha 1.
TEST(BlockKernels, DecodeScaling) {
    // Signed RGTC1 endpoints 0x80 (-128) and 0x7F, every code 0 -> -1.0.
    std::vector<uint8_t> rgtc = {0x80, 0x7F, 0, 0, 0, 0, 0, 0};
    auto out = DecodeImage(404, 4, 4, rgtc);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[3], 1.0f);
    // Code 1: 127 -> 1.0.
    rgtc = {0x80, 0x7F, 0x01, 0, 0, 0, 0, 0};
    out = DecodeImage(404, 4, 4, rgtc);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[4], -1.0f);
    // Unsigned RG: red 51 -> 0.2, green 255 -> 1.
    std::vector<uint8_t> rg = {51, 51, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0};
    out = DecodeImage(405, 4, 4, rg);
    EXPECT_EQ(out[0], float(51.0 * (1.0 / 255.0)));
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 0.0f);
    // DXT1 colours 0xF800 twice, code 3: transparent black, alpha forced to
    // 1 for the RGB token and kept for the RGBA one.
    std::vector<uint8_t> dxt1 = {0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    out = DecodeImage(394, 4, 4, dxt1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 1.0f);
    out = DecodeImage(395, 4, 4, dxt1);
    EXPECT_EQ(out[3], 0.0f);
}

// BPTC blocks decode to floats, the float layouts unclamped: two blocks
// across a 6 x 3 image, each texel the block decoder's own.
TEST(BlockKernels, DecodeBptcToFloats) {
    std::vector<uint8_t> blocks(32);
    for (uint32_t token = 407; token <= 410; ++token) {
        for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i * 73 + token * 5 + 1);
        // Mode 0x03 of the float layout (one region, 10-bit endpoints),
        // mode 6 of the unorm one.
        blocks[0] = blocks[16] = token >= 409 ? uint8_t(0x03 | (blocks[0] & 0xE0)) : 0x40;
        const auto out = DecodeImage(token, 6, 3, blocks, 7.0f);
        float want[2][16][4];
        DecodeBptcBlockToFloat(want[0], blocks.data(), token);
        DecodeBptcBlockToFloat(want[1], blocks.data() + 16, token);
        bool aboveOne = false;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float v = out[size_t(y * 6 + x) * 4 + size_t(c)];
                    EXPECT_EQ(v, want[x / 4][y * 4 + x % 4][c]) << token << ": " << x << "," << y;
                    aboveOne = aboveOne || v > 1.0f;
                }
        EXPECT_EQ(aboveOne, token >= 409) << token;
    }
}

// A BPTC block clipped by the image is fitted to the texels the image
// has. Images of two colours, A below B in every channel, in a
// checkerboard: each block's endpoints are then A and B, and every texel
// decodes to its own colour as the layout stores it. BC7 keeps 7 bits of
// red, green and blue, expanded by repeating the top bit, and 8 of alpha;
// BC6H (unsigned) keeps of the half h the endpoint q whose read-back half
// (unquantised to 64 q + 32 and finished as (u x 31) / 64) is nearest h:
// q = ((64 h / 31) - 32) / 64 or q + 1.
TEST(BlockKernels, ClippedBptcBlocksFitTheTexelsTheImageHas) {
    const uint8_t a[4] = {40, 90, 140, 100}, b[4] = {220, 180, 150, 250};
    const auto bc7 = [](uint8_t v, int c) {
        return c == 3 ? v / 255.0f : float((v & 0xFE) | v >> 7) / 255.0f;
    };
    const auto bc6h = [](uint8_t v) {
        // The half of v / 255 (normal for v >= 1), mantissa truncated.
        const float f = float(v) / 255.0f;
        int e = 0;
        const float m = std::frexp(f, &e);  // f = m 2^e, m in [0.5, 1)
        const uint32_t h = uint32_t(e - 1 + 15) << 10 | (uint32_t(std::ldexp(m, 11)) & 0x3FF);
        const auto readBack = [](uint32_t q) { return int(((64 * q + 32) * 31) >> 6); };
        uint32_t q = ((64 * h / 31) - 32) >> 6;
        if (std::abs(readBack(q + 1) - int(h)) < std::abs(int(h) - readBack(q))) ++q;
        const uint32_t half = uint32_t(readBack(q));
        const uint32_t exponent = half >> 10, mantissa = half & 0x3FF;
        return std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    };
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {5, 3}, {6, 2}, {4, 5}};
    for (uint32_t token : {407u, 410u}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(token) + ": " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            std::vector<uint8_t> rgba(size_t(size.width * size.height) * 4);
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x)
                    std::memcpy(&rgba[size_t(y * size.width + x) * 4], (x + y) % 2 ? b : a, 4);
            const auto out = DecodeImage(
                token, size.width, size.height,
                EncodeRgba8Image(token, size.width, size.height, rgba));
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x) {
                    const uint8_t* t = (x + y) % 2 ? b : a;
                    for (int c = 0; c < 4; ++c) {
                        const float want = token == 407 ? bc7(t[c], c) : c == 3 ? 1.0f : bc6h(t[c]);
                        EXPECT_EQ(out[size_t(y * size.width + x) * 4 + size_t(c)], want)
                            << "texel " << x << "," << y << " channel " << c;
                    }
                }
        }
    }
}

// A partial image decodes only its own texels.
TEST(BlockKernels, DecodeClipsToTheImage) {
    std::vector<uint8_t> blocks = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // white
    const auto out = DecodeImage(394, 3, 2, blocks);
    ASSERT_EQ(out.size(), 3u * 2u * 4u);
    for (float v : out) EXPECT_EQ(v, 1.0f);
}

}  // namespace
