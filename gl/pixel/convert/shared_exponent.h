// The shared-exponent layout RGB9E5: three 9-bit mantissas (c2 in bits 0-8,
// c1 in 9-17, c0 in 18-26) and a 5-bit exponent of bias 15 in bits 27-31.
#pragma once

#include <cstdint>

// One RGB9E5 word of three values: negative values give 0, values of 65408
// and more, infinity and NaN give 65408; each value is rounded to the
// nearest step of the exponent that the largest one needs, halves up.
uint32_t EncodeRGB9E5(float c0, float c1, float c2);

// 2^(e - 24) for the exponent field e (0 to 31), exact in single precision.
inline float SharedExponentScale(uint32_t e) {
    // The powers of two are built from their bit patterns: 2^-24 .. 2^7.
    uint32_t bits = (e + 103) << 23;
    float f;
    __builtin_memcpy(&f, &bits, sizeof f);
    return f;
}
