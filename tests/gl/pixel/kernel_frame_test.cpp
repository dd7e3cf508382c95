// The shared frame: row walk, working colour, clamp flag, luminance sum,
// sRGB encoding, fast rounding, the row copy and the kernel registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/normalised_kernels.h"
#include "tests/gl/pixel/pixel_test_support.h"

namespace {

TEST(KernelRegistry, HoldsEveryNamedKernelOnce) {
    EXPECT_EQ(NormalisedKernelCount, 403u);
    std::set<std::string> names;
    for (size_t i = 0; i < NormalisedKernelCount; ++i)
        EXPECT_TRUE(names.insert(NormalisedKernelRegistry[i].name).second);
    for (const char* name :
         {"ConvertUshortToPacked32", "ConvertLuminanceFloatToUbyte",
          "ConvertPacked16ThreeFieldsToFloat16", "ConvertRGB9E5ToRGB9E5",
          "ConvertFloat16ToR11G11B10FReplicate", "ConvertUNorm8ToSNorm32Luminance"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(KernelFrame, EmptyRectanglesWriteNothing) {
    uint8_t src[16] = {1, 2, 3, 4};
    uint8_t dst[16];
    std::memset(dst, 0xAA, sizeof dst);
    const ConversionParams r = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {});
    for (auto [w, h] : {std::pair{1, 0}, {1, -1}, {0, 3}, {-2, 2}}) {
        PixelImageDescriptor s = Image(src, w, h, 4, 4);
        PixelImageDescriptor d = Image(dst, w, h, 4, 4);
        ConvertShortToFloat(nullptr, &s, &d, &r, 0);
        ConvertUbyteToUbyte(nullptr, &s, &d, &r, 0);
        CopyPixelRows(nullptr, &s, &d, nullptr, 0);  // no context is reached either
    }
    for (uint8_t b : dst) EXPECT_EQ(b, 0xAA);
}

TEST(KernelFrame, NegativeStrideWalksRowsDownwards) {
    // Three rows of one float each; the source starts at its last row.
    float src[3] = {0.25f, 0.5f, 1.0f};
    uint8_t dst[3] = {};
    const ConversionParams r = OneToOne();
    PixelImageDescriptor s = Image(&src[2], 1, 3, 4, -4);
    PixelImageDescriptor d = Image(dst, 1, 3, 1, 1);
    ConvertFloatToUbyte(nullptr, &s, &d, &r, 0);
    EXPECT_EQ(dst[0], 255);
    EXPECT_EQ(dst[1], 128);
    EXPECT_EQ(dst[2], 64);
}

TEST(KernelFrame, SlotsAndPresets) {
    // One component into RGBA: (v, 0, 0, 1) with slot 0, (0, 0, 0, v) with slot 3.
    const ConversionParams rgba = Record(1, 4, {0}, {}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloat, std::vector<float>{0.5f}, 1, 4, rgba),
              (std::vector<float>{0.5f, 0, 0, 1}));
    const ConversionParams alpha = Record(1, 4, {3}, {}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloat, std::vector<float>{0.5f}, 1, 4, alpha),
              (std::vector<float>{0, 0, 0, 0.5f}));
    // Slots 3, 0, 1, 2 read the first stored component into alpha.
    const ConversionParams argb = Record(4, 4, {3, 0, 1, 2}, {}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloat, std::vector<float>{1, 2, 3, 4}, 4, 4, argb),
              (std::vector<float>{2, 3, 4, 1}));
    // Destination components beyond the count are left alone.
    const ConversionParams rgb = Record(4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {});
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertUshortToUshort, std::vector<uint16_t>{1, 2, 3, 4}, 4, 4,
                                   rgb, 0, 0, std::vector<uint16_t>{9, 9, 9, 9}),
              (std::vector<uint16_t>{1, 2, 3, 9}));
}

TEST(KernelFrame, ClampFlagAndLuminanceSum) {
    const ConversionParams r = OneToOne();
    const std::vector<float> in = {-0.5f, 1.5f, NAN};
    auto unclamped = ConvertRow<float>(ConvertFloatToFloat, in, 1, 1, r, 0);
    EXPECT_EQ(unclamped[0], -0.5f);
    EXPECT_EQ(unclamped[1], 1.5f);
    EXPECT_TRUE(std::isnan(unclamped[2]));
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloat, in, 1, 1, r, 1),
              (std::vector<float>{0, 1, 1}));
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloat, in, 1, 1, r, 2)[1], 1.5f);  // only 1 clamps
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloat, in, 1, 1, r, 0x101)[1], 1.0f);  // low byte
    const ConversionParams lum = Record(3, 1, {0, 1, 2}, {}, {0}, {});
    const std::vector<float> grey = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloatLuminance, grey, 3, 1, lum, 0)[0], 1.5f);
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloatLuminance, grey, 3, 1, lum, 1)[0], 1.0f);
}

TEST(KernelFrame, SrgbEncodingOfColourNotAlpha) {
    const ConversionParams r = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {});
    const std::vector<float> in = {0.0031f, 0.5f, 1.0f, 0.5f};
    auto out = ConvertRow<float>(ConvertFloatToFloat, in, 4, 4, r, 0, 1);
    EXPECT_EQ(out[0], static_cast<float>(0.0031f * 12.92));
    EXPECT_EQ(out[1], 0.7353606f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 0.5f);
    EXPECT_EQ(ConvertRow<float>(ConvertFloatToFloat, in, 4, 4, r, 0, 2)[1], 0.5f);  // only 1
}

TEST(KernelFrame, FastRoundingTiesToEven) {
    const ConversionParams four = Record(1, 4, {0}, {15}, {0, 0, 0, 0}, {15, 15, 15, 15});
    // 0.5 x 15 = 7.5 rounds to 8 in every 4-bit field.
    EXPECT_EQ(ConvertRow<uint16_t>(ConvertFloatToPacked16, std::vector<float>{0.5f}, 1, 1, four)[0],
              0x8888);
    EXPECT_EQ(
        ConvertRow<uint16_t>(ConvertFloatToUshort, std::vector<float>{0.5f}, 1, 1, OneToOne())[0],
        32768);  // 32767.5
}

TEST(CopyPixelRows, RowBytesByLayout) {
    TestPixelContext context;
    uint8_t src[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    uint8_t dst[2][6];
    std::memset(dst, 0xEE, sizeof dst);
    // A bitmap of width 9 copies 2 bytes per row; the bytes past them stay.
    PixelImageDescriptor s = Image(src, 9, 2, 1, 4, 8);
    PixelImageDescriptor d = Image(dst, 9, 2, 1, 6);
    CopyPixelRows(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(dst[0][0], 1);
    EXPECT_EQ(dst[0][1], 2);
    EXPECT_EQ(dst[0][2], 0xEE);
    EXPECT_EQ(dst[1][1], 6);
    // A 4-byte layout of width 3 copies 12 bytes per row.
    uint32_t wide[3] = {1, 2, 3}, out[4] = {0, 0, 0, 7};
    s = Image(wide, 3, 1, 4, 12, 317);
    d = Image(out, 3, 1, 4, 16);
    CopyPixelRows(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(out[2], 3u);
    EXPECT_EQ(out[3], 7u);
    // The empty kernel touches nothing.
    NoConversion(context.get(), &s, &d, nullptr, 1);
    EXPECT_EQ(out[0], 1u);
}

}  // namespace

namespace {

// In a chain the sRGB encoding happens in the last step that writes colour,
// not in a byte swap after it.
TEST(ConversionPipeline, SrgbOnTheLastColourStep) {
    TestPixelContext context;
    const ConversionParams rgba = Record(4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {});
    ResetConversionPipeline(&context->pipeline);
    AppendConversionStep(&context->pipeline, ConvertUbyteToFloat, &rgba, kTokenClientRgbaFloat);
    AppendConversionStep(&context->pipeline, SwapBytes32, nullptr, kTokenClientRgbaFloat);
    FinishConversionPipeline(context.get());
    ASSERT_EQ(context->currentRunner, RunMultiStepConversion);
    uint8_t in[8] = {128, 64, 255, 128, 0, 10, 200, 255};
    uint32_t out[8];
    PixelImageDescriptor s = Image(in, 2, 1, 4, 8, 72);
    PixelImageDescriptor d = Image(out, 2, 1, 16, 32, kTokenClientRgbaFloat, 1);
    context->currentRunner(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(d.srgbEncode, 1);  // the caller's record is left as it was
    auto encoded =
        ConvertRow<float>(ConvertUbyteToFloat, std::vector<uint8_t>(in, in + 8), 4, 4, rgba, 0, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], __builtin_bswap32(Bits(encoded[i]))) << i;
}

}  // namespace
