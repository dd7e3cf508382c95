// The payload of a fragment thread, laid out from what the windower and
// fragment-shader commands announce (never from the compiled kernel):
// r0 the header, then one half register per half of the thread (r1 at
// SIMD8 and SIMD16; r1 and r2 at SIMD32, whose halves are channels 0-15
// and 16-31): the half's dispatch mask (dword 7) and its subspans'
// upper-left pixels (16-bit words 4 + 2 s, 5 + 2 s). Then, per half, for
// each barycentric set the windower names (dword 1 bits 11-16: perspective
// pixel, centroid, sample, then the non-perspective ones) R registers of u
// and R of v, the source depth (bit 20) and the source W (bit 19), R
// registers each. R is 1 at SIMD8, 2 at SIMD16 and SIMD32 (the 16 channels
// of a half). Position-offset select 2 (centroid) or 3 (per sample) in
// fragment-shader dword 4 bits 3-4 adds one register after them, the
// sub-pixel offsets of the position: 16 x bytes then 16 y bytes in 1/16
// pixel. Windower bit 10 adds the input coverage mask after them, R
// registers of one dword per channel: the covered samples of the
// channel's pixel (bit 0 alone without multisampling, 0 for a helper).
// The second half of a SIMD32 thread repeats the first half's items in
// the same order after them. The kernel's own data starts at the slot's
// dispatch start register, at or after the payload's end (a kernel that
// needs none of these inputs may start later; the registers between are
// undefined). Select 1 is not modelled.
#pragma once

#include <cstdint>
#include <string>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/fragment_dispatch.h"
#include "sim/gpu/rasterizer.h"

namespace simgpu {

struct FragmentPayloadLayout {
    uint32_t width = 8;
    uint32_t slot = 0;                                  // kernel slot of the width (0-2)
    uint32_t kernelOffset = 0;                          // from the instruction base
    uint32_t start = 0;                                 // the slot's dispatch start register
    int32_t barycentric[6] = {-1, -1, -1, -1, -1, -1};  // first register of each set
    int32_t depth = -1, w = -1;                         // source depth and W
    int32_t positionOffset = -1;                        // the position offsets
    uint32_t positionSelect = 0;                        // dword 4 bits 3-4
    int32_t coverage = -1;                              // the input coverage mask
    uint32_t end = 0;                                   // the first register after the payload
    // The halves (2 at SIMD32, else 1); the items above are the first
    // half's, each of the second half's lies `halfStride` registers later.
    uint32_t halves = 1;
    uint32_t halfStride = 0;
};

// The layout for a dispatch of `width` channels: the slot of that width (
// SIMD8 slot 0; SIMD16 slot 2 beside another width, else 0; SIMD32 slot 1
// beside another width, else 0), its kernel
// offset (dword 1, 6 or 7) and start register (dword 5 bits 16-22, 8-14 or
// 0-6). A fault line when the width is not enabled, when the windower asks
// for an input that is not modelled, or when the announced payload runs
// past the kernel's start register.
std::string LayOutFragmentPayload(const uint32_t windower[3], const uint32_t fragment[8],
                                  uint32_t width, FragmentPayloadLayout* layout);

// The weights of the triangle's vertices at window position (px, py) in
// memory rows: linear in window space, the perspective-correct weights
// of vertices 1 and 2 with the interpolated 1 / w (q), and the
// non-perspective weights of vertices 1 and 2: those `nonPerspective`
// gives at the vertices, interpolated by the linear weights (the linear
// weights of vertices 1 and 2 without it). All 0 for a triangle of no
// area.
struct PixelWeights {
    float linear[3] = {};
    float perspective[2] = {};
    float nonPerspective[2] = {};
    float q = 0;
};
// `plane` is t snapped (SnappedPlane).
PixelWeights WeightsAt(const SnappedPlane& plane, const WindowVertex t[3], float px, float py,
                       const NonPerspectiveWeights* nonPerspective = nullptr);

// The centroid of a pixel covering `covered` of the pattern's samples, in
// 1/16 pixel from its top-left corner in memory rows: the average of the
// covered samples' places, the centre (8, 8) when it covers all or none.
void CentroidPlace(const SamplePattern& pattern, uint32_t covered, float* sx, float* sy);

// Answers a fragment thread's pixel-interpolator messages for the pixels
// of `dispatch` in `triangle`. Positions are in 1/16 pixel from the
// pixel's top-left corner in memory rows, as the sample pattern's: an
// offset counts from the centre (8, 8), y downwards in memory rows; a
// sample takes its place in `pattern` (the centre for a sample past the
// pattern); the centroid is the average of the pixel's covered samples,
// the centre when it covers all of them or none (a helper).
class PixelInterpolator : public InterpolatorPort {
  public:
    PixelInterpolator(const WindowVertex triangle[3], const FragmentDispatch& dispatch,
                      const SamplePattern& pattern,
                      const NonPerspectiveWeights* nonPerspective = nullptr,
                      const SnappedPlane* plane = nullptr)
        : triangle_(triangle),
          plane_(plane != nullptr ? *plane : SnappedPlane(triangle)),
          dispatch_(dispatch),
          pattern_(pattern),
          nonPerspective_(nonPerspective) {}
    std::string Interpolate(const InterpolatorMessage& message, float u[16], float v[16]) override;

  private:
    const WindowVertex* triangle_;
    SnappedPlane plane_;
    const FragmentDispatch& dispatch_;
    const SamplePattern& pattern_;
    const NonPerspectiveWeights* nonPerspective_;
};

// Writes the payload of one dispatch of the triangle into the thread's
// registers. Every channel of a subspan gets its pixel's values, helpers
// included, at the pixel centre: u and v are the weights of vertices 1 and
// 2, perspective-correct for the perspective sets and linear in window
// space for the others, as `nonPerspective` places them at the vertices
// when given (WeightsAt; the centroid sets at the centroid of the
// channel's covered samples, CentroidPlace, when `pattern` has several
// samples); depth is
// linear in window space and W is the clip w, the reciprocal of the
// interpolated 1 / w. The header's word 0 has bit 15 set for a back-facing
// triangle (the sign the kernels test for gl_FrontFacing).
// A SIMD32 dispatch writes each half's items from its own 16 channels.
// A dispatch per sample (dispatch.sample) takes the sample and centroid
// sets and the per-sample position offsets at each slot's sample in
// `pattern`, and
// tells the kernel its samples two ways: the header's dword 0 holds the
// first slot's sample pair in bits 6-7, 1 in byte 1 (slot 1's sample past
// slot 0's, and slot 2's past slot 1's) and 2 in byte 2 (slot 3's past slot
// 1's); the half register's word 0 holds slot s's sample in bits 4s to
// 4s + 3. A dispatch per pixel leaves the sample sets at the centre and
// gives every slot sample 0.
void WriteFragmentPayload(const FragmentPayloadLayout& layout, const FragmentDispatch& dispatch,
                          const WindowVertex triangle[3], EuInterpreter* eu, bool front = true,
                          const SamplePattern* pattern = nullptr,
                          const NonPerspectiveWeights* nonPerspective = nullptr,
                          const SnappedPlane* plane = nullptr);

}  // namespace simgpu
