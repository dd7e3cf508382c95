// Worked values of the normalised kernel families: readers, writers, clamp,
// luminance, sRGB, packed layouts and the byte reorders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/normalised_kernels.h"
#include "tests/gl/pixel/pixel_test_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One value through a one-component kernel.
template <class D, class S>
D One(PixelConversionKernel kernel, S v, uint32_t clamp = 0, uint8_t srgb = 0) {
    return ConvertRow<D>(kernel, std::vector<S>{v}, 1, 1, OneToOne(), clamp, srgb)[0];
}

template <class D, class S>
void ExpectOne(PixelConversionKernel kernel, std::initializer_list<std::pair<S, D>> cases,
               uint32_t clamp = 0, uint8_t srgb = 0) {
    for (auto [in, out] : cases) EXPECT_EQ((One<D, S>(kernel, in, clamp, srgb)), out) << in;
}

TEST(ElementWriters, EightAndSixteenBit) {
    ExpectOne<uint8_t, float>(ConvertFloatToUbyte, {{-0.5f, 0},
                                                    {-0.0f, 0},
                                                    {0.0f, 0},
                                                    {0.25f, 64},
                                                    {0.5f, 128},
                                                    {0.999f, 255},
                                                    {1.0f, 255},
                                                    {2.0f, 255},
                                                    {kInf, 255},
                                                    {-kInf, 0},
                                                    {kNaN, 255},
                                                    {0.5f / 255, 0},
                                                    {1.5f / 255, 2},
                                                    {2.5f / 255, 2}});
    ExpectOne<uint16_t, float>(ConvertFloatToUshort, {{-0.5f, 0},
                                                      {0.25f, 16384},
                                                      {0.5f, 32768},
                                                      {0.999f, 65469},
                                                      {1.0f, 65535},
                                                      {kNaN, 65535},
                                                      {-kInf, 0}});
    ExpectOne<int8_t, float>(ConvertFloatToByte, {{-2.0f, -127},
                                                  {-1.0f, -127},
                                                  {-0.5f, -64},
                                                  {0.0f, 0},
                                                  {0.5f, 64},
                                                  {1.0f, 127},
                                                  {1.5f, 127},
                                                  {kInf, 127},
                                                  {-kInf, -127},
                                                  {kNaN, 127},
                                                  {0.4921259880065918f, 62},
                                                  {0.011811023578047752f, 2}});
    ExpectOne<int16_t, float>(ConvertFloatToShort, {{1.0f, 32767},
                                                    {-1.0f, -32767},
                                                    {-1.5f, -32767},
                                                    {7.0f, 32767},
                                                    {kNaN, 32767},
                                                    {-0.0f, 0},
                                                    {0.5f, 16384},
                                                    {-0.5f, -16384},
                                                    {0.75f, 24575},
                                                    {1.0f / 32767, 1}});
}

TEST(ElementWriters, ThirtyTwoBit) {
    ExpectOne<uint32_t, float>(ConvertFloat32ToUNorm32, {{0.5f, 2147482500u},
                                                         {0.25f, 1073741250u},
                                                         {0.75f, 3221223750u},
                                                         {0.0625f, 268435312u},
                                                         {0.1875f, 805305938u},
                                                         {1.0f, 4294965000u},
                                                         {2.0f, 4294965000u},
                                                         {kInf, 4294965000u},
                                                         {kNaN, 4294965000u},
                                                         {-0.0f, 0u},
                                                         {-kInf, 0u}});
    ExpectOne<int32_t, float>(ConvertFloat32ToSNorm32, {{0.5f, 1073741824},
                                                        {-0.5f, -1073741824},
                                                        {0.25f, 536870912},
                                                        {2.0f, 2147483647},
                                                        {-1.0f, -2147483647},
                                                        {kNaN, 2147483647}});
    EXPECT_EQ((One<int32_t, float>(ConvertFloat32ToSNorm32, -0.5f, 1)), 0);
    EXPECT_EQ((One<int32_t, float>(ConvertFloat32ToSNorm32, kNaN, 1)), 2147483647);
}

TEST(SourceReaders, IntoUnsignedBytesAndShorts) {
    ExpectOne<uint8_t, uint16_t>(
        ConvertUshortToUbyte, {{128, 0}, {129, 1}, {385, 1}, {386, 2}, {32896, 128}, {65535, 255}});
    ExpectOne<uint8_t, uint32_t>(ConvertUintToUbyte, {{4294967295u, 255}, {2147483648u, 128}});
    ExpectOne<uint8_t, int16_t>(ConvertShortToUbyte,
                                {{-32768, 0}, {-1, 0}, {1, 0}, {16384, 128}, {32767, 255}});
    ExpectOne<uint8_t, int8_t>(ConvertByteToUbyte,
                               {{-128, 0}, {-1, 0}, {1, 2}, {64, 129}, {127, 255}});
    ExpectOne<uint16_t, uint8_t>(ConvertUbyteToUshort, {{1, 257}, {128, 32896}, {255, 65535}});
    ExpectOne<uint16_t, int16_t>(ConvertShortToUshort,
                                 {{-32768, 0}, {-1, 0}, {1, 2}, {16384, 32768}, {32767, 65535}});
    ExpectOne<uint16_t, int8_t>(ConvertByteToUshort,
                                {{-1, 0}, {1, 516}, {64, 33026}, {127, 65535}});
    ExpectOne<uint16_t, int32_t>(ConvertIntToUshort, {{1073741824, 32768}, {2147483647, 65535}});
    ExpectOne<uint16_t, uint32_t>(ConvertUintToUshort,
                                  {{65537u, 1}, {2147483648u, 32768}, {4294967295u, 65535}});
}

TEST(SourceReaders, IntoSignedShorts) {
    ExpectOne<int16_t, uint16_t>(ConvertUshortToShort,
                                 {{65534, 32766}, {65535, 32767}, {32768, 16384}, {2, 1}, {1, 0}});
    ExpectOne<int16_t, uint8_t>(ConvertUbyteToShort, {{255, 32767}, {128, 16448}, {1, 128}});
    ExpectOne<int16_t, int8_t>(
        ConvertByteToShort, {{127, 32767}, {-128, -32767}, {-127, -32767}, {1, 258}, {-1, -258}});
    ExpectOne<int16_t, int32_t>(ConvertIntToShort, {{65536, 1}, {-2147483647 - 1, -32767}});
    ExpectOne<int16_t, uint32_t>(ConvertUintToShort, {{4294967295u, 32767}, {2147483648u, 16384}});
    // SHORT to SHORT keeps every value but -32768; with the flag negatives become 0.
    for (int v = -32767; v <= 32767; v += 97)
        EXPECT_EQ((One<int16_t, int16_t>(ConvertShortToShort, v)), v);
    EXPECT_EQ((One<int16_t, int16_t>(ConvertShortToShort, -32768)), -32767);
    EXPECT_EQ((One<int16_t, int16_t>(ConvertShortToShort, -5, 1)), 0);
}

TEST(SourceReaders, IntoThirtyTwoBitElements) {
    ExpectOne<int32_t, uint8_t>(ConvertUNorm8ToSNorm32,
                                {{255, 2147483647}, {128, 1077952576}, {1, 8421504}});
    ExpectOne<int32_t, uint16_t>(ConvertUNorm16ToSNorm32,
                                 {{65535, 2147483647}, {32768, 1073758208}, {1, 32768}});
    ExpectOne<int32_t, uint32_t>(ConvertUNorm32ToSNorm32,
                                 {{4294967295u, 2147483647}, {2147483648u, 1073742398}, {1u, 1}});
    ExpectOne<int32_t, int8_t>(ConvertSNorm8ToSNorm32,
                               {{-128, -2147483647}, {-127, -2147483647}, {64, 1082196484}});
    ExpectOne<int32_t, int16_t>(ConvertSNorm16ToSNorm32,
                                {{16384, 1073774593}, {-32768, -2147483647}});
    ExpectOne<int32_t, int32_t>(ConvertSNorm32ToSNorm32,
                                {{-2147483647 - 1, -2147483647}, {12345, 12345}, {-1, -1}});
    ExpectOne<uint32_t, uint8_t>(ConvertUNorm8ToUNorm32,
                                 {{1, 16843000u}, {128, 2155904000u}, {255, 4294965000u}});
    ExpectOne<uint32_t, uint16_t>(ConvertUNorm16ToUNorm32, {{1, 65537u}, {32768, 2147515268u}});
    ExpectOne<uint32_t, int8_t>(
        ConvertSNorm8ToUNorm32,
        {{-128, 0u}, {1, 33818622u}, {64, 2164391811u}, {127, 4294965000u}});
    ExpectOne<uint32_t, int16_t>(ConvertSNorm16ToUNorm32, {{16384, 2147548038u}});
    ExpectOne<uint32_t, int32_t>(ConvertSNorm32ToUNorm32,
                                 {{1, 2u}, {1073741824, 2147482501u}, {-5, 0u}});
    // Every element up to 4294965000 is carried unchanged; larger ones saturate.
    for (uint64_t v = 0; v <= 4294965000u; v += 65521 * 17)
        EXPECT_EQ((One<uint32_t, uint32_t>(ConvertUNorm32ToUNorm32, uint32_t(v))), v);
    EXPECT_EQ((One<uint32_t, uint32_t>(ConvertUNorm32ToUNorm32, 4294965000u)), 4294965000u);
    EXPECT_EQ((One<uint32_t, uint32_t>(ConvertUNorm32ToUNorm32, 4294967295u)), 4294965000u);
}

TEST(FloatDestinations, ReadersClampAndLuminance) {
    const ConversionParams rgba = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {});
    for (uint32_t flag : {0u, 1u}) {
        EXPECT_EQ(
            ConvertRow<float>(ConvertUshortToFloat, std::vector<uint16_t>{65535, 0, 32768, 65535},
                              4, 4, rgba, flag),
            (std::vector<float>{1.0f, 0.0f, 0.50000763f, 1.0f}));
        EXPECT_EQ((One<float, uint32_t>(ConvertUintToFloat, 4294967295u, flag)),
                  1.0000004768371582f);
    }
    EXPECT_EQ((One<float, int16_t>(ConvertShortToFloat, -32768, 0)), -1.0f);
    EXPECT_EQ((One<float, int16_t>(ConvertShortToFloat, -32768, 1)), 0.0f);
    const ConversionParams la = Record(4, 2, {0, 1, 2, 3}, {}, {0, 3}, {});
    const std::vector<float> white = {1, 1, 1, 1};
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloatLuminance, white, 4, 2, la, 0),
              (std::vector<float>{3.0f, 1.0f}));
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloatLuminance, white, 4, 2, la, 1),
              (std::vector<float>{1.0f, 1.0f}));
    // A client luminance image replicates into R, G and B.
    const ConversionParams lumSource = Record(1, 4, {0}, {}, {0, 1, 2, 3}, {});
    EXPECT_EQ(
        ConvertRow<float>(ConvertLuminanceFloatToFloat, std::vector<float>{0.25f}, 1, 4, lumSource),
        (std::vector<float>{0.25f, 0.25f, 0.25f, 1.0f}));
    ExpectOne<float, float>(ConvertFloatToFloat, {{0.5f, 0.7353606f}, {1.0f, 1.0f}}, 0, 1);
}

TEST(LuminanceDestinations, SumsClampAndSaturate) {
    const ConversionParams lum = Record(4, 1, {0, 1, 2, 3}, {}, {0}, {});
    auto sum = [&](PixelConversionKernel k, std::vector<float> c, uint32_t flag) {
        return ConvertRow<int32_t>(k, c, 4, 1, lum, flag)[0];
    };
    auto ubyte = [&](std::vector<float> c) {
        return ConvertRow<uint8_t>(ConvertFloatToUbyteLuminance, c, 4, 1, lum)[0];
    };
    EXPECT_EQ(ubyte({0.2f, 0.3f, 0.4f, 1}), 230);
    EXPECT_EQ(ubyte({0.1f, 0.1f, 0.1f, 1}), 76);
    EXPECT_EQ(ubyte({0.25f, 0.25f, 0.25f, 1}), 191);
    EXPECT_EQ(ubyte({0.5f, 0.5f, 0.5f, 1}), 255);
    auto byte = [&](std::vector<float> c, uint32_t flag) {
        return ConvertRow<int8_t>(ConvertFloatToByteLuminance, c, 4, 1, lum, flag)[0];
    };
    EXPECT_EQ(byte({0.2f, 0.3f, 0.1f, 1}, 0), 76);
    EXPECT_EQ(byte({-0.2f, -0.3f, 0.1f, 1}, 0), -51);
    EXPECT_EQ(byte({-0.2f, -0.3f, 0.1f, 1}, 1), 0);
    const ConversionParams la = Record(4, 2, {0, 1, 2, 3}, {}, {0, 3}, {});
    EXPECT_EQ(ConvertRow<int16_t>(ConvertFloatToShortLuminance,
                                  std::vector<float>{0.5f, 0.25f, 0.125f, 1}, 4, 2, la),
              (std::vector<int16_t>{28671, 32767}));
    EXPECT_EQ(sum(ConvertFloat32ToUNorm32Luminance, {1, 1, 1, 1}, 0), int32_t(4294965000u));
}

TEST(SrgbDestinations, EncodedColourPlainAlpha) {
    const std::pair<uint8_t, uint8_t> bytes[] = {{0, 0},     {1, 13},    {2, 22},
                                                 {10, 56},   {64, 137},  {128, 188},
                                                 {200, 229}, {254, 255}, {255, 255}};
    const ConversionParams rgba = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {});
    for (auto [in, out] : bytes) {
        auto px = ConvertRow<uint8_t>(ConvertUbyteToUbyte, std::vector<uint8_t>{in, in, in, in}, 4,
                                      4, rgba, 0, 1);
        EXPECT_EQ(px, (std::vector<uint8_t>{out, out, out, in})) << int(in);
    }
    ExpectOne<uint16_t, uint16_t>(ConvertUshortToUshort,
                                  {{0, 0}, {1, 13}, {256, 3255}, {32768, 48192}, {65535, 65535}}, 0,
                                  1);
    ExpectOne<int8_t, float>(ConvertFloatToByte, {{0.5f, 93}, {-0.5f, -127}, {0.002f, 3}}, 0, 1);
    ExpectOne<int16_t, float>(ConvertFloatToShort, {{0.5f, 24096}, {-0.5f, -32767}}, 0, 1);
    EXPECT_EQ(ConvertRow<int8_t>(ConvertFloatToByte, std::vector<float>{0.5f}, 1, 1,
                                 Record(1, 1, {3}, {}, {3}, {}), 0, 1)[0],
              64);
}

TEST(PackedDestinations, SixteenAndEightBit) {
    auto packed16 = [](PixelConversionKernel k, std::vector<float> c, ConversionParams r,
                       uint8_t srgb = 0) {
        return ConvertRow<uint16_t>(k, c, 4, 1, r, 0, srgb)[0];
    };
    const ConversionParams rgba5551 = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {31, 31, 31, 1});
    const ConversionParams rgba4444 =
        Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {15, 15, 15, 15});
    const ConversionParams bgra4444rev =
        Record(4, 4, {0, 1, 2, 3}, {}, {3, 0, 1, 2}, {15, 15, 15, 15});
    const ConversionParams rgb565 = Record(4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {31, 63, 31});
    EXPECT_EQ(packed16(ConvertFloatToPacked16, {1, 0.5f, 0, 1}, rgba5551), 0xFC01);
    EXPECT_EQ(packed16(ConvertFloatToPacked16, {0.5f, 0.5f, 0.5f, 0.5f}, rgba4444), 0x8888);
    EXPECT_EQ(packed16(ConvertFloatToPacked16, {0.5f, 0.5f, 0.5f, 0.5f}, rgba5551), 0x8420);
    EXPECT_EQ(packed16(ConvertFloatToPacked565, {0.5f, 0.5f, 0.5f, 0.5f}, rgb565), 0x8410);
    EXPECT_EQ(packed16(ConvertFloatToPacked16, {1, 0, 0, 1}, bgra4444rev), 0xFF00);
    EXPECT_EQ(packed16(ConvertFloatToPacked16, {kNaN, kInf, -kInf, -0.5f}, rgba4444), 0xFF00);
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertUbyteToPacked16, std::vector<uint8_t>{128, 128, 128, 128},
                                   4, 1, rgba4444, 0, 1)[0],
              0xBBB8);
    // A 5-bit field into a 4-bit one maps k to the nearest of 15k/31.
    const ConversionParams r5to4 =
        Record(4, 4, {0, 1, 2, 3}, {31, 31, 31, 1}, {0, 1, 2, 3}, {15, 15, 15, 15});
    for (uint16_t k = 0; k < 32; ++k) {
        const uint16_t word = static_cast<uint16_t>(k << 11 | 1);
        const uint16_t r4 = ConvertRow<uint16_t>(ConvertPacked16ToPacked16,
                                                 std::vector<uint16_t>{word}, 1, 1, r5to4)[0] >>
                            12;
        EXPECT_EQ(r4, static_cast<uint16_t>(std::nearbyint(15.0 * k / 31))) << k;
    }
    // 3-3-2 layouts.
    const ConversionParams rgb332 = Record(4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {7, 7, 3});
    const ConversionParams rgb233 = Record(4, 3, {0, 1, 2, 3}, {}, {2, 1, 0}, {3, 7, 7});
    const std::vector<uint16_t> px = {65535, 32768, 0, 0};
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertUshortToPacked332, px, 4, 1, rgb332)[0], 0xF0);
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertUshortToPacked332, px, 4, 1, rgb233)[0], 0x27);
    for (uint32_t flag : {0u, 1u})
        EXPECT_EQ(
            ConvertRow<uint8_t>(ConvertFloatToPacked332, std::vector<float>{-0.5f, 2.0f, kNaN, 1},
                                4, 1, rgb332, flag)[0],
            0x1F);
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertFloatToPacked332, std::vector<float>{0.5f, 0, 0, 1}, 4, 1,
                                  rgb332, 0, 1)[0] >>
                  5,
              5);
}

TEST(PackedDestinations, ThirtyTwoBit) {
    const ConversionParams rgba1010102 =
        Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {1023, 1023, 1023, 3});
    const ConversionParams rgba2101010rev =
        Record(4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023});
    const ConversionParams rgba8888 =
        Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {255, 255, 255, 255});
    const ConversionParams rgba8888rev =
        Record(4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {255, 255, 255, 255});
    auto word = [](PixelConversionKernel k, auto c, const ConversionParams& r, uint8_t srgb = 0) {
        return ConvertRow<uint32_t>(k, c, 4, 1, r, 0, srgb)[0];
    };
    EXPECT_EQ(word(ConvertFloatToPacked32, std::vector<float>{1, 0, 0, 1}, rgba1010102),
              0xFFC00003u);
    EXPECT_EQ(word(ConvertFloatToPacked32, std::vector<float>{1, 0, 0, 1}, rgba2101010rev),
              0xC00003FFu);
    EXPECT_EQ(word(ConvertFloatToPacked32, std::vector<float>{kNaN, -2, kInf, 2}, rgba8888),
              0xFF00FFFFu);
    EXPECT_EQ(word(ConvertFloatToPacked32, std::vector<float>{1, 0, 0.002f, 1}, rgba8888rev, 1),
              0xFF0700FFu);
    EXPECT_EQ(
        word(ConvertFloatToPacked32, std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}, rgba8888rev, 1),
        0x80BCBCBCu);
    EXPECT_EQ(word(ConvertUshortToPacked32, std::vector<uint16_t>{65535, 1, 32768, 65535},
                   rgba2101010rev),
              3u << 30 | 512u << 20 | 0u << 10 | 1023u);
    EXPECT_EQ(
        word(ConvertUintToPacked32, std::vector<uint32_t>{~0u, ~0u, ~0u, ~0u}, rgba2101010rev),
        ~0u);
    // Three-component layouts repeat red in the filler byte.
    const ConversionParams rgbx = Record(3, 3, {2, 1, 0}, {}, {0, 2, 1, 0}, {255, 255, 255, 255});
    EXPECT_EQ(
        ConvertRow<uint8_t>(ConvertUbyteToPacked32, std::vector<uint8_t>{30, 20, 10}, 3, 4, rgbx),
        (std::vector<uint8_t>{10, 20, 30, 10}));
    const ConversionParams rgbxTable =
        Record(3, 3, {0, 1, 2, 0}, {}, {0, 2, 1, 0}, {255, 255, 255, 255});
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertUbyteToPacked32Rgbx, std::vector<uint8_t>{10, 20, 30}, 3,
                                  4, rgbxTable),
              (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertUbyteToPacked32Rgbx, std::vector<uint8_t>{64, 128, 200}, 3,
                                  4, rgbxTable, 0, 1),
              (std::vector<uint8_t>{137, 188, 229, 137}));
    EXPECT_EQ(word(ConvertFloatToPacked32, std::vector<float>{1.0f, 0.5f, 0.25f, 1},
                   Record(4, 3, {0, 1, 2, 3}, {}, {0, 2, 1, 0}, {255, 255, 255, 255})),
              0xFF4080FFu);
}

TEST(PackedSources, FieldsBySingleDivision) {
    const ConversionParams rgba4444 =
        Record(4, 4, {0, 1, 2, 3}, {15, 15, 15, 15}, {0, 1, 2, 3}, {});
    const ConversionParams rgba4444rev =
        Record(4, 4, {3, 2, 1, 0}, {15, 15, 15, 15}, {0, 1, 2, 3}, {});
    EXPECT_EQ(
        ConvertRow<float>(ConvertPacked16ToFloat, std::vector<uint16_t>{0xF00F}, 1, 4, rgba4444),
        (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(
        ConvertRow<float>(ConvertPacked16ToFloat, std::vector<uint16_t>{0xF00F}, 1, 4, rgba4444rev),
        (std::vector<float>{1, 0, 0, 1}));
    const ConversionParams r1010102 =
        Record(4, 4, {0, 1, 2, 3}, {1023, 1023, 1023, 3}, {0, 1, 2, 3}, {});
    EXPECT_EQ(
        ConvertRow<float>(ConvertPacked32ToFloat, std::vector<uint32_t>{1}, 1, 4, r1010102)[3],
        0.3333333432674408f);
    // An RGBX word's top byte is never read.
    const ConversionParams rgbx = Record(3, 4, {0, 2, 1, 0}, {0, 255, 255, 255}, {0, 1, 2, 3}, {});
    EXPECT_EQ(
        ConvertRow<float>(ConvertPacked32ToFloat, std::vector<uint32_t>{0xAB0000FFu}, 1, 4, rgbx),
        (std::vector<float>{1, 0, 0, 1}));
    const ConversionParams s565 = Record(3, 4, {0, 1, 2}, {31, 63, 31}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<int32_t>(ConvertPacked16ThreeFieldsToSNorm32,
                                  std::vector<uint16_t>{0xF800}, 1, 4, s565),
              (std::vector<int32_t>{2147483647, 0, 0, 2147483647}));
    EXPECT_EQ(
        ConvertRow<uint32_t>(ConvertPacked16ThreeFieldsToUNorm32, std::vector<uint16_t>{0x8410}, 1,
                             3, Record(3, 3, {0, 1, 2}, {31, 63, 31}, {0, 1, 2}, {})),
        (std::vector<uint32_t>{2216756063u, 2181569650u, 2216756063u}));
    // Replicate: a luminance-alpha pair into four elements.
    EXPECT_EQ(ConvertRow<int32_t>(ConvertUNorm8ToSNorm32Replicate, std::vector<uint8_t>{255, 0}, 2,
                                  4, Record(2, 4, {0, 3}, {}, {0, 1, 2, 3}, {})),
              (std::vector<int32_t>{2147483647, 2147483647, 2147483647, 0}));
}

double ReferenceSrgb(double v) {
    return v < 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 0.41666) - 0.055;
}

// The table-driven encoding of 8-bit and packed sources gives pow's values.
TEST(SrgbDestinations, TablesMatchThePowerCurve) {
    std::vector<uint8_t> bytes(256 * 3);
    for (int k = 0; k < 256; ++k) bytes[3 * k] = bytes[3 * k + 1] = bytes[3 * k + 2] = uint8_t(k);
    const ConversionParams rgb = Record(3, 3, {0, 1, 2}, {}, {0, 1, 2}, {});
    auto out = ConvertRow<float>(ConvertUbyteToFloat, bytes, 3, 3, rgb, 0, 1);
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(out[3 * k], static_cast<float>(ReferenceSrgb(k * 0x1.0101010101010p-8))) << k;
    std::vector<uint32_t> words(1024);
    for (uint32_t k = 0; k < 1024; ++k) words[k] = 1u << 30 | k << 20 | k << 10 | k;
    const ConversionParams rev =
        Record(4, 4, {3, 2, 1, 0}, {3, 1023, 1023, 1023}, {0, 1, 2, 3}, {});
    auto fields = ConvertRow<float>(ConvertPacked32ToFloat, words, 1, 4, rev, 0, 1);
    for (uint32_t k = 0; k < 1024; ++k) {
        const float expected = static_cast<float>(ReferenceSrgb(float(k) / 1023.0f));
        EXPECT_EQ(fields[4 * k], expected) << k;
        EXPECT_EQ(fields[4 * k + 2], expected) << k;
        EXPECT_EQ(fields[4 * k + 3], float(1.0f / 3.0f)) << k;  // alpha is not encoded
    }
}

// Every 8- and 10-bit packed field survives a read into float and a write.
TEST(PackedDestinations, FieldsRoundTripThroughFloat) {
    const struct {
        uint16_t max[4];
        uint32_t count;
    } layouts[] = {{{3, 1023, 1023, 1023}, 1024}, {{255, 255, 255, 255}, 256}};
    for (const auto& layout : layouts) {
        const auto m = layout.max;
        const ConversionParams read =
            Record(4, 4, {3, 2, 1, 0}, {m[0], m[1], m[2], m[3]}, {0, 1, 2, 3}, {});
        const ConversionParams write =
            Record(4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {m[0], m[1], m[2], m[3]});
        std::vector<uint32_t> words(layout.count);
        for (uint32_t k = 0; k < layout.count; ++k) {
            const uint32_t top = k & m[0];
            words[k] = m[3] == 1023 ? top << 30 | k << 20 | (1023 - k) << 10 | k
                                    : top << 24 | k << 16 | (255 - k) << 8 | k;
        }
        auto floats = ConvertRow<float>(ConvertPacked32ToFloat, words, 1, 4, read);
        EXPECT_EQ(ConvertRow<uint32_t>(ConvertFloatToPacked32, floats, 4, 1, write), words);
    }
}

// The byte reorders move every value unchanged, whatever the order.
TEST(ByteReorders, EveryByteValueSurvives) {
    std::vector<uint8_t> bytes(256 * 4);
    for (int i = 0; i < 256 * 4; ++i) bytes[i] = static_cast<uint8_t>(i / 4 + 37 * (i % 4));
    const ConversionParams bgra = Record(4, 4, {0, 1, 2, 3}, {}, {2, 1, 0, 3}, {});
    auto out = ConvertRow<uint8_t>(ConvertUbyteToUbyte, bytes, 4, 4, bgra);
    for (int p = 0; p < 256; ++p) {
        EXPECT_EQ(out[4 * p], bytes[4 * p + 2]);
        EXPECT_EQ(out[4 * p + 1], bytes[4 * p + 1]);
        EXPECT_EQ(out[4 * p + 3], bytes[4 * p + 3]);
    }
    // Short rows take the narrow loops.
    for (int width : {1, 5, 15}) {
        std::vector<uint8_t> row(bytes.begin(), bytes.begin() + 4 * width);
        auto swapped = ConvertRow<uint8_t>(ConvertUbyteToUbyte, row, 4, 4, bgra);
        for (int p = 0; p < width; ++p) {
            EXPECT_EQ(swapped[4 * p], row[4 * p + 2]);
            EXPECT_EQ(swapped[4 * p + 2], row[4 * p]);
            EXPECT_EQ(swapped[4 * p + 3], row[4 * p + 3]);
        }
    }
    // RGB into RGBA gets the full alpha; a luminance source replicates.
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertUbyteToUbyte, std::vector<uint8_t>{1, 2, 3}, 3, 4,
                                  Record(3, 4, {0, 1, 2}, {}, {0, 1, 2, 3}, {})),
              (std::vector<uint8_t>{1, 2, 3, 255}));
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertLuminanceUbyteToUbyte, std::vector<uint8_t>{51, 7}, 2, 4,
                                  Record(2, 4, {0, 3}, {}, {0, 1, 2, 3}, {})),
              (std::vector<uint8_t>{51, 51, 51, 7}));
    // Packed 8-8-8-8 words and bytes in both directions, REV order.
    const ConversionParams toRev =
        Record(4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {255, 255, 255, 255});
    auto words = ConvertRow<uint32_t>(ConvertUbyteToPacked32, bytes, 4, 1, toRev);
    EXPECT_EQ(std::memcmp(words.data(), bytes.data(), bytes.size()), 0);
    const ConversionParams fromRev =
        Record(4, 4, {3, 2, 1, 0}, {255, 255, 255, 255}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertPacked32ToUbyte, words, 1, 4, fromRev), bytes);
    const ConversionParams revToPlain =
        Record(4, 4, {3, 2, 1, 0}, {255, 255, 255, 255}, {0, 1, 2, 3}, {255, 255, 255, 255});
    auto plain = ConvertRow<uint32_t>(ConvertPacked32ToPacked32, words, 1, 1, revToPlain);
    for (int p = 0; p < 256; ++p) EXPECT_EQ(plain[p], __builtin_bswap32(words[p]));
    // Sixteen-bit components: every value unchanged.
    std::vector<uint16_t> shorts(65536);
    for (int v = 0; v < 65536; ++v) shorts[v] = static_cast<uint16_t>(v);
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertUshortToUshort, shorts, 1, 1, OneToOne()), shorts);
}

// A 64 x 64 RGBA byte image with a negative stride into 8-8-8-8 words and
// back is byte-identical.
TEST(ImageRoundTrip, RgbaBytesThroughPackedWords) {
    constexpr int kSize = 64;
    std::vector<uint8_t> image(kSize * kSize * 4), back(image.size());
    std::mt19937 random(7);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    std::vector<uint32_t> words(kSize * kSize);
    for (const ConversionParams& pair :
         {Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {255, 255, 255, 255}),
          Record(4, 4, {0, 1, 2, 3}, {}, {2, 1, 0, 3}, {255, 255, 255, 255})}) {
        PixelImageDescriptor s =
            Image(&image[(kSize - 1) * kSize * 4], kSize, kSize, 4, -kSize * 4);
        PixelImageDescriptor w = Image(words.data(), kSize, kSize, 4);
        ConvertUbyteToPacked32(nullptr, &s, &w, &pair, 0);
        ConversionParams reverse =
            Record(4, 4, {0, 1, 2, 3}, {255, 255, 255, 255}, {0, 1, 2, 3}, {});
        for (int i = 0; i < 4; ++i) reverse.sourceSlot[i] = pair.destinationSlot[i];
        PixelImageDescriptor b = Image(&back[(kSize - 1) * kSize * 4], kSize, kSize, 4, -kSize * 4);
        ConvertPacked32ToUbyte(nullptr, &w, &b, &reverse, 0);
        EXPECT_EQ(back, image);
    }
}

}  // namespace

namespace {

// Float elements come out quiet: a signalling NaN gains its quiet bit on the
// element loop (identity record) as on the working-colour loop (reversed
// slots), whatever the optimiser does with the widening to double.
TEST(ElementLoops, SignallingNaNsComeOutQuiet) {
    const uint32_t in[4] = {0x7FADA935u, 0xFF800001u, 0x7FC00001u, 0x3F800000u};
    const uint32_t expected[4] = {0x7FEDA935u, 0xFFC00001u, 0x7FC00001u, 0x3F800000u};
    const ConversionParams identity = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {});
    const ConversionParams reversed = Record(4, 4, {3, 2, 1, 0}, {}, {3, 2, 1, 0}, {});
    for (const ConversionParams* record : {&identity, &reversed}) {
        uint32_t out[4] = {};
        PixelImageDescriptor s = Image(const_cast<uint32_t*>(in), 1, 1, 16);
        PixelImageDescriptor d = Image(out, 1, 1, 16);
        ConvertFloatToFloat(nullptr, &s, &d, record, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    }
}

// The element-by-element loop of records that keep every component in its
// slot gives the working-colour loop's bits: the same record written with
// the slots reversed takes the general loop.
TEST(ElementLoops, MatchTheWorkingColourLoop) {
    std::mt19937 random(11);
    std::vector<uint32_t> words(4 * 4096);
    for (uint32_t& w : words) w = random();
    const uint32_t specials[] = {0x7FC00000u, 0xFF800000u, 0x7F800000u, 0x80000000u, 0x00000001u,
                                 0x3F800000u, 0xBF800000u, 0x3F000000u, 0x7E00u,     0xFC00u};
    for (size_t i = 0; i < std::size(specials); ++i) words[i] = specials[i];
    // Floats in a useful range as well as raw bit patterns.
    for (size_t i = 64; i < 2048; ++i) {
        const float f = static_cast<float>(static_cast<int32_t>(random() % 4096) - 1024) / 2048.0f;
        std::memcpy(&words[i], &f, 4);
    }
    const ConversionParams identity = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {});
    const ConversionParams reversed = Record(4, 4, {3, 2, 1, 0}, {}, {3, 2, 1, 0}, {});
    auto same = [&](PixelConversionKernel kernel, int sourceBytes, int destinationBytes) {
        for (uint32_t flag : {0u, 1u}) {
            const int pixels = static_cast<int>(words.size() * 4 / (4 * sourceBytes));
            std::vector<uint8_t> a(pixels * 4 * destinationBytes), b(a.size());
            PixelImageDescriptor s = Image(words.data(), pixels, 1, 4 * sourceBytes);
            PixelImageDescriptor da = Image(a.data(), pixels, 1, 4 * destinationBytes);
            PixelImageDescriptor db = Image(b.data(), pixels, 1, 4 * destinationBytes);
            kernel(nullptr, &s, &da, &identity, flag);
            kernel(nullptr, &s, &db, &reversed, flag);
            EXPECT_EQ(a, b) << flag;
        }
    };
    same(ConvertFloatToUbyte, 4, 1);
    same(ConvertFloatToByte, 4, 1);
    same(ConvertFloatToShort, 4, 2);
    same(ConvertFloatToUshort, 4, 2);
    same(ConvertFloatToFloat, 4, 4);
    same(ConvertFloat32ToFloat16, 4, 2);
    same(ConvertFloat32ToUNorm32, 4, 4);
    same(ConvertFloat32ToSNorm32, 4, 4);
    same(ConvertUshortToFloat, 2, 4);
    same(ConvertShortToUbyte, 2, 1);
    same(ConvertIntToShort, 4, 2);
    same(ConvertUintToFloat, 4, 4);
    same(ConvertFloat16ToFloat32, 2, 4);
    same(ConvertFloat16ToSNorm16, 2, 2);
    same(ConvertSNorm8ToFloat16, 1, 2);
    same(ConvertUbyteToUshort, 1, 2);
}

}  // namespace

namespace {

TEST(LuminanceLayouts, WorkedValues) {
    // Luminance sources fill R, G and B; luminance destinations take the sum.
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertLuminanceUbyteToPacked565, std::vector<uint8_t>{255}, 1,
                                   1, Record(1, 3, {0}, {}, {0, 1, 2}, {31, 63, 31}))[0],
              0xFFFF);
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertLuminanceUbyteToPacked16, std::vector<uint8_t>{0, 255}, 2,
                                   1, Record(2, 4, {0, 3}, {}, {3, 0, 1, 2}, {1, 31, 31, 31}))[0],
              0x8000);
    EXPECT_EQ(ConvertRow<int16_t>(ConvertLuminanceUbyteToShort, std::vector<uint8_t>{51}, 1, 4,
                                  Record(1, 4, {0}, {}, {0, 1, 2, 3}, {})),
              (std::vector<int16_t>{6553, 6553, 6553, 32767}));
    const ConversionParams lum = Record(4, 1, {0, 1, 2, 3}, {}, {0}, {});
    auto ushortSum = [&](std::vector<float> c) {
        return ConvertRow<uint16_t>(ConvertFloatToUshortLuminance, c, 4, 1, lum)[0];
    };
    EXPECT_EQ(ushortSum({0.2f, 0.3f, 0.4f, 1}), 58982);
    EXPECT_EQ(ushortSum({0.1f, 0.1f, 0.1f, 1}), 19660);
    EXPECT_EQ(ushortSum({0.25f, 0.25f, 0.25f, 1}), 49151);
    EXPECT_EQ(ushortSum({0.5f, 0.5f, 0.5f, 1}), 65535);
    // An alpha-only internal image has no colour in a 3-3-2 byte.
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertUbyteToPacked332, std::vector<uint8_t>{200}, 1, 1,
                                  Record(1, 3, {3}, {}, {0, 1, 2}, {7, 7, 3}))[0],
              0);
    // Integer-class packed layouts are normalised like the others.
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertUbyteToPacked32, std::vector<uint8_t>{255}, 1, 1,
                                   Record(1, 4, {0}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}))[0] &
                  1023u,
              1023u);
}

}  // namespace
