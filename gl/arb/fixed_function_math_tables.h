// Lookup tables used by the generated fixed-function programs.
#pragma once

inline constexpr int kLog2TableSize = 128;
// 48 segments of (intercept, slope), then one closing pair of zeros.
inline constexpr int kExpSegmentCount = 48;
inline constexpr int kExpTableSize = 2 * kExpSegmentCount + 2;

// log2(1 + i/128) for i = 0..127.
void InitLog2Table();
const float* GetLog2Table();

// Piecewise-linear exp(-x): entry 2k is the intercept and 2k+1 the slope of
// segment k, whose end points are breakpoints k and k+1.
void InitExpApproximationTable();
const float* GetExpApproximationTable();
