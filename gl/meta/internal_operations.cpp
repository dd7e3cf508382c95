#include "gl/meta/internal_operations.h"

#include <algorithm>

#include "gl/core/framebuffer_attachment.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/internal_kernel_runner.h"
#include "gl/meta/read_rectangle_copy.h"
#include "gl/meta/variants/raster_rectangles.h"
#include "hw/render_target_states.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

// Both templates start as a 2D-capable internal view with every field but
// dword 0 cleared; the operations fill in the rest.
constexpr uint32_t kInternalSurfaceStateTemplates[2][kInternalSurfaceStateWords] = {
    {0xE31D0000, 0, 0, 0, 0, 0, 0, 0},
    {0xE31D0000, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

int RunInternalKernel(GLContext* context, const InternalKernelRun& run) {
    return DrawInternalKernelRectangle(context, run, false);
}

int RunInternalKernelTwoSources(GLContext* context, const InternalKernelRun& run) {
    return DrawInternalKernelRectangle(context, run, true);
}

bool BlitAttachments(GLContext* context, const AttachmentBlit& blit) {
    if (blit.source == nullptr || blit.destination == nullptr) return false;
    return BlitAttachmentRectangle(context, blit.source, kBlitSideSurface, blit.destination,
                                   kBlitSideSurface, blit.sourceRect, blit.destinationRect,
                                   kBlitColor, blit.filter, nullptr) != 0;
}

int DrawPixelRectangleAtRasterPos(GLContext* context, int kind, RenderSurface* surface,
                                  int32_t width, int32_t height, int32_t x, int32_t y) {
    return DrawPixelRectangleOnGpu(context, kind, surface, width, height, x, y);
}

int CopyReadBufferToSurface(GLContext* context, RenderSurface* surface, int32_t x, int32_t y,
                            int32_t width, int32_t height) {
    return CopyReadRectangleToTemporary(context, surface, x, y, width, height);
}

const uint32_t* InternalSurfaceStateTemplate(int index) {
    return kInternalSurfaceStateTemplates[index != 0 ? 1 : 0];
}

uint32_t InternalSampleCountCode(uint32_t samples) {
    switch (samples) {
        case 2:
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            return 0;
    }
}

void BuildSourceSurfaceState(GLContext*, const AttachmentImageRef* level, const OsBuffer* buffer,
                             const SurfaceLayout* layout, uint32_t surfaceType, uint32_t format,
                             bool alignedDimensions, uint32_t state[8]) {
    const uint32_t width = alignedDimensions ? SurfaceLayout::GetAlignedLevelWidth(layout, 0)
                                             : SurfaceLayout::GetWidth(layout);
    const uint32_t height = alignedDimensions ? SurfaceLayout::GetAlignedLevelHeight(layout, 0)
                                              : SurfaceLayout::GetHeight(layout);
    const uint32_t pitch = SurfaceLayout::GetPitch(layout);
    SetSurfaceStateField(state, 0, 29, 3, surfaceType);
    SetSurfaceStateField(state, 0, 18, 10, format);
    // The layout's alignments (families 11 and 12 align to 16 rows and
    // columns by default, which the codes 0 stand for).
    state[0] = (state[0] & ~(7u << 15)) | SurfaceAlignmentBits(layout);
    SetSurfaceStateField(state, 0, 14, 1, ResourceIsTiled(layout));
    SetSurfaceStateField(state, 0, 13, 1, ResourceIsYTiled(layout));
    SetSurfaceStateField(state, 2, 0, 14, std::max(width, 1u) - 1);
    SetSurfaceStateField(state, 2, 16, 14, std::max(height, 1u) - 1);
    SetSurfaceStateField(state, 3, 0, 18, std::max(pitch, 1u) - 1);
    const uint32_t mip = level != nullptr ? level->level : 0;
    const uint32_t first = level != nullptr ? level->firstLayer : 0;
    const uint32_t last =
        level != nullptr ? static_cast<uint32_t>(std::max(level->layerBound, 0)) : 0;
    SetSurfaceStateField(state, 3, 21, 11, last);
    SetSurfaceStateField(state, 4, 18, 11, first);
    const uint32_t samples = SurfaceLayout::GetSampleCount(layout);
    SetSurfaceStateField(state, 4, 3, 3, InternalSampleCountCode(samples));
    // Depth and stencil layouts keep their samples interleaved in the rows,
    // colour layouts in slices of their own.
    const bool interleaved = layout != nullptr && (layout->desc.A(3) || layout->desc.A(23));
    SetSurfaceStateField(state, 4, 6, 1, samples > 1 && interleaved ? 1 : 0);
    SetSurfaceStateField(state, 0, 10, 1, SurfaceStateArraySpacing(layout));
    SetSurfaceStateField(state, 5, 0, 4, mip);
    SetSurfaceStateField(state, 5, 4, 4, mip);
    if (buffer != nullptr && buffer->cachePolicy > 0) {
        state[5] |= (static_cast<uint32_t>(buffer->cachePolicy) & 7) << 16;
    }
}
