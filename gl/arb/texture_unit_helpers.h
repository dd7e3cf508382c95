// Texture-unit helpers of the fixed-function path that the hardware sampler
// state reads: the unit's combined level-of-detail bias, the level-of-detail
// limits and the border colour adapted to the texture's base format.
#pragma once

#include <cstdint>

struct GLContext;
struct SamplerState;
struct TextureObject;

// The texture-environment LOD bias of a unit (units past the environment
// units read unit 0's).
float UnitTextureLodBias(const GLContext* context, uint32_t unit);
// The unit's texture-environment bias plus the sampler's, clamped to
// [-16, 15] (a NaN gives 15).
float ComputeTextureLodBias(const GLContext* context, const SamplerState* sampler, uint32_t unit);
// maximum: the sampler's maximum clamped to [0, levels - 1] (0 when
// negative or NaN); minimum: max(0, the sampler's minimum) limited to the
// maximum.
void ClampTextureLodRange(const GLContext* context, const SamplerState* sampler, float* minimum,
                          float* maximum);
// The sampler's border colour with the channels the texture's base format
// does not store filled the way sampling reads them.
void ComputeSamplerBorderColor(const GLContext* context, const TextureObject* texture,
                               const SamplerState* sampler, uint32_t colour[4]);
// The hardware format whose border colour holds three 10-bit channels and
// a 2-bit alpha, and the limits that puts on the border colour words.
inline constexpr uint32_t kTenBitBorderFormat = 383;
void LimitTenBitBorderColour(uint32_t colour[4]);
