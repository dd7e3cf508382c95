// A host reference of GL's tessellation primitive generation, for checking
// the simulated GPU's tessellator: the domain points of a patch and the
// number of primitives GL's rules give, from the levels, the domain and
// the spacing. Written apart from sim/gpu: the subdivision points come
// from their closed form, the counts from the ring structure.
//
// The rules: a level is clamped and rounded up by the spacing (equal
// [1, 64] to an integer, fractional odd [1, 63] to an odd and fractional
// even [2, 64] to an even integer n). Below n, n - 2 segments are 1 / f
// long and the two remaining equal ones, flanking the middle of the edge
// (or its middle segment), take the rest. Triangles and quads with every
// level 1 give one triangle or one quad; otherwise an inner level rounded
// to 1 counts as 1 + epsilon (2, or 3 for fractional odd). Inner triangle
// ring k has corners (1 - 2s, s, s) with s = 2 t_k / 3, and its sides the
// inner subdivision points between t_k and t_(n-k); the quads' interior
// is the grid of the inner subdivision points between the first and the
// last. Isolines: n0 lines (equal spacing) at v = j / n0, each of n1
// segments. An outer level in use that is not above 0 discards the patch.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference_tessellator {

enum class Domain { kTriangles, kQuads, kIsolines };
enum class Spacing { kEqual, kFractionalOdd, kFractionalEven };

struct Point {
    double u = 0, v = 0, w = 0;
};

struct Levels {
    std::array<float, 4> outer{};
    std::array<float, 2> inner{};
};

// The rounded segment count of level f.
inline uint32_t Rounded(float level, Spacing spacing, bool epsilon = false) {
    if (spacing == Spacing::kEqual) {
        if (epsilon) return 2;
        return static_cast<uint32_t>(std::ceil(std::clamp(double(level), 1.0, 64.0)));
    }
    if (spacing == Spacing::kFractionalOdd) {
        if (epsilon) return 3;
        const double f = std::clamp(double(level), 1.0, 63.0);
        uint32_t n = static_cast<uint32_t>(std::ceil(f));
        return n % 2 == 0 ? n + 1 : n;
    }
    const double f = std::clamp(double(level), 2.0, 64.0);
    uint32_t n = static_cast<uint32_t>(std::ceil(f));
    return n % 2 == 1 ? n + 1 : n;
}

// Subdivision point i of n of a level, in closed form: from either end the
// long segments count i / f, and the middle is 1/2.
inline std::vector<double> Subdivision(float level, Spacing spacing, bool epsilon = false) {
    const uint32_t n = Rounded(level, spacing, epsilon);
    double f = spacing == Spacing::kEqual           ? n
               : spacing == Spacing::kFractionalOdd ? std::clamp(double(level), 1.0, 63.0)
                                                    : std::clamp(double(level), 2.0, 64.0);
    if (epsilon) f = spacing == Spacing::kFractionalEven ? 2 : 1;
    if (f >= n) f = n;
    std::vector<double> t(n + 1);
    // Long segments before the first short one.
    const uint32_t before = n % 2 == 0 ? n / 2 - 1 : (n - 1) / 2 - 1;
    for (uint32_t i = 0; i <= n; ++i) {
        const uint32_t fromEnd = std::min(i, n - i);
        double x;
        if (f == n) {
            x = double(fromEnd) / n;
        } else if (fromEnd <= before) {
            x = fromEnd / f;
        } else if (n % 2 == 0) {
            x = 0.5;  // the middle point between the two short segments
        } else {
            // The end of the short segment next to the middle one.
            x = 0.5 - 0.5 / f;
        }
        t[i] = i <= n - i ? x : 1 - x;
    }
    return t;
}

struct Patch {
    std::vector<Point> points;
    uint32_t primitives = 0;
};

inline bool Discards(Domain d, const Levels& l) {
    const uint32_t used = d == Domain::kQuads ? 4 : d == Domain::kTriangles ? 3 : 2;
    for (uint32_t i = 0; i < used; ++i)
        if (!(l.outer[i] > 0)) return true;
    return false;
}

// The points and the primitive count (points in point mode) of a patch.
inline Patch Tessellate(Domain d, Spacing s, const Levels& l, bool pointMode) {
    Patch p;
    if (Discards(d, l)) return p;
    if (d == Domain::kIsolines) {
        const std::vector<double> lines = Subdivision(l.outer[0], Spacing::kEqual);
        const std::vector<double> t = Subdivision(l.outer[1], s);
        const uint32_t n0 = static_cast<uint32_t>(lines.size() - 1);
        for (uint32_t j = 0; j < n0; ++j)
            for (double x : t) p.points.push_back({x, lines[j], 0});
        p.primitives = pointMode ? static_cast<uint32_t>(p.points.size())
                                 : n0 * static_cast<uint32_t>(t.size() - 1);
        return p;
    }
    if (d == Domain::kTriangles) {
        const uint32_t m[3] = {Rounded(l.outer[0], s), Rounded(l.outer[1], s),
                               Rounded(l.outer[2], s)};
        uint32_t n = Rounded(l.inner[0], s);
        if (n == 1 && m[0] == 1 && m[1] == 1 && m[2] == 1) {
            p.points = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            p.primitives = pointMode ? 3 : 1;
            return p;
        }
        const bool epsilon = n == 1;
        const std::vector<double> in = Subdivision(l.inner[0], s, epsilon);
        n = static_cast<uint32_t>(in.size() - 1);
        // The outer ring: edge u = 0 (level 0) from B to C, v = 0 (level 1)
        // from C to A, w = 0 (level 2) from A to B; each edge's points but
        // its end corner.
        for (uint32_t e = 0; e < 3; ++e) {
            const std::vector<double> t = Subdivision(l.outer[e], s);
            for (size_t i = 0; i + 1 < t.size(); ++i) {
                const double a = 1 - t[i], b = t[i];
                p.points.push_back(e == 0   ? Point{0, a, b}
                                   : e == 1 ? Point{b, 0, a}
                                            : Point{a, b, 0});
            }
        }
        uint32_t triangles = m[0] + m[1] + m[2];
        for (uint32_t k = 1; 2 * k <= n; ++k) {
            const uint32_t sides = n - 2 * k;
            if (sides == 0) {
                p.points.push_back({1.0 / 3, 1.0 / 3, 1.0 / 3});
            } else {
                const double sk = 2 * in[k] / 3;
                const Point c[3] = {
                    {1 - 2 * sk, sk, sk}, {sk, 1 - 2 * sk, sk}, {sk, sk, 1 - 2 * sk}};
                for (uint32_t e = 0; e < 3; ++e) {
                    const Point& a = c[e];
                    const Point& b = c[(e + 1) % 3];
                    for (uint32_t j = 0; j < sides; ++j) {
                        const double r = (in[k + j] - in[k]) / (in[n - k] - in[k]);
                        p.points.push_back(
                            {a.u + r * (b.u - a.u), a.v + r * (b.v - a.v), a.w + r * (b.w - a.w)});
                    }
                }
            }
            // The band outside ring k: its outer side's segments and its own.
            triangles += 3 * sides + (k == 1 ? 0 : 3 * (sides + 2));
            if (sides == 1) triangles += 1;
        }
        p.primitives = pointMode ? static_cast<uint32_t>(p.points.size()) : triangles;
        return p;
    }
    uint32_t m = Rounded(l.inner[0], s), n = Rounded(l.inner[1], s);
    bool ones = m == 1 && n == 1;
    for (uint32_t e = 0; e < 4; ++e) ones = ones && Rounded(l.outer[e], s) == 1;
    if (ones) {
        p.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        p.primitives = pointMode ? 4 : 2;
        return p;
    }
    const std::vector<double> tu = Subdivision(l.inner[0], s, m == 1);
    const std::vector<double> tv = Subdivision(l.inner[1], s, n == 1);
    m = static_cast<uint32_t>(tu.size() - 1);
    n = static_cast<uint32_t>(tv.size() - 1);
    uint32_t triangles = 2 * (m - 2) + 2 * (n - 2) + 2 * (m - 2) * (n - 2);
    // The outer edges: u = 0 (level 0), v = 0 (1), u = 1 (2), v = 1 (3).
    for (uint32_t e = 0; e < 4; ++e) {
        const std::vector<double> t = Subdivision(l.outer[e], s);
        triangles += static_cast<uint32_t>(t.size() - 1);
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            const double x = t[i];
            p.points.push_back(e == 0   ? Point{0, 1 - x, 0}
                               : e == 1 ? Point{x, 0, 0}
                               : e == 2 ? Point{1, x, 0}
                                        : Point{1 - x, 1, 0});
        }
    }
    for (uint32_t j = 1; j < n; ++j)
        for (uint32_t i = 1; i < m; ++i) p.points.push_back({tu[i], tv[j], 0});
    p.primitives = pointMode ? static_cast<uint32_t>(p.points.size()) : triangles;
    return p;
}

}  // namespace reference_tessellator
