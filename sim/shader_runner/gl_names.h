// GL enum names the [test] and [require] sections use, and their values.
#pragma once

#include <cstdint>
#include <string>

namespace shader_runner {

// The value of a GL_* name, or of a number written in its place; false when
// the name is not known.
bool GlEnumOf(const std::string& name, uint32_t* value);

}  // namespace shader_runner
