// The BPTC encoder: one single-subset mode per layout, BC7 mode 5 for the
// unorm tokens 407 and 408 and BC6H mode 11 for the float tokens 409 (signed)
// and 410 (unsigned). The decoder is in bptc_decoder.h.
#pragma once

#include <cstdint>

#include "gl/texture/codecs/block_codec.h"

void EncodeBptcBlock(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                     const uint8_t* alpha, uint32_t mask, uint32_t token);

// Half-float conversions of the BC6H encoders: f32 to half truncates the
// mantissa and overflows to infinity; half to f32 is exact.
uint16_t FloatToHalfTruncating(float value);
float HalfToFloat(uint16_t half);
