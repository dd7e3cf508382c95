// The per-generation surface tables held by HardwareInfo and their fill.
#pragma once

#include <cstdint>

#include "os/platform_types.h"

struct HardwareInfo;

// Size, pitch and alignment limits of one kind of surface.
struct SurfaceLimits {
    uint32_t baseAlignment;
    uint32_t linearPitchAlignment;
    uint32_t extraTileUnit;
    uint32_t tiledPitchAlignment;
    uint32_t minPitch;
    uint32_t maxPitch;
    uint32_t furtherAlignment;
    uint32_t minHeight;
    uint32_t minWidth;
    uint32_t minDepth;
    uint32_t maxHeight;
    uint32_t maxWidth;
    uint32_t maxDepth;
    uint32_t maxArraySize;
    uint8_t powerOfTwoPitch;
};

struct AlignmentPair {
    uint32_t horizontal;
    uint32_t vertical;
};

// Tile width in bytes, tile height in rows, tile size in bytes, a fourth word.
struct TileDescriptor {
    uint32_t width;
    uint32_t height;
    uint32_t size;
    uint32_t extra;
};

enum SurfaceFormatFlags : uint8_t {
    kFormatBlockCompressed = 1u << 1,
    kFormatRenderTarget = 1u << 2,
    kFormatAvailable = 1u << 3,
};

struct SurfaceFormatInfo {
    uint8_t flags;
    int16_t bitsPerElement;
    uint8_t blockDepth;
    uint8_t blockHeight;
    uint8_t blockWidth;
};

inline constexpr int kSurfaceLimitsCount = 25;
inline constexpr int kSurfaceFormatCount = 361;  // rows 0-360; row 0 is never read
inline constexpr int kMaxSurfaceFormat = 360;

// The seven alignment pairs, in the record's order.
enum AlignmentPairIndex {
    kAlignControlSurface,
    kAlignCompressedMultiplier,
    kAlignDepth,
    kAlignStencilStyle,
    kAlignPaddedRow,
    kAlignFlagB25,
    kAlignDefault,
    kAlignmentPairCount,
};

// Writes the platform record, limits, alignment pairs, tile descriptors,
// highest mip level, format rows, planar row alignment and caller-memory
// alignment pair of the device into info. Does nothing when either table is
// missing.
void FillSurfaceTables(HardwareInfo& info, const FeatureTable* features,
                       const WorkaroundTable* workarounds, PlatformRecord platform);
