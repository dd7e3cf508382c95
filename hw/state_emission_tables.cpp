#include "hw/state_emission_tables.h"

namespace {
StateEmissionTables g_active = {0};
const StateEmissionTables g_nextFamily = {1};
}  // namespace

const StateEmissionTables& ActiveStateEmissionTables() {
    return g_active;
}

void SelectStateEmissionTables(const PlatformRecord& platform) {
    if ((platform.words[3] & 0x80u) != 0) g_active = g_nextFamily;
}
