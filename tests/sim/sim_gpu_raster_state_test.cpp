// GL's raster state on the simulated GPU, through the test loader and
// pelo7_dri.so: polygon stipple, wide and stippled lines, and point sprites
// with GL_COORD_REPLACE. The expected pixels follow GL's rules, computed
// here from the host reference rasteriser's width-1 coverage.
#include <algorithm>
#include <map>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

class GpuRasterStateTest : public GpuPictureTest {
  protected:
    // The pixels of a sprite of side `side` at GL window (x, y) hold its
    // point coordinates (s, t, 0, 1) for `origin`, within one unit; the
    // others keep `before`. Returns the covered pixels.
    static std::set<Pixel> ExpectPointCoordinates(const Picture& before, const Picture& after,
                                                  double x, double y, double side, GLint origin) {
        const std::set<Pixel> covered = reference_raster::CoverPoint(
            {Ndc(x), Ndc(y), 0, 1}, side, kWindow, kSize, kSize, true);
        EXPECT_EQ(covered.size(), size_t(side * side));
        ExpectPixels(
            before, after, covered,
            [&](int col, int row) {
                const auto [s, t] = PointSpriteCoordinates(col, row, x, y, side, origin);
                return Rgba{Unorm8(s), Unorm8(t), 0, 255};
            },
            1);
        return covered;
    }
};

const char* const kConstantColour = "void main() { gl_FragColor = vec4(0.8, 0.2, 0.6, 1.0); }\n";
const Rgba kEncoded{Unorm8(0.8), Unorm8(0.2), Unorm8(0.6), 255};

void DrawArrays(GLenum mode, GLint first, GLsizei count) {
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, first, count);
}

// GL row of a memory row of the (y-inverted) window-system drawable.
int GlRow(int row) {
    return kSize - 1 - row;
}

// A 32 x 32 stipple, four bytes a row (row 0 the bottom one), that no
// shift or flip maps onto itself.
std::array<uint8_t, 128> Pattern(uint32_t seed) {
    std::array<uint8_t, 128> bytes{};
    uint32_t v = seed;
    for (uint8_t& b : bytes) {
        v = v * 1103515245u + 12345u;
        b = static_cast<uint8_t>(v >> 16);
    }
    return bytes;
}

// GL: fragment (x, y) passes when bit x mod 32 of row y mod 32 is set, the
// first of a row's bits being the first byte's most significant one.
bool StippleBit(const std::array<uint8_t, 128>& p, int x, int y) {
    const uint8_t byte = p[4 * (y % 32) + (x % 32) / 8];
    return ((byte >> (7 - x % 8)) & 1) != 0;
}

// Triangles drawn with GL's default stipple (every bit set: enabled but
// never set, it drops nothing), a stipple, a second stipple set between two
// draws of one batch, then the stipple off: each triangle keeps the pattern
// in force when it was drawn.
TEST_F(GpuRasterStateTest, PolygonStippleMasksTrianglesByWindowPosition) {
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(0.5), Ndc(1.2)},   {Ndc(15.7), Ndc(3.1)},  {Ndc(6.3), Ndc(30.6)},
        {Ndc(16.2), Ndc(0.4)},  {Ndc(31.5), Ndc(8.3)},  {Ndc(20.1), Ndc(31.2)},
        {Ndc(10.5), Ndc(20.5)}, {Ndc(26.5), Ndc(20.5)}, {Ndc(18.5), Ndc(31.9)},
        {Ndc(1.5), Ndc(24.5)},  {Ndc(9.5), Ndc(24.5)},  {Ndc(1.5), Ndc(31.5)}};
    const std::array<uint8_t, 128> first = Pattern(7), second = Pattern(99);
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Program(kPositionShader, kConstantColour);
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLenum)>("glEnable", GLenum{GL_POLYGON_STIPPLE});
                DrawArrays(GL_TRIANGLES, 9, 3);
                Gl<void(const GLubyte*)>("glPolygonStipple", first.data());
                DrawArrays(GL_TRIANGLES, 0, 3);
                Gl<void(const GLubyte*)>("glPolygonStipple", second.data());
                DrawArrays(GL_TRIANGLES, 3, 3);
                Gl<void(GLenum)>("glDisable", GLenum{GL_POLYGON_STIPPLE});
                DrawArrays(GL_TRIANGLES, 6, 3);
            },
            &before, &after));
        std::set<Pixel> covered;
        const std::array<uint8_t, 128>* patterns[4] = {&first, &second, nullptr, nullptr};
        for (int t = 0; t < 4; ++t) {
            const std::vector<std::array<float, 2>> one(corners.begin() + 3 * t,
                                                        corners.begin() + 3 * t + 3);
            for (const Pixel& p : Cover(GL_TRIANGLES, one)) {
                if (patterns[t] == nullptr || StippleBit(*patterns[t], p.first, GlRow(p.second)))
                    covered.insert(p);
            }
        }
        ExpectPixels(
            before, after, covered, [](int, int) { return kEncoded; }, 0);
        CloseScreen();
    }
}

// GL's aliased wide line: the segment moved by -(w - 1) / 2 along its
// minor axis, each of its width-1 fragments grown into a run of w towards
// the minor axis's larger coordinates. `steps` numbers the runs from a, in
// the order the line passes them. Memory rows run down, GL rows up; with
// odd widths the run is centred, so both give the same pixels.
struct WideLine {
    std::map<Pixel, int> steps;
    int runs = 0;
};
WideLine CoverWideLine(std::array<double, 2> a, std::array<double, 2> b, int width) {
    const bool xMajor = std::fabs(b[0] - a[0]) >= std::fabs(b[1] - a[1]);
    const int axis = xMajor ? 1 : 0;
    const double shift = (width - 1) / 2.0 * 2.0 / kSize;  // in NDC
    a[axis] -= shift;
    b[axis] -= shift;
    const std::set<Pixel> thin = reference_raster::CoverLine({a[0], a[1], 0, 1}, {b[0], b[1], 0, 1},
                                                             kWindow, kSize, kSize, true);
    // Order along the segment: the projection of each centre.
    const std::array<double, 2> wa = WindowRow({float(a[0]), float(a[1])});
    const std::array<double, 2> wb = WindowRow({float(b[0]), float(b[1])});
    std::vector<std::pair<double, Pixel>> order;
    for (const Pixel& p : thin) {
        const double t =
            (p.first + 0.5 - wa[0]) * (wb[0] - wa[0]) + (p.second + 0.5 - wa[1]) * (wb[1] - wa[1]);
        order.emplace_back(t, p);
    }
    std::sort(order.begin(), order.end());
    WideLine out;
    for (const auto& [t, p] : order) {
        for (int i = 0; i < width; ++i) {
            // GL's larger minor coordinate: up (a smaller memory row) for y.
            const Pixel q = xMajor ? Pixel{p.first, p.second - i} : Pixel{p.first + i, p.second};
            if (q.first >= 0 && q.first < kSize && q.second >= 0 && q.second < kSize)
                out.steps[q] = out.runs;
        }
        ++out.runs;
    }
    return out;
}

enum class Stipple { kOff, kDefault, kSet };

struct LineCase {
    const char* what;
    GLenum mode;
    float width;
    Stipple stipple;  // off, enabled with GL's defaults, or set
    GLint factor;     // the argument of glLineStipple
    GLushort pattern;
};

// Line lists and strips of several widths, with and without the stipple:
// a list restarts the stipple at each segment, a strip counts on across
// its vertices; a stippled wide line keeps or drops whole runs.
TEST_F(GpuRasterStateTest, WideAndStippledLinesFollowGlsAliasedRules) {
    const std::vector<std::array<float, 2>> vertices = {{Ndc(3.3), Ndc(5.6)},
                                                        {Ndc(28.4), Ndc(12.2)},
                                                        {Ndc(22.6), Ndc(29.3)},
                                                        {Ndc(6.2), Ndc(18.7)}};
    const LineCase cases[] = {
        {"width 3", GL_LINES, 3.0f, Stipple::kOff, 1, 0xFFFF},
        {"width 5 strip", GL_LINE_STRIP, 5.0f, Stipple::kOff, 1, 0xFFFF},
        {"width 2.6 rounds to 3", GL_LINES, 2.6f, Stipple::kOff, 1, 0xFFFF},
        {"stippled list", GL_LINES, 1.0f, Stipple::kSet, 1, 0x3A6F},
        {"stippled strip, factor 3", GL_LINE_STRIP, 1.0f, Stipple::kSet, 3, 0xB5C3},
        {"stippled loop", GL_LINE_LOOP, 1.0f, Stipple::kSet, 2, 0x0FF1},
        {"stippled width 3 strip", GL_LINE_STRIP, 3.0f, Stipple::kSet, 1, 0x6D2B},
        // GL's defaults: factor 1, pattern 0xFFFF, whether set again or not.
        {"stipple enabled, never set", GL_LINE_STRIP, 1.0f, Stipple::kDefault, 1, 0xFFFF},
        {"stipple set to the defaults", GL_LINE_LOOP, 1.0f, Stipple::kSet, 1, 0xFFFF},
        // GL clamps the factor to [1, 256].
        {"stipple factor 0 draws as 1", GL_LINE_STRIP, 1.0f, Stipple::kSet, 0, 0x3A6F},
        {"stipple factor -5 draws as 1", GL_LINES, 1.0f, Stipple::kSet, -5, 0xB5C3},
        {"stipple factor 1000 draws as 256", GL_LINE_STRIP, 1.0f, Stipple::kSet, 1000, 0xFFFE},
    };
    for (uint16_t family : kEveryFamily) {
        for (const LineCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, kConstantColour);
            ASSERT_NO_FATAL_FAILURE(Positions(vertices));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLfloat)>("glLineWidth", c.width);
                    if (c.stipple != Stipple::kOff)
                        Gl<void(GLenum)>("glEnable", GLenum{GL_LINE_STIPPLE});
                    if (c.stipple == Stipple::kSet)
                        Gl<void(GLint, GLushort)>("glLineStipple", c.factor, c.pattern);
                    DrawArrays(c.mode, 0, GLsizei(vertices.size()));
                },
                &before, &after));
            const int width = static_cast<int>(std::lround(c.width));
            const int factor = std::clamp(c.factor, 1, 256);
            std::set<Pixel> covered;
            int counted = 0;  // the stipple's runs before this segment
            const auto add = [&](size_t a, size_t b) {
                const WideLine line = CoverWideLine({vertices[a][0], vertices[a][1]},
                                                    {vertices[b][0], vertices[b][1]}, width);
                if (c.mode == GL_LINES) counted = 0;
                for (const auto& [p, step] : line.steps) {
                    const int s = counted + step;
                    if (c.stipple == Stipple::kOff || ((c.pattern >> ((s / factor) % 16)) & 1) != 0)
                        covered.insert(p);
                }
                counted += line.runs;
            };
            const size_t n = vertices.size();
            for (size_t i = 0; i + 1 < n; i += c.mode == GL_LINES ? 2 : 1) add(i, i + 1);
            if (c.mode == GL_LINE_LOOP) add(n - 1, 0);
            ExpectPixels(
                before, after, covered, [](int, int) { return kEncoded; }, 0);
            CloseScreen();
        }
    }
}

// A 4 x 4 texture of distinct texels.
Rgba SpriteTexel(int s, int t) {
    return {40 + 60 * s, 30 + 70 * t, (s * 5 + t * 3) * 10, 255};
}

struct SpriteCase {
    const char* what;
    GLint replace;
    GLint origin;
};

// A textured point of size 8 with GL_COORD_REPLACE: GL gives the pixel
// whose centre is (xc, yc) the coordinates s = 1/2 + (xc - x) / 8 and
// t = 1/2 + (yc - y) / 8 about the point's centre (x, y) with the origin
// GL_LOWER_LEFT, t = 1/2 - (yc - y) / 8 with GL_UPPER_LEFT; without
// replacement every pixel takes the vertex's texture coordinate.
TEST_F(GpuRasterStateTest, PointSpritesReplaceTextureCoordinates) {
    const SpriteCase cases[] = {{"upper-left origin", GL_TRUE, GL_UPPER_LEFT},
                                {"lower-left origin", GL_TRUE, GL_LOWER_LEFT},
                                {"no replacement", GL_FALSE, GL_UPPER_LEFT}};
    std::vector<uint8_t> texels;
    for (int t = 0; t < 4; ++t) {
        for (int s = 0; s < 4; ++s) {
            for (int v : SpriteTexel(s, t)) texels.push_back(static_cast<uint8_t>(v));
        }
    }
    constexpr double kX = 12, kY = 17, kSide = 8;  // GL window coordinates
    const float vertexCoord[2] = {0.6f, 0.1f};
    for (uint16_t family : kEveryFamily) {
        for (const SpriteCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 4, 4, 0, GLenum{GL_RGBA},
                GLenum{GL_UNSIGNED_BYTE}, texels.data());
            for (GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, filter,
                                                GLint{GL_NEAREST});
            }
            Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                            GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_REPLACE});
            Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
            Gl<void(GLenum)>("glEnable", GLenum{GL_POINT_SPRITE});
            Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_POINT_SPRITE},
                                            GLenum{GL_COORD_REPLACE}, c.replace);
            Gl<void(GLenum, GLint)>("glPointParameteri", GLenum{GL_POINT_SPRITE_COORD_ORIGIN},
                                    c.origin);
            Gl<void(GLfloat)>("glPointSize", float(kSide));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
                    Gl<void(GLfloat, GLfloat)>("glTexCoord2f", vertexCoord[0], vertexCoord[1]);
                    Gl<void(GLfloat, GLfloat)>("glVertex2f", Ndc(kX), Ndc(kY));
                    Gl<void()>("glEnd");
                },
                &before, &after));
            const std::set<Pixel> covered = reference_raster::CoverPoint(
                {Ndc(kX), Ndc(kY), 0, 1}, kSide, kWindow, kSize, kSize, true);
            ASSERT_EQ(covered.size(), 64u);
            ExpectPixels(
                before, after, covered,
                [&](int col, int row) {
                    double s = vertexCoord[0], t = vertexCoord[1];
                    if (c.replace == GL_TRUE) {
                        const auto st = PointSpriteCoordinates(col, row, kX, kY, kSide, c.origin);
                        s = st[0];
                        t = st[1];
                    }
                    return SpriteTexel(int(std::floor(s * 4)), int(std::floor(t * 4)));
                },
                0);
            CloseScreen();
        }
    }
}

// A GLSL fragment shader writes gl_PointCoord as its colour on a point of
// size 8 with point sprites on: each covered pixel holds (s, t, 0, 1) by
// GL's rule above for either origin, within one unit of the encoding.
TEST_F(GpuRasterStateTest, GlslPointsReadTheirPointCoordinates) {
    constexpr double kX = 12, kY = 17, kSide = 8;  // GL window coordinates
    for (uint16_t family : kEveryFamily) {
        for (GLint origin : {GL_UPPER_LEFT, GL_LOWER_LEFT}) {
            SCOPED_TRACE("origin " + std::to_string(origin) + " on device " +
                         std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            Program(
                "#version 120\nattribute vec4 position;\n"
                "void main() { gl_Position = position; }\n",
                "#version 120\n"
                "void main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n");
            Gl<void(GLenum)>("glEnable", GLenum{GL_POINT_SPRITE});
            Gl<void(GLenum, GLint)>("glPointParameteri", GLenum{GL_POINT_SPRITE_COORD_ORIGIN},
                                    origin);
            Gl<void(GLfloat)>("glPointSize", float(kSide));
            ASSERT_NO_FATAL_FAILURE(Positions({{float(Ndc(kX)), float(Ndc(kY))}}));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1); },
                &before, &after));
            ExpectPointCoordinates(before, after, kX, kY, kSide, origin);
            CloseScreen();
        }
    }
}

// OpenGL ES 2 and 3 and the 3.3 core profile have no point-sprite enable:
// every point is a sprite, so gl_PointCoord holds (s, t) at each covered
// pixel of a point the vertex shader sizes 8, with the upper-left origin,
// as it does in a compatibility context with sprites enabled. The point is
// drawn into the window and then into a framebuffer object (rows in the
// other order); the origin follows the framebuffer drawn to.
TEST_F(GpuRasterStateTest, PointsAreSpritesWhereTheContextHasNoSpriteEnable) {
    constexpr double kX = 12, kY = 17, kSide = 8;  // GL window coordinates
    const struct Kind {
        const char* what;
        int api;
        std::vector<uint32_t> attributes;
        const char* vertex;
        const char* fragment;
        bool es;
    } kinds[] = {
        {"OpenGL ES 2", 2, {0, 2, 1, 0},
         "attribute vec4 position;\n"
         "void main() { gl_Position = position; gl_PointSize = 8.0; }\n",
         "precision mediump float;\n"
         "void main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n",
         true},
        {"OpenGL ES 3", 2, {0, 3, 1, 0},
         "#version 300 es\nin vec4 position;\n"
         "void main() { gl_Position = position; gl_PointSize = 8.0; }\n",
         "#version 300 es\nprecision mediump float;\nout vec4 colour;\n"
         "void main() { colour = vec4(gl_PointCoord, 0.0, 1.0); }\n",
         true},
        {"desktop", 0, {},
         "#version 120\nattribute vec4 position;\n"
         "void main() { gl_Position = position; gl_PointSize = 8.0; }\n",
         "#version 120\n"
         "void main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n",
         false},
        {"OpenGL 3.3 core", 3, {0, 3, 1, 3},
         "#version 330\nin vec4 position;\n"
         "void main() { gl_Position = position; gl_PointSize = 8.0; }\n",
         "#version 330\nout vec4 colour;\n"
         "void main() { colour = vec4(gl_PointCoord, 0.0, 1.0); }\n",
         false},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Kind& kind : kinds) {
            // Family 12 reads a mediump gl_PointCoord wrongly (an open fault
            // of its reduced-precision inputs).
            if (kind.es && family == SIMK_ID_GEN12) continue;
            SCOPED_TRACE(std::string(kind.what) + " on device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
            ASSERT_NO_FATAL_FAILURE(Bind(kind.api, kind.attributes));
            simk_gpu_force_fragment_width(fd_, 16);
            if (kind.api == 0) {
                Gl<void(GLenum)>("glEnable", GLenum{GL_POINT_SPRITE});
                Gl<void(GLenum)>("glEnable", GLenum{GL_PROGRAM_POINT_SIZE});
            }
            if (kind.api == 3) {
                GLuint vertexArray = 0;
                Gl<void(GLsizei, GLuint*)>("glGenVertexArrays", 1, &vertexArray);
                Gl<void(GLuint)>("glBindVertexArray", vertexArray);
                // The size comes from the program in every kind.
                Gl<void(GLenum)>("glEnable", GLenum{GL_PROGRAM_POINT_SIZE});
            }
            Program(kind.vertex, kind.fragment);
            ASSERT_NO_FATAL_FAILURE(Positions({{-3.0f, 0.0f}, {float(Ndc(kX)), float(Ndc(kY))}}));
            Picture before, after;
            // These contexts have no glBegin: the picture before is that of a
            // point left of the window.
            ASSERT_NO_FATAL_FAILURE(Drawn([] { DrawArrays(GL_POINTS, 0, 1); }, &before));
            ASSERT_NO_FATAL_FAILURE(Drawn([] { DrawArrays(GL_POINTS, 1, 1); }, &after));
            const std::set<Pixel> covered =
                ExpectPointCoordinates(before, after, kX, kY, kSide, GL_UPPER_LEFT);
            // The same point drawn into a framebuffer object, whose rows run
            // bottom-up: the origin is the same corner of GL's window
            // coordinates.
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA}, kSize, kSize, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, nullptr);
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D}, texture, 0);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            DrawArrays(GL_POINTS, 1, 1);
            std::vector<uint8_t> pixels(4 * kSize * kSize);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                pixels.data());
            int wrong = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int col = 0; col < kSize; ++col) {
                    const int row = kSize - 1 - y;  // the drawable's memory row
                    Rgba want{0, 0, 0, 0};
                    if (covered.count({col, row}) != 0) {
                        const auto [s, t] =
                            PointSpriteCoordinates(col, row, kX, kY, kSide, GL_UPPER_LEFT);
                        want = Rgba{Unorm8(s), Unorm8(t), 0, 255};
                    }
                    const uint8_t* got = &pixels[4 * (kSize * y + col)];
                    for (int k = 0; k < 4; ++k) {
                        if (std::abs(got[k] - want[k]) > 1) {
                            if (++wrong <= 4)
                                ADD_FAILURE() << "framebuffer pixel " << col << ", " << y
                                              << " channel " << k << ": " << int(got[k])
                                              << ", want " << want[k];
                            break;
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            CloseScreen();
        }
    }
}

// GLSL shaders pass two texture coordinate sets; with point sprites and
// GL_COORD_REPLACE on unit 1 alone, set 1 takes the point coordinates of
// each pixel for either origin and set 0 keeps the vertex's value.
TEST_F(GpuRasterStateTest, GlslTextureCoordinatesOfAReplacingUnitTakeThePointCoordinates) {
    constexpr double kX = 20, kY = 9, kSide = 8;  // GL window coordinates
    for (uint16_t family : kEveryFamily) {
        for (GLint origin : {GL_UPPER_LEFT, GL_LOWER_LEFT}) {
            SCOPED_TRACE("origin " + std::to_string(origin) + " on device " +
                         std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            Program(
                "#version 120\nattribute vec4 position;\n"
                "void main() {\n"
                "  gl_Position = position;\n"
                "  gl_TexCoord[0] = vec4(0.6, 0.1, 0.0, 1.0);\n"
                "  gl_TexCoord[1] = vec4(0.3, 0.9, 0.0, 1.0);\n"
                "}\n",
                "#version 120\n"
                "void main() { gl_FragColor = vec4(gl_TexCoord[0].xy, gl_TexCoord[1].xy); }\n");
            Gl<void(GLenum)>("glEnable", GLenum{GL_POINT_SPRITE});
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE1});
            Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_POINT_SPRITE},
                                            GLenum{GL_COORD_REPLACE}, GLint{GL_TRUE});
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
            Gl<void(GLenum, GLint)>("glPointParameteri", GLenum{GL_POINT_SPRITE_COORD_ORIGIN},
                                    origin);
            Gl<void(GLfloat)>("glPointSize", float(kSide));
            ASSERT_NO_FATAL_FAILURE(Positions({{float(Ndc(kX)), float(Ndc(kY))}}));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1); },
                &before, &after));
            const std::set<Pixel> covered = reference_raster::CoverPoint(
                {Ndc(kX), Ndc(kY), 0, 1}, kSide, kWindow, kSize, kSize, true);
            ASSERT_EQ(covered.size(), 64u);
            ExpectPixels(
                before, after, covered,
                [&](int col, int row) {
                    const auto [s, t] = PointSpriteCoordinates(col, row, kX, kY, kSide, origin);
                    return Rgba{Unorm8(0.6), Unorm8(0.1), Unorm8(s), Unorm8(t)};
                },
                1);
            CloseScreen();
        }
    }
}

}  // namespace
