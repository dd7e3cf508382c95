// Hardware copies that keep render views coherent. Each returns 0 on
// success.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;

// Emits the pending resolve of the image's shared record; 1.
int ResolveRenderImage(GLContext* context, FramebufferAttachment* attachment, int flag);
