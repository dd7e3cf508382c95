#include "gl/meta/framebuffer_resolve.h"

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"

namespace {
// Colour slots: the window-system front and back buffers (0-5), then the
// colour attachments and the extra render target (6-10).
constexpr int kLastColorSlot = 10;

// Runs `step` on the surface of each selected colour slot; the OR of the
// failures (each surface operation answers 1 when it succeeded).
template <typename Step>
int ForEachColorSurface(Framebuffer* framebuffer, uint32_t bufferMask, Step step) {
    if (framebuffer == nullptr) return 0;
    int result = 0;
    for (int slot = 0; slot <= kLastColorSlot; ++slot) {
        if ((bufferMask & (1u << slot)) == 0) continue;
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || attachment->surface == nullptr) continue;
        result |= step(attachment->surface);
    }
    return result;
}

int Failed(int surfaceResult) {
    return surfaceResult != 1 ? 1 : 0;
}
}  // namespace

int ResolveFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask,
                               int) {
    return ForEachColorSurface(framebuffer, bufferMask, [&](RenderSurface* surface) {
        return Failed(surface->ResolveToImage(context)) |
               Failed(surface->ResolveAuxiliary(context));
    });
}

int SyncFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask) {
    return ForEachColorSurface(framebuffer, bufferMask, [&](RenderSurface* surface) {
        return Failed(surface->SyncFromImage(context)) |
               Failed(surface->SyncMultisample(context, framebuffer)) |
               Failed(surface->SyncAuxiliary(context));
    });
}
