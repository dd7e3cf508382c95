// Rectangle clipping, checked surface sizes and CPU clears of the drawable
// services.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dri/drawable.h"

namespace {

TEST(DrawableHelpersTest, ClipRectToSurface) {
    struct Case {
        int32_t in[4];
        int32_t out[4];
        int result;
    };
    const Case cases[] = {
        {{-5, -5, 10, 10}, {0, 0, 8, 8}, 1},
        {{9, 0, 12, 4}, {9, 0, 8, 4}, 2},
        {{1, 2, 5, 6}, {1, 2, 5, 6}, 0},
        {{3, 3, 3, 5}, {3, 3, 3, 5}, 2},
    };
    for (const Case& c : cases) {
        int32_t out[4] = {};
        EXPECT_EQ(ClipRectToSurface(8, 8, c.in, out), c.result);
        if (c.result != 2) {
            EXPECT_EQ(std::memcmp(out, c.out, sizeof(out)), 0);
        }
    }
}

TEST(DrawableHelpersTest, SurfaceSizesAreCheckedIn64Bits) {
    uint64_t bytes = 0;
    EXPECT_TRUE(CheckedSurfaceBytes(65536, 65536, &bytes));
    EXPECT_EQ(bytes, uint64_t{1} << 32);  // would wrap in 32 bits
    EXPECT_FALSE(CheckedSurfaceBytes(INT64_MAX, 3, &bytes));
    EXPECT_FALSE(CheckedSurfaceBytes(-4, 3, &bytes));
}

TEST(DrawableHelpersTest, UnalignedClearsWriteEveryPixel) {
    struct Case {
        uint32_t bytesPerPixel;
        uint64_t value;
        uint32_t x, width;
    };
    const Case cases[] = {{1, 0xAB, 1, 7},
                          {2, 0xBEEF, 1, 5},
                          {4, 0x11223344, 2, 3},
                          {8, 0x0102030405060708ull, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesPerPixel);
        constexpr uint64_t kPitch = 37;  // odd: no row start is 4-byte aligned
        std::vector<uint8_t> surface(kPitch * 4, 0);
        ASSERT_TRUE(
            FillSurfaceRect(surface.data(), kPitch, c.bytesPerPixel, c.value, c.x, 1, c.width, 2));
        for (uint64_t row = 0; row < 4; ++row) {
            for (uint64_t col = 0; col * c.bytesPerPixel + c.bytesPerPixel <= kPitch; ++col) {
                uint64_t pixel = 0;
                std::memcpy(&pixel, &surface[row * kPitch + col * c.bytesPerPixel],
                            c.bytesPerPixel);
                const bool inside = row >= 1 && row < 3 && col >= c.x && col < c.x + c.width;
                EXPECT_EQ(pixel, inside ? c.value : 0) << row << "," << col;
            }
        }
    }
    uint8_t byte = 0;
    EXPECT_FALSE(FillSurfaceRect(&byte, 3, 3, 0, 0, 0, 1, 1));
}

}  // namespace
