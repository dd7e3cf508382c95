// The S3TC codec: 4 x 4 blocks of DXT1, DXT3 and DXT5 and their sRGB forms
// (tokens 392-400), encoded by a principal-axis line fit.
#pragma once

#include <cstdint>

#include "gl/texture/codecs/block_codec.h"

void EncodeS3tcBlock(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                     const uint8_t* alpha, uint32_t mask, uint32_t token);
// Tokens outside 392-400 leave the output untouched.
void DecodeS3tcBlock(uint8_t (*output)[4], const uint8_t* block, uint32_t token);

// One 8-byte colour block; three-colour mode gives absent texels code 3.
void EncodeDxt1ColourBlock(uint8_t* block, BlockTexel* texels, uint32_t mask, bool threeColour);
// Fits a line through the present texels (the mask must not be empty) and
// gives each one a point 0 to n - 1; the texels are left relative to the
// first end. endpoints[0] is the first end's code, endpoints[1] the second's.
void FitColourLine(BlockTexel* texels, uint32_t mask, uint32_t endpoints[2], uint8_t* indices,
                   int n, const ColourQuantisation& quantisation);
void EncodeDxt5AlphaBlock(uint8_t* block, const uint8_t* alpha, uint32_t mask);

void DecodeDxt1ColourBlock(uint8_t (*output)[4], const uint8_t* block, bool threeColourAllowed);
// The alpha decoders write only the alpha byte of each texel.
void DecodeDxt3AlphaBlock(uint8_t (*output)[4], const uint8_t* block);
void DecodeDxt5AlphaBlock(uint8_t (*output)[4], const uint8_t* block);
