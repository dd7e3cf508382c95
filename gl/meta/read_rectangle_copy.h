// glCopyPixels from a read buffer that is also drawn to: the source
// rectangle is first copied into a temporary surface, which the raster-
// position draw then samples.
#pragma once

#include <cstdint>

struct GLContext;
class RenderSurface;

// Copies the read buffer's width x height rectangle at (x, y) into the
// temporary surface, from its corner (0, 0), with the plain sampling kernel
// and nearest filtering; rows of a window-system read buffer are flipped
// back. The temporary takes the read buffer's format. 1 when the copy was
// drawn, 0 when either side has no storage or the runner refused it.
int CopyReadRectangleToTemporary(GLContext* context, RenderSurface* temporary, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
