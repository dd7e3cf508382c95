// Renderbuffer objects: the record, its storage definition, its attachment
// to framebuffer slots, and the window-system buffers (renderbuffers with
// reserved names that a drawable's framebuffer holds).
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;
struct ObjectNamespace;
struct ObjectNamespaceKind;
struct WinsysFramebuffer;
struct SurfaceFormatDescriptor;
class ObjectKindDescriptor;

// Names of window-system buffers: the slot with the top bit set.
inline constexpr uint32_t kWindowSystemBufferNameBit = 0x80000000u;

struct Renderbuffer {
    void* reserved;
    uint32_t name;
    ObjectKindDescriptor* descriptor;  // null: never destroyed by reference counting
    int32_t references;
    char* label;
    FramebufferAttachment* attachment;  // made by the first storage call or attach

    // Drops one reference; the last one (with a descriptor) destroys it.
    static void Release(Renderbuffer* renderbuffer, GLContext* context);
};

Renderbuffer* CreateRenderbuffer(uint32_t name, ObjectKindDescriptor* descriptor,
                                 int32_t sampleCount);
void DestroyRenderbuffer(GLContext* context, Renderbuffer* renderbuffer);
void DestroyRenderbufferWithDrawable(GLContext* context, Renderbuffer* renderbuffer,
                                     WinsysFramebuffer* drawable);
// How the renderbuffer namespace releases its objects and finds their labels.
const ObjectNamespaceKind& RenderbufferNamespaceKind();

// The surface kind of a renderbuffer of an internal format.
uint32_t RenderbufferSurfaceKind(uint32_t internalFormat);
// The sample count that storage gives a requested count: 0 -> 1, 2 -> 2,
// 1, 3 and 4 -> 4, 5 to 8 -> 8; larger counts are kept.
int32_t RoundRenderbufferSamples(int32_t samples);

// Places the renderbuffer's attachment (or its depth or stencil view) in a
// slot; the placed attachment, or null after recording the error.
FramebufferAttachment* AttachRenderbufferToSlot(Framebuffer* framebuffer, GLContext* context,
                                                uint32_t name, int slot, bool coreFlag);

// Defines the storage of the bound renderbuffer. Validates everything
// first, builds the new surface, then replaces the old one, so that the
// renderbuffer keeps a usable surface when the call fails.
void RenderbufferStorageImpl(GLContext* context, GLenum target, GLsizei samples,
                             GLenum internalFormat, GLsizei width, GLsizei height, bool coreFlag,
                             uint32_t sourceFlag, uint32_t dataOffset, uint32_t sharedName = 0);
// The storage step of glEGLImageTargetRenderbufferStorageOES: storage of
// the image's size and format whose buffer is then the one shared under
// `globalName` (0: the storage's own).
void RenderbufferStorageFromImage(GLContext* context, GLenum target, GLsizei samples, GLenum format,
                                  GLsizei width, GLsizei height, bool coreFlag, uint32_t sourceFlag,
                                  uint32_t dataOffset, uint32_t globalName);

// Makes the window-system buffer of `slot` in the framebuffer; 1 or 0.
int MakeWindowSystemBuffer(Framebuffer* framebuffer, int slot, int32_t bits,
                           const SurfaceFormatDescriptor* formatSource);

// The OpenCL sharing record filled from a renderbuffer attachment.
struct RenderbufferSharingRecord {
    uint32_t globalName;
    const void* layout;
    uint8_t tooLarge;
    uint32_t format;
    uint32_t formatCopy;
};
// 1 when the record was filled, else 0.
int ExportRenderbufferForSharing(FramebufferAttachment* attachment, GLContext* context,
                                 RenderbufferSharingRecord* record);
