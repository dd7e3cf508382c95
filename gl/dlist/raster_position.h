// The raster position and the selection name buffer of a context, read and
// written by glRasterPos, glBitmap, glDrawPixels and the GL_SELECT mode.
#pragma once

#include <cstdint>

inline constexpr int kSelectionBufferBytes = 512;

struct RasterPositionState {
    float weight;  // 1.0 at creation; read by the raster-position transform
    uint8_t valid;
    float position[4];
    float distance;
    float color[4];
    float secondaryColor[4];
    float index;
    float texCoords[8][4];
};

// The name stack of the GL_SELECT mode.
struct SelectionNameBuffer {
    uint8_t* names;    // kSelectionBufferBytes zeroed bytes, or null
    uint8_t* current;  // next free byte
};
