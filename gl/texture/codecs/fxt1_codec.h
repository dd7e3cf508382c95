// The FXT1 codec: 8 x 4 blocks of the RGB and RGBA FXT1 formats (tokens 401
// and 402). Slots 0-15 hold the left 4 x 4 half, 16-31 the right half.
#pragma once

#include <cstdint>

#include "gl/texture/codecs/block_codec.h"

// CC_MIXED, or under GL_NICEST the best of CC_CHROMA, CC_HI and CC_MIXED.
void EncodeFxt1RgbBlock(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                        const uint8_t* alpha, uint32_t mask, uint32_t token);
// CC_ALPHA with lerp, or under GL_NICEST without it when that fits better.
void EncodeFxt1RgbaBlock(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                         const uint8_t* alpha, uint32_t mask, uint32_t token);
void DecodeFxt1Block(uint8_t (*output)[4], const uint8_t* block, uint32_t token);
