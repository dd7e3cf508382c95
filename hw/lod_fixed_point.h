// Level-of-detail values in the hardware's signed 8.8 fixed point.
#pragma once

#include <cstdint>

// The value clamped to [-16, 15] (NaN gives 15), times 256, truncated toward
// zero.
inline int32_t ConvertLodToFixed(float value) {
    float clamped = value < -16.0f ? -16.0f : value;
    if (!(clamped <= 15.0f)) clamped = 15.0f;
    return static_cast<int32_t>(clamped * 256.0f);
}
