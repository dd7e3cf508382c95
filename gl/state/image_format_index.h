// The image formats of image units and image uniforms, by their 1-based
// index.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// The 1-based index of an image format (GL_RGBA8 10, GL_R8 14); 0 for a
// format that is not an image format.
uint32_t ImageFormatIndex(GLenum format);
