// Mipmap generation of a texture's stale levels, the extra base checks of
// glGenerateMipmap, and the request glGenerateMipmap makes.
#pragma once

#include <cstdint>

struct GLContext;
struct TextureObject;

// Regenerates, face by face, the stale levels of the chain below `base`;
// levels that are not stale keep their contents.
void GenerateTextureMipmaps(GLContext* context, TextureObject* texture, int base);
// The six faces' base images agree in size, format and border and are
// square.
bool CheckCubeBaseImages(const GLContext* context, const TextureObject* texture);
bool CheckCubeArrayBase(const TextureObject* texture);
// glGenerateMipmap on the texture bound to the target index on the active
// unit: marks the chain stale and generates it. Errors are recorded.
void GenerateMipmapForTarget(GLContext* context, int32_t targetIndex);
