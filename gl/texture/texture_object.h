// Texture objects and their images as far as framebuffers use them: the
// image sizes and formats, the attachment cache of each image, the two
// attachment lists that keep render views and textures coherent, and the
// level checks behind framebuffer completeness.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/texture/sampler_state.h"

struct ColorAuxSurface;
struct BufferObject;
struct DepthAuxSurfaces;
struct FramebufferAttachment;
struct GLContext;
struct HierDepthRecord;
struct OsBuffer;
struct SurfaceFormatDescriptor;

inline constexpr int kTextureMaxLevels = 15;
inline constexpr int kTextureMaxFaces = 6;

// Where one slice of a level lies: its offset from the level's address and
// the three placement words of the device layout.
struct SliceEntry {
    uint32_t offset;
    uint32_t placement[3];
};
static_assert(sizeof(SliceEntry) == 16);

// The layout of a level's system copy (or of its place in the storage): the
// first slice's address, its placement, the row pitch, the stride between
// evenly spaced slices and the slice table (inline for one slice).
struct ImageStorageDescriptor {
    uint64_t address;
    uint32_t placement[3];
    uint32_t rowPitch;
    uint32_t sliceStride;
    uint32_t sliceCount;
    SliceEntry* slices;
    SliceEntry inlineSlice;
};

// Level masks of one face (bit n for level n): the levels consistent with
// the level-0 summary, those whose mipmaps are out of date, and those held
// in system memory or in the texture's storage.
struct TextureFace {
    uint32_t consistentLevels;
    uint32_t staleLevels;
    uint32_t systemLevels;
    uint32_t gpuLevels;
};

// An object told once when a texture unit next takes the texture; its
// Notify removes its entry from the texture's list.
struct TextureUseObserver {
    TextureUseObserver* next;
    void (*notify)(TextureUseObserver* observer, GLContext* context);
};

// One node of a texture's rendering or sync list.
struct AttachmentListNode {
    AttachmentListNode* next;
    FramebufferAttachment* attachment;
};

struct TextureImage {
    int32_t level;       // set when the record is made
    int32_t clientType;  // ES unsized images: the client type index given; else -1
    int32_t width;
    int32_t height;
    int32_t layerCount;  // depth of a 3D image, layers of an array, 1 otherwise
    uint32_t internalFormat;
    // The compressed format the application gave a level stored decoded
    // (an ETC1 image on a device that cannot sample it); 0 otherwise.
    uint32_t givenCompressedFormat;
    const SurfaceFormatDescriptor* format;  // null until defined
    int32_t samples;
    void* content;           // set once the image has been defined
    uint64_t address;        // offset into the storage, the CPU address while mapped
    uint64_t* layerOffsets;  // per-layer offsets from the image address, or null
    uint32_t offset;         // offset of this image from face 0, level 0
    int32_t mapCount;
    // Tile offsets of the image inside its storage (X in bytes, Y in rows),
    // used with the texture's level-offset flag.
    uint32_t tileOffsetX;
    uint32_t tileOffsetY;
    // Attachments made for this image: one per layer and one layered.
    FramebufferAttachment** cachedLayers;
    int32_t cachedCount;
    FramebufferAttachment* layeredAttachment;
    // The definition: border, size in blocks (the size for uncompressed
    // formats), floor(log2) of each size and the levels of its mip chain.
    int32_t border;
    int32_t blockWidth;
    int32_t blockHeight;
    int32_t log2Width;
    int32_t log2Height;
    int32_t log2Depth;
    int32_t levelsInChain;
    // The level's system-memory copy and the descriptor that holds its
    // current contents (null: nowhere yet).
    ImageStorageDescriptor systemImage;
    ImageStorageDescriptor* currentImage;
    // Where the level lies in the texture's storage: the byte offset of its
    // first slice (the CPU address while mapped) and its placement.
    ImageStorageDescriptor gpuImage;
};

struct TextureObject {
    uint32_t name;
    GLenum kind;            // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, ...
    GLenum earlierKind;     // kind kept when a cube map is stored as a 2D array
    int32_t references;     // the namespace holds one, each placed attachment one
    uint8_t imageUnitMask;  // bit u: image unit u references the texture
    uint8_t attached;
    uint8_t renderable;
    uint8_t immutable;
    uint8_t storagePrepared;
    int32_t usageState;  // ValidationState: 2 once a framebuffer examined it, 1 once bound
    // Binds counted by BindTextureToUnit; the image paths submit the batch
    // before they change a texture whose count is above 1.
    uint32_t bindCount;
    // -1, or the cube target index of a cube texture laid out as a 2D array.
    int32_t aliasTargetIndex;
    int32_t lastLevel;  // the last level the latest completeness check found usable
    uint32_t stamp;     // renewed whenever an image is respecified
    int32_t layerCount;
    int32_t samples;
    uint32_t externalStorage;  // non-zero: attachments get no auxiliary buffers
    void* storage;             // the storage object, null while none exists
    int32_t baseLevel;
    int32_t maxLevel;
    AttachmentListNode* renderingList;
    uint8_t renderingFlag;
    // Set when pending rendering was resolved into a texture of fewer than
    // two levels: its one image is up to date.
    uint8_t renderingResolved;
    AttachmentListNode* syncList;
    uint8_t syncFlag;
    char* label;
    TextureImage* images[kTextureMaxFaces][kTextureMaxLevels];
    TextureFace faces[kTextureMaxFaces];
    // Set by a compressed image upload, cleared by an uncompressed one.
    uint8_t lastDefinitionCompressed;
    // The storage has its final layout (1), or was made linear for CPU
    // uploads and is re-laid before the GPU depends on it (0).
    uint8_t storageLayoutCurrent;
    uint8_t storageReallocating;   // set while the storage is being re-laid
    uint8_t storageLevelsPending;  // the storage holds level 0 only so far
    // The level-0 summary the storage was allocated for.
    int32_t storageWidth;
    int32_t storageHeight;
    int32_t storageDepth;
    uint32_t storageInternalFormat;
    uint32_t imageGeneration;  // renewed whenever the storage is replaced

    // Parameters set by glTexParameter* and what they invalidate.
    int32_t targetIndex;      // texture-target index (0 1D ... 11 cube-map array)
    float minMagSwitchPoint;  // 0.5 for linear magnification over nearest-mipmap minification
    float priority;           // [0, 1]
    int32_t immutableLevels;  // levels of immutable storage (`immutable` set)
    uint8_t generateMipmap;
    // Set whenever a base-level update marks levels stale: the draws look
    // at the faces' stale levels only then (GenerateMipmapsIfPending).
    uint8_t mipmapsPending;
    int32_t depthTextureMode;  // GL_LUMINANCE, GL_INTENSITY, GL_ALPHA or GL_RED
    int32_t swizzle[4];        // GL_RED ... GL_ONE for R, G, B, A
    uint8_t swizzleActive;     // the swizzle is not the identity, or alpha reads as one
    int32_t cropRect[4];
    int32_t memoryLayout;  // 0 default, 1 linear, 2 linear and CPU-cached
    SamplerState samplerState;
    int32_t surfaceStateBuilt;  // 0 forces the hardware surface state to be rebuilt
    uint8_t samplerRebuild;     // the hardware sampler state must be built again
    // The hardware sampler state and border colour built for the texture, and
    // the stamp of the sampler record they were built from.
    uint32_t hwSamplerState[4];
    uint32_t hwBorderColour[4];
    uint32_t hwSamplerStamp;
    // The hardware surface states the sampling units read: the primary state,
    // the same with the format record's second hardware format (sRGB decode
    // skipped), the 2D-array view of a cube map, the one sampling selects
    // (null: the primary) and the stamp of their last build.
    uint32_t hwSurfaceStamp;
    uint32_t hwPrimaryState[8];
    uint32_t hwAlternateState[8];
    uint32_t hwArrayViewState[8];
    const uint32_t* hwSelectedState;
    const SurfaceFormatDescriptor* format;  // of the newest image; NoFormatDescriptor() at creation
    // The level-0 summary every level is compared with (RecordLevelZeroSummary).
    int32_t baseWidth;
    int32_t baseHeight;
    int32_t baseDepth;
    int32_t baseBlockWidth;
    int32_t baseBlockHeight;
    int32_t baseSamples;
    uint32_t baseInternalFormat;
    int32_t baseClientType;
    // A buffer texture's binding (BindTextureBuffer): internal format, buffer
    // name, buffer (holding one reference), texel count, byte offset and the
    // range's size in bytes as given (0: the whole buffer).
    uint32_t bufferInternalFormat;
    uint32_t bufferName;
    BufferObject* textureBuffer;
    uint32_t bufferElementCount;
    uint32_t bufferByteOffset;
    int64_t bufferRangeSize;    // bytes of the bound range, 0 the whole buffer
    uint32_t bufferStoreStamp;  // the buffer store's stamp the surface state was built for
    // The base level's storage offset and tile offsets go into the state.
    uint8_t levelOffsetFlag;
    // Planar images: the kind (0 none, 1-4) and the plane states (null for
    // most planar textures: the planes are not placed as surfaces).
    int32_t planarKind;
    uint32_t (*planeStates)[8];  // owned, 32-byte aligned
    // The global name of the buffer an EGL image gave the texture (0 none).
    uint32_t eglImageBufferName;
    // The auxiliary surfaces of the storage, shared by every attachment of
    // the texture (each null until an attachment needs it, each holding one
    // reference): the multisample-control or fast-clear record, and the
    // hierarchical-depth record with the separate stencil and depth buffers.
    ColorAuxSurface* auxSurface;
    DepthAuxSurfaces* depthAux;
    TextureUseObserver* useObservers;
    uint8_t useObserversPending;
    // What a stage's binding entry of the texture records (three words).
    uint32_t stageBindingRecord[3];
    // Completeness of the last check: the sampler stamps it passed and failed
    // with (-1 none), the result against its own sampler state (0 unknown,
    // 1 incomplete, 2 complete) and the error flag.
    int32_t completeStamp;
    int32_t incompleteStamp;
    int32_t completeness;
    uint8_t completenessError;
    // Hardware-state keys cached from the last draw (-1, -1, 0, 0 reset).
    int32_t hwStateKeys[2];
    int32_t hwStateWord;
    uint8_t hwStateFlag;
    // The colour table (paletted textures): never defined, since no table
    // format exists, so the width stays 0.
    int32_t colorTableWidth;
    uint32_t colorTableInternalFormat;
    const SurfaceFormatDescriptor* colorTableFormat;
    void* palette;
    uint8_t paletteAllocated;
};

// Format token of the format record whose alpha channel reads as one.
inline constexpr uint32_t kFormatCodeAlphaAsOne = 394;
// The texture's newest image is of that format.
bool TextureAlphaReadsOne(const TextureObject* texture);

// Forgets the completeness results and the cached hardware-state keys.
void ResetTextureCompleteness(TextureObject* texture);
void ResetTextureHwStateKeys(TextureObject* texture);

// A texture object of the given kind with no images; null without memory.
TextureObject* CreateTextureObject(uint32_t name, GLenum kind);
// Destroys a texture whose last reference went: its images, the
// attachments cached in them and the object with its label.
void DeleteTextureObject(GLContext* context, TextureObject* texture);
// Drops one reference; the last one deletes the texture.
void ReleaseTextureReference(GLContext* context, TextureObject* texture);

// The image of (face, level), made empty (no size, no content) when missing;
// null without memory or outside the level range.
TextureImage* EnsureTextureImage(TextureObject* texture, int face, int level);
// The image of (face, level), or null.
TextureImage* GetTextureImage(const TextureObject* texture, int face, int level);
// The image of face 0 at the base level (clamped to the level range), or
// null.
TextureImage* TextureBaseImage(const TextureObject* texture);

// Makes the texture's storage match its images; false when it cannot.
bool EnsureTextureStorage(GLContext* context, TextureObject* texture, uint32_t levelMask);
// Regenerates the levels of a texture whose mipmaps are out of date.
void GenerateMipmapsIfPending(GLContext* context, TextureObject* texture);
// The faces holding images: six for a cube map, none for a buffer texture,
// else one.
int TextureFaceCount(const TextureObject* texture);
// The levels of a face that hold a defined image (bit n for level n).
uint32_t TextureFaceLevelMask(const TextureObject* texture, int face);
// Prepares the storage before the first mapping of an image.
bool EnsureTextureStorageForImage(GLContext* context, TextureObject* texture, TextureImage* image);
