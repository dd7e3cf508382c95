// Texture-unit sampler state: the 16-byte hardware sampler state (filters,
// wrap modes, level-of-detail limits and bias, depth compare, anisotropy)
// and its 16-byte border colour, built from a sampler record for a texture;
// the format tables of depth texture modes and image units; and the
// relocation domain pairs of the hardware-state code.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct SamplerState;
struct TextureObject;

// The default sampler template: disabled, elliptical anisotropy, shadow
// function 1.
inline constexpr uint32_t kHwSamplerTemplate[4] = {0x80000001, 0x00000002, 0, 0};
// The image format of an image unit that has no hardware format.
inline constexpr uint32_t kHwNoImageFormat = 510;

// Builds the sampler state and border colour for the texture (its target
// kind, base format and depth mode) on texture unit `unit`.
void BuildSamplerState(GLContext* context, TextureObject* texture, const SamplerState* sampler,
                       uint32_t unit, uint32_t state[4], uint32_t border[4]);
// The sampler half of a texture unit's update for stage 0-5: rebuilds the
// texture's sampler state when its rebuild flag is set or the sampler
// record's stamp changed, refreshes the level-of-detail bias, the
// integer-cube wrap modes and the anisotropic algorithm (giving the record
// and the texture a new stamp when anything changed), then copies the state
// into the stage's sampler table when the unit's stamp differs or the unit's
// texture changed (`slotChanged`), marking the stage's samplers dirty.
void UpdateTextureUnitSamplerHwState(GLContext* context, TextureObject* texture,
                                     SamplerState* sampler, uint32_t unit, int stage,
                                     bool slotChanged);
// Its two halves: the texture's sampler state brought up to date, and the
// copy into the stage's tables (stage 5: the compute block's).
void RefreshTextureSamplerState(GLContext* context, TextureObject* texture, SamplerState* sampler,
                                uint32_t unit);
void CopyTextureUnitSampler(GLContext* context, const TextureObject* texture,
                            const SamplerState* sampler, uint32_t unit, int stage,
                            bool slotChanged);

// The surface format a depth texture samples with under depth texture mode
// `mode` (GL_RED, GL_ALPHA, GL_LUMINANCE, GL_INTENSITY) for the format table
// row `formatId`; `own` (the format record's own format) for other modes.
uint32_t DepthTextureModeFormat(int32_t formatId, GLenum mode, uint32_t own);
// The hardware format of an image format, kHwNoImageFormat for others.
uint32_t HwImageFormat(GLenum imageFormat);
uint32_t HwImageFormatCount();

// Relocation domain pairs (read domains, write domain).
void GetUploadRelocationDomains(GLContext* context, uint32_t pair[3], int kind);
void GetRenderRelocationDomains(uint32_t* read, uint32_t* write);
void GetVertexRelocationDomains(uint32_t* read, uint32_t* write);
