#include "gl/texture/codecs/block_conversion_kernels.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "gl/texture/codecs/block_codec.h"
#include "gl/texture/codecs/bptc_decoder.h"

constexpr ChannelLayoutRecord kRgba8ChannelLayout{0xFF,        1.0f / 255.0f,
                                                  0xFF00,      1.0f / (255.0f * 256.0f),
                                                  0xFF0000,    1.0f / (255.0f * 65536.0f),
                                                  0xFF000000u, 24};
constexpr ChannelLayoutRecord kBgra8ChannelLayout{0xFF0000,    1.0f / (255.0f * 65536.0f),
                                                  0xFF00,      1.0f / (255.0f * 256.0f),
                                                  0xFF,        1.0f / 255.0f,
                                                  0xFF000000u, 24};
constexpr ChannelLayoutRecord kArgb8ChannelLayout{
    0xFF00,      1.0f / (255.0f * 256.0f),      0xFF0000, 1.0f / (255.0f * 65536.0f),
    0xFF000000u, 1.0f / (255.0f * 16777216.0f), 0xFF,     0};
constexpr ChannelLayoutRecord kAbgr8ChannelLayout{
    0xFF000000u, 1.0f / (255.0f * 16777216.0f), 0xFF0000, 1.0f / (255.0f * 65536.0f),
    0xFF00,      1.0f / (255.0f * 256.0f),      0xFF,     0};

namespace {

// The GL_TEXTURE_COMPRESSION_HINT mode of the context running the kernel.
uint32_t CompressionHint(const PixelContext* pixel) {
    return pixel != nullptr && pixel->compressionHint != nullptr ? *pixel->compressionHint
                                                                 : uint32_t(GL_DONT_CARE);
}

// Visits the blocks of an image, top to bottom and left to right, with the
// first texel of each block in the uncompressed image, the block's bytes and
// its rows and columns clipped to the image. A multi-step conversion gives
// a step's output the height of every row still to come while its input
// holds one batch of them: the rows visited are those both images hold.
template <typename Visit>
void ForEachBlock(const PixelImageDescriptor* uncompressed, const PixelImageDescriptor* compressed,
                  const BlockCodecRecord* record, Visit visit) {
    const int32_t bw = record->blockWidth, bh = record->blockHeight;
    const int32_t height =
        compressed->height < uncompressed->height ? compressed->height : uncompressed->height;
    auto* plainRow = static_cast<uint8_t*>(uncompressed->pixels);
    auto* blockRow = static_cast<uint8_t*>(compressed->pixels);
    for (int32_t y = 0; y < height; y += bh) {
        const int32_t rows = height - y < bh ? height - y : bh;
        uint8_t* plain = plainRow;
        uint8_t* block = blockRow;
        for (int32_t x = 0; x < uncompressed->width; x += bw) {
            const int32_t columns = uncompressed->width - x < bw ? uncompressed->width - x : bw;
            visit(plain, block, rows, columns);
            plain += ptrdiff_t(bw) * uncompressed->pixelStep;
            block += compressed->pixelStep;
        }
        plainRow += ptrdiff_t(bh) * uncompressed->rowStride;
        blockRow += ptrdiff_t(bh) * compressed->rowStride;
    }
}

// Reads one source pixel into a slot: colour channels (blue at half scale)
// and, for sources with alpha, its byte.
template <typename ReadPixel>
void EncodeBlocks(PixelContext* pixel, const PixelImageDescriptor* source,
                  const PixelImageDescriptor* destination, bool hasAlpha, ReadPixel read) {
    const BlockCodecRecord* record = BlockCodecForToken(destination->formatToken);
    if (record == nullptr || record->encode == nullptr) return;
    const uint32_t hint = CompressionHint(pixel);
    const int32_t bw = record->blockWidth, bh = record->blockHeight;
    BlockTexel texels[kBlockSlots] = {};
    uint8_t alpha[kBlockSlots] = {};
    ForEachBlock(source, destination, record,
                 [&](const uint8_t* plain, uint8_t* block, int32_t rows, int32_t columns) {
                     for (int32_t r = 0; r < rows; ++r) {
                         const uint8_t* p = plain + ptrdiff_t(r) * source->rowStride;
                         for (int32_t c = 0; c < columns; ++c) {
                             const int slot = record->texelOrder[r * bw + c];
                             read(p + ptrdiff_t(c) * source->pixelStep, texels[slot].c,
                                  &alpha[slot]);
                         }
                     }
                     // The slots of a block clipped by the image take their
                     // nearest texel: an encoder that fits its endpoints
                     // over every slot then fits the texels the image has.
                     for (int32_t r = 0; r < bh && (rows < bh || columns < bw); ++r) {
                         for (int32_t c = 0; c < bw; ++c) {
                             if (r < rows && c < columns) continue;
                             const int slot = record->texelOrder[r * bw + c];
                             const int near = record->texelOrder[(r < rows ? r : rows - 1) * bw +
                                                                 (c < columns ? c : columns - 1)];
                             texels[slot] = texels[near];
                             alpha[slot] = alpha[near];
                         }
                     }
                     record->encode(hint, block, texels, hasAlpha ? alpha : nullptr,
                                    BlockPresenceMask(rows, columns), destination->formatToken);
                 });
}

void ReadPacked(uint32_t p, const ChannelLayoutRecord& layout, float* texel) {
    texel[0] = float(p & layout.redMask) * layout.redScale;
    texel[1] = float(p & layout.greenMask) * layout.greenScale;
    texel[2] = float(p & layout.blueMask) * layout.blueScale * 0.5f;
}

uint8_t FloatAlphaByte(float a) {
    if (a < 0.0f) return 0;
    if (a >= 1.0f) return 255;
    return uint8_t(RoundToEven(a * 255.0f));
}

float Unsigned8(uint8_t v) {
    return float(double(v) * (1.0 / 255.0));
}
float Signed8(uint8_t v) {
    const float f = float(double(int8_t(v)) * (1.0 / 127.0));
    return f < -1.0f ? -1.0f : f;
}

// The four floats of a decoded RGBA8 texel by source token.
void DecodedTexel(uint32_t token, const uint8_t* t, float* v) {
    switch (token) {
        case 403:
        case 404:
            v[0] = token == 404 ? Signed8(t[0]) : Unsigned8(t[0]);
            v[1] = 0.0f;
            break;
        case 405:
        case 406:
            v[0] = token == 406 ? Signed8(t[0]) : Unsigned8(t[0]);
            v[1] = token == 406 ? Signed8(t[1]) : Unsigned8(t[1]);
            break;
        default: {
            for (int i = 0; i < 3; ++i) v[i] = Unsigned8(t[i]);
            const bool opaque = token <= 394 || token == 401;
            v[3] = opaque ? 1.0f : Unsigned8(t[3]);
            return;
        }
    }
    v[2] = 0.0f;
    v[3] = 1.0f;
}

}  // namespace

void EncodeBlocksFromPacked32(PixelContext* context, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination, const void* parameters,
                              uint32_t) {
    const auto& layout = *static_cast<const ChannelLayoutRecord*>(parameters);
    EncodeBlocks(context, source, destination, true,
                 [&](const uint8_t* p, float* texel, uint8_t* alpha) {
                     uint32_t v;
                     std::memcpy(&v, p, 4);
                     ReadPacked(v, layout, texel);
                     *alpha = uint8_t((v & layout.alphaMask) >> layout.alphaShift);
                 });
}

void EncodeBlocksFromPacked24(PixelContext* context, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination, const void* parameters,
                              uint32_t) {
    const auto& layout = *static_cast<const ChannelLayoutRecord*>(parameters);
    EncodeBlocks(
        context, source, destination, false, [&](const uint8_t* p, float* texel, uint8_t*) {
            ReadPacked(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16, layout, texel);
        });
}

void EncodeBlocksFromFloatRGBA(PixelContext* context, const PixelImageDescriptor* source,
                               const PixelImageDescriptor* destination, const void*, uint32_t) {
    EncodeBlocks(context, source, destination, true,
                 [](const uint8_t* p, float* texel, uint8_t* alpha) {
                     float v[4];
                     std::memcpy(v, p, 16);
                     texel[0] = v[0];
                     texel[1] = v[1];
                     texel[2] = v[2] * 0.5f;
                     *alpha = FloatAlphaByte(v[3]);
                 });
}

void EncodeBlocksFromFloatRGB(PixelContext* context, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination, const void*, uint32_t) {
    EncodeBlocks(context, source, destination, false, [](const uint8_t* p, float* texel, uint8_t*) {
        float v[3];
        std::memcpy(v, p, 12);
        texel[0] = v[0];
        texel[1] = v[1];
        texel[2] = v[2] * 0.5f;
    });
}

void DecodeBlocksToFloatRGBA(PixelContext*, const PixelImageDescriptor* source,
                             const PixelImageDescriptor* destination, const void*, uint32_t) {
    const uint32_t token = source->formatToken;
    const BlockCodecRecord* record = BlockCodecForToken(token);
    if (record == nullptr || record->decode == nullptr) return;
    const int32_t bw = record->blockWidth;
    if (token >= kFirstBptcToken) {
        // BPTC decodes to floats: the float layouts hold values past [0, 1].
        float texels[16][4] = {};
        ForEachBlock(destination, source, record,
                     [&](uint8_t* plain, const uint8_t* block, int32_t rows, int32_t columns) {
                         DecodeBptcBlockToFloat(texels, block, token);
                         for (int32_t r = 0; r < rows; ++r) {
                             uint8_t* q = plain + ptrdiff_t(r) * destination->rowStride;
                             for (int32_t c = 0; c < columns; ++c)
                                 std::memcpy(q + ptrdiff_t(c) * destination->pixelStep,
                                             texels[r * bw + c], 16);
                         }
                     });
        return;
    }
    uint8_t decoded[kBlockSlots][4] = {};
    ForEachBlock(destination, source, record,
                 [&](uint8_t* plain, const uint8_t* block, int32_t rows, int32_t columns) {
                     record->decode(decoded, block, token);
                     for (int32_t r = 0; r < rows; ++r) {
                         uint8_t* q = plain + ptrdiff_t(r) * destination->rowStride;
                         for (int32_t c = 0; c < columns; ++c) {
                             float v[4];
                             DecodedTexel(token, decoded[record->texelOrder[r * bw + c]], v);
                             std::memcpy(q + ptrdiff_t(c) * destination->pixelStep, v, 16);
                         }
                     }
                 });
}
