#include "OpenGL/source/core/glsl/program/precision_table.h"

#include "dri/settings.h"

namespace {

constexpr uint32_t kLowFloat = 0x8DF0, kHighFloat = 0x8DF2, kHighInt = 0x8DF5;

constexpr int32_t kLevelRows[5][4] = {
    {0, 1, 1, 1}, {0, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
constexpr int32_t kForcedLowRow = 4;

const int32_t* LevelRow(int32_t* level) {
    if (*level < 0) *level = 1;
    if (*level > 3) *level = 3;
    return kLevelRows[*level];
}

}  // namespace

PrecisionTable BuildPrecisionTable(PrecisionLevels* levels) {
    PrecisionTable table;
    table.floatVertex = LevelRow(&levels->floatVertex);
    table.integerVertex = LevelRow(&levels->integerVertex);
    const int32_t* floatFragment = LevelRow(&levels->floatFragment);
    const int32_t* integerFragment = LevelRow(&levels->integerFragment);
    if (levels->forceLowFragment) {
        floatFragment = integerFragment = kLevelRows[kForcedLowRow];
    }
    table.floatFragment = floatFragment;
    table.integerFragment = integerFragment;
    return table;
}

const PrecisionTable& GetPrecisionTable() {
    static const PrecisionTable table = [] {
        PrecisionLevels levels;
        levels.floatVertex = GetIntSetting(Setting::ZIV_floatPrecisionVS);
        levels.floatFragment = GetIntSetting(Setting::ZIV_floatPrecisionFS);
        levels.integerVertex = GetIntSetting(Setting::ZIV_integerPrecisionVS);
        levels.integerFragment = GetIntSetting(Setting::ZIV_integerPrecisionFS);
        levels.forceLowFragment = GetBoolSetting(Setting::ZIV_forceLowPrecisionFS);
        const PrecisionTable built = BuildPrecisionTable(&levels);
        SetIntSetting(Setting::ZIV_floatPrecisionVS, levels.floatVertex);
        SetIntSetting(Setting::ZIV_floatPrecisionFS, levels.floatFragment);
        SetIntSetting(Setting::ZIV_integerPrecisionVS, levels.integerVertex);
        SetIntSetting(Setting::ZIV_integerPrecisionFS, levels.integerFragment);
        return built;
    }();
    return table;
}

int32_t GetShaderPrecisionFormat(GLContext*, uint32_t, uint32_t precisionType, int32_t range[2],
                                 int32_t* precision) {
    if (precisionType < kLowFloat || precisionType > kHighInt) return 0;
    GetPrecisionTable();
    if (precisionType <= kHighFloat) {
        range[0] = range[1] = 127;
        *precision = 23;
    } else {
        range[0] = 31;
        range[1] = 30;
        *precision = 0;
    }
    return 1;
}
