#include "gl/pixel/convert/pixel_zoom.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/format_tokens.h"

bool ZoomSpan(int32_t sourceLength, double raster, double zoom, int64_t* first, int64_t* length) {
    *first = 0;
    *length = 0;
    const double z = std::fabs(zoom);
    const double left = zoom > 0.0 ? raster : raster + sourceLength * zoom;
    // Placements that are not finite draw nothing; finite ones are held
    // within the 64-bit range, far outside any surface.
    const double start = std::clamp(std::ceil(left - 0.5), -0x1p62, 0x1p62);
    const double end = std::clamp(std::ceil(left + sourceLength * z - 0.5), -0x1p62, 0x1p62);
    if (!std::isfinite(left) || !std::isfinite(z) || std::isnan(start) || std::isnan(end) ||
        sourceLength <= 0 || z == 0.0)
        return false;
    *first = static_cast<int64_t>(start);
    *length = end > start ? static_cast<int64_t>(end - start) : 0;
    return true;
}

void FillZoomRunTable(int32_t sourceLength, double raster, double zoom, int64_t from, int32_t count,
                      uint32_t* table) {
    const double z = std::fabs(zoom);
    const double left = zoom > 0.0 ? raster : raster + sourceLength * zoom;
    for (int32_t i = 0; i < count; ++i) {
        // The source pixel, counted from the image's left (lower) edge,
        // whose half-open span holds the destination centre.
        const double u = std::floor((static_cast<double>(from + i) + 0.5 - left) / z);
        int64_t m = u < 0.0 ? 0 : u >= sourceLength ? sourceLength - 1 : static_cast<int64_t>(u);
        if (zoom < 0.0) m = sourceLength - 1 - m;
        table[i] = static_cast<uint32_t>(m);
    }
}

bool AllocateZoomTables(PixelContext* context, int64_t columns, int64_t rows) {
    ReleaseZoomRunTables(context);
    if (columns < 0 || rows < 0 || columns > INT32_MAX || rows > INT32_MAX) {
        context->pendingError = GL_OUT_OF_MEMORY;
        return false;
    }
    const size_t cx = static_cast<size_t>(columns) + 2, cy = static_cast<size_t>(rows) + 2;
    auto* tables = static_cast<uint32_t*>(std::malloc((cx + cy) * sizeof(uint32_t)));
    if (tables == nullptr) {
        context->pendingError = GL_OUT_OF_MEMORY;
        return false;
    }
    context->zoomTables = tables;
    context->zoomColumns = tables;
    context->zoomRows = tables + cx;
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
    const uint32_t* columns = context->zoomColumns;
    if (columns == nullptr) return;
    const auto* sp = static_cast<const uint8_t*>(source->pixels);
    auto* dp = static_cast<uint8_t*>(destination->pixels);
    // The byte variant steps by each image's pixel size: it serves 4-byte
    // stencil indices, whose value is in the first byte.
    const size_t sourceStep = Bytes == 1 ? source->pixelStep : Bytes;
    const size_t destinationStep = Bytes == 1 ? destination->pixelStep : Bytes;
    for (int32_t i = 0; i < destination->width; ++i)
        std::memcpy(dp + static_cast<size_t>(i) * destinationStep,
                    sp + static_cast<size_t>(columns[i]) * sourceStep, Bytes);
}

}  // namespace

#define PIXEL_ZOOM_KERNEL(name, bytes)                                          \
    void name(PixelContext* context, const PixelImageDescriptor* source,        \
              const PixelImageDescriptor* destination, const void*, uint32_t) { \
        ReplicateColumns<bytes>(context, source, destination);                  \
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
