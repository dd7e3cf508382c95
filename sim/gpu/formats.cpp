#include "sim/gpu/formats.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace simgpu {

SurfaceFormat SurfaceFormatOf(uint32_t code) {
    switch (code) {
        case 0x0C7:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kRgba, true};
        case 0x0C0:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kBgra, true};
        case 0x0EB:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kRgbx};
        case 0x0E9:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kBgrx};
        case 0x0C8:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kRgba, true, true};
        case 0x0C1:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kBgra, true, true};
        case 0x0EC:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kRgbx, false, true};
        case 0x0EA:
            return {ChannelKind::kUnorm8, 4, ChannelOrder::kBgrx, false, true};
        case 0x14C:
            return {ChannelKind::kUnorm8, 1, ChannelOrder::kLuminance, false, true};
        case 0x118:
            return {ChannelKind::kUnorm8, 2, ChannelOrder::kLumAlpha, false, true};
        case 0x106:
            return {ChannelKind::kUnorm8, 2, ChannelOrder::kRgba, true};
        case 0x140:
            return {ChannelKind::kUnorm8, 1, ChannelOrder::kRgba, true};
        case 0x146:
            return {ChannelKind::kUnorm8, 1, ChannelOrder::kLuminance, true};
        case 0x144:
            return {ChannelKind::kUnorm8, 1, ChannelOrder::kAlpha, true};
        case 0x145:
            return {ChannelKind::kUnorm8, 1, ChannelOrder::kIntensity, true};
        case 0x100:
            return {ChannelKind::kPacked565, 1, ChannelOrder::kRgba, true};
        case 0x114:
            return {ChannelKind::kUnorm8, 2, ChannelOrder::kLumAlpha, true};
        case 0x104:
            return {ChannelKind::kPacked4444, 1, ChannelOrder::kRgba, true};
        case 0x102:
            return {ChannelKind::kPacked5551, 1, ChannelOrder::kRgba, true};
        case 0x0C2:
            return {ChannelKind::kPacked1010102, 1, ChannelOrder::kRgba, true};
        // Blue in the low ten bits, red in bits 29-20.
        case 0x0D1:
            return {ChannelKind::kPacked1010102, 1, ChannelOrder::kBgra, true};
        case 0x080:
            return {ChannelKind::kUnorm16, 4, ChannelOrder::kRgba, true};
        case 0x0CC:
            return {ChannelKind::kUnorm16, 2, ChannelOrder::kRgba, true};
        case 0x10A:
            return {ChannelKind::kUnorm16, 1, ChannelOrder::kRgba, true};
        case 0x111:
            return {ChannelKind::kUnorm16, 1, ChannelOrder::kIntensity, true};
        case 0x112:
            return {ChannelKind::kUnorm16, 1, ChannelOrder::kLuminance, true};
        case 0x0DF:
            return {ChannelKind::kUnorm16, 2, ChannelOrder::kLumAlpha};
        case 0x08E:
            return {ChannelKind::kUnorm16, 4, ChannelOrder::kRgbx};
        case 0x08F:
            return {ChannelKind::kFloat16, 4, ChannelOrder::kRgbx};
        case 0x0D3:
            return {ChannelKind::kFloat11_11_10, 1, ChannelOrder::kRgba, true};
        case 0x0C4:
            return {ChannelKind::kPackedUint1010102, 1, ChannelOrder::kRgba, true};
        case 0x117:
            return {ChannelKind::kFloat16, 1, ChannelOrder::kAlpha};
        case 0x115:
            return {ChannelKind::kFloat16, 1, ChannelOrder::kIntensity};
        case 0x116:
            return {ChannelKind::kFloat16, 1, ChannelOrder::kLuminance};
        case 0x0F0:
            return {ChannelKind::kFloat16, 2, ChannelOrder::kLumAlpha};
        case 0x08A:
            return {ChannelKind::kFloat32, 2, ChannelOrder::kLumAlpha};
        case 0x0ED:
            return {ChannelKind::kShared9995, 1};
        case 0x113:
            return {ChannelKind::kUnorm16, 1, ChannelOrder::kAlpha};
        case 0x0D9:
            return {ChannelKind::kUnorm24, 1};
        case 0x0E0:
            return {ChannelKind::kUnorm24, 1, ChannelOrder::kIntensity};
        case 0x0E1:
            return {ChannelKind::kUnorm24, 1, ChannelOrder::kLuminance};
        case 0x0E2:
            return {ChannelKind::kUnorm24, 1, ChannelOrder::kAlpha};
        case 0x0E3:
            return {ChannelKind::kFloat32, 1, ChannelOrder::kIntensity};
        case 0x0E4:
            return {ChannelKind::kFloat32, 1, ChannelOrder::kLuminance};
        case 0x0E5:
            return {ChannelKind::kFloat32, 1, ChannelOrder::kAlpha};
        case 0x088:
            return {ChannelKind::kFloat32X32, 1};
        case 0x090:
            return {ChannelKind::kFloat32X32, 1, ChannelOrder::kAlpha};
        case 0x091:
            return {ChannelKind::kFloat32X32, 1, ChannelOrder::kLuminance};
        case 0x092:
            return {ChannelKind::kFloat32X32, 1, ChannelOrder::kIntensity};
        case 0x0DA:
            return {ChannelKind::kUint8OfDword, 1, ChannelOrder::kGreen};
        case 0x089:
            return {ChannelKind::kUint8OfSecondDword, 1, ChannelOrder::kGreen};
        case 0x000:
            return {ChannelKind::kFloat32, 4, ChannelOrder::kRgba, true};
        case 0x006:
            return {ChannelKind::kFloat32, 4, ChannelOrder::kRgbx};
        // Three 32-bit floats: alpha reads 1.
        case 0x040:
            return {ChannelKind::kFloat32, 3, ChannelOrder::kRgba, true};
        case 0x085:
            return {ChannelKind::kFloat32, 2, ChannelOrder::kRgba, true};
        case 0x0D8:
            return {ChannelKind::kFloat32, 1, ChannelOrder::kRgba, true};
        case 0x084:
            return {ChannelKind::kFloat16, 4, ChannelOrder::kRgba, true};
        case 0x0D0:
            return {ChannelKind::kFloat16, 2, ChannelOrder::kRgba, true};
        case 0x10E:
            return {ChannelKind::kFloat16, 1, ChannelOrder::kRgba, true};
        case 0x0C9:
            return {ChannelKind::kSnorm8, 4, ChannelOrder::kRgba, true};
        case 0x107:
            return {ChannelKind::kSnorm8, 2, ChannelOrder::kRgba, true};
        case 0x141:
            return {ChannelKind::kSnorm8, 1, ChannelOrder::kRgba, true};
        case 0x081:
            return {ChannelKind::kSnorm16, 4, ChannelOrder::kRgba, true};
        case 0x0CD:
            return {ChannelKind::kSnorm16, 2, ChannelOrder::kRgba, true};
        case 0x10B:
            return {ChannelKind::kSnorm16, 1, ChannelOrder::kRgba, true};
        case 0x0CB:
            return {ChannelKind::kUint8, 4, ChannelOrder::kRgba, true};
        case 0x0CA:
            return {ChannelKind::kSint8, 4, ChannelOrder::kRgba, true};
        case 0x109:
            return {ChannelKind::kUint8, 2, ChannelOrder::kRgba, true};
        case 0x108:
            return {ChannelKind::kSint8, 2, ChannelOrder::kRgba, true};
        case 0x143:
            return {ChannelKind::kUint8, 1, ChannelOrder::kRgba, true};
        case 0x142:
            return {ChannelKind::kSint8, 1, ChannelOrder::kRgba, true};
        case 0x083:
            return {ChannelKind::kUint16, 4, ChannelOrder::kRgba, true};
        case 0x082:
            return {ChannelKind::kSint16, 4, ChannelOrder::kRgba, true};
        case 0x0CF:
            return {ChannelKind::kUint16, 2, ChannelOrder::kRgba, true};
        case 0x0CE:
            return {ChannelKind::kSint16, 2, ChannelOrder::kRgba, true};
        case 0x10D:
            return {ChannelKind::kUint16, 1, ChannelOrder::kRgba, true};
        case 0x10C:
            return {ChannelKind::kSint16, 1, ChannelOrder::kRgba, true};
        case 0x002:
            return {ChannelKind::kUint32, 4, ChannelOrder::kRgba, true};
        case 0x001:
            return {ChannelKind::kSint32, 4, ChannelOrder::kRgba, true};
        case 0x087:
            return {ChannelKind::kUint32, 2, ChannelOrder::kRgba, true};
        case 0x086:
            return {ChannelKind::kSint32, 2, ChannelOrder::kRgba, true};
        case 0x0D7:
            return {ChannelKind::kUint32, 1, ChannelOrder::kRgba, true};
        case 0x0D6:
            return {ChannelKind::kSint32, 1, ChannelOrder::kRgba, true};
        // Three-channel integer texels (families 11 and 12 sample and
        // draw them): alpha reads the integer 1.
        case 0x042:
            return {ChannelKind::kUint32, 3, ChannelOrder::kRgba, true};
        case 0x041:
            return {ChannelKind::kSint32, 3, ChannelOrder::kRgba, true};
        case 0x1B0:
            return {ChannelKind::kUint16, 3, ChannelOrder::kRgba, true};
        case 0x1B1:
            return {ChannelKind::kSint16, 3, ChannelOrder::kRgba, true};
        case 0x1C8:
            return {ChannelKind::kUint8, 3, ChannelOrder::kRgba, true};
        case 0x1C9:
            return {ChannelKind::kSint8, 3, ChannelOrder::kRgba, true};
        default:
            return {};
    }
}

uint32_t ChannelBytes(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::kUnorm8:
        case ChannelKind::kSnorm8:
        case ChannelKind::kUint8:
        case ChannelKind::kSint8:
            return 1;
        case ChannelKind::kPacked565:
        case ChannelKind::kPacked4444:
        case ChannelKind::kPacked5551:
        case ChannelKind::kUnorm16:
        case ChannelKind::kSnorm16:
        case ChannelKind::kFloat16:
        case ChannelKind::kUint16:
        case ChannelKind::kSint16:
            return 2;
        case ChannelKind::kUnorm24:
        case ChannelKind::kPacked1010102:
        case ChannelKind::kPackedUint1010102:
        case ChannelKind::kFloat11_11_10:
        case ChannelKind::kShared9995:
        case ChannelKind::kFloat32:
        case ChannelKind::kUint32:
        case ChannelKind::kSint32:
        case ChannelKind::kUint8OfDword:
            return 4;
        case ChannelKind::kFloat32X32:
        case ChannelKind::kUint8OfSecondDword:
            return 8;
        default:
            return 0;
    }
}

bool PackedFieldsOf(ChannelKind kind, PackedField fields[4]) {
    const auto set = [&](PackedField r, PackedField g, PackedField b, PackedField a) {
        fields[0] = r;
        fields[1] = g;
        fields[2] = b;
        fields[3] = a;
        return true;
    };
    switch (kind) {
        case ChannelKind::kPacked565:
            return set({11, 5}, {5, 6}, {0, 5}, {0, 0});
        case ChannelKind::kPacked4444:
            return set({8, 4}, {4, 4}, {0, 4}, {12, 4});
        case ChannelKind::kPacked5551:
            return set({10, 5}, {5, 5}, {0, 5}, {15, 1});
        case ChannelKind::kPacked1010102:
        case ChannelKind::kPackedUint1010102:
            return set({0, 10}, {10, 10}, {20, 10}, {30, 2});
        default:
            return false;
    }
}

bool IsIntegerKind(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::kUint8:
        case ChannelKind::kSint8:
        case ChannelKind::kUint16:
        case ChannelKind::kSint16:
        case ChannelKind::kUint32:
        case ChannelKind::kSint32:
        case ChannelKind::kUint8OfDword:
        case ChannelKind::kUint8OfSecondDword:
        case ChannelKind::kPackedUint1010102:
            return true;
        default:
            return false;
    }
}

uint32_t FloatToSmallFloat(float value, uint32_t mantissaBits) {
    uint32_t f;
    std::memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 31) << (5 + mantissaBits);
    const uint32_t infinity = 0x1Fu << mantissaBits, drop = 23 - mantissaBits;
    const int32_t exponent = static_cast<int32_t>((f >> 23) & 0xFF);
    uint32_t mantissa = f & 0x7FFFFF;
    if (exponent == 0xFF) return sign | infinity | (mantissa ? 1u << (mantissaBits - 1) : 0);
    const int32_t e = exponent - 127 + 15;
    if (e >= 31) return sign | infinity;
    // Rounds `m`, a mantissa of `shift` bits too many, to nearest even.
    const auto round = [](uint32_t m, uint32_t shift) {
        uint32_t out = m >> shift;
        const uint32_t rest = m & ((1u << shift) - 1), middle = 1u << (shift - 1);
        if (rest > middle || (rest == middle && (out & 1))) ++out;
        return out;
    };
    if (e <= 0) {
        const uint32_t shift = drop + 1 + static_cast<uint32_t>(-e);
        if (shift > 24) return sign;
        return sign | round(mantissa | 0x800000, shift);
    }
    // A carry out of the mantissa steps the exponent, up to infinity.
    return sign | (static_cast<uint32_t>(e) << mantissaBits | mantissa >> drop) +
                      (round(mantissa, drop) - (mantissa >> drop));
}

double UnsignedSmallFloatValue(uint32_t field, uint32_t mantissaBits) {
    const uint32_t m = field & ((1u << mantissaBits) - 1);
    const uint32_t e = (field >> mantissaBits) & 31;
    const double fraction = std::ldexp(double(m), -int(mantissaBits));
    if (e == 31) return m != 0 ? std::nan("") : HUGE_VAL;
    return e == 0 ? std::ldexp(fraction, -14) : std::ldexp(1.0 + fraction, int(e) - 15);
}

uint32_t FloatToUnsignedSmallFloat(float value, uint32_t mantissaBits) {
    if (std::isnan(value)) return 0x1Fu << mantissaBits | 1u << (mantissaBits - 1);
    if (!(value > 0)) return 0;
    return FloatToSmallFloat(value, mantissaBits);
}

uint16_t FloatToHalf(float value) {
    return static_cast<uint16_t>(FloatToSmallFloat(value, 10));
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float magnitude;
    uint32_t bits;
    if (exponent == 0x1F) {
        magnitude = mantissa != 0 ? std::numeric_limits<float>::quiet_NaN()
                                  : std::numeric_limits<float>::infinity();
        std::memcpy(&bits, &magnitude, 4);
    } else if (exponent == 0) {
        // mantissa x 2^-24: exact, as every such value is a normal float.
        magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        std::memcpy(&bits, &magnitude, 4);
    } else {
        // The same value as a float's fields: the exponent rebiased from 15
        // to 127 and the ten mantissa bits at the top of its 23.
        bits = ((exponent + 112) << 23) | (mantissa << 13);
    }
    bits |= sign;
    std::memcpy(&magnitude, &bits, 4);
    return magnitude;
}

double SrgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

}  // namespace simgpu
