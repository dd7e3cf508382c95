// The accumulation buffer operations of glAccum: signed 16-bit channels
// updated from the read buffer, scaled, offset, and returned into the draw
// buffers, one set of five per colour layout.
#pragma once

#include <cstdint>

#include "gl/pixel/fragment/fragment_batch.h"

// Accumulation channel codes: D(n) = max(n / 32767, -1); E(v) = (v x 65535
// - 1) / 2 rounded to even, kept as the low 16 bits (values wrap).
float AccumulationDecode(int16_t n);
int16_t AccumulationEncode(float v);

// The dither offsets of the 5-6-5 return, by (row mod 4) x 4 + column mod 4.
extern const float kAccumulationDither[16];

// Operation order: accumulate, load, multiply, add, return.
enum AccumulationOperationIndex : int {
    kAccumAccumulate = 0,
    kAccumLoad = 1,
    kAccumMultiply = 2,
    kAccumAdd = 3,
    kAccumReturn = 4,
};
// The five operations of a layout (5-6-5, RGBA8, BGRA8; none for RGBA32F).
extern const AccumulationOperation AccumulationOperations[3][5];
