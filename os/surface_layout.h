// Surface layouts: how one GPU surface's elements lie in memory.
#pragma once

#include <cstdint>

#include "os/surface_tables.h"

constexpr uint64_t SurfaceFlag(int bit) {
    return uint64_t{1} << bit;
}

// Tiling result bits of a finished layout.
enum SurfaceTilingResult : uint32_t {
    kTilingResultStencil = 0x2,
    kTilingResultX = 0x4,
    kTilingResultY = 0x8,
    kTilingResultLinear = 0x10,
};

// What the caller asks for; zeroed, then filled.
struct SurfaceLayoutParams {
    uint32_t resourceType;
    int32_t format;
    uint64_t flagsA;
    uint64_t flagsB;
    uint32_t carriedWord1;
    uint32_t sampleCount;  // 0 is taken as 1
    uint32_t cacheUsage;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t highestMipLevel;
    uint32_t arraySize;  // 0 and 1 both mean one slice
    uint32_t baseAlignment;
    uint32_t carriedWord2;
    void* callerMemory;
    uint32_t callerMemorySize;
    uint32_t carriedWord3;
};

// The part of a layout that the layout steps read and write.
struct SurfaceDescription {
    uint32_t resourceType;
    int32_t format;
    uint32_t bitsPerElement;
    uint64_t flagsA;
    uint64_t flagsB;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t highestMipLevel;
    uint32_t arraySize;
    uint32_t cacheUsage;
    uint32_t carriedWord1;
    uint32_t sampleCount;
    uint8_t compactArraySpacing;  // slices spaced by the level-0 height alone
    uint32_t baseAlignment;       // requested on input, of the allocation on output
    uint32_t horizontalAlignment;
    uint32_t verticalAlignment;
    uint32_t arrayPitchRows;  // elements for 1D surfaces
    uint32_t pitch;
    uint32_t size;
    uint32_t arrayPitchBytes;
    // Word 0: second copy of the array pitch; words 1-15: offsets of levels
    // 0-14. The 3D layout of core families 9-11 keeps level L in word L;
    // planar layouts keep plane p's x offset in word p, its y offset in p + 4.
    uint32_t offsets[16];
    TileDescriptor tile;  // all zero for a linear layout
    uint32_t tilingResult;
    uint32_t auxRows1;
    uint32_t auxRows2;
    uint32_t auxPlane1Offset;
    uint32_t auxPlane2Offset;
    uint32_t auxTotalRows;
    uint32_t auxTotalSize;
    uint32_t carriedWord3;
    uint8_t noCallerMemory;           // the caller memory pointer or size was 0
    uint8_t pageAlignedCallerMemory;  // pointer and pointer + size multiples of 4096
    uint32_t userStartAlignment;
    uint32_t userSizeAlignment;
    uint32_t carriedWord2;

    bool A(int bit) const { return (flagsA & SurfaceFlag(bit)) != 0; }
    bool B(int bit) const { return (flagsB & SurfaceFlag(bit)) != 0; }
    // Caller memory requested, given, and not page-aligned.
    bool InUnalignedCallerMemory() const {
        return B(21) && !noCallerMemory && !pageAlignedCallerMemory;
    }
};

// Sub-resource addressing request; zeroed, then filled.
struct SubresourceOffsetRequest {
    uint8_t mode;  // bit 1: byte offset and pitch; bit 0: tile-aligned offset
    uint32_t arrayIndex;
    uint32_t mipLevel;
    uint32_t depthSlice;
    uint32_t cubeFace;  // 7 for surfaces that are not cubes
    uint32_t plane;
    uint32_t auxPlane;  // 1 or 2 for the appended aux planes, else 0
    uint32_t byteOffset;
    uint32_t pitch;
    uint32_t slicePitch;
    uint32_t tileAlignedOffset;
    uint32_t tileX;  // bytes
    uint32_t tileY;  // rows
};

struct SurfaceLayout {
    uint32_t validity;
    SurfaceDescription desc;
    uint64_t callerMemory;
    uint64_t memoryBase;
    uint64_t cpuAddress;
    uint32_t memorySize;
    uint8_t ownsMemory;

    // Accessors; each accepts a null layout.
    static uint32_t GetAlignedLevelWidth(const SurfaceLayout* layout, uint32_t level);
    static uint32_t GetAlignedLevelHeight(const SurfaceLayout* layout, uint32_t level);
    static uint32_t GetWidth(const SurfaceLayout* layout);
    static uint32_t GetHeight(const SurfaceLayout* layout);
    static uint32_t GetArraySize(const SurfaceLayout* layout);
    static uint32_t GetPitch(const SurfaceLayout* layout);
    static uint32_t GetBitsPerElement(const SurfaceLayout* layout);
    static uint32_t GetSampleCount(const SurfaceLayout* layout);
    // The tiling modes GetTilingMode answers.
    static constexpr uint32_t kTilingModeX = 0, kTilingModeY = 1, kTilingModeStencil = 2,
                              kTilingModeLinear = 3;
    static uint32_t GetTilingMode(const SurfaceLayout* layout);
    static uint32_t GetSurfaceStateFlag(const SurfaceLayout* layout);
    // 0 on success, 1 on failure; fills the request.
    static int GetSubresourceOffset(const SurfaceLayout* layout, SubresourceOffsetRequest* request);
};

// How a resource type is laid out.
enum class SurfaceKind { kRefused, k1D, k2D, k3D, kCube, kLinear };
SurfaceKind SurfaceKindOf(uint32_t resourceType);

// Creates a layout, or null when the parameters are refused, memory runs out
// or the layout cannot be computed.
SurfaceLayout* CreateSurfaceLayout(const SurfaceLayoutParams* params);
void DestroySurfaceLayout(SurfaceLayout* layout);

// 0 on success, 1 on failure, 2 for a resource type without layout.
int ComputeSurfaceLayout(SurfaceDescription* description);
// Makes the tiling flags exclusive (Y, X, stencil mode, linear) and copies
// the matching tile descriptor.
void ResolveTiling(SurfaceDescription& description);
// Pitch, size and base alignment from the width in bytes and the row count;
// 0, or 1 when the size is too large.
// Widths and rows are taken in 64 bits so that no product wraps.
int FinalizePitchAndSize(SurfaceDescription& description, uint64_t widthBytes, uint64_t rows,
                         const SurfaceLimits& limits);
// Base alignment of the allocation from the requested one and the limits';
// false when the product does not fit 32 bits.
bool ComputeBaseAlignment(SurfaceDescription& description, const SurfaceLimits& limits);
int LayoutLinearSurface(SurfaceDescription& description, const SurfaceLimits& limits);
// Start and size alignment of a surface in caller memory that is not
// page-aligned.
void ComputeUserMemoryAlignment(SurfaceDescription& description);

struct FormatBlockSize {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
};
// Block size of a format; 1, 1, 1 outside 1-360.
FormatBlockSize GetFormatBlockSize(int32_t format);

// Rounds up to a multiple of alignment in 64 bits (a mask for powers of two,
// a division otherwise); an alignment of 0 leaves the value.
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    if (alignment == 0) return value;
    if ((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
    return (value + alignment - 1) / alignment * alignment;
}
