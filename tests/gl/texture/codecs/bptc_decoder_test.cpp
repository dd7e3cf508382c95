// The driver's BPTC decoder: worked blocks from the layouts' rules, and
// random blocks of every mode of both layouts decoded texel for texel as the
// simulated GPU's sampler (written apart from the driver) decodes them.
#include "gl/texture/codecs/bptc_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "gl/texture/codecs/bptc_encoder.h"
#include "sim/gpu/bptc_blocks.h"

namespace {

// Writes fields least significant bit first.
struct BlockWriter {
    uint8_t block[16] = {};
    uint32_t at = 0;
    void Put(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++at)
            block[at / 8] |= uint8_t((value >> i & 1u) << (at % 8));
    }
};

uint32_t Interpolate(uint32_t a, uint32_t b, uint32_t w) {
    return ((64 - w) * a + w * b + 32) >> 6;
}

// Mode 6: one subset of 7-bit RGBA endpoints with a P-bit each and 4-bit
// indices (texel 0's three bits).
TEST(BptcDecode, WorkedUnormMode6Block) {
    const uint32_t first[4] = {10, 64, 127, 0}, second[4] = {100, 1, 0, 127};
    const uint32_t p0 = 1, p1 = 0;
    BlockWriter w;
    w.Put(1u << 6, 7);
    for (int c = 0; c < 4; ++c) {
        w.Put(first[c], 7);
        w.Put(second[c], 7);
    }
    w.Put(p0, 1);
    w.Put(p1, 1);
    for (uint32_t t = 0; t < 16; ++t) w.Put(t == 0 ? 0 : t, t == 0 ? 3 : 4);
    ASSERT_EQ(w.at, 128u);
    constexpr uint32_t kWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    uint8_t got[16][4];
    DecodeBptcBlock(got, w.block, 407);
    for (uint32_t t = 0; t < 16; ++t)
        for (int c = 0; c < 4; ++c) {
            const uint32_t a = first[c] << 1 | p0, b = second[c] << 1 | p1;
            EXPECT_EQ(got[t][c], Interpolate(a, b, kWeights[t])) << t << "," << c;
        }
    // Index 5 (weight 21) of red: 21 and 200 give 80.
    EXPECT_EQ(got[5][0], 80);
    float asFloat[16][4];
    DecodeBptcBlockToFloat(asFloat, w.block, 408);
    EXPECT_FLOAT_EQ(asFloat[5][0], 80.0f / 255.0f);
}

// The unsigned float layout's mode 0x03: one region of 10-bit endpoints.
// Red runs from the largest value (65535 before the finishing scale) to 0.
TEST(BptcDecode, WorkedFloatMode3Block) {
    BlockWriter w;
    w.Put(0x03, 5);
    const uint32_t endpoints[2][3] = {{0x3FF, 0x200, 0}, {0, 0x200, 1}};
    for (const auto& e : endpoints)
        for (uint32_t c : e) w.Put(c, 10);
    for (uint32_t t = 0; t < 16; ++t) w.Put(t == 0 ? 0 : (t == 1 ? 8 : 15), t == 0 ? 3 : 4);
    ASSERT_EQ(w.at, 128u);
    uint16_t halves[16][3];
    DecodeBptcFloatBlockHalves(halves, w.block, false);
    // 0x3FF unquantises to 65535, finished as 65535 * 31 / 64: 0x7BFF.
    EXPECT_EQ(halves[0][0], 0x7BFF);
    // Weight 34 of 65535 and 0: (30 * 65535 + 32) >> 6 = 30720, finished
    // as 14880 (0x3A20, 0.765625).
    EXPECT_EQ(halves[1][0], 0x3A20);
    EXPECT_EQ(halves[15][0], 0);
    // 0x200 unquantises to ((0x200 << 16) + 0x8000) >> 10 = 32800 whatever
    // the weight; 32800 * 31 >> 6 = 15887.
    for (int t = 0; t < 16; ++t) EXPECT_EQ(halves[t][1], 15887) << t;
    float texels[16][4];
    DecodeBptcBlockToFloat(texels, w.block, 410);
    EXPECT_FLOAT_EQ(texels[1][0], 0.765625f);
    EXPECT_FLOAT_EQ(texels[15][3], 1.0f);
}

TEST(BptcDecode, ReservedModesDecodeToZero) {
    uint8_t block[16];
    std::memset(block, 0xA5, sizeof(block));
    block[0] = 0;  // no mode bit
    uint8_t bytes[16][4];
    std::memset(bytes, 0x77, sizeof(bytes));
    DecodeBptcBlock(bytes, block, 407);
    for (const auto& t : bytes)
        for (uint8_t c : t) EXPECT_EQ(c, 0);
    for (uint32_t code : {0x13u, 0x17u, 0x1Bu, 0x1Fu}) {
        block[0] = uint8_t((block[0] & ~0x1Fu) | code);
        uint16_t halves[16][3];
        std::memset(halves, 0x77, sizeof(halves));
        DecodeBptcFloatBlockHalves(halves, block, true);
        for (const auto& t : halves)
            for (uint16_t c : t) EXPECT_EQ(c, 0) << std::hex << code;
    }
}

void RandomBlock(std::mt19937& random, uint8_t block[16]) {
    for (int i = 0; i < 16; ++i) block[i] = uint8_t(random());
}

TEST(BptcDecode, EveryUnormModeAsTheSampler) {
    std::mt19937 random(7);
    for (uint32_t mode = 0; mode < 8; ++mode) {
        size_t wrong = 0;
        for (int n = 0; n < 3000; ++n) {
            uint8_t block[16];
            RandomBlock(random, block);
            // Mode m is the lowest set bit of the first byte.
            block[0] = uint8_t((block[0] & ~((2u << mode) - 1)) | 1u << mode);
            uint8_t got[16][4];
            DecodeBptcBlock(got, block, 407);
            for (uint32_t t = 0; t < 16; ++t) {
                uint8_t want[4];
                simgpu::DecodeBptcUnormTexel(block, t, want);
                if (std::memcmp(want, got[t], 4) != 0 && wrong++ < 3)
                    ADD_FAILURE() << "mode " << mode << " block " << n << " texel " << t << ": "
                                  << int(got[t][0]) << "," << int(got[t][1]) << ","
                                  << int(got[t][2]) << "," << int(got[t][3]) << " instead of "
                                  << int(want[0]) << "," << int(want[1]) << "," << int(want[2])
                                  << "," << int(want[3]);
            }
        }
        EXPECT_EQ(wrong, 0u) << "mode " << mode;
    }
}

TEST(BptcDecode, EveryFloatModeAsTheSampler) {
    // The mode bits: two for the first two modes, five for the others.
    constexpr uint32_t kCodes[14] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12,
                                     0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F};
    std::mt19937 random(11);
    for (bool isSigned : {false, true})
        for (uint32_t code : kCodes) {
            const uint32_t modeMask = code < 2 ? 0x03 : 0x1F;
            size_t wrong = 0;
            for (int n = 0; n < 3000; ++n) {
                uint8_t block[16];
                RandomBlock(random, block);
                block[0] = uint8_t((block[0] & ~modeMask) | code);
                uint16_t got[16][3];
                DecodeBptcFloatBlockHalves(got, block, isSigned);
                float asFloat[16][4];
                DecodeBptcBlockToFloat(asFloat, block, isSigned ? 409 : 410);
                for (uint32_t t = 0; t < 16; ++t) {
                    uint16_t want[3];
                    simgpu::DecodeBptcFloatTexel(block, t, isSigned, want);
                    bool same = std::memcmp(want, got[t], sizeof(want)) == 0;
                    for (int c = 0; c < 3; ++c)
                        same = same && asFloat[t][c] == HalfToFloat(want[c]);
                    if (!same && wrong++ < 3)
                        ADD_FAILURE()
                            << std::hex << "mode 0x" << code << " signed " << isSigned << std::dec
                            << " block " << n << " texel " << t << ": " << std::hex << got[t][0]
                            << "," << got[t][1] << "," << got[t][2] << " instead of " << want[0]
                            << "," << want[1] << "," << want[2];
                }
            }
            EXPECT_EQ(wrong, 0u) << std::hex << "mode 0x" << code << " signed " << isSigned;
        }
}

}  // namespace
