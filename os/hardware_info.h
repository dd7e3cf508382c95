// The process-wide description of the GPU generation.
#pragma once

#include <cstdint>

#include "os/platform_types.h"
#include "os/surface_tables.h"

struct SurfaceDescription;

// Lays out one surface kind: (description, limits) -> 0 on success.
using SurfaceLayoutFunction = int (*)(SurfaceDescription& description, const SurfaceLimits& limits);

inline constexpr int kResourceUsageCount = 181;

struct HardwareInfo {
    uint32_t validity;
    PlatformRecord platform;
    SurfaceLimits limits[kSurfaceLimitsCount];
    AlignmentPair alignments[kAlignmentPairCount];
    TileDescriptor xTile;
    TileDescriptor yTile;
    uint32_t highestMipLevel;
    SurfaceFormatInfo formats[kSurfaceFormatCount];
    uint32_t planarRowAlignment;
    AlignmentPair callerMemoryAlignment;
    SurfaceLayoutFunction layout1D;
    SurfaceLayoutFunction layout2D;
    SurfaceLayoutFunction layout3D;
    SurfaceLayoutFunction layoutCube;
    FeatureTable features;
    WorkaroundTable workarounds;
    uint32_t cachePolicy[kResourceUsageCount];

    int32_t ProductFamily() const { return platform.ProductFamily(); }
    int32_t CoreFamily() const { return platform.CoreFamily(); }
};

// Fills and publishes the process-wide HardwareInfo from a device's tables.
// Returns 0 on success, 1 when either table is missing. A record already
// published is never rewritten in place: readers on other threads keep a
// consistent record, and a device with the same tables publishes nothing new.
int PmqInitGlobalContext(const FeatureTable* features, const WorkaroundTable* workarounds,
                         uint32_t validity, PlatformRecord platform);

// Teardown hook run wherever a device is destroyed; the record stays valid.
void ReleaseHardwareInfo();

// The published record, or null before the first device creation.
const HardwareInfo* GetHardwareInfo();

// Format checks over the published format table (false before publication).
bool IsCompressedFormat(int32_t format);
bool IsPlanarFormat(int32_t format);
bool IsPaddedRowFormat(int32_t format);

// Whether a hardware workaround of the given kind applies; sets bit 0 of *out.
bool QueryHardwareWorkaround(int32_t value, int32_t kind, uint8_t* out);
