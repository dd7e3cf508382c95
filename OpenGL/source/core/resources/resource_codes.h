// The IL codes the program resources give a stage's inputs and outputs: the
// usage code of a register-manager usage kind and the interpolation mode of
// a varying.
#pragma once

#include <cstdint>

// The IL usage code of a register-manager usage kind; 0 outside 0-30.
int32_t UsageCodeForKind(int32_t usageKind);

// The interpolation mode (0-8) of a varying with interpolation qualifier
// `index` (0 default, 1 smooth, 2 flat, 3 noperspective, 4 other), IL usage
// code `usage` and sampling kind `kind` (0 centre, 1 centroid, 2 sample).
int32_t ComputeInterpolationMode(int32_t index, int32_t usage, int32_t kind);
