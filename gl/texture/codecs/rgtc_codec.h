// The RGTC codec: 4 x 4 blocks of the one- and two-channel RGTC formats
// (tokens 403-406), unsigned and signed.
#pragma once

#include <cstdint>

#include "gl/texture/codecs/block_codec.h"

// Other tokens write nothing.
void EncodeRgtcBlock(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                     const uint8_t* alpha, uint32_t mask, uint32_t token);
// Texels (red, green or 0, 0, 255 unsigned or 127 signed); other tokens
// leave the output zeroed.
void DecodeRgtcBlock(uint8_t (*output)[4], const uint8_t* block, uint32_t token);

// (e0 x (d - i) + e1 x i + d / 2) / d, truncating toward zero, with the
// endpoints read as unsigned or signed bytes.
uint8_t InterpolateUnsignedByte(uint8_t e0, uint8_t e1, int32_t weight, int32_t divisor);
uint8_t InterpolateSignedByte(uint8_t e0, uint8_t e1, int32_t weight, int32_t divisor);
