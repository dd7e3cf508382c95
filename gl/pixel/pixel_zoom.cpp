#include "gl/pixel/pixel_zoom.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/format_tokens.h"

int32_t BuildZoomRunTable(int32_t sourceLength, int32_t* firstDestination, uint16_t* table,
                          float raster, float zoom) {
    const float a = zoom > 0.0f ? raster - 0.5f : raster + sourceLength * zoom - 0.5f;
    const float first = std::ceil(a);
    *firstDestination = static_cast<int32_t>(first);
    float f = first - a;
    int32_t index = zoom > 0.0f ? 0 : sourceLength - 1;
    const int32_t step = zoom > 0.0f ? 1 : -1;
    const float z = std::fabs(zoom);
    int32_t length = 0;
    if (z >= 1.0f) {
        for (int32_t done = 0; done < sourceLength;) {
            table[length++] = static_cast<uint16_t>(index);
            f += 1.0f;
            if (f >= z) {
                f -= z;
                index += step;
                ++done;
            }
        }
    } else {
        for (int32_t done = 0; done < sourceLength; ++done, index += step) {
            f -= z;
            if (f < 0.0f) {
                table[length++] = static_cast<uint16_t>(index);
                f += 1.0f;
            }
        }
    }
    return length;
}

bool AllocateZoomRunTables(PixelContext* context, int32_t width, int32_t height, float rasterX,
                           float rasterY, int32_t* firstColumn, int32_t* firstRow,
                           int32_t* columns, int32_t* rows) {
    ReleaseZoomRunTables(context);
    const float zoomX = context->transfer.zoomX;
    const float zoomY = context->transfer.zoomY;
    const size_t cx = static_cast<size_t>(std::fabs(width * zoomX)) + 2;
    const size_t cy = static_cast<size_t>(std::fabs(height * zoomY)) + 2;
    auto* tables = static_cast<uint16_t*>(std::malloc((cx + cy) * sizeof(uint16_t)));
    if (tables == nullptr) {
        context->pendingError = GL_OUT_OF_MEMORY;
        return false;
    }
    context->zoomTables = tables;
    context->zoomColumns = tables;
    context->zoomRows = tables + cx;
    *columns = BuildZoomRunTable(width, firstColumn, tables, rasterX, zoomX);
    *rows = BuildZoomRunTable(height, firstRow, tables + cx, rasterY, zoomY);
    return true;
}

void ReleaseZoomRunTables(PixelContext* context) {
    std::free(context->zoomTables);
    context->zoomTables = nullptr;
    context->zoomColumns = nullptr;
    context->zoomRows = nullptr;
}

namespace {

template <size_t Bytes>
void ReplicateColumns(PixelContext* context, const PixelImageDescriptor* source,
                      const PixelImageDescriptor* destination) {
    const uint16_t* columns = context->zoomColumns;
    if (columns == nullptr) return;
    const auto* sp = static_cast<const uint8_t*>(source->pixels);
    auto* dp = static_cast<uint8_t*>(destination->pixels);
    // The byte variant steps by each image's pixel size: it serves 4-byte
    // stencil indices, whose value is in the first byte.
    const size_t sourceStep = Bytes == 1 ? source->pixelStep : Bytes;
    const size_t destinationStep = Bytes == 1 ? destination->pixelStep : Bytes;
    for (int32_t i = 0; i < destination->width; ++i)
        std::memcpy(dp + i * destinationStep, sp + columns[i] * sourceStep, Bytes);
}

}  // namespace

#define PIXEL_ZOOM_KERNEL(name, bytes)                                                        \
    void name(PixelContext* context, const PixelImageDescriptor* source,                      \
              const PixelImageDescriptor* destination, const void*, uint32_t) {               \
        ReplicateColumns<bytes>(context, source, destination);                                \
    }
PIXEL_ZOOM_KERNEL(ZoomColumns8, 1)
PIXEL_ZOOM_KERNEL(ZoomColumns16, 2)
PIXEL_ZOOM_KERNEL(ZoomColumns32, 4)
PIXEL_ZOOM_KERNEL(ZoomColumns64, 8)
PIXEL_ZOOM_KERNEL(ZoomColumns128, 16)
#undef PIXEL_ZOOM_KERNEL

void AppendZoomStep(PixelContext* context, ConversionPipeline* pipeline, uint32_t token) {
    pipeline->widthSwitchIndex = -1;
    if (context->transfer.zoomX == 1.0f) return;
    const TokenLayout& layout = context->tokenLayout[token];
    PixelConversionKernel kernel = nullptr;
    switch (layout.bytesPerPixel) {
        case 1:
            kernel = ZoomColumns8;
            break;
        case 2:
            kernel = ZoomColumns16;
            break;
        case 4:
            kernel = layout.formatClass == kFormatStencilIndex ? ZoomColumns8 : ZoomColumns32;
            break;
        case 8:
            kernel = ZoomColumns64;
            break;
        case 16:
            kernel = ZoomColumns128;
            break;
        default:
            return;
    }
    if (pipeline->stepCount >= kMaxConversionSteps) return;
    pipeline->widthSwitchIndex = pipeline->stepCount;
    AppendConversionStep(pipeline, kernel, nullptr, token);
}
