// Pixel zoom: the run tables that map destination columns and rows to
// source ones, the column replicators and the zoom step of a chain.
#pragma once

#include <cstdint>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/conversion_pipeline.h"

// One axis of a zoomed rectangle: source length n at raster coordinate
// raster under zoom covers the destination pixels first .. first + length - 1
// (placement in double precision). False when the placement is not finite or
// leaves the 64-bit range: nothing is drawn.
bool ZoomSpan(int32_t sourceLength, double raster, double zoom, int64_t* first, int64_t* length);
// Entries from .. from + count - 1 of one axis's run table: each the source
// pixel whose half-open span holds that destination pixel's centre.
void FillZoomRunTable(int32_t sourceLength, double raster, double zoom, int64_t from, int32_t count,
                      uint32_t* table);

// One allocation of columns + 2 entries followed by rows + 2 entries, the
// context's two table positions at their starts; false (GL_OUT_OF_MEMORY
// pending) when it cannot be had.
bool AllocateZoomTables(PixelContext* context, int64_t columns, int64_t rows);
// Frees the tables and clears the context's pointers to them.
void ReleaseZoomRunTables(PixelContext* context);

// One row per call: destination pixel i = source pixel (column table entry
// i), for destination-width pixels. The byte variant addresses the source
// by entry x source bytes per pixel, so it picks the first byte of wider
// pixels; the others copy whole pixels of their size.
PIXEL_KERNEL_DECLARE(ZoomColumns8);
PIXEL_KERNEL_DECLARE(ZoomColumns16);
PIXEL_KERNEL_DECLARE(ZoomColumns32);
PIXEL_KERNEL_DECLARE(ZoomColumns64);
PIXEL_KERNEL_DECLARE(ZoomColumns128);

// Sets the zoom-step index to -1; unless GL_ZOOM_X is exactly 1.0, appends
// the replicator for the token's pixel size (1, 2, 4, 8 or 16 bytes; the byte
// variant for 4-byte stencil indices) and records its index.
void AppendZoomStep(PixelContext* context, ConversionPipeline* pipeline, uint32_t token);
