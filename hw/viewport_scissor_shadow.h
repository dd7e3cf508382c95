// Scissor rectangles, the drawing rectangle and the viewport transforms of
// the state shadow, derived from the GL viewport array, the scissor state and
// the draw framebuffer (whose rows run opposite to GL window coordinates when
// it is the window-system one). Up to 16 viewports.
#pragma once

#include <cstdint>

struct GLContext;

// One rectangle: x0, y0, x1, y1 with exclusive upper bounds.
struct HwRectangle {
    int32_t x0, y0, x1, y1;
};

// The effective scissor rectangle of each viewport (the scissor box when the
// test is on for that index, else the whole draw framebuffer), then the
// drawing rectangle.
void UpdateHwScissorState(GLContext* context);
// Per-viewport scissor rectangles clipped by the drawable and the viewport,
// and their union as the drawing rectangle.
void UpdateHwDrawingRectangle(GLContext* context);
// Writes entries 0 .. n - 1 of the scissor rectangle array (inclusive upper
// bounds in the shadow), each only when it changed.
void StoreHwScissorRectangles(GLContext* context, int n, const HwRectangle* rectangles);
// The viewport transforms and guard bands: every viewport after a change of
// the framebuffer's size or orientation, else the viewports that changed.
void UpdateHwViewportTransform(GLContext* context);
// The drawing rectangle and the viewport transforms, for one look at the
// draw framebuffer.
void UpdateHwViewportRectangles(GLContext* context);
