// Where each texture level lives: its system-memory copy, the descriptor of
// its current contents, the face masks that record it, and the nesting CPU
// mapping every reader and writer of texel memory goes through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/texture/texture_object.h"

struct GLContext;

// Bytes per texel (per block for compressed formats) of a storage format.
uint32_t StorageTexelBytes(const SurfaceFormatDescriptor* format);
// The row stride the conversion chains step by in the image's current
// storage: its row pitch, which the texel rows of a compressed level's
// block row share (the pitch over the block height).
int32_t StorageRowStride(const TextureImage* image);
// Byte offset of texel (x, y) within a slice of the current storage; for a
// compressed level the offset of the block holding it.
uint64_t StorageTexelOffset(const TextureImage* image, int32_t x, int32_t y);

// Sets the descriptor's slice count: one slice uses the inline entry, more a
// zeroed heap table. False (count 0) without memory.
bool ResizeSliceTable(ImageStorageDescriptor* descriptor, uint32_t count);
// Frees the slice table (the descriptor keeps its inline entry).
void ResetSliceTable(ImageStorageDescriptor* descriptor);

// The system copy's layout of an image: row pitch (bytes per texel x width
// in blocks, a multiple of 4), slice stride and total bytes. False when the
// size does not fit in size_t.
bool SystemLevelLayout(const TextureImage* image, uint32_t* rowPitch, uint32_t* sliceStride,
                       size_t* bytes);
// Whether the image has a system copy laid out for its record as it stands
// (its format, size and layers): a record changed over an older copy needs
// a new one.
bool SystemCopyFitsRecord(const TextureImage* image);
// Gives the image a system copy: 3D and layered targets get one slice per
// layer. Returns the copy's address, or null (the address left 0) without
// memory or for a size that overflows. The level joins the face's
// SystemLevels.
uint8_t* AllocateSystemLevel(GLContext* context, TextureObject* texture, int face,
                             TextureImage* image);
// The same for (face, level), making the system copy current.
uint64_t AllocateTextureLevelStorage(GLContext* context, TextureObject* texture, int face,
                                     int level);
// Frees the system copy of an image (nothing when it has none).
void FreeSystemLevel(TextureImage* image);

// Makes a level writable before an upload: the system copy is created when
// the level has no current contents. False without memory.
bool PrepareLevelForWrite(GLContext* context, TextureObject* texture, int face, int level);
// Drops the storage side of a level: the system copy becomes current.
void ReleaseLevelGpuImage(GLContext* context, TextureObject* texture, int face, int level);
// Drops a level's contents and views; the level then lives nowhere.
void ReleaseLevelImage(GLContext* context, TextureObject* texture, int face, int level);
void ReleaseAllLevelImages(GLContext* context, TextureObject* texture);
// Before the storage is laid out again: every level that is not stale
// keeps its contents in system memory, except level 0 of `redefinedFace`
// (the face whose level 0 is being redefined; -1: none); every level
// leaves the storage. False without memory.
bool MoveLevelsToSystemMemory(GLContext* context, TextureObject* texture, int redefinedFace);
// Copies a level slice by slice between two descriptors.
void CopyLevelImage(const TextureImage* image, const ImageStorageDescriptor* destination,
                    const ImageStorageDescriptor* source);

// Nesting CPU mapping through one image (access 0 read and write, 1 read,
// 2 write). True when the level's current descriptor addresses memory.
bool MapTextureLevel(GLContext* context, TextureObject* texture, TextureImage* image, int access);
void UnmapTextureLevel(GLContext* context, TextureObject* texture, TextureImage* image);
// The address of texel (0, 0) of slice `slice` of the level's current
// contents; null when it has none.
uint8_t* CurrentSliceAddress(const TextureImage* image, int32_t slice);
