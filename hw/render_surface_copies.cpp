#include "hw/render_surface_copies.h"

// The resolve command of a shared record is emitted by the compression
// path; until that path exists there is nothing pending to resolve.
int ResolveRenderImage(GLContext*, FramebufferAttachment*, int) {
    return 1;
}
