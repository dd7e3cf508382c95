// Colour indices, bitmaps and byte swapping.
#include <gtest/gtest.h>

#include <random>

#include "gl/pixel/convert/conversion_kernels.h"
#include "tests/gl/pixel/pixel_test_support.h"

namespace {

template <class D, class S>
D OneIndex(PixelConversionKernel kernel, S v, PixelContext* context = nullptr) {
    S in = v;
    D out{};
    PixelImageDescriptor s = Image(&in, 1, 1, sizeof(S));
    PixelImageDescriptor d = Image(&out, 1, 1, sizeof(D));
    kernel(context, &s, &d, nullptr, 0);
    return out;
}

TEST(ColorIndex, WidthsMaskNotSaturate) {
    EXPECT_EQ((OneIndex<uint32_t, int8_t>(ConvertColorIndexByteToUint, -1)), 0xFFFFFFFFu);
    EXPECT_EQ((OneIndex<uint32_t, uint8_t>(ConvertColorIndexUbyteToUint, 255)), 255u);
    EXPECT_EQ((OneIndex<uint8_t, uint32_t>(ConvertColorIndexUintToUbyte, 300)), 44);
    EXPECT_EQ((OneIndex<int8_t, uint32_t>(ConvertColorIndexUintToByte, 300)), 44);
    EXPECT_EQ((OneIndex<int16_t, uint32_t>(ConvertColorIndexUintToShort, 300)), 300);
    EXPECT_EQ((OneIndex<int16_t, uint32_t>(ConvertColorIndexUintToShort, 0x12345)), 0x2345);
    EXPECT_EQ((OneIndex<int32_t, uint32_t>(ConvertColorIndexUintToInt, 0xFFFFFFFF)), 0x7FFFFFFF);
    EXPECT_EQ((OneIndex<uint32_t, float>(ConvertColorIndexFloatToUint, 3.9f)), 3u);
    EXPECT_EQ((OneIndex<uint32_t, float>(ConvertColorIndexFloatToUint, -1.5f)), 0xFFFFFFFFu);
    EXPECT_EQ((OneIndex<uint8_t, float>(ConvertColorIndexFloatToUbyte, -1.5f)), 255);
    EXPECT_EQ((OneIndex<uint8_t, float>(ConvertColorIndexFloatToUbyte, 1e20f)), 0);
    EXPECT_EQ((OneIndex<uint32_t, float>(ConvertColorIndexFloatToUint, NAN)), 0u);
    EXPECT_EQ((OneIndex<float, uint32_t>(ConvertColorIndexUintToFloat, 16777217u)), 16777216.0f);
}

TEST(ColorIndex, MapsToRgbaByMaskedIndex) {
    TestPixelContext context;
    uint32_t red[4], green[1], blue[2], alpha[8];
    for (int i = 0; i < 4; ++i) red[i] = Bits(0.25f * i);
    green[0] = Bits(0.5f);
    blue[0] = Bits(0.0f), blue[1] = Bits(1.0f);
    for (int i = 0; i < 8; ++i) alpha[i] = Bits(i / 8.0f);
    SetPixelMap(context.get(), kMapIToR, red, 4);
    SetPixelMap(context.get(), kMapIToG, green, 1);
    SetPixelMap(context.get(), kMapIToB, blue, 2);
    SetPixelMap(context.get(), kMapIToA, alpha, 8);
    uint32_t index = 6;
    float rgba[4];
    PixelImageDescriptor s = Image(&index, 1, 1, 4);
    PixelImageDescriptor d = Image(rgba, 1, 1, 16);
    ConvertColorIndexToRgbaFloat(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(rgba[0], 0.5f);  // entry 6 & 3 = 2
    EXPECT_EQ(rgba[1], 0.5f);
    EXPECT_EQ(rgba[2], 0.0f);
    EXPECT_EQ(rgba[3], 0.75f);
}

TEST(Bitmaps, BitOrderAndSkip) {
    TestPixelContext context;
    PixelStoreState store = DefaultPixelStoreState();
    context->current = &store;
    auto unpack = [&](uint8_t byte) {
        uint8_t in[2] = {byte, 0}, out[8];
        PixelImageDescriptor s = Image(in, 8, 1, 1);
        PixelImageDescriptor d = Image(out, 8, 1, 1);
        ConvertColorIndexBitmapToUbyte(context.get(), &s, &d, nullptr, 0);
        return std::vector<uint8_t>(out, out + 8);
    };
    EXPECT_EQ(unpack(0x80), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    store.lsbFirst = 1;
    EXPECT_EQ(unpack(0x80), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
    store.lsbFirst = 0;
    store.skipPixels = 3;
    EXPECT_EQ(unpack(0x10)[0], 1);  // bit 4 counted from the least significant bit is pixel 0
    // Indices 1, 0, 1 packed at skip 2 over 0xFF give 0xEF; only the low bit counts.
    store.skipPixels = 2;
    uint32_t indices[3] = {1, 2, 3};
    uint8_t byte = 0xFF;
    PixelImageDescriptor s = Image(indices, 3, 1, 4);
    PixelImageDescriptor d = Image(&byte, 3, 1, 1);
    ConvertColorIndexUintToBitmap(context.get(), &s, &d, nullptr, 0);
    EXPECT_EQ(byte, 0xEF);
}

// A row of 21 pixels through the bitmap and back, for every skip and bit
// order; bits outside the row keep their values.
TEST(Bitmaps, RoundTripForEverySkipAndOrder) {
    TestPixelContext context;
    PixelStoreState store = DefaultPixelStoreState();
    context->current = &store;
    std::mt19937 random(3);
    for (int lsb = 0; lsb < 2; ++lsb) {
        for (int skip = 0; skip < 8; ++skip) {
            store.lsbFirst = static_cast<uint8_t>(lsb);
            store.skipPixels = skip;
            constexpr int kWidth = 21;
            uint8_t indices[kWidth], back[kWidth];
            for (uint8_t& i : indices) i = static_cast<uint8_t>(random() & 1);
            uint8_t bits[4] = {0x5A, 0xA5, 0x3C, 0xC3};
            uint8_t before[4];
            std::memcpy(before, bits, 4);
            PixelImageDescriptor ix = Image(indices, kWidth, 1, 1);
            PixelImageDescriptor bm = Image(bits, kWidth, 1, 1);
            ConvertColorIndexUbyteToBitmap(context.get(), &ix, &bm, nullptr, 0);
            PixelImageDescriptor out = Image(back, kWidth, 1, 1);
            ConvertColorIndexBitmapToUbyte(context.get(), &bm, &out, nullptr, 0);
            EXPECT_EQ(std::memcmp(back, indices, kWidth), 0) << lsb << " " << skip;
            // Pack once more from the original bytes: the bits that hold no
            // pixel are those of the bytes as they were.
            uint8_t zeros[kWidth] = {};
            PixelImageDescriptor z = Image(zeros, kWidth, 1, 1);
            std::memcpy(bits, before, 4);
            ConvertColorIndexUbyteToBitmap(context.get(), &z, &bm, nullptr, 0);
            for (int b = 0; b < 4; ++b) {
                for (int k = 0; k < 8; ++k) {
                    const int pixel = 8 * b + (lsb ? k : 7 - k) - skip;
                    const bool inRow = pixel >= 0 && pixel < kWidth;
                    const int got = bits[b] >> k & 1, was = before[b] >> k & 1;
                    EXPECT_EQ(got, inRow ? 0 : was) << lsb << " " << skip << " " << pixel;
                }
            }
        }
    }
}

TEST(ByteSwap, TwiceIsIdentity) {
    std::vector<uint8_t> data(64);
    for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    for (auto [kernel, step] : {std::pair<PixelConversionKernel, int>{SwapBytes16, 8},
                                {SwapBytes32, 4},
                                {SwapBytes32Pairs, 8}}) {
        std::vector<uint8_t> once(64), twice(64);
        PixelImageDescriptor a = Image(data.data(), 64 / step, 1, step);
        PixelImageDescriptor b = Image(once.data(), 64 / step, 1, step);
        PixelImageDescriptor c = Image(twice.data(), 64 / step, 1, step);
        kernel(nullptr, &a, &b, nullptr, 0);
        EXPECT_NE(once, data);
        kernel(nullptr, &b, &c, nullptr, 0);
        EXPECT_EQ(twice, data);
    }
    uint8_t pair[8] = {0, 1, 2, 3, 4, 5, 6, 7}, out[8];
    PixelImageDescriptor s = Image(pair, 1, 1, 8);
    PixelImageDescriptor d = Image(out, 1, 1, 8);
    SwapBytes32Pairs(nullptr, &s, &d, nullptr, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 2, 1, 0, 7, 6, 5, 4}));
    // Four 16-bit units of an RGBA/SHORT pixel.
    uint16_t shorts[4] = {0x0102, 0x0304, 0x0506, 0x0708}, swapped[4];
    s = Image(shorts, 1, 1, 8);
    d = Image(swapped, 1, 1, 8);
    SwapBytes16(nullptr, &s, &d, nullptr, 0);
    EXPECT_EQ(swapped[3], 0x0807);
    EXPECT_EQ(SwapKernelTable[kTypeFloat32UnsignedInt24_8Rev], SwapBytes32Pairs);
    EXPECT_EQ(SwapKernelTable[kTypeHalfFloat], SwapBytes16);
    EXPECT_EQ(SwapKernelTable[kTypeDriverDepth], nullptr);
    uint8_t rgba[4] = {10, 20, 30, 40}, bgra[4];
    s = Image(rgba, 1, 1, 4);
    d = Image(bgra, 1, 1, 4);
    ConvertRgba8ToBgra8(nullptr, &s, &d, nullptr, 0);
    EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 4), (std::vector<uint8_t>{30, 20, 10, 40}));
}

}  // namespace
