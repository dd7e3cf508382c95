// The auxiliary-surface record of a colour image: the buffer that holds the
// image's compression or fast-clear block grid, the colour of the last fast
// clear and, for a record shared between attachments, the attachments that
// took part in that clear.
#pragma once

#include <cstdint>

struct AttachmentImageRef;
struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
struct RenderImageRecord;
struct SurfaceLayout;
struct TextureObject;

// Mode bits: 2 fast-clear control of a single-sampled surface, 1
// multisample control; the uncleared flag.
inline constexpr uint8_t kAuxModeFastClear = 2;
inline constexpr uint8_t kAuxModeMultisample = 1;
inline constexpr uint8_t kAuxModeUncleared = 1u << 2;
// Target index of the owners whose record is shared by attachments that
// must all be cleared with one colour (two-dimensional multisample arrays).
inline constexpr int32_t kAuxOwnerShared = 10;
inline constexpr int kAuxMaxClearAttachments = 16;
// The widest auxiliary buffer a surface state describes, in 128-byte units.
inline constexpr uint32_t kMaxAuxPitchUnits = 512;

// One record per colour storage: a texture object and the render images of
// its attachments share it, each holding a reference.
struct ColorAuxSurface {
    uint32_t kind;         // always 2
    OsBuffer* buffer;      // null until allocated
    TextureObject* owner;  // the texture whose storage it describes, or null
    uint8_t mode;          // bits 0-1 the mode; kAuxModeUncleared while no clear is pending
    uint8_t clearColor;    // bit 3 red, 2 green, 1 blue, 0 alpha
    FramebufferAttachment* clearAttachments[kAuxMaxClearAttachments];
    int32_t clearAttachmentCount;
    int32_t references;
    uint32_t storageGeneration;  // the owner's `imageGeneration` the record describes

    // A new record (uncleared, one reference) without a buffer or owner;
    // null without memory.
    static ColorAuxSurface* Create();
    // Releases the buffer and the record; clears the pointer and the
    // owner's pointer to it.
    static void Destroy(ColorAuxSurface*& record);
    // Drops the holder's reference and clears the holder (the owner's own
    // pointer as holder ends the ownership): unless it was the last one or
    // `force` is set nothing else happens (0); otherwise the record and its
    // buffer go (1).
    static int Release(ColorAuxSurface*& holder, bool force);
    // Enters the cleared state with `color`; false when a shared record
    // already holds another pending colour.
    static bool SetClearColor(ColorAuxSurface* record, uint8_t color,
                              FramebufferAttachment* attachment);
    // Back to the uncleared state once the last attachment of the clear is
    // resolved.
    static void ForgetAttachment(ColorAuxSurface* record, FramebufferAttachment* attachment);
};

// Auxiliary fields of a 32-byte render-target surface state: dword 6 bit 0
// enable and bits 3-11 the pitch in 128-byte units minus one, dword 7 bits
// 28-31 the clear colour. Null clears them.
void SetSurfaceStateAuxFields(const ColorAuxSurface* record, uint8_t* state);
// Writes the fields into the attachment image's current surface state when
// the record has a buffer and the attachment is a renderbuffer or level 0
// of a texture that is not layered; clears them otherwise.
void SetAttachmentAuxSurfaceState(const ColorAuxSurface* record,
                                  const FramebufferAttachment* attachment);
// Copies the current surface state into both published copies and bumps the
// image's change counter.
void PublishImageSurfaceState(RenderImageRecord* image);
// Gives the attachment image's record its buffer, the control surface of
// the storage (tiling modes 0 and 1 only, at most `kMaxAuxPitchUnits` units
// wide, one layer per layer of an owner with layers), then writes and
// publishes the surface state and has the owner's sampling state built
// again; true when the record has a buffer afterwards.
bool AllocateColorAuxBuffer(FramebufferAttachment* attachment);
// The auxiliary buffer of an image, or null.
OsBuffer* ImageAuxSurfaceBuffer(const RenderImageRecord* image);

// Whether a single-sampled colour storage of this layout (and level, for a
// texture attachment) can be fast-cleared: X- or Y-tiled unless
// "ZIV_disableNonMsaaColorFastClear" turns that tiling off, 32, 64 or 128
// bits per element, level 0 of a one-layer 1D, 2D or rectangle texture.
bool IsColorFastClearEligible(const SurfaceLayout* layout, const AttachmentImageRef* level);
// Gives a colour attachment's image its auxiliary-surface record: the
// texture's own record when it has one, else a new one that a texture
// owns: 0 made, 1 not applicable (an ineligible storage, or multisampled
// storage with "ZIV_disableMsaaCompression"), 2 out of memory.
int AttachColorAuxSurface(FramebufferAttachment* attachment, TextureObject* texture);
// The auxiliary surface of a colour attachment that just got its storage
// (a texture's storage when `texture` is given): the record, and for
// multisampled storage its buffer at once (single-sampled storage gets it
// at its first fast clear). 0 without memory, else 1.
int SetUpColorAuxSurface(FramebufferAttachment* attachment, TextureObject* texture);
// A texture attachment whose image holds the record of storage the texture
// has replaced since drops it and takes the record of the current storage
// (made when the texture has none for it). 0 without memory, else 1.
int FollowTextureColorAuxStorage(FramebufferAttachment* attachment);
// Drops the render image's reference (clearing its pointer); 1 when that
// freed the record's buffer.
int ReleaseAttachmentColorAux(GLContext* context, FramebufferAttachment* attachment);
// Drops the texture's reference held in `pointer` (the texture's record
// pointer, cleared); the record stays with its other holders without
// owner. 1 when that freed the buffer.
int ReleaseTextureColorAuxRef(GLContext* context, ColorAuxSurface*& pointer);
// Before a texture is sampled: a pending fast clear of its colour record,
// made through one of its attachments, is resolved into the pixels the
// sampler reads.
void ResolveTextureFastClear(GLContext* context, TextureObject* texture);
// A texture going away: its references on its colour record and on the
// record of its hierarchical-depth and separate stencil and depth surfaces
// (each freed with its last holder).
void ReleaseTextureAuxSurfaces(GLContext* context, TextureObject* texture);
