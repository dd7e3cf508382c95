// The IL codes the program resources give a stage's inputs and outputs: the
// usage code of a register-manager usage kind and the interpolation mode of
// a varying.
#pragma once

#include <cstdint>

// The IL usage code of a register-manager usage kind; 0 outside 0-30.
int32_t UsageCodeForKind(int32_t usageKind);

// The interpolation mode (0-8) of a varying with interpolation qualifier
// `index` (0 default, 1 smooth, 2 flat, 3 noperspective, 4 other), IL usage
// code `usage` and sampling kind `kind` (0 centre, 1 centroid, 2 sample).
int32_t ComputeInterpolationMode(int32_t index, int32_t usage, int32_t kind);

// The container texture dimension code of a sampler dimension class (0-11,
// as SamplerDimensionClass numbers them); 0 for any other.
int32_t TextureDimensionCode(int32_t dimensionClass);
// The return class of a sampler type: 5 signed integer, 4 unsigned integer,
// 1 any other sampler, 8 not a sampler.
int32_t SamplerReturnClass(int32_t samplerType);

// How an image uniform of type code 5183-5215 is declared: its dimension
// code and return class (1 float, 5 signed, 4 unsigned); false for other
// codes.
bool ImageTypeCodes(int32_t imageType, int32_t* dimension, int32_t* returnClass);
// The container image format code of a format word; 0 outside the table.
int32_t ImageFormatCode(int32_t formatWord);
inline constexpr int32_t kImageFormatCount = 40;
