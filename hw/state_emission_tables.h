// The set of state-emission functions and constants in use for the device's
// core family.
#pragma once

#include <cstdint>

#include "os/platform_types.h"

struct StateEmissionTables {
    // Core-family set the functions and constants were written for: 0 for the
    // supported families, 1 for the next family.
    int32_t familySet;
};

// The active set (read by the emission code).
const StateEmissionTables& ActiveStateEmissionTables();

// For the placeholder number of the next core family (bit 7 of the low byte
// of the core-family word) copies the alternative set over the active one;
// any other family keeps the active set.
void SelectStateEmissionTables(const PlatformRecord& platform);
