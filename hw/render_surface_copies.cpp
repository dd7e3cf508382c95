#include "hw/render_surface_copies.h"

// The 3D-pipe copy kernels record their commands through the internal
// blit; until that path exists the copies have nothing to emit. Callers
// apply the ZIV_disableResolveMask skips before calling.
int ResolveRenderImage(GLContext*, FramebufferAttachment*, int) {
    return 1;
}

int CopyDepthBetweenViewAndTexture(GLContext*, FramebufferAttachment*, int) {
    return 0;
}

int CopyStencilBetweenViewAndTexture(GLContext*, FramebufferAttachment*, int, bool) {
    return 0;
}

int CopyStencilTextureView(GLContext*, FramebufferAttachment*, int) {
    return 0;
}

int ResolveMultisampleToBuffers(GLContext*, FramebufferAttachment* const*, FramebufferAttachment*) {
    return 0;
}

int CopySingleSampleToMultisample(GLContext*, FramebufferAttachment*, FramebufferAttachment*) {
    return 0;
}
