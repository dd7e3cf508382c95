// The entry sequences of the state entry points and the change bits they
// set in the context state word.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/context_state_word.h"

struct GLContext;

// Enumerants of OpenGL ES extensions the desktop headers lack.
#ifndef GL_TEXTURE_EXTERNAL_OES
#define GL_TEXTURE_EXTERNAL_OES 0x8D65
#endif
#ifndef GL_TEXTURE_GEN_STR_OES
#define GL_TEXTURE_GEN_STR_OES 0x8D60
#endif
#ifndef GL_TEXTURE_CROP_RECT_OES
#define GL_TEXTURE_CROP_RECT_OES 0x8B9D
#endif

// Change bits of the context state word set by the state setters.
inline constexpr uint64_t kMatrixDerivedChanged = StateBit(18);
inline constexpr uint64_t kLightingChanged = StateBit(19);
inline constexpr uint64_t kFixedFunctionChanged = StateBit(20);
inline constexpr uint64_t kFogChanged = StateBit(21);
inline constexpr uint64_t kVertexProgramChanged = StateBit(22);
inline constexpr uint64_t kProgramVariantChanged = StateBit(23);
inline constexpr uint64_t kFragmentProgramChanged = StateBit(24);
inline constexpr uint64_t kVertexParamsChanged = StateBit(25);
inline constexpr uint64_t kPolygonOffsetChanged = StateBit(26);
inline constexpr uint64_t kFragmentParamsChanged = StateBit(27);
inline constexpr uint64_t kRasterModeChanged = StateBit(28);
inline constexpr uint64_t kVertexOutputsChanged = StateBit(30);
inline constexpr uint64_t kDrawBuffersChanged = StateBit(31);
inline constexpr uint64_t kReadBufferChanged = StateBit(32);
inline constexpr uint64_t kPointSizeChanged = StateBit(35);
inline constexpr uint64_t kProgramKeyChanged = StateBit(40) | StateBit(50);

// Parameter groups of the fixed-function programs.
inline constexpr uint32_t kParamFogColor = 0x80;
inline constexpr uint32_t kParamFog = 0x100;
inline constexpr uint32_t kParamDepthRange = 0x200;
inline constexpr uint32_t kParamClipPlanes = 0x80000;
inline constexpr uint32_t kParamPointSize = 0x100000;
inline constexpr uint32_t kParamPointAttenuation = 0x200000;
inline constexpr uint32_t kParamEyePlanes = 0x20000;
inline constexpr uint32_t kParamObjectPlanes = 0x40000;
inline constexpr uint32_t kParamTextureEnvColor = 0x40;
inline constexpr uint32_t kAllVertexParams = 0x1FFF9BF;
inline constexpr uint32_t kAllFragmentParams = 0x1C1FBFF;
inline constexpr uint32_t kAllTextureUnitsChanged = 0x1FE00000;

// The standard entry sequence: the current context with the strip-join
// marker cleared, the immediate store flushed and pending primitives drawn;
// null (GL_INVALID_OPERATION recorded) between glBegin and glEnd and without
// a current context.
GLContext* BeginStateEntry();
// The same on a context already taken from thread-local storage.
bool EnterState(GLContext* context);
// The short entry sequence: only the glBegin/glEnd test.
GLContext* BeginShortStateEntry();

// Values of the 16.16 fixed-point forms.
inline float FixedToFloat(GLfixed value) {
    return static_cast<float>(value) * (1.0f / 65536.0f);
}
// Integer colours: max(c / (2^31 - 1), -1) computed in double.
float IntColorToFloat(GLint value);
