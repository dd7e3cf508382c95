// Mip-chain, volume and planar layout functions and their level arithmetic.
#pragma once

#include <cstdint>

#include "os/surface_layout.h"

// Largest surface the layout functions accept, in bytes.
inline constexpr uint64_t kMaxSurfaceSize = uint64_t{1} << 31;

// Level width and height with samples interleaved, rounded up to the
// alignment (a division: the alignment need not be a power of two).
uint32_t AlignLevelWidth(uint32_t w, uint32_t ha, uint32_t samples);
uint32_t AlignLevelHeight(uint32_t h, uint32_t va, uint32_t samples);

// Byte offset of a mip level inside one slice (two-column arrangement).
uint32_t MipLevelOffset(const SurfaceDescription& description, uint32_t level);
// Rows of one slice holding levels 0 to top.
uint32_t SliceHeightWithMips(const SurfaceDescription& description, uint32_t h, uint32_t top,
                             bool compressed);
// Rows of a volume with the slices of level i placed up to 2^i in a row.
uint64_t Volume3DRows(uint32_t h, uint32_t va, uint32_t depth, uint32_t top, bool compressed,
                      bool stencilStyle);

int LayoutSurface9(SurfaceDescription& description, const SurfaceLimits& limits);
int LayoutSurface11(SurfaceDescription& description, const SurfaceLimits& limits);
int LayoutSurface12(SurfaceDescription& description, const SurfaceLimits& limits);
int Layout1D12(SurfaceDescription& description, const SurfaceLimits& limits);
int LayoutVolume3D(SurfaceDescription& description, const SurfaceLimits& limits);
int LayoutPlanarSurface(SurfaceDescription& description, const SurfaceLimits& limits);

void SetArrayPitchAndOffsets9(SurfaceDescription& description);
void SetArrayPitchAndOffsets11(SurfaceDescription& description);
void SetArrayPitchAndOffsets12(SurfaceDescription& description);
void SetVolume3DOffsets(SurfaceDescription& description);
void SetPlanarPlaneOffsets(SurfaceDescription& description);
