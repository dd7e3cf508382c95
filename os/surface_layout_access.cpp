// Layout accessors and sub-resource addressing.
#include <algorithm>

#include "os/hardware_info.h"
#include "os/surface_layout.h"
#include "os/surface_layout_functions.h"

namespace {

int CoreFamily() {
    const HardwareInfo* info = GetHardwareInfo();
    return info ? info->CoreFamily() : 0;
}

uint64_t LevelOffset(const SurfaceDescription& d, uint32_t level) {
    return d.offsets[level + 1];
}

// Width and height of a volume level in elements (or blocks) as the volume
// layout aligns them; blockDivide selects the block size over the alignment.
void VolumeLevelDims(const SurfaceDescription& d, uint32_t level, bool blockDivide, uint64_t* width,
                     uint64_t* height) {
    const uint32_t ha = d.horizontalAlignment;
    const uint32_t va = d.verticalAlignment;
    uint64_t w = AlignUp(std::max<uint32_t>(d.width >> level, ha), ha);
    uint64_t h = AlignUp(std::max<uint32_t>(d.height >> level, va), va);
    if (IsCompressedFormat(d.format)) {
        const FormatBlockSize block = GetFormatBlockSize(d.format);
        const uint64_t dw = blockDivide ? block.width : ha;
        const uint64_t dh = blockDivide ? block.height : va;
        if (dw) w /= dw;
        if (dh) h /= dh;
    } else if (d.A(23)) {
        w *= 2;
        h /= 2;
    }
    *width = w;
    *height = h;
}

uint64_t VolumeSliceOffset(const SurfaceDescription& d, uint32_t level, uint32_t z,
                           bool blockDivide) {
    if (z == 0) return d.offsets[level];
    uint64_t w, h;
    VolumeLevelDims(d, level, blockDivide, &w, &h);
    const uint64_t perRow = uint64_t{1} << level;
    const uint64_t row = z / perRow;
    const uint64_t column = z % perRow;
    return d.offsets[level] + uint64_t{d.pitch} * row * h + column * d.bitsPerElement * w / 8;
}

uint32_t SubresourceByteOffset(const SurfaceDescription& d, const SubresourceOffsetRequest& r) {
    const int family = CoreFamily();
    const uint64_t p = d.pitch;
    const uint32_t level = r.mipLevel;
    uint64_t s = (r.mode & 1) ? d.offsets[0] : d.arrayPitchBytes;
    if (family >= 11 && d.sampleCount > 1 && !d.A(3) && !d.A(23)) s *= d.sampleCount;

    uint64_t offset = 0;
    if (IsPlanarFormat(d.format)) {
        if (d.B(26)) {
            uint32_t k = 0;
            if (r.plane == 1) k = r.arrayIndex == 0 ? 0 : r.arrayIndex == 1 ? 1 : 0;
            if (r.plane == 2 || r.plane == 3) k = r.arrayIndex == 0 ? 2 : r.arrayIndex == 1 ? 3 : 0;
            offset = p * d.offsets[k + 4];
        } else {
            offset = uint64_t{r.arrayIndex} * d.arrayPitchBytes + d.offsets[r.plane] +
                     p * d.offsets[r.plane + 4];
        }
    } else {
        switch (SurfaceKindOf(d.resourceType)) {
            case SurfaceKind::k3D:
                offset = family < 12 ? VolumeSliceOffset(d, level, r.depthSlice, false)
                                     : LevelOffset(d, level) + uint64_t{r.depthSlice} * s;
                break;
            case SurfaceKind::k1D:
            case SurfaceKind::k2D:
                offset = LevelOffset(d, level) + uint64_t{r.arrayIndex} * s;
                break;
            case SurfaceKind::kCube:
                offset = (uint64_t{r.cubeFace} + 6ull * r.arrayIndex) * s + LevelOffset(d, level);
                break;
            default:
                offset = 0;
                break;
        }
    }
    if (d.A(18)) {
        if (r.auxPlane == 1) offset += d.auxPlane1Offset;
        if (r.auxPlane == 2) offset += d.auxPlane2Offset;
    }
    return static_cast<uint32_t>(offset);
}

void FillSubresourceOffset(const SurfaceDescription& d, SubresourceOffsetRequest& r) {
    const int family = CoreFamily();
    r.pitch = d.pitch;
    if (IsPlanarFormat(d.format)) {
        r.byteOffset = SubresourceByteOffset(d, r);
        if (r.plane == 2 || r.plane == 3) {
            const int f = d.format;
            if (f == 340 || f == 341 || f == 353 || f == 359) r.pitch = d.pitch / 2;
            if (f == 360) r.pitch = d.pitch / 4;
        }
        return;
    }
    switch (SurfaceKindOf(d.resourceType)) {
        case SurfaceKind::k3D:
            r.byteOffset =
                family < 12
                    ? static_cast<uint32_t>(VolumeSliceOffset(d, r.mipLevel, r.depthSlice, true))
                    : SubresourceByteOffset(d, r);
            r.slicePitch = d.arrayPitchBytes;
            break;
        case SurfaceKind::k1D:
        case SurfaceKind::k2D:
        case SurfaceKind::kCube:
            r.byteOffset = SubresourceByteOffset(d, r);
            break;
        default:
            r.byteOffset = 0;
            break;
    }
}

void FillTileOffsets(const SurfaceDescription& d, SubresourceOffsetRequest& r) {
    const uint32_t o = SubresourceByteOffset(d, r);
    const uint32_t p = d.pitch;
    if (d.tile.size == 0 || p == 0) {
        r.tileAlignedOffset = o & ~3u;
        const uint32_t rest = o - r.tileAlignedOffset;
        r.tileY = p ? rest / p : 0;
        r.tileX = p ? rest % p : rest;
        return;
    }
    const uint32_t row = o / p;
    const uint32_t column = o % p;
    const uint32_t tileRow = d.tile.height ? row / d.tile.height * d.tile.height : row;
    const uint32_t tileColumn = d.tile.width ? column / d.tile.width * d.tile.width : column;
    r.tileX = column - tileColumn;
    r.tileY = row - tileRow;
    const uint32_t tileIndex = d.tile.width ? tileColumn / d.tile.width : 0;
    r.tileAlignedOffset = tileRow * p + tileIndex * d.tile.size;
}

}  // namespace

uint32_t SurfaceLayout::GetAlignedLevelWidth(const SurfaceLayout* layout, uint32_t level) {
    if (!layout) return 1;
    const SurfaceDescription& d = layout->desc;
    uint32_t r = AlignLevelWidth(d.width >> (level % 32), d.horizontalAlignment, d.sampleCount);
    if (d.A(23)) {
        r *= 2;
        if (d.sampleCount == 2 || d.sampleCount == 4) r /= 2;
        if (d.sampleCount == 8 || d.sampleCount == 16) r /= 4;
    }
    return r;
}

uint32_t SurfaceLayout::GetAlignedLevelHeight(const SurfaceLayout* layout, uint32_t level) {
    if (!layout) return 1;
    const SurfaceDescription& d = layout->desc;
    uint32_t r = AlignLevelHeight(d.height >> (level % 32), d.verticalAlignment, d.sampleCount);
    if (d.A(23)) {
        if (d.sampleCount == 4 || d.sampleCount == 8) {
            r /= 4;
        } else if (d.sampleCount == 16) {
            r /= 8;
        } else {
            r /= 2;
        }
    }
    return r;
}

uint32_t SurfaceLayout::GetWidth(const SurfaceLayout* layout) {
    return layout ? layout->desc.width : 1;
}

uint32_t SurfaceLayout::GetHeight(const SurfaceLayout* layout) {
    return layout ? layout->desc.height : 1;
}

uint32_t SurfaceLayout::GetArraySize(const SurfaceLayout* layout) {
    return layout ? layout->desc.arraySize : 1;
}

uint32_t SurfaceLayout::GetPitch(const SurfaceLayout* layout) {
    return layout ? layout->desc.pitch : 0;
}

uint32_t SurfaceLayout::GetBitsPerElement(const SurfaceLayout* layout) {
    return layout ? layout->desc.bitsPerElement : 0;
}

uint32_t SurfaceLayout::GetSampleCount(const SurfaceLayout* layout) {
    return layout ? layout->desc.sampleCount : 1;
}

uint32_t SurfaceLayout::GetTilingMode(const SurfaceLayout* layout) {
    if (!layout) return 1;
    const SurfaceDescription& d = layout->desc;
    if (d.B(22)) return 2;
    if (d.B(23)) return 0;
    if (d.B(24)) return 1;
    return 3;
}

uint32_t SurfaceLayout::GetSurfaceStateFlag(const SurfaceLayout* layout) {
    return layout ? layout->desc.compactArraySpacing : 1;
}

int SurfaceLayout::GetSubresourceOffset(const SurfaceLayout* layout,
                                        SubresourceOffsetRequest* request) {
    if (!layout || !request || request->plane >= 4 || request->mipLevel >= 15) return 1;
    const SurfaceDescription& d = layout->desc;
    if (request->mode & 2) {
        const uint8_t saved = request->mode;
        request->mode = static_cast<uint8_t>(saved & ~1u);
        FillSubresourceOffset(d, *request);
        request->mode = saved;
    }
    if (request->mode & 1) FillTileOffsets(d, *request);
    return 0;
}
