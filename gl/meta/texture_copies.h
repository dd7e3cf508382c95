// Texture and buffer copies and mipmap generation on the GPU through
// internal draws. An operation that does not apply returns 0, and the
// caller takes its CPU path.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
struct TextureObject;
struct TextureSurface;
struct SurfaceFormatDescriptor;

// glCopyTexSubImage on the GPU when the setting allows it and the level is
// not compressed: CopyFramebufferToTexture's result, 0 when the copy is
// left to the CPU.
int TryCopyTexSubImageOnGpu(GLContext* context, TextureObject* texture, int face, int level,
                            int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                            int32_t destinationX, int32_t destinationY, int32_t layer,
                            FramebufferAttachment* read);
// Copies a width x height rectangle of the read attachment at (sourceX,
// sourceY) into (destinationX, destinationY) of a level (and layer, slice
// or cube face) of the texture's storage by a texel-fetch draw; the
// runner's result, 0 when the texture kind, storage or source does not
// qualify.
int CopyFramebufferToTexture(GLContext* context, FramebufferAttachment* read,
                             TextureObject* texture, int face, int level, int32_t sourceX,
                             int32_t sourceY, int32_t width, int32_t height, int32_t destinationX,
                             int32_t destinationY, int32_t layer);
// Copies a staging surface into a texture level; the runner's result or 0.
int CopyStagingToTexture(GLContext* context, TextureSurface* staging, TextureObject* texture,
                         const SurfaceFormatDescriptor* format, int32_t zOffset, int level,
                         int32_t x, int32_t y, int32_t layer, int32_t width, int32_t height,
                         int32_t clientToken);
// Generates levels base + 1 to base + count - 1 of a face; 1 on success.
int GenerateMipmapsOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                         int32_t count);
// The draws of GPU mipmap generation for 2D, rectangle and array textures
// whose base level lives in their storage: one linear rectangle per level
// and layer, sampling the level above and rendering into the level. 1 when
// every level was drawn, 0 when the texture does not qualify or a draw was
// refused.
int DrawMipmapChainOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                         int32_t count);
int GenerateCompressedMipmapsOnGpu(GLContext* context, TextureObject* texture, int face, int base,
                                   int32_t count);
// Copies `level` (`width` x `height` texels) of the texture from the source
// surface object into the destination one, each described by its texture
// surface state: a texel fetch in the destination's format. 1 when drawn;
// 0 when a surface has no storage, the depth sizes differ, the texture is
// compressed or the runner refused.
int CopyTextureLevel(GLContext* context, TextureObject* texture, int level, int32_t width,
                     int32_t height, TextureSurface* source, TextureSurface* destination,
                     const uint32_t sourceState[8], const uint32_t destinationState[8]);
// Copies a `width` x `height` subresource (one level of one face or
// slice) between two surfaces of a texture, each placed by its tile-aligned
// byte offset and its X (bytes) and Y (rows) offsets from it: both viewed
// as 2D surfaces through the texture's state and copied by a sampling draw.
// 1 when drawn; 0 for other texture kinds, a missing surface or a refused
// draw (formats that cannot be rendered, such as compressed ones).
int CopyTextureSubresource(GLContext* context, TextureObject* texture, TextureSurface* source,
                           TextureSurface* destination, int32_t width, int32_t height,
                           uint32_t sourceOffset, uint32_t sourceX, uint32_t sourceY,
                           uint32_t destinationOffset, uint32_t destinationX,
                           uint32_t destinationY);

// Copies `length` bytes into `buffer` at `offset` through the batch's
// vertex-data area, in chunks drawn with kernel 0 over buffer views whose
// element size divides both offset and length; 1 when every byte was copied,
// 0 when a draw was refused (chunks drawn before stay).
int UpdateBufferOnGpu(GLContext* context, const void* data, uint32_t length, OsBuffer* buffer,
                      uint32_t offset);
// One chunk of such an update: its element rows and the bytes it copies.
struct BufferUpdateChunk {
    uint32_t width;  // elements per row
    uint32_t rows;
    uint32_t bytes;
};
// The chunk that starts an update of `remaining` bytes of `element`-byte
// elements (at most 65,440 bytes).
BufferUpdateChunk NextBufferUpdateChunk(uint32_t remaining, uint32_t element);
// The element size of an update: the largest power of two up to 16 that
// divides both the length and the offset.
uint32_t BufferUpdateElementSize(uint32_t length, uint32_t offset);
