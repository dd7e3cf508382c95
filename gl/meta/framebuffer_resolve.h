// Resolves of a framebuffer's colour buffers before their contents are read,
// copied or presented.
#pragma once

#include <cstdint>

struct Framebuffer;
struct GLContext;

// Buffer-mask bits of the front and back buffers (bit i selects slot i).
inline constexpr uint32_t kResolveBackLeft = 1u << 1;
inline constexpr uint32_t kResolveBackRight = 1u << 4;
// Every colour slot: the front and back buffers and the colour attachments.
inline constexpr uint32_t kAllColorBuffersMask = (1u << 11) - 1;

// Brings the selected colour buffers (front and back buffers first, then the
// colour attachments) up to date in their primary surfaces: each surface
// resolves to its image and its auxiliary data. The OR of the surfaces'
// results, 0 when all succeeded.
int ResolveFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask,
                               int flag);
// After the colour buffers in use changed: the selected surfaces take back
// what was written into their images, their multisample buffers and their
// auxiliary data. The OR of the surfaces' results, 0 when all succeeded.
int SyncFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask);
