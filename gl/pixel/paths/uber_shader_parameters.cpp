#include "gl/pixel/paths/uber_shader_parameters.h"

#include <algorithm>
#include <bit>
#include <cstring>

const ChannelConversionRow ChannelConversionTable[kChannelConversionRows] = {
// Shifts, masks and maxima follow as three braced lists.
#define CHANNEL_ROW(row, formatClass, type, ...) {formatClass, type, __VA_ARGS__},
#include "gl/pixel/paths/channel_conversion_rows.inc"
#undef CHANNEL_ROW
};

namespace {

enum class MapKind { kNone, kColour, kIndexToColour, kIndexToIndex };

MapKind MapKindOf(uint32_t transfer) {
    switch (transfer) {
        case 70:
        case 79:
            return MapKind::kColour;
        case 73:
        case 74:
        case 80:
        case 81:
        case 82:
        case 83:
            return MapKind::kIndexToColour;
        case 71:
        case 72:
        case 84:
        case 85:
            return MapKind::kIndexToIndex;
        default:
            return MapKind::kNone;
    }
}

// The index-to-index map of a source: stencil for a non-index source.
const PixelMap& IndexMap(uint32_t sourceFormatClass, const PixelMap* maps) {
    return maps[sourceFormatClass != 0 ? kMapSToS : kMapIToI];
}

// The first of the four maps a four-channel selection reads.
int FirstOfFour(MapKind kind) {
    return kind == MapKind::kColour ? kMapRToR : kMapIToR;
}

const ChannelConversionRow& RowOf(uint32_t row) {
    return ChannelConversionTable[row < kChannelConversionRows ? row : 0];
}

void CopyLayout(const ChannelConversionRow& row, float* maxima, uint32_t* masks, uint32_t* shifts) {
    std::memcpy(maxima, row.maxima, sizeof(row.maxima));
    std::memcpy(masks, row.masks, sizeof(row.masks));
    std::memcpy(shifts, row.shifts, sizeof(row.shifts));
}

void Clamps(uint32_t type, const float* maxima, int32_t* lower, uint32_t* upper) {
    int32_t low = 0;
    uint32_t high = 0xFFFFFFFFu;
    switch (type) {
        case 0:
            low = -128, high = 127;
            break;
        case 1:
            high = 255;
            break;
        case 2:
            low = -32768, high = 32767;
            break;
        case 3:
            high = 65535;
            break;
        case 4:
            low = INT32_MIN, high = INT32_MAX;
            break;
        default:
            if ((type >= 9 && type <= 19) || type == 22) {
                for (int c = 0; c < 4; ++c) {
                    lower[c] = 0;
                    upper[c] = static_cast<uint32_t>(maxima[c]);
                }
                return;
            }
            break;
    }
    for (int c = 0; c < 4; ++c) {
        lower[c] = low;
        upper[c] = high;
    }
}

}  // namespace

void FillUberShaderParameters(const UberShaderJobState& job, const PixelTransferState& transfer,
                              const PixelMap* maps, UberShaderParameters* out) {
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->selections, job.selections, sizeof(out->selections));
    CopyLayout(RowOf(job.sourceRow), out->sourceMaxima, out->sourceMasks, out->sourceShifts);
    CopyLayout(RowOf(job.destinationRow), out->destinationMaxima, out->destinationMasks,
               out->destinationShifts);

    const uint32_t flags = transfer.transferFlags;
    if ((flags & kTransferColorScaleBias) != 0) {
        std::memcpy(out->scale, transfer.colorScale, sizeof(out->scale));
        std::memcpy(out->bias, transfer.colorBias, sizeof(out->bias));
    } else if ((flags & kTransferDepthScaleBias) != 0) {
        const float scale[4] = {transfer.depthScale[0], 1.0f, 1.0f, 1.0f};
        const float bias[4] = {transfer.depthBias[0], 0.0f, 0.0f, 0.0f};
        std::memcpy(out->scale, scale, sizeof(scale));
        std::memcpy(out->bias, bias, sizeof(bias));
    }
    if ((flags & kTransferIndexShiftOffset) != 0) {
        // Unsigned: the magnitude of -2^31 is 2^31.
        const auto shift = static_cast<uint32_t>(transfer.indexShift);
        out->indexShift[0] = transfer.indexShift < 0 ? 0u - shift : shift;
        out->indexOffset[0] = static_cast<uint32_t>(transfer.indexOffset);
    }

    const uint32_t selection = job.selections[2];
    switch (MapKindOf(selection)) {
        case MapKind::kIndexToColour:
            for (int c = 0; c < 4; ++c)
                out->mapSizes[c] = static_cast<uint32_t>(maps[kMapIToR + c].size) - 1u;
            break;
        case MapKind::kIndexToIndex:
            out->mapSizes[0] =
                static_cast<uint32_t>(IndexMap(job.sourceFormatClass, maps).size) - 1u;
            break;
        case MapKind::kColour:
            for (int c = 0; c < 4; ++c)
                out->mapSizes[c] =
                    std::bit_cast<uint32_t>(static_cast<float>(maps[kMapRToR + c].size) - 1.0f);
            break;
        case MapKind::kNone:
            break;
    }

    const uint32_t clamp = job.selections[3];
    if (clamp == 68) {
        out->maskGroup[0] = job.integerMask;
    } else if (clamp >= 96 && clamp <= 99) {
        Clamps(job.destinationComponentType, out->destinationMaxima, out->lowerBounds,
               out->upperBounds);
    }
}

void BuildUberShaderConstants(const UberShaderParameters& p,
                              uint32_t block[kUberShaderConstantBlockWords]) {
    const void* registers[14] = {
        p.sourceMasks,       p.sourceShifts,      p.sourceMaxima,     p.scale,      p.bias,
        p.destinationMaxima, p.destinationShifts, p.destinationMasks, p.indexShift, p.indexOffset,
        p.mapSizes,          p.maskGroup,         p.lowerBounds,      p.upperBounds};
    for (uint32_t r = 0; r < 14; ++r) std::memcpy(block + 4 * r, registers[r], 16);
}

PixelMapSurfaceShape PixelMapSurfaceFor(uint32_t transferSelection, uint32_t sourceFormatClass,
                                        const PixelMap* maps) {
    const MapKind kind = MapKindOf(transferSelection);
    if (kind == MapKind::kNone) return {8, 1};
    if (kind == MapKind::kIndexToIndex) {
        const int32_t size = IndexMap(sourceFormatClass, maps).size;
        return {static_cast<uint32_t>(std::max(size, 0)), 1};
    }
    int32_t largest = 0;
    for (int c = 0; c < 4; ++c) largest = std::max(largest, maps[FirstOfFour(kind) + c].size);
    return {static_cast<uint32_t>(largest), 4};
}

void FillPixelMapTexels(uint32_t transferSelection, uint32_t sourceFormatClass,
                        const PixelMap* maps, PixelMapSurfaceShape shape, uint32_t* texels) {
    const MapKind kind = MapKindOf(transferSelection);
    if (kind == MapKind::kNone) return;
    if (kind == MapKind::kIndexToIndex) {
        const PixelMap& map = IndexMap(sourceFormatClass, maps);
        for (uint32_t i = 0; i < shape.texels; ++i)
            texels[i] = static_cast<int32_t>(i) < map.size ? map.entries[i] : 0;
        return;
    }
    for (uint32_t i = 0; i < shape.texels; ++i) {
        for (int c = 0; c < 4; ++c) {
            const PixelMap& map = maps[FirstOfFour(kind) + c];
            texels[4 * i + c] = static_cast<int32_t>(i) < map.size ? map.entries[i] : 0;
        }
    }
}
