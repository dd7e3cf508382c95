// Internal kernels that copy, convert and reorder the texels of a
// single-sampled source: sampling through sampler 0, integer fetches, the
// three-texel gather, the channel broadcast, the depth-writing sample and
// the context's default fragment program. Each returns the kernel's
// container handle, or null when it cannot be built.
#pragma once

#include <cstdint>

struct ShaderContainerHandle;

ShaderContainerHandle* BuildSampleKernel(uint32_t kind, bool depthOutput, bool clamp);
ShaderContainerHandle* BuildTexelTripleKernel(uint32_t kind, bool reversed);
ShaderContainerHandle* BuildTexelFetchKernel(uint32_t kind, bool clampNegatives);
ShaderContainerHandle* BuildChannelBroadcastKernel(uint32_t kind, bool green);
ShaderContainerHandle* BuildDepthSampleKernel();
ShaderContainerHandle* BuildDefaultFragmentKernel();
