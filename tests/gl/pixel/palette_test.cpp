// Palettes stored, ranged and read back through the conversion pipeline
// (the byte swap of the store included), and their bad inputs.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl/pixel/color_table_transfer.h"
#include "gl/pixel/format_tokens.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"
#include "tests/gl/state/state_fixture.h"

namespace {

constexpr int32_t kTypeUnsignedInt8888Rev = 19;

class PaletteTest : public StateSettersTest {
  protected:
    void SetUp() override {
        StateSettersTest::SetUp();
        texture_.colorTableFormat = FindSurfaceFormatDescriptor(GL_RGBA8);
        ASSERT_NE(texture_.colorTableFormat, nullptr);
        texture_.colorTableWidth = 4;
    }
    void TearDown() override {
        FreeMemory(texture_.palette);
        StateSettersTest::TearDown();
    }
    std::vector<uint8_t> Palette() const {
        const auto* p = static_cast<const uint8_t*>(texture_.palette);
        return std::vector<uint8_t>(p, p + 4 * texture_.colorTableWidth);
    }
    TextureObject texture_{};
};

TEST_F(PaletteTest, StoredRangedAndReadBack) {
    const uint8_t entries[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    StorePalette(context_.get(), &texture_, 4, kFormatRgba, kTypeUnsignedByte, entries);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(texture_.paletteAllocated, 1);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(entries, entries + 16));
    // Two entries from entry 1, in the RGBA layout of 8_8_8_8_REV words with
    // the store's byte swap: each word's bytes reversed.
    const uint8_t words[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
    context_->pixelStore.unpack.swapBytes = 1;
    StorePaletteRange(context_.get(), &texture_, 1, 2, kFormatRgba, kTypeUnsignedInt8888Rev, words);
    context_->pixelStore.unpack.swapBytes = 0;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{1, 2, 3, 4, 0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2,
                                               0xB1, 13, 14, 15, 16}));
    EXPECT_EQ(context_->pixelStore.current, nullptr);
    // Read back under the pack store with a skip of one pixel.
    PixelContext& p = context_->pixelStore;
    p.pack.skipPixels = 1;
    std::vector<uint8_t> out(20, 0xEE);
    p.current = &p.pack;
    ReadPalette(context_.get(), &texture_, kFormatRgba, kTypeUnsignedByte, out.data());
    p.current = nullptr;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), std::vector<uint8_t>(4, 0xEE));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.end()), Palette());
}

// Different layouts convert through the tables: BGR bytes stored into the
// RGBA 8 palette (alpha 1), read back as luminance floats (R + G + B, all
// sums within [0, 1]).
TEST_F(PaletteTest, ConvertedBetweenLayouts) {
    const uint8_t bgr[12] = {30, 20, 10, 0, 0, 255, 40, 40, 40, 51, 102, 0};
    StorePalette(context_.get(), &texture_, 4, 6 /* GL_BGR */, kTypeUnsignedByte, bgr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{10, 20, 30, 255, 255, 0, 0, 255, 40, 40, 40, 255, 0,
                                               102, 51, 255}));
    std::vector<float> luminance(4);
    PixelContext& p = context_->pixelStore;
    p.current = &p.pack;
    ReadPalette(context_.get(), &texture_, kFormatLuminance, kTypeFloat, luminance.data());
    p.current = nullptr;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> entries = Palette();
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = &entries[4 * i];
        EXPECT_FLOAT_EQ(luminance[i],
                        static_cast<float>(e[0] / 255.0 + e[1] / 255.0 + e[2] / 255.0))
            << i;
    }
}

TEST_F(PaletteTest, BadInput) {
    // Null data: a range is refused, a whole palette is zero-filled.
    StorePaletteRange(context_.get(), &texture_, 0, 1, kFormatRgba, kTypeUnsignedByte, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(texture_.palette, nullptr);
    StorePalette(context_.get(), &texture_, 8, kFormatRgba, kTypeUnsignedByte, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(texture_.colorTableWidth, 8);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(32, 0));
    // A count of 0 converts nothing; a range on a palette without storage
    // gets zeroed storage for the whole palette first.
    const uint8_t one[4] = {9, 9, 9, 9};
    StorePaletteRange(context_.get(), &texture_, 0, 0, kFormatRgba, kTypeUnsignedByte, one);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(32, 0));
    FreeMemory(texture_.palette);
    texture_.palette = nullptr;
    texture_.paletteAllocated = 0;
    StorePaletteRange(context_.get(), &texture_, 7, 1, kFormatRgba, kTypeUnsignedByte, one);
    std::vector<uint8_t> expected(32, 0);
    for (int i = 28; i < 32; ++i) expected[i] = 9;
    EXPECT_EQ(Palette(), expected);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
