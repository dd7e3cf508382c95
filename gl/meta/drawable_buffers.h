// Device-side services of window-system framebuffers: the drawable record
// through which the device opens the loader's buffers, the storage of the
// drawable's own colour buffers, the allocation check and the detach of the
// window-system surfaces.
#pragma once

#include <cstdint>

#include "os/os_buffer.h"

struct DrawableBufferInfo;
struct Framebuffer;
struct FramebufferAllocationStatus;
struct FramebufferAttachment;
struct GLContext;
struct WinsysFramebuffer;

// The device's record of a drawable: the window-buffer slot that reaches the
// shared names, refreshed from the drawable's buffer information before each
// buffer is opened.
struct DrawableBufferLink {
    WindowBufferSlot slot;
    SharedBufferNames names;
    const DrawableBufferInfo* info;
};

// Makes the drawable record of a window-system framebuffer and stores it in
// the framebuffer's allocation-status record; 1, or 0 without memory.
int CreateDrawableBufferLink(WinsysFramebuffer* winsys);
void FreeDrawableBufferLink(WinsysFramebuffer* winsys);
// The drawable link a framebuffer holds (its own, or the one it shares with
// the drawable it was made on); null without one.
DrawableBufferLink* DrawableLinkOf(const Framebuffer* framebuffer);
// Makes the target holder use the source holder's link: a framebuffer
// object made while a drawable is bound allocates through that drawable's
// link. Returns 1.
int ShareDrawableBufferLink(const FramebufferAllocationStatus* source,
                            FramebufferAllocationStatus* target);

// Storage of slot 0, 1 or 2 of a drawable's own framebuffer (allocation
// flags 0x10000, 0x20000, 0x40000): the loader's buffer opened by its global
// name when the drawable requested it and knows its name, else a fresh
// drawable buffer of the attachment's size. The new buffer, or null.
OsBuffer* AllocateWindowSystemBuffer(WinsysFramebuffer* winsys, Framebuffer* framebuffer,
                                     uint32_t flags, int32_t width, int32_t height, int32_t samples,
                                     FramebufferAttachment* attachment);

// 1 when every needed slot of the framebuffer has storage (and then notes
// whether the front, back and third colour buffers share one pitch), else 0.
int UpdateDrawableBufferPitches(WinsysFramebuffer* winsys);

// Recomputes the state derived from the draw framebuffer after its buffers
// changed (sample count, internal viewport, logic-op enable, blend state);
// 0, with nothing changed, when the draw framebuffer is not ready.
int RefreshDrawableDependentState(GLContext* context);

// Asks every attachment surface of the window-system framebuffer to detach
// from the drawable, with the current context.
void ReleaseDrawableSurfaceImages(WinsysFramebuffer* winsys);
