// Clipping of primitives in clip space, before the viewport transform, by
// GL's clip-volume rules: a vertex is inside when w is positive, its depth
// lies in the depth range (when depth clipping is on), for vertices the
// viewport transform maps, x and y lie within the guard band, and each
// enabled user clip distance (entry slots 2 and 3, distances 0-3 and 4-7)
// is not negative. Points
// outside are dropped; lines and triangles are cut at the planes, the new
// vertices interpolating every output slot linearly in clip space between
// the two ends of the cut edge (which GL's perspective-correct
// interpolation then continues), the vertex header taken from the end
// inside. Values linear in window space instead (the non-perspective
// barycentric sets) take a cut vertex's place along the edge in window
// coordinates: the clipper keeps both places of every vertex as weights of
// the primitive's corners, and a piece of the primitive carries the
// non-perspective weights under which its planes give those values.
#pragma once

#include <vector>

#include "sim/gpu/rasterizer.h"
#include "sim/gpu/vertex_stage.h"

namespace simgpu {

struct ClipVolume {
    // Depth clipping: 0 <= z <= w when `zeroToW`, else -w <= z <= w.
    bool depth = true;
    bool zeroToW = false;
    // The guard band: x minimum, x maximum, y minimum and y maximum of x / w
    // and y / w.
    bool guardBand = false;
    float band[4] = {};
    // The user clip distances in force: bit i clips where distance i < 0.
    uint32_t userPlanes = 0;
    // Window positions are x / w and y / w (the viewport transform maps
    // the vertices); else they are x and y.
    bool divide = true;
    // The clip command's non-perspective barycentric enable (dword 2 bit
    // 8): without it, a cut vertex's window place is taken as its clip
    // space one.
    bool nonPerspective = false;
};

// Where a vertex of a cut primitive lies, as weights of the primitive's
// corners (at most four: a rectangle's): in clip space, the weights its
// output slots take, and in window space.
struct CornerWeights {
    double clip[4] = {};
    double window[4] = {};
};

// The entry slot of the first user clip distance; distances 4-7 follow in
// the next slot.
constexpr size_t kClipDistanceSlot = 2;

// Whether the vertex's position (entry slot 1) lies inside the volume.
bool InsideClipVolume(const VertexEntry& vertex, const ClipVolume& volume);

// The fourth corner of the rectangle whose corners a, b and c are, b
// between the other two: every output slot a - b + c (the header a's).
VertexEntry RectangleFourthCorner(const VertexEntry& a, const VertexEntry& b,
                                  const VertexEntry& c);

// The part of the polygon inside the volume, its vertices in the
// polygon's order; fewer than three when nothing of its area is inside.
// `weights`, when given, receives each vertex's weights of the polygon's
// corners (at most four).
std::vector<VertexEntry> ClipPolygon(const std::vector<VertexEntry>& polygon,
                                     const ClipVolume& volume,
                                     std::vector<CornerWeights>* weights = nullptr);

// Cuts the segment from a to b to its part inside the volume; false when
// none of it is. `weights`, when given, receives the weights of a and b
// (corners 0 and 1) of the cut ends.
bool ClipSegment(VertexEntry* a, VertexEntry* b, const ClipVolume& volume,
                 CornerWeights weights[2] = nullptr);

// The non-perspective weights of a piece of a cut primitive whose
// vertices lie at `a`, `b` and `c` (a line's third vertex repeating its
// first): at each vertex, the weights of vertices 1 and 2 under which the
// piece's planes, made from its clip-space values, give there the value
// linear in window space over the primitive. Corner 3, a rectangle's
// fourth, counts as corner 0 - corner 1 + corner 2. A piece without area
// keeps the plain weights.
NonPerspectiveWeights PieceWeights(const CornerWeights& a, const CornerWeights& b,
                                   const CornerWeights& c);

}  // namespace simgpu
