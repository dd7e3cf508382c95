// Indexes into the extension table of the extensions the state setters
// test, and the test itself.
#pragma once

#include <cstdint>

enum StateExtension : int {
    kExtBlendColor = 3,
    kExtNvBlendSquare = 34,
    kExtArbTextureBorderClamp = 38,
    kExtArbVertexProgram = 48,
    kExtExtTextureRectangle = 49,
    kExtArbFragmentProgram = 50,
    kExtArbTextureRectangle = 67,
    kExtArbFramebufferSrgb = 92,
    kExtArbBlendFuncExtended = 107,
    kExtNvPrimitiveRestart = 111,
    kExtArbSeamlessCubeMap = 112,
    kExtArbDepthClamp = 114,
    kExtArbCompatibility = 129,
    kExtArbTextureCubeMapArray = 138,
    kExtArbDebugOutput = 164,
    kExtKhrDebug = 165,
    kExtOesPointSizeArray = 180,
    kExtOesEglImageExternal = 192,
    kExtOesTextureCubeMap = 199,
    kExtQueltMapTexture = 215,
};

// Whether the context offers the extension.
template <typename Context>
bool HasExtension(const Context* context, StateExtension extension) {
    return context->extensionEnables[extension] != 0;
}
