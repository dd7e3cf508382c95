// The descriptor overrides of devices that fetch the 5-5-5-1 RGBA layout and
// the 8- and 16-bit RGB integer layouts in the surface's own format. They
// apply for the rest of the process, so this executable holds only them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gl/pixel/convert/conversion_tables.h"

namespace {

// Rows 4-9 differ from the rows they replace in exactly these fields:
// kernel class 0 (from 2), unpack body 0, one element a pixel, and for
// tokens 144 and 146 no pack body.
TEST(DescriptorOverrides, RowsReplaceSixTokensOnlyWhenTheFlagIsSet) {
    const struct {
        uint32_t token;
        bool packDropped;
    } rows[] = {{80, false}, {313, false}, {144, true}, {378, false}, {146, true}, {368, false}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].token);
        FormatTokenDescriptor want = FormatTokenDescriptors[rows[i].token];
        EXPECT_EQ(want.read.kernelClass, 2u);
        want.read.kernelClass = 0;
        want.read.widthMultiplier = 1;
        want.unpackBody = 0;
        if (rows[i].packDropped) want.packBody = 255;
        EXPECT_EQ(std::memcmp(&DescriptorOverrideTable[kFirstOverrideRow + i], &want, sizeof(want)),
                  0);
    }
    uint8_t flags[112] = {};
    flags[4] = 0x7F;  // every bit but the one tested
    flags[5] = 0x80;
    ApplyFormatDescriptorOverrides(flags);
    for (uint32_t token = 0; token < static_cast<uint32_t>(kFormatTokenCount); ++token)
        ASSERT_EQ(DescribeFormatToken(token), &FormatTokenDescriptors[token]) << token;
    flags[4] = 0x80;
    for (int twice = 0; twice < 2; ++twice) {
        ApplyFormatDescriptorOverrides(flags);
        for (uint32_t token = 0; token < static_cast<uint32_t>(kFormatTokenCount); ++token) {
            const FormatTokenDescriptor* expected = &FormatTokenDescriptors[token];
            for (int i = 0; i < 6; ++i)
                if (rows[i].token == token)
                    expected = &DescriptorOverrideTable[kFirstOverrideRow + i];
            ASSERT_EQ(DescribeFormatToken(token), expected) << token;
        }
    }
    EXPECT_EQ(DescribeFormatToken(static_cast<uint32_t>(kFormatTokenCount)), nullptr);
}

}  // namespace
