// The image-unit format table: the formats image units and image uniforms
// accept, by row (row 0 stands for a format that is no image format).
#pragma once

#include <GL/gl.h>

#include <cstdint>

// Kinds of an image-unit format.
enum ImageFormatKind : uint32_t {
    kImageKindNone = 0,
    kImageKindFloat = 1,
    kImageKindUnorm = 2,
    kImageKindSnorm = 3,
    kImageKindSignedInt = 4,
    kImageKindUnsignedInt = 5,
};

struct ImageUnitFormat {
    const char* layoutName;  // the GLSL layout qualifier, "" for row 0
    uint32_t kind;
    GLenum compatibilityClass;
    uint8_t components;
    int8_t texelBytes;
    GLenum pixelFormat;
    GLenum pixelType;
};

inline constexpr int kImageUnitFormatRows = 40;

// The row of an internal format (GL_RGBA8 10, GL_R8 14); 0 for a format that
// is not an image format.
uint32_t ImageFormatToIndex(GLenum format);
// Row `index` of the table; row 0 for an index outside it.
const ImageUnitFormat& ImageUnitFormatRow(uint32_t index);
