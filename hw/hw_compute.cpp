#include "hw/hw_compute.h"

#include "gl/core/compute_dispatch.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/hw_commands.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"

namespace {

// The group counts of an indirect dispatch: the emitter writes the byte
// offset within the indirect buffer; relocation supplies its address.
void LoadIndirectGroupCounts(GLContext* context, uint64_t offset) {
    const uint32_t registers[3] = {kRegDispatchX, kRegDispatchY, kRegDispatchZ};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint64_t address = offset + 4 * i;
        const uint32_t words[kCmdLoadRegisterMemWords] = {kCmdLoadRegisterMem, registers[i],
                                                          static_cast<uint32_t>(address),
                                                          static_cast<uint32_t>(address >> 32)};
        HwEmitOrSubmit(context, words, kCmdLoadRegisterMemWords);
    }
}

}  // namespace

void EmitComputeState(HwContext* /*hw*/, GLContext* context) {
    const DispatchParameters* parameters = ContextDispatchParameters(context);
    const uint32_t flag = parameters != nullptr ? parameters->programFlag : 0u;
    const uint32_t words[kCmdComputeStateWords] = {kCmdComputeState, 0, 0, 0, flag, 0};
    HwEmitOrSubmit(context, words, kCmdComputeStateWords);
}

void EmitComputeWalker(HwContext* /*hw*/, GLContext* context) {
    const DispatchParameters* parameters = ContextDispatchParameters(context);
    if (parameters == nullptr) return;
    const bool indirect = parameters->indirect != 0;
    if (indirect)
        LoadIndirectGroupCounts(context, static_cast<uint64_t>(parameters->indirectOffset));
    const uint32_t words[kCmdComputeWalkerWords] = {kCmdComputeWalker,
                                                    indirect ? 1u : 0u,
                                                    indirect ? 0u : parameters->groupsX,
                                                    indirect ? 0u : parameters->groupsY,
                                                    indirect ? 0u : parameters->groupsZ,
                                                    parameters->programFlag,
                                                    0};
    HwEmitOrSubmit(context, words, kCmdComputeWalkerWords);
}

void ResetCachedDrawState(HwContext* hw) {
    HwPipelineState& state = hw->pipeline;
    state.cachedDrawWords[0] = 0;
    state.cachedDrawWords[1] = 0;
    for (int32_t& word : state.cachedStateWords) word = -1;
    state.cachedStateStale = 1;
}
