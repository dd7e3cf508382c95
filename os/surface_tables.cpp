#include "os/surface_tables.h"

#include <initializer_list>

#include "os/hardware_info.h"

namespace {

constexpr SurfaceLimits kBaseLimits[kSurfaceLimitsCount] = {
#define SURFACE_LIMITS(index, base, linear, extra, tiled, minPitch, maxPitch, further, minH, minW, \
                       minD, maxH, maxW, maxD, maxArray, pow2)                                     \
    {base, linear, extra, tiled, minPitch, maxPitch, further, minH,                                \
     minW, minD,   maxH,  maxW,  maxD,     maxArray, pow2},
#include "os/surface_limits_table.inc"
#undef SURFACE_LIMITS
};

struct FormatRow {
    int16_t bitsPerElement;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockDepth;
    bool compressed;
    bool renderTarget;
};

constexpr FormatRow kFormatRows[kSurfaceFormatCount] = {
#define SURFACE_FORMAT(format, bpe, bw, bh, bd, compressed, renderTarget) \
    {bpe, bw, bh, bd, compressed != 0, renderTarget != 0},
#include "os/surface_format_table.inc"
#undef SURFACE_FORMAT
};

enum AvailabilityRule {
    UNAVAILABLE_FAMILY9,
    ADDED_FAMILY10,
    ADDED_FEATURE_4_7,
    ADDED_FAMILY11,
    ADDED_FAMILY12,
    NEVER_AVAILABLE,
};

struct FormatRange {
    AvailabilityRule rule;
    int first;
    int last;
};

constexpr FormatRange kAvailabilityRanges[] = {
#define FORMAT_RANGE(rule, first, last) {rule, first, last},
#include "os/surface_format_availability.inc"
#undef FORMAT_RANGE
};

void MarkAvailability(bool (&available)[kSurfaceFormatCount], AvailabilityRule rule, bool value) {
    for (const FormatRange& range : kAvailabilityRanges) {
        if (range.rule != rule) continue;
        for (int f = range.first; f <= range.last; ++f) available[f] = value;
    }
}

// Whether feature byte 42 enables a format of 244-305, by format.
bool AstcFeatureEnabled(int format, const FeatureTable& features) {
    if (format >= 244 && format <= 257) return features.Test(42, 2);
    if ((format >= 258 && format <= 267) || (format >= 296 && format <= 305)) {
        return features.Test(42, 3);
    }
    return features.Test(42, 1);  // 268-295
}

void FillFormatRows(HardwareInfo& info, const FeatureTable& features, int coreFamily) {
    bool available[kSurfaceFormatCount];
    for (int f = 1; f < kSurfaceFormatCount; ++f) available[f] = true;
    available[0] = false;
    MarkAvailability(available, UNAVAILABLE_FAMILY9, false);
    if (coreFamily >= 10) MarkAvailability(available, ADDED_FAMILY10, true);
    if (coreFamily < 11 && features.Test(4, 7))
        MarkAvailability(available, ADDED_FEATURE_4_7, true);
    if (coreFamily >= 11) MarkAvailability(available, ADDED_FAMILY11, true);
    if (coreFamily >= 12) MarkAvailability(available, ADDED_FAMILY12, true);
    for (int f = 244; f <= 305; ++f) available[f] = AstcFeatureEnabled(f, features);
    MarkAvailability(available, NEVER_AVAILABLE, false);

    for (int f = 0; f < kSurfaceFormatCount; ++f) {
        const FormatRow& row = kFormatRows[f];
        SurfaceFormatInfo& out = info.formats[f];
        out.flags = 0;
        if (f == 0) {
            out = SurfaceFormatInfo{};
            continue;
        }
        if (row.compressed) out.flags |= kFormatBlockCompressed;
        if (row.renderTarget) out.flags |= kFormatRenderTarget;
        if (available[f]) out.flags |= kFormatAvailable;
        out.bitsPerElement = row.bitsPerElement;
        out.blockDepth = row.blockDepth;
        out.blockHeight = row.blockHeight;
        out.blockWidth = row.blockWidth;
    }
}

void FillLimits(HardwareInfo& info, const WorkaroundTable& wa, int coreFamily) {
    for (int i = 0; i < kSurfaceLimitsCount; ++i) info.limits[i] = kBaseLimits[i];
    SurfaceLimits* L = info.limits;
    if (coreFamily >= 12) {
        L[5].maxHeight = 16384;
        L[5].maxWidth = 16384;
    }
    if (wa.Test(100, 0)) L[22].baseAlignment = 16384;
    if (wa.Test(102, 7)) {
        for (int r : {4, 5, 6, 13, 24}) L[r].maxPitch = 1u << 17;
    }
    if (wa.Test(116, 3)) {
        for (int r : {4, 13}) {
            L[r].linearPitchAlignment = 64;
            L[r].extraTileUnit = 64;
            L[r].tiledPitchAlignment = 64;
        }
    }
    if (coreFamily < 11 && wa.Test(128, 4)) {
        for (int r : {17, 18}) {
            L[r].maxPitch = 16384;
            L[r].powerOfTwoPitch = 1;
        }
    }
}

void FillFamilyPart(HardwareInfo& info, int coreFamily) {
    AlignmentPair* pairs = info.alignments;
    if (coreFamily < 11) {
        // The control-surface pair is not written here and keeps its value.
        pairs[kAlignCompressedMultiplier] = {1, 1};
        pairs[kAlignPaddedRow] = {4, 2};
        pairs[kAlignDefault] = {4, 4};
        info.planarRowAlignment = 2;
        info.callerMemoryAlignment = {2, 2};
    } else {
        const bool family11 = coreFamily == 11;
        pairs[kAlignControlSurface] = family11 ? AlignmentPair{256, 128} : AlignmentPair{128, 64};
        pairs[kAlignCompressedMultiplier] = family11 ? AlignmentPair{1, 1} : AlignmentPair{4, 4};
        pairs[kAlignPaddedRow] = {4, 4};
        pairs[kAlignDefault] = {16, 16};
        info.planarRowAlignment = 4;
        info.callerMemoryAlignment = {4, 4};
    }
    pairs[kAlignDepth] = {4, 4};
    pairs[kAlignStencilStyle] = {8, 8};
    pairs[kAlignFlagB25] = {1, 4};
}

}  // namespace

void FillSurfaceTables(HardwareInfo& info, const FeatureTable* features,
                       const WorkaroundTable* workarounds, PlatformRecord platform) {
    if (!features || !workarounds) return;
    info.platform = platform;
    const int coreFamily = platform.CoreFamily();
    FillFamilyPart(info, coreFamily);
    FillLimits(info, *workarounds, coreFamily);
    info.xTile = {512, 8, 4096, 1u << 18};
    info.yTile = {128, 32, 4096, 1u << 18};
    info.highestMipLevel = 14;
    FillFormatRows(info, *features, coreFamily);
}
