// The process-wide capability word of every hardware surface format code.
#pragma once

#include <cstdint>

inline constexpr int kSurfaceFormatCodeCount = 512;
inline constexpr uint32_t kSurfaceFormatUnsupported = 0x7F800000;

// The table, indexed by surface format code.
uint32_t* SurfaceFormatCapabilityTable();
