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

// Typed accesses of a multisampled 2D array of interleaved samples (the
// depth-style layout, surface-state dword 4 bit 6) address sample s of
// layer l as coordinate r = l x the count + s, as for separate samples;
// the texel lies in layer l's slice at the layout's place: each pair of
// columns widened to 4 (two and four samples) or 8 (eight and sixteen)
// texels and, from four samples, each pair of rows to 4 (or 8 at
// sixteen), the sample's bits between the pixel's low bit and the rest.
// Slices are the aligned widened height apart. Stores of distinct values
// land at those places and read back; a sample or pixel past the surface
// writes nothing.
TEST(GpuTypedTexels, InterleavedSamplesLieBesideEachOtherInTheirLayersSlice) {
    constexpr uint64_t kBase = 0x100000;
    constexpr uint32_t kState = 0x40, kTexels = 0x1000;
    constexpr uint32_t kWidth = 6, kHeight = 5, kLayers = 2, kPitch = 256;
    for (const uint32_t samples : {2u, 4u, 8u, 16u}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        // The layout's widened rows of a slice, aligned to 4 (the vertical
        // alignment code 1).
        const uint32_t rows =
            samples == 2 ? kHeight : (samples == 16 ? 8 : 4) * ((kHeight + 1) / 2);
        const uint32_t slice = (rows + 3) / 4 * 4;
        std::vector<uint8_t> memory(kTexels + size_t{kPitch} * slice * kLayers + kPitch, 0);
        const uint32_t code = samples == 2 ? 1 : samples == 4 ? 2 : samples == 8 ? 3 : 4;
        // A 2D array of R32_UINT, compact array spacing, 4-row alignment.
        const uint32_t dw[8] = {1u << 29 | 1u << 28 | 0x0D7u << 18 | 1u << 16 | 1u << 10,
                                uint32_t(kBase + kTexels),
                                (kHeight - 1) << 16 | (kWidth - 1),
                                (kLayers - 1) << 21 | (kPitch - 1),
                                1u << 6 | code << 3,
                                0,
                                0,
                                0};
        std::memcpy(&memory[kState], dw, sizeof dw);
        const uint32_t entry = kState;
        std::memcpy(&memory[0], &entry, 4);
        const simgpu::AddressSpace space({{1, kBase, memory.size(), memory.data(), 0, 0}});
        simgpu::TypedSurfaces surfaces(space, 9, kBase, 0);
        const auto value = [](uint32_t l, uint32_t s, uint32_t x, uint32_t y) {
            return 0x10000000u | l << 20 | s << 12 | y << 4 | x;
        };
        for (uint32_t l = 0; l < kLayers; ++l)
            for (uint32_t s = 0; s < samples; ++s)
                for (uint32_t y = 0; y < kHeight; ++y)
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        const uint32_t at[3] = {x, y, l * samples + s},
                                       texel[4] = {value(l, s, x, y)};
                        ASSERT_EQ(surfaces.Store(0, at, 1, texel), "");
                    }
        // Past the pixels and past the samples: nothing written.
        const uint32_t outside[][3] = {{kWidth, 0, 0}, {0, kHeight, 0}, {0, 0, kLayers * samples}};
        for (const auto& at : outside) {
            const uint32_t texel[4] = {0xDEADBEEF};
            ASSERT_EQ(surfaces.Store(0, at, 1, texel), "");
        }
        int wrong = 0, written = 0;
        for (uint32_t l = 0; l < kLayers; ++l)
            for (uint32_t s = 0; s < samples; ++s)
                for (uint32_t y = 0; y < kHeight; ++y)
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        const uint32_t column = (samples >= 8 ? 8 : 4) * (x >> 1) +
                                                (samples >= 8 ? (s & 4) : 0) + 2 * (s & 1) +
                                                (x & 1);
                        const uint32_t row = samples == 2 ? y
                                             : samples == 16
                                                 ? 8 * (y >> 1) + (s & 8) / 2 + (s & 2) + (y & 1)
                                                 : 4 * (y >> 1) + (s & 2) + (y & 1);
                        uint32_t stored = 0;
                        std::memcpy(
                            &stored,
                            &memory[kTexels + (size_t{l} * slice + row) * kPitch + column * 4], 4);
                        const uint32_t at[3] = {x, y, l * samples + s};
                        uint32_t back[4] = {};
                        ASSERT_EQ(surfaces.Load(0, at, back), "");
                        if ((stored != value(l, s, x, y) || back[0] != stored) && ++wrong <= 3)
                            ADD_FAILURE()
                                << "layer " << l << " sample " << s << " pixel " << x << ", " << y
                                << ": " << std::hex << stored << " " << back[0];
                        ++written;
                    }
        EXPECT_EQ(wrong, 0);
        // Every other texel of the slices kept its 0.
        size_t nonzero = 0;
        for (size_t at = kTexels; at + 4 <= memory.size(); at += 4) {
            uint32_t v = 0;
            std::memcpy(&v, &memory[at], 4);
            nonzero += v != 0;
        }
        EXPECT_EQ(nonzero, size_t(written));
    }
}

}  // namespace
