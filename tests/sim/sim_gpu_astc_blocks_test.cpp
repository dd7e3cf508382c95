// The simulated GPU's ASTC decoder on blocks worked by hand from the
// format's rules: block modes and weight grids, bit, trit and quint
// sequences, the weights' infill on larger footprints, the endpoint modes
// (blue contraction, offsets), partitions chosen by the partition hash,
// dual planes, void extents, sRGB interpolation and the error colour.
//
// Most blocks use endpoint mode 0 with the luminance values 0x20 and 0xE0,
// widened to 0x2020 and 0xE0E0: a weight w (0-64) gives
// (0x2020 (64 - w) + 0xE0E0 w + 32) >> 6 = 8224 + 771 w, since
// 0xE0E0 - 0x2020 = 49344 = 771 x 64.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/gpu/astc_blocks.h"
#include "sim/gpu/compressed_blocks.h"

namespace {

using simgpu::DecodeAstcTexel;

// A 128-bit block built field by field.
struct Block {
    uint8_t bytes[16] = {};
    // `count` bits of `value` from bit `first` up.
    Block& Put(uint32_t first, uint32_t count, uint64_t value) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t n = first + i;
            if ((value >> i) & 1) bytes[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
        }
        return *this;
    }
    // Bits of the weight sequence, which runs down from bit 127: sequence
    // bit k is block bit 127 - k.
    Block& Weights(uint32_t first, uint32_t count, uint64_t value) {
        for (uint32_t i = 0; i < count; ++i)
            if ((value >> i) & 1) Put(127 - (first + i), 1, 1);
        return *this;
    }
};

uint32_t Luminance(uint32_t w) {
    return 8224 + 771 * w;
}

// Block mode 0x42: a 4 x 4 grid of 2-bit weights (range bits 100, the
// mode's width B + 4 and height A + 2 with B = 0, A = 2); one partition,
// endpoint mode 0 with 0x20 and 0xE0 as 8-bit values (the 79 bits left
// hold 256 levels); weight q = the grid column, widened 0, 21, 43, 64.
Block ColumnBlock() {
    Block b;
    b.Put(0, 11, 0x42).Put(13, 4, 0).Put(17, 8, 0x20).Put(25, 8, 0xE0);
    for (uint32_t i = 0; i < 16; ++i) b.Weights(2 * i, 2, i % 4);
    return b;
}

void ExpectTexel(const Block& b, uint32_t width, uint32_t height, bool srgb, uint32_t x, uint32_t y,
                 const std::vector<uint32_t>& want) {
    uint16_t got[4];
    DecodeAstcTexel(b.bytes, width, height, srgb, x, y, got);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(got[c], want[c]) << "texel " << x << ", " << y << " channel " << c;
}

// The column block on footprints larger than its grid: each texel column s
// lands at gs = ((1024 + W / 2) / (W - 1) s 3 + 32) >> 6 sixteenths of the
// grid and takes the weights of its two grid columns in proportion;
// whatever the row, since every grid row is the same.
TEST(AstcBlocks, WeightInfillOverEveryFootprintWidth) {
    struct Case {
        uint32_t width;
        std::vector<uint32_t> weights;  // per texel column
    };
    const Case cases[] = {
        // 4 wide: 0, 16, 32, 48 sixteenths, the grid columns themselves.
        {4, {0, 21, 43, 64}},
        // 5 wide: D = 256, gs 0, 12, 24, 36, 48: (21 x 12 + 8) >> 4 = 16,
        // (21 x 8 + 43 x 8 + 8) >> 4 = 32, (43 x 12 + 64 x 4 + 8) >> 4 = 48.
        {5, {0, 16, 32, 48, 64}},
        // 6 wide: D = 205, gs 0, 10, 19, 29, 38, 48.
        {6, {0, 13, 25, 39, 51, 64}},
        // 12 wide: D = 93, gs 0, 4, 9, 13, 17, 22, 26, 31, 35, 39, 44, 48.
        {12, {0, 5, 12, 17, 22, 29, 35, 42, 47, 52, 59, 64}},
    };
    const Block b = ColumnBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        for (uint32_t height : {4u, 5u, 6u, 8u, 10u, 12u}) {
            if (height > c.width && c.width != 4) continue;
            for (uint32_t x = 0; x < c.width; ++x)
                for (uint32_t y = 0; y < height; y += 3) {
                    const uint32_t l = Luminance(c.weights[x]);
                    ExpectTexel(b, c.width, height, false, x, y, {l, l, l, 65535});
                }
        }
    }
}

// sRGB interpolation widens each endpoint with 0x80 below it: 0x2080 and
// 0xE080, so w = 21 gives (8320 x 43 + 57472 x 21 + 32) >> 6 = 24448 (top
// byte 95) and w = 43 gives 41344 (161); alpha 0xFF80.
TEST(AstcBlocks, SrgbFormsWidenEndpointsWith0x80) {
    const Block b = ColumnBlock();
    const uint32_t want[4] = {8320, 24448, 41344, 57472};
    for (uint32_t x = 0; x < 4; ++x)
        ExpectTexel(b, 4, 4, true, x, 1, {want[x], want[x], want[x], 0xFF80});
    // Through the sampler's texel decoder: the top byte is the sRGB code.
    double rgba[4];
    ASSERT_TRUE(simgpu::DecodeBlockTexel(0x200, b.bytes, 1, 0, rgba));
    const double code = 95 / 255.0;
    EXPECT_NEAR(rgba[0], std::pow((code + 0.055) / 1.055, 2.4), 1e-9);
    EXPECT_DOUBLE_EQ(rgba[3], 1.0);
    ASSERT_TRUE(simgpu::DecodeBlockTexel(0x240, b.bytes, 1, 0, rgba));
    EXPECT_DOUBLE_EQ(rgba[0], 24415 / 65535.0);
}

// Weights as trits and quints (the 16 weights of a 4 x 4 grid, texel g at
// grid index g).
TEST(AstcBlocks, TritAndQuintWeightSequences) {
    struct Case {
        const char* what;
        uint32_t mode;
        std::vector<std::pair<uint32_t, uint32_t>> groups;  // (bits, value) in order
        std::vector<uint32_t> weights;                      // widened, per texel
    };
    const Case cases[] = {
        // Range bits 011 (three levels, no plain bits), mode 0x51: five
        // trits per 8 bits. T = 0xBC has T4..T2 = 111, so C = T7..T5 T1 T0
        // = 10100 and t4 = t3 = 2, then t2 = C4 = 1, t1 = C3 C2 = 1, t0 = 0;
        // T = 0x03: C = 00011, t4 = t3 = 0, C1 C0 = 11: t2 = 2, t1 = C4 = 0,
        // t0 = 0; T = 0x6E: C = 01110, T6 T5 = 11: t4 = 2, t3 = T7 = 0,
        // C3 C2 = 11: t2 = t1 = 2, t0 = C1 C0 = 2; the last trit from two
        // bits 01: t0 = C1, C0 and not C1 = 1. Trits widen to 0, 32, 64.
        {"trits",
         0x51,
         {{8, 0xBC}, {8, 0x03}, {8, 0x6E}, {2, 0x1}},
         {0, 32, 32, 64, 64, 0, 0, 64, 0, 0, 64, 64, 64, 0, 64, 32}},
        // Range bits 101 (five levels), mode 0x52: three quints per 7 bits.
        // Q = 0000110: Q2 Q1 = 11 and Q6 Q5 = 00: q2 = Q0, Q4 & ~Q0, Q3 & ~Q0
        // = 0, q1 = q0 = 4. Q = 1100111: q2 = 4, C = Q4 Q3, ~(Q6 Q5), Q0 =
        // 00001: q1 = 0, q0 = 1. Q = 0101101: q2 = Q6 Q5 = 1, C = 01101 with
        // C2..C0 = 101: q1 = 4, q0 = C4 C3 = 1. Q = 0011011: q2 = 0, C =
        // 11011: q1 = 3, q0 = 3. Q = 1000010: q2 = 2, C = 00010: q1 = 0,
        // q0 = 2. The last quint from three bits 011: 3. Quints widen to
        // 0, 16, 32, 48, 64.
        {"quints",
         0x52,
         {{7, 0x06}, {7, 0x67}, {7, 0x2D}, {7, 0x1B}, {7, 0x42}, {3, 0x3}},
         {64, 64, 0, 16, 0, 64, 16, 64, 16, 48, 48, 0, 32, 0, 32, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block b;
        b.Put(0, 11, c.mode).Put(13, 4, 0).Put(17, 8, 0x20).Put(25, 8, 0xE0);
        uint32_t at = 0;
        for (const auto& [bits, value] : c.groups) {
            b.Weights(at, bits, value);
            at += bits;
        }
        for (uint32_t g = 0; g < 16; ++g) {
            const uint32_t l = Luminance(c.weights[g]);
            ExpectTexel(b, 4, 4, false, g % 4, g / 4, {l, l, l, 65535});
        }
    }
}

// Endpoint modes on the column block's weights, read at weight 0 (the
// first endpoint) and 64 (the second), each value v widened to 257 v.
TEST(AstcBlocks, EndpointModes) {
    struct Case {
        const char* what;
        uint32_t cem;
        std::vector<uint32_t> values;
        std::vector<uint32_t> first, second;  // 8-bit endpoints
    };
    const Case cases[] = {
        // RGB direct with the second sum (60) below the first (350): the
        // endpoints swap and contract blue, ((r + b) / 2, (g + b) / 2, b).
        {"RGB direct, contracted",
         8,
         {200, 10, 100, 20, 50, 30},
         {20, 25, 30, 255},
         {125, 75, 50, 255}},
        {"RGB direct", 8, {10, 200, 20, 100, 30, 50}, {10, 20, 30, 255}, {200, 100, 50, 255}},
        // Luminance base and offset: L0 = (v0 >> 2) | (v1 & 0xC0) = 0x60,
        // L1 = L0 + (v1 & 0x3F) = 0x61.
        {"luminance offset", 1, {0x80, 0x41}, {0x60, 0x60, 0x60, 255}, {0x61, 0x61, 0x61, 255}},
        // Luminance and alpha direct.
        {"luminance alpha", 4, {10, 250, 40, 90}, {10, 10, 10, 40}, {250, 250, 250, 90}},
        // RGB scaled by v3 / 256: (100 x 128) >> 8 = 50.
        {"RGB scale", 6, {100, 60, 20, 128}, {50, 30, 10, 255}, {100, 60, 20, 255}},
        // RGB base and offset: bit transfer moves each offset's top bit
        // into its base (v0 = 200 >> 1 | 0x80 = 0xE4 from v1 = 0x84), the
        // offset keeps 6 signed bits (0x84 >> 1 & 0x3F = 2); a negative
        // offset sum swaps and contracts. Here offsets +2, -1, 0 on bases
        // 0xE4, 0x32, 0x0A.
        {"RGB offset",
         9,
         {200, 0x84, 100, 0x7E, 20, 0},
         {0xE4, 0x32, 0x0A, 255},
         {0xE6, 0x31, 0x0A, 255}},
        // RGBA direct and the alpha pair of RGB scale plus two alphas.
        {"RGBA direct", 12, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 5, 7}, {2, 4, 6, 8}},
        {"RGB scale and alpha", 10, {100, 60, 20, 64, 11, 99}, {25, 15, 5, 11}, {100, 60, 20, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block b;
        b.Put(0, 11, 0x42).Put(13, 4, c.cem);
        for (size_t i = 0; i < c.values.size(); ++i) b.Put(17 + 8 * uint32_t(i), 8, c.values[i]);
        for (uint32_t i = 0; i < 16; ++i) b.Weights(2 * i, 2, i % 4);
        std::vector<uint32_t> lo, hi;
        for (uint32_t k = 0; k < 4; ++k) {
            lo.push_back(257 * c.first[k]);
            hi.push_back(257 * c.second[k]);
        }
        ExpectTexel(b, 4, 4, false, 0, 2, lo);
        ExpectTexel(b, 4, 4, false, 3, 2, hi);
    }
}

// Colour values of fewer levels when the weights leave few bits: mode
// 0x453 (a 4 x 4 grid of 3-bit weights in two planes, 96 bits, the plane
// selector below them at bit 30) leaves bits 17-29 for two values, which
// take 80 levels (a quint and 4 bits each, 13 bits; 96 levels would take
// 14). Bits m0 = 1011, Q2..Q0 = 010, m1 = 0100, Q4 Q3 = 01: Q = 0001010,
// so q2 = 0, C = 01010, q1 = 1, q0 = 2. Widened (C = 13, B from m's bits
// 3..1 as 0x102, 0x081, 0x040): v0 = quint 2, m 1011: T = 26 + 0x142 =
// 348, xor 0x1FF = 163, 0x80 | 40 = 168; v1 = quint 1, m 0100: T = 13 +
// 0x081 = 142, 142 >> 2 = 35. Weights 7 (widened 64) in odd columns give
// the second endpoint.
TEST(AstcBlocks, QuintColourValues) {
    Block b;
    b.Put(0, 11, 0x453).Put(13, 4, 0);
    b.Put(17, 4, 0xB).Put(21, 3, 0x2).Put(24, 4, 0x4).Put(28, 2, 0x1);
    for (uint32_t g = 0; g < 16; ++g)
        for (uint32_t plane = 0; plane < 2; ++plane)
            b.Weights(3 * (2 * g + plane), 3, g % 2 != 0 ? 7 : 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t l = (x % 2 != 0 ? 35 : 168) * 257;
            ExpectTexel(b, 4, 4, false, x, y, {l, l, l, 65535});
        }
}

// Partitions chosen by the partition hash (a 4 x 4 block counts as small:
// coordinates doubled). With every weight 0 each texel shows its
// partition's first endpoint. The rows of each seed are the hash's choice,
// worked on the host: the even seeds 0x2A and 0, and odd seeds, whose
// shifts of the hash's nibbles swap places (seed 3: shift 4 for the even
// nibbles, seed 0x11: shift 5 for them and 6 for the odd ones, and for the
// last four, as bit 4 asks).
TEST(AstcBlocks, PartitionsByTheHash) {
    struct Seeded {
        uint32_t seed;
        const char* rows[4];
    };
    // Two partitions sharing endpoint mode 0 (selector 00, mode bits
    // 25-28), values from bit 29: partition 0 (0x40, -), partition 1
    // (0xC0, -).
    const Seeded twoSeeds[] = {{0x2A, {"1100", "1111", "1111", "0000"}},
                               {0x3, {"1011", "0011", "0110", "0110"}}};
    for (const Seeded& c : twoSeeds) {
        SCOPED_TRACE("two partitions, seed " + std::to_string(c.seed));
        Block two;
        two.Put(0, 11, 0x42).Put(11, 2, 1).Put(13, 10, c.seed).Put(23, 2, 0).Put(25, 4, 0);
        two.Put(29, 8, 0x40).Put(37, 8, 0x50).Put(45, 8, 0xC0).Put(53, 8, 0xD0);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint32_t v = c.rows[y][x] == '1' ? 0xC0 * 257 : 0x40 * 257;
                ExpectTexel(two, 4, 4, false, x, y, {v, v, v, 65535});
            }
    }
    // Three partitions of their own endpoint modes 0, 4 and 1: base class 0
    // (selector 01), class offsets 0, 1, 0 and modes 0, 0, 1, encoded as
    // 01 | 010 << 2 | 00 00 01 << 5 = 521: bits 23-28 hold 9, the other five
    // bits (8) lie right below the weights. Block mode 0x22 (a 4 x 3 grid
    // of 2-bit weights, 24 bits) leaves 128 - 24 - 5 - 29 = 70 bits for the
    // eight 8-bit values: (0x30, -), (0x90, -, alpha 0x44, -), (0x80, 0x41)
    // whose base and offset give 0x60.
    const Seeded threeSeeds[] = {{0, {"2000", "2000", "2111", "2111"}},
                                 {0x11, {"2212", "2012", "2012", "2122"}}};
    for (const Seeded& c : threeSeeds) {
        SCOPED_TRACE("three partitions, seed " + std::to_string(c.seed));
        Block three;
        three.Put(0, 11, 0x22).Put(11, 2, 2).Put(13, 10, c.seed).Put(23, 6, 9);
        three.Put(128 - 24 - 5, 5, 8);
        const uint32_t values[8] = {0x30, 0x31, 0x90, 0x91, 0x44, 0x45, 0x80, 0x41};
        for (uint32_t i = 0; i < 8; ++i) three.Put(29 + 8 * i, 8, values[i]);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const char p = c.rows[y][x];
                const uint32_t l = (p == '0' ? 0x30 : p == '1' ? 0x90 : 0x60) * 257;
                ExpectTexel(three, 4, 4, false, x, y, {l, l, l, p == '1' ? 0x44 * 257u : 65535u});
            }
    }
}

// A dual-plane block (mode 0x441: a 4 x 4 grid of 1-bit weights in two
// planes, interleaved) whose selector (the two bits below the weights)
// gives alpha the second plane: luminance follows the columns, alpha the
// rows.
TEST(AstcBlocks, DualPlaneGivesOneChannelItsOwnWeights) {
    Block b;
    b.Put(0, 11, 0x441).Put(13, 4, 4);
    const uint32_t values[4] = {0, 255, 0, 255};
    for (uint32_t i = 0; i < 4; ++i) b.Put(17 + 8 * i, 8, values[i]);
    b.Put(128 - 32 - 2, 2, 3);
    for (uint32_t g = 0; g < 16; ++g) {
        b.Weights(2 * g, 1, g % 2);            // plane 0: odd columns
        b.Weights(2 * g + 1, 1, (g / 4) % 2);  // plane 1: odd rows
    }
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t l = x % 2 != 0 ? 65535 : 0, a = y % 2 != 0 ? 65535 : 0;
            ExpectTexel(b, 4, 4, false, x, y, {l, l, l, a});
        }
}

// Void extents hold their colour as four 16-bit values; the blocks the LDR
// profile cannot decode read opaque magenta.
TEST(AstcBlocks, VoidExtentsAndTheErrorColour) {
    Block solid;
    solid.Put(0, 9, 0x1FC).Put(10, 2, 3).Put(12, 52, ~uint64_t{0});
    solid.Put(64, 16, 0x1234).Put(80, 16, 0x8000).Put(96, 16, 0xFFFF).Put(112, 16, 0);
    for (uint32_t size : {4u, 8u, 12u})
        ExpectTexel(solid, size, size, false, 3, 2, {0x1234, 0x8000, 0xFFFF, 0});
    ExpectTexel(solid, 6, 5, true, 5, 4, {0x1234, 0x8000, 0xFFFF, 0});
    const std::vector<uint32_t> magenta = {0xFFFF, 0, 0xFFFF, 0xFFFF};
    struct Case {
        const char* what;
        Block block;
        uint32_t width, height;
    };
    Block hdr = solid;
    hdr.Put(9, 1, 1);
    Block grid = ColumnBlock();
    grid.Put(0, 11, 0x46);  // with 0x42's bits: an 8 x 4 grid (width B + 8)
    Block hdrMode = ColumnBlock();
    hdrMode.Put(13, 4, 15);  // endpoint mode 15 is HDR
    Block reserved;          // mode bits 0-3 all zero
    Block dualFour = ColumnBlock();
    dualFour.Put(10, 1, 1).Put(11, 2, 3);  // four partitions of a dual-plane block
    const Case cases[] = {
        {"an HDR void extent", hdr, 4, 4},
        {"a grid wider than the footprint", grid, 6, 6},
        {"an HDR endpoint mode", hdrMode, 4, 4},
        {"a reserved block mode", reserved, 4, 4},
        {"four partitions with two planes", dualFour, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTexel(c.block, c.width, c.height, false, 1, 1, magenta);
    }
}

// Every footprint the driver offers, by its surface format: the sRGB forms
// at 0x200 + code, the linear ones at 0x240 + code, code = width code << 3
// | height code.
TEST(AstcBlocks, FootprintsOfEverySurfaceFormat) {
    const uint32_t footprints[][3] = {{4, 4, 0x00},   {5, 4, 0x08},  {5, 5, 0x09},  {6, 5, 0x11},
                                      {6, 6, 0x12},   {8, 5, 0x21},  {8, 6, 0x22},  {8, 8, 0x24},
                                      {10, 5, 0x31},  {10, 6, 0x32}, {10, 8, 0x34}, {10, 10, 0x36},
                                      {12, 10, 0x3E}, {12, 12, 0x3F}};
    for (const auto& [w, h, code] : footprints) {
        for (uint32_t base : {0x200u, 0x240u}) {
            const simgpu::BlockFormat f = simgpu::BlockFormatOf(base + code);
            EXPECT_EQ(f.width, w) << std::hex << base + code;
            EXPECT_EQ(f.height, h) << std::hex << base + code;
            EXPECT_EQ(f.bytes, 16u);
            EXPECT_EQ(simgpu::IsAstcSrgb(base + code), base == 0x200);
        }
    }
    for (uint32_t unused : {0x203u, 0x21Bu, 0x201u, 0x280u}) {
        uint32_t w = 0, h = 0;
        EXPECT_FALSE(simgpu::AstcFootprint(unused, &w, &h)) << std::hex << unused;
    }
}

}  // namespace
