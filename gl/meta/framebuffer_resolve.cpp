#include "gl/meta/framebuffer_resolve.h"

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"

namespace {
// Colour slots: the window-system front and back buffers (0-5), then the
// colour attachments and the extra render target (6-10).
constexpr int kLastColorSlot = 10;
}  // namespace

int ResolveFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask,
                               int) {
    if (framebuffer == nullptr) return 0;
    int result = 0;
    for (int slot = 0; slot <= kLastColorSlot; ++slot) {
        if ((bufferMask & (1u << slot)) == 0) continue;
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || attachment->surface == nullptr) continue;
        // Each operation answers 1 when it succeeded.
        if (attachment->surface->ResolveToImage(context) != 1) result |= 1;
        if (attachment->surface->ResolveAuxiliary(context) != 1) result |= 1;
    }
    return result;
}
