// Where the sampler finds a texel and what its bytes mean.
//
// Levels of a 1D, 2D or cube slice lie in two columns: level 0 on top,
// level 1 below it at the left edge, level 2 right of level 1 and level 3
// on stacked below level 2. Level widths round up to the horizontal
// alignment and heights to the vertical one (each at least its alignment).
// Array layers and cube faces follow each other a slice pitch apart: the
// aligned level-0 height, plus the aligned level-1 height and 12 rows of
// the vertical alignment unless the surface state's array-spacing bit is
// set.
// 3D surfaces of families 9 to 11 place the depth slices of level i side
// by side, 2^i to a row of slices, each level below the one before; from
// family 12 on their slices are laid out as array layers, the slice pitch
// rounded up to the tile height on tiled surfaces.
//
// Block-compressed surfaces lie out the same way in texels; a row of blocks
// takes the pitch and a block its bytes, so a texel's offset is that of its
// block.
//
// Texel values are doubles: the integer formats' values exactly.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sim/gpu/compressed_blocks.h"
#include "sim/gpu/formats.h"
#include "sim/gpu/sampler.h"

namespace simgpu {

namespace {

uint32_t RoundUp(uint32_t value, uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

TextureSurface DecodeTextureSurface(int32_t family, const uint32_t dw[8]) {
    TextureSurface s;
    s.type = dw[0] >> 29;
    s.array = ((dw[0] >> 28) & 1) != 0;
    s.format = (dw[0] >> 18) & 0x3FF;
    const bool fourRows = ((dw[0] >> 16) & 3) == 1, eightColumns = ((dw[0] >> 15) & 1) != 0;
    s.verticalAlign = fourRows ? 4 : 2;
    s.horizontalAlign = eightColumns ? 8 : 4;
    // Families 11 and later align no surface to two rows: the vertical code
    // 0 is their default alignment of 16 rows and 16 columns, which for a
    // block-compressed format is four blocks each way (32 columns for a
    // block 8 texels wide).
    if (family >= 11 && !fourRows && !eightColumns) {
        const BlockFormat block = BlockFormatOf(s.format);
        s.horizontalAlign = block.width != 0 ? 4 * block.width : 16;
        s.verticalAlign = block.width != 0 ? 4 * block.height : 16;
    }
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
    s.interleaved = ((dw[4] >> 6) & 1) != 0;
    s.control = s.samples != 0 && (dw[6] & 1) != 0;
    s.controlAddress = dw[6] & ~0xFFFu;
    s.controlPitch = (((dw[6] >> 3) & 0x1FF) + 1) * 128;
    s.clearColour = dw[7] >> 28;
    s.minLevel = (dw[5] >> 4) & 15;
    s.levels = (dw[5] & 15) + 1;
    if (s.type == 4)
        s.elements =
            ((dw[2] & 0x7F) | ((dw[2] >> 16) & 0x3FFF) << 7 | uint64_t{dw[3] >> 21} << 21) + 1;
    return s;
}

uint32_t TexelBytes(uint32_t format) {
    const SurfaceFormat f = SurfaceFormatOf(format);
    return f.count * ChannelBytes(f.kind);
}

bool IsIntegerFormat(uint32_t format) {
    return IsIntegerKind(SurfaceFormatOf(format).kind);
}

uint32_t DepthChannels(uint32_t format) {
    const SurfaceFormat f = SurfaceFormatOf(format);
    PackedField packed[4];
    if (f.count != 1 || f.kind == ChannelKind::kNone || PackedFieldsOf(f.kind, packed) ||
        IsIntegerKind(f.kind))
        return 0;
    switch (f.order) {
        case ChannelOrder::kRgba:
            return 1;
        case ChannelOrder::kLuminance:
            return 7;
        case ChannelOrder::kIntensity:
            return 15;
        case ChannelOrder::kAlpha:
            return 8;
        default:
            return 0;
    }
}

bool IsNormalizedFormat(uint32_t format) {
    const ChannelKind k = SurfaceFormatOf(format).kind;
    PackedField packed[4];
    return k == ChannelKind::kUnorm8 || k == ChannelKind::kUnorm16 || k == ChannelKind::kUnorm24 ||
           (PackedFieldsOf(k, packed) && !IsIntegerKind(k));
}

bool DecodeTexel(uint32_t format, const uint8_t* bytes, double rgba[4]) {
    return TexelDecoder(format).Decode(bytes, rgba);
}

TexelDecoder::TexelDecoder(uint32_t format) : f_(SurfaceFormatOf(format)) {
    isPacked_ = PackedFieldsOf(f_.kind, packed_);
    channelBytes_ = ChannelBytes(f_.kind);
    words_ = !isPacked_ && f_.count <= 4 &&
             (f_.kind == ChannelKind::kFloat32 || f_.kind == ChannelKind::kUint32 ||
              f_.kind == ChannelKind::kSint32);
}

bool TexelDecoder::Decode(const uint8_t* bytes, double rgba[4]) const {
    const SurfaceFormat& f = f_;
    if (f.kind == ChannelKind::kNone) return false;
    double c[4] = {0, 0, 0, 1};
    const PackedField* const packed = packed_;
    bool isPacked = isPacked_;
    if (words_) {
        // 32-bit float and integer channels, one word each.
        for (uint32_t i = 0; i < f.count; ++i) {
            uint32_t v;
            std::memcpy(&v, bytes + 4 * i, 4);
            c[i] = f.kind == ChannelKind::kFloat32 ? double(std::bit_cast<float>(v))
                   : f.kind == ChannelKind::kUint32 ? double(v)
                                                    : double(static_cast<int32_t>(v));
        }
        isPacked = true;  // no further channel decoding
    } else if (f.kind == ChannelKind::kFloat11_11_10 || f.kind == ChannelKind::kShared9995) {
        uint32_t v = 0;
        std::memcpy(&v, bytes, 4);
        if (f.kind == ChannelKind::kShared9995) {
            // Each mantissa over 2^9, scaled by 2 to the exponent less 15.
            const double scale = std::ldexp(1.0, int(v >> 27) - 15 - 9);
            for (uint32_t i = 0; i < 3; ++i) c[i] = ((v >> (9 * i)) & 0x1FF) * scale;
        } else {
            // Unsigned floats of a 5-bit exponent (bias 15) and a 6-bit
            // (red, green) or 5-bit (blue) mantissa.
            const uint32_t low[3] = {0, 11, 22}, mantissa[3] = {6, 6, 5};
            for (uint32_t i = 0; i < 3; ++i) c[i] = UnsignedSmallFloatValue(v >> low[i], mantissa[i]);
        }
        isPacked = true;
    } else if (isPacked) {
        uint32_t v = 0;
        std::memcpy(&v, bytes, channelBytes_);
        // Integer fields read as they are, normalised ones over their
        // largest value.
        const bool integer = IsIntegerKind(f.kind);
        for (uint32_t i = 0; i < 4; ++i) {
            if (packed[i].bits == 0) continue;
            const uint32_t largest = (1u << packed[i].bits) - 1;
            const uint32_t code = (v >> packed[i].low) & largest;
            c[i] = integer ? double(code) : code / double(largest);
        }
    }
    for (uint32_t i = 0; i < f.count && !isPacked; ++i) {
        const uint8_t* at = bytes + channelBytes_ * i;
        switch (f.kind) {
            case ChannelKind::kUint8:
                c[i] = at[0];
                break;
            case ChannelKind::kSint8:
                c[i] = static_cast<int8_t>(at[0]);
                break;
            case ChannelKind::kUint16:
            case ChannelKind::kSint16: {
                uint16_t v;
                std::memcpy(&v, at, 2);
                c[i] = f.kind == ChannelKind::kUint16 ? double(v) : double(static_cast<int16_t>(v));
                break;
            }
            case ChannelKind::kUint32:
            case ChannelKind::kSint32: {
                uint32_t v;
                std::memcpy(&v, at, 4);
                c[i] = f.kind == ChannelKind::kUint32 ? double(v) : double(static_cast<int32_t>(v));
                break;
            }
            case ChannelKind::kUint8OfDword:
                c[i] = at[3];
                break;
            case ChannelKind::kUint8OfSecondDword:
                c[i] = at[4];
                break;
            default:
                break;
        }
        switch (f.kind) {
            case ChannelKind::kUnorm8:
                c[i] = static_cast<float>(bytes[i] / 255.0);
                break;
            case ChannelKind::kUnorm16: {
                uint16_t v;
                std::memcpy(&v, bytes + 2 * i, 2);
                c[i] = static_cast<float>(v / 65535.0);
                break;
            }
            case ChannelKind::kFloat16: {
                uint16_t v;
                std::memcpy(&v, bytes + 2 * i, 2);
                c[i] = HalfToFloat(v);
                break;
            }
            case ChannelKind::kSnorm8:
                c[i] = std::max(static_cast<float>(static_cast<int8_t>(bytes[i]) / 127.0), -1.0f);
                break;
            case ChannelKind::kSnorm16: {
                int16_t v;
                std::memcpy(&v, bytes + 2 * i, 2);
                c[i] = std::max(static_cast<float>(v / 32767.0), -1.0f);
                break;
            }
            case ChannelKind::kUnorm24: {
                uint32_t v;
                std::memcpy(&v, bytes + 4 * i, 4);
                c[i] = (v & 0xFFFFFF) / 16777215.0;
                break;
            }
            case ChannelKind::kFloat32:
            case ChannelKind::kFloat32X32: {
                float v;
                std::memcpy(&v, bytes + channelBytes_ * i, 4);
                c[i] = v;
                break;
            }
            default:
                break;
        }
    }
    const double stored[4] = {c[0], c[1], c[2], c[3]};
    switch (f.order) {
        case ChannelOrder::kRgba:
            break;
        case ChannelOrder::kBgra:
            c[0] = stored[2];
            c[2] = stored[0];
            break;
        case ChannelOrder::kRgbx:
            c[3] = 1;
            break;
        case ChannelOrder::kBgrx:
            c[0] = stored[2];
            c[2] = stored[0];
            c[3] = 1;
            break;
        case ChannelOrder::kLuminance:
            c[1] = c[2] = stored[0];
            c[3] = 1;
            break;
        case ChannelOrder::kAlpha:
            c[0] = c[1] = c[2] = 0;
            c[3] = stored[0];
            break;
        case ChannelOrder::kIntensity:
            c[1] = c[2] = c[3] = stored[0];
            break;
        case ChannelOrder::kLumAlpha:
            c[1] = c[2] = stored[0];
            c[3] = stored[1];
            break;
        case ChannelOrder::kGreen:
            c[0] = 0;
            c[1] = stored[0];
            break;
    }
    if (f.srgb)
        for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(SrgbToLinear(c[i]));
    std::memcpy(rgba, c, sizeof c);
    return true;
}

void BorderAsFormat(uint32_t format, const double border[4], double rgba[4]) {
    const SurfaceFormat f = SurfaceFormatOf(format);
    uint32_t stored = 15;
    PackedField packed[4];
    if (BlockFormatOf(format).width != 0) {
        stored = BlockChannels(format);
    } else if (f.kind == ChannelKind::kFloat11_11_10 || f.kind == ChannelKind::kShared9995) {
        stored = 7;
    } else if (PackedFieldsOf(f.kind, packed)) {
        stored = 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (packed[i].bits != 0) stored |= 1u << i;
    } else if (f.kind != ChannelKind::kNone) {
        stored = (1u << std::min(f.count, 4u)) - 1;
    }
    switch (f.order) {
        case ChannelOrder::kRgba:
        case ChannelOrder::kBgra:
            break;
        case ChannelOrder::kRgbx:
        case ChannelOrder::kBgrx:
        case ChannelOrder::kLuminance:
            stored = 7;
            break;
        case ChannelOrder::kAlpha:
            stored = 8;
            break;
        case ChannelOrder::kIntensity:
        case ChannelOrder::kLumAlpha:
            stored = 15;
            break;
        case ChannelOrder::kGreen:
            stored = 2;
            break;
    }
    for (uint32_t c = 0; c < 4; ++c) rgba[c] = (stored >> c) & 1 ? border[c] : c == 3 ? 1 : 0;
}

uint64_t TexelOffset(int32_t family, const TextureSurface& s, uint32_t level, uint32_t slice,
                     uint32_t x, uint32_t y) {
    const uint32_t ha = s.horizontalAlign, va = s.verticalAlign;
    // Interleaved samples widen each pair of columns (and, from four
    // samples, of rows) by the samples' bits: 2 and 4 samples 4 columns a
    // pair, 8 and 16 eight; 4 and 8 samples 4 rows a pair, 16 eight.
    const uint32_t count = s.interleaved && s.samples != 0 ? 1u << s.samples : 1;
    const uint32_t pairColumns = count >= 8 ? 8 : count >= 2 ? 4 : 0;
    const uint32_t pairRows = count == 16 ? 8 : count >= 4 ? 4 : 0;
    const auto aw = [&](uint32_t w) {
        w = std::max(w, 1u);
        if (pairColumns != 0) w = pairColumns * ((w + 1) / 2);
        return RoundUp(w, ha);
    };
    const auto ah = [&](uint32_t h) {
        h = std::max(h, 1u);
        if (pairRows != 0) h = pairRows * ((h + 1) / 2);
        return RoundUp(h, va);
    };
    const uint64_t pitch = s.pitch;
    const BlockFormat block = BlockFormatOf(s.format);
    const uint64_t bytes = block.width != 0 ? block.bytes : TexelBytes(s.format);
    const uint64_t bw = block.width != 0 ? block.width : 1,
                   bh = block.width != 0 ? block.height : 1;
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
        return rows / bh * pitch + column / bw * bytes;
    }
    uint64_t rows = 0, column = 0;
    if (level >= 2) column = aw(s.width >> 1);
    for (uint32_t j = 1; j <= level; ++j) {
        if (j != 2) rows += ah(s.height >> (j - 1));
    }
    // The array-spacing bit alone says whether the slices lie the level-0
    // height apart or leave room for the level-1 rows: a surface state's
    // level count is the sampled range, not what its storage holds.
    uint64_t slicePitch = ah(s.height);
    if (!s.compactArraySpacing) slicePitch += ah(s.height >> 1) + 12 * va;
    if (s.type == 2 && s.tiled)
        slicePitch = RoundUp(static_cast<uint32_t>(slicePitch), s.yMajor ? 32 : 8);
    rows += slice * slicePitch + y;
    return rows / bh * pitch + (column + x) / bw * bytes;
}

uint64_t ControlOffset(int32_t family, const TextureSurface& surface, uint32_t level,
                       uint32_t layer, uint32_t x, uint32_t y, uint32_t controlPitch,
                       uint32_t bytes) {
    uint64_t rows = 0, column = 0;
    const uint32_t texel = TexelBytes(surface.format);
    if ((level != 0 || layer != 0) && surface.pitch != 0 && texel != 0) {
        // The main surface's start of that level and slice, in rows and
        // pixels (multisampled surfaces are never block-compressed).
        const uint64_t start = TexelOffset(family, surface, level, layer, 0, 0);
        rows = start / surface.pitch;
        column = start % surface.pitch / texel;
    }
    return (rows + y) * controlPitch + (column + x) * bytes;
}

namespace {

// The axes of GL's major-axis table for a direction: the face, the major
// axis and the axes of sc and tc with their signs.
struct CubeAxes {
    uint32_t face, major, s, t;
    float signS, signT;
};

CubeAxes CubeAxesOf(const float d[3]) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    if (ax >= ay && ax >= az)
        return {d[0] >= 0 ? 0u : 1u, 0, 2, 1, d[0] >= 0 ? -1.0f : 1.0f, -1.0f};
    if (ay >= az) return {d[1] >= 0 ? 2u : 3u, 1, 0, 2, 1.0f, d[1] >= 0 ? 1.0f : -1.0f};
    return {d[2] >= 0 ? 4u : 5u, 2, 0, 1, d[2] >= 0 ? 1.0f : -1.0f, -1.0f};
}

}  // namespace

void SelectCubeFace(const float d[3], uint32_t* face, float* s, float* t) {
    const CubeAxes a = CubeAxesOf(d);
    const float sc = a.signS * d[a.s], tc = a.signT * d[a.t], ma = std::fabs(d[a.major]);
    *face = a.face;
    *s = ma > 0 ? (sc / ma + 1) / 2 : 0.5f;
    *t = ma > 0 ? (tc / ma + 1) / 2 : 0.5f;
}

bool CubeFaceCoordinatesOn(const float reference[3], const float d[3], double* s, double* t) {
    const CubeAxes a = CubeAxesOf(reference);
    const double ma = d[a.major];
    if (!(reference[a.major] >= 0 ? ma > 0 : ma < 0)) return false;
    *s = (a.signS * d[a.s] / std::fabs(ma) + 1) / 2;
    *t = (a.signT * d[a.t] / std::fabs(ma) + 1) / 2;
    return true;
}

void CubeFaceDirection(uint32_t face, double sc, double tc, double d[3]) {
    // The face's own axes: a direction on it selects it back.
    const float onFace[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const CubeAxes a = CubeAxesOf(onFace[face % 6]);
    d[a.major] = onFace[face % 6][a.major];
    d[a.s] = a.signS * sc;
    d[a.t] = a.signT * tc;
}

bool SeamlessCubeTexel(uint32_t size, uint32_t* face, int64_t* i, int64_t* j) {
    const int64_t n = size;
    const bool outI = *i < 0 || *i >= n, outJ = *j < 0 || *j >= n;
    if (!outI && !outJ) return true;
    if (outI && outJ) return false;
    double d[3];
    CubeFaceDirection(*face, 2 * (double(*i) + 0.5) / n - 1, 2 * (double(*j) + 0.5) / n - 1, d);
    const float direction[3] = {float(d[0]), float(d[1]), float(d[2])};
    float s = 0, t = 0;
    SelectCubeFace(direction, face, &s, &t);
    *i = std::clamp<int64_t>(static_cast<int64_t>(std::floor(double(s) * n)), 0, n - 1);
    *j = std::clamp<int64_t>(static_cast<int64_t>(std::floor(double(t) * n)), 0, n - 1);
    return true;
}

}  // namespace simgpu
