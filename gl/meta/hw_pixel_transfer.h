// Pixel transfers between a staging surface and a texture level on the GPU.
// The internal operation runner does not exist yet: every transfer declines
// (returns false), and the pixel paths convert on the CPU.
#pragma once

struct GLContext;
struct SurfaceFormatDescriptor;
struct TextureObject;
struct TextureSurface;

class HwPixelTransfer {
  public:
    static bool RunSimplePath(GLContext* context, TextureSurface* source,
                              const SurfaceFormatDescriptor* sourceFormat, TextureObject* texture,
                              TextureSurface* destination,
                              const SurfaceFormatDescriptor* destinationFormat);
    static bool RunUberShaderPath(GLContext* context, TextureSurface* source,
                                  const SurfaceFormatDescriptor* sourceFormat,
                                  TextureObject* texture, TextureSurface* destination,
                                  const SurfaceFormatDescriptor* destinationFormat);
};
