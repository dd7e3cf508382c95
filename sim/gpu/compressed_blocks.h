// The sampler's decoders of block-compressed surface formats, written from
// the formats' published definitions (the S3TC, RGTC, ETC1, ETC2, EAC,
// FXT1, BPTC and ASTC block layouts) and kept apart from the driver's codecs, so that a draw
// that samples a compressed texture checks the driver's upload, storage and
// surface state against an independent reading of the blocks.
//
// Formats by hardware surface-format number:
// - 0x186 BC1 (DXT1 with one-bit alpha), 0x191 BC1 read opaque (DXT1 RGB:
//   the three-colour block's fourth entry is opaque black), 0x187 BC2
//   (DXT3), 0x188 BC3 (DXT5), and their sRGB forms 0x18B, 0x180, 0x18C,
//   0x18D;
// - 0x189 and 0x199 BC4 (RGTC1) unsigned and signed, 0x18A and 0x19A BC5
//   (RGTC2) unsigned and signed;
// - 0x1A9 ETC1, 0x1AA ETC2 RGB, 0x1C0 ETC2 RGB with punch-through alpha,
//   0x1C2 ETC2 RGBA (EAC alpha), and their sRGB forms 0x1AF, 0x1C1, 0x1C3;
// - 0x1AB and 0x1AD EAC R11 unsigned and signed, 0x1AC and 0x1AE EAC RG11
//   unsigned and signed;
// - 0x192 FXT1 (8 x 4 texel blocks of every mode);
// - 0x1A2 and 0x1A3 BPTC unorm and its sRGB form, 0x1A4 and 0x1A1 BPTC
//   unsigned and signed float (sim/gpu/bptc_blocks.h);
// - 0x200-0x23F and 0x240-0x27F ASTC LDR blocks of every footprint, sRGB
//   and linear (sim/gpu/astc_blocks.h).
// Every other format but ASTC has 4 x 4 texel blocks of 8 or 16 bytes. Missing
// channels read 0, alpha 1; sRGB forms return linear colour (alpha
// unchanged).
#pragma once

#include <cstdint>

namespace simgpu {

struct BlockFormat {
    uint32_t width = 0, height = 0;  // texels of a block; 0 for no block format
    uint32_t bytes = 0;              // of a block
};

// The block geometry of a surface format; width 0 for a format the decoders
// do not hold.
BlockFormat BlockFormatOf(uint32_t format);

// Whether the block format's values are signed normalised.
bool IsSignedBlockFormat(uint32_t format);

// The channels (bit 0 red .. bit 3 alpha) the block format stores; 0 for a
// format the decoders do not hold.
uint32_t BlockChannels(uint32_t format);

// The texel (x, y), x below the block width and y below its height, of one block of the format as
// GL samples it; false for a format the decoders do not hold.
bool DecodeBlockTexel(uint32_t format, const uint8_t* block, uint32_t x, uint32_t y,
                      double rgba[4]);

}  // namespace simgpu
