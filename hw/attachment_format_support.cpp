#include "hw/attachment_format_support.h"

#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/texture/surface_format_descriptors.h"

bool IsAttachmentFormatRenderable(const FramebufferAttachment* attachment, bool depthStencil) {
    const RenderSurface* surface = attachment->surface;
    const SurfaceFormatDescriptor* format = surface != nullptr ? surface->GetFormat() : nullptr;
    if (format == nullptr || format->renderableFormat == kUnrenderableBaseValue) return false;
    if (depthStencil) return format->depthBits > 0 || format->stencilBits > 0;
    if (format->depthBits > 0 || format->stencilBits > 0) return false;
    int32_t samples = surface->sampleCount;
    if (samples < 2) return true;
    if (samples == 2) samples = 4;
    return samples == 4 || samples == 8;
}

namespace {

constexpr uint32_t kNoSubstitute = 0x1FD;
constexpr uint32_t kFormatRgba8 = 0xC7;
constexpr uint32_t kDepthFormats[] = {0x88, 0x89, 0xD8, 0xD9, 0xDA, 0x10A, 0x143};

}  // namespace

int QueryAttachmentFormatSupport(const FramebufferAttachment* attachment, bool depthQuery,
                                 uint32_t /*queryWord*/) {
    const RenderSurface* surface = attachment->surface;
    if (surface == nullptr) return 0;
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const uint32_t* table = SurfaceFormatCapabilityTable();
    const uint32_t hardware =
        format != nullptr ? static_cast<uint32_t>(format->hwFormat) % kSurfaceFormatCodeCount : 0;
    uint32_t row = kFormatRgba8;
    int depth = 0;
    if (attachment->formatId != -1) {
        const uint32_t substitute = (table[hardware] >> 22) & 0x1FF;
        row = substitute == kNoSubstitute ? hardware : substitute % kSurfaceFormatCodeCount;
        for (uint32_t f : kDepthFormats) depth |= row == f ? 1 : 0;
    }
    const uint32_t capability = table[row];
    const int renderable = (capability >> 4) & 1;
    int32_t samples = surface->sampleCount;
    if (samples == 2) samples = 4;
    if (depthQuery) return depth;
    if (samples <= 1) return renderable;
    const uint32_t sampleMask = (capability >> 8) & 0x1F;
    return renderable != 0 && (sampleMask & static_cast<uint32_t>(samples)) != 0 ? 1 : 0;
}
