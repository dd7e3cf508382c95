// The block codec interface of the compressed layouts that the driver
// encodes or decodes in software (format tokens 392-410), and the codec
// table that the block conversion kernels look formats up in.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFirstBlockCodecToken = 392;
inline constexpr uint32_t kLastBlockCodecToken = 410;
// Tokens 407-410: the BPTC layouts.
inline constexpr uint32_t kFirstBptcToken = 407;

// One slot of the block texel array: red, green, blue at half scale, and a
// fourth value the kernels leave alone (encoders use it for alpha or as
// scratch).
struct BlockTexel {
    float c[4];
};
inline constexpr int kBlockSlots = 32;

// Writes one whole block from the texel array (modified as scratch), the
// alpha array (32 bytes by slot, or null for an opaque source) and the mask
// of the slots inside the image, under the GL_TEXTURE_COMPRESSION_HINT mode.
using BlockEncodeFunction = void (*)(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                                     const uint8_t* alpha, uint32_t mask, uint32_t token);
// Fills block width x block height RGBA8 texels in slot order.
using BlockDecodeFunction = void (*)(uint8_t (*output)[4], const uint8_t* block, uint32_t token);

struct BlockCodecRecord {
    int32_t blockWidth;
    int32_t blockHeight;
    int32_t blockBytes;
    BlockEncodeFunction encode;
    BlockDecodeFunction decode;  // null: the format has no decoder
    // Slot of the texel at block row r, column c: texelOrder[r x width + c].
    const uint8_t* texelOrder;
};

// The record of a token 392-410, else null.
const BlockCodecRecord* BlockCodecForToken(uint32_t token);

// The presence mask of the top-left rows x columns texels of a block (four
// columns of 4 x 4 blocks and, past them, the right half of 8 x 4 blocks).
uint32_t BlockPresenceMask(int32_t rows, int32_t columns);

// Nearest integer, ties to even, as the codecs round.
int32_t RoundToEven(float value);

// The colour quantisation of an endpoint: per channel scale and left shift.
struct ColourQuantisation {
    float scale[3];
    int32_t shift[3];
};
inline constexpr ColourQuantisation kRgb565Quantisation{{31.0f, 63.0f, 31.0f}, {11, 5, 0}};
inline constexpr ColourQuantisation kRgb555Quantisation{{31.0f, 31.0f, 31.0f}, {10, 5, 0}};
// The packed code of a colour with half-scale blue (blue is restored first).
uint32_t QuantiseColour(const float colour[3], const ColourQuantisation& quantisation);
// Each channel below 0 becomes 0, otherwise at most its bound.
void ClampToRange(float* vector, const float* bound, int channels);
inline constexpr float kColourBounds[4] = {1.0f, 1.0f, 0.5f, 1.0f};

// The bytes of a little-endian word.
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint64_t LoadLe64(const uint8_t* p) {
    return uint64_t(LoadLe32(p)) | uint64_t(LoadLe32(p + 4)) << 32;
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
    StoreLe32(p, uint32_t(v));
    StoreLe32(p + 4, uint32_t(v >> 32));
}
