#include "gl/meta/hw_pixel_transfer.h"

bool HwPixelTransfer::RunSimplePath(GLContext*, TextureSurface*, const SurfaceFormatDescriptor*,
                                    TextureObject*, TextureSurface*,
                                    const SurfaceFormatDescriptor*) {
    return false;
}

bool HwPixelTransfer::RunUberShaderPath(GLContext*, TextureSurface*, const SurfaceFormatDescriptor*,
                                        TextureObject*, TextureSurface*,
                                        const SurfaceFormatDescriptor*) {
    return false;
}
