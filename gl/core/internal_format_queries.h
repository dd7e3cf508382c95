// Answers for glGetInternalformativ: the kind of a texture target and the
// view class of an internal format.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// 0 1D, 1 2D, 3 3D, 4 cube map, 6 1D array, 7 2D array, 11 cube-map array
// (with its extension), -1 otherwise.
int TextureTargetKind(const GLContext* context, GLenum target);
// The view class of an internal format, 0 when it has none.
GLenum InternalFormatViewClass(const GLContext* context, GLenum internalFormat);
// Rows of the view-class table (the uncompressed and the RGTC and BPTC rows).
int ViewClassTableSize();
