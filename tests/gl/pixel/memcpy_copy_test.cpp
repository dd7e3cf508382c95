// The memcpy copiers: padded client rows, byte swapping during the copy,
// bitmap rows, skips, and reads from a window-system surface, bottom-up
// and clipped.
#include "gl/pixel/paths/memcpy_copy.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "gl/core/framebuffer_attachment.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "tests/gl/state/state_fixture.h"

namespace {

using MemcpyCopyTest = StateSettersTest;

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{1});
    return v;
}

TEST_F(MemcpyCopyTest, PaddedRowsMoveOneByOne) {
    PixelContext& p = context_->pixelStore;
    p.current = &p.unpack;
    const uint32_t rgb8 = ClientToken(kFormatRgb, kTypeUnsignedByte);
    std::vector<uint8_t> client = Counting(24), packed(18, 0);
    MemcpyUnpackCopy copy(context_.get());
    EXPECT_EQ(copy.SetClientImage(3, 2, rgb8, 1, client.data()), 0u);
    EXPECT_EQ(copy.sourceStride, 12);
    copy.SetPackedImage(rgb8, 9, packed.data());
    copy.CopyRows();
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(packed[i], client[i]);
        EXPECT_EQ(packed[9 + i], client[12 + i]);
    }
    // Tight rows with skips and a skipped image: the offset is reported.
    p.unpack.alignment = 1;
    p.unpack.skipImages = 1;
    p.unpack.skipRows = 1;
    p.unpack.skipPixels = 1;
    std::vector<uint8_t> big = Counting(3 * 3 * 2 * 2), out(9, 0);
    MemcpyUnpackCopy skipped(context_.get());
    EXPECT_EQ(skipped.SetClientImage(3, 2, rgb8, 1, big.data()), 18u);
    EXPECT_EQ(skipped.source, big.data() + 18 + 9 + 3);
    p.current = nullptr;
}

// Skips whose byte offset passes 64 bits (the application's values; the
// address they name is its own fault to use): the offset is taken modulo
// 2^64 rather than overflowing.
TEST_F(MemcpyCopyTest, SkipOffsetsPastSixtyFourBitsWrap) {
    PixelContext& p = context_->pixelStore;
    p.current = &p.unpack;
    p.unpack.alignment = 4;
    p.unpack.rowLength = 0x7FFFFFFF;
    p.unpack.skipRows = 0x7FFFFFFF;
    p.unpack.imageHeight = 0x7FFFFFFF;
    p.unpack.skipImages = 0x7FFFFFFF;
    p.unpack.skipPixels = 3;
    using Wide = unsigned __int128;
    const Wide rowStride = Wide{4} * 0x7FFFFFFF;
    const Wide imageOffset = rowStride * 0x7FFFFFFF * 0x7FFFFFFF;
    const uint64_t offset =
        static_cast<uint64_t>(Wide{3} * 4 + rowStride * 0x7FFFFFFF + imageOffset);
    std::vector<uint8_t> client(16);
    MemcpyUnpackCopy copy(context_.get());
    const uint32_t rgba8 = ClientToken(kFormatRgba, kTypeUnsignedByte);
    EXPECT_EQ(copy.SetClientImage(1, 1, rgba8, 1, client.data()),
              static_cast<uint64_t>(imageOffset));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.source),
              reinterpret_cast<uintptr_t>(client.data()) + offset);
    p.current = nullptr;
}

TEST_F(MemcpyCopyTest, SwapsDuringTheCopy) {
    PixelContext& p = context_->pixelStore;
    p.unpack.swapBytes = 1;
    p.current = &p.unpack;
    struct Case {
        uint32_t type;
        int32_t swapSize;
    };
    for (const Case c : {Case{kTypeUnsignedShort, 2}, Case{kTypeUnsignedByte, 0},
                         Case{kTypeFloat, 4}, Case{kTypeUnsignedInt, 4}}) {
        const uint32_t token = ClientToken(kFormatRgba, c.type);
        const int32_t bytes = TokenLayoutTable[token].bytesPerPixel;
        std::vector<uint8_t> client = Counting(2 * bytes * 2), packed(client.size(), 0);
        MemcpyUnpackCopy copy(context_.get());
        copy.SetClientImage(2, 2, token, 1, client.data());
        EXPECT_EQ(copy.swapSize, c.swapSize) << c.type;
        copy.SetPackedImage(token, 2 * bytes, packed.data());
        copy.CopyRows();
        const int n = c.swapSize == 0 ? 1 : c.swapSize;
        for (size_t i = 0; i < client.size(); ++i)
            ASSERT_EQ(packed[i], client[i / n * n + (n - 1 - i % n)]) << c.type << " " << i;
    }
    p.current = nullptr;
}

// Padded client rows move one by one, swapped or not, short rows and rows
// of several kilobytes alike.
TEST_F(MemcpyCopyTest, PaddedRowsSwapAndLongRows) {
    PixelContext& p = context_->pixelStore;
    p.current = &p.unpack;
    struct Case {
        uint32_t type;
        int32_t swap;  // GL_UNPACK_SWAP_BYTES
        int32_t width;
        int32_t elementBytes;  // bytes reversed when swapping
    };
    for (const Case c : {Case{kTypeUnsignedByte, 0, 3, 1}, Case{kTypeUnsignedByte, 0, 1100, 1},
                         Case{kTypeUnsignedShort, 1, 3, 2}, Case{kTypeUnsignedShort, 0, 600, 1},
                         Case{kTypeFloat, 1, 3, 4}, Case{kTypeUnsignedInt, 1, 300, 4}}) {
        const uint32_t token = ClientToken(kFormatRgba, c.type);
        const int32_t bytes = TokenLayoutTable[token].bytesPerPixel;
        const int32_t rows = 3, rowBytes = c.width * bytes, stride = (c.width + 5) * bytes;
        p.unpack.rowLength = c.width + 5;
        p.unpack.swapBytes = c.swap;
        std::vector<uint8_t> client = Counting(static_cast<size_t>(stride) * rows),
                             packed(static_cast<size_t>(rowBytes) * rows, 0);
        MemcpyUnpackCopy copy(context_.get());
        copy.SetClientImage(c.width, rows, token, 1, client.data());
        copy.SetPackedImage(token, rowBytes, packed.data());
        copy.CopyRows();
        const int n = c.elementBytes;
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < rowBytes; ++i)
                ASSERT_EQ(packed[r * rowBytes + i],
                          client[r * stride + i / n * n + (n - 1 - i % n)])
                    << c.type << " width " << c.width << " row " << r << " byte " << i;
    }
    p.unpack.rowLength = 0;
    p.unpack.swapBytes = 0;
    p.current = nullptr;
}

TEST_F(MemcpyCopyTest, BitmapRows) {
    PixelContext& p = context_->pixelStore;
    p.unpack.alignment = 1;
    p.unpack.skipPixels = 8;
    p.current = &p.unpack;
    const uint32_t bitmap = ClientToken(kFormatColorIndex, kTypeBitmap);
    // 10-pixel rows step by two bytes; the skip of 8 pixels is one byte.
    std::vector<uint8_t> client = Counting(9), packed(6, 0);
    MemcpyUnpackCopy copy(context_.get());
    copy.SetClientImage(10, 3, bitmap, 1, client.data());
    EXPECT_EQ(copy.sourceStride, 2);
    EXPECT_EQ(copy.source, client.data() + 1);
    copy.SetPackedImage(bitmap, 16, packed.data());
    EXPECT_EQ(copy.destinationStride, 2);
    copy.CopyRows();
    EXPECT_EQ(packed, (std::vector<uint8_t>{2, 3, 4, 5, 6, 7}));
    p.current = nullptr;
}

TEST_F(MemcpyCopyTest, WindowSystemReadsAreClippedAndBottomUp) {
    PixelContext& p = context_->pixelStore;
    p.current = &p.pack;
    const uint32_t rgba8 = ClientToken(kFormatRgba, kTypeUnsignedByte);
    std::vector<uint8_t> surface = Counting(4 * 16);
    FramebufferAttachment attachment{};
    attachment.width = 4;
    attachment.height = 4;
    attachment.pitch = 16;
    attachment.isWindowSystem = 1;
    attachment.formatId = -1;
    attachment.mappedLayerAddress = reinterpret_cast<uint64_t>(surface.data());
    std::vector<uint8_t> client(3 * 12, 0xEE);
    MemcpyPackCopy copy(context_.get());
    // (-1, 2) to (2, 5): columns 0-1 and GL rows 2-3 remain.
    EXPECT_EQ(copy.SetUpFromSurface(-1, 2, 3, 3, rgba8, 1, client.data(), &attachment), 1);
    EXPECT_EQ(copy.width, 2);
    EXPECT_EQ(copy.rows, 2);
    copy.CopyRows();
    std::vector<uint8_t> expected(client.size(), 0xEE);
    for (int r = 0; r < 2; ++r) {
        const int surfaceRow = 4 - 1 - (2 + r);
        for (int i = 0; i < 8; ++i) expected[r * 12 + 4 + i] = surface[surfaceRow * 16 + i];
    }
    EXPECT_EQ(client, expected);
    MemcpyPackCopy outside(context_.get());
    EXPECT_EQ(outside.SetUpFromSurface(4, 0, 2, 2, rgba8, 1, client.data(), &attachment), 2);
    p.current = nullptr;
}

// A read job's rectangle clipped to its surface: the job gets the clipped
// rectangle, the copier the clipped size and the moved client address.
TEST_F(MemcpyCopyTest, JobRectangleClippedToTheReadSurface) {
    PixelContext& p = context_->pixelStore;
    p.current = &p.pack;
    FramebufferAttachment attachment{};
    attachment.width = 4;
    attachment.height = 4;
    attachment.pitch = 16;
    std::vector<uint8_t> client(3 * 12);
    const auto base = reinterpret_cast<uint64_t>(client.data());
    struct Case {
        int32_t x, y, w, h;
        int result;
        int32_t cx, cy, cw, ch;
        ptrdiff_t offset;  // of the client address: 4 bytes a pixel, rows of 12
    } cases[] = {
        {0, 0, 3, 3, 0, 0, 0, 3, 3, 0},
        {-1, 2, 3, 3, 1, 0, 2, 2, 2, 4},
        {2, -2, 3, 3, 1, 2, 0, 2, 1, 24},
        {4, 0, 2, 2, 2, 4, 0, 2, 2, 0},
    };
    for (const Case& c : cases) {
        ReadPxOperation job(context_.get(), c.x, c.y, c.w, c.h, kFormatRgba, kTypeUnsignedByte,
                            base, &attachment);
        MemcpyPackCopy copy(context_.get());
        EXPECT_EQ(copy.ClipJobRectangle(&job, 72, 1), c.result) << c.x << " " << c.y;
        EXPECT_EQ(job.x, c.cx);
        EXPECT_EQ(job.y, c.cy);
        EXPECT_EQ(job.width, c.cw);
        EXPECT_EQ(job.height, c.ch);
        if (c.result == 2) continue;
        EXPECT_EQ(copy.width, c.cw);
        EXPECT_EQ(copy.rows, c.ch);
        EXPECT_EQ(copy.destination, client.data() + c.offset);
    }
    // A width multiplier of 3 scales the width and the column offset.
    ReadPxOperation job(context_.get(), -1, 0, 3, 1, kFormatRed, kTypeUnsignedByte, base,
                        &attachment);
    MemcpyPackCopy copy(context_.get());
    EXPECT_EQ(copy.ClipJobRectangle(&job, ClientToken(kFormatRed, kTypeUnsignedByte), 3), 1);
    EXPECT_EQ(copy.width, 6);
    EXPECT_EQ(copy.destination, client.data() + 3);
    p.current = nullptr;
}

}  // namespace
