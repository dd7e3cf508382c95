// A texture's GPU storage: allocation of its surface in the device layout,
// the choice between a linear first layout and the final one, re-laying,
// growing, moving levels in, storage shared from another API, and release.
#pragma once

#include <cstdint>

#include "gl/texture/texture_storage.h"

struct GLContext;
struct SurfaceFormatDescriptor;

// Allocation kinds of AllocateSurfaceResource.
inline constexpr int kSurfaceOrdinary = 0;
inline constexpr int kSurfaceDepth = 1;
inline constexpr int kSurfaceCpuLayout = 2;
inline constexpr int kSurfaceCpuLayoutLarge = 3;
// Usage codes.
inline constexpr uint32_t kUsageTexture = 47;
inline constexpr uint32_t kUsageStaging = 48;
// Surface kinds of the device layout.
inline constexpr uint32_t kSurfaceKind2D = 2;
inline constexpr uint32_t kSurfaceKind3D = 3;
inline constexpr uint32_t kSurfaceKindCube = 4;

// The OS layer's format number of a storage format code and texel size.
int32_t TranslateSurfaceFormat(int32_t formatCode, int32_t bitsPerTexel);
// The OS layer's format of a window or shared buffer's format code, which is
// its bits per pixel: the plain layout of that texel size (8, 16, 24 or 32
// bits); any other code gives 337. InstallSurfaceFormatForCode makes it the
// translation of the OS layer's drawable and shared buffers.
inline constexpr uint32_t kLastBufferFormatCode = 39;
int32_t SurfaceFormatForCode(uint32_t code);
void InstallSurfaceFormatForCode();
// The format code (0-39) of a storage format, or -1 for a compressed format
// storage cannot hold.
int32_t StorageFormatCode(const SurfaceFormatDescriptor* format);

// Gives `surface` an OS buffer described by the arguments; false on any
// failure. `status` receives the device's status (3: out of memory, after
// one flush and retry; GL_OUT_OF_MEMORY is then recorded).
bool AllocateSurfaceResource(TextureSurface* surface, GLContext* context, int kind,
                             uint32_t surfaceKind, uint32_t usage, int32_t width, int32_t height,
                             int32_t depth, int32_t layers, int32_t faces, int32_t levels,
                             int32_t samples, int32_t bitsPerTexel, int32_t formatCode,
                             bool tilingAllowed, const SurfaceFormatDescriptor* format,
                             int* status);

// Creates the texture's storage for the chain of `image` (null: the base
// level of the first face) and fills every level's GpuImage. The new
// surface (also in Storage), or null; `status` 2 when the texture cannot
// have storage.
TextureSurface* CreateTextureStorage(GLContext* context, TextureObject* texture,
                                     TextureImage* image, int* status);
// 1 when the storage takes its final layout at once, 0 when it starts linear.
int ChooseFinalLayout(GLContext* context, const TextureObject* texture, const TextureImage* image);
// Re-lays linear storage in its final layout; false keeps the old storage.
bool MakeStorageCurrent(GLContext* context, TextureObject* texture, int reason);
// Replaces storage that holds level 0 only by storage for the chain of
// (face, level), keeping level 0's contents.
bool GrowTextureStorage(TextureSurface* old, GLContext* context, TextureObject* texture, int face,
                        int level);
// Storage that holds level 0 only (StorageLevelsPending) is replaced by
// storage for the whole chain from the base level, keeping level 0's
// contents; true when nothing was pending. A failure keeps the old storage.
bool GrowPendingStorage(GLContext* context, TextureObject* texture);
// Moves the masked levels' system copies into the storage.
void MoveLevelsToStorage(GLContext* context, TextureObject* texture, uint32_t levelMask);
// Gives level 0 of the first face the buffer shared under the texture's
// global name, described by `descriptor` when given.
void AttachSharedStorage(GLContext* context, TextureObject* texture, int face, int level,
                         const ImageStorageDescriptor* descriptor, uint32_t globalName);
// Frees the storage and every level's copies and views.
void ReleaseTextureStorage(GLContext* context, TextureObject* texture);
