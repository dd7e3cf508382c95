// Golden tests: configuration texts and splash pictures converted into a
// fixture image, compared byte for byte with the block they must give.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/tools/converter/converter_fixture.h"

namespace pelo7::test {
namespace {

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(PELO7_CONVERTER_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The echo of a text: every line that is not empty after trimming blanks.
std::string echo_of(const std::string& text) {
    std::string out, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        std::size_t b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t");
        if (b != std::string::npos) out += line.substr(b, e - b + 1) + "\n";
    }
    return out;
}

using Golden = ConverterFixture;

TEST_F(Golden, FullTextSetsEverySectionAndKey) {
    write_file("splash.bmp", make_bitmap({.width = 5, .height = 3}));
    const std::string text = read_fixture("full.txt");
    std::string output;
    Bytes block = convert(text, &output);

    ExpectedBlock want(kSplash150);
    want.section("MX40", 4).text(66, "Lab Panel A");
    const std::uint32_t general[] = {800, 600, 60, 3, 2, 1, 0, 0x08000000, 33};
    for (std::size_t i = 0; i < 9; ++i) want.u32(kGeneral + 4 * i, general[i]);
    want.u8(kGeneral + 36, 3).u8(kGeneral + 37, 1);  // PortOrder "31"
    want.u16(kGeneral + 38, 0).u16(kGeneral + 40, 1).u16(kGeneral + 42, 1);
    const std::uint32_t splash[] = {0xFF8000, 120, 120, 100, 166};
    for (std::size_t i = 0; i < 5; ++i) want.u32(kGeneral + 44 + 4 * i, splash[i]);
    const std::uint32_t port[] = {1, 2, 0, 1, 0, 1, 3, 1};
    for (std::size_t i = 0; i < 8; ++i) want.u32(kPort + 4 * i, port[i]);
    want.text(kPort + 32, "DVO-B");
    const std::uint32_t panel[] = {1024, 768, 2, 10, 20, 30, 40, 50};
    for (std::size_t i = 0; i < 8; ++i) want.u32(kPanel + 4 * i, panel[i]);
    const std::uint32_t serial[] = {100, 2, 0xA0, 50, 3, 0xA2};
    for (std::size_t i = 0; i < 6; ++i) want.u32(kSerial + 4 * i, serial[i]);
    // 1024 x 768: h = 1023, v = 767, blank/sync keys added on.
    want.u16(kDtd + 0, 1024).u16(kDtd + 2, 768).u32(kDtd + 8, 65000);
    const std::uint16_t derived[] = {1343, 1023, 1343, 1047, 1183, 805, 767, 805, 770, 776};
    for (std::size_t i = 0; i < 10; ++i) want.u16(kDtd + 12 + 2 * i, derived[i]);
    want.u32(kDtd + 36, 0x1E).u16(kDtd + 48, 0x8005);
    want.u32(kAttrs, 18).u32(kAttrs + 4, 1).u32(kAttrs + 8, 0x20).u32(kAttrs + 12, 7);
    want.u32(kAttrCount, 2);
    expect_picture(want, 5, 3);

    EXPECT_TRUE(same_block(block, want.bytes()));
    EXPECT_EQ(output, echo_of(text));
}

struct TextCase {
    const char* name;
    std::string text;
    void (*expect)(ExpectedBlock&);
    std::string output;  // messages after each echoed line, empty for the plain echo
};

class GoldenText : public ConverterFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(GoldenText, GivesBlock) {
    const TextCase& c = GetParam();
    ExpectedBlock want(kSplash150);
    c.expect(want);
    std::string output;
    Bytes block = convert(c.text, &output);
    EXPECT_TRUE(same_block(block, want.bytes()));
    EXPECT_EQ(output, c.output.empty() ? echo_of(c.text) : c.output);
}

const std::string kLong255 = "ALL\\1\\Name,N" + std::string(255 - 12, 'x');

INSTANTIATE_TEST_SUITE_P(
    Texts, GoldenText,
    ::testing::Values(
        TextCase{"Empty", "", [](ExpectedBlock&) {}, ""},
        TextCase{"PortOrderOnly", "Config\\1\\General\\PortOrder,21\n",
                 [](ExpectedBlock& b) {
                     b.section("Config", 1).u8(kGeneral + 36, 2).u8(kGeneral + 37, 1);
                 },
                 ""},
        TextCase{"HexValueAndSectionAll", "ALL\\7\\General\\SplashScreenX,0x78",
                 [](ExpectedBlock& b) { b.section("ALL", 7).u32(kGeneral + 48, 120); }, ""},
        TextCase{"NumberForms",
                 "All\\1\\General\\CloneWidth,010\nAll\\1\\General\\CloneHeight,0x10\n"
                 "All\\1\\General\\CloneRefresh,10\nAll\\1\\General\\Quickboot,-1\n"
                 "All\\1\\General\\CloneFlags,4294967296\nAll\\1\\General\\dc,12abc\n"
                 "All\\1\\General\\DisplayConfig,abc\nAll\\1\\General\\DisplayDetect,-2\n",
                 [](ExpectedBlock& b) {
                     b.section("All", 1).u32(kGeneral + 0, 8).u32(kGeneral + 4, 16);
                     b.u32(kGeneral + 8, 10).u16(kGeneral + 42, 0xFFFF);
                     b.u32(kGeneral + 12, 0xFFFFFFFF).u32(kGeneral + 32, 12);
                     b.u32(kGeneral + 16, 0).u32(kGeneral + 20, 0xFFFFFFFE);
                 },
                 ""},
        TextCase{"LastIdWinsFirstWordStays",
                 "config\\9\\Name,First\nALL\\0x0A\\Name,Second,Third\n",
                 [](ExpectedBlock& b) { b.section("config", 10).text(66, "Second"); }, ""},
        TextCase{"CrLfLinesAndCaseOfKeys",
                 "ALL\\2\\GENERAL\\splashscreenw,64\r\nALL\\2\\General\\SplashScreenH,32\r\n",
                 [](ExpectedBlock& b) {
                     b.section("ALL", 2).u32(kGeneral + 56, 64).u32(kGeneral + 60, 32);
                 },
                 "ALL\\2\\GENERAL\\splashscreenw,64\nALL\\2\\General\\SplashScreenH,32\n"},
        TextCase{"TextFieldsCutAndKept",
                 "ALL\\1\\General\\PortOrder,2\nALL\\1\\Port\\2\\General\\Name,LongName\n"
                 "ALL\\1\\Port\\2\\General\\Name,ab\nALL\\1\\Name," +
                     std::string(60, 'n') + "\n",
                 [](ExpectedBlock& b) {
                     b.section("ALL", 1).u8(kGeneral + 36, 2);
                     b.text(kPort + 32, "abngName").text(66, std::string(49, 'n'));
                 },
                 ""},
        TextCase{"Line255IsUsed", kLong255 + "\nALL\\1\\General\\SplashScreenX,5\n",
                 [](ExpectedBlock& b) {
                     b.section("ALL", 1).text(66, "N" + std::string(48, 'x')).u32(kGeneral + 48, 5);
                 },
                 ""},
        TextCase{"Line255WithCrLfIsUsed", kLong255 + "\r\nALL\\1\\General\\SplashScreenX,5\r\n",
                 [](ExpectedBlock& b) {
                     b.section("ALL", 1).text(66, "N" + std::string(48, 'x')).u32(kGeneral + 48, 5);
                 },
                 kLong255 + "\nALL\\1\\General\\SplashScreenX,5\n"},
        TextCase{"Line256EndsReading",
                 "ALL\\1\\General\\SplashScreenY,3\n" + kLong255 +
                     "x\nALL\\1\\General\\SplashScreenX,5\n",
                 [](ExpectedBlock& b) { b.section("ALL", 1).u32(kGeneral + 52, 3); },
                 "ALL\\1\\General\\SplashScreenY,3\n"},
        TextCase{
            "DerivedTimingAndDelta",
            "ALL\\1\\General\\PortOrder,2\nALL\\1\\Port\\2\\Dtd\\1\\HorzActive,1\n"
            "ALL\\1\\Port\\2\\Dtd\\1\\HorzBlank,0xFFFF\nALL\\1\\Port\\2\\Dtd\\1\\Delta,0x8001\n",
            [](ExpectedBlock& b) {
                b.section("ALL", 1).u8(kGeneral + 36, 2).u16(kDtd, 1);
                // h = 0; blank end 0xFFFF, total equal; sync start 0, sync end 0.
                b.u16(kDtd + 12, 0xFFFF).u16(kDtd + 14, 0).u16(kDtd + 16, 0xFFFF);
                b.u16(kDtd + 18, 0).u16(kDtd + 20, 0).u16(kDtd + 48, 0x8001);
            },
            ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that fail lose only their own effect: status 0, block written.
TEST_F(Golden, LinesWithErrorsStillWriteTheBlock) {
    write_file("depth8.bmp", make_bitmap({.width = 2, .height = 2, .bits = 8}));
    std::string text =
        "ALL\\1\\Port\\2\\General\\Edid,5\n"  // before PortOrder
        "ALL\\1\\General\\PortOrder,23\n"
        "ALL\\1\\Port\\3\\General\\Edid,6\n"  // the second port has no record
        "ALL\\1\\Port\\0\\General\\Edid,6\n"
        "ALL\\1\\Port\\2\\Dtd\\2\\HorzActive,640\n"
        "ALL\\1\\Port\\2\\Dtd\\1\\HorzActive,800\n"
        "ALL\\1\\Port\\2\\Attr\\0,5\n"
        "ALL\\1\\Port\\2\\Attr\\7\n"
        "ALL\\1\\Port\\2\\Attr\\7, \n"
        "ALL\\1\\General\\SplashScreenX ,9\n"  // a space before the comma
        "ALL\\1\\General\\NoSuchKey,9\n"
        "ALL\\1\\Port\\2\\General\\CenterOff,4\n"
        "SplashScreenFile,missing.bmp\n"
        "SplashScreenFile,depth8.bmp\n"
        "unknown words are ignored\n";
    auto attr_line = [](int i) {
        return "ALL\\1\\Port\\2\\Attr\\" + std::to_string(i) + "," + std::to_string(100 * i);
    };
    for (int i = 1; i <= 11; ++i) text += attr_line(i) + "\n";
    std::string output;
    Bytes block = convert(text, &output);

    ExpectedBlock want(kSplash150);
    want.section("ALL", 1).u8(kGeneral + 36, 2).u8(kGeneral + 37, 3).u32(kPort + 12, 4);
    want.u16(kDtd, 800).u16(kDtd + 14, 799).u16(kDtd + 16, 799).u16(kDtd + 18, 799);
    want.u16(kDtd + 20, 799).u16(kDtd + 12, 799);
    for (std::uint32_t i = 0; i < 10; ++i) {
        want.u32(kAttrs + 8 * i, i + 1).u32(kAttrs + 8 * i + 4, 100 * (i + 1));
    }
    want.u32(kAttrCount, 10);
    EXPECT_TRUE(same_block(block, want.bytes()));

    std::string expected = lines({
        "ALL\\1\\Port\\2\\General\\Edid,5",
        "Warning: ignored port id:",
        "ALL\\1\\General\\PortOrder,23",
        "ALL\\1\\Port\\3\\General\\Edid,6",
        "Warning: ignored port id:",
        "ALL\\1\\Port\\0\\General\\Edid,6",
        "Warning: ignored port id:",
        "ALL\\1\\Port\\2\\Dtd\\2\\HorzActive,640",
        "ERROR: Invalid DTD id",
        "ALL\\1\\Port\\2\\Dtd\\1\\HorzActive,800",
        "ALL\\1\\Port\\2\\Attr\\0,5",
        "ERROR: Invalid Attrib Id specified",
        "ALL\\1\\Port\\2\\Attr\\7",
        "ERROR: Invalid Attrib Id specified",
        "ALL\\1\\Port\\2\\Attr\\7,",
        "ERROR: Invalid Attrib Id specified",
        "ALL\\1\\General\\SplashScreenX ,9",
        "ALL\\1\\General\\NoSuchKey,9",
        "ALL\\1\\Port\\2\\General\\CenterOff,4",
        "SplashScreenFile,missing.bmp",
        "ERROR: Couldn't open missing.bmp",
        "SplashScreenFile,depth8.bmp",
        "Invalid bit count of the bitmap",
        "unknown words are ignored",
    });
    for (int i = 1; i <= 10; ++i) expected += attr_line(i) + "\n";
    // The eleventh pair does not fit: an error line, and nothing stored.
    expected += attr_line(11) + "\n";
    ASSERT_EQ(output.substr(0, expected.size()), expected);
    const std::string rest = output.substr(expected.size());
    EXPECT_EQ(rest.rfind("ERROR: ", 0), 0u) << rest;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
}

}  // namespace
}  // namespace pelo7::test
