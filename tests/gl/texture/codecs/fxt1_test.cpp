// The FXT1 codec: the modes the encoder chooses, its packing rules, and
// round trips of blocks the formats represent exactly.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "gl/texture/codecs/fxt1_codec.h"
#include "tests/gl/texture/codecs/codec_test_support.h"

namespace fxt1_test {

namespace {

using namespace codec_test;

uint32_t Word(const uint8_t* block, int i) {
    return LoadLe32(block + 4 * i);
}
// Bits 125-127 of the block.
uint32_t ModeBits(const uint8_t* block) {
    return Word(block, 3) >> 29;
}
uint32_t Colour(const uint8_t* block, int j) {
    const uint64_t high = uint64_t(Word(block, 3)) << 32 | Word(block, 2);
    return uint32_t(high >> (15 * j) & 0x7FFF);
}

class Fxt1Test : public ::testing::Test {
  protected:
    static constexpr uint32_t nicest_ = GL_NICEST;
};

int Expand5(int v) {
    return v * 33 >> 2;
}
int Expand6(int v) {
    return v * 65 >> 4;
}

TEST_F(Fxt1Test, UniformBlockIsMixedWithEqualEnds) {
    BlockTexel texels[kBlockSlots] = {};
    for (int k = 0; k < 32; ++k) SetSlot(texels, k, 90, 160, 30);
    uint8_t block[16];
    EncodeFxt1RgbBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFFFFFF, 401);
    EXPECT_EQ(Word(block, 3) >> 31, 1u);      // CC_MIXED
    EXPECT_EQ(Word(block, 3) >> 28 & 1, 0u);  // no alpha
    EXPECT_EQ(Word(block, 0), 0u);
    EXPECT_EQ(Word(block, 1), 0u);
    EXPECT_EQ(Colour(block, 0), Colour(block, 1));
    EXPECT_EQ(Colour(block, 2), Colour(block, 3));
    uint8_t out[32][4];
    DecodeFxt1Block(out, block, 401);
    // 90 -> 11 (5 bits), 160 -> 40 (6 bits), 30 -> 4: 90, 162, 33.
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(out[k][0], Expand5(11)) << k;
        EXPECT_EQ(out[k][1], Expand6(40)) << k;
        EXPECT_EQ(out[k][2], Expand5(4)) << k;
        EXPECT_EQ(out[k][3], 255) << k;
    }
}

TEST_F(Fxt1Test, AbsentRightHalfLeavesItsColoursAndIndicesZero) {
    std::mt19937 rng(5);
    BlockTexel texels[kBlockSlots] = {};
    for (int k = 0; k < 16; ++k) SetSlot(texels, k, int(rng() % 256), int(rng() % 256), 0);
    uint8_t block[16];
    EncodeFxt1RgbBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFF, 401);
    EXPECT_EQ(Word(block, 3) >> 31, 1u);
    EXPECT_EQ(Colour(block, 2), 0u);
    EXPECT_EQ(Colour(block, 3), 0u);
    EXPECT_EQ(Word(block, 1), 0u);
}

TEST_F(Fxt1Test, NicestTwoColoursIsChroma) {
    BlockTexel texels[kBlockSlots] = {};
    for (int k = 0; k < 32; ++k) {
        if (k % 5 == 0 || k == 7)
            SetSlot(texels, k, 255, 0, 0);
        else
            SetSlot(texels, k, 0, 0, 255);
    }
    uint8_t block[16];
    EncodeFxt1RgbBlock(nicest_, block, texels, nullptr, 0xFFFFFFFF, 401);
    EXPECT_EQ(ModeBits(block), 2u);
    uint8_t out[32][4];
    DecodeFxt1Block(out, block, 401);
    for (int k = 0; k < 32; ++k) {
        const bool red = k % 5 == 0 || k == 7;
        EXPECT_EQ(out[k][0], red ? 255 : 0) << k;
        EXPECT_EQ(out[k][1], 0) << k;
        EXPECT_EQ(out[k][2], red ? 0 : 255) << k;
        EXPECT_EQ(out[k][3], 255) << k;
    }
}

// Seven grey levels on one line in both halves only CC_HI holds; the
// absent bottom row gets index 7.
TEST_F(Fxt1Test, NicestSevenLevelLineIsHiWithTransparentAbsentTexels) {
    const int levels[7] = {0, 43, 85, 128, 170, 213, 255};
    BlockTexel texels[kBlockSlots] = {};
    const BlockCodecRecord* record = BlockCodecForToken(401);
    int value[kBlockSlots] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) {
            const int slot = record->texelOrder[r * 8 + c];
            value[slot] = levels[(r * 8 + c) % 7];
            SetSlot(texels, slot, value[slot], value[slot], value[slot]);
        }
    const uint32_t mask = BlockPresenceMask(3, 8);
    uint8_t block[16];
    EncodeFxt1RgbBlock(nicest_, block, texels, nullptr, mask, 401);
    EXPECT_EQ(Word(block, 3) >> 30, 0u);  // CC_HI
    EXPECT_EQ(Word(block, 3) & 0x7FFF, 0u);
    EXPECT_EQ(Word(block, 3) >> 15 & 0x7FFF, 0x7FFFu);
    uint8_t out[32][4];
    DecodeFxt1Block(out, block, 401);
    for (int k = 0; k < 32; ++k) {
        if (mask >> k & 1) {
            EXPECT_EQ(out[k][0], value[k]) << k;
            EXPECT_EQ(out[k][3], 255) << k;
        } else {
            const int bit = 3 * k;
            const uint32_t index = uint32_t(
                (uint64_t(Word(block, bit / 32 + 1)) << 32 | Word(block, bit / 32)) >> (bit % 32) &
                7);
            EXPECT_EQ(index, 7u) << k;
            EXPECT_EQ(out[k][3], 0) << k;
        }
    }
}

TEST_F(Fxt1Test, RgbaAlwaysUsesAlphaMode) {
    BlockTexel texels[kBlockSlots] = {};
    uint8_t alpha[kBlockSlots];
    for (int k = 0; k < 32; ++k) {
        SetSlot(texels, k, Expand5(k % 32), Expand5(7), Expand5(31 - k % 32));
        alpha[k] = 255;
    }
    uint8_t block[16];
    EncodeFxt1RgbaBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFFFFFF, 402);
    // CC_ALPHA (011 at bits 125-127) with the lerp bit 124.
    EXPECT_EQ(Word(block, 3) >> 28, 0x7u);
    EncodeFxt1RgbaBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFFFFFF, 402);
    EXPECT_EQ(Word(block, 3) >> 28, 0x7u);
    uint8_t out[32][4];
    DecodeFxt1Block(out, block, 402);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(out[k][3], 255) << k;
}

// Transparent black beside one opaque colour decodes exactly, with or
// without lerp.
TEST_F(Fxt1Test, RgbaTransparentTexelsRoundTrip) {
    for (const uint32_t hint : {uint32_t(GL_DONT_CARE), nicest_}) {
        BlockTexel texels[kBlockSlots] = {};
        uint8_t alpha[kBlockSlots];
        for (int k = 0; k < 32; ++k) {
            const bool opaque = k % 3 != 1;
            SetSlot(texels, k, opaque ? 255 : 0, 0, opaque ? 66 : 0);
            alpha[k] = opaque ? 255 : 0;
        }
        uint8_t block[16];
        EncodeFxt1RgbaBlock(hint, block, texels, alpha, 0xFFFFFFFF, 402);
        EXPECT_EQ(ModeBits(block), 3u);
        uint8_t out[32][4];
        DecodeFxt1Block(out, block, 402);
        for (int k = 0; k < 32; ++k) {
            const bool opaque = k % 3 != 1;
            EXPECT_EQ(out[k][0], opaque ? 255 : 0) << k;
            EXPECT_EQ(out[k][2], opaque ? 66 : 0) << k;
            EXPECT_EQ(out[k][3], opaque ? 255 : 0) << k;
        }
    }
}

// Only the left half inside the image: the lerp fit solves for colours 0
// and 1 alone; colour 2 and its alpha stay 0.
TEST_F(Fxt1Test, RgbaLeftHalfOnlyKeepsColourTwoZero) {
    BlockTexel texels[kBlockSlots] = {};
    uint8_t alpha[kBlockSlots] = {};
    for (int k = 0; k < 16; ++k) {
        const bool first = k % 4 != 2;
        SetSlot(texels, k, first ? 255 : 0, first ? 0 : 255, first ? 66 : 0);
        alpha[k] = first ? 255 : 0;
    }
    uint8_t block[16];
    EncodeFxt1RgbaBlock(GL_DONT_CARE, block, texels, alpha, 0xFFFF, 402);
    EXPECT_EQ(Word(block, 3) >> 28, 0x7u);
    EXPECT_EQ(Colour(block, 2), 0u);
    EXPECT_EQ(Colour(block, 3) >> 10, 0u);  // alpha of colour 2
    uint8_t out[32][4];
    DecodeFxt1Block(out, block, 402);
    for (int k = 0; k < 16; ++k) {
        const bool first = k % 4 != 2;
        EXPECT_EQ(out[k][0], first ? 255 : 0) << k;
        EXPECT_EQ(out[k][1], first ? 0 : 255) << k;
        EXPECT_EQ(out[k][2], first ? 66 : 0) << k;
        EXPECT_EQ(out[k][3], first ? 255 : 0) << k;
    }
}

// Random CC_MIXED-representable blocks (two 5:6:5 ends a half, both used)
// decode back: ends exact, interpolants within 1.
TEST_F(Fxt1Test, MixedRoundTrip) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 200; ++trial) {
        BlockTexel texels[kBlockSlots] = {};
        int expected[kBlockSlots][3];
        bool isEnd[kBlockSlots];
        for (int half = 0; half < 2; ++half) {
            int ends[2][3];
            for (auto& e : ends) {
                e[0] = Expand5(int(rng() % 32));
                e[1] = Expand6(int(rng() % 64));
                e[2] = Expand5(int(rng() % 32));
            }
            for (int s = 0; s < 16; ++s) {
                const int slot = 16 * half + s;
                const int code = s == 0 ? 0 : s == 1 ? 3 : int(rng() % 4);
                for (int c = 0; c < 3; ++c)
                    expected[slot][c] = ((3 - code) * ends[0][c] + code * ends[1][c] + 1) / 3;
                isEnd[slot] = code == 0 || code == 3;
                SetSlot(texels, slot, expected[slot][0], expected[slot][1], expected[slot][2]);
            }
        }
        uint8_t block[16];
        EncodeFxt1RgbBlock(GL_DONT_CARE, block, texels, nullptr, 0xFFFFFFFF, 401);
        uint8_t out[32][4];
        DecodeFxt1Block(out, block, 401);
        for (int k = 0; k < 32; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(int(out[k][c]) - expected[k][c]), isEnd[k] ? 0 : 1)
                    << trial << " texel " << k << " channel " << c;
    }
}

}  // namespace

}  // namespace fxt1_test
