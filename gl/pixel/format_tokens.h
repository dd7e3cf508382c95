// Format tokens: one small number per pixel layout, with the static tables
// that describe them.
#pragma once

#include <cstdint>

inline constexpr uint32_t kNoToken = 0xFFF;
inline constexpr int kFormatTokenCount = 429;
inline constexpr int kFormatIndexCount = 28;
inline constexpr int kTypeIndexCount = 26;

// Client layouts are tokens 0-300; 0-280 are the rows of the conversion
// tables, 301-391 the internal colour formats (their columns).
inline constexpr uint32_t kFirstInternalToken = 301;
inline constexpr uint32_t kLastInternalToken = 391;

// Internal depth and stencil storage formats.
inline constexpr uint32_t kTokenDepth16 = 423;
inline constexpr uint32_t kTokenDepth24Stencil = 424;
inline constexpr uint32_t kTokenDepth24StencilSecond = 425;
inline constexpr uint32_t kTokenDepthFloat = 426;
inline constexpr uint32_t kTokenDepthFloatStencil = 427;
inline constexpr uint32_t kTokenStencil8 = 428;

// Internal colour-index formats, the index intermediates.
inline constexpr uint32_t kTokenIndex8 = 324;
inline constexpr uint32_t kTokenIndex32 = 325;
// Client tokens of the two chain intermediates.
inline constexpr uint32_t kTokenClientIndexUint = 5;   // COLOR_INDEX / UNSIGNED_INT
inline constexpr uint32_t kTokenClientRgbaFloat = 78;  // RGBA / FLOAT
// The client layouts of depth images (DEPTH_COMPONENT / UNSIGNED_SHORT,
// UNSIGNED_INT, FLOAT) and byte stencil images (STENCIL_INDEX /
// UNSIGNED_BYTE).
inline constexpr uint32_t kTokenClientDepthUshort = 293;
inline constexpr uint32_t kTokenClientDepthInt = 294;
inline constexpr uint32_t kTokenClientDepthUint = 295;
inline constexpr uint32_t kTokenClientDepthFloat = 297;
inline constexpr uint32_t kTokenClientStencilByte = 282;
inline constexpr uint32_t kTokenClientStencilUint = 286;   // STENCIL_INDEX / UNSIGNED_INT
inline constexpr uint32_t kTokenClientStencilFloat = 288;  // STENCIL_INDEX / FLOAT
// DEPTH_COMPONENT in the driver's own 24-bit depth type.
inline constexpr uint32_t kTokenClientDriverDepth = 298;
// Packed depth-stencil images (DEPTH_STENCIL / UNSIGNED_INT_24_8).
inline constexpr uint32_t kTokenClientDepthStencil24_8 = 299;

// Format indices (GL format class of a token).
enum FormatIndex : uint8_t {
    kFormatColorIndex = 0,
    kFormatRed = 1,
    kFormatRgb = 5,
    kFormatRgba = 7,
    kFormatBgra = 8,
    kFormatRgbaInteger = 11,
    kFormatLuminance = 22,
    kFormatLuminanceAlpha = 23,
    kFormatRedAlpha = 24,
    kFormatStencilIndex = 25,
    kFormatDepthComponent = 26,
    kFormatDepthStencil = 27,
};

// Type indices (component type code of a token).
enum TypeIndex : uint8_t {
    kTypeByte = 0,
    kTypeUnsignedByte = 1,
    kTypeShort = 2,
    kTypeUnsignedShort = 3,
    kTypeInt = 4,
    kTypeUnsignedInt = 5,
    kTypeHalfFloat = 6,
    kTypeFloat = 7,
    kTypeBitmap = 8,
    kTypeUnsignedInt10f11f11fRev = 20,
    kTypeUnsignedInt5999Rev = 21,
    kTypeUnsignedInt24_8 = 23,
    kTypeFloat32UnsignedInt24_8Rev = 24,
    kTypeDriverDepth = 25,  // the driver's own depth type, GL enum 0x14FF
    kTypeCompressed = 26,
};

// Per token: format class, component type code, bytes per pixel (per block
// for compressed tokens; 1 for bitmaps, which hold eight pixels per byte).
struct TokenLayout {
    uint8_t formatClass;
    uint8_t typeIndex;
    uint8_t bytesPerPixel;
};

extern const TokenLayout TokenLayoutTable[kFormatTokenCount];
// Client token by format index x 26 + type index; kNoToken where the pair
// has no layout.
extern const uint32_t ClientTokenTable[kFormatIndexCount * kTypeIndexCount];

inline uint32_t ClientToken(uint32_t formatIndex, uint32_t typeIndex) {
    return ClientTokenTable[formatIndex * kTypeIndexCount + typeIndex];
}

// The native GL format and type of a storage token (301-428), read from the
// token's own class and type, and the client layout of that pair (kNoToken
// when there is none). False for other tokens and for classes and types
// without a GL enum.
struct NativeLayout {
    uint32_t format;
    uint32_t type;
    uint32_t clientToken;
};
bool TokenNativeLayout(uint32_t token, NativeLayout* layout);
