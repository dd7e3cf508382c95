// The 3D pipeline's fixed functions between the vertex and the fragment
// stage: primitive assembly, the viewport transform and the rasterisation
// of triangles, points and lines by the GL rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace simgpu {

// A vertex after the viewport transform: window x and y in pixels of the
// target's memory rows, depth, and 1 / w of its clip position.
struct WindowVertex {
    float x = 0, y = 0, z = 0, invW = 1;
};

// A triangle with its vertices' places snapped to 1/256 pixel as the
// rasterizer snaps them before it tests coverage, so a covered sample
// never has a negative weight; snapped once for the many places of a
// primitive (its pixels and samples).
class SnappedPlane {
  public:
    SnappedPlane() = default;  // no area
    explicit SnappedPlane(const WindowVertex t[3]);
    // The window-space weights of vertices 1 and 2 at (px, py) in memory
    // rows. The barycentric sets and the depth plane both take them. False
    // (and 0, 0) for a triangle of no area once snapped.
    bool Weights(double px, double py, double* b1, double* b2) const {
        *b1 = *b2 = 0;
        if (area_ == 0) return false;
        // The place in 1/256 pixel, kept fractional: samples and offsets
        // fall between the grid points.
        const double x = Clamp(px) * 256, y = Clamp(py) * 256;
        *b1 = (dx20_ * (y - y2_) - dy20_ * (x - x2_)) / area_;
        *b2 = (dx01_ * (y - y0_) - dy01_ * (x - x0_)) / area_;
        return true;
    }
    // The window depth of the plane through the snapped places at
    // (px, py); vertex 0's for a triangle of no area.
    float Depth(double px, double py) const {
        double b1, b2;
        if (!Weights(px, py, &b1, &b2)) return z_[0];
        return static_cast<float>((1 - b1 - b2) * z_[0] + b1 * z_[1] + b2 * z_[2]);
    }

    // Window coordinates are kept within 2^21 pixels, so that no edge
    // product overflows.
    static constexpr double kLimit = 2097152.0;

  private:
    static double Clamp(double v) {
        return v < -kLimit ? -kLimit : v > kLimit ? kLimit : v;
    }
    // Snapped vertices 0 and 2, the edges 2 -> 0 and 0 -> 1, and the
    // doubled area (0: none), in 1/256 pixel.
    double x0_ = 0, y0_ = 0, x2_ = 0, y2_ = 0;
    double dx20_ = 0, dy20_ = 0, dx01_ = 0, dy01_ = 0;
    double area_ = 0;
    float z_[3] = {};
};

// The weights of vertices 1 and 2 that a triangle's non-perspective
// barycentric sets take at each of its vertices, interpolated linearly in
// window space between them: the vertex's own place for a primitive drawn
// whole; the clipper's for a piece it cut (clipper.h).
struct NonPerspectiveWeights {
    float u[3] = {0, 1, 0};
    float v[3] = {0, 0, 1};
};

// The viewport entry (16 dwords of floats): m00 in dword 0, m11 in 1, m22
// in 2, m30 in 3, m31 in 4, m32 in 5.
WindowVertex ViewportTransform(const float* entry, const float clip[4]);

// An inclusive pixel rectangle.
struct PixelRect {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};
PixelRect Intersect(const PixelRect& a, const PixelRect& b);

// Calls triangle(a, b, c) with the vertex indices of each triangle that the
// topology's primitives make of `count` vertices, in the order GL gives
// them (each triangle of a strip keeps its winding); the adjacency lists
// and strips make those of their vertices that are not adjacent ones.
// Returns false for a topology that makes no triangles.
bool AssembleTriangles(uint32_t topology, uint32_t count,
                       const std::function<void(uint32_t, uint32_t, uint32_t)>& triangle);

// Whether the topology makes triangles (lists, strips, fans, quads,
// quad strips, polygons and the adjacency lists and strips).
bool IsTriangleTopology(uint32_t topology);

// Culling of the setup stage, by the cull code: 0 both faces culled, 1 none
// (no culling), 2 front faces culled, 3 back faces; front faces wind
// counter-clockwise in GL window space when `frontCounterClockwise`.
struct CullState {
    uint32_t mode = 1;
    bool frontCounterClockwise = true;
};

// A covered pixel and the triangle's barycentric weights of vertices 1 and
// 2 at its centre (weight 0 is 1 - b1 - b2); `samples` has bit s set for
// each covered sample s (bit 0 alone at one sample a pixel).
struct Fragment {
    int32_t x = 0, y = 0;
    float b1 = 0, b2 = 0;
    uint32_t samples = 1;
};

// The sample positions of a pixel in sixteenths from its top-left corner
// (memory rows, y downwards); one sample sits at the centre (8, 8).
struct SamplePattern {
    uint32_t count = 1;
    uint8_t x[16] = {8}, y[16] = {8};
};

// Rasterises the triangle over the pixels of `clip`: a pixel is covered
// when its centre (x + 0.5, y + 0.5) lies inside; a centre on an edge
// belongs to the triangle when the edge is a top or a left edge in memory
// rows (y downwards). Vertices snap to 1/256 pixel first. `yInverted`
// says that memory rows run opposite to GL window y (which flips the
// winding the cull state sees). Zero-area triangles cover nothing.
//
// With a pattern of several samples each sample is tested at its own
// position by the same rule, and a pixel is covered when any sample is;
// the weights stay those of the centre.
void RasterizeTriangle(const WindowVertex& v0, const WindowVertex& v1, const WindowVertex& v2,
                       const PixelRect& clip, const CullState& cull, bool yInverted,
                       const std::function<void(const Fragment&)>& covered,
                       const SamplePattern& pattern = {});

// Rasterises the rectangle of a rectangle-list primitive: vertices v0, v1
// and v2 are three of its corners, v1 the one between the other two, and
// the fourth lies opposite v1. Covered are the pixels of the two triangles
// it makes by the rules above, so each pixel once; neither face is culled.
void RasterizeRectangle(const WindowVertex& v0, const WindowVertex& v1, const WindowVertex& v2,
                        const PixelRect& clip,
                        const std::function<void(int32_t x, int32_t y)>& covered);
// The same with the samples of a pattern: `samples` as in Fragment.
void RasterizeRectangleSamples(const WindowVertex& v0, const WindowVertex& v1,
                               const WindowVertex& v2, const PixelRect& clip,
                               const SamplePattern& pattern,
                               const std::function<void(const Fragment&)>& covered);

// Calls line(a, b) with the vertex indices of each segment of a line
// list, strip or loop (the loop closes from the last vertex to the
// first), or of an adjacency list or strip, its adjacent vertices
// dropped. False for a topology that makes no lines.
bool AssembleLines(uint32_t topology, uint32_t count,
                   const std::function<void(uint32_t, uint32_t)>& line);

// Whether the topology is a point list.
bool IsPointTopology(uint32_t topology);

// Rasterises an aliased point of `widthEighths` / 8 pixels: the pixels
// whose centres lie in the square of that side centred on the vertex, the
// square's left and top sides inside, its right and bottom sides outside.
void RasterizePoint(const WindowVertex& v, uint32_t widthEighths, const PixelRect& clip,
                    const std::function<void(int32_t x, int32_t y)>& covered);

// Rasterises a line of width 1 by the diamond-exit rule: a pixel is
// covered when the segment from a to b meets its diamond (the open region
// |x - xc| + |y - yc| < 1/2 about its centre), unless b lies in the
// diamond. So a strip's shared vertex belongs to the segment leaving it.
void RasterizeLine(const WindowVertex& a, const WindowVertex& b, const PixelRect& clip,
                   const std::function<void(int32_t x, int32_t y)>& covered);

// Rasterises an aliased line `width` whole pixels wide (0 counts as 1):
// the segment moved by -(width - 1) / 2 pixels along its minor axis (y
// when |dx| >= |dy|, else x) is rasterised at width 1, and each of its
// fragments becomes a run of `width` pixels from it towards the minor
// axis's larger coordinates. `step` numbers the runs from a, 0 first, in
// the order the line passes them (clipped ones counted too), for the
// line stipple. Returns the number of runs.
uint32_t RasterizeWideLine(const WindowVertex& a, const WindowVertex& b, uint32_t width,
                           const PixelRect& clip,
                           const std::function<void(int32_t x, int32_t y, uint32_t step)>& covered);

// Rasterises an antialiased line by GL's rule: the rectangle `width`
// pixels wide centred on the segment from a to b (its ends at a and b)
// covers each pixel by the area of the pixel's square inside it; pixels of
// a coverage above 0 reach covered(x, y, coverage). Zero-length and
// non-finite segments cover nothing. With a stipple the segment is a run
// of rectangles of length 1 from a (the last one shorter), and only those
// whose number i (0 first) stipple(i) keeps cover (GL's rule for stippled
// antialiased lines). Returns the number of rectangles.
uint32_t RasterizeSmoothLine(const WindowVertex& a, const WindowVertex& b, double width,
                             const PixelRect& clip,
                             const std::function<void(int32_t x, int32_t y, float coverage)>& covered,
                             const std::function<bool(uint32_t)>& stipple = nullptr);

// The line stipple: whether run `step` of a line is drawn with the 16-bit
// pattern, each bit repeated `repeat` times (1-511).
inline bool LineStippleDraws(uint32_t pattern, uint32_t repeat, uint32_t step) {
    return ((pattern >> ((step / repeat) % 16)) & 1) != 0;
}

// The polygon stipple: 32 rows of 32 bits and the pattern's offsets; pixel
// (x, y) in memory rows uses row (y + yOffset) mod 32 and, within it, bit
// 31 - (x + xOffset) mod 32.
struct PolygonStipple {
    uint32_t rows[32] = {};
    uint32_t xOffset = 0, yOffset = 0;
    bool Draws(int32_t x, int32_t y) const {
        const uint32_t row = rows[(static_cast<uint32_t>(y) + yOffset) & 31];
        return ((row >> (31 - ((static_cast<uint32_t>(x) + xOffset) & 31))) & 1) != 0;
    }
};

}  // namespace simgpu
