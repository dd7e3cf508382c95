// The argument conversions of the immediate attribute entries.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

namespace attribute_conversion {

inline float FromDouble(double v) {
    return static_cast<float>(v);
}
inline float FromInt(int32_t v) {
    return static_cast<float>(v);
}
inline float FromUint(uint32_t v) {
    return static_cast<float>(v);
}
// Normalised signed values, computed in double and clamped at -1.
inline float NormByte(int8_t c) {
    const double v = c * (1.0 / 127.0);
    return static_cast<float>(v < -1.0 ? -1.0 : v);
}
inline float NormShort(int16_t c) {
    const double v = c * (1.0 / 32767.0);
    return static_cast<float>(v < -1.0 ? -1.0 : v);
}
inline float NormInt(int32_t c) {
    const double v = c * (1.0 / 2147483647.0);
    return static_cast<float>(v < -1.0 ? -1.0 : v);
}
inline float NormUbyte(uint8_t c) {
    return static_cast<float>(c * (1.0 / 255.0));
}
inline float NormUshort(uint16_t c) {
    return static_cast<float>(c * (1.0 / 65535.0));
}
inline float NormUint(uint32_t c) {
    return static_cast<float>(c * (1.0 / 4294967295.0));
}
// 16.16 fixed point.
inline float FromFixed(int32_t v) {
    return static_cast<float>(v) * (1.0f / 65536.0f);
}
// IEEE half precision, widened exactly.
inline float FromHalf(uint16_t h) {
    const uint32_t sign = uint32_t{h & 0x8000u} << 16;
    const uint32_t e = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    uint32_t bits;
    if (e == 31) {
        bits = sign | 0x7F800000u | (m << 13);
    } else if (e != 0) {
        bits = sign | ((e + 112) << 23) | (m << 13);
    } else if (m != 0) {
        uint32_t k = 0;
        while ((m & 0x200) == 0) {
            m <<= 1;
            ++k;
        }
        bits = sign | ((112 - k) << 23) | ((m & 0x1FF) << 14);
    } else {
        bits = sign;
    }
    float out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

inline bool IsPackedType(GLenum type) {
    return type == GL_UNSIGNED_INT_2_10_10_10_REV || type == GL_INT_2_10_10_10_REV;
}
// Field i (x, y, z, w) of a packed word as an integer.
inline int32_t PackedField(GLenum type, uint32_t word, int i) {
    const int width = i == 3 ? 2 : 10;
    const uint32_t raw = (word >> (10 * i)) & ((1u << width) - 1);
    if (type == GL_INT_2_10_10_10_REV && (raw & (1u << (width - 1))) != 0) {
        return static_cast<int32_t>(raw) - (1 << width);
    }
    return static_cast<int32_t>(raw);
}
// Four floats from a packed word, normalised or not; components past n are
// completed as (0, 0, 0, 1).
inline void UnpackWord(GLenum type, uint32_t word, int n, bool normalized, float out[4]) {
    const float missing[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        if (i >= n) {
            out[i] = missing[i];
            continue;
        }
        const float c = static_cast<float>(PackedField(type, word, i));
        if (!normalized) {
            out[i] = c;
        } else {
            const float range = i == 3 ? 3.0f : 1023.0f;
            out[i] = type == GL_INT_2_10_10_10_REV ? (c + c + 1.0f) / range : c / range;
        }
    }
}

}  // namespace attribute_conversion
