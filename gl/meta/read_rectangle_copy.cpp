#include "gl/meta/read_rectangle_copy.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/pixel/paths/mapped_reads.h"
#include "gl/texture/surface_format_descriptors.h"

namespace {

constexpr int32_t kPlainSampleKernel = 0;

}  // namespace

int CopyReadRectangleToTemporary(GLContext* context, RenderSurface* temporary, int32_t x, int32_t y,
                                 int32_t width, int32_t height) {
    FramebufferAttachment* read = ReadBufferAttachment(context);
    if (read == nullptr || read->surface == nullptr || temporary == nullptr) return 0;
    AttachmentSide source{};
    if (!PrepareAttachmentSide(context, read, kBlitSideSurface, &source)) return 0;
    const SurfaceFormatDescriptor* format = read->surface->GetFormat();
    InternalKernelRun run{};
    if (format == nullptr || !BuildPlainSurfaceState(temporary->GetOsBuffer(),
                                                     static_cast<uint32_t>(format->hwFormatLinear),
                                                     run.destinationState)) {
        return 0;
    }
    run.source = source.buffer;
    run.sourceAux = source.aux;
    std::memcpy(run.sourceState, source.state, sizeof(run.sourceState));
    run.destination = temporary->GetOsBuffer();
    // Positions over the temporary from its corner; texture coordinates
    // over the read attachment, whose window-system rows run top-down.
    const double w = std::max(read->width, 1);
    const double h = std::max(read->height, 1);
    const bool flip = read->isWindowSystem != 0;
    auto s = [&](int64_t v) { return static_cast<float>(static_cast<double>(v) / w); };
    auto t = [&](int64_t v) {
        const double n = static_cast<double>(v) / h;
        return static_cast<float>(flip ? 1.0 - n : n);
    };
    const int64_t x1 = int64_t{x} + width, y1 = int64_t{y} + height;
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const InternalRectVertices corners = {
        {fw, fh, s(x1), t(y1), 0, 1}, {0, fh, s(x), t(y1), 0, 1}, {0, 0, s(x), t(y), 0, 1}};
    std::memcpy(run.corners, corners, sizeof(corners));
    run.kernel = kPlainSampleKernel;
    run.filter = GL_NEAREST;
    const int copied = RunInternalKernel(context, run);
    // The temporary is laid out as the read buffer: its draw samples it so.
    if (copied != 0) temporary->SetFormat(format);
    return copied;
}
