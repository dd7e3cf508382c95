#include "gl/texture/codecs/s3tc_codec.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr float kRestore[3] = {1.0f, 1.0f, 2.0f};
constexpr int kPowerIterations = 60;

bool IsDxt5(uint32_t token) {
    return token == 397 || token == 400;
}
bool IsDxt3(uint32_t token) {
    return token == 396 || token == 399;
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit length, or zero for a vector too short to normalise.
void Normalise(float* v) {
    const float squared = Dot3(v, v);
    if (squared == 1.0f) return;
    if (squared < FLT_MIN) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    const float length = std::sqrt(squared);
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

// Sums xx, xy, xz, yy, yz, zz of the present (centred) texels; returns the
// slot of the first longest one.
int AccumulateCovariance(float sums[6], const BlockTexel* texels, uint32_t mask) {
    for (int i = 0; i < 6; ++i) sums[i] = 0.0f;
    float longest = -1.0f;
    int slot = 0;
    for (int k = 0; k < kBlockSlots; ++k) {
        if ((mask >> k & 1) == 0) continue;
        const float* t = texels[k].c;
        sums[0] += t[0] * t[0];
        sums[1] += t[0] * t[1];
        sums[2] += t[0] * t[2];
        sums[3] += t[1] * t[1];
        sums[4] += t[1] * t[2];
        sums[5] += t[2] * t[2];
        const float squared = Dot3(t, t);
        if (squared > longest) {
            longest = squared;
            slot = k;
        }
    }
    return slot;
}

// Power iteration on the covariance, from the longest texel.
void FindPrincipalAxis(float axis[3], const BlockTexel* texels, uint32_t mask) {
    float c[6];
    const int slot = AccumulateCovariance(c, texels, mask);
    float v[3] = {texels[slot].c[0], texels[slot].c[1], texels[slot].c[2]};
    float w[3] = {0.0f, 0.0f, 0.0f};
    for (int step = 1; step <= kPowerIterations; ++step) {
        w[0] = c[0] * v[0] + c[1] * v[1] + c[2] * v[2];
        w[1] = c[1] * v[0] + c[3] * v[1] + c[4] * v[2];
        w[2] = c[2] * v[0] + c[4] * v[1] + c[5] * v[2];
        const float m = std::fmax(std::fabs(w[0]), std::fmax(std::fabs(w[1]), std::fabs(w[2])));
        if (m == 0.0f) {
            axis[0] = axis[1] = axis[2] = 0.0f;
            return;
        }
        for (float& x : w) x /= m;
        const float change = std::fmax(std::fabs(w[0] - v[0]),
                                       std::fmax(std::fabs(w[1] - v[1]), std::fabs(w[2] - v[2])));
        if (step == kPowerIterations || change <= 1e-4f) break;
        for (int i = 0; i < 3; ++i) v[i] = w[i];
    }
    Normalise(w);
    for (int i = 0; i < 3; ++i) axis[i] = w[i];
}

// 5:6:5 channels to bytes.
void ExpandRgb565(uint32_t colour, int32_t rgb[3]) {
    rgb[0] = int32_t((colour >> 11 & 31) * 33 >> 2);
    rgb[1] = int32_t((colour >> 5 & 63) * 65 >> 4);
    rgb[2] = int32_t((colour & 31) * 33 >> 2);
}

}  // namespace

int32_t RoundToEven(float value) {
    // Values outside the int32 range (and NaN) have no integer; the codecs
    // keep only low bits of in-range values, so they saturate (NaN to 0).
    if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
    if (!(value < 2147483648.0f)) return INT32_MAX;
    return int32_t(std::nearbyint(value));
}

uint32_t QuantiseColour(const float colour[3], const ColourQuantisation& q) {
    uint32_t code = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = uint32_t(RoundToEven(colour[c] * kRestore[c] * q.scale[c])) & 0xFF;
        code |= v << q.shift[c];
    }
    return code;
}

void ClampToRange(float* vector, const float* bound, int channels) {
    for (int c = 0; c < channels; ++c)
        vector[c] = vector[c] < 0.0f ? 0.0f : std::fmin(vector[c], bound[c]);
}

void FitColourLine(BlockTexel* texels, uint32_t mask, uint32_t endpoints[2], uint8_t* indices,
                   int n, const ColourQuantisation& quantisation) {
    float mean[3] = {0.0f, 0.0f, 0.0f};
    int count = 0;
    for (int k = 0; k < kBlockSlots; ++k) {
        if ((mask >> k & 1) == 0) continue;
        for (int c = 0; c < 3; ++c) mean[c] += texels[k].c[c];
        ++count;
    }
    for (float& m : mean) m /= float(count);
    for (int k = 0; k < kBlockSlots; ++k)
        if (mask >> k & 1)
            for (int c = 0; c < 3; ++c) texels[k].c[c] -= mean[c];

    float axis[3];
    FindPrincipalAxis(axis, texels, mask);
    float low = 100.0f, high = -1.0f;
    for (int k = 0; k < kBlockSlots; ++k) {
        if ((mask >> k & 1) == 0) continue;
        const float p = Dot3(axis, texels[k].c);
        low = std::fmin(low, p);
        high = std::fmax(high, p);
    }
    float ends[2][3];
    const float projections[2] = {low, high};
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) ends[e][c] = mean[c] + axis[c] * projections[e];
        ClampToRange(ends[e], kColourBounds, 3);
        endpoints[e] = QuantiseColour(ends[e], quantisation);
    }
    float d[3];
    for (int c = 0; c < 3; ++c) d[c] = ends[1][c] - ends[0][c];
    const float squared = Dot3(d, d);
    float length;
    if (squared == 1.0f) {
        length = 1.0f;
    } else if (squared < FLT_MIN) {
        d[0] = d[1] = d[2] = 0.0f;
        length = 0.0f;
    } else {
        length = std::sqrt(squared);
        for (float& x : d) x /= length;
    }
    for (int k = 0; k < kBlockSlots; ++k)
        if (mask >> k & 1)
            for (int c = 0; c < 3; ++c) texels[k].c[c] -= ends[0][c] - mean[c];
    const float scale =
        (endpoints[0] == endpoints[1] || length == 0.0f) ? 0.0f : float(n - 1) / length;
    for (float& x : d) x *= scale;
    const float last = float(n - 1);
    for (int k = 0; k < kBlockSlots; ++k) {
        if ((mask >> k & 1) == 0) continue;
        float t = Dot3(d, texels[k].c);
        t = t < 0.0f ? 0.0f : std::fmin(t, last);
        indices[k] = uint8_t(RoundToEven(t));
    }
}

void EncodeDxt1ColourBlock(uint8_t* block, BlockTexel* texels, uint32_t mask, bool threeColour) {
    if (mask == 0) {
        StoreLe32(block, 0);
        StoreLe32(block + 4, 0xFFFFFFFFu);
        return;
    }
    uint32_t e[2];
    uint8_t points[kBlockSlots] = {};
    FitColourLine(texels, mask, e, points, threeColour ? 3 : 4, kRgb565Quantisation);
    static constexpr uint8_t kThreeSmallFirst[3] = {0, 2, 1};
    static constexpr uint8_t kThreeLargeFirst[3] = {1, 2, 0};
    static constexpr uint8_t kFourLargeFirst[4] = {0, 2, 3, 1};
    static constexpr uint8_t kFourSmallFirst[4] = {1, 3, 2, 0};
    const uint8_t* remap;
    uint32_t c0 = e[0], c1 = e[1];
    if (threeColour) {
        remap = e[0] > e[1] ? kThreeLargeFirst : kThreeSmallFirst;
        if (e[0] > e[1]) c0 = e[1], c1 = e[0];
    } else {
        remap = e[1] > e[0] ? kFourSmallFirst : kFourLargeFirst;
        if (e[1] > e[0]) c0 = e[1], c1 = e[0];
    }
    uint32_t indices = 0;
    for (int k = 0; k < 16; ++k) {
        const uint32_t code = (mask >> k & 1) ? remap[points[k]] : 3;
        indices |= code << (2 * k);
    }
    block[0] = uint8_t(c0);
    block[1] = uint8_t(c0 >> 8);
    block[2] = uint8_t(c1);
    block[3] = uint8_t(c1 >> 8);
    StoreLe32(block + 4, indices);
}

void EncodeDxt5AlphaBlock(uint8_t* block, const uint8_t* alpha, uint32_t mask) {
    uint32_t lo = 255, hi = 0;
    for (int k = 0; k < 16; ++k) {
        if ((mask >> k & 1) == 0) continue;
        lo = alpha[k] < lo ? alpha[k] : lo;
        hi = alpha[k] > hi ? alpha[k] : hi;
    }
    if (lo >= hi) {
        block[0] = block[1] = uint8_t(hi);
        std::memset(block + 2, 0, 6);
        return;
    }
    static constexpr uint8_t kCodes[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    block[0] = uint8_t(hi);
    block[1] = uint8_t(lo);
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        uint32_t e = 0;
        if (mask >> k & 1) e = (15 * hi - lo - 14 * uint32_t(alpha[k])) / (2 * (hi - lo));
        bits |= uint64_t(kCodes[e]) << (3 * k);
    }
    for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
}

void EncodeS3tcBlock(uint32_t, uint8_t* block, BlockTexel* texels, const uint8_t* alpha,
                     uint32_t mask, uint32_t token) {
    if (token < 392 || token > 400) return;
    const bool separateAlpha = IsDxt3(token) || IsDxt5(token);
    uint8_t* colour = separateAlpha ? block + 8 : block;
    if (separateAlpha) {
        if (alpha == nullptr) {
            std::memset(block, 0xFF, 8);
        } else if (IsDxt5(token)) {
            EncodeDxt5AlphaBlock(block, alpha, mask);
        } else {
            uint64_t bits = 0;
            for (int k = 0; k < 16; ++k) bits |= uint64_t(alpha[k] >> 4) << (4 * k);
            StoreLe64(block, bits);
        }
        EncodeDxt1ColourBlock(colour, texels, mask, false);
        return;
    }
    if (alpha != nullptr && (token == 395 || token == 398)) {
        uint32_t opaque = 0;
        for (int k = 0; k < 16; ++k)
            if ((mask >> k & 1) && alpha[k] >= 128) opaque |= 1u << k;
        if (opaque == mask)
            EncodeDxt1ColourBlock(colour, texels, mask, false);
        else
            EncodeDxt1ColourBlock(colour, texels, opaque, true);
        return;
    }
    EncodeDxt1ColourBlock(colour, texels, mask, false);
}

void DecodeDxt1ColourBlock(uint8_t (*output)[4], const uint8_t* block, bool threeColourAllowed) {
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    const uint32_t indices = LoadLe32(block + 4);
    int32_t e0[3], e1[3];
    ExpandRgb565(c0, e0);
    ExpandRgb565(c1, e1);
    const bool threeColour = threeColourAllowed && c0 <= c1;
    uint8_t palette[4][4];
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = uint8_t(e0[c]);
        palette[1][c] = uint8_t(e1[c]);
        if (threeColour) {
            palette[2][c] = uint8_t((e0[c] + e1[c] + 1) >> 1);
            palette[3][c] = 0;
        } else {
            palette[2][c] = uint8_t((2 * e0[c] + e1[c] + 1) / 3);
            palette[3][c] = uint8_t((e0[c] + 2 * e1[c] + 1) / 3);
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 255;
    palette[3][3] = threeColour ? 0 : 255;
    for (int k = 0; k < 16; ++k) std::memcpy(output[k], palette[indices >> (2 * k) & 3], 4);
}

void DecodeDxt3AlphaBlock(uint8_t (*output)[4], const uint8_t* block) {
    const uint64_t bits = LoadLe64(block);
    for (int k = 0; k < 16; ++k) output[k][3] = uint8_t((bits >> (4 * k) & 15) * 17);
}

void DecodeDxt5AlphaBlock(uint8_t (*output)[4], const uint8_t* block) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    uint8_t values[8];
    values[0] = uint8_t(a0);
    values[1] = uint8_t(a1);
    for (uint32_t c = 2; c < 8; ++c) {
        if (a0 > a1)
            values[c] = uint8_t(((8 - c) * a0 + (c - 1) * a1 + 3) / 7);
        else if (c <= 5)
            values[c] = uint8_t(((6 - c) * a0 + (c - 1) * a1 + 2) / 5);
        else
            values[c] = c == 6 ? 0 : 255;
    }
    for (int k = 0; k < 16; ++k) output[k][3] = values[bits >> (3 * k) & 7];
}

void DecodeS3tcBlock(uint8_t (*output)[4], const uint8_t* block, uint32_t token) {
    if (token < 392 || token > 400) return;
    if (IsDxt5(token)) {
        DecodeDxt1ColourBlock(output, block + 8, false);
        DecodeDxt5AlphaBlock(output, block);
    } else if (IsDxt3(token)) {
        DecodeDxt1ColourBlock(output, block + 8, false);
        DecodeDxt3AlphaBlock(output, block);
    } else {
        DecodeDxt1ColourBlock(output, block, true);
    }
}
