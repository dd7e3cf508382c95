// The clipper's cut vertices: the value a noperspective output takes at a
// vertex cut at the near plane, through the weights a piece hands the
// non-perspective barycentric sets, against GL's rule computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/gpu/clipper.h"

namespace {

using simgpu::ClipPolygon;
using simgpu::ClipVolume;
using simgpu::CornerWeights;
using simgpu::NonPerspectiveWeights;
using simgpu::PieceWeights;
using simgpu::VertexEntry;

// A vertex entry: a zero header, the position, and one output of value c.
VertexEntry Entry(const float (&position)[4], float c) {
    VertexEntry v(3);
    for (auto& slot : v) slot.fill(0);
    std::memcpy(v[1].data(), position, 16);
    std::memcpy(v[2].data(), &c, 4);
    return v;
}

float Output(const VertexEntry& v) {
    float c;
    std::memcpy(&c, v[2].data(), 4);
    return c;
}

// A triangle whose vertex 0 lies past the near plane (z < -w), the other
// two at w = 4. GL: the cut on the edge from vertex 0 to vertex k lies the
// fraction t = (z0 + w0) / ((z0 + w0) - (zk + wk)) of the way in clip
// space, where a smooth output takes (1 - t) c0 + t ck; in window space it
// lies s = t wk / ((1 - t) w0 + t wk) of the way, where a noperspective
// output takes (1 - s) c0 + s ck. Without the clip command's
// non-perspective enable the sets carry the piece's own weights, so the cut
// vertex keeps the clip-space value for both.
TEST(GpuClipperTest, CutVerticesTakeTheirWindowPlaceForNoperspectiveOutputs) {
    const float p[3][4] = {{-0.5f, 0.2f, -3.0f, 1.0f}, {3.0f, -1.0f, 0.0f, 4.0f},
                           {0.5f, 3.0f, 1.0f, 4.0f}};
    const float c[3] = {1.0f, 0.0f, 0.5f};
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "non-perspective enable set" : "non-perspective enable clear");
        ClipVolume volume;
        volume.nonPerspective = enabled;
        std::vector<CornerWeights> weights;
        const std::vector<VertexEntry> polygon = ClipPolygon(
            {Entry(p[0], c[0]), Entry(p[1], c[1]), Entry(p[2], c[2])}, volume, &weights);
        ASSERT_EQ(polygon.size(), 4u);
        ASSERT_EQ(weights.size(), 4u);
        // The expected values at each vertex of the clipped polygon, found by
        // its clip position: the cut vertices lie on the edges from vertex 0.
        std::vector<double> smooth, linear;
        for (const VertexEntry& v : polygon) {
            float x, w;
            std::memcpy(&x, &v[1][0], 4);
            std::memcpy(&w, &v[1][3], 4);
            bool original = false;
            for (int k = 1; k < 3; ++k) {
                if (x == p[k][0] && w == p[k][3]) {
                    smooth.push_back(c[k]);
                    linear.push_back(c[k]);
                    original = true;
                }
            }
            if (original) continue;
            // Which edge: the one whose clip-space line holds the vertex.
            bool found = false;
            for (int k = 1; k < 3 && !found; ++k) {
                const double d0 = p[0][2] + p[0][3], dk = p[k][2] + p[k][3];
                const double t = d0 / (d0 - dk);
                if (std::abs(p[0][0] + t * (p[k][0] - p[0][0]) - x) > 1e-5 ||
                    std::abs(p[0][3] + t * (p[k][3] - p[0][3]) - w) > 1e-5)
                    continue;
                const double s = t * p[k][3] / ((1 - t) * p[0][3] + t * p[k][3]);
                smooth.push_back((1 - t) * c[0] + t * c[k]);
                linear.push_back((1 - s) * c[0] + s * c[k]);
                found = true;
            }
            ASSERT_TRUE(found) << "a vertex at x " << x << ", w " << w;
        }
        // Each piece of the fan: its planes from the clip-space outputs,
        // evaluated at its vertices with the non-perspective weights.
        for (size_t i = 1; i + 1 < polygon.size(); ++i) {
            const size_t at[3] = {0, i, i + 1};
            const NonPerspectiveWeights n =
                PieceWeights(weights[at[0]], weights[at[1]], weights[at[2]]);
            const double f0 = Output(polygon[at[0]]), f1 = Output(polygon[at[1]]),
                         f2 = Output(polygon[at[2]]);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(Output(polygon[at[j]]), smooth[at[j]], 1e-6);
                const double value = f0 + n.u[j] * (f1 - f0) + n.v[j] * (f2 - f0);
                EXPECT_NEAR(value, enabled ? linear[at[j]] : smooth[at[j]], 1e-5)
                    << "piece " << i << ", vertex " << j;
            }
        }
    }
}

}  // namespace
