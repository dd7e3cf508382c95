// Rasteriser, point, line, stipple and multisample state: the GL raster
// state of the context copied into the clip, setup, attribute set-up,
// windower, polygon stipple and sample mask packets of the state shadow, in
// the bit layout the draw-state emitters send. Every updater compares before
// it writes and marks the packet's dirty group only on a change, except
// where noted.
#pragma once

#include <cstdint>

struct GLContext;

// The widest line the setup packet's width field can hold (10 bits, seven of
// them fraction).
inline constexpr float kHwLargestLineWidth = 1023.0f / 128.0f;

// Point-sprite coordinate mask and the sprite origin of attribute set-up.
void UpdateHwPointSpriteState(GLContext* context);
// Point width of the setup packet and the clip packet's point limits.
void UpdateHwPointSize(GLContext* context);
// The line antialiasing mode the state implies: 1 (multisample) while the
// draw framebuffer's multisampling is active, whatever GL_LINE_SMOOTH says;
// else 2 (smooth) for GL_LINE_SMOOTH where smooth lines exist (not in
// forward-compatible 3.0 and later or core 3.2 and later contexts); else 0.
int HwLineAntialiasMode(const GLContext* context);
// Line width and antialiasing of the mode the state implies (kept in the
// device record); marks setup dirty for every known line mode.
void UpdateHwLineWidth(GLContext* context);
// Provoking-vertex selects of the clip and setup packets for convention 0
// (first vertex) or 1 (last vertex): 1, or 0 changing nothing for another
// convention.
int SetHwProvokingVertex(GLContext* context, uint32_t convention);
// The three depth-offset enables of setup DW1.
void UpdateHwDepthOffsetEnables(GLContext* context);
// Multisample rasterisation mode of setup DW2 and windower DW1.
void UpdateHwMultisampleRasterMode(GLContext* context);
// The coverage mask kept in the context and the sample mask packet.
void UpdateHwSampleMask(GLContext* context);
// Polygon stipple offset and the 32 pattern rows (flipped for the
// window-system framebuffer); marks both dirty every time.
void UpdateHwPolygonStipple(GLContext* context);
// The 20-byte pipeline synchronisation the device asks for before a depth
// offset change (pixel-scoreboard and command-streamer stalls).
void AppendDepthOffsetSync(GLContext* context);
