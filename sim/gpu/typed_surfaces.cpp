#include "sim/gpu/typed_surfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/gpu/formats.h"
#include "sim/gpu/render_target.h"
#include "sim/gpu/stages.h"
#include "sim/gpu/surface_records.h"

namespace simgpu {

namespace {

enum : uint32_t { k1D = 0, k2D = 1, k3D = 2, kBuffer = 4, kNull = 7 };

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

bool Signed(ChannelKind k) {
    return k == ChannelKind::kSnorm8 || k == ChannelKind::kSnorm16 || k == ChannelKind::kSint8 ||
           k == ChannelKind::kSint16 || k == ChannelKind::kSint32;
}

// The formats whose channels share one 32-bit texel: 10-10-10-2
// normalised (0x0C2) and integer (0x0C4), and 11-11-10 unsigned floats
// (0x0D3).
constexpr uint32_t kUnorm1010102 = 0x0C2, kUint1010102 = 0x0C4, kFloat111110 = 0x0D3;
constexpr uint32_t kUint32Texel = 0x0D7;  // one 32-bit unsigned integer channel

bool IsPacked(uint32_t format) {
    return format == kUnorm1010102 || format == kUint1010102 || format == kFloat111110;
}

// The texel of a packed format holding the channels: normalised and
// integer fields of 10, 10, 10 and 2 bits from bit 0 up, or unsigned
// floats of 11, 11 and 10 bits (a 5-bit exponent each; a negative value
// stores 0). The fields of channels outside `mask` keep their bits.
uint32_t PackTexel(uint32_t format, const uint32_t channels[4], uint32_t mask, uint32_t texel);

bool IsModelled(const SurfaceFormat& f) {
    switch (f.kind) {
        case ChannelKind::kUnorm8:
        case ChannelKind::kUnorm16:
        case ChannelKind::kSnorm8:
        case ChannelKind::kSnorm16:
        case ChannelKind::kFloat16:
        case ChannelKind::kFloat32:
            return f.order == ChannelOrder::kRgba;
        default:
            return IsIntegerKind(f.kind) && f.order == ChannelOrder::kRgba;
    }
}

// The stored form of 1 in a channel of the kind.
uint32_t One(ChannelKind k) {
    switch (k) {
        case ChannelKind::kUnorm8:
            return 0xFF;
        case ChannelKind::kUnorm16:
            return 0xFFFF;
        case ChannelKind::kSnorm8:
            return 0x7F;
        case ChannelKind::kSnorm16:
            return 0x7FFF;
        case ChannelKind::kFloat16:
            return 0x3C00;
        case ChannelKind::kFloat32:
            return 0x3F800000;
        default:
            return 1;
    }
}

// A float rounded to the nearest code of a normalised channel of `bits`
// bits (one fewer for the magnitude of a signed one), after clamping; NaN
// stores 0.
uint32_t Normalised(float f, uint32_t bits, bool isSigned) {
    if (std::isnan(f)) return 0;
    const double max = std::ldexp(1.0, static_cast<int>(isSigned ? bits - 1 : bits)) - 1;
    const double v = std::clamp<double>(f, isSigned ? -1.0 : 0.0, 1.0);
    const int64_t code = std::llround(v * max);
    return static_cast<uint32_t>(code) & static_cast<uint32_t>((uint64_t{1} << bits) - 1);
}

// An integer clamped to a channel of `bits` bits.
uint32_t Clamped(uint32_t v, uint32_t bits, bool isSigned) {
    if (bits == 32) return v;
    if (!isSigned) return std::min<uint32_t>(v, (1u << bits) - 1);
    const int32_t lo = -(1 << (bits - 1)), hi = (1 << (bits - 1)) - 1;
    const int32_t c = std::clamp(static_cast<int32_t>(v), lo, hi);
    return static_cast<uint32_t>(c) & ((1u << bits) - 1);
}

uint32_t PackTexel(uint32_t format, const uint32_t channels[4], uint32_t mask, uint32_t texel) {
    static constexpr uint32_t kShift[2][4] = {{0, 10, 20, 30}, {0, 11, 22, 32}};
    static constexpr uint32_t kBits[2][4] = {{10, 10, 10, 2}, {11, 11, 10, 0}};
    const bool floats = format == kFloat111110;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t bits = kBits[floats][c];
        if (((mask >> c) & 1) == 0 || bits == 0) continue;
        uint32_t v = channels[c];
        if (format == kUnorm1010102) {
            v = Normalised(AsFloat(v), bits, false);
        } else if (format == kUint1010102) {
            v = Clamped(v, bits, false);
        } else {
            // A 5-bit exponent and the rest of the field's mantissa;
            // negative values (not NaNs) store 0.
            const float f = AsFloat(v);
            v = f < 0 || (std::signbit(f) && !std::isnan(f)) ? 0 : FloatToSmallFloat(f, bits - 5);
        }
        const uint32_t field = ((1u << bits) - 1) << kShift[floats][c];
        texel = (texel & ~field) | (v << kShift[floats][c] & field);
    }
    return texel;
}

}  // namespace

bool LoadTypedTexel(uint32_t format, const uint8_t* bytes, uint32_t channels[4]) {
    // A packed texel reads whole, its 32 bits in the first channel.
    if (IsPacked(format)) {
        std::memcpy(&channels[0], bytes, 4);
        channels[1] = channels[2] = channels[3] = 0;
        return true;
    }
    const SurfaceFormat f = SurfaceFormatOf(format);
    if (!IsModelled(f)) return false;
    const uint32_t size = ChannelBytes(f.kind), bits = 8 * size;
    for (uint32_t c = 0; c < 4; ++c) {
        if (c >= f.count) {
            channels[c] = c == 3 ? One(f.kind) : 0;
            continue;
        }
        uint32_t v = 0;
        std::memcpy(&v, bytes + size * c, size);
        if (Signed(f.kind) && bits < 32 && ((v >> (bits - 1)) & 1) != 0) v |= ~0u << bits;
        channels[c] = v;
    }
    return true;
}

bool StoreTypedTexel(uint32_t format, const uint32_t channels[4], uint32_t mask, uint8_t* bytes) {
    if (IsPacked(format)) {
        uint32_t texel = 0;
        std::memcpy(&texel, bytes, 4);
        texel = PackTexel(format, channels, mask, texel);
        std::memcpy(bytes, &texel, 4);
        return true;
    }
    const SurfaceFormat f = SurfaceFormatOf(format);
    if (!IsModelled(f)) return false;
    const uint32_t size = ChannelBytes(f.kind), bits = 8 * size;
    for (uint32_t c = 0; c < f.count; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        uint32_t v = channels[c];
        switch (f.kind) {
            case ChannelKind::kUnorm8:
            case ChannelKind::kUnorm16:
                v = Normalised(AsFloat(v), bits, false);
                break;
            case ChannelKind::kSnorm8:
            case ChannelKind::kSnorm16:
                v = Normalised(AsFloat(v), bits, true);
                break;
            case ChannelKind::kFloat16:
                v = FloatToHalf(AsFloat(v));
                break;
            case ChannelKind::kFloat32:
                break;
            default:
                v = Clamped(v, bits, Signed(f.kind));
                break;
        }
        std::memcpy(bytes + size * c, &v, size);
    }
    return true;
}

std::string TypedSurfaces::Locate(uint32_t binding, const uint32_t at[3], uint8_t** bytes,
                                  uint32_t* format) const {
    *bytes = nullptr;
    uint32_t entry = 0, dw[8] = {};
    const uint64_t table = surfaceBase_ + (table_ & ~0x1Fu) + 4 * uint64_t{binding};
    if (!memory_.Read(table, &entry, 4) || !memory_.Read(surfaceBase_ + (entry & ~0x1Fu), dw, 32))
        return "binding-table entry " + std::to_string(binding) + " outside the batch's objects";
    TextureSurface s = DecodeTextureSurface(family_, dw);
    *format = s.format;
    if (s.type == kNull) return "";  // a null surface reads 0 and keeps nothing
    const uint32_t texel = IsPacked(s.format) ? 4 : TexelBytes(s.format);
    if (texel == 0 || (!IsPacked(s.format) && !IsModelled(SurfaceFormatOf(s.format))))
        return "typed access to surface format " + Hex(s.format) + ", which it does not model";
    uint64_t offset = 0;
    if (s.type == kBuffer) {
        if (at[0] >= s.elements) return "";
        offset = uint64_t{at[0]} * texel;
    } else if (s.type <= k3D) {
        if (std::string fault =
                CheckSurfaceRecord(memory_, SurfaceClass::kImage, s.base, SurfaceStateTiling(dw[0]),
                                   s.pitch, s.format, family_);
            !fault.empty())
            return fault;
        s.base = LinearSurfaceBase(memory_, s.base, SurfaceStateTiling(dw[0]), s.pitch);
        const uint32_t level = s.minLevel;
        const uint32_t width = std::max(s.width >> level, 1u);
        const uint32_t height = s.type == k1D ? 1 : std::max(s.height >> level, 1u);
        const uint32_t y = s.type == k1D ? 0 : at[1];
        const uint32_t layerAxis = s.type == k1D ? 1 : 2;
        uint32_t slice = s.firstLayer;
        uint32_t x = at[0], row = y;
        if (s.samples != 0) {
            // Sample s of layer l is slice l x the sample count + s, as the
            // sampler and the render target keep it; the program addresses
            // that slice itself. Interleaved samples lie in their layer's
            // slice, at their place beside the pixel's other samples.
            const uint32_t count = 1u << s.samples;
            const uint32_t layers = s.array ? s.depth : 1;
            if (at[2] >= layers * count) return "";
            if (s.interleaved) {
                slice = s.firstLayer + at[2] / count;
                if (at[0] < width && y < height) {
                    int32_t px = static_cast<int32_t>(at[0]), py = static_cast<int32_t>(y);
                    InterleavedSamplePlace(count, at[2] % count, &px, &py);
                    x = static_cast<uint32_t>(px);
                    row = static_cast<uint32_t>(py);
                }
            } else {
                slice = s.firstLayer * count + at[2];
            }
        } else if (s.type == k3D) {
            if (at[2] >= std::max(s.depth >> level, 1u)) return "";
            slice = at[2];
        } else if (s.array) {
            if (at[layerAxis] >= s.depth) return "";
            slice += at[layerAxis];
        }
        if (at[0] >= width || y >= height) return "";
        // A packed texel is laid out as one 32-bit channel.
        TextureSurface layout = s;
        if (IsPacked(s.format)) layout.format = kUint32Texel;
        offset = TexelOffset(family_, layout, level, slice, x, row);
    } else {
        return "typed access to a surface of type " + std::to_string(s.type);
    }
    *bytes = memory_.Resolve(s.base + offset, texel);
    if (*bytes == nullptr)
        return "typed access at " + Hex(s.base + offset) + ", outside the batch's objects";
    return "";
}

std::string TypedSurfaces::Load(uint32_t binding, const uint32_t at[3], uint32_t texel[4]) {
    uint8_t* bytes = nullptr;
    uint32_t format = 0;
    std::fill(texel, texel + 4, 0u);
    const std::string fault = Locate(binding, at, &bytes, &format);
    if (!fault.empty() || bytes == nullptr) return fault;
    LoadTypedTexel(format, bytes, texel);
    return "";
}

std::string TypedSurfaces::Store(uint32_t binding, const uint32_t at[3], uint32_t mask,
                                 const uint32_t texel[4]) {
    uint8_t* bytes = nullptr;
    uint32_t format = 0;
    const std::string fault = Locate(binding, at, &bytes, &format);
    if (!fault.empty() || bytes == nullptr) return fault;
    StoreTypedTexel(format, texel, mask, bytes);
    return "";
}

std::string TypedSurfaces::Atomic(uint32_t binding, const uint32_t at[3], uint32_t operation,
                                  uint32_t a, uint32_t b, uint32_t* returned) {
    uint8_t* bytes = nullptr;
    uint32_t format = 0;
    *returned = 0;
    const std::string fault = Locate(binding, at, &bytes, &format);
    if (!fault.empty() || bytes == nullptr) return fault;
    const SurfaceFormat f = SurfaceFormatOf(format);
    if (f.count != 1 || ChannelBytes(f.kind) != 4)
        return "typed atomic on surface format " + Hex(format);
    uint32_t old = 0, stored = 0;
    std::memcpy(&old, bytes, 4);
    ApplyAtomic(operation, old, a, b, &stored, returned);
    std::memcpy(bytes, &stored, 4);
    return "";
}

}  // namespace simgpu
