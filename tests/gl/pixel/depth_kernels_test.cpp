// Depth and depth-stencil kernels and the depth chain selectors.
#include "gl/pixel/convert/depth_kernels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gl/pixel/convert/transfer_stages.h"
#include "gl/pixel/fragment/fragment_path.h"
#include "tests/gl/pixel/pixel_test_support.h"

namespace {

template <class D, class S>
D OneDepth(PixelConversionKernel kernel, S v, D initial = D{}, uint32_t clamp = 0) {
    S in = v;
    D out = initial;
    PixelImageDescriptor s = Image(&in, 1, 1, sizeof(S));
    PixelImageDescriptor d = Image(&out, 1, 1, sizeof(D));
    kernel(nullptr, &s, &d, nullptr, clamp);
    return out;
}

TEST(DepthKernels, ReadingThe24BitLayout) {
    const uint32_t word = 0xAB123456;
    EXPECT_EQ((OneDepth<uint8_t>(ConvertDepth24ToUbyte, word)), 0x12);
    EXPECT_EQ((OneDepth<int8_t>(ConvertDepth24ToByte, word)), 0x09);
    EXPECT_EQ((OneDepth<uint16_t>(ConvertDepth24ToUshort, word)), 0x1234);
    EXPECT_EQ((OneDepth<int16_t>(ConvertDepth24ToShort, word)), 0x091A);
    EXPECT_EQ((OneDepth<uint32_t>(ConvertDepth24ToUint, 0xFFFFFFu)), 0xFFFFFFFFu);
    EXPECT_EQ((OneDepth<uint32_t>(ConvertDepth24ToInt, 0xFFFFFFu)), 0x7FFFFFFFu);
    EXPECT_EQ((OneDepth<float>(ConvertDepth24ToFloat, 0xFFFFFFu)), 1.0f);
    EXPECT_EQ((OneDepth<uint16_t>(ConvertDepth24ToHalf, 0xFFFFFFu)), 0x3C00);
    EXPECT_EQ((OneDepth<float>(ConvertDepth24ToFloat, 0x800000u)), 0.50000006f);
}

TEST(DepthKernels, WritingThe24BitLayoutKeepsStencil) {
    const uint32_t stencil = 0x5A000000;
    auto depth = [&](PixelConversionKernel k, auto v) {
        const uint32_t out = OneDepth<uint32_t>(k, v, stencil);
        EXPECT_EQ(out & 0xFF000000u, stencil);
        return out & 0xFFFFFF;
    };
    EXPECT_EQ(depth(ConvertUbyteToDepth24, uint8_t{255}), 0xFFFFFFu);
    EXPECT_EQ(depth(ConvertByteToDepth24, int8_t{127}), 0xFFFFFFu);
    EXPECT_EQ(depth(ConvertUshortToDepth24, uint16_t{65535}), 0xFFFFFFu);
    EXPECT_EQ(depth(ConvertShortToDepth24, int16_t{32767}), 0xFFFFFFu);
    EXPECT_EQ(depth(ConvertIntToDepth24, int32_t{2147483647}), 0xFFFFFFu);
    EXPECT_EQ(depth(ConvertUintToDepth24, 0xFFFFFFFFu), 0xFFFFFFu);
    EXPECT_EQ(depth(ConvertByteToDepth24, int8_t{0}), 0x010101u);
    EXPECT_EQ(depth(ConvertShortToDepth24, int16_t{0}), 0x000100u);
    EXPECT_EQ(depth(ConvertByteToDepth24, int8_t{-1}), 0u);
    EXPECT_EQ(depth(ConvertShortToDepth24, int16_t{-5}), 0u);
    EXPECT_EQ(depth(ConvertIntToDepth24, int32_t{-1}), 0u);
    const std::pair<float, uint32_t> floats[] = {
        {-0.25f, 0}, {0.5f, 0x800000}, {1.0f, 0xFFFFFF}, {7.0f, 0xFFFFFF}, {NAN, 0xFFFFFF}};
    for (auto [f, d] : floats) EXPECT_EQ(depth(ConvertFloatToDepth24, f), d) << f;
    EXPECT_EQ(depth(ConvertHalfToDepth24, uint16_t{0x7E00}), 0u);  // half NaN gives 0
    EXPECT_EQ(depth(ConvertHalfToDepth24, uint16_t{0x3C00}), 0xFFFFFFu);
}

// Every 24-bit depth value survives the float read and write.
TEST(DepthKernels, EveryDepth24ValueRoundTripsThroughFloat) {
    std::vector<uint32_t> words(1 << 24), back(1 << 24, 0xCD000000u);
    for (uint32_t d = 0; d < (1u << 24); ++d) words[d] = d | 0x77000000u;
    std::vector<float> floats(1 << 24);
    PixelImageDescriptor w = Image(words.data(), 4096, 4096, 4);
    PixelImageDescriptor f = Image(floats.data(), 4096, 4096, 4);
    PixelImageDescriptor b = Image(back.data(), 4096, 4096, 4);
    ConvertDepth24ToFloat(nullptr, &w, &f, nullptr, 0);
    ConvertFloatToDepth24(nullptr, &f, &b, nullptr, 0);
    for (uint32_t d = 0; d < (1u << 24); ++d) ASSERT_EQ(back[d], d | 0xCD000000u) << d;
}

TEST(DepthKernels, FloatDepthClampsOnlyWithTheFlag) {
    EXPECT_EQ((OneDepth<float>(ConvertFloatDepth, -2.0f, 0.0f, 1)), 0.0f);
    EXPECT_EQ((OneDepth<float>(ConvertFloatDepth, 3.0f, 0.0f, 1)), 1.0f);
    EXPECT_EQ((OneDepth<float>(ConvertFloatDepth, 3.0f, 0.0f, 0)), 3.0f);
}

TEST(DepthStencil, UploadAndReadBackAreBitIdentical) {
    TestPixelContext context;
    std::vector<uint32_t> client(16 * 16), internal(16 * 16), back(16 * 16);
    for (size_t i = 0; i < client.size(); ++i) client[i] = static_cast<uint32_t>(i * 2654435761u);
    client[0] = 0x12345678;
    PixelImageDescriptor c = Image(client.data(), 16, 16, 4, 0, 299);
    PixelImageDescriptor in = Image(internal.data(), 16, 16, 4, 0, kTokenDepth24Stencil);
    PixelImageDescriptor b = Image(back.data(), 16, 16, 4, 0, 299);
    SelectDepthUnpackConversion(context.get(), &c, &in);
    context->currentRunner(context.get(), &c, &in, nullptr, 0);
    EXPECT_EQ(internal[0], 0x78123456u);
    SelectDepthStencilPackConversion(context.get(), &in, &b);
    context->currentRunner(context.get(), &in, &b, nullptr, 0);
    EXPECT_EQ(back, client);
}

// Across packings the pixels convert; a 4-byte client row is never written
// past its end (the buffers are exact, so ASan sees any overrun).
TEST(DepthStencil, AcrossPackingsConverts) {
    TestPixelContext context;
    std::vector<uint32_t> wide = {Bits(0.5f), 0xAB, Bits(1.0f), 0x01};
    auto narrow = std::make_unique<uint32_t[]>(2);
    PixelImageDescriptor w = Image(wide.data(), 2, 1, 8, 0, kTokenDepthFloatStencil);
    PixelImageDescriptor n = Image(narrow.get(), 2, 1, 4, 0, 299);
    SelectDepthStencilPackConversion(context.get(), &w, &n);
    context->currentRunner(context.get(), &w, &n, nullptr, 0);
    EXPECT_EQ(narrow[0], 0x800000u << 8 | 0xAB);
    EXPECT_EQ(narrow[1], 0xFFFFFFu << 8 | 0x01);
    // The 24-bit layout read as FLOAT_32_UNSIGNED_INT_24_8_REV.
    std::vector<uint32_t> packed = {0xAB800000u}, pair(2);
    PixelImageDescriptor p = Image(packed.data(), 1, 1, 4, 0, kTokenDepth24Stencil);
    PixelImageDescriptor q = Image(pair.data(), 1, 1, 8, 0, 300);
    SelectDepthStencilPackConversion(context.get(), &p, &q);
    context->currentRunner(context.get(), &p, &q, nullptr, 0);
    EXPECT_EQ(pair[0], Bits(0.50000006f));
    EXPECT_EQ(pair[1], 0xABu);
    // The draw direction mirrors both.
    std::vector<uint32_t> drawn(1);
    std::vector<uint32_t> client = {Bits(0.5f), 0xAB};
    PixelImageDescriptor from = Image(client.data(), 1, 1, 8, 0, 300);
    PixelImageDescriptor to = Image(drawn.data(), 1, 1, 4, 0, kTokenDepth24Stencil);
    SelectDepthStencilDrawConversion(context.get(), &from, &to);
    context->currentRunner(context.get(), &from, &to, nullptr, 0);
    EXPECT_EQ(drawn[0], 0xAB800000u);
    std::vector<uint32_t> word = {0x80000000u | 0xCD}, floatStencil(2);
    PixelImageDescriptor c4 = Image(word.data(), 1, 1, 4, 0, 299);
    PixelImageDescriptor f8 = Image(floatStencil.data(), 1, 1, 8, 0, kTokenDepthFloatStencil);
    SelectDepthStencilDrawConversion(context.get(), &c4, &f8);
    context->currentRunner(context.get(), &c4, &f8, nullptr, 0);
    EXPECT_EQ(floatStencil[0], Bits(0.50000006f));
    EXPECT_EQ(floatStencil[1], 0xCDu);
}

TEST(DepthStencil, TwentyFourEightSourcesHoldDepthInTheHighBits) {
    TestPixelContext context;
    uint32_t word = 0xFFFF0012;
    uint16_t depth16 = 0;
    float depthFloat = 0;
    PixelImageDescriptor c = Image(&word, 1, 1, 4, 0, 299);
    PixelImageDescriptor d16 = Image(&depth16, 1, 1, 2, 0, kTokenDepth16);
    SelectDepthUnpackConversion(context.get(), &c, &d16);
    context->currentRunner(context.get(), &c, &d16, nullptr, 0);
    EXPECT_EQ(depth16, 0xFFFF);
    PixelImageDescriptor df = Image(&depthFloat, 1, 1, 4, 0, kTokenDepthFloat);
    SelectDepthUnpackConversion(context.get(), &c, &df);
    context->currentRunner(context.get(), &c, &df, nullptr, 0);
    EXPECT_EQ(depthFloat, static_cast<float>(0xFFFF00 * 5.960464832810452e-08));
}

TEST(DepthSelectors, ChainsBySwapScaleAndType) {
    TestPixelContext context;
    const uint32_t ushortToken = ClientToken(kFormatDepthComponent, kTypeUnsignedShort);
    const uint32_t floatToken = ClientToken(kFormatDepthComponent, kTypeFloat);
    const uint32_t ownToken = ClientToken(kFormatDepthComponent, kTypeDriverDepth);
    PixelImageDescriptor internal16 = Image(nullptr, 1, 1, 2, 0, kTokenDepth16);
    PixelImageDescriptor internal24 = Image(nullptr, 1, 1, 4, 0, kTokenDepth24Stencil);
    PixelImageDescriptor internalF = Image(nullptr, 1, 1, 4, 0, kTokenDepthFloat);
    PixelImageDescriptor clientU16 = Image(nullptr, 1, 1, 2, 0, ushortToken);
    PixelImageDescriptor clientF = Image(nullptr, 1, 1, 4, 0, floatToken);
    PixelImageDescriptor clientOwn = Image(nullptr, 1, 1, 4, 0, ownToken);
    PixelImageDescriptor clientDS = Image(nullptr, 1, 1, 4, 0, 299);
    const ConversionPipeline& p = context->pipeline;

    SelectDepthPackConversion(context.get(), &internal16, &clientU16);
    EXPECT_EQ(context->currentRunner, CopyPixelRows);
    context->pack.swapBytes = 1;
    SelectDepthPackConversion(context.get(), &internal16, &clientU16);
    ASSERT_EQ(p.stepCount, 1);
    EXPECT_EQ(context->currentRunner, SwapBytes16);
    SelectDepthStencilPackConversion(context.get(), &internal24, &clientDS);
    ASSERT_EQ(p.stepCount, 2);
    EXPECT_EQ(p.kernels[0], ConvertDepth24ToDepthStencil);
    EXPECT_EQ(p.kernels[1], SwapBytes32);
    EXPECT_EQ(context->currentRunner, RunMultiStepConversion);
    // A type without a swap step keeps its copy.
    SelectDepthPackConversion(context.get(), &internal24, &clientOwn);
    EXPECT_EQ(context->currentRunner, CopyPixelRows);
    context->pack.swapBytes = 0;

    // The driver's own type reads and writes the 24-bit layout as a copy.
    SelectDepthPackConversion(context.get(), &internal24, &clientOwn);
    EXPECT_EQ(context->currentRunner, CopyPixelRows);
    SelectDepthUnpackConversion(context.get(), &clientOwn, &internal24);
    EXPECT_EQ(context->currentRunner, CopyPixelRows);

    // Scale and bias: float pack, clamped scale step, then the client type.
    context->transfer.transferFlags |= kTransferDepthScaleBias;
    for (float& s : context->transfer.depthScale) s = 2.0f;
    float d = 0.75f, out = 0;
    uint16_t out16 = 0;
    PixelImageDescriptor src = Image(&d, 1, 1, 4, 0, kTokenDepthFloat);
    PixelImageDescriptor dstF = Image(&out, 1, 1, 4, 0, floatToken);
    SelectDepthPackConversion(context.get(), &src, &dstF);
    EXPECT_EQ(p.stepCount, 2);
    context->currentRunner(context.get(), &src, &dstF, nullptr, 0);
    EXPECT_EQ(out, 1.0f);
    PixelImageDescriptor dst16 = Image(&out16, 1, 1, 2, 0, ushortToken);
    SelectDepthPackConversion(context.get(), &src, &dst16);
    EXPECT_EQ(p.stepCount, 3);
    context->currentRunner(context.get(), &src, &dst16, nullptr, 0);
    EXPECT_EQ(out16, 65535);
    // Drawing UNSIGNED_SHORT depth with scale converts, scales, writes.
    SelectDepthDrawConversion(context.get(), &clientU16, &internalF, 0);
    ASSERT_EQ(p.stepCount, 3);
    EXPECT_EQ(p.kernels[1], ScaleBiasFloats);
    context->transfer.transferFlags = 0;
    SelectDepthDrawConversion(context.get(), &clientF, &internalF, 0);
    EXPECT_EQ(context->currentRunner, ConvertFloatDepth);

    // Tokens and cells the selectors do not handle give an empty chain.
    SelectDepthPackConversion(context.get(), &clientF, &clientU16);
    EXPECT_EQ(context->currentRunner, NoConversion);
    PixelImageDescriptor internalFS = Image(nullptr, 1, 1, 8, 0, kTokenDepthFloatStencil);
    SelectDepthPackConversion(context.get(), &internalFS, &clientDS);
    EXPECT_EQ(context->currentRunner, NoConversion);
    EXPECT_EQ(p.stepCount, 0);
    // Float depth on the fragment path is the emitter alone; other types
    // become float first.
    SelectDepthDrawConversion(context.get(), &clientF, &internalF, 1);
    EXPECT_EQ(context->currentRunner, EmitDepthFragments);
    SelectDepthDrawConversion(context.get(), &clientU16, &internal24, 1);
    ASSERT_EQ(p.stepCount, 2);
    EXPECT_EQ(p.kernels[1], EmitDepthFragments);
}

TEST(DepthSelectors, MultiStepChainRunsInStrips) {
    TestPixelContext context;
    context->transfer.transferFlags |= kTransferDepthScaleBias;
    for (float& b : context->transfer.depthBias) b = 0.25f;
    constexpr int kW = 60, kH = 37;
    std::vector<uint16_t> in(kW * kH), out(kW * kH);
    for (int i = 0; i < kW * kH; ++i) in[i] = static_cast<uint16_t>(i * 5);
    PixelImageDescriptor s = Image(in.data(), kW, kH, 2, 0, kTokenDepth16);
    PixelImageDescriptor d =
        Image(out.data(), kW, kH, 2, 0, ClientToken(kFormatDepthComponent, kTypeUnsignedShort));
    context->maxTextureSize = 64;  // a small scratch: strips of 4 rows
    SelectDepthPackConversion(context.get(), &s, &d);
    context->currentRunner(context.get(), &s, &d, nullptr, 0);
    for (int i = 0; i < kW * kH; i += 101) {
        const float f = static_cast<float>(in[i] * (1.0 / 65535.0)) + 0.25f;
        const float c = f < 1.0f ? f : 1.0f;
        EXPECT_EQ(out[i], static_cast<uint16_t>(std::nearbyint(c * 65535.0f))) << i;
    }
}

}  // namespace

namespace {

TEST(DepthStageTables, CellsAndCounts) {
    int filled[2][4] = {};
    for (int l = 0; l < 4; ++l)
        for (int t = 0; t < 28; ++t) {
            filled[0][l] += DepthUnpackKernels[l][t] != nullptr;
            filled[1][l] += DepthPackKernels[l][t] != nullptr;
        }
    // Types 0-7 and 23-25 into every layout; out of them types 0-7 and 25.
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(filled[0][l], 11) << l;
        EXPECT_EQ(filled[1][l], 9) << l;
    }
    EXPECT_EQ(DepthUnpackKernels[kDepthLayout16][kTypeUnsignedShort], CopyPixelRows);
    EXPECT_EQ(DepthPackKernels[kDepthLayout16][kTypeUnsignedShort], CopyPixelRows);
    EXPECT_EQ(DepthUnpackKernels[kDepthLayout24][kTypeHalfFloat], ConvertHalfToDepth24);
    EXPECT_EQ(DepthPackKernels[kDepthLayout24][kTypeInt], ConvertDepth24ToInt);
    EXPECT_EQ(DepthUnpackKernels[kDepthLayoutFloatStencil][kTypeFloat32UnsignedInt24_8Rev],
              ConvertFloatDepthStencil);
    EXPECT_EQ(DepthPackKernels[kDepthLayoutFloat][kTypeDriverDepth], ConvertFloatToDepth24);
    EXPECT_EQ(DepthUnpackKernels[kDepthLayoutFloat][kTypeByte], ComponentByteToFloat);
    EXPECT_EQ(DepthPackKernels[kDepthLayout16][kTypeHalfFloat], ComponentUshortToHalf);
}

TEST(DepthStageTables, ComponentConverterRules) {
    auto one = [](PixelConversionKernel k, auto in, auto out) {
        PixelImageDescriptor s = Image(&in, 1, 1, sizeof in);
        PixelImageDescriptor d = Image(&out, 1, 1, sizeof out);
        k(nullptr, &s, &d, nullptr, 0);
        return out;
    };
    EXPECT_EQ(one(ComponentUshortToUbyte, uint16_t{0x1234}, uint8_t{}), 0x12);
    EXPECT_EQ(one(ComponentUbyteToUshort, uint8_t{0x12}, uint16_t{}), 0x1212);
    EXPECT_EQ(one(ComponentFloatToUbyte, 0.5f, uint8_t{}), 128);
    EXPECT_EQ(one(ComponentFloatToByte, 0.5f, int8_t{}), 64);
    EXPECT_EQ(one(ComponentByteToUshort, int8_t{127}, uint16_t{}), 65535);
    EXPECT_EQ(one(ComponentShortToUshort, int16_t{-3}, uint16_t{}), 0);
    EXPECT_EQ(one(ComponentUshortToInt, uint16_t{65535}, int32_t{}), 0x7FFFFFFF);
    EXPECT_EQ(one(ComponentFloatToUint, 1.0f, uint32_t{}), 0xFFFFFFFFu);
    // Depth scale 2 and bias 0.5 turn 0.5 into 1.5: the stage does not clamp.
    const float block[8] = {2, 2, 2, 2, 0.5f, 0.5f, 0.5f, 0.5f};
    float d = 0.5f, out = 0;
    PixelImageDescriptor s = Image(&d, 1, 1, 4);
    PixelImageDescriptor t = Image(&out, 1, 1, 4);
    ScaleBiasFloats(nullptr, &s, &t, block, 0);
    EXPECT_EQ(out, 1.5f);
    ScaleBiasClampFloats(nullptr, &s, &t, block, 0);
    EXPECT_EQ(out, 1.0f);
}

}  // namespace
