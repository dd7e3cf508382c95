// Splash pictures: 24- and 32-bit bitmaps turned into top-down RGB rows, and
// every picture the splash area cannot take refused without a stray byte.

#include <gtest/gtest.h>

#include "tests/tools/converter/converter_fixture.h"

namespace pelo7::test {
namespace {

using Splash = ConverterFixture;

struct PictureCase {
    const char* name;
    BitmapShape shape;
};

class SplashPicture : public ConverterFixture, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(SplashPicture, IsStoredTopRowFirstAsRgb) {
    const BitmapShape& shape = GetParam().shape;
    write_file("pic.bmp", make_bitmap(shape));
    Bytes block = convert("SplashScreenFile,pic.bmp\n");
    ExpectedBlock want(kSplash150);
    expect_picture(want, shape.width, shape.height);
    EXPECT_TRUE(same_block(block, want.bytes()));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SplashPicture,
    ::testing::Values(PictureCase{"Bits24Width3Padded", {.width = 3, .height = 2}},
                      PictureCase{"Bits24Width4Unpadded", {.width = 4, .height = 3}},
                      PictureCase{"Bits24Width5", {.width = 5, .height = 2}},
                      PictureCase{"Bits32Width3", {.width = 3, .height = 2, .bits = 32}},
                      PictureCase{"PixelsAtHeaderOffset", {.width = 2, .height = 2, .gap = 10}},
                      // 160 x 320 x 3 bytes fill the 150 KiB area exactly.
                      PictureCase{"FillsTheArea", {.width = 160, .height = 320}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Splash, SecondPictureClearsTheAreaFirst) {
    write_file("big.bmp", make_bitmap({.width = 6, .height = 4}));
    write_file("small.bmp", make_bitmap({.width = 2, .height = 1, .bits = 32}));
    Bytes block = convert("SplashScreenFile,big.bmp\nSplashScreenFile, small.bmp ,x\n");
    ExpectedBlock want(kSplash150);
    expect_picture(want, 2, 1);
    EXPECT_TRUE(same_block(block, want.bytes()));
}

TEST_F(Splash, ShortFileLeavesMissingPixelsZero) {
    // 4 x 4 at 24 bits: 12-byte rows; keep the two bottom rows and 4 bytes.
    write_file("short.bmp", make_bitmap({.width = 4, .height = 4, .truncate_to = 54 + 28}));
    Bytes block = convert("SplashScreenFile,short.bmp\n");
    ExpectedBlock want(kSplash150);
    expect_picture(want, 4, 4, 2);
    // Row 1 from the top got its first pixel and one byte of the second.
    want.u8(kSplash + 12, red(0, 1)).u8(kSplash + 13, green(0, 1)).u8(kSplash + 14, blue(0, 1));
    want.u8(kSplash + 17, blue(1, 1));
    EXPECT_TRUE(same_block(block, want.bytes()));
}

struct RefusedCase {
    const char* name;
    BitmapShape shape;
    const char* message;  // exact, or the start of an "ERROR: " line
};

class RefusedPicture : public ConverterFixture,
                       public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPicture, LeavesTheEarlierPicture) {
    const RefusedCase& c = GetParam();
    write_file("good.bmp", make_bitmap({.width = 3, .height = 3}));
    write_file("bad.bmp", make_bitmap(c.shape));
    std::string output;
    Bytes block = convert("SplashScreenFile,good.bmp\nSplashScreenFile,bad.bmp\n", &output);
    ExpectedBlock want(kSplash150);
    expect_picture(want, 3, 3);
    EXPECT_TRUE(same_block(block, want.bytes()));
    const std::string head = "SplashScreenFile,good.bmp\nSplashScreenFile,bad.bmp\n";
    ASSERT_EQ(output.rfind(head, 0), 0u) << output;
    const std::string message = output.substr(head.size());
    if (std::string(c.message).empty()) {
        EXPECT_EQ(message, "");
    } else {
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedPicture,
    ::testing::Values(
        RefusedCase{
            "Bits16", {.width = 2, .height = 2, .bits = 16}, "Invalid bit count of the bitmap\n"},
        RefusedCase{"Compressed", {.width = 2, .height = 2, .compression = 1}, "ERROR: "},
        RefusedCase{"WidthZero", {.width = 0, .height = 2}, "ERROR: "},
        RefusedCase{"WidthNegative", {.width = -3, .height = 2}, "ERROR: "},
        RefusedCase{"HeightZero", {.width = 2, .height = 0}, ""},
        RefusedCase{"TopDown", {.width = 2, .height = -2}, ""},
        RefusedCase{"LargerThanArea", {.width = 161, .height = 320}, "ERROR: "},
        RefusedCase{"HeaderOnly",
                    {.width = 2, .height = 2, .truncate_to = 20},
                    "Invalid bit count of the bitmap\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Splash, HugeDimensionsAreRefusedWithoutOverflow) {
    // 65536 x 65536 x 3 overflows 32 bits, 2^31-1 x 2^31-1 x 3 overflows 64;
    // the header alone is the file.
    for (const uint32_t side : {0x10000u, 0x7fffffffu}) {
        Bytes bmp = make_bitmap({.width = 1, .height = 1});
        for (int i = 0; i < 4; ++i)
            bmp[18 + i] = bmp[22 + i] = static_cast<uint8_t>(side >> (8 * i));
        write_file("huge.bmp", bmp);
        std::string output;
        Bytes block = convert("SplashScreenFile,huge.bmp\n", &output);
        EXPECT_TRUE(same_block(block, ExpectedBlock(kSplash150).bytes())) << side;
        EXPECT_NE(output.find("\nERROR: "), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace pelo7::test
