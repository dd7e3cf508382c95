#include "gl/pixel/format_tokens.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <utility>

#include "gl/pixel/convert/pipeline_builders.h"

namespace {

TEST(FormatTokens, ClientTableNamesEveryClientTokenOnce) {
    std::vector<int> seen(301, 0);
    int present = 0;
    for (uint32_t token : ClientTokenTable) {
        if (token == kNoToken) continue;
        ASSERT_LT(token, 301u);
        ++seen[token];
        ++present;
    }
    EXPECT_EQ(present, 301);
    for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(FormatTokens, ClientTokensOfKnownLayouts) {
    EXPECT_EQ(ClientToken(kFormatRgba, kTypeFloat), 78u);
    EXPECT_EQ(ClientToken(kFormatColorIndex, kTypeUnsignedInt), 5u);
    EXPECT_EQ(ClientToken(kFormatRgb, 19), 53u);  // GL_UNSIGNED_INT_8_8_8_8_REV
    EXPECT_EQ(ClientToken(kFormatDepthStencil, kTypeUnsignedInt24_8), 299u);
    EXPECT_EQ(ClientToken(kFormatDepthStencil, kTypeFloat32UnsignedInt24_8Rev), 300u);
    EXPECT_EQ(ClientToken(kFormatDepthComponent, kTypeDriverDepth), 298u);
    EXPECT_EQ(ClientToken(kFormatRed, kTypeBitmap), kNoToken);
}

TEST(FormatTokens, LayoutsOfClientAndInternalTokens) {
    struct Case {
        uint32_t token;
        TokenLayout layout;
    } cases[] = {
        {78, {7, 7, 16}},   {53, {5, 19, 4}},   {8, {0, 8, 1}},     {289, {25, 8, 1}},
        {299, {27, 23, 4}}, {300, {27, 24, 8}}, {262, {22, 5, 4}},  {272, {23, 7, 8}},
        {301, {1, 1, 1}},   {304, {24, 1, 2}},  {314, {5, 19, 4}},  {315, {6, 19, 4}},
        {317, {7, 19, 4}},  {324, {0, 1, 1}},   {325, {0, 5, 4}},   {329, {6, 19, 4}},
        {346, {5, 21, 4}},  {375, {12, 0, 4}},  {383, {11, 22, 4}}, {391, {20, 0, 1}},
        {392, {5, 26, 8}},  {422, {7, 26, 16}}, {424, {26, 25, 4}}, {427, {26, 7, 8}},
        {428, {25, 1, 1}},
    };
    for (const Case& c : cases) {
        const TokenLayout& l = TokenLayoutTable[c.token];
        EXPECT_EQ(l.formatClass, c.layout.formatClass) << c.token;
        EXPECT_EQ(l.typeIndex, c.layout.typeIndex) << c.token;
        EXPECT_EQ(l.bytesPerPixel, c.layout.bytesPerPixel) << c.token;
    }
}

// Layouts of the same bytes: the 8_8_8_8_REV words are the byte layouts,
// the signed-normalised byte and short layouts the signed ones, internal
// formats their client layout; compressed tokens have none.
TEST(FormatTokens, EquivalentClientLayouts) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {72, 72},  {85, 72},        {101, 88},       {203, 71},       {205, 73},
        {219, 41}, {233, 119},      {241, 9},        {323, 78},       {338, 78},
        {325, 5},  {324, 1},        {317, 72},       {318, 88},       {330, 72},
        {347, 10}, {392, kNoToken}, {422, kNoToken}, {429, kNoToken}, {kNoToken, kNoToken},
    };
    for (const auto& [token, layout] : cases)
        EXPECT_EQ(EquivalentClientLayout(token), layout) << token;
}

// A storage token's native layout is its own class and type as GL names
// them: the RGBX and BGRX words are RGB and BGR with 8_8_8_8_REV, the
// 3-byte layout RGB bytes; client tokens and compressed layouts have none.
TEST(FormatTokens, NativeLayoutsOfStorageTokens) {
    const struct {
        uint32_t token;
        uint32_t format, type, client;
    } cases[] = {
        {314, GL_RGB, GL_UNSIGNED_INT_8_8_8_8_REV, 53},
        {315, GL_BGR, GL_UNSIGNED_INT_8_8_8_8_REV, ClientToken(6, 19)},
        {316, GL_RGB, GL_UNSIGNED_BYTE, ClientToken(kFormatRgb, kTypeUnsignedByte)},
        {317, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, ClientToken(kFormatRgba, 19)},
        {309, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, ClientToken(kFormatRgb, 10)},
        {338, GL_RGBA, GL_FLOAT, kTokenClientRgbaFloat},
    };
    for (const auto& c : cases) {
        NativeLayout native{};
        ASSERT_TRUE(TokenNativeLayout(c.token, &native)) << c.token;
        EXPECT_EQ(native.format, c.format) << c.token;
        EXPECT_EQ(native.type, c.type) << c.token;
        EXPECT_EQ(native.clientToken, c.client) << c.token;
        EXPECT_NE(native.clientToken, kNoToken) << c.token;
    }
    NativeLayout native{};
    EXPECT_FALSE(TokenNativeLayout(42, &native));   // a client layout
    EXPECT_FALSE(TokenNativeLayout(393, &native));  // compressed blocks
    EXPECT_FALSE(TokenNativeLayout(kFormatTokenCount, &native));
}

}  // namespace
