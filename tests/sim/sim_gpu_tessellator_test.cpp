// The simulated GPU's tessellator against the host reference of GL's
// primitive-generation rules, on a table of levels, domains, spacings and
// outputs: the same domain points, the same number of primitives, triangles
// that tile the domain once in the asked winding, and discarded patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sim/gpu/tessellator.h"
#include "tests/support/reference_tessellator.h"

namespace sim_gpu_tessellator_test {

namespace {

namespace ref = reference_tessellator;

using Key = std::tuple<long, long, long>;

Key Rounded(double u, double v, double w) {
    return {std::lround(u * 1e5), std::lround(v * 1e5), std::lround(w * 1e5)};
}

// The tessellator command of a domain, an output and a spacing code.
void Command(uint32_t domain, uint32_t output, uint32_t spacing, uint32_t c[4]) {
    const float maxOdd = 63.0f, maxLevel = 64.0f;
    c[0] = 0x781C0002;
    c[1] = 1u | domain << 4 | output << 8 | spacing << 12;
    std::memcpy(&c[2], &maxOdd, 4);
    std::memcpy(&c[3], &maxLevel, 4);
}

struct Case {
    ref::Domain domain;
    ref::Spacing spacing;
    ref::Levels levels;
};

std::string Describe(const Case& c) {
    std::string s = c.domain == ref::Domain::kTriangles ? "triangles"
                    : c.domain == ref::Domain::kQuads   ? "quads"
                                                        : "isolines";
    s += c.spacing == ref::Spacing::kEqual           ? " equal"
         : c.spacing == ref::Spacing::kFractionalOdd ? " fractional odd"
                                                     : " fractional even";
    s += " outer";
    for (float f : c.levels.outer) s += " " + std::to_string(f);
    s += " inner";
    for (float f : c.levels.inner) s += " " + std::to_string(f);
    return s;
}

std::vector<Case> Cases() {
    using D = ref::Domain;
    using S = ref::Spacing;
    const ref::Levels levels[] = {
        {{1, 1, 1, 1}, {1, 1}},
        {{1, 1, 1, 1}, {2, 3}},
        {{2, 3, 4, 5}, {1, 1}},
        {{4, 4, 4, 4}, {4, 4}},
        {{1.5f, 2.5f, 3.3f, 7.9f}, {2.2f, 5.7f}},
        {{6, 1, 3, 2}, {5, 2}},
        {{64, 70, 63.5f, 1}, {64, 33}},
        {{3, 2, 5, 4}, {0.5f, 9.5f}},
    };
    std::vector<Case> out;
    for (D d : {D::kTriangles, D::kQuads, D::kIsolines})
        for (S s : {S::kEqual, S::kFractionalOdd, S::kFractionalEven})
            for (const ref::Levels& l : levels) out.push_back({d, s, l});
    return out;
}

uint32_t DomainCode(ref::Domain d) {
    return d == ref::Domain::kQuads ? 0 : d == ref::Domain::kTriangles ? 1 : 2;
}

uint32_t SpacingCode(ref::Spacing s) {
    return s == ref::Spacing::kEqual ? 0 : s == ref::Spacing::kFractionalOdd ? 1 : 2;
}

simgpu::TessellatedPatch TessellateOnGpu(const Case& c, uint32_t output) {
    uint32_t command[4];
    Command(DomainCode(c.domain), output, SpacingCode(c.spacing), command);
    simgpu::TessellatorSettings settings;
    EXPECT_EQ(simgpu::DecodeTessellator(command, &settings), "");
    simgpu::TessellatedPatch patch;
    simgpu::Tessellate(settings, c.levels.outer.data(), c.levels.inner.data(), &patch);
    return patch;
}

TEST(GpuTessellatorTest, DomainPointsAndPrimitiveCountsMatchTheHostReference) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(Describe(c));
        for (const bool pointMode : {false, true}) {
            const uint32_t output = pointMode ? 0 : c.domain == ref::Domain::kIsolines ? 1 : 2;
            const simgpu::TessellatedPatch patch = TessellateOnGpu(c, output);
            const ref::Patch want = ref::Tessellate(c.domain, c.spacing, c.levels, pointMode);
            // Each expected point matches one point of the GPU's within
            // 1e-5 (a rounded key or one next to it), and none is left.
            std::map<Key, int> got;
            for (const simgpu::DomainPoint& p : patch.points) ++got[Rounded(p.u, p.v, p.w)];
            int missing = 0;
            for (const ref::Point& p : want.points) {
                const auto [u, v, w] = Rounded(p.u, p.v, p.w);
                bool found = false;
                for (long du = -1; du <= 1 && !found; ++du)
                    for (long dv = -1; dv <= 1 && !found; ++dv)
                        for (long dw = -1; dw <= 1 && !found; ++dw) {
                            const auto it = got.find({u + du, v + dv, w + dw});
                            if (it == got.end()) continue;
                            found = true;
                            if (--it->second == 0) got.erase(it);
                        }
                if (!found && ++missing <= 3)
                    ADD_FAILURE() << "point " << p.u << ", " << p.v << ", " << p.w << " missing";
            }
            EXPECT_EQ(missing, 0);
            EXPECT_TRUE(got.empty()) << got.size() << " points of the GPU's not expected";
            ASSERT_EQ(patch.indices.size() % patch.corners, 0u);
            EXPECT_EQ(patch.indices.size() / patch.corners, want.primitives);
            EXPECT_EQ(patch.corners, pointMode ? 1u : c.domain == ref::Domain::kIsolines ? 2u : 3u);
        }
    }
}

// Twice the signed area of a triangle of domain points in (u, v).
double Area(const simgpu::TessellatedPatch& p, size_t t) {
    const simgpu::DomainPoint& a = p.points[p.indices[t]];
    const simgpu::DomainPoint& b = p.points[p.indices[t + 1]];
    const simgpu::DomainPoint& c = p.points[p.indices[t + 2]];
    return (double(b.u) - a.u) * (double(c.v) - a.v) - (double(c.u) - a.u) * (double(b.v) - a.v);
}

TEST(GpuTessellatorTest, TrianglesTileTheDomainOnceInTheAskedWinding) {
    for (const Case& c : Cases()) {
        if (c.domain == ref::Domain::kIsolines) continue;
        SCOPED_TRACE(Describe(c));
        // Twice the domain's area in (u, v).
        const double domain = c.domain == ref::Domain::kTriangles ? 1.0 : 2.0;
        for (const uint32_t output : {2u, 3u}) {
            const simgpu::TessellatedPatch patch = TessellateOnGpu(c, output);
            double sum = 0;
            for (size_t t = 0; t < patch.indices.size(); t += 3) {
                const double area = Area(patch, t);
                EXPECT_GE(output == 2 ? area : -area, -1e-9) << "triangle " << t / 3;
                sum += std::abs(area);
            }
            EXPECT_NEAR(sum, domain, 1e-5);
        }
    }
}

TEST(GpuTessellatorTest, AnOuterLevelInUseNotAboveZeroDiscardsThePatch) {
    const struct {
        ref::Domain domain;
        ref::Levels levels;
        bool discarded;
    } cases[] = {
        {ref::Domain::kTriangles, {{2, 0, 2, 2}, {2, 2}}, true},
        {ref::Domain::kTriangles, {{2, 2, 2, 0}, {0, 0}}, false},  // level 3 is not used
        {ref::Domain::kQuads, {{2, 2, 2, -1}, {2, 2}}, true},
        {ref::Domain::kQuads, {{2, 2, 2, NAN}, {2, 2}}, true},
        {ref::Domain::kIsolines, {{2, 0, 5, 5}, {2, 2}}, true},
        {ref::Domain::kIsolines, {{2, 3, 0, 0}, {0, 0}}, false},
    };
    for (const auto& c : cases) {
        const Case run{c.domain, ref::Spacing::kEqual, c.levels};
        SCOPED_TRACE(Describe(run));
        const simgpu::TessellatedPatch patch =
            TessellateOnGpu(run, c.domain == ref::Domain::kIsolines ? 1 : 2);
        EXPECT_EQ(patch.points.empty(), c.discarded);
        EXPECT_EQ(patch.indices.empty(), c.discarded);
        EXPECT_EQ(ref::Tessellate(c.domain, ref::Spacing::kEqual, c.levels, false).points.empty(),
                  c.discarded);
    }
}

TEST(GpuTessellatorTest, CommandsOutsideTheModelledCodesStopWithTheirLine) {
    const struct {
        uint32_t domain, output, spacing;
        bool enabled;
        const char* fault;
    } cases[] = {
        {1, 2, 0, false, "tessellation with the tessellator disabled"},
        {3, 2, 0, true, "tessellation domain 3"},
        {1, 2, 3, true, "tessellation spacing 3"},
        {2, 2, 0, true, "isolines tessellated into triangles"},
        {0, 1, 0, true, "tessellation of domain 0 into lines"},
    };
    for (const auto& c : cases) {
        uint32_t command[4];
        Command(c.domain, c.output, c.spacing, command);
        if (!c.enabled) command[1] &= ~1u;
        simgpu::TessellatorSettings settings;
        EXPECT_EQ(simgpu::DecodeTessellator(command, &settings), c.fault);
    }
}

}  // namespace

}  // namespace sim_gpu_tessellator_test
