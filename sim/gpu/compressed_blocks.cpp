#include "sim/gpu/compressed_blocks.h"

#include <algorithm>
#include <cmath>

#include "sim/gpu/astc_blocks.h"
#include "sim/gpu/bptc_blocks.h"
#include "sim/gpu/formats.h"

namespace simgpu {
namespace {

enum class Kind {
    kNone,
    kBc1,        // one-bit alpha
    kBc1Opaque,  // the fourth entry of a three-colour block is opaque black
    kBc2,
    kBc3,
    kBc4,
    kBc4Signed,
    kBc5,
    kBc5Signed,
    kEtc1,
    kEtc2,
    kEtc2PunchThrough,
    kEtc2Eac,
    kEacR11,
    kEacR11Signed,
    kEacRg11,
    kEacRg11Signed,
    kFxt1,
    kBptcUnorm,
    kBptcFloat,
    kBptcFloatSigned
};

struct FormatRow {
    Kind kind = Kind::kNone;
    bool srgb = false;
};

FormatRow RowOf(uint32_t format) {
    switch (format) {
        case 0x186:
            return {Kind::kBc1};
        case 0x18B:
            return {Kind::kBc1, true};
        case 0x191:
            return {Kind::kBc1Opaque};
        case 0x180:
            return {Kind::kBc1Opaque, true};
        case 0x187:
            return {Kind::kBc2};
        case 0x18C:
            return {Kind::kBc2, true};
        case 0x188:
            return {Kind::kBc3};
        case 0x18D:
            return {Kind::kBc3, true};
        case 0x189:
            return {Kind::kBc4};
        case 0x199:
            return {Kind::kBc4Signed};
        case 0x18A:
            return {Kind::kBc5};
        case 0x19A:
            return {Kind::kBc5Signed};
        case 0x1A9:
            return {Kind::kEtc1};
        case 0x1AA:
            return {Kind::kEtc2};
        case 0x1AF:
            return {Kind::kEtc2, true};
        case 0x1C0:
            return {Kind::kEtc2PunchThrough};
        case 0x1C1:
            return {Kind::kEtc2PunchThrough, true};
        case 0x1C2:
            return {Kind::kEtc2Eac};
        case 0x1C3:
            return {Kind::kEtc2Eac, true};
        case 0x1AB:
            return {Kind::kEacR11};
        case 0x1AD:
            return {Kind::kEacR11Signed};
        case 0x1AC:
            return {Kind::kEacRg11};
        case 0x1AE:
            return {Kind::kEacRg11Signed};
        case 0x192:
            return {Kind::kFxt1};
        case 0x1A2:
            return {Kind::kBptcUnorm};
        case 0x1A3:
            return {Kind::kBptcUnorm, true};
        case 0x1A4:
            return {Kind::kBptcFloat};
        case 0x1A1:
            return {Kind::kBptcFloatSigned};
        default:
            return {};
    }
}

uint64_t LittleEndian64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

uint64_t BigEndian64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

uint32_t Bits(uint64_t v, uint32_t high, uint32_t low) {
    return static_cast<uint32_t>((v >> low) & ((uint64_t{1} << (high - low + 1)) - 1));
}

// ---- S3TC and RGTC ----

// The colour block of BC1 to BC3 (8 bytes): two R5 G6 B5 endpoints and a
// 2-bit index per texel (texel y * 4 + x at bit 2 (y * 4 + x)). BC1 blocks
// whose first endpoint is not above the second have three colours and a
// fourth entry that is black, transparent unless `opaqueBlack`; BC2 and
// BC3 blocks always have four.
void ColourBlock(const uint8_t* block, uint32_t texel, bool threeColourAllowed, bool opaqueBlack,
                 double rgba[4]) {
    const uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    const uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | uint32_t{block[7]} << 24;
    const uint32_t index = (indices >> (2 * texel)) & 3;
    const auto channels = [](uint32_t c, double out[3]) {
        out[0] = ((c >> 11) & 31) / 31.0;
        out[1] = ((c >> 5) & 63) / 63.0;
        out[2] = (c & 31) / 31.0;
    };
    double e0[3], e1[3];
    channels(c0, e0);
    channels(c1, e1);
    rgba[3] = 1;
    const bool four = !threeColourAllowed || c0 > c1;
    for (int c = 0; c < 3; ++c) {
        switch (index) {
            case 0:
                rgba[c] = e0[c];
                break;
            case 1:
                rgba[c] = e1[c];
                break;
            case 2:
                rgba[c] = four ? (2 * e0[c] + e1[c]) / 3 : (e0[c] + e1[c]) / 2;
                break;
            default:
                rgba[c] = four ? (e0[c] + 2 * e1[c]) / 3 : 0;
                break;
        }
    }
    if (!four && index == 3 && !opaqueBlack) rgba[3] = 0;
}

// An interpolated 8-byte channel block of BC3's alpha and RGTC (two 8-bit
// endpoints, a 3-bit index per texel from byte 2 on), normalised; signed
// blocks read their endpoints as two's complement with -128 taken as -127.
double ChannelBlock(const uint8_t* block, uint32_t texel, bool isSigned) {
    const uint64_t v = LittleEndian64(block);
    const uint32_t index = static_cast<uint32_t>((v >> (16 + 3 * texel)) & 7);
    double e0, e1, low, high;
    if (isSigned) {
        e0 = std::max(static_cast<int8_t>(block[0]), int8_t{-127}) / 127.0;
        e1 = std::max(static_cast<int8_t>(block[1]), int8_t{-127}) / 127.0;
        low = -1;
        high = 1;
    } else {
        e0 = block[0] / 255.0;
        e1 = block[1] / 255.0;
        low = 0;
        high = 1;
    }
    const bool eight = isSigned ? static_cast<int8_t>(block[0]) > static_cast<int8_t>(block[1])
                                : block[0] > block[1];
    if (index == 0) return e0;
    if (index == 1) return e1;
    if (eight) return ((8 - index) * e0 + (index - 1) * e1) / 7;
    if (index == 6) return low;
    if (index == 7) return high;
    return ((6 - index) * e0 + (index - 1) * e1) / 5;
}

// ---- ETC1, ETC2 and EAC ----

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

int Extend4(uint32_t v) {
    return static_cast<int>(v << 4 | v);
}
int Extend5(uint32_t v) {
    return static_cast<int>(v << 3 | v >> 2);
}
int Extend6(uint32_t v) {
    return static_cast<int>(v << 2 | v >> 4);
}
int Extend7(uint32_t v) {
    return static_cast<int>(v << 1 | v >> 6);
}

constexpr int kEtcModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                     {18, 60}, {24, 80}, {33, 106}, {47, 183}};
constexpr int kEtcDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

// The colour of texel (x, y) of an ETC1 or ETC2 colour block (64 bits, most
// significant byte first), 8 bits a channel, and whether it is transparent
// (punch-through blocks without their opaque bit, index 2). `etc2` enables
// the T, H and planar modes that ETC1 leaves to overflowing differential
// sums (ETC1 leaves such blocks undefined and reads as ETC2, whose decoders
// take ETC1 data unchanged); `punchThrough` reads bit 33 as the opaque bit,
// every block then being differential.
bool EtcColour(uint64_t b, uint32_t x, uint32_t y, bool etc2, bool punchThrough, int rgb[3]) {
    const uint32_t texel = x * 4 + y;  // pixel indices run down the columns
    const uint32_t index = Bits(b, 16 + texel, 16 + texel) << 1 | Bits(b, texel, texel);
    const bool differential = punchThrough || Bits(b, 33, 33) != 0;
    const bool opaque = !punchThrough || Bits(b, 33, 33) != 0;
    const bool flip = Bits(b, 32, 32) != 0;
    int base[2][3];
    if (!differential) {
        for (int c = 0; c < 3; ++c) {
            base[0][c] = Extend4(Bits(b, 63 - 8 * c, 60 - 8 * c));
            base[1][c] = Extend4(Bits(b, 59 - 8 * c, 56 - 8 * c));
        }
    } else {
        int sum[3];
        for (int c = 0; c < 3; ++c) {
            const int value = static_cast<int>(Bits(b, 63 - 8 * c, 59 - 8 * c));
            int delta = static_cast<int>(Bits(b, 58 - 8 * c, 56 - 8 * c));
            if (delta >= 4) delta -= 8;
            sum[c] = value + delta;
            base[0][c] = Extend5(static_cast<uint32_t>(value));
        }
        if (etc2 && (sum[0] < 0 || sum[0] > 31)) {
            // T mode: two colours, the second spread by a distance.
            const int c1[3] = {Extend4(Bits(b, 60, 59) << 2 | Bits(b, 57, 56)),
                               Extend4(Bits(b, 55, 52)), Extend4(Bits(b, 51, 48))};
            const int c2[3] = {Extend4(Bits(b, 47, 44)), Extend4(Bits(b, 43, 40)),
                               Extend4(Bits(b, 39, 36))};
            const int d = kEtcDistances[Bits(b, 35, 34) << 1 | Bits(b, 32, 32)];
            if (!opaque && index == 2) return true;
            for (int c = 0; c < 3; ++c) {
                const int paint[4] = {c1[c], Clamp255(c2[c] + d), c2[c], Clamp255(c2[c] - d)};
                rgb[c] = paint[index];
            }
            return false;
        }
        if (etc2 && (sum[1] < 0 || sum[1] > 31)) {
            // H mode: two colours, each spread by a distance.
            const uint32_t r1 = Bits(b, 62, 59), g1 = Bits(b, 58, 56) << 1 | Bits(b, 52, 52),
                           b1 = Bits(b, 51, 51) << 3 | Bits(b, 49, 47);
            const uint32_t r2 = Bits(b, 46, 43), g2 = Bits(b, 42, 39), b2 = Bits(b, 38, 35);
            const uint32_t first = r1 << 8 | g1 << 4 | b1, second = r2 << 8 | g2 << 4 | b2;
            const int d = kEtcDistances[Bits(b, 34, 34) << 2 | Bits(b, 32, 32) << 1 |
                                        (first >= second ? 1 : 0)];
            if (!opaque && index == 2) return true;
            const int c1[3] = {Extend4(r1), Extend4(g1), Extend4(b1)};
            const int c2[3] = {Extend4(r2), Extend4(g2), Extend4(b2)};
            for (int c = 0; c < 3; ++c) {
                const int paint[4] = {Clamp255(c1[c] + d), Clamp255(c1[c] - d), Clamp255(c2[c] + d),
                                      Clamp255(c2[c] - d)};
                rgb[c] = paint[index];
            }
            return false;
        }
        if (etc2 && (sum[2] < 0 || sum[2] > 31)) {
            // Planar mode: a colour at the origin and at the ends of x and y,
            // interpolated; always opaque.
            const int o[3] = {
                Extend6(Bits(b, 62, 57)), Extend7(Bits(b, 56, 56) << 6 | Bits(b, 54, 49)),
                Extend6(Bits(b, 48, 48) << 5 | Bits(b, 44, 43) << 3 | Bits(b, 41, 39))};
            const int h[3] = {Extend6(Bits(b, 38, 34) << 1 | Bits(b, 32, 32)),
                              Extend7(Bits(b, 31, 25)), Extend6(Bits(b, 24, 19))};
            const int v[3] = {Extend6(Bits(b, 18, 13)), Extend7(Bits(b, 12, 6)),
                              Extend6(Bits(b, 5, 0))};
            const int xi = static_cast<int>(x), yi = static_cast<int>(y);
            for (int c = 0; c < 3; ++c)
                rgb[c] = Clamp255((xi * (h[c] - o[c]) + yi * (v[c] - o[c]) + 4 * o[c] + 2) >> 2);
            return false;
        }
        for (int c = 0; c < 3; ++c) base[1][c] = Extend5(static_cast<uint32_t>(sum[c]));
    }
    const uint32_t sub = flip ? (y >= 2 ? 1 : 0) : (x >= 2 ? 1 : 0);
    const uint32_t table = sub == 0 ? Bits(b, 39, 37) : Bits(b, 36, 34);
    if (!opaque && index == 2) return true;
    int modifier;
    const int small = !opaque ? 0 : kEtcModifiers[table][0], large = kEtcModifiers[table][1];
    switch (index) {
        case 0:
            modifier = small;
            break;
        case 1:
            modifier = large;
            break;
        case 2:
            modifier = -small;
            break;
        default:
            modifier = -large;
            break;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = Clamp255(base[sub][c] + modifier);
    return false;
}

constexpr int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

// An EAC block (64 bits, most significant byte first): base codeword in
// 63-56, multiplier 55-52, table 51-48, then a 3-bit index per texel down
// the columns from bit 47. `eleven`: the R11/RG11 forms, normalised
// (signed ones to [-1, 1]); else ETC2's 8-bit alpha over 255.
double EacValue(const uint8_t* block, uint32_t x, uint32_t y, bool eleven, bool isSigned) {
    const uint64_t b = BigEndian64(block);
    const uint32_t texel = x * 4 + y;
    const int multiplier = static_cast<int>(Bits(b, 55, 52));
    const int modifier = kEacModifiers[Bits(b, 51, 48)][Bits(b, 47 - 3 * texel, 45 - 3 * texel)];
    if (!eleven) return Clamp255(static_cast<int>(Bits(b, 63, 56)) + modifier * multiplier) / 255.0;
    if (isSigned) {
        const int base = std::max(static_cast<int>(static_cast<int8_t>(block[0])), -127);
        const int v = multiplier != 0 ? base * 8 + modifier * multiplier * 8 : base * 8 + modifier;
        return std::clamp(v, -1023, 1023) / 1023.0;
    }
    const int base = block[0];
    const int v =
        multiplier != 0 ? base * 8 + 4 + modifier * multiplier * 8 : base * 8 + 4 + modifier;
    return std::clamp(v, 0, 2047) / 2047.0;
}

// ---- FXT1 ----

int Widen5(uint32_t v) {
    return static_cast<int>(v << 3 | v >> 2);
}
int Widen6(uint32_t v) {
    return static_cast<int>(v << 2 | v >> 4);
}

// An R5 G5 B5 colour (red in the top bits) at bit `first`, widened to bytes.
void Colour555(const uint8_t* block, uint32_t first, int rgb[3]) {
    const uint32_t v = BlockField(block, first, 15);
    rgb[0] = Widen5(v >> 10 & 31);
    rgb[1] = Widen5(v >> 5 & 31);
    rgb[2] = Widen5(v & 31);
}

// An FXT1 block: 8 x 4 texels in two 4 x 4 halves, slots 0-15 the left half
// and 16-31 the right, each row by row. Bits 127-125 name the mode: 00x
// CC_HI, 010 CC_CHROMA, 011 CC_ALPHA (bit 124: interpolated), 1xx CC_MIXED
// (bit 124: three colours and transparent; bits 125 and 126: the green low
// bits of colours 1 and 3). Colours are R5 G5 B5 from bit 64, one every 15
// bits (CC_HI's two from bit 96); CC_ALPHA's three 5-bit alphas follow its
// three colours from bit 109. CC_HI has a 3-bit index per slot from bit 0,
// the others a 2-bit one. Transparent texels are zero in every channel.
void Fxt1Texel(const uint8_t* block, uint32_t x, uint32_t y, double rgba[4]) {
    const bool right = x >= 4;
    const uint32_t slot = (right ? 16 : 0) + y * 4 + (x & 3);
    const uint32_t mode = BlockField(block, 125, 3);
    int out[4] = {0, 0, 0, 255};
    const auto lerp = [&](const int* a, const int* b, int i, int points, int channels) {
        for (int c = 0; c < channels; ++c)
            out[c] = ((points - 1 - i) * a[c] + i * b[c] + (points - 1) / 2) / (points - 1);
    };
    const auto transparent = [&] { out[0] = out[1] = out[2] = out[3] = 0; };
    if (mode >> 1 == 0) {  // CC_HI: seven points from colour 0 to colour 1, then transparent
        const int index = static_cast<int>(BlockField(block, 3 * slot, 3));
        int c0[3], c1[3];
        Colour555(block, 96, c0);
        Colour555(block, 111, c1);
        if (index == 7)
            transparent();
        else
            lerp(c0, c1, index, 7, 3);
    } else if (mode == 2) {  // CC_CHROMA: the index picks one of four colours
        Colour555(block, 64 + 15 * BlockField(block, 2 * slot, 2), out);
    } else if (mode == 3) {  // CC_ALPHA
        const int index = static_cast<int>(BlockField(block, 2 * slot, 2));
        int c[3][4];
        for (uint32_t k = 0; k < 3; ++k) {
            Colour555(block, 64 + 15 * k, c[k]);
            c[k][3] = Widen5(BlockField(block, 109 + 5 * k, 5));
        }
        if (BlockField(block, 124, 1) !=
            0)  // the left half from colour 0 to 1, the right from 2 to 1
            lerp(c[right ? 2 : 0], c[1], index, 4, 4);
        else if (index == 3)
            transparent();
        else
            for (int ch = 0; ch < 4; ++ch) out[ch] = c[index][ch];
    } else {  // CC_MIXED: each half has its own two colours
        const int index = static_cast<int>(BlockField(block, 2 * slot, 2));
        const uint32_t pair = right ? 2 : 0;
        int a[3], b[3];
        Colour555(block, 64 + 15 * pair, a);
        Colour555(block, 64 + 15 * (pair + 1), b);
        if (BlockField(block, 124, 1) == 0) {
            // Six-bit greens: the second colour's low bit is stored, the
            // first's is that bit XOR the high index bit of the half's first
            // texel.
            const uint32_t low = BlockField(block, right ? 126 : 125, 1);
            const uint32_t firstLow = low ^ BlockField(block, (right ? 32 : 0) + 1, 1);
            a[1] = Widen6(BlockField(block, 64 + 15 * pair + 5, 5) << 1 | firstLow);
            b[1] = Widen6(BlockField(block, 64 + 15 * (pair + 1) + 5, 5) << 1 | low);
            lerp(a, b, index, 4, 3);
        } else if (index == 3) {
            transparent();
        } else if (index == 1) {
            for (int c = 0; c < 3; ++c) out[c] = (a[c] + b[c] + 1) >> 1;
        } else {
            for (int c = 0; c < 3; ++c) out[c] = index == 0 ? a[c] : b[c];
        }
    }
    for (int c = 0; c < 4; ++c) rgba[c] = out[c] / 255.0;
}

}  // namespace

BlockFormat BlockFormatOf(uint32_t format) {
    uint32_t width = 0, height = 0;
    if (AstcFootprint(format, &width, &height)) return {width, height, 16};
    switch (RowOf(format).kind) {
        case Kind::kNone:
            return {};
        case Kind::kBc1:
        case Kind::kBc1Opaque:
        case Kind::kBc4:
        case Kind::kBc4Signed:
        case Kind::kEtc1:
        case Kind::kEtc2:
        case Kind::kEtc2PunchThrough:
        case Kind::kEacR11:
        case Kind::kEacR11Signed:
            return {4, 4, 8};
        case Kind::kFxt1:
            return {8, 4, 16};
        default:
            return {4, 4, 16};
    }
}

bool IsSignedBlockFormat(uint32_t format) {
    const Kind k = RowOf(format).kind;
    return k == Kind::kBc4Signed || k == Kind::kBc5Signed || k == Kind::kEacR11Signed ||
           k == Kind::kEacRg11Signed;
}

uint32_t BlockChannels(uint32_t format) {
    switch (RowOf(format).kind) {
        case Kind::kNone:
            return 0;
        case Kind::kBc4:
        case Kind::kBc4Signed:
        case Kind::kEacR11:
        case Kind::kEacR11Signed:
            return 1;
        case Kind::kBc5:
        case Kind::kBc5Signed:
        case Kind::kEacRg11:
        case Kind::kEacRg11Signed:
            return 3;
        case Kind::kBc1Opaque:
        case Kind::kEtc1:
        case Kind::kEtc2:
        case Kind::kBptcFloat:
        case Kind::kBptcFloatSigned:
            return 7;
        default:
            return 15;
    }
}

bool DecodeBlockTexel(uint32_t format, const uint8_t* block, uint32_t x, uint32_t y,
                      double rgba[4]) {
    uint32_t width = 0, height = 0;
    if (AstcFootprint(format, &width, &height)) {
        const bool srgb = IsAstcSrgb(format);
        uint16_t texel[4];
        DecodeAstcTexel(block, width, height, srgb, x, y, texel);
        // An sRGB block's top bytes are sRGB codes, alpha linear.
        for (int c = 0; c < 4; ++c) rgba[c] = srgb ? (texel[c] >> 8) / 255.0 : texel[c] / 65535.0;
        if (srgb)
            for (int c = 0; c < 3; ++c) rgba[c] = SrgbToLinear(rgba[c]);
        return true;
    }
    const FormatRow row = RowOf(format);
    const uint32_t texel = y * 4 + x;
    rgba[0] = rgba[1] = rgba[2] = 0;
    rgba[3] = 1;
    switch (row.kind) {
        case Kind::kNone:
            return false;
        case Kind::kBc1:
        case Kind::kBc1Opaque:
            ColourBlock(block, texel, true, row.kind == Kind::kBc1Opaque, rgba);
            break;
        case Kind::kBc2:
            ColourBlock(block + 8, texel, false, false, rgba);
            rgba[3] = ((LittleEndian64(block) >> (4 * texel)) & 15) / 15.0;
            break;
        case Kind::kBc3:
            ColourBlock(block + 8, texel, false, false, rgba);
            rgba[3] = ChannelBlock(block, texel, false);
            break;
        case Kind::kBc4:
        case Kind::kBc4Signed:
            rgba[0] = ChannelBlock(block, texel, row.kind == Kind::kBc4Signed);
            break;
        case Kind::kBc5:
        case Kind::kBc5Signed:
            rgba[0] = ChannelBlock(block, texel, row.kind == Kind::kBc5Signed);
            rgba[1] = ChannelBlock(block + 8, texel, row.kind == Kind::kBc5Signed);
            break;
        case Kind::kEtc1:
        case Kind::kEtc2:
        case Kind::kEtc2PunchThrough:
        case Kind::kEtc2Eac: {
            const bool eac = row.kind == Kind::kEtc2Eac;
            int rgb[3] = {};
            const bool transparent = EtcColour(BigEndian64(block + (eac ? 8 : 0)), x, y, true,
                                               row.kind == Kind::kEtc2PunchThrough, rgb);
            if (transparent) {
                rgba[3] = 0;
                break;
            }
            for (int c = 0; c < 3; ++c) rgba[c] = rgb[c] / 255.0;
            if (eac) rgba[3] = EacValue(block, x, y, false, false);
            break;
        }
        case Kind::kEacR11:
        case Kind::kEacR11Signed:
            rgba[0] = EacValue(block, x, y, true, row.kind == Kind::kEacR11Signed);
            break;
        case Kind::kEacRg11:
        case Kind::kEacRg11Signed:
            rgba[0] = EacValue(block, x, y, true, row.kind == Kind::kEacRg11Signed);
            rgba[1] = EacValue(block + 8, x, y, true, row.kind == Kind::kEacRg11Signed);
            break;
        case Kind::kFxt1:
            Fxt1Texel(block, x, y, rgba);
            break;
        case Kind::kBptcUnorm: {
            uint8_t texel8[4];
            DecodeBptcUnormTexel(block, texel, texel8);
            for (int c = 0; c < 4; ++c) rgba[c] = texel8[c] / 255.0;
            break;
        }
        case Kind::kBptcFloat:
        case Kind::kBptcFloatSigned: {
            uint16_t half[3];
            DecodeBptcFloatTexel(block, texel, row.kind == Kind::kBptcFloatSigned, half);
            for (int c = 0; c < 3; ++c) rgba[c] = HalfToFloat(half[c]);
            break;
        }
    }
    if (row.srgb)
        for (int c = 0; c < 3; ++c) rgba[c] = SrgbToLinear(rgba[c]);
    return true;
}

}  // namespace simgpu
