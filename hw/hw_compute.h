// Compute work of the hardware layer: switching the GPU between its 3D and
// compute pipelines, the compute state and the dispatch command.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;

// Pipeline selection (HwContext::EnterComputePipeline and
// HwContext::EnterRenderPipeline): the pipeline number in the low bits.
inline constexpr uint32_t kCmdPipelineSelect = 0x69040000;
inline constexpr uint32_t kPipeline3D = 0;
inline constexpr uint32_t kPipelineCompute = 2;
// Compute state: header, kernel, constant offset, surface-state offset,
// program flag, reserved.
inline constexpr uint32_t kCmdComputeState = 0x70000004;
inline constexpr uint32_t kCmdComputeStateWords = 6;
// Dispatch: header, indirect flag, group counts x, y, z (0 when indirect),
// program flag, reserved.
inline constexpr uint32_t kCmdComputeWalker = 0x71050005;
inline constexpr uint32_t kCmdComputeWalkerWords = 7;
// Group-count registers an indirect dispatch loads.
inline constexpr uint32_t kRegDispatchX = 0x2500;
inline constexpr uint32_t kRegDispatchY = 0x2504;
inline constexpr uint32_t kRegDispatchZ = 0x2508;
// The draw state a pipeline switch invalidates.
struct HwPipelineState {
    uint32_t cachedDrawWords[2];  // start values 0
    int32_t cachedStateWords[3];  // -1: emit again at the next draw
    uint8_t cachedStateStale;     // 1: the words above must be emitted again
};

void EmitComputeState(HwContext* hw, GLContext* context);
// The dispatch command from the context's DispatchParameters; an indirect
// dispatch first loads the group counts from the indirect buffer.
void EmitComputeWalker(HwContext* hw, GLContext* context);
// The draw state the pipeline switch invalidated is emitted again.
void ResetCachedDrawState(HwContext* hw);
