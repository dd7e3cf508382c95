#include "gl/feedback/feedback_primitives.h"

#include <GL/gl.h>

#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/feedback/feedback_tokens.h"

namespace {

constexpr uint32_t kBackFace = 0x100;
constexpr uint32_t kContinued = 0x200;

constexpr float kViewVolume[6][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1},  {0, -1, 0, 1},
                                     {0, 1, 0, 1},  {0, 0, -1, 1}, {0, 0, 1, 1}};

// Up to three attributes and the two registers of clip distances.
struct ClipVertex {
    float a[5][4];
};

float Distance(const float* plane, const ClipVertex& v) {
    return plane[0] * v.a[0][0] + plane[1] * v.a[0][1] + plane[2] * v.a[0][2] +
           plane[3] * v.a[0][3];
}

int Stride(const CapturedVertices& in) {
    return in.attributes + (in.clipDistances != 0 ? 2 : 0);
}

// The tests a vertex is clipped by: the planes of the list, then each
// plane of the captured distances' mask by the distance the vertex carries
// (after its attributes).
struct ClipTests {
    const float (*planes)[4];
    int planeCount;
    int attributes;
    int distances[8];
    int count;

    ClipTests(const CapturedVertices& in, const float (*p)[4], int n)
        : planes(p), planeCount(n), attributes(in.attributes), distances{}, count(n) {
        int m = 0;
        for (int i = 0; i < 8; ++i) {
            if ((in.clipDistances >> i & 1) != 0) distances[m++] = i;
        }
        count += m;
    }
    float Of(int t, const ClipVertex& v) const {
        if (t < planeCount) return Distance(planes[t], v);
        const int i = distances[t - planeCount];
        return v.a[attributes + i / 4][i % 4];
    }
};

bool Outside(float d) {
    return d < 0.0f;  // a NaN distance counts as inside
}

// Captured vertex v, with x, y and z divided by a w other than exactly 1,
// and its clip distances with them (as the planes' distances of the
// divided position are).
bool Load(const CapturedVertices& in, uint64_t v, ClipVertex* out) {
    if (v >= in.count) return false;
    const int stride = Stride(in);
    std::memcpy(out->a, in.data + 4 * static_cast<uint64_t>(stride) * v,
                16 * static_cast<size_t>(stride));
    float* p = out->a[0];
    if (!(p[3] == 1.0f)) {
        const float w = p[3];
        p[0] /= w;
        p[1] /= w;
        p[2] /= w;
        p[3] = 1.0f;
        for (int r = in.attributes; r < stride; ++r) {
            for (float& d : out->a[r]) d /= w;
        }
    }
    return true;
}

// The crossing of the edge from the outside end o towards the inside end i
// (k attributes, the distances among them).
ClipVertex Crossing(const ClipVertex& o, float dO, const ClipVertex& i, float dI, int k) {
    const float t = dO / (dI - dO);
    ClipVertex n;
    for (int c = 0; c < 3; ++c) n.a[0][c] = (o.a[0][c] - i.a[0][c]) * t + o.a[0][c];
    n.a[0][3] = 1.0f;
    for (int attribute = 1; attribute < k; ++attribute) {
        for (int c = 0; c < 4; ++c) {
            n.a[attribute][c] = (o.a[attribute][c] - i.a[attribute][c]) * t + o.a[attribute][c];
        }
    }
    return n;
}

void Store(const ClipVertex& v, int k, int at, float* out) {
    std::memcpy(out + 4 * k * at, v.a, 16 * static_cast<size_t>(k));
}

// One end replaced by the crossing when the edge crosses test t; false
// when the edge lies outside it.
bool ClipEdgeAgainstPlane(ClipVertex* a, ClipVertex* b, const ClipTests& tests, int t, int k) {
    const float da = tests.Of(t, *a);
    const float db = tests.Of(t, *b);
    if (Outside(da) && Outside(db)) return false;
    if (Outside(da)) {
        *a = Crossing(*a, da, *b, db, k);
    } else if (Outside(db)) {
        *b = Crossing(*b, db, *a, da, k);
    }
    return true;
}

// What one callback call works with: the captured vertices, the plane list
// and the clip output; invalid without captured data.
struct Call {
    GLContext* context;
    CapturedVertices in;
    float planes[kMaxClipPlaneList][4];
    int planeCount;
    float* out;
    // Selection: the depth range of the surviving vertices.
    bool select;
    bool any;
    float zmin;
    float zmax;

    Call(GLContext* c, bool selecting)
        : context(c), select(selecting), any(false), zmin(0), zmax(0) {
        const FeedbackCapture& capture = c->feedbackCapture;
        // Vertices that carry their clip distances are clipped by those of
        // the enabled planes instead of the planes themselves.
        const uint8_t distances = capture.clipDistancesCaptured != 0
                                      ? static_cast<uint8_t>(c->glState.clip.enableMask)
                                      : 0;
        in = CapturedVertices{capture.capturedData, capture.capturedVertices, capture.outputCount,
                              distances};
        out = capture.scratch;
        planeCount = Valid() ? BuildClipPlaneList(c, planes) : 0;
        if (distances != 0 && planeCount > 6) planeCount = 6;
    }
    bool Valid() const {
        return in.data != nullptr && out != nullptr && in.attributes >= 1 && in.attributes <= 3;
    }
    // Adds the depths of the first n clip-output vertices.
    void Cover(int n) {
        for (int i = 0; i < n; ++i) {
            const float z = out[4 * in.attributes * i + 2];
            if (!any) {
                zmin = zmax = z;
                any = true;
            } else {
                if (z < zmin) zmin = z;
                if (z > zmax) zmax = z;
            }
        }
    }
    void Finish() {
        if (select && any) AddSelectionHit(context, zmin, zmax);
    }
};

void WalkPoints(Call& call, uint32_t first, uint32_t count, uint32_t) {
    if (!call.Valid()) return;
    for (uint64_t v = first; v < uint64_t{first} + count; ++v) {
        if (ClipPoint(call.in, v, call.planes, call.planeCount, call.out) == 0) continue;
        if (call.select) {
            call.Cover(1);
        } else {
            WritePointToken(call.context, 0, 0);
        }
    }
    call.Finish();
}

void WalkLines(Call& call, uint32_t first, uint32_t count, uint32_t modeWord) {
    if (!call.Valid()) return;
    const uint32_t mode = modeWord & 0xFF;
    uint64_t segments = 0;
    if (mode == GL_LINES) {
        segments = count / 2;
    } else if (mode == GL_LINE_STRIP || (mode == GL_LINE_LOOP && count >= 2)) {
        segments = count >= 1 ? count - 1 : 0;
    }
    uint32_t m = modeWord;
    auto segment = [&](uint64_t a, uint64_t b) {
        if (ClipLine(call.in, a, b, call.planes, call.planeCount, call.out) == 2) {
            if (call.select) {
                call.Cover(2);
            } else {
                WriteLineToken(call.context, 0, 1, 1, m);
            }
        }
        m |= kContinued;
    };
    uint64_t a = first;
    for (uint64_t s = 0; s < segments; ++s, a += 2) segment(a, a + 1);
    if (mode == GL_LINE_LOOP && count >= 2) segment(a, first);
    call.Finish();
}

uint64_t TriangleCount(uint32_t mode, uint64_t count) {
    switch (mode) {
        case GL_TRIANGLES:
            return count / 3;
        case GL_QUADS:
            return 2 * (count / 4);
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN:
        case GL_POLYGON:
            return count >= 3 ? count - 2 : 0;
        case GL_QUAD_STRIP:
            return count >= 4 ? 2 * ((count - 2) / 2) : 0;
        default:
            return 0;
    }
}

void WalkTriangles(Call& call, uint32_t first, uint32_t count, uint32_t modeWord) {
    if (!call.Valid()) return;
    const PolygonState& polygon = call.context->glState.polygon;
    const int32_t fillMode = (modeWord & kBackFace) != 0 ? polygon.backMode : polygon.frontMode;
    const uint64_t triangles = TriangleCount(modeWord & 0xFF, count);
    uint32_t m = modeWord;
    for (uint64_t t = 0; t < triangles; ++t) {
        const uint64_t a = uint64_t{first} + 3 * t;
        const uint64_t v[3] = {a, a + 1, a + 2};
        const int n = ClipTriangle(call.in, v, call.planes, call.planeCount, call.out);
        if (n == 0) continue;
        if (call.select) {
            call.Cover(n);
        } else if (fillMode == 0) {
            for (int i = 0; i < n; ++i) WritePointToken(call.context, i, 0);
        } else if (fillMode == 1) {
            for (int i = 0; i < n; ++i) {
                WriteLineToken(call.context, i, (i + 1) % n, 0, m);
                m |= kContinued;
            }
        } else {
            WritePolygonToken(call.context, n, 0);
        }
    }
    call.Finish();
}

// One callback call: the plane list once, then the record's primitives.
template <bool kSelect, void (*Walk)(Call&, uint32_t, uint32_t, uint32_t)>
void Run(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord) {
    Call call(context, kSelect);
    Walk(call, first, count, modeWord);
}

}  // namespace

int BuildClipPlaneList(const GLContext* context, float (*planes)[4]) {
    std::memcpy(planes, kViewVolume, sizeof(kViewVolume));
    int n = 6;
    const ClipState& clip = context->glState.clip;
    const MatrixRecord* projection = context->glState.matrices.projection.top;
    for (int i = 0; i < kMaxClipPlanes && n < kMaxClipPlaneList; ++i) {
        if ((clip.enableMask >> i & 1) == 0) continue;
        const float* p = clip.planes[i];
        if (projection == nullptr || projection->typeFlags == 0) {
            std::memcpy(planes[n], p, 4 * sizeof(float));
        } else {
            // The eye-space plane by the inverse transpose of the projection.
            const float* t = projection->transposedInverse;
            for (int r = 0; r < 4; ++r) {
                planes[n][r] = t[r] * p[0] + t[4 + r] * p[1] + t[8 + r] * p[2] + t[12 + r] * p[3];
            }
        }
        ++n;
    }
    return n;
}

int ClipPoint(const CapturedVertices& in, uint64_t v, const float (*planes)[4], int planeCount,
              float* out) {
    ClipVertex p;
    if (!Load(in, v, &p)) return 0;
    const ClipTests tests(in, planes, planeCount);
    for (int t = 0; t < tests.count; ++t) {
        if (Outside(tests.Of(t, p))) return 0;
    }
    Store(p, in.attributes, 0, out);
    return 1;
}

int ClipLine(const CapturedVertices& in, uint64_t a, uint64_t b, const float (*planes)[4],
             int planeCount, float* out) {
    ClipVertex start, end;
    if (!Load(in, a, &start) || !Load(in, b, &end)) return 0;
    const ClipTests tests(in, planes, planeCount);
    for (int t = 0; t < tests.count; ++t) {
        if (!ClipEdgeAgainstPlane(&start, &end, tests, t, Stride(in))) return 0;
    }
    Store(start, in.attributes, 0, out);
    Store(end, in.attributes, 1, out);
    return 2;
}

int ClipTriangle(const CapturedVertices& in, const uint64_t v[3], const float (*planes)[4],
                 int planeCount, float* out) {
    // Reentrant polygon clipping: each plane keeps the vertices inside it
    // and adds one where an edge crosses it, in boundary order.
    ClipVertex polygon[2][kClipOutputVertices];
    int n = 3;
    for (int i = 0; i < 3; ++i) {
        if (!Load(in, v[i], &polygon[0][i])) return 0;
    }
    const int k = in.attributes, stride = Stride(in);
    const ClipTests tests(in, planes, planeCount);
    int current = 0;
    for (int p = 0; p < tests.count; ++p) {
        const ClipVertex* from = polygon[current];
        ClipVertex* to = polygon[1 - current];
        float d[kClipOutputVertices];
        for (int i = 0; i < n; ++i) d[i] = tests.Of(p, from[i]);
        int m = 0;
        for (int i = 0; i < n && m < kClipOutputVertices; ++i) {
            const int j = (i + 1) % n;
            if (!Outside(d[i])) to[m++] = from[i];
            if (Outside(d[i]) != Outside(d[j]) && m < kClipOutputVertices) {
                to[m++] = Outside(d[i]) ? Crossing(from[i], d[i], from[j], d[j], stride)
                                        : Crossing(from[j], d[j], from[i], d[i], stride);
            }
        }
        if (m == 0) return 0;
        n = m;
        current = 1 - current;
    }
    for (int i = 0; i < n; ++i) Store(polygon[current][i], k, i, out);
    return n;
}

void FeedbackPoints(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord) {
    Run<false, WalkPoints>(context, first, count, modeWord);
}

void FeedbackLines(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord) {
    Run<false, WalkLines>(context, first, count, modeWord);
}

void FeedbackTriangles(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord) {
    Run<false, WalkTriangles>(context, first, count, modeWord);
}

void SelectPoints(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord) {
    Run<true, WalkPoints>(context, first, count, modeWord);
}

void SelectLines(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord) {
    Run<true, WalkLines>(context, first, count, modeWord);
}

void SelectTriangles(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord) {
    Run<true, WalkTriangles>(context, first, count, modeWord);
}

// GL_PATCHES primitives give no feedback and no hits.
void FeedbackPatches(GLContext*, uint32_t, uint32_t, uint32_t) {}
void SelectPatches(GLContext*, uint32_t, uint32_t, uint32_t) {}

void InstallFeedbackCallbacks(GLContext* context) {
    RenderModeBuffers& b = context->glState.renderBuffers;
    b.feedbackSet[0] = FeedbackPoints;
    b.feedbackSet[1] = FeedbackLines;
    b.feedbackSet[2] = FeedbackTriangles;
    b.feedbackSet[3] = FeedbackPatches;
    b.feedbackType = GL_2D;
}

void InstallSelectCallbacks(GLContext* context) {
    RenderModeBuffers& b = context->glState.renderBuffers;
    b.selectSet[0] = SelectPoints;
    b.selectSet[1] = SelectLines;
    b.selectSet[2] = SelectTriangles;
    b.selectSet[3] = SelectPatches;
}
