// Client-image descriptions and the bit-pattern reader.
#include "gl/pixel/client_pixel_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/pixel_state.h"

namespace {

TEST(ClientPixelImage, StridesSkipsAndInversion) {
    const auto context = std::make_unique<GLContext>();
    uint8_t memory[4096] = {};
    const struct {
        int32_t width, rowLength, alignment, skipPixels, skipRows, skipImages, imageHeight;
        int32_t type, format;
        bool invert;
        int32_t stride;
        int64_t offset;
    } cases[] = {
        // RGBA8: 4 bytes a pixel.
        {5, 0, 4, 0, 0, 0, 0, 1, 7, false, 20, 0},
        {5, 0, 8, 0, 0, 0, 0, 1, 7, false, 24, 0},
        {5, 7, 4, 2, 3, 0, 0, 1, 7, false, 28, 8 + 3 * 28},
        // Images: (image height or height) x skip images rows.
        {2, 0, 4, 0, 1, 2, 0, 1, 7, false, 8, 8 * (3 * 2 + 1)},
        {2, 0, 4, 0, 1, 2, 5, 1, 7, false, 8, 8 * (5 * 2 + 1)},
        // RGB8: 3 bytes a pixel, rows padded to the alignment.
        {3, 0, 4, 1, 0, 0, 0, 1, 5, false, 12, 3},
        {3, 0, 1, 1, 0, 0, 0, 1, 5, false, 9, 3},
        // Bitmaps: eight pixels a byte; skip pixels truncate to bytes.
        {10, 0, 4, 3, 0, 0, 0, 8, 0, false, 4, 0},
        {10, 0, 1, 9, 0, 0, 0, 8, 0, false, 2, 1},
        // Inversion negates the stride, the start uses the positive one.
        {5, 0, 4, 0, 2, 0, 0, 1, 7, true, -20, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " type " << c.type);
        PixelStoreState store = DefaultPixelStoreState();
        store.rowLength = c.rowLength;
        store.alignment = c.alignment;
        store.skipPixels = c.skipPixels;
        store.skipRows = c.skipRows;
        store.skipImages = c.skipImages;
        store.imageHeight = c.imageHeight;
        store.invertRows = c.invert ? 1 : 0;
        PixelImageDescriptor image{};
        ASSERT_TRUE(DescribeClientPixelImage(context.get(), &image, c.width, 3,
                                             static_cast<uint32_t>(c.type),
                                             static_cast<uint32_t>(c.format), &store, memory));
        EXPECT_EQ(image.formatToken, ClientToken(c.format, c.type));
        EXPECT_EQ(image.rowStride, c.stride);
        EXPECT_EQ(static_cast<uint8_t*>(image.pixels) - memory, c.offset);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(image.pixelStep, TokenLayoutTable[image.formatToken].bytesPerPixel);
        EXPECT_EQ(image.srgbEncode, 0);
    }
}

TEST(ClientPixelImage, StipplePatternOrientationAndBits) {
    auto context = std::make_unique<GLContext>();
    context->pixelStore.unpack = DefaultPixelStoreState();
    uint8_t rows[32 * 4];
    for (int i = 0; i < 32 * 4; ++i) rows[i] = static_cast<uint8_t>(i * 7 + 1);
    uint32_t pattern[32] = {};
    // No draw framebuffer object bound: the window-system one, rows top-down.
    EXPECT_EQ(ReadStipplePattern(context.get(), 32, 32, rows, pattern), 4);
    EXPECT_EQ(pattern[31], 0x01080F16u);
    EXPECT_EQ(pattern[0], uint32_t{rows[124]} << 24 | uint32_t{rows[125]} << 16 |
                              uint32_t{rows[126]} << 8 | rows[127]);
    Framebuffer application{};
    application.name = 3;
    context->drawFramebuffer = &application;
    EXPECT_EQ(ReadStipplePattern(context.get(), 32, 32, rows, pattern), 4);
    EXPECT_EQ(pattern[0], 0x01080F16u);
    // A 24-bit row: three bytes shifted up by 8, low byte 0.
    uint8_t narrow[4 * 2] = {0xAB, 0xCD, 0xEF, 0x55, 0x12, 0x34, 0x56, 0x77};
    EXPECT_EQ(ReadStipplePattern(context.get(), 24, 2, narrow, pattern), 4);
    EXPECT_EQ(pattern[0], 0xABCDEF00u);
    EXPECT_EQ(pattern[1], 0x12345600u);
    // Skip pixels move to the bit; GL_UNPACK_LSB_FIRST reverses each byte.
    context->pixelStore.unpack.skipPixels = 4;
    EXPECT_EQ(ReadStipplePattern(context.get(), 24, 1, narrow, pattern), 4);
    EXPECT_EQ(pattern[0], 0xBCDEF500u);
    context->pixelStore.unpack.skipPixels = 0;
    context->pixelStore.unpack.lsbFirst = 1;
    EXPECT_EQ(ReadStipplePattern(context.get(), 24, 1, narrow, pattern), 4);
    EXPECT_EQ(pattern[0], 0xD5B3F700u);
}

}  // namespace
