// The pixel-path function tables in use for the device's core family.
#pragma once

#include <cstdint>

#include "os/platform_types.h"

struct PixelPathTables {
    // Core-family set the functions were written for: 0 for the supported
    // families, 1 for the next family.
    int32_t familySet;
};

const PixelPathTables& ActivePixelPathTables();

// For the placeholder number of the next core family copies the alternative
// tables over the active ones; any other family keeps them.
void SelectPixelPathTables(const PlatformRecord& platform);
