// Colour-table transfers between client memory and a texture's palette.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct TextureObject;

// Converts `count` entries from client memory under the unpack state into
// the palette from `start`: GL_INVALID_VALUE for null data, GL_OUT_OF_MEMORY
// when the palette cannot be allocated.
void UploadColorSubTable(GLContext* context, TextureObject* texture, GLsizei start, GLsizei count,
                         int32_t format, int32_t type, const void* data);
// Converts the palette's entries into client memory under the pack state.
void ReadBackColorTable(GLContext* context, TextureObject* texture, int32_t format, int32_t type,
                        void* data);
