// A host reference rasteriser for triangles, points and lines by the GL
// rules, for checking
// the simulated GPU: clip coordinates through the GL viewport transform
// into window coordinates, rows of the target in memory order (flipped for
// the window-system framebuffer), vertices on a 1/256 pixel grid, a pixel
// covered when its centre (or, multisampled, a sample position) lies inside
// the triangle. A centre on an edge is
// decided as if the sample sat an infinitesimal step right of its place
// (and a far smaller step down): so that two triangles sharing an edge
// never both cover, nor both miss, a centre on it. A point covers the
// pixels whose centres lie in the square of its size centred on it (left
// and top sides inside, right and bottom outside); a line of width 1
// covers the pixels whose diamond |x - xc| + |y - yc| < 1/2 the segment
// meets, but not the pixel whose diamond holds its last endpoint (a
// segment touching a diamond's boundary alone decided as if moved an
// infinitesimal step right and, twice as far, down).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace reference_raster {

struct Viewport {
    double x = 0, y = 0, width = 0, height = 0;
};

// A GL scissor box in window coordinates; width < 0 means the test is off.
struct Scissor {
    int x = 0, y = 0, width = -1, height = -1;
};

using Clip = std::array<double, 4>;
using Pixel = std::pair<int, int>;  // column, memory row

// A sample position in 1/256 pixel from the pixel's top-left corner (memory
// rows, y downwards); the pixel centre is (128, 128).
using SamplePosition = std::pair<int64_t, int64_t>;

// The pixels of a `width` x `height` target that the triangle covers at any
// of `samples`, each with the mask of the samples it covers (bit s for
// samples[s]).
inline std::map<Pixel, uint32_t> CoverSamples(const Clip& a, const Clip& b, const Clip& c,
                                              const Viewport& view, int width, int height,
                                              bool yInverted,
                                              const std::vector<SamplePosition>& samples,
                                              const Scissor& scissor = {}) {
    // Window coordinates in 1/256 pixel, y in memory rows.
    auto place = [&](const Clip& v) {
        const double xw = (v[0] / v[3] + 1) * view.width / 2 + view.x;
        const double yw = (v[1] / v[3] + 1) * view.height / 2 + view.y;
        const double row = yInverted ? height - yw : yw;
        return std::array<int64_t, 2>{std::llround(xw * 256), std::llround(row * 256)};
    };
    const std::array<int64_t, 2> p[3] = {place(a), place(b), place(c)};
    const int64_t twiceArea =
        (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
    std::map<Pixel, uint32_t> out;
    if (twiceArea == 0) return out;
    // Side of the sample (sx, sy) + (e, e * e) against edge u -> v, with
    // the interior on the positive side, as the sign of a polynomial in e.
    auto side = [&](const std::array<int64_t, 2>& u, const std::array<int64_t, 2>& v, int64_t sx,
                    int64_t sy) {
        const int64_t orient = twiceArea > 0 ? 1 : -1;
        const int64_t ux = v[0] - u[0], uy = v[1] - u[1];
        const int64_t at = orient * (ux * (sy - u[1]) - uy * (sx - u[0]));
        const int64_t perStepRight = orient * -uy;
        const int64_t perStepDown = orient * ux;
        return std::make_tuple(at, perStepRight, perStepDown) > std::make_tuple(0, 0, 0);
    };
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            if (scissor.width >= 0) {
                const int glY = yInverted ? height - 1 - row : row;
                if (col < scissor.x || col >= scissor.x + scissor.width || glY < scissor.y ||
                    glY >= scissor.y + scissor.height)
                    continue;
            }
            uint32_t mask = 0;
            for (size_t k = 0; k < samples.size() && k < 32; ++k) {
                const int64_t sx = int64_t{col} * 256 + samples[k].first,
                              sy = int64_t{row} * 256 + samples[k].second;
                if (side(p[0], p[1], sx, sy) && side(p[1], p[2], sx, sy) &&
                    side(p[2], p[0], sx, sy))
                    mask |= 1u << k;
            }
            if (mask != 0) out[{col, row}] = mask;
        }
    }
    return out;
}

// The pixels of a `width` x `height` target that the triangle covers.
inline std::set<Pixel> Cover(const Clip& a, const Clip& b, const Clip& c, const Viewport& view,
                             int width, int height, bool yInverted, const Scissor& scissor = {}) {
    std::set<Pixel> out;
    for (const auto& [pixel, mask] :
         CoverSamples(a, b, c, view, width, height, yInverted, {{128, 128}}, scissor))
        out.insert(pixel);
    return out;
}

// The window position of a clip vertex in memory rows, on the 1/256 pixel
// grid.
inline std::array<double, 2> Window(const Clip& v, const Viewport& view, int height,
                                    bool yInverted) {
    const double xw = (v[0] / v[3] + 1) * view.width / 2 + view.x;
    const double yw = (v[1] / v[3] + 1) * view.height / 2 + view.y;
    const double row = yInverted ? height - yw : yw;
    return {std::round(xw * 256) / 256, std::round(row * 256) / 256};
}

inline std::set<Pixel> CoverPoint(const Clip& p, double size, const Viewport& view, int width,
                                  int height, bool yInverted) {
    const std::array<double, 2> c = Window(p, view, height, yInverted);
    std::set<Pixel> out;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const double x = col + 0.5, y = row + 0.5;
            if (x >= c[0] - size / 2 && x < c[0] + size / 2 && y >= c[1] - size / 2 &&
                y < c[1] + size / 2)
                out.insert({col, row});
        }
    }
    return out;
}

inline std::set<Pixel> CoverLine(const Clip& a, const Clip& b, const Viewport& view, int width,
                                 int height, bool yInverted) {
    const std::array<double, 2> pa = Window(a, view, height, yInverted);
    const std::array<double, 2> pb = Window(b, view, height, yInverted);
    // Diamond coordinates of a point relative to a pixel centre: inside
    // when both lie strictly between -1/2 and 1/2. A segment touching a
    // diamond's boundary alone counts as moved by (e / 2, e) in memory
    // rows, e infinitesimal: u by 3e / 2, v by -e / 2. Values are a + b e.
    using Value = std::array<double, 2>;
    const double step[2] = {1.5, -0.5};
    const auto less = [](const Value& p, const Value& q) {
        return p[0] != q[0] ? p[0] < q[0] : p[1] < q[1];
    };
    const auto inside = [&](double value, double move) {
        return less({value, move}, {0.5, 0}) && less({-0.5, 0}, {value, move});
    };
    std::set<Pixel> out;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const double cx = col + 0.5, cy = row + 0.5;
            const double da[2] = {(pa[0] - cx) + (pa[1] - cy), (pa[0] - cx) - (pa[1] - cy)};
            const double db[2] = {(pb[0] - cx) + (pb[1] - cy), (pb[0] - cx) - (pb[1] - cy)};
            if (inside(db[0], step[0]) && inside(db[1], step[1])) continue;
            // The parameters t in [0, 1] where the segment is inside.
            Value lo{0, 0}, hi{1, 0};
            bool meets = true;
            for (int k = 0; k < 2 && meets; ++k) {
                const double d = db[k] - da[k];
                if (d == 0) {
                    meets = inside(da[k], step[k]);
                    continue;
                }
                Value t0{(-0.5 - da[k]) / d, -step[k] / d}, t1{(0.5 - da[k]) / d, -step[k] / d};
                if (less(t1, t0)) std::swap(t0, t1);
                if (less(lo, t0)) lo = t0;
                if (less(t1, hi)) hi = t1;
            }
            if (meets && less(lo, hi)) out.insert({col, row});
        }
    }
    return out;
}

}  // namespace reference_raster
