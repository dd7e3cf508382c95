// Formats by hardware surface-format number: 0x0C7 four 8-bit normalised
// channels (R in the first byte), 0x106 two, 0x140 one; 0x080, 0x0CC and
// 0x10A four, two and one 16-bit normalised; 0x000, 0x085 and 0x0D8 four,
// two and one 32-bit float; 0x084, 0x0D0 and 0x10E four, two and one
// 16-bit float. Channels are in R, G, B, A order from the lowest address.
#include "sim/gpu/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

enum class Kind { kNone, kUnorm8, kUnorm16, kFloat32, kFloat16 };

struct Format {
    Kind kind = Kind::kNone;
    uint32_t channels = 0;
};

Format FormatOf(uint32_t code) {
    switch (code) {
        case 0x0C7:
            return {Kind::kUnorm8, 4};
        case 0x106:
            return {Kind::kUnorm8, 2};
        case 0x140:
            return {Kind::kUnorm8, 1};
        case 0x080:
            return {Kind::kUnorm16, 4};
        case 0x0CC:
            return {Kind::kUnorm16, 2};
        case 0x10A:
            return {Kind::kUnorm16, 1};
        case 0x000:
            return {Kind::kFloat32, 4};
        case 0x085:
            return {Kind::kFloat32, 2};
        case 0x0D8:
            return {Kind::kFloat32, 1};
        case 0x084:
            return {Kind::kFloat16, 4};
        case 0x0D0:
            return {Kind::kFloat16, 2};
        case 0x10E:
            return {Kind::kFloat16, 1};
        default:
            return {};
    }
}

uint32_t ChannelBytes(Kind kind) {
    switch (kind) {
        case Kind::kUnorm8:
            return 1;
        case Kind::kUnorm16:
        case Kind::kFloat16:
            return 2;
        case Kind::kFloat32:
            return 4;
        default:
            return 0;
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
    return {f.channels, ChannelBytes(f.kind), f.kind == Kind::kUnorm8 || f.kind == Kind::kUnorm16};
}

bool DecodeColour(uint32_t format, const uint8_t* in, float rgba[4]) {
    const Format f = FormatOf(format);
    if (f.kind == Kind::kNone) return false;
    for (uint32_t c = 0; c < 4; ++c) rgba[c] = c == 3 ? 1.0f : 0.0f;
    for (uint32_t c = 0; c < f.channels; ++c) {
        switch (f.kind) {
            case Kind::kUnorm8:
                rgba[c] = static_cast<float>(in[c] / 255.0);
                break;
            case Kind::kUnorm16: {
                uint16_t v;
                std::memcpy(&v, in + 2 * c, 2);
                rgba[c] = static_cast<float>(v / 65535.0);
                break;
            }
            case Kind::kFloat32:
                std::memcpy(&rgba[c], in + 4 * c, 4);
                break;
            case Kind::kFloat16: {
                uint16_t v;
                std::memcpy(&v, in + 2 * c, 2);
                rgba[c] = FromHalf(v);
                break;
            }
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
    const Format f = FormatOf(format);
    return f.channels * ChannelBytes(f.kind);
}

bool EncodeColour(uint32_t format, const float rgba[4], uint8_t* out) {
    const Format f = FormatOf(format);
    if (f.kind == Kind::kNone) return false;
    for (uint32_t c = 0; c < f.channels; ++c) {
        switch (f.kind) {
            case Kind::kUnorm8:
                out[c] = static_cast<uint8_t>(Normalised(rgba[c], 255));
                break;
            case Kind::kUnorm16: {
                const auto v = static_cast<uint16_t>(Normalised(rgba[c], 65535));
                std::memcpy(out + 2 * c, &v, 2);
                break;
            }
            case Kind::kFloat32:
                std::memcpy(out + 4 * c, &rgba[c], 4);
                break;
            case Kind::kFloat16: {
                const uint16_t v = Half(rgba[c]);
                std::memcpy(out + 2 * c, &v, 2);
                break;
            }
            case Kind::kNone:
                break;
        }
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
