// The per-context texture state beyond the bindings: the one-texel
// fallback textures the draw paths sample in place of an incomplete
// texture, and the set-up and release of the whole texture state.
#pragma once

#include <cstdint>

struct GLContext;
struct TextureObject;

// The name by which a fallback texture is recognised.
inline constexpr uint32_t kFallbackTextureName = 0xBAAAAAAD;
inline constexpr int kFallbackTextureCount = 12;

// A one-texel texture of the target index holding the context's fallback
// texel, or null when "ZIV_disableInvalidTextures" is set or memory runs
// out (GL_OUT_OF_MEMORY recorded).
TextureObject* CreateFallbackTexture(GLContext* context, int32_t targetIndex, int32_t clientFormat,
                                     int32_t clientType);
// Default textures bound to every unit and the fallback textures (integer
// ones too with GL_EXT_texture_integer); false without memory.
bool InitTextureState(GLContext* context);
// The fallback texture sampled in place of an incomplete texture of the
// target index: the integer one when the texture's base format is an
// integer format (and integer fallbacks exist). Null without fallbacks.
TextureObject* FallbackTextureFor(GLContext* context, int32_t targetIndex,
                                  const TextureObject* incomplete);
// Destroys the fallback textures.
void ReleaseFallbackTextures(GLContext* context);
