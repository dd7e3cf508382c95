// Conversion chains built from the tables and run on small images; the
// expected values follow GL's pixel-transfer rules computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/normalised_kernels.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/convert/pixel_zoom.h"
#include "gl/pixel/convert/transfer_stages.h"
#include "pixel_test_support.h"
#include "tests/support/zoom_run_tables.h"

namespace {

// Round to nearest, ties to even, as the kernels' fast rounding does.
uint32_t RoundEven(double v) {
    return static_cast<uint32_t>(std::nearbyint(v));
}

uint32_t FloatEntry(float f) {
    return Bits(f);
}

void RunChain(TestPixelContext& context, PixelImageDescriptor* s, PixelImageDescriptor* d,
              uint32_t clamp = 0) {
    // A one-step chain's runner is its kernel, called with the step's record.
    const void* record =
        context->pipeline.stepCount > 0 ? context->pipeline.parameters[0] : nullptr;
    context->currentRunner(context.get(), s, d, record, clamp);
}

TEST(ConversionChain, RgbaBytesIntoRgba8AreOneCopy) {
    TestPixelContext context;
    uint8_t in[64], out[64] = {};
    for (int i = 0; i < 64; ++i) in[i] = static_cast<uint8_t>(i * 7);
    PixelImageDescriptor s = Image(in, 4, 4, 4, 16, 72);
    PixelImageDescriptor d = Image(out, 4, 4, 4, 16, 317);
    // A one-byte type appends no swap step even when swapping is asked for.
    context->unpack.swapBytes = 1;
    context->current = &context->unpack;
    BuildUnpackPipeline(context.get(), &s, &d);
    EXPECT_EQ(context->pipeline.stepCount, 1);
    EXPECT_EQ(context->currentRunner, CopyPixelRows);
    RunChain(context, &s, &d);
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
}

TEST(ConversionChain, IndicesIntoIntensityThroughTheMaps) {
    TestPixelContext context;
    const uint32_t toRed[4] = {FloatEntry(0.0f), FloatEntry(0.25f), FloatEntry(0.5f),
                               FloatEntry(1.0f)};
    SetPixelMap(context.get(), kMapIToR, toRed, 4);
    uint8_t in[16], out[16];
    for (int i = 0; i < 16; ++i) in[i] = static_cast<uint8_t>(i * 3);
    PixelImageDescriptor s = Image(in, 4, 4, 1, 4, 1);
    PixelImageDescriptor d = Image(out, 4, 4, 1, 4, 301);
    const float red[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    for (int shift : {0, 1, -1}) {
        context->transfer.indexShift = shift;
        context->transfer.indexOffset = shift == 0 ? 0 : 1;
        if (shift != 0) context->transfer.transferFlags |= kTransferIndexShiftOffset;
        BuildUnpackPipeline(context.get(), &s, &d);
        ASSERT_EQ(context->pipeline.stepCount, shift == 0 ? 3 : 4);
        EXPECT_EQ(context->pipeline.stepTokens[0], shift == 0 ? 5u : 325u);
        EXPECT_EQ(context->currentRunner, RunMultiStepConversion);
        std::memset(out, 0xEE, sizeof out);
        RunChain(context, &s, &d);
        for (int i = 0; i < 16; ++i) {
            uint32_t index = in[i];
            if (shift > 0) index = (index << shift) + 1;
            if (shift < 0) index = (index >> -shift) + 1;
            EXPECT_EQ(out[i], RoundEven(255.0 * red[index & 3])) << shift << " " << i;
        }
    }
}

// RGBA floats with scale, bias and the four colour maps into RGBA 8: the
// stages run on the source itself, then the float layout is packed.
TEST(ConversionChain, RgbaFloatsWithScaleBiasAndColourMaps) {
    TestPixelContext context;
    PixelTransferState& t = context->transfer;
    const float scale[4] = {2.0f, 1.0f, 0.5f, 1.0f}, bias[4] = {-0.5f, 0.0f, 0.25f, 0.0f};
    std::memcpy(t.colorScale, scale, sizeof scale);
    std::memcpy(t.colorBias, bias, sizeof bias);
    t.transferFlags = kTransferColorScaleBias | kTransferMapColor;
    std::vector<uint32_t> red(256);
    for (int k = 0; k < 256; ++k) red[k] = FloatEntry(static_cast<float>(255 - k) / 255.0f);
    const uint32_t green[1] = {FloatEntry(0.5f)};
    const uint32_t blue[4] = {FloatEntry(0.0f), FloatEntry(0.1f), FloatEntry(0.6f),
                              FloatEntry(1.0f)};
    SetPixelMap(context.get(), kMapRToR, red.data(), 256);
    SetPixelMap(context.get(), kMapGToG, green, 1);
    SetPixelMap(context.get(), kMapBToB, blue, 4);
    SetPixelMap(context.get(), kMapAToA, nullptr, 0);  // empty: 0
    float in[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<float>(i % 17) / 13.0f - 0.2f;
    in[5] = std::numeric_limits<float>::quiet_NaN();
    uint8_t out[64];
    PixelImageDescriptor s = Image(in, 4, 4, 16, 64, 78);
    PixelImageDescriptor d = Image(out, 4, 4, 4, 16, 317);
    BuildUnpackPipeline(context.get(), &s, &d);
    ASSERT_EQ(context->pipeline.stepCount, 3);
    EXPECT_EQ(context->pipeline.kernels[0], ScaleBiasFloats);
    EXPECT_EQ(context->pipeline.kernels[1], LookupColourMaps);
    EXPECT_EQ(context->pipeline.kernels[2], ConvertFloatToPacked32);
    RunChain(context, &s, &d);
    const PixelMap* maps = context->maps + kMapRToR;
    for (int i = 0; i < 64; ++i) {
        const int k = i % 4;
        float v = in[i] * scale[k] + bias[k];
        v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        float entry = 0.0f;
        if (maps[k].size > 0) {
            const uint32_t index = RoundEven(static_cast<double>(v) * (maps[k].size - 1));
            std::memcpy(&entry, &maps[k].entries[index], 4);
        }
        EXPECT_EQ(out[i], RoundEven(255.0 * entry)) << i;
    }
}

TEST(ConversionChain, HorizontalAndVerticalZoomByTwo) {
    TestPixelContext context;
    context->transfer.zoomX = 2.0f;
    context->transfer.zoomY = 2.0f;
    context->transfer.transferFlags |= kTransferPixelZoom;
    int32_t fx = 0, fy = 0, columns = 0, rows = 0;
    ASSERT_TRUE(AllocateZoomRunTables(context.get(), 4, 4, 0.0f, 0.0f, &fx, &fy, &columns, &rows));
    ASSERT_EQ(columns, 8);
    ASSERT_EQ(rows, 8);
    uint32_t in[16], out[64] = {};
    for (int i = 0; i < 16; ++i) in[i] = 0x01020304u * (i + 1);
    PixelImageDescriptor s = Image(in, 4, 4, 4, 16, 72);
    PixelImageDescriptor d = Image(out, 8, 8, 4, 32, 317);
    EXPECT_EQ(BuildDrawPixelsPipeline(context.get(), &s, &d, 0), 0u);
    ASSERT_EQ(context->pipeline.stepCount, 2);
    EXPECT_EQ(context->pipeline.kernels[1], ZoomColumns32);
    EXPECT_EQ(context->pipeline.widthSwitchIndex, 1);
    EXPECT_EQ(context->currentRunner, RunZoomedConversion);
    RunChain(context, &s, &d);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[y * 8 + x], in[(y / 2) * 4 + x / 2]) << x << y;
    EXPECT_EQ(context->zoomTables, nullptr);  // the runner frees the tables
}

TEST(ConversionChain, SwappedShortsArriveReversed) {
    TestPixelContext context;
    context->unpack.swapBytes = 1;
    context->current = &context->unpack;
    uint16_t in[64], out[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<uint16_t>(0x1234 + i * 0x0101);
    PixelImageDescriptor s = Image(in, 4, 4, 8, 32, 74);    // RGBA / UNSIGNED_SHORT
    PixelImageDescriptor d = Image(out, 4, 4, 8, 32, 320);  // RGBA 16
    BuildUnpackPipeline(context.get(), &s, &d);
    ASSERT_EQ(context->pipeline.stepCount, 2);
    EXPECT_EQ(context->pipeline.kernels[0], SwapBytes16);
    EXPECT_EQ(context->pipeline.kernels[1], CopyPixelRows);
    RunChain(context, &s, &d);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], __builtin_bswap16(in[i])) << i;
    // Packing swaps after the conversion.
    context->pack.swapBytes = 1;
    context->current = &context->pack;
    BuildPackPipeline(context.get(), &d, &s, 0, true);
    ASSERT_EQ(context->pipeline.stepCount, 2);
    EXPECT_EQ(context->pipeline.kernels[1], SwapBytes16);
    EXPECT_EQ(context->pipeline.stepTokens[1], 74u);
}

TEST(ConversionChain, PackWithScaleBiasEndsInTheFloatClamp) {
    TestPixelContext context;
    PixelTransferState& t = context->transfer;
    for (int k = 0; k < 4; ++k) {
        t.colorScale[k] = 3.0f;
        t.colorBias[k] = -0.25f;
    }
    t.transferFlags = kTransferColorScaleBias;
    uint8_t in[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<uint8_t>(i * 4);
    float out[64];
    PixelImageDescriptor s = Image(in, 4, 4, 4, 16, 317);
    PixelImageDescriptor d = Image(out, 4, 4, 16, 64, 78);
    BuildPackPipeline(context.get(), &s, &d, t.transferFlags, false);
    ASSERT_EQ(context->pipeline.stepCount, 3);
    EXPECT_EQ(context->pipeline.kernels[1], ScaleBiasFloats);
    EXPECT_EQ(context->pipeline.kernels[2], CopyFloatsClamped);
    for (uint32_t clamp : {0u, 1u}) {
        RunChain(context, &s, &d, clamp);
        for (int i = 0; i < 64; ++i) {
            float v = static_cast<float>(in[i] * (1.0 / 255.0)) * 3.0f - 0.25f;
            if (clamp) v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            EXPECT_FLOAT_EQ(out[i], v) << i;
        }
    }
}

// Index read-back under a shift ends in a copy of the words, never a clamp.
TEST(ConversionChain, IndexPackWithShiftAndOffset) {
    TestPixelContext context;
    context->transfer.indexShift = -1;
    context->transfer.indexOffset = 2;
    context->transfer.transferFlags = kTransferIndexShiftOffset;
    uint32_t in[16];
    for (int i = 0; i < 16; ++i) in[i] = 0x101u * i + 0x80000000u;
    uint8_t bytes[16];
    uint32_t words[16];
    PixelImageDescriptor s = Image(in, 4, 4, 4, 16, 325);
    PixelImageDescriptor b = Image(bytes, 4, 4, 1, 4, 1);
    BuildPackPipeline(context.get(), &s, &b, kTransferIndexShiftOffset, false);
    ASSERT_EQ(context->pipeline.stepCount, 3);
    EXPECT_EQ(context->pipeline.kernels[1], IndexShiftRightOffset);
    EXPECT_EQ(context->pipeline.kernels[2], ConvertColorIndexUintToUbyte);
    RunChain(context, &s, &b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], static_cast<uint8_t>((in[i] >> 1) + 2));
    PixelImageDescriptor w = Image(words, 4, 4, 4, 16, 5);
    BuildPackPipeline(context.get(), &s, &w, kTransferIndexShiftOffset, false);
    ASSERT_EQ(context->pipeline.stepCount, 3);
    EXPECT_EQ(context->pipeline.kernels[2], CopyPixelRows);
    RunChain(context, &s, &w, 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(words[i], (in[i] >> 1) + 2);
}

TEST(ConversionChain, PackShortcutToAPlainCopy) {
    TestPixelContext context;
    float in[32], out[40];
    for (int i = 0; i < 32; ++i) in[i] = 2.0f * i - 7.0f;
    PixelImageDescriptor s = Image(in, 2, 4, 16, 32, 323);
    PixelImageDescriptor tight = Image(out, 2, 4, 16, 32, 78);
    PixelImageDescriptor strided = Image(out, 2, 4, 16, 40, 78);
    BuildPackPipeline(context.get(), &s, &tight, 0, false);
    EXPECT_EQ(context->currentRunner, CopyWholeImage);
    RunChain(context, &s, &tight, 1);  // a plain copy does not clamp
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    BuildPackPipeline(context.get(), &s, &strided, 0, false);
    EXPECT_EQ(context->currentRunner, CopyPixelRows);
    BuildPackPipeline(context.get(), &s, &tight, 0, true);
    EXPECT_EQ(context->currentRunner, ConvertFloatToFloat);
    std::memset(out, 0, sizeof out);
    RunChain(context, &s, &tight, 1);  // the kernel clamps
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], in[i] < 0 ? 0.0f : (in[i] > 1 ? 1.0f : in[i]));
}

TEST(ConversionChain, TokensOutsideTheTablesGiveTheEmptyChain) {
    TestPixelContext context;
    uint8_t buffer[16] = {};
    for (uint32_t bad : {429u, 0xFFFu, 0xFFFFFFFFu, 300u}) {
        PixelImageDescriptor s = Image(buffer, 1, 1, 4, 4, bad);
        PixelImageDescriptor d = Image(buffer, 1, 1, 4, 4, 317);
        BuildUnpackPipeline(context.get(), &s, &d);
        EXPECT_EQ(context->currentRunner, NoConversion) << bad;
        BuildPackPipeline(context.get(), &d, &s, 0, false);
        EXPECT_EQ(context->currentRunner, NoConversion) << bad;
        BuildPackPipeline(context.get(), &s, &d, 0, false);
        EXPECT_EQ(context->currentRunner, NoConversion) << bad;
    }
}

// A chain over rows wider than the first scratch half grows it instead of
// writing past it.
TEST(ConversionChain, ScratchGrowsForWideRows) {
    TestPixelContext context;
    context->maxTextureSize = 16;  // halves of 1 KiB: 16 pixels of 16 bytes, four rows
    const uint32_t toRed[2] = {FloatEntry(0.0f), FloatEntry(1.0f)};
    SetPixelMap(context.get(), kMapIToR, toRed, 2);
    std::vector<uint8_t> in(300 * 5), out(300 * 5, 0xEE);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i % 7);
    PixelImageDescriptor s = Image(in.data(), 300, 5, 1, 300, 1);
    PixelImageDescriptor d = Image(out.data(), 300, 5, 1, 300, 301);
    BuildUnpackPipeline(context.get(), &s, &d);
    RunChain(context, &s, &d);
    EXPECT_EQ(context->scratchHalf, 300u * 64);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], (in[i] & 1) ? 255 : 0) << i;
}

// Zoom 8 of a multi-step chain: the rows after the zoom step are eight times
// wider than the source, and the scratch grows to hold them.
TEST(ConversionChain, ZoomByEightThroughTheIndexChain) {
    TestPixelContext context;
    context->maxTextureSize = 2;
    const uint32_t toRed[2] = {FloatEntry(0.25f), FloatEntry(1.0f)};
    SetPixelMap(context.get(), kMapIToR, toRed, 2);
    context->transfer.zoomX = 8.0f;
    context->transfer.zoomY = 8.0f;
    context->transfer.transferFlags = kTransferPixelZoom;
    int32_t fx = 0, fy = 0, columns = 0, rows = 0;
    ASSERT_TRUE(AllocateZoomRunTables(context.get(), 4, 2, 0.0f, 0.0f, &fx, &fy, &columns, &rows));
    ASSERT_EQ(columns, 32);
    ASSERT_EQ(rows, 16);
    const uint8_t in[8] = {0, 1, 2, 3, 5, 4, 7, 6};
    std::vector<uint8_t> out(32 * 16 * 4, 0xEE);
    PixelImageDescriptor s = Image(const_cast<uint8_t*>(in), 4, 2, 1, 4, 1);
    PixelImageDescriptor d = Image(out.data(), 32, 16, 4, 128, 317);
    BuildDrawPixelsPipeline(context.get(), &s, &d, 0);
    ASSERT_EQ(context->pipeline.stepCount, 4);
    RunChain(context, &s, &d);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = &out[(y * 32 + x) * 4];
            const uint32_t red = (in[(y / 8) * 4 + x / 8] & 1) ? 255 : RoundEven(255.0 * 0.25);
            EXPECT_EQ(p[0], red) << x << " " << y;
            EXPECT_EQ(p[3], 0);  // the I_TO_A map holds one 0
        }
    }
}

TEST(StencilChains, PackThroughTheStencilMap) {
    TestPixelContext context;
    uint8_t stencil[16];
    for (int i = 0; i < 16; ++i) stencil[i] = static_cast<uint8_t>(i * 17);
    PixelImageDescriptor s = Image(stencil, 4, 4, 1, 4, kTokenStencil8);
    uint8_t bytes[16];
    PixelImageDescriptor b = Image(bytes, 4, 4, 1, 4, ClientToken(kFormatStencilIndex, 1));
    BuildStencilPackPipeline(context.get(), &s, &b);
    EXPECT_EQ(context->currentRunner, CopyFirstBytes);
    RunChain(context, &s, &b);
    EXPECT_EQ(std::memcmp(bytes, stencil, 16), 0);
    // Mapped through S_TO_S and swapped into UNSIGNED_SHORT.
    std::vector<uint32_t> map(8);
    for (int i = 0; i < 8; ++i) map[i] = 1000u + 70000u * i;
    SetPixelMap(context.get(), kMapSToS, map.data(), 8);
    context->transfer.transferFlags = kTransferMapStencil;
    context->pack.swapBytes = 1;
    uint16_t shorts[16];
    PixelImageDescriptor u = Image(shorts, 4, 4, 2, 8, ClientToken(kFormatStencilIndex, 3));
    BuildStencilPackPipeline(context.get(), &s, &u);
    ASSERT_EQ(context->pipeline.stepCount, 4);
    EXPECT_EQ(context->pipeline.kernels[1], LookupIndexMap);
    EXPECT_EQ(context->pipeline.kernels[3], SwapBytes16);
    RunChain(context, &s, &u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shorts[i], __builtin_bswap16(static_cast<uint16_t>(map[stencil[i] & 7]))) << i;
}

TEST(StencilChains, DrawUnderTheWriteMaskAndShift) {
    TestPixelContext context;
    context->fragmentPath.visualStencilBits = 8;
    context->fragmentPath.stencilFrontWriteMask = 0xFF;
    uint8_t in[16], out[16];
    for (int i = 0; i < 16; ++i) in[i] = static_cast<uint8_t>(0x90 + i);
    PixelImageDescriptor s = Image(in, 4, 4, 1, 4, ClientToken(kFormatStencilIndex, 1));
    PixelImageDescriptor d = Image(out, 4, 4, 1, 4, kTokenStencil8);
    BuildStencilDrawPipeline(context.get(), &s, &d);
    EXPECT_EQ(context->currentRunner, CopyFirstBytes);
    // A write mask of 0x0F on 8 stencil bits keeps the high bits.
    context->fragmentPath.stencilFrontWriteMask = 0x0F;
    BuildStencilDrawPipeline(context.get(), &s, &d);
    EXPECT_EQ(context->currentRunner, WriteStencilMasked);
    std::memset(out, 0x3C, sizeof out);
    RunChain(context, &s, &d);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], (in[i] & 0x0F) | (0x3C & 0xF0)) << i;
    // Four stencil bits are all within that mask; a shift runs through words.
    context->fragmentPath.visualStencilBits = 4;
    context->transfer.indexShift = 1;
    context->transfer.indexOffset = 3;
    context->transfer.transferFlags = kTransferIndexShiftOffset;
    BuildStencilDrawPipeline(context.get(), &s, &d);
    ASSERT_EQ(context->pipeline.stepCount, 3);
    EXPECT_EQ(context->pipeline.kernels[1], IndexShiftLeftOffset);
    RunChain(context, &s, &d);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>((in[i] << 1) + 3)) << i;
    // Not a stencil layout: the empty chain.
    PixelImageDescriptor colour = Image(in, 4, 4, 4, 16, 72);
    BuildStencilDrawPipeline(context.get(), &colour, &d);
    EXPECT_EQ(context->currentRunner, NoConversion);
}

TEST(TransferStages, IndexShiftsAndMaps) {
    TestPixelContext context;
    auto run = [&](PixelConversionKernel k, const void* p, uint32_t v) {
        uint32_t out = 0;
        PixelImageDescriptor s = Image(&v, 1, 1, 4), d = Image(&out, 1, 1, 4);
        k(context.get(), &s, &d, p, 0);
        return out;
    };
    const int32_t rightThree[2] = {-3, 5}, none[2] = {0, 5}, left[2] = {4, 1},
                  lowest[2] = {std::numeric_limits<int32_t>::min(), 7};
    EXPECT_EQ(run(IndexShiftRightOffset, rightThree, 0x20), 9u);
    EXPECT_EQ(run(IndexShiftRightOffset, none, 0x20), 0x25u);
    EXPECT_EQ(run(IndexShiftRightOffset, lowest, 0x20), 0x27u);  // -(-2^31) mod 32 = 0
    EXPECT_EQ(run(IndexShiftLeftOffset, left, 0x1000000Fu), 0xF1u);
    const uint32_t entries[4] = {10, 11, 12, 13};
    PixelMap map{4, const_cast<uint32_t*>(entries)}, empty{0, nullptr};
    EXPECT_EQ(run(LookupIndexMap, &map, 6), 12u);
    EXPECT_EQ(run(LookupIndexMap, &empty, 6), 0u);
    // A colour map of one entry gives that entry for every value.
    const uint32_t one[1] = {FloatEntry(0.75f)};
    SetPixelMap(context.get(), kMapRToR, one, 1);
    float rgba[4] = {0.3f, std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f}, out[4];
    const uint32_t ramp[3] = {FloatEntry(0.1f), FloatEntry(0.2f), FloatEntry(0.3f)};
    SetPixelMap(context.get(), kMapGToG, ramp, 3);
    SetPixelMap(context.get(), kMapBToB, ramp, 3);
    SetPixelMap(context.get(), kMapAToA, ramp, 3);
    PixelImageDescriptor s = Image(rgba, 1, 1, 16), d = Image(out, 1, 1, 16);
    LookupColourMaps(context.get(), &s, &d, context->maps, 0);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], 0.1f);  // NaN indexes entry 0
    EXPECT_EQ(out[2], 0.3f);
    EXPECT_EQ(out[3], 0.1f);
}

TEST(TransferStages, FloatClampStencilMaskAndFirstBytes) {
    TestPixelContext context;
    float f[4] = {-0.5f, 0.25f, 1.5f, 0.0f}, g[4];
    PixelImageDescriptor s = Image(f, 1, 1, 16), d = Image(g, 1, 1, 16);
    CopyFloatsClamped(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(g[0], -0.5f);
    EXPECT_EQ(g[2], 1.5f);
    CopyFloatsClamped(context.get(), &s, &d, nullptr, 0x101);  // only the low byte counts
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(g[1], 0.25f);
    EXPECT_EQ(g[2], 1.0f);
    uint8_t in[2] = {0xAB, 0x5C}, out[2] = {0x0F, 0xF0};
    const uint8_t mask = 0x3C;
    PixelImageDescriptor bs = Image(in, 2, 1, 1), bd = Image(out, 2, 1, 1);
    WriteStencilMasked(context.get(), &bs, &bd, &mask, 0);
    EXPECT_EQ(out[0], (0xAB & 0x3C) | (0x0F & ~0x3C));
    EXPECT_EQ(out[1], (0x5C & 0x3C) | (0xF0 & ~0x3C));
    uint32_t words[2] = {0x11223344u, 0x55667788u};
    uint8_t first[2] = {};
    PixelImageDescriptor ws = Image(words, 2, 1, 4), wd = Image(first, 2, 1, 1);
    CopyFirstBytes(context.get(), &ws, &wd, nullptr, 0);
    EXPECT_EQ(first[0], 0x44);
    EXPECT_EQ(first[1], 0x88);
}

TEST(PixelPipelineBuilders, InstalledAndKeptByTheStateDefaults) {
    PixelContext context{};
    InstallPixelPipelineBuilders(&context);
    ASSERT_TRUE(InitPixelState(&context, 8192));
    EXPECT_EQ(context.currentRunner, RunMultiStepConversion);
    EXPECT_EQ(context.builders.drawPixels, BuildDrawPixelsPipeline);
    EXPECT_EQ(context.builders.pack, BuildPackPipeline);
    EXPECT_EQ(context.builders.unpack, BuildUnpackPipeline);
    EXPECT_NE(context.builders.depthPack, nullptr);
    EXPECT_NE(context.builders.depthStencilPack, nullptr);
    for (const PixelMap& map : context.maps) {
        ASSERT_EQ(map.size, 1);
        EXPECT_EQ(map.entries[0], 0u);
    }
    EXPECT_EQ(context.scratch, nullptr);
    ReleasePixelState(&context);
    EXPECT_EQ(context.scratch, nullptr);
    for (const PixelMap& map : context.maps) EXPECT_EQ(map.entries, nullptr);
}

}  // namespace
