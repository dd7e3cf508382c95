#include "gl/texture/codecs/fxt1_codec.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kNoFit = 1e30f;
constexpr float kSettled = 0.001f;
constexpr int kMaxPasses = 32;
constexpr int kMaxStalls = 5;
constexpr int kModeChroma = 2;
constexpr int kModeAlpha = 3;
constexpr int kModeMixed = 4;
constexpr int kModeAlphaLerp = 7;

struct Colour {
    float c[4];
};

bool Nicest(uint32_t compressionHint) {
    return compressionHint == GL_NICEST;
}

float Distance(const float* a, const float* b, int channels) {
    float d = 0.0f;
    for (int c = 0; c < channels; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

// Tracks a fit's passes: settled, five stalls in a row, or the pass bound.
class PassCounter {
  public:
    // True when the fit stops after a pass of this error.
    bool Stop(float error) {
        ++passes_;
        if (error < kSettled) return true;
        if (!(error <= previous_ - kSettled))
            ++stalls_;
        else
            stalls_ = 0;
        previous_ = error;
        return stalls_ >= kMaxStalls || passes_ >= kMaxPasses;
    }

  private:
    float previous_ = kNoFit;
    int stalls_ = 0;
    int passes_ = 0;
};

int FindLargestVarianceChannel(const BlockTexel* texels, uint32_t mask, int channels) {
    float sum[4] = {}, squares[4] = {};
    int count = 0;
    for (int k = 0; k < kBlockSlots; ++k) {
        if ((mask >> k & 1) == 0) continue;
        ++count;
        for (int c = 0; c < channels; ++c) {
            sum[c] += texels[k].c[c];
            squares[c] += texels[k].c[c] * texels[k].c[c];
        }
    }
    int best = 0;
    float bestQ = 0.0f;
    for (int c = 0; c < channels; ++c) {
        const float q = float(count) * squares[c] - sum[c] * sum[c];
        if (q >= bestQ) {
            bestQ = q;
            best = c;
        }
    }
    return best;
}

float AssignToNearestColours(const BlockTexel* texels, uint32_t mask, const Colour* palette,
                             int size, Colour* sums, uint8_t* indices, int* counts, int* worst,
                             int channels) {
    for (int j = 0; j < size; ++j) {
        sums[j] = Colour{};
        counts[j] = 0;
    }
    float error = 0.0f, largest = -1.0f;
    *worst = 0;
    for (int k = 0; k < kBlockSlots; ++k) {
        if ((mask >> k & 1) == 0) continue;
        float best = kNoFit;
        int chosen = 0;
        for (int j = 0; j < size; ++j) {
            const float d = Distance(texels[k].c, palette[j].c, channels);
            if (d < best) {
                best = d;
                chosen = j;
            }
        }
        indices[k] = uint8_t(chosen);
        for (int c = 0; c < channels; ++c) sums[chosen].c[c] += texels[k].c[c];
        ++counts[chosen];
        error += best;
        if (best > largest) {
            largest = best;
            *worst = k;
        }
    }
    return error;
}

// The present texels with the smallest and largest value in a channel.
void FindExtremes(const BlockTexel* texels, uint32_t mask, int channel, int* low, int* high) {
    float lowValue = 100.0f, highValue = -1.0f;
    *low = *high = -1;
    for (int k = 0; k < kBlockSlots; ++k) {
        if ((mask >> k & 1) == 0) continue;
        const float v = texels[k].c[channel];
        if (v < lowValue) lowValue = v, *low = k;
        if (v > highValue) highValue = v, *high = k;
    }
    if (*low < 0) *low = *high >= 0 ? *high : 0;
    if (*high < 0) *high = *low;
}

Colour Mix(const Colour& a, const Colour& b, float wa, float wb, float divisor, int channels) {
    Colour r{};
    for (int c = 0; c < channels; ++c) r.c[c] = (a.c[c] * wa + b.c[c] * wb) / divisor;
    return r;
}

Colour TexelColour(const BlockTexel& t) {
    return Colour{{t.c[0], t.c[1], t.c[2], t.c[3]}};
}

// A line of n points (4 or 7) through the present texels: ends from the
// channel of largest variance, then least-squares refinement.
float FitFxt1ColourLine(const BlockTexel* texels, uint32_t mask, uint32_t colours[2],
                        uint8_t* indices, int n, const ColourQuantisation& quantisation) {
    const int channel = FindLargestVarianceChannel(texels, mask, 3);
    int low, high;
    FindExtremes(texels, mask, channel, &low, &high);
    Colour palette[7] = {};
    palette[0] = TexelColour(texels[low]);
    palette[n - 1] = TexelColour(texels[high]);
    const float span = float(n - 1);
    auto rebuild = [&] {
        for (int i = 1; i < n - 1; ++i)
            palette[i] = Mix(palette[0], palette[n - 1], float(n - 1 - i), float(i), span, 3);
    };
    rebuild();
    Colour sums[7];
    int counts[7], worst;
    float error = 0.0f;
    PassCounter passes;
    for (;;) {
        error = AssignToNearestColours(texels, mask, palette, n, sums, indices, counts, &worst, 3);
        if (passes.Stop(error)) break;
        float aa = 0.0f, ab = 0.0f, bb = 0.0f;
        float ra[3] = {}, rb[3] = {};
        for (int i = 0; i < n; ++i) {
            const float a = float(n - 1 - i), b = float(i), count = float(counts[i]);
            aa += count * a * a;
            ab += count * a * b;
            bb += count * b * b;
            for (int c = 0; c < 3; ++c) {
                ra[c] += a * sums[i].c[c] * span;
                rb[c] += b * sums[i].c[c] * span;
            }
        }
        const float det = aa * bb - ab * ab;
        if (det == 0.0f) break;
        Colour A{}, B{};
        for (int c = 0; c < 3; ++c) {
            A.c[c] = (ra[c] * bb - ab * rb[c]) / det;
            B.c[c] = (aa * rb[c] - ab * ra[c]) / det;
        }
        ClampToRange(A.c, kColourBounds, 3);
        ClampToRange(B.c, kColourBounds, 3);
        const float moved = Distance(A.c, palette[0].c, 3) + Distance(B.c, palette[n - 1].c, 3);
        if (moved == 0.0f) break;
        palette[0] = A;
        palette[n - 1] = B;
        rebuild();
    }
    colours[0] = QuantiseColour(palette[0].c, quantisation);
    colours[1] = QuantiseColour(palette[n - 1].c, quantisation);
    return error;
}

// k-means with up to four centres. With a fixed transparent centre 0 (the
// CC_ALPHA palette without lerp) the fit runs on four channels and starts
// with two centres.
float FitClusters(const BlockTexel* texels, uint32_t mask, Colour* centres, uint8_t* indices,
                  bool fixedTransparent) {
    const int channels = fixedTransparent ? 4 : 3;
    const int firstFree = fixedTransparent ? 1 : 0;
    for (int j = 0; j < 8; ++j) centres[j] = Colour{};
    centres[firstFree] = TexelColour(texels[0]);
    int inUse = firstFree + 1;
    Colour sums[8];
    int counts[8], worst;
    float error = 0.0f;
    PassCounter passes;
    for (;;) {
        error = AssignToNearestColours(texels, mask, centres, inUse, sums, indices, counts, &worst,
                                       channels);
        if (passes.Stop(error)) break;
        const int update = inUse + 1 < 4 ? inUse + 1 : 4;
        bool empty = false, moved = false;
        for (int j = firstFree; j < update; ++j) {
            Colour next;
            if (j < inUse && counts[j] > 0) {
                for (int c = 0; c < 4; ++c) next.c[c] = sums[j].c[c] / float(counts[j]);
                if (channels == 3) next.c[3] = centres[j].c[3];
            } else {
                next = TexelColour(texels[worst]);
                empty = true;
            }
            if (Distance(next.c, centres[j].c, channels) != 0.0f) moved = true;
            centres[j] = next;
        }
        inUse = update;
        if (!empty && !moved) break;
    }
    return error;
}

float FitFxt1ChromaColours(const BlockTexel* texels, uint32_t mask, uint32_t colours[4],
                           uint8_t* indices) {
    Colour centres[8];
    const float error = FitClusters(texels, mask, centres, indices, false);
    for (int j = 0; j < 4; ++j) colours[j] = QuantiseColour(centres[j].c, kRgb555Quantisation);
    return error;
}

float FitFxt1AlphaColours(const BlockTexel* texels, uint32_t mask, uint32_t colours[4],
                          uint8_t* indices) {
    Colour centres[8];
    const float error = FitClusters(texels, mask, centres, indices, true);
    // Centre 0 (transparent black) carries the alphas of centres 1-3.
    const float record[3] = {centres[1].c[3], centres[2].c[3], centres[3].c[3] * 0.5f};
    colours[3] = QuantiseColour(record, kRgb555Quantisation);
    colours[2] = QuantiseColour(centres[1].c, kRgb555Quantisation);
    colours[1] = QuantiseColour(centres[2].c, kRgb555Quantisation);
    colours[0] = QuantiseColour(centres[3].c, kRgb555Quantisation);
    return error;
}

// Solves m x = r (3 x 3) through the inverse; false for a zero determinant.
bool Solve3(const float m[3][3], const float r[3], float x[3]) {
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0.0f) return false;
    const float inv[3][3] = {
        {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    for (int i = 0; i < 3; ++i)
        x[i] = (inv[i][0] * r[0] + inv[i][1] * r[1] + inv[i][2] * r[2]) / det;
    return true;
}

// CC_ALPHA with lerp: colour 0 to colour 1 on the left half, colour 1 to
// colour 2 on the right, fitted jointly.
float FitFxt1LerpAlphaColours(const BlockTexel* texels, uint32_t mask, uint32_t colours[4],
                              uint8_t* indices) {
    const uint32_t leftMask = mask & 0xFFFF, rightMask = mask & 0xFFFF0000u;
    const int channel = FindLargestVarianceChannel(texels, mask, 4);
    int lMin, lMax;
    FindExtremes(texels, leftMask, channel, &lMin, &lMax);
    Colour ends[3] = {};
    if (rightMask == 0) {
        ends[0] = TexelColour(texels[lMin]);
        ends[1] = TexelColour(texels[lMax]);
    } else {
        int rMin, rMax;
        FindExtremes(texels, rightMask, channel, &rMin, &rMax);
        auto v = [&](int slot) { return texels[slot].c[channel]; };
        const float m = std::fabs(v(lMax) - v(rMax)), h = std::fabs(v(lMin) - v(rMax));
        const float o = std::fabs(v(lMin) - v(rMin)), g = std::fabs(v(lMax) - v(rMin));
        const float mo = std::fmin(m, o);
        int left, right;
        if (mo > h) {
            if (h <= g)
                left = lMin, right = rMax;
            else
                left = lMax, right = rMin;
        } else if (g < mo) {
            left = lMax, right = rMin;
        } else if (m < o) {
            left = lMax, right = rMax;
        } else {
            left = lMin, right = rMin;
        }
        ends[1] = Mix(TexelColour(texels[left]), TexelColour(texels[right]), 1.0f, 1.0f, 2.0f, 4);
        ends[0] = TexelColour(texels[left == lMin ? lMax : lMin]);
        ends[2] = TexelColour(texels[right == rMin ? rMax : rMin]);
    }
    Colour left[4], right[4];
    auto rebuild = [&] {
        for (int i = 0; i < 4; ++i) {
            left[i] = Mix(ends[0], ends[1], float(3 - i), float(i), 3.0f, 4);
            right[i] = Mix(ends[1], ends[2], float(3 - i), float(i), 3.0f, 4);
        }
    };
    rebuild();
    Colour sumsL[4], sumsR[4];
    int countsL[4], countsR[4], worst;
    float error = 0.0f;
    PassCounter passes;
    for (;;) {
        error =
            AssignToNearestColours(texels, leftMask, left, 4, sumsL, indices, countsL, &worst, 4) +
            AssignToNearestColours(texels, rightMask, right, 4, sumsR, indices, countsR, &worst, 4);
        if (passes.Stop(error)) break;
        // Normal equations of the two halves' points a x first + b x second.
        float m[3][3] = {};
        float r[4][3] = {};
        for (int i = 0; i < 4; ++i) {
            const float a = float(3 - i) / 3.0f, b = float(i) / 3.0f;
            const float cl = float(countsL[i]), cr = float(countsR[i]);
            m[0][0] += cl * a * a;
            m[0][1] += cl * a * b;
            m[1][1] += cl * b * b + cr * a * a;
            m[1][2] += cr * a * b;
            m[2][2] += cr * b * b;
            for (int c = 0; c < 4; ++c) {
                r[c][0] += a * sumsL[i].c[c];
                r[c][1] += b * sumsL[i].c[c] + a * sumsR[i].c[c];
                r[c][2] += b * sumsR[i].c[c];
            }
        }
        m[1][0] = m[0][1];
        m[2][1] = m[1][2];
        Colour next[3] = {};
        bool solved = true;
        for (int c = 0; c < 4 && solved; ++c) {
            float x[3] = {0.0f, 0.0f, 0.0f};
            if (rightMask == 0) {
                // Colour 2 has no texels: the 2 x 2 system of the left half.
                const float det = m[0][0] * m[1][1] - m[0][1] * m[0][1];
                if (det == 0.0f) {
                    solved = false;
                    break;
                }
                x[0] = (r[c][0] * m[1][1] - m[0][1] * r[c][1]) / det;
                x[1] = (m[0][0] * r[c][1] - m[0][1] * r[c][0]) / det;
            } else if (!Solve3(m, r[c], x)) {
                solved = false;
                break;
            }
            for (int e = 0; e < 3; ++e) next[e].c[c] = x[e];
        }
        if (!solved) break;
        float moved = 0.0f;
        for (int e = 0; e < 3; ++e) {
            ClampToRange(next[e].c, kColourBounds, 4);
            moved += Distance(next[e].c, ends[e].c, 4);
        }
        if (moved == 0.0f) break;
        for (int e = 0; e < 3; ++e) ends[e] = next[e];
        rebuild();
    }
    for (int e = 0; e < 3; ++e) colours[e] = QuantiseColour(ends[e].c, kRgb555Quantisation);
    const float record[3] = {ends[2].c[3], ends[1].c[3], ends[0].c[3] * 0.5f};
    colours[3] = QuantiseColour(record, kRgb555Quantisation);
    return error;
}

uint32_t HalfIndexWord(const uint8_t* indices, uint32_t halfMask, bool inverted) {
    uint32_t word = 0;
    for (int k = 0; k < 16; ++k)
        if (halfMask >> k & 1) word |= uint32_t(indices[k] & 3) << (2 * k);
    return inverted ? ~word : word;
}

void PackFxt1Block(uint8_t* block, const uint8_t* indices, const uint32_t* fitted, uint32_t mask,
                   int mode) {
    uint32_t colours[4] = {fitted[0], fitted[1], fitted[2], fitted[3]};
    bool invertLeft = mode == kModeAlpha,
         invertRight = mode == kModeAlpha || mode == kModeAlphaLerp;
    uint32_t modeBits = uint32_t(mode) << 29;
    if (mode == kModeMixed) {
        uint32_t g[4];
        for (int j = 0; j < 4; ++j) {
            g[j] = colours[j] >> 5 & 1;
            colours[j] = (colours[j] >> 6) << 5 | (colours[j] & 0x1F);
        }
        if ((g[0] ^ g[1]) != uint32_t(indices[0] >> 1 & 1)) {
            const uint32_t t = colours[0];
            colours[0] = colours[1];
            colours[1] = t;
            invertLeft = true;
            g[1] = g[0];
        }
        if ((g[2] ^ g[3]) != uint32_t(indices[16] >> 1 & 1)) {
            const uint32_t t = colours[2];
            colours[2] = colours[3];
            colours[3] = t;
            invertRight = true;
            g[3] = g[2];
        }
        modeBits = (uint32_t(kModeMixed) | g[3] << 1 | g[1]) << 29;
    } else if (mode == kModeAlphaLerp) {
        // CC_ALPHA (011 in bits 125-127) with the lerp bit 124.
        modeBits = uint32_t(kModeAlphaLerp) << 28;
    }
    StoreLe32(block, HalfIndexWord(indices, mask & 0xFFFF, invertLeft));
    StoreLe32(block + 4, HalfIndexWord(indices + 16, mask >> 16, invertRight));
    StoreLe32(block + 8, colours[0] | colours[1] << 15 | colours[2] << 30);
    StoreLe32(block + 12, colours[2] >> 2 | colours[3] << 13 | modeBits);
}

void WriteFxt1HiBlock(uint8_t* block, const uint8_t* indices, const uint32_t* colours,
                      uint32_t mask) {
    uint8_t bits[12] = {};
    for (int k = 0; k < kBlockSlots; ++k) {
        const uint32_t index = (mask >> k & 1) ? indices[k] : 7;
        for (int b = 0; b < 3; ++b) {
            const int bit = 3 * k + b;
            bits[bit >> 3] = uint8_t(bits[bit >> 3] | (index >> b & 1) << (bit & 7));
        }
    }
    std::memcpy(block, bits, 12);
    StoreLe32(block + 12, colours[1] << 15 | colours[0]);
}

// Channels of a 5-bit colour word (RGB555 order r at 10) to bytes.
void Expand555(uint32_t colour, int32_t* rgb) {
    rgb[0] = int32_t((colour >> 10 & 31) * 33 >> 2);
    rgb[1] = int32_t((colour >> 5 & 31) * 33 >> 2);
    rgb[2] = int32_t((colour & 31) * 33 >> 2);
}

void SetTexel(uint8_t* out, const int32_t* rgb, int32_t a) {
    out[0] = uint8_t(rgb[0]);
    out[1] = uint8_t(rgb[1]);
    out[2] = uint8_t(rgb[2]);
    out[3] = uint8_t(a);
}

}  // namespace

void EncodeFxt1RgbBlock(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                        const uint8_t*, uint32_t mask, uint32_t) {
    const bool nicest = Nicest(compressionHint);
    float bestError = kNoFit;
    int best = -1;  // 0 CC_CHROMA, 1 CC_HI
    uint32_t chroma[4] = {}, hi[2] = {};
    uint8_t chromaIndices[kBlockSlots] = {}, hiIndices[kBlockSlots] = {};
    if (nicest) {
        const float chromaError = FitFxt1ChromaColours(texels, mask, chroma, chromaIndices);
        if (chromaError < kNoFit) bestError = chromaError, best = 0;
        const float hiError =
            FitFxt1ColourLine(texels, mask, hi, hiIndices, 7, kRgb555Quantisation);
        if (hiError < bestError) bestError = hiError, best = 1;
    }
    uint32_t mixed[4] = {};
    uint8_t mixedIndices[kBlockSlots] = {};
    float mixedError =
        FitFxt1ColourLine(texels, mask & 0xFFFF, mixed, mixedIndices, 4, kRgb565Quantisation);
    if (mask & 0xFFFF0000u)
        mixedError += FitFxt1ColourLine(texels, mask & 0xFFFF0000u, mixed + 2, mixedIndices, 4,
                                        kRgb565Quantisation);
    if (mixedError < bestError || best < 0)
        PackFxt1Block(block, mixedIndices, mixed, mask, kModeMixed);
    else if (best == 0)
        PackFxt1Block(block, chromaIndices, chroma, mask, kModeChroma);
    else
        WriteFxt1HiBlock(block, hiIndices, hi, mask);
}

void EncodeFxt1RgbaBlock(uint32_t compressionHint, uint8_t* block, BlockTexel* texels,
                         const uint8_t* alpha, uint32_t mask, uint32_t) {
    for (int k = 0; k < kBlockSlots; ++k)
        texels[k].c[3] = alpha != nullptr ? float(alpha[k]) / 255.0f : 1.0f;
    uint32_t lerp[4] = {}, plain[4] = {};
    uint8_t lerpIndices[kBlockSlots] = {}, plainIndices[kBlockSlots] = {};
    const float lerpError = FitFxt1LerpAlphaColours(texels, mask, lerp, lerpIndices);
    float plainError = kNoFit;
    if (Nicest(compressionHint))
        plainError = FitFxt1AlphaColours(texels, mask, plain, plainIndices);
    if (plainError > lerpError)
        PackFxt1Block(block, lerpIndices, lerp, mask, kModeAlphaLerp);
    else
        PackFxt1Block(block, plainIndices, plain, mask, kModeAlpha);
}

void DecodeFxt1Block(uint8_t (*output)[4], const uint8_t* block, uint32_t) {
    const uint32_t w0 = LoadLe32(block), w1 = LoadLe32(block + 4);
    const uint32_t w2 = LoadLe32(block + 8), w3 = LoadLe32(block + 12);
    const uint64_t indices = uint64_t(w1) << 32 | w0;
    auto index2 = [&](int k) { return uint32_t(indices >> (2 * k) & 3); };
    if ((w3 >> 31) == 0 && (w3 >> 30 & 1) == 0) {
        // CC_HI: 3-bit indices, two RGB555 colours, 7 interpolants.
        int32_t c0[3], c1[3];
        Expand555(w3 & 0x7FFF, c0);
        Expand555(w3 >> 15 & 0x7FFF, c1);
        for (int k = 0; k < kBlockSlots; ++k) {
            const int bit = 3 * k;
            uint32_t index = 0;
            for (int b = 0; b < 3; ++b)
                index |= uint32_t(block[(bit + b) >> 3] >> ((bit + b) & 7) & 1) << b;
            if (index == 7) {
                std::memset(output[k], 0, 4);
                continue;
            }
            int32_t rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = index == 0 ? c0[c]
                         : index == 6
                             ? c1[c]
                             : ((6 - int32_t(index)) * c0[c] + int32_t(index) * c1[c] + 3) / 6;
            SetTexel(output[k], rgb, 255);
        }
        return;
    }
    const uint32_t words[4] = {w2 & 0x7FFF, w2 >> 15 & 0x7FFF, (w2 >> 30 | w3 << 2) & 0x7FFF,
                               w3 >> 13 & 0x7FFF};
    if (w3 >> 31) {
        // CC_MIXED: two RGB565 pairs, green low bits in bits 125 and 126.
        const bool alphaMode = (w3 >> 28 & 1) != 0;
        const uint32_t glsb[2] = {w3 >> 29 & 1, w3 >> 30 & 1};
        for (int half = 0; half < 2; ++half) {
            int32_t e[2][3];
            for (int j = 0; j < 2; ++j) {
                const uint32_t colour = words[2 * half + j];
                uint32_t gBit = glsb[half];
                if (j == 0) gBit = alphaMode ? 0 : (glsb[half] ^ index2(16 * half) >> 1);
                const uint32_t g6 = (colour >> 5 & 31) << 1 | gBit;
                e[j][0] = int32_t((colour >> 10 & 31) * 33 >> 2);
                e[j][1] = int32_t((g6 << 2) | (g6 >> 4));
                e[j][2] = int32_t((colour & 31) * 33 >> 2);
            }
            for (int k = 16 * half; k < 16 * half + 16; ++k) {
                const int32_t i = int32_t(index2(k));
                int32_t rgb[3];
                if (alphaMode) {
                    if (i == 3) {
                        std::memset(output[k], 0, 4);
                        continue;
                    }
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = i == 0 ? e[0][c] : i == 2 ? e[1][c] : (e[0][c] + e[1][c] + 1) >> 1;
                } else {
                    for (int c = 0; c < 3; ++c) rgb[c] = ((3 - i) * e[0][c] + i * e[1][c] + 1) / 3;
                }
                SetTexel(output[k], rgb, 255);
            }
        }
        return;
    }
    const uint32_t mode = w3 >> 29;  // 2 CC_CHROMA, 3 CC_ALPHA
    if (mode == 2) {
        for (int k = 0; k < kBlockSlots; ++k) {
            int32_t rgb[3];
            Expand555(words[index2(k)], rgb);
            SetTexel(output[k], rgb, 255);
        }
        return;
    }
    // CC_ALPHA: colours 0-2 with 5-bit alphas in the fourth word.
    int32_t rgba[3][4];
    for (int j = 0; j < 3; ++j) {
        Expand555(words[j], rgba[j]);
        rgba[j][3] = int32_t((words[3] >> (5 * j) & 31) * 33 >> 2);
    }
    const bool lerp = (w3 >> 28 & 1) != 0;
    for (int k = 0; k < kBlockSlots; ++k) {
        const int32_t i = int32_t(index2(k));
        if (!lerp) {
            if (i == 3)
                std::memset(output[k], 0, 4);
            else
                SetTexel(output[k], rgba[i], rgba[i][3]);
            continue;
        }
        const int32_t* first = k < 16 ? rgba[0] : rgba[2];
        const int32_t* second = rgba[1];
        int32_t v[4];
        for (int c = 0; c < 4; ++c) v[c] = ((3 - i) * first[c] + i * second[c] + 1) / 3;
        SetTexel(output[k], v, v[3]);
    }
}
