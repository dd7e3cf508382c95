#include "sim/gpu/fragment_payload.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace simgpu {

std::string LayOutFragmentPayload(const uint32_t windower[3], const uint32_t fragment[8],
                                  uint32_t width, FragmentPayloadLayout* layout) {
    FragmentPayloadLayout l;
    l.width = width;
    const uint32_t enables = fragment[4] & 7;
    if (width != 8 && width != 16 && width != 32)
        return "fragment dispatch of " + std::to_string(width) + " channels";
    const uint32_t bit = width == 8 ? 1 : width == 16 ? 2 : 4;
    if ((enables & bit) == 0)
        return "fragment dispatch of SIMD" + std::to_string(width) + " not enabled";
    // Beside another width, SIMD16 takes slot 2 and SIMD32 slot 1; alone,
    // each takes slot 0.
    const bool beside = (enables & ~bit) != 0;
    l.slot = !beside ? 0 : width == 16 ? 2 : width == 32 ? 1 : 0;
    static constexpr uint32_t kOffsetDword[3] = {1, 6, 7};
    static constexpr uint32_t kStartBit[3] = {16, 8, 0};
    l.kernelOffset = fragment[kOffsetDword[l.slot]] & ~0x3Fu;
    l.start = (fragment[5] >> kStartBit[l.slot]) & 0x7F;
    const uint32_t w1 = windower[1];
    const uint32_t r = width == 8 ? 1 : 2;
    l.halves = width == 32 ? 2 : 1;
    uint32_t n = 1 + l.halves;  // r0 the header, then the half registers
    const uint32_t first = n;
    for (uint32_t set = 0; set < 6; ++set) {
        if ((w1 >> (11 + set) & 1) == 0) continue;
        l.barycentric[set] = static_cast<int32_t>(n);
        n += 2 * r;
    }
    if (w1 & (1u << 20)) {
        l.depth = static_cast<int32_t>(n);
        n += r;
    }
    if (w1 & (1u << 19)) {
        l.w = static_cast<int32_t>(n);
        n += r;
    }
    const uint32_t select = (fragment[4] >> 3) & 3;
    if (select == 1) return "fragment position offsets of select 1 not modelled";
    if (select != 0) l.positionOffset = static_cast<int32_t>(n++);
    l.positionSelect = select;
    if (w1 & (1u << 10)) {
        l.coverage = static_cast<int32_t>(n);
        n += r;
    }
    // The second half repeats the first half's items.
    l.halfStride = n - first;
    n += (l.halves - 1) * l.halfStride;
    l.end = n;
    if (l.end > l.start) {
        return "fragment payload of " + std::to_string(l.end) + " registers announced, the SIMD" +
               std::to_string(width) + " kernel starts at r" + std::to_string(l.start);
    }
    *layout = l;
    return "";
}

void CentroidPlace(const SamplePattern& pattern, uint32_t covered, float* sx, float* sy) {
    const uint32_t count = pattern.count < 16 ? pattern.count : 16;
    const uint32_t all = (1u << count) - 1;
    covered &= all;
    *sx = *sy = 8;
    if (covered == 0 || covered == all) return;
    float x = 0, y = 0;
    for (uint32_t n = 0; n < count; ++n) {
        if (((covered >> n) & 1u) == 0) continue;
        x += pattern.x[n];
        y += pattern.y[n];
    }
    const float n = static_cast<float>(std::popcount(covered));
    *sx = x / n;
    *sy = y / n;
}

PixelWeights WeightsAt(const SnappedPlane& plane, const WindowVertex t[3], float px, float py,
                       const NonPerspectiveWeights* nonPerspective) {
    PixelWeights p;
    double w1 = 0, w2 = 0;
    if (!plane.Weights(px, py, &w1, &w2)) return p;
    const float b1 = static_cast<float>(w1), b2 = static_cast<float>(w2);
    p.linear[0] = static_cast<float>(1.0 - w1 - w2);
    p.linear[1] = b1;
    p.linear[2] = b2;
    const float q0 = p.linear[0] * t[0].invW, q1 = b1 * t[1].invW, q2 = b2 * t[2].invW;
    p.q = q0 + q1 + q2;
    p.perspective[0] = p.q != 0 ? q1 / p.q : 0;
    p.perspective[1] = p.q != 0 ? q2 / p.q : 0;
    const NonPerspectiveWeights plain;
    const NonPerspectiveWeights& at = nonPerspective != nullptr ? *nonPerspective : plain;
    for (uint32_t j = 0; j < 3; ++j) {
        p.nonPerspective[0] += p.linear[j] * at.u[j];
        p.nonPerspective[1] += p.linear[j] * at.v[j];
    }
    return p;
}

namespace {

// Writes one value per channel into R registers from `reg`.
void WriteValues(EuInterpreter* eu, int32_t reg, const float* values, uint32_t channels) {
    eu->WriteRun<float>(static_cast<uint32_t>(reg), values, channels);
}

}  // namespace

void WriteFragmentPayload(const FragmentPayloadLayout& layout, const FragmentDispatch& dispatch,
                          const WindowVertex t[3], EuInterpreter* eu, bool front,
                          const SamplePattern* pattern,
                          const NonPerspectiveWeights* nonPerspective,
                          const SnappedPlane* snapped) {
    const uint32_t channels = layout.width;
    const bool perSample = dispatch.sample[0] >= 0;
    uint32_t header = front ? 0 : 0x8000;
    // The thread's first sample pair in bits 6-7 (the kernels add the
    // other slots' offsets from a push constant).
    if (perSample) header |= static_cast<uint32_t>(dispatch.sample[0] / 2) << 6;
    eu->Write<uint32_t>(0, 0, header);
    // Each half register: its slots' samples in the nibbles of word 0
    // (sample 0 in a dispatch per pixel), its 16 channels' dispatch mask in
    // dword 7 and its four subspans' corners.
    for (uint32_t h = 0; h < layout.halves; ++h) {
        const uint32_t reg = 1 + h;
        uint32_t nibbles = 0;
        for (uint32_t s = 4 * h; s < dispatch.subspans && s < 4 * h + 4 && perSample; ++s)
            nibbles |= (static_cast<uint32_t>(dispatch.sample[s]) & 15) << (4 * (s - 4 * h));
        eu->Write<uint16_t>(reg, 0, static_cast<uint16_t>(nibbles));
        eu->Write<uint32_t>(
            reg, 7,
            layout.halves == 1 ? dispatch.covered : (dispatch.covered >> (16 * h)) & 0xFFFFu);
        for (uint32_t s = 4 * h; s < dispatch.subspans && s < 4 * h + 4; ++s) {
            eu->Write<uint16_t>(reg, 4 + 2 * (s - 4 * h), static_cast<uint16_t>(dispatch.x[s]));
            eu->Write<uint16_t>(reg, 5 + 2 * (s - 4 * h), static_cast<uint16_t>(dispatch.y[s]));
        }
    }
    // The sub-pixel position (1/16 pixel) of each channel's sample: the
    // centre in a dispatch per pixel.
    uint8_t sx[32], sy[32];
    std::memset(sx, 8, sizeof sx);
    std::memset(sy, 8, sizeof sy);
    for (uint32_t ch = 0; ch < 32 && perSample && pattern != nullptr; ++ch) {
        const int32_t sample = dispatch.sample[ch / 4];
        if (sample < 0 || sample >= 16) continue;
        sx[ch] = pattern->x[sample];
        sy[ch] = pattern->y[sample];
    }
    // Per set kind: 0 the pixel centre, 1 the sample's position, 2 the
    // centroid of the pixel's covered samples. A dispatch per pixel has
    // every sample position at the centre, so kind 1 is kind 0 there and is
    // not computed; a dispatch per sample has the one covered sample as its
    // centroid, so kind 2 is kind 1 there.
    const bool samplePositions = perSample && pattern != nullptr;
    const bool centroids = !perSample && pattern != nullptr && pattern->count > 1;
    // The sets' values of the channels written (those past the subspans
    // 0): the kinds not computed are never written.
    float pu[3][32], pv[3][32], lu[3][32], lv[3][32], z[32], w[32];
    const uint32_t written = std::min(channels, 32u);
    for (uint32_t at = 0; at < 3; ++at) {
        if ((at == 1 && !samplePositions) || (at == 2 && !centroids)) continue;
        for (float* values : {pu[at], pv[at], lu[at], lv[at]}) std::fill_n(values, written, 0.0f);
    }
    std::fill_n(z, written, 0.0f);
    std::fill_n(w, written, 0.0f);
    // A triangle of no area once snapped covers nothing; its weights are 0.
    const SnappedPlane& plane = snapped != nullptr ? *snapped : SnappedPlane(t);
    // A payload of no barycentric set, depth or W takes no weights.
    bool weighted = layout.depth >= 0 || layout.w >= 0;
    for (const int32_t reg : layout.barycentric) weighted = weighted || reg >= 0;
    for (uint32_t ch = 0; ch < channels && weighted; ++ch) {
        const uint32_t s = ch / 4, k = ch % 4;
        if (s >= dispatch.subspans) break;
        for (uint32_t at = 0; at < 3; ++at) {
            if ((at == 1 && !samplePositions) || (at == 2 && !centroids)) continue;
            float ox = 8, oy = 8;
            if (at == 1) {
                ox = sx[ch];
                oy = sy[ch];
            } else if (at == 2) {
                CentroidPlace(*pattern, dispatch.samples[ch], &ox, &oy);
                // A pixel covering all its samples (or none) has its
                // centroid at the centre: the weights computed there.
                if (ox == 8 && oy == 8) {
                    lu[2][ch] = lu[0][ch];
                    lv[2][ch] = lv[0][ch];
                    pu[2][ch] = pu[0][ch];
                    pv[2][ch] = pv[0][ch];
                    continue;
                }
            }
            const float px =
                static_cast<float>(dispatch.x[s] + static_cast<int32_t>(k & 1)) + ox / 16.0f;
            const float py =
                static_cast<float>(dispatch.y[s] + static_cast<int32_t>(k >> 1)) + oy / 16.0f;
            const PixelWeights p = WeightsAt(plane, t, px, py, nonPerspective);
            lu[at][ch] = p.nonPerspective[0];
            lv[at][ch] = p.nonPerspective[1];
            pu[at][ch] = p.perspective[0];
            pv[at][ch] = p.perspective[1];
            if (at != 0) continue;
            z[ch] = p.linear[0] * t[0].z + p.linear[1] * t[1].z + p.linear[2] * t[2].z;
            // Source W is the clip w, interpolated perspective-correctly:
            // the reciprocal of the interpolated 1 / w (gl_FragCoord.w is
            // its inverse).
            w[ch] = p.q != 0 ? 1.0f / p.q : 0;
        }
    }
    // Each half's items take its own 16 channels (all of them at SIMD8 and
    // SIMD16).
    const uint32_t r = channels == 8 ? 1 : 2;
    const uint32_t perHalf = channels / layout.halves;
    for (uint32_t h = 0; h < layout.halves; ++h) {
        const uint32_t c0 = h * perHalf;
        const int32_t shift = static_cast<int32_t>(h * layout.halfStride);
        for (uint32_t set = 0; set < 6; ++set) {
            const int32_t reg = layout.barycentric[set];
            if (reg < 0) continue;
            const bool perspective = set < 3;
            // The sample sets (2 and 5) at the sample's position, and the
            // centroid sets (1 and 4) too in a dispatch per sample (the
            // centroid of the one covered sample); with several samples
            // shaded once a pixel, the centroid sets at the centroid of the
            // covered samples; the pixel sets at the centre.
            const uint32_t at = set % 3 == 1 && centroids                 ? 2
                                : samplePositions && (set % 3 == 2 || set % 3 == 1) ? 1
                                                                              : 0;
            WriteValues(eu, reg + shift, (perspective ? pu[at] : lu[at]) + c0, perHalf);
            WriteValues(eu, reg + shift + static_cast<int32_t>(r),
                        (perspective ? pv[at] : lv[at]) + c0, perHalf);
        }
        if (layout.depth >= 0) WriteValues(eu, layout.depth + shift, z + c0, perHalf);
        if (layout.w >= 0) WriteValues(eu, layout.w + shift, w + c0, perHalf);
        // The position offsets, the x bytes then the y bytes: the sample's
        // for select 3 (per sample), the centre for select 2 (the centroid
        // of a covered pixel, modelled at its centre).
        if (layout.positionOffset >= 0) {
            const uint32_t reg = static_cast<uint32_t>(layout.positionOffset + shift);
            for (uint32_t b = 0; b < 16; ++b) {
                eu->Write<uint8_t>(reg, b, layout.positionSelect == 3 ? sx[c0 + b] : 8);
                eu->Write<uint8_t>(reg, 16 + b, layout.positionSelect == 3 ? sy[c0 + b] : 8);
            }
        }
        if (layout.coverage >= 0) {
            for (uint32_t i = 0; i < perHalf; ++i) {
                const uint32_t ch = c0 + i;
                const bool covered = ((dispatch.covered >> ch) & 1) != 0;
                eu->Write<uint32_t>(static_cast<uint32_t>(layout.coverage + shift) + i / 8, i % 8,
                                    covered ? dispatch.samples[ch] : 0);
            }
        }
    }
}

std::string PixelInterpolator::Interpolate(const InterpolatorMessage& m, float u[16],
                                           float v[16]) {
    for (uint32_t i = 0; i < m.lanes; ++i) {
        const uint32_t ch = m.firstChannel + i, s = ch / 4, k = ch % 4;
        if (s >= dispatch_.subspans || ((m.enabled >> i) & 1u) == 0) continue;
        float sx = 8, sy = 8;
        if (m.type == 0 || m.type == 3) {
            sx += static_cast<float>(m.offset[0][i]);
            sy += static_cast<float>(m.offset[1][i]);
        } else if (m.type == 1 && m.sample < pattern_.count && m.sample < 16) {
            sx = pattern_.x[m.sample];
            sy = pattern_.y[m.sample];
        } else if (m.type == 2) {
            CentroidPlace(pattern_, dispatch_.samples[ch], &sx, &sy);
        }
        const float px = static_cast<float>(dispatch_.x[s] + static_cast<int32_t>(k & 1)) + sx / 16;
        const float py = static_cast<float>(dispatch_.y[s] + static_cast<int32_t>(k >> 1)) + sy / 16;
        const PixelWeights p = WeightsAt(plane_, triangle_, px, py, nonPerspective_);
        u[i] = m.linear ? p.nonPerspective[0] : p.perspective[0];
        v[i] = m.linear ? p.nonPerspective[1] : p.perspective[1];
    }
    return "";
}

}  // namespace simgpu
