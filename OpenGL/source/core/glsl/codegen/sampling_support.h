// Sampler-type tests, value views and parameter-register lookups shared by
// the sampling lowering and the integer sampler emulation.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

class RegisterRecord;

namespace sampling_support {

inline constexpr int32_t kRed = 6403, kGreen = 6404, kBlue = 6405, kAlpha = 6406;

bool IsArraySampler(int32_t samplerType);
bool IsOneDimensionalSampler(int32_t samplerType);
// Integer samplers that the integer emulation takes, cubes excepted.
bool IsEmulatedIntegerSampler(int32_t samplerType);
// Components of a sampler type's coordinate, the array layer included.
int32_t CoordinateDimension(int32_t samplerType);
// A copy of `v` reading one component everywhere.
CodegenValue Replicated(const CodegenValue& v, int32_t selector);
// A full view of a temporary: all components written, identity selectors.
CodegenValue FullView(uint32_t id, int32_t type);
// `v` writing only the listed components.
CodegenValue Writing(CodegenValue v, std::initializer_list<int32_t> components);
// The register id of an element's first parameter register in `block`
// (flat numbers 300 + 96 x block onwards); false when it has none.
bool ParameterRegister(const RegisterRecord* record, uint32_t element, uint32_t block,
                       uint32_t* id);

}  // namespace sampling_support
