// Framebuffer objects: the window-system framebuffer of a drawable (name 0)
// and user framebuffers, their fifteen attachment slots, draw and read
// buffers, the attach and detach operations and CPU mapping of attachments.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "dri/frame_buffer_configs.h"

struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;
struct ObjectNamespaceKind;
struct RecursiveLock;
struct TextureObject;
struct WinsysFramebuffer;
class ObjectKindDescriptor;

inline constexpr int kFramebufferSlotCount = 15;
inline constexpr int kMaxDrawBuffers = 8;
inline constexpr int kDepthSlot = 11;
inline constexpr int kStencilSlot = 12;
inline constexpr int kAccumulationSlot = 13;
inline constexpr int kMultisampleSlot = 14;
// Slot bits of the depth and stencil slots.
inline constexpr uint32_t kDepthSlotBit = 0x800;
inline constexpr uint32_t kStencilSlotBit = 0x1000;
inline constexpr uint32_t kAllSlotsMask = 0x7fff;
inline constexpr uint32_t kNonColorSlotsMask = 0x7f00;  // slots 8 to 14

// Framebuffer-related state of a context; the state setters keep the enables.
struct FramebufferContextState {
    uint32_t boundRenderbufferName;  // 0 = none
    uint8_t framebufferSrgbEnabled;
    uint8_t multisampleActive;  // derived from the draw framebuffer
    int32_t sampleCount;        // of the draw framebuffer
    float windowFlipHeight;     // draw framebuffer height - 1
    uint8_t pointSpriteFlip;
};

using FramebufferMapFn = int (*)(WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                                 uint32_t slotMask);
using FramebufferUnmapFn = void (*)(WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                                    int flag);

// First byte: every needed attachment has storage.
struct FramebufferAllocationStatus {
    uint8_t allAllocated;
    void* drawableRecord;  // the device's drawable record (window-system framebuffers)
};

struct Framebuffer {
    uint32_t name;  // 0 for a window-system framebuffer
    FramebufferAllocationStatus* allocationStatus;
    RecursiveLock* lock;  // null when it could not be made; taking it then does nothing
    int32_t mapCount;
    uint32_t mappedSlotMask;
    int32_t width;
    int32_t height;
    uint32_t attachedSlotMask;
    uint32_t neededSlotMask;
    uint32_t allocatedSlotMask;
    FramebufferFormat format;
    uint32_t changeStamp;  // low 30 bits the buffer stamp, top bits: buffers changed
    uint8_t complete;
    int32_t drawBufferCount;
    uint32_t drawBuffers[kMaxDrawBuffers];
    uint32_t lastSingleDrawBuffer;
    uint8_t drawBuffersFromList;  // last set by glDrawBuffers rather than glDrawBuffer
    int32_t readBufferSlot;       // -1 = none
    uint32_t readBuffer;
    int32_t defaultWidth;
    int32_t defaultHeight;
    int32_t defaultLayers;
    int32_t defaultSamples;
    uint8_t defaultFixedSampleLocations;
    uint32_t integerSlotMask;
    uint32_t colorComponentKinds;
    uint32_t floatSlotMask;
    FramebufferMapFn mapOperation;
    FramebufferUnmapFn unmapOperation;
    FramebufferAttachment* attachments[kFramebufferSlotCount];
    uint32_t messageName;
    ObjectKindDescriptor* descriptor;
    uint32_t references;
    char* label;
    uint8_t coreCreated;

    static void Init(Framebuffer* framebuffer);
    static void DestroyLock(Framebuffer* framebuffer);
    static void Release(Framebuffer* framebuffer);

    // Attach and detach (no lock taken; the caller's context).
    static int AttachTexture(Framebuffer* framebuffer, GLContext* context, GLenum target,
                             GLenum textureTarget, uint32_t textureName, TextureObject* texture,
                             GLenum attachmentPoint, int level, int layer, bool layered);
    static int AttachTextureLevel(Framebuffer* framebuffer, GLContext* context, GLenum attachTarget,
                                  uint32_t textureName, TextureObject* texture, int slot, int level,
                                  int layer, bool layered);
    static void Detach(Framebuffer* framebuffer, GLContext* context, GLenum target,
                       uint32_t renderbufferName, GLenum attachmentPoint, bool coreFlag);
    static int DetachSlot(Framebuffer* framebuffer, GLContext* context, int slot);
    static bool IsAttachment(const Framebuffer* framebuffer,
                             const FramebufferAttachment* attachment);
    static bool IsYInverted(const Framebuffer* framebuffer, const GLContext* context);

    // CPU access. A successful map keeps the framebuffer lock until the
    // matching unmap.
    static int MapAttachments(WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                              uint32_t slotMask);
    static void UnmapAttachments(WinsysFramebuffer* drawable, Framebuffer* framebuffer, int flag);
    // Sets the allocation status from the needed and allocated masks; true
    // when every needed attachment has storage.
    static bool UpdateAllocatedFlag(Framebuffer* framebuffer);
};

void InitFramebufferFormatDefaults(FramebufferFormat* format);

// A new framebuffer, or null (GL_OUT_OF_MEMORY recorded when a context is given).
Framebuffer* CreateFramebuffer(GLContext* context, uint32_t name, ObjectKindDescriptor* descriptor);
void DestroyFramebuffer(GLContext* context, Framebuffer* framebuffer);
// How the framebuffer namespace releases its objects and finds their labels.
const ObjectNamespaceKind& FramebufferNamespaceKind();

// The slot an attachment point or buffer name selects, or -1.
int SlotForBuffer(GLenum buffer);
// The stencil value mask of the framebuffer's format: (1 << stencil bits) - 1.
uint32_t StencilBitMask(const Framebuffer* framebuffer);
// DEPTH_STENCIL_ATTACHMENT selects both slots 11 and 12.
bool IsDepthStencilAttachmentPoint(GLenum attachmentPoint);

// The context's bound framebuffers as Framebuffer records (null for a
// window-system framebuffer that has no record yet).
Framebuffer* ContextDrawFramebuffer(const GLContext* context);
Framebuffer* ContextReadFramebuffer(const GLContext* context);
// The window-system framebuffer of the draw or read drawable, or null.
Framebuffer* DrawDrawableFramebuffer(const GLContext* context);
Framebuffer* ReadDrawableFramebuffer(const GLContext* context);
bool IsWindowSystemFramebuffer(const Framebuffer* framebuffer);
// The colour slot a read framebuffer reads: the context's window read
// buffer for a window-system framebuffer, else the framebuffer's own; -1
// when it reads none.
int ReadFramebufferSlot(const GLContext* context, const Framebuffer* read);

// Marks GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER or GL_FRAMEBUFFER dirty
// (both bits when draw and read are one object).
void MarkFramebufferTargetDirty(GLContext* context, GLenum target);

bool DetachRenderbuffersFromFramebuffer(Framebuffer* framebuffer, GLContext* context, int count,
                                        const GLuint* names);
void DetachTextureFromBoundFramebuffers(GLContext* context, uint32_t textureName);
// Marks the bound framebuffers that have the texture attached for
// validation: its images were defined or changed.
void InvalidateDrawFramebufferForTexture(GLContext* context, uint32_t textureName);
uint32_t DrawBufferAttachmentMask(const GLContext* context, int drawBufferIndex);

// Context extension flags the framebuffer code reads.
bool ContextHasFloatColorBuffer(const GLContext* context);
bool ContextHasHalfFloatColorBuffer(const GLContext* context);
bool ContextHasNoAttachments(const GLContext* context);
bool ContextHasExternalImage(const GLContext* context);
