// Render targets of their own that the GPU pixel paths draw into and read
// back from: one level, one sample, two dimensions.
#pragma once

#include <cstdint>

struct GLContext;
struct SurfaceFormatDescriptor;
class TextureSurface;

// A surface of `width` x `height` texels of `format` with GPU storage, or
// null when the object or its storage cannot be made.
TextureSurface* CreateTemporaryRenderSurface(GLContext* context, int32_t width, int32_t height,
                                             const SurfaceFormatDescriptor* format);
// Releases the storage through the context's device and frees the surface;
// null is ignored.
void DestroyTemporarySurface(GLContext* context, TextureSurface* surface);
// Maps the surface with the map flags (a failed mapping is tried once
// more): the address of level 0, or null. The caller unmaps it.
uint8_t* MapTemporaryLevelZero(GLContext* context, TextureSurface* surface, uint32_t flags);
// The cleanup of a surface that needs none.
void NoOpCleanup(TextureSurface* surface);
