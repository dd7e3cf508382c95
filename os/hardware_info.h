// The process-wide description of the GPU generation.
#pragma once

#include <cstdint>

#include "os/platform_types.h"

struct HardwareInfo;

// Fills and publishes the process-wide HardwareInfo from a device's tables.
// Returns 0 on success.
int PmqInitGlobalContext(const FeatureTable* features, const WorkaroundTable* workarounds,
                         uint32_t validity, PlatformRecord platform);

// Teardown hook run wherever a device is destroyed; the record stays valid.
void ReleaseHardwareInfo();

// The published record, or null before the first device creation.
const HardwareInfo* GetHardwareInfo();

// Whether a hardware workaround of the given kind applies; sets bit 0 of *out.
bool QueryHardwareWorkaround(int32_t value, int32_t kind, uint8_t* out);
