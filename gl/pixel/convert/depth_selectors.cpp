// The depth stage tables and the depth and depth-stencil chain selectors.
#include "gl/pixel/convert/depth_kernels.h"
#include "gl/pixel/convert/pixel_zoom.h"
#include "gl/pixel/convert/transfer_stages.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/fragment_path.h"

namespace {

constexpr PixelConversionKernel kNone = nullptr;

// The client types 0-7 from the component converters, then the
// depth-stencil types 23 and 24 and the driver's own type 25.
#define PIXEL_DEPTH_ROW(c0, c1, c2, c3, c4, c5, c6, c7, t23, t24, t25)                          \
    {                                                                                           \
        c0, c1, c2, c3, c4, c5, c6, c7, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, \
            kNone, kNone, kNone, kNone, kNone, kNone, kNone, t23, t24, t25, kNone, kNone        \
    }

int DepthLayoutOf(uint32_t token) {
    switch (token) {
        case kTokenDepth16:
            return kDepthLayout16;
        case kTokenDepth24Stencil:
        case kTokenDepth24StencilSecond:
            return kDepthLayout24;
        case kTokenDepthFloat:
            return kDepthLayoutFloat;
        case kTokenDepthFloatStencil:
            return kDepthLayoutFloatStencil;
        default:
            return -1;
    }
}

bool IsDepth24(uint32_t token) {
    return token == kTokenDepth24Stencil || token == kTokenDepth24StencilSecond;
}

uint8_t TypeOf(const PixelContext* context, const PixelImageDescriptor* image) {
    return context->tokenLayout[image->formatToken].typeIndex;
}

uint32_t FloatDepthToken(const PixelContext* context) {
    return context->clientTokens[kFormatDepthComponent * kTypeIndexCount + kTypeFloat];
}

// Appends a step; a missing kernel empties the chain and reports false.
bool Append(PixelContext* context, PixelConversionKernel kernel, const void* parameters,
            uint32_t token) {
    if (kernel == nullptr) {
        ResetConversionPipeline(&context->pipeline);
        return false;
    }
    AppendConversionStep(&context->pipeline, kernel, parameters, token);
    return true;
}

void AppendSwap(PixelContext* context, uint8_t type, uint32_t token) {
    if (type < 28 && SwapKernelTable[type] != nullptr)
        AppendConversionStep(&context->pipeline, SwapKernelTable[type], nullptr, token);
}

// The swap step of a read: it replaces a last plain copy (swapping while it
// copies); types without a swap step keep the copy.
void AppendPackSwap(PixelContext* context, uint8_t type, uint32_t token) {
    if (type >= 28 || SwapKernelTable[type] == nullptr) return;
    RemoveLastConversionStep(&context->pipeline, CopyPixelRows);
    AppendConversionStep(&context->pipeline, SwapKernelTable[type], nullptr, token);
}

// Depth-stencil pixels convert between the internal token's layout and the
// client type's where they differ, so an 8-byte layout never lands in 4-byte
// pixels as raw rows (nor the reverse); equal layouts are copied.
bool ConvertsDepthStencil(uint32_t internalToken, uint8_t clientType) {
    return IsDepth24(internalToken) ||
           (internalToken == kTokenDepthFloatStencil && clientType == kTypeUnsignedInt24_8);
}

bool DepthScaleBiasInForce(const PixelContext* context) {
    return (context->transfer.transferFlags & kTransferDepthScaleBias) != 0;
}

}  // namespace

// Client types 0-7 into and out of float depth.
#define PIXEL_TO_FLOAT_ROW(t23, t24, t25)                                               \
    PIXEL_DEPTH_ROW(ComponentByteToFloat, ComponentUbyteToFloat, ComponentShortToFloat, \
                    ComponentUshortToFloat, ComponentIntToFloat, ComponentUintToFloat,  \
                    ComponentHalfToFloat, ConvertFloatDepth, t23, t24, t25)
#define PIXEL_FROM_FLOAT_ROW                                                            \
    PIXEL_DEPTH_ROW(ComponentFloatToByte, ComponentFloatToUbyte, ComponentFloatToShort, \
                    ComponentFloatToUshort, ComponentFloatToInt, ComponentFloatToUint,  \
                    ComponentFloatToHalf, ConvertFloatDepth, kNone, kNone, ConvertFloatToDepth24)

// UNSIGNED_INT_24_8 words hold their depth in bits 8-31 and, into layouts
// with stencil, carry their stencil byte.
const PixelConversionKernel DepthUnpackKernels[4][28] = {
    PIXEL_DEPTH_ROW(ComponentByteToUshort, ComponentUbyteToUshort, ComponentShortToUshort,
                    CopyPixelRows, ComponentIntToUshort, ComponentUintToUshort,
                    ComponentHalfToUshort, ComponentFloatToUshort, ConvertDepthStencilToUshort,
                    ComponentFloatToUshort, ConvertDepth24ToUshort),
    PIXEL_DEPTH_ROW(ConvertByteToDepth24, ConvertUbyteToDepth24, ConvertShortToDepth24,
                    ConvertUshortToDepth24, ConvertIntToDepth24, ConvertUintToDepth24,
                    ConvertHalfToDepth24, ConvertFloatToDepth24, ConvertDepthStencilToDepth24,
                    ConvertDepthStencilToDepth24, ConvertDepthStencilToDepth24),
    PIXEL_TO_FLOAT_ROW(ConvertDepthStencilToFloat, ConvertFloatDepth, ConvertDepth24ToFloat),
    PIXEL_TO_FLOAT_ROW(ConvertDepthStencilToDepth24, ConvertFloatDepthStencil,
                       ConvertDepth24ToFloat),
};

// The driver's own depth type reads the 24-bit layout as a plain copy.
const PixelConversionKernel DepthPackKernels[4][28] = {
    PIXEL_DEPTH_ROW(ComponentUshortToByte, ComponentUshortToUbyte, ComponentUshortToShort,
                    CopyPixelRows, ComponentUshortToInt, ComponentUshortToUint,
                    ComponentUshortToHalf, ComponentUshortToFloat, kNone, kNone,
                    ConvertUshortToDepth24),
    PIXEL_DEPTH_ROW(ConvertDepth24ToByte, ConvertDepth24ToUbyte, ConvertDepth24ToShort,
                    ConvertDepth24ToUshort, ConvertDepth24ToInt, ConvertDepth24ToUint,
                    ConvertDepth24ToHalf, ConvertDepth24ToFloat, kNone, kNone, CopyPixelRows),
    PIXEL_FROM_FLOAT_ROW,
    PIXEL_FROM_FLOAT_ROW,
};

void SelectDepthUnpackConversion(PixelContext* context, const PixelImageDescriptor* client,
                                 const PixelImageDescriptor* internal) {
    ResetConversionPipeline(&context->pipeline);
    const int layout = DepthLayoutOf(internal->formatToken);
    const uint8_t type = TypeOf(context, client);
    if (layout >= 0 && type <= kTypeFloat && DepthScaleBiasInForce(context)) {
        // Scaled and biased as floats; fixed-point layouts clamp to [0, 1].
        const uint32_t f = FloatDepthToken(context);
        const bool fixed = layout == kDepthLayout16 || layout == kDepthLayout24;
        if ((type == kTypeFloat ||
             Append(context, DepthUnpackKernels[kDepthLayoutFloat][type], nullptr, f)) &&
            Append(context, fixed ? ScaleBiasClampFloats : ScaleBiasFloats,
                   context->transfer.depthScale, f))
            Append(context, DepthUnpackKernels[layout][kTypeFloat], nullptr, internal->formatToken);
    } else if (layout >= 0) {
        // The driver's own depth type is the 24-bit layout word: a copy.
        PixelConversionKernel kernel = type == kTypeDriverDepth && layout == kDepthLayout24
                                           ? CopyPixelRows
                                           : DepthUnpackKernels[layout][type];
        // Depth-stencil words keep their stencil through the scale and bias.
        const bool withStencil = layout == kDepthLayout24 || layout == kDepthLayoutFloatStencil;
        if (Append(context, kernel, nullptr, internal->formatToken) && withStencil &&
            (type == kTypeUnsignedInt24_8 || type == kTypeFloat32UnsignedInt24_8Rev) &&
            DepthScaleBiasInForce(context))
            Append(context, ScaleBiasDepthStencil, context->transfer.depthScale,
                   internal->formatToken);
    }
    FinishConversionPipeline(context);
}

void SelectDepthPackConversion(PixelContext* context, const PixelImageDescriptor* internal,
                               const PixelImageDescriptor* client) {
    ResetConversionPipeline(&context->pipeline);
    const int layout = DepthLayoutOf(internal->formatToken);
    const uint8_t type = TypeOf(context, client);
    if (layout < 0) {
        FinishConversionPipeline(context);
        return;
    }
    const PixelConversionKernel* pack = DepthPackKernels[layout];
    bool ok;
    if (!DepthScaleBiasInForce(context)) {
        ok = Append(context, pack[type], nullptr, client->formatToken);
    } else {
        const uint32_t f = FloatDepthToken(context);
        const bool clampHere = type == kTypeByte || type == kTypeShort || type == kTypeInt ||
                               type == kTypeHalfFloat || type == kTypeFloat;
        ok = Append(context, pack[kTypeFloat], nullptr, f) &&
             Append(context, clampHere ? ScaleBiasClampFloats : ScaleBiasFloats,
                    context->transfer.depthScale, f) &&
             (type == kTypeFloat || Append(context, DepthPackKernels[kDepthLayoutFloat][type],
                                           nullptr, client->formatToken));
    }
    if (ok && context->pack.swapBytes) AppendPackSwap(context, type, client->formatToken);
    FinishConversionPipeline(context);
}

void SelectDepthStencilPackConversion(PixelContext* context, const PixelImageDescriptor* internal,
                                      const PixelImageDescriptor* client) {
    ResetConversionPipeline(&context->pipeline);
    const uint8_t type = TypeOf(context, client);
    const uint32_t token = internal->formatToken;
    AppendConversionStep(
        &context->pipeline,
        ConvertsDepthStencil(token, type) ? ConvertDepth24ToDepthStencil : CopyPixelRows, nullptr,
        client->formatToken);
    if (context->pack.swapBytes) AppendPackSwap(context, type, client->formatToken);
    FinishConversionPipeline(context);
}

void SelectDepthDrawConversion(PixelContext* context, const PixelImageDescriptor* client,
                               const PixelImageDescriptor* destination, uint32_t perFragment) {
    ResetConversionPipeline(&context->pipeline);
    const uint32_t token = destination->formatToken;
    const int layout = token == kTokenDepthFloat          ? kDepthLayoutFloat
                       : token == kTokenDepthFloatStencil ? kDepthLayoutFloatStencil
                       : token == kTokenDepth16           ? kDepthLayout16
                                                          : kDepthLayout24;
    uint8_t type = TypeOf(context, client);
    const uint32_t f = FloatDepthToken(context);
    const PixelStoreState* store = context->current;
    if (store != nullptr && store->swapBytes) AppendSwap(context, type, client->formatToken);
    bool ok = true;
    if (DepthScaleBiasInForce(context)) {
        if (type != kTypeFloat) {
            ok = Append(context, DepthUnpackKernels[kDepthLayoutFloat][type], nullptr, f);
            type = kTypeFloat;
        }
        ok = ok && Append(context, ScaleBiasFloats, context->transfer.depthScale, f);
    }
    const bool zoomed = (context->transfer.transferFlags & kTransferPixelZoom) != 0;
    if (ok && zoomed)
        AppendZoomStep(context, &context->pipeline,
                       DepthScaleBiasInForce(context) ? f : client->formatToken);
    if (ok && perFragment == 0) {
        // Depth-stencil words give only their depth to a depth draw.
        PixelConversionKernel last = type == kTypeDriverDepth && IsDepth24(token) ? CopyPixelRows
                                     : type == kTypeUnsignedInt24_8 && IsDepth24(token)
                                         ? ConvertDepthStencilWordToDepth24
                                         : DepthUnpackKernels[layout][type];
        if (Append(context, last, nullptr, token) && context->pipeline.stepCount > 1)
            RemoveLastConversionStep(&context->pipeline, CopyPixelRows);
    } else if (ok) {
        // Fragments go to the software per-fragment path as float depth.
        if (type != kTypeFloat)
            ok = Append(context, DepthUnpackKernels[kDepthLayoutFloat][type], nullptr, f);
        if (ok) Append(context, EmitDepthFragments, nullptr, f);
    }
    FinishConversionPipeline(context, zoomed);
}

void SelectDepthStencilDrawConversion(PixelContext* context, const PixelImageDescriptor* client,
                                      const PixelImageDescriptor* destination) {
    ResetConversionPipeline(&context->pipeline);
    const uint8_t type = TypeOf(context, client);
    const uint32_t token = destination->formatToken;
    const PixelStoreState* store = context->current;
    if (store != nullptr && store->swapBytes) AppendSwap(context, type, client->formatToken);
    AppendConversionStep(
        &context->pipeline,
        ConvertsDepthStencil(token, type) ? ConvertDepthStencilToDepth24 : CopyPixelRows, nullptr,
        token);
    FinishConversionPipeline(context);
}
