// The sampler's decoders of the two BPTC block layouts, written from the
// layouts' published definitions: the unorm one (eight modes of one to three
// subsets with per-endpoint or shared P-bits, rotation and index selection)
// and the float one (fourteen modes of one or two regions, endpoints stored
// whole or as deltas from the first, signed or unsigned). Texel t of a block
// is column t % 4 of row t / 4.
#pragma once

#include <cstdint>

namespace simgpu {

// Bits [first, first + count) of a 128-bit block, bit n being bit n % 8 of
// byte n / 8, least significant first; count at most 32.
uint32_t BlockField(const uint8_t* block, uint32_t first, uint32_t count);

// The unorm layout's texel as four bytes; a block of the reserved mode (no
// mode bit in its first byte) reads as zero in every channel.
void DecodeBptcUnormTexel(const uint8_t* block, uint32_t texel, uint8_t rgba[4]);

// The float layout's texel as red, green and blue half-float bits; a block
// of a reserved mode reads as zero.
void DecodeBptcFloatTexel(const uint8_t* block, uint32_t texel, bool isSigned, uint16_t rgb[3]);

}  // namespace simgpu
