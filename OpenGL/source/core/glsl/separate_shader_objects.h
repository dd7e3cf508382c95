#pragma once

#include <cstdint>

// Indices of the two separate-shader-objects extensions in the context's
// extension enables: either one makes the pipeline entry points and queries
// available.
inline constexpr uint32_t kArbSeparateShaderObjects = 148;
inline constexpr uint32_t kExtSeparateShaderObjects = 223;
