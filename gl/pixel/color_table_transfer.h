// Colour-table (palette) transfers between client memory and a texture's
// palette, through the conversion pipeline.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct TextureObject;

// Replaces the palette by `width` entries of its format converted from the
// client image (format and type indices) under the active store, else the
// unpack store; null data gives zeroed entries. GL_OUT_OF_MEMORY leaves a
// one-entry GL_RGBA palette.
void StorePalette(GLContext* context, TextureObject* texture, int32_t width, int32_t formatIndex,
                  int32_t typeIndex, const void* data);
// Converts `count` client entries into the palette from entry `start` (the
// caller checks the range): GL_INVALID_VALUE for null data, GL_OUT_OF_MEMORY
// when the palette's storage cannot be allocated.
void StorePaletteRange(GLContext* context, TextureObject* texture, int32_t start, int32_t count,
                       int32_t formatIndex, int32_t typeIndex, const void* data);
// Converts the palette's entries into client memory under the active store
// (the caller points it at the pack store).
void ReadPalette(GLContext* context, TextureObject* texture, int32_t formatIndex, int32_t typeIndex,
                 void* destination);
