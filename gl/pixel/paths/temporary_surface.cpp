#include "gl/pixel/paths/temporary_surface.h"

#include "gl/core/gl_context.h"
#include "gl/meta/context_resource_access.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_storage.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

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

uint8_t* MapTemporaryLevelZero(GLContext* context, TextureSurface* surface, uint32_t flags) {
    SubresourceOffsetRequest request{};
    request.mode = 2;
    request.cubeFace = 7;
    if (surface->buffer == nullptr ||
        SurfaceLayout::GetSubresourceOffset(surface->buffer->layout, &request) != 0)
        return nullptr;
    ContextResourceAccess access(context);
    void* base = surface->Map(&access, flags);
    if (base == nullptr) base = surface->Map(&access, flags);
    return base != nullptr ? static_cast<uint8_t*>(base) + request.byteOffset : nullptr;
}

void NoOpCleanup(TextureSurface*) {}
