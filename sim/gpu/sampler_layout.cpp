// Where the sampler finds a texel and what its bytes mean.
//
// Levels of a 1D, 2D or cube slice lie in two columns: level 0 on top,
// level 1 below it at the left edge, level 2 right of level 1 and level 3
// on stacked below level 2. Level widths round up to the horizontal
// alignment and heights to the vertical one (each at least its alignment).
// Array layers and cube faces follow each other a slice pitch apart: the
// aligned level-0 height, plus the aligned level-1 height and 12 rows of
// the vertical alignment unless the surface has compact array spacing.
// 3D surfaces of families 9 to 11 place the depth slices of level i side
// by side, 2^i to a row of slices, each level below the one before; from
// family 12 on their slices are laid out as array layers, the slice pitch
// rounded up to the tile height on tiled surfaces.
//
// Formats by hardware surface-format number, channels from the lowest
// address: 0x0C7 R8 G8 B8 A8, 0x0C0 B8 G8 R8 A8, 0x0EB R8 G8 B8 X8,
// 0x0E9 B8 G8 R8 X8, 0x106 R8 G8, 0x140 R8, 0x146 L8, 0x144 A8, 0x145 I8,
// 0x114 L8 A8 (unsigned normalised); 0x100 one 16-bit texel of red in
// bits 11-15, green in 5-10 and blue in 0-4; 0x080, 0x0CC, 0x10A four, two and one
// 16-bit normalised channels; 0x000, 0x085, 0x0D8 four, two and one 32-bit
// float channels; 0x084, 0x0D0, 0x10E four, two and one 16-bit float ones;
// the integer formats 0x0CB, 0x109, 0x143 (unsigned) and 0x0CA, 0x108,
// 0x142 (signed) of four, two and one 8-bit channels, 0x083, 0x0CF, 0x10D
// and 0x082, 0x0CE, 0x10C of 16-bit ones, 0x002, 0x087, 0x0D7 and 0x001,
// 0x086, 0x0D6 of 32-bit ones. The formats of depth textures: 0x111, 0x112,
// 0x113 I16, L16, A16 (normalised); 0xE3, 0xE4, 0xE5 I32, L32, A32 (float);
// 0xD9, 0xE0, 0xE1, 0xE2 R24, I24, L24, A24, normalised in the low 24 bits
// of 32; 0x088, 0x092, 0x091, 0x090 R32, I32, L32, A32, a float in the
// first 32 bits of 64. Missing channels read 0, alpha 1.
//
// Texel values are doubles: the integer formats' values exactly.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/gpu/sampler.h"

namespace simgpu {

namespace {

enum class Channels { kRgba, kBgra, kRgbx, kBgrx, kLuminance, kAlpha, kIntensity, kLumAlpha };
enum class Kind {
    kNone,
    kPacked565,  // one 16-bit texel: red in bits 11-15, green 5-10, blue 0-4
    kUnorm8,
    kUnorm16,
    kUnorm24,  // the low 24 bits of a dword
    kFloat32,
    kFloat32X32,  // the first dword of two
    kFloat16,
    kUint8,
    kSint8,
    kUint16,
    kSint16,
    kUint32,
    kSint32
};

struct TexelFormat {
    Kind kind = Kind::kNone;
    uint32_t count = 0;  // channels stored
    Channels order = Channels::kRgba;
};

TexelFormat FormatOf(uint32_t code) {
    switch (code) {
        case 0x0C7:
            return {Kind::kUnorm8, 4, Channels::kRgba};
        case 0x0C0:
            return {Kind::kUnorm8, 4, Channels::kBgra};
        case 0x0EB:
            return {Kind::kUnorm8, 4, Channels::kRgbx};
        case 0x0E9:
            return {Kind::kUnorm8, 4, Channels::kBgrx};
        case 0x106:
            return {Kind::kUnorm8, 2};
        case 0x140:
            return {Kind::kUnorm8, 1};
        case 0x146:
            return {Kind::kUnorm8, 1, Channels::kLuminance};
        case 0x144:
            return {Kind::kUnorm8, 1, Channels::kAlpha};
        case 0x145:
            return {Kind::kUnorm8, 1, Channels::kIntensity};
        case 0x100:
            return {Kind::kPacked565, 1};
        case 0x114:
            return {Kind::kUnorm8, 2, Channels::kLumAlpha};
        case 0x080:
            return {Kind::kUnorm16, 4};
        case 0x0CC:
            return {Kind::kUnorm16, 2};
        case 0x10A:
            return {Kind::kUnorm16, 1};
        case 0x111:
            return {Kind::kUnorm16, 1, Channels::kIntensity};
        case 0x112:
            return {Kind::kUnorm16, 1, Channels::kLuminance};
        case 0x113:
            return {Kind::kUnorm16, 1, Channels::kAlpha};
        case 0x0D9:
            return {Kind::kUnorm24, 1};
        case 0x0E0:
            return {Kind::kUnorm24, 1, Channels::kIntensity};
        case 0x0E1:
            return {Kind::kUnorm24, 1, Channels::kLuminance};
        case 0x0E2:
            return {Kind::kUnorm24, 1, Channels::kAlpha};
        case 0x0E3:
            return {Kind::kFloat32, 1, Channels::kIntensity};
        case 0x0E4:
            return {Kind::kFloat32, 1, Channels::kLuminance};
        case 0x0E5:
            return {Kind::kFloat32, 1, Channels::kAlpha};
        case 0x088:
            return {Kind::kFloat32X32, 1};
        case 0x090:
            return {Kind::kFloat32X32, 1, Channels::kAlpha};
        case 0x091:
            return {Kind::kFloat32X32, 1, Channels::kLuminance};
        case 0x092:
            return {Kind::kFloat32X32, 1, Channels::kIntensity};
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
        case 0x0CB:
            return {Kind::kUint8, 4};
        case 0x0CA:
            return {Kind::kSint8, 4};
        case 0x109:
            return {Kind::kUint8, 2};
        case 0x108:
            return {Kind::kSint8, 2};
        case 0x143:
            return {Kind::kUint8, 1};
        case 0x142:
            return {Kind::kSint8, 1};
        case 0x083:
            return {Kind::kUint16, 4};
        case 0x082:
            return {Kind::kSint16, 4};
        case 0x0CF:
            return {Kind::kUint16, 2};
        case 0x0CE:
            return {Kind::kSint16, 2};
        case 0x10D:
            return {Kind::kUint16, 1};
        case 0x10C:
            return {Kind::kSint16, 1};
        case 0x002:
            return {Kind::kUint32, 4};
        case 0x001:
            return {Kind::kSint32, 4};
        case 0x087:
            return {Kind::kUint32, 2};
        case 0x086:
            return {Kind::kSint32, 2};
        case 0x0D7:
            return {Kind::kUint32, 1};
        case 0x0D6:
            return {Kind::kSint32, 1};
        default:
            return {};
    }
}

uint32_t ChannelBytes(Kind kind) {
    switch (kind) {
        case Kind::kUnorm8:
        case Kind::kUint8:
        case Kind::kSint8:
            return 1;
        case Kind::kPacked565:
        case Kind::kUnorm16:
        case Kind::kFloat16:
        case Kind::kUint16:
        case Kind::kSint16:
            return 2;
        case Kind::kUnorm24:
        case Kind::kFloat32:
        case Kind::kUint32:
        case Kind::kSint32:
            return 4;
        case Kind::kFloat32X32:
            return 8;
        default:
            return 0;
    }
}

bool Integer(Kind kind) {
    return kind >= Kind::kUint8;
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 0x3FF;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa != 0 ? NAN : INFINITY;
    } else {
        value = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    }
    return sign ? -value : value;
}

uint32_t RoundUp(uint32_t value, uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

TextureSurface DecodeTextureSurface(const uint32_t dw[8]) {
    TextureSurface s;
    s.type = dw[0] >> 29;
    s.array = ((dw[0] >> 28) & 1) != 0;
    s.format = (dw[0] >> 18) & 0x3FF;
    s.verticalAlign = ((dw[0] >> 16) & 3) == 1 ? 4 : 2;
    s.horizontalAlign = ((dw[0] >> 15) & 1) != 0 ? 8 : 4;
    s.tiled = ((dw[0] >> 14) & 1) != 0;
    s.yMajor = ((dw[0] >> 13) & 1) != 0;
    s.compactArraySpacing = ((dw[0] >> 10) & 1) != 0;
    s.base = dw[1];
    s.width = (dw[2] & 0x3FFF) + 1;
    s.height = ((dw[2] >> 16) & 0x3FFF) + 1;
    s.depth = (dw[3] >> 21) + 1;
    s.pitch = (dw[3] & 0x3FFFF) + 1;
    s.firstLayer = (dw[4] >> 18) & 0x7FF;
    s.samples = (dw[4] >> 3) & 7;
    s.minLevel = (dw[5] >> 4) & 15;
    s.levels = (dw[5] & 15) + 1;
    if (s.type == 4)
        s.elements =
            ((dw[2] & 0x7F) | ((dw[2] >> 16) & 0x3FFF) << 7 | uint64_t{dw[3] >> 21} << 21) + 1;
    return s;
}

uint32_t TexelBytes(uint32_t format) {
    const TexelFormat f = FormatOf(format);
    return f.count * ChannelBytes(f.kind);
}

bool IsIntegerFormat(uint32_t format) {
    return Integer(FormatOf(format).kind);
}

uint32_t DepthChannels(uint32_t format) {
    const TexelFormat f = FormatOf(format);
    if (f.count != 1 || f.kind == Kind::kNone || f.kind == Kind::kPacked565 || Integer(f.kind))
        return 0;
    switch (f.order) {
        case Channels::kRgba:
            return 1;
        case Channels::kLuminance:
            return 7;
        case Channels::kIntensity:
            return 15;
        case Channels::kAlpha:
            return 8;
        default:
            return 0;
    }
}

bool IsNormalizedFormat(uint32_t format) {
    const Kind k = FormatOf(format).kind;
    return k == Kind::kUnorm8 || k == Kind::kUnorm16 || k == Kind::kUnorm24 ||
           k == Kind::kPacked565;
}

bool DecodeTexel(uint32_t format, const uint8_t* bytes, double rgba[4]) {
    const TexelFormat f = FormatOf(format);
    if (f.kind == Kind::kNone) return false;
    double c[4] = {0, 0, 0, 1};
    if (f.kind == Kind::kPacked565) {
        uint16_t v;
        std::memcpy(&v, bytes, 2);
        c[0] = (v >> 11) / 31.0;
        c[1] = ((v >> 5) & 63) / 63.0;
        c[2] = (v & 31) / 31.0;
    }
    for (uint32_t i = 0; i < f.count && f.kind != Kind::kPacked565; ++i) {
        const uint8_t* at = bytes + ChannelBytes(f.kind) * i;
        switch (f.kind) {
            case Kind::kUint8:
                c[i] = at[0];
                break;
            case Kind::kSint8:
                c[i] = static_cast<int8_t>(at[0]);
                break;
            case Kind::kUint16:
            case Kind::kSint16: {
                uint16_t v;
                std::memcpy(&v, at, 2);
                c[i] = f.kind == Kind::kUint16 ? double(v) : double(static_cast<int16_t>(v));
                break;
            }
            case Kind::kUint32:
            case Kind::kSint32: {
                uint32_t v;
                std::memcpy(&v, at, 4);
                c[i] = f.kind == Kind::kUint32 ? double(v) : double(static_cast<int32_t>(v));
                break;
            }
            default:
                break;
        }
        switch (f.kind) {
            case Kind::kUnorm8:
                c[i] = static_cast<float>(bytes[i] / 255.0);
                break;
            case Kind::kUnorm16: {
                uint16_t v;
                std::memcpy(&v, bytes + 2 * i, 2);
                c[i] = static_cast<float>(v / 65535.0);
                break;
            }
            case Kind::kFloat16: {
                uint16_t v;
                std::memcpy(&v, bytes + 2 * i, 2);
                c[i] = HalfToFloat(v);
                break;
            }
            case Kind::kUnorm24: {
                uint32_t v;
                std::memcpy(&v, bytes + 4 * i, 4);
                c[i] = (v & 0xFFFFFF) / 16777215.0;
                break;
            }
            case Kind::kFloat32:
            case Kind::kFloat32X32: {
                float v;
                std::memcpy(&v, bytes + ChannelBytes(f.kind) * i, 4);
                c[i] = v;
                break;
            }
            default:
                break;
        }
    }
    const double stored[4] = {c[0], c[1], c[2], c[3]};
    switch (f.order) {
        case Channels::kRgba:
            break;
        case Channels::kBgra:
            c[0] = stored[2];
            c[2] = stored[0];
            break;
        case Channels::kRgbx:
            c[3] = 1;
            break;
        case Channels::kBgrx:
            c[0] = stored[2];
            c[2] = stored[0];
            c[3] = 1;
            break;
        case Channels::kLuminance:
            c[1] = c[2] = stored[0];
            c[3] = 1;
            break;
        case Channels::kAlpha:
            c[0] = c[1] = c[2] = 0;
            c[3] = stored[0];
            break;
        case Channels::kIntensity:
            c[1] = c[2] = c[3] = stored[0];
            break;
        case Channels::kLumAlpha:
            c[1] = c[2] = stored[0];
            c[3] = stored[1];
            break;
    }
    std::memcpy(rgba, c, sizeof c);
    return true;
}

uint64_t TexelOffset(int32_t family, const TextureSurface& s, uint32_t level, uint32_t slice,
                     uint32_t x, uint32_t y) {
    const uint32_t ha = s.horizontalAlign, va = s.verticalAlign;
    const auto aw = [&](uint32_t w) { return RoundUp(std::max(w, 1u), ha); };
    const auto ah = [&](uint32_t h) { return RoundUp(std::max(h, 1u), va); };
    const uint64_t bytes = TexelBytes(s.format), pitch = s.pitch;
    if (s.type == 2 && family <= 11) {
        uint64_t rows = 0;
        for (uint32_t j = 0; j < level; ++j) {
            const uint32_t perRow = 1u << j;
            const uint32_t slices = std::max(s.depth >> j, 1u);
            rows += uint64_t{ah(s.height >> j)} * ((slices + perRow - 1) / perRow);
        }
        const uint32_t perRow = 1u << level;
        rows += uint64_t{slice / perRow} * ah(s.height >> level) + y;
        const uint64_t column = uint64_t{slice % perRow} * aw(s.width >> level) + x;
        return rows * pitch + column * bytes;
    }
    uint64_t rows = 0, column = 0;
    if (level >= 2) column = aw(s.width >> 1);
    for (uint32_t j = 1; j <= level; ++j) {
        if (j != 2) rows += ah(s.height >> (j - 1));
    }
    uint64_t slicePitch = ah(s.height);
    if (!s.compactArraySpacing) slicePitch += ah(s.height >> 1) + 12 * va;
    if (s.type == 2 && s.tiled)
        slicePitch = RoundUp(static_cast<uint32_t>(slicePitch), s.yMajor ? 32 : 8);
    rows += slice * slicePitch + y;
    return rows * pitch + (column + x) * bytes;
}

void SelectCubeFace(const float d[3], uint32_t* face, float* s, float* t) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        *face = d[0] >= 0 ? 0 : 1;
        sc = d[0] >= 0 ? -d[2] : d[2];
        tc = -d[1];
        ma = ax;
    } else if (ay >= az) {
        *face = d[1] >= 0 ? 2 : 3;
        sc = d[0];
        tc = d[1] >= 0 ? d[2] : -d[2];
        ma = ay;
    } else {
        *face = d[2] >= 0 ? 4 : 5;
        sc = d[2] >= 0 ? d[0] : -d[0];
        tc = -d[1];
        ma = az;
    }
    *s = ma > 0 ? (sc / ma + 1) / 2 : 0.5f;
    *t = ma > 0 ? (tc / ma + 1) / 2 : 0.5f;
}

}  // namespace simgpu
