// The fragment payload the simulated GPU builds from the windower and
// fragment-shader commands: where each announced input lies, the check that
// it ends by the kernel's start register, and the values each channel gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/fragment_payload.h"

namespace {

constexpr uint32_t kBarycentricBit = 11, kSourceW = 1u << 19, kSourceDepth = 1u << 20;

struct LayoutCase {
    const char* what;
    uint32_t windower1, enables, start5, width;
    int32_t bary[6], depth, w;
    uint32_t slot;
    const char* fault;   // the start of the fault line, or null
    int32_t coverage = -1;  // the input coverage mask
};

TEST(GpuFragmentPayloadTest, TheWindowerPlacesEachInputBeforeTheKernelStart) {
    const uint32_t pp = 1u << kBarycentricBit, np = 1u << (kBarycentricBit + 3);
    const LayoutCase cases[] = {
        {"SIMD8 perspective pixel",
         pp,
         1,
         4u << 16,
         8,
         {2, -1, -1, -1, -1, -1},
         -1,
         -1,
         0,
         nullptr},
        {"SIMD16 beside SIMD8 in slot 2",
         pp,
         3,
         4u << 16 | 6,
         16,
         {2, -1, -1, -1, -1, -1},
         -1,
         -1,
         2,
         nullptr},
        {"SIMD16 alone in slot 0",
         pp,
         2,
         6u << 16,
         16,
         {2, -1, -1, -1, -1, -1},
         -1,
         -1,
         0,
         nullptr},
        {"SIMD16 beside SIMD32 in slot 2",
         pp,
         6,
         6,
         16,
         {2, -1, -1, -1, -1, -1},
         -1,
         -1,
         2,
         nullptr},
        {"SIMD16 two sets, depth and W",
         pp | np | kSourceW | kSourceDepth,
         2,
         14u << 16,
         16,
         {2, -1, -1, 6, -1, -1},
         10,
         12,
         0,
         nullptr},
        {"SIMD8 every set",
         0x3Fu << kBarycentricBit,
         1,
         14u << 16,
         8,
         {2, 4, 6, 8, 10, 12},
         -1,
         -1,
         0,
         nullptr},
        {"SIMD8 depth alone",
         kSourceDepth,
         1,
         3u << 16,
         8,
         {-1, -1, -1, -1, -1, -1},
         2,
         -1,
         0,
         nullptr},
        {"no input, the kernel starting later",
         0,
         2,
         4u << 16,
         16,
         {-1, -1, -1, -1, -1, -1},
         -1,
         -1,
         0,
         nullptr},
        {"a set running into the kernel", pp, 1, 3u << 16, 8, {}, 0, 0, 0, "fragment payload of 4"},
        {"SIMD16 sets past a SIMD8 start",
         pp,
         2,
         4u << 16,
         16,
         {},
         0,
         0,
         0,
         "fragment payload of 6"},
        {"SIMD16 not enabled", pp, 1, 4u << 16, 16, {}, 0, 0, 0, "fragment dispatch of SIMD16"},
        // SIMD32: r0, the half registers r1 and r2, then each half's items.
        {"SIMD32 alone in slot 0",
         pp,
         4,
         11u << 16,
         32,
         {3, -1, -1, -1, -1, -1},
         -1,
         -1,
         0,
         nullptr},
        {"SIMD32 beside SIMD8 and SIMD16 in slot 1",
         pp | kSourceDepth | kSourceW,
         7,
         4u << 16 | 19u << 8 | 6,
         32,
         {3, -1, -1, -1, -1, -1},
         7,
         9,
         1,
         nullptr},
        {"SIMD32 beside SIMD16 in slot 1",
         pp,
         6,
         11u << 8,
         32,
         {3, -1, -1, -1, -1, -1},
         -1,
         -1,
         1,
         nullptr},
        {"SIMD32 second half's sets past the start",
         pp,
         4,
         10u << 16,
         32,
         {},
         0,
         0,
         0,
         "fragment payload of 11"},
        {"SIMD32 not enabled", pp, 3, 4u << 16, 32, {}, 0, 0, 0, "fragment dispatch of SIMD32"},
        {"SIMD8 input coverage after the sets",
         pp | 1u << 10,
         1,
         5u << 16,
         8,
         {2, -1, -1, -1, -1, -1},
         -1,
         -1,
         0,
         nullptr,
         4},
        {"SIMD16 input coverage after depth",
         pp | kSourceDepth | 1u << 10,
         2,
         10u << 16,
         16,
         {2, -1, -1, -1, -1, -1},
         6,
         -1,
         0,
         nullptr,
         8},
        {"input coverage running into the kernel",
         pp | 1u << 10,
         1,
         4u << 16,
         8,
         {},
         0,
         0,
         0,
         "fragment payload of 5"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t windower[3] = {0x78140001, c.windower1 | 1u << 29 | 1u << 31, 0};
        const uint32_t fragment[8] = {0x78200006, 0x1000,   0,      0,
                                      c.enables,  c.start5, 0x2040, 0x3080};
        simgpu::FragmentPayloadLayout layout;
        const std::string fault =
            simgpu::LayOutFragmentPayload(windower, fragment, c.width, &layout);
        if (c.fault != nullptr) {
            EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
            continue;
        }
        ASSERT_EQ(fault, "");
        EXPECT_EQ(layout.slot, c.slot);
        EXPECT_EQ(layout.kernelOffset, c.slot == 0 ? 0x1000u : c.slot == 1 ? 0x2040u : 0x3080u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(layout.barycentric[i], c.bary[i]) << "set " << i;
        EXPECT_EQ(layout.depth, c.depth);
        EXPECT_EQ(layout.w, c.w);
        EXPECT_EQ(layout.coverage, c.coverage);
        EXPECT_LE(layout.end, layout.start);
        EXPECT_EQ(layout.halves, c.width == 32 ? 2u : 1u);
    }
    // A SIMD32 thread's second half repeats the first half's items after
    // them: two sets, depth, W, position offsets and coverage make 4 + 4 +
    // 2 + 2 + 1 + 2 = 15 registers a half, from r3.
    {
        const uint32_t windower[3] = {0x78140001, pp | np | kSourceDepth | kSourceW | 1u << 10, 0};
        const uint32_t fragment[8] = {0x78200006, 0, 0, 0, 4 | 2u << 3, 33u << 16, 0, 0};
        simgpu::FragmentPayloadLayout layout;
        ASSERT_EQ(simgpu::LayOutFragmentPayload(windower, fragment, 32, &layout), "");
        EXPECT_EQ(layout.barycentric[0], 3);
        EXPECT_EQ(layout.barycentric[3], 7);
        EXPECT_EQ(layout.depth, 11);
        EXPECT_EQ(layout.w, 13);
        EXPECT_EQ(layout.positionOffset, 15);
        EXPECT_EQ(layout.coverage, 16);
        EXPECT_EQ(layout.halfStride, 15u);
        EXPECT_EQ(layout.end, 33u);
    }
    // The coverage follows the position offsets.
    {
        const uint32_t windower[3] = {0x78140001, pp | 1u << 10, 0};
        const uint32_t fragment[8] = {0x78200006, 0, 0, 0, 1 | 3u << 3, 6u << 16, 0, 0};
        simgpu::FragmentPayloadLayout layout;
        ASSERT_EQ(simgpu::LayOutFragmentPayload(windower, fragment, 8, &layout), "");
        EXPECT_EQ(layout.positionOffset, 4);
        EXPECT_EQ(layout.coverage, 5);
        EXPECT_EQ(layout.end, 6u);
    }
    // Position-offset selects 2 and 3 add one register after the payload;
    // select 1 is not modelled.
    const uint32_t windower[3] = {0x78140001, pp, 0};
    for (uint32_t select : {1u, 2u, 3u}) {
        SCOPED_TRACE("select " + std::to_string(select));
        const uint32_t offsets[8] = {0x78200006, 0, 0, 0, 1 | select << 3, 5u << 16, 0, 0};
        simgpu::FragmentPayloadLayout layout;
        const std::string fault = simgpu::LayOutFragmentPayload(windower, offsets, 8, &layout);
        if (select == 1) {
            EXPECT_EQ(fault.rfind("fragment position offsets", 0), 0u) << fault;
            continue;
        }
        ASSERT_EQ(fault, "");
        EXPECT_EQ(layout.positionOffset, 4);
        EXPECT_EQ(layout.end, 5u);
        const uint32_t early[8] = {0x78200006, 0, 0, 0, 1 | select << 3, 4u << 16, 0, 0};
        EXPECT_EQ(simgpu::LayOutFragmentPayload(windower, early, 8, &layout)
                      .rfind("fragment payload of 5 registers", 0),
                  0u);
    }
}

// A perspective attribute evaluated from the payload's weights (a0 + u (a1 -
// a0) + v (a2 - a0), as the kernel's plane evaluation does) equals GL's
// perspective-correct interpolation at the pixel centre; a linear set gives
// the window-space interpolation; depth and W are interpolated linearly.
// Window-space weights of vertices 1 and 2 at p, from the 2 x 2 system
// p - v0 = l1 (v1 - v0) + l2 (v2 - v0).
void HostWeights(const simgpu::WindowVertex t[3], double px, double py, double* l1, double* l2) {
    const double ax = t[1].x - t[0].x, ay = t[1].y - t[0].y;
    const double bx = t[2].x - t[0].x, by = t[2].y - t[0].y;
    const double det = ax * by - ay * bx, qx = px - t[0].x, qy = py - t[0].y;
    *l1 = (qx * by - qy * bx) / det;
    *l2 = (ax * qy - ay * qx) / det;
}

TEST(GpuFragmentPayloadTest, ChannelsGetTheirPixelCentresWeights) {
    const simgpu::WindowVertex t[3] = {
        {1.0f, 1.0f, 0.1f, 1.0f}, {30.0f, 3.0f, 0.5f, 0.25f}, {4.0f, 29.0f, 0.9f, 0.5f}};
    const float attribute[3] = {2.0f, -6.0f, 10.0f};
    auto linear = [&](float px, float py, float* l1, float* l2) {
        double w1 = 0, w2 = 0;
        HostWeights(t, px, py, &w1, &w2);
        *l1 = static_cast<float>(w1);
        *l2 = static_cast<float>(w2);
    };
    const uint32_t pp = 1u << kBarycentricBit, np = 1u << (kBarycentricBit + 3);
    for (const uint32_t width : {8u, 16u, 32u}) {
        SCOPED_TRACE(width);
        // Registers a value; at SIMD32 each half's 16 channels take two, and
        // the second half's items follow the first half's 12 registers.
        const uint32_t r = width == 8 ? 1 : 2;
        const uint32_t halves = width == 32 ? 2 : 1, stride = 12;
        const uint32_t start = 1 + halves + halves * (4 * r + 2 * r);
        const uint32_t windower[3] = {0, pp | np | kSourceDepth | kSourceW, 0};
        const uint32_t enables = width == 8 ? 1u : width == 16 ? 2u : 4u;
        const uint32_t fragment[8] = {0, 0, 0, 0, enables, start << 16, 0, 0};
        simgpu::FragmentPayloadLayout layout;
        ASSERT_EQ(simgpu::LayOutFragmentPayload(windower, fragment, width, &layout), "");
        simgpu::FragmentDispatch d;
        d.width = width;
        d.subspans = width / 4;
        for (uint32_t s = 0; s < d.subspans; ++s) {
            d.x[s] = 4 + 2 * static_cast<int32_t>(s % 4);
            d.y[s] = 6 + 2 * static_cast<int32_t>(s % 2) + 4 * static_cast<int32_t>(s / 4);
        }
        d.covered = width == 8 ? 0xB7u : width == 16 ? 0xB7F1u : 0x5A3CB7F1u;
        EuInterpreter eu(9);
        simgpu::WriteFragmentPayload(layout, d, t, &eu);
        // Half h's register: its 16 channels' mask, its four subspans.
        for (uint32_t h = 0; h < halves; ++h) {
            EXPECT_EQ(eu.Read<uint32_t>(1 + h, 7),
                      halves == 1 ? d.covered : (d.covered >> (16 * h)) & 0xFFFF);
            for (uint32_t s = 4 * h; s < d.subspans && s < 4 * h + 4; ++s) {
                EXPECT_EQ(eu.Read<uint16_t>(1 + h, 4 + 2 * (s - 4 * h)), d.x[s]);
                EXPECT_EQ(eu.Read<uint16_t>(1 + h, 5 + 2 * (s - 4 * h)), d.y[s]);
            }
        }
        for (uint32_t ch = 0; ch < width; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            const uint32_t s = ch / 4, k = ch % 4;
            const float px = d.x[s] + (k & 1) + 0.5f, py = d.y[s] + (k >> 1) + 0.5f;
            float l1 = 0, l2 = 0;
            linear(px, py, &l1, &l2);
            const float l0 = 1 - l1 - l2;
            const double q = l0 * t[0].invW + l1 * t[1].invW + l2 * t[2].invW;
            const double expected = (l0 * attribute[0] * t[0].invW + l1 * attribute[1] * t[1].invW +
                                     l2 * attribute[2] * t[2].invW) /
                                    q;
            const uint32_t h = ch / 16, local = ch % 16;
            auto at = [&](int32_t reg, uint32_t block) {
                return eu.Read<float>(
                    static_cast<uint32_t>(reg) + h * stride + block * r + local / 8, local % 8);
            };
            auto plane = [&](float u, float v) {
                return attribute[0] + u * (attribute[1] - attribute[0]) +
                       v * (attribute[2] - attribute[0]);
            };
            const int32_t persp = layout.barycentric[0], flat = layout.barycentric[3];
            EXPECT_NEAR(plane(at(persp, 0), at(persp, 1)), expected, 1e-4);
            EXPECT_NEAR(at(flat, 0), l1, 1e-5);
            EXPECT_NEAR(at(flat, 1), l2, 1e-5);
            EXPECT_NEAR(at(layout.depth, 0), l0 * t[0].z + l1 * t[1].z + l2 * t[2].z, 1e-5);
            EXPECT_NEAR(at(layout.w, 0), 1 / q, 1e-5);
        }
    }
}

// Each channel's coverage dword holds its pixel's covered samples (sample 0
// alone for a single-sampled dispatch) and 0 for a helper.
TEST(GpuFragmentPayloadTest, CoverageHoldsEachPixelsCoveredSamples) {
    const simgpu::WindowVertex t[3] = {
        {0.0f, 0.0f, 0.5f, 1.0f}, {16.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 16.0f, 0.5f, 1.0f}};
    for (const uint32_t width : {8u, 16u, 32u}) {
        for (const bool multisampled : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (multisampled ? " multisampled" : ""));
            // At SIMD32 each half has its weights (4 registers) and its
            // coverage (2), from r3.
            const uint32_t r = width == 8 ? 1 : 2, halves = width == 32 ? 2 : 1;
            const uint32_t windower[3] = {0, 1u << kBarycentricBit | 1u << 10, 0};
            const uint32_t enables = width == 8 ? 1u : width == 16 ? 2u : 4u;
            const uint32_t start = 1 + halves + 3 * r * halves;
            const uint32_t fragment[8] = {0, 0, 0, 0, enables, start << 16, 0, 0};
            simgpu::FragmentPayloadLayout layout;
            ASSERT_EQ(simgpu::LayOutFragmentPayload(windower, fragment, width, &layout), "");
            ASSERT_EQ(layout.coverage, static_cast<int32_t>(1 + halves + 2 * r));
            std::vector<std::pair<int32_t, int32_t>> pixels;
            std::vector<uint32_t> samples;
            for (int32_t i = 0; i < 8; ++i) {
                if (i == 3) continue;  // pixel (1, 1) of the first subspan runs as a helper
                pixels.push_back({(i & 1) + 2 * (i / 4), (i >> 1) & 1});
                samples.push_back(0x3u + static_cast<uint32_t>(i) * 4);
            }
            const std::vector<simgpu::FragmentDispatch> dispatches =
                simgpu::GroupFragments(pixels, width, multisampled ? &samples : nullptr);
            ASSERT_EQ(dispatches.size(), 1u);
            EuInterpreter eu(9);
            simgpu::WriteFragmentPayload(layout, dispatches[0], t, &eu);
            for (uint32_t ch = 0; ch < width; ++ch) {
                const uint32_t expected = ch == 3 || ch >= 8 ? 0u
                                          : multisampled     ? 0x3u + ch * 4
                                                             : 1u;
                const uint32_t h = ch / 16, local = ch % 16;
                EXPECT_EQ(
                    eu.Read<uint32_t>(
                        static_cast<uint32_t>(layout.coverage) + h * 3 * r + local / 8, local % 8),
                    expected)
                    << "channel " << ch;
            }
        }
    }
}

}  // namespace

namespace {

// A pixel-interpolator query for the PixelInterpolator test: its message
// and, per lane, the sub-pixel place (1/16 pixel from the pixel's top-left
// corner in memory rows) the weights must be taken at.
struct InterpolatorCase {
    const char* what;
    uint32_t type, sample, lanes, half;
    bool linear;
    int32_t ox, oy;  // the message's offsets (type 0), lane 0's (type 3)
};

}  // namespace

// The interpolator answers, for each enabled lane, the weights of
// vertices 1 and 2 at the place its message names: the pixel centre plus
// the offset (one for the message or one per lane), a sample's place in
// the pattern (the centre for a sample past it), or the centroid of the
// pixel's covered samples (the centre when it covers all or none);
// perspective-correct unless linear. Expected weights solve the triangle's
// 2 x 2 system at that place on the host.
TEST(GpuFragmentPayloadTest, ThePixelInterpolatorAnswersTheWeightsAtTheNamedPlace) {
    const simgpu::WindowVertex t[3] = {
        {1.0f, 1.0f, 0.1f, 1.0f}, {30.0f, 3.0f, 0.5f, 0.25f}, {4.0f, 29.0f, 0.9f, 0.5f}};
    simgpu::SamplePattern pattern;
    pattern.count = 4;
    const uint8_t xs[4] = {2, 6, 10, 14}, ys[4] = {6, 14, 2, 10};
    for (int s = 0; s < 4; ++s) {
        pattern.x[s] = xs[s];
        pattern.y[s] = ys[s];
    }
    simgpu::FragmentDispatch d;
    d.width = 32;
    d.subspans = 8;
    for (uint32_t s = 0; s < 8; ++s) {
        d.x[s] = 4 + 2 * static_cast<int32_t>(s % 4);
        d.y[s] = 6 + 2 * static_cast<int32_t>(s / 4);
    }
    // Channel ch covers samples (ch * 7) % 16: some pixels all four, some
    // none, the others a few.
    for (uint32_t ch = 0; ch < 32; ++ch) d.samples[ch] = (ch * 7) % 16;
    const InterpolatorCase cases[] = {
        {"offset (-8, 7)", 0, 0, 8, 0, false, -8, 7},
        {"offset (3, -2), linear, SIMD16", 0, 0, 16, 0, true, 3, -2},
        {"sample 2", 1, 2, 16, 0, false, 0, 0},
        {"sample 1 of the second half", 1, 1, 16, 1, true, 0, 0},
        {"sample past the pattern", 1, 9, 8, 0, false, 0, 0},
        {"centroid", 2, 0, 16, 0, false, 0, 0},
        {"centroid of the second half, linear", 2, 0, 16, 1, true, 0, 0},
        {"offsets per lane", 3, 0, 16, 0, false, -8, 0},
    };
    for (const InterpolatorCase& c : cases) {
        SCOPED_TRACE(c.what);
        InterpolatorMessage m;
        m.type = c.type;
        m.sample = c.sample;
        m.lanes = c.lanes;
        m.linear = c.linear;
        m.firstChannel = 16 * c.half;
        m.enabled = c.lanes == 16 ? 0xFFF7u : 0xF7u;  // lane 3 off
        for (uint32_t i = 0; i < c.lanes; ++i) {
            m.offset[0][i] = c.type == 3 ? c.ox + static_cast<int32_t>(i) % 16 : c.ox;
            m.offset[1][i] = c.type == 3 ? 7 - static_cast<int32_t>(i) % 16 : c.oy;
        }
        simgpu::PixelInterpolator interpolator(t, d, pattern);
        float u[16], v[16];
        for (uint32_t i = 0; i < 16; ++i) u[i] = v[i] = -100.0f;
        ASSERT_EQ(interpolator.Interpolate(m, u, v), "");
        for (uint32_t i = 0; i < c.lanes; ++i) {
            SCOPED_TRACE("lane " + std::to_string(i));
            if (i == 3) {
                EXPECT_EQ(u[i], -100.0f);
                continue;
            }
            const uint32_t ch = m.firstChannel + i, s = ch / 4, k = ch % 4;
            double sx = 8, sy = 8;
            if (c.type == 0 || c.type == 3) {
                sx += m.offset[0][i];
                sy += m.offset[1][i];
            } else if (c.type == 1 && c.sample < 4) {
                sx = xs[c.sample];
                sy = ys[c.sample];
            } else if (c.type == 2 && d.samples[ch] != 0 && d.samples[ch] != 15) {
                sx = sy = 0;
                int n = 0;
                for (int q = 0; q < 4; ++q) {
                    if (((d.samples[ch] >> q) & 1) == 0) continue;
                    sx += xs[q];
                    sy += ys[q];
                    ++n;
                }
                sx /= n;
                sy /= n;
            }
            const double px = d.x[s] + (k & 1) + sx / 16, py = d.y[s] + (k >> 1) + sy / 16;
            double l1 = 0, l2 = 0;
            HostWeights(t, px, py, &l1, &l2);
            const double l0 = 1 - l1 - l2;
            const double q = l0 * t[0].invW + l1 * t[1].invW + l2 * t[2].invW;
            EXPECT_NEAR(u[i], c.linear ? l1 : l1 * t[1].invW / q, 1e-5);
            EXPECT_NEAR(v[i], c.linear ? l2 : l2 * t[2].invW / q, 1e-5);
        }
    }
}
