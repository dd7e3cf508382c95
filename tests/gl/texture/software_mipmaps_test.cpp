// Software mipmap generation of one level from the level above: footprints,
// odd sizes, arrays, the sRGB filter and the byte average of working copies.
#include "gl/texture/codecs/software_mipmaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gl/texture/codecs/texel_kernels.h"

namespace {

// A level of RGBA8 texels (token 317) held in a vector, slices back to back.
struct Level {
    int32_t width, height, depth;
    std::vector<uint32_t> texels;
    std::vector<uint64_t> slices;
    Level(int32_t w, int32_t h, int32_t d) : width(w), height(h), depth(d) {
        texels.assign(static_cast<size_t>(w * h * d), 0);
        for (int32_t z = 0; z < d; ++z) slices.push_back(static_cast<uint64_t>(z) * w * h * 4);
    }
    uint32_t& At(int32_t x, int32_t y, int32_t z = 0) {
        return texels[static_cast<size_t>((z * height + y) * width + x)];
    }
    MipLevelView View() {
        return {reinterpret_cast<uint8_t*>(texels.data()), static_cast<uint32_t>(width * 4),
                slices.data()};
    }
};

MipConversion Kernels(int32_t token) {
    const TexelKernels k = TexelKernelsForToken(token);
    return {k.unpack, k.pack, MipmapFilterForToken(token), false};
}

uint32_t Grey(uint32_t v) {
    return v | v << 8 | v << 16 | 0xFFu << 24;
}

// The mean of byte fields as the packed RGBA8 kernels give it: the fields
// scaled by 1/255, averaged and scaled back in double precision, rounded to
// the nearest, ties to even.
uint32_t Mean(std::initializer_list<uint32_t> values) {
    double sum = 0;
    for (uint32_t v : values) sum += v * (1.0 / 255);
    return static_cast<uint32_t>(std::nearbyint(255.0 * (sum * (1.0 / values.size()))));
}

TEST(SoftwareMipmaps, OneTexelSourceAveragesItself) {
    for (int kind : {kMipKind1D, kMipKind2D, kMipKind3D}) {
        Level source(1, 1, 1), destination(1, 1, 1);
        source.At(0, 0) = 0x80402010;
        GenerateMipLevelFromAbove(kind, source.View(), 1, 1, 1, destination.View(), 4,
                                  Kernels(317));
        EXPECT_EQ(destination.At(0, 0), 0x80402010u) << kind;
    }
}

TEST(SoftwareMipmaps, OddLastRowsAndColumnsAreNotRead) {
    Level source(5, 3, 1), destination(2, 1, 1);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            source.At(x, y) =
                x == 4 || y == 2 ? 0xFFFFFFFFu : Grey(static_cast<uint32_t>(10 * x + 3 * y));
        }
    }
    GenerateMipLevelFromAbove(kMipKind2D, source.View(), 5, 3, 1, destination.View(), 4,
                              Kernels(317));
    EXPECT_EQ(destination.At(0, 0) & 0xFF, Mean({0, 10, 3, 13}));
    EXPECT_EQ(destination.At(1, 0) & 0xFF, Mean({20, 30, 23, 33}));
    EXPECT_EQ(destination.At(1, 0) >> 24, 0xFFu);
}

TEST(SoftwareMipmaps, ThreeDimensionalAndArrayLevels) {
    // Depth 3: one slice from slices 0 and 1; slice 2 is not read.
    Level volume(2, 2, 3), halved(1, 1, 1);
    for (int32_t z = 0; z < 3; ++z) {
        for (int32_t i = 0; i < 4; ++i)
            volume.At(i % 2, i / 2, z) =
                z == 2 ? 0xFFFFFFFFu : Grey(static_cast<uint32_t>(8 * z + i));
    }
    GenerateMipLevelFromAbove(kMipKind3D, volume.View(), 2, 2, 3, halved.View(), 4, Kernels(317));
    EXPECT_EQ(halved.At(0, 0) & 0xFF, Mean({0, 1, 2, 3, 8, 9, 10, 11}));
    // A 2D array keeps its layers, each filtered alone.
    Level layers(2, 2, 6), next(1, 1, 6);
    for (int32_t z = 0; z < 6; ++z) {
        for (int32_t i = 0; i < 4; ++i)
            layers.At(i % 2, i / 2, z) = Grey(static_cast<uint32_t>(40 * z + 2 * i));
    }
    GenerateMipLevelFromAbove(kMipKind2DArray, layers.View(), 2, 2, 6, next.View(), 4,
                              Kernels(317));
    for (int32_t z = 0; z < 6; ++z) {
        const auto b = static_cast<uint32_t>(40 * z);
        EXPECT_EQ(next.At(0, 0, z) & 0xFF, Mean({b, b + 2, b + 4, b + 6})) << z;
    }
    // A 1D array: pairs within each layer.
    Level rows(4, 1, 2), narrower(2, 1, 2);
    for (int32_t z = 0; z < 2; ++z) {
        for (int32_t x = 0; x < 4; ++x)
            rows.At(x, 0, z) = Grey(static_cast<uint32_t>(100 * z + 4 * x));
    }
    GenerateMipLevelFromAbove(kMipKind1DArray, rows.View(), 4, 1, 2, narrower.View(), 4,
                              Kernels(317));
    EXPECT_EQ(narrower.At(1, 0, 1) & 0xFF, Mean({108, 112}));
}

TEST(SoftwareMipmaps, WorkingCopiesAverageBytes) {
    for (int kind : {kMipKind2D, kMipKind2DArray}) {
        Level source(2, 2, 1), destination(1, 1, 1);
        source.At(0, 0) = 10;
        source.At(1, 0) = 11;
        source.At(0, 1) = 12;
        source.At(1, 1) = 13;
        const MipConversion bytes{nullptr, nullptr, nullptr, true};
        GenerateMipLevelFromAbove(kind, source.View(), 2, 2, 1, destination.View(), 4, bytes);
        EXPECT_EQ(destination.At(0, 0), 12u) << kind;
    }
}

TEST(SoftwareMipmaps, SrgbAveragesLinearLight) {
    Level source(2, 2, 1), destination(1, 1, 1);
    source.At(0, 0) = source.At(1, 1) = 0xFF000000u;
    source.At(1, 0) = source.At(0, 1) = 0xFF0000FFu;
    GenerateMipLevelFromAbove(kMipKind2D, source.View(), 2, 2, 1, destination.View(), 4,
                              Kernels(330));
    EXPECT_EQ(destination.At(0, 0) & 0xFF, 188u);
    EXPECT_EQ(destination.At(0, 0) >> 24, 0xFFu);  // alpha is averaged linearly
    GenerateMipLevelFromAbove(kMipKind2D, source.View(), 2, 2, 1, destination.View(), 4,
                              Kernels(317));
    EXPECT_EQ(destination.At(0, 0) & 0xFF, 128u);
}

TEST(SoftwareMipmaps, ChainFromABaseLevel) {
    // Base level 2 of 16 x 16, level count 5: levels 3 to 6, each from the
    // level above.
    std::vector<Level> chain;
    for (int32_t size = 16; size >= 1; size /= 2) chain.emplace_back(size, size, 1);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x)
            chain[0].At(x, y) = Grey(static_cast<uint32_t>((x * 16 + y * 3) % 256));
    }
    for (size_t i = 1; i < chain.size(); ++i) {
        GenerateMipLevelFromAbove(kMipKind2D, chain[i - 1].View(), chain[i - 1].width,
                                  chain[i - 1].height, 1, chain[i].View(), 4, Kernels(317));
        for (int32_t y = 0; y < chain[i].height; ++y) {
            for (int32_t x = 0; x < chain[i].width; ++x) {
                Level& above = chain[i - 1];
                const uint32_t expected = Mean(
                    {above.At(2 * x, 2 * y) & 0xFF, above.At(2 * x + 1, 2 * y) & 0xFF,
                     above.At(2 * x, 2 * y + 1) & 0xFF, above.At(2 * x + 1, 2 * y + 1) & 0xFF});
                ASSERT_EQ(chain[i].At(x, y) & 0xFF, expected) << i << " " << x << " " << y;
            }
        }
    }
    EXPECT_EQ(chain.size(), 5u);
}

TEST(SoftwareMipmaps, Filters) {
    TexelSample samples[8];
    for (int i = 0; i < 8; ++i) samples[i] = {{i * 0.125, 1.0 - i * 0.125, 0.5, 1.0}};
    TexelSample out;
    BoxFilterSamples(&out, samples, kMipKind3D);
    EXPECT_EQ(out.c[0], (0 + 0.125 + 0.25 + 0.375 + 0.5 + 0.625 + 0.75 + 0.875) * (1.0 / 8));
    BoxFilterSamples(&out, samples, kMipKind1D);
    EXPECT_EQ(out.c[0], 0.0625);
    EXPECT_EQ(MipmapFootprintSizes[kMipKind1DArray], 2);
    // sRGB: black and white average to the encoding of linear 0.5; the
    // channels at or below 0.04045 decode linearly; alpha averages linearly.
    TexelSample bw[4] = {
        {{0, 0, 0.04045, 0}}, {{1, 1, 0.04045, 1}}, {{0, 1, 0.04045, 0}}, {{1, 0, 0.04045, 1}}};
    SrgbBoxFilterSamples(&out, bw, kMipKind2D);
    const double half = static_cast<float>(1.0549999475479126 * std::pow(0.5, 0.41666001081466675) -
                                           0.054999999701976776);
    EXPECT_EQ(out.c[0], half);
    EXPECT_EQ(out.c[1], half);
    EXPECT_NEAR(out.c[2], 0.04045, 1e-5);  // decoded linearly, encoded back by the curve
    EXPECT_EQ(out.c[3], 0.5);
    EXPECT_EQ(MipmapFilterForToken(326), &SrgbBoxFilterSamples);
    EXPECT_EQ(MipmapFilterForToken(317), &BoxFilterSamples);
}

// 91 generators, entry k for token 301 + k: the sRGB filter for 326-331,
// one generator doing nothing for 323-325, the box filter with the token's
// kernels elsewhere; no entry outside 301-391.
TEST(MipmapGenerationTableTest, OneGeneratorPerUncompressedToken) {
    const MipmapGenerator* table = MipmapGenerationTable();
    for (int k = 0; k < kMipmapGeneratorCount; ++k) EXPECT_EQ(table[k].token, 301 + k) << k;
    struct Sample {
        int32_t token;
        MipGeneratorKind kind;
    };
    const Sample samples[] = {
        {301, kMipGeneratorBox},  {317, kMipGeneratorBox},  {322, kMipGeneratorBox},
        {323, kMipGeneratorNone}, {324, kMipGeneratorNone}, {325, kMipGeneratorNone},
        {326, kMipGeneratorSrgb}, {330, kMipGeneratorSrgb}, {331, kMipGeneratorSrgb},
        {332, kMipGeneratorBox},  {391, kMipGeneratorBox}};
    for (const Sample& c : samples) {
        const MipmapGenerator* g = MipmapGeneratorForToken(c.token);
        ASSERT_NE(g, nullptr) << c.token;
        EXPECT_EQ(g->kind, c.kind) << c.token;
        if (c.kind == kMipGeneratorNone) {
            EXPECT_NE(g->conversion.unpack, TexelKernelsForToken(c.token).unpack) << c.token;
            continue;
        }
        EXPECT_EQ(g->conversion.unpack, TexelKernelsForToken(c.token).unpack) << c.token;
        EXPECT_EQ(g->conversion.pack, TexelKernelsForToken(c.token).pack) << c.token;
        EXPECT_EQ(g->conversion.filter,
                  c.kind == kMipGeneratorSrgb ? &SrgbBoxFilterSamples : &BoxFilterSamples)
            << c.token;
    }
    // The three tokens share one generator's kernels.
    EXPECT_EQ(MipmapGeneratorForToken(323)->conversion.pack,
              MipmapGeneratorForToken(325)->conversion.pack);
    EXPECT_EQ(MipmapGeneratorForToken(300), nullptr);
    EXPECT_EQ(MipmapGeneratorForToken(392), nullptr);
}

}  // namespace
