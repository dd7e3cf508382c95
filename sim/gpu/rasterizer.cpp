// Topologies (primitive dword 1 bits 0-5): 1 point list, 2 line list,
// 3 line strip, 16 line loop, 4 triangle list, 5 strip, 6 fan, 7 quad
// list, 8 quad strip, 14 polygon, 9 and 10 line lists and strips with
// adjacency, 11 and 12 triangle lists and strips with adjacency.
#include "sim/gpu/rasterizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "sim/eu/thread_cache.h"

namespace simgpu {

namespace {

enum : uint32_t {
    kPointList = 1,
    kLineList = 2,
    kLineStrip = 3,
    kLineLoop = 16,
    kTriangleList = 4,
    kTriangleStrip = 5,
    kTriangleFan = 6,
    kQuadList = 7,
    kQuadStrip = 8,
    kPolygon = 14,
    kLineListAdjacency = 9,
    kLineStripAdjacency = 10,
    kTriangleListAdjacency = 11,
    kTriangleStripAdjacency = 12,
};

constexpr double kSubpixels = 256;

struct Point {
    int64_t x, y;
};

constexpr double kLimit = SnappedPlane::kLimit;

// Rounded half away from zero, as llround does, without its library call:
// a float's value times 256 is exact, and so is its fraction.
int64_t SnapToSubpixels(float v) {
    const double x = std::clamp(double{v}, -kLimit, kLimit) * kSubpixels;
    if (!(x == x)) return std::llround(x);
    const double whole = std::trunc(x);
    const double fraction = x - whole;
    const int64_t n = static_cast<int64_t>(whole);
    return fraction >= 0.5 ? n + 1 : fraction <= -0.5 ? n - 1 : n;
}

Point Snap(const WindowVertex& v) {
    return {SnapToSubpixels(v.x), SnapToSubpixels(v.y)};
}

// Twice the signed area of (a, b, p), positive when p lies to the right
// of a -> b with y downwards.
int64_t Edge(const Point& a, const Point& b, const Point& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

}  // namespace

SnappedPlane::SnappedPlane(const WindowVertex t[3]) {
    const Point p[3] = {Snap(t[0]), Snap(t[1]), Snap(t[2])};
    const int64_t area = Edge(p[0], p[1], p[2]);
    x0_ = double(p[0].x);
    y0_ = double(p[0].y);
    x2_ = double(p[2].x);
    y2_ = double(p[2].y);
    dx20_ = double(p[0].x - p[2].x);
    dy20_ = double(p[0].y - p[2].y);
    dx01_ = double(p[1].x - p[0].x);
    dy01_ = double(p[1].y - p[0].y);
    area_ = double(area);
    for (int k = 0; k < 3; ++k) z_[k] = t[k].z;
}

WindowVertex ViewportTransform(const float* entry, const float clip[4]) {
    WindowVertex v;
    v.invW = clip[3] != 0 ? 1.0f / clip[3] : 0.0f;
    v.x = entry[0] * clip[0] * v.invW + entry[3];
    v.y = entry[1] * clip[1] * v.invW + entry[4];
    v.z = entry[2] * clip[2] * v.invW + entry[5];
    return v;
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool IsTriangleTopology(uint32_t topology) {
    switch (topology) {
        case kTriangleList:
        case kTriangleStrip:
        case kTriangleFan:
        case kQuadList:
        case kQuadStrip:
        case kPolygon:
        case kTriangleListAdjacency:
        case kTriangleStripAdjacency:
            return true;
        default:
            return false;
    }
}

bool AssembleTriangles(uint32_t topology, uint32_t count,
                       const std::function<void(uint32_t, uint32_t, uint32_t)>& triangle) {
    switch (topology) {
        case kTriangleList:
            for (uint32_t i = 0; i + 3 <= count; i += 3) triangle(i, i + 1, i + 2);
            return true;
        case kTriangleStrip:
            for (uint32_t i = 0; i + 3 <= count; ++i) {
                if (i % 2 == 0)
                    triangle(i, i + 1, i + 2);
                else
                    triangle(i + 1, i, i + 2);
            }
            return true;
        case kTriangleFan:
        case kPolygon:
            for (uint32_t i = 1; i + 2 <= count; ++i) triangle(0, i, i + 1);
            return true;
        // A quad's diagonal runs through its last vertex, whose values its
        // flat inputs take, so that both triangles hold that vertex.
        case kQuadList:
            for (uint32_t i = 0; i + 4 <= count; i += 4) {
                triangle(i, i + 1, i + 3);
                triangle(i + 1, i + 2, i + 3);
            }
            return true;
        case kQuadStrip:
            for (uint32_t i = 0; i + 4 <= count; i += 2) {
                triangle(i, i + 1, i + 3);
                triangle(i, i + 3, i + 2);
            }
            return true;
        // Without a geometry stage the adjacent vertices are dropped: a
        // list's triangle is its vertices 0, 2 and 4, a strip's triangle i
        // its vertices 2i, 2i + 2 and 2i + 4, the odd ones with the first
        // two swapped as in a plain strip.
        case kTriangleListAdjacency:
            for (uint32_t i = 0; i + 6 <= count; i += 6) triangle(i, i + 2, i + 4);
            return true;
        case kTriangleStripAdjacency:
            for (uint32_t i = 0; 2 * i + 6 <= count; ++i) {
                if (i % 2 == 0)
                    triangle(2 * i, 2 * i + 2, 2 * i + 4);
                else
                    triangle(2 * i + 2, 2 * i, 2 * i + 4);
            }
            return true;
        default:
            return false;
    }
}

void RasterizeTriangle(const WindowVertex& v0, const WindowVertex& v1, const WindowVertex& v2,
                       const PixelRect& clip, const CullState& cull, bool yInverted,
                       const std::function<void(const Fragment&)>& covered,
                       const SamplePattern& pattern) {
    for (const WindowVertex* v : {&v0, &v1, &v2}) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y)) return;
    }
    const Point p[3] = {Snap(v0), Snap(v1), Snap(v2)};
    const int64_t area = Edge(p[0], p[1], p[2]);
    if (area == 0 || cull.mode == 0) return;
    // With y downwards a positive area winds clockwise on the screen; GL
    // window y upwards sees it counter-clockwise, unless the rows are
    // inverted against it.
    const bool counterClockwise = (area > 0) != yInverted;
    const bool front = counterClockwise == cull.frontCounterClockwise;
    if ((cull.mode == 2 && front) || (cull.mode == 3 && !front)) return;
    // Vertex order with a positive area, keeping which is 1 and which 2.
    const int order[3] = {0, area > 0 ? 1 : 2, area > 0 ? 2 : 1};
    const Point a = p[order[0]], b = p[order[1]], c = p[order[2]];
    const Point edges[3][2] = {{b, c}, {c, a}, {a, b}};
    bool topLeft[3];
    for (int e = 0; e < 3; ++e) {
        const int64_t dx = edges[e][1].x - edges[e][0].x, dy = edges[e][1].y - edges[e][0].y;
        topLeft[e] = dy < 0 || (dy == 0 && dx > 0);
    }
    const int64_t minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const int64_t minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    const auto first = [](int64_t lo) {
        return static_cast<int32_t>(std::floor((double(lo) - 128) / kSubpixels));
    };
    const auto last = [](int64_t hi) {
        return static_cast<int32_t>(std::ceil((double(hi) - 128) / kSubpixels));
    };
    // Samples away from the centre reach a pixel further on either side.
    const int32_t margin = pattern.count > 1 ? 1 : 0;
    const int32_t x0 = std::max(clip.x0, first(minX) - margin),
                  x1 = std::min(clip.x1, last(maxX) + margin);
    const int32_t y0 = std::max(clip.y0, first(minY) - margin),
                  y1 = std::min(clip.y1, last(maxY) + margin);
    const double total = static_cast<double>(area > 0 ? area : -area);
    // Whether a point whose edge values are v[0..2] is inside.
    const auto inside = [&](const int64_t v[3]) {
        for (int e = 0; e < 3; ++e) {
            if (!(v[e] > 0 || (v[e] == 0 && topLeft[e]))) return false;
        }
        return true;
    };
    // The edge values change by a constant from one pixel to the next in a
    // row, and a sample's differ from its pixel centre's by a constant:
    // both are added to the centre's (integer sums, the same values as
    // evaluating each point).
    int64_t stepX[3];
    for (int e = 0; e < 3; ++e) stepX[e] = -(edges[e][1].y - edges[e][0].y) * 256;
    const uint32_t samplesTested = pattern.count > 1 ? std::min(pattern.count, 16u) : 0;
    int64_t sampleDelta[16][3] = {};
    // The most a sample's edge value exceeds its pixel centre's: a pixel
    // whose centre lies further outside an edge has no sample inside it.
    int64_t mostDelta[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (uint32_t s = 0; s < samplesTested; ++s) {
        const int64_t dx = 16 * int64_t{pattern.x[s]} - 128, dy = 16 * int64_t{pattern.y[s]} - 128;
        for (int e = 0; e < 3; ++e) {
            sampleDelta[s][e] = (edges[e][1].x - edges[e][0].x) * dy -
                                (edges[e][1].y - edges[e][0].y) * dx;
            mostDelta[e] = std::max(mostDelta[e], sampleDelta[s][e]);
        }
    }
    for (int32_t y = y0; y <= y1; ++y) {
        const Point rowStart{int64_t{x0} * 256 + 128, int64_t{y} * 256 + 128};
        int64_t w[3];
        for (int e = 0; e < 3; ++e) w[e] = Edge(edges[e][0], edges[e][1], rowStart);
        for (int32_t x = x0; x <= x1; ++x, w[0] += stepX[0], w[1] += stepX[1], w[2] += stepX[2]) {
            uint32_t samples = 0;
            if (pattern.count > 1) {
                if (w[0] + mostDelta[0] < 0 || w[1] + mostDelta[1] < 0 || w[2] + mostDelta[2] < 0)
                    continue;
                for (uint32_t s = 0; s < samplesTested; ++s) {
                    const int64_t at[3] = {w[0] + sampleDelta[s][0], w[1] + sampleDelta[s][1],
                                           w[2] + sampleDelta[s][2]};
                    if (inside(at)) samples |= 1u << s;
                }
            } else if (inside(w)) {
                samples = 1;
            }
            if (samples == 0) continue;
            // w[e] weighs the vertex opposite edge e: a, b, c in order.
            const double weight[3] = {w[0] / total, w[1] / total, w[2] / total};
            Fragment f;
            f.x = x;
            f.y = y;
            f.b1 = static_cast<float>(weight[order[1] == 1 ? 1 : 2]);
            f.b2 = static_cast<float>(weight[order[2] == 2 ? 2 : 1]);
            f.samples = samples;
            covered(f);
        }
    }
}

void RasterizeRectangle(const WindowVertex& v0, const WindowVertex& v1, const WindowVertex& v2,
                        const PixelRect& clip,
                        const std::function<void(int32_t x, int32_t y)>& covered) {
    WindowVertex v3 = v1;
    v3.x = v0.x + v2.x - v1.x;
    v3.y = v0.y + v2.y - v1.y;
    const CullState none;
    const auto pixel = [&](const Fragment& f) { covered(f.x, f.y); };
    RasterizeTriangle(v0, v1, v2, clip, none, false, pixel);
    RasterizeTriangle(v2, v3, v0, clip, none, false, pixel);
}

void RasterizeRectangleSamples(const WindowVertex& v0, const WindowVertex& v1,
                               const WindowVertex& v2, const PixelRect& clip,
                               const SamplePattern& pattern,
                               const std::function<void(const Fragment&)>& covered) {
    WindowVertex v3 = v1;
    v3.x = v0.x + v2.x - v1.x;
    v3.y = v0.y + v2.y - v1.y;
    const CullState none;
    // A sample on the shared diagonal belongs to one of the two triangles
    // alone, so each pixel's samples are gathered before it is reported.
    // The fragments of both triangles, put in row order (then column) with
    // the first of a pixel's ahead of its second, which takes the samples
    // of both.
    // The list's storage is kept per thread for the next rectangle (not on
    // the exit path, where the thread's cache is gone).
    struct KeptFragments {
        std::vector<Fragment> list, merged;
    };
    KeptFragments* kept = ThreadCache<KeptFragments>();
    std::vector<Fragment> pixels, merged;
    if (kept != nullptr) {
        pixels.swap(kept->list);
        merged.swap(kept->merged);
    }
    pixels.clear();
    const auto add = [&](const Fragment& f) { pixels.push_back(f); };
    RasterizeTriangle(v0, v1, v2, clip, none, false, add, pattern);
    const auto second = static_cast<std::ptrdiff_t>(pixels.size());
    RasterizeTriangle(v2, v3, v0, clip, none, false, add, pattern);
    const auto rowOrder = [](const Fragment& a, const Fragment& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    };
    // Each triangle's list in order already (as the rasterizer makes it)
    // is merged, the first triangle's fragment of a pixel ahead, as the
    // stable sort would order them; the sort's buffer is an allocation a
    // call, the merge's list is kept.
    const auto middle = pixels.begin() + second;
    if (std::is_sorted(pixels.begin(), middle, rowOrder) &&
        std::is_sorted(middle, pixels.end(), rowOrder)) {
        if (second != 0 && middle != pixels.end() && rowOrder(*middle, *(middle - 1))) {
            merged.resize(pixels.size());
            std::merge(pixels.begin(), middle, middle, pixels.end(), merged.begin(), rowOrder);
            pixels.swap(merged);
        }
    } else {
        std::stable_sort(pixels.begin(), pixels.end(), rowOrder);
    }
    for (size_t i = 0; i < pixels.size();) {
        Fragment f = pixels[i];
        size_t next = i + 1;
        for (; next < pixels.size() && pixels[next].x == f.x && pixels[next].y == f.y; ++next)
            f.samples |= pixels[next].samples;
        covered(f);
        i = next;
    }
    if (kept != nullptr) {
        pixels.swap(kept->list);
        merged.swap(kept->merged);
    }
}

bool AssembleLines(uint32_t topology, uint32_t count,
                   const std::function<void(uint32_t, uint32_t)>& line) {
    switch (topology) {
        case kLineList:
            for (uint32_t i = 0; i + 2 <= count; i += 2) line(i, i + 1);
            return true;
        case kLineStrip:
        case kLineLoop:
            for (uint32_t i = 0; i + 2 <= count; ++i) line(i, i + 1);
            if (topology == kLineLoop && count >= 2) line(count - 1, 0);
            return true;
        // Without a geometry stage the adjacent vertices are dropped: a
        // list's segment is its vertices 1 and 2, a strip's the strip of
        // its vertices 1 to count - 2.
        case kLineListAdjacency:
            for (uint32_t i = 0; i + 4 <= count; i += 4) line(i + 1, i + 2);
            return true;
        case kLineStripAdjacency:
            for (uint32_t i = 1; i + 3 <= count; ++i) line(i, i + 1);
            return true;
        default:
            return false;
    }
}

bool IsPointTopology(uint32_t topology) {
    return topology == kPointList;
}

namespace {

// The pixel range [first, last] of a bounding span in 1/256 pixel,
// within the clip's.
void Span(int64_t lo, int64_t hi, int32_t clipLo, int32_t clipHi, int32_t* first, int32_t* last) {
    *first = std::max(clipLo, static_cast<int32_t>(std::floor(double(lo) / kSubpixels)) - 1);
    *last = std::min(clipHi, static_cast<int32_t>(std::floor(double(hi) / kSubpixels)) + 1);
}

}  // namespace

void RasterizePoint(const WindowVertex& v, uint32_t widthEighths, const PixelRect& clip,
                    const std::function<void(int32_t, int32_t)>& covered) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return;
    const Point p = Snap(v);
    // Twice the half-width, in 1/256 pixel: the side.
    const int64_t side = int64_t{widthEighths} * 32;
    int32_t x0, x1, y0, y1;
    Span(p.x - side, p.x + side, clip.x0, clip.x1, &x0, &x1);
    Span(p.y - side, p.y + side, clip.y0, clip.y1, &y0, &y1);
    // Centre c is inside when p - side / 2 <= c < p + side / 2.
    const auto inside = [&](int32_t pixel, int64_t at) {
        const int64_t c2 = 2 * (int64_t{pixel} * 256 + 128);
        return c2 >= 2 * at - side && c2 < 2 * at + side;
    };
    for (int32_t y = y0; y <= y1; ++y) {
        if (!inside(y, p.y)) continue;
        for (int32_t x = x0; x <= x1; ++x)
            if (inside(x, p.x)) covered(x, y);
    }
}

namespace {

// Whether the segment pa -> pb meets the diamond of pixel (x, y) and does
// not end inside it. A segment that only touches a diamond's boundary
// (a line along pixel edges passes through the corners of the diamonds on
// both sides, and would light neither) is decided as if it lay an
// infinitesimal step e / 2 right of and e down its place in memory rows:
// that moves u = dx + dy by 3e / 2 and v = dx - dy by -e / 2.
bool LeavesDiamond(const Point& pa, const Point& pb, int32_t x, int32_t y) {
    constexpr int64_t kHalf = 128;  // the diamond's half-diagonal, 1/2 pixel
    constexpr int64_t kStep[2] = {3, -1};  // u's and v's moves, in e / 2
    const int64_t cx = int64_t{x} * 256 + 128, cy = int64_t{y} * 256 + 128;
    // The diamond is the open square |u| < 1/2, |v| < 1/2 in the rotated
    // coordinates u = dx + dy, v = dx - dy.
    const int64_t ua[2] = {(pa.x - cx) + (pa.y - cy), (pa.x - cx) - (pa.y - cy)};
    const int64_t ub[2] = {(pb.x - cx) + (pb.y - cy), (pb.x - cx) - (pb.y - cy)};
    // Whether value + step e lies strictly within the half-diagonal.
    const auto within = [](int64_t value, int64_t step) {
        return (value < kHalf || (value == kHalf && step < 0)) &&
               (value > -kHalf || (value == -kHalf && step > 0));
    };
    if (within(ub[0], kStep[0]) && within(ub[1], kStep[1])) return false;
    // Parameters (num + eps e) / den along the segment, den > 0.
    struct Parameter {
        int64_t num, eps, den;
        bool operator<(const Parameter& o) const {
            const int64_t a = num * o.den, b = o.num * den;
            return a != b ? a < b : eps * o.den < o.eps * den;
        }
    };
    Parameter lo{0, 0, 1}, hi{1, 0, 1};
    for (int k = 0; k < 2; ++k) {
        const int64_t d = ub[k] - ua[k];
        if (d == 0) {
            if (!within(ua[k], kStep[k])) return false;
            continue;
        }
        // The segment is inside between t = (-half - ua - step e) / d and
        // (half - ua - step e) / d.
        Parameter enter{-kHalf - ua[k], -kStep[k], d}, leave{kHalf - ua[k], -kStep[k], d};
        if (d < 0) {
            enter = {ua[k] - kHalf, kStep[k], -d};
            leave = {ua[k] + kHalf, kStep[k], -d};
        }
        if (lo < enter) lo = enter;
        if (leave < hi) hi = leave;
    }
    return lo < hi;
}

}  // namespace

void RasterizeLine(const WindowVertex& a, const WindowVertex& b, const PixelRect& clip,
                   const std::function<void(int32_t, int32_t)>& covered) {
    RasterizeWideLine(a, b, 1, clip, [&](int32_t x, int32_t y, uint32_t) { covered(x, y); });
}

uint32_t RasterizeWideLine(const WindowVertex& a, const WindowVertex& b, uint32_t width,
                           const PixelRect& clip,
                           const std::function<void(int32_t, int32_t, uint32_t)>& covered) {
    for (const WindowVertex* v : {&a, &b}) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y)) return 0;
    }
    if (width == 0) width = 1;
    Point pa = Snap(a), pb = Snap(b);
    if (pa.x == pb.x && pa.y == pb.y) return 0;
    // Major and minor axes as (x, y) of a frame where x is the major one.
    const bool xMajor = std::abs(pb.x - pa.x) >= std::abs(pb.y - pa.y);
    const auto swap = [&](Point p) { return xMajor ? p : Point{p.y, p.x}; };
    pa = swap(pa);
    pb = swap(pb);
    const int64_t shift = int64_t{width - 1} * 128;
    pa.y -= shift;
    pb.y -= shift;
    const int64_t dx = pb.x - pa.x, dy = pb.y - pa.y;
    const int32_t majorStep = dx > 0 ? 1 : -1, minorStep = dy >= 0 ? 1 : -1;
    const auto column = [](int64_t v) { return static_cast<int32_t>(std::floor(double(v) / 256)); };
    const int32_t first = column(pa.x) - majorStep, last = column(pb.x) + majorStep;
    const PixelRect frame = xMajor ? clip : PixelRect{clip.y0, clip.x0, clip.y1, clip.x1};
    uint32_t step = 0;
    for (int32_t m = first; m != last + majorStep; m += majorStep) {
        // The segment's minor coordinate at the column's centre; its
        // fragment in the column lies within a pixel of it.
        const double centre = int64_t{m} * 256 + 128;
        const double at = double(pa.y) + (centre - double(pa.x)) * double(dy) / double(dx);
        const int32_t row = static_cast<int32_t>(std::floor(at / 256));
        for (int32_t k = -2; k <= 2; ++k) {
            const int32_t n = row + k * minorStep;
            const bool hit = xMajor ? LeavesDiamond(swap(pa), swap(pb), m, n)
                                    : LeavesDiamond(swap(pa), swap(pb), n, m);
            if (!hit) continue;
            if (m >= frame.x0 && m <= frame.x1) {
                for (uint32_t i = 0; i < width; ++i) {
                    const int64_t minor = int64_t{n} + i;
                    if (minor < frame.y0 || minor > frame.y1) continue;
                    if (xMajor)
                        covered(m, static_cast<int32_t>(minor), step);
                    else
                        covered(static_cast<int32_t>(minor), m, step);
                }
            }
            ++step;
        }
    }
    return step;
}

uint32_t RasterizeSmoothLine(const WindowVertex& a, const WindowVertex& b, double width,
                             const PixelRect& clip,
                             const std::function<void(int32_t x, int32_t y, float coverage)>& covered,
                             const std::function<bool(uint32_t)>& stipple) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double length = std::hypot(dx, dy);
    if (!std::isfinite(length) || length == 0 || !(width > 0)) return 0;
    // The unit-length pieces of the segment the stipple counts.
    const auto pieces = static_cast<uint32_t>(std::min(std::ceil(length), 4294967295.0));
    // The rectangle as four half-planes n . p <= d: the two sides at
    // width / 2 from the segment, the two ends across it at distances s0
    // and s1 from a.
    const double ux = dx / length, uy = dy / length;
    struct Plane {
        double nx, ny, d;
    };
    const double along = ux * a.x + uy * a.y, across = -uy * a.x + ux * a.y;
    const double reach = width / 2 + 1;
    const auto first = [](double v) { return static_cast<int32_t>(std::floor(v)); };
    const int32_t x0 = std::max(clip.x0, first(std::min<double>(a.x, b.x) - reach));
    const int32_t x1 = std::min(clip.x1, first(std::max<double>(a.x, b.x) + reach));
    const int32_t y0 = std::max(clip.y0, first(std::min<double>(a.y, b.y) - reach));
    const int32_t y1 = std::min(clip.y1, first(std::max<double>(a.y, b.y) + reach));
    std::vector<std::array<double, 2>> polygon, next;
    // The area of pixel (x, y) inside the part of the rectangle from s0 to
    // s1 along it.
    const auto area = [&](int32_t x, int32_t y, double s0, double s1) {
        const Plane planes[4] = {{-ux, -uy, -(along + s0)},
                                 {ux, uy, along + s1},
                                 {-uy, ux, across + width / 2},
                                 {uy, -ux, -(across - width / 2)}};
        polygon = {{double(x), double(y)},
                   {x + 1.0, double(y)},
                   {x + 1.0, y + 1.0},
                   {double(x), y + 1.0}};
        for (const Plane& h : planes) {
            next.clear();
            for (size_t i = 0; i < polygon.size(); ++i) {
                const auto& p = polygon[i];
                const auto& q = polygon[(i + 1) % polygon.size()];
                const double fp = h.nx * p[0] + h.ny * p[1] - h.d;
                const double fq = h.nx * q[0] + h.ny * q[1] - h.d;
                if (fp <= 0) next.push_back(p);
                if ((fp < 0 && fq > 0) || (fp > 0 && fq < 0)) {
                    const double t = fp / (fp - fq);
                    next.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
                }
            }
            polygon.swap(next);
            if (polygon.size() < 3) return 0.0;
        }
        double twice = 0;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const auto& p = polygon[i];
            const auto& q = polygon[(i + 1) % polygon.size()];
            twice += p[0] * q[1] - q[0] * p[1];
        }
        return std::fabs(twice) / 2;
    };
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            double sum = 0;
            if (!stipple) {
                sum = area(x, y, 0, length);
            } else {
                // The pieces the pixel's square reaches along the segment.
                double lo = INFINITY, hi = -INFINITY;
                for (const double cx : {double(x), x + 1.0})
                    for (const double cy : {double(y), y + 1.0}) {
                        lo = std::min(lo, ux * cx + uy * cy - along);
                        hi = std::max(hi, ux * cx + uy * cy - along);
                    }
                const double firstPiece = std::max(0.0, std::floor(lo));
                const double lastPiece = std::min(pieces - 1.0, std::floor(hi));
                for (double i = firstPiece; i <= lastPiece; ++i)
                    if (stipple(static_cast<uint32_t>(i)))
                        sum += area(x, y, i, std::min(i + 1, length));
            }
            const double coverage = std::min(sum, 1.0);
            if (coverage > 0) covered(x, y, static_cast<float>(coverage));
        }
    }
    return pieces;
}

}  // namespace simgpu
