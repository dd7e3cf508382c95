#include "gl/pixel/convert/conversion_tables.h"

#include <array>
#include <atomic>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/integer_kernels.h"
#include "gl/pixel/convert/normalised_kernels.h"

namespace {
// The hardware views of a layout: none until the device paths describe them.
constexpr FormatTokenView kNoView{nullptr, 1, 2, 0, kNoSurfaceFormat};

// The uber shader's channel conversion row of a packed layout: RGB and BGR
// (classes 5, 6) of the 3-3-2 and 5-6-5 types and their reversed forms,
// rows 1-8; RGBA, BGRA and ABGR (classes 7-9) of the 4-4-4-4, 5-5-5-1,
// 8-8-8-8 and 10-10-10-2 types and their reversed forms, rows 9-32. Every
// other layout reads row 0.
constexpr uint32_t ChannelConversionRowOf(uint32_t cls, uint32_t type) {
    constexpr uint32_t kThree[] = {9, 10, 15, 16};
    constexpr uint32_t kFour[] = {11, 12, 13, 14, 17, 18, 19, 22};
    for (uint32_t i = 0; i < 4; ++i)
        if ((cls == 5 || cls == 6) && type == kThree[i]) return 1 + 4 * (cls - 5) + i;
    for (uint32_t i = 0; i < 8; ++i)
        if (cls >= 7 && cls <= 9 && type == kFour[i]) return 9 + 8 * (cls - 7) + i;
    return 0;
}
}  // namespace

namespace {
// The layouts the device reads and writes in a surface format of their
// own: the 8-bit RGBA and BGRA and the float RGBA memory of client tokens
// 72, 88 and 78. Their texels are fetched as the sampler returns them and
// stored as the kernel's colour, so any kernel copies them.
constexpr FormatTokenView kOwnFormatView{nullptr, 1, 0, 0, kNoSurfaceFormat};
constexpr bool DeviceViewed(uint32_t equivalent) {
    return equivalent == 72 || equivalent == 88 || equivalent == 78;
}
constexpr FormatTokenView ViewOf(uint32_t equivalent) {
    return DeviceViewed(equivalent) ? kOwnFormatView : kNoView;
}
constexpr uint32_t BodyOf(uint32_t equivalent, uint32_t body) {
    return DeviceViewed(equivalent) ? body : kNoShaderBody;
}
constexpr uint32_t kFetchAsSampled = 0, kCopyChannels = 14, kStoreChannels = 29,
                   kStoreAsRendered = 39;
}  // namespace

#define TOKEN(cls, type, bpp, swap, isUnsigned, fixed, equivalent) \
    {cls,                                                          \
     type,                                                         \
     bpp,                                                          \
     swap,                                                         \
     isUnsigned,                                                   \
     fixed,                                                        \
     equivalent,                                                   \
     ChannelConversionRowOf(cls, type),                            \
     ViewOf(equivalent),                                           \
     BodyOf(equivalent, kFetchAsSampled),                          \
     BodyOf(equivalent, kCopyChannels),                            \
     ViewOf(equivalent),                                           \
     BodyOf(equivalent, kStoreAsRendered),                         \
     BodyOf(equivalent, kStoreChannels)},
namespace {
constexpr FormatTokenDescriptor kTokenRows[kFormatTokenCount] = {
#include "gl/pixel/convert/format_token_descriptors.inc"
};
#undef TOKEN

// The layouts the depth and stencil draw jobs run between: depth images
// (unsigned short and float ones fetched as sampled, unsigned int ones as
// one unsigned normalised channel, int ones as one signed normalised
// channel) and byte stencil images (fetched as sampled), their channels
// copied, into the 24-bit depth buffers (tokens
// 424 and 425) through the depth pack body and into 8-bit stencil buffers
// through the stencil pack body, channels stored.
constexpr uint32_t kUnpackUnorm = 4, kUnpackSnorm = 8, kUnpackDepthBytes = 58, kPackDepth24 = 56,
                   kPackStencil = 57, kPackDepth24Rotated = 61, kPackToFloat = 60;
constexpr uint32_t kHwFormatR8Uint = 0x143;
constexpr uint32_t kFirstBptcToken = 407, kLastBptcToken = 410;
// The bodies a layout is read with (unpack, source arrangement) and
// written with (pack, destination arrangement).
constexpr void SetReadBodies(FormatTokenDescriptor& row, uint32_t unpack, uint32_t arrangement) {
    row.unpackBody = unpack;
    row.sourceArrangementBody = arrangement;
}
constexpr void SetWriteBodies(FormatTokenDescriptor& row, uint32_t pack, uint32_t arrangement) {
    row.packBody = pack;
    row.destinationArrangementBody = arrangement;
}
constexpr std::array<FormatTokenDescriptor, kFormatTokenCount> WithDepthStencilDrawBodies() {
    std::array<FormatTokenDescriptor, kFormatTokenCount> rows{};
    for (size_t t = 0; t < rows.size(); ++t) rows[t] = kTokenRows[t];
    for (const uint32_t token :
         {kTokenClientDepthUshort, kTokenClientDepthInt, kTokenClientDepthUint,
          kTokenClientDepthFloat, kTokenClientStencilByte}) {
        SetReadBodies(rows[token],
                      token == kTokenClientDepthUint  ? kUnpackUnorm
                      : token == kTokenClientDepthInt ? kUnpackSnorm
                                                      : kFetchAsSampled,
                      kCopyChannels);
    }
    for (const uint32_t token :
         {kTokenDepth24Stencil, kTokenDepth24StencilSecond, kTokenStencil8}) {
        SetWriteBodies(rows[token], token == kTokenStencil8 ? kPackStencil : kPackDepth24,
                       kStoreChannels);
    }
    // The depth read job: the 24-bit and the float depth buffers fetched as
    // sampled (as normalised or float values), channels copied, into float
    // depth images stored as rendered.
    for (const uint32_t token :
         {kTokenDepth24Stencil, kTokenDepth24StencilSecond, kTokenDepthFloat}) {
        SetReadBodies(rows[token], kFetchAsSampled, kCopyChannels);
    }
    SetWriteBodies(rows[kTokenClientDepthFloat], kStoreAsRendered, kStoreChannels);
    // The stencil read job: 8-bit stencil buffers fetched as 8-bit unsigned
    // integers, into byte and unsigned int stencil images stored as they
    // come and float ones converted to floats.
    SetReadBodies(rows[kTokenStencil8], kFetchAsSampled, kCopyChannels);
    rows[kTokenStencil8].read.surfaceFormatOverride = kHwFormatR8Uint;
    for (const uint32_t token :
         {kTokenClientStencilByte, kTokenClientStencilUint, kTokenClientStencilFloat}) {
        SetWriteBodies(rows[token],
                       token == kTokenClientStencilFloat ? kPackToFloat : kStoreAsRendered,
                       kStoreChannels);
    }
    // The layouts of depth copies: the driver's 24-bit depth layout, which
    // the two jobs of a depth copy are chosen with (fetched as a normalised
    // value, stored as bytes 0-2 by the depth pack body), and packed 24/8
    // words, the copies' intermediate (depth assembled from bytes 1-3,
    // stored there by the depth pack body with its channels rotated).
    SetReadBodies(rows[kTokenClientDriverDepth], kFetchAsSampled, kCopyChannels);
    SetWriteBodies(rows[kTokenClientDriverDepth], kPackDepth24, kStoreChannels);
    SetReadBodies(rows[kTokenClientDepthStencil24_8], kUnpackDepthBytes, kCopyChannels);
    SetWriteBodies(rows[kTokenClientDepthStencil24_8], kPackDepth24Rotated, kStoreChannels);
    // The BPTC layouts, which texture read-back takes to the GPU for every
    // target: the sampler decodes their blocks, so they are fetched as
    // sampled in the texture's own format.
    for (uint32_t token = kFirstBptcToken; token <= kLastBptcToken; ++token) {
        rows[token].read = kOwnFormatView;
        SetReadBodies(rows[token], kFetchAsSampled, kCopyChannels);
    }
    return rows;
}
}  // namespace

constexpr std::array<FormatTokenDescriptor, kFormatTokenCount> FormatTokenDescriptors =
    WithDepthStencilDrawBodies();

const ConversionParams ConversionParamRecords[] = {
#include "gl/pixel/convert/conversion_params.inc"
};
const size_t ConversionParamRecordCount =
    sizeof(ConversionParamRecords) / sizeof(ConversionParamRecords[0]);

#define P(record) &ConversionParamRecords[record]
#define STEP(next, kernel, record) {next, 0, kernel, record},
const ConversionStep UnpackConversionTable[kConversionRows][kConversionColumns] = {
#include "gl/pixel/convert/unpack_conversion_table.inc"
};
const ConversionStep PackConversionTable[kConversionRows][kConversionColumns] = {
#include "gl/pixel/convert/pack_conversion_table.inc"
};
#undef STEP
#undef P

namespace {
// A replacement row: the layout fetched in the surface's own format (kernel
// class 0, fetched as sampled, one element a pixel), with or without the
// pack body.
constexpr FormatTokenDescriptor OverrideRow(uint32_t token, bool keepPack) {
    FormatTokenDescriptor row = FormatTokenDescriptors[token];
    row.read.widthMultiplier = 1;
    row.read.kernelClass = 0;
    row.unpackBody = kFetchAsSampled;
    if (!keepPack) row.packBody = kNoShaderBody;
    return row;
}

std::atomic<bool> g_overridesApplied{false};

// The override row standing for a token, or -1.
int OverrideRowOf(uint32_t token) {
    for (int i = 0; i < 6; ++i)
        if (kOverriddenTokens[i] == token) return kFirstOverrideRow + i;
    return -1;
}
}  // namespace

// Rows 0-3 are not used by this driver.
constexpr FormatTokenDescriptor DescriptorOverrideTable[kDescriptorOverrideRows] = {
    {},
    {},
    {},
    {},
    OverrideRow(80, true),
    OverrideRow(313, true),
    OverrideRow(144, false),
    OverrideRow(378, true),
    OverrideRow(146, false),
    OverrideRow(368, true),
};

void ApplyFormatDescriptorOverrides(const uint8_t* featureFlags) {
    if ((featureFlags[4] & 0x80u) != 0) g_overridesApplied.store(true, std::memory_order_relaxed);
}

const FormatTokenDescriptor* DescribeFormatToken(uint32_t token) {
    if (token >= static_cast<uint32_t>(kFormatTokenCount)) return nullptr;
    if (g_overridesApplied.load(std::memory_order_relaxed)) {
        const int row = OverrideRowOf(token);
        if (row >= 0) return &DescriptorOverrideTable[row];
    }
    return &FormatTokenDescriptors[token];
}

namespace {
bool InTables(uint32_t clientToken, uint32_t internalToken) {
    return clientToken < static_cast<uint32_t>(kConversionRows) &&
           internalToken >= kFirstInternalToken && internalToken <= kLastInternalToken;
}
}  // namespace

const ConversionStep* UnpackStep(uint32_t clientToken, uint32_t internalToken) {
    return InTables(clientToken, internalToken)
               ? &UnpackConversionTable[clientToken][internalToken - kFirstInternalToken]
               : nullptr;
}

const ConversionStep* PackStep(uint32_t clientToken, uint32_t internalToken) {
    return InTables(clientToken, internalToken)
               ? &PackConversionTable[clientToken][internalToken - kFirstInternalToken]
               : nullptr;
}

bool UnpackChainEndsEarly(uint32_t clientToken, uint32_t internalToken) {
    const ConversionStep* step = UnpackStep(clientToken, internalToken);
    if (step == nullptr || step->nextToken == kNoToken) return false;
    const ConversionStep* next = UnpackStep(step->nextToken, internalToken);
    return next != nullptr && next->kernel == CopyPixelRows;
}

uint32_t DeviceViewStorageToken(uint32_t token) {
    const FormatTokenDescriptor* d = DescribeFormatToken(token);
    if (d == nullptr || !DeviceViewed(d->equivalentClientLayout)) return kNoToken;
    switch (d->equivalentClientLayout) {
        case 72:
            return 317;
        case 88:
            return 318;
        default:
            return 338;
    }
}
