// Expansion of the levels of paletted images (the ten PALETTE4/PALETTE8
// formats) into uncompressed images.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// The expanded pixels of one level, row by row, in a zero-filled buffer of
// level width x height x 3 (RGB formats) or 4 (formats with alpha) bytes
// that the caller frees with free(); each texel is the palette entry's bytes
// as stored. Only indices inside imageSize are read, and none unless the
// palette fits. Null for another format or a failed allocation.
uint8_t* DecodePalettedImageLevel(int32_t level, GLenum internalFormat, int32_t width,
                                  int32_t height, int64_t imageSize, const void* data);

// The palette entry bytes (2, 3 or 4) and index bits (4 or 8) of a paletted
// format; false for other formats.
bool PalettedFormatLayout(GLenum internalFormat, int32_t* entryBytes, int32_t* indexBits);
