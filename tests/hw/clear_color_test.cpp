// Colour clears: the packing of clear colours into surface formats, the
// half conversion, and the rectangle pass the clear kernels draw with.
#include "hw/clear_color.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gl/core/framebuffer_attachment.h"
#include "tests/hw/hw_fixture.h"

namespace {

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(ClearColorPacking, FormatsPackAsTheirPixels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t format;
        float r, g, b, a;
        uint32_t packed;
    } cases[] = {
        {199, 1.0f, 0.5f, 0.0f, 1.0f, 0xFF0080FF},  // 0.5 x 255 + 0.5 = 128
        {192, 1.0f, 0.5f, 0.0f, 1.0f, 0xFFFF8000},
        {256, 1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFF},
        {256, 1.0f, 0.0f, 0.0f, 0.3f, 0xF800F800},
        {200, 0.5f, 0.5f, 0.5f, 0.5f, 0x80BCBCBC},  // sRGB 188, alpha kept at 128
        {270, 1.0f, 0.0f, 0.0f, 0.0f, 0x3C003C00},
        {270, nan, 0.0f, 0.0f, 0.0f, 0xFE00FE00},
        {270, 70000.0f, 0.0f, 0.0f, 0.0f, 0x7BFF7BFF},
        {262, 1.0f, 0.0f, 0.0f, 0.0f, 0x00FF00FF},
        {263, -1.0f, 1.0f, 0.0f, 0.0f, 0x7F817F81},
        {266, 1.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF},
        {326, 1.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF},
        {324, 0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF},
        {199, nan, 2.0f, -1.0f, 0.0f, 0x0000FF00},
        {1, 1.0f, 1.0f, 1.0f, 1.0f, 0},  // not a packable format
    };
    for (const Case& c : cases) {
        const uint32_t color[4] = {Bits(c.r), Bits(c.g), Bits(c.b), Bits(c.a)};
        EXPECT_EQ(PackWideClearColor(c.format, color), c.packed) << c.format << " " << c.r;
    }
    // Integer formats take the low bits of the integer words.
    const uint32_t integers[4] = {0x1234, 0x56, 0, 0};
    EXPECT_EQ(PackWideClearColor(264, integers), 0x56345634u);
    EXPECT_EQ(PackWideClearColor(268, integers), 0x12341234u);
    EXPECT_TRUE(IsWideClearFormat(265));
    EXPECT_FALSE(IsWideClearFormat(271));
}

TEST(ClearColorPacking, HalfConversionTruncates) {
    struct Case {
        float value;
        uint16_t half;
    } cases[] = {
        {0.0f, 0x0000},         {-0.0f, 0x8000},          {1.0f, 0x3C00},
        {-2.0f, 0xC000},        {65504.0f, 0x7BFF},       {1e10f, 0x7BFF},
        {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.0f, -15), 0x0200}, {1.0009765f, 0x3C00},  // truncated, not rounded
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
}

using ClearColorPassTest = HwTest;

TEST_F(ClearColorPassTest, ARectangleClearWritesItsPassAndOnePrimitivePerBuffer) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    FramebufferAttachment attachments[2]{};
    ClearColorList list{};
    list.entries[0] = {&attachments[0], 0};
    list.entries[1] = {&attachments[1], 1};
    list.count = 2;
    const uint32_t color[4] = {Bits(0.25f), Bits(0.5f), 0, Bits(1.0f)};
    Mark();
    ClearColorRects(context_, list, 4, 6, 10, 20, color, false);
    const DecodedBatch batch = Written();
    ASSERT_EQ(batch.error, "");
    EXPECT_EQ(batch.Count("primitive"), 2u);
    EXPECT_EQ(batch.Count("blend-state-pointer"), 2u);
    EXPECT_EQ(batch.Count("drawing-rectangle"), 1u);
    const BatchCommand* rectangle = batch.Find("drawing-rectangle");
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ((*rectangle)[1], 4u | (6u << 16));
    EXPECT_EQ((*rectangle)[2], 13u | (25u << 16));
    const BatchCommand* elements = batch.Find("vertex-elements");
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ((*elements)[0], 0x78090005u);
    EXPECT_EQ((*elements)[5], 0x02000010u);
    // The vertices: (x + w, y + h), (x, y + h), (x, y), each with the colour.
    const BatchBuffer* b = Batch();
    float v[24];
    std::memcpy(v, b->internalVertexMapping + b->internalVertexUsed - 96, sizeof(v));
    EXPECT_EQ(v[0], 14.0f);
    EXPECT_EQ(v[1], 26.0f);
    EXPECT_EQ(v[8], 4.0f);
    EXPECT_EQ(v[17], 6.0f);
    EXPECT_EQ(v[20], 0.25f);
    EXPECT_EQ(v[23], 1.0f);
    // Every group is dirty for the next draw.
    EXPECT_EQ(Hw()->stageGroupMask, 0x00000FFFu);
    EXPECT_EQ(Hw()->stateEmittedSinceDraw, 1);
}

}  // namespace
