// The sampler's messages, by GL's rules of texture lookups.
//
// Parameters by message type (payload order; what the message does not
// send reads 0): sample (0) u, v, r, array index; sample with bias (1)
// bias, u, v, r, array index; sample with LOD (2) LOD, u, v, r, array
// index; sample with derivatives (4) each coordinate followed by its
// derivatives along x and y, then the array index (on a cube surface the
// kernel projects onto the face first: u and v are sc / |ma| and tc / |ma|
// in [-1, 1] with their derivatives, r the face as a float, its pair
// unused); gather (8) as sample;
// texel fetch (7) u, LOD, v, r on families 9 to 11 and u, v, LOD, r on
// family 12 (integers); size query (10) the LOD (integer). The compare
// forms put the reference first, then the parameters of the form they
// compare: sample (3), with bias (5), with LOD (6), with derivatives (20),
// gather (16). Family 12's level-zero forms leave the level out: sample at
// level 0 (24) u, v, r, array index; its compare form (25) the reference,
// then the same; texel fetch from level 0 (26) u, v, r. SIMD4x2 messages
// hold the coordinates in positions 0-3, the fetch's level in position 3,
// the level or bias of the others in position 4 and the derivative pairs
// from there; a compare form's reference is in position 4 (10 after the
// derivatives) and moves its level to position 5. Arrays take the layer
// from the coordinate
// after the last one the surface type uses; cube surfaces take u, v, r as
// the direction.
//
// The level of detail of sample and sample with bias is the base-2
// logarithm of the larger texel-space step of each 2x2 subspan (channels
// 4 s + 0, + 1 to its right and + 2 below), the same for the four; at
// SIMD4x2 (the vertex stage) it is 0. With derivatives it is the base-2
// logarithm of the larger texel-space length of the two. Then the
// sampler's bias and the message's are added and the sampler's LOD range
// clamps it. A level of detail at or below 0 magnifies. Gather reads the
// linear footprint on level 0.
//
// On a cube surface whose sampler has the cube wrap mode on u and v, or
// the cube control mode "override", linear lookups and gathers filter
// seamlessly: a footprint texel past a face's edge is the neighbouring
// face's texel there, and one past a cube corner the mean of the other
// three. Otherwise a lookup stays on its face under the wrap modes.
//
// Anisotropic minification (filter code 2) follows GL's reference rule:
// with the longer texel-space step Pmax and the shorter Pmin, N =
// min(ceil(Pmax / Pmin), the sampler's largest ratio) linear lookups at
// level of detail log2(Pmax / N), spread evenly along the longer step (at
// i / (N + 1) - 1/2 of it, i = 1 to N), are averaged; a magnifying lookup
// or N = 1 is one linear lookup. On a cube surface the steps are those of
// the face coordinates on the face the lane's direction selects (as its
// level of detail takes them), and the lookups lie along the longer one on
// that face; one past the face's edge reads as a linear footprint there
// does (the neighbouring face when filtering seamlessly, else the wrap
// modes).
//
// A depth compare tests each texel's value against the reference before
// any filtering, as GL's texture comparison does: 0 where the texel passes
// the sampler state's function (a comparison code of the depth test, the
// texel on the left), else 1, in every channel the format puts the value in
// (the reference clamped to [0, 1] for normalised formats). So code 2
// (less) answers GL_LEQUAL's r <= d.
//
// Buffer surfaces answer texel fetches of element u (zeros outside the
// buffer; no level, offsets or sampler) and size queries with their
// element count.
//
// Header dword 2: texel offsets U in bits 8-11, V in 4-7, R in 0-3, each a
// signed 4-bit texel count; the gathered component in bits 16-17.
//
// Multisampled 2D surfaces keep sample s of layer l as array slice
// l x the sample count + s. Their loads: the control load (29) u, v, r
// answers the pixel's value in the surface's multisample-control surface
// (multisample_control.h; x its low dword, y its high one), 0 without one;
// the sample load (30) sample index, the control value, u, v, r
// (integers; SIMD4x2: u, v, r, LOD, sample index, control value) answers
// the sample's texel, taken from the slice the control value names for it
// on a surface with a control surface (the clear colour of dword 7 bits
// 31-28, each channel 0 or 1, for a fast-cleared pixel), zeros for a
// sample or texel outside the surface. Family 12's sample load (28)
// carries the control value in two dwords: sample index, two control
// dwords, u, v, r (SIMD4x2: u, v, r, LOD, sample index, control value in
// positions 5 and 6).
//
// The LOD query (9) takes the parameters of sample and answers, per lane,
// the level of detail a sample would use (after the sampler's bias and
// LOD clamp; 0 without mipmaps, the nearest level for nearest mipmapping)
// and the computed one (after the bias, unclamped), relative to the base
// level, as floats in its first two dwords; zeros in the others.
//
// The sample-information query (11) takes no parameters and answers, per
// lane, the surface's sample count in its first dword and in its last what
// the family's kernels look the sample positions up by (see SampleInfo).
//
// A message whose descriptor asks for 16-bit results (bit 30) answers each
// float rounded to the nearest half (ties to even) and each integer of an
// integer format as its low 16 bits, as it does the integers of a size
// query and the sample-information query; the control load answers its
// value's 16-bit pieces from the low end in the four channels.
#include "sim/gpu/sampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "sim/convert/sim_conversions.h"
#include "sim/eu/thread_cache.h"
#include "sim/gpu/compressed_blocks.h"
#include "sim/gpu/multisample_control.h"
#include "sim/gpu/output_merger.h"
#include "sim/gpu/render_target.h"
#include "sim/gpu/stages.h"
#include "sim/gpu/surface_records.h"

namespace simgpu {

namespace {

enum : uint32_t {
    kSample = 0,
    kSampleBias = 1,
    kSampleLod = 2,
    kSampleCompare = 3,
    kSampleDerivatives = 4,
    kSampleBiasCompare = 5,
    kSampleLodCompare = 6,
    kGather = 8,
    kFetch = 7,
    kSizeQuery = 10,
    kLodQuery = 9,
    kSampleInfo = 11,
    kGatherCompare = 16,
    // A gather whose two texel offsets come per lane in the payload.
    kGatherOffsets = 17,
    kGatherOffsetsCompare = 18,
    kLoadSamplePair = 28,
    kLoadControl = 29,
    kLoadSample = 30,
    kSampleDerivativesCompare = 20,
    kSampleLevelZero = 24,
    kSampleLevelZeroCompare = 25,
    kFetchLevelZero = 26,
};

enum : uint32_t { k1D = 0, k2D = 1, k3D = 2, kCube = 3, kBuffer = 4, kNull = 7 };

// The form a compare message compares; the message's own type otherwise.
uint32_t ComparedForm(uint32_t type) {
    switch (type) {
        case kSampleCompare:
            return kSample;
        case kSampleBiasCompare:
            return kSampleBias;
        case kSampleLodCompare:
            return kSampleLod;
        case kGatherCompare:
            return kGather;
        case kGatherOffsetsCompare:
            return kGatherOffsets;
        case kSampleDerivativesCompare:
            return kSampleDerivatives;
        case kSampleLevelZeroCompare:
            return kSampleLevelZero;
        default:
            return type;
    }
}

bool IsCompare(uint32_t type) {
    return ComparedForm(type) != type;
}

// A depth compare of one lane: the function, the reference and the
// channels that take the result.
struct Compare {
    bool on = false;
    uint32_t function = 0;
    double reference = 0;
    uint32_t channels = 0;

    void Apply(double rgba[4]) const {
        if (!on) return;
        uint32_t first = 0;
        while (((channels >> first) & 1) == 0) ++first;
        const double result = PassesComparison(function, rgba[first], reference) ? 0 : 1;
        for (uint32_t c = 0; c < 4; ++c)
            if ((channels >> c) & 1) rgba[c] = result;
    }
};

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

int32_t Signed4(uint32_t v) {
    return static_cast<int32_t>(v & 15) - ((v & 8) != 0 ? 16 : 0);
}

// A payload texel offset: its low six bits, signed.
int32_t Signed6(uint32_t v) {
    return static_cast<int32_t>(v & 63) - ((v & 32) != 0 ? 64 : 0);
}

// The sampler keeps 8 fraction bits of a coordinate in texels: the texel
// a coordinate selects is that of the coordinate rounded to the nearest
// 1/256 texel, so that one a rounding error below a texel's edge (k / n in
// single precision times n) selects the texel it names.
double SubTexelFloor(double t) {
    return std::floor(std::nearbyint(t * 256.0) / 256.0);
}

// The weight of the second texel of a linear footprint whose first texel is
// `first`: the coordinate's distance past it, within [0, 1].
double SecondWeight(double t, double first) {
    return std::clamp(t - first, 0.0, 1.0);
}

// The texel index along an axis of `size` texels under a wrap mode; -1
// for the border colour.
int32_t Wrap(uint32_t mode, int64_t i, int32_t size) {
    switch (mode) {
        case 0:
            return static_cast<int32_t>(((i % size) + size) % size);
        case 1: {
            const int64_t m = ((i % (2 * size)) + 2 * size) % (2 * size);
            return static_cast<int32_t>(m < size ? m : 2 * size - 1 - m);
        }
        case 4:
            return i < 0 || i >= size ? -1 : static_cast<int32_t>(i);
        default:  // 2 clamp, 3 cube
            return static_cast<int32_t>(std::clamp<int64_t>(i, 0, size - 1));
    }
}

// The lookups of one message into one surface.
class Lookup {
  public:
    // `block` and `texelBytes`: the surface format's BlockFormatOf and
    // TexelBytes.
    Lookup(const AddressSpace& memory, int32_t family, const TextureSurface& surface,
           const SamplerState& state, const double* border, const BlockFormat& block,
           uint32_t texelBytes)
        : memory_(memory),
          family_(family),
          s_(surface),
          st_(state),
          border_(border),
          seamless_(surface.type == kCube &&
                    (state.cubeOverride || (state.wrap[0] == 3 && state.wrap[1] == 3))),
          block_(block),
          texelBytes_(block_.width != 0 ? block_.bytes : texelBytes),
          decoder_(surface.format) {}

    // The depth compare of the next lookups.
    Compare compare;

    uint32_t Size(uint32_t level, uint32_t axis) const {
        const uint32_t l = s_.minLevel + level;
        const uint32_t full = axis == 0 ? s_.width : axis == 1 ? s_.height : s_.depth;
        return std::max(full >> l, 1u);
    }

    uint32_t Axes() const { return s_.type == k1D ? 1 : s_.type == k3D ? 3 : 2; }

    // The slice of an array layer or cube face; false outside the surface.
    bool Slice(int64_t layer, uint32_t face, uint32_t* slice) const {
        const int64_t layers = s_.array ? s_.depth : 1;
        if (layer < 0 || layer >= layers) return false;
        const int64_t first = s_.firstLayer + layer;
        *slice = static_cast<uint32_t>(s_.type == kCube ? 6 * first + face : first);
        return true;
    }

    // The texel at integer coordinates of a level; false with the fault set
    // when memory does not hold it.
    bool Texel(uint32_t level, const int32_t at[3], uint32_t slice, double rgba[4]) {
        uint32_t z = slice;
        if (s_.type == k3D) z = static_cast<uint32_t>(at[2]);
        const uint32_t x = static_cast<uint32_t>(at[0]);
        const uint32_t y = Axes() >= 2 ? static_cast<uint32_t>(at[1]) : 0;
        const BlockFormat& block = block_;
        uint64_t offset = 0;
        if (block.width == 0) {
            // Texels of no blocks lie at their level and slice's first
            // texel plus whole rows and texels.
            if (!origin_.valid || origin_.level != level || origin_.z != z)
                origin_ = {true, level, z, TexelOffset(family_, s_, s_.minLevel + level, z, 0, 0)};
            offset = origin_.offset + uint64_t{y} * s_.pitch + uint64_t{x} * texelBytes_;
        } else {
            offset = TexelOffset(family_, s_, s_.minLevel + level, z, x, y);
        }
        const uint8_t* texel = object_.Resolve(memory_, s_.base + offset, texelBytes_);
        if (texel == nullptr) {
            fault = "texel at " + Hex(s_.base + offset) + ", outside the batch's objects";
            return false;
        }
        uint8_t bytes[16] = {};
        std::memcpy(bytes, texel, texelBytes_);
        if (block.width != 0)
            DecodeBlockTexel(s_.format, bytes, x % block.width, y % block.height, rgba);
        else
            decoder_.Decode(bytes, rgba);
        compare.Apply(rgba);
        return true;
    }

    // The border colour as the surface's format holds it, compared like a
    // texel.
    void Border(double rgba[4]) const {
        BorderAsFormat(s_.format, border_, rgba);
        compare.Apply(rgba);
    }

    // The 2 x 2 texels of a linear footprint on a cube face at face
    // coordinates `coord`, k = 0 to 3 the texels (i0, j0), (i1, j0), (i0, j1)
    // and (i1, j1), with the weights of i1 and j1, filtered seamlessly: a
    // texel past one edge of the face is its neighbour's texel there, and one
    // past a corner, which no face holds, the mean of the other three (GL's
    // recommended value).
    bool CubeFootprint(uint32_t level, const double coord[3], uint32_t slice, double texel[4][4],
                       double weight[2]) {
        const uint32_t size = Size(level, 0);
        const uint32_t ownFace = slice % 6;
        int64_t first[2];
        for (uint32_t a = 0; a < 2; ++a) {
            const double t = coord[a] * size - 0.5;
            first[a] = static_cast<int64_t>(SubTexelFloor(t));
            weight[a] = SecondWeight(t, double(first[a]));
        }
        int32_t corner = -1;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t face = ownFace;
            int64_t i = first[0] + (k & 1), j = first[1] + (k >> 1);
            if (!SeamlessCubeTexel(size, &face, &i, &j)) {
                corner = static_cast<int32_t>(k);
                continue;
            }
            const int32_t at[3] = {static_cast<int32_t>(i), static_cast<int32_t>(j), 0};
            if (!Texel(level, at, slice - ownFace + face, texel[k])) return false;
        }
        if (corner >= 0) {
            for (uint32_t c = 0; c < 4; ++c) {
                double sum = 0;
                for (uint32_t k = 0; k < 4; ++k)
                    if (k != uint32_t(corner)) sum += texel[k][c];
                texel[corner][c] = sum / 3;
            }
        }
        return true;
    }

    // A filtered lookup at normalised coordinates on one level.
    bool Filter(uint32_t level, uint32_t filter, const double coord[3], const int32_t offset[3],
                uint32_t slice, double out[4]) {
        const uint32_t axes = Axes();
        if (seamless_ && filter != 0) {
            double texel[4][4], weight[2];
            if (!CubeFootprint(level, coord, slice, texel, weight)) return false;
            for (uint32_t c = 0; c < 4; ++c) {
                out[c] = 0;
                for (uint32_t k = 0; k < 4; ++k)
                    out[c] += ((k & 1) != 0 ? weight[0] : 1 - weight[0]) *
                              ((k >> 1) != 0 ? weight[1] : 1 - weight[1]) * texel[k][c];
            }
            return true;
        }
        int32_t index[3][2] = {};
        double weight[3] = {};
        for (uint32_t a = 0; a < axes; ++a) {
            const int32_t size = static_cast<int32_t>(Size(level, a));
            const double t = coord[a] * size + offset[a];
            if (filter == 0) {
                index[a][0] = index[a][1] =
                    Wrap(st_.wrap[a], static_cast<int64_t>(SubTexelFloor(t)), size);
            } else {
                const double f = SubTexelFloor(t - 0.5);
                weight[a] = SecondWeight(t - 0.5, f);
                index[a][0] = Wrap(st_.wrap[a], static_cast<int64_t>(f), size);
                index[a][1] = Wrap(st_.wrap[a], static_cast<int64_t>(f) + 1, size);
            }
        }
        for (uint32_t c = 0; c < 4; ++c) out[c] = 0;
        const uint32_t corners = filter == 0 ? 1 : 1u << axes;
        for (uint32_t k = 0; k < corners; ++k) {
            double w = 1;
            int32_t at[3] = {};
            bool border = false;
            for (uint32_t a = 0; a < axes; ++a) {
                const uint32_t side = (k >> a) & 1;
                at[a] = index[a][side];
                if (filter != 0) w *= side != 0 ? weight[a] : 1 - weight[a];
                border = border || at[a] < 0;
            }
            double texel[4];
            if (border) {
                Border(texel);
            } else if (!Texel(level, at, slice, texel)) {
                return false;
            }
            for (uint32_t c = 0; c < 4; ++c) out[c] += w * texel[c];
        }
        return true;
    }

    // The footprint of a linear lookup on level 0 of a surface of two
    // coordinates: component `component` of texels (i0, j1), (i1, j1),
    // (i1, j0) and (i0, j0), as GL's gather returns them.
    bool Gather(const double coord[3], const int32_t offset[3], uint32_t slice, uint32_t component,
                double out[4]) {
        static const uint32_t kCorners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        if (seamless_) {
            double texel[4][4], weight[2];
            if (!CubeFootprint(0, coord, slice, texel, weight)) return false;
            for (uint32_t k = 0; k < 4; ++k)
                out[k] = texel[kCorners[k][0] + 2 * kCorners[k][1]][component];
            return true;
        }
        int32_t index[2][2] = {};
        for (uint32_t a = 0; a < 2; ++a) {
            const int32_t size = static_cast<int32_t>(Size(0, a));
            const int64_t f =
                static_cast<int64_t>(SubTexelFloor(coord[a] * size + offset[a] - 0.5));
            index[a][0] = Wrap(st_.wrap[a], f, size);
            index[a][1] = Wrap(st_.wrap[a], f + 1, size);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            const int32_t at[3] = {index[0][kCorners[k][0]], index[1][kCorners[k][1]], 0};
            double texel[4];
            if (at[0] < 0 || at[1] < 0) {
                Border(texel);
            } else if (!Texel(0, at, slice, texel)) {
                return false;
            }
            out[k] = texel[component];
        }
        return true;
    }

    // A lookup at level of detail `lod` after the bias and the clamp.
    bool Sample(double lod, const double coord[3], const int32_t offset[3], uint32_t slice,
                double rgba[4]) {
        const uint32_t top = s_.levels - 1;
        double out[4] = {}, other[4] = {};
        bool ok = true;
        if (lod <= 0 || st_.mipFilter == 0) {
            ok = Filter(0, lod <= 0 ? st_.magFilter : st_.minFilter, coord, offset, slice, out);
        } else if (st_.mipFilter == 1) {
            const double d = lod <= 0.5 ? 0 : std::ceil(lod + 0.5) - 1;
            const uint32_t level = static_cast<uint32_t>(std::min<double>(d, top));
            ok = Filter(level, st_.minFilter, coord, offset, slice, out);
        } else if (lod >= top) {
            ok = Filter(top, st_.minFilter, coord, offset, slice, out);
        } else {
            const uint32_t d1 = static_cast<uint32_t>(std::floor(lod));
            const double f = lod - d1;
            ok = Filter(d1, st_.minFilter, coord, offset, slice, out) &&
                 Filter(d1 + 1, st_.minFilter, coord, offset, slice, other);
            for (uint32_t c = 0; c < 4; ++c) out[c] = (1 - f) * out[c] + f * other[c];
        }
        for (uint32_t c = 0; c < 4; ++c) rgba[c] = out[c];
        return ok;
    }

    std::string fault;

  private:
    const AddressSpace& memory_;
    int32_t family_;
    const TextureSurface& s_;
    const SamplerState& st_;
    const double* border_;
    // Linear footprints and gathers on the surface cross the faces' edges.
    const bool seamless_;
    // The surface format's block (width 0: not a block format) and the
    // bytes a texel read takes.
    const BlockFormat block_;
    const uint32_t texelBytes_;
    const TexelDecoder decoder_;
    // The first texel's offset of the level and slice read last.
    struct Origin {
        bool valid = false;
        uint32_t level = 0, z = 0;
        uint64_t offset = 0;
    } origin_;
    // The object the texels read last lie in.
    KeptObject object_;
};

// Where a message holds its parameters: the payload positions of the four
// coordinates and of the level (or bias); -1 where it holds none.
struct ParameterPlaces {
    int32_t coordinate[4] = {-1, -1, -1, -1};
    int32_t level = -1;
    int32_t reference = -1;
    // The derivatives along x and y of each coordinate.
    int32_t dx[3] = {-1, -1, -1}, dy[3] = {-1, -1, -1};
    // The per-lane texel offsets along u and v.
    int32_t offsets[2] = {-1, -1};
};

// `axes` is the number of coordinates the surface type uses.
ParameterPlaces PlacesOf(uint32_t type, uint32_t simdMode, int32_t family, uint32_t axes);

// The places of a compare form: its compared form's with the reference
// first (SIMD8, SIMD16), or in position 4 (10 after derivatives) with a
// level in position 5 (SIMD4x2).
ParameterPlaces ComparePlacesOf(uint32_t type, uint32_t simdMode, int32_t family, uint32_t axes) {
    const uint32_t form = ComparedForm(type);
    ParameterPlaces p = PlacesOf(form, simdMode, family, axes);
    if (form == type) return p;
    if (simdMode == 0) {
        // The offsets' compare form has its reference beside the
        // coordinates, the offsets staying in position 4.
        p.reference = form == kSampleDerivatives ? 10 : form == kGatherOffsets ? 3 : 4;
        if (p.level == 4) p.level = 5;
        return p;
    }
    const auto shift = [](int32_t* place) {
        if (*place >= 0) ++*place;
    };
    for (int32_t& c : p.coordinate) shift(&c);
    for (uint32_t a = 0; a < 3; ++a) {
        shift(&p.dx[a]);
        shift(&p.dy[a]);
    }
    shift(&p.level);
    for (int32_t& o : p.offsets) shift(&o);
    p.reference = 0;
    return p;
}

ParameterPlaces PlacesOf(uint32_t type, uint32_t simdMode, int32_t family, uint32_t axes) {
    ParameterPlaces p;
    if (type == kSampleDerivatives) {
        // SIMD8 and SIMD16: each coordinate followed by its two
        // derivatives, then the array index; SIMD4x2: the coordinates, then
        // the derivative pairs from position 4.
        for (uint32_t a = 0; a < 4; ++a) {
            const bool one = a <= axes;
            p.coordinate[a] = simdMode == 0 ? int32_t(a) : one ? int32_t(3 * a) : -1;
            if (a < axes && a < 3) {
                p.dx[a] = simdMode == 0 ? int32_t(4 + 2 * a) : int32_t(3 * a + 1);
                p.dy[a] = p.dx[a] + 1;
            }
        }
        return p;
    }
    const auto coordinates = [&](int32_t first) {
        for (int32_t a = 0; a < 4; ++a) p.coordinate[a] = first + a;
    };
    if (type == kSampleLevelZero || type == kFetchLevelZero) {
        // No level in the payload: the coordinates from position 0 in
        // every mode; a fetch has no array index beyond r.
        coordinates(0);
        if (type == kFetchLevelZero) p.coordinate[3] = -1;
        return p;
    }
    if (type == kGatherOffsets) {
        // SIMD8 and SIMD16: u, v, the two offsets, then the array index;
        // SIMD4x2: the coordinates in the first register, the offsets from
        // position 4.
        coordinates(0);
        p.coordinate[3] = -1;
        if (simdMode == 0) {
            p.offsets[0] = 4;
            p.offsets[1] = 5;
        } else {
            p.offsets[0] = 2;
            p.offsets[1] = 3;
            p.coordinate[2] = 4;
        }
        return p;
    }
    if (simdMode == 0) {
        // SIMD4x2: the coordinates in the first register, a level of the
        // fetch in its fourth dword, any other level in the second register.
        coordinates(0);
        if (type == kLoadSample || type == kLoadSamplePair) {
            // The sample index in position 4.
            p.coordinate[3] = -1;
            p.level = 4;
        } else if (type == kFetch || type == kLoadControl) {
            p.coordinate[3] = -1;
            p.level = 3;
        } else if (type == kSizeQuery) {
            p.coordinate[0] = -1;
            p.level = 0;
        } else if (type != kSample) {
            p.level = 4;
        }
        return p;
    }
    switch (type) {
        case kSampleBias:
        case kSampleLod:
            p.level = 0;
            coordinates(1);
            break;
        case kFetch:
            p.coordinate[0] = 0;
            p.level = family >= 12 ? 2 : 1;
            p.coordinate[1] = family >= 12 ? 1 : 2;
            p.coordinate[2] = 3;
            break;
        case kSizeQuery:
            p.level = 0;
            break;
        case kLoadSample:
        case kLoadSamplePair:
            // The sample index, the control value (two dwords in 28), then
            // the coordinates.
            p.level = 0;
            for (int32_t a = 0; a < 3; ++a) p.coordinate[a] = (type == kLoadSample ? 2 : 3) + a;
            break;
        default:
            coordinates(0);
            break;
    }
    return p;
}

// The reply of the sample-information message on a surface of 2^log2
// samples: the count in x and, in w, what the kernels of each family read.
// Families 9 and 10 read w as the pattern's kind: 1 for four and eight
// samples, 3 for two, 2 for a single sample (no table matches). Families
// 11 and 12 keep every count's positions in one table of 16-bit entries,
// the count's run starting at entry x, and address the sample's entry at
// byte (w - 1) * (x + sample): w is 3.
std::array<uint32_t, 4> SampleInfo(int32_t family, uint32_t log2) {
    const uint32_t count = 1u << log2;
    const uint32_t kind = family >= 11 ? 3 : count == 1 ? 2 : count == 2 ? 3 : 1;
    return {count, 0, 0, kind};
}

// The four response dwords of a lookup: floats, or the 32-bit integers of
// an integer format.
std::array<uint32_t, 4> Response(const double rgba[4], bool integer) {
    std::array<uint32_t, 4> out;
    for (uint32_t k = 0; k < 4; ++k) {
        out[k] = integer ? static_cast<uint32_t>(static_cast<int64_t>(rgba[k]))
                         : Bits(static_cast<float>(rgba[k]));
    }
    return out;
}

// A texel fetch or size query on a buffer surface.
// The words a fault of a sampler message starts with, made only when one is
// reported.
struct MessageName {
    uint32_t type;
    std::string Text() const { return "sampler message of type " + std::to_string(type); }
};
std::string operator+(const MessageName& name, const char* tail) {
    return name.Text() + tail;
}
std::string operator+(const MessageName& name, const std::string& tail) {
    return name.Text() + tail;
}

std::string BufferMessage(const AddressSpace& memory, const MessageName& what,
                          const SamplerMessage& m, const TextureSurface& s,
                          std::vector<std::array<uint32_t, 4>>* texels) {
    const bool fetch = m.type == kFetch || m.type == kFetchLevelZero;
    if (!fetch && m.type != kSizeQuery)
        return what + " on a surface of type " + std::to_string(s.type);
    const uint32_t bytes = TexelBytes(s.format);
    if (fetch && bytes == 0)
        return what + " on buffer format " + Hex(s.format) + ", which it does not decode";
    if (fetch && bytes > s.pitch)
        return what + " on a buffer of " + std::to_string(s.pitch) + "-byte elements of format " +
               Hex(s.format);
    for (uint32_t lane = 0; lane < m.lanes; ++lane) {
        if (((m.enabled >> lane) & 1u) == 0) continue;
        std::array<uint32_t, 4>& out = (*texels)[lane];
        if (m.type == kSizeQuery) {
            out = {static_cast<uint32_t>(s.elements), 0, 0, 0};
            continue;
        }
        // The element index is an integer; negative ones lie past the end.
        const uint32_t u = m.parameters.empty() ? 0 : m.parameters[0][lane];
        if (u >= s.elements) continue;
        const uint64_t at = s.base + uint64_t{u} * s.pitch;
        uint8_t element[16] = {};
        if (!memory.Read(at, element, bytes))
            return what + ": element at " + Hex(at) + ", outside the batch's objects";
        double rgba[4];
        DecodeTexel(s.format, element, rgba);
        out = Response(rgba, IsIntegerFormat(s.format));
    }
    return "";
}

}  // namespace

SamplerState DecodeSamplerState(const uint32_t dw[4]) {
    SamplerState s;
    s.disabled = (dw[0] >> 31) != 0;
    s.mipFilter = (dw[0] >> 20) & 3;
    s.magFilter = (dw[0] >> 17) & 7;
    s.minFilter = (dw[0] >> 14) & 7;
    int32_t bias = static_cast<int32_t>((dw[0] >> 1) & 0x1FFF);
    if (bias & 0x1000) bias -= 0x2000;
    s.lodBias = bias / 256.0;
    s.minLod = (dw[1] >> 20) / 256.0;
    s.maxLod = ((dw[1] >> 8) & 0xFFF) / 256.0;
    s.compareFunction = (dw[1] >> 1) & 7;
    s.borderOffset = dw[2] & ~0x1Fu;
    s.wrap[0] = (dw[3] >> 6) & 7;
    s.wrap[1] = (dw[3] >> 3) & 7;
    s.wrap[2] = dw[3] & 7;
    s.maxAnisotropy = 2 * (((dw[3] >> 19) & 7) + 1);
    s.cubeOverride = (dw[1] & 1) != 0;
    return s;
}

std::string TextureSampler::Sample(const SamplerMessage& m,
                                   std::vector<std::array<uint32_t, 4>>* texels) {
    bool integer = false;
    std::string fault = SampleWords(m, texels, &integer);
    if (!fault.empty() || !m.halfResults) return fault;
    // 16-bit results: each float rounded to the nearest half, ties to even;
    // each integer cut to its low 16 bits (the kernel widens it by its
    // type's sign). A control value, up to 64 bits, comes in 16-bit pieces
    // from its low end, one a channel, so no sample's field is lost.
    for (uint32_t lane = 0; lane < m.lanes; ++lane) {
        if (((m.enabled >> lane) & 1u) == 0) continue;
        std::array<uint32_t, 4>& out = (*texels)[lane];
        if (m.type == kLoadControl) {
            const uint64_t value = out[0] | uint64_t{out[1]} << 32;
            for (uint32_t k = 0; k < 4; ++k) out[k] = static_cast<uint32_t>(value >> (16 * k));
        }
        for (uint32_t& value : out)
            value = integer ? value & 0xFFFFu
                            : sim_convert::FloatToHalf(value, sim_convert::Rounding::kNearestEven);
    }
    return "";
}

std::string TextureSampler::SampleWords(const SamplerMessage& m,
                                        std::vector<std::array<uint32_t, 4>>* texels,
                                        bool* integerTexels) {
    const MessageName what{m.type};
    // Compare forms run as the form they compare, with the compare on; the
    // level-zero forms as the fetch and the sample with a level, whose
    // level (absent from their payload) reads 0.
    const uint32_t compared = ComparedForm(m.type);
    const uint32_t form = compared == kFetchLevelZero    ? kFetch
                          : compared == kSampleLevelZero ? kSampleLod
                                                         : compared;
    const bool compare = IsCompare(m.type);
    const bool multisampleLoad =
        form == kLoadControl || form == kLoadSample || form == kLoadSamplePair;
    if (form != kSample && form != kSampleBias && form != kSampleLod &&
        form != kSampleDerivatives && form != kGather && form != kGatherOffsets &&
        form != kFetch && form != kSizeQuery && form != kSampleInfo &&
        form != kLodQuery && !multisampleLoad) {
        return what + " not modelled";
    }
    if (!hasBindingTable_) return what + " without a binding table";
    uint32_t entry = 0, dw[8] = {};
    const uint64_t table = surfaceBase_ + (bindingTable_ & ~0x1Fu) + 4 * uint64_t{m.binding};
    const uint8_t* const entryBytes = states_.Resolve(memory_, table, 4);
    if (entryBytes != nullptr) std::memcpy(&entry, entryBytes, 4);
    const uint8_t* const stateBytes =
        entryBytes == nullptr ? nullptr
                              : states_.Resolve(memory_, surfaceBase_ + (entry & ~0x1Fu), 32);
    if (stateBytes == nullptr)
        return what + ": binding-table entry " + std::to_string(m.binding) +
               " outside the batch's objects";
    std::memcpy(dw, stateBytes, 32);
    const bool checked = checked_.valid && std::memcmp(checked_.dw, dw, sizeof dw) == 0;
    TextureSurface s = checked ? checked_.surface : DecodeTextureSurface(family_, dw);
    if (s.type == kNull) return "";  // a null surface answers zeros
    const bool integer = checked ? checked_.integer : IsIntegerFormat(s.format);
    // Sizes, sample counts and control values are integers whatever the
    // format.
    *integerTexels =
        m.type == kSizeQuery || m.type == kSampleInfo || m.type == kLoadControl || integer;
    if (m.type == kSampleInfo) {
        const std::array<uint32_t, 4> info = SampleInfo(family_, s.samples);
        for (uint32_t lane = 0; lane < m.lanes; ++lane)
            if (((m.enabled >> lane) & 1u) != 0) (*texels)[lane] = info;
        return "";
    }
    if (s.type == kBuffer) return BufferMessage(memory_, what, m, s, texels);
    if (s.type > kCube) return what + " on a surface of type " + std::to_string(s.type);
    if (!checked) {
        if (std::string fault = CheckSurfaceRecord(memory_, SurfaceClass::kTexture, s.base,
                                                   SurfaceStateTiling(dw[0]), s.pitch, s.format,
                                                   family_);
            !fault.empty())
            return what + ": " + fault;
        s.base = LinearSurfaceBase(memory_, s.base, SurfaceStateTiling(dw[0]), s.pitch);
        if (s.control) {
            if (std::string fault = CheckSurfaceRecord(memory_, SurfaceClass::kAuxiliary,
                                                       s.controlAddress, 0, s.controlPitch);
                !fault.empty())
                return what + ": " + fault;
            s.controlAddress = LinearSurfaceBase(memory_, s.controlAddress, 2, s.controlPitch);
        }
        checked_.valid = true;
        std::memcpy(checked_.dw, dw, sizeof dw);
        checked_.surface = s;
        checked_.integer = integer;
        checked_.block = BlockFormatOf(s.format);
        checked_.texelBytes = TexelBytes(s.format);
    }
    // (checked_ holds this surface now.)
    const BlockFormat block = checked_.block;
    const uint32_t texelBytes = checked_.texelBytes;
    if (s.samples != 0 && !multisampleLoad && form != kSizeQuery)
        return what + " on a multisampled surface";
    if (multisampleLoad && s.type != k2D)
        return what + " on a surface of type " + std::to_string(s.type);
    if (texelBytes == 0 && block.width == 0)
        return what + " on surface format " + Hex(s.format) + ", which it does not decode";
    SamplerState state;
    double border[4] = {};
    const bool filtered = form == kSample || form == kSampleBias || form == kSampleLod ||
                          form == kSampleDerivatives || form == kGather ||
                          form == kGatherOffsets || form == kLodQuery;
    if (form == kGather && s.type != k2D && s.type != kCube)
        return what + " on a surface of type " + std::to_string(s.type);
    if (form == kGatherOffsets && s.type != k2D)
        return what + " on a surface of type " + std::to_string(s.type);
    const uint32_t depthChannels = DepthChannels(s.format);
    if (compare && depthChannels == 0)
        return what + " on surface format " + Hex(s.format) + ", which holds no depth";
    // A cube surface's derivative form comes projected onto the face, in
    // every mode: the SIMD4x2 form holds the face coordinates in positions
    // 0-3 and their derivative pairs from position 4, as any other.
    const bool faceSpace = form == kSampleDerivatives && s.type == kCube;
    if (filtered) {
        uint32_t sdw[4] = {};
        const uint64_t at = dynamicBase_ + (samplerTable_ & ~0x1Fu) + 16 * uint64_t{m.sampler};
        if (!hasSamplers_) return what + " without sampler states";
        if (!memory_.Read(at, sdw, sizeof sdw))
            return what + ": sampler state " + std::to_string(m.sampler) +
                   " outside the batch's objects";
        state = DecodeSamplerState(sdw);
        if (state.disabled) return what + " with a disabled sampler";
        if (state.mipFilter == 2 || state.magFilter > 2 || state.minFilter > 2)
            return what + " with filters " + Hex(sdw[0] >> 14 & 0xFF) + " not modelled";
        // GL filters integer textures by the nearest texel alone.
        if (integer && form != kGather && form != kGatherOffsets &&
            (state.magFilter != 0 || state.minFilter != 0 || state.mipFilter == 3))
            return what + " filtering an integer format linearly";
        for (uint32_t a = 0; a < 3; ++a) {
            if (state.wrap[a] > 4) return what + " with wrap mode " + std::to_string(state.wrap[a]);
            if (state.wrap[a] != 4) continue;
            // The border colour's words: floats, or the integers of an
            // integer format (returned as they stand).
            uint32_t words[4] = {};
            if (!memory_.Read(dynamicBase_ + state.borderOffset, words, sizeof words))
                return what + ": border colour outside the batch's objects";
            for (uint32_t c = 0; c < 4; ++c) {
                float value = 0;
                std::memcpy(&value, &words[c], sizeof value);
                border[c] = integer ? double(static_cast<int32_t>(words[c])) : double(value);
            }
        }
    }
    Lookup lookup(memory_, family_, s, state, border, block, texelBytes);
    const uint32_t word2 = m.hasHeader ? m.header[2] : 0;
    const int32_t offset[3] = {Signed4(word2 >> 8), Signed4(word2 >> 4), Signed4(word2)};
    const uint32_t axes = lookup.Axes();
    const auto get = [&](int32_t k, uint32_t lane) {
        return k >= 0 && size_t(k) < m.parameters.size() ? m.parameters[size_t(k)][lane] : 0u;
    };
    // Face-space derivatives carry u, v and the face, each with its pair.
    const ParameterPlaces places =
        ComparePlacesOf(m.type, m.simdMode, family_, faceSpace ? 3 : lookup.Axes());
    // The level of detail of each lane before bias and clamp.
    // (The per-lane vectors keep their storage for the thread's next
    // message, through the thread cache: a batch submitted on the exit path
    // finds it gone and uses its own.)
    struct LaneScratch {
        std::vector<double> lods;
        std::vector<uint32_t> probes;
        std::vector<std::array<double, 3>> major;
    };
    LaneScratch own;
    LaneScratch* kept = ThreadCache<LaneScratch>();
    LaneScratch& scratch = kept != nullptr ? *kept : own;
    std::vector<double>& lods = scratch.lods;
    lods.assign(m.lanes, 0.0);
    // Anisotropic minification: the lookups a lane averages and the step,
    // in normalised coordinates, of its footprint's major axis.
    const bool anisotropic = state.minFilter == 2;
    std::vector<uint32_t>& probes = scratch.probes;
    probes.assign(m.lanes, 1);
    std::vector<std::array<double, 3>>& major = scratch.major;
    major.assign(m.lanes, {0, 0, 0});
    // The level of detail of a lane from its footprint's two derivatives in
    // texel space, by GL's rules: rho the longer one's length, or with
    // anisotropic filtering N = min(ceil(longer / shorter), the largest
    // ratio) lookups along the longer one at log2(longer / N).
    const auto footprint = [&](uint32_t lane, const double dx[3], const double dy[3]) {
        double x = 0, y = 0;
        for (uint32_t a = 0; a < 3; ++a) {
            x += dx[a] * dx[a];
            y += dy[a] * dy[a];
        }
        const double longer = std::sqrt(std::max(x, y)), shorter = std::sqrt(std::min(x, y));
        if (!anisotropic || !(longer > 0)) {
            lods[lane] = longer > 0 ? std::log2(longer) : -INFINITY;
            return;
        }
        const double ratio = shorter > 0 ? std::ceil(longer / shorter) : INFINITY;
        const uint32_t n =
            static_cast<uint32_t>(std::min(ratio, static_cast<double>(state.maxAnisotropy)));
        probes[lane] = std::max(n, 1u);
        lods[lane] = std::log2(longer / probes[lane]);
        const double* axis = x >= y ? dx : dy;
        for (uint32_t a = 0; a < axes; ++a) major[lane][a] = axis[a] / double(lookup.Size(0, a));
    };
    // Texel-space coordinates of a lane on level 0 (not a cube's).
    const auto texelSpace = [&](uint32_t lane, double out[3]) {
        float c[3];
        for (uint32_t a = 0; a < 3; ++a) c[a] = AsFloat(get(places.coordinate[a], lane));
        for (uint32_t a = 0; a < 3; ++a) out[a] = a < axes ? c[a] * double(lookup.Size(0, a)) : 0;
    };
    if ((form == kSample || form == kSampleBias || form == kLodQuery) && m.simdMode != 0) {
        for (uint32_t q = 0; q + 3 < m.lanes; q += 4) {
            if (s.type == kCube) {
                // Each lane's face coordinates change, on the lane's own
                // face, as its quad's directions meet that face's plane
                // (GL's cube derivatives, sc / |ma| differentiated on one
                // face): a neighbour across a face edge does not count the
                // jump between two faces' coordinates, and a direction
                // scaled by any positive factor meets the plane at the same
                // point. A neighbour pointing away from the face gives the
                // largest level.
                float c[4][3];
                for (uint32_t k = 0; k < 4; ++k)
                    for (uint32_t a = 0; a < 3; ++a)
                        c[k][a] = AsFloat(get(places.coordinate[a], q + k));
                for (uint32_t k = 0; k < 4; ++k) {
                    double st[3][2];
                    bool met = true;
                    for (uint32_t n = 0; n < 3; ++n)
                        met = met && CubeFaceCoordinatesOn(c[k], c[n], &st[n][0], &st[n][1]);
                    if (!met) {
                        lods[q + k] = INFINITY;
                        continue;
                    }
                    double dx[3] = {}, dy[3] = {};
                    for (uint32_t a = 0; a < 2; ++a) {
                        const double size = lookup.Size(0, a);
                        dx[a] = (st[1][a] - st[0][a]) * size;
                        dy[a] = (st[2][a] - st[0][a]) * size;
                    }
                    footprint(q + k, dx, dy);
                }
                continue;
            }
            double p0[3], px[3], py[3];
            texelSpace(q, p0);
            texelSpace(q + 1, px);
            texelSpace(q + 2, py);
            double dx[3], dy[3];
            for (uint32_t a = 0; a < 3; ++a) {
                dx[a] = px[a] - p0[a];
                dy[a] = py[a] - p0[a];
            }
            for (uint32_t k = 0; k < 4; ++k) footprint(q + k, dx, dy);
        }
    }
    if (form == kSampleDerivatives) {
        for (uint32_t lane = 0; lane < m.lanes; ++lane) {
            double dx[3] = {}, dy[3] = {};
            for (uint32_t a = 0; a < axes; ++a) {
                // Face coordinates in [-1, 1] span the face's size twice.
                const double size = lookup.Size(0, a) / (faceSpace ? 2.0 : 1.0);
                dx[a] = AsFloat(get(places.dx[a], lane)) * size;
                dy[a] = AsFloat(get(places.dy[a], lane)) * size;
            }
            footprint(lane, dx, dy);
        }
    }
    for (uint32_t lane = 0; lane < m.lanes; ++lane) {
        if (((m.enabled >> lane) & 1u) == 0) continue;
        std::array<uint32_t, 4>& out = (*texels)[lane];
        if (m.type == kSizeQuery) {
            const uint32_t level = get(places.level, lane);
            if (level >= s.levels) continue;
            const uint32_t layers = s.array ? s.depth : 0;
            out = {lookup.Size(level, 0), s.type == k1D ? layers : lookup.Size(level, 1),
                   s.type == k3D   ? lookup.Size(level, 2)
                   : s.type == k1D ? 0
                                   : layers,
                   s.levels};
            continue;
        }
        if (m.type == kLoadControl) {
            // The pixel's control value (x the low dword, y the high one);
            // 0 for a surface without one, whose samples each lie in their
            // own slice anyway.
            out = {0, 0, 0, 0};
            if (!s.control) continue;
            const uint32_t count = 1u << s.samples;
            const uint32_t x = get(places.coordinate[0], lane), y = get(places.coordinate[1], lane);
            const uint32_t layer = places.coordinate[2] >= 0 ? get(places.coordinate[2], lane) : 0;
            if (x >= lookup.Size(0, 0) || y >= lookup.Size(0, 1)) continue;
            // A layer past the view reads 0, as a pixel outside it does.
            uint32_t slice = 0;
            if (!lookup.Slice(s.array ? layer : 0, 0, &slice)) continue;
            const uint32_t bytes = ControlBytes(count);
            const uint64_t at = s.controlAddress + ControlOffset(family_, s, s.minLevel, slice, x,
                                                                 y, s.controlPitch, bytes);
            uint64_t value = 0;
            if (!memory_.Read(at, &value, bytes))
                return what + ": multisample control at " + Hex(at) +
                       ", outside the batch's objects";
            out = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), 0, 0};
            continue;
        }
        if (m.type == kLoadSample || m.type == kLoadSamplePair) {
            const uint32_t count = s.samples == 0 ? 1 : 1u << s.samples;
            const uint32_t sample = get(places.level, lane);
            int32_t at[3] = {};
            bool inside = sample < count;
            for (uint32_t a = 0; a < 2; ++a) {
                at[a] = static_cast<int32_t>(get(places.coordinate[a], lane));
                inside = inside && at[a] >= 0 && at[a] < static_cast<int32_t>(lookup.Size(0, a));
            }
            uint32_t slice = 0;
            const int32_t layer = static_cast<int32_t>(get(places.coordinate[2], lane));
            if (!inside || !lookup.Slice(s.array ? layer : 0, 0, &slice)) {
                out = {0, 0, 0, 0};
                continue;
            }
            // A surface with a control surface takes the sample from the
            // slice the control value the message carries names.
            uint32_t from = sample;
            if (s.control) {
                const int32_t place = m.simdMode == 0 ? 5 : 1;
                uint64_t control = get(place, lane);
                if (m.type == kLoadSamplePair) control |= uint64_t{get(place + 1, lane)} << 32;
                if (IsClearedControl(control, count)) {
                    // A fast-cleared pixel: the recorded clear colour.
                    const double clear[4] = {
                        double((s.clearColour >> 3) & 1), double((s.clearColour >> 2) & 1),
                        double((s.clearColour >> 1) & 1), double(s.clearColour & 1)};
                    out = Response(clear, integer);
                    continue;
                }
                from = ControlSlice(control, count, sample);
            }
            // Interleaved samples lie beside each other in the slice of
            // their layer; the others each in a slice of their own.
            if (s.interleaved && count > 1)
                InterleavedSamplePlace(count, sample, &at[0], &at[1]);
            else
                slice = slice * count + from;
            double rgba[4];
            if (!lookup.Texel(0, at, slice, rgba)) return what + ": " + lookup.fault;
            out = Response(rgba, integer);
            continue;
        }
        if (form == kFetch) {
            const uint32_t level = get(places.level, lane);
            int32_t c[3];
            for (uint32_t a = 0; a < 3; ++a)
                c[a] = static_cast<int32_t>(get(places.coordinate[a], lane));
            if (level >= s.levels) continue;
            int32_t at[3] = {};
            bool inside = true;
            for (uint32_t a = 0; a < axes; ++a) {
                at[a] = c[a] + offset[a];
                inside =
                    inside && at[a] >= 0 && at[a] < static_cast<int32_t>(lookup.Size(level, a));
            }
            // A cube surface fetches as the 2D array of its faces: r is the
            // face plus six times the layer. A 3D surface has no layer.
            const int64_t r = axes < 3 ? c[axes] : 0;
            const bool cube = s.type == kCube;
            const int64_t layer = cube ? (r < 0 ? -1 : r / 6) : s.array ? r : 0;
            uint32_t slice = 0;
            if (cube && (r < 0 || (!s.array && r >= 6))) inside = false;
            if (!inside || !lookup.Slice(cube && !s.array ? 0 : layer,
                                         cube ? static_cast<uint32_t>(r % 6) : 0, &slice))
                continue;
            double rgba[4];
            if (!lookup.Texel(level, at, slice, rgba)) return what + ": " + lookup.fault;
            out = Response(rgba, integer);
            continue;
        }
        float c[4];
        for (uint32_t a = 0; a < 4; ++a) c[a] = AsFloat(get(places.coordinate[a], lane));
        double coord[3] = {c[0], c[1], c[2]};
        uint32_t face = 0;
        uint32_t layerAxis = axes;
        if (faceSpace) {
            // sc / |ma|, tc / |ma| and the face the kernel selected.
            face = static_cast<uint32_t>(std::clamp(std::floor(double(c[2]) + 0.5), 0.0, 5.0));
            coord[0] = (double(c[0]) + 1) / 2;
            coord[1] = (double(c[1]) + 1) / 2;
            coord[2] = 0;
            layerAxis = 3;
        } else if (s.type == kCube) {
            float fs, ft;
            SelectCubeFace(c, &face, &fs, &ft);
            coord[0] = fs;
            coord[1] = ft;
            layerAxis = 3;
        }
        uint32_t slice = 0;
        if (s.array) {
            const double layer = std::floor(c[layerAxis] + 0.5);
            const double last = static_cast<double>(s.depth) - 1;
            lookup.Slice(static_cast<int64_t>(std::clamp(layer, 0.0, last)), face, &slice);
        } else {
            lookup.Slice(0, face, &slice);
        }
        if (compare) {
            double reference = AsFloat(get(places.reference, lane));
            if (IsNormalizedFormat(s.format)) reference = std::clamp(reference, 0.0, 1.0);
            lookup.compare = {true, state.compareFunction, reference, depthChannels};
        }
        double rgba[4];
        if (form == kGather || form == kGatherOffsets) {
            int32_t own[3] = {offset[0], offset[1], offset[2]};
            if (form == kGatherOffsets) {
                own[0] = Signed6(get(places.offsets[0], lane));
                own[1] = Signed6(get(places.offsets[1], lane));
                own[2] = 0;
            }
            if (!lookup.Gather(coord, own, slice, (word2 >> 16) & 3, rgba))
                return what + ": " + lookup.fault;
            out = Response(rgba, integer);
            continue;
        }
        double lod = lods[lane];
        if (form == kSampleLod) lod = AsFloat(get(places.level, lane));
        if (form == kSampleBias) lod += AsFloat(get(places.level, lane));
        if (form == kLodQuery) {
            const double computed = lod + state.lodBias;
            double used = std::max(state.minLod, std::min(computed, state.maxLod));
            if (state.mipFilter == 0 || used < 0) used = 0;
            if (state.mipFilter == 1) used = std::ceil(used + 0.5) - 1;
            used = std::min(used, double(s.levels - 1));
            out = {Bits(static_cast<float>(used)), Bits(static_cast<float>(computed)), 0, 0};
            continue;
        }
        lod = std::max(state.minLod, std::min(lod + state.lodBias, state.maxLod));
        const uint32_t n = lod > 0 ? probes[lane] : 1;
        if (n == 1) {
            if (!lookup.Sample(lod, coord, offset, slice, rgba)) return what + ": " + lookup.fault;
        } else {
            // The mean of n lookups spread evenly over the footprint's
            // major axis: at (i / (n + 1) - 1/2) of it, i = 1 to n.
            for (double& c : rgba) c = 0;
            for (uint32_t i = 1; i <= n; ++i) {
                const double t = double(i) / (n + 1) - 0.5;
                double at[3], one[4];
                for (uint32_t a = 0; a < 3; ++a) at[a] = coord[a] + t * major[lane][a];
                if (!lookup.Sample(lod, at, offset, slice, one))
                    return what + ": " + lookup.fault;
                for (uint32_t c = 0; c < 4; ++c) rgba[c] += one[c] / n;
            }
        }
        out = Response(rgba, integer);
    }
    return "";
}

}  // namespace simgpu
