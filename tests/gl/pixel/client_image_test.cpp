// Client images: their extents against GL's rules on random stores, the
// worked sizes, descriptors, overflowing stores, and bitmap rows packed and
// unpacked for every skip, bit order and alignment.
#include "gl/pixel/client_image.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gl/pixel/format_tokens.h"
#include "gl/state/raster_state.h"
#include "tests/gl/state/state_fixture.h"

namespace {

using ClientImageTest = StateSettersTest;

// GL's unpacking rule with element size s and n elements a pixel: a row holds
// n x l elements, padded to the alignment a when s < a.
uint64_t ModelRowBytes(uint64_t s, uint64_t n, uint64_t l, uint64_t a) {
    return s >= a ? n * l * s : a * ((s * n * l + a - 1) / a);
}

// Element size of each type index (packed types: the whole pixel).
constexpr uint32_t kElementBytes[26] = {1, 1, 2, 2, 4, 4, 2, 4, 0, 1, 2, 2, 2,
                                        4, 4, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4};

uint64_t ModelSize(const PixelStoreState& st, uint32_t format, uint32_t type, uint64_t w,
                   uint64_t h, uint64_t d) {
    const uint64_t l = st.rowLength > 0 ? st.rowLength : w;
    const uint64_t hh = st.imageHeight > 0 ? st.imageHeight : h;
    const uint64_t a = st.alignment;
    if (type == kTypeBitmap) {
        const uint64_t r = a * (((l + 7) / 8 + a - 1) / a);
        return (st.skipRows + h - 1) * r + (st.skipImages + d - 1) * hh * r +
               (st.skipPixels + w + 7) / 8;
    }
    const uint64_t pixel = TokenLayoutTable[ClientToken(format, type)].bytesPerPixel;
    const uint64_t s = kElementBytes[type];
    const uint64_t r = ModelRowBytes(s, pixel / s, l, a);
    return (st.skipImages + d - 1) * hh * r + (st.skipRows + h - 1) * r +
           (st.skipPixels + w) * pixel;
}

TEST_F(ClientImageTest, SizesFollowGlRulesOnRandomStores) {
    std::mt19937 random(68);
    PixelContext& p = context_->pixelStore;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t f = 0; f < kFormatIndexCount; ++f)
        for (uint32_t t = 0; t < kTypeIndexCount; ++t)
            if (ClientToken(f, t) != kNoToken) pairs.push_back({f, t});
    for (int i = 0; i < 4000; ++i) {
        PixelStoreState& st = random() % 2 ? p.pack : p.unpack;
        const int32_t direction = &st == &p.pack ? kPackDirection : kUnpackDirection;
        st.rowLength = random() % 3 ? 0 : static_cast<int32_t>(random() % 60 + 1);
        st.imageHeight = random() % 3 ? 0 : static_cast<int32_t>(random() % 60 + 1);
        st.skipPixels = static_cast<int32_t>(random() % 11);
        st.skipRows = static_cast<int32_t>(random() % 11);
        st.skipImages = static_cast<int32_t>(random() % 4);
        st.alignment = 1 << (random() % 4);
        const auto [f, t] = pairs[random() % pairs.size()];
        const int32_t w = static_cast<int32_t>(random() % 40 + 1);
        const int32_t h = static_cast<int32_t>(random() % 40 + 1);
        const int32_t d = static_cast<int32_t>(random() % 3 + 1);
        ASSERT_EQ(ComputeClientImageSize(context_.get(), direction, w, h, d, t, f),
                  ModelSize(st, f, t, w, h, d))
            << "format " << f << " type " << t << " w " << w << " h " << h << " d " << d;
    }
}

TEST_F(ClientImageTest, WorkedSizesAndTheActiveStore) {
    PixelContext& p = context_->pixelStore;
    auto size = [&](int32_t dir, int32_t w, int32_t h, uint32_t type, uint32_t format) {
        return ComputeClientImageSize(context_.get(), dir, w, h, 1, type, format);
    };
    EXPECT_EQ(size(kUnpackDirection, 3, 2, kTypeUnsignedByte, kFormatRgb), 21u);
    p.unpack.skipRows = 1;
    p.unpack.skipPixels = 2;
    EXPECT_EQ(size(kUnpackDirection, 3, 2, kTypeUnsignedByte, kFormatRgb), 39u);
    // The pack store is untouched; the active store wins over both.
    EXPECT_EQ(size(kPackDirection, 3, 2, kTypeUnsignedByte, kFormatRgb), 21u);
    p.current = &p.unpack;
    EXPECT_EQ(size(kPackDirection, 3, 2, kTypeUnsignedByte, kFormatRgb), 39u);
    p.current = nullptr;
    p.pack.alignment = 1;
    p.pack.skipPixels = 3;
    EXPECT_EQ(size(kPackDirection, 10, 3, kTypeBitmap, kFormatColorIndex), 6u);
    // A row length shorter than the width is used as it is.
    p.pack = DefaultPixelStoreState();
    p.pack.rowLength = 2;
    EXPECT_EQ(size(kPackDirection, 3, 2, kTypeFloat, kFormatRgba), 32u + 48u);
    EXPECT_EQ(size(kPackDirection, 0, 2, kTypeFloat, kFormatRgba), 0u);
    // Pairs without a layout and indices past the tables fit nowhere.
    EXPECT_EQ(size(kPackDirection, 1, 1, kTypeBitmap, kFormatRgba), kUnboundedExtent);
    EXPECT_EQ(size(kPackDirection, 1, 1, 26, kFormatRgba), kUnboundedExtent);
    EXPECT_EQ(size(kPackDirection, 1, 1, kTypeFloat, 28), kUnboundedExtent);
}

TEST_F(ClientImageTest, LargeStoresAreSizedWithoutWrapping) {
    PixelContext& p = context_->pixelStore;
    // 16384 rows of 262,144 bytes.
    EXPECT_EQ(ComputeClientImageSize(context_.get(), kUnpackDirection, 65536, 16384, 1,
                                     kTypeUnsignedByte, kFormatRgba),
              uint64_t{1} << 32);
    p.unpack.skipRows = INT32_MAX;
    p.unpack.skipPixels = INT32_MAX;
    EXPECT_EQ(ComputeClientImageSize(context_.get(), kUnpackDirection, 65536, 1, 1,
                                     kTypeUnsignedByte, kFormatRgba),
              uint64_t{INT32_MAX} * 262144 + (uint64_t{INT32_MAX} + 65536) * 4);
    p.unpack.skipImages = INT32_MAX;
    p.unpack.imageHeight = INT32_MAX;
    p.unpack.rowLength = INT32_MAX;
    EXPECT_EQ(
        ComputeClientImageSize(context_.get(), kUnpackDirection, 1, 1, 2, kTypeFloat, kFormatRgba),
        kUnboundedExtent);
    PixelImageDescriptor image{};
    EXPECT_FALSE(DescribeClientPixelImage(context_.get(), &image, 1, 1, kTypeFloat, kFormatRgba,
                                          nullptr, nullptr));
    // A row stride of 2^31 bytes does not fit the descriptor.
    p.unpack = DefaultPixelStoreState();
    p.unpack.rowLength = 1 << 27;
    EXPECT_FALSE(DescribeClientPixelImage(context_.get(), &image, 1, 1, kTypeFloat, kFormatRgba,
                                          nullptr, nullptr));
    p.unpack.rowLength = (1 << 27) - 1;
    EXPECT_TRUE(DescribeClientPixelImage(context_.get(), &image, 1, 1, kTypeFloat, kFormatRgba,
                                         nullptr, nullptr));
    EXPECT_EQ(image.rowStride, INT32_MAX - 15);
}

TEST_F(ClientImageTest, DescriptorsStartPastTheSkips) {
    PixelStoreState st = DefaultPixelStoreState();
    st.skipRows = 1;
    st.skipPixels = 2;
    uint8_t base[64];
    PixelImageDescriptor image{};
    ASSERT_TRUE(DescribeClientPixelImage(context_.get(), &image, 3, 2, kTypeUnsignedByte,
                                         kFormatRgb, &st, base));
    EXPECT_EQ(image.formatToken, 41u + 1);
    EXPECT_EQ(image.rowStride, 12);
    EXPECT_EQ(image.pixelStep, 3);
    EXPECT_EQ(image.pixels, base + 12 + 6);
    st.skipImages = 1;
    st.imageHeight = 4;
    st.skipPixels = 13;
    st.alignment = 1;
    ASSERT_TRUE(DescribeClientPixelImage(context_.get(), &image, 16, 2, kTypeBitmap,
                                         kFormatColorIndex, &st, base));
    EXPECT_EQ(image.formatToken, 8u);
    EXPECT_EQ(image.rowStride, 2);
    EXPECT_EQ(image.pixels, base + (4 + 1) * 2 + 1);
    st.invertRows = 1;
    ASSERT_TRUE(DescribeClientPixelImage(context_.get(), &image, 16, 2, kTypeBitmap,
                                         kFormatColorIndex, &st, base));
    EXPECT_EQ(image.rowStride, -2);
}

// Bit x of a 1-bit row starting at bit offset s, in the store's bit order.
bool ClientBit(const uint8_t* row, int p, bool lsb) {
    return (row[p / 8] >> (lsb ? p % 8 : 7 - p % 8)) & 1;
}

TEST_F(ClientImageTest, BitmapRowsForEverySkipOrderAndAlignment) {
    std::mt19937 random(8);
    PixelContext& p = context_->pixelStore;
    constexpr int kRows = 3;
    for (const int32_t width : {13, 32}) {
        for (int skip = 0; skip < 8; ++skip) {
            for (int lsb = 0; lsb < 2; ++lsb) {
                for (const int alignment : {1, 2, 4, 8}) {
                    PixelStoreState st = DefaultPixelStoreState();
                    st.skipPixels = skip;
                    st.lsbFirst = static_cast<uint8_t>(lsb);
                    st.alignment = alignment;
                    const int step = ((width + 7) / 8 + alignment - 1) / alignment * alignment;
                    std::vector<uint8_t> client(kRows * step + 2);
                    for (uint8_t& b : client) b = static_cast<uint8_t>(random());
                    const int outBytes = (width + 7) / 8;
                    std::vector<uint8_t> packed(kRows * outBytes, 0xEE);
                    p.current = &st;
                    UnpackBitmapRows(context_.get(), width, kRows, client.data(), packed.data());
                    for (int r = 0; r < kRows; ++r)
                        for (int x = 0; x < width; ++x)
                            ASSERT_EQ((packed[r * outBytes + x / 8] >> (7 - x % 8)) & 1,
                                      ClientBit(&client[r * step], skip + x, lsb))
                                << width << " skip " << skip << " lsb " << lsb << " a " << alignment
                                << " row " << r << " x " << x;
                    // Back into a buffer of other bits: the image's bits are
                    // written, every other bit is kept.
                    std::vector<uint8_t> out(client.size());
                    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
                    std::vector<uint8_t> expected = out;
                    for (int r = 0; r < kRows; ++r)
                        for (int x = 0; x < width; ++x) {
                            const int pos = skip + x;
                            const int bit = lsb ? pos % 8 : 7 - pos % 8;
                            uint8_t& e = expected[r * step + pos / 8];
                            e = static_cast<uint8_t>(ClientBit(&client[r * step], pos, lsb)
                                                         ? e | (1 << bit)
                                                         : e & ~(1 << bit));
                        }
                    const uint64_t need = (kRows - 1) * step + (skip + width + 7) / 8;
                    std::vector<uint8_t> before = out;
                    PackBitmapRows(context_.get(), width, kRows, need - 1, packed.data(),
                                   out.data());
                    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
                    EXPECT_EQ(out, before);
                    PackBitmapRows(context_.get(), width, kRows, need, packed.data(), out.data());
                    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    EXPECT_EQ(out, expected)
                        << width << " skip " << skip << " lsb " << lsb << " a " << alignment;
                    p.current = nullptr;
                }
            }
        }
    }
}

TEST_F(ClientImageTest, PolygonStippleReadsTheUnpackStore) {
    PixelContext& p = context_->pixelStore;
    p.unpack.skipPixels = 3;
    p.unpack.skipRows = 1;
    p.unpack.lsbFirst = 1;
    p.unpack.alignment = 1;
    p.unpack.rowLength = 40;
    // Rows of 40 pixels = 5 bytes; row r + 1 holds pixel x at bit 3 + x, LSB
    // first, set for x == r.
    std::vector<uint8_t> mask(33 * 5, 0);
    for (int r = 0; r < 32; ++r) {
        const int pos = 3 + r;
        mask[(r + 1) * 5 + pos / 8] |= static_cast<uint8_t>(1 << (pos % 8));
    }
    gl::glPolygonStipple(mask.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int r = 0; r < 32; ++r) EXPECT_EQ(Gl().polygon.stipple[r], 0x80000000u >> r) << r;
    EXPECT_EQ(p.current, nullptr);
}

}  // namespace
