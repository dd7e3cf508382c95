// Mipmap generation of a texture's stale levels, the extra base checks of
// glGenerateMipmap, and the request glGenerateMipmap makes.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct TextureObject;

// Regenerates, face by face, the stale levels of the chain below `base`;
// levels that are not stale keep their contents.
void GenerateTextureMipmaps(GLContext* context, TextureObject* texture, int base);
// The six faces' base images agree in size, format and border and are
// square.
// True when the level attached to a framebuffer (through `target`, a cube
// face target naming `cubeFace`) is consistent with the base level; the
// faces examined then hold that level alone as consistent.
bool CheckAttachedLevel(const GLContext* context, TextureObject* texture, int level, GLenum target,
                        int cubeFace);
// The draw-time check of the fixed-function texture units: each enabled
// unit's texture is checked for completeness and the units in use and
// complete are recorded, then the units are made ready for the hardware
// (ValidateFixedFunctionTextureUnits). False when a unit cannot be used.
bool ValidateTextureUnitsForDraw(GLContext* context);
bool CheckCubeBaseImages(const GLContext* context, const TextureObject* texture);
bool CheckCubeArrayBase(const TextureObject* texture);
// glGenerateMipmap on the texture bound to the target index on the active
// unit: marks the chain stale and generates it. Errors are recorded.
void GenerateMipmapForTarget(GLContext* context, int32_t targetIndex);
