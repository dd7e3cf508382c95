// The sampler's decoder of adaptive scalable (ASTC) 2D blocks in the LDR
// profile, written from the format's published definition: 128-bit blocks
// of 4x4 to 12x12 texels, block modes with their weight grids and ranges,
// one to four partitions chosen by the partition hash, every LDR colour
// endpoint mode, integer sequences of bits, trits and quints, the weights'
// bilinear infill, dual planes and void-extent blocks. A block the LDR
// profile cannot decode (a reserved mode, an HDR endpoint mode or an HDR
// void extent, more values than the block holds) reads as the error colour,
// opaque magenta.
//
// Formats by hardware surface-format number: 0x200-0x23F the sRGB forms,
// 0x240-0x27F the linear ones, bits 5-3 giving the block width and bits
// 2-0 the height by the code 0 -> 4, 1 -> 5, 2 -> 6, 4 -> 8, 6 -> 10,
// 7 -> 12 (the footprints 4x4, 5x4, 5x5, 6x5, 6x6, 8x5, 8x6, 8x8, 10x5,
// 10x6, 10x8, 10x10, 12x10 and 12x12).
#pragma once

#include <cstdint>

namespace simgpu {

// The footprint of an ASTC surface format, false for any other format.
bool AstcFootprint(uint32_t format, uint32_t* width, uint32_t* height);

// Whether the format is an sRGB form.
bool IsAstcSrgb(uint32_t format);

// Texel (x, y) of a block with the footprint width x height as 16-bit
// values per channel (red, green, blue, alpha). An sRGB block keeps the
// interpolation of its sRGB form (endpoints widened with 0x80 below them):
// its top byte is the sRGB code.
void DecodeAstcTexel(const uint8_t* block, uint32_t width, uint32_t height, bool srgb, uint32_t x,
                     uint32_t y, uint16_t rgba[4]);

}  // namespace simgpu
