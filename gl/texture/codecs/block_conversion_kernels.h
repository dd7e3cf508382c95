// Pixel conversion kernels between uncompressed layouts and the compressed
// block layouts that have software codecs (tokens 392-410). The conversion
// chains reach them; they encode or decode whole images block by block.
#pragma once

#include <cstdint>

#include "gl/pixel/convert/conversion_kernels.h"

// How a packed 32- or 24-bit source pixel splits into channels: each colour
// channel is (pixel AND mask) x scale, alpha the low byte of
// (pixel AND mask) >> shift.
struct ChannelLayoutRecord {
    uint32_t redMask;
    float redScale;
    uint32_t greenMask;
    float greenScale;
    uint32_t blueMask;
    float blueScale;
    uint32_t alphaMask;
    uint32_t alphaShift;
};

// The four-byte unsigned-byte orders RGBA, BGRA, ARGB and ABGR (in memory).
extern const ChannelLayoutRecord kRgba8ChannelLayout;
extern const ChannelLayoutRecord kBgra8ChannelLayout;
extern const ChannelLayoutRecord kArgb8ChannelLayout;
extern const ChannelLayoutRecord kAbgr8ChannelLayout;

// Encode kernels: the destination token names the codec; parameters is a
// ChannelLayoutRecord for the packed sources and unused for float sources.
PIXEL_KERNEL_DECLARE(EncodeBlocksFromPacked32);
PIXEL_KERNEL_DECLARE(EncodeBlocksFromPacked24);
PIXEL_KERNEL_DECLARE(EncodeBlocksFromFloatRGBA);
PIXEL_KERNEL_DECLARE(EncodeBlocksFromFloatRGB);
// Decodes into four floats a texel; BPTC sources write nothing.
PIXEL_KERNEL_DECLARE(DecodeBlocksToFloatRGBA);
