// The opcode property table and queries over every opcode.
#include "compiler/il/il_opcode.h"

#include <gtest/gtest.h>

namespace {

TEST(ILOpcodeTable, WholeTableCounts) {
    uint32_t levels[5] = {};
    uint32_t flags[4] = {};
    uint32_t sources[7] = {};
    uint32_t destinations[5] = {};
    uint32_t compareKind = 0, tokenBits12 = 0, target = 0, argument = 0, scope = 0, flow = 0,
             resource = 0;
    for (uint32_t op = 0; op < kILOpcodeCount; ++op) {
        const ILOpcodeInfo* info = GetILOpcodeInfo(op);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->opcode, static_cast<int32_t>(op));
        ASSERT_GE(info->minimumLevel, 0);
        ASSERT_LE(info->minimumLevel, 4);
        ++levels[info->minimumLevel];
        flags[0] += info->predicable;
        flags[1] += info->extraWord;
        flags[2] += info->compareKind;
        flags[3] += info->conditionSelector;
        ASSERT_LE(ILOpcodeSourceCount(op), 6u);
        ++sources[ILOpcodeSourceCount(op)];
        ASSERT_LE(ILOpcodeDestinationCount(op), 4u);
        ++destinations[ILOpcodeDestinationCount(op)];
        compareKind += ILOpcodeUsesCompareKind(op);
        tokenBits12 += ILOpcodeUsesTokenBits12(op);
        target += ILOpcodeHasTargetNumber(op);
        argument += ILOpcodeHasOpcodeArgument(op);
        scope += ILOpcodeHasScopeAttribute(op);
        flow += ILOpcodeIsControlFlow(op);
        resource += ILOpcodeHasResourceOperand(op);
    }
    const uint32_t expectedLevels[5] = {40, 105, 141, 101, 80};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(levels[i], expectedLevels[i]) << "level " << i;
    EXPECT_EQ(flags[0], 198u);
    EXPECT_EQ(flags[1], 44u);
    EXPECT_EQ(flags[2], 24u);
    EXPECT_EQ(flags[3], 11u);
    const uint32_t expectedSources[7] = {38, 192, 139, 59, 24, 13, 2};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sources[i], expectedSources[i]) << "sources " << i;
    EXPECT_EQ(destinations[0], 54u);
    EXPECT_EQ(destinations[1], 374u);
    EXPECT_EQ(destinations[2], 38u);
    EXPECT_EQ(destinations[3], 0u);
    EXPECT_EQ(destinations[4], 1u);
    EXPECT_EQ(compareKind, 19u);
    EXPECT_EQ(tokenBits12, 10u);
    EXPECT_EQ(target, 8u);
    EXPECT_EQ(argument, 3u);
    EXPECT_EQ(scope, 4u);
    EXPECT_EQ(flow, 34u);
    EXPECT_EQ(resource, 30u);
}

TEST(ILOpcodeTable, SelectedRows) {
    struct Row {
        uint32_t op;
        int32_t level;
        uint8_t a, b, c, d;
        uint32_t sources, destinations, dataType;
    };
    const Row rows[] = {
        {0, 0, 1, 0, 0, 0, 0, 0, 0},   {1, 0, 1, 0, 0, 0, 1, 1, 1},   {4, 0, 0, 0, 1, 0, 4, 1, 1},
        {7, 1, 0, 0, 0, 1, 3, 1, 1},   {12, 0, 1, 0, 0, 0, 2, 1, 1},  {91, 1, 1, 0, 0, 0, 2, 2, 3},
        {230, 4, 0, 0, 0, 0, 0, 0, 0}, {259, 1, 0, 1, 0, 0, 2, 1, 2}, {295, 3, 0, 0, 0, 0, 6, 1, 0},
        {382, 2, 0, 0, 0, 0, 1, 4, 0}, {449, 3, 0, 0, 0, 0, 0, 2, 0}, {466, 4, 0, 0, 0, 0, 1, 1, 3},
    };
    for (const Row& row : rows) {
        const ILOpcodeInfo* info = GetILOpcodeInfo(row.op);
        EXPECT_EQ(info->minimumLevel, row.level) << row.op;
        EXPECT_EQ(info->predicable, row.a) << row.op;
        EXPECT_EQ(info->extraWord, row.b) << row.op;
        EXPECT_EQ(info->compareKind, row.c) << row.op;
        EXPECT_EQ(info->conditionSelector, row.d) << row.op;
        EXPECT_EQ(ILOpcodeSourceCount(row.op), row.sources) << row.op;
        EXPECT_EQ(ILOpcodeDestinationCount(row.op), row.destinations) << row.op;
        EXPECT_EQ(ILOpcodeSourceDataType(row.op, 0), row.dataType) << row.op;
    }
}

TEST(ILOpcodeTable, QueriesOfSpecialOpcodes) {
    EXPECT_TRUE(ILOpcodeHasExplicitSourceCount(449));
    for (uint32_t s = 0; s < 12; ++s) EXPECT_TRUE(ILOpcodeAllowsSourceType26(449, s));
    EXPECT_TRUE(ILOpcodeHasTargetNumber(230));
    EXPECT_FALSE(ILOpcodeIsControlFlow(230));
    EXPECT_TRUE(ILOpcodeIsControlFlow(224));
    EXPECT_TRUE(ILOpcodeIsControlFlow(258));
    EXPECT_TRUE(ILOpcodeUsesCompareKind(300));
    EXPECT_EQ(GetILOpcodeInfo(300)->compareKind, 0);
    EXPECT_EQ(GetILOpcodeInfo(249)->conditionSelector, 1);
    EXPECT_FALSE(ILOpcodeUsesTokenBits12(249));
    EXPECT_EQ(ILOpcodeSourceDataType(349, 0), 3u);
    EXPECT_EQ(ILOpcodeSourceDataType(349, 2), 2u);
    EXPECT_EQ(ILOpcodeSourceDataType(349, 3), 0u);
    EXPECT_EQ(ILOpcodeSourceDataType(454, 1), 1u);
    EXPECT_EQ(ILOpcodeSourceDataType(318, 1), 2u);
    EXPECT_EQ(ILOpcodeSamplerSourceIndex(295), 5u);
    EXPECT_EQ(ILOpcodeResourceSourceIndex(295), 3u);
    EXPECT_EQ(ILOpcodeSamplerSourceIndex(336), 3u);
    EXPECT_EQ(ILOpcodeResourceSourceIndex(259), 1u);
    EXPECT_TRUE(ILOpcodeAllowsSourceType26(7, 1));
    EXPECT_FALSE(ILOpcodeAllowsSourceType26(7, 0));
    EXPECT_TRUE(ILOpcodeAllowsSourceType26(440, 1));
    EXPECT_FALSE(ILOpcodeAllowsSourceType26(440, 2));
    EXPECT_TRUE(ILOpcodeAllowsSourceType19(310, 2));
    EXPECT_FALSE(ILOpcodeAllowsSourceType19(310, 1));
    EXPECT_TRUE(ILOpcodeAllowsDestinationType26(378, 0));
    EXPECT_FALSE(ILOpcodeAllowsDestinationType26(378, 1));
}

TEST(ILOpcodeTable, OpcodesBeyondTheTableAnswerNothing) {
    for (uint32_t op = kILOpcodeCount; op < 512; ++op) {
        EXPECT_EQ(GetILOpcodeInfo(op), nullptr);
        EXPECT_EQ(ILOpcodeSourceCount(op), 0u);
        EXPECT_EQ(ILOpcodeDestinationCount(op), 0u);
        EXPECT_EQ(ILOpcodeSourceDataType(op, 0), 0u);
        EXPECT_FALSE(ILOpcodeUsesCompareKind(op) || ILOpcodeUsesTokenBits12(op) ||
                     ILOpcodeHasTargetNumber(op) || ILOpcodeHasOpcodeArgument(op) ||
                     ILOpcodeHasScopeAttribute(op) || ILOpcodeIsControlFlow(op) ||
                     ILOpcodeHasResourceOperand(op) || ILOpcodeAllowsSourceType26(op, 0) ||
                     ILOpcodeAllowsSourceType19(op, 0) || ILOpcodeAllowsDestinationType26(op, 0));
    }
}

}  // namespace
