// Render surfaces: what an attachment renders into. One class per surface
// kind (colour, depth and stencil renderbuffers, packed depth-stencil
// renderbuffers and textures with their views, colour and depth textures,
// the window-system multisample and accumulation buffers), made by
// CreateRenderSurface.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

struct ColorAuxSurface;
struct DepthAuxSurfaces;
class GpuResource;
struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;
struct HierDepthRecord;
struct OsBuffer;
struct SurfaceFormatDescriptor;
struct TextureImage;
struct TextureObject;
struct WinsysFramebuffer;

// Surface kinds.
inline constexpr uint32_t kSurfaceColor = 1;  // 0 makes the same class
inline constexpr uint32_t kSurfaceDepthRenderbuffer = 2;
inline constexpr uint32_t kSurfaceStencilRenderbuffer = 3;
inline constexpr uint32_t kSurfacePackedRenderbuffer = 4;
inline constexpr uint32_t kSurfaceColorTexture = 5;
inline constexpr uint32_t kSurfaceDepthTexture = 6;
inline constexpr uint32_t kSurfaceStencilTextureView = 7;
inline constexpr uint32_t kSurfacePackedTexture = 8;
inline constexpr uint32_t kSurfaceMultisample = 9;
inline constexpr uint32_t kSurfaceAccumulation = 10;

// Result of a resolve or sync copy that failed.
inline constexpr int kSurfaceCopyFailed = 12;

// The depth clear-parameters command of an image no depth clear wrote yet.
inline constexpr uint32_t kDefaultClearParametersHeader = 0x78040001;

// The hardware-side record of a surface; 32-byte aligned.
struct alignas(32) RenderImageRecord {
    void* storageRecord;  // texture storage binding; owned by the record
    int32_t word512;
    int32_t word0;
    uint8_t byte0;
    uint8_t surfaceState[32];
    const void* defaultPointer;
    int32_t defaultWord;
    uint8_t* firstState;
    ColorAuxSurface* auxRecord;  // owned; null without an auxiliary surface
    void* sharedRecord;
    uint8_t flag;
    // Set when the single-sample resolve copy (attachmentCopy) is to be made
    // before the first resolve or stencil copy needs it.
    uint8_t resolveBufferNeeded;
    int32_t changeCounter;
    // The resource that owns the storage of a renderbuffer or window-system
    // surface (the surface's OS buffer is its buffer); null for texture
    // storage and for surfaces without storage.
    GpuResource* resource;
    // The surface-state block, laid out as the internal draws and the state
    // emitter copy it: the depth-buffer command of a depth surface (bytes
    // 0-27), the current render-target surface state and its two published
    // copies, the draw's and the fast clear's (bytes 32-127), and the depth
    // clear-parameters command (bytes 128-139).
    uint32_t depthBufferCommand[7];
    uint32_t blockUnused;
    uint8_t renderTargetStates[3][32];
    uint32_t clearParameters[3];
    // The single-sample resolve copy a multisampled or stencil image keeps
    // of its contents (attachmentCopy), the separate depth and stencil
    // buffers and the hierarchical-depth record of a depth image (each null
    // when absent). A renderbuffer's image owns them; a texture's image
    // renders with the texture's, holding a reference on their record.
    OsBuffer* attachmentCopy;
    OsBuffer* separateStencil;
    OsBuffer* separateDepth;
    HierDepthRecord* hizRecord;
    DepthAuxSurfaces* depthAux;
    // The texture's `imageGeneration` the resolve copy was made for.
    uint32_t resolveGeneration;
};
static_assert(offsetof(RenderImageRecord, renderTargetStates) -
                  offsetof(RenderImageRecord, depthBufferCommand) ==
              32);
static_assert(offsetof(RenderImageRecord, clearParameters) -
                  offsetof(RenderImageRecord, depthBufferCommand) ==
              128);

// What a texture storage binding records.
struct TextureStorageRecord {
    uint8_t firstFlag;
    TextureObject* texture;
    uint32_t offset;
    OsBuffer* buffer;
    int32_t pitch;
    // The texture's image generation the render-target state was built
    // for: a re-laid storage needs the state built again.
    uint32_t imageGeneration;
};

class RenderSurface {
  public:
    virtual ~RenderSurface();       // slots 0, 1
    virtual void ResetForAttach();  // 2
    virtual int AllocateStorage(WinsysFramebuffer* drawable, Framebuffer* framebuffer);  // 3
    virtual int Map(WinsysFramebuffer* drawable, Framebuffer* framebuffer);              // 4
    virtual void Unmap(GLContext* context, WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                       int flag);  // 5
    virtual void ReleaseStorage(GLContext* context, WinsysFramebuffer* drawable,
                                Framebuffer* framebuffer);  // 6
    virtual int Detach(GLContext* context);                 // 7
    virtual int DetachWithDrawable(GLContext* context, WinsysFramebuffer* drawable,
                                   Framebuffer* framebuffer);           // 8
    virtual void SetFormat(const SurfaceFormatDescriptor* descriptor);  // 9
    virtual const SurfaceFormatDescriptor* GetFormat() const;           // 10
    virtual void SetDepthView(FramebufferAttachment* view);             // 11
    virtual void SetStencilView(FramebufferAttachment* view);           // 12
    virtual FramebufferAttachment* GetDepthView() const;                // 13
    virtual FramebufferAttachment* GetStencilView() const;              // 14
    virtual uint32_t QuerySrgbState() const;                            // 15
    virtual void MarkOwnedByHolder();                                   // 16
    virtual int ResolveToImage(GLContext* context);                     // 17
    virtual int SyncFromImage(GLContext* context);                      // 18
    virtual int ReservedHook();                                         // 19
    // The multisample colour attachment takes over the contents of `color`.
    virtual int SyncMultisample(GLContext* context, Framebuffer* framebuffer,
                                FramebufferAttachment* color);  // 20
    virtual int ResolveAuxiliary(GLContext* context);           // 21
    virtual int SyncAuxiliary(GLContext* context);              // 22
    // The multisample colour attachment resolved into the framebuffer's
    // colour buffers; 1 done or nothing to do.
    virtual int ResolveMultisampleInto(GLContext* context, Framebuffer* framebuffer);  // 23

    RenderImageRecord* GetImage() const { return image; }
    OsBuffer* GetOsBuffer() const { return osBuffer; }
    void SetOsBuffer(OsBuffer* buffer) { osBuffer = buffer; }

    // 1, or 0 when the record cannot be allocated; `none` leaves it null.
    static int EnsureImageRecord(RenderSurface* surface, bool none);
    static int AllocateImageRecord(RenderSurface* surface);
    static void FreeImageRecord(RenderSurface* surface);
    static void SwapImages(RenderSurface* a, RenderSurface* b);
    static void SwapImages(RenderSurface* a, RenderSurface* b, RenderSurface* c);
    static void SwapOsBuffers(RenderSurface* a, RenderSurface* b);
    static void SwapOsBuffers(RenderSurface* a, RenderSurface* b, RenderSurface* c);
    static void NoteSrgbFormat(RenderSurface* surface, uint32_t internalFormat);
    // 0, or GL_INVALID_ENUM (returned, not recorded).
    static GLenum GetParameter(const RenderSurface* surface, GLenum pname, GLint* out);

    // Views of packed depth-stencil images; 1, or 0 without memory.
    static int MakeRenderbufferDepthView(RenderSurface* packed, GLContext* context);
    static int MakeRenderbufferStencilView(RenderSurface* packed, GLContext* context);
    static int MakeTextureDepthView(RenderSurface* packed, GLContext* context);
    static int MakeTextureStencilView(RenderSurface* packed, GLContext* context);

    FramebufferAttachment* owner = nullptr;
    RenderImageRecord* image = nullptr;
    int32_t sampleCount = 1;
    uint32_t baseFormat = 0;
    uint8_t isDepth = 0;
    uint8_t isStencil = 0;
    uint8_t srgbSwitchable = 0;
    OsBuffer* osBuffer = nullptr;
    uint32_t kind = 0;
    const SurfaceFormatDescriptor* descriptor = nullptr;
    uint32_t internalFormat = 0;
    FramebufferAttachment* depthView = nullptr;
    uint8_t ownsDepthView = 0;
    FramebufferAttachment* stencilView = nullptr;
    uint8_t ownsStencilView = 0;
    uint8_t ownedByHolder = 0;
    void* cpuMemory = nullptr;  // system-memory storage (accumulation, CPU buffers)

  protected:
    RenderSurface() = default;
};

// Makes the attachment's surface of `kind` and installs the default
// attachment operations; 0 (attachment left without surface) for a kind
// above 10 or without memory.
int CreateRenderSurface(FramebufferAttachment* attachment, uint32_t kind);

// The buffer of the texture storage the surface's storage record points
// at, taken from the texture on every call (the texture may have replaced
// its storage since it was bound); null without storage record or storage.
OsBuffer* TextureStorageRecordBuffer(const RenderSurface* surface);
// Whether the GPU can draw into or read the surface: it is not in client
// memory and has a buffer, its own or its texture's storage.
bool SurfaceOnGpu(const RenderSurface* surface);
// Maps the texture image behind a texture attachment: its attached layer,
// with the image's row pitch; 0, or 2 when it cannot be mapped.
int TextureAttachmentMap(FramebufferAttachment* attachment, WinsysFramebuffer* drawable,
                         Framebuffer* framebuffer);
// Maps a texture image (counted); 1 or 0.
int MapTextureImage(GLContext* context, TextureObject* texture, TextureImage* image, int flag);

// Component-type predicates on a surface's descriptor.
bool SurfaceFormatIsFloat(const RenderSurface* surface);
bool SurfaceFormatIsSignedInt(const RenderSurface* surface);
bool SurfaceFormatIsUnsignedInt(const RenderSurface* surface);
bool SurfaceFormatIsInteger(const RenderSurface* surface);
bool SurfaceFormatIsSignedNormalized(const RenderSurface* surface);
bool SurfaceFormatIsNormalized(const RenderSurface* surface);
// The descriptor's component type (GL_UNSIGNED_NORMALIZED ... GL_UNSIGNED_INT),
// GL_UNSIGNED_NORMALIZED for a surface without one.
GLenum SurfaceComponentType(const RenderSurface* surface);
