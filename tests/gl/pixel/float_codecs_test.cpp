// Half-float, small-float and shared-exponent encoders and decoders, and the
// kernel families built on them.
#include "gl/pixel/convert/float_codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/normalised_kernels.h"
#include "gl/pixel/convert/shared_exponent.h"
#include "tests/gl/pixel/pixel_test_support.h"

namespace float_codecs_test {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Float16, EncoderTruncates) {
    const std::pair<double, uint16_t> cases[] = {
        {1.0, 0x3C00},
        {-2.0, 0xC000},
        {0.5, 0x3800},
        {0.1, 0x2E66},
        {1.0 / 3, 0x3555},
        {3.0, 0x4200},
        {1.0007, 0x3C00},
        {65519, 0x7BFF},
        {65535, 0x7BFF},
        {65536, 0x7C00},
        {1e6, 0x7C00},
        {-1e6, 0xFC00},
        {kInf, 0x7C00},
        {-kInf, 0xFC00},
        {kNaN, 0x7C01},
        {-kNaN, 0xFC01},
        {0.0, 0x0000},
        {-0.0, 0x8000},
        {0x1p-14, 0x0400},
        {0x1p-15, 0x0200},
        {0x1p-20, 0x0010},
        {0x1p-24, 0x0001},
        {3e-8, 0x0000},
        {0x1p-25, 0x0000},
        {1 + 0x1p-10 - 0x1p-40, 0x3C01},
    };
    for (auto [in, out] : cases) EXPECT_EQ(EncodeFloat16(in), out) << in;
}

// Every half-float but NaN survives the decode and the encode; NaNs stay NaN.
TEST(Float16, EveryValueRoundTrips) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = DecodeFloat16ToSingle(static_cast<uint16_t>(h));
        const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
        if (nan) {
            EXPECT_TRUE(std::isnan(f)) << h;
            EXPECT_EQ(EncodeFloat16(f), (h & 0x8000) | 0x7C01) << h;
        } else {
            ASSERT_EQ(EncodeFloat16(f), h) << h;
        }
    }
    EXPECT_EQ(DecodeFloat16(0x0001), 0x1p-24);  // denormals are kept
    EXPECT_EQ(DecodeFloat16(0x8000), -0.0);
    EXPECT_TRUE(std::signbit(DecodeFloat16(0x8000)));
}

TEST(SmallFloat, FieldEncodersAndDecoders) {
    EXPECT_EQ(EncodeSmallFloat<6>(1.0), 0x3C0u);
    EXPECT_EQ(EncodeSmallFloat<5>(1.0), 0x1E0u);
    EXPECT_EQ(EncodeSmallFloat<6>(65024.0), 0x7BFu);
    EXPECT_EQ(EncodeSmallFloat<5>(64512.0), 0x3DFu);
    EXPECT_EQ(EncodeSmallFloat<6>(65535.0), 0x7BFu);
    EXPECT_EQ(EncodeSmallFloat<6>(65536.0), 0x7C0u);
    EXPECT_EQ(EncodeSmallFloat<6>(kInf), 0x7C0u);
    EXPECT_EQ(EncodeSmallFloat<6>(-kInf), 0u);
    EXPECT_EQ(EncodeSmallFloat<5>(kNaN), 0x3E1u);
    EXPECT_EQ(EncodeSmallFloat<6>(-2.0), 0u);
    EXPECT_EQ(EncodeSmallFloat<6>(0x1p-20), 1u);
    EXPECT_EQ(EncodeSmallFloat<6>(0x1p-21), 0u);
    EXPECT_EQ(EncodeSmallFloat<5>(0x1p-19), 1u);
    EXPECT_EQ(DecodeSmallFloat<6>(0x7BF), 65024.0);
    EXPECT_EQ(DecodeSmallFloat<5>(0x3DF), 64512.0);
    EXPECT_EQ(DecodeSmallFloat<6>(0x040), 0x1p-14);
    EXPECT_EQ(DecodeSmallFloat<6>(0x03F), 0.0);  // denormals read as zero
    EXPECT_EQ(DecodeSmallFloat<6>(0x7C0), kInf);
    // Every normal, zero and infinite 10- and 11-bit field survives.
    for (uint32_t v = 0; v < 0x800; ++v) {
        if ((v >> 6) == 0 && v != 0) continue;
        if ((v >> 6) == 31 && (v & 63) != 0) continue;
        EXPECT_EQ(EncodeSmallFloat<6>(DecodeSmallFloat<6>(v)), v);
        if (v < 0x400 && !((v >> 5) == 0 && v != 0) && !((v >> 5) == 31 && (v & 31) != 0)) {
            EXPECT_EQ(EncodeSmallFloat<5>(DecodeSmallFloat<5>(v)), v);
        }
    }
}

TEST(SharedExponent, EncoderWorkedValues) {
    const struct {
        float c0, c1, c2;
        uint32_t word;
    } cases[] = {
        {0, 0, 0, 0x00000000},        {1, 1, 1, 0x84020100},
        {0, 0.5f, 1, 0x80010100},     {0, 0, 65408, 0xF80001FF},
        {0, 0, 1e9f, 0xF80001FF},     {0, 0, INFINITY, 0xF80001FF},
        {0, 0, NAN, 0xF80001FF},      {0, 0, -3, 0},
        {0, 0, -INFINITY, 0},         {0, 0, 511.75f, 0xC8000100},
        {0, 0, 0.1f, 0x6000019A},     {0, 0, 0x1p-16f, 0x00000100},
        {0, 0, 0x1p-17f, 0x00000080}, {0, 0, 0x1p-24f, 0x00000001},
        {0, 0, 0x1p-25f, 0x00000001}, {0, 0, 1e-6f, 0x00000011},
        {1, 0x1p-10f, 0, 0x84000000},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeRGB9E5(c.c0, c.c1, c.c2), c.word) << c.c2;
}

TEST(SharedExponent, Kernels) {
    const ConversionParams fromWord = Record(3, 4, {2, 1, 0}, {511, 511, 511}, {0, 1, 2, 3}, {});
    auto decode = [&](PixelConversionKernel k, uint32_t w, uint32_t flag) {
        return ConvertRow<float>(k, std::vector<uint32_t>{w}, 1, 4, fromWord, flag);
    };
    EXPECT_EQ(decode(ConvertRGB9E5ToFloat32, 0, 0), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(decode(ConvertRGB9E5ToFloat32, 0x79010100, 0),
              (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
    EXPECT_EQ(decode(ConvertRGB9E5ToFloat32, 0xFFFFFFFF, 0),
              (std::vector<float>{65408, 65408, 65408, 1}));
    EXPECT_EQ(decode(ConvertRGB9E5ToFloat32, 0xFFFFFFFF, 1), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertRGB9E5ToUNorm8, std::vector<uint32_t>{0x79010100}, 1, 4,
                                  fromWord),
              (std::vector<uint8_t>{128, 64, 32, 255}));
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertRGB9E5ToUNorm8Luminance, std::vector<uint32_t>{0x79010100},
                                  1, 1, Record(3, 1, {2, 1, 0}, {}, {0}, {}))[0],
              223);
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertRGB9E5ToUNorm32, std::vector<uint32_t>{0xFFFFFFFF}, 1, 1,
                                   Record(3, 1, {2, 1, 0}, {}, {0}, {}))[0],
              4294965000u);
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertRGB9E5ToPacked16, std::vector<uint32_t>{0x80010100}, 1, 1,
                                   Record(3, 4, {2, 1, 0}, {}, {0, 1, 2, 3}, {31, 31, 31, 1}))[0],
              0xFC01);
    // Into the shared-exponent layout.
    const ConversionParams toWord = Record(3, 3, {0, 1, 2}, {}, {2, 1, 0}, {511, 511, 511});
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertUNorm8ToRGB9E5, std::vector<uint8_t>{255, 128, 0}, 3, 1,
                                   toWord)[0],
              0x80010300u);
    const std::vector<float> odd = {-1.0f, NAN, 70000.0f};
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertFloat32ToRGB9E5, odd, 3, 1, toWord, 0)[0], 0xFFFFFE00u);
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertFloat32ToRGB9E5, odd, 3, 1, toWord, 1)[0], 0x84020000u);
    const ConversionParams same =
        Record(3, 3, {2, 1, 0}, {511, 511, 511}, {2, 1, 0}, {511, 511, 511});
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertRGB9E5ToRGB9E5, std::vector<uint32_t>{0x80000080}, 1, 1,
                                   same)[0],
              0x78000100u);
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertFloat32ToRGB9E5Replicate, std::vector<float>{0.5f}, 1, 1,
                                   Record(1, 3, {0}, {}, {2, 1, 0}, {511, 511, 511}))[0],
              0x7C020100u);
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertUNorm8ToRGB9E5, std::vector<uint8_t>{9, 9, 9}, 3, 1,
                                   Record(0, 3, {0, 1, 2}, {}, {2, 1, 0}, {}))[0],
              0u);
}

TEST(PackedFloat, Kernels) {
    const ConversionParams fromWord =
        Record(3, 4, {2, 1, 0}, {0x3FF, 0x7FF, 0x7FF}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<float>(ConvertR11G11B10FToFloat32, std::vector<uint32_t>{0x781E03C0}, 1, 4,
                                fromWord),
              (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertR11G11B10FToUNorm8, std::vector<uint32_t>{0x601A0380}, 1,
                                  4, fromWord),
              (std::vector<uint8_t>{128, 64, 32, 255}));
    const ConversionParams reversed =
        Record(3, 4, {0, 1, 2}, {0x3FF, 0x7FF, 0x7FF}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<float>(ConvertR11G11B10FToFloat32, std::vector<uint32_t>{0x601A0380}, 1, 4,
                                reversed),
              (std::vector<float>{0.125f, 0.25f, 0.5f, 1}));
    auto nan =
        ConvertRow<float>(ConvertR11G11B10FToFloat32, std::vector<uint32_t>{0x7C1}, 1, 4, fromWord);
    EXPECT_EQ(Bits(nan[0]), 0x7FC20000u);
    EXPECT_EQ(ConvertRow<float>(ConvertR11G11B10FToFloat32, std::vector<uint32_t>{0x7C1}, 1, 4,
                                fromWord, 1)[0],
              1.0f);
    const ConversionParams toWord = Record(3, 3, {0, 1, 2}, {}, {2, 1, 0}, {1023, 2047, 2047});
    auto pack = [&](std::vector<float> c, uint32_t flag) {
        return ConvertRow<uint32_t>(ConvertFloat32ToR11G11B10F, c, 3, 1, toWord, flag)[0];
    };
    EXPECT_EQ(pack({2.0f, NAN, -3.0f}, 0), 0x400u | 0x7C1u << 11);
    EXPECT_EQ(pack({2.0f, NAN, -3.0f}, 1), 0x3C0u | 0x3C0u << 11);
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertFloat32ToR11G11B10FReplicate, std::vector<float>{0.5f}, 1,
                                   1, Record(1, 3, {0}, {}, {2, 1, 0}, {1023, 2047, 2047}))[0],
              0x380u | 0x380u << 11 | 0x1C0u << 22);
    const ConversionParams same =
        Record(3, 3, {2, 1, 0}, {1023, 2047, 2047}, {2, 1, 0}, {1023, 2047, 2047});
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertRGB9E5ToR11G11B10F, std::vector<uint32_t>{0xFFFFFFFF}, 1,
                                   1, same)[0],
              0x7BFu | 0x7BFu << 11 | 0x3DFu << 22);
    // Normal, zero and infinite fields come back unchanged; denormals as 0.
    for (uint32_t w : {0x781E03C0u, 0x601A0380u, 0x7BFu | 0x7C0u << 11 | 0x3E0u << 22})
        EXPECT_EQ(ConvertRow<uint32_t>(ConvertR11G11B10FToR11G11B10F, std::vector<uint32_t>{w}, 1,
                                       1, same)[0],
                  w);
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertR11G11B10FToR11G11B10F,
                                   std::vector<uint32_t>{0x03Fu | 0x7C5u << 11}, 1, 1, same)[0],
              0x7C1u << 11);
}

TEST(HalfKernels, WorkedValues) {
    auto toHalf = [](PixelConversionKernel k, auto v, uint32_t flag = 0) {
        return ConvertRow<uint16_t>(k, std::vector<decltype(v)>{v}, 1, 1, OneToOne(), flag)[0];
    };
    EXPECT_EQ(toHalf(ConvertUNorm32ToFloat16, 0xFFFFFFFFu), 0x3C00);
    EXPECT_EQ(toHalf(ConvertSNorm8ToFloat16, int8_t(-128)), 0xBC00);
    EXPECT_EQ(toHalf(ConvertSNorm8ToFloat16, int8_t(-127), 1), 0x0000);
    EXPECT_EQ(toHalf(ConvertFloat32ToFloat16, NAN, 0), 0x7C01);
    EXPECT_EQ(toHalf(ConvertFloat32ToFloat16, NAN, 1), 0x3C00);
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertUNorm16ToFloat16Luminance,
                                   std::vector<uint16_t>{65535, 65535, 65535}, 3, 1,
                                   Record(3, 1, {0, 1, 2}, {}, {0}, {}), 0)[0],
              0x4200);
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertPacked16ToFloat16, std::vector<uint16_t>{0x0843}, 1, 4,
                                   Record(4, 4, {0, 1, 2, 3}, {31, 31, 31, 1}, {0, 1, 2, 3}, {})),
              (std::vector<uint16_t>{0x2821, 0x2821, 0x2821, 0x3C00}));
    EXPECT_EQ(
        ConvertRow<uint16_t>(ConvertPacked16ThreeFieldsToFloat16, std::vector<uint16_t>{0x0821}, 1,
                             4, Record(3, 4, {0, 1, 2}, {31, 63, 31}, {0, 1, 2, 3}, {})),
        (std::vector<uint16_t>{0x2821, 0x2410, 0x2821, 0x3C00}));
    // From half-floats into normalised elements.
    auto fromHalf = [](PixelConversionKernel k, uint16_t h, auto out, uint32_t flag = 0) {
        return ConvertRow<decltype(out)>(k, std::vector<uint16_t>{h}, 1, 1, OneToOne(), flag)[0];
    };
    EXPECT_EQ(fromHalf(ConvertFloat16ToUNorm8, 0x3800, uint8_t{}), 128);
    EXPECT_EQ(fromHalf(ConvertFloat16ToUNorm16, 0x3800, uint16_t{}), 32768);
    EXPECT_EQ(fromHalf(ConvertFloat16ToSNorm8, 0x3800, int8_t{}), 0x40);
    EXPECT_EQ(fromHalf(ConvertFloat16ToUNorm32, 0x3800, uint32_t{}), 0x7FFFFB84u);
    EXPECT_EQ(fromHalf(ConvertFloat16ToSNorm32, 0xB800, uint32_t{}), 0xC0000000u);
    EXPECT_EQ(fromHalf(ConvertFloat16ToSNorm16, 0xBC00, uint16_t{}), 0x8001);
    EXPECT_EQ(fromHalf(ConvertFloat16ToUNorm32, 0x7E00, uint32_t{}), 0xFFFFF708u);
    EXPECT_EQ(fromHalf(ConvertFloat16ToUNorm32, 0x0001, uint32_t{}), 0x100u);
    EXPECT_EQ(fromHalf(ConvertFloat16ToSNorm32, 0x0001, uint32_t{}), 0x80u);
    EXPECT_EQ(fromHalf(ConvertFloat16ToUNorm8, 0x2E66, uint8_t{}), 25);
    EXPECT_EQ(fromHalf(ConvertFloat16ToUNorm16, 0x2E66, uint16_t{}), 6552);
    EXPECT_EQ(fromHalf(ConvertFloat16ToSNorm8, 0xB400, int8_t{}, 1), 0);
    EXPECT_EQ(
        ConvertRow<uint8_t>(ConvertFloat16ToUNorm8Replicate, std::vector<uint16_t>{0x3800, 0x3400},
                            2, 4, Record(2, 4, {0, 3}, {}, {0, 1, 2, 3}, {})),
        (std::vector<uint8_t>{128, 128, 128, 64}));
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertFloat16ToR11G11B10F,
                                   std::vector<uint16_t>{0x3C00, 0x3800, 0x3400}, 3, 1,
                                   Record(3, 3, {0, 1, 2}, {}, {2, 1, 0}, {1023, 2047, 2047}))[0],
              0x3C0u | 0x380u << 11 | 0x1A0u << 22);
}

TEST(HalfKernels, IndexValuesAndCopy) {
    auto run = [](PixelConversionKernel k, auto in, auto out) {
        return ConvertRow<decltype(out)>(k, std::vector<decltype(in)>{in}, 1, 1, OneToOne())[0];
    };
    EXPECT_EQ(run(ConvertUInt32ToFloat16, 2048u, uint16_t{}), 0x6800);
    EXPECT_EQ(run(ConvertUInt32ToFloat16, 2049u, uint16_t{}), 0x6800);
    EXPECT_EQ(run(ConvertUInt32ToFloat16, 65535u, uint16_t{}), 0x7BFF);
    EXPECT_EQ(run(ConvertUInt32ToFloat16, 65536u, uint16_t{}), 0x7C00);
    EXPECT_EQ(run(ConvertUInt8ToFloat16, uint8_t{255}, uint16_t{}), 0x5BF8);
    const std::pair<uint16_t, uint32_t> toUint[] = {
        {0x3E00, 1u}, {0xBE00, 0xFFFFFFFFu}, {0x7BFF, 0xFFE0u}, {0xFBFF, 0xFFFF0020u},
        {0x7C00, 0u}, {0xFC00, 0u},          {0x7E00, 0u},      {0x3A00, 0u}};
    for (auto [h, v] : toUint) EXPECT_EQ(run(ConvertFloat16ToUInt32, h, uint32_t{}), v) << h;
    const std::pair<uint16_t, uint8_t> toUbyte[] = {{0x5CB0, 0x2C}, {0x7BFF, 0xE0}, {0xBC00, 0xFF},
                                                    {0x3B33, 0},    {0x7C00, 0},    {0x7E00, 0}};
    for (auto [h, v] : toUbyte) EXPECT_EQ(run(ConvertFloat16ToUInt8, h, uint8_t{}), v) << h;
    // The copy keeps NaN payloads; with the clamp flag it converts instead.
    const ConversionParams alpha = Record(1, 1, {3}, {}, {3}, {});
    const std::vector<uint16_t> in = {0x7E55, 0x3C00};
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertFloat16ToFloat16Copy, in, 1, 1, alpha, 0), in);
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertFloat16ToFloat16Copy, in, 1, 1, alpha, 1),
              (std::vector<uint16_t>{0x3C00, 0x3C00}));
}

}  // namespace

namespace {

// Random pixels into both three-value words follow the packing rules, with
// unfilled slots at their presets.
TEST(PackedFloat, WordsOfRandomPixels) {
    std::mt19937 random(5);
    std::vector<float> pixels(3 * 1000);
    for (float& f : pixels)
        f = static_cast<float>(static_cast<int>(random() % 200000) - 20000) / 1000.0f;
    const ConversionParams r11 = Record(3, 3, {0, 1, 2}, {}, {2, 1, 0}, {1023, 2047, 2047});
    auto words = ConvertRow<uint32_t>(ConvertFloat32ToR11G11B10F, pixels, 3, 1, r11);
    const ConversionParams e5 = Record(3, 3, {0, 1, 2}, {}, {2, 1, 0}, {511, 511, 511});
    auto shared = ConvertRow<uint32_t>(ConvertFloat32ToRGB9E5, pixels, 3, 1, e5);
    for (int p = 0; p < 1000; ++p) {
        const float* c = &pixels[3 * p];
        EXPECT_EQ(words[p], EncodeSmallFloat<5>(c[2]) << 22 | EncodeSmallFloat<6>(c[1]) << 11 |
                                EncodeSmallFloat<6>(c[0]));
        EXPECT_EQ(shared[p], EncodeRGB9E5(c[2], c[1], c[0]));
    }
    // One red component: green and blue are 0.
    const ConversionParams red = Record(1, 3, {0}, {}, {2, 1, 0}, {1023, 2047, 2047});
    EXPECT_EQ(
        ConvertRow<uint32_t>(ConvertSNorm16ToR11G11B10F, std::vector<int16_t>{32767}, 1, 1, red)[0],
        0x3C0u);
}

}  // namespace

}  // namespace float_codecs_test
