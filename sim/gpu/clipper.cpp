#include "sim/gpu/clipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simgpu {

namespace {

// The smallest w a vertex inside keeps, so that the perspective divide
// stays finite.
constexpr double kMinimumW = 1e-6;

// A plane of the volume: the inside has k . v + offset >= 0, v the entry
// slot's four values (the position, or a slot of clip distances).
struct Plane {
    double k[4];
    double offset;
    size_t slot = 1;
};

// The planes of a volume, at most w, depth 2, guard band 4 and user 8: held
// in place, since every vertex of a draw tests them.
class Planes {
  public:
    explicit Planes(const ClipVolume& v) {
        Add({{0, 0, 0, 1}, -kMinimumW});
        if (v.depth) {
            Add({{0, 0, -1, 1}, 0});
            Add({{0, 0, 1, v.zeroToW ? 0.0 : 1.0}, 0});
        }
        if (v.guardBand) {
            Add({{1, 0, 0, -double{v.band[0]}}, 0});
            Add({{-1, 0, 0, double{v.band[1]}}, 0});
            Add({{0, 1, 0, -double{v.band[2]}}, 0});
            Add({{0, -1, 0, double{v.band[3]}}, 0});
        }
        for (uint32_t i = 0; i < 8; ++i) {
            if (((v.userPlanes >> i) & 1) == 0) continue;
            Plane p{{0, 0, 0, 0}, 0, kClipDistanceSlot + i / 4};
            p.k[i % 4] = 1;
            Add(p);
        }
    }
    const Plane* begin() const { return planes_; }
    const Plane* end() const { return planes_ + count_; }

  private:
    void Add(const Plane& p) { planes_[count_++] = p; }
    Plane planes_[15];
    size_t count_ = 0;
};

Planes PlanesOf(const ClipVolume& v) {
    return Planes(v);
}

float Word(const ElementValue& value, uint32_t c) {
    float f;
    std::memcpy(&f, &value[c], 4);
    return f;
}

double Distance(const Plane& p, const VertexEntry& v) {
    double d = p.offset;
    if (p.slot >= v.size()) return 0;
    for (uint32_t c = 0; c < 4; ++c) d += p.k[c] * Word(v[p.slot], c);
    return d;
}

// The vertex a fraction t of the way from `inside` to `outside`.
VertexEntry Between(const VertexEntry& inside, const VertexEntry& outside, double t) {
    VertexEntry out = inside;
    for (size_t slot = 1; slot < out.size() && slot < outside.size(); ++slot) {
        for (uint32_t c = 0; c < 4; ++c) {
            const double a = Word(inside[slot], c), b = Word(outside[slot], c);
            const float f = static_cast<float>(a + t * (b - a));
            std::memcpy(&out[slot][c], &f, 4);
        }
    }
    return out;
}

// The weights of the vertex a fraction t of the way from `inside` to
// `outside` in clip space. In window space it lies the fraction
// t w_outside / w_cut of the way, w_cut = the w it takes: the window
// places of the two ends, x / w and y / w, weighted by (1 - t) w_inside
// and t w_outside.
CornerWeights WeightsBetween(const VertexEntry& inside, const CornerWeights& in,
                             const VertexEntry& outside, const CornerWeights& out, double t,
                             const ClipVolume& volume) {
    double s = t;
    if (volume.divide && volume.nonPerspective) {
        const double wi = Word(inside[1], 3), wo = Word(outside[1], 3);
        const double w = wi + t * (wo - wi);
        if (w > 0) s = t * wo / w;
    }
    CornerWeights c;
    for (uint32_t k = 0; k < 4; ++k) {
        c.clip[k] = in.clip[k] + t * (out.clip[k] - in.clip[k]);
        c.window[k] = volume.nonPerspective ? in.window[k] + s * (out.window[k] - in.window[k])
                                            : c.clip[k];
    }
    return c;
}

// A polygon's vertex with its weights of the corners.
struct WeightedVertex {
    VertexEntry entry;
    CornerWeights weights;
};

// The vertex where the edge from `inside` to `outside` leaves the volume,
// a fraction t of the way; false when its position is not finite (an end
// of NaN or infinite coordinates has no crossing), so that it makes no
// vertex and the edge is dropped.
bool Cut(const WeightedVertex& inside, const WeightedVertex& outside, double t,
         const ClipVolume& volume, WeightedVertex* cut) {
    VertexEntry entry = Between(inside.entry, outside.entry, t);
    for (uint32_t c = 0; c < 4; ++c)
        if (!std::isfinite(Word(entry[1], c))) return false;
    *cut = {std::move(entry), WeightsBetween(inside.entry, inside.weights, outside.entry,
                                             outside.weights, t, volume)};
    return true;
}

CornerWeights Corner(uint32_t k) {
    CornerWeights c;
    c.clip[k] = c.window[k] = 1;
    return c;
}

}  // namespace

bool InsideClipVolume(const VertexEntry& vertex, const ClipVolume& volume) {
    if (vertex.size() < 2) return false;
    for (const Plane& p : PlanesOf(volume))
        if (!(Distance(p, vertex) >= 0)) return false;
    return true;
}

VertexEntry RectangleFourthCorner(const VertexEntry& a, const VertexEntry& b,
                                  const VertexEntry& c) {
    VertexEntry out = a;
    for (size_t slot = 1; slot < out.size() && slot < b.size() && slot < c.size(); ++slot) {
        for (uint32_t k = 0; k < 4; ++k) {
            const float f = static_cast<float>(double{Word(a[slot], k)} - Word(b[slot], k) +
                                               Word(c[slot], k));
            std::memcpy(&out[slot][k], &f, 4);
        }
    }
    return out;
}

std::vector<VertexEntry> ClipPolygon(const std::vector<VertexEntry>& polygon,
                                     const ClipVolume& volume,
                                     std::vector<CornerWeights>* weights) {
    std::vector<WeightedVertex> in;
    for (size_t k = 0; k < polygon.size(); ++k) {
        if (polygon[k].size() < 2) return {};
        in.push_back({polygon[k], Corner(static_cast<uint32_t>(std::min<size_t>(k, 3)))});
    }
    for (const Plane& p : PlanesOf(volume)) {
        std::vector<WeightedVertex> out;
        for (size_t i = 0; i < in.size(); ++i) {
            const WeightedVertex& a = in[i];
            const WeightedVertex& b = in[(i + 1) % in.size()];
            const double da = Distance(p, a.entry), db = Distance(p, b.entry);
            const bool aIn = da >= 0, bIn = db >= 0;
            if (aIn) out.push_back(a);
            WeightedVertex cut;
            if (aIn != bIn && (aIn ? Cut(a, b, da / (da - db), volume, &cut)
                                   : Cut(b, a, db / (db - da), volume, &cut)))
                out.push_back(std::move(cut));
        }
        in = std::move(out);
        if (in.size() < 3) return {};
    }
    std::vector<VertexEntry> entries;
    if (weights != nullptr) weights->clear();
    for (WeightedVertex& v : in) {
        entries.push_back(std::move(v.entry));
        if (weights != nullptr) weights->push_back(v.weights);
    }
    return entries;
}

bool ClipSegment(VertexEntry* a, VertexEntry* b, const ClipVolume& volume,
                 CornerWeights weights[2]) {
    if (a->size() < 2 || b->size() < 2) return false;
    WeightedVertex ends[2] = {{*a, Corner(0)}, {*b, Corner(1)}};
    for (const Plane& p : PlanesOf(volume)) {
        const double da = Distance(p, ends[0].entry), db = Distance(p, ends[1].entry);
        const bool aIn = da >= 0, bIn = db >= 0;
        if (!aIn && !bIn) return false;
        if (!aIn && !Cut(ends[1], ends[0], db / (db - da), volume, &ends[0])) return false;
        if (!bIn && !Cut(ends[0], ends[1], da / (da - db), volume, &ends[1])) return false;
    }
    *a = std::move(ends[0].entry);
    *b = std::move(ends[1].entry);
    if (weights != nullptr) {
        weights[0] = ends[0].weights;
        weights[1] = ends[1].weights;
    }
    return true;
}

NonPerspectiveWeights PieceWeights(const CornerWeights& a, const CornerWeights& b,
                                   const CornerWeights& c) {
    // The weights of corners 0-2, a rectangle's fourth corner folded in.
    const auto fold = [](const double (&w)[4], double out[3]) {
        out[0] = w[0] + w[3];
        out[1] = w[1] - w[3];
        out[2] = w[2] + w[3];
    };
    const CornerWeights* vertex[3] = {&a, &b, &c};
    double clip[3][3], window[3][3];
    for (uint32_t j = 0; j < 3; ++j) {
        fold(vertex[j]->clip, clip[j]);
        fold(vertex[j]->window, window[j]);
    }
    // u d1 + v d2 = window[j] - clip[0], d1 and d2 the piece's edges from
    // vertex 0 in the corners' weights, solved by least squares (the
    // weights of each point sum to 1, so the system has rank 2 at most).
    double d1[3], d2[3];
    for (uint32_t k = 0; k < 3; ++k) {
        d1[k] = clip[1][k] - clip[0][k];
        d2[k] = clip[2][k] - clip[0][k];
    }
    const auto dot = [](const double* x, const double* y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    const double g11 = dot(d1, d1), g12 = dot(d1, d2), g22 = dot(d2, d2);
    const double det = g11 * g22 - g12 * g12;
    constexpr double kTiny = 1e-12;
    NonPerspectiveWeights out;
    const bool line = g22 <= kTiny * g11;
    if (g11 <= kTiny || (!line && det <= kTiny * g11 * g22)) return out;
    for (uint32_t j = 0; j < 3; ++j) {
        double r[3];
        for (uint32_t k = 0; k < 3; ++k) r[k] = window[j][k] - clip[0][k];
        const double r1 = dot(d1, r), r2 = dot(d2, r);
        if (line) {
            // A line: its third vertex repeats the first, and the weight
            // across it multiplies no change.
            out.u[j] = static_cast<float>(r1 / g11);
            continue;
        }
        out.u[j] = static_cast<float>((g22 * r1 - g12 * r2) / det);
        out.v[j] = static_cast<float>((g11 * r2 - g12 * r1) / det);
    }
    return out;
}

}  // namespace simgpu
