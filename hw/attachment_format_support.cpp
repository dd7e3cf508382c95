#include "hw/attachment_format_support.h"

#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/texture/surface_format_descriptors.h"

bool IsAttachmentFormatRenderable(const FramebufferAttachment* attachment, bool depthStencil) {
    const RenderSurface* surface = attachment->surface;
    const SurfaceFormatDescriptor* format = surface != nullptr ? surface->GetFormat() : nullptr;
    if (format == nullptr || format->renderBaseValue == kUnrenderableBaseValue) return false;
    if (depthStencil) return format->depthBits > 0 || format->stencilBits > 0;
    if (format->depthBits > 0 || format->stencilBits > 0) return false;
    int32_t samples = surface->sampleCount;
    if (samples < 2) return true;
    if (samples == 2) samples = 4;
    return samples == 4 || samples == 8;
}
