// Lookup tables used by the generated fixed-function programs.
#pragma once

inline constexpr int kLog2TableSize = 128;
// 48 segments of exp(-x), then one closing entry of zeros.
inline constexpr int kFogExpSegmentCount = 48;

struct FogExpEntry {
    float intercept;
    float slope;
};

// log2(1 + i/128) for i = 0..127.
void InitLog2Table();
const float* GetLog2Table();

// Piecewise-linear exp(-x), built once at library load: segment i runs from
// boundary b(i - 1) to b(i), b(i) being the float of bit pattern 0x3F880000
// + i x 0x80000 minus 1 (b(-1) = 0); entry 48 is {0, 0}.
void BuildFogExpTable();
const FogExpEntry* FogExpTable();
// exp(-f) from the table: 1 for f <= 0, 0 for f >= 7 (and NaN gives 1).
float FogExpFactor(float f);
