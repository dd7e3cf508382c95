// The one-row surface the uber shader reads its pixel maps from (resource
// 1): created just before a job's kernel run, filled from the context's
// maps, released right after the run.
#pragma once

#include <cstdint>

#include "gl/pixel/pixel_state.h"

struct GLContext;
struct SurfaceFormatDescriptor;
class TextureSurface;

// The storage row of a map surface's texels: four or one unsigned 32-bit
// words, copied as stored.
const SurfaceFormatDescriptor* PixelMapSurfaceFormat(uint32_t wordsPerTexel);

// Creates the surface of a transfer selection (4 x N texels wide, one
// high), writes its N map texels at the start of level 0 and unmaps it.
// Null when the selection's maps are all empty, or the surface cannot be
// made or mapped (a failed mapping is tried once more): the job then
// cannot run on the GPU.
TextureSurface* BuildPixelMapSurface(GLContext* context, uint32_t transferSelection,
                                     uint32_t sourceFormatClass, const PixelMap* maps);
// Frees the surface's storage and the object and clears the pointer; null
// is ignored.
void ReleasePixelMapSurface(GLContext* context, TextureSurface** surface);
