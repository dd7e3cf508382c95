// Extension-table indices of the extensions the texture paths test.
#pragma once

#include "gl/core/gl_context.h"

enum TextureExtension : int {
    kExtFxt1 = 36,
    kExtS3tc = 43,
    kExtExtTextureRectangle = 49,
    kExtArbTextureRectangle = 67,
    kExtColorBufferFloat = 70,
    kExtTextureRg = 85,
    kExtRgtc = 86,
    kExtTextureInteger = 103,
    kExtTextureSnorm = 106,
    kExtCubeMapArray = 138,
    kExtColorBufferHalfFloat = 176,
    kExtBgra8888 = 190,
    kExtPalettedTexture = 191,
    kExtEtc1 = 193,
    kExtTextureFloat = 201,
    kExtTextureHalfFloat = 203,
    kExtSrgb = 210,
    kExtBptc = 216,
    kExtAngleDxt1 = 217,
    kExtAngleDxt3 = 218,
    kExtAngleDxt5 = 219,
    kExtRequiredInternalFormat = 222,
    kExtAstcLdr = 232,
};

inline bool HasTextureExtension(const GLContext* context, TextureExtension extension) {
    return context != nullptr && context->extensionEnables[extension] != 0;
}
