#include "gl/texture/codecs/block_codec.h"

#include "gl/texture/codecs/bptc_decoder.h"
#include "gl/texture/codecs/bptc_encoder.h"
#include "gl/texture/codecs/fxt1_codec.h"
#include "gl/texture/codecs/rgtc_codec.h"
#include "gl/texture/codecs/s3tc_codec.h"

namespace {

constexpr uint8_t kIdentityOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Rows of eight: the left four texels in slots 0-15, the right four in 16-31.
constexpr uint8_t kHalvesOrder[32] = {0, 1, 2,  3,  16, 17, 18, 19, 4,  5,  6,  7,  20, 21, 22, 23,
                                      8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31};

constexpr BlockCodecRecord S3tc(int32_t bytes) {
    return {4, 4, bytes, EncodeS3tcBlock, DecodeS3tcBlock, kIdentityOrder};
}
constexpr BlockCodecRecord Rgtc(int32_t bytes) {
    return {4, 4, bytes, EncodeRgtcBlock, DecodeRgtcBlock, kIdentityOrder};
}
constexpr BlockCodecRecord kBptc{4, 4, 16, EncodeBptcBlock, DecodeBptcBlock, kIdentityOrder};

constexpr BlockCodecRecord kBlockCodecTable[19] = {
    S3tc(8),
    S3tc(8),
    S3tc(8),
    S3tc(8),
    S3tc(16),  // 392-396
    S3tc(16),
    S3tc(8),
    S3tc(16),
    S3tc(16),  // 397-400
    {8, 4, 16, EncodeFxt1RgbBlock, DecodeFxt1Block, kHalvesOrder},
    {8, 4, 16, EncodeFxt1RgbaBlock, DecodeFxt1Block, kHalvesOrder},
    Rgtc(8),
    Rgtc(8),
    Rgtc(16),
    Rgtc(16),  // 403-406
    kBptc,
    kBptc,
    kBptc,
    kBptc,  // 407-410
};

}  // namespace

const BlockCodecRecord* BlockCodecForToken(uint32_t token) {
    if (token < kFirstBlockCodecToken || token > kLastBlockCodecToken) return nullptr;
    return &kBlockCodecTable[token - kFirstBlockCodecToken];
}

uint32_t BlockPresenceMask(int32_t rows, int32_t columns) {
    if (rows <= 0 || columns <= 0) return 0;
    uint32_t row;
    if (columns <= 4)
        row = (1u << columns) - 1;
    else
        row = ((1u << (columns - 4)) - 1) << 16 | 0xF;
    uint32_t mask = 0;
    for (int32_t r = 0; r < rows; ++r) mask |= row << (4 * r);
    return mask;
}
