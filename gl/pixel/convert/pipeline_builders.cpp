#include "gl/pixel/convert/pipeline_builders.h"

#include <cstddef>
#include <cstring>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/convert/depth_kernels.h"
#include "gl/pixel/convert/pixel_zoom.h"
#include "gl/pixel/convert/transfer_stages.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/fragment_path.h"
#include "gl/texture/codecs/block_conversion_kernels.h"

namespace {

static_assert(offsetof(PixelTransferState, indexOffset) ==
                  offsetof(PixelTransferState, indexShift) + sizeof(int32_t),
              "the index stages read the shift and offset as one block");
static_assert(offsetof(PixelTransferState, colorBias) ==
                  offsetof(PixelTransferState, colorScale) + 4 * sizeof(float),
              "the colour stage reads four scales then four biases");
static_assert(offsetof(PixelTransferState, depthBias) ==
                  offsetof(PixelTransferState, depthScale) + 4 * sizeof(float),
              "the depth stage reads four scales then four biases");

bool IsClientRow(uint32_t token) {
    return token < static_cast<uint32_t>(kConversionRows);
}
bool IsColumn(uint32_t token) {
    return token >= kFirstInternalToken && token <= kLastInternalToken;
}
bool IsToken(uint32_t token) {
    return token < static_cast<uint32_t>(kFormatTokenCount);
}

bool IsIntegerClass(uint32_t formatClass) {
    return formatClass >= 11 && formatClass <= 16;
}

void AppendSwapStep(ConversionPipeline* pipeline, const PixelStoreState* store,
                    uint32_t clientToken) {
    if (store == nullptr || store->swapBytes == 0) return;
    const uint32_t type = TokenLayoutTable[clientToken].typeIndex;
    if (type >= 28 || SwapKernelTable[type] == nullptr) return;
    AppendConversionStep(pipeline, SwapKernelTable[type], nullptr, clientToken);
}

// Appends the table walk of (row, column): every step produces the layout its
// next field names, the last one the column itself.
void AppendUnpackWalk(ConversionPipeline* pipeline, uint32_t row, uint32_t column) {
    for (int steps = 0; IsClientRow(row) && steps < kMaxConversionSteps; ++steps) {
        const ConversionStep& step = UnpackConversionTable[row][column - kFirstInternalToken];
        const bool last = step.nextToken == kNoToken;
        AppendConversionStep(pipeline, step.kernel, step.parameters,
                             last ? column : step.nextToken);
        if (last) return;
        row = step.nextToken;
    }
}

bool IsCompressed(uint32_t token) {
    return IsToken(token) && TokenLayoutTable[token].typeIndex == kTypeCompressed;
}

constexpr uint32_t kTokenRgba8 = 317;
constexpr uint32_t kTokenRgbaFloat = 338;
constexpr uint8_t kTypeUnsignedInt8888 = 13;
constexpr uint8_t kTypeUnsignedInt8888Rev = 19;
constexpr uint8_t kFormatBgr = 6;
constexpr uint8_t kFormatAbgr = 9;

// The channel order of a packed 8-bit client layout the encoders read
// directly, by how its type places the bytes.
const ChannelLayoutRecord* PackedChannelLayout(const TokenLayout& layout) {
    if (layout.typeIndex == kTypeUnsignedInt8888) {
        if (layout.formatClass == kFormatBgra) return &kArgb8ChannelLayout;
        if (layout.formatClass == kFormatAbgr) return &kRgba8ChannelLayout;
        return &kAbgr8ChannelLayout;
    }
    if (layout.formatClass == kFormatRgb || layout.formatClass == kFormatRgba)
        return &kRgba8ChannelLayout;
    if (layout.formatClass == kFormatBgr || layout.formatClass == kFormatBgra)
        return &kBgra8ChannelLayout;
    return &kAbgr8ChannelLayout;
}

// Client pixels into the blocks of compressed token d: float RGB(A) and
// 8-bit layouts reach the encoders directly; other layouts, and any pixel
// transfer, go through the tables to RGBA floats (RGTC) or RGBA bytes.
void AppendCompressedUnpack(PixelContext* context, ConversionPipeline* p, uint32_t s, uint32_t d) {
    if (!IsClientRow(s)) return;
    const TokenLayout& sl = TokenLayoutTable[s];
    const bool rgbClass = sl.formatClass == kFormatRgb || sl.formatClass == kFormatRgba;
    int mode = 2;
    if (sl.typeIndex == kTypeFloat && rgbClass)
        mode = 0;
    else if (sl.typeIndex == kTypeUnsignedInt8888 || sl.typeIndex == kTypeUnsignedInt8888Rev ||
             (sl.typeIndex == kTypeUnsignedByte && sl.bytesPerPixel >= 3))
        mode = 1;
    const uint32_t mask = context->transfer.transferFlags;
    if (mode == 2 || (mask & (kTransferMapColor | kTransferColorScaleBias)) != 0) {
        if (d >= 403 && d <= 406) {
            AppendUnpackChain(context, p, s, kTokenRgbaFloat);
            AppendConversionStep(p,
                                 TokenLayoutTable[kTokenRgbaFloat].bytesPerPixel == 12
                                     ? EncodeBlocksFromFloatRGB
                                     : EncodeBlocksFromFloatRGBA,
                                 nullptr, d);
        } else {
            AppendUnpackChain(context, p, s, kTokenRgba8);
            AppendConversionStep(p,
                                 TokenLayoutTable[kTokenRgba8].bytesPerPixel == 3
                                     ? EncodeBlocksFromPacked24
                                     : EncodeBlocksFromPacked32,
                                 &kRgba8ChannelLayout, d);
        }
        return;
    }
    AppendSwapStep(p, context->current, s);
    if (mode == 1)
        AppendConversionStep(
            p, sl.bytesPerPixel == 3 ? EncodeBlocksFromPacked24 : EncodeBlocksFromPacked32,
            PackedChannelLayout(sl), d);
    else
        AppendConversionStep(
            p, sl.bytesPerPixel == 12 ? EncodeBlocksFromFloatRGB : EncodeBlocksFromFloatRGBA,
            nullptr, d);
}

}  // namespace

uint32_t EquivalentClientLayout(uint32_t token) {
    const FormatTokenDescriptor* d = DescribeFormatToken(token);
    return d == nullptr ? kNoToken : d->equivalentClientLayout;
}

void AppendTransferStages(PixelContext* context, ConversionPipeline* pipeline, int group) {
    const PixelTransferState& t = context->transfer;
    const uint32_t mask = t.transferFlags;
    PixelConversionKernel shiftStage =
        t.indexShift > 0 ? IndexShiftLeftOffset : IndexShiftRightOffset;
    const void* shiftBlock = &t.indexShift;
    switch (group) {
        case kStagesColor:
            if (mask & kTransferColorScaleBias)
                AppendConversionStep(pipeline, ScaleBiasFloats, t.colorScale,
                                     kTokenClientRgbaFloat);
            if (mask & kTransferMapColor)
                AppendConversionStep(pipeline, LookupColourMaps, context->maps,
                                     kTokenClientRgbaFloat);
            break;
        case kStagesIndexToColor:
            AppendConversionStep(pipeline, shiftStage, shiftBlock, kTokenClientIndexUint);
            break;
        case kStagesIndexToIndex:
            if (mask & kTransferIndexShiftOffset)
                AppendConversionStep(pipeline, shiftStage, shiftBlock, kTokenClientIndexUint);
            if (mask & kTransferMapColor)
                AppendConversionStep(pipeline, LookupIndexMap, &context->maps[kMapIToI],
                                     kTokenClientIndexUint);
            break;
        case kStagesDepth:
            AppendConversionStep(pipeline, ScaleBiasFloats, t.depthScale,
                                 ClientToken(kFormatDepthComponent, kTypeFloat));
            break;
        case kStagesStencil: {
            const uint32_t token = ClientToken(kFormatStencilIndex, kTypeUnsignedInt);
            if (mask & kTransferIndexShiftOffset)
                AppendConversionStep(pipeline, shiftStage, shiftBlock, token);
            if (mask & kTransferMapStencil)
                AppendConversionStep(pipeline, LookupIndexMap, &context->maps[kMapSToS], token);
            break;
        }
        default:
            break;
    }
}

void AppendUnpackChain(PixelContext* context, ConversionPipeline* pipeline, uint32_t r,
                       uint32_t c) {
    if (!IsClientRow(r) || !IsColumn(c)) return;
    AppendSwapStep(pipeline, context->current, r);
    const uint32_t mask = context->transfer.transferFlags;
    uint32_t needed, intermediate, intermediateRow;
    int group;
    if (TokenLayoutTable[r].formatClass != kFormatColorIndex) {
        group = kStagesColor;
        needed = mask & (kTransferMapColor | kTransferColorScaleBias);
        intermediate = 323;
        intermediateRow = kTokenClientRgbaFloat;
    } else {
        const bool toIndex = c == kTokenIndex8 || c == kTokenIndex32;
        group = toIndex ? kStagesIndexToIndex : kStagesIndexToColor;
        needed = mask & (toIndex ? kTransferMapColor | kTransferIndexShiftOffset
                                 : kTransferIndexShiftOffset);
        intermediate = kTokenIndex32;
        intermediateRow = kTokenClientIndexUint;
    }
    if (needed == 0) {
        intermediate = c;
        intermediateRow = kNoToken;
    }
    if (intermediateRow != r) AppendUnpackWalk(pipeline, r, intermediate);
    if (needed == 0) return;
    AppendTransferStages(context, pipeline, group);
    if (intermediate != c) AppendUnpackWalk(pipeline, intermediateRow, c);
}

void AppendPackChain(ConversionPipeline* pipeline, uint32_t c, uint32_t r) {
    if (!IsClientRow(r) || !IsColumn(c)) return;
    // Every static pack entry is one step; a walk still appends in reverse.
    const ConversionStep* found[kMaxConversionSteps];
    uint32_t rows[kMaxConversionSteps];
    int count = 0;
    for (uint32_t row = r; IsClientRow(row) && count < kMaxConversionSteps;) {
        const ConversionStep& step = PackConversionTable[row][c - kFirstInternalToken];
        found[count] = &step;
        rows[count++] = row;
        if (step.nextToken == kNoToken) break;
        row = step.nextToken;
    }
    for (int k = count - 1; k >= 0; --k)
        AppendConversionStep(pipeline, found[k]->kernel, found[k]->parameters, rows[k]);
}

void BuildUnpackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                         const PixelImageDescriptor* destination) {
    ConversionPipeline* p = &context->pipeline;
    ResetConversionPipeline(p);
    const uint32_t s = source->formatToken, d = destination->formatToken;
    if (IsToken(d) && TokenLayoutTable[d].formatClass == kFormatDepthComponent) {
        SelectDepthUnpackConversion(context, source, destination);
        return;
    }
    if (IsCompressed(d))
        AppendCompressedUnpack(context, p, s, d);
    else
        AppendUnpackChain(context, p, s, d);
    FinishConversionPipeline(context);
}

uint32_t BuildPlainUnpackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                                  const PixelImageDescriptor* destination, uint32_t value) {
    ResetConversionPipeline(&context->pipeline);
    AppendUnpackChain(context, &context->pipeline, source->formatToken, destination->formatToken);
    FinishConversionPipeline(context);
    return value;
}

void BuildPackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                       const PixelImageDescriptor* destination, uint32_t m, bool noShortcut) {
    ConversionPipeline* p = &context->pipeline;
    ResetConversionPipeline(p);
    uint32_t s = source->formatToken;
    const uint32_t d = destination->formatToken;
    // Compressed images are read through their decoded RGBA floats.
    if (IsCompressed(s) && IsClientRow(d)) {
        AppendConversionStep(p, DecodeBlocksToFloatRGBA, nullptr, kTokenRgbaFloat);
        s = kTokenRgbaFloat;
    }
    if (!IsColumn(s) || !IsClientRow(d)) {
        FinishConversionPipeline(context);
        return;
    }
    const bool integerSource = IsIntegerClass(TokenLayoutTable[s].formatClass);
    if (TokenLayoutTable[d].formatClass != kFormatColorIndex) {
        if ((m & (kTransferMapColor | kTransferColorScaleBias)) == 0 || integerSource) {
            AppendPackChain(p, s, d);
        } else {
            AppendPackChain(p, s, kTokenClientRgbaFloat);
            AppendTransferStages(context, p, kStagesColor);
            if (d == kTokenClientRgbaFloat)
                AppendConversionStep(p, CopyFloatsClamped, nullptr, d);
            else
                AppendPackChain(p, 323, d);
        }
    } else if ((m & (kTransferMapColor | kTransferIndexShiftOffset)) == 0) {
        AppendPackChain(p, s, d);
    } else {
        AppendPackChain(p, s, kTokenClientIndexUint);
        if (!integerSource) {
            AppendTransferStages(context, p, kStagesIndexToIndex);
            // Indices are not clamped: the chain ends in a copy of the words.
            if (d == kTokenClientIndexUint)
                AppendConversionStep(p, CopyPixelRows, nullptr, d);
            else
                AppendPackChain(p, kTokenIndex32, d);
        }
    }
    AppendSwapStep(p, context->current, d);
    FinishConversionPipeline(context);
    const TokenLayout& sl = TokenLayoutTable[source->formatToken];
    const TokenLayout& dl = TokenLayoutTable[d];
    if (p->stepCount == 1 && !noShortcut && destination->srgbEncode != 1 &&
        sl.typeIndex == dl.typeIndex && sl.formatClass == dl.formatClass &&
        sl.bytesPerPixel == dl.bytesPerPixel) {
        const int64_t row = static_cast<int64_t>(sl.bytesPerPixel) * source->width;
        p->runner = row == source->rowStride && row == destination->rowStride ? CopyWholeImage
                                                                              : CopyPixelRows;
        context->currentRunner = p->runner;
    }
}

uint32_t BuildDrawPixelsPipeline(PixelContext* context, const PixelImageDescriptor* source,
                                 PixelImageDescriptor* destination, uint32_t fragmentPath) {
    ConversionPipeline* p = &context->pipeline;
    ResetConversionPipeline(p);
    if (fragmentPath != 0) {
        destination->formatToken = 323;
        destination->pixelStep = 16;
        destination->rowStride = 16 * destination->width;
    }
    AppendUnpackChain(context, p, source->formatToken, destination->formatToken);
    const bool zoomed = (context->transfer.transferFlags & kTransferPixelZoom) != 0;
    if (zoomed) AppendZoomStep(context, p, destination->formatToken);
    // The fragment emitter reads converted float rows only.
    if (fragmentPath != 0 && (p->stepCount > 0 || source->formatToken == 323))
        AppendConversionStep(p, EmitColorFragments, nullptr, 323);
    FinishConversionPipeline(context, zoomed);
    return fragmentPath;
}

namespace {

// Stencil steps by client type index (BYTE .. BITMAP): stencil bytes to the
// type, 32-bit values to the type, the type to 32-bit values and to bytes.
// Index values keep the low bits that fit, as colour indices do.
const PixelConversionKernel kStencilByteToType[9] = {
    ConvertColorIndexUbyteToByte,   CopyFirstBytes,
    ConvertColorIndexUbyteToUshort, ConvertColorIndexUbyteToUshort,
    ConvertColorIndexUbyteToUint,   ConvertColorIndexUbyteToUint,
    ConvertUInt8ToFloat16,          ConvertColorIndexUbyteToFloat,
    ConvertColorIndexUbyteToBitmap};
const PixelConversionKernel kStencilWordToType[9] = {
    ConvertColorIndexUintToByte,   ConvertColorIndexUintToUbyte, ConvertColorIndexUintToShort,
    ConvertColorIndexUintToUshort, ConvertColorIndexUintToInt,   CopyPixelRows,
    ConvertUInt32ToFloat16,        ConvertColorIndexUintToFloat, ConvertColorIndexUintToBitmap};
const PixelConversionKernel kStencilTypeToWord[9] = {ConvertColorIndexByteToUint,
                                                     ConvertColorIndexUbyteToUint,
                                                     ConvertColorIndexShortToUint,
                                                     ConvertColorIndexUshortToUint,
                                                     CopyPixelRows,
                                                     CopyPixelRows,
                                                     ConvertFloat16ToUInt32,
                                                     ConvertColorIndexFloatToUint,
                                                     ConvertColorIndexBitmapToUint};
const PixelConversionKernel kStencilTypeToByte[9] = {CopyFirstBytes,
                                                     CopyFirstBytes,
                                                     ConvertColorIndexUshortToUbyte,
                                                     ConvertColorIndexUshortToUbyte,
                                                     ConvertColorIndexUintToUbyte,
                                                     ConvertColorIndexUintToUbyte,
                                                     ConvertFloat16ToUInt8,
                                                     ConvertColorIndexFloatToUbyte,
                                                     ConvertColorIndexBitmapToUbyte};

// The client type of a stencil layout; -1 for other tokens.
int StencilType(uint32_t token) {
    if (!IsToken(token) || TokenLayoutTable[token].formatClass != kFormatStencilIndex) return -1;
    const uint32_t type = TokenLayoutTable[token].typeIndex;
    return type <= kTypeBitmap ? static_cast<int>(type) : -1;
}

constexpr uint32_t kStencilTransfers = kTransferMapStencil | kTransferIndexShiftOffset;

}  // namespace

void BuildStencilPackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination) {
    ConversionPipeline* p = &context->pipeline;
    ResetConversionPipeline(p);
    const uint32_t d = destination->formatToken;
    const int t = StencilType(d);
    if (t >= 0) {
        const uint32_t word = ClientToken(kFormatStencilIndex, kTypeUnsignedInt);
        if (context->transfer.transferFlags & kStencilTransfers) {
            AppendConversionStep(p, ConvertColorIndexUbyteToUint, nullptr, word);
            AppendTransferStages(context, p, kStagesStencil);
            if (t != kTypeUnsignedInt) AppendConversionStep(p, kStencilWordToType[t], nullptr, d);
        } else {
            AppendConversionStep(p, kStencilByteToType[t], nullptr, d);
        }
        AppendSwapStep(p, &context->pack, d);
    }
    (void)source;
    FinishConversionPipeline(context);
}

void BuildStencilDrawPipeline(PixelContext* context, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination) {
    ConversionPipeline* p = &context->pipeline;
    ResetConversionPipeline(p);
    const uint32_t s = source->formatToken, d = destination->formatToken;
    const int t = StencilType(s);
    const bool zoomed = (context->transfer.transferFlags & kTransferPixelZoom) != 0;
    if (t < 0) {
        FinishConversionPipeline(context);
        return;
    }
    AppendSwapStep(p, &context->unpack, s);
    if (context->transfer.transferFlags & kStencilTransfers) {
        if (t != kTypeUnsignedInt)
            AppendConversionStep(p, kStencilTypeToWord[t], nullptr,
                                 ClientToken(kFormatStencilIndex, kTypeUnsignedInt));
        AppendTransferStages(context, p, kStagesStencil);
        AppendConversionStep(p, ConvertColorIndexUintToUbyte, nullptr, d);
    } else if (t != kTypeUnsignedByte) {
        AppendConversionStep(p, kStencilTypeToByte[t], nullptr, d);
    }
    if (zoomed) AppendZoomStep(context, p, d);
    const FragmentPathState& f = context->fragmentPath;
    const uint32_t valueMask = f.visualStencilBits >= 8 ? 0xFFu : (1u << f.visualStencilBits) - 1u;
    if ((valueMask & ~static_cast<uint32_t>(f.stencilFrontWriteMask)) != 0) {
        context->stencilWriteBits = static_cast<uint8_t>(valueMask & f.stencilFrontWriteMask);
        AppendConversionStep(p, WriteStencilMasked, &context->stencilWriteBits, d);
    }
    if (p->stepCount == 0) AppendConversionStep(p, CopyFirstBytes, nullptr, d);
    FinishConversionPipeline(context, zoomed);
}

void CopyWholeImage(PixelContext*, const PixelImageDescriptor* source,
                    const PixelImageDescriptor* destination, const void*, uint32_t) {
    if (source->height <= 0 || source->width <= 0) return;
    std::memcpy(destination->pixels, source->pixels,
                static_cast<size_t>(source->height) * static_cast<size_t>(source->width) *
                    static_cast<size_t>(source->pixelStep));
}

void InstallPixelPipelineBuilders(PixelContext* context) {
    context->currentRunner = RunMultiStepConversion;
    context->builders.drawPixels = BuildDrawPixelsPipeline;
    context->builders.pack = BuildPackPipeline;
    context->builders.unpack = BuildUnpackPipeline;
    context->builders.depthPack = SelectDepthPackConversion;
    context->builders.depthStencilPack = SelectDepthStencilPackConversion;
}
