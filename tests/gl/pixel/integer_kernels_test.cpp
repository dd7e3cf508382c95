#include "gl/pixel/convert/integer_kernels.h"

#include <gtest/gtest.h>

#include "tests/gl/pixel/pixel_test_support.h"

namespace {

template <class D, class S>
D OneInteger(PixelConversionKernel kernel, S v) {
    return ConvertRow<D>(kernel, std::vector<S>{v}, 1, 1, OneToOne())[0];
}

TEST(IntegerKernels, SaturateNeverWrap) {
    EXPECT_EQ((OneInteger<int32_t, uint32_t>(ConvertIntegerUintToInt, 3000000000u)), 2147483647);
    EXPECT_EQ((OneInteger<uint16_t, uint32_t>(ConvertIntegerUintToUshort, 3000000000u)), 65535);
    EXPECT_EQ((OneInteger<int8_t, uint32_t>(ConvertIntegerUintToByte, 3000000000u)), 127);
    EXPECT_EQ((OneInteger<int16_t, int32_t>(ConvertIntegerIntToShort, -40000)), -32768);
    EXPECT_EQ((OneInteger<uint16_t, int32_t>(ConvertIntegerIntToUshort, -40000)), 0);
    EXPECT_EQ((OneInteger<uint16_t, int32_t>(ConvertIntegerIntToUshort, 70000)), 65535);
    EXPECT_EQ((OneInteger<int16_t, uint16_t>(ConvertIntegerUshortToShort, 40000)), 32767);
    EXPECT_EQ((OneInteger<int8_t, uint8_t>(ConvertIntegerUbyteToByte, 200)), 127);
    EXPECT_EQ((OneInteger<uint32_t, int8_t>(ConvertIntegerByteToUint, -1)), 0u);
    // The same-width copies keep unsigned values too.
    EXPECT_EQ((OneInteger<uint8_t, uint8_t>(ConvertIntegerByteToByte, 200)), 200);
    EXPECT_EQ((OneInteger<uint32_t, uint32_t>(ConvertIntegerIntToInt, 4000000000u)), 4000000000u);
}

TEST(IntegerKernels, PresetsAndSlots) {
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertIntegerByteToUbyte, std::vector<int8_t>{-5}, 1, 4,
                                  Record(1, 4, {0}, {}, {0, 1, 2, 3}, {})),
              (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(ConvertRow<int32_t>(ConvertIntegerShortToInt, std::vector<int16_t>{100, -200}, 2, 4,
                                  Record(2, 4, {0, 1}, {}, {0, 1, 2, 3}, {})),
              (std::vector<int32_t>{100, -200, 0, 1}));
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertIntegerByteToByte, std::vector<uint8_t>{12, 34, 56, 78}, 4,
                                  4, Record(4, 4, {2, 1, 0, 3}, {}, {0, 1, 2, 3}, {})),
              (std::vector<uint8_t>{56, 34, 12, 78}));
    // The fourth element of an RGBX destination keeps its value.
    EXPECT_EQ(ConvertRow<int8_t>(ConvertIntegerIntToByte, std::vector<int32_t>{1, 2, 3, 4}, 4, 4,
                                 Record(4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {}), 0, 0,
                                 std::vector<int8_t>{9, 9, 9, 9}),
              (std::vector<int8_t>{1, 2, 3, 9}));
}

TEST(IntegerKernels, PackedFields) {
    const ConversionParams r565 = Record(3, 4, {0, 1, 2}, {31, 63, 31}, {0, 1, 2, 3}, {});
    EXPECT_EQ(ConvertRow<uint8_t>(ConvertIntegerPacked16ToUbyte, std::vector<uint16_t>{0xF81F}, 1,
                                  4, r565),
              (std::vector<uint8_t>{31, 0, 31, 1}));
    const ConversionParams r1010102 = Record(4, 1, {0, 1, 2, 3}, {1023, 1023, 1023, 3}, {0}, {});
    const uint32_t red1023 = 1023u << 22;
    EXPECT_EQ((ConvertRow<int8_t>(ConvertIntegerPacked32ToByte, std::vector<uint32_t>{red1023}, 1,
                                  1, r1010102)[0]),
              127);
    EXPECT_EQ((ConvertRow<uint8_t>(ConvertIntegerPacked32ToUbyte, std::vector<uint32_t>{red1023}, 1,
                                   1, r1010102)[0]),
              255);
    EXPECT_EQ((ConvertRow<int16_t>(ConvertIntegerPacked32ToShort, std::vector<uint32_t>{red1023}, 1,
                                   1, r1010102)[0]),
              1023);
    const ConversionParams to2101010 =
        Record(3, 4, {0, 1, 2}, {7, 7, 3}, {3, 2, 1, 0}, {3, 1023, 1023, 1023});
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertIntegerPacked332ToPacked32, std::vector<uint8_t>{0xFF}, 1,
                                   1, to2101010)[0],
              1u << 30 | 3u << 20 | 7u << 10 | 7u);
    const ConversionParams f4444 =
        Record(4, 4, {0, 1, 2, 3}, {15, 15, 15, 15}, {3, 2, 1, 0}, {3, 1023, 1023, 1023});
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertIntegerPacked16ToPacked32, std::vector<uint16_t>{0xFFFF},
                                   1, 1, f4444)[0],
              3u << 30 | 15u << 20 | 15u << 10 | 15u);
    const ConversionParams keep =
        Record(4, 4, {3, 2, 1, 0}, {3, 1023, 1023, 1023}, {3, 0, 1, 2}, {3, 1023, 1023, 1023});
    const uint32_t in = 3u << 30 | 512u << 20 | 1023u << 10 | 1u;  // R 1, G 1023, B 512, A 3
    EXPECT_EQ(ConvertRow<uint32_t>(ConvertIntegerPacked32ToPacked32, std::vector<uint32_t>{in}, 1,
                                   1, keep)[0],
              3u << 30 | 1u << 20 | 1023u << 10 | 512u);
    EXPECT_EQ(
        ConvertRow<uint16_t>(ConvertIntegerIntToPacked16, std::vector<int32_t>{-3, 12, 40, 7}, 4, 1,
                             Record(4, 4, {0, 1, 2, 3}, {}, {3, 0, 1, 2}, {1, 31, 31, 31}))[0],
        0x819F);
    EXPECT_EQ(
        ConvertRow<uint16_t>(ConvertIntegerUbyteToPacked16, std::vector<uint8_t>{40, 70, 20, 9}, 4,
                             1, Record(4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {31, 63, 31}))[0],
        0xFFF4);
}

}  // namespace

namespace {

TEST(IntegerKernels, TableHoldsSixtySevenKernels) {
    constexpr int kCount = 0
#define INTEGER_KERNEL(name, source, destination) +1
#include "gl/pixel/convert/integer_kernels.def"
#undef INTEGER_KERNEL
        ;
    EXPECT_EQ(kCount, 67);
}

}  // namespace
