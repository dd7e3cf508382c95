// Copying a texture level back into client memory: a plain row copy when
// the layouts are byte-identical, else a conversion on the CPU.
#pragma once

#include <cstdint>

struct GLContext;
struct TextureObject;

// Copies the level (or one layer of it, layer index not -1) into client
// memory under the pack store; records no error of its own.
int ReadTexImage(GLContext* context, TextureObject* texture, int face, int32_t layerIndex,
                 int level, int32_t clientFormat, void* pixels, int32_t clientType);
