// The simulated GPU's triangle set-up against the host reference
// rasteriser: the same clip-space triangles, the viewport entry GL's
// viewport transform gives, and the pixels each covers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "sim/gpu/rasterizer.h"
#include "tests/support/reference_raster.h"

namespace {

using reference_raster::Clip;
using reference_raster::Pixel;

constexpr int kWidth = 64, kHeight = 48;

// The viewport entry of GL's transform for the viewport on a target of
// kHeight rows, flipped for the window-system framebuffer.
std::vector<float> Entry(const reference_raster::Viewport& v, bool inverted) {
    std::vector<float> e(16, 0.0f);
    e[0] = static_cast<float>(v.width / 2);
    e[3] = static_cast<float>(v.x + v.width / 2);
    e[1] = static_cast<float>(inverted ? -v.height / 2 : v.height / 2);
    e[4] = static_cast<float>(inverted ? kHeight - v.y - v.height / 2 : v.y + v.height / 2);
    e[2] = 0.5f;
    e[5] = 0.5f;
    return e;
}

std::map<Pixel, int> Simulated(const std::vector<Clip>& vertices, uint32_t topology,
                               const reference_raster::Viewport& view, bool inverted,
                               simgpu::PixelRect clip = {0, 0, kWidth - 1, kHeight - 1},
                               simgpu::CullState cull = {}) {
    const std::vector<float> entry = Entry(view, inverted);
    std::vector<simgpu::WindowVertex> window;
    for (const Clip& c : vertices) {
        const float f[4] = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        window.push_back(simgpu::ViewportTransform(entry.data(), f));
    }
    std::map<Pixel, int> hits;
    EXPECT_TRUE(simgpu::AssembleTriangles(
        topology, static_cast<uint32_t>(vertices.size()), [&](uint32_t a, uint32_t b, uint32_t c) {
            simgpu::RasterizeTriangle(window[a], window[b], window[c], clip, cull, inverted,
                                      [&](const simgpu::Fragment& f) {
                                          ++hits[{f.x, f.y}];
                                      });
        }));
    return hits;
}

std::set<Pixel> Keys(const std::map<Pixel, int>& hits) {
    std::set<Pixel> keys;
    for (const auto& [pixel, count] : hits) {
        EXPECT_EQ(count, 1) << "pixel " << pixel.first << ", " << pixel.second;
        keys.insert(pixel);
    }
    return keys;
}

const reference_raster::Viewport kFull{0, 0, kWidth, kHeight};

// Triangles of every size and winding, with vertices and edges on pixel
// centres and pixel corners (where the fill rule decides), partly outside
// the target, thin and degenerate: each covers what the reference covers,
// in both row orders.
TEST(GpuRasterTest, TrianglesCoverWhatTheReferenceCovers) {
    const struct {
        const char* what;
        Clip a, b, c;
    } cases[] = {
        {"large", {-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}},
        {"clockwise", {-1, -1, 0, 1}, {0, 1, 0, 1}, {1, -1, 0, 1}},
        {"small", {-0.1, -0.1, 0, 1}, {0.13, -0.05, 0, 1}, {0.02, 0.17, 0, 1}},
        // x = -1 + 2 (col + 0.5) / 64: vertices on pixel centres.
        {"on centres",
         {-1 + 1.0 / 64, -1 + 1.0 / 48, 0, 1},
         {-1 + 21.0 / 64, -1 + 1.0 / 48, 0, 1},
         {-1 + 1.0 / 64, -1 + 21.0 / 48, 0, 1}},
        {"on corners", {-0.5, -0.5, 0, 1}, {0.5, -0.5, 0, 1}, {0.5, 0.5, 0, 1}},
        {"outside", {-2, -2, 0, 1}, {3, -1, 0, 1}, {0.3, 2.5, 0, 1}},
        {"thin", {-0.9, -0.9, 0, 1}, {0.9, 0.8, 0, 1}, {0.9, 0.81, 0, 1}},
        {"degenerate", {-0.5, -0.5, 0, 1}, {0, 0, 0, 1}, {0.5, 0.5, 0, 1}},
        {"w of 2", {-1, -1, 0, 2}, {2, -2, 0, 2}, {0, 1.5, 0, 2}},
    };
    for (const bool inverted : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inverted ? ", inverted" : ""));
            const std::set<Pixel> expected =
                reference_raster::Cover(c.a, c.b, c.c, kFull, kWidth, kHeight, inverted);
            EXPECT_EQ(Keys(Simulated({c.a, c.b, c.c}, 4, kFull, inverted)), expected);
        }
    }
    // A viewport off the origin and smaller than the target.
    const reference_raster::Viewport view{10.25, 7, 30, 20};
    const Clip a{-1, -1, 0, 1}, b{1, -0.2, 0, 1}, c{-0.3, 1, 0, 1};
    EXPECT_EQ(Keys(Simulated({a, b, c}, 4, view, true)),
              reference_raster::Cover(a, b, c, view, kWidth, kHeight, true));
}

// Two triangles over a square, split along its diagonal and along edges
// through pixel centres: every pixel inside is covered once.
TEST(GpuRasterTest, SharedEdgesCoverEveryPixelOnce) {
    for (const double corner : {0.5, 1.0 / 64 + 0.25, 1.0 / 3}) {
        SCOPED_TRACE(corner);
        const Clip a{-corner, -corner, 0, 1}, b{corner, -corner, 0, 1}, c{corner, corner, 0, 1},
            d{-corner, corner, 0, 1};
        std::set<Pixel> expected = reference_raster::Cover(a, b, c, kFull, kWidth, kHeight, true);
        const std::set<Pixel> second =
            reference_raster::Cover(a, c, d, kFull, kWidth, kHeight, true);
        for (const Pixel& p : second) EXPECT_TRUE(expected.insert(p).second);
        EXPECT_EQ(Keys(Simulated({a, b, c, a, c, d}, 4, kFull, true)), expected);
    }
}

// The 4- and 8-sample patterns (x in the high nibble, y in the low one, in
// sixteenths of the pixel from its top-left corner).
simgpu::SamplePattern Pattern(std::vector<uint8_t> bytes) {
    simgpu::SamplePattern p;
    p.count = static_cast<uint32_t>(bytes.size());
    for (size_t s = 0; s < bytes.size(); ++s) {
        p.x[s] = bytes[s] >> 4;
        p.y[s] = bytes[s] & 15;
    }
    return p;
}

std::vector<reference_raster::SamplePosition> Positions(const simgpu::SamplePattern& p) {
    std::vector<reference_raster::SamplePosition> out;
    for (uint32_t s = 0; s < p.count; ++s) out.push_back({16 * p.x[s], 16 * p.y[s]});
    return out;
}

// With a pattern of several samples each sample is tested at its position:
// the covered samples of each pixel are the reference's at the same
// positions, for triangles and for a rectangle, whose two halves share
// the samples on their diagonal (each covered once).
TEST(GpuRasterTest, SamplesCoverWhatTheReferenceCoversAtTheirPositions) {
    const simgpu::SamplePattern patterns[] = {
        Pattern({0x26, 0x6E, 0xA2, 0xEA}),
        Pattern({0x59, 0xB7, 0x9D, 0x35, 0xD3, 0x71, 0xFB, 0x1F})};
    const Clip triangles[][3] = {
        {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}},
        {{-0.1, -0.1, 0, 1}, {0.13, -0.05, 0, 1}, {0.02, 0.17, 0, 1}},
        {{-0.5, -0.5, 0, 1}, {0.5, -0.5, 0, 1}, {0.5, 0.5, 0, 1}},
        {{-0.9, -0.9, 0, 1}, {0.9, 0.8, 0, 1}, {0.9, 0.81, 0, 1}},
        // Slivers thinner than a pixel, whose samples lie in pixels whose
        // centres are outside an edge.
        {{-0.8, 0.3, 0, 1}, {0.7, 0.31, 0, 1}, {0.7, 0.325, 0, 1}},
        {{0.02, -0.95, 0, 1}, {0.045, 0.9, 0, 1}, {0.03, 0.9, 0, 1}},
    };
    const std::vector<float> entry = Entry(kFull, true);
    const simgpu::PixelRect clip{0, 0, kWidth - 1, kHeight - 1};
    const auto window = [&](const Clip& c) {
        const float f[4] = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        return simgpu::ViewportTransform(entry.data(), f);
    };
    for (const simgpu::SamplePattern& pattern : patterns) {
        SCOPED_TRACE(pattern.count);
        for (const auto& t : triangles) {
            std::map<Pixel, uint32_t> got;
            simgpu::RasterizeTriangle(
                window(t[0]), window(t[1]), window(t[2]), clip, {}, true,
                [&](const simgpu::Fragment& f) {
                    EXPECT_TRUE(got.emplace(Pixel{f.x, f.y}, f.samples).second);
                },
                pattern);
            EXPECT_EQ(got, reference_raster::CoverSamples(t[0], t[1], t[2], kFull, kWidth, kHeight,
                                                          true, Positions(pattern)));
        }
        // A rectangle from corner a to corner c, split along a -> c.
        const Clip a{-0.61, -0.43, 0, 1}, b{0.37, -0.43, 0, 1}, c{0.37, 0.52, 0, 1},
            d{-0.61, 0.52, 0, 1};
        std::map<Pixel, uint32_t> want = reference_raster::CoverSamples(
            a, b, c, kFull, kWidth, kHeight, true, Positions(pattern));
        for (const auto& [pixel, mask] : reference_raster::CoverSamples(
                 a, c, d, kFull, kWidth, kHeight, true, Positions(pattern))) {
            EXPECT_EQ(want[pixel] & mask, 0u);
            want[pixel] |= mask;
        }
        std::map<Pixel, uint32_t> got;
        simgpu::RasterizeRectangleSamples(
            window(a), window(b), window(c), clip, pattern, [&](const simgpu::Fragment& f) {
                EXPECT_TRUE(got.emplace(Pixel{f.x, f.y}, f.samples).second);
            });
        EXPECT_EQ(got, want);
    }
}

// A thread's thread-local objects are destroyed in the reverse order of
// their construction, so one made before the rasteriser's kept list still
// runs after it: a driver tearing its context down on the way out submits a
// last batch then. The rectangle must not use the list the thread's exit
// destroyed (it wrote freed memory), and covers the same samples.
TEST(GpuRasterTest, ARectangleRasterizedOnTheThreadsWayOutNeedsNoKeptList) {
    static const simgpu::SamplePattern pattern = Pattern({0x26, 0x6E, 0xA2, 0xEA});
    static std::map<Pixel, uint32_t> first, last;
    const auto cover = [](std::map<Pixel, uint32_t>* got) {
        const std::vector<float> entry = Entry(kFull, true);
        const auto window = [&](const Clip& c) {
            const float f[4] = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
            return simgpu::ViewportTransform(entry.data(), f);
        };
        simgpu::RasterizeRectangleSamples(
            window({-0.61, -0.43, 0, 1}), window({0.37, -0.43, 0, 1}), window({0.37, 0.52, 0, 1}),
            {0, 0, kWidth - 1, kHeight - 1}, pattern,
            [&](const simgpu::Fragment& f) { (*got)[Pixel{f.x, f.y}] |= f.samples; });
    };
    struct CoveredOnTheWayOut {
        void (*run)(std::map<Pixel, uint32_t>*);
        ~CoveredOnTheWayOut() { run(&last); }
    };
    std::thread([&] {
        thread_local CoveredOnTheWayOut late{+cover};
        (void)&late;
        cover(&first);
    }).join();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(last, first);
}

// Each triangle topology makes the triangles GL defines, winding kept.
TEST(GpuRasterTest, TopologiesAssembleTheTrianglesGlDefines) {
    using Triangles = std::vector<std::vector<uint32_t>>;
    const struct {
        uint32_t topology;
        uint32_t count;
        Triangles expected;
    } cases[] = {
        {4, 7, {{0, 1, 2}, {3, 4, 5}}},
        {5, 5, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {6, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {7, 9, {{0, 1, 3}, {1, 2, 3}, {4, 5, 7}, {5, 6, 7}}},  // split through vertex 3
        {8, 7, {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4}}},
        {14, 4, {{0, 1, 2}, {0, 2, 3}}},
        {5, 2, {}},
        // Adjacency lists and strips drop their adjacent vertices.
        {11, 13, {{0, 2, 4}, {6, 8, 10}}},
        {12, 6, {{0, 2, 4}}},
        {12, 11, {{0, 2, 4}, {4, 2, 6}, {4, 6, 8}}},
        {12, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topology);
        Triangles made;
        EXPECT_TRUE(
            simgpu::AssembleTriangles(c.topology, c.count, [&](uint32_t a, uint32_t b, uint32_t d) {
                made.push_back({a, b, d});
            }));
        EXPECT_EQ(made, c.expected);
    }
    for (const uint32_t lines : {1u, 2u, 3u, 15u}) {
        EXPECT_FALSE(simgpu::AssembleTriangles(lines, 6, [](uint32_t, uint32_t, uint32_t) {}));
    }
}

// The clip rectangle (scissor and drawing rectangle) bounds the pixels,
// and culling drops the faces it names.
TEST(GpuRasterTest, ScissorAndCullingBoundTheCoverage) {
    const Clip a{-1, -1, 0, 1}, b{1, -1, 0, 1}, c{0, 1, 0, 1};
    const reference_raster::Scissor scissor{5, 9, 20, 11};
    // GL rows 9-19 are memory rows 28-38 of the window-system buffer.
    const simgpu::PixelRect rect{5, kHeight - 20, 24, kHeight - 10};
    EXPECT_EQ(Keys(Simulated({a, b, c}, 4, kFull, true, rect)),
              reference_raster::Cover(a, b, c, kFull, kWidth, kHeight, true, scissor));
    // Counter-clockwise in GL window coordinates: the front face.
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        const simgpu::PixelRect all{0, 0, kWidth - 1, kHeight - 1};
        EXPECT_TRUE(Simulated({a, b, c}, 4, kFull, inverted, all, {2, true}).empty());
        EXPECT_FALSE(Simulated({a, b, c}, 4, kFull, inverted, all, {3, true}).empty());
        EXPECT_FALSE(Simulated({a, b, c}, 4, kFull, inverted, all, {2, false}).empty());
        EXPECT_TRUE(Simulated({a, c, b}, 4, kFull, inverted, all, {3, true}).empty());
        EXPECT_TRUE(Simulated({a, b, c}, 4, kFull, inverted, all, {0, true}).empty());
        EXPECT_FALSE(Simulated({a, b, c}, 4, kFull, inverted, all, {1, true}).empty());
        EXPECT_FALSE(Simulated({a, c, b}, 4, kFull, inverted, all, {1, false}).empty());
    }
}

// The barycentric weights at each pixel centre reproduce its position.
TEST(GpuRasterTest, BarycentricWeightsLocateThePixelCentre) {
    const std::vector<float> entry = Entry(kFull, true);
    const float clip[3][4] = {{-0.8f, -0.7f, 0, 1}, {0.9f, -0.2f, 0, 1}, {0.1f, 0.95f, 0, 1}};
    simgpu::WindowVertex w[3];
    for (int i = 0; i < 3; ++i) w[i] = simgpu::ViewportTransform(entry.data(), clip[i]);
    size_t count = 0;
    simgpu::RasterizeTriangle(
        w[0], w[1], w[2], {0, 0, kWidth - 1, kHeight - 1}, {}, true,
        [&](const simgpu::Fragment& f) {
            ++count;
            const float b0 = 1 - f.b1 - f.b2;
            EXPECT_NEAR(b0 * w[0].x + f.b1 * w[1].x + f.b2 * w[2].x, f.x + 0.5f, 0.01f);
            EXPECT_NEAR(b0 * w[0].y + f.b1 * w[1].y + f.b2 * w[2].y, f.y + 0.5f, 0.01f);
        });
    EXPECT_GT(count, 100u);
}

}  // namespace

namespace {

simgpu::WindowVertex At(double x, double y) {
    return {static_cast<float>(x), static_cast<float>(y), 0, 1};
}

std::set<Pixel> PointPixels(const simgpu::WindowVertex& v, uint32_t widthEighths,
                            simgpu::PixelRect clip = {0, 0, kWidth - 1, kHeight - 1}) {
    std::map<Pixel, int> hits;
    simgpu::RasterizePoint(v, widthEighths, clip, [&](int32_t x, int32_t y) { ++hits[{x, y}]; });
    return Keys(hits);
}

std::set<Pixel> LinePixels(const simgpu::WindowVertex& a, const simgpu::WindowVertex& b) {
    std::map<Pixel, int> hits;
    simgpu::RasterizeLine(a, b, {0, 0, kWidth - 1, kHeight - 1}, [&](int32_t x, int32_t y) {
        ++hits[{x, y}];
    });
    return Keys(hits);
}

// A window position as the clip vertex the reference transforms to it,
// rows in memory order.
Clip ClipAt(double x, double row) {
    return {2 * x / kWidth - 1, 2 * row / kHeight - 1, 0, 1};
}

}  // namespace

// Points of odd and even widths cover the square of their size about the
// vertex; by hand, then against the reference at many positions and sizes.
TEST(GpuRasterTest, PointsCoverTheSquareOfTheirSize) {
    EXPECT_EQ(PointPixels(At(3.5, 3.5), 8), (std::set<Pixel>{{3, 3}}));
    EXPECT_EQ(PointPixels(At(4, 4), 16), (std::set<Pixel>{{3, 3}, {4, 3}, {3, 4}, {4, 4}}));
    std::set<Pixel> three;
    for (int x = 3; x <= 5; ++x)
        for (int y = 1; y <= 3; ++y) three.insert({x, y});
    EXPECT_EQ(PointPixels(At(4.5, 2.5), 24), three);
    // Half a pixel off: the left and top sides take the centres on them.
    EXPECT_EQ(PointPixels(At(4, 4), 8), (std::set<Pixel>{{3, 3}}));
    EXPECT_EQ(PointPixels(At(0.25, 0.25), 24, {1, 1, kWidth - 1, kHeight - 1}),
              (std::set<Pixel>{{1, 1}}));
    for (double x : {2.0, 7.3, 10.5, 20.125, 0.2, 63.7}) {
        for (double y : {1.0, 5.7, 12.5, 47.9}) {
            for (uint32_t eighths : {8u, 12u, 16u, 24u, 40u, 64u}) {
                SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y) + " width " +
                             std::to_string(eighths / 8.0));
                EXPECT_EQ(PointPixels(At(x, y), eighths),
                          reference_raster::CoverPoint(ClipAt(x, y), eighths / 8.0, kFull, kWidth,
                                                       kHeight, false));
            }
        }
    }
}

// Lines of width 1 by the diamond-exit rule: horizontal, vertical and
// diagonal ones by hand (the last endpoint's pixel left out when its
// diamond holds it), then every direction against the reference.
TEST(GpuRasterTest, LinesCoverThePixelsWhoseDiamondsTheyLeave) {
    EXPECT_EQ(LinePixels(At(0.5, 0.5), At(4.5, 0.5)),
              (std::set<Pixel>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(LinePixels(At(4.5, 0.5), At(0.5, 0.5)),
              (std::set<Pixel>{{4, 0}, {3, 0}, {2, 0}, {1, 0}}));
    EXPECT_EQ(LinePixels(At(2.5, 0.2), At(2.5, 3.2)), (std::set<Pixel>{{2, 0}, {2, 1}, {2, 2}}));
    EXPECT_EQ(LinePixels(At(0.5, 0.5), At(3.5, 3.5)), (std::set<Pixel>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(LinePixels(At(5.3, 5.3), At(5.3, 5.3)).empty());
    // A strip's segments share their vertices: each pixel is drawn once.
    std::map<Pixel, int> strip;
    const simgpu::WindowVertex v[4] = {At(1.2, 2.7), At(20.6, 9.1), At(11.5, 30.25), At(40, 3)};
    for (int i = 0; i + 1 < 4; ++i) {
        simgpu::RasterizeLine(v[i], v[i + 1], {0, 0, kWidth - 1, kHeight - 1},
                              [&](int32_t x, int32_t y) {
                                  ++strip[{x, y}];
                              });
    }
    EXPECT_EQ(strip.count({20, 9}), 1u);
    EXPECT_EQ(strip.count({11, 30}), 1u);
    const double centre[2] = {30.3, 22.6};
    for (int k = 0; k < 24; ++k) {
        const double angle = k * 3.14159265358979 / 12 + 0.01 * (k % 3);
        for (double length : {0.4, 3.0, 17.5}) {
            const double bx = centre[0] + length * std::cos(angle);
            const double by = centre[1] + length * std::sin(angle);
            SCOPED_TRACE("angle " + std::to_string(k) + " length " + std::to_string(length));
            EXPECT_EQ(LinePixels(At(centre[0], centre[1]), At(bx, by)),
                      reference_raster::CoverLine(ClipAt(centre[0], centre[1]), ClipAt(bx, by),
                                                  kFull, kWidth, kHeight, false));
        }
    }
}

// A stippled smooth line is its run of rectangles of length 1 from the
// first vertex, the last shorter, each kept or dropped by the stipple: on
// a horizontal line of width 1 through row 5's middle the pieces are the
// pixels' own halves or wholes, so each pixel's coverage is the length of
// its kept pieces inside it (1 wide and 1 tall). Piece i is kept when
// bit i % 8 of 0xB5 (10110101) is set. The number of pieces comes back
// for the count of a strip's next segment.
TEST(GpuRasterTest, StippledSmoothLinesCoverByTheirKeptPieces) {
    const auto kept = [](uint32_t i) { return ((0xB5u >> (i % 8)) & 1) != 0; };
    const struct {
        double x0, x1;  // the segment along row 5's middle
        uint32_t pieces;
    } cases[] = {
        {2.0, 12.0, 10},   // pieces on the pixels: whole pixels or none
        {2.5, 12.25, 10},  // pieces straddling two pixels, the last 0.75 long
        {20.0, 3.5, 17},   // right to left: piece 0 is the rightmost
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.x0) + " to " + std::to_string(c.x1));
        simgpu::WindowVertex a, b;
        a.x = static_cast<float>(c.x0);
        b.x = static_cast<float>(c.x1);
        a.y = b.y = 5.5f;
        std::map<Pixel, double> got;
        const uint32_t pieces = simgpu::RasterizeSmoothLine(
            a, b, 1.0, {0, 0, kWidth - 1, kHeight - 1},
            [&](int32_t x, int32_t y, float coverage) { got[{x, y}] = coverage; }, kept);
        EXPECT_EQ(pieces, c.pieces);
        // The host's coverage: each kept piece's overlap with each pixel.
        const double length = std::fabs(c.x1 - c.x0), step = c.x1 > c.x0 ? 1 : -1;
        std::map<Pixel, double> want;
        for (uint32_t i = 0; i < c.pieces; ++i) {
            if (!kept(i)) continue;
            const double from = c.x0 + step * i, to = c.x0 + step * std::min(i + 1.0, length);
            const double lo = std::min(from, to), hi = std::max(from, to);
            for (int x = static_cast<int>(std::floor(lo)); x < hi; ++x) {
                const double overlap = std::min(hi, x + 1.0) - std::max(lo, double(x));
                if (overlap > 0) want[{x, 5}] += overlap;
            }
        }
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [pixel, coverage] : want) {
            ASSERT_EQ(got.count(pixel), 1u) << pixel.first << ", " << pixel.second;
            EXPECT_NEAR(got[pixel], coverage, 1e-6) << pixel.first << ", " << pixel.second;
        }
    }
}

// Line lists, strips and loops make the segments GL defines.
TEST(GpuRasterTest, LineTopologiesAssembleTheirSegments) {
    using Segments = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        uint32_t topology, count;
        Segments expected;
    } cases[] = {
        {2, 5, {{0, 1}, {2, 3}}},
        {3, 4, {{0, 1}, {1, 2}, {2, 3}}},
        {16, 3, {{0, 1}, {1, 2}, {2, 0}}},
        {3, 1, {}},
        // Adjacency lists and strips drop their adjacent vertices.
        {9, 11, {{1, 2}, {5, 6}}},
        {10, 6, {{1, 2}, {2, 3}, {3, 4}}},
        {10, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topology);
        Segments made;
        EXPECT_TRUE(simgpu::AssembleLines(c.topology, c.count, [&](uint32_t a, uint32_t b) {
            made.push_back({a, b});
        }));
        EXPECT_EQ(made, c.expected);
    }
    EXPECT_FALSE(simgpu::AssembleLines(4, 3, [](uint32_t, uint32_t) {}));
}
