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

// A window-system framebuffer has the samples of its configuration, any
// other those of its attachments.
bool IsMultisampledFramebuffer(const Framebuffer* framebuffer);

// Before the selected buffers are read, copied or presented: depth and
// stencil end their rendering (and multisampled depth is resolved into its
// single-sample copy); single-sampled colour buffers that were rendered to
// end their rendering; a multisampled framebuffer resolves its first
// selected colour buffer into its copy, or its multisample colour
// attachment into the colour buffers. The OR of the failures, 0 when all
// succeeded.
int ResolveFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask,
                               int flag);
// Before rendering into the selected buffers begins again: a multisampled
// framebuffer takes back its depth copy and the draw buffer's contents into
// its multisample colour attachment; depth and stencil linked to a texture
// end their texture use. The OR of the failures, 0 when all succeeded.
int SyncFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask);
