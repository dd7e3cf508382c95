// The BPTC encoder, read back through a reader of the two modes it writes
// (BC7 mode 5, BC6H mode 11) built from their bit layouts.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "gl/texture/codecs/bptc_encoder.h"
#include "tests/gl/texture/codecs/codec_test_support.h"

namespace {

using namespace codec_test;

uint32_t Bits(const uint8_t* block, uint32_t first, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i)
        v |= uint32_t(block[(first + i) / 8] >> ((first + i) % 8) & 1) << i;
    return v;
}

// Indices from `first`: the anchor (texel 0) one bit short.
uint32_t Index(const uint8_t* block, uint32_t first, uint32_t bits, int k) {
    return k == 0 ? Bits(block, first, bits - 1)
                  : Bits(block, first + uint32_t(k) * bits - 1, bits);
}

struct Mode5 {
    uint32_t mode, rotation;
    uint32_t first[4], second[4];  // r, g, b (7 bits), a (8 bits)
    uint32_t colour[16], alpha[16];
};

Mode5 ReadMode5(const uint8_t* block) {
    Mode5 m{};
    m.mode = Bits(block, 0, 6);
    m.rotation = Bits(block, 6, 2);
    for (int c = 0; c < 3; ++c) {
        m.first[c] = Bits(block, 8 + 14 * uint32_t(c), 7);
        m.second[c] = Bits(block, 15 + 14 * uint32_t(c), 7);
    }
    m.first[3] = Bits(block, 50, 8);
    m.second[3] = Bits(block, 58, 8);
    for (int k = 0; k < 16; ++k) {
        m.colour[k] = Index(block, 66, 2, k);
        m.alpha[k] = Index(block, 97, 2, k);
    }
    return m;
}

struct Mode11 {
    uint32_t mode;
    int32_t first[3], second[3];  // 10-bit values, sign-extended when asked
    uint32_t index[16];
};

Mode11 ReadMode11(const uint8_t* block, bool isSigned) {
    Mode11 m{};
    m.mode = Bits(block, 0, 5);
    auto value = [&](uint32_t first) {
        const int32_t v = int32_t(Bits(block, first, 10));
        return isSigned && v >= 512 ? v - 1024 : v;
    };
    for (uint32_t c = 0; c < 3; ++c) {
        m.first[c] = value(5 + 10 * c);
        m.second[c] = value(35 + 10 * c);
    }
    for (int k = 0; k < 16; ++k) m.index[k] = Index(block, 65, 4, k);
    return m;
}

// BC7's expansion and interpolation of one channel.
int Bc7Value(uint32_t e0, uint32_t e1, int bits, uint32_t index) {
    static const int kWeights[4] = {0, 21, 43, 64};
    auto expand = [&](uint32_t e) { return int(bits == 7 ? (e << 1 | e >> 6) : e); };
    return ((64 - kWeights[index]) * expand(e0) + kWeights[index] * expand(e1) + 32) >> 6;
}

void Fill(BlockTexel* texels, float r, float g, float b) {
    for (int k = 0; k < 16; ++k) {
        texels[k].c[0] = r;
        texels[k].c[1] = g;
        texels[k].c[2] = b * 0.5f;
    }
}

TEST(Bc7Encode, WorkedBlocks) {
    BlockTexel texels[kBlockSlots] = {};
    uint8_t alpha[kBlockSlots];
    std::memset(alpha, 255, sizeof alpha);
    uint8_t block[16];
    // Grey 0.5, opaque: 127 >> 1 = 63 on both ends, alpha 255, indices 0.
    Fill(texels, 0.5f, 0.5f, 0.5f);
    EncodeBptcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 407);
    Mode5 m = ReadMode5(block);
    EXPECT_EQ(m.mode, 0x20u);
    EXPECT_EQ(m.rotation, 0u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.first[c], 63u);
        EXPECT_EQ(m.second[c], 63u);
    }
    EXPECT_EQ(m.first[3], 255u);
    EXPECT_EQ(m.second[3], 255u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m.colour[k] | m.alpha[k], 0u) << k;
    // Black and white, texel 0 black: ends 0 and 127; white index 3.
    for (int k = 0; k < 16; ++k) {
        const float v = (k % 4 == 1) ? 1.0f : 0.0f;
        texels[k].c[0] = texels[k].c[1] = v;
        texels[k].c[2] = v * 0.5f;
    }
    EncodeBptcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 408);
    m = ReadMode5(block);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.first[c], 0u);
        EXPECT_EQ(m.second[c], 127u);
    }
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m.colour[k], k % 4 == 1 ? 3u : 0u) << k;
    // Texel 0 white: the colour set is inverted; the ends swap and texel 0
    // stores 0.
    for (int c = 0; c < 3; ++c) texels[0].c[c] = c == 2 ? 0.5f : 1.0f;
    EncodeBptcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 407);
    m = ReadMode5(block);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.first[c], 127u);
        EXPECT_EQ(m.second[c], 0u);
    }
    EXPECT_EQ(m.colour[0], 0u);
    EXPECT_EQ(m.colour[2], 3u);  // black now at the second end
    // Without an alpha array alpha is 1.
    EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 407);
    EXPECT_EQ(ReadMode5(block).first[3], 255u);
}

// Random blocks read back through BC7's own interpolation: every channel
// lies within the palette's reach of its texel.
TEST(Bc7Encode, RandomBlocksReadBack) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 200; ++trial) {
        BlockTexel texels[kBlockSlots] = {};
        uint8_t alpha[kBlockSlots];
        int value[16][4];
        int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
        for (int k = 0; k < 16; ++k) {
            for (int c = 0; c < 4; ++c) {
                value[k][c] = int(rng() % 256);
                lo[c] = std::min(lo[c], value[k][c]);
                hi[c] = std::max(hi[c], value[k][c]);
            }
            SetSlot(texels, k, value[k][0], value[k][1], value[k][2]);
            alpha[k] = uint8_t(value[k][3]);
        }
        uint8_t block[16];
        EncodeBptcBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 407);
        const Mode5 m = ReadMode5(block);
        ASSERT_EQ(m.mode, 0x20u);
        // The colour index minimises the summed distance: each channel is at
        // most the whole colour span away; alpha within half a step.
        const int colourSpan = (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
        for (int k = 0; k < 16; ++k) {
            for (int c = 0; c < 3; ++c) {
                const int v = Bc7Value(m.first[c], m.second[c], 7, m.colour[k]);
                EXPECT_LE(std::abs(v - value[k][c]), colourSpan / 2 + 6) << trial << " " << k;
            }
            const int a = Bc7Value(m.first[3], m.second[3], 8, m.alpha[k]);
            EXPECT_LE(std::abs(a - value[k][3]), (hi[3] - lo[3]) / 6 + 3) << trial << " " << k;
        }
    }
}

TEST(Bc6hEncode, WorkedBlocks) {
    BlockTexel texels[kBlockSlots] = {};
    uint8_t block[16];
    // Unsigned 1.0 (half 0x3C00): 495 on both ends, which reads back as
    // ((64 x 495 + 32) x 31) >> 6 = 0x3C00 (494 would read 0x3BE1).
    Fill(texels, 1.0f, 1.0f, 1.0f);
    EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 410);
    Mode11 m = ReadMode11(block, false);
    EXPECT_EQ(m.mode, 3u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.first[c], 495);
        EXPECT_EQ(m.second[c], 495);
    }
    // Halves 1 to 15 quantise to 0.
    for (int h = 1; h <= 15; ++h) {
        Fill(texels, std::ldexp(float(h), -24), 0.0f, 0.0f);
        EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 410);
        m = ReadMode11(block, false);
        EXPECT_EQ(m.first[0], 0) << h;
        EXPECT_EQ(m.second[0], 0) << h;
    }
    // Signed 1.0: 247 (reads back 62 x 247 + 31 = 15345, 248 would read
    // 15407); one texel -1.0 makes the
    // first end -247, 0x309 in ten bits.
    Fill(texels, 1.0f, 1.0f, 1.0f);
    EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 409);
    m = ReadMode11(block, true);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.first[c], 247);
        EXPECT_EQ(m.second[c], 247);
    }
    texels[0].c[0] = -1.0f;
    EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 409);
    EXPECT_EQ(Bits(block, 5, 10), 0x309u);
    m = ReadMode11(block, true);
    EXPECT_EQ(m.first[0], -247);
    EXPECT_EQ(m.second[0], 247);
    EXPECT_EQ(m.index[0], 0u);
    EXPECT_EQ(m.index[3], 15u);
    // Texel 0 at the maximum (index 15, bit 3 set): the ends swap and every
    // index is stored as 15 - index.
    texels[0].c[0] = 1.0f;
    texels[3].c[0] = -1.0f;
    EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 409);
    m = ReadMode11(block, true);
    EXPECT_EQ(m.first[0], 247);
    EXPECT_EQ(m.second[0], -247);
    EXPECT_EQ(m.index[0], 0u);
    EXPECT_EQ(m.index[3], 15u);
}

// Blocks of one colour past [0, 1] keep it on both ends: the range is the
// texels' own. Each end is the endpoint whose read-back half is nearest:
// 5.0 is half 0x4500 (17664): unsigned 569 (reads 17654), signed 284
// (17639); 2.0 (0x4000) gives 528 and 264, 0.5 (0x3800) signed 231 and
// 0.25 (0x3400) signed 214; every index is 0.
TEST(Bc6hEncode, OneColourBlocksPastOneKeepTheirValue) {
    const struct {
        uint32_t token;
        float r, g, b;
        int want[3];
    } cases[] = {
        {410, 5.0f, 5.0f, 2.0f, {569, 569, 528}},     {410, 5.0f, 0.0f, 0.0f, {569, 0, 0}},
        {409, 5.0f, -5.0f, -5.0f, {284, -284, -284}}, {409, -2.0f, 5.0f, 2.0f, {-264, 284, 264}},
        {409, 0.5f, -0.25f, 0.0f, {231, -214, 0}},
    };
    for (const auto& c : cases) {
        BlockTexel texels[kBlockSlots] = {};
        Fill(texels, c.r, c.g, c.b);
        uint8_t block[16];
        EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, c.token);
        const Mode11 m = ReadMode11(block, c.token == 409);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(m.first[ch], c.want[ch]) << c.token << " " << c.r << " channel " << ch;
            EXPECT_EQ(m.second[ch], c.want[ch]) << c.token << " " << c.r << " channel " << ch;
        }
        for (int k = 0; k < 16; ++k) EXPECT_EQ(m.index[k], 0u) << k;
    }
}

// Values the unsigned layout cannot hold (negative, infinite, NaN) and NaN
// in the signed one quantise to 0; every block is mode 11.
TEST(Bc6hEncode, UnrepresentableValuesGiveZero) {
    const float bad[] = {-1.0f, -INFINITY, INFINITY, NAN, -NAN};
    for (float v : bad) {
        BlockTexel texels[kBlockSlots] = {};
        Fill(texels, v, v, v);
        uint8_t block[16];
        EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 410);
        Mode11 m = ReadMode11(block, false);
        EXPECT_EQ(m.mode, 3u);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(m.first[c], 0) << v;
            EXPECT_EQ(m.second[c], 0) << v;
        }
        if (std::isnan(v)) {
            EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 409);
            m = ReadMode11(block, true);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(m.first[c], 0);
                EXPECT_EQ(m.second[c], 0);
            }
        }
    }
    std::mt19937 rng(8);
    for (int trial = 0; trial < 200; ++trial) {
        BlockTexel texels[kBlockSlots] = {};
        for (int k = 0; k < 16; ++k)
            for (int c = 0; c < 3; ++c) {
                uint32_t bits = uint32_t(rng());
                std::memcpy(&texels[k].c[c], &bits, 4);
            }
        uint8_t block[16];
        EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, trial % 2 ? 409 : 410);
        EXPECT_EQ(Bits(block, 0, 5), 3u);
    }
}

// Every finite half of either float layout is stored as the endpoint whose
// read-back half (the layouts' unquantisation, then x 31 >> 6 unsigned or
// x 31 >> 5 signed) is nearest, the lower one on a tie; the nearest is
// found here by a search over every endpoint value.
TEST(Bc6hEncode, EndpointsReadBackAsTheNearestHalf) {
    auto unsignedHalf = [](int e) {
        return ((e == 0 ? 0 : e == 1023 ? 0xFFFF : 64 * e + 32) * 31) >> 6;
    };
    auto signedHalf = [](int m) {
        return ((m == 0 ? 0 : m >= 511 ? 0x7FFF : 64 * m + 32) * 31) >> 5;
    };
    auto nearest = [](int half, int largest, auto readBack) {
        int best = 0;
        for (int e = 1; e <= largest; ++e)
            if (std::abs(readBack(e) - half) < std::abs(readBack(best) - half)) best = e;
        return best;
    };
    for (int half = 0; half < 0x7C00; half += 3) {
        const float value = HalfToFloat(uint16_t(half));
        BlockTexel texels[kBlockSlots] = {};
        Fill(texels, value, -value, 0.0f);
        uint8_t block[16];
        EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 410);
        EXPECT_EQ(ReadMode11(block, false).first[0], nearest(half, 1023, unsignedHalf)) << half;
        EncodeBptcBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 409);
        const Mode11 m = ReadMode11(block, true);
        const int want = nearest(half, 511, signedHalf);
        EXPECT_EQ(m.first[0], want) << half;
        EXPECT_EQ(m.first[1], -want) << half;
    }
}

TEST(Bc6hEncode, HalfConversion) {
    struct Case {
        float value;
        uint16_t half;
    } cases[] = {{1.0f, 0x3C00},
                 {-2.0f, 0xC000},
                 {65504.0f, 0x7BFF},
                 {1e6f, 0x7C00},
                 {std::ldexp(1.0f, -24), 0x0001},
                 {std::ldexp(1.0f, -25), 0x0000},
                 {1.500732421875f, 0x3E00},
                 {INFINITY, 0x7C00},
                 {0.333333f, 0x3555}};
    for (const Case& c : cases) EXPECT_EQ(FloatToHalfTruncating(c.value), c.half) << c.value;
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0xFC00), -INFINITY);
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
}

}  // namespace
