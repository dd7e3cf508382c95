// Texture copies and mipmap generation on the GPU through internal draws.
// The internal operation runner does not exist yet: every operation here
// declines (returns 0), and the callers take their CPU paths.
#pragma once

#include <cstdint>

struct GLContext;
struct TextureObject;
struct TextureSurface;
struct SurfaceFormatDescriptor;

// Copies a staging surface into a texture level; the runner's result or 0.
int CopyStagingToTexture(GLContext* context, TextureSurface* staging, TextureObject* texture,
                         const SurfaceFormatDescriptor* format, int32_t zOffset, int level,
                         int32_t x, int32_t y, int32_t layer, int32_t width, int32_t height,
                         int32_t clientToken);
// Generates levels base + 1 to base + count - 1 of a face; 1 on success.
int GenerateMipmapsOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                         int32_t count);
int GenerateCompressedMipmapsOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                                   int32_t count);
// Copies one level of a texture's storage into another surface of the
// same texture; 1 on success.
int CopyTextureLevel(GLContext* context, TextureObject* texture, TextureSurface* source,
                     TextureSurface* destination, int level);
// Copies one face, level and slice between two surfaces of a texture.
int CopyTextureSubresource(GLContext* context, TextureObject* texture, TextureSurface* source,
                           TextureSurface* destination, int face, int level, int32_t slice);
