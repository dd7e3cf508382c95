#include "sim/gpu/clipper.h"

#include <algorithm>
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
                                     const ClipVolume& volume) {
    std::vector<VertexEntry> in = polygon;
    for (const VertexEntry& v : in)
        if (v.size() < 2) return {};
    for (const Plane& p : PlanesOf(volume)) {
        std::vector<VertexEntry> out;
        for (size_t i = 0; i < in.size(); ++i) {
            const VertexEntry& a = in[i];
            const VertexEntry& b = in[(i + 1) % in.size()];
            const double da = Distance(p, a), db = Distance(p, b);
            const bool aIn = da >= 0, bIn = db >= 0;
            if (aIn) out.push_back(a);
            if (aIn != bIn) {
                out.push_back(aIn ? Between(a, b, da / (da - db)) : Between(b, a, db / (db - da)));
            }
        }
        in = std::move(out);
        if (in.size() < 3) return {};
    }
    return in;
}

bool ClipSegment(VertexEntry* a, VertexEntry* b, const ClipVolume& volume) {
    if (a->size() < 2 || b->size() < 2) return false;
    for (const Plane& p : PlanesOf(volume)) {
        const double da = Distance(p, *a), db = Distance(p, *b);
        const bool aIn = da >= 0, bIn = db >= 0;
        if (!aIn && !bIn) return false;
        if (!aIn) *a = Between(*b, *a, db / (db - da));
        if (!bIn) *b = Between(*a, *b, da / (da - db));
    }
    return true;
}

}  // namespace simgpu
