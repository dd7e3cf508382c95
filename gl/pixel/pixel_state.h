// Pixel-store, pixel-transfer and pixel-map records of a context.
#pragma once

#include <cstdint>

// How client memory is laid out for one direction (packing or unpacking).
struct PixelStoreState {
    uint8_t swapBytes;  // GL_*_SWAP_BYTES
    uint8_t lsbFirst;   // GL_*_LSB_FIRST: bit 0 of a bitmap byte is the leftmost pixel
    int32_t imageHeight;
    int32_t skipImages;
    int32_t rowLength;
    int32_t skipRows;
    int32_t skipPixels;
    int32_t alignment;
    int32_t compressedBlockWidth;
    int32_t compressedBlockHeight;
    int32_t compressedBlockDepth;
    int32_t compressedBlockSize;
    uint8_t blockWidthUnusable;
    uint8_t blockHeightUnusable;
    uint8_t blockWidthUnusableCopy;
    uint8_t blockHeightUnusableCopy;
    uint8_t blockDepthUnusable;
    uint8_t invertRows;
};

// Bits of the transfer flags word.
inline constexpr uint32_t kTransferMapColor = 1u << 0;
inline constexpr uint32_t kTransferMapStencil = 1u << 1;
inline constexpr uint32_t kTransferIndexShiftOffset = 1u << 2;
inline constexpr uint32_t kTransferColorScaleBias = 1u << 3;
inline constexpr uint32_t kTransferDepthScaleBias = 1u << 4;
inline constexpr uint32_t kTransferPixelZoom = 1u << 10;

struct PixelTransferState {
    uint32_t transferFlags;
    float colorScale[4];
    float colorBias[4];
    // GL_DEPTH_SCALE and GL_DEPTH_BIAS, each held four times so that the
    // pair can be applied as a vector; depthScale starts the stage block.
    float depthScale[4];
    float depthBias[4];
    int32_t indexShift;
    int32_t indexOffset;
    float zoomX;
    float zoomY;
};

// One pixel map: a power-of-two number of 32-bit entries (integers for
// I_TO_I and S_TO_S, floats for the others).
struct PixelMap {
    int32_t size;
    uint32_t* entries;
};

// Pixel maps by (map enum - GL_PIXEL_MAP_I_TO_I).
enum PixelMapIndex : int {
    kMapIToI = 0,
    kMapSToS = 1,
    kMapIToR = 2,
    kMapIToG = 3,
    kMapIToB = 4,
    kMapIToA = 5,
    kMapRToR = 6,
    kMapGToG = 7,
    kMapBToB = 8,
    kMapAToA = 9,
    kPixelMapCount = 10,
};

// Bits of the pixel-path change word: what the pixel paths must look at
// again before their next transfer.
inline constexpr uint32_t kPixelPathReadBufferChanged = 0x2 | 0x4;

// The largest pixel map.
inline constexpr int32_t kMaxPixelMapSize = 65536;

// Extents at or above this do not fit anywhere: an overflowing computation
// gives it, so that every size check refuses the image.
inline constexpr uint64_t kUnboundedExtent = UINT64_MAX;

// The bytes from one row of a client image to the next: row length (or the
// width when 0) pixels of `bytesPerPixel` bytes (0: a bitmap, eight pixels
// a byte, rounded up) rounded up to the alignment. kUnboundedExtent on
// overflow.
uint64_t ClientRowStride(const PixelStoreState& store, int32_t width, uint32_t bytesPerPixel);

// The byte offset just past the last pixel of a width x height x depth
// client image under a store record, for pixels of `bytesPerPixel` bytes
// (0: a bitmap); 0 for an empty image, kUnboundedExtent when it overflows.
uint64_t ClientImageExtent(const PixelStoreState& store, int32_t width, int32_t height,
                           int32_t depth, uint32_t bytesPerPixel);

// The 256-entry bit-order tables of bitmaps: the identity, and each byte
// with its eight bits reversed (LSB-first layouts).
extern const uint8_t kBitmapIdentityTable[256];
extern const uint8_t kBitmapReversalTable[256];

// Copies `rows` rows of a 1-bit client image under a store record into
// tightly packed rows of ceil(width / 8) bytes, the leftmost pixel in bit 7.
// `source` is the first byte of the first row (skip rows and skip pixels / 8
// already applied); the bit offset is skip pixels mod 8.
void UnpackBitmapRowsFromStore(const PixelStoreState& store, int32_t width, int32_t rows,
                               const uint8_t* source, uint8_t* destination);
// Writes `rows` tightly packed rows of `width` pixels into a client image
// under a store record, keeping the bits before the skip position and after
// the row. False, nothing written, when `clientSize` bytes cannot hold them.
bool PackBitmapRowsToStore(const PixelStoreState& store, int32_t width, int32_t rows,
                           uint64_t clientSize, const uint8_t* source, uint8_t* destination);

// The initial store record: everything 0 but the alignment of 4 and the
// unusable-block flags.
PixelStoreState DefaultPixelStoreState();
// The initial transfer record: scales 1, biases and shifts 0, zoom 1.
PixelTransferState DefaultPixelTransferState();
