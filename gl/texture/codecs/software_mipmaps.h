// Software mipmap generation: the box filters over the 2, 4 or 8 texels a
// new texel covers, and the generation of one level from the level above.
#pragma once

#include <cstdint>

#include "gl/texture/codecs/texel_kernels.h"

// Dimension kinds: 0 1D, 1 2D, 2 3D, 3 1D array, 4 2D array.
inline constexpr int kMipKind1D = 0;
inline constexpr int kMipKind2D = 1;
inline constexpr int kMipKind3D = 2;
inline constexpr int kMipKind1DArray = 3;
inline constexpr int kMipKind2DArray = 4;

// Texels averaged per dimension kind.
inline constexpr int32_t MipmapFootprintSizes[5] = {2, 4, 8, 2, 4};

using MipFilterFn = void (*)(TexelSample* out, const TexelSample* samples, int kind);

// The mean of the first N samples, channel by channel, in double precision.
void BoxFilterSamples(TexelSample* out, const TexelSample* samples, int kind);
// The same for sRGB-encoded red, green and blue: decoded, averaged, encoded.
void SrgbBoxFilterSamples(TexelSample* out, const TexelSample* samples, int kind);

// The filter of a storage-format token: the sRGB one for 326-331.
MipFilterFn MipmapFilterForToken(int32_t token);

// Where one level lies in memory: its first byte, row pitch and the byte
// offset of each slice (layer) from the first byte.
struct MipLevelView {
    uint8_t* address;
    uint32_t rowPitch;
    const uint64_t* sliceOffsets;
};

// How the texels of one generation are converted: through the token's
// kernels and filter, or, for the working copies of S3TC and FXT1 images,
// by averaging the first four bytes of each texel in integers.
struct MipConversion {
    UnpackTexelFn unpack;
    PackTexelFn pack;
    MipFilterFn filter;
    bool averageBytes;
};

// The generator of each uncompressed storage-format token 301-391: the
// token's kernels and filter. The tokens 323-325 share one generator whose
// kernels do nothing, so generation leaves their levels as they are.
enum MipGeneratorKind { kMipGeneratorBox, kMipGeneratorSrgb, kMipGeneratorNone };
struct MipmapGenerator {
    int32_t token;
    MipGeneratorKind kind;
    MipConversion conversion;
};
inline constexpr int kMipmapGeneratorCount = 91;
inline constexpr int32_t kFirstMipmapGeneratorToken = 301;
// The 91 entries, entry k serving token 301 + k.
const MipmapGenerator* MipmapGenerationTable();
// The entry of a token, or null outside 301-391.
const MipmapGenerator* MipmapGeneratorForToken(int32_t token);

// Writes the level below `source` (width x height x depth of the source,
// depth the layer count for the array kinds) into `destination`. Odd last
// rows, columns and three-dimensional slices of the source are not read.
void GenerateMipLevelFromAbove(int kind, const MipLevelView& source, int32_t width, int32_t height,
                               int32_t depth, const MipLevelView& destination,
                               uint32_t bytesPerTexel, const MipConversion& conversion);
