// Hardware copies that keep render views, textures, auxiliary and
// multisample buffers coherent. Each returns 0 on success.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;

// Emits the pending resolve of the image's shared record; 1.
int ResolveRenderImage(GLContext* context, FramebufferAttachment* attachment, int flag);
// Direction 0 view to texture, 1 texture to view.
int CopyDepthBetweenViewAndTexture(GLContext* context, FramebufferAttachment* attachment,
                                   int direction);
int CopyStencilBetweenViewAndTexture(GLContext* context, FramebufferAttachment* attachment,
                                     int direction, bool multisample);
int CopyStencilTextureView(GLContext* context, FramebufferAttachment* attachment, int direction);
// 0 or 12.
int ResolveMultisampleToBuffers(GLContext* context, FramebufferAttachment* const* attachments,
                                FramebufferAttachment* multisample);
int CopySingleSampleToMultisample(GLContext* context, FramebufferAttachment* attachment,
                                  FramebufferAttachment* multisample);
