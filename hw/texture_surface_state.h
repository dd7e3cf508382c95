// Texture and image surface states: the 32-byte hardware surface states of
// a texture (where its texels lie and how), built once per change of the
// texture and guarded by its surface stamp, the per-unit update that puts a
// texture's surface and sampler states into a stage's tables, and the
// surface states of load/store image units.
#pragma once

#include <cstdint>

#include "hw/buffer_surface_state.h"

struct GLContext;
struct HwImageBinding;
struct OsBuffer;
struct SamplerState;
struct TextureObject;

// The null surface state every texture surface state starts from (the
// device's template: type null, format 0xC7, four-row alignment).
const uint32_t* HwNullSurfaceState();

// Surface types of dword 0.
inline constexpr uint32_t kHwSurface1D = 0;
inline constexpr uint32_t kHwSurface2D = 1;
inline constexpr uint32_t kHwSurface3D = 2;
inline constexpr uint32_t kHwSurfaceCube = 3;
inline constexpr uint32_t kHwSurfaceBuffer = kSurfaceTypeBuffer;

// Builds the texture's primary state as a surface of `type` from its storage
// layout; 0 when the texture has no storage layout.
int BuildTextureSurfaceState(TextureObject* texture, uint32_t type);
// Rebuilds every surface state of the texture (primary, alternate format,
// array view, plane states), gives it a new surface stamp and asks for its
// sampler state to be rebuilt. 1 when built, 2 when its storage is missing.
int BuildTextureSurfaceStates(GLContext* context, TextureObject* texture);
// Builds the states once (a buffer texture or one with storage); 0 when the
// texture has neither.
int EnsureTextureSurfaceState(GLContext* context, TextureObject* texture);
// A depth texture samples with the format of its depth texture mode.
void ApplyDepthTextureModeFormat(TextureObject* texture);
// A depth texture whose depth texture mode (GL_ALPHA) puts the comparison
// result in alpha: a GLSL comparison lookup of one float reads it there.
bool DepthComparisonInAlpha(const TextureObject* texture);

// Makes unit `unit` (0-15) of stage `stage` (0-5) current for the texture
// and sampler record: its slot, sampler state and border colour, the
// fragment stage's unit masks and planar markers, with their dirty groups.
// 0 (nothing changed) when the texture has neither storage nor a buffer.
int UpdateTextureUnitHwState(GLContext* context, TextureObject* texture, SamplerState* sampler,
                             uint32_t unit, int stage);
// Points every unit slot of the context that holds the texture, or the
// buffer as its storage or auxiliary surface, at the null surface and marks
// it for the next binding table (either may be null; a null context is the
// calling thread's current one). Called before a
// texture's storage or the texture itself is freed, so that no later batch
// places a surface of a released buffer.
void ForgetTextureUnitSlots(GLContext* context, const TextureObject* texture,
                            const OsBuffer* buffer);

// Builds an image unit's typed and raw surface states and marks the
// binding valid; 0 with the skip flag, when the texture has no storage or
// when resolving a multisampled texture fails.
int UpdateImageUnitSurfaceState(GLContext* context, HwImageBinding* binding, bool skip);
// Resolves every layer of a multisampled texture in place; with `release`
// its auxiliary surface is dropped afterwards. 0 when a resolve fails.
int ResolveMultisampleTextureForImage(GLContext* context, TextureObject* texture, bool release);
