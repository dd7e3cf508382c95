#include "hw/clear_fast_color.h"

#include <algorithm>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/aux_surface_record.h"
#include "hw/batch_buffer.h"
#include "hw/clear_color.h"
#include "hw/clear_pipeline.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/render_target_states.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr uint32_t kFastVertexBytes = 48;

uint32_t AlignTo(uint32_t value, uint32_t alignment) {
    return alignment != 0 ? (value + alignment - 1) / alignment * alignment : 0;
}

void SetStateField(uint8_t* bytes, int dword, int low, int count, uint32_t value) {
    uint32_t word;
    std::memcpy(&word, bytes + 4 * dword, 4);
    const uint32_t mask = ((1u << count) - 1) << low;
    word = (word & ~mask) | ((value << low) & mask);
    std::memcpy(bytes + 4 * dword, &word, 4);
}

uint32_t StorageSamples(const OsBuffer* storage) {
    return storage != nullptr && storage->layout != nullptr
               ? SurfaceLayout::GetSampleCount(storage->layout)
               : 1;
}

// The pipeline of a fast-clear or resolve list.
void EmitFastClearPass(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    if (batch->features.stampBeforeStageState != 0) EmitClearDepthStall(context);
    EmitClearVertexElements(context, 2, false);
    EmitClearStagesOff(context);
    EmitClearRasterState(context, 3, 0);
    EmitClearScissor(context);
    EmitClearViewports(context);
    EmitClearFragmentConstants(context);
    EmitDepthFlushSequence(context);
    EmitClearNullDepthBuffers(context);
    EmitClearStateBlocks(context);
    EmitClearEntryBufferLayout(context);
}

}  // namespace

void ComputeFastClearRect(FramebufferAttachment* attachment, uint32_t rect[4], bool resolve) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    const OsBuffer* storage = RenderSurfaceBuffer(surface);
    if (image == nullptr || storage == nullptr || storage->layout == nullptr) return;
    const SurfaceLayout* layout = storage->layout;
    const auto w = static_cast<uint32_t>(std::max(attachment->width, 0));
    const auto h = static_cast<uint32_t>(std::max(attachment->height, 0));
    const uint32_t b = SurfaceLayout::GetBitsPerElement(layout);
    const uint32_t samples = SurfaceLayout::GetSampleCount(layout);
    const uint32_t tiling = SurfaceLayout::GetTilingMode(layout);
    rect[0] = 0;
    rect[2] = 0;
    if (samples == 4) {
        SetStateField(image->renderTargetStates[2], 0, 18, 10, 320);
        rect[1] = (w + 7) / 8;
        rect[3] = (h + 1) / 2;
    } else if (samples == 8) {
        SetStateField(image->renderTargetStates[2], 0, 18, 10, 205);
        rect[1] = (w + 1) / 2;
        rect[3] = (h + 1) / 2;
    } else if (samples == 1 && b != 0 && tiling == 0) {
        rect[1] = resolve ? AlignTo(w, 256 / b) / std::max(256 / b, 1u)
                          : AlignTo(w, 8192 / b) / std::max(4096 / b, 1u);
        rect[3] = resolve ? h : AlignTo(h, 64) / 32;
    } else if (samples == 1 && b != 0 && tiling == 1) {
        rect[1] = resolve ? AlignTo(w, 128 / b) / std::max(128 / b, 1u)
                          : AlignTo(w, 4096 / b) / std::max(2048 / b, 1u);
        rect[3] = resolve ? (h + 1) / 2 : AlignTo(h, 128) / 64;
    } else {
        rect[1] = 0;
        rect[3] = 0;
    }
    const ColorAuxSurface* record = image->auxRecord;
    const uint32_t color = record != nullptr ? record->clearColor & 0xF : 0;
    for (uint8_t* state : image->renderTargetStates) SetStateField(state, 7, 28, 4, color);
}

void FastClearOrResolveColor(GLContext* context, const ClearColorList& list, bool resolve) {
    if (list.count <= 0) return;
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = Batch(context);
    const auto n = static_cast<uint32_t>(list.count);
    // 1. Room for the whole list, else a fresh batch.
    if (!ClearPassFits(batch, 3 * n + 16, kFastVertexBytes * n)) {
        HwContext::SubmitBatch(hw, context);
    } else {
        HwContext::WriteFenceStamp(hw, context);
    }
    // 2. The pipeline.
    EmitFastClearPass(context);
    // 3. Each attachment over its block grid, every layer.
    const int32_t mcsOptOff = GetIntSetting(Setting::ZIV_mcsOptOff);
    for (int32_t e = 0; e < list.count; ++e) {
        FramebufferAttachment* a = list.entries[e].attachment;
        RenderSurface* surface = a->surface;
        RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
        OsBuffer* storage = RenderSurfaceBuffer(surface);
        if (image == nullptr) continue;
        uint32_t rect[4] = {};
        ComputeFastClearRect(a, rect, resolve);
        const uint32_t samples = StorageSamples(storage);
        // The attachment's rectangle, blend state and kernel.
        const auto emitEntry = [&] {
            EmitClearRectangleVertices(context, rect[0], rect[1], rect[2], rect[3], 1.0f);
            EmitClearDrawingRectangle(context, rect[0], rect[2], rect[1], rect[3]);
            uint8_t anyDisabled = 0;
            EmitClearBlendState(context, list.entries[e].drawBuffer, resolve, &anyDisabled);
            EmitClearFragmentStage(context, kClearKernelFastClear, resolve, samples);
        };
        emitEntry();
        ColorAuxSurface* record = image->auxRecord;
        uint32_t first = 0;
        uint32_t last = 0;
        ClearAttachmentLayers(a, &first, &last);
        for (uint32_t layer = first; layer <= last; ++layer) {
            // A layer that does not fit continues in the next batch with the
            // whole set-up written again.
            if (layer != first && !ClearPassFits(batch, 3 * n + 16, kFastVertexBytes)) {
                HwContext::SubmitBatch(hw, context);
                EmitFastClearPass(context);
                emitEntry();
            }
            uint32_t state[8];
            std::memcpy(state, image->renderTargetStates[2], sizeof(state));
            BindClearRenderTarget(context, storage, record != nullptr ? record->buffer : nullptr,
                                  state, layer);
            std::memcpy(image->renderTargetStates[2], state, sizeof(state));
            EmitClearMultisample(context, samples);
            EmitClearPrimitive(context);
        }
        if (samples <= 1) {
            if (resolve) {
                FramebufferAttachment::UnlinkForRendering(a);
                if (mcsOptOff == 0) SetSurfaceStateAuxFields(nullptr, image->renderTargetStates[0]);
                if (record != nullptr) ColorAuxSurface::ForgetAttachment(record, a);
            } else {
                FramebufferAttachment::LinkForRendering(a);
                // A texture sampled later must be resolved first: its units
                // are validated again at the next draw or dispatch, even when
                // nothing else about them changed.
                context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
            }
        }
    }
    // 4. The end.
    HwContext::FlushRenderTargetCache(hw, context);
    ++batch->commandStamp;
    MarkStateDirtyAfterClear(hw);
    FlushAfterClear(context);
}

void ResolveFastClearedColor(GLContext* context, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image == nullptr || image->auxRecord == nullptr || image->auxRecord->buffer == nullptr) {
        return;
    }
    BatchBuffer* batch = Batch(context);
    const uint32_t statisticsOff = VertexFetchStatisticsCommand(false);
    HwAppend(batch, &statisticsOff, 4);
    ClearColorList list{};
    list.entries[0] = {attachment, 0};
    list.count = 1;
    FastClearOrResolveColor(context, list, true);
    const uint32_t statisticsOn = VertexFetchStatisticsCommand(true);
    HwAppend(batch, &statisticsOn, 4);
}
