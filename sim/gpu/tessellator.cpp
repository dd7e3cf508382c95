#include "sim/gpu/tessellator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace simgpu {

namespace {

// A level's subdivision: n segments, t[0] = 0 .. t[n] = 1.
struct Subdivision {
    uint32_t n = 1;
    std::vector<double> t;
};

Subdivision Subdivide(float level, uint32_t spacing, const TessellatorSettings& s,
                      bool epsilon = false) {
    double f = level;
    Subdivision out;
    if (spacing == 0) {
        f = std::clamp<double>(f, 1, s.maxLevel);
        out.n = epsilon ? 2 : static_cast<uint32_t>(std::ceil(f));
    } else if (spacing == 1) {
        f = std::clamp<double>(f, 1, s.maxOdd);
        out.n = epsilon ? 3 : 2 * static_cast<uint32_t>(std::ceil((f - 1) / 2)) + 1;
    } else {
        f = std::clamp<double>(f, 2, s.maxLevel);
        out.n = 2 * static_cast<uint32_t>(std::ceil(f / 2));
    }
    const uint32_t n = out.n;
    std::vector<double> lengths(n, 1.0 / n);
    if (spacing != 0 && f < n) {
        const double shortLength = (1 - (n - 2) / f) / 2;
        std::fill(lengths.begin(), lengths.end(), 1 / f);
        const uint32_t a = n % 2 == 0 ? n / 2 - 1 : (n - 1) / 2 - 1;
        const uint32_t b = n % 2 == 0 ? n / 2 : (n - 1) / 2 + 1;
        lengths[a] = lengths[b] = shortLength;
    }
    out.t.assign(1, 0.0);
    for (uint32_t i = 0; i < n; ++i) out.t.push_back(out.t.back() + lengths[i]);
    out.t.back() = 1.0;
    return out;
}

bool Discarded(float level) {
    return !(level > 0);
}

class Mesh {
  public:
    Mesh(const TessellatorSettings& s, TessellatedPatch* patch) : s_(s), patch_(patch) {}

    uint32_t Point(double u, double v, double w) {
        patch_->points.push_back(
            {static_cast<float>(u), static_cast<float>(v), static_cast<float>(w)});
        return static_cast<uint32_t>(patch_->points.size() - 1);
    }

    // A triangle in the command's winding in (u, v).
    void Triangle(uint32_t a, uint32_t b, uint32_t c) {
        const DomainPoint& p = patch_->points[a];
        const DomainPoint& q = patch_->points[b];
        const DomainPoint& r = patch_->points[c];
        const double area =
            (double(q.u) - p.u) * (double(r.v) - p.v) - (double(r.u) - p.u) * (double(q.v) - p.v);
        if ((s_.output == 2 && area < 0) || (s_.output == 3 && area > 0)) std::swap(b, c);
        triangles_.insert(triangles_.end(), {a, b, c});
    }

    // Triangles joining an outer side (points p) and the inner side facing
    // it (points q), taken in order of `key` along the side.
    void Join(const std::vector<uint32_t>& p, const std::vector<uint32_t>& q,
              const std::function<double(const DomainPoint&)>& key) {
        size_t i = 0, j = 0;
        const size_t a = p.size() - 1, b = q.size() - 1;
        while (i < a || j < b) {
            const bool outer =
                j == b || (i < a && key(patch_->points[p[i + 1]]) <= key(patch_->points[q[j + 1]]));
            if (outer) {
                Triangle(p[i], p[i + 1], q[j]);
                ++i;
            } else {
                Triangle(p[i], q[j + 1], q[j]);
                ++j;
            }
        }
    }

    void Finish() {
        if (s_.output >= 2) {
            patch_->indices = triangles_;
            patch_->corners = 3;
        } else if (s_.output == 0) {
            patch_->corners = 1;
            for (uint32_t i = 0; i < patch_->points.size(); ++i) patch_->indices.push_back(i);
        }
    }

  private:
    const TessellatorSettings& s_;
    TessellatedPatch* patch_;
    std::vector<uint32_t> triangles_;
};

void Triangles(const TessellatorSettings& s, const float outer[4], const float inner[2],
               TessellatedPatch* patch) {
    Mesh mesh(s, patch);
    const Subdivision edges[3] = {Subdivide(outer[0], s.spacing, s),
                                  Subdivide(outer[1], s.spacing, s),
                                  Subdivide(outer[2], s.spacing, s)};
    Subdivision in = Subdivide(inner[0], s.spacing, s);
    if (in.n == 1 && edges[0].n == 1 && edges[1].n == 1 && edges[2].n == 1) {
        mesh.Triangle(mesh.Point(1, 0, 0), mesh.Point(0, 1, 0), mesh.Point(0, 0, 1));
        mesh.Finish();
        return;
    }
    if (in.n == 1) in = Subdivide(inner[0], s.spacing, s, true);
    // The corners' coordinates, and the keys along sides AB, BC and CA.
    using Key = std::function<double(const DomainPoint&)>;
    const Key keys[3] = {[](const DomainPoint& d) { return double(d.v) - d.u; },
                         [](const DomainPoint& d) { return double(d.w) - d.v; },
                         [](const DomainPoint& d) { return double(d.u) - d.w; }};
    // Ring 0: side AB by outer level 2, BC by 0, CA by 1.
    const uint32_t corners[3] = {mesh.Point(1, 0, 0), mesh.Point(0, 1, 0), mesh.Point(0, 0, 1)};
    const Subdivision* sideLevels[3] = {&edges[2], &edges[0], &edges[1]};
    std::vector<uint32_t> ring[3];
    for (uint32_t side = 0; side < 3; ++side) {
        const Subdivision& level = *sideLevels[side];
        ring[side].push_back(corners[side]);
        for (uint32_t i = 1; i < level.n; ++i) {
            double c[3] = {};
            c[side] = 1 - level.t[i];
            c[(side + 1) % 3] = level.t[i];
            ring[side].push_back(mesh.Point(c[0], c[1], c[2]));
        }
        ring[side].push_back(corners[(side + 1) % 3]);
    }
    const uint32_t n = in.n;
    for (uint32_t k = 1; 2 * k <= n; ++k) {
        std::vector<uint32_t> next[3];
        if (2 * k == n) {
            const uint32_t centre = mesh.Point(1.0 / 3, 1.0 / 3, 1.0 / 3);
            for (auto& side : next) side = {centre};
        } else {
            const double sk = 2 * in.t[k] / 3;
            double c[3][3];
            for (uint32_t x = 0; x < 3; ++x)
                for (uint32_t y = 0; y < 3; ++y) c[x][y] = x == y ? 1 - 2 * sk : sk;
            const double span = in.t[n - k] - in.t[k];
            uint32_t ringCorners[3];
            for (uint32_t x = 0; x < 3; ++x) ringCorners[x] = mesh.Point(c[x][0], c[x][1], c[x][2]);
            for (uint32_t side = 0; side < 3; ++side) {
                const double* from = c[side];
                const double* to = c[(side + 1) % 3];
                next[side].push_back(ringCorners[side]);
                for (uint32_t j = k + 1; j < n - k; ++j) {
                    const double r = (in.t[j] - in.t[k]) / span;
                    next[side].push_back(mesh.Point(from[0] + r * (to[0] - from[0]),
                                                    from[1] + r * (to[1] - from[1]),
                                                    from[2] + r * (to[2] - from[2])));
                }
                next[side].push_back(ringCorners[(side + 1) % 3]);
            }
        }
        for (uint32_t side = 0; side < 3; ++side) mesh.Join(ring[side], next[side], keys[side]);
        if (n - 2 * k == 1) mesh.Triangle(next[0][0], next[1][0], next[2][0]);
        for (uint32_t side = 0; side < 3; ++side) ring[side] = std::move(next[side]);
    }
    mesh.Finish();
}

void Quads(const TessellatorSettings& s, const float outer[4], const float inner[2],
           TessellatedPatch* patch) {
    Mesh mesh(s, patch);
    const Subdivision edges[4] = {
        Subdivide(outer[0], s.spacing, s), Subdivide(outer[1], s.spacing, s),
        Subdivide(outer[2], s.spacing, s), Subdivide(outer[3], s.spacing, s)};
    Subdivision across = Subdivide(inner[0], s.spacing, s);
    Subdivision up = Subdivide(inner[1], s.spacing, s);
    bool ones = across.n == 1 && up.n == 1;
    for (const Subdivision& e : edges) ones = ones && e.n == 1;
    if (ones) {
        const uint32_t a = mesh.Point(0, 0, 0), b = mesh.Point(1, 0, 0), c = mesh.Point(1, 1, 0),
                       d = mesh.Point(0, 1, 0);
        mesh.Triangle(a, b, c);
        mesh.Triangle(a, c, d);
        mesh.Finish();
        return;
    }
    if (across.n == 1) across = Subdivide(inner[0], s.spacing, s, true);
    if (up.n == 1) up = Subdivide(inner[1], s.spacing, s, true);
    const uint32_t m = across.n, n = up.n;
    // The interior grid of points (i, j), 1 <= i < m, 1 <= j < n.
    std::vector<uint32_t> grid((m - 1) * (n - 1));
    auto at = [&](uint32_t i, uint32_t j) { return grid[(j - 1) * (m - 1) + (i - 1)]; };
    for (uint32_t j = 1; j < n; ++j)
        for (uint32_t i = 1; i < m; ++i)
            grid[(j - 1) * (m - 1) + (i - 1)] = mesh.Point(across.t[i], up.t[j], 0);
    for (uint32_t j = 1; j + 1 < n; ++j)
        for (uint32_t i = 1; i + 1 < m; ++i) {
            mesh.Triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.Triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    // The outer sides counter-clockwise from (0, 0): bottom by outer level 1,
    // right by 2, top by 3, left by 0; the inner ring's sides the same way.
    const uint32_t corners[4] = {mesh.Point(0, 0, 0), mesh.Point(1, 0, 0), mesh.Point(1, 1, 0),
                                 mesh.Point(0, 1, 0)};
    const double cornerUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Subdivision* sideLevels[4] = {&edges[1], &edges[2], &edges[3], &edges[0]};
    using Key = std::function<double(const DomainPoint&)>;
    const Key keys[4] = {[](const DomainPoint& d) { return double(d.u); },
                         [](const DomainPoint& d) { return double(d.v); },
                         [](const DomainPoint& d) { return -double(d.u); },
                         [](const DomainPoint& d) { return -double(d.v); }};
    for (uint32_t side = 0; side < 4; ++side) {
        const Subdivision& level = *sideLevels[side];
        const double* from = cornerUv[side];
        const double* to = cornerUv[(side + 1) % 4];
        std::vector<uint32_t> outerSide = {corners[side]};
        for (uint32_t i = 1; i < level.n; ++i) {
            const double t = level.t[i];
            outerSide.push_back(
                mesh.Point(from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1]), 0));
        }
        outerSide.push_back(corners[(side + 1) % 4]);
        std::vector<uint32_t> innerSide;
        if (side == 0)
            for (uint32_t i = 1; i < m; ++i) innerSide.push_back(at(i, 1));
        else if (side == 1)
            for (uint32_t j = 1; j < n; ++j) innerSide.push_back(at(m - 1, j));
        else if (side == 2)
            for (uint32_t i = m - 1; i >= 1; --i) innerSide.push_back(at(i, n - 1));
        else
            for (uint32_t j = n - 1; j >= 1; --j) innerSide.push_back(at(1, j));
        mesh.Join(outerSide, innerSide, keys[side]);
    }
    mesh.Finish();
}

void Isolines(const TessellatorSettings& s, const float outer[4], TessellatedPatch* patch) {
    const Subdivision lines = Subdivide(outer[0], 0, s);
    const Subdivision segments = Subdivide(outer[1], s.spacing, s);
    patch->corners = s.output == 0 ? 1 : 2;
    for (uint32_t j = 0; j < lines.n; ++j) {
        const uint32_t first = static_cast<uint32_t>(patch->points.size());
        for (uint32_t i = 0; i <= segments.n; ++i) {
            patch->points.push_back(
                {static_cast<float>(segments.t[i]), static_cast<float>(double(j) / lines.n), 0});
            if (s.output == 0) patch->indices.push_back(first + i);
            if (s.output != 0 && i != 0)
                patch->indices.insert(patch->indices.end(), {first + i - 1, first + i});
        }
    }
}

}  // namespace

std::string DecodeTessellator(const uint32_t command[4], TessellatorSettings* settings) {
    if ((command[1] & 1) == 0) return "tessellation with the tessellator disabled";
    settings->domain = (command[1] >> 4) & 3;
    settings->output = (command[1] >> 8) & 3;
    settings->spacing = (command[1] >> 12) & 3;
    std::memcpy(&settings->maxOdd, &command[2], 4);
    std::memcpy(&settings->maxLevel, &command[3], 4);
    if (settings->domain == 3) return "tessellation domain 3";
    if (settings->spacing == 3) return "tessellation spacing 3";
    if (settings->domain == 2 && settings->output >= 2)
        return "isolines tessellated into triangles";
    if (settings->domain != 2 && settings->output == 1)
        return "tessellation of domain " + std::to_string(settings->domain) + " into lines";
    if (!(settings->maxOdd >= 1) || !(settings->maxLevel >= 2))
        return "tessellation level limits below 1 and 2";
    return "";
}

void Tessellate(const TessellatorSettings& settings, const float outer[4], const float inner[2],
                TessellatedPatch* patch) {
    *patch = TessellatedPatch{};
    const uint32_t used = settings.domain == 0 ? 4 : settings.domain == 1 ? 3 : 2;
    for (uint32_t i = 0; i < used; ++i)
        if (Discarded(outer[i])) return;
    if (settings.domain == 1)
        Triangles(settings, outer, inner, patch);
    else if (settings.domain == 0)
        Quads(settings, outer, inner, patch);
    else
        Isolines(settings, outer, patch);
}

}  // namespace simgpu
