#include "sim/gpu/astc_blocks.h"

#include <algorithm>
#include <array>

namespace simgpu {

namespace {

// Bits [first, first + count) of the block, least significant first.
uint32_t Bits(const uint8_t* block, uint32_t first, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = first + i;
        v |= static_cast<uint32_t>((block[n / 8] >> (n % 8)) & 1) << i;
    }
    return v;
}

// A range of integer-sequence values: `bits` plain bits below a trit
// (trits) or a quint (quints), or plain bits alone.
struct Range {
    uint32_t bits = 0;
    bool trits = false, quints = false;
    uint32_t Levels() const { return (trits ? 3u : quints ? 5u : 1u) << bits; }
};

// The ranges by quantisation level: 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24,
// 32, 40, 48, 64, 80, 96, 128, 160, 192 and 256 levels.
constexpr Range kRanges[21] = {
    {1, false, false}, {0, true, false},  {2, false, false}, {0, false, true},  {1, true, false},
    {3, false, false}, {1, false, true},  {2, true, false},  {4, false, false}, {2, false, true},
    {3, true, false},  {5, false, false}, {3, false, true},  {4, true, false},  {6, false, false},
    {4, false, true},  {5, true, false},  {7, false, false}, {5, false, true},  {6, true, false},
    {8, false, false}};

uint32_t SequenceBits(const Range& r, uint32_t count) {
    uint32_t n = r.bits * count;
    if (r.trits) n += (8 * count + 4) / 5;
    if (r.quints) n += (7 * count + 2) / 3;
    return n;
}

// Reads `count` values of range `r` from a bit source (`read(first, n)`)
// from bit `start`; the bits a last, partial group of trits or quints
// lacks read 0.
template <typename Read>
void ReadSequence(const Read& read, uint32_t start, const Range& r, uint32_t count,
                  uint32_t* values) {
    const uint32_t end = start + SequenceBits(r, count);
    uint32_t at = start;
    auto take = [&](uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++at)
            if (at < end) v |= read(at, 1) << i;
        return v;
    };
    const uint32_t b = r.bits;
    if (r.trits) {
        for (uint32_t first = 0; first < count; first += 5) {
            uint32_t m[5], t = 0;
            m[0] = take(b);
            t |= take(2);
            m[1] = take(b);
            t |= take(2) << 2;
            m[2] = take(b);
            t |= take(1) << 4;
            m[3] = take(b);
            t |= take(2) << 5;
            m[4] = take(b);
            t |= take(1) << 7;
            uint32_t c, q[5];
            if (((t >> 2) & 7) == 7) {
                c = ((t >> 5) & 7) << 2 | (t & 3);
                q[4] = q[3] = 2;
            } else {
                c = t & 31;
                if (((t >> 5) & 3) == 3) {
                    q[4] = 2;
                    q[3] = (t >> 7) & 1;
                } else {
                    q[4] = (t >> 7) & 1;
                    q[3] = (t >> 5) & 3;
                }
            }
            if ((c & 3) == 3) {
                q[2] = 2;
                q[1] = (c >> 4) & 1;
                q[0] = ((c >> 3) & 1) << 1 | (((c >> 2) & 1) & ~((c >> 3) & 1));
            } else if (((c >> 2) & 3) == 3) {
                q[2] = 2;
                q[1] = 2;
                q[0] = c & 3;
            } else {
                q[2] = (c >> 4) & 1;
                q[1] = (c >> 2) & 3;
                q[0] = ((c >> 1) & 1) << 1 | ((c & 1) & ~((c >> 1) & 1));
            }
            for (uint32_t i = 0; i < 5 && first + i < count; ++i)
                values[first + i] = q[i] << b | m[i];
        }
    } else if (r.quints) {
        for (uint32_t first = 0; first < count; first += 3) {
            uint32_t m[3], t = 0;
            m[0] = take(b);
            t |= take(3);
            m[1] = take(b);
            t |= take(2) << 3;
            m[2] = take(b);
            t |= take(2) << 5;
            uint32_t q[3];
            const auto bit = [t](uint32_t i) { return (t >> i) & 1; };
            if (((t >> 1) & 3) == 3 && ((t >> 5) & 3) == 0) {
                q[2] = bit(0) << 2 | (bit(4) & (bit(0) ^ 1)) << 1 | (bit(3) & (bit(0) ^ 1));
                q[1] = q[0] = 4;
            } else {
                uint32_t c;
                if (((t >> 1) & 3) == 3) {
                    q[2] = 4;
                    c = ((t >> 3) & 3) << 3 | (~(t >> 5) & 3) << 1 | bit(0);
                } else {
                    q[2] = (t >> 5) & 3;
                    c = t & 31;
                }
                if ((c & 7) == 5) {
                    q[1] = 4;
                    q[0] = (c >> 3) & 3;
                } else {
                    q[1] = (c >> 3) & 3;
                    q[0] = c & 7;
                }
            }
            for (uint32_t i = 0; i < 3 && first + i < count; ++i)
                values[first + i] = q[i] << b | m[i];
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) values[i] = take(b);
    }
}

// The unquantisation of a value of trits or quints with b plain bits
// m (b = 1 to 6): T = d C + B, with B the sum of `multipliers`[k] for each
// set bit k + 1 of m; then T is xored with bit 0 of m repeated, and the
// result is that repetition's top bit above T >> 2.
struct Unquantisation {
    uint32_t c = 0;
    uint32_t multipliers[5] = {};
};

// Colour values (0-255): trits and quints by b.
constexpr Unquantisation kTritColours[7] = {{},
                                            {204, {}},
                                            {93, {0x116}},
                                            {44, {0x085, 0x10A}},
                                            {22, {0x041, 0x082, 0x104}},
                                            {11, {0x020, 0x040, 0x081, 0x102}},
                                            {5, {0x010, 0x020, 0x040, 0x080, 0x101}}};
constexpr Unquantisation kQuintColours[6] = {{},
                                             {113, {}},
                                             {54, {0x10C}},
                                             {26, {0x082, 0x105}},
                                             {13, {0x040, 0x081, 0x102}},
                                             {6, {0x020, 0x040, 0x080, 0x101}}};
// Weights (0-63 before the step above 32).
constexpr Unquantisation kTritWeights[4] = {{}, {50, {}}, {23, {0x45}}, {11, {0x21, 0x42}}};
constexpr Unquantisation kQuintWeights[3] = {{}, {28, {}}, {13, {0x42}}};

// `full` is bit 0 of m repeated over the result's width plus two bits,
// `top` that width's top bit.
uint32_t Unquantise(const Unquantisation& u, uint32_t m, uint32_t d, uint32_t full, uint32_t top) {
    const uint32_t a = (m & 1) != 0 ? full : 0;
    uint32_t t = d * u.c;
    for (uint32_t k = 0; k < 5; ++k) t += ((m >> (k + 1)) & 1) * u.multipliers[k];
    t ^= a;
    return (a & top) | (t >> 2);
}

// `v` of `bits` bits repeated to fill `width` bits, from the top.
uint32_t Replicate(uint32_t v, uint32_t bits, uint32_t width) {
    uint32_t out = 0;
    for (int shift = static_cast<int>(width - bits); shift > -static_cast<int>(bits);
         shift -= static_cast<int>(bits))
        out |= shift >= 0 ? v << shift : v >> -shift;
    return out & ((1u << width) - 1);
}

// A colour value of range `r` widened to 0-255.
uint32_t UnquantiseColour(const Range& r, uint32_t v) {
    const uint32_t b = r.bits;
    if (!r.trits && !r.quints) return Replicate(v, b, 8);
    const Unquantisation& u = r.trits ? kTritColours[b] : kQuintColours[b];
    return Unquantise(u, v & ((1u << b) - 1), v >> b, 0x1FF, 0x80);
}

// A weight of range `r` widened to 0-64.
uint32_t UnquantiseWeight(const Range& r, uint32_t v) {
    const uint32_t b = r.bits;
    uint32_t out;
    if (!r.trits && !r.quints) {
        out = Replicate(v, b, 6);
    } else if (b == 0) {
        static constexpr uint32_t kTrits[3] = {0, 32, 63};
        static constexpr uint32_t kQuints[5] = {0, 16, 32, 47, 63};
        out = r.trits ? kTrits[v] : kQuints[v];
    } else {
        const Unquantisation& u = r.trits ? kTritWeights[b] : kQuintWeights[b];
        out = Unquantise(u, v & ((1u << b) - 1), v >> b, 0x7F, 0x20);
    }
    return out > 32 ? out + 1 : out;
}

uint32_t Hash52(uint32_t p) {
    p ^= p >> 15;
    p -= p << 17;
    p += p << 7;
    p += p << 4;
    p ^= p >> 5;
    p += p << 16;
    p ^= p >> 7;
    p ^= p >> 3;
    p ^= p << 6;
    p ^= p >> 17;
    return p;
}

// The partition of texel (x, y) in a block of `partitions` partitions
// chosen by `seed`.
uint32_t SelectPartition(uint32_t seed, uint32_t x, uint32_t y, uint32_t partitions, bool small) {
    if (small) {
        x <<= 1;
        y <<= 1;
    }
    seed += (partitions - 1) * 1024;
    const uint32_t rnum = Hash52(seed);
    uint32_t s[12];
    for (uint32_t i = 0; i < 8; ++i) s[i] = (rnum >> (4 * i)) & 0xF;
    s[8] = (rnum >> 18) & 0xF;
    s[9] = (rnum >> 22) & 0xF;
    s[10] = (rnum >> 26) & 0xF;
    s[11] = ((rnum >> 30) | (rnum << 2)) & 0xF;
    for (uint32_t& v : s) v *= v;
    uint32_t sh1, sh2;
    if ((seed & 1) != 0) {
        sh1 = (seed & 2) != 0 ? 4 : 5;
        sh2 = partitions == 3 ? 6 : 5;
    } else {
        sh1 = partitions == 3 ? 6 : 5;
        sh2 = (seed & 2) != 0 ? 4 : 5;
    }
    const uint32_t sh3 = (seed & 0x10) != 0 ? sh1 : sh2;
    for (uint32_t i = 0; i < 8; ++i) s[i] >>= (i % 2 == 0 ? sh1 : sh2);
    for (uint32_t i = 8; i < 12; ++i) s[i] >>= sh3;
    // z is 0 in a 2D block, so seeds 9 to 12 weigh nothing.
    uint32_t a = s[0] * x + s[1] * y + (rnum >> 14);
    uint32_t b = s[2] * x + s[3] * y + (rnum >> 10);
    uint32_t c = s[4] * x + s[5] * y + (rnum >> 6);
    uint32_t d = s[6] * x + s[7] * y + (rnum >> 2);
    a &= 0x3F;
    b &= 0x3F;
    c &= 0x3F;
    d &= 0x3F;
    if (partitions < 4) d = 0;
    if (partitions < 3) c = 0;
    if (a >= b && a >= c && a >= d) return 0;
    if (b >= c && b >= d) return 1;
    if (c >= d) return 2;
    return 3;
}

// The block mode: weight grid, weight range and dual plane; false for a
// reserved mode.
struct BlockMode {
    uint32_t gridWidth = 0, gridHeight = 0;
    Range weights;
    bool dual = false;
};

bool DecodeBlockMode(uint32_t mode, BlockMode* out) {
    uint32_t r, w, h;
    bool high = ((mode >> 9) & 1) != 0, dual = ((mode >> 10) & 1) != 0;
    const uint32_t a = (mode >> 5) & 3;
    if ((mode & 3) != 0) {
        r = ((mode >> 4) & 1) | ((mode << 1) & 6);
        const uint32_t b = (mode >> 7) & 3;
        switch ((mode >> 2) & 3) {
            case 0:
                w = b + 4;
                h = a + 2;
                break;
            case 1:
                w = b + 8;
                h = a + 2;
                break;
            case 2:
                w = a + 2;
                h = b + 8;
                break;
            default:
                if ((mode & 0x100) != 0) {
                    w = (b & 1) + 2;
                    h = a + 2;
                } else {
                    w = a + 2;
                    h = (b & 1) + 6;
                }
                break;
        }
    } else {
        r = ((mode >> 4) & 1) | ((mode >> 1) & 6);
        if ((mode & 15) == 0) return false;
        switch ((mode >> 7) & 3) {
            case 0:
                w = 12;
                h = a + 2;
                break;
            case 1:
                w = a + 2;
                h = 12;
                break;
            case 2:
                w = a + 6;
                h = ((mode >> 9) & 3) + 6;
                high = dual = false;
                break;
            default:
                if (a == 0) {
                    w = 6;
                    h = 10;
                } else if (a == 1) {
                    w = 10;
                    h = 6;
                } else {
                    return false;
                }
                break;
        }
    }
    if (r < 2) return false;
    // Levels 2, 3, 4, 5, 6, 8 and, with the high bit, 10, 12, 16, 20, 24,
    // 32: quantisation levels 0-5 and 6-11.
    out->weights = kRanges[(r - 2) + (high ? 6 : 0)];
    out->gridWidth = w;
    out->gridHeight = h;
    out->dual = dual;
    return true;
}

using Colour = std::array<int32_t, 4>;

int32_t Clamp255(int32_t v) {
    return std::clamp(v, 0, 255);
}

void BitTransferSigned(int32_t& a, int32_t& b) {
    b >>= 1;
    b |= a & 0x80;
    a >>= 1;
    a &= 0x3F;
    if ((a & 0x20) != 0) a -= 0x40;
}

Colour BlueContract(int32_t r, int32_t g, int32_t b, int32_t a) {
    return {(r + b) >> 1, (g + b) >> 1, b, a};
}

// The two endpoints of one LDR endpoint mode from its values; false for an
// HDR mode.
bool DecodeEndpoints(uint32_t cem, const uint32_t* in, Colour* e0, Colour* e1) {
    int32_t v[8];
    for (uint32_t i = 0; i < 8; ++i) v[i] = static_cast<int32_t>(in[i]);
    switch (cem) {
        case 0:
            *e0 = {v[0], v[0], v[0], 255};
            *e1 = {v[1], v[1], v[1], 255};
            return true;
        case 1: {
            const int32_t l0 = (v[0] >> 2) | (v[1] & 0xC0);
            const int32_t l1 = std::min(l0 + (v[1] & 0x3F), 255);
            *e0 = {l0, l0, l0, 255};
            *e1 = {l1, l1, l1, 255};
            return true;
        }
        case 4:
            *e0 = {v[0], v[0], v[0], v[2]};
            *e1 = {v[1], v[1], v[1], v[3]};
            return true;
        case 5:
            BitTransferSigned(v[1], v[0]);
            BitTransferSigned(v[3], v[2]);
            *e0 = {v[0], v[0], v[0], v[2]};
            *e1 = {Clamp255(v[0] + v[1]), Clamp255(v[0] + v[1]), Clamp255(v[0] + v[1]),
                   Clamp255(v[2] + v[3])};
            return true;
        case 6:
            *e0 = {(v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, 255};
            *e1 = {v[0], v[1], v[2], 255};
            return true;
        case 8:
        case 12: {
            const int32_t a0 = cem == 12 ? v[6] : 255, a1 = cem == 12 ? v[7] : 255;
            if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4]) {
                *e0 = {v[0], v[2], v[4], a0};
                *e1 = {v[1], v[3], v[5], a1};
            } else {
                *e0 = BlueContract(v[1], v[3], v[5], a1);
                *e1 = BlueContract(v[0], v[2], v[4], a0);
            }
            return true;
        }
        case 9:
        case 13: {
            BitTransferSigned(v[1], v[0]);
            BitTransferSigned(v[3], v[2]);
            BitTransferSigned(v[5], v[4]);
            if (cem == 13) {
                BitTransferSigned(v[7], v[6]);
            } else {
                v[6] = 255;
                v[7] = 0;
            }
            if (v[1] + v[3] + v[5] >= 0) {
                *e0 = {v[0], v[2], v[4], v[6]};
                *e1 = {v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]};
            } else {
                *e0 = BlueContract(v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]);
                *e1 = BlueContract(v[0], v[2], v[4], v[6]);
            }
            for (uint32_t c = 0; c < 4; ++c) {
                (*e0)[c] = Clamp255((*e0)[c]);
                (*e1)[c] = Clamp255((*e1)[c]);
            }
            return true;
        }
        case 10:
            *e0 = {(v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, v[4]};
            *e1 = {v[0], v[1], v[2], v[5]};
            return true;
        default:
            return false;
    }
}

void ErrorColour(uint16_t rgba[4]) {
    rgba[0] = rgba[2] = rgba[3] = 0xFFFF;
    rgba[1] = 0;
}

}  // namespace

bool AstcFootprint(uint32_t format, uint32_t* width, uint32_t* height) {
    if (format < 0x200 || format > 0x27F) return false;
    static constexpr uint32_t kSize[8] = {4, 5, 6, 0, 8, 0, 10, 12};
    const uint32_t w = kSize[(format >> 3) & 7], h = kSize[format & 7];
    static constexpr uint32_t kFootprints[][2] = {{4, 4},  {5, 4},   {5, 5},   {6, 5},  {6, 6},
                                                  {8, 5},  {8, 6},   {8, 8},   {10, 5}, {10, 6},
                                                  {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    for (const auto& f : kFootprints) {
        if (f[0] == w && f[1] == h) {
            *width = w;
            *height = h;
            return true;
        }
    }
    return false;
}

bool IsAstcSrgb(uint32_t format) {
    return format >= 0x200 && format < 0x240;
}

void DecodeAstcTexel(const uint8_t* block, uint32_t width, uint32_t height, bool srgb, uint32_t x,
                     uint32_t y, uint16_t rgba[4]) {
    const uint32_t mode = Bits(block, 0, 11);
    // Void extent: one colour of four 16-bit values; the LDR profile has no
    // HDR form, and bits 10-11 are reserved as ones.
    if ((mode & 0x1FF) == 0x1FC) {
        if (((mode >> 9) & 1) != 0 || Bits(block, 10, 2) != 3) return ErrorColour(rgba);
        for (uint32_t c = 0; c < 4; ++c)
            rgba[c] = static_cast<uint16_t>(Bits(block, 64 + 16 * c, 16));
        return;
    }
    BlockMode m;
    if (!DecodeBlockMode(mode, &m) || m.gridWidth > width || m.gridHeight > height)
        return ErrorColour(rgba);
    const uint32_t planes = m.dual ? 2 : 1;
    const uint32_t weightCount = m.gridWidth * m.gridHeight * planes;
    const uint32_t weightBits = SequenceBits(m.weights, weightCount);
    if (weightCount > 64 || weightBits < 24 || weightBits > 96) return ErrorColour(rgba);
    const uint32_t partitions = Bits(block, 11, 2) + 1;
    if (m.dual && partitions == 4) return ErrorColour(rgba);
    // Endpoint modes: one for every partition, or a base class with each
    // partition's class offset and mode, the bits past the first six lying
    // below the weights.
    uint32_t cem[4] = {};
    uint32_t below = 128 - weightBits;  // the first bit above the configuration
    uint32_t colourStart = 17;
    if (partitions == 1) {
        cem[0] = Bits(block, 13, 4);
    } else {
        colourStart = 29;
        const uint32_t selector = Bits(block, 23, 2);
        if (selector == 0) {
            for (uint32_t p = 0; p < partitions; ++p) cem[p] = Bits(block, 25, 4);
        } else {
            const uint32_t extra = 3 * partitions - 4;
            below -= extra;
            uint32_t encoded = Bits(block, 23, 6) | Bits(block, below, extra) << 6;
            const uint32_t base = (encoded & 3) - 1;
            encoded >>= 2;
            for (uint32_t p = 0; p < partitions; ++p, encoded >>= 1)
                cem[p] = ((encoded & 1) + base) << 2;
            for (uint32_t p = 0; p < partitions; ++p, encoded >>= 2) cem[p] |= encoded & 3;
        }
    }
    uint32_t planeComponent = 4;  // none
    if (m.dual) {
        below -= 2;
        planeComponent = Bits(block, below, 2);
    }
    uint32_t valueCount = 0;
    for (uint32_t p = 0; p < partitions; ++p) valueCount += 2 * ((cem[p] >> 2) + 1);
    if (valueCount > 18 || below < colourStart) return ErrorColour(rgba);
    const uint32_t colourBits = below - colourStart;
    // The colour values take the most levels that fit, at least six.
    int level = 20;
    while (level >= 4 && SequenceBits(kRanges[level], valueCount) > colourBits) --level;
    if (level < 4) return ErrorColour(rgba);
    const Range colourRange = kRanges[level];
    uint32_t values[18] = {};
    ReadSequence([block](uint32_t first, uint32_t n) { return Bits(block, first, n); }, colourStart,
                 colourRange, valueCount, values);
    for (uint32_t i = 0; i < valueCount; ++i) values[i] = UnquantiseColour(colourRange, values[i]);
    // The weights run from the block's top bit downwards.
    uint32_t weights[64] = {};
    ReadSequence(
        [block](uint32_t first, uint32_t n) {
            uint32_t v = 0;
            for (uint32_t i = 0; i < n; ++i) v |= Bits(block, 127 - (first + i), 1) << i;
            return v;
        },
        0, m.weights, weightCount, weights);
    for (uint32_t i = 0; i < weightCount; ++i) weights[i] = UnquantiseWeight(m.weights, weights[i]);
    // The texel's partition and its endpoints.
    const uint32_t partition = partitions == 1 ? 0
                                               : SelectPartition(Bits(block, 13, 10), x, y,
                                                                 partitions, width * height < 31);
    uint32_t first = 0;
    for (uint32_t p = 0; p < partition; ++p) first += 2 * ((cem[p] >> 2) + 1);
    Colour e0, e1;
    if (!DecodeEndpoints(cem[partition], values + first, &e0, &e1)) return ErrorColour(rgba);
    // Bilinear infill of the weight grid at the texel.
    const uint32_t ds = (1024 + width / 2) / (width - 1);
    const uint32_t dt = (1024 + height / 2) / (height - 1);
    const uint32_t gs = (ds * x * (m.gridWidth - 1) + 32) >> 6;
    const uint32_t gt = (dt * y * (m.gridHeight - 1) + 32) >> 6;
    const uint32_t js = gs >> 4, fs = gs & 15, jt = gt >> 4, ft = gt & 15;
    const uint32_t w11 = (fs * ft + 8) >> 4, w10 = ft - w11, w01 = fs - w11;
    const uint32_t w00 = 16 - fs - ft + w11;
    auto gridWeight = [&](uint32_t plane) {
        auto at = [&](uint32_t s, uint32_t t) {
            if (s >= m.gridWidth || t >= m.gridHeight) return 0u;
            return weights[(t * m.gridWidth + s) * planes + plane];
        };
        return (at(js, jt) * w00 + at(js + 1, jt) * w01 + at(js, jt + 1) * w10 +
                at(js + 1, jt + 1) * w11 + 8) >>
               4;
    };
    const uint32_t weight0 = gridWeight(0), weight1 = m.dual ? gridWeight(1) : 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t w = c == planeComponent ? weight1 : weight0;
        const uint32_t lo = static_cast<uint32_t>(e0[c]), hi = static_cast<uint32_t>(e1[c]);
        const uint32_t c0 = srgb ? lo << 8 | 0x80 : lo << 8 | lo;
        const uint32_t c1 = srgb ? hi << 8 | 0x80 : hi << 8 | hi;
        rgba[c] = static_cast<uint16_t>((c0 * (64 - w) + c1 * w + 32) >> 6);
    }
}

}  // namespace simgpu
