#include "gl/pixel/pixel_path_tables.h"

namespace {
PixelPathTables g_active = {0};
const PixelPathTables g_nextFamily = {1};
}  // namespace

const PixelPathTables& ActivePixelPathTables() {
    return g_active;
}

void SelectPixelPathTables(const PlatformRecord& platform) {
    if ((platform.words[3] & 0x80u) != 0) g_active = g_nextFamily;
}
