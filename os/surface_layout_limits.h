// Limits, validation, special surfaces and alignment choice of surface layouts.
#pragma once

#include "os/surface_layout.h"

inline constexpr uint32_t kLimitsUnset = 0xFFFFFFFFu;  // minimum depth of an unset accumulator

// The limits of a layout's description, by resource type or usage flags.
void GetSurfaceLimits(const SurfaceDescription& description, SurfaceLimits* out);
void GetSurfaceLimits(const SurfaceLayout* layout, SurfaceLimits* out);
// The limits seen from the resource type, format and flag words alone.
void GetDescriptionLimits(const SurfaceDescription& description, SurfaceLimits* out);
void SelectUsageLimits(const SurfaceDescription& description, SurfaceLimits* out);
void MergeSurfaceLimits(SurfaceLimits* accumulator, const SurfaceLimits& record);

// True when the surface is supported.
bool ValidateSurfaceLayout(const SurfaceLayout* layout);
bool CheckFormatCapability(const SurfaceLayout* layout);

// Rewrites depth-auxiliary, stencil-style and control surfaces into ordinary
// 2D surfaces; 0 to go on, 1 to refuse.
int PrepareSpecialSurface(SurfaceDescription& description);

// Writes the horizontal and vertical alignment.
void SelectSurfaceAlignment(SurfaceDescription& description);

// Whether a multisampled element of `bitsPerElement` bits fits the sample
// footprint of the core family (all samples of a pixel: 512 bits before
// family 12, 2,048 from it).
bool SampleBitsFit(uint32_t samples, uint32_t bitsPerElement, int family);
