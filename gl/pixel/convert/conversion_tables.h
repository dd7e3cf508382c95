// The static tables that describe every format token and connect the client
// layouts with the internal formats: the 96-byte token descriptors and the
// unpack and pack conversion steps with their parameter records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/format_tokens.h"

struct SurfaceFormatDescriptor;

// How the device reads or writes one layout.
struct FormatTokenView {
    const SurfaceFormatDescriptor* layout;  // null: the device has no view of it
    uint32_t widthMultiplier;               // 1, or 3 for three single-channel elements
    uint32_t kernelClass;                   // 0, 1 or 2
    uint32_t conversionKind;                // 0 none, else 2-10
    uint32_t surfaceFormatOverride;         // 511 none
};

struct FormatTokenDescriptor {
    uint32_t formatClass;
    uint32_t componentType;
    uint32_t bytesPerPixel;  // per block for compressed tokens
    uint32_t swapSize;       // element size the swap-bytes flag reverses, 0 none
    uint32_t unsignedFlag;
    uint32_t fixedPointFlag;
    // The client token of byte-identical memory; two tokens whose low 16 bits
    // here are equal copy with a plain memory copy.
    uint32_t equivalentClientLayout;
    uint32_t channelConversionRow;
    FormatTokenView read;
    uint32_t unpackBody;  // 255 none
    uint32_t sourceArrangementBody;
    FormatTokenView write;
    uint32_t packBody;  // 255 none
    uint32_t destinationArrangementBody;
};
static_assert(sizeof(FormatTokenDescriptor) == 96);
static_assert(offsetof(FormatTokenDescriptor, read) == 0x20);
static_assert(offsetof(FormatTokenDescriptor, unpackBody) == 0x38);
static_assert(offsetof(FormatTokenDescriptor, write) == 0x40);
static_assert(offsetof(FormatTokenDescriptor, packBody) == 0x58);

inline constexpr int kConversionRows = 281;    // client tokens 0-280
inline constexpr int kConversionColumns = 91;  // internal tokens 301-391
inline constexpr uint32_t kNoSurfaceFormat = 511;
inline constexpr uint32_t kNoShaderBody = 255;

extern const std::array<FormatTokenDescriptor, kFormatTokenCount> FormatTokenDescriptors;
extern const ConversionStep UnpackConversionTable[kConversionRows][kConversionColumns];
extern const ConversionStep PackConversionTable[kConversionRows][kConversionColumns];
extern const ConversionParams ConversionParamRecords[];
extern const size_t ConversionParamRecordCount;

// Replacement descriptor rows for devices that fetch the 5-5-5-1 RGBA
// layout and the 8- and 16-bit RGB integer layouts in the surface's own
// format: rows 4-9 stand for tokens 80, 313, 144, 378, 146 and 368.
inline constexpr int kDescriptorOverrideRows = 10;
inline constexpr int kFirstOverrideRow = 4;
inline constexpr uint32_t kOverriddenTokens[6] = {80, 313, 144, 378, 146, 368};
extern const FormatTokenDescriptor DescriptorOverrideTable[kDescriptorOverrideRows];
// Once a screen's device has bit 7 of feature byte 4 set, the descriptors
// of the six tokens are their override rows for the rest of the process;
// otherwise nothing changes.
void ApplyFormatDescriptorOverrides(const uint8_t* featureFlags);

// The descriptor of a token (its override row where the overrides are
// applied); null past the table.
const FormatTokenDescriptor* DescribeFormatToken(uint32_t token);
// The internal token whose storage format the device reads and writes a
// token's layout in (the layout record of its views); kNoToken when the
// device has no view of it.
uint32_t DeviceViewStorageToken(uint32_t token);

// The unpack (client r toward internal c) and pack (internal c into client r)
// step of a pair; null outside rows 0-280 x columns 301-391.
const ConversionStep* UnpackStep(uint32_t clientToken, uint32_t internalToken);
const ConversionStep* PackStep(uint32_t clientToken, uint32_t internalToken);

// Whether the chain of an unpack entry ends one step early: its next step
// would be the plain row copy of the column's own layout. The context set-up
// applies this rule; the static table holds no such chain.
bool UnpackChainEndsEarly(uint32_t clientToken, uint32_t internalToken);
