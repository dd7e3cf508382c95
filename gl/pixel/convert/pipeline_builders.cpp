#include "gl/pixel/convert/pipeline_builders.h"

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/format_tokens.h"

namespace {

// The client layout of the same storage class, type and size, searched in
// the client rows; kNoToken when none.
uint32_t ClientLayoutOf(const TokenLayout& layout) {
    for (uint32_t token = 0; token < kFirstInternalToken; ++token) {
        const TokenLayout& c = TokenLayoutTable[token];
        if (c.formatClass == layout.formatClass && c.typeIndex == layout.typeIndex &&
            c.bytesPerPixel == layout.bytesPerPixel)
            return token;
    }
    return kNoToken;
}

// Client layouts whose bytes equal another's: the 8_8_8_8_REV layouts of
// RGBA and BGRA are their byte layouts; the signed-normalised byte and short
// layouts are the plain signed ones.
uint32_t ClientEquivalent(uint32_t token) {
    switch (token) {
        case 85:
            return 72;
        case 101:
            return 88;
        case 203:
            return 71;
        case 205:
            return 73;
        case 219:
            return 41;
        case 233:
            return 119;
        case 241:
            return 9;
        default:
            return token;
    }
}

bool SwapRequested(const PixelContext* context) {
    return context->current != nullptr && context->current->swapBytes != 0;
}

void AppendSwapStep(PixelContext* context, uint32_t clientToken) {
    const uint32_t type = TokenLayoutTable[clientToken].typeIndex;
    if (!SwapRequested(context) || type >= 28 || SwapKernelTable[type] == nullptr) return;
    AppendConversionStep(&context->pipeline, SwapKernelTable[type], nullptr, clientToken);
}

bool ValidPair(uint32_t client, uint32_t internal) {
    return client < kFirstInternalToken && internal < static_cast<uint32_t>(kFormatTokenCount);
}

// The transfer operations a chain between the two would have to run.
uint32_t NeededTransfers(uint32_t clientToken, uint32_t internalToken, uint32_t mask) {
    if (TokenLayoutTable[clientToken].formatClass != kFormatColorIndex) return mask & 9;
    return internalToken == kTokenIndex8 || internalToken == kTokenIndex32 ? mask & 5 : mask & 4;
}

}  // namespace

uint32_t EquivalentClientLayout(uint32_t token) {
    if (token >= static_cast<uint32_t>(kFormatTokenCount)) return kNoToken;
    const TokenLayout& layout = TokenLayoutTable[token];
    if (layout.typeIndex == kTypeCompressed) return kNoToken;
    if (token < kFirstInternalToken) return ClientEquivalent(token);
    const uint32_t client = ClientLayoutOf(layout);
    return client == kNoToken ? kNoToken : ClientEquivalent(client);
}

void BuildUnpackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                         const PixelImageDescriptor* destination) {
    ConversionPipeline* p = &context->pipeline;
    ResetConversionPipeline(p);
    const uint32_t s = source->formatToken, d = destination->formatToken;
    if (ValidPair(s, d) && NeededTransfers(s, d, context->transfer.transferFlags) == 0 &&
        EquivalentClientLayout(s) != kNoToken &&
        EquivalentClientLayout(s) == EquivalentClientLayout(d)) {
        AppendSwapStep(context, s);
        AppendConversionStep(p, CopyPixelRows, nullptr, d);
    }
    FinishConversionPipeline(context);
}

void BuildPackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                       const PixelImageDescriptor* destination, uint32_t transferMask,
                       bool noShortcut) {
    ConversionPipeline* p = &context->pipeline;
    ResetConversionPipeline(p);
    const uint32_t s = source->formatToken, d = destination->formatToken;
    if (ValidPair(d, s) && NeededTransfers(d, s, transferMask) == 0 &&
        EquivalentClientLayout(s) != kNoToken &&
        EquivalentClientLayout(s) == EquivalentClientLayout(d)) {
        AppendConversionStep(p, CopyPixelRows, nullptr, d);
        AppendSwapStep(context, d);
    }
    FinishConversionPipeline(context);
    (void)noShortcut;
}
