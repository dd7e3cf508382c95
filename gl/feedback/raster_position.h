// The raster position (glRasterPos, transformed, lit and clipped on the
// processor as a vertex would be) and the window position (glWindowPos).
#pragma once

#include <GL/gl.h>

struct GLContext;

// Sets the raster position from an object-space point of 2, 3 or 4
// components (z = 0 and w = 1 where not given).
void SetRasterPosition(GLContext* context, int kind, float x, float y, float z, float w);
// Sets it from window coordinates: 2 values (x, y) or 3 (x, y, z).
void SetWindowPosition(GLContext* context, const float* values, int kind);
// The raster colour and secondary colour of an eye-space position e and a
// normal n under the fixed-function lighting equation.
void LightRasterPosition(GLContext* context, const float* e, const float* n, float* color,
                         float* secondary);
// NormaliseVector: unchanged at squared length 1, zero below the smallest
// normal float, else scaled to unit length.
void NormaliseRasterVector(float* v);

// The entry point of a glRasterPos* or glWindowPos* name, or null.
void (*FindRasterPositionEntryPoint(const char* name))();
