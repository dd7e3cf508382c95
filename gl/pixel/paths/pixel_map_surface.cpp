#include "gl/pixel/paths/pixel_map_surface.h"

#include <GL/gl.h>

#include <cstring>

#include "gl/pixel/paths/temporary_surface.h"
#include "gl/pixel/paths/uber_shader_parameters.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_storage.h"
#include "os/os_buffer.h"

const SurfaceFormatDescriptor* PixelMapSurfaceFormat(uint32_t wordsPerTexel) {
    for (int row = 0; row < kStorageFormatCount; ++row) {
        const SurfaceFormatDescriptor* f = StorageFormatRow(row);
        if (f->componentType != GL_UNSIGNED_INT || f->redBits != 32 || f->depthBits != 0 ||
            f->bitsPerTexel != static_cast<int32_t>(32 * wordsPerTexel))
            continue;
        if (wordsPerTexel == 1 || f->alphaBits == 32) return f;
    }
    return nullptr;
}

TextureSurface* BuildPixelMapSurface(GLContext* context, uint32_t transferSelection,
                                     uint32_t sourceFormatClass, const PixelMap* maps) {
    const PixelMapSurfaceShape shape =
        PixelMapSurfaceFor(transferSelection, sourceFormatClass, maps);
    if (shape.texels == 0) return nullptr;
    TextureSurface* surface =
        CreateTemporaryRenderSurface(context, static_cast<int32_t>(4 * shape.texels), 1,
                                     PixelMapSurfaceFormat(shape.wordsPerTexel));
    if (surface == nullptr) return nullptr;
    uint8_t* texels = MapTemporaryLevelZero(context, surface, kMapWrite);
    if (texels == nullptr) {
        ReleasePixelMapSurface(context, &surface);
        return nullptr;
    }
    FillPixelMapTexels(transferSelection, sourceFormatClass, maps, shape,
                       reinterpret_cast<uint32_t*>(texels));
    surface->Unmap();
    return surface;
}

void ReleasePixelMapSurface(GLContext* context, TextureSurface** surface) {
    if (*surface == nullptr) return;
    DestroyTemporarySurface(context, *surface);
    *surface = nullptr;
}
