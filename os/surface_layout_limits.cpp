#include "os/surface_layout_limits.h"

#include <algorithm>

#include "os/hardware_info.h"
#include "os/surface_layout_functions.h"

namespace {

// Record 4, 5, 6 or 7 by resource type.
int RecordByType(uint32_t type) {
    switch (type) {
        case 6:
            return 7;
        case 4:
            return 6;
        case 3:
            return 5;
        default:
            return 4;
    }
}

// The fixed limits record of a resource type; -1 for types chosen by usage
// flags, -2 for a type whose limits stay unset.
int FixedRecordOf(const SurfaceDescription& d) {
    switch (d.resourceType) {
        case 8:
        case 9:
        case 10:
            return 17;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 25:
        case 27:
            return 22;
        case 16:
        case 17:
        case 18:
        case 24:
            return (d.B(22) || d.B(23) || d.B(24)) ? -2 : 21;
        case 19:
            return 16;
        case 20:
        case 30:
            return d.A(14) ? 15 : 18;
        case 21:
            return 23;
        case 22:
            return 15;
        default:
            return -1;
    }
}

uint32_t SumAlignedHeights(uint32_t h, uint32_t firstLevel, uint32_t lastLevel, uint32_t s) {
    uint32_t sum = 0;
    for (uint32_t i = firstLevel; i <= lastLevel && i < 32; ++i) {
        sum += AlignLevelHeight(h >> i, 8, s);
    }
    return sum;
}

int PrepareDepthAuxiliary(SurfaceDescription& d, const HardwareInfo& info) {
    const SurfaceLimits& L = info.limits[11];
    const uint32_t type = d.resourceType;
    const uint32_t maxDepth = type == 3 ? L.maxDepth : 1;
    const uint32_t maxArray = type == 3 ? 1 : type == 4 ? L.maxArraySize / 6 : L.maxArraySize;
    if (d.width == 0 || d.width > L.maxWidth || d.height == 0 || d.height > L.maxHeight ||
        d.depth > maxDepth || d.arraySize > maxArray) {
        return 1;
    }
    const uint32_t slices = std::max<uint32_t>(d.arraySize, 1);
    uint32_t n = 0;
    if (type == 1 || type == 2) n = slices;
    if (type == 3) n = d.depth;
    if (type == 4) n = 6 * slices;

    const int family = info.CoreFamily();
    const uint32_t s = family < 12 ? d.sampleCount : 1;
    d.width = AlignLevelWidth(d.width, 16, s);
    const uint32_t h = d.height;
    const uint32_t h0 = AlignLevelHeight(h, 8, s);
    const uint32_t h1 = AlignLevelHeight(h >> 1, 8, s);
    const uint32_t top = d.highestMipLevel;

    uint64_t volumeRows = 0;
    if (type == 3) {
        for (uint32_t i = 0; i <= top && i < 32; ++i) {
            volumeRows += uint64_t{AlignLevelHeight(h >> i, 8, s)} * std::max<uint32_t>(n >> i, 1);
        }
    }
    if (family < 11) {
        if (type == 3) {
            d.height = static_cast<uint32_t>(volumeRows >> 1);
        } else {
            d.height = static_cast<uint32_t>(((uint64_t{h0} + h1 + 96) * n / 2 + 7) & ~uint64_t{7});
        }
        d.arraySize = 1;
    } else {
        if (type == 3) {
            d.height = static_cast<uint32_t>(volumeRows >> 1);
            d.arraySize = 0;
        } else {
            uint32_t r = h0;
            if (top != 0) r += std::max(h1, SumAlignedHeights(h, 2, top, s));
            d.height = r >> 1;
            d.arraySize = n;
        }
        d.horizontalAlignment = 16;
        d.verticalAlignment = 4;
    }
    d.flagsB &= ~(SurfaceFlag(14) | SurfaceFlag(22) | SurfaceFlag(23));
    d.flagsB |= SurfaceFlag(24);
    d.bitsPerElement = 8;
    d.depth = 1;
    d.format = 330;
    d.highestMipLevel = 0;
    d.sampleCount = 1;
    d.carriedWord1 = 0;
    d.resourceType = 2;
    return 0;
}

int PrepareControlSurface(SurfaceDescription& d, const HardwareInfo& info) {
    const int family = info.CoreFamily();
    if (d.sampleCount > 1) {
        if (d.sampleCount == 2 || d.sampleCount == 4) {
            d.bitsPerElement = 8;
            d.format = 106;
        } else if (d.sampleCount == 8) {
            d.bitsPerElement = 32;
            d.format = 191;
        } else {
            d.bitsPerElement = 64;
            d.format = 335;
        }
        if (d.horizontalAlignment == 0 && d.verticalAlignment == 0) SelectSurfaceAlignment(d);
        d.sampleCount = 1;
    } else {
        if (d.B(14) || d.B(22)) return 1;
        if (family < 11 && (d.highestMipLevel != 0 || d.arraySize > 1)) return 1;
        if (family >= 12 && d.B(23)) return 1;
        if (d.bitsPerElement != 32 && d.bitsPerElement != 64 && d.bitsPerElement != 128) return 1;
        if (family < 11) {
            const uint64_t e = info.workarounds.Test(128, 5) ? 2 : 1;
            const uint64_t rowBytes = uint64_t{d.bitsPerElement} * d.width / 8;
            d.bitsPerElement = 8;
            d.format = 106;
            if (!d.B(24)) {
                d.width = static_cast<uint32_t>(AlignUp(rowBytes, 1024 * e) / 64);
                d.height = static_cast<uint32_t>(AlignUp(d.height, 64) / 16);
            } else {
                d.width = static_cast<uint32_t>(AlignUp(rowBytes, 512 * e) / 32);
                d.height = static_cast<uint32_t>(AlignUp(d.height, 128) / 32);
            }
        } else if (d.B(24)) {
            d.flagsA |= SurfaceFlag(33);
        } else if (d.B(23)) {
            d.flagsA |= SurfaceFlag(32);
        }
    }
    d.flagsB &= ~(SurfaceFlag(14) | SurfaceFlag(22) | SurfaceFlag(23));
    d.flagsB |= SurfaceFlag(24);
    return 0;
}

bool SampleRulesHold(const SurfaceDescription& d, int family) {
    const uint32_t samples = d.sampleCount;
    if (samples <= 1) return true;
    if (d.resourceType != 2) return false;
    if (!(d.A(3) || d.A(6) || d.A(17) || d.A(23))) return false;
    if (family < 12 && d.highestMipLevel != 0) return false;
    if (IsCompressedFormat(d.format) || IsPaddedRowFormat(d.format) || IsPlanarFormat(d.format)) {
        return false;
    }
    const bool countAllowed = samples == 4 || (samples == 8 && family >= 9) ||
                              ((samples == 2 || samples == 16) && family >= 11);
    if (!countAllowed) return false;
    return SampleBitsFit(samples, d.bitsPerElement, family);
}

}  // namespace

bool SampleBitsFit(uint32_t samples, uint32_t bitsPerElement, int family) {
    return uint64_t{samples} * bitsPerElement <= (family < 12 ? 512u : 2048u);
}

void MergeSurfaceLimits(SurfaceLimits* acc, const SurfaceLimits& r) {
    if (acc->minDepth == kLimitsUnset) {
        *acc = r;
        return;
    }
    acc->baseAlignment = std::max(acc->baseAlignment, r.baseAlignment);
    acc->linearPitchAlignment = std::max(acc->linearPitchAlignment, r.linearPitchAlignment);
    acc->extraTileUnit = std::max(acc->extraTileUnit, r.extraTileUnit);
    acc->tiledPitchAlignment = std::max(acc->tiledPitchAlignment, r.tiledPitchAlignment);
    acc->minPitch = std::max(acc->minPitch, r.minPitch);
    acc->furtherAlignment = std::max(acc->furtherAlignment, r.furtherAlignment);
    acc->minHeight = std::max(acc->minHeight, r.minHeight);
    acc->minWidth = std::max(acc->minWidth, r.minWidth);
    acc->minDepth = std::max(acc->minDepth, r.minDepth);
    acc->maxWidth = std::min(acc->maxWidth, r.maxWidth);
    acc->maxHeight = std::min(acc->maxHeight, r.maxHeight);
    acc->maxDepth = std::min(acc->maxDepth, r.maxDepth);
    acc->powerOfTwoPitch |= r.powerOfTwoPitch;
}

void SelectUsageLimits(const SurfaceDescription& d, SurfaceLimits* out) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return;
    const SurfaceLimits* R = info->limits;
    if (d.A(13)) {
        MergeSurfaceLimits(out, R[23]);
        return;
    }
    if (d.A(28) || d.A(1) || d.A(17)) *out = R[RecordByType(d.resourceType)];

    struct UsageMerge {
        uint64_t flags;
        int record;
    };
    static constexpr UsageMerge kMerges[] = {
        {SurfaceFlag(3), 9},
        {SurfaceFlag(29), 0},
        {SurfaceFlag(7), 1},
        {SurfaceFlag(4), 17},
        {SurfaceFlag(12), 14},
        {SurfaceFlag(8) | SurfaceFlag(22) | SurfaceFlag(24), 0},
        {SurfaceFlag(5) | SurfaceFlag(16), 23},
        {SurfaceFlag(2), 2},
        {SurfaceFlag(26), 12},
        {SurfaceFlag(9), 19},
        {SurfaceFlag(27), 20},
        {SurfaceFlag(23), 10},
        {SurfaceFlag(6), 11},
        {SurfaceFlag(30), 13},
        {SurfaceFlag(25), 3},
        {SurfaceFlag(14), 15},
    };
    for (const UsageMerge& merge : kMerges) {
        if (d.flagsA & merge.flags) MergeSurfaceLimits(out, R[merge.record]);
    }
    if (d.A(14) && d.format == 236 && d.width == 640) out->linearPitchAlignment = 64;
    if (d.B(25)) MergeSurfaceLimits(out, R[24]);
    if (d.InUnalignedCallerMemory() && (d.B(14) || d.B(20)) && d.resourceType == 6) {
        *out = R[7];
        out->linearPitchAlignment = R[23].linearPitchAlignment;
        out->extraTileUnit = R[23].tiledPitchAlignment;
        out->tiledPitchAlignment = R[23].tiledPitchAlignment;
        out->minPitch = R[23].minPitch;
    }
}

void GetSurfaceLimits(const SurfaceDescription& d, SurfaceLimits* out) {
    *out = SurfaceLimits{};
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return;
    if ((d.resourceType < 8 || d.resourceType > 27) && d.flagsA == 0) return;
    out->minDepth = kLimitsUnset;

    const int record = FixedRecordOf(d);
    if (record >= 0) {
        *out = info->limits[record];
    } else if (record == -1) {
        SelectUsageLimits(d, out);
    }

    const WorkaroundTable& wa = info->workarounds;
    if ((d.B(33) && wa.Test(112, 0)) || (d.B(34) && wa.Test(112, 1))) {
        out->baseAlignment = static_cast<uint32_t>(AlignUp(out->baseAlignment, 32768));
    }
    if (d.B(32) && wa.Test(102, 0)) {
        out->baseAlignment = static_cast<uint32_t>(AlignUp(out->baseAlignment, 524288));
    }
    if (wa.Test(101, 2) && d.resourceType == 16) {
        out->baseAlignment = static_cast<uint32_t>(AlignUp(out->baseAlignment, 65536));
    }
    if (d.A(18) && d.B(14) && !info->features.Test(79, 2)) {
        out->baseAlignment = 4096;
        out->linearPitchAlignment = 4096;
    }
    if (d.B(26)) {
        out->linearPitchAlignment = static_cast<uint32_t>(AlignUp(out->linearPitchAlignment, 2048));
    }
}

void GetSurfaceLimits(const SurfaceLayout* layout, SurfaceLimits* out) {
    if (!layout) {
        *out = SurfaceLimits{};
        return;
    }
    GetSurfaceLimits(layout->desc, out);
}

void GetDescriptionLimits(const SurfaceDescription& description, SurfaceLimits* out) {
    SurfaceDescription temporary{};
    temporary.resourceType = description.resourceType;
    temporary.format = description.format;
    temporary.flagsA = description.flagsA;
    temporary.flagsB = description.flagsB;
    GetSurfaceLimits(temporary, out);
}

bool CheckFormatCapability(const SurfaceLayout* layout) {
    const SurfaceDescription& d = layout->desc;
    if (!d.A(15)) return true;
    const HardwareInfo* info = GetHardwareInfo();
    if (!info || d.format < 1 || d.format > kMaxSurfaceFormat) return false;
    const uint8_t flags = info->formats[d.format].flags;
    return (flags & kFormatRenderTarget) && (flags & kFormatAvailable);
}

bool ValidateSurfaceLayout(const SurfaceLayout* layout) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!layout || !info) return false;
    const SurfaceDescription& d = layout->desc;
    const int family = info->CoreFamily();
    const uint32_t type = d.resourceType;

    if (d.bitsPerElement % 8 != 0 || d.bitsPerElement < 8) return false;
    if (!(d.B(14) || d.B(22) || d.B(23) || d.B(24))) return false;
    if (!CheckFormatCapability(layout)) return false;
    if ((d.B(0) && d.B(15)) || (d.A(4) && d.A(14))) return false;
    if (type == 8 && !d.A(4)) return false;
    if (family < 11 && (d.B(22) || d.A(11))) return false;
    if (family == 11 && d.A(11)) return false;
    if (family >= 12 && d.A(11) && d.B(14)) return false;

    if (d.InUnalignedCallerMemory()) {
        const bool usage = d.A(7) || d.A(17) || d.A(28) || d.A(29) || d.B(14) || d.B(20);
        if (!usage || type == 3 || type == 4 || d.highestMipLevel != 0 ||
            IsPlanarFormat(d.format)) {
            return false;
        }
    }

    SurfaceLimits L;
    GetSurfaceLimits(d, &L);
    if (d.B(26) && d.format != 354) return false;
    if ((type == 1 || type == 2 || type == 4) && d.arraySize > L.maxArraySize) return false;
    if (!d.A(6) && (d.height > L.maxHeight || d.width > L.maxWidth)) return false;
    if (d.depth > L.maxDepth) return false;
    if (d.height < L.minHeight || d.width < L.minWidth || d.depth < L.minDepth) return false;
    if (d.highestMipLevel > info->highestMipLevel) return false;

    if (d.A(3) && d.B(23)) return false;
    if (!SampleRulesHold(d, family)) return false;

    if (d.A(1)) {
        if (type != 2 || family < 9) return false;
        if (family < 11 && d.highestMipLevel != 0) return false;
        return d.width != 0 && d.height != 0;
    }
    switch (type) {
        case 1:
        case 2:
        case 3:
            return d.width != 0 && d.height != 0;
        case 4:
            return d.width == d.height && d.width != 0;
        case 5:
        case 6:
            return d.height == 1;
        default:
            return true;
    }
}

int PrepareSpecialSurface(SurfaceDescription& d) {
    if (!(d.A(1) || d.A(6) || d.A(23))) return 0;
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return 1;
    if (d.A(6)) return PrepareDepthAuxiliary(d, *info);
    if (d.A(23) && !d.A(1)) {
        if (d.width == 0 || d.height == 0) return 1;
        d.flagsB &= ~(SurfaceFlag(14) | SurfaceFlag(23));
        if (info->CoreFamily() < 11) {
            d.flagsB |= SurfaceFlag(24);
            d.flagsB &= ~SurfaceFlag(22);
        } else {
            d.flagsB &= ~SurfaceFlag(24);
            d.flagsB |= SurfaceFlag(22);
        }
        return 0;
    }
    return PrepareControlSurface(d, *info);
}

void SelectSurfaceAlignment(SurfaceDescription& d) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return;
    const AlignmentPair* pairs = info->alignments;
    const int family = info->CoreFamily();
    AlignmentPair result;
    if (IsCompressedFormat(d.format)) {
        const FormatBlockSize block = GetFormatBlockSize(d.format);
        result = {block.width * pairs[kAlignCompressedMultiplier].horizontal,
                  block.height * pairs[kAlignCompressedMultiplier].vertical};
    } else if (IsPaddedRowFormat(d.format)) {
        result = pairs[kAlignPaddedRow];
    } else if (family >= 12 && d.resourceType == 1) {
        result = {64, 0};
    } else if (d.A(3) || d.A(6)) {
        result = {d.bitsPerElement == 16 ? 8 : pairs[kAlignDepth].horizontal,
                  pairs[kAlignDepth].vertical};
    } else if (d.A(23)) {
        result = pairs[kAlignStencilStyle];
    } else if (d.B(25)) {
        result = pairs[kAlignFlagB25];
    } else if (d.A(1) && (d.A(32) || d.A(33))) {
        result = pairs[kAlignControlSurface];
    } else {
        result.horizontal = pairs[kAlignDefault].horizontal;
        result.vertical = pairs[kAlignDefault].vertical;
        if (family < 11) {
            const WorkaroundTable& wa = info->workarounds;
            if (d.sampleCount > 1) {
                result.vertical = 4;
            } else if ((wa.Test(68, 3) && d.bitsPerElement == 96) ||
                       (wa.Test(68, 4) && d.format == 121)) {
                result.vertical = 2;
            }
        }
    }
    if (d.InUnalignedCallerMemory()) {
        if (d.A(28)) {
            result = info->callerMemoryAlignment;
        } else if (d.A(17)) {
            result = {IsPlanarFormat(d.format) ? 2u : 1u, 1u};
        }
    }
    d.horizontalAlignment = result.horizontal;
    d.verticalAlignment = result.vertical;
}
