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

// Feedback records of clipped primitives, from the vertices of the clip
// output by number: the position and texture coordinate of one vertex, the
// colour of the colour vertex under GL_FLAT (of the vertex itself under
// GL_SMOOTH). A line is GL_LINE_TOKEN when bit 9 of the mode word is set,
// else GL_LINE_RESET_TOKEN.
void WriteFeedbackVertex(GLContext* context, int vertex, int colorVertex);
void WritePointToken(GLContext* context, int vertex, int colorVertex);
void WriteLineToken(GLContext* context, int first, int second, int colorVertex, uint32_t modeWord);
void WritePolygonToken(GLContext* context, int count, int colorVertex);

// The feedback vertex of the raster position in the current feedback type,
// and the pixel-command tokens that carry it.
void WriteRasterFeedbackVertex(GLContext* context);
void WriteBitmapToken(GLContext* context);
void WriteDrawPixelToken(GLContext* context);
void WriteCopyPixelToken(GLContext* context);
