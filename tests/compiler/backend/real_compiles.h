// Small programs compiled through the real vertex and compute drivers of a
// test device.
#pragma once

#include <cstdint>

#include "tests/compiler/backend/driver_device.h"

class CompileDriver;

namespace driver_test {

// A vertex program of the given steps over declared inputs and outputs
// 0..n-1 (all four components) through the vertex driver; the driver (null
// on failure) and the driver's status.
CompileDriver* CompileVertexSteps(TestDevice& device, uint32_t inputs, uint32_t outputs,
                                  const std::vector<ILStep>& steps, uint32_t* status);
// "output 0 = input 0" through the vertex driver.
CompileDriver* CompileVertexMove(TestDevice& device, uint32_t* status);
// A compute program of 64 x 1 x 1 invocations of the given steps through
// the compute driver.
CompileDriver* CompileComputeSteps(TestDevice& device, const std::vector<ILStep>& steps,
                                   uint32_t* status);
// An empty compute program of 64 x 1 x 1 invocations through the compute
// driver.
CompileDriver* CompileEmptyCompute(TestDevice& device, uint32_t* status);

}  // namespace driver_test
