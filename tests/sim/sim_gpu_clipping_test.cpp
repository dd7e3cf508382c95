// Triangles that leave GL's clip volume, drawn through the test loader and
// pelo7_dri.so on the simulated GPU: past the near and far planes, behind
// the eye (w <= 0), far outside the window and past user clip planes. The host reference finds a
// pixel's point on the triangle in homogeneous coordinates: with M the
// matrix of the vertices' (x, y, w) columns, u = M^-1 (xn, yn, 1) for the
// pixel centre's normalised (xn, yn); the pixel is covered when every u_i
// is positive (the point lies inside the triangle with w > 0) and its
// depth sum u_i z_i lies in [-1, 1]; a smoothly shaded colour there is
// sum u_i c_i / sum u_i (GL's perspective-correct interpolation). Pixels
// whose coverage changes within a fiftieth of a pixel are not judged.
#include <cstdio>
#include <limits>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

struct Vertex {
    float clip[4];
    float colour[4];
};

// What GL draws at a point of the window in normalised coordinates:
// nothing, or a colour.
struct Reference {
    bool covered = false;
    std::array<double, 4> colour{};
};

double Determinant(const double (&a)[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

Reference AtPoint(const Vertex (&t)[3], double xn, double yn) {
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
        m[0][i] = t[i].clip[0];
        m[1][i] = t[i].clip[1];
        m[2][i] = t[i].clip[3];
    }
    // Cramer's rule for M u = (xn, yn, 1).
    const double rhs[3] = {xn, yn, 1};
    double u[3];
    for (int k = 0; k < 3; ++k) {
        double a[3][3];
        std::memcpy(a, m, sizeof a);
        for (int r = 0; r < 3; ++r) a[r][k] = rhs[r];
        u[k] = Determinant(a) / Determinant(m);
    }
    double z = 0, sum = 0;
    for (int i = 0; i < 3; ++i) {
        z += u[i] * t[i].clip[2];
        sum += u[i];
    }
    Reference r;
    r.covered = u[0] > 0 && u[1] > 0 && u[2] > 0 && z > -1 && z < 1;
    for (int c = 0; c < 4 && r.covered; ++c) {
        for (int i = 0; i < 3; ++i) r.colour[c] += u[i] * t[i].colour[c];
        r.colour[c] /= sum;
    }
    return r;
}

// The reference at the centre of memory pixel (col, row); not judged
// (false) when a point a fiftieth of a pixel away is covered otherwise.
bool At(const Vertex (&t)[3], int col, int row, Reference* out) {
    const auto ndc = [](double x, double y) {
        return std::array<double, 2>{x / (kSize / 2.0) - 1, 1 - y / (kSize / 2.0)};
    };
    const auto centre = ndc(col + 0.5, row + 0.5);
    *out = AtPoint(t, centre[0], centre[1]);
    constexpr double kStep = 0.02;
    for (const auto& [dx, dy] : {std::pair{kStep, 0.0}, std::pair{-kStep, 0.0},
                                 std::pair{0.0, kStep}, std::pair{0.0, -kStep}}) {
        const auto p = ndc(col + 0.5 + dx, row + 0.5 + dy);
        if (AtPoint(t, p[0], p[1]).covered != out->covered) return false;
    }
    return true;
}

const char* const kColourVertex =
    "attribute vec4 position;\nattribute vec4 colour;\nvarying vec4 c;\n"
    "void main() { gl_Position = position; c = colour; }\n";
const char* const kColourFragment = "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n";

class ClippedTriangles : public GpuPictureTest,
                         public testing::WithParamInterface<std::pair<uint16_t, uint32_t>> {
  protected:
    // The vertices' positions and colours, as attribute 0 and the
    // program's "colour".
    void Vertices(GLuint program, const Vertex* v, size_t count) {
        std::vector<float> data;
        for (size_t i = 0; i < count; ++i) {
            data.insert(data.end(), v[i].clip, v[i].clip + 4);
            data.insert(data.end(), v[i].colour, v[i].colour + 4);
        }
        ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, data));
    }

    // Draws the smoothly shaded triangle on the parameters. device and
    // fragment width and compares every judged pixel with the reference;
    // at least `minimum` covered pixels must be judged.
    void ExpectClippedTriangle(const Vertex (&t)[3], int minimum) {
        ASSERT_NO_FATAL_FAILURE(Start(GetParam().first, GetParam().second));
        const GLuint program = Program(kColourVertex, kColourFragment);
        ASSERT_NO_FATAL_FAILURE(Vertices(program, t, 3));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(DrawArraysBeforeAndAfter(GL_TRIANGLES, 3, &before, &after));
        int wrong = 0, covered = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                Reference r;
                if (!At(t, col, row, &r)) continue;
                covered += r.covered ? 1 : 0;
                const Rgba want = r.covered ? Rgba{Unorm8(r.colour[0]), Unorm8(r.colour[1]),
                                                   Unorm8(r.colour[2]), Unorm8(r.colour[3])}
                                            : before.At(col, row);
                const Rgba got = after.At(col, row);
                bool same = true;
                for (int c = 0; c < 4; ++c) same = same && std::abs(got[c] - want[c]) <= 2;
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << col << ", row " << row
                                  << (r.covered ? " (covered)" : " (not covered)") << ": " << got[0]
                                  << " " << got[1] << " " << got[2] << " " << got[3] << ", want "
                                  << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(covered, minimum);
    }
};

// A triangle reaching past the far plane on one side and the near plane on
// the other: GL keeps the band between them, its colours interpolated in
// perspective (the vertices' w differ).
TEST_P(ClippedTriangles, DepthPlanesCutTheTriangle) {
    const Vertex t[3] = {{{-0.9f, -0.9f, -1.8f, 1.0f}, {1, 0, 0, 1}},
                         {{1.6f, -1.2f, 0.4f, 2.0f}, {0, 1, 0, 1}},
                         {{0.2f, 1.5f, 3.0f, 1.5f}, {0, 0, 1, 1}}};
    ExpectClippedTriangle(t, 100);
}

// One vertex behind the eye (w < 0): only the part in front of it, which
// reaches the window's edge, is drawn.
TEST_P(ClippedTriangles, VerticesBehindTheEyeAreCutAway) {
    const Vertex t[3] = {{{-0.8f, -0.7f, 0.0f, 1.0f}, {1, 1, 0, 1}},
                         {{0.6f, -0.8f, 0.2f, 1.0f}, {0, 1, 1, 1}},
                         {{0.3f, 0.5f, 0.1f, -0.5f}, {1, 0, 1, 1}}};
    ExpectClippedTriangle(t, 50);
}

// A vertex a hundred thousand window widths away: the guard band cuts the
// triangle before the window coordinates lose their precision.
TEST_P(ClippedTriangles, FarAwayVerticesAreCutAtTheGuardBand) {
    const Vertex t[3] = {{{-0.9f, -0.6f, 0.0f, 1.0f}, {1, 0, 0, 1}},
                         {{200000.0f, 150000.0f, 0.0f, 1.0f}, {1, 0, 0, 1}},
                         {{-0.7f, 0.8f, 0.0f, 1.0f}, {1, 0, 0, 1}}};
    ExpectClippedTriangle(t, 300);
}

// User clip planes over a triangle that covers the window, the modelview
// the identity: GL draws a pixel when the clip vertex (eye coordinates)
// interpolated to its centre, v, has p . v >= 0 for every enabled plane p.
// The planes cut an octagon: plane i is (cos a, sin a, 0, 0.6) at
// a = 45 i degrees. The cases enable distances in both halves of the
// hardware's two registers of four (planes 0 and 4 share a component).
struct PlaneCase {
    const char* name;
    uint32_t planes;
    bool fixedFunction;
    // The GLSL clip vertex is (2 x - 0.3, 2 y, 0, 1), not the position.
    bool ownClipVertex;
    // A GLSL 1.30 shader: with a count, it writes the distances of its clip
    // vertex to planes 0 to count - 1 to gl_ClipDistance instead of a clip
    // vertex, and GL clips the enabled planes at those distances.
    bool version130 = false;
    uint32_t clipDistances = 0;
    // The program is linked with no plane enabled, saved as a program
    // binary and drawn as the program loaded from it.
    bool fromBinary = false;
    // The program has no fragment shader: its colour is gl_FrontColor,
    // which fixed-function fragment processing draws.
    bool vertexOnly = false;
    // Fixed-function draws: after glClipPlane the projection turns the
    // eye's x and y a quarter turn, (x, y) -> (-y, x); GL clips in eye
    // space, so the planes turn on the window with the triangle.
    bool turnedProjection = false;
    // The turn comes between two draws with the same planes: the first
    // draws under the identity projection, the second (judged) under the
    // turned one.
    bool turnBetweenDraws = false;
    // Fixed-function draws: one draw under other planes between
    // glPushAttrib(GL_TRANSFORM_BIT) and glPopAttrib; the judged draw comes
    // after the pop, under the planes pushed.
    bool poppedPlanes = false;
};

// The GLSL 1.30 vertex shader of a case: the distance to plane p is
// (cos a, sin a, 0.6) . (clip x, clip y, 1), the plane's equation in GLSL.
std::string Version130Vertex(const PlaneCase& c) {
    std::string v = std::string("#version 130\nin vec4 position;\nin vec4 colour;\n") +
                    (c.vertexOnly ? "" : "out vec4 c;\n") +
                    "void main() {\n  gl_Position = position;\n" +
                    (c.vertexOnly ? "  gl_FrontColor = colour;\n" : "  c = colour;\n") +
                    "  vec4 clip = vec4(2.0 * position.xy - vec2(0.3, 0.0), 0.0, 1.0);\n";
    if (c.clipDistances == 0) return v + "  gl_ClipVertex = clip;\n}\n";
    for (uint32_t p = 0; p < c.clipDistances; ++p) {
        const double a = p * 3.14159265358979323846 / 4;
        char line[160];
        std::snprintf(line, sizeof line,
                      "  gl_ClipDistance[%u] = dot(vec3(%.17g, %.17g, 0.6), clip.xyw);\n", p,
                      std::cos(a), std::sin(a));
        v += line;
    }
    return v + "}\n";
}

double PlaneDistance(uint32_t plane, const std::array<double, 4>& v) {
    const double a = plane * 3.14159265358979323846 / 4;
    return std::cos(a) * v[0] + std::sin(a) * v[1] + 0.6 * v[3];
}

std::array<double, 4> ClipVertexAt(const PlaneCase& c, double xn, double yn) {
    if (c.ownClipVertex) return {2 * xn - 0.3, 2 * yn, 0, 1};
    if (c.turnedProjection) return {yn, -xn, 0, 1};
    return {xn, yn, 0, 1};
}

bool InsidePlanes(const PlaneCase& c, double xn, double yn) {
    for (uint32_t p = 0; p < 8; ++p)
        if (((c.planes >> p) & 1) != 0 && PlaneDistance(p, ClipVertexAt(c, xn, yn)) < 0)
            return false;
    return true;
}

class UserClipPlanes : public ClippedTriangles {
  protected:
    // A new program loaded from the binary of `program`, in use.
    GLuint Reloaded(GLuint program) {
        GLint size = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program,
                                         GLenum{GL_PROGRAM_BINARY_LENGTH}, &size);
        EXPECT_GT(size, 0);
        std::vector<uint8_t> bytes(size_t(std::max(size, 1)));
        GLsizei length = 0;
        GLenum format = 0;
        Gl<void(GLuint, GLsizei, GLsizei*, GLenum*, void*)>("glGetProgramBinary", program,
                                                            GLsizei{size}, &length, &format,
                                                            static_cast<void*>(bytes.data()));
        const GLuint loaded = Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLenum, const void*, GLsizei)>(
            "glProgramBinary", loaded, format, static_cast<const void*>(bytes.data()), length);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", loaded, GLenum{GL_LINK_STATUS}, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        Gl<void(GLuint)>("glUseProgram", loaded);
        return loaded;
    }

    void ExpectPlanesClip(const PlaneCase& c) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start(GetParam().first, GetParam().second));
        constexpr float kColour[4] = {0.25f, 0.5f, 0.75f, 1};
        for (uint32_t p = 0; p < 8; ++p) {
            const double a = p * 3.14159265358979323846 / 4;
            const double plane[4] = {std::cos(a), std::sin(a), 0, 0.6};
            Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum(GL_CLIP_PLANE0 + p), plane);
            if (((c.planes >> p) & 1) != 0)
                Gl<void(GLenum)>("glEnable", GLenum(GL_CLIP_PLANE0 + p));
        }
        const auto turnProjection = [] {
            Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef", 90.0f, 0.0f, 0.0f, 1.0f);
            Gl<void(GLenum)>("glMatrixMode", GLenum{GL_MODELVIEW});
        };
        if (c.turnedProjection && !c.turnBetweenDraws) turnProjection();
        const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
        std::function<void()> draw;
        if (c.fixedFunction) {
            draw = [&] {
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", kColour[0], kColour[1],
                                                             kColour[2], kColour[3]);
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                for (const auto& v : corners) Gl<void(GLfloat, GLfloat)>("glVertex2f", v[0], v[1]);
                Gl<void()>("glEnd");
            };
        } else {
            const std::string vertex =
                c.version130
                    ? Version130Vertex(c)
                    : std::string(
                          "attribute vec4 position;\nattribute vec4 colour;\n"
                          "varying vec4 c;\nvoid main() { gl_Position = position; "
                          "c = colour; gl_ClipVertex = ") +
                          (c.ownClipVertex ? "vec4(2.0 * position.xy - vec2(0.3, 0.0), 0.0, 1.0)"
                                           : "position") +
                          "; }\n";
            for (uint32_t p = 0; p < 8 && c.fromBinary; ++p)
                Gl<void(GLenum)>("glDisable", GLenum(GL_CLIP_PLANE0 + p));
            const char* fragment =
                c.version130 ? "#version 130\nin vec4 c;\nvoid main() { gl_FragColor = c; }\n"
                             : kColourFragment;
            GLuint program = c.vertexOnly ? Program({{GL_VERTEX_SHADER, vertex.c_str()}})
                                          : Program(vertex.c_str(), fragment);
            if (c.fromBinary) {
                ASSERT_NO_FATAL_FAILURE(program = Reloaded(program));
                for (uint32_t p = 0; p < 8; ++p)
                    if (((c.planes >> p) & 1) != 0)
                        Gl<void(GLenum)>("glEnable", GLenum(GL_CLIP_PLANE0 + p));
            }
            std::vector<float> data;
            for (const auto& v : corners) {
                data.insert(data.end(), {v[0], v[1], 0, 1});
                data.insert(data.end(), std::begin(kColour), std::end(kColour));
            }
            ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, data));
            draw = [] {
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            };
        }
        Picture before, after;
        if (c.turnBetweenDraws) {
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(draw, &before, &after));
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            turnProjection();
        }
        if (c.poppedPlanes) {
            Gl<void(GLbitfield)>("glPushAttrib", GLbitfield{GL_TRANSFORM_BIT});
            for (uint32_t p = 0; p < 8; ++p) {
                const double other[4] = {0, 0, 0, 1};
                Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum(GL_CLIP_PLANE0 + p), other);
            }
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(draw, &before, &after));
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            Gl<void()>("glPopAttrib");
        }
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(draw, &before, &after));
        const auto ndc = [](double x, double y) {
            return std::array<double, 2>{x / (kSize / 2.0) - 1, 1 - y / (kSize / 2.0)};
        };
        int wrong = 0, covered = 0, clipped = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const auto centre = ndc(col + 0.5, row + 0.5);
                const bool in = InsidePlanes(c, centre[0], centre[1]);
                bool judged = true;
                for (const auto& [dx, dy] : {std::pair{0.02, 0.0}, std::pair{-0.02, 0.0},
                                             std::pair{0.0, 0.02}, std::pair{0.0, -0.02}}) {
                    const auto p = ndc(col + 0.5 + dx, row + 0.5 + dy);
                    judged = judged && InsidePlanes(c, p[0], p[1]) == in;
                }
                if (!judged) continue;
                (in ? covered : clipped) += 1;
                const Rgba want = in ? Rgba{Unorm8(kColour[0]), Unorm8(kColour[1]),
                                            Unorm8(kColour[2]), Unorm8(kColour[3])}
                                     : before.At(col, row);
                const Rgba got = after.At(col, row);
                bool same = true;
                for (int k = 0; k < 4; ++k) same = same && std::abs(got[k] - want[k]) <= 1;
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << col << ", row " << row
                                  << (in ? " (inside)" : " (clipped)") << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(covered, 50);
        if (c.planes != 0) {
            EXPECT_GT(clipped, 20);
        }
    }
};

TEST_P(UserClipPlanes, CutWhereTheClipVertexLeavesAPlane) {
    const PlaneCase cases[] = {
        {"no plane", 0x00, false, false},
        {"planes 0 and 4 (one component of both registers)", 0x11, false, false},
        {"planes 1 and 5", 0x22, false, false},
        {"planes 0, 1, 4 and 5", 0x33, false, false},
        {"planes 0, 2 and 4", 0x15, false, false},
        {"all eight planes", 0xFF, false, false},
        {"plane 7 alone", 0x80, false, false},
        {"a clip vertex apart from the position", 0x0F, false, true},
        {"GLSL 1.30 gl_ClipVertex, planes 1 and 6", 0x42, false, true, true},
        {"gl_ClipDistance, no plane enabled", 0x00, false, true, true, 8},
        {"gl_ClipDistance, planes 0, 1, 4 and 5", 0x33, false, true, true, 8},
        {"gl_ClipDistance, planes 2 and 7", 0x84, false, true, true, 8},
        {"four gl_ClipDistance written, planes 0 and 2 enabled", 0x05, false, true, true, 4},
        {"gl_ClipDistance of a program binary, planes 2 and 7", 0x84, false, true, true, 8, true},
        // Fixed-function fragment processing after a vertex shader.
        {"gl_ClipDistance without a fragment shader, planes 0, 1, 4 and 5", 0x33, false, true,
         true, 8, false, true},
        {"four gl_ClipDistance without a fragment shader, planes 1 and 3", 0x0A, false, true,
         true, 4, false, true},
        {"gl_ClipVertex without a fragment shader, planes 1 and 6", 0x42, false, true, true, 0,
         false, true},
        {"the fixed-function eye position, planes 0, 2 and 4", 0x15, true, false},
        {"the fixed-function eye position, planes 3 and 7", 0x88, true, false},
        {"the fixed-function eye position under a turned projection, planes 0, 2 and 4", 0x15,
         true, false, false, 0, false, false, true},
        {"the fixed-function eye position under a turned projection, plane 1", 0x02, true, false,
         false, 0, false, false, true},
        {"the fixed-function eye position, the projection turned between two draws, plane 1",
         0x02, true, false, false, 0, false, false, true, true},
        {"the fixed-function eye position, planes 0, 2 and 4 popped after a draw under others",
         0x15, true, false, false, 0, false, false, false, false, true},
    };
    for (const PlaneCase& c : cases) {
        ASSERT_NO_FATAL_FAILURE(ExpectPlanesClip(c));
        CloseScreen();
    }
}

// Flat, smooth and noperspective outputs of a triangle cut by the near
// plane and by a user clip distance. GL: a smooth value is
// perspective-correct, sum u_i c_i / sum u_i (u as in AtPoint); a
// noperspective one is linear in window space over the whole triangle, its
// window weights u_i w_i (the point's NDC position is sum u_i w_i (x_i / w_i,
// y_i / w_i), since sum u_i w_i = 1); a flat one the last vertex's. A cut
// vertex that took its noperspective value at its place along the edge in
// clip space, as a smooth value does, would bend the window-linear ramp.
struct InterpolationCase {
    const char* name;
    // The distance gl_ClipDistance[0] = dot(position, plane) is enabled.
    bool clipDistance;
    Vertex t[3];
    float plane[4];
};

// The fragment shader's colour: every channel from one output, or channel
// 0 noperspective, 1 smooth and 2 flat in one draw.
enum class Outputs { kNoPerspective, kSmooth, kFlat, kMixed };

class ClippedInterpolation : public ClippedTriangles {
  protected:
    void ExpectInterpolated(const InterpolationCase& c, Outputs outputs) {
        ASSERT_NO_FATAL_FAILURE(Start(GetParam().first, GetParam().second));
        char plane[160];
        std::snprintf(plane, sizeof plane, "vec4(%.9g, %.9g, %.9g, %.9g)", c.plane[0],
                      c.plane[1], c.plane[2], c.plane[3]);
        const std::string vertex =
            std::string("#version 130\nin vec4 position;\nin vec4 colour;\n"
                        "flat out vec4 f;\nsmooth out vec4 s;\nnoperspective out vec4 n;\n"
                        "void main() {\n  gl_Position = position;\n  f = colour;\n"
                        "  s = colour;\n  n = colour;\n  gl_ClipDistance[0] = dot(position, ") +
            plane + ");\n}\n";
        const char* colour = outputs == Outputs::kNoPerspective ? "n"
                             : outputs == Outputs::kSmooth      ? "s"
                             : outputs == Outputs::kFlat        ? "f"
                                                                : "vec4(n.x, s.y, f.z, 1.0)";
        const std::string fragment =
            std::string("#version 130\nflat in vec4 f;\nsmooth in vec4 s;\n"
                        "noperspective in vec4 n;\nvoid main() { gl_FragColor = ") +
            colour + "; }\n";
        const GLuint program = Program(vertex.c_str(), fragment.c_str());
        ASSERT_NO_FATAL_FAILURE(Vertices(program, c.t, 3));
        if (c.clipDistance) Gl<void(GLenum)>("glEnable", GLenum{GL_CLIP_DISTANCE0});
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(DrawArraysBeforeAndAfter(GL_TRIANGLES, 3, &before, &after));
        int wrong = 0, covered = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                bool in = false;
                if (!Judged(c, col, row, &in)) continue;
                const Rgba got = after.At(col, row);
                Rgba expected = before.At(col, row);
                if (in) {
                    ++covered;
                    double u[3];
                    Weights(c.t, Centre(col + 0.5, row + 0.5), u);
                    std::array<double, 4> smooth{}, linear{};
                    double sum = 0;
                    for (int i = 0; i < 3; ++i) sum += u[i];
                    for (int k = 0; k < 4; ++k) {
                        for (int i = 0; i < 3; ++i) {
                            smooth[k] += u[i] * c.t[i].colour[k] / sum;
                            linear[k] += u[i] * c.t[i].clip[3] * c.t[i].colour[k];
                        }
                    }
                    for (int k = 0; k < 4; ++k) {
                        const double flat = c.t[2].colour[k];
                        const Outputs from = outputs != Outputs::kMixed ? outputs
                                             : k == 0 ? Outputs::kNoPerspective
                                             : k == 1 ? Outputs::kSmooth
                                                      : Outputs::kFlat;
                        const double want = k == 3 && outputs == Outputs::kMixed ? 1
                                            : from == Outputs::kNoPerspective ? linear[k]
                                            : from == Outputs::kSmooth        ? smooth[k]
                                                                              : flat;
                        expected[k] = Unorm8(want);
                    }
                }
                bool same = true;
                for (int k = 0; k < 4; ++k) same = same && std::abs(got[k] - expected[k]) <= 2;
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << col << ", row " << row
                                  << (in ? " (covered)" : " (not covered)") << ": " << got[0]
                                  << " " << got[1] << " " << got[2] << " " << got[3] << ", want "
                                  << expected[0] << " " << expected[1] << " " << expected[2]
                                  << " " << expected[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(covered, 60);
    }

  private:
    static std::array<double, 2> Centre(double col, double row) {
        return {col / (kSize / 2.0) - 1, 1 - row / (kSize / 2.0)};
    }
    // u = M^-1 (xn, yn, 1), M the vertices' (x, y, w) columns.
    static void Weights(const Vertex (&t)[3], const std::array<double, 2>& p, double u[3]) {
        double m[3][3];
        for (int i = 0; i < 3; ++i) {
            m[0][i] = t[i].clip[0];
            m[1][i] = t[i].clip[1];
            m[2][i] = t[i].clip[3];
        }
        const double rhs[3] = {p[0], p[1], 1};
        for (int k = 0; k < 3; ++k) {
            double a[3][3];
            std::memcpy(a, m, sizeof a);
            for (int r = 0; r < 3; ++r) a[r][k] = rhs[r];
            u[k] = Determinant(a) / Determinant(m);
        }
    }
    // Whether GL draws the point: inside the triangle, its NDC depth in
    // [-1, 1] and, when enabled, its clip distance (linear in clip space,
    // of the sign of sum u_i d_i) not negative.
    static bool Inside(const InterpolationCase& c, const std::array<double, 2>& p) {
        double u[3];
        Weights(c.t, p, u);
        double z = 0, d = 0;
        for (int i = 0; i < 3; ++i) {
            z += u[i] * c.t[i].clip[2];
            for (int k = 0; k < 4; ++k) d += u[i] * c.plane[k] * c.t[i].clip[k];
        }
        return u[0] > 0 && u[1] > 0 && u[2] > 0 && z > -1 && z < 1 && (!c.clipDistance || d > 0);
    }
    // The pixel is judged when points a fiftieth of a pixel around its
    // centre are drawn as it is; `in` tells whether it is.
    static bool Judged(const InterpolationCase& c, int col, int row, bool* in) {
        *in = Inside(c, Centre(col + 0.5, row + 0.5));
        for (const auto& [dx, dy] : {std::pair{0.02, 0.0}, std::pair{-0.02, 0.0},
                                     std::pair{0.0, 0.02}, std::pair{0.0, -0.02}}) {
            if (Inside(c, Centre(col + 0.5 + dx, row + 0.5 + dy)) != *in) return false;
        }
        return true;
    }
};

TEST_P(ClippedInterpolation, OutputsKeepTheirQualifiersAcrossCutEdges) {
    // The vertices' w differ fourfold, so that perspective-correct and
    // window-linear values part; vertex 0 lies past the near plane
    // (z < -w), and the distance cuts where NDC y > 0.3.
    const Vertex t[3] = {{{-0.8f, -0.7f, -2.5f, 1.0f}, {1.0f, 0.0f, 0.2f, 0.0f}},
                         {{3.4f, -3.0f, 0.0f, 4.0f}, {0.0f, 1.0f, 0.9f, 1.0f}},
                         {{-0.4f, 3.6f, 1.0f, 4.0f}, {0.1f, 0.3f, 0.6f, 0.5f}}};
    const float noPlane[4] = {0, 0, 0, 1};
    const float belowY[4] = {0, -1, 0, 0.3f};
    const auto make = [&](const char* name, bool distance, const float* plane) {
        InterpolationCase c{name, distance, {t[0], t[1], t[2]}, {}};
        std::memcpy(c.plane, plane, sizeof c.plane);
        return c;
    };
    const InterpolationCase cases[] = {
        make("the near plane", false, noPlane),
        make("the near plane and a clip distance", true, belowY),
    };
    const std::pair<Outputs, const char*> outputs[] = {
        {Outputs::kNoPerspective, "noperspective"},
        {Outputs::kSmooth, "smooth"},
        {Outputs::kFlat, "flat"},
        {Outputs::kMixed, "noperspective, smooth and flat in one draw"},
    };
    for (const InterpolationCase& c : cases) {
        for (const auto& [o, name] : outputs) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            ASSERT_NO_FATAL_FAILURE(ExpectInterpolated(c, o));
            CloseScreen();
        }
    }
}

// A line from past the near plane: GL interpolates its fragment at the
// parameter t of its centre's projection onto the whole line in window
// space, a noperspective value at t, a smooth one perspective-correct
// there ((1 - t) c_a / w_a + t c_b / w_b over (1 - t) / w_a + t / w_b), a
// flat one the last vertex's.
TEST_P(ClippedInterpolation, LineOutputsKeepTheirQualifiersPastTheNearPlane) {
    ASSERT_NO_FATAL_FAILURE(Start(GetParam().first, GetParam().second));
    const Vertex line[2] = {{{-0.9f, -0.6f, -2.0f, 1.0f}, {1.0f, 0.0f, 0.2f, 1.0f}},
                            {{3.2f, 2.0f, 0.0f, 4.0f}, {0.0f, 1.0f, 0.9f, 1.0f}}};
    const GLuint program = Program(
        "#version 130\nin vec4 position;\nin vec4 colour;\nflat out vec4 f;\n"
        "smooth out vec4 s;\nnoperspective out vec4 n;\n"
        "void main() { gl_Position = position; f = colour; s = colour; n = colour; }\n",
        "#version 130\nflat in vec4 f;\nsmooth in vec4 s;\nnoperspective in vec4 n;\n"
        "void main() { gl_FragColor = vec4(n.x, s.y, f.z, 1.0); }\n");
    ASSERT_NO_FATAL_FAILURE(Vertices(program, line, 2));
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(DrawArraysBeforeAndAfter(GL_LINES, 2, &before, &after));
    // The ends in window coordinates, memory rows downwards.
    double end[2][2];
    for (int i = 0; i < 2; ++i) {
        end[i][0] = (line[i].clip[0] / line[i].clip[3] + 1) * kSize / 2;
        end[i][1] = (1 - line[i].clip[1] / line[i].clip[3]) * kSize / 2;
    }
    const double dx = end[1][0] - end[0][0], dy = end[1][1] - end[0][1];
    int lit = 0, wrong = 0, near = 0;
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            const Rgba got = after.At(col, row);
            if (got == before.At(col, row)) continue;
            ++lit;
            const double t =
                ((col + 0.5 - end[0][0]) * dx + (row + 0.5 - end[0][1]) * dy) / (dx * dx + dy * dy);
            const double wa = line[0].clip[3], wb = line[1].clip[3];
            const double q = (1 - t) / wa + t / wb;
            // Depth z / w runs linearly in the window from -2 to 0: the
            // near plane keeps t above 0.5.
            near += t < 0.5 - 1.0 / kSize ? 1 : 0;
            const Rgba want = {
                Unorm8((1 - t) * line[0].colour[0] + t * line[1].colour[0]),
                Unorm8(((1 - t) * line[0].colour[1] / wa + t * line[1].colour[1] / wb) / q),
                Unorm8(line[1].colour[2]), 255};
            bool same = true;
            for (int k = 0; k < 4; ++k) same = same && std::abs(got[k] - want[k]) <= 2;
            if (!same && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << col << ", row " << row << " (t " << t
                              << "): " << got[0] << " " << got[1] << " " << got[2] << " "
                              << got[3] << ", want " << want[0] << " " << want[1] << " "
                              << want[2] << " " << want[3];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(near, 0);
    EXPECT_GE(lit, 8);
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndWidths, ClippedInterpolation,
                         testing::Values(std::pair<uint16_t, uint32_t>{SIMK_ID_GEN9, 8},
                                         std::pair<uint16_t, uint32_t>{SIMK_ID_GEN10, 16},
                                         std::pair<uint16_t, uint32_t>{SIMK_ID_GEN11, 8},
                                         std::pair<uint16_t, uint32_t>{SIMK_ID_GEN12, 16}));

// A primitive with a vertex of NaN or infinite coordinates: no point of
// an edge to that vertex lies in the clip volume at a known place, so the
// clipper makes no vertex there; the batch runs to its end and the
// triangle drawn after it in the same batch is whole.
TEST_P(ClippedTriangles, NonFiniteVerticesMakeNoVertexPastTheClipper) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        GLenum mode;
        float v[3][4];
    };
    const Case cases[] = {
        {"NaN everywhere but an infinite x or y", GL_TRIANGLES,
         {{0, 0, 0, 1}, {inf, nan, nan, nan}, {nan, -inf, nan, nan}}},
        {"an infinite x", GL_TRIANGLES, {{-0.5f, -0.5f, 0, 1}, {inf, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}}},
        {"a NaN w", GL_TRIANGLES, {{-0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, nan}, {-0.5f, 0.5f, 0, 1}}},
        {"a line to an infinite y", GL_LINES, {{-0.5f, -0.5f, 0, 1}, {0.5f, -inf, 0, 1}, {}}},
        {"a line to a NaN z", GL_LINES, {{-0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, nan, 1}, {}}},
    };
    constexpr float kColour[4] = {0.2f, 0.6f, 1.0f, 1.0f};
    const std::vector<std::array<float, 2>> whole = {{-0.6f, -0.6f}, {0.6f, -0.6f}, {0.0f, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start(GetParam().first, GetParam().second));
        const GLuint program = Program(kColourVertex, kColourFragment);
        std::vector<float> data;
        for (const auto& v : c.v) {
            data.insert(data.end(), v, v + 4);
            data.insert(data.end(), kColour, kColour + 4);
        }
        for (const auto& corner : whole) {
            data.insert(data.end(), {corner[0], corner[1], 0, 1});
            data.insert(data.end(), kColour, kColour + 4);
        }
        ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, data));
        const GLenum mode = c.mode;
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [mode] {
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0,
                                                 mode == GL_LINES ? 2 : 3);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 3, 3);
            },
            &before, &after));
        int wrong = 0;
        const std::set<Pixel> covered = Cover(GL_TRIANGLES, whole);
        for (const Pixel& p : covered) {
            const Rgba got = after.At(p.first, p.second);
            const Rgba want = {Unorm8(kColour[0]), Unorm8(kColour[1]), Unorm8(kColour[2]),
                               Unorm8(kColour[3])};
            bool same = true;
            for (int k = 0; k < 4; ++k) same = same && std::abs(got[k] - want[k]) <= 1;
            if (!same && ++wrong <= 3) ADD_FAILURE() << "pixel " << p.first << ", row " << p.second;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(covered.size(), 100u);
        CloseScreen();
    }
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndWidths, UserClipPlanes,
                         testing::Values(std::pair<uint16_t, uint32_t>{SIMK_ID_GEN9, 8},
                                         std::pair<uint16_t, uint32_t>{SIMK_ID_GEN10, 16}));

INSTANTIATE_TEST_SUITE_P(FamiliesAndWidths, ClippedTriangles,
                         testing::Values(std::pair<uint16_t, uint32_t>{SIMK_ID_GEN9, 8},
                                         std::pair<uint16_t, uint32_t>{SIMK_ID_GEN9, 16},
                                         std::pair<uint16_t, uint32_t>{SIMK_ID_GEN10, 16}));

}  // namespace
