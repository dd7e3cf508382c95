// The fixed-function tessellator: the domain points and primitives of one
// patch from its tessellation levels, by GL's primitive-generation rules.
//
// Tessellator command 0x781C (4 dwords): dword 1 bit 0 the enable, bits 4-5
// the domain (0 quads, 1 triangles, 2 isolines), bits 8-9 the output (0
// points, 1 lines, 2 triangles wound counter-clockwise in (u, v), 3
// clockwise), bits 12-13 the spacing (0 equal, 1 fractional odd, 2
// fractional even); dword 2 the largest odd level and dword 3 the largest
// level (floats).
//
// Levels are clamped and rounded by the spacing: equal to [1, max] and up
// to an integer n, fractional odd to [1, max odd] and up to an odd n,
// fractional even to [2, max] and up to an even n. A level f below its
// rounded n gives n - 2 segments of length 1 / f and two shorter ones of
// equal length that flank the edge's middle (the middle segment for odd
// n). A patch whose outer levels in use include one that is not above 0
// (or is not a number) makes nothing.
//
// Triangles: corners A (1, 0, 0), B (0, 1, 0), C (0, 0, 1); outer level 0
// subdivides the edge u = 0, 1 v = 0 and 2 w = 0. Inner ring k has corners
// (1 - 2s, s, s) and its rotations, s = 2 t_k / 3 with t_k the k-th inner
// subdivision point, and n - 2k segments a side placed at the inner
// subdivision points between t_k and t_(n-k); n - 2k = 0 is the centre.
// With every level 1 the patch is one triangle; otherwise an inner level
// rounded to 1 is taken as 1 + epsilon.
// Quads: outer level 0 subdivides u = 0, 1 v = 0, 2 u = 1, 3 v = 1; the
// inner levels 0 and 1 subdivide u and v; the interior is the grid between
// the first and last inner subdivision points; all six levels 1 give one
// quad (two triangles), otherwise inner levels rounded to 1 count as
// 1 + epsilon.
// Isolines: outer level 0 (equal spacing) gives lines at v = j / n0 for
// j < n0, outer level 1 (the spacing) their segments.
// Between each outer edge and the side of the ring inside it, triangles
// join the two subdivisions in order along the side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simgpu {

struct TessellatorSettings {
    uint32_t domain = 0;   // 0 quads, 1 triangles, 2 isolines
    uint32_t output = 0;   // 0 points, 1 lines, 2 triangles ccw, 3 cw
    uint32_t spacing = 0;  // 0 equal, 1 fractional odd, 2 fractional even
    float maxOdd = 63.0f;
    float maxLevel = 64.0f;
};

struct DomainPoint {
    float u = 0, v = 0, w = 0;
};

struct TessellatedPatch {
    std::vector<DomainPoint> points;
    // `corners` indices into `points` per primitive: 1 point, 2 line, 3
    // triangle.
    std::vector<uint32_t> indices;
    uint32_t corners = 3;
};

// The settings of a tessellator command; a fault line for a disabled one or
// codes outside the lists above.
std::string DecodeTessellator(const uint32_t command[4], TessellatorSettings* settings);

// The patch of `outer` (4) and `inner` (2) levels.
void Tessellate(const TessellatorSettings& settings, const float outer[4], const float inner[2],
                TessellatedPatch* patch);

}  // namespace simgpu
