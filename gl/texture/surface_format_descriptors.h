// Storage formats: the static table of texel layouts every texture image,
// renderbuffer and internal-format query is backed by, and the hardware
// surface-format table the GPU's surface formats are described by.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// The renderable-format value of rows that can never be rendered to.
inline constexpr uint32_t kUnrenderableBaseValue = 28;

// Format flags.
inline constexpr int32_t kFormatFlagInteger = 1;
inline constexpr int32_t kFormatFlagFloat = 256;

// One storage format: 24 words, compared by address.
struct SurfaceFormatDescriptor {
    uint32_t baseFormat;        // sampled and reported base format
    uint32_t componentType;     // GL_UNSIGNED_NORMALIZED ... GL_UNSIGNED_INT, 0 none
    uint32_t renderableFormat;  // base format when rendered to; kUnrenderableBaseValue never
    uint32_t compressedFormat;  // GL format of a compressed row, else 0
    int32_t redBits;
    int32_t greenBits;
    int32_t blueBits;
    int32_t sharedExponentBits;
    int32_t alphaBits;
    int32_t luminanceBits;
    int32_t intensityBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t bitsPerTexel;  // 0 for compressed rows
    int32_t formatFlags;   // kFormatFlagInteger, kFormatFlagFloat or 0
    int32_t compressedBlockWidth;
    int32_t compressedBlockHeight;
    int32_t formatToken;     // 301-391 colour, 393-422 compressed, 423-428 depth and stencil
    int32_t hwFormat;        // hardware surface format sampled (sRGB decoding for sRGB rows)
    int32_t hwFormatLinear;  // the same texel bits without sRGB decoding
    uint32_t reserved[4];
};
static_assert(sizeof(SurfaceFormatDescriptor) == 96);

// Format tokens of the depth and stencil rows.
inline constexpr int32_t kFormatIdDepth16 = 423;
inline constexpr int32_t kFormatIdDepth24 = 424;
inline constexpr int32_t kFormatIdDepth24Stencil8 = 425;
inline constexpr int32_t kFormatIdDepth32F = 426;
inline constexpr int32_t kFormatIdDepth32FStencil8 = 427;
inline constexpr int32_t kFormatIdStencil8 = 428;

inline constexpr int kStorageFormatCount = 187;
inline constexpr int kNoFormatRow = 154;

// The storage-format table, rows 0-154.
const SurfaceFormatDescriptor* StorageFormatTable();
// The row of a table index, or null outside the table.
const SurfaceFormatDescriptor* StorageFormatRow(int row);
// The table index of a row, or -1 for a record outside the table.
int StorageFormatRowIndex(const SurfaceFormatDescriptor* format);
// The first row of a format token, or null when no row has it.
const SurfaceFormatDescriptor* StorageFormatOfToken(int32_t token);

// The format of every undefined or empty image (row 154).
const SurfaceFormatDescriptor* NoFormatDescriptor();
inline bool IsFloatFormat(const SurfaceFormatDescriptor* format) {
    return (format->formatFlags & kFormatFlagFloat) != 0;
}
// Padded RGB signed-normalized rows (RGB8 and RGB16 snorm stored in their
// RGBA layouts) store an alpha the data does not have; GL reads it as 1.
inline bool IsPaddedSignedRgb(const SurfaceFormatDescriptor* format) {
    return format != nullptr && (format->formatToken == 388 || format->formatToken == 384) &&
           format->alphaBits == 0;
}
// Padded RGB integer rows (families that do not sample three-channel
// integer texels) store a fourth channel the data does not have; GL reads
// alpha as the integer 1.
inline bool IsPaddedIntegerRgb(const SurfaceFormatDescriptor* format) {
    return format != nullptr && (format->formatFlags & kFormatFlagInteger) != 0 &&
           format->baseFormat == GL_RGB_INTEGER && format->alphaBits == 0 &&
           format->redBits > 0 && format->bitsPerTexel == 4 * format->redBits;
}

// Writes alpha into the padding channel of width x height texels of a
// padded RGB row (rows rowStride bytes apart, which may be negative): the
// integer 1 for integer rows, 1.0 (the largest positive code) for
// signed-normalized ones.
void FillPaddedAlpha(const SurfaceFormatDescriptor* format, uint8_t* destination, int32_t width,
                     int32_t height, int32_t rowStride);

// Alpha, luminance and intensity rows of the signed-normalized and integer
// types, stored in a red or red-green layout: sampling reads them through a
// swizzle, uploads and read-backs move their channels through the RGBA
// layout of the same channel type. Integer luminance rows store their alpha
// (the integer 1) in green, as the swizzle's constant one is a float.
bool IsChannelMappedFormat(const SurfaceFormatDescriptor* format);
// The swizzle over the stored channels that gives GL's texel: alpha
// (0, 0, 0, A), luminance (L, L, L, 1), luminance-alpha (L, L, L, A),
// intensity (I, I, I, I). GL swizzle enums.
void ChannelMappedSwizzle(const SurfaceFormatDescriptor* format, int32_t swizzle[4]);
// The RGBA format token of a mapped row's channel type and size; -1 for
// other rows.
int32_t ChannelMappedRgbaToken(const SurfaceFormatDescriptor* format);
// Bytes of one channel of a mapped row.
inline int32_t ChannelMappedChannelBytes(const SurfaceFormatDescriptor* format) {
    const int32_t bits = format->alphaBits > format->luminanceBits ? format->alphaBits
                                                                   : format->luminanceBits;
    return (bits > format->intensityBits ? bits : format->intensityBits) / 8;
}
// The stored channel each GL channel (red, green, blue, alpha) of a mapped
// row is kept in, -1 for none; `one` is the stored channel that holds the
// value one rather than GL data, -1 for none.
struct ChannelMap {
    int32_t stored[4];
    int32_t one;
};
ChannelMap ChannelMappedLayout(const SurfaceFormatDescriptor* format);

// Moves width x height texels of a mapped row between its stored layout
// and the RGBA layout of its channel type (rows `stride` bytes apart in
// each). To storage: the stored channels take GL's channels of the RGBA
// texels and the one-channel the type's one. From storage: channels the row
// lacks read 0, alpha 1 (the largest positive code of signed rows).
void ChannelMappedToStorage(const SurfaceFormatDescriptor* format, const uint8_t* rgba,
                            int64_t rgbaStride, uint8_t* stored, int64_t storedStride,
                            int32_t width, int32_t height);
void ChannelMappedFromStorage(const SurfaceFormatDescriptor* format, const uint8_t* stored,
                              int64_t storedStride, uint8_t* rgba, int64_t rgbaStride,
                              int32_t width, int32_t height);

// Hardware surface-format table: one entry per code 0-511.
inline constexpr int kSurfaceFormatCodeCount = 512;
inline constexpr uint32_t kSurfaceFormatUnsupported = 0x7F800000;  // not a format
inline constexpr uint32_t kHwRenderCodeNotRenderable = 509;
inline constexpr uint32_t kHwRenderCodeNotFormat = 510;
inline constexpr uint32_t kHwCapabilitySample = 1u << 0;
inline constexpr uint32_t kHwCapabilityRender = 1u << 4;

// The process-wide table (writable: newer devices enable further formats).
uint32_t* SurfaceFormatCapabilityTable();
// The entry of a code; kSurfaceFormatUnsupported outside the table.
uint32_t HwSurfaceFormatCapability(int32_t code);
// The code a surface of `code` is rendered as (509 never, 510 not a format).
uint32_t HwSurfaceFormatRenderCode(int32_t code);
// Bytes per element of a code (0 for block-compressed codes and non-formats).
uint32_t HwSurfaceFormatBytes(int32_t code);

// Depth-only and stencil-only rows of the packed depth-stencil rows
// (tokens kFormatIdDepth24Stencil8, kFormatIdDepth32FStencil8); null for others.
const SurfaceFormatDescriptor* PackedDepthOnlyDescriptor(int32_t packedFormatId);
const SurfaceFormatDescriptor* PackedStencilOnlyDescriptor(int32_t packedFormatId);

// The colour row of a window-system buffer without a format record, chosen
// by bit count: up to 8, 16, 24, 32, 48, 64, 96 and above 96.
const SurfaceFormatDescriptor* WindowBufferDescriptorForBits(int32_t bits);
