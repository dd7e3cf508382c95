// Vertex element format lookup: the table, the packed and BGRA types, and
// the device capabilities that change the fetch format.
#include "gl/core/vertex_format.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

namespace {

constexpr VertexFormatCaps kPlain{0, 0};

TEST(VertexFormat, TableEntriesByPath) {
    const struct {
        uint32_t slot;
        GLenum type;
        int32_t size;
        bool normalized;
        bool pureInteger;
        uint32_t format;
    } cases[] = {
        {17, GL_BYTE, 1, false, false, 0x141},           // colour slots: always normalized
        {3, GL_UNSIGNED_BYTE, 4, true, false, 0xC7},     // conventional slot, normalized
        {16, GL_SHORT, 3, false, true, 0x82},            // generic, pure integer: 4 components
        {20, GL_UNSIGNED_SHORT, 2, false, false, 0xF7},  // generic, scaled
        {2, GL_INT, 4, false, false, 0x07},              // conventional slot, not normalized
        {25, GL_UNSIGNED_INT, 1, false, true, 0xD7},
        {40, GL_FLOAT, 3, false, true, 0x40},  // slots above 29: generic
        {0, GL_DOUBLE, 4, false, false, 0x197},
        {16, 0x8D61, 2, false, false, 0xD0},  // GL_HALF_FLOAT_OES
        {16, GL_FIXED, 3, false, false, 0x50},
        {16, GL_FLOAT, 5, false, false, 0x02},  // no such size
        {16, GL_BOOL, 1, false, false, 0x02},   // no such type
    };
    for (const auto& c : cases) {
        VertexConversionCodes codes{-1, -1};
        EXPECT_EQ(
            LookupVertexFormat(kPlain, c.slot, c.type, c.size, c.normalized, c.pureInteger, &codes),
            c.format)
            << c.slot << " " << std::hex << c.type << " " << c.size;
        EXPECT_EQ(codes.numeric, 0);
        EXPECT_EQ(codes.packing, 0);
    }
}

TEST(VertexFormat, PackedTypesAndCapabilities) {
    const struct {
        VertexFormatCaps caps;
        uint32_t slot;
        GLenum type;
        int32_t size;
        bool normalized;
        bool pureInteger;
        uint32_t format;
        int32_t numeric;
        int32_t packing;
    } cases[] = {
        {kPlain, 17, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false, 0xC2, 0, 0},
        {kPlain, 16, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true, false, 0xC4, 0, 1},
        {kPlain, 17, GL_INT_2_10_10_10_REV, 4, false, false, 0xC5, 0, 5},
        {kPlain, 20, GL_INT_2_10_10_10_REV, 4, false, false, 0xC4, 0, 4},
        {{1, 0}, 16, GL_FIXED, 3, false, false, 0x40, 0, 19},
        {{1, 0}, 3, GL_FIXED, 1, true, false, 0xD8, 0, 17},
        {{0, 1}, 16, GL_INT, 2, false, false, 0x86, 1, 0},
        {{0, 1}, 20, GL_UNSIGNED_INT, 3, false, false, 0x42, 2, 0},
        {{0, 1}, 17, GL_INT, 2, false, false, 0x8C, 0, 0},  // normalized path unchanged
        {{0, 1}, 16, GL_INT, 2, false, true, 0x86, 0, 0},   // already pure integer
    };
    for (const auto& c : cases) {
        VertexConversionCodes codes{};
        EXPECT_EQ(
            LookupVertexFormat(c.caps, c.slot, c.type, c.size, c.normalized, c.pureInteger, &codes),
            c.format)
            << c.slot << " " << std::hex << c.type;
        EXPECT_EQ(codes.numeric, c.numeric) << std::hex << c.type;
        EXPECT_EQ(codes.packing, c.packing) << std::hex << c.type;
    }
}

TEST(VertexFormat, BgraArrays) {
    const struct {
        GLenum type;
        bool normalized;
        uint32_t format;
        int32_t packing;
    } cases[] = {
        {GL_UNSIGNED_BYTE, true, 0xC0, 0},
        {GL_UNSIGNED_INT_2_10_10_10_REV, true, 0xC2, 8},
        {GL_UNSIGNED_INT_2_10_10_10_REV, false, 0xC4, 7},
        {GL_INT_2_10_10_10_REV, true, 0xC5, 11},
        {GL_INT_2_10_10_10_REV, false, 0xC4, 10},
        {GL_FLOAT, true, 0x02, 0},
    };
    for (const auto& c : cases) {
        VertexConversionCodes codes{};
        EXPECT_EQ(LookupBgraVertexFormat(c.type, c.normalized, &codes), c.format) << c.type;
        EXPECT_EQ(codes.packing, c.packing) << c.type;
        EXPECT_EQ(codes.numeric, 0);
    }
}

}  // namespace
