#include "gl/meta/internal_kernel_runner.h"

#include <cstring>

#include "compiler/backend/variant_compile.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/kernels/internal_kernel_table.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/batch_buffer.h"
#include "hw/clear_pipeline.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "os/os_buffer.h"

namespace {

constexpr uint32_t kTwoSourceRelocations = 25;

bool IsDepthKernel(int32_t id) {
    return id == 2 || id == 51 || id == 74;
}

// Read or written by a command of the batch that is still open.
bool ReadInBatch(const BatchBuffer* batch, const OsBuffer* buffer) {
    return buffer != nullptr && buffer->firstBatchStamp > batch->submittedStamp;
}
bool WrittenInBatch(const BatchBuffer* batch, const OsBuffer* buffer) {
    return buffer != nullptr && buffer->secondBatchStamp > batch->submittedStamp;
}

// The fixed pipeline of a rectangle draw: vertex elements, the vertex,
// tessellation and geometry stages and stream output off, clip, setup and
// attribute setup, the drawing rectangle, the scissor and the viewports.
void EmitRectanglePipeline(GLContext* context, const InternalKernelRun& run) {
    BatchBuffer* batch = Batch(context);
    // A zero header, (x, y, 0, 1) from offset 0, (s, t, r, q) from offset 8.
    static constexpr uint32_t kElements[7] = {0x78090005, 0x02000000, 0x22220000, 0x02850000,
                                              0x11230000, 0x02000008, 0x11110000};
    HwAppendWords(batch, kElements, 7);
    static constexpr uint32_t kVertexOff[13] = {0x78100004, 0, 0, 0, 0, 0, 0x78150005,
                                                0,          0, 3, 0, 0, 0};
    HwAppendWords(batch, kVertexOff, 13);
    EmitTessellationOffState(context);
    static constexpr uint32_t kGeometryOff[17] = {
        0x78110005, 0,          0, 0, 0x00020000, 0x00000008, 0,  // geometry stage
        0x78160005, 0,          0, 3, 0,          0,          0,  // geometry constants
        0x781E0001, 0x04000000, 0};                               // stream output off
    HwAppendWords(batch, kGeometryOff, 17);
    EmitInternalRasterSetup(context);
    static constexpr uint32_t kDrawingRectangle[4] = {0x79000002, 0, 0x3FFF3FFF, 0};
    HwAppendWords(batch, kDrawingRectangle, 4);
    EmitInternalScissor(context, run.hasScissor != 0 ? run.scissor : nullptr);
    EmitClearViewports(context);
}

uint32_t SamplesOfCode(uint32_t code) {
    return code == 3 ? 8 : code == 2 ? 4 : 1;
}

}  // namespace

int DrawInternalKernelRectangle(GLContext* context, const InternalKernelRun& run, bool twoSources) {
    // 1-2. Depth kernels, and a destination that can be rendered.
    const bool depthKernel = !twoSources && IsDepthKernel(run.kernel);
    uint32_t destination[8];
    std::memcpy(destination, run.destinationState, sizeof(destination));
    const uint32_t code = (destination[0] >> 18) & 0x3FF;
    uint32_t renderAs = HwSurfaceFormatRenderCode(static_cast<int32_t>(code));
    if (renderAs == kHwRenderCodeNotRenderable && run.destinationOwnCode != 0) renderAs = code;
    if (renderAs == kHwRenderCodeNotRenderable || renderAs == kHwRenderCodeNotFormat) return 0;
    // 3. The kernel, held for the draw.
    FragmentKernel* kernel = nullptr;
    FragmentVariantResult* compiled = nullptr;
    FragmentVariantRecord* variant = nullptr;
    if (GetInternalKernel(context, run.kernel, &kernel, &compiled, &variant) == 0 ||
        kernel == nullptr || compiled == nullptr || variant == nullptr ||
        compiled->kernel == nullptr) {
        return 0;
    }
    InternalKernelHolder* use = AcquireInternalKernel(context, run.kernel);
    if (use == nullptr) return 0;
    // 4. The destination is bound in the format it renders as.
    SetSurfaceStateField(destination, 0, 18, 10, renderAs);
    // 5. Room for the whole draw, in a fresh batch when needed; a draw that
    // finds no room even there is dropped.
    BatchBuffer* batch = Batch(context);
    HwContext* hw = &context->device.hw;
    const uint32_t relocations = twoSources ? kTwoSourceRelocations : kInternalDrawRelocations;
    if (!ClearPassFits(batch, relocations, kRectVertexBytes)) {
        HwContext::SubmitBatch(hw, context);
        if (!ClearPassFits(batch, relocations, kRectVertexBytes)) {
            ++hw->droppedDraws;
            ReleaseInternalKernel(use);
            return 0;
        }
    }
    // 6-7. Caches that may hold what this batch did to the surfaces.
    const bool sourcesRead = !twoSources && ReadInBatch(batch, run.source);
    if (sourcesRead || ReadInBatch(batch, run.destination)) {
        HwContext::EmitInvalidateSequence(hw, context);
    }
    if (WrittenInBatch(batch, run.source) || (twoSources && WrittenInBatch(batch, run.second))) {
        HwContext::WriteFenceStamp(hw, context);
    }
    // 8-10. The device's stall, statistics off, the fixed pipeline.
    if (batch->features.stampBeforeStageState != 0) EmitClearDepthStall(context);
    const uint32_t statisticsOff = VertexFetchStatisticsCommand(false);
    HwAppend(batch, &statisticsOff, 4);
    EmitRectanglePipeline(context, run);
    // 11-13. The kernel, its sampler and the depth flushes.
    const uint32_t sampleCode = (destination[4] >> 3) & 7;
    EmitInternalFragmentStage(context, destination, compiled, variant, sampleCode,
                              run.uberConstants);
    EmitInternalSamplerState(context, run.filter);
    EmitDepthFlushSequence(context);
    // 14-15. Depth buffer and clear parameters.
    RenderImageRecord* image = twoSources ? nullptr : run.depthImage;
    EmitInternalDepthTargetState(context, image, run.destination, depthKernel);
    // A colour image keeps no clear-parameters command: the default goes.
    static constexpr uint32_t kDefaultClearParameters[3] = {0x78040001, 0, 0};
    const bool ownClear =
        image != nullptr && image->clearParameters[0] == kDefaultClearParameters[0];
    HwAppendWords(batch, ownClear ? image->clearParameters : kDefaultClearParameters, 3);
    // 16-18. Blend and depth state, entry buffers, the vertices.
    EmitInternalBlendAndDepthState(context, run.options[0] != 0, run.options[1] != 0,
                                   run.options[2] != 0, run.options[3] != 0, depthKernel);
    EmitInternalUrbConfiguration(context);
    EmitRectVertexBuffer(context, run.corners);
    // 19-21. Surface states and the binding table.
    const InternalSurfaceBinding source{run.source, run.sourceAux, run.sourceState};
    const InternalSurfaceBinding target{run.destination, run.destinationAux, destination};
    if (twoSources) {
        const InternalSurfaceBinding second{run.second, run.secondAux, run.secondState};
        EmitInternalBindingTable(context, source, second, target);
    } else {
        EmitInternalSourceBindingTable(context, source, target, !depthKernel);
    }
    // 22-25. Multisampling, the rectangle and its pre-emption cost.
    EmitClearMultisample(context, SamplesOfCode(sampleCode));
    EmitClearPrimitive(context);
    ++batch->commandStamp;
    // 26-29. Statistics on, the fence behind the draw, application state
    // dirty, the debugging flushes.
    const uint32_t statisticsOn = VertexFetchStatisticsCommand(true);
    HwAppend(batch, &statisticsOn, 4);
    HwContext::WriteFenceStamp(hw, context);
    MarkStateDirtyAfterClear(hw);
    FlushAfterClear(context);
    ReleaseInternalKernel(use);
    return 1;
}
