// The simulated GPU's triangle set-up against the host reference
// rasteriser: the same clip-space triangles, the viewport entry GL's
// viewport transform gives, and the pixels each covers.
#include <gtest/gtest.h>

#include <map>
#include <set>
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
        {7, 9, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}},
        {8, 7, {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4}}},
        {14, 4, {{0, 1, 2}, {0, 2, 3}}},
        {5, 2, {}},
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
