// Render targets encode and decode their pixels by the formats of
// sim/gpu/formats.h that a render target may have.
#include "sim/gpu/render_target.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "sim/gpu/formats.h"
#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

// Integer channels take the 32 bits of the kernel's word as an unsigned
// (signed) value, clamped to the channel's range; signed normalized
// channels store round(c x (2^(bits-1) - 1)) of c clamped to [-1, 1].
// Unsigned-float channels (0x0D3's 11, 11 and 10 bits) hold a 5-bit
// exponent over the rest: negative values store 0.
enum class Kind { kNone, kUnorm, kFloat32, kFloat16, kUint, kSint, kSnorm, kUfloat };

// The channels of a format as bit fields of the pixel, bits counted from
// bit 0 of the lowest byte.
struct Format {
    Kind kind = Kind::kNone;
    bool srgb = false;  // red, green and blue stored sRGB-encoded
    uint32_t bytes = 0;
    ChannelLayout::Field field[4];  // R, G, B, A
};

// The render-target view of a surface format: its channels as bit fields
// of kind kUnorm, kFloat32, kFloat16 or kUint; none when a render target
// cannot have the format.
Format ComputeFormatOf(uint32_t code) {
    const SurfaceFormat s = SurfaceFormatOf(code);
    Format f;
    if (!s.renderable) return f;
    PackedField packed[4];
    if (s.kind == ChannelKind::kFloat11_11_10) {
        f.kind = Kind::kUfloat;
        f.bytes = 4;
        f.field[0] = {0, 11};
        f.field[1] = {11, 11};
        f.field[2] = {22, 10};
        return f;
    }
    if (PackedFieldsOf(s.kind, packed)) {
        f.kind = IsIntegerKind(s.kind) ? Kind::kUint : Kind::kUnorm;
        f.bytes = ChannelBytes(s.kind);
        for (uint32_t c = 0; c < 4; ++c) f.field[c] = {packed[c].low, packed[c].bits};
        if (s.order == ChannelOrder::kBgra) std::swap(f.field[0], f.field[2]);
        return f;
    }
    switch (s.kind) {
        case ChannelKind::kUnorm8:
        case ChannelKind::kUnorm16:
            f.kind = Kind::kUnorm;
            break;
        case ChannelKind::kFloat32:
            f.kind = Kind::kFloat32;
            break;
        case ChannelKind::kFloat16:
            f.kind = Kind::kFloat16;
            break;
        case ChannelKind::kUint8:
        case ChannelKind::kUint16:
        case ChannelKind::kUint32:
            f.kind = Kind::kUint;
            break;
        case ChannelKind::kSint8:
        case ChannelKind::kSint16:
        case ChannelKind::kSint32:
            f.kind = Kind::kSint;
            break;
        case ChannelKind::kSnorm8:
        case ChannelKind::kSnorm16:
            f.kind = Kind::kSnorm;
            break;
        default:
            return f;
    }
    f.srgb = s.srgb;
    const uint32_t bits = 8 * ChannelBytes(s.kind);
    f.bytes = s.count * bits / 8;
    for (uint32_t c = 0; c < s.count; ++c) f.field[c] = {c * bits, bits};
    if (s.order == ChannelOrder::kBgra) std::swap(f.field[0], f.field[2]);
    // Alpha formats store alpha; luminance-alpha red and alpha.
    if (s.order == ChannelOrder::kAlpha) std::swap(f.field[0], f.field[3]);
    if (s.order == ChannelOrder::kLumAlpha) std::swap(f.field[1], f.field[3]);
    return f;
}

// The same, looked up: every code of the surface state's 10-bit field
// made once (no format has a code past the field: those have none).
constexpr uint32_t kFormatCodes = 1024;
using FormatTable = std::array<Format, kFormatCodes + 1>;
[[gnu::noinline]] FormatTable MakeFormatTable() {
    FormatTable all;
    for (uint32_t c = 0; c < kFormatCodes; ++c) all[c] = ComputeFormatOf(c);
    return all;
}
inline const Format& FormatOf(uint32_t code) {
    static const FormatTable formats = MakeFormatTable();
    return formats[std::min(code, kFormatCodes)];
}

// The field's value in the pixel's bytes, and its store; a field of whole
// bytes moves its bytes, lowest first.
bool WholeBytes(const ChannelLayout::Field& f) {
    return f.low % 8 == 0 && f.bits % 8 == 0 && f.bits <= 32;
}
uint32_t GetField(const uint8_t* pixel, const ChannelLayout::Field& f) {
    if (WholeBytes(f)) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < f.bits / 8; ++b) v |= uint32_t{pixel[f.low / 8 + b]} << (8 * b);
        return v;
    }
    uint32_t v = 0;
    for (uint32_t b = 0; b < f.bits; ++b) {
        const uint32_t at = f.low + b;
        v |= uint32_t{(pixel[at / 8] >> (at % 8)) & 1u} << b;
    }
    return v;
}
void SetField(uint8_t* pixel, const ChannelLayout::Field& f, uint32_t v) {
    if (WholeBytes(f)) {
        for (uint32_t b = 0; b < f.bits / 8; ++b)
            pixel[f.low / 8 + b] = static_cast<uint8_t>(v >> (8 * b));
        return;
    }
    for (uint32_t b = 0; b < f.bits; ++b) {
        const uint32_t at = f.low + b;
        const auto bit = static_cast<uint8_t>(1u << (at % 8));
        pixel[at / 8] =
            static_cast<uint8_t>(((v >> b) & 1) ? pixel[at / 8] | bit : pixel[at / 8] & ~bit);
    }
}

// The low `bytes` (1, 2 or 4) bytes of v, lowest first.
inline void StoreLowBytes(uint32_t v, uint32_t bytes, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        if (bytes == 4) {
            std::memcpy(out, &v, 4);
            return;
        }
        if (bytes == 2) {
            std::memcpy(out, &v, 2);
            return;
        }
    }
    for (uint32_t b = 0; b < bytes; ++b) out[b] = static_cast<uint8_t>(v >> (8 * b));
}

// round(c x largest), halves away from zero, of c clamped to [0, 1] (a
// NaN to 0). The product of a float and a largest value below 2^16 is
// exact in double, and so is its sum with one half wherever truncating
// that sum could differ from rounding the product, so the truncated sum
// is the rounded product.
uint32_t Normalised(float value, uint32_t largest) {
    // The lower bound first: a NaN compares false with it and takes 0
    // (both bounds without branches).
    const float clamped = std::min(std::max(0.0f, value), 1.0f);
    return static_cast<uint32_t>(double{clamped} * largest + 0.5);
}

// A field's bits as a signed value, and the largest value it holds.
int32_t SignExtended(uint32_t v, uint32_t bits) {
    return bits >= 32 ? static_cast<int32_t>(v)
                      : static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
}
int64_t LargestSigned(uint32_t bits) {
    return (int64_t{1} << (bits - 1)) - 1;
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
    // Several samples by the sample-count code (bits 3-5), which render
    // target and texture states both carry, or by the multisampled field
    // (bits 0-2) a render target's state adds.
    t.multisampled = (dw[4] & 0x3F) != 0;
    t.aux = (dw[6] & 1) != 0;
    t.auxAddress = dw[6] & ~0xFFFu;
    t.clearColour = dw[7] >> 28;
    return t;
}

ChannelLayout ChannelsOf(uint32_t format) {
    const Format& f = FormatOf(format);
    ChannelLayout layout;
    layout.bytes = f.bytes;
    layout.normalised = f.kind == Kind::kUnorm;
    layout.signedNormalised = f.kind == Kind::kSnorm;
    layout.integer = f.kind == Kind::kUint || f.kind == Kind::kSint;
    std::copy(std::begin(f.field), std::end(f.field), layout.field);
    return layout;
}

bool DecodeColour(uint32_t format, const uint8_t* in, float rgba[4]) {
    const Format& f = FormatOf(format);
    if (f.kind == Kind::kNone) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        rgba[c] = c == 3 ? 1.0f : 0.0f;
        if (f.field[c].bits == 0) continue;
        const uint32_t v = GetField(in, f.field[c]);
        switch (f.kind) {
            case Kind::kUnorm: {
                const double value = v / double((uint64_t{1} << f.field[c].bits) - 1);
                rgba[c] = static_cast<float>(f.srgb && c < 3 ? SrgbToLinear(value) : value);
                break;
            }
            case Kind::kFloat32:
            case Kind::kUint:
                std::memcpy(&rgba[c], &v, 4);
                break;
            case Kind::kSint: {
                const int32_t i = SignExtended(v, f.field[c].bits);
                std::memcpy(&rgba[c], &i, 4);
                break;
            }
            case Kind::kSnorm:
                rgba[c] = static_cast<float>(
                    std::max(-1.0, SignExtended(v, f.field[c].bits) /
                                       static_cast<double>(LargestSigned(f.field[c].bits))));
                break;
            case Kind::kFloat16:
                rgba[c] = HalfToFloat(static_cast<uint16_t>(v));
                break;
            case Kind::kUfloat:
                rgba[c] = static_cast<float>(UnsignedSmallFloatValue(v, f.field[c].bits - 5));
                break;
            case Kind::kNone:
                break;
        }
    }
    return true;
}

uint64_t LinearSurfaceBase(const AddressSpace& memory, uint64_t base, uint32_t tiling,
                           uint32_t pitch) {
    const MemoryObject* object = memory.Find(base);
    if (tiling == 0 || pitch == 0 || object == nullptr) return base;
    constexpr uint64_t kTileBytes = 4096;
    const uint64_t tileWidth = tiling == 2 ? 128 : 512;
    const uint64_t tileRows = kTileBytes / tileWidth;
    const uint64_t offset = base - object->address;
    const uint64_t tileRow = offset / (uint64_t{pitch} * tileRows);
    const uint64_t inRow = offset % (uint64_t{pitch} * tileRows);
    return object->address + tileRow * tileRows * pitch + inRow / kTileBytes * tileWidth +
           inRow % kTileBytes;
}

void ClearColourOf(uint32_t format, uint32_t bits, float rgba[4]) {
    const bool integer = ChannelsOf(format).integer;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t one = (bits >> (3 - c)) & 1;
        rgba[c] = integer ? std::bit_cast<float>(one) : static_cast<float>(one);
    }
}

uint64_t PixelAddress(const RenderTarget& target, int32_t x, int32_t y) {
    return target.base + uint64_t(y) * target.pitch + uint64_t(x) * PixelBytes(target.format);
}

uint32_t PixelBytes(uint32_t format) {
    return FormatOf(format).bytes;
}

bool EncodeColour(uint32_t format, const float rgba[4], uint8_t* out) {
    const Format& f = FormatOf(format);
    if (f.kind == Kind::kNone) return false;
    std::memset(out, 0, f.bytes);
    if (f.kind == Kind::kUnorm && !f.srgb) {
        // The usual target: every channel converted alike.
        for (uint32_t c = 0; c < 4; ++c) {
            if (f.field[c].bits != 0)
                SetField(out, f.field[c], Normalised(rgba[c], (1u << f.field[c].bits) - 1));
        }
        return true;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (f.field[c].bits == 0) continue;
        uint32_t v = 0;
        switch (f.kind) {
            case Kind::kUnorm: {
                // sRGB targets store the encoding of the clamped linear colour.
                float value = rgba[c];
                if (f.srgb && c < 3 && !std::isnan(value))
                    value = static_cast<float>(LinearToSrgb(std::clamp(value, 0.0f, 1.0f)));
                v = Normalised(value, (1u << f.field[c].bits) - 1);
                break;
            }
            case Kind::kFloat32:
                std::memcpy(&v, &rgba[c], 4);
                break;
            case Kind::kFloat16:
                v = FloatToHalf(rgba[c]);
                break;
            case Kind::kUfloat:
                v = FloatToUnsignedSmallFloat(rgba[c], f.field[c].bits - 5);
                break;
            case Kind::kUint:
                std::memcpy(&v, &rgba[c], 4);
                if (f.field[c].bits < 32) v = std::min(v, (1u << f.field[c].bits) - 1);
                break;
            case Kind::kSint: {
                int32_t i;
                std::memcpy(&i, &rgba[c], 4);
                const int64_t largest = LargestSigned(f.field[c].bits);
                v = static_cast<uint32_t>(std::clamp<int64_t>(i, -largest - 1, largest));
                break;
            }
            case Kind::kSnorm: {
                const float clamped = std::isnan(rgba[c]) ? 0.0f : std::clamp(rgba[c], -1.0f, 1.0f);
                v = static_cast<uint32_t>(static_cast<int32_t>(
                    std::lround(double{clamped} * LargestSigned(f.field[c].bits))));
                break;
            }
            case Kind::kNone:
                break;
        }
        SetField(out, f.field[c], v);
    }
    return true;
}

ColourEncoder::ColourEncoder(uint32_t format) : format_(format) {
    const Format& f = FormatOf(format);
    bytes_ = f.kind == Kind::kNone ? 0 : f.bytes;
    if (f.srgb) return;
    uint32_t covered = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const ChannelLayout::Field& field = f.field[c];
        if (field.bits == 0) continue;
        if (!WholeBytes(field)) return;
        Channel ch;
        ch.colour = static_cast<uint8_t>(c);
        ch.at = static_cast<uint8_t>(field.low / 8);
        ch.bytes = static_cast<uint8_t>(field.bits / 8);
        switch (f.kind) {
            case Kind::kUnorm:
                if (field.bits != 8 && field.bits != 16) return;
                ch.store = field.bits == 8 ? Store::kUnorm8 : Store::kUnorm16;
                break;
            case Kind::kFloat32:
                if (field.bits != 32) return;
                ch.store = Store::kBits;
                break;
            case Kind::kFloat16:
                if (field.bits != 16) return;
                ch.store = Store::kHalf;
                break;
            case Kind::kUint:
                ch.store = field.bits == 32 ? Store::kBits : Store::kUint;
                break;
            case Kind::kSint:
                ch.store = field.bits == 32 ? Store::kBits : Store::kSint;
                break;
            default:
                return;
        }
        channel_[channels_++] = ch;
        covered += ch.bytes;
    }
    byBytes_ = channels_ != 0;
    // The fields do not overlap: channels of as many bytes as the pixel's
    // fill it.
    everyByte_ = covered == bytes_;
    rgba8_ = byBytes_ && everyByte_ && bytes_ == 4 && channels_ == 4 &&
             channel_[0].store == Store::kUnorm8 && channel_[1].store == Store::kUnorm8 &&
             channel_[2].store == Store::kUnorm8 && channel_[3].store == Store::kUnorm8;
}

bool ColourEncoder::Encode(const float rgba[4], uint8_t* out) const {
    if (!byBytes_) return EncodeColour(format_, rgba, out);
    if (rgba8_) {
        out[channel_[0].at] = static_cast<uint8_t>(Normalised(rgba[0], 255));
        out[channel_[1].at] = static_cast<uint8_t>(Normalised(rgba[1], 255));
        out[channel_[2].at] = static_cast<uint8_t>(Normalised(rgba[2], 255));
        out[channel_[3].at] = static_cast<uint8_t>(Normalised(rgba[3], 255));
        return true;
    }
    if (!everyByte_) std::memset(out, 0, bytes_);
    for (uint32_t n = 0; n < channels_; ++n) {
        const Channel& ch = channel_[n];
        const uint32_t c = ch.colour;
        uint32_t v = 0;
        switch (ch.store) {
            case Store::kUnorm8:
                v = Normalised(rgba[c], 255);
                break;
            case Store::kUnorm16:
                v = Normalised(rgba[c], 65535);
                break;
            case Store::kBits:
                std::memcpy(&v, &rgba[c], 4);
                break;
            case Store::kHalf:
                v = FloatToHalf(rgba[c]);
                break;
            case Store::kUint: {
                std::memcpy(&v, &rgba[c], 4);
                const uint32_t largest = (1u << (8 * ch.bytes)) - 1;
                v = std::min(v, largest);
                break;
            }
            case Store::kSint: {
                int32_t i;
                std::memcpy(&i, &rgba[c], 4);
                const int32_t largest = (int32_t{1} << (8 * ch.bytes - 1)) - 1;
                v = static_cast<uint32_t>(std::clamp(i, -largest - 1, largest));
                break;
            }
        }
        StoreLowBytes(v, ch.bytes, out + ch.at);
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
