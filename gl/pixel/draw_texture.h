// glDrawTex*OES: a screen-aligned rectangle textured with the crop rectangle
// of every unit whose highest-priority target is GL_TEXTURE_2D or
// GL_TEXTURE_EXTERNAL_OES, drawn through the GL entry points with the state
// it disturbs saved and restored around it.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GLContext;

// Window x, y, depth z (clamped to 0-1) and size of the rectangle.
void DrawTexRectangle(GLContext* context, float x, float y, float z, float width, float height);

// The private vertex array object of the draws, freed with the context.
void ReleaseDrawTexArrays(GLContext* context);

// The entry point of a glDrawTex*OES name, or null.
void (*FindDrawTexEntryPoint(const char* name))();
