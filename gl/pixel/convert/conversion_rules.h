// The per-pixel rules every conversion kernel shares: element loads and
// stores, fast rounding, the clamp and the sRGB encoding.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pixel_convert {

template <class T>
inline T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

inline uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float BitsToFloat(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// x rounded to the nearest integer, ties to even, as the low 32 bits of
// x + 1.5 x 2^52 (|x| < 2^51).
inline uint32_t FastRoundDouble(double x) {
    double s = x + 6755399441055744.0;
    uint64_t b;
    std::memcpy(&b, &s, sizeof b);
    return static_cast<uint32_t>(b);
}

// The single-precision form: the low bits of x + 1.5 x 2^23 (|x| < 2^22).
inline uint32_t FastRoundSingle(float x) {
    return FloatBits(x + 12582912.0f);
}

// 0 below 0, 1 at or above 1 and for NaN, else the value itself.
inline double Clamp01(double x) {
    return 0.0 > x ? 0.0 : (x < 1.0 ? x : 1.0);
}

// Linear segment below 0.0031308 (negative values included), else the
// power curve with the exponent 0.41666; NaN takes the power branch.
inline double EncodeSrgb(double v) {
    return v < 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 0.41666) - 0.055;
}

// Address of row r's first byte of an image with a signed stride.
inline uint8_t* RowAddress(void* base, int32_t stride, int32_t row) {
    return static_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(stride) * row;
}

}  // namespace pixel_convert
