// Formats by hardware surface-format number: 0x0C7 four 8-bit normalised
// channels (R in the first byte), 0x0C0 four with B, G, R, A in memory
// order, 0x106 two, 0x140 one; 0x100 R5 G6 B5 in a 16-bit word (R in bits
// 15-11, B in 4-0); 0x080, 0x0CC and 0x10A four, two and one 16-bit
// normalised; 0x000, 0x085 and 0x0D8 four, two and one 32-bit float;
// 0x084, 0x0D0 and 0x10E four, two and one 16-bit float; 0x002 and 0x083
// four 32-bit and four 16-bit unsigned integers (the wide views the slow
// colour clear writes its packed colour through). Channels lie in R, G, B,
// A order from the lowest address unless stated.
#include "sim/gpu/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

// Integer channels take the 32 bits of the kernel's word as an unsigned
// value, clamped to the channel's largest.
enum class Kind { kNone, kUnorm, kFloat32, kFloat16, kUint };

// The channels of a format as bit fields of the pixel, bits counted from
// bit 0 of the lowest byte.
struct Format {
    Kind kind = Kind::kNone;
    uint32_t bytes = 0;
    ChannelLayout::Field field[4];  // R, G, B, A
};

// A format of `count` channels of `bits` each in R, G, B, A order.
Format Plain(Kind kind, uint32_t count, uint32_t bits) {
    Format f;
    f.kind = kind;
    f.bytes = count * bits / 8;
    for (uint32_t c = 0; c < count; ++c) f.field[c] = {c * bits, bits};
    return f;
}

Format FormatOf(uint32_t code) {
    switch (code) {
        case 0x0C7:
            return Plain(Kind::kUnorm, 4, 8);
        case 0x0C0: {
            Format f = Plain(Kind::kUnorm, 4, 8);
            std::swap(f.field[0], f.field[2]);
            return f;
        }
        case 0x106:
            return Plain(Kind::kUnorm, 2, 8);
        case 0x140:
            return Plain(Kind::kUnorm, 1, 8);
        case 0x100: {
            Format f;
            f.kind = Kind::kUnorm;
            f.bytes = 2;
            f.field[0] = {11, 5};
            f.field[1] = {5, 6};
            f.field[2] = {0, 5};
            return f;
        }
        case 0x080:
            return Plain(Kind::kUnorm, 4, 16);
        case 0x0CC:
            return Plain(Kind::kUnorm, 2, 16);
        case 0x10A:
            return Plain(Kind::kUnorm, 1, 16);
        case 0x000:
            return Plain(Kind::kFloat32, 4, 32);
        case 0x085:
            return Plain(Kind::kFloat32, 2, 32);
        case 0x0D8:
            return Plain(Kind::kFloat32, 1, 32);
        case 0x084:
            return Plain(Kind::kFloat16, 4, 16);
        case 0x0D0:
            return Plain(Kind::kFloat16, 2, 16);
        case 0x10E:
            return Plain(Kind::kFloat16, 1, 16);
        case 0x002:
            return Plain(Kind::kUint, 4, 32);
        case 0x083:
            return Plain(Kind::kUint, 4, 16);
        default:
            return {};
    }
}

// The field's value in the pixel's bytes, and its store.
uint32_t GetField(const uint8_t* pixel, const ChannelLayout::Field& f) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < f.bits; ++b) {
        const uint32_t at = f.low + b;
        v |= uint32_t{(pixel[at / 8] >> (at % 8)) & 1u} << b;
    }
    return v;
}
void SetField(uint8_t* pixel, const ChannelLayout::Field& f, uint32_t v) {
    for (uint32_t b = 0; b < f.bits; ++b) {
        const uint32_t at = f.low + b;
        const auto bit = static_cast<uint8_t>(1u << (at % 8));
        pixel[at / 8] =
            static_cast<uint8_t>(((v >> b) & 1) ? pixel[at / 8] | bit : pixel[at / 8] & ~bit);
    }
}

uint32_t Normalised(float value, uint32_t largest) {
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    return static_cast<uint32_t>(std::lround(double{clamped} * largest));
}

// IEEE binary16 of a float, rounded to nearest even.
uint16_t Half(float value) {
    uint32_t f;
    std::memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 16) & 0x8000;
    const int32_t exponent = static_cast<int32_t>((f >> 23) & 0xFF);
    uint32_t mantissa = f & 0x7FFFFF;
    if (exponent == 0xFF) return static_cast<uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    const int32_t e = exponent - 127 + 15;
    if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    if (e <= 0) {
        if (e < -10) return static_cast<uint16_t>(sign);
        mantissa |= 0x800000;
        const uint32_t shift = static_cast<uint32_t>(14 - e);
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1), middle = 1u << (shift - 1);
        if (rest > middle || (rest == middle && (half & 1))) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = static_cast<uint32_t>(e) << 10 | mantissa >> 13;
    const uint32_t rest = mantissa & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // may carry into inf
    return static_cast<uint16_t>(sign | half);
}

// The float of an IEEE binary16.
float FromHalf(uint16_t h) {
    const uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float magnitude;
    if (exponent == 0x1F) {
        magnitude = mantissa != 0 ? std::numeric_limits<float>::quiet_NaN()
                                  : std::numeric_limits<float>::infinity();
    } else if (exponent == 0) {
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    } else {
        magnitude =
            std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    }
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    bits |= sign;
    std::memcpy(&magnitude, &bits, 4);
    return magnitude;
}

}  // namespace

RenderTarget DecodeRenderTarget(const uint32_t dw[8]) {
    RenderTarget t;
    t.type = dw[0] >> 29;
    t.format = (dw[0] >> 18) & 0x3FF;
    t.tiled = (dw[0] & (1u << 14)) != 0;
    t.yMajor = (dw[0] & (1u << 13)) != 0;
    t.base = dw[1];
    t.height = ((dw[2] >> 16) & 0x3FFF) + 1;
    t.width = (dw[2] & 0x3FFF) + 1;
    t.pitch = (dw[3] & 0x3FFFF) + 1;
    t.multisampled = (dw[4] & 7) != 0;
    t.aux = (dw[6] & 1) != 0;
    t.auxAddress = dw[6] & ~0xFFFu;
    t.clearColour = dw[7] >> 28;
    return t;
}

ChannelLayout ChannelsOf(uint32_t format) {
    const Format f = FormatOf(format);
    ChannelLayout layout;
    layout.bytes = f.bytes;
    layout.normalised = f.kind == Kind::kUnorm;
    std::copy(std::begin(f.field), std::end(f.field), layout.field);
    return layout;
}

bool DecodeColour(uint32_t format, const uint8_t* in, float rgba[4]) {
    const Format f = FormatOf(format);
    if (f.kind == Kind::kNone) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        rgba[c] = c == 3 ? 1.0f : 0.0f;
        if (f.field[c].bits == 0) continue;
        const uint32_t v = GetField(in, f.field[c]);
        switch (f.kind) {
            case Kind::kUnorm:
                rgba[c] = static_cast<float>(v / double((uint64_t{1} << f.field[c].bits) - 1));
                break;
            case Kind::kFloat32:
            case Kind::kUint:
                std::memcpy(&rgba[c], &v, 4);
                break;
            case Kind::kFloat16:
                rgba[c] = FromHalf(static_cast<uint16_t>(v));
                break;
            case Kind::kNone:
                break;
        }
    }
    return true;
}

uint64_t PixelAddress(const RenderTarget& target, int32_t x, int32_t y) {
    return target.base + uint64_t(y) * target.pitch + uint64_t(x) * PixelBytes(target.format);
}

uint32_t PixelBytes(uint32_t format) {
    return FormatOf(format).bytes;
}

bool EncodeColour(uint32_t format, const float rgba[4], uint8_t* out) {
    const Format f = FormatOf(format);
    if (f.kind == Kind::kNone) return false;
    std::memset(out, 0, f.bytes);
    for (uint32_t c = 0; c < 4; ++c) {
        if (f.field[c].bits == 0) continue;
        uint32_t v = 0;
        switch (f.kind) {
            case Kind::kUnorm:
                v = Normalised(rgba[c], (1u << f.field[c].bits) - 1);
                break;
            case Kind::kFloat32:
                std::memcpy(&v, &rgba[c], 4);
                break;
            case Kind::kFloat16:
                v = Half(rgba[c]);
                break;
            case Kind::kUint:
                std::memcpy(&v, &rgba[c], 4);
                if (f.field[c].bits < 32) v = std::min(v, (1u << f.field[c].bits) - 1);
                break;
            case Kind::kNone:
                break;
        }
        SetField(out, f.field[c], v);
    }
    return true;
}

std::string WritePixel(const AddressSpace& memory, const RenderTarget& target, int32_t x, int32_t y,
                       const float rgba[4]) {
    const uint32_t bytes = PixelBytes(target.format);
    if (bytes == 0) return "render-target format " + Hex(target.format) + " not modelled";
    if (x < 0 || y < 0 || uint32_t(x) >= target.width || uint32_t(y) >= target.height) return "";
    const uint64_t address = PixelAddress(target, x, y);
    uint8_t encoded[16];
    EncodeColour(target.format, rgba, encoded);
    if (!memory.Write(address, encoded, bytes)) {
        return "render-target write to " + Hex(address) + ", outside the batch's objects";
    }
    return "";
}

}  // namespace simgpu
