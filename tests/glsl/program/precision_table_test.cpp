// The precision classes chosen by the precision levels, and the fixed
// answers of the precision-format query.
#include "OpenGL/source/core/glsl/program/precision_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "dri/settings.h"

namespace {

std::vector<int32_t> Row(const int32_t* row) {
    return {row[0], row[1], row[2], row[3]};
}

TEST(PrecisionTable, LevelsAreCorrectedAndChooseRows) {
    PrecisionLevels defaults;
    const PrecisionTable d = BuildPrecisionTable(&defaults);
    for (const int32_t* row : {d.floatVertex, d.floatFragment, d.integerVertex, d.integerFragment})
        EXPECT_EQ(Row(row), (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(defaults.floatVertex, 1);

    PrecisionLevels levels;
    levels.floatVertex = 7;
    levels.integerVertex = -5;
    levels.floatFragment = 0;
    levels.integerFragment = 2;
    const PrecisionTable t = BuildPrecisionTable(&levels);
    EXPECT_EQ(levels.floatVertex, 3);
    EXPECT_EQ(levels.integerVertex, 1);
    EXPECT_EQ(Row(t.floatVertex), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Row(t.integerVertex), (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(Row(t.floatFragment), (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(Row(t.integerFragment), (std::vector<int32_t>{0, 1, 0, 0}));

    levels.forceLowFragment = true;
    const PrecisionTable low = BuildPrecisionTable(&levels);
    EXPECT_EQ(Row(low.floatFragment), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(Row(low.integerFragment), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(Row(low.floatVertex), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(PrecisionTable, ProcessTableFromTheSettings) {
    // Built once, from the settings as they stand at the first use.
    SetIntSetting(Setting::ZIV_floatPrecisionVS, 9);
    SetIntSetting(Setting::ZIV_floatPrecisionFS, -1);
    SetIntSetting(Setting::ZIV_integerPrecisionVS, -1);
    SetIntSetting(Setting::ZIV_integerPrecisionFS, 2);
    SetBoolSetting(Setting::ZIV_forceLowPrecisionFS, false);
    const PrecisionTable& t = GetPrecisionTable();
    EXPECT_EQ(&t, &GetPrecisionTable());
    EXPECT_EQ(Row(t.floatVertex), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Row(t.floatFragment), (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(Row(t.integerFragment), (std::vector<int32_t>{0, 1, 0, 0}));
    EXPECT_EQ(GetIntSetting(Setting::ZIV_floatPrecisionVS), 3);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_floatPrecisionFS), 1);
}

TEST(PrecisionTable, PrecisionFormats) {
    struct Case {
        uint32_t type;
        int32_t result, low, high, precision;
    };
    const Case cases[] = {{0x8DF0, 1, 127, 127, 23}, {0x8DF2, 1, 127, 127, 23},
                          {0x8DF3, 1, 31, 30, 0},    {0x8DF4, 1, 31, 30, 0},
                          {0x8DF5, 1, 31, 30, 0},    {0x8DF6, 0, -1, -1, -1},
                          {0x8DEF, 0, -1, -1, -1}};
    for (const Case& c : cases) {
        int32_t range[2] = {-1, -1}, precision = -1;
        EXPECT_EQ(GetShaderPrecisionFormat(nullptr, 0x8B31, c.type, range, &precision), c.result);
        EXPECT_EQ(range[0], c.low);
        EXPECT_EQ(range[1], c.high);
        EXPECT_EQ(precision, c.precision);
    }
}

}  // namespace
