#include "gl/meta/texture_copies.h"

int CopyStagingToTexture(GLContext*, TextureSurface*, TextureObject*,
                         const SurfaceFormatDescriptor*, int32_t, int, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t) {
    return 0;
}

int GenerateMipmapsOnGpu(GLContext*, TextureObject*, int, int, int32_t) {
    return 0;
}

int GenerateCompressedMipmapsOnGpu(GLContext*, TextureObject*, int, int, int32_t) {
    return 0;
}

int CopyTextureLevel(GLContext*, TextureObject*, TextureSurface*, TextureSurface*, int) {
    return 0;
}

int CopyTextureSubresource(GLContext*, TextureObject*, TextureSurface*, TextureSurface*, int, int,
                           int32_t) {
    return 0;
}
