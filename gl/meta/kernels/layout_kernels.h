// Internal kernels that copy between surfaces whose texels lie in another
// arrangement than the view that reads them: for the destination pixel they
// compute, by integer arithmetic on its position and the per-operation
// values (z, w) of the texture coordinate, the source texel (and sample)
// that holds its value. Each returns the kernel's container handle, or null
// when it cannot be built.
#pragma once

#include <cstdint>

struct ShaderContainerHandle;

ShaderContainerHandle* BuildSampleInterleaveKernelA(uint32_t samples);
ShaderContainerHandle* BuildSampleInterleaveKernelB(uint32_t samples);
ShaderContainerHandle* BuildTileRetileKernel(bool red);
ShaderContainerHandle* BuildRowInterleaveKernel(bool toRed, uint32_t samples);
// The multisample forms read the number of the sample being written from
// the sample-number input.
ShaderContainerHandle* BuildTileTranslateKernel(uint32_t samples, bool toRed);
ShaderContainerHandle* BuildTileTranslateBroadcastKernel();
