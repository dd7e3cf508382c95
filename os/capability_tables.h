// Per-product feature and workaround fills.
#pragma once

#include "os/platform_types.h"

// Runs the feature fill and then the workaround fill of the product family
// and platform type. Returns false when the combination has no fills.
bool FillCapabilityTables(int productFamily, int platformType, DeviceIdentity& identity,
                          FeatureTable* features, WorkaroundTable* workarounds);
