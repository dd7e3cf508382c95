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
// inside.
#pragma once

#include <vector>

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
std::vector<VertexEntry> ClipPolygon(const std::vector<VertexEntry>& polygon,
                                     const ClipVolume& volume);

// Cuts the segment from a to b to its part inside the volume; false when
// none of it is.
bool ClipSegment(VertexEntry* a, VertexEntry* b, const ClipVolume& volume);

}  // namespace simgpu
