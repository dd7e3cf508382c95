// GPU timestamp ticks in nanoseconds: the counter advances every 80 ns.
#pragma once

#include <cstdint>

struct GLContext;

inline constexpr uint64_t kGpuTickNanoseconds = 80;

constexpr uint64_t GpuTicksToNanoseconds(const GLContext* /*context*/, uint64_t ticks) {
    return ticks * kGpuTickNanoseconds;
}
