// The BPTC decoder: the unorm layout (tokens 407 and 408, eight modes of
// one to three subsets) and the float layout (409 signed, 410 unsigned,
// fourteen modes of one or two regions). A block of a reserved mode decodes
// to zero in every channel. Texels are in row order, four a row.
#pragma once

#include <cstdint>

// The unorm layout's sixteen texels as RGBA8; the float layout's as RGBA8
// clamped to [0, 1] with alpha 255.
void DecodeBptcBlock(uint8_t (*output)[4], const uint8_t* block, uint32_t token);

// The float layout's sixteen texels as red, green and blue half-float bits.
void DecodeBptcFloatBlockHalves(uint16_t (*output)[3], const uint8_t* block, bool isSigned);

// Any BPTC layout's sixteen texels as four floats (alpha 1 for the float
// layouts, unorm channels over 255).
void DecodeBptcBlockToFloat(float (*output)[4], const uint8_t* block, uint32_t token);
