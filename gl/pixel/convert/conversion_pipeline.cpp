#include "gl/pixel/convert/conversion_pipeline.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdlib>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/pixel_zoom.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/fragment_path.h"

bool InitPixelState(PixelContext* context, int32_t maxTextureSize) {
    const PixelPipelineBuilders builders = context->builders;
    const PixelConversionKernel runner = context->currentRunner;
    *context = PixelContext{};
    context->builders = builders;
    context->currentRunner = runner != nullptr ? runner : NoConversion;
    context->pack = DefaultPixelStoreState();
    context->unpack = context->pack;
    context->current = nullptr;
    context->transfer = DefaultPixelTransferState();
    context->maxTextureSize = maxTextureSize;
    ResetConversionPipeline(&context->pipeline);
    InitFragmentPathState(&context->fragmentPath);
    return InitPixelPathContext(context);
}

bool InitPixelPathContext(PixelContext* context) {
    // The static tables hold no chain that the end-early rule would cut
    // (a unit test checks it), so nothing is written to them here.
    context->tokenLayout = TokenLayoutTable;
    context->clientTokens = ClientTokenTable;
    context->scratch = nullptr;
    context->scratchHalf = 0;
    context->zoomTables = nullptr;
    context->zoomColumns = nullptr;
    context->zoomRows = nullptr;
    for (PixelMap& map : context->maps) {
        map.entries = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
        if (map.entries == nullptr) return false;
        map.entries[0] = 0;
        map.size = 1;
    }
    return true;
}

void ReleasePixelState(PixelContext* context) {
    DestroyPixelPathContext(context);
}

void DestroyPixelPathContext(PixelContext* context) {
    for (PixelMap& map : context->maps) {
        map.size = 0;
        std::free(map.entries);
        map.entries = nullptr;
    }
    std::free(context->scratch);
    context->scratch = nullptr;
    context->scratchHalf = 0;
    ReleaseZoomRunTables(context);
}

void ResetConversionPipeline(ConversionPipeline* pipeline) {
    pipeline->runner = NoConversion;
    pipeline->stepCount = 0;
    pipeline->widthSwitchIndex = -1;
}

void AppendConversionStep(ConversionPipeline* pipeline, PixelConversionKernel kernel,
                          const void* parameters, uint32_t token) {
    if (pipeline->stepCount >= kMaxConversionSteps) return;
    const int32_t k = pipeline->stepCount++;
    pipeline->kernels[k] = kernel;
    pipeline->parameters[k] = parameters;
    pipeline->stepTokens[k] = token;
}

bool RemoveLastConversionStep(ConversionPipeline* pipeline, PixelConversionKernel kernel) {
    if (pipeline->stepCount == 0 || pipeline->kernels[pipeline->stepCount - 1] != kernel)
        return false;
    --pipeline->stepCount;
    return true;
}

void FinishConversionPipeline(PixelContext* context, bool zoomed) {
    ConversionPipeline& p = context->pipeline;
    if (p.stepCount == 0) {
        p.runner = NoConversion;
    } else if (zoomed) {
        p.runner = RunZoomedConversion;
    } else {
        p.widthSwitchIndex = -1;
        p.runner = p.stepCount == 1 ? p.kernels[0] : RunMultiStepConversion;
    }
    context->currentRunner = p.runner;
}

namespace {

// Steps that only move bytes: the sRGB encoding cannot happen in them.
bool MovesBytesOnly(PixelConversionKernel kernel) {
    return kernel == CopyPixelRows || kernel == SwapBytes16 || kernel == SwapBytes32 ||
           kernel == SwapBytes32Pairs || kernel == NoConversion;
}

// Describes the intermediate images of the pipeline in the two scratch
// halves; false when the scratch cannot be had.
bool PrepareIntermediateImages(PixelContext* context, const PixelImageDescriptor* source,
                               const PixelImageDescriptor* destination) {
    ConversionPipeline& p = context->pipeline;
    // A half holds four rows of the wider image at 16 bytes a pixel.
    const int32_t wider = source->width > destination->width ? source->width : destination->width;
    size_t half =
        static_cast<size_t>(context->maxTextureSize > 0 ? context->maxTextureSize : 0) * 64;
    const size_t needed = static_cast<size_t>(wider > 0 ? wider : 0) * 64;
    if (needed > half) half = needed;
    if (context->scratch == nullptr || context->scratchHalf < half) {
        uint8_t* grown = static_cast<uint8_t*>(std::malloc(2 * half));
        if (grown == nullptr) {
            context->pendingError = GL_OUT_OF_MEMORY;
            return false;
        }
        std::free(context->scratch);
        context->scratch = grown;
        context->scratchHalf = half;
    }
    half = context->scratchHalf;
    p.images[0] = *source;
    p.images[p.stepCount] = *destination;
    for (int32_t k = 1; k < p.stepCount; ++k) {
        PixelImageDescriptor& image = p.images[k];
        image.formatToken = p.stepTokens[k - 1];
        image.width =
            p.widthSwitchIndex >= 0 && k > p.widthSwitchIndex ? destination->width : source->width;
        image.height = 0;
        image.pixelStep = context->tokenLayout[image.formatToken].bytesPerPixel;
        image.rowStride = image.pixelStep * image.width;
        image.srgbEncode = 0;
        image.pixels = context->scratch + (k % 2) * half;
    }
    // The sRGB encoding belongs to the last step that writes colour values:
    // after the transfer stages, before any byte swap or copy that follows.
    if (destination->srgbEncode == 1) {
        int32_t last = p.stepCount - 1;
        while (last > 0 && MovesBytesOnly(p.kernels[last])) --last;
        p.images[p.stepCount].srgbEncode = 0;
        p.images[last + 1].srgbEncode = 1;
    }
    return true;
}

}  // namespace

void RunCurrentChain(PixelContext* context, const PixelImageDescriptor* source,
                     const PixelImageDescriptor* destination, uint32_t clampFlag) {
    const ConversionPipeline& p = context->pipeline;
    context->currentRunner(context, source, destination,
                           p.stepCount > 0 ? p.parameters[0] : nullptr, clampFlag);
}

void RunMultiStepConversion(PixelContext* context, const PixelImageDescriptor* source,
                            const PixelImageDescriptor* destination, const void*,
                            uint32_t clampFlag) {
    ConversionPipeline& p = context->pipeline;
    if (source->height <= 0 || destination->height <= 0 || source->width < 1) return;
    if (!PrepareIntermediateImages(context, source, destination)) return;
    int64_t batch = static_cast<int64_t>(context->scratchHalf) / (16 * int64_t{source->width});
    batch &= ~3;
    if (batch < 4) batch = 4;
    if (batch > source->height) batch = source->height;
    int32_t sourceRows = source->height;
    int32_t destinationRows = destination->height;
    uint8_t* sourceRow = static_cast<uint8_t*>(source->pixels);
    uint8_t* destinationRow = static_cast<uint8_t*>(destination->pixels);
    while (sourceRows > 0 && destinationRows > 0) {
        const int32_t rows = batch < sourceRows ? static_cast<int32_t>(batch) : sourceRows;
        p.images[0].pixels = sourceRow;
        p.images[p.stepCount].pixels = destinationRow;
        for (int32_t k = 0; k < p.stepCount; ++k) {
            p.images[k].height = rows;
            p.images[k + 1].height = destinationRows;
            p.kernels[k](context, &p.images[k], &p.images[k + 1], p.parameters[k], clampFlag);
        }
        sourceRow += static_cast<ptrdiff_t>(source->rowStride) * rows;
        destinationRow += static_cast<ptrdiff_t>(destination->rowStride) * rows;
        sourceRows -= rows;
        destinationRows -= rows;
    }
}

void RunZoomedConversion(PixelContext* context, const PixelImageDescriptor* source,
                         const PixelImageDescriptor* destination, const void*, uint32_t clampFlag) {
    ConversionPipeline& p = context->pipeline;
    // Without row tables there is no destination set-up to follow.
    if (context->zoomRows != nullptr && p.stepCount > 0 && destination->height > 0 &&
        PrepareIntermediateImages(context, source, destination)) {
        for (int32_t k = 0; k <= p.stepCount; ++k) p.images[k].height = 1;
        const int32_t last = p.stepCount - 1;
        int64_t previous = -1;
        for (int32_t r = 0; r < destination->height; ++r) {
            const int64_t row = context->zoomRows[r];
            p.images[p.stepCount].pixels = static_cast<uint8_t*>(destination->pixels) +
                                           static_cast<ptrdiff_t>(destination->rowStride) * r;
            int32_t first = last;
            if (row != previous) {
                p.images[0].pixels = static_cast<uint8_t*>(source->pixels) +
                                     static_cast<ptrdiff_t>(source->rowStride) * row;
                first = 0;
            }
            for (int32_t k = first; k <= last; ++k)
                p.kernels[k](context, &p.images[k], &p.images[k + 1], p.parameters[k], clampFlag);
            previous = row;
        }
    }
    ReleaseZoomRunTables(context);
}
