// The per-pixel rules every conversion kernel shares: element loads and
// stores, fast rounding, the clamp and the sRGB encoding.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pixel_convert {

// The per-pixel steps are inlined into every kernel's loop.
#define PIXEL_INLINE [[gnu::always_inline]] inline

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

// The row walk: f(source pixel, destination pixel) for the source's height
// rows of its width pixels, each image by its own step and stride.
template <class Image, class F>
inline void ForEachPixel(const Image* s, const Image* d, F f) {
    if (s->height <= 0) return;
    for (int32_t row = 0; row < s->height; ++row) {
        const uint8_t* sp = RowAddress(s->pixels, s->rowStride, row);
        uint8_t* dp = RowAddress(d->pixels, d->rowStride, row);
        for (int32_t x = 0; x < s->width; ++x, sp += s->pixelStep, dp += d->pixelStep) f(sp, dp);
    }
}

// One value per pixel: read as S, converted by f, stored as D.
template <class S, class D, class Image, class F>
inline void ConvertEachPixel(const Image* s, const Image* d, F f) {
    ForEachPixel(s, d, [f](const uint8_t* sp, uint8_t* dp) { Store<D>(dp, f(Load<S>(sp))); });
}

}  // namespace pixel_convert
