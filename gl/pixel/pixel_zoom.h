// Pixel zoom: the run tables that map destination columns and rows to
// source ones, the column replicators and the zoom step of a chain.
#pragma once

#include <cstdint>

#include "gl/pixel/conversion_pipeline.h"
#include "gl/pixel/convert/conversion_kernels.h"

// Fills one axis's table: entry i is the source pixel whose span holds the
// centre of destination pixel first + i. Source length n at raster
// coordinate raster under zoom; returns the table length.
int32_t BuildZoomRunTable(int32_t sourceLength, int32_t* firstDestination, uint16_t* table,
                          float raster, float zoom);

// The zoomed destination's tables: one allocation of |width x zoomX| + 2
// column entries followed by |height x zoomY| + 2 row entries, both built
// from the raster position and the context's zoom. Gives the rectangle's
// first column and row and its size; false (GL_OUT_OF_MEMORY pending) when
// the tables cannot be allocated.
bool AllocateZoomRunTables(PixelContext* context, int32_t width, int32_t height, float rasterX,
                           float rasterY, int32_t* firstColumn, int32_t* firstRow,
                           int32_t* columns, int32_t* rows);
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
