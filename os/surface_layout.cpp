#include "os/surface_layout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "os/hardware_info.h"
#include "os/surface_layout_functions.h"
#include "os/surface_layout_limits.h"

namespace {

constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

bool IsPowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

uint64_t NextPowerOfTwo(uint64_t v) {
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

void FreeLayout(SurfaceLayout* layout) {
    if (!layout) return;
    if (layout->ownsMemory && layout->memoryBase) {
        std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(layout->memoryBase)));
    }
    delete layout;
}

// The layout function of a resource type, or null for refused types.
SurfaceLayoutFunction LayoutFunctionFor(const HardwareInfo& info, uint32_t type) {
    switch (SurfaceKindOf(type)) {
        case SurfaceKind::k1D:
            return info.layout1D;
        case SurfaceKind::k2D:
            return info.layout2D;
        case SurfaceKind::k3D:
            return info.layout3D;
        case SurfaceKind::kCube:
            return info.layoutCube;
        case SurfaceKind::kLinear:
            return LayoutLinearSurface;
        case SurfaceKind::kRefused:
            break;
    }
    return nullptr;
}

// Places a finished layout in caller memory, or in memory of its own when the
// caller gave none. False refuses the layout.
bool PlaceInCallerMemory(SurfaceLayout& layout, const SurfaceLayoutParams& params) {
    SurfaceDescription& d = layout.desc;
    if (d.noCallerMemory) {
        SurfaceLimits limits;
        GetSurfaceLimits(d, &limits);
        const uint64_t alignment = limits.baseAlignment;
        const uint64_t memorySize = uint64_t{d.size} + alignment;
        if (alignment == 0 || memorySize > kMax32) return false;
        void* memory = std::malloc(memorySize);
        if (!memory) return false;
        layout.memoryBase = reinterpret_cast<uintptr_t>(memory);
        layout.cpuAddress = AlignUp(layout.memoryBase, alignment);
        layout.memorySize = static_cast<uint32_t>(memorySize);
        layout.ownsMemory = 1;
        return true;
    }

    const uint64_t pointer = reinterpret_cast<uintptr_t>(params.callerMemory);
    layout.ownsMemory = 0;
    layout.callerMemory = pointer;
    layout.memorySize = params.callerMemorySize;
    if (d.pageAlignedCallerMemory) {
        layout.memoryBase = layout.cpuAddress = pointer;
    } else {
        ComputeUserMemoryAlignment(d);
        if (d.userStartAlignment == 0 || d.userSizeAlignment == 0) return false;
        uint64_t base = pointer;
        if (base % kPageSize != 0) base = AlignUp(base, d.userStartAlignment);
        layout.memoryBase = base;
        layout.cpuAddress = AlignUp(base, kPageSize);
        const uint64_t size = AlignUp(base + d.size, d.userSizeAlignment) - base;
        if (size > kMax32) return false;
        d.size = static_cast<uint32_t>(size);
    }
    return layout.memoryBase + d.size <= pointer + params.callerMemorySize;
}

}  // namespace

SurfaceKind SurfaceKindOf(uint32_t type) {
    switch (type) {
        case 1:
            return SurfaceKind::k1D;
        case 2:
        case 8:
        case 9:
        case 10:
        case 19:
        case 20:
        case 22:
        case 26:
        case 30:
            return SurfaceKind::k2D;
        case 3:
            return SurfaceKind::k3D;
        case 4:
            return SurfaceKind::kCube;
        case 5:
        case 6:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 21:
        case 23:
        case 24:
        case 25:
        case 27:
            return SurfaceKind::kLinear;
        default:
            return SurfaceKind::kRefused;
    }
}

FormatBlockSize GetFormatBlockSize(int32_t format) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info || format < 1 || format > kMaxSurfaceFormat) return {1, 1, 1};
    const SurfaceFormatInfo& row = info->formats[format];
    return {row.blockWidth, row.blockHeight, row.blockDepth};
}

void ResolveTiling(SurfaceDescription& d) {
    const HardwareInfo* info = GetHardwareInfo();
    const TileDescriptor none{};
    if (d.B(24)) {
        d.flagsB &= ~(SurfaceFlag(22) | SurfaceFlag(23) | SurfaceFlag(14));
        d.tile = info ? info->yTile : none;
    } else if (d.B(23)) {
        d.flagsB &= ~(SurfaceFlag(22) | SurfaceFlag(24) | SurfaceFlag(14));
        d.tile = info ? info->xTile : none;
    } else if (d.B(22)) {
        d.flagsB &= ~(SurfaceFlag(23) | SurfaceFlag(24) | SurfaceFlag(14));
        d.tile = info ? info->yTile : none;
    } else if (d.B(14)) {
        d.flagsB &= ~(SurfaceFlag(22) | SurfaceFlag(23) | SurfaceFlag(24));
        d.tile = none;
    }
}

bool ComputeBaseAlignment(SurfaceDescription& d, const SurfaceLimits& limits) {
    const uint64_t requested = d.baseAlignment;
    const uint64_t own = limits.baseAlignment;
    uint64_t result = own;
    if (requested != 0 && own % requested != 0) {
        result = requested % own != 0 ? requested * own : requested;
    }
    if (result > kMax32) return false;
    d.baseAlignment = static_cast<uint32_t>(result);
    return true;
}

int FinalizePitchAndSize(SurfaceDescription& d, uint64_t widthBytes, uint64_t rows,
                         const SurfaceLimits& L) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info) return 1;
    uint64_t pitch = std::max<uint64_t>(widthBytes, L.minPitch);
    uint64_t r = rows;
    if (d.tile.size == 0) {
        d.tilingResult = kTilingResultLinear;
        pitch = AlignUp(pitch, L.linearPitchAlignment);
    } else {
        d.tilingResult = d.B(24) ? kTilingResultY : d.B(23) ? kTilingResultX : kTilingResultStencil;
        r = AlignUp(r, d.tile.height);
        if (d.A(31)) pitch = AlignUp(pitch, 2048);
        pitch = AlignUp(pitch, d.tile.width);
        if (d.A(11)) pitch = AlignUp(pitch, L.extraTileUnit) + d.tile.width;
        if (L.powerOfTwoPitch && pitch != 0 && !IsPowerOfTwo(pitch)) pitch = NextPowerOfTwo(pitch);
        pitch = AlignUp(pitch, L.tiledPitchAlignment);
    }
    if (pitch > kMax32) return 1;
    d.pitch = static_cast<uint32_t>(pitch);

    int result = 0;
    uint64_t size;
    if (d.A(18)) {
        const uint64_t h = d.height;
        const uint64_t r1 = d.auxRows1;
        const uint64_t r2 = d.auxRows2;
        uint64_t aux1 = d.auxPlane1Offset;
        uint64_t aux2 = d.auxPlane2Offset;
        uint64_t totalRows = d.auxTotalRows;
        if (!info->features.Test(79, 2)) {
            aux2 = pitch * h;
            aux1 = pitch * (r1 + r2);
            if (d.A(19)) {
                r = AlignUp(r2 + 2 * h, d.tile.height);
                totalRows = r;
            } else if (d.A(14)) {
                r = r1 + h + r2;
                totalRows = r;
            } else if (d.A(4)) {
                totalRows = r2 + 2 * h;
            }
        } else {
            aux2 = 0;
            if (d.A(19) && d.arraySize == 2) {
                totalRows = r;
                aux1 = pitch * d.arrayPitchRows;
            } else if (d.A(14)) {
                aux1 = pitch * r;
                r *= 2;
                totalRows = r;
            } else if (d.A(4)) {
                aux1 = 0;
                totalRows = r;
            }
        }
        const uint64_t totalSize = pitch * totalRows;
        if (aux1 > kMax32 || aux2 > kMax32 || totalRows > kMax32 || totalSize > kMax32) {
            result = 1;
        } else {
            d.auxPlane1Offset = static_cast<uint32_t>(aux1);
            d.auxPlane2Offset = static_cast<uint32_t>(aux2);
            d.auxTotalRows = static_cast<uint32_t>(totalRows);
            d.auxTotalSize = static_cast<uint32_t>(totalSize);
        }
        size = r * pitch;
    } else {
        size = r * pitch;
        const bool extraPage = d.resourceType == 6 && info->workarounds.Test(104, 6) && !d.B(35) &&
                               !d.B(21) && !d.A(5) && !d.A(16) && !d.A(24) && !d.A(25);
        if (extraPage) {
            size = AlignUp(AlignUp(size, info->CoreFamily() < 11 ? 4096 : 8192) + 16, kPageSize);
        } else if (!d.InUnalignedCallerMemory()) {
            size = AlignUp(size, kPageSize);
        }
    }
    if (size > kMaxSurfaceSize) {
        result = 1;
    } else {
        d.size = static_cast<uint32_t>(size);
    }
    if (!ComputeBaseAlignment(d, L)) result = 1;
    return result;
}

int LayoutLinearSurface(SurfaceDescription& d, const SurfaceLimits& L) {
    uint64_t w = d.width;
    if (d.resourceType == 6 && d.arraySize > 1) {
        w = uint64_t{d.arraySize} * d.width;
        if (w > L.maxPitch) return 1;
    }
    const uint64_t candidate = AlignUp(std::max<uint64_t>(w, L.minPitch), L.linearPitchAlignment);
    ResolveTiling(d);
    return FinalizePitchAndSize(d, candidate, d.height, L);
}

void ComputeUserMemoryAlignment(SurfaceDescription& d) {
    uint32_t start = 0;
    uint32_t size = 0;
    if ((d.B(20) && d.A(13)) || d.B(14)) {
        start = size = 1;
    } else if (d.A(17)) {
        start = size = d.bitsPerElement / 8;
    } else if (d.A(28)) {
        start = 1;
        size = 64;
    } else if (d.A(7)) {
        const HardwareInfo* info = GetHardwareInfo();
        start = d.width;
        size = info && info->workarounds.Test(44, 2) ? 64 : 1;
    } else if (d.A(29)) {
        start = size = 1;
    }
    d.userStartAlignment = start;
    d.userSizeAlignment = size;
}

int ComputeSurfaceLayout(SurfaceDescription* description) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!description || !info) return 1;
    SurfaceDescription& d = *description;
    SurfaceLimits limits;
    GetDescriptionLimits(d, &limits);
    if (d.horizontalAlignment == 0 && d.verticalAlignment == 0) SelectSurfaceAlignment(d);

    if (IsPlanarFormat(d.format)) {
        const int result = LayoutPlanarSurface(d, limits);
        if (result != 0) return result;
        return d.pitch > limits.maxPitch ? 1 : 0;
    }
    const SurfaceLayoutFunction layout = LayoutFunctionFor(*info, d.resourceType);
    if (!layout) return 2;
    const int result = layout(d, limits);
    return d.pitch > limits.maxPitch ? 1 : result;
}

SurfaceLayout* CreateSurfaceLayout(const SurfaceLayoutParams* params) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!params || !info) return nullptr;
    const SurfaceLayoutParams& p = *params;
    const uint64_t anyTiling = SurfaceFlag(22) | SurfaceFlag(23) | SurfaceFlag(24);
    if ((p.flagsB & SurfaceFlag(21)) && (p.flagsB & anyTiling)) return nullptr;

    SurfaceLayout* layout = new (std::nothrow) SurfaceLayout{};
    if (!layout) return nullptr;
    SurfaceDescription& d = layout->desc;
    d.resourceType = p.resourceType;
    d.format = p.format;
    d.flagsA = p.flagsA;
    d.flagsB = p.flagsB;
    d.width = p.width;
    d.height = p.height;
    d.depth = p.depth;
    d.highestMipLevel = p.highestMipLevel;
    d.arraySize = p.arraySize;
    d.cacheUsage = p.cacheUsage;
    d.carriedWord1 = p.carriedWord1;
    d.carriedWord2 = p.carriedWord2;
    d.carriedWord3 = p.carriedWord3;
    d.baseAlignment = p.baseAlignment;
    d.sampleCount = p.sampleCount == 0 ? 1 : p.sampleCount;

    if (info->workarounds.Test(117, 3)) {
        for (int bit = 5; bit <= 9; ++bit) d.flagsB &= ~SurfaceFlag(bit);
        d.flagsB |= (p.flagsB & SurfaceFlag(2)) ? SurfaceFlag(7) : SurfaceFlag(5);
    }
    if (d.format < 1 || d.format > kMaxSurfaceFormat) {
        FreeLayout(layout);
        return nullptr;
    }
    d.bitsPerElement = static_cast<uint32_t>(info->formats[d.format].bitsPerElement);
    layout->validity = info->validity;
    if (d.A(10)) d.flagsA |= SurfaceFlag(1);

    bool ok = PrepareSpecialSurface(d) == 0;
    if (ok && d.B(21)) {
        const uint64_t pointer = reinterpret_cast<uintptr_t>(p.callerMemory);
        d.noCallerMemory = (pointer == 0 || p.callerMemorySize == 0) ? 1 : 0;
        d.pageAlignedCallerMemory =
            (pointer % kPageSize == 0 && (pointer + p.callerMemorySize) % kPageSize == 0) ? 1 : 0;
    }
    ok = ok && ValidateSurfaceLayout(layout) && ComputeSurfaceLayout(&d) == 0;
    if (ok && d.B(21)) ok = PlaceInCallerMemory(*layout, p);
    if (!ok) {
        FreeLayout(layout);
        return nullptr;
    }
    return layout;
}

void DestroySurfaceLayout(SurfaceLayout* layout) {
    FreeLayout(layout);
}
