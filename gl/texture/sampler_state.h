// The sampling parameters that texture objects and sampler objects share.
#pragma once

#include <cstdint>

// Filter, wrap and comparison values are small codes; the compare mode is
// the GL enumerant. The border colour holds floats, or the caller's integer
// bit patterns when an integer form set it.
struct SamplerState {
    uint32_t borderColor[4];
    int32_t minFilter;  // 0 nearest, 1 linear, 2-5 the mipmap filters (enum - 0x26FE)
    int32_t magFilter;  // 0 nearest, 1 linear
    int32_t wrapS;      // 0 clamp, 1 repeat, 2 clamp to edge, 3 clamp to border, 4 mirrored
    int32_t wrapT;
    int32_t wrapR;
    float minLod;
    float maxLod;
    float lodBias;
    int32_t lodBiasFixed;  // the bias in signed 8.8 fixed point, clamped to [-16, 15]
    int32_t compareMode;   // GL_NONE or GL_COMPARE_REF_TO_TEXTURE
    int32_t compareFunc;   // enum - GL_NEVER
    float maxAnisotropy;
    uint32_t stamp;  // taken at the last change that hardware sampler states follow
    uint8_t srgbDecode;
};

// Filter, wrap and comparison codes.
inline constexpr int32_t kFilterNearest = 0;
inline constexpr int32_t kFilterLinear = 1;
inline constexpr int32_t kFilterNearestMipmapNearest = 2;
inline constexpr int32_t kFilterNearestMipmapLinear = 4;
inline constexpr int32_t kWrapClamp = 0;
inline constexpr int32_t kWrapRepeat = 1;
inline constexpr int32_t kWrapClampToEdge = 2;
inline constexpr int32_t kWrapClampToBorder = 3;
inline constexpr int32_t kWrapMirroredRepeat = 4;

// The GL defaults: a mipmapped filter and repeat, or for rectangle and
// external textures (`linearClamped`) linear filtering clamped to the edge.
void InitSamplerState(SamplerState* state, bool linearClamped);

// GL_CLAMP clamps the coordinate to [0, 1] before filtering, so a linear
// filter blends the border colour in at the edge. Such an axis samples with
// the hardware's clamp-to-border mode behind a shader that clamps the
// coordinate. The answer has bit a set for each coordinate axis (0 S, 1 T,
// 2 R) of a texture of target index `kind` (0 1D ... 11 cube-map array)
// that does so; a nearest filter reads the edge texel, as clamp to edge.
uint32_t ClampToBorderAxes(const SamplerState& state, int32_t kind);
