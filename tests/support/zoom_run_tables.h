// Test helper: whole (unclipped) zoom run tables built from the driver's
// placement and table fill, as the zoom kernel and table tests use them.
#pragma once

#include <cstdint>

#include "gl/pixel/convert/pixel_zoom.h"

// The whole table of one axis; returns its length (0 when it has no
// placement or does not fit 32 bits).
inline int32_t BuildZoomRunTable(int32_t sourceLength, int32_t* firstDestination, uint32_t* table,
                                 float raster, float zoom) {
    int64_t first = 0, length = 0;
    *firstDestination = 0;
    if (!ZoomSpan(sourceLength, raster, zoom, &first, &length) || first < INT32_MIN ||
        first > INT32_MAX || length > INT32_MAX)
        return 0;
    *firstDestination = static_cast<int32_t>(first);
    FillZoomRunTable(sourceLength, raster, zoom, first, static_cast<int32_t>(length), table);
    return static_cast<int32_t>(length);
}

// The tables of a whole zoomed rectangle of width x height at the raster
// position under the context's zoom: its first column and row and its size.
inline bool AllocateZoomRunTables(PixelContext* context, int32_t width, int32_t height,
                                  float rasterX, float rasterY, int32_t* firstColumn,
                                  int32_t* firstRow, int32_t* columns, int32_t* rows) {
    int64_t fx = 0, cx = 0, fy = 0, cy = 0;
    if (!ZoomSpan(width, rasterX, context->transfer.zoomX, &fx, &cx) ||
        !ZoomSpan(height, rasterY, context->transfer.zoomY, &fy, &cy) || fx < INT32_MIN ||
        fx > INT32_MAX || fy < INT32_MIN || fy > INT32_MAX || !AllocateZoomTables(context, cx, cy))
        return false;
    *firstColumn = static_cast<int32_t>(fx);
    *firstRow = static_cast<int32_t>(fy);
    *columns = static_cast<int32_t>(cx);
    *rows = static_cast<int32_t>(cy);
    FillZoomRunTable(width, rasterX, context->transfer.zoomX, fx, *columns, context->zoomTables);
    FillZoomRunTable(height, rasterY, context->transfer.zoomY, fy, *rows,
                     context->zoomTables + cx + 2);
    return true;
}
