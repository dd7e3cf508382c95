// Texels through the typed messages of the simulated GPU: what a typed
// read returns of each format's stored bits, and what a typed write stores
// of floats and integers, by GL's conversion rules computed on the host.
#include <gtest/gtest.h>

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
