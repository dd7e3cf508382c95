#include "gl/pixel/fragment/fragment_path.h"

#include <algorithm>

#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/fragment/color_stages.h"

void InitFragmentPathState(FragmentPathState* state) {
    *state = FragmentPathState{};
    for (int c = 0; c < 4; ++c) {
        state->rasterColorScale[c] = 255.0f;
        state->colorFactors[c] = 1.0f / 255.0f;
        state->rasterColor[c] = 1.0f;
    }
    state->depthScale = 1.0f;
    state->depthMax = 1.0f;
}

namespace {

// Turns the rows of a converted block into fragments: Depth takes one float
// per pixel, colour four.
template <bool Depth>
void EmitFragments(PixelContext* context, const PixelImageDescriptor* source) {
    FragmentPathState& state = context->fragmentPath;
    FragmentBatch& batch = context->fragments;
    const int32_t rows = source->height;
    if (rows <= 0) return;
    int32_t step = (context->transfer.transferFlags & kTransferPixelZoom) != 0 ? 1
                   : context->transfer.zoomY >= 0.0f                           ? 1
                                                                               : -1;
    int32_t y = state.currentRow;
    state.currentRow += step * rows;
    if (state.windowSystemFramebuffer) {
        y = state.framebufferHeight - 1 - y;
        step = -step;
    }
    BuildFragmentStageList(context);
    const int mode = Depth ? 0 : 1;
    int32_t queued = 0;
    for (int32_t row = 0; row < rows; ++row, y += step) {
        const uint8_t* p = pixel_convert::RowAddress(source->pixels, source->rowStride, row);
        for (int32_t k = 0; k < source->width; ++k, p += source->pixelStep) {
            if (queued == kMaxBatchFragments) {
                batch.count = kMaxBatchFragments;
                FlushFragmentBatch(context, &batch, mode);
                queued = 0;
            }
            const int32_t i = ++queued;
            batch.links[i - 1] = static_cast<uint16_t>(i);
            batch.x[i] = state.firstColumn + k;
            batch.y[i] = y;
            batch.coverage[i] = 1.0f;
            if constexpr (Depth) {
                float depth;
                std::memcpy(&depth, p, sizeof depth);
                batch.depth[i] = depth * state.depthScale;
            } else {
                std::memcpy(batch.color[i], p, sizeof batch.color[i]);
            }
        }
    }
    if (queued > 0) {
        batch.count = static_cast<uint16_t>(queued);
        FlushFragmentBatch(context, &batch, mode);
    }
}

}  // namespace

void EmitDepthFragments(PixelContext* context, const PixelImageDescriptor* source,
                        const PixelImageDescriptor*, const void*, uint32_t) {
    EmitFragments<true>(context, source);
}

void EmitColorFragments(PixelContext* context, const PixelImageDescriptor* source,
                        const PixelImageDescriptor*, const void*, uint32_t) {
    EmitFragments<false>(context, source);
}

void FlushFragmentBatch(PixelContext* context, FragmentBatch* batch, int mode) {
    const FragmentPathState& state = context->fragmentPath;
    const int32_t n = batch->count;
    if (state.fogEnabled)
        std::fill(batch->fogFactor + 1, batch->fogFactor + 1 + n, state.rasterFogFactor);
    if (state.colorSumActive) {
        for (int32_t i = 1; i <= n; ++i)
            for (int c = 0; c < 3; ++c)
                batch->secondaryColor[i][c] = state.rasterSecondaryColor[c] *
                                              state.rasterColorScale[c] * state.colorFactors[c];
    }
    if (mode == 0 && !state.firstDrawBufferNone && state.colorMaskState != kColorMaskNothing) {
        for (int32_t i = 1; i <= n; ++i)
            for (int c = 0; c < 4; ++c)
                batch->color[i][c] =
                    state.rasterColor[c] * state.rasterColorScale[c] * state.colorFactors[c];
    } else if (mode == 1) {
        std::fill(batch->depth + 1, batch->depth + 1 + n, state.rasterWindowZ * state.depthScale);
    }
    RunFragmentStages(context);
}

void RunFragmentStages(PixelContext* context) {
    FragmentBatch& batch = context->fragments;
    batch.links[batch.count] = 0;
    const FragmentStageList& list = context->stageList;
    for (int32_t k = 0; k < list.stageCount; ++k) list.stages[k](context, k);
    for (uint32_t i = batch.links[0]; i != 0 && i <= kMaxBatchFragments; i = batch.links[i])
        ++context->fragmentsPassed;
    batch.count = 0;
}

namespace {

void AppendStage(PixelContext* context, FragmentStage stage) {
    FragmentStageList& list = context->stageList;
    if (list.stageCount < kMaxFragmentStages) list.stages[list.stageCount++] = stage;
}

}  // namespace

void BuildFragmentStageList(PixelContext* context) {
    const FragmentPathState& state = context->fragmentPath;
    context->stageList.stageCount = 0;
    if (state.discardNegativeAlpha) AppendStage(context, DiscardNegativeAlphaStage);
    int32_t depthIndex = 0;
    if (state.visualDepthBits != 0 && state.depthTest) depthIndex = 2 + (state.depthWrites ? 1 : 0);
    if (state.visualStencilBits != 0 && state.stencilTest) depthIndex |= 4;
    if (state.alphaTest) depthIndex |= 8;
    if (depthIndex != 0 && state.depthStageAppender != nullptr)
        state.depthStageAppender(context, depthIndex);
    if (state.colorMaskState == kColorMaskNothing) return;
    if (state.colorSumActive) AppendStage(context, ColorSumStage);
    if (state.fogEnabled) AppendStage(context, FogStage);
    int32_t colorIndex = 0;
    if (state.colorMaskState == kColorMaskSome) colorIndex |= 1;
    if (state.multisample && state.framebufferSamples >= 2) colorIndex |= 16;
    if (state.dither) colorIndex |= 2;
    if (state.colorLogicOp)
        colorIndex |= 8;
    else if (state.blendActive)
        colorIndex |= 4;
    if (state.colorStageAppender != nullptr) state.colorStageAppender(context, colorIndex);
    // Draw buffers of another layout than the installed set's are written in
    // their own layout, by that layout's stage.
    uint32_t layouts = 0;
    for (int32_t i = 0; i < state.colorTargetCount && i < 8; ++i) {
        const ColorTarget& t = state.colorTargets[i];
        if (t.pixels != nullptr && t.maskState != kColorMaskNothing &&
            t.layout != state.colorLayout)
            layouts |= 1u << t.layout;
    }
    for (int layout = 0; layout < kColorLayoutCount; ++layout)
        if ((layouts >> layout) & 1u) AppendColorStageOfLayout(context, layout, colorIndex);
}

void ColorSumStage(PixelContext* context, int32_t) {
    FragmentBatch& batch = context->fragments;
    for (uint16_t i = batch.links[0]; i != 0; i = batch.links[i])
        for (int c = 0; c < 3; ++c) {
            // A NaN sum becomes 1.
            const float sum = batch.color[i][c] + batch.secondaryColor[i][c];
            batch.color[i][c] = sum < 1.0f ? sum : 1.0f;
        }
}

void FogStage(PixelContext* context, int32_t) {
    FragmentBatch& batch = context->fragments;
    const float* fog = context->fragmentPath.fogColor;
    for (uint16_t i = batch.links[0]; i != 0; i = batch.links[i]) {
        const float f = batch.fogFactor[i];
        for (int c = 0; c < 3; ++c) batch.color[i][c] = (batch.color[i][c] - fog[c]) * f + fog[c];
    }
}

void DiscardNegativeAlphaStage(PixelContext* context, int32_t) {
    FragmentBatch& batch = context->fragments;
    uint16_t previous = 0;
    for (uint16_t i = batch.links[0]; i != 0; i = batch.links[i]) {
        if (batch.color[i][3] < 0.0f) continue;
        batch.links[previous] = i;
        previous = i;
    }
    batch.links[previous] = 0;
}
