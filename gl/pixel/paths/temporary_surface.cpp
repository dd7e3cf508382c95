#include "gl/pixel/paths/temporary_surface.h"

#include "gl/core/gl_context.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"

TextureSurface* CreateTemporaryRenderSurface(GLContext* context, int32_t width, int32_t height,
                                             const SurfaceFormatDescriptor* format) {
    if (context == nullptr || format == nullptr) return nullptr;
    const int32_t code = StorageFormatCode(format);
    if (code < 0) return nullptr;
    auto* surface = new TextureSurface();  // no-throw: null without memory
    if (surface == nullptr) return nullptr;
    surface->levelCount = 1;
    const int32_t bits = static_cast<int32_t>(StorageTexelBytes(format) * 8);
    int status = 0;
    if (!AllocateSurfaceResource(surface, context, kSurfaceOrdinary, kSurfaceKind2D, kUsageTexture,
                                 width, height, 1, 1, 1, 1, 1, bits, code, true, format, &status) ||
        surface->buffer == nullptr) {
        DestroyTemporarySurface(context, surface);
        return nullptr;
    }
    return surface;
}

void DestroyTemporarySurface(GLContext* context, TextureSurface* surface) {
    if (surface == nullptr) return;
    DestroyTextureStorage(context->device.device, surface);
}

void NoOpCleanup(TextureSurface*) {}
