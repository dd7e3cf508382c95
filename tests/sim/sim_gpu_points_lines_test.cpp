// Points and lines drawn by GLSL programs on the simulated GPU, through the
// test loader and pelo7_dri.so: the pixels written are those the host
// reference rasteriser covers by GL's aliased point and width-1 line rules,
// in the colours GL gives them.
#include <algorithm>
#include <cmath>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using GpuPointsLinesTest = GpuPictureTest;

const char* const kConstantColour = "void main() { gl_FragColor = vec4(0.8, 0.2, 0.6, 1.0); }\n";
const Rgba kEncoded{Unorm8(0.8), Unorm8(0.2), Unorm8(0.6), 255};

void DrawArrays(GLenum mode, GLsizei count) {
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, count);
}

// A projection with the eye-space depths near..far, the vertex moved to eye
// z `eyeZ`, and the point size, distance attenuation and size limits.
void SetPointAttenuation(double nearZ, double farZ, float eyeZ, float size,
                         const GLfloat (&attenuation)[3], float minimum, float maximum) {
    Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
    Gl<void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho", -1.0, 1.0, -1.0,
                                                                         1.0, nearZ, farZ);
    Gl<void(GLenum)>("glMatrixMode", GLenum{GL_MODELVIEW});
    Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 0.0f, 0.0f, eyeZ);
    Gl<void(GLfloat)>("glPointSize", size);
    Gl<void(GLenum, const GLfloat*)>("glPointParameterfv", GLenum{GL_POINT_DISTANCE_ATTENUATION},
                                     attenuation);
    Gl<void(GLenum, GLfloat)>("glPointParameterf", GLenum{GL_POINT_SIZE_MIN}, minimum);
    Gl<void(GLenum, GLfloat)>("glPointParameterf", GLenum{GL_POINT_SIZE_MAX}, maximum);
}

// Points of several sizes, off and on pixel centres: each covers the square
// of its size, at either fragment width. A program of a vertex shader alone
// colours them by gl_FrontColor through fixed-function fragment processing;
// its points keep the size glPointSize gives.
TEST_F(GpuPointsLinesTest, PointsCoverTheSquareOfTheirSize) {
    const std::vector<std::array<float, 2>> points = {
        {Ndc(5.5), Ndc(5.5)}, {Ndc(12), Ndc(20)}, {Ndc(24.3), Ndc(8.8)}, {Ndc(27.5), Ndc(26)}};
    const char* const vertexOnly =
        "attribute vec4 position;\n"
        "void main() { gl_Position = position; gl_FrontColor = vec4(0.8, 0.2, 0.6, 1.0); }\n";
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u, 0u}) {
            for (float size : {1.0f, 2.0f, 3.0f, 5.0f}) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width) +
                             " size " + std::to_string(size));
                // Width 0: the vertex-only program, at width 8.
                ASSERT_NO_FATAL_FAILURE(Start(family, width == 0 ? 8 : width));
                if (width == 0) {
                    Program({{GL_VERTEX_SHADER, vertexOnly}});
                } else {
                    Program(kPositionShader, kConstantColour);
                }
                Gl<void(GLfloat)>("glPointSize", size);
                ASSERT_NO_FATAL_FAILURE(Positions(points));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [&] { DrawArrays(GL_POINTS, GLsizei(points.size())); }, &before, &after));
                std::set<Pixel> covered;
                for (const auto& p : points) {
                    const std::set<Pixel> one =
                        reference_raster::CoverPoint(ClipOf(p), size, kWindow, kSize, kSize, true);
                    covered.insert(one.begin(), one.end());
                }
                ExpectPixels(
                    before, after, covered, [](int, int) { return kEncoded; }, 0);
                CloseScreen();
            }
        }
    }
}

// Fixed-function points under distance attenuation. The modelview moves
// the vertex 4 units in front of the eye and an orthographic projection
// keeps it at its window place, so its eye distance d is the length of
// (x, y, -4), not |z_eye|; GL sizes the point clamp(size / sqrt(a + b d +
// c d^2), GL_POINT_SIZE_MIN, GL_POINT_SIZE_MAX). Each case's size is chosen
// on the host so that the attenuated size is `want` before the clamp; every
// point, centred on a pixel corner, covers the square of its clamped even
// side.
TEST_F(GpuPointsLinesTest, FixedFunctionPointsFollowDistanceAttenuation) {
    const struct Case {
        const char* what;
        float a, b, c;
        double want;                // attenuated size before the clamp
        float minimum, maximum;     // GL_POINT_SIZE_MIN and _MAX
        double side;                // the side drawn
    } cases[] = {
        {"constant term alone", 0.25f, 0.0f, 0.0f, 4, 0, 64, 4},
        {"linear term", 0.0f, 1.0f, 0.0f, 6, 0, 64, 6},
        {"quadratic term", 0.0f, 0.0f, 2.0f, 2, 0, 64, 2},
        {"all three terms", 0.5f, 0.25f, 0.5f, 8, 1, 64, 8},
        {"clamped to the maximum", 0.25f, 0.0f, 0.0f, 10, 0, 6, 6},
        {"clamped to the minimum", 0.0f, 0.0f, 4.0f, 1, 4, 64, 4},
        {"no attenuation", 1.0f, 0.0f, 0.0f, 2, 0, 64, 2},
        {"the minimum equal to the maximum", 1.0f, 100.0f, 100.0f, 0.015, 10, 10, 10},
        {"a size below the minimum", 1.0f, 100.0f, 100.0f, 1.0 / 64, 10, 64, 10},
    };
    const double x = 12, y = 20, z = 0.5;  // window place; depth range of the projection
    const std::array<float, 3> vertex = {Ndc(x), Ndc(y), 0.0f};
    const double eyeZ = -4.0;
    const double d = std::sqrt(double(vertex[0]) * vertex[0] +
                               double(vertex[1]) * vertex[1] + eyeZ * eyeZ);
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const double size = c.want * std::sqrt(c.a + c.b * d + c.c * d * d);
            const GLfloat attenuation[3] = {c.a, c.b, c.c};
            SetPointAttenuation(4.0 - z, 4.0 + z + 0.0001, float(eyeZ), float(size), attenuation,
                                c.minimum, c.maximum);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.8f, 0.2f, 0.6f, 1.0f);
            GLuint buffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr{sizeof vertex},
                vertex.data(), GLenum{GL_STATIC_DRAW});
            Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 3, GLenum{GL_FLOAT},
                                                          0, nullptr);
            Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(
                BeforeAndAfter([] { DrawArrays(GL_POINTS, 1); }, &before, &after));
            const std::set<Pixel> covered = reference_raster::CoverPoint(
                {vertex[0], vertex[1], 0.0f, 1}, c.side, kWindow, kSize, kSize, true);
            ASSERT_EQ(covered.size(), size_t(c.side * c.side));
            ExpectPixels(
                before, after, covered, [](int, int) { return kEncoded; }, 0);
            CloseScreen();
        }
    }
}

// Smooth fixed-function points cover the disc of their size, attenuated by
// the eye distance and clamped to GL_POINT_SIZE_MIN and _MAX (the clamp
// holds without attenuation too): the alpha the coverage gives adds up to
// its area, pi (s / 2)^2, and its widest row spans about s pixels. The eye
// distance is 4 (a translation, no projection scale).
TEST_F(GpuPointsLinesTest, SmoothPointsTakeTheirAttenuatedSize) {
    const struct Case {
        const char* what;
        float a, b, c;
        double want;             // attenuated size
        float minimum, maximum;  // GL_POINT_SIZE_MIN and _MAX
    } cases[] = {
        {"quadratic term", 0.0f, 0.0f, 1.0f, 9, 0, 64},
        {"all three terms", 1.0f, 0.5f, 0.25f, 6, 0, 64},
        {"clamped to the maximum", 0.25f, 0.0f, 0.0f, 12, 0, 7},
        {"clamped to the minimum", 1.0f, 100.0f, 100.0f, 1.0 / 64, 11, 11},
        {"no attenuation", 1.0f, 0.0f, 0.0f, 8, 0, 64},
        {"no attenuation, clamped to the minimum", 1.0f, 0.0f, 0.0f, 1, 11, 11},
        {"no attenuation, clamped to the maximum", 1.0f, 0.0f, 0.0f, 12, 0, 7},
    };
    const std::array<float, 3> vertex = {Ndc(16), Ndc(16), 0.0f};
    const double d = 4.0;
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const double size = c.want * std::sqrt(c.a + c.b * d + c.c * d * d);
            const double drawn = std::clamp(c.want, double(c.minimum), double(c.maximum));
            const GLfloat attenuation[3] = {c.a, c.b, c.c};
            SetPointAttenuation(3.0, 5.0, float(-d), float(size), attenuation, c.minimum,
                                c.maximum);
            Gl<void(GLenum)>("glEnable", GLenum{GL_POINT_SMOOTH});
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f);
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [&] {
                    ClearToBlack();
                    Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
                    Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", vertex[0], vertex[1],
                                                        vertex[2]);
                    Gl<void()>("glEnd");
                },
                &picture));
            double area = 0;
            int widest = 0;
            for (int row = 0; row < kSize; ++row) {
                int across = 0;
                for (int col = 0; col < kSize; ++col) {
                    area += picture.At(col, row)[3] / 255.0;
                    if (picture.At(col, row)[3] != 0) ++across;
                }
                widest = std::max(widest, across);
            }
            const double disc = M_PI * drawn * drawn / 4;
            // Nine samples a pixel: within a sample row of the edge.
            EXPECT_NEAR(area, disc, M_PI * drawn / 3 + 0.5) << "size " << drawn;
            EXPECT_LE(std::abs(widest - drawn), 1.5) << "size " << drawn;
            CloseScreen();
        }
    }
}

// Line lists, strips and loops in every direction: the pixels of their
// segments by the diamond-exit rule.
TEST_F(GpuPointsLinesTest, LinesCoverThePixelsOfTheirSegments) {
    const std::vector<std::array<float, 2>> vertices = {
        {Ndc(2.3), Ndc(3.7)},  {Ndc(29.6), Ndc(11.2)}, {Ndc(15.5), Ndc(29.5)},
        {Ndc(4.1), Ndc(20.4)}, {Ndc(25.2), Ndc(24.9)}, {Ndc(26.7), Ndc(1.3)}};
    for (uint16_t family : kEveryFamily) {
        for (GLenum mode : {GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP}) {
            SCOPED_TRACE("device " + std::to_string(family) + " mode " + std::to_string(mode));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, kConstantColour);
            ASSERT_NO_FATAL_FAILURE(Positions(vertices));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] { DrawArrays(mode, GLsizei(vertices.size())); }, &before, &after));
            std::set<Pixel> covered;
            const auto add = [&](size_t a, size_t b) {
                const std::set<Pixel> one = reference_raster::CoverLine(
                    ClipOf(vertices[a]), ClipOf(vertices[b]), kWindow, kSize, kSize, true);
                covered.insert(one.begin(), one.end());
            };
            const size_t n = vertices.size();
            for (size_t i = 0; i + 1 < n; i += mode == GL_LINES ? 2 : 1) add(i, i + 1);
            if (mode == GL_LINE_LOOP) add(n - 1, 0);
            ExpectPixels(
                before, after, covered, [](int, int) { return kEncoded; }, 0);
            CloseScreen();
        }
    }
}

// Lines along pixel edges (window coordinates on whole pixels) and along
// diamond edges touch the diamonds on both sides at their corners or
// edges alone: each still lights one pixel per major-axis step, those on
// one side of it, as the reference decides such touches. A horizontal
// line of 24 pixels lights 24 pixels of one row, a vertical one of one
// column.
TEST_F(GpuPointsLinesTest, LinesOnPixelEdgesLightOneSide) {
    struct Case {
        double x0, y0, x1, y1;
        bool horizontal, vertical;
    } const cases[] = {
        {3, 10, 27, 10, true, false}, {27, 20, 3, 20, true, false},
        {7, 4, 7, 28, false, true},   {22, 28, 22, 4, false, true},
        {3.5, 4, 13.5, 14, false, false},  // along diamond edges
        {28, 3.5, 18, 13.5, false, false},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " from " + std::to_string(c.x0) +
                         "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) + "," +
                         std::to_string(c.y1));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, kConstantColour);
            const std::vector<std::array<float, 2>> ends = {{Ndc(c.x0), Ndc(c.y0)},
                                                            {Ndc(c.x1), Ndc(c.y1)}};
            ASSERT_NO_FATAL_FAILURE(Positions(ends));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(
                BeforeAndAfter([&] { DrawArrays(GL_LINES, 2); }, &before, &after));
            const std::set<Pixel> covered = reference_raster::CoverLine(
                ClipOf(ends[0]), ClipOf(ends[1]), kWindow, kSize, kSize, true);
            ASSERT_EQ(covered.size(), size_t{c.horizontal || c.vertical ? 24 : 10});
            std::set<int> rows, columns;
            for (const Pixel& p : covered) {
                columns.insert(p.first);
                rows.insert(p.second);
            }
            if (c.horizontal) EXPECT_EQ(rows.size(), 1u);
            if (c.vertical) EXPECT_EQ(columns.size(), 1u);
            ExpectPixels(
                before, after, covered, [](int, int) { return kEncoded; }, 0);
            CloseScreen();
        }
    }
}

// A line's colours vary along it (GL's t of each pixel centre projected on
// the segment), a point takes its vertex's colour: vertex colours from a
// vertex buffer, within 1/255.
TEST_F(GpuPointsLinesTest, LineInputsVaryAlongTheLineAndPointInputsAreTheVertexs) {
    const std::array<double, 2> ends[2] = {{Ndc(3.2), Ndc(4.6)}, {Ndc(28.7), Ndc(23.1)}};
    const float colours[2][4] = {{1, 0.1f, 0, 1}, {0, 0.8f, 1, 0.5f}};
    std::vector<float> vertices;
    for (int i = 0; i < 2; ++i) {
        for (double c : {ends[i][0], ends[i][1], 0.0, 1.0}) vertices.push_back(float(c));
        for (float c : colours[i]) vertices.push_back(c);
    }
    // Window coordinates in memory rows.
    std::array<double, 2> win[2];
    for (int i = 0; i < 2; ++i)
        win[i] = {(ends[i][0] + 1) * kSize / 2, kSize - (ends[i][1] + 1) * kSize / 2};
    for (GLenum mode : {GL_LINES, GL_POINTS}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
        const GLuint program = Program(
            "attribute vec4 position;\nattribute vec4 colour;\nvarying vec4 c;\n"
            "void main() { c = colour; gl_Position = position; }\n",
            "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
        Gl<void(GLfloat)>("glPointSize", 3.0f);
        ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter([&] { DrawArrays(mode, 2); }, &before, &after));
        const reference_raster::Clip a{ends[0][0], ends[0][1], 0, 1},
            b{ends[1][0], ends[1][1], 0, 1};
        std::set<Pixel> covered;
        if (mode == GL_LINES) {
            covered = reference_raster::CoverLine(a, b, kWindow, kSize, kSize, true);
        } else {
            for (const auto& v : {a, b}) {
                const std::set<Pixel> one =
                    reference_raster::CoverPoint(v, 3, kWindow, kSize, kSize, true);
                covered.insert(one.begin(), one.end());
            }
        }
        ASSERT_GT(covered.size(), 10u);
        ExpectPixels(
            before, after, covered,
            [&](int col, int row) {
                const double dx = win[1][0] - win[0][0], dy = win[1][1] - win[0][1];
                double t = ((col + 0.5 - win[0][0]) * dx + (row + 0.5 - win[0][1]) * dy) /
                           (dx * dx + dy * dy);
                if (mode == GL_POINTS) t = t < 0.5 ? 0 : 1;
                Rgba out{};
                for (int c = 0; c < 4; ++c)
                    out[c] = Unorm8((1 - t) * colours[0][c] + t * colours[1][c]);
                return out;
            },
            1);
        CloseScreen();
    }
}

// Without a geometry stage the adjacency modes draw their lines and
// triangles, the adjacent vertices (placed where they would show) left
// out: lines 4i + 1 to 4i + 2, a strip of vertices 1 to n - 2, triangles
// 6i, 6i + 2, 6i + 4, and a strip's triangles 2i, 2i + 2, 2i + 4.
TEST_F(GpuPointsLinesTest, AdjacencyModesWithoutAGeometryStageDropTheAdjacentVertices) {
    const std::vector<std::array<float, 2>> lines = {
        {Ndc(1.5), Ndc(30.5)}, {Ndc(2.3), Ndc(3.7)},  {Ndc(29.6), Ndc(11.2)}, {Ndc(30.5), Ndc(30.2)},
        {Ndc(16.2), Ndc(1.4)}, {Ndc(15.5), Ndc(29.5)}, {Ndc(4.1), Ndc(20.4)}, {Ndc(1.2), Ndc(12.5)}};
    const std::vector<std::array<float, 2>> triangles = {
        {Ndc(1), Ndc(1)},   {Ndc(30), Ndc(2)},  {Ndc(3), Ndc(14)},  {Ndc(2), Ndc(30)},
        {Ndc(14), Ndc(4)},  {Ndc(30), Ndc(30)}, {Ndc(17), Ndc(18)}, {Ndc(1), Ndc(17)},
        {Ndc(29), Ndc(16)}, {Ndc(16), Ndc(31)}, {Ndc(22), Ndc(29)}, {Ndc(31), Ndc(9)}};
    const struct {
        GLenum mode;
        size_t count;
        std::vector<std::vector<size_t>> primitives;
    } cases[] = {
        {GL_LINES_ADJACENCY, 8, {{1, 2}, {5, 6}}},
        {GL_LINE_STRIP_ADJACENCY, 7, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}},
        {GL_TRIANGLES_ADJACENCY, 12, {{0, 2, 4}, {6, 8, 10}}},
        {GL_TRIANGLE_STRIP_ADJACENCY, 10, {{0, 2, 4}, {4, 2, 6}, {4, 6, 8}}},
    };
    for (uint16_t family : kEveryFamily) {
        for (const auto& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " mode " + std::to_string(c.mode));
            const bool line = c.primitives[0].size() == 2;
            const std::vector<std::array<float, 2>>& vertices = line ? lines : triangles;
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, kConstantColour);
            ASSERT_NO_FATAL_FAILURE(Positions(vertices));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(
                BeforeAndAfter([&] { DrawArrays(c.mode, GLsizei(c.count)); }, &before, &after));
            std::set<Pixel> covered;
            for (const std::vector<size_t>& p : c.primitives) {
                const std::set<Pixel> one =
                    line ? reference_raster::CoverLine(ClipOf(vertices[p[0]]), ClipOf(vertices[p[1]]),
                                                       kWindow, kSize, kSize, true)
                         : Cover(GL_TRIANGLES, {vertices[p[0]], vertices[p[1]], vertices[p[2]]});
                covered.insert(one.begin(), one.end());
            }
            ExpectPixels(
                before, after, covered, [](int, int) { return kEncoded; }, 0);
            CloseScreen();
        }
    }
}

// Smooth lines of several widths and slopes: each pixel the rectangle of
// the GL width centred on the segment touches is written with the
// fragment's colour and its alpha times the area of the pixel inside the
// rectangle (computed here by sampling each pixel on a 256 x 256 grid);
// the others keep their value. A stippled smooth line is GL's run of
// rectangles of length 1 from its first vertex, rectangle i drawn when bit
// (i / factor) mod 16 of the pattern is set; along a strip the count goes
// on from the segment before, whose last, shorter rectangle counts whole.
// A strip's later segment overwrites the pixels it covers.
TEST_F(GpuPointsLinesTest, SmoothLinesWriteTheCoverageOfTheirRectangleIntoAlpha) {
    const struct {
        std::vector<std::array<double, 2>> vertices;  // in pixels, GL window coordinates
        float width;
        GLint factor;      // the line stipple's, with
        GLushort pattern;  // its pattern; 0: no stipple
    } cases[] = {
        {{{3.5, 10.5}, {27.5, 10.5}}, 1.0f, 1, 0},
        {{{4.2, 5.1}, {26.7, 24.3}}, 1.0f, 1, 0},
        {{{16.3, 2.2}, {19.1, 29.6}}, 2.5f, 1, 0},
        {{{3.0, 20.25}, {28.0, 21.0}}, 3.0f, 1, 0},
        {{{3.5, 10.5}, {27.5, 10.5}}, 1.0f, 1, 0x0F0F},
        {{{4.2, 5.1}, {26.7, 24.3}}, 2.5f, 2, 0x3C5A},
        {{{27.6, 29.3}, {5.1, 3.4}}, 3.0f, 3, 0x00FF},
        // A strip along one row, its joint inside pixel 14: the second
        // segment's count starts at 12, after the first's 11.5 pixels.
        {{{3.0, 10.5}, {14.5, 10.5}, {27.0, 10.5}}, 1.0f, 1, 0x0F0F},
    };
    constexpr int kGrid = 256;
    for (const auto& c : cases) {
        double coverage[kSize][kSize] = {};
        double length = 0;
        uint32_t firstPiece = 0;
        for (size_t s = 0; s + 1 < c.vertices.size(); ++s) {
            // The segment in memory rows, which run downwards.
            const double ax = c.vertices[s][0], ay = kSize - c.vertices[s][1];
            const double bx = c.vertices[s + 1][0], by = kSize - c.vertices[s + 1][1];
            const double segment = std::hypot(bx - ax, by - ay);
            const double ux = (bx - ax) / segment, uy = (by - ay) / segment;
            for (int row = 0; row < kSize; ++row) {
                for (int col = 0; col < kSize; ++col) {
                    // Pixels whose centre lies farther than half a diagonal
                    // from the rectangle hold none of it.
                    const double cx = col + 0.5 - ax, cy = row + 0.5 - ay;
                    const double centreAlong = cx * ux + cy * uy,
                                 centreAcross = -cx * uy + cy * ux;
                    if (centreAlong < -0.75 || centreAlong > segment + 0.75 ||
                        std::fabs(centreAcross) > c.width / 2 + 0.75)
                        continue;
                    int inside = 0;
                    for (int j = 0; j < kGrid; ++j) {
                        for (int i = 0; i < kGrid; ++i) {
                            const double px = col + (i + 0.5) / kGrid - ax,
                                         py = row + (j + 0.5) / kGrid - ay;
                            const double along = px * ux + py * uy, across = -px * uy + py * ux;
                            const uint32_t piece = firstPiece + uint32_t(std::floor(along));
                            const bool stippled =
                                c.pattern != 0 && ((c.pattern >> ((piece / c.factor) % 16)) & 1) == 0;
                            if (along >= 0 && along <= segment &&
                                std::fabs(across) <= c.width / 2 && !stippled)
                                ++inside;
                        }
                    }
                    if (inside > 0) coverage[row][col] = double(inside) / (kGrid * kGrid);
                }
            }
            length += segment;
            firstPiece += uint32_t(std::ceil(segment));
        }
        std::vector<std::array<float, 2>> vertices;
        for (const auto& v : c.vertices) vertices.push_back({Ndc(v[0]), Ndc(v[1])});
        for (uint16_t family : kEveryFamily) {
            SCOPED_TRACE("device " + std::to_string(family) + " width " + std::to_string(c.width) +
                         " from " + std::to_string(c.vertices[0][0]) + ", " +
                         std::to_string(c.vertices[0][1]) + " stipple " +
                         std::to_string(c.pattern));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, kConstantColour);
            Gl<void(GLenum)>("glEnable", GLenum{GL_LINE_SMOOTH});
            Gl<void(GLfloat)>("glLineWidth", c.width);
            if (c.pattern != 0) {
                Gl<void(GLenum)>("glEnable", GLenum{GL_LINE_STIPPLE});
                Gl<void(GLint, GLushort)>("glLineStipple", c.factor, c.pattern);
            }
            ASSERT_NO_FATAL_FAILURE(Positions(vertices));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    DrawArrays(vertices.size() == 2 ? GL_LINES : GL_LINE_STRIP,
                               static_cast<GLsizei>(vertices.size()));
                },
                &before, &after));
            int wrong = 0, written = 0;
            for (int row = 0; row < kSize; ++row) {
                for (int col = 0; col < kSize; ++col) {
                    const double want = coverage[row][col];
                    const Rgba got = after.At(col, row), old = before.At(col, row);
                    const bool colour = got[0] == kEncoded[0] && got[1] == kEncoded[1] &&
                                        got[2] == kEncoded[2];
                    // The grid misses slivers below 1/64 of a pixel: such a
                    // pixel may stay or take an alpha near 0.
                    const bool ok =
                        want < 1.0 / 64
                            ? got == old || (colour && got[3] <= 5)
                            : colour && std::abs(got[3] - Unorm8(want)) <= 2;
                    written += got != old;
                    if (!ok && ++wrong <= 5) {
                        ADD_FAILURE() << "pixel " << col << ", row " << row << ": " << got[0]
                                      << " " << got[1] << " " << got[2] << " " << got[3]
                                      << ", coverage " << want;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(written, int(length * c.width) / (c.pattern != 0 ? 4 : 2));
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// glPolygonMode: a face of mode GL_LINE draws its three edges as lines, of
// GL_POINT its three vertices as points, of GL_FILL its interior; the cull
// face removes a face before its mode applies. One counter-clockwise (front)
// and one clockwise (back) triangle.
TEST_F(GpuPointsLinesTest, PolygonModesDrawEdgesVerticesOrInteriorsOfFaces) {
    const std::vector<std::array<float, 2>> vertices = {
        {Ndc(3.3), Ndc(2.6)},   {Ndc(14.2), Ndc(4.1)},  {Ndc(6.7), Ndc(13.4)},
        {Ndc(18.5), Ndc(17.2)}, {Ndc(22.1), Ndc(29.3)}, {Ndc(29.4), Ndc(19.8)}};
    struct Case {
        GLenum front, back, cull;
    } const cases[] = {
        {GL_LINE, GL_POINT, 0},        {GL_POINT, GL_LINE, 0},      {GL_LINE, GL_LINE, GL_BACK},
        {GL_POINT, GL_FILL, GL_FRONT}, {GL_FILL, GL_LINE, GL_FRONT}, {GL_LINE, GL_FILL, 0},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " front " + std::to_string(c.front) +
                         " back " + std::to_string(c.back) + " cull " + std::to_string(c.cull));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, kConstantColour);
            ASSERT_NO_FATAL_FAILURE(Positions(vertices));
            Gl<void(GLenum, GLenum)>("glPolygonMode", GLenum{GL_FRONT}, c.front);
            Gl<void(GLenum, GLenum)>("glPolygonMode", GLenum{GL_BACK}, c.back);
            if (c.cull != 0) {
                Gl<void(GLenum)>("glEnable", GLenum{GL_CULL_FACE});
                Gl<void(GLenum)>("glCullFace", c.cull);
            }
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] { DrawArrays(GL_TRIANGLES, GLsizei(vertices.size())); }, &before, &after));
            std::set<Pixel> covered;
            const auto add = [&](const std::set<Pixel>& one) {
                covered.insert(one.begin(), one.end());
            };
            for (size_t first : {size_t{0}, size_t{3}}) {
                const bool front = first == 0;  // the first triangle winds counter-clockwise
                if ((c.cull == GL_FRONT && front) || (c.cull == GL_BACK && !front)) continue;
                const GLenum mode = front ? c.front : c.back;
                for (size_t k = 0; k < 3; ++k) {
                    const auto& a = vertices[first + k];
                    const auto& b = vertices[first + (k + 1) % 3];
                    if (mode == GL_POINT) {
                        add(reference_raster::CoverPoint(ClipOf(a), 1.0f, kWindow, kSize, kSize,
                                                         true));
                    } else if (mode == GL_LINE) {
                        add(reference_raster::CoverLine(ClipOf(a), ClipOf(b), kWindow, kSize, kSize,
                                                        true));
                    }
                }
                if (mode == GL_FILL) {
                    add(reference_raster::Cover(ClipOf(vertices[first]),
                                                ClipOf(vertices[first + 1]),
                                                ClipOf(vertices[first + 2]), kWindow, kSize, kSize,
                                                true));
                }
            }
            ExpectPixels(
                before, after, covered, [](int, int) { return kEncoded; }, 0);
            CloseScreen();
        }
    }
}

// Edge flags and the primitive's outline bound what the GL_LINE and GL_POINT
// modes draw: an edge (and, in point mode, its first vertex) is drawn when it
// is a boundary edge of the quad, polygon or triangle and its first vertex's
// flag is set; a quad's diagonal never is. Flags from a client array under a
// GLSL program.
TEST_F(GpuPointsLinesTest, EdgeFlagsAndOutlinesBoundLineAndPointModes) {
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(4.3), Ndc(3.6)}, {Ndc(26.2), Ndc(5.1)}, {Ndc(24.7), Ndc(27.4)}, {Ndc(5.5), Ndc(22.2)}};
    struct Case {
        GLenum primitive;
        GLsizei count;
        GLenum mode;
        GLboolean flags[4];
    } const cases[] = {
        {GL_QUADS, 4, GL_LINE, {1, 1, 1, 1}},   {GL_QUADS, 4, GL_LINE, {1, 0, 1, 1}},
        {GL_QUADS, 4, GL_POINT, {1, 0, 1, 1}},  {GL_POLYGON, 4, GL_LINE, {1, 1, 0, 1}},
        {GL_TRIANGLES, 3, GL_LINE, {1, 1, 0, 0}}, {GL_TRIANGLES, 3, GL_POINT, {0, 1, 1, 0}},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " primitive " +
                         std::to_string(c.primitive) + " mode " + std::to_string(c.mode) +
                         " flags " + std::to_string(c.flags[0]) + std::to_string(c.flags[1]) +
                         std::to_string(c.flags[2]) + std::to_string(c.flags[3]));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(kPositionShader, kConstantColour);
            const std::vector<std::array<float, 2>> used(corners.begin(),
                                                         corners.begin() + c.count);
            ASSERT_NO_FATAL_FAILURE(Positions(used));
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 0u);
            Gl<void(GLsizei, const void*)>("glEdgeFlagPointer", GLsizei{0},
                                           static_cast<const void*>(c.flags));
            Gl<void(GLenum)>("glEnableClientState", GLenum{GL_EDGE_FLAG_ARRAY});
            Gl<void(GLenum, GLenum)>("glPolygonMode", GLenum{GL_FRONT_AND_BACK}, c.mode);
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] { DrawArrays(c.primitive, c.count); }, &before, &after));
            std::set<Pixel> covered;
            for (GLsizei k = 0; k < c.count; ++k) {
                if (!c.flags[k]) continue;
                const std::set<Pixel> one =
                    c.mode == GL_POINT
                        ? reference_raster::CoverPoint(ClipOf(used[size_t(k)]), 1.0, kWindow,
                                                       kSize, kSize, true)
                        : reference_raster::CoverLine(ClipOf(used[size_t(k)]),
                                                      ClipOf(used[size_t((k + 1) % c.count)]),
                                                      kWindow, kSize, kSize, true);
                covered.insert(one.begin(), one.end());
            }
            ExpectPixels(
                before, after, covered, [](int, int) { return kEncoded; }, 0);
            CloseScreen();
        }
    }
}

}  // namespace
