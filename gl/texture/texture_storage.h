// The GPU storage of a texture as far as sharing uses it: the buffer that
// holds every face and level, the storage size, the layout record of each
// image inside the buffer, the completeness check that decides which levels
// are in use, and the export of the storage to another API.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/texture/texture_object.h"
#include "os/gpu_resource.h"

struct GLContext;
struct OsBuffer;
struct OsDevice;
struct SurfaceLayout;

// Where one plane or slice of an image lies in its buffer.
struct ImageLayoutEntry {
    uint64_t offset;
    uint32_t pitch;
    uint32_t reserved;
};
static_assert(sizeof(ImageLayoutEntry) == 16);

// How one texture image lies inside its buffer: an array of entries, the
// first held inline.
struct ImageLayoutRecord {
    ImageLayoutEntry* entries;  // inlineEntry, or a heap array of `capacity`
    uint32_t count;
    uint32_t capacity;
    ImageLayoutEntry inlineEntry;
    uint64_t size;  // bytes of the image
    uint8_t reserved[24];
};
static_assert(sizeof(ImageLayoutRecord) == 64);

struct ImageEntryArray {
    // Sets the number of entries (new ones zeroed); 1, or 0 without memory
    // (the record is then unchanged).
    static int Resize(ImageLayoutRecord* record, uint32_t count);
};

// A zeroed record with no entries; null without memory.
ImageLayoutRecord* CreateImageLayoutRecord();
// A record of its own with the same entries; null without memory or source.
ImageLayoutRecord* CopyImageLayoutRecord(const ImageLayoutRecord* source);
// Frees the record and its entry array; null is allowed.
void FreeImageLayoutRecord(ImageLayoutRecord* record);

// The texture's GPU surface: one buffer that holds every face, level and
// layer in the device's layout, with the layout values copied at
// allocation, and the layout record of each image for sharing.
class TextureSurface : public GpuResource {
  public:
    TextureSurface() = default;
    // Frees the buffer through the device when there is one.
    void Release(GpuResourceContext* context) override;

    uint8_t cpuCached = 0;  // 1 unless the layout reports the uncached class
    uint32_t layoutWord = 0;
    uint32_t bitsPerElement = 0;
    uint32_t levelCount = 0;  // the layout's highest level + 1
    uint32_t layoutWords[2] = {};
    ImageLayoutRecord* layouts[kTextureMaxFaces][kTextureMaxLevels] = {};  // null: none
};

// The texture's storage object, or null.
inline TextureSurface* GetTextureStorage(const TextureObject* texture) {
    return static_cast<TextureSurface*>(texture->storage);
}
// Maps the storage object's buffer for the CPU: its base address, or null.
void* MapTextureStorage(GLContext* context, TextureObject* texture, uint32_t flags);
void UnmapTextureStorage(TextureObject* texture);
// Frees a storage object: its layout records and its buffer on `device`;
// null is allowed.
void DestroyTextureStorage(OsDevice* device, TextureSurface* storage);

// The sampling state a completeness check applies.
struct TextureSamplingState {
    GLenum minFilter;
};
// A texture's own sampling state while it has no sampler parameters of its
// own: the GL default minification filter.
inline constexpr TextureSamplingState kDefaultTextureSampling = {GL_NEAREST_MIPMAP_LINEAR};

// True when (face, level) has the size the chain from `baseImage` (face
// 0's base image) gives it and the base's format (and, in OpenGL ES, its
// client type).
bool LevelMatchesBase(const GLContext* context, const TextureObject* texture,
                      const TextureImage* baseImage, int face, int level);
// True when the texture can be sampled with `sampling`; `levelMask`
// receives the levels in use (bit n for level n).
// The consistency of the levels in use is cached in the faces.
bool CheckTextureCompleteness(GLContext* context, TextureObject* texture,
                              const TextureSamplingState& sampling, uint32_t* levelMask);

// What a texture exports for sharing with another API.
struct TextureSharingRecord {
    uint32_t globalName;
    OsBuffer* buffer;
    const SurfaceLayout* layout;
    const ImageLayoutRecord* imageLayout;  // of the base level, face 0
    int32_t width;
    int32_t height;
    uint32_t internalFormat;  // the base level's
    uint64_t size;            // bytes of the buffer
    uint8_t busy;             // a batch not yet submitted reads or writes the buffer
    uint32_t baseFormat;      // of the base level's storage format
    uint32_t baseInternalFormat;
    int32_t hwFormat;  // the base level's hardware format, 216 for planar buffers
    int32_t samples;
    int32_t border;
    uint8_t aliased;  // a cube texture laid out as an array: targetIndex is set
    int32_t targetIndex;
    // Buffer textures: where the texels start in the buffer and how many.
    uint64_t bufferOffset;
    uint32_t texelCount;
};
// True when the record was filled from the texture's storage (a buffer
// texture's from its buffer store).
bool ExportTextureForSharing(GLContext* context, const TextureObject* texture,
                             TextureSharingRecord* record);
