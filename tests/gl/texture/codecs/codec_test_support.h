// Helpers of the codec tests: block texel arrays, images through the block
// conversion kernels, and a seeded generator.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gl/texture/codecs/block_codec.h"
#include "gl/texture/codecs/block_conversion_kernels.h"

namespace codec_test {

// Slots from 8-bit colours, blue at half scale as the kernels store it.
inline void SetSlot(BlockTexel* texels, int slot, int r, int g, int b) {
    texels[slot].c[0] = float(r) / 255.0f;
    texels[slot].c[1] = float(g) / 255.0f;
    texels[slot].c[2] = float(b) / 255.0f * 0.5f;
    texels[slot].c[3] = 0.0f;
}

inline PixelImageDescriptor Describe(uint32_t token, int32_t width, int32_t height,
                                     int32_t rowStride, int32_t pixelStep, void* pixels) {
    return PixelImageDescriptor{token, width, height, rowStride, pixelStep, 0, pixels};
}

// The compressed image of width x height RGBA8 pixels (row by row).
inline std::vector<uint8_t> EncodeRgba8Image(uint32_t token, int32_t width, int32_t height,
                                             const std::vector<uint8_t>& rgba) {
    const BlockCodecRecord* record = BlockCodecForToken(token);
    const int32_t across = (width + record->blockWidth - 1) / record->blockWidth;
    const int32_t down = (height + record->blockHeight - 1) / record->blockHeight;
    std::vector<uint8_t> blocks(size_t(across * down * record->blockBytes), 0xCD);
    auto source = Describe(317, width, height, width * 4, 4, const_cast<uint8_t*>(rgba.data()));
    auto destination =
        Describe(token, width, height, across * record->blockBytes / record->blockHeight,
                 record->blockBytes, blocks.data());
    EncodeBlocksFromPacked32(nullptr, &source, &destination, &kRgba8ChannelLayout, 0);
    return blocks;
}

// Decodes a compressed image into RGBA32F.
inline std::vector<float> DecodeImage(uint32_t token, int32_t width, int32_t height,
                                      const std::vector<uint8_t>& blocks, float fill = 0.0f) {
    const BlockCodecRecord* record = BlockCodecForToken(token);
    const int32_t across = (width + record->blockWidth - 1) / record->blockWidth;
    std::vector<float> out(size_t(width * height * 4), fill);
    auto source = Describe(token, width, height, across * record->blockBytes / record->blockHeight,
                           record->blockBytes, const_cast<uint8_t*>(blocks.data()));
    auto destination = Describe(338, width, height, width * 16, 16, out.data());
    DecodeBlocksToFloatRGBA(nullptr, &source, &destination, nullptr, 0);
    return out;
}

inline uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace codec_test
