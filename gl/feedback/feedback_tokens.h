// What the GL_FEEDBACK and GL_SELECT modes write: feedback tokens with their
// vertices, and selection hit records (name count, depth range, names).
#pragma once

#include <cstdint>

struct GLContext;

// The stored depth of a hit at window depth zw: zw times the context's hit
// depth scale, clamped to 0-1 and scaled to 4,294,965,000.
uint32_t SelectionHitDepth(const GLContext* context, float windowDepth);
// A hit of a primitive whose normalised-device depths span zmin to zmax.
void AddSelectionHit(GLContext* context, float zmin, float zmax);
// A hit at the raster position's window depth.
void AddRasterPositionHit(GLContext* context);

// The feedback vertex of the raster position in the current feedback type,
// and the pixel-command tokens that carry it.
void WriteRasterFeedbackVertex(GLContext* context);
void WriteBitmapToken(GLContext* context);
void WriteDrawPixelToken(GLContext* context);
void WriteCopyPixelToken(GLContext* context);
