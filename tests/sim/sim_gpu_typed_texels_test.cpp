// Texels through the typed messages of the simulated GPU: what a typed
// read returns of each format's stored bits, and what a typed write stores
// of floats and integers, by GL's conversion rules computed on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim/gpu/typed_surfaces.h"

namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Stores four channels into a texel of the format and reads it back:
// the bytes and the channels the read returns.
struct Case {
    const char* name;
    uint32_t format;
    uint32_t in[4];
    std::vector<uint8_t> bytes;
    uint32_t out[4];
};

TEST(GpuTypedTexels, WritesConvertAndReadsReturnTheStoredBits) {
    const float third = 1.0f / 3.0f;
    const Case cases[] = {
        // Normalised: clamped, then rounded to the nearest code.
        {"RGBA8",
         0x0C7,
         {Bits(0.5f), Bits(-1.0f), Bits(2.0f), Bits(third)},
         {128, 0, 255, 85},
         {128, 0, 255, 85}},
        {"RG8", 0x106, {Bits(0.25f), Bits(1.0f), 0, 0}, {64, 255}, {64, 255, 0, 0xFF}},
        {"R16", 0x10A, {Bits(0.5f), 0, 0, 0}, {0x00, 0x80}, {0x8000, 0, 0, 0xFFFF}},
        {"RGBA16",
         0x080,
         {Bits(1.0f), Bits(0.0f), Bits(0.75f), Bits(0.1f)},
         {0xFF, 0xFF, 0, 0, 0xFF, 0xBF, 0x9A, 0x19},
         {0xFFFF, 0, 0xBFFF, 0x199A}},
        // Signed normalised: a read sign-extends the stored code.
        {"RGBA8_SNORM",
         0x0C9,
         {Bits(-1.0f), Bits(0.5f), Bits(-2.0f), Bits(1.0f)},
         {0x81, 64, 0x81, 127},
         {0xFFFFFF81u, 64, 0xFFFFFF81u, 127}},
        {"R16_SNORM", 0x10B, {Bits(-0.5f), 0, 0, 0}, {0x00, 0xC0}, {0xFFFFC000u, 0, 0, 0x7FFF}},
        // Floats: 16-bit ones rounded to nearest even, read as their bits.
        {"RGBA16F",
         0x084,
         {Bits(1.0f), Bits(-2.5f), Bits(65504.0f), Bits(1.0f + 1.0f / 4096)},
         {0x00, 0x3C, 0x00, 0xC1, 0xFF, 0x7B, 0x00, 0x3C},
         {0x3C00, 0xC100, 0x7BFF, 0x3C00}},
        {"R32F",
         0x0D8,
         {Bits(-0.125f), 0, 0, 0},
         {0x00, 0x00, 0x00, 0xBE},
         {Bits(-0.125f), 0, 0, Bits(1.0f)}},
        // Integers: clamped to the channel; signed ones read sign-extended.
        {"RGBA8UI", 0x0CB, {7, 300, 0, 255}, {7, 255, 0, 255}, {7, 255, 0, 255}},
        {"RGBA8I",
         0x0CA,
         {static_cast<uint32_t>(-5), 200, static_cast<uint32_t>(-200), 3},
         {0xFB, 127, 0x80, 3},
         {static_cast<uint32_t>(-5), 127, static_cast<uint32_t>(-128), 3}},
        {"R16UI", 0x10D, {70000, 0, 0, 0}, {0xFF, 0xFF}, {0xFFFF, 0, 0, 1}},
        {"RG16I",
         0x0CE,
         {static_cast<uint32_t>(-2), 40000, 0, 0},
         {0xFE, 0xFF, 0xFF, 0x7F},
         {static_cast<uint32_t>(-2), 0x7FFF, 0, 1}},
        {"R32UI", 0x0D7, {0xDEADBEEF, 0, 0, 0}, {0xEF, 0xBE, 0xAD, 0xDE}, {0xDEADBEEF, 0, 0, 1}},
        {"R32I", 0x0D6, {0x80000000u, 0, 0, 0}, {0, 0, 0, 0x80}, {0x80000000u, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> texel(c.bytes.size(), 0xEE);
        ASSERT_TRUE(simgpu::StoreTypedTexel(c.format, c.in, 0xF, texel.data()));
        EXPECT_EQ(texel, c.bytes);
        uint32_t out[4] = {};
        ASSERT_TRUE(simgpu::LoadTypedTexel(c.format, texel.data(), out));
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.out[k]) << "channel " << k;
    }
}

// A field of an unsigned float of `mantissa` bits and a 5-bit exponent e:
// m / 2^mantissa x 2^-14 for e = 0, else (1 + m / 2^mantissa) x 2^(e - 15).
double SmallFloat(uint32_t code, uint32_t mantissa) {
    const uint32_t e = code >> mantissa, m = code & ((1u << mantissa) - 1);
    const double f = std::ldexp(double(m), -int(mantissa));
    return e == 0 ? std::ldexp(f, -14) : std::ldexp(1 + f, int(e) - 15);
}

// The code of the finite unsigned float nearest to v, ties to the even
// code, by trying every code (0 for a negative v).
uint32_t NearestSmallFloat(float v, uint32_t mantissa) {
    uint32_t best = 0;
    for (uint32_t code = 1; code < (31u << mantissa); ++code) {
        const double d = std::fabs(SmallFloat(code, mantissa) - v);
        const double b = std::fabs(SmallFloat(best, mantissa) - v);
        if (d < b || (d == b && (code & 1) == 0)) best = code;
    }
    return best;
}

// The packed formats of the image units, 10-10-10-2 normalised (0xC2) and
// unsigned integer (0xC4) and 11-11-10 unsigned floats (0xD3): a write
// packs the channels into their fields by GL's rules (normalised values
// clamped and rounded to the nearest code, floats to the nearest unsigned
// float with negative values 0, integers clamped), and a read returns the
// texel's 32 bits in the first channel for the kernel to unpack.
TEST(GpuTypedTexels, PackedFormatsPackOnWritesAndReadWhole) {
    const auto unorm = [](float v, uint32_t max) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * float(max)));
    };
    const auto uf = [](float r, float g, float b) {
        return NearestSmallFloat(r, 6) | NearestSmallFloat(g, 6) << 11 |
               NearestSmallFloat(b, 5) << 22;
    };
    struct Packed {
        const char* name;
        uint32_t format;
        uint32_t in[4];
        uint32_t texel;
    };
    const float floats[][3] = {{0.3f, -2.0f, 100.1f},
                               {1.0f, 0.5f, 65000.0f},
                               {6.1e-5f, 3.0e-6f, 0.0999f},
                               {1.0f / 3, 2.0f / 3, 1.0f / 7},
                               {4095.9f, 0.0f, -0.0f}};
    std::vector<Packed> cases = {
        {"RGB10_A2",
         0x0C2,
         {Bits(0.5f), Bits(-1.0f), Bits(2.0f), Bits(0.7f)},
         unorm(0.5f, 1023) | 0u << 10 | 1023u << 20 | unorm(0.7f, 3) << 30},
        {"RGB10_A2 thirds",
         0x0C2,
         {Bits(1.0f / 3), Bits(0.999f), Bits(0.0004f), Bits(0.2f)},
         unorm(1.0f / 3, 1023) | unorm(0.999f, 1023) << 10 | unorm(0.0004f, 1023) << 20 |
             unorm(0.2f, 3) << 30},
        {"RGB10_A2UI", 0x0C4, {700, 5000, 3, 9}, 700u | 1023u << 10 | 3u << 20 | 3u << 30},
    };
    for (const auto& f : floats) {
        cases.push_back({"R11F_G11F_B10F",
                         0x0D3,
                         {Bits(f[0]), Bits(f[1]), Bits(f[2]), 0},
                         uf(f[0], f[1], f[2])});
    }
    for (const Packed& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> texel(4, 0xEE);
        ASSERT_TRUE(simgpu::StoreTypedTexel(c.format, c.in, 0xF, texel.data()));
        uint32_t stored = 0;
        std::memcpy(&stored, texel.data(), 4);
        EXPECT_EQ(stored, c.texel) << std::hex << stored << " " << c.texel;
        uint32_t out[4] = {1, 1, 1, 1};
        ASSERT_TRUE(simgpu::LoadTypedTexel(c.format, texel.data(), out));
        EXPECT_EQ(out[0], c.texel);
        EXPECT_EQ(out[1] | out[2] | out[3], 0u);
    }
    // A write mask keeps the fields of the channels it leaves out.
    std::vector<uint8_t> texel(4);
    const uint32_t before = 0x89ABCDEFu, in[4] = {Bits(1.0f), Bits(0.0f), Bits(1.0f), Bits(0.0f)};
    std::memcpy(texel.data(), &before, 4);
    ASSERT_TRUE(simgpu::StoreTypedTexel(0x0C2, in, 0x5, texel.data()));
    uint32_t after = 0;
    std::memcpy(&after, texel.data(), 4);
    EXPECT_EQ(after, (before & ~0x3FF003FFu) | 0x3FF003FFu);
    std::memcpy(texel.data(), &before, 4);
    ASSERT_TRUE(simgpu::StoreTypedTexel(0x0D3, in, 0x2, texel.data()));
    std::memcpy(&after, texel.data(), 4);
    EXPECT_EQ(after, before & ~(0x7FFu << 11));
}

// A write mask keeps the channels it leaves out; formats the typed
// messages do not model are refused.
TEST(GpuTypedTexels, MasksKeepChannelsAndUnmodelledFormatsAreRefused) {
    std::vector<uint8_t> texel = {1, 2, 3, 4};
    const uint32_t in[4] = {10, 20, 30, 40};
    ASSERT_TRUE(simgpu::StoreTypedTexel(0x0CB, in, 0x5, texel.data()));
    EXPECT_EQ(texel, (std::vector<uint8_t>{10, 2, 30, 4}));
    uint32_t out[4];
    EXPECT_FALSE(simgpu::LoadTypedTexel(0x0C0, texel.data(), out));       // B8 G8 R8 A8
    EXPECT_FALSE(simgpu::StoreTypedTexel(0x100, in, 0xF, texel.data()));  // 5/6/5
}

}  // namespace
