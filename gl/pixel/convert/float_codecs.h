// Half-float and small-float (R11G11B10F field) encoders and decoders.
#pragma once

#include <cstdint>

#include "gl/pixel/convert/conversion_rules.h"

// The single-precision bits narrowed to a half-float by truncation: NaN to
// 0x7C01 with its sign, magnitudes of 65536 and more to infinity, magnitudes
// below 2^-24 to a signed zero.
PIXEL_INLINE uint16_t EncodeFloat16Bits(uint32_t b) {
    uint32_t m = b & 0x7FFFFF;
    uint32_t e = (b >> 23) & 0xFF;
    uint32_t s = (b >> 16) & 0x8000;
    int32_t d = static_cast<int32_t>(e) - 112;
    if (d == 143) return static_cast<uint16_t>(s | 0x7C00 | (m != 0 ? 1 : 0));
    if (d <= 0) {
        if (d < -10) return static_cast<uint16_t>(s);
        return static_cast<uint16_t>(s | (((m | 0x800000) >> (1 - d)) >> 13));
    }
    if (d > 30) return static_cast<uint16_t>(s | 0x7C00);
    return static_cast<uint16_t>(s | (static_cast<uint32_t>(d) << 10) | (m >> 13));
}

// The half-float of a double: narrowed to single precision (to nearest),
// then truncated.
PIXEL_INLINE uint16_t EncodeFloat16(double x) {
    return EncodeFloat16Bits(pixel_convert::FloatBits(static_cast<float>(x)));
}

// The exact single-precision value of a half-float; denormals are kept.
PIXEL_INLINE float DecodeFloat16ToSingle(uint16_t h) {
    uint32_t s = static_cast<uint32_t>(h >> 15) << 31;
    uint32_t e = (h >> 10) & 31;
    uint32_t m = h & 0x3FF;
    uint32_t bits;
    if (e >= 1 && e <= 30) {
        bits = s | ((e + 112) << 23) | (m << 13);
    } else if (e == 31) {
        bits = s | 0x7F800000 | (m << 13);
    } else if (m == 0) {
        bits = s;
    } else {
        uint32_t k = 0;
        while ((m & 0x400) == 0) {
            m <<= 1;
            ++k;
        }
        bits = s | ((113 - k) << 23) | ((m & 0x3FF) << 13);
    }
    return pixel_convert::BitsToFloat(bits);
}

inline double DecodeFloat16(uint16_t h) {
    return DecodeFloat16ToSingle(h);
}

// One unsigned small-float field of width 10 (5 mantissa bits) or 11 (6):
// NaN to the code with mantissa 1, negative values to 0, values of 65536 and
// more to infinity, the mantissa truncated.
template <int kMantissaBits>
PIXEL_INLINE uint32_t EncodeSmallFloat(double x) {
    uint32_t b = pixel_convert::FloatBits(static_cast<float>(x));
    uint32_t S = b >> 31;
    uint32_t E = (b >> 23) & 0xFF;
    uint32_t F = b & 0x7FFFFF;
    int32_t e = static_cast<int32_t>(E) - 112;
    if (E == 255) {
        if (F != 0) return (31u << kMantissaBits) | 1;
        return S ? 0 : 31u << kMantissaBits;
    }
    if (S) return 0;
    if (e >= 31) return 31u << kMantissaBits;
    if (e >= 1) return (static_cast<uint32_t>(e) << kMantissaBits) | (F >> (23 - kMantissaBits));
    if (e < -kMantissaBits) return 0;
    return ((0x800000 + F) >> (1 - e)) >> (23 - kMantissaBits);
}

// A small-float field decoded: exponent 0 reads as 0.0 (denormals too).
template <int kMantissaBits>
PIXEL_INLINE double DecodeSmallFloat(uint32_t v) {
    uint32_t E = (v >> kMantissaBits) & 31;
    uint32_t M = v & ((1u << kMantissaBits) - 1);
    uint32_t bits;
    if (E == 0) {
        bits = 0;
    } else if (E == 31) {
        bits = 0x7F800000 | (M << (23 - kMantissaBits));
    } else {
        bits = ((E + 112) << 23) | (M << (23 - kMantissaBits));
    }
    return pixel_convert::BitsToFloat(bits);
}
