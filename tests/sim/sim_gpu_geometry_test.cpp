// Geometry shaders drawn through the test loader and pelo7_dri.so on the
// simulated GPU of core families 9 and 10: the pixels each program draws
// against the host reference rasteriser's coverage of the primitives GL's
// rules say the shader emits.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/sim/gpu_picture_fixture.h"

namespace sim_gpu_geometry_test {

namespace {

using namespace gpu_picture;

using Corners = std::vector<std::array<float, 2>>;

const char kVertex[] =
    "#version 150\nin vec4 position;\nout vec4 shade;\n"
    "void main() { gl_Position = position; shade = vec4(0.25, 0.5, 0.75, 1.0); }\n";
const char kFragment[] =
    "#version 150\nin vec4 gshade;\nout vec4 c;\nvoid main() { c = gshade; }\n";
const char kPlainFragment[] =
    "#version 150\nin vec4 shade;\nout vec4 c;\nvoid main() { c = shade; }\n";

const Rgba kShade = {Unorm8(0.25), Unorm8(0.5), Unorm8(0.75), 255};

// Two triangles filling the window.
const Corners kFillingTriangles = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}};

class GpuGeometryTest : public GpuPictureTest, public ::testing::WithParamInterface<uint16_t> {
  protected:
    void SetUp() override {
        GpuPictureTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(GetParam()));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));  // OpenGL 4.0 compatibility
    }

    // A program of the three stages, linked and current; `beforeLink` sets
    // what the program takes before its link.
    GLuint Link(const char* vertex, const char* geometry, const char* fragment,
                const std::function<void(GLuint)>& beforeLink = nullptr) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        if (beforeLink) beforeLink(program);
        for (const auto& [kind, source] : {std::pair{GLenum{GL_VERTEX_SHADER}, vertex},
                                           std::pair{GLenum{GL_GEOMETRY_SHADER}, geometry},
                                           std::pair{GLenum{GL_FRAGMENT_SHADER}, fragment}}) {
            if (source == nullptr) continue;
            const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
            Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
            Gl<void(GLuint)>("glCompileShader", shader);
            Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        }
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        if (linked != GL_TRUE) {
            char log[1024] = {};
            Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", program,
                                                         GLsizei{sizeof log},
                                                         static_cast<GLsizei*>(nullptr), log);
            ADD_FAILURE() << log;
        }
        Gl<void(GLuint)>("glUseProgram", program);
        return program;
    }

    // glDrawArrays(mode, 0, count) of `corners` after a clear to black.
    void Draw(GLenum mode, const Corners& corners, Picture* before, Picture* after) {
        Positions(corners);
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0,
                                                 static_cast<GLsizei>(corners.size()));
            },
            before, after));
    }

    // glDrawArrays(mode, 0, count) of `corners` with `program`; the
    // picture before is drawn without it (its primitives may be no input
    // of the program's stage).
    void DrawWith(GLuint program, GLenum mode, const Corners& corners, Picture* before,
                  Picture* after) {
        Positions(corners);
        Gl<void(GLuint)>("glUseProgram", 0u);
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLuint)>("glUseProgram", program);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0,
                                                 static_cast<GLsizei>(corners.size()));
            },
            before, after));
    }

    void DrawCheckedTriangles(GLuint program, GLenum mode, uint32_t vertices,
                              const uint32_t (&triangle)[3]);

    // Draws the two window-filling triangles with `program` on black and
    // expects the shade exactly over `kept`.
    void DrawWindowExpectingShadeOver(GLuint program, const Corners& kept) {
        ClearToBlack();
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(
            DrawWith(program, GL_TRIANGLES, kFillingTriangles, &before, &after));
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, kept), [](int, int) { return kShade; }, 1);
    }
};

// What the test planes of `mask` (bit i: kClipTestPlanes[i]) keep of the
// window's two triangles, clipped on the host, as triangles.
Corners WindowKeptByPlanes(uint32_t mask) {
    Corners kept;
    for (size_t t = 0; t < kFillingTriangles.size(); t += 3) {
        Corners polygon(kFillingTriangles.begin() + t, kFillingTriangles.begin() + t + 3);
        for (size_t i = 0; i < kClipTestPlanes.size(); ++i)
            if ((mask >> i & 1) != 0) polygon = ClipPolygon(polygon, kClipTestPlanes[i]);
        for (size_t k = 1; k + 1 < polygon.size(); ++k)
            kept.insert(kept.end(), {polygon[0], polygon[k], polygon[k + 1]});
    }
    return kept;
}

// A GLSL 1.30 vertex stage writing distance k of vertex i (its vertex ID
// modulo 3) as k + 1 + 10i, and a fragment stage drawing the geometry
// stage's shade.
const char kClipDistanceVertex130[] =
    "#version 130\nin vec4 position;\nout vec4 shade;\nout float gl_ClipDistance[8];\n"
    "void main() {\n  gl_Position = position;\n  shade = vec4(0.25, 0.5, 0.75, 1.0);\n"
    "  for (int k = 0; k < 8; ++k)\n"
    "    gl_ClipDistance[k] = float(k) + 1.0 + 10.0 * float(gl_VertexID % 3);\n}\n";
const char kFragment130[] =
    "#version 130\nin vec4 gshade;\nvoid main() { gl_FragColor = gshade; }\n";

// The program parameters of an extension geometry stage taking triangles to
// strips of three vertices.
void TrianglesToAStripOfThree(GLuint program) {
    const std::pair<GLenum, GLint> values[] = {{GL_GEOMETRY_INPUT_TYPE_ARB, GL_TRIANGLES},
                                               {GL_GEOMETRY_OUTPUT_TYPE_ARB, GL_TRIANGLE_STRIP},
                                               {GL_GEOMETRY_VERTICES_OUT_ARB, 3}};
    for (const auto& [name, value] : values)
        Gl<void(GLuint, GLenum, GLint)>("glProgramParameteriARB", program, name, value);
}

// Two triangles apart, in normalised coordinates.
const Corners kTwo = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, -0.1f},
                      {0.1f, 0.2f},   {0.9f, 0.3f},   {0.4f, 0.9f}};

// Two primitives of `vertices` each: the triangles of kTwo on the vertices
// `triangle` names, the other vertices at the first corner of their
// primitive's triangle; the two triangles are expected in the shade.
void GpuGeometryTest::DrawCheckedTriangles(GLuint program, GLenum mode, uint32_t vertices,
                                           const uint32_t (&triangle)[3]) {
    Corners corners(2 * vertices);
    Corners drawn;
    for (uint32_t p = 0; p < 2; ++p) {
        for (uint32_t v = 0; v < vertices; ++v) corners[p * vertices + v] = kTwo[3 * p];
        for (uint32_t k = 0; k < 3; ++k) {
            corners[p * vertices + triangle[k]] = kTwo[3 * p + k];
            drawn.push_back(kTwo[3 * p + k]);
        }
    }
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(DrawWith(program, mode, corners, &before, &after));
    ExpectPixels(before, after, Cover(GL_TRIANGLES, drawn), [](int, int) { return kShade; }, 1);
}

std::string GeometryOf(const std::string& body, const char* layout) {
    return std::string("#version 150\n") + layout + "in vec4 shade[];\nout vec4 gshade;\n" +
           "void main() {\n" + body + "}\n";
}

TEST_P(GpuGeometryTest, APassThroughGeometryStageDrawsThePixelsOfTheProgramWithoutIt) {
    const std::string geometry = GeometryOf(
        "  for (int i = 0; i < 3; ++i) {\n"
        "    gl_Position = gl_in[i].gl_Position; gshade = shade[i]; EmitVertex();\n  }\n",
        "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n");
    Link(kVertex, geometry.c_str(), kFragment);
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(Draw(GL_TRIANGLES, kTwo, &before, &after));
    ExpectPixels(
        before, after, Cover(GL_TRIANGLES, kTwo), [](int, int) { return kShade; }, 1);

    // The same draw without the stage.
    Link(kVertex, nullptr, kPlainFragment);
    Picture plainBefore, plain;
    ASSERT_NO_FATAL_FAILURE(Draw(GL_TRIANGLES, kTwo, &plainBefore, &plain));
    EXPECT_EQ(after.bytes, plain.bytes);
}

// What each shader emits per input triangle, and the triangles GL makes of
// it for the draw of kTwo.
struct EmitCase {
    const char* what;
    const char* layout;
    const char* body;
};

Corners Join(Corners a, const Corners& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(GpuGeometryTest, EmittedStripsCutsAndInstancesDrawTheirTriangles) {
    const EmitCase cases[] = {
        {"two triangles per input, each its own strip",
         "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 6) out;\n",
         "  for (int k = 0; k < 2; ++k) {\n"
         "    for (int i = 0; i < 3; ++i) {\n"
         "      gl_Position = gl_in[i].gl_Position + vec4(0.0, -0.05 * float(k), 0.0, 0.0);\n"
         "      gshade = shade[i]; EmitVertex();\n    }\n    EndPrimitive();\n  }\n"},
        {"a vertex after the cut, which makes no triangle",
         "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 4) out;\n",
         "  for (int i = 0; i < 3; ++i) {\n"
         "    gl_Position = gl_in[i].gl_Position; gshade = shade[i]; EmitVertex();\n  }\n"
         "  EndPrimitive();\n"
         "  gl_Position = gl_in[0].gl_Position + vec4(0.0, 0.6, 0.0, 0.0); gshade = shade[0];\n"
         "  EmitVertex();\n"},
        {"two invocations, the second moved down",
         "layout(triangles, invocations = 2) in;\nlayout(triangle_strip, max_vertices = 3) out;\n",
         "  for (int i = 0; i < 3; ++i) {\n"
         "    gl_Position = gl_in[i].gl_Position + vec4(0.0, -0.05 * float(gl_InvocationID), 0.0,"
         " 0.0);\n    gshade = shade[i]; EmitVertex();\n  }\n"},
        {"no EmitVertex", "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n",
         "  gshade = shade[0];\n"},
        // The window is not layered: the layer is ignored.
        {"gl_Layer written for a framebuffer without layers",
         "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n",
         "  for (int i = 0; i < 3; ++i) {\n"
         "    gl_Position = gl_in[i].gl_Position; gl_Layer = 1; gshade = shade[i]; EmitVertex();\n"
         "  }\n"},
    };
    // Expected: the input triangles, and the copies the shaders add.
    auto moved = [](const Corners& c, float dy) {
        Corners out;
        for (const auto& v : c) out.push_back({v[0], v[1] + dy});
        return out;
    };
    const Corners twice = Join(kTwo, moved(kTwo, -0.05f));
    const Corners none;
    const Corners* expected[] = {&twice, &kTwo, &twice, &none, &kTwo};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string geometry = GeometryOf(cases[i].body, cases[i].layout);
        Link(kVertex, geometry.c_str(), kFragment);
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(Draw(GL_TRIANGLES, kTwo, &before, &after));
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, *expected[i]), [](int, int) { return kShade; }, 1);
    }
}

// A loop whose count the kernel learns only at run time counts its
// vertices in a register: a draw of one point leaves the thread's second
// primitive empty, and its entry offsets (never set) stop nothing.
TEST_P(GpuGeometryTest, AVertexCountKeptAtRunTimeDrawsOnePointsTriangle) {
    const char geometry[] =
        "#version 150\nlayout(points) in;\nlayout(triangle_strip, max_vertices = 8) out;\n"
        "uniform int count;\nin vec4 shade[];\nout vec4 gshade;\n"
        "void main() {\n"
        "  int i = 0;\n"
        "  while (true) {\n"
        "    if (i == count) break;\n"
        "    vec2 corner = i == 0 ? vec2(-0.7, -0.6) : i == 1 ? vec2(0.6, -0.7) : vec2(0.0, 0.8);\n"
        "    gl_Position = gl_in[0].gl_Position + vec4(corner, 0.0, 0.0);\n"
        "    gshade = shade[0]; EmitVertex(); ++i;\n"
        "  }\n}\n";
    const GLuint program = Link(kVertex, geometry, kFragment);
    Gl<void(GLint, GLint)>(
        "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "count"),
        3);
    // The fixture's first draw, of triangles, runs without the program.
    Gl<void(GLuint)>("glUseProgram", 0u);
    Positions({{0.05f, -0.05f}});
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
        [&] {
            Gl<void(GLuint)>("glUseProgram", program);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
        },
        &before, &after));
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    // The corners as the kernel adds them, in single precision.
    const float x = 0.05f, y = -0.05f;
    const Corners triangle = {{x + -0.7f, y + -0.6f}, {x + 0.6f, y + -0.7f}, {x + 0.0f, y + 0.8f}};
    ExpectPixels(
        before, after, Cover(GL_TRIANGLES, triangle), [](int, int) { return kShade; }, 1);
}

// An indexed strip with primitive restart: the index of all ones for the
// index type ends the strip, the next index starts a new one (its first
// triangle even again), with and without a geometry stage. A strip run on
// through the restart index would add the triangles (2, 3, 4) and (3, 4, 5)
// of the seven vertices: the gap between the two strips.
TEST_P(GpuGeometryTest, APrimitiveRestartIndexEndsTheStripBeforeIt) {
    const Corners vertices = {{-0.9f, -0.9f}, {-0.9f, -0.2f}, {-0.4f, -0.9f}, {-0.4f, -0.2f},
                              {0.2f, 0.1f},   {0.8f, 0.3f},   {0.4f, 0.9f}};
    const Corners first(vertices.begin(), vertices.begin() + 4);
    const Corners second(vertices.begin() + 4, vertices.end());
    std::set<Pixel> expected = Cover(GL_TRIANGLE_STRIP, first);
    const std::set<Pixel> more = Cover(GL_TRIANGLE_STRIP, second);
    expected.insert(more.begin(), more.end());
    // The run-on strip's triangles cover pixels of neither strip.
    const Corners runOn = {vertices[2], vertices[3], vertices[4], vertices[5]};
    size_t gap = 0;
    for (const Pixel& p : Cover(GL_TRIANGLE_STRIP, runOn)) gap += expected.count(p) == 0 ? 1 : 0;
    ASSERT_GT(gap, 20u);
    const std::string geometry = GeometryOf(
        "  for (int i = 0; i < 3; ++i) {\n"
        "    gl_Position = gl_in[i].gl_Position; gshade = shade[i]; EmitVertex();\n  }\n",
        "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n");
    struct Case {
        GLenum type;
        uint32_t restart;
        bool geometry;
    } cases[] = {{GL_UNSIGNED_BYTE, 0xFF, false},
                 {GL_UNSIGNED_SHORT, 0xFFFF, false},
                 {GL_UNSIGNED_INT, 0xFFFFFFFF, false},
                 {GL_UNSIGNED_SHORT, 0xFFFF, true},
                 {GL_UNSIGNED_INT, 0xFFFFFFFF, true}};
    Positions(vertices);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.geometry ? " with a geometry stage" : ""));
        Link(kVertex, c.geometry ? geometry.c_str() : nullptr,
             c.geometry ? kFragment : kPlainFragment);
        const uint32_t list[] = {0, 1, 2, 3, c.restart, 4, 5, 6};
        std::vector<uint8_t> bytes;
        const size_t size = c.type == GL_UNSIGNED_BYTE ? 1 : c.type == GL_UNSIGNED_SHORT ? 2 : 4;
        for (uint32_t index : list)
            for (size_t b = 0; b < size; ++b)
                bytes.push_back(static_cast<uint8_t>(index >> (8 * b)));
        GLuint elements = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &elements);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, elements);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr(bytes.size()),
            static_cast<const void*>(bytes.data()), GLenum{GL_STATIC_DRAW});
        Gl<void(GLenum)>("glEnable", GLenum{GL_PRIMITIVE_RESTART});
        Gl<void(GLuint)>("glPrimitiveRestartIndex", c.restart);
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                    "glDrawElements", GLenum{GL_TRIANGLE_STRIP}, GLsizei{8}, c.type,
                    static_cast<const void*>(nullptr));
            },
            &before, &after));
        Gl<void(GLenum)>("glDisable", GLenum{GL_PRIMITIVE_RESTART});
        ExpectPixels(
            before, after, expected, [](int, int) { return kShade; }, 1);
    }
}

// gl_PrimitiveIDIn numbers the input primitives of a draw from 0 (a stage
// that reads it runs one primitive a thread, in four channels), and goes on
// counting across a primitive restart: each triangle is drawn in the grey
// of its number.
TEST_P(GpuGeometryTest, PrimitiveIdsNumberTheInputsAcrossARestart) {
    const std::string geometry = GeometryOf(
        "  float id = float(gl_PrimitiveIDIn);\n"
        "  for (int i = 0; i < 3; ++i) {\n"
        "    gl_Position = gl_in[i].gl_Position;\n"
        "    gshade = vec4(0.25 * id, 0.25 * id, 0.25 * id, 1.0); EmitVertex();\n  }\n",
        "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n");
    const Corners vertices = {{-0.9f, -0.9f}, {-0.9f, -0.2f}, {-0.4f, -0.9f}, {-0.4f, -0.2f},
                              {0.2f, 0.1f},   {0.8f, 0.3f},   {0.4f, 0.9f}};
    // The triangles of the indexed strips {0, 1, 2, 3} and {4, 5, 6} (the
    // second triangle of a strip in GL's order 2, 1, 3) and of the list
    // {0, 1, 2, 4, 5, 6}, by primitive number.
    const std::vector<Corners> strips = {{vertices[0], vertices[1], vertices[2]},
                                         {vertices[2], vertices[1], vertices[3]},
                                         {vertices[4], vertices[5], vertices[6]}};
    const std::vector<Corners> list = {{vertices[0], vertices[1], vertices[2]},
                                       {vertices[4], vertices[5], vertices[6]}};
    Link(kVertex, geometry.c_str(), kFragment);
    Positions(vertices);
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "strips with a restart" : "a list");
        const std::vector<Corners>& triangles = restart ? strips : list;
        const std::vector<uint32_t> indices =
            restart ? std::vector<uint32_t>{0, 1, 2, 3, 0xFFFFFFFF, 4, 5, 6}
                    : std::vector<uint32_t>{0, 1, 2, 4, 5, 6};
        GLuint elements = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &elements);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, elements);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr(4 * indices.size()),
            static_cast<const void*>(indices.data()), GLenum{GL_STATIC_DRAW});
        if (restart) {
            Gl<void(GLenum)>("glEnable", GLenum{GL_PRIMITIVE_RESTART});
            Gl<void(GLuint)>("glPrimitiveRestartIndex", 0xFFFFFFFFu);
        }
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                    "glDrawElements", restart ? GLenum{GL_TRIANGLE_STRIP} : GLenum{GL_TRIANGLES},
                    GLsizei(indices.size()), GLenum{GL_UNSIGNED_INT},
                    static_cast<const void*>(nullptr));
            },
            &before, &after));
        Gl<void(GLenum)>("glDisable", GLenum{GL_PRIMITIVE_RESTART});
        std::map<Pixel, int> number;
        std::set<Pixel> covered;
        for (size_t t = 0; t < triangles.size(); ++t)
            for (const Pixel& p : Cover(GL_TRIANGLES, triangles[t])) {
                number[p] = static_cast<int>(t);
                covered.insert(p);
            }
        ExpectPixels(
            before, after, covered,
            [&](int col, int row) {
                const int grey = Unorm8(0.25 * number.at({col, row}));
                return Rgba{grey, grey, grey, 255};
            },
            1);
    }
}

// The vertices of a strip's triangles reach gl_in in GL's order: (i, i + 1,
// i + 2) for an even triangle i, (i + 1, i, i + 2) for an odd one, with and
// without gl_PrimitiveIDIn (which tells the stage i). Each vertex carries
// its number; a triangle whose numbers come in another order draws red.
TEST_P(GpuGeometryTest, StripTrianglesReachTheStageInTheirOrder) {
    const char* vertex =
        "#version 150\nin vec4 position;\nout float number;\n"
        "void main() { gl_Position = position; number = float(gl_VertexID); }\n";
    const char* checks[] = {
        "  bool even = a == b - 1.0 && b == c - 1.0;\n"
        "  bool odd = b == a - 1.0 && c == a + 1.0;\n"
        "  bool right = even || odd;\n",
        "  float i = float(gl_PrimitiveIDIn);\n"
        "  bool right = gl_PrimitiveIDIn % 2 == 0 ? a == i && b == i + 1.0 && c == i + 2.0\n"
        "                                         : a == i + 1.0 && b == i && c == i + 2.0;\n"};
    const Corners strip = {{-0.9f, -0.9f}, {-0.6f, 0.8f}, {-0.2f, -0.8f},
                           {0.2f, 0.9f},   {0.5f, -0.7f}, {0.9f, 0.6f}};
    for (const char* check : checks) {
        SCOPED_TRACE(check);
        const std::string geometry =
            std::string(
                "#version 150\nlayout(triangles) in;\n"
                "layout(triangle_strip, max_vertices = 3) out;\n"
                "in float number[];\nout vec4 gshade;\n"
                "void main() {\n"
                "  float a = number[0], b = number[1], c = number[2];\n") +
            check +
            "  for (int k = 0; k < 3; ++k) {\n"
            "    gl_Position = gl_in[k].gl_Position;\n"
            "    gshade = right ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
            "    EmitVertex();\n  }\n}\n";
        Link(vertex, geometry.c_str(), kFragment);
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(Draw(GL_TRIANGLE_STRIP, strip, &before, &after));
        ExpectPixels(
            before, after, Cover(GL_TRIANGLE_STRIP, strip), [](int, int) { return kShade; }, 1);
    }
}

// The geometry stage's tail that emits the triangle of the given input
// vertices in the shade, or red when its `ok` is false.
std::string EmitCheckedTriangle(const uint32_t (&triangle)[3]) {
    std::string emit;
    for (uint32_t k : triangle)
        emit += "  gl_Position = gl_in[" + std::to_string(k) +
                "].gl_Position; gshade = ok ? vec4(0.25, 0.5, 0.75, 1.0) : "
                "vec4(1.0, 0.0, 0.0, 1.0); EmitVertex();\n";
    return emit;
}

// A vertex stage writing GL's geometry input limit (the four components of
// gl_Position among them): its value j is 1000 v + j + 1 at vertex v.
const char kLimitVertex[] =
    "#version 150\nin vec4 position;\n"
    "out block { float f[gl_MaxGeometryInputComponents - 4]; } o;\n"
    "void main() {\n  gl_Position = position;\n"
    "  for (int j = 0; j < o.f.length(); ++j) o.f[j] = float(gl_VertexID * 1000 + j + 1);\n"
    "}\n";

// Inputs at GL's limit (GL_MAX_GEOMETRY_INPUT_COMPONENTS a vertex, the four
// of gl_Position among them): with four or six vertices they pass the register
// file, and the stage reads them through the vertices' entry handles (two
// primitives a thread, or two invocations of one); with three they are
// still pushed. Vertex v's value j is 1000 v + j + 1; each primitive
// checks every value of every vertex and draws the triangle of three of its
// vertices in the shade, or red when one value is wrong.
TEST_P(GpuGeometryTest, InputsAtTheComponentLimitReachEveryVertex) {
    struct Case {
        const char* what;
        const char* layout;
        GLenum mode;
        uint32_t vertices;        // a primitive
        uint32_t triangle[3];     // the vertices drawn
    };
    const Case cases[] = {
        {"triangles with adjacency", "layout(triangles_adjacency) in;\n",
         GL_TRIANGLES_ADJACENCY, 6, {0, 2, 4}},
        {"two invocations of triangles with adjacency",
         "layout(triangles_adjacency, invocations = 2) in;\n", GL_TRIANGLES_ADJACENCY, 6,
         {0, 2, 4}},
        {"lines with adjacency", "layout(lines_adjacency) in;\n", GL_LINES_ADJACENCY, 4,
         {0, 1, 2}},
        {"triangles", "layout(triangles) in;\n", GL_TRIANGLES, 3, {0, 1, 2}},
    };
    const char* vertex = kLimitVertex;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(c.vertices);
        const std::string emit = EmitCheckedTriangle(c.triangle);
        const std::string geometry =
            std::string("#version 150\n") + c.layout +
            "layout(triangle_strip, max_vertices = 3) out;\n"
            "in block { float f[gl_MaxGeometryInputComponents - 4]; } ins[];\n"
            "out vec4 gshade;\n"
            "void main() {\n"
            "  float first = ins[0].f[0];\n"
            "  bool ok = first == 1.0 || first == float(1000 * " + n + " + 1);\n"
            "  for (int i = 0; i < " + n + "; ++i)\n"
            "    for (int j = 0; j < ins[i].f.length(); ++j)\n"
            "      if (ins[i].f[j] != first + float(1000 * i + j)) ok = false;\n" +
            emit + "}\n";
        const GLuint program = Link(vertex, geometry.c_str(), kFragment);
        ASSERT_NO_FATAL_FAILURE(DrawCheckedTriangles(program, c.mode, c.vertices, c.triangle));
    }
}

// Triangles and triangles with adjacency, each drawing the triangle of
// three of its vertices.
struct CheckedPrimitive {
    const char* layout;
    GLenum mode;
    uint32_t vertices;
    uint32_t triangle[3];
};
const CheckedPrimitive kCheckedPrimitives[] = {
    {"triangles", GL_TRIANGLES, 3, {0, 1, 2}},
    {"triangles_adjacency", GL_TRIANGLES_ADJACENCY, 6, {0, 2, 4}},
};

// A vertex stage writing `members` floats of a block beside gl_Position:
// value j is 1000 v + j + 1 at vertex v.
std::string MembersVertex(const std::string& members) {
    return "#version 150\nin vec4 position;\nout block { float f[" + members + "]; } o;\n"
           "void main() {\n  gl_Position = position;\n"
           "  for (int j = 0; j < " + members + "; ++j)\n"
           "    o.f[j] = float(gl_VertexID * 1000 + j + 1);\n}\n";
}

// A geometry stage reading the block MembersVertex writes: `checks` clear
// `ok` when a value differs from `first` (vertex 0's value 0, of the first
// or the second primitive) + 1000 i + j; the triangle is drawn in the
// shade, red when one is wrong.
std::string CheckingGeometry(const CheckedPrimitive& p, const std::string& members,
                             const std::string& checks) {
    const std::string n = std::to_string(p.vertices);
    return std::string("#version 150\nlayout(") + p.layout + ") in;\n"
           "layout(triangle_strip, max_vertices = 3) out;\n"
           "in block { float f[" + members + "]; } ins[];\n"
           "uniform int zero;\nout vec4 gshade;\n"
           "void main() {\n"
           "  float first = ins[0].f[0];\n"
           "  bool ok = first == 1.0 || first == float(1000 * " + n + " + 1);\n" +
           checks + EmitCheckedTriangle(p.triangle) + "}\n";
}

// Inputs read at run-time indexes (a uniform left at GL's initial 0 keeps
// the compiler from folding them) while the vertices' values are still
// pushed into the thread's registers: 3 vertices of 40, 48, 80 and 96
// components and 6 of 40 and 48 (gl_Position among them), so the pushed
// block ends below and above register 64 of the file. Vertex v's value j is 1000 v + j + 1;
// every value of every vertex is checked, the triangle drawn in the shade,
// red when one is wrong.
TEST_P(GpuGeometryTest, InputsReadAtRunTimeIndexesPastSixtyFourRegistersHoldTheirValues) {
    for (const CheckedPrimitive& p : kCheckedPrimitives) {
        for (const uint32_t components : {40u, 48u, 80u, 96u}) {
            if (p.vertices == 6 && components > 48) continue;
            SCOPED_TRACE(std::string(p.layout) + ", " + std::to_string(components) +
                         " components");
            const std::string members = std::to_string(components - 4);
            const std::string vertex = MembersVertex(members);
            const std::string n = std::to_string(p.vertices);
            const std::string geometry = CheckingGeometry(
                p, members,
                "  for (int i = 0; i < " + n + "; ++i)\n"
                "    for (int j = 0; j < " + members + "; ++j)\n"
                "      if (ins[i + zero].f[j + zero] != first + float(1000 * i + j)) ok = false;\n");
            const GLuint program = Link(vertex.c_str(), geometry.c_str(), kFragment);
            ASSERT_NO_FATAL_FAILURE(
                DrawCheckedTriangles(program, p.mode, p.vertices, p.triangle));
        }
    }
}

// The checks of every vertex's values of the block MembersVertex writes,
// each vertex and component index a constant or a run-time value (a
// uniform left at GL's initial 0 keeps the compiler from folding it): all
// components at a run-time component index, else the first two, the middle
// and the last two.
std::string IndexedChecks(const CheckedPrimitive& p, uint32_t members, bool vertexAtRunTime,
                          bool componentAtRunTime) {
    const std::string m = std::to_string(members);
    std::string checks;
    for (uint32_t i = 0; i < p.vertices; ++i) {
        const std::string v = std::to_string(i);
        const std::string at = vertexAtRunTime ? "ins[" + v + " + zero]" : "ins[" + v + "]";
        const std::string base = "first + float(" + std::to_string(1000 * i) + ")";
        if (componentAtRunTime) {
            checks += "  for (int j = 0; j < " + m + "; ++j)\n    if (" + at +
                      ".f[j + zero] != " + base + " + float(j)) ok = false;\n";
        } else {
            for (uint32_t j : {0u, 1u, members / 2, members - 2, members - 1})
                checks += "  if (" + at + ".f[" + std::to_string(j) + "] != " + base + " + " +
                          std::to_string(j) + ".0) ok = false;\n";
        }
    }
    return checks;
}

std::string IndexForms(bool vertexAtRunTime, bool componentAtRunTime) {
    return std::string("vertex index ") + (vertexAtRunTime ? "at run time" : "constant") +
           ", component index " + (componentAtRunTime ? "at run time" : "constant");
}

// Inputs of 64, 80, 96 and 128 components a vertex (gl_Position among
// them) on 3 and 6 vertices, at every pairing of constant and run-time
// vertex and component indexes. Past the register file, or when a read at
// a run-time index cannot have a gathered copy of the pushed inputs beside
// them (family 9: 3 vertices of 96 components; family 10, whose 6 vertices
// are pushed four channels wide: 6 of 96 and 128), they are pulled through
// the vertices' entry handles, with a per-slot offset for each of the two
// primitives of a thread when the component index is known at run time
// only, and a vertex index at run time reaching each of the six vertices
// (not only the handle registers' count). Vertex v's value j is 1000 v +
// j + 1, each primitive checks its values and draws the triangle of three
// of its vertices in the shade, red when one is wrong.
TEST_P(GpuGeometryTest, PulledInputsHoldTheirValuesAtConstantAndRunTimeIndexes) {
    for (const CheckedPrimitive& p : kCheckedPrimitives) {
        for (const uint32_t components : {64u, 80u, 96u, 128u}) {
            const uint32_t members = components - 4;
            const std::string m = std::to_string(members);
            const std::string vertex = MembersVertex(m);
            for (const bool vertexAtRunTime : {false, true}) {
                for (const bool componentAtRunTime : {false, true}) {
                    SCOPED_TRACE(std::string(p.layout) + ", " + std::to_string(components) +
                                 " components, " + IndexForms(vertexAtRunTime, componentAtRunTime));
                    const std::string geometry = CheckingGeometry(
                        p, m, IndexedChecks(p, members, vertexAtRunTime, componentAtRunTime));
                    const GLuint program = Link(vertex.c_str(), geometry.c_str(), kFragment);
                    ASSERT_NO_FATAL_FAILURE(
                        DrawCheckedTriangles(program, p.mode, p.vertices, p.triangle));
                }
            }
        }
    }
}

// A stage reading gl_PrimitiveIDIn runs four channels wide (on family 9
// too), six vertices of 96 and 128 components pushed; read at a run-time
// vertex index they are pulled, each entry read's response and header copy
// filling whole registers (a half beside them given to another value lost
// the loop counter of a run-time component index). Each primitive's first
// value is 1000 * 6 * gl_PrimitiveIDIn + 1 (the two primitives are 0 and
// 1), and its values are checked as in the table above.
TEST_P(GpuGeometryTest, FourChannelStageInputsHoldTheirValuesAtRunTimeVertexIndexes) {
    const CheckedPrimitive& p = kCheckedPrimitives[1];
    ASSERT_EQ(p.vertices, 6u);
    for (const uint32_t components : {96u, 128u}) {
        const uint32_t members = components - 4;
        const std::string m = std::to_string(members);
        const std::string vertex = MembersVertex(m);
        for (const bool componentAtRunTime : {false, true}) {
            SCOPED_TRACE(std::to_string(components) + " components, " +
                         IndexForms(true, componentAtRunTime));
            const std::string geometry = CheckingGeometry(
                p, m,
                "  if (first != float(6000 * gl_PrimitiveIDIn + 1)) ok = false;\n" +
                    IndexedChecks(p, members, true, componentAtRunTime));
            const GLuint program = Link(vertex.c_str(), geometry.c_str(), kFragment);
            ASSERT_NO_FATAL_FAILURE(DrawCheckedTriangles(program, p.mode, p.vertices, p.triangle));
        }
    }
}

// The vertices of triangle i of a strip of n triangles with adjacency in
// the order a geometry stage gets them (gl_in[0..5]: first vertex, the
// one adjacent to edge 1-2, second, adjacent to 2-3, third, adjacent to
// 3-1), 0-based, from GL's table of the strip's vertices (1-based there).
std::array<uint32_t, 6> StripAdjacencyVertices(uint32_t i, uint32_t n) {
    const bool odd = i % 2 == 1;
    // Odd triangles swap their first two vertices and the far adjacent
    // vertices 2i + 4 and 2i + 7; the last triangle's 2i + 7 is 2i + 6.
    const uint32_t first = odd ? 2 * i + 3 : 2 * i + 1, second = odd ? 2 * i + 1 : 2 * i + 3;
    const uint32_t far = i == n - 1 ? 2 * i + 6 : 2 * i + 7;
    const uint32_t a12 = i == 0 ? 2 : 2 * i - 1;
    const uint32_t a23 = odd ? 2 * i + 4 : far, a31 = odd ? far : 2 * i + 4;
    return {first - 1, a12 - 1, second - 1, a23 - 1, 2 * i + 4, a31 - 1};
}

// A triangle strip with adjacency whose vertices carry GL's input limit
// (GL_MAX_GEOMETRY_INPUT_COMPONENTS, the four of gl_Position among them),
// which the stage reads through the vertices' entry handles: each triangle
// finds its six vertices in GL's order (vertex v's value j is 1000 v + j +
// 1, the expected vertex numbers from the host's table), also the odd
// triangles that family 9's hardware hands over turned. Strips of one
// triangle (GL's lone-triangle row), of four (first, odd and even middle,
// odd last) and of five (even last), with one and two invocations; each
// triangle draws a cell of its own by gl_PrimitiveIDIn in the shade, red
// when one value is wrong.
TEST_P(GpuGeometryTest, StripAdjacencyInputsAtTheComponentLimitComeInGlsOrder) {
    const char* vertex = kLimitVertex;
    constexpr float kLeft = -0.9f, kStep = 0.35f, kWidth = 0.3f;
    for (const uint32_t triangles : {1u, 4u, 5u}) {
        for (const char* invocations : {"", ", invocations = 2"}) {
            SCOPED_TRACE(std::to_string(triangles) + " triangles" + invocations);
            std::vector<GLint> order;
            for (uint32_t i = 0; i < triangles; ++i)
                for (uint32_t v : StripAdjacencyVertices(i, triangles)) order.push_back(GLint(v));
            const std::string geometry =
                std::string("#version 400\nlayout(triangles_adjacency") + invocations + ") in;\n"
                "layout(triangle_strip, max_vertices = 4) out;\n"
                "in block { float f[gl_MaxGeometryInputComponents - 4]; } ins[];\n"
                "out vec4 gshade;\n"
                "uniform int order[" + std::to_string(6 * triangles) + "];\n"
                "void main() {\n"
                "  bool ok = true;\n"
                "  for (int k = 0; k < 6; ++k) {\n"
                "    float base = float(1000 * order[6 * gl_PrimitiveIDIn + k] + 1);\n"
                "    const int n = ins[k].f.length();\n"
                "    if (n != gl_MaxGeometryInputComponents - 4) ok = false;\n"
                "    if (ins[k].f[0] != base || ins[k].f[1] != base + 1.0 ||\n"
                "        ins[k].f[n / 2] != base + float(n / 2) ||\n"
                "        ins[k].f[n - 2] != base + float(n - 2) ||\n"
                "        ins[k].f[n - 1] != base + float(n - 1)) ok = false;\n  }\n"
                "  float x = " + std::to_string(kLeft) + " + " + std::to_string(kStep) +
                " * float(gl_PrimitiveIDIn);\n"
                "  vec4 shade = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
                "  for (int c = 0; c < 4; ++c) {\n"
                "    gl_Position = vec4(x + " + std::to_string(kWidth) +
                " * float(c / 2), c % 2 == 0 ? -0.5 : 0.5, 0.0, 1.0);\n"
                "    gshade = shade; EmitVertex();\n  }\n}\n";
            const GLuint program = Link(vertex, geometry.c_str(), kFragment);
            Gl<void(GLint, GLsizei, const GLint*)>(
                "glUniform1iv",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "order"),
                GLsizei(order.size()), order.data());
            Positions(Corners(2 * (triangles + 2), {0.0f, 0.0f}));
            Gl<void(GLuint)>("glUseProgram", 0u);
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLuint)>("glUseProgram", program);
                    Gl<void(GLenum, GLint, GLsizei)>(
                        "glDrawArrays", GLenum{GL_TRIANGLE_STRIP_ADJACENCY}, 0,
                        static_cast<GLsizei>(2 * (triangles + 2)));
                },
                &before, &after));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            Corners cells;
            for (uint32_t i = 0; i < triangles; ++i) {
                const float x = kLeft + kStep * static_cast<float>(i);
                const std::array<float, 2> c[4] = {
                    {x, -0.5f}, {x, 0.5f}, {x + kWidth, -0.5f}, {x + kWidth, 0.5f}};
                for (int k : {0, 1, 2, 1, 3, 2}) cells.push_back(c[k]);
            }
            ExpectPixels(
                before, after, Cover(GL_TRIANGLES, cells), [](int, int) { return kShade; }, 1);
        }
    }
}

// The three stages of a program.
std::vector<std::pair<GLenum, const char*>> Stages(const char* vertex, const char* geometry,
                                                   const char* fragment) {
    return {{GL_VERTEX_SHADER, vertex}, {GL_GEOMETRY_SHADER, geometry},
            {GL_FRAGMENT_SHADER, fragment}};
}

// Names `count` varyings for capture before the link, in `mode`.
std::function<void(GLuint)> Captures(const char* const* varyings, GLsizei count, GLenum mode) {
    return [=](GLuint program) {
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>("glTransformFeedbackVaryings",
                                                                program, count, varyings, mode);
    };
}

// A buffer of `floats` values -1 bound to feedback binding `index`.
GLuint FeedbackBuffer(GLuint index, size_t floats) {
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, buffer);
    const std::vector<float> fill(floats, -1.0f);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLsizeiptr(4 * floats), fill.data(),
        GLenum{GL_STREAM_READ});
    Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                                     index, buffer);
    return buffer;
}

std::vector<float> Contents(GLuint buffer, size_t floats) {
    std::vector<float> out(floats, 0);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_COPY_READ_BUFFER}, buffer);
    Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>("glGetBufferSubData", GLenum{GL_COPY_READ_BUFFER},
                                                  GLintptr{0}, GLsizeiptr(4 * floats), out.data());
    return out;
}

// Transform feedback of a geometry stage's output: each point drawn emits
// two points (a = x + 1, then a = x + 2, with b = 2 y), captured in the
// order they were emitted into buffer 0 (a) and buffer 1 (b), and counted
// by the primitives-written query.
TEST_P(GpuGeometryTest, TransformFeedbackCapturesTheEmittedVertices) {
    const char* geometry =
        "#version 400\nlayout(points) in;\nlayout(points, max_vertices = 2) out;\n"
        "out float a;\nout float b;\n"
        "void main() {\n"
        "  vec4 p = gl_in[0].gl_Position;\n"
        "  gl_Position = p; a = p.x + 1.0; b = 2.0 * p.y; EmitVertex();\n"
        "  gl_Position = p; a = p.x + 2.0; b = 2.0 * p.y; EmitVertex();\n}\n";
    const char* vertex =
        "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* fragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* varyings[] = {"a", "b"};
    Program(Stages(vertex, geometry, fragment), Captures(varyings, 2, GL_SEPARATE_ATTRIBS));
    const Corners points = {{-0.5f, 0.25f}, {0.0f, -0.5f}, {0.75f, 0.5f}};
    Positions(points);
    const GLuint buffers[2] = {FeedbackBuffer(0, 8), FeedbackBuffer(1, 8)};
    GLuint query = 0;
    Gl<void(GLsizei, GLuint*)>("glGenQueries", 1, &query);
    Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN},
                             query);
    Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 3);
    Gl<void()>("glEndTransformFeedback");
    Gl<void(GLenum)>("glEndQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN});
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<float> stream0, stream1;
    for (const auto& p : points) {
        stream0.insert(stream0.end(), {p[0] + 1, p[0] + 2});
        stream1.insert(stream1.end(), {2 * p[1], 2 * p[1]});
    }
    stream0.insert(stream0.end(), {-1, -1});  // past the six written
    stream1.insert(stream1.end(), {-1, -1});
    EXPECT_EQ(Contents(buffers[0], 8), stream0);
    EXPECT_EQ(Contents(buffers[1], 8), stream1);
    GLuint written = 0;
    Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", query, GLenum{GL_QUERY_RESULT},
                                      &written);
    EXPECT_EQ(written, 6u);
    ExpectBatchesEnded();
}

// gl_PrimitiveIDIn counts the input primitives over a whole indexed draw,
// on across its restart indices, whatever the restart index and topology:
// also where the hardware's cut index cannot restart the draw (a restart
// index below the index type's largest, line loops and fans). The stage
// emits a point per input primitive capturing its id and the sum of its
// main vertices' numbers (vertex k sits at x = k), so that each primitive
// is known by the vertices GL's assembly gives it; indices come from client
// memory and from an element buffer.
TEST_P(GpuGeometryTest, PrimitiveIdsCountOnAcrossEveryRestartOfADraw) {
    struct Case {
        GLenum mode;
        const char* input;
        std::vector<int> main;  // the input vertices summed
        GLenum type;
        uint32_t restart;
    };
    const uint32_t kOther[] = {0x7F, 0x1234, 1000};
    const auto other = [&](GLenum type) {
        return type == GL_UNSIGNED_BYTE ? kOther[0] : type == GL_UNSIGNED_SHORT ? kOther[1]
                                                                                : kOther[2];
    };
    const Case cases[] = {
        {GL_POINTS, "points", {0}, GL_UNSIGNED_SHORT, other(GL_UNSIGNED_SHORT)},
        {GL_LINES, "lines", {0, 1}, GL_UNSIGNED_INT, other(GL_UNSIGNED_INT)},
        {GL_LINE_STRIP, "lines", {0, 1}, GL_UNSIGNED_BYTE, other(GL_UNSIGNED_BYTE)},
        {GL_LINE_LOOP, "lines", {0, 1}, GL_UNSIGNED_SHORT, other(GL_UNSIGNED_SHORT)},
        {GL_LINE_LOOP, "lines", {0, 1}, GL_UNSIGNED_BYTE, 0xFF},
        {GL_TRIANGLES, "triangles", {0, 1, 2}, GL_UNSIGNED_SHORT, other(GL_UNSIGNED_SHORT)},
        {GL_TRIANGLE_STRIP, "triangles", {0, 1, 2}, GL_UNSIGNED_INT, other(GL_UNSIGNED_INT)},
        {GL_TRIANGLE_FAN, "triangles", {0, 1, 2}, GL_UNSIGNED_SHORT, other(GL_UNSIGNED_SHORT)},
        {GL_TRIANGLE_FAN, "triangles", {0, 1, 2}, GL_UNSIGNED_INT, 0xFFFFFFFF},
        {GL_LINES_ADJACENCY, "lines_adjacency", {1, 2}, GL_UNSIGNED_SHORT,
         other(GL_UNSIGNED_SHORT)},
        {GL_LINE_STRIP_ADJACENCY, "lines_adjacency", {1, 2}, GL_UNSIGNED_BYTE,
         other(GL_UNSIGNED_BYTE)},
        {GL_TRIANGLES_ADJACENCY, "triangles_adjacency", {0, 2, 4}, GL_UNSIGNED_INT,
         other(GL_UNSIGNED_INT)},
        {GL_TRIANGLE_STRIP_ADJACENCY, "triangles_adjacency", {0, 2, 4}, GL_UNSIGNED_SHORT,
         other(GL_UNSIGNED_SHORT)},
    };
    // Runs of 8, 0, 1 and 7 vertices (numbers 0-7, 10, 12-18).
    const std::vector<std::vector<uint32_t>> runs = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {}, {10}, {12, 13, 14, 15, 16, 17, 18}};
    // The main vertices of each primitive of a run of n vertices, by GL's
    // assembly of the mode (a run's positions).
    const auto primitives = [](GLenum mode, size_t n) {
        std::vector<std::vector<size_t>> p;
        switch (mode) {
            case GL_POINTS:
                for (size_t i = 0; i < n; ++i) p.push_back({i});
                break;
            case GL_LINES:
                for (size_t i = 0; i + 2 <= n; i += 2) p.push_back({i, i + 1});
                break;
            case GL_LINE_STRIP:
            case GL_LINE_LOOP:
                for (size_t i = 0; i + 2 <= n; ++i) p.push_back({i, i + 1});
                if (mode == GL_LINE_LOOP && n >= 2) p.push_back({n - 1, 0});
                break;
            case GL_TRIANGLES:
                for (size_t i = 0; i + 3 <= n; i += 3) p.push_back({i, i + 1, i + 2});
                break;
            case GL_TRIANGLE_STRIP:
                for (size_t i = 0; i + 3 <= n; ++i) p.push_back({i, i + 1, i + 2});
                break;
            case GL_TRIANGLE_FAN:
                for (size_t i = 1; i + 2 <= n; ++i) p.push_back({0, i, i + 1});
                break;
            case GL_LINES_ADJACENCY:
                for (size_t i = 0; i + 4 <= n; i += 4) p.push_back({i + 1, i + 2});
                break;
            case GL_LINE_STRIP_ADJACENCY:
                for (size_t i = 0; i + 4 <= n; ++i) p.push_back({i + 1, i + 2});
                break;
            case GL_TRIANGLES_ADJACENCY:
                for (size_t i = 0; i + 6 <= n; i += 6) p.push_back({i, i + 2, i + 4});
                break;
            case GL_TRIANGLE_STRIP_ADJACENCY:
                for (size_t i = 0; n >= 6 && i < (n - 4) / 2; ++i)
                    p.push_back({2 * i, 2 * i + 2, 2 * i + 4});
                break;
        }
        return p;
    };
    Corners vertices;
    for (int k = 0; k < 20; ++k) vertices.push_back({static_cast<float>(k), 0.0f});
    const char* vertex =
        "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* fragment = "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* varyings[] = {"id", "sum"};
    for (const Case& c : cases) {
        for (const bool buffer : {false, true}) {
            SCOPED_TRACE(std::to_string(c.mode) + " type " + std::to_string(c.type) +
                         " restart " + std::to_string(c.restart) +
                         (buffer ? " from a buffer" : " from client memory"));
            std::string sum = "0.0";
            for (int k : c.main) sum += " + gl_in[" + std::to_string(k) + "].gl_Position.x";
            const std::string geometry =
                std::string("#version 150\nlayout(") + c.input +
                ") in;\nlayout(points, max_vertices = 1) out;\nout float id;\nout float sum;\n"
                "void main() {\n  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n"
                "  id = float(gl_PrimitiveIDIn);\n  sum = " +
                sum + ";\n  EmitVertex();\n}\n";
            Program(Stages(vertex, geometry.c_str(), fragment),
                    Captures(varyings, 2, GL_INTERLEAVED_ATTRIBS));
            Positions(vertices);
            std::vector<float> expected;
            std::vector<uint32_t> indices;
            for (size_t r = 0; r < runs.size(); ++r) {
                if (r > 0) indices.push_back(c.restart);
                indices.insert(indices.end(), runs[r].begin(), runs[r].end());
                for (const auto& p : primitives(c.mode, runs[r].size())) {
                    float total = 0;
                    for (size_t v : p) total += static_cast<float>(runs[r][v]);
                    expected.insert(expected.end(),
                                    {static_cast<float>(expected.size() / 2), total});
                }
            }
            const size_t written = expected.size();
            expected.insert(expected.end(), {-1, -1});  // past the primitives written
            const size_t size = c.type == GL_UNSIGNED_BYTE ? 1 : c.type == GL_UNSIGNED_SHORT ? 2 : 4;
            std::vector<uint8_t> bytes;
            for (uint32_t index : indices)
                for (size_t b = 0; b < size; ++b)
                    bytes.push_back(static_cast<uint8_t>(index >> (8 * b)));
            GLuint elements = 0;
            if (buffer) {
                Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &elements);
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, elements);
                Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                    "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr(bytes.size()),
                    static_cast<const void*>(bytes.data()), GLenum{GL_STATIC_DRAW});
            }
            const GLuint capture = FeedbackBuffer(0, expected.size());
            Gl<void(GLenum)>("glEnable", GLenum{GL_PRIMITIVE_RESTART});
            Gl<void(GLuint)>("glPrimitiveRestartIndex", c.restart);
            Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
            Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                "glDrawElements", c.mode, GLsizei(indices.size()), c.type,
                buffer ? static_cast<const void*>(nullptr)
                       : static_cast<const void*>(bytes.data()));
            Gl<void()>("glEndTransformFeedback");
            Gl<void(GLenum)>("glDisable", GLenum{GL_PRIMITIVE_RESTART});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(Contents(capture, expected.size()), expected) << written / 2 << " primitives";
            if (buffer) {
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, 0u);
                Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &elements);
            }
        }
    }
    ExpectBatchesEnded();
}

// A display list records draws of the adjacency modes, from arrays and
// between glBegin and glEnd, and draws them when it runs: each line of a
// lines_adjacency stage is captured with the sum of its two main vertices'
// numbers (vertex k at x = k), in the order GL assembles them; nothing is
// drawn while the list compiles.
TEST_P(GpuGeometryTest, ListsDrawTheAdjacencyModes) {
    const char* vertex =
        "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* geometry =
        "#version 150\nlayout(lines_adjacency) in;\nlayout(points, max_vertices = 1) out;\n"
        "out float sum;\n"
        "void main() {\n  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n"
        "  sum = gl_in[1].gl_Position.x + gl_in[2].gl_Position.x;\n  EmitVertex();\n}\n";
    const char* fragment = "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* varyings[] = {"sum"};
    Program(Stages(vertex, geometry, fragment), Captures(varyings, 1, GL_INTERLEAVED_ATTRIBS));
    Corners vertices;
    for (int k = 0; k < 40; ++k) vertices.push_back({static_cast<float>(k), 0.0f});
    Positions(vertices);
    // (mode, first vertex, vertex count, drawn from arrays)
    const struct {
        GLenum mode;
        int first, count;
        bool arrays;
    } draws[] = {{GL_LINE_STRIP_ADJACENCY, 0, 6, true},
                 {GL_LINES_ADJACENCY, 10, 8, false},
                 {GL_LINE_STRIP_ADJACENCY, 20, 5, false},
                 {GL_LINE_STRIP_ADJACENCY, 30, 5, false},
                 {GL_LINES_ADJACENCY, 4, 4, true}};
    std::vector<float> expected;
    for (const auto& d : draws) {
        const bool strip = d.mode == GL_LINE_STRIP_ADJACENCY;
        for (int i = 0; i + 4 <= d.count; i += strip ? 1 : 4)
            expected.push_back(static_cast<float>(2 * (d.first + i) + 3));
    }
    const GLuint capture = FeedbackBuffer(0, expected.size() + 1);
    Gl<void(GLuint, GLenum)>("glNewList", 1u, GLenum{GL_COMPILE});
    for (const auto& d : draws) {
        if (d.arrays) {
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", d.mode, d.first, d.count);
            continue;
        }
        Gl<void(GLenum)>("glBegin", d.mode);
        for (int k = d.first; k < d.first + d.count; ++k)
            Gl<void(GLfloat, GLfloat)>("glVertex2f", static_cast<GLfloat>(k), 0.0f);
        Gl<void()>("glEnd");
    }
    Gl<void()>("glEndList");
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
    Gl<void(GLuint)>("glCallList", 1u);
    Gl<void()>("glEndTransformFeedback");
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    expected.push_back(-1);  // past the lines written
    EXPECT_EQ(Contents(capture, expected.size()), expected);
    ExpectBatchesEnded();
}

// Four vertex streams of a stage of 32 invocations, each invocation emitting
// one point to every stream (the streams in the order 0, 3, 2, 1) from one
// input point: each stream's buffer holds the invocations' values in
// invocation order, and the generated and written queries of each stream
// count its own 32 points.
TEST_P(GpuGeometryTest, EachStreamOfAnInstancedStageCountsItsOwnPrimitives) {
    const char* geometry =
        "#version 150\n#extension GL_ARB_gpu_shader5 : require\n"
        "layout(points, invocations = 32) in;\nlayout(points, max_vertices = 4) out;\n"
        "layout(stream = 0) out float s0;\nlayout(stream = 1) out vec2 s1;\n"
        "layout(stream = 2) out float s2;\nlayout(stream = 3) out vec3 s3;\n"
        "void main() {\n"
        "  float i = float(gl_InvocationID);\n"
        "  gl_Position = gl_in[0].gl_Position;\n"
        "  s0 = 1.0 + i; EmitStreamVertex(0); EndStreamPrimitive(0);\n"
        "  s3 = vec3(20.0 + i, 21.0 + i, 22.0 + i); EmitStreamVertex(3); EndStreamPrimitive(3);\n"
        "  s2 = 10.0 + i; EmitStreamVertex(2); EndStreamPrimitive(2);\n"
        "  s1 = vec2(5.0 + i, 6.0 + i); EmitStreamVertex(1); EndStreamPrimitive(1);\n}\n";
    const char* vertex =
        "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* fragment = "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* varyings[] = {"s0", "gl_NextBuffer", "s1", "gl_NextBuffer",
                              "s2", "gl_NextBuffer", "s3"};
    Program(Stages(vertex, geometry, fragment), Captures(varyings, 7, GL_INTERLEAVED_ATTRIBS));
    Positions({{0.25f, 0.5f}});
    const size_t components[4] = {1, 2, 1, 3};
    const float starts[4] = {1, 5, 10, 20};
    std::vector<std::vector<float>> expected(4);
    GLuint buffers[4] = {};
    for (GLuint s = 0; s < 4; ++s) {
        for (int i = 0; i < 32; ++i)
            for (size_t c = 0; c < components[s]; ++c)
                expected[s].push_back(starts[s] + static_cast<float>(i + c));
        expected[s].push_back(-1);  // past the points written
        buffers[s] = FeedbackBuffer(s, expected[s].size());
    }
    GLuint queries[8] = {};
    Gl<void(GLsizei, GLuint*)>("glGenQueries", 8, queries);
    const auto kind = [](GLuint q) {
        return q < 4 ? GLenum{GL_PRIMITIVES_GENERATED}
                     : GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN};
    };
    for (GLuint q = 0; q < 8; ++q)
        Gl<void(GLenum, GLuint, GLuint)>("glBeginQueryIndexed", kind(q), q % 4, queries[q]);
    Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
    Gl<void()>("glEndTransformFeedback");
    for (GLuint q = 0; q < 8; ++q) Gl<void(GLenum, GLuint)>("glEndQueryIndexed", kind(q), q % 4);
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    for (GLuint s = 0; s < 4; ++s)
        EXPECT_EQ(Contents(buffers[s], expected[s].size()), expected[s]) << "stream " << s;
    for (GLuint q = 0; q < 8; ++q) {
        GLuint count = 0;
        Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", queries[q],
                                          GLenum{GL_QUERY_RESULT}, &count);
        EXPECT_EQ(count, 32u) << "query " << q;
    }
    ExpectBatchesEnded();
}

// Transform feedback with a pipeline captures what the program of its last
// vertex-processing stage names: the geometry stage of its own separable
// program, between a vertex and a fragment program.
TEST_P(GpuGeometryTest, APipelineCapturesTheOutputsOfItsLastVertexStageProgram) {
    const char* geometry =
        "#version 400\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
        "out float a;\n"
        "void main() { gl_Position = gl_in[0].gl_Position; a = gl_in[0].gl_Position.x + 1.0;\n"
        "  EmitVertex(); }\n";
    const char* vertex =
        "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* fragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* varyings[] = {"a"};
    const auto capture = Captures(varyings, 1, GL_INTERLEAVED_ATTRIBS);
    const std::function<void(GLuint)> separable = [&](GLuint program) {
        Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                        GLenum{GL_PROGRAM_SEPARABLE}, GLint{GL_TRUE});
    };
    const std::function<void(GLuint)> separableCapture = [&](GLuint program) {
        separable(program);
        capture(program);
    };
    GLuint pipeline = 0;
    Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", GLsizei{1}, &pipeline);
    const struct {
        GLbitfield bit;
        std::pair<GLenum, const char*> stage;
        const std::function<void(GLuint)>& before;
    } stages[] = {{GL_VERTEX_SHADER_BIT, {GL_VERTEX_SHADER, vertex}, separable},
                  {GL_GEOMETRY_SHADER_BIT, {GL_GEOMETRY_SHADER, geometry}, separableCapture},
                  {GL_FRAGMENT_SHADER_BIT, {GL_FRAGMENT_SHADER, fragment}, separable}};
    for (const auto& s : stages) {
        GLint linked = 0;
        const GLuint program = LinkedProgram({s.stage}, s.before, &linked);
        ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
        Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline, s.bit, program);
    }
    Gl<void(GLuint)>("glUseProgram", 0u);
    Gl<void(GLuint)>("glBindProgramPipeline", pipeline);
    const Corners points = {{-0.5f, 0.25f}, {0.0f, -0.5f}, {0.75f, 0.5f}};
    Positions(points);
    const GLuint buffer = FeedbackBuffer(0, 4);
    Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 3);
    Gl<void()>("glEndTransformFeedback");
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<float> expected;
    for (const auto& p : points) expected.push_back(p[0] + 1);
    expected.push_back(-1);  // past the three written
    EXPECT_EQ(Contents(buffer, 4), expected);
    Gl<void(GLuint)>("glBindProgramPipeline", 0u);
    ExpectBatchesEnded();
}

// Transform feedback of two vertex streams: per point drawn the geometry
// stage emits one point to stream 0 (a = x + 1) and two to stream 1
// (b = 2 y, then 3 y), and gl_NextBuffer sends stream 1's varying to
// buffer 1. Each stream's points land in its own buffer in emission order,
// the primitive queries count per stream (generated and written differ once
// stream 1's buffer is full: GL writes no primitive that does not fit), and
// only stream 0 is drawn.
TEST_P(GpuGeometryTest, TwoVertexStreamsFeedTheirOwnBuffersAndQueries) {
    const char* geometry =
        "#version 400\nlayout(points) in;\nlayout(points, max_vertices = 3) out;\n"
        "layout(stream = 0) out float a;\nlayout(stream = 1) out float b;\n"
        "void main() {\n"
        "  vec4 p = gl_in[0].gl_Position;\n"
        "  gl_Position = p; a = p.x + 1.0; EmitStreamVertex(0); EndStreamPrimitive(0);\n"
        "  gl_Position = p; b = 2.0 * p.y; EmitStreamVertex(1);\n"
        "  gl_Position = p; b = 3.0 * p.y; EmitStreamVertex(1);\n}\n";
    const char* vertex =
        "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* fragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const Corners points = {{Ndc(4.5), Ndc(5.5)}, {Ndc(20.5), Ndc(9.5)}, {Ndc(12.5), Ndc(27.5)}};
    // Buffer 1's room in floats; the program itself or its copy loaded
    // from its binary.
    for (const auto& [room, loaded] : {std::pair{size_t{8}, false}, std::pair{size_t{4}, false},
                                       std::pair{size_t{8}, true}}) {
        SCOPED_TRACE("buffer 1 of " + std::to_string(room) + " floats" +
                     (loaded ? ", loaded copy" : ""));
        const char* varyings[] = {"a", "gl_NextBuffer", "b"};
        GLuint program = Program(Stages(vertex, geometry, fragment),
                                 Captures(varyings, 3, GL_INTERLEAVED_ATTRIBS));
        if (loaded) {
            ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
            Gl<void(GLuint)>("glDeleteProgram", program);
            GLint current = 0;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &current);
            program = static_cast<GLuint>(current);
        }
        Positions(points);
        const GLuint buffers[2] = {FeedbackBuffer(0, 4), FeedbackBuffer(1, room)};
        // Generated and written, streams 0 and 1.
        GLuint queries[4] = {};
        const GLenum kinds[4] = {GL_PRIMITIVES_GENERATED, GL_PRIMITIVES_GENERATED,
                                 GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
                                 GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN};
        Gl<void(GLsizei, GLuint*)>("glGenQueries", 4, queries);
        // The picture before, drawn without the program (whose stage takes
        // points only).
        Picture before, after;
        Gl<void(GLuint)>("glUseProgram", 0u);
        ASSERT_NO_FATAL_FAILURE(Drawn(DrawLeftOfTheWindow, &before));
        Gl<void(GLuint)>("glUseProgram", program);
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [&] {
                for (GLuint q = 0; q < 4; ++q)
                    Gl<void(GLenum, GLuint, GLuint)>("glBeginQueryIndexed", kinds[q], q % 2,
                                                     queries[q]);
                Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 3);
                Gl<void()>("glEndTransformFeedback");
                for (GLuint q = 0; q < 4; ++q)
                    Gl<void(GLenum, GLuint)>("glEndQueryIndexed", kinds[q], q % 2);
            },
            &after));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<float> stream0, stream1;
        for (const auto& p : points) {
            stream0.push_back(p[0] + 1);
            if (stream1.size() + 2 <= room) stream1.insert(stream1.end(), {2 * p[1], 3 * p[1]});
        }
        stream0.push_back(-1);  // past the three written
        stream1.resize(room, -1.0f);
        EXPECT_EQ(Contents(buffers[0], 4), stream0);
        EXPECT_EQ(Contents(buffers[1], room), stream1);
        const GLuint want[4] = {3, 6, 3, GLuint(room < 6 ? room : 6)};
        for (GLuint q = 0; q < 4; ++q) {
            GLuint count = 0;
            Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", queries[q],
                                              GLenum{GL_QUERY_RESULT}, &count);
            EXPECT_EQ(count, want[q]) << "query " << q;
        }
        // Stream 0's points alone are drawn: the pixels holding each.
        std::set<Pixel> drawn;
        for (const auto& p : points) {
            const std::set<Pixel> one =
                reference_raster::CoverPoint(ClipOf(p), 1, kWindow, kSize, kSize, true);
            drawn.insert(one.begin(), one.end());
        }
        ExpectPixels(
            before, after, drawn, [](int, int) { return Rgba{255, 255, 255, 255}; }, 0);
        ExpectBatchesEnded();
        Gl<void(GLsizei, const GLuint*)>("glDeleteQueries", 4, queries);
        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 2, buffers);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
}

// Layered rendering: a geometry stage draws one rectangle a layer, its
// gl_Layer the layer, into a layered framebuffer (the whole 2D array or
// cube map attached); layer k is filled at the columns below 4 + 4k in a
// colour of its own and keeps its texels elsewhere, every layer read back.
// With one layer of the array attached (no layers, so GL ignores gl_Layer)
// every rectangle lands in that layer, the last one drawn (the widest)
// showing, and the other layers keep their texels.
TEST_P(GpuGeometryTest, LayeredDrawsReachTheLayerTheStageNames) {
    struct Case {
        const char* what;
        GLenum target;
        int layers;    // images of the texture
        int attached;  // the one layer attached, or -1 for all
    };
    const Case cases[] = {
        {"2D array", GL_TEXTURE_2D_ARRAY, 4, -1},
        {"cube map", GL_TEXTURE_CUBE_MAP, 6, -1},
        {"one layer of a 2D array", GL_TEXTURE_2D_ARRAY, 4, 2},
    };
    const char* geometry =
        "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 24) out;\n"
        "uniform int layers;\nout vec4 gshade;\n"
        "void main() {\n"
        "  for (int k = 0; k < layers; ++k) {\n"
        "    float right = float(4 + 4 * k) / 16.0 - 1.0;\n"
        "    vec4 colour = vec4(float(k + 1) / 8.0, 1.0 - float(k) / 8.0, 0.5, 1.0);\n"
        "    for (int c = 0; c < 4; ++c) {\n"
        "      gl_Layer = k;\n"
        "      gl_Position = vec4(c / 2 == 0 ? -1.0 : right, c % 2 == 0 ? -1.0 : 1.0, 0.0, 1.0);\n"
        "      gshade = colour; EmitVertex();\n    }\n    EndPrimitive();\n  }\n}\n";
    auto colour = [](int k) {
        return Rgba{Unorm8((k + 1) / 8.0), Unorm8(1.0 - k / 8.0), Unorm8(0.5), 255};
    };
    auto initial = [](int layer, size_t texel) {
        return Rgba{static_cast<int>(10 + 20 * layer), static_cast<int>(texel % 251), 200,
                    static_cast<int>(40 + layer)};
    };
    const size_t texels = size_t(kSize) * kSize;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GLuint program = Link(kVertex, geometry, kFragment);
        Gl<void(GLint, GLint)>(
            "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "layers"),
            c.layers);
        std::vector<uint8_t> bytes;
        for (int layer = 0; layer < c.layers; ++layer)
            for (size_t t = 0; t < texels; ++t)
                for (int v : initial(layer, t)) bytes.push_back(static_cast<uint8_t>(v));
        GLuint texture = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", c.target, texture);
        UploadLayers(c.target, kSize, c.layers, bytes);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", c.target, GLenum{GL_TEXTURE_MIN_FILTER},
                                        GLint{GL_NEAREST});
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        if (c.attached < 0) {
            Gl<void(GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture", GLenum{GL_FRAMEBUFFER},
                                                    GLenum{GL_COLOR_ATTACHMENT0}, texture, 0);
        } else {
            Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                texture, 0, c.attached);
        }
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        Positions({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        const std::vector<uint8_t> got = ReadLayers(c.target, kSize, c.layers);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (int layer = 0; layer < c.layers; ++layer) {
            // The rectangle that reaches this layer: its own, or with one
            // layer attached the last one drawn.
            const int drawn = c.attached < 0 ? layer : layer == c.attached ? c.layers - 1 : -1;
            for (size_t t = 0; t < texels; ++t) {
                const int column = static_cast<int>(t % kSize);
                const Rgba want =
                    drawn >= 0 && column < 4 + 4 * drawn ? colour(drawn) : initial(layer, t);
                const uint8_t* texel = &got[4 * (texels * layer + t)];
                bool same = true;
                for (int k = 0; k < 4; ++k) same = same && std::abs(texel[k] - want[k]) <= 1;
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "layer " << layer << ", texel " << t << ": " << int(texel[0])
                                  << " " << int(texel[1]) << " " << int(texel[2]) << " "
                                  << int(texel[3]) << ", want " << want[0] << " " << want[1]
                                  << " " << want[2] << " " << want[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &texture);
    }
}

// Layered attachments of different layer counts make a complete
// framebuffer, and glClear clears every layer of each: a 2D array of 3
// layers and one of 5 as colours 0 and 1, every layer read back. A colour
// attachment of one layer beside a layered one makes the framebuffer
// incomplete even when no draw buffer names it.
TEST_P(GpuGeometryTest, ClearsReachEveryLayerOfLayeredAttachmentsOfDifferentCounts) {
    const int counts[2] = {3, 5};
    const size_t texels = size_t(kSize) * kSize;
    GLuint textures[2] = {}, framebuffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> bytes(4 * texels * counts[i]);
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(b * 7 + i);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_ARRAY}, textures[i]);
        UploadLayers(GL_TEXTURE_2D_ARRAY, kSize, counts[i], bytes);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D_ARRAY},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
    }
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    for (int i = 0; i < 2; ++i) {
        Gl<void(GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture", GLenum{GL_FRAMEBUFFER},
                                                buffers[i], textures[i], 0);
    }
    Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", 2, buffers);
    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    const Rgba cleared = {Unorm8(0.25), Unorm8(0.5), Unorm8(0.75), 255};
    for (int i = 0; i < 2; ++i) {
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_ARRAY}, textures[i]);
        const std::vector<uint8_t> got = ReadLayers(GL_TEXTURE_2D_ARRAY, kSize, counts[i]);
        int wrong = 0;
        for (size_t t = 0; t < texels * counts[i]; ++t) {
            bool same = true;
            for (int k = 0; k < 4; ++k) same = same && std::abs(got[4 * t + k] - cleared[k]) <= 1;
            if (!same && ++wrong <= 3) {
                ADD_FAILURE() << "texture " << i << ", layer " << t / texels << ", texel "
                              << t % texels << ": " << int(got[4 * t]) << " " << int(got[4 * t + 1])
                              << " " << int(got[4 * t + 2]) << " " << int(got[4 * t + 3]);
            }
        }
        EXPECT_EQ(wrong, 0) << "texture " << i;
    }
    // One layer of the second array as colour 1, outside the draw buffers.
    Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>("glFramebufferTextureLayer",
                                                   GLenum{GL_FRAMEBUFFER}, buffers[1], textures[1],
                                                   0, 2);
    Gl<void(GLenum)>("glDrawBuffer", buffers[0]);
    EXPECT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS));
    ExpectBatchesEnded();
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
    Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
    Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 2, textures);
}

// Layered rendering into a multisampled 2D array: the geometry stage fills
// layer k with a colour of its own (gl_Layer k) at every sample; each layer
// attached alone and blitted into a single-sampled texture reads back as
// that colour (every sample of a pixel alike, so the resolve keeps it).
TEST_P(GpuGeometryTest, LayeredDrawsReachEveryLayerOfAMultisampledArray) {
    const int layers = 3;
    const char* geometry =
        "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 12) out;\n"
        "out vec4 gshade;\n"
        "void main() {\n"
        "  for (int k = 0; k < 3; ++k) {\n"
        "    for (int c = 0; c < 4; ++c) {\n"
        "      gl_Layer = k;\n"
        "      gl_Position = vec4(c / 2 == 0 ? -1.0 : 1.0, c % 2 == 0 ? -1.0 : 1.0, 0.0, 1.0);\n"
        "      gshade = vec4(float(k + 1) / 4.0, 1.0 - float(k) / 4.0, 0.5, 1.0); EmitVertex();\n"
        "    }\n    EndPrimitive();\n  }\n}\n";
    Link(kVertex, geometry, kFragment);
    GLuint textures[2] = {}, framebuffers[2] = {};
    Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY}, textures[0]);
    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, GLboolean)>(
        "glTexImage3DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY}, 4, GLenum{GL_RGBA8},
        kSize, kSize, layers, GLboolean{GL_TRUE});
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[1]);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, kSize, kSize, 0,
        GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 2, framebuffers);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffers[0]);
    Gl<void(GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture", GLenum{GL_FRAMEBUFFER},
                                            GLenum{GL_COLOR_ATTACHMENT0}, textures[0], 0);
    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
    Positions({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, framebuffers[1]);
    Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
        "glFramebufferTexture2D", GLenum{GL_DRAW_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
        GLenum{GL_TEXTURE_2D}, textures[1], 0);
    for (int k = 0; k < layers; ++k) {
        SCOPED_TRACE("layer " + std::to_string(k));
        Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
            "glFramebufferTextureLayer", GLenum{GL_READ_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            textures[0], 0, k);
        Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
            "glBlitFramebuffer", 0, 0, kSize, kSize, 0, 0, kSize, kSize,
            GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[1]);
        std::vector<uint8_t> got(4 * kSize * kSize, 0x33);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D}, 0,
                                                       GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                                       static_cast<void*>(got.data()));
        const Rgba want = {Unorm8((k + 1) / 4.0), Unorm8(1.0 - k / 4.0), Unorm8(0.5), 255};
        int wrong = 0;
        for (size_t t = 0; t < got.size() / 4; ++t) {
            bool same = true;
            for (int c = 0; c < 4; ++c) same = same && std::abs(got[4 * t + c] - want[c]) <= 1;
            if (!same && ++wrong <= 3) {
                ADD_FAILURE() << "texel " << t << ": " << int(got[4 * t]) << " "
                              << int(got[4 * t + 1]) << " " << int(got[4 * t + 2]) << " "
                              << int(got[4 * t + 3]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    ExpectBatchesEnded();
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
    Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 2, framebuffers);
    Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 2, textures);
}

// Level 0 of a layered texture of kSize-square layers: its internal
// format, client format and type, and the bytes of its layers one after
// another.
struct LayeredImage {
    GLint internal;
    GLenum format, type;
    uint8_t* data;
    size_t layerBytes;
};

// Uploads each image into the texture of the same index, bound to `target`
// (a cube map's six faces, or an array of `layers`), sampled nearest.
void UploadImages(GLenum target, int layers, const GLuint* textures,
                  const std::vector<LayeredImage>& images) {
    for (size_t i = 0; i < images.size(); ++i) {
        const LayeredImage& image = images[i];
        Gl<void(GLenum, GLuint)>("glBindTexture", target, textures[i]);
        if (target == GL_TEXTURE_CUBE_MAP) {
            for (int face = 0; face < 6; ++face) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                                      0, image.internal, kSize, kSize, 0, image.format, image.type,
                                      static_cast<const void*>(image.data + image.layerBytes * face));
            }
        } else {
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                    const void*)>("glTexImage3D", target, 0, image.internal, kSize, kSize, layers, 0,
                                  image.format, image.type, static_cast<const void*>(image.data));
        }
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, GLenum{GL_TEXTURE_MIN_FILTER},
                                        GLint{GL_NEAREST});
    }
}

// Reads each texture back over its image's bytes, as UploadImages laid
// them out.
void ReadImages(GLenum target, const GLuint* textures, const std::vector<LayeredImage>& images) {
    const bool cube = target == GL_TEXTURE_CUBE_MAP;
    for (size_t i = 0; i < images.size(); ++i) {
        const LayeredImage& image = images[i];
        Gl<void(GLenum, GLuint)>("glBindTexture", target, textures[i]);
        for (int face = 0; face < (cube ? 6 : 1); ++face) {
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target, 0,
                image.format, image.type, static_cast<void*>(image.data + image.layerBytes * face));
        }
    }
}

// Layered depth testing: colour and depth attachments are both a whole
// 2D array or cube map, and a geometry stage draws a rectangle over every
// layer k, its gl_Layer k, at window depth (8 + 2k) / 32 with the depth
// test GL_LESS and depth writes. Each layer's depth starts per column c at
// (c + 0.5) / 32 on even layers and (31.5 - c) / 32 on odd ones, so a
// texel passes only against its own layer's depths: every layer's colours
// and depths read back as the host's tests of those values give.
TEST_P(GpuGeometryTest, LayeredDepthTestsUseTheLayerTheStageNames) {
    struct Case {
        const char* what;
        GLenum target;
        int layers;
    };
    const Case cases[] = {{"2D array", GL_TEXTURE_2D_ARRAY, 4}, {"cube map", GL_TEXTURE_CUBE_MAP, 6}};
    const char* geometry =
        "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 24) out;\n"
        "uniform int layers;\nout vec4 gshade;\n"
        "void main() {\n"
        "  for (int k = 0; k < layers; ++k) {\n"
        "    float z = float(8 + 2 * k) / 16.0 - 1.0;\n"  // window depth (8 + 2k) / 32
        "    vec4 colour = vec4(float(k + 1) / 8.0, 1.0 - float(k) / 8.0, 0.5, 1.0);\n"
        "    for (int c = 0; c < 4; ++c) {\n"
        "      gl_Layer = k;\n"
        "      gl_Position = vec4(c / 2 == 0 ? -1.0 : 1.0, c % 2 == 0 ? -1.0 : 1.0, z, 1.0);\n"
        "      gshade = colour; EmitVertex();\n    }\n    EndPrimitive();\n  }\n}\n";
    auto colour = [](int k) {
        return Rgba{Unorm8((k + 1) / 8.0), Unorm8(1.0 - k / 8.0), Unorm8(0.5), 255};
    };
    auto initialColour = [](int layer, size_t texel) {
        return Rgba{static_cast<int>(10 + 20 * layer), static_cast<int>(texel % 251), 200,
                    static_cast<int>(40 + layer)};
    };
    auto initialDepth = [](int layer, int column) {
        return (layer % 2 == 0 ? column + 0.5f : 31.5f - column) / 32.0f;
    };
    const size_t texels = size_t(kSize) * kSize;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GLuint program = Link(kVertex, geometry, kFragment);
        Gl<void(GLint, GLint)>(
            "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "layers"),
            c.layers);
        std::vector<uint8_t> colours;
        std::vector<float> depths;
        for (int layer = 0; layer < c.layers; ++layer)
            for (size_t t = 0; t < texels; ++t) {
                for (int v : initialColour(layer, t)) colours.push_back(static_cast<uint8_t>(v));
                depths.push_back(initialDepth(layer, static_cast<int>(t % kSize)));
            }
        GLuint textures[2] = {}, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
        UploadImages(c.target, c.layers, textures,
                     {{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, colours.data(), 4 * texels},
                      {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT,
                       reinterpret_cast<uint8_t*>(depths.data()), 4 * texels}});
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture", GLenum{GL_FRAMEBUFFER},
                                                GLenum{GL_COLOR_ATTACHMENT0}, textures[0], 0);
        Gl<void(GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture", GLenum{GL_FRAMEBUFFER},
                                                GLenum{GL_DEPTH_ATTACHMENT}, textures[1], 0);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
        Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
        Positions({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        std::vector<uint8_t> gotColours(4 * texels * c.layers, 0x33);
        std::vector<float> gotDepths(texels * c.layers, -1.0f);
        ReadImages(c.target, textures,
                   {{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, gotColours.data(), 4 * texels},
                    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT,
                     reinterpret_cast<uint8_t*>(gotDepths.data()), 4 * texels}});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (int layer = 0; layer < c.layers; ++layer) {
            const float z = (8.0f + 2.0f * layer) / 32.0f;
            for (size_t t = 0; t < texels; ++t) {
                const float before = initialDepth(layer, static_cast<int>(t % kSize));
                const bool passes = z < before;
                const Rgba want = passes ? colour(layer) : initialColour(layer, t);
                const float wantDepth = passes ? z : before;
                const uint8_t* texel = &gotColours[4 * (texels * layer + t)];
                const float depth = gotDepths[texels * layer + t];
                bool same = std::abs(depth - wantDepth) <= 1e-6f;
                for (int k = 0; k < 4; ++k) same = same && std::abs(texel[k] - want[k]) <= 1;
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "layer " << layer << ", texel " << t << ": " << int(texel[0])
                                  << " " << int(texel[1]) << " " << int(texel[2]) << " "
                                  << int(texel[3]) << " depth " << depth << ", want " << want[0]
                                  << " " << want[1] << " " << want[2] << " " << want[3]
                                  << " depth " << wantDepth;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 2, textures);
    }
}

// The pixels of the window cell of `width` x `height` pixels whose lower
// left corner is pixel (col, row) counted from the bottom.
std::set<Pixel> CellCover(int col, int row, int width, int height) {
    return Cover(GL_TRIANGLE_STRIP, {{Ndc(col), Ndc(row)},
                                     {Ndc(col + width), Ndc(row)},
                                     {Ndc(col), Ndc(row + height)},
                                     {Ndc(col + width), Ndc(row + height)}});
}

// A local copy of a uniform array, written and read at run-time indexes:
// primitive k of a draw of size x size primitives writes element k % size
// and reads element k / size, and fills cell k of a size-wide grid with
// what it read; a second draw only reads. Every element read stands for an
// element of u0 or the written value, from GL's rules on the host. Both
// families run triangles with adjacency four channels a thread, half a
// register an element, and plain triangles two primitives a thread.
TEST_P(GpuGeometryTest, LocalArrayCopiesAtRunTimeIndexesHoldEachElement) {
    constexpr double kWritten[4] = {0.875, 0.125, 0.5, 1.0};
    struct Input {
        const char* layout;
        GLenum mode;
        int vertices;
    };
    for (const Input& input : {Input{"triangles_adjacency", GL_TRIANGLES_ADJACENCY, 6},
                               Input{"triangles", GL_TRIANGLES, 3}})
        for (const int size : {2, 4, 5}) {
            const int cell = kSize / size;
            const std::string n = std::to_string(size);
            const std::string geometry =
                std::string("#version 150\nlayout(") + input.layout +
                ") in;\n"
                "layout(triangle_strip, max_vertices = 4) out;\n"
                "uniform vec4 u0[" +
                n +
                "];\nuniform int writes;\nout vec4 gshade;\n"
                "void main() {\n"
                "  int wi = gl_PrimitiveIDIn % " +
                n + ", ri = gl_PrimitiveIDIn / " + n +
                ";\n"
                "  vec4 p0[" +
                n +
                "] = u0;\n"
                "  if (writes != 0) p0[wi] = vec4(0.875, 0.125, 0.5, 1.0);\n"
                "  vec4 c = p0[ri];\n"
                "  for (int k = 0; k < 4; ++k) {\n"
                "    vec2 corner = vec2(float(k & 1), float(k >> 1)) * " +
                std::to_string(2.0 * cell / kSize) +
                ";\n"
                "    gl_Position = vec4(gl_in[0].gl_Position.xy + corner, 0.0, 1.0);\n"
                "    gshade = c; EmitVertex();\n  }\n}\n";
            const GLuint program = Link(kVertex, geometry.c_str(), kFragment);
            std::vector<float> elements;
            for (int e = 0; e < size; ++e)
                for (const double v : {(e + 1) / 8.0, 1.0 - (e + 1) / 8.0, e / 16.0, 1.0})
                    elements.push_back(static_cast<float>(v));
            Gl<void(GLint, GLsizei, const GLfloat*)>(
                "glUniform4fv",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "u0"),
                GLsizei{size}, elements.data());
            // The vertices of a primitive all at its cell's lower left corner.
            Corners corners;
            std::map<Pixel, int> cellOf;
            for (int k = 0; k < size * size; ++k) {
                const int col = (k % size) * cell, row = (k / size) * cell;
                for (int v = 0; v < input.vertices; ++v) corners.push_back({Ndc(col), Ndc(row)});
                for (const Pixel& p : CellCover(col, row, cell, cell)) cellOf[p] = k;
            }
            std::set<Pixel> covered;
            for (const auto& [pixel, k] : cellOf) covered.insert(pixel);
            for (const int writes : {0, 1}) {
                SCOPED_TRACE(std::string(input.layout) + ", size " + n +
                             (writes != 0 ? ", written" : ", read only"));
                Gl<void(GLint, GLint)>(
                    "glUniform1i",
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "writes"),
                    writes);
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(DrawWith(program, input.mode, corners, &before, &after));
                ExpectPixels(
                    before, after, covered,
                    [&](int col, int row) {
                        const int k = cellOf.at({col, row});
                        const int wi = k % size, ri = k / size;
                        const float* e = &elements[4 * ri];
                        const bool written = writes != 0 && wi == ri;
                        Rgba want;
                        for (int c = 0; c < 4; ++c) want[c] = Unorm8(written ? kWritten[c] : e[c]);
                        return want;
                    },
                    1);
            }
        }
}

// Instanced geometry stages with inputs at GL's limit on lines and
// triangles with adjacency (two invocations a thread and one): invocations
// 2, 4 and 32 of one primitive each check every value of every input
// vertex and fill a cell of their own by gl_InvocationID, in the shade, or
// red when one value is wrong. Beside the header and the pushed constants
// the inputs of two invocations still fit the register file, so they are
// pushed; the stage stops a batch whose pulled inputs are released before
// every instance arrived, or never.
TEST_P(GpuGeometryTest, EveryInvocationOfAPrimitiveReadsItsInputsAtTheLimit) {
    struct Input {
        const char* layout;
        GLenum mode;
        int vertices;
    };
    for (const Input& input : {Input{"lines_adjacency", GL_LINES_ADJACENCY, 4},
                               Input{"triangles_adjacency", GL_TRIANGLES_ADJACENCY, 6}})
    for (const int invocations : {2, 4, 32}) {
        SCOPED_TRACE(std::string(input.layout) + ", " + std::to_string(invocations) +
                     " invocations");
        const int columns = invocations < 8 ? invocations : 8;
        const int rows = (invocations + columns - 1) / columns;
        const int width = kSize / columns, height = kSize / rows;
        const std::string geometry =
            std::string("#version 400\nlayout(") + input.layout + ", invocations = " +
            std::to_string(invocations) +
            ") in;\n"
            "layout(triangle_strip, max_vertices = 4) out;\n"
            "in block { float f[gl_MaxGeometryInputComponents - 4]; } ins[];\n"
            "out vec4 gshade;\n"
            "void main() {\n"
            "  bool ok = true;\n"
            "  for (int i = 0; i < " + std::to_string(input.vertices) + "; ++i)\n"
            "    for (int j = 0; j < ins[i].f.length(); ++j)\n"
            "      if (ins[i].f[j] != float(1000 * i + j + 1)) ok = false;\n"
            "  vec4 shade = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
            "  vec2 cell = vec2(float(gl_InvocationID % " + std::to_string(columns) +
            "), float(gl_InvocationID / " + std::to_string(columns) + "));\n"
            "  for (int c = 0; c < 4; ++c) {\n"
            "    vec2 corner = (cell + vec2(float(c & 1), float(c >> 1))) * vec2(" +
            std::to_string(2.0 * width / kSize) + ", " + std::to_string(2.0 * height / kSize) +
            ");\n"
            "    gl_Position = vec4(corner - 1.0, 0.0, 1.0); gshade = shade; EmitVertex();\n"
            "  }\n}\n";
        const GLuint program = Link(kLimitVertex, geometry.c_str(), kFragment);
        const Corners corners(static_cast<size_t>(input.vertices), kTwo[0]);
        std::set<Pixel> covered;
        for (int i = 0; i < invocations; ++i) {
            const int col = (i % columns) * width, row = (i / columns) * height;
            const std::set<Pixel> cell = CellCover(col, row, width, height);
            covered.insert(cell.begin(), cell.end());
        }
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(DrawWith(program, input.mode, corners, &before, &after));
        ExpectPixels(
            before, after, covered, [](int, int) { return kShade; }, 1);
    }
}

// Layered depth and stencil testing of a packed depth-stencil attachment:
// the geometry stage draws a rectangle into every layer k (gl_Layer k) at
// window depth (8 + 2k) / 32 with GL_LESS, and the stencil test
// GL_EQUAL 2 of mask 3 inverts on a stencil failure, replaces on a depth
// failure and increments on a pass. Each layer's depths run along the
// columns and its stencil values differ per layer and texel, so a
// fragment tested against another layer's values shows. With one layer
// attached (glFramebufferTextureLayer) every rectangle reaches that layer,
// in order. The host applies GL's tests to the uploaded values; every
// layer's colour, depth and stencil are read back.
TEST_P(GpuGeometryTest, LayeredStencilTestsUseTheLayerTheStageNames) {
    struct Case {
        const char* what;
        GLenum target;
        int layers;
        GLenum internal, type;
        int attached;  // -1: every layer
    };
    const Case cases[] = {
        {"2D array, 24-bit depth", GL_TEXTURE_2D_ARRAY, 4, GL_DEPTH24_STENCIL8,
         GL_UNSIGNED_INT_24_8, -1},
        {"cube map, 24-bit depth", GL_TEXTURE_CUBE_MAP, 6, GL_DEPTH24_STENCIL8,
         GL_UNSIGNED_INT_24_8, -1},
        {"2D array, float depth", GL_TEXTURE_2D_ARRAY, 3, GL_DEPTH32F_STENCIL8,
         GL_FLOAT_32_UNSIGNED_INT_24_8_REV, -1},
        {"cube map, float depth", GL_TEXTURE_CUBE_MAP, 6, GL_DEPTH32F_STENCIL8,
         GL_FLOAT_32_UNSIGNED_INT_24_8_REV, -1},
        {"layer 2 of a 2D array attached", GL_TEXTURE_2D_ARRAY, 4, GL_DEPTH24_STENCIL8,
         GL_UNSIGNED_INT_24_8, 2},
    };
    const char* geometry =
        "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 24) out;\n"
        "uniform int layers;\nout vec4 gshade;\n"
        "void main() {\n"
        "  for (int k = 0; k < layers; ++k) {\n"
        "    float z = float(8 + 2 * k) / 16.0 - 1.0;\n"
        "    vec4 colour = vec4(float(k + 1) / 8.0, 1.0 - float(k) / 8.0, 0.5, 1.0);\n"
        "    for (int c = 0; c < 4; ++c) {\n"
        "      gl_Layer = k;\n"
        "      gl_Position = vec4(c / 2 == 0 ? -1.0 : 1.0, c % 2 == 0 ? -1.0 : 1.0, z, 1.0);\n"
        "      gshade = colour; EmitVertex();\n    }\n    EndPrimitive();\n  }\n}\n";
    const auto colour = [](int k) {
        return Rgba{Unorm8((k + 1) / 8.0), Unorm8(1.0 - k / 8.0), Unorm8(0.5), 255};
    };
    const size_t texels = size_t(kSize) * kSize;
    struct Texel {
        Rgba colour;
        double depth;
        int stencil;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool floatDepth = c.internal == GL_DEPTH32F_STENCIL8;
        const size_t bytes = floatDepth ? 8 : 4;  // of a texel
        const GLuint program = Link(kVertex, geometry, kFragment);
        Gl<void(GLint, GLint)>(
            "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "layers"),
            c.layers);
        // The uploaded values, and what GL's tests make of them.
        std::vector<Texel> want(texels * c.layers);
        std::vector<uint8_t> colours(4 * texels * c.layers), depthStencil(bytes * texels * c.layers);
        for (int layer = 0; layer < c.layers; ++layer) {
            for (size_t t = 0; t < texels; ++t) {
                const int column = static_cast<int>(t % kSize);
                Texel& w = want[texels * layer + t];
                w.colour = Rgba{10 + 20 * layer, static_cast<int>(t % 251), 200, 40 + layer};
                w.depth = (layer % 2 == 0 ? column + 0.5 : 31.5 - column) / 32.0;
                w.stencil = static_cast<int>((37 * layer + 3 * t + t / kSize) & 0xFF);
                for (int k = 0; k < 4; ++k) colours[4 * (texels * layer + t) + k] = uint8_t(w.colour[k]);
                uint8_t* ds = &depthStencil[bytes * (texels * layer + t)];
                if (floatDepth) {
                    const float d = static_cast<float>(w.depth);
                    const uint32_t st = static_cast<uint32_t>(w.stencil);
                    std::memcpy(ds, &d, 4);
                    std::memcpy(ds + 4, &st, 4);
                } else {
                    const uint32_t v = uint32_t(std::llround(w.depth * 16777215.0)) << 8 |
                                       static_cast<uint32_t>(w.stencil);
                    std::memcpy(ds, &v, 4);
                }
            }
        }
        for (int k = 0; k < c.layers; ++k) {
            const int layer = c.attached < 0 ? k : c.attached;
            const double z = (8.0 + 2.0 * k) / 32.0;
            for (size_t t = 0; t < texels; ++t) {
                Texel& w = want[texels * layer + t];
                if ((w.stencil & 3) != 2) {
                    w.stencil = ~w.stencil & 0xFF;
                } else if (!(z < w.depth)) {
                    w.stencil = 2;
                } else {
                    w.stencil = std::min(w.stencil + 1, 255);
                    w.depth = z;
                    w.colour = colour(k);
                }
            }
        }
        GLuint textures[2] = {}, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
        UploadImages(c.target, c.layers, textures,
                     {{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, colours.data(), 4 * texels},
                      {GLint(c.internal), GL_DEPTH_STENCIL, c.type, depthStencil.data(),
                       bytes * texels}});
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
        for (int i = 0; i < 2; ++i) {
            if (c.attached < 0) {
                Gl<void(GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture", GLenum{GL_FRAMEBUFFER},
                                                        attachments[i], textures[i], 0);
            } else {
                Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                    "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER}, attachments[i], textures[i],
                    0, c.attached);
            }
        }
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        DepthAndStencilTests(GL_EQUAL, 2, 3u, GL_INVERT, GL_REPLACE, GL_INCR);
        Positions({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        DisableDepthAndStencilTests();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        std::vector<uint8_t> gotColours(4 * texels * c.layers, 0x33),
            gotDepthStencil(bytes * texels * c.layers, 0x33);
        ReadImages(c.target, textures,
                   {{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, gotColours.data(), 4 * texels},
                    {GLint(c.internal), GL_DEPTH_STENCIL, c.type, gotDepthStencil.data(),
                     bytes * texels}});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (int layer = 0; layer < c.layers; ++layer) {
            for (size_t t = 0; t < texels; ++t) {
                const Texel& w = want[texels * layer + t];
                const uint8_t* texel = &gotColours[4 * (texels * layer + t)];
                const uint8_t* ds = &gotDepthStencil[bytes * (texels * layer + t)];
                double depth = 0;
                int stencil = 0;
                if (floatDepth) {
                    float d = 0;
                    uint32_t st = 0;
                    std::memcpy(&d, ds, 4);
                    std::memcpy(&st, ds + 4, 4);
                    depth = d;
                    stencil = static_cast<int>(st & 0xFF);
                } else {
                    uint32_t v = 0;
                    std::memcpy(&v, ds, 4);
                    depth = (v >> 8) / 16777215.0;
                    stencil = static_cast<int>(v & 0xFF);
                }
                // A 24-bit code within one step (z = 1/2 lies half-way).
                bool same = std::abs(depth - w.depth) <= (floatDepth ? 1e-7 : 1.01 / 16777215.0) &&
                            stencil == w.stencil;
                for (int k = 0; k < 4; ++k) same = same && std::abs(texel[k] - w.colour[k]) <= 1;
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "layer " << layer << ", texel " << t << ": " << int(texel[0])
                                  << " " << int(texel[1]) << " " << int(texel[2]) << " "
                                  << int(texel[3]) << " depth " << depth << " stencil " << stencil
                                  << ", want " << w.colour[0] << " " << w.colour[1] << " "
                                  << w.colour[2] << " " << w.colour[3] << " depth " << w.depth
                                  << " stencil " << w.stencil;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 2, textures);
    }
}

// The shade a stage passes on for its vertex i: plain, or only when
// gl_PrimitiveIDIn counts the window's two triangles (red otherwise); the
// read lets family 9 run the stage four channels wide.
const char* const kShadeLines[] = {
    "    gshade = shade[i];\n",
    "    gshade = gl_PrimitiveIDIn == int(gl_in[0].gl_Position.x == 1.0) ? shade[i]\n"
    "                                                              : vec4(1, 0, 0, 1);\n",
};

// A pass-through stage of triangles that writes all eight clip distances:
// six linear in the position (none of their edges through a pixel centre),
// one constant 1 and one constant -1. The draw keeps what the enabled
// planes keep of the two window-filling triangles, clipped on the host;
// a disabled plane clips nothing, the constant -1 everything. A stage
// reading gl_PrimitiveIDIn (red should it not count the two triangles)
// clips alike; it may run four channels a thread.
TEST_P(GpuGeometryTest, ClipDistancesTheStageWritesClipAtTheEnabledPlanes) {
    const auto& planes = kClipTestPlanes;
    std::string distances;
    for (size_t i = 0; i < planes.size(); ++i)
        distances += "      gl_ClipDistance[" + std::to_string(i) + "] = dot(p, vec3(" +
                     std::to_string(planes[i][0]) + ", " + std::to_string(planes[i][1]) + ", " +
                     std::to_string(planes[i][2]) + "));\n";
    for (const char* shadeLine : kShadeLines) {
        SCOPED_TRACE(shadeLine);
        const std::string geometry =
            "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
            "in vec4 shade[];\nout vec4 gshade;\nout float gl_ClipDistance[8];\n"
            "void main() {\n  for (int i = 0; i < 3; ++i) {\n"
            "      gl_Position = gl_in[i].gl_Position;\n"
            "      vec3 p = vec3(gl_Position.xy, 1.0);\n" +
            distances + "      gl_ClipDistance[6] = 1.0;\n      gl_ClipDistance[7] = -1.0;\n" +
            shadeLine + "      EmitVertex();\n  }\n}\n";
        const GLuint program = Link(kVertex, geometry.c_str(), kFragment);
        for (const GLuint mask : {0x00u, 0x01u, 0x0Au, 0x3Fu, 0x7Fu, 0x41u, 0x30u, 0xFFu}) {
            SCOPED_TRACE("planes enabled " + std::to_string(mask));
            for (GLuint i = 0; i < 8; ++i)
                Gl<void(GLenum)>((mask >> i & 1) != 0 ? "glEnable" : "glDisable",
                                 GLenum{GL_CLIP_DISTANCE0 + i});
            // Distance 7 is -1: plane 7 clips everything.
            ASSERT_NO_FATAL_FAILURE(DrawWindowExpectingShadeOver(
                program, (mask & 0x80) != 0 ? Corners{} : WindowKeptByPlanes(mask)));
        }
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    for (GLuint i = 0; i < 8; ++i) Gl<void(GLenum)>("glDisable", GLenum{GL_CLIP_DISTANCE0 + i});
}

// A stage writing gl_ClipVertex (twice the position's x and y) clips at
// the user planes glClipPlane sets, which come with its pushed constants:
// planes 0, 1 and 4 (three equations, two registers), whether the stage
// reads gl_PrimitiveIDIn (red should it not count the two triangles) or
// not. The host clips the window at the planes halved into position space.
TEST_P(GpuGeometryTest, ClipVerticesTheStageWritesClipAtTheUserPlanes) {
    const auto& planes = kClipTestPlanes;
    const char vertex[] =
        "#version 150 compatibility\nin vec4 position;\nout vec4 shade;\nvoid main() {\n"
        "  gl_Position = position;\n  shade = vec4(0.25, 0.5, 0.75, 1.0);\n}\n";
    const GLuint mask = 0x13;
    for (GLuint i = 0; i < planes.size(); ++i) {
        const GLdouble plane[4] = {planes[i][0] / 2, planes[i][1] / 2, 0, planes[i][2]};
        Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum(GL_CLIP_PLANE0 + i), plane);
        Gl<void(GLenum)>((mask >> i & 1) != 0 ? "glEnable" : "glDisable",
                         GLenum{GL_CLIP_PLANE0 + i});
    }
    for (const char* shadeLine : kShadeLines) {
        SCOPED_TRACE(shadeLine);
        const std::string geometry =
            std::string(
                "#version 150 compatibility\nlayout(triangles) in;\n"
                "layout(triangle_strip, max_vertices = 3) out;\n"
                "in vec4 shade[];\nout vec4 gshade;\nvoid main() {\n"
                "  for (int i = 0; i < 3; ++i) {\n"
                "    gl_Position = gl_in[i].gl_Position;\n"
                "    gl_ClipVertex = vec4(2.0 * gl_Position.xy, 0.0, 1.0);\n") +
            shadeLine + "    EmitVertex();\n  }\n}\n";
        const GLuint program = Link(vertex, geometry.c_str(), kFragment);
        ASSERT_NO_FATAL_FAILURE(DrawWindowExpectingShadeOver(program, WindowKeptByPlanes(mask)));
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    for (GLuint i = 0; i < planes.size(); ++i)
        Gl<void(GLenum)>("glDisable", GLenum{GL_CLIP_PLANE0 + i});
}

// GLSL 1.30 stages with the geometry-shader extension: the vertex stage
// writes the eight clip distances (distance k of vertex v of its triangle
// is k + 1 + 10 v);
// the geometry stage reads them as gl_ClipDistanceIn, element by element
// and as one vertex's whole array, declared by the compiler or redeclared
// with its sizes, and writes them on as gl_ClipDistance, distance 0
// replaced by the first test plane's. With planes 0 and 1 enabled the draw
// keeps what the first plane keeps of the window (the vertex stage's
// distances are all positive), in the shade when every value read was the
// one written, red otherwise.
TEST_P(GpuGeometryTest, ExtensionStagesReadAndWriteTheClipDistancesOfGlsl130) {
    const auto& plane = kClipTestPlanes[0];
    const std::string planeText = "vec3(" + std::to_string(plane[0]) + ", " +
                                  std::to_string(plane[1]) + ", " + std::to_string(plane[2]) + ")";
    const char* declarations[] = {"", "in float gl_ClipDistanceIn[3][gl_MaxClipDistances];\n"};
    Gl<void(GLenum)>("glEnable", GLenum{GL_CLIP_DISTANCE0});
    Gl<void(GLenum)>("glEnable", GLenum{GL_CLIP_DISTANCE1});
    for (const char* declaration : declarations) {
        SCOPED_TRACE(declaration);
        const std::string geometry =
            std::string("#version 130\n#extension GL_ARB_geometry_shader4 : enable\n") +
            declaration +
            "in vec4 shade[];\nout vec4 gshade;\nout float gl_ClipDistance[8];\n"
            "void main() {\n"
            "  bool ok = true;\n"
            "  for (int i = 0; i < 3; ++i)\n    for (int k = 0; k < 8; ++k)\n"
            "      if (gl_ClipDistanceIn[i][k] != float(k) + 1.0 + 10.0 * float(i)) ok = false;\n"
            "  for (int i = 0; i < 3; ++i) {\n"
            "    float whole[8] = gl_ClipDistanceIn[i];\n"
            "    if (whole[7] != 8.0 + 10.0 * float(i)) ok = false;\n"
            "    gl_Position = gl_PositionIn[i];\n"
            "    gl_ClipDistance = gl_ClipDistanceIn[i];\n"
            "    gl_ClipDistance[0] = dot(vec3(gl_Position.xy, 1.0), " +
            planeText +
            ");\n"
            "    gshade = ok ? shade[i] : vec4(1.0, 0.0, 0.0, 1.0);\n"
            "    EmitVertex();\n  }\n}\n";
        const GLuint program =
            Link(kClipDistanceVertex130, geometry.c_str(), kFragment130, TrianglesToAStripOfThree);
        ASSERT_NO_FATAL_FAILURE(DrawWindowExpectingShadeOver(program, WindowKeptByPlanes(0x01)));
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    Gl<void(GLenum)>("glDisable", GLenum{GL_CLIP_DISTANCE0});
    Gl<void(GLenum)>("glDisable", GLenum{GL_CLIP_DISTANCE1});
}

// The whole gl_ClipDistanceIn (three vertices of eight distances) as a
// value: the initializer of a local float[3][8], the right side of an
// assignment to one, and the argument of such a parameter. Each copy must
// hold distance k of vertex i, k + 1 + 10i as the vertex stage wrote it (a
// copy of any other vertex or distance differs); one element of the first
// copy is changed after the copy and must leave gl_ClipDistanceIn as it
// was. The shade over the window when every value is right, red otherwise.
TEST_P(GpuGeometryTest, AWholePerVertexInputIsTheArrayOfItsVertices) {
    const char geometry[] =
        "#version 130\n#extension GL_ARB_geometry_shader4 : enable\n"
        "#extension GL_ARB_arrays_of_arrays : enable\n"
        "in float gl_ClipDistanceIn[3][gl_MaxClipDistances];\n"
        "in vec4 shade[];\nout vec4 gshade;\nuniform float nothing;\n"
        "bool holds(float d[3][gl_MaxClipDistances]) {\n"
        "  bool ok = true;\n"
        "  for (int i = 0; i < 3; ++i)\n    for (int k = 0; k < 8; ++k)\n"
        "      if (d[i][k] != float(k) + 1.0 + 10.0 * float(i)) ok = false;\n"
        "  return ok;\n}\n"
        "void main() {\n"
        "  float first[3][gl_MaxClipDistances] = gl_ClipDistanceIn;\n"
        "  float second[3][gl_MaxClipDistances];\n  second = gl_ClipDistanceIn;\n"
        "  bool ok = holds(first) && holds(second) && holds(gl_ClipDistanceIn);\n"
        "  first[2][5] = nothing;\n"
        "  if (first[2][5] != 0.0 || gl_ClipDistanceIn[2][5] != 26.0) ok = false;\n"
        "  for (int i = 0; i < 3; ++i) {\n"
        "    gl_Position = gl_PositionIn[i];\n"
        "    gshade = ok ? shade[i] : vec4(1.0, 0.0, 0.0, 1.0);\n"
        "    EmitVertex();\n  }\n}\n";
    const GLuint program =
        Link(kClipDistanceVertex130, geometry, kFragment130, TrianglesToAStripOfThree);
    ASSERT_NO_FATAL_FAILURE(DrawWindowExpectingShadeOver(program, kFillingTriangles));
    Gl<void(GLuint)>("glDeleteProgram", program);
}

// Separable vertex, geometry and fragment programs in one pipeline: the
// built-ins each side names are laid out alike whatever order the
// statements write or read them in, and whether the other side names them
// at all. A vertex stage writing gl_ClipDistance (no plane enabled) or
// gl_PointSize before gl_Position, a geometry stage reading the distance
// first or not at all: every case draws the shade over both triangles (a
// geometry stage reading its position from the clip distance's register
// drew nothing).
TEST_P(GpuGeometryTest, SeparableStagesAgreeOnTheirBuiltInsInAnyOrder) {
    const char* vertices[] = {
        "  gl_ClipDistance[0] = 1.0;\n  gl_Position = position;\n",
        "  gl_PointSize = 2.0;\n  gl_ClipDistance[0] = 1.0;\n  gl_Position = position;\n",
        "  gl_Position = position;\n  gl_ClipDistance[0] = 1.0;\n",
        "  gl_Position = position;\n",
    };
    const char* geometries[] = {
        "    gl_Position = gl_in[i].gl_Position; gshade = shade[i]; EmitVertex();\n",
        "    gshade = shade[i] * gl_in[i].gl_ClipDistance[0];\n"
        "    gl_Position = gl_in[i].gl_Position; EmitVertex();\n",
    };
    for (const char* vertexBody : vertices) {
        for (const char* geometryBody : geometries) {
            const bool distanceRead = std::strstr(geometryBody, "ClipDistance") != nullptr;
            if (distanceRead && std::strstr(vertexBody, "ClipDistance") == nullptr) continue;
            SCOPED_TRACE(std::string(vertexBody) + geometryBody);
            const std::string vertex =
                "#version 150\nin vec4 position;\nout vec4 shade;\nvoid main() {\n" +
                std::string(vertexBody) + "  shade = vec4(0.25, 0.5, 0.75, 1.0);\n}\n";
            const std::string geometry = GeometryOf(
                std::string("  for (int i = 0; i < 3; ++i) {\n") + geometryBody + "  }\n",
                "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n");
            const auto separable = [](GLuint program) {
                Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                                GLenum{GL_PROGRAM_SEPARABLE}, GLint{GL_TRUE});
            };
            GLuint pipeline = 0;
            Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", GLsizei{1}, &pipeline);
            const std::pair<GLbitfield, std::pair<GLenum, const char*>> stages[] = {
                {GL_VERTEX_SHADER_BIT, {GL_VERTEX_SHADER, vertex.c_str()}},
                {GL_GEOMETRY_SHADER_BIT, {GL_GEOMETRY_SHADER, geometry.c_str()}},
                {GL_FRAGMENT_SHADER_BIT, {GL_FRAGMENT_SHADER, kFragment}}};
            for (const auto& [bit, stage] : stages) {
                GLint linked = 0;
                const GLuint program = LinkedProgram({stage}, separable, &linked);
                ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
                Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline, bit, program);
            }
            Gl<void(GLuint)>("glUseProgram", 0u);
            Positions(kTwo);
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLuint)>("glBindProgramPipeline", pipeline);
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                                     GLsizei(kTwo.size()));
                    Gl<void(GLuint)>("glBindProgramPipeline", 0u);
                },
                &before, &after));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectPixels(
                before, after, Cover(GL_TRIANGLES, kTwo), [](int, int) { return kShade; }, 1);
        }
    }
}

// The point size the last stage before rasterisation writes sizes its
// points (GL_PROGRAM_POINT_SIZE on, the state's size 3 differing from
// every written one): a geometry stage emitting three points of sizes 1, 6
// and 13, and an evaluation stage in point mode (levels 1: the three
// corners) sizing each corner 1 + 4u + 9v. The pixels are the host's
// squares of those sides; a stage whose size is ignored draws squares of 3.
TEST_P(GpuGeometryTest, TheLastStageBeforeRasterisationSizesItsPoints) {
    const char* geometry =
        "#version 150\nlayout(points) in;\nlayout(points, max_vertices = 3) out;\n"
        "out vec4 gshade;\n"
        "void main() {\n"
        "  const float sizes[3] = float[3](1.0, 6.0, 13.0);\n"
        "  for (int i = 0; i < 3; ++i) {\n"
        "    gl_Position = vec4(-0.6 + 0.6 * float(i), 0.1 * float(i), 0.0, 1.0);\n"
        "    gl_PointSize = sizes[i];\n"
        "    gshade = vec4(0.25, 0.5, 0.75, 1.0);\n"
        "    EmitVertex();\n  }\n}\n";
    const char* evaluation =
        "#version 400\nlayout(triangles, point_mode) in;\nout vec4 gshade;\n"
        "void main() {\n"
        "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position +\n"
        "    gl_TessCoord.y * gl_in[1].gl_Position + gl_TessCoord.z * gl_in[2].gl_Position;\n"
        "  gl_PointSize = 1.0 + 4.0 * gl_TessCoord.x + 9.0 * gl_TessCoord.y;\n"
        "  gshade = vec4(0.25, 0.5, 0.75, 1.0);\n}\n";
    const Corners corners = {{-0.7f, -0.6f}, {0.55f, -0.4f}, {0.1f, 0.65f}};
    struct Case {
        const char* what;
        std::vector<std::pair<GLenum, const char*>> stages;
        GLenum mode;
        Corners drawn;
        std::vector<std::pair<std::array<float, 2>, double>> points;  // centre, side
    };
    const Case cases[] = {
        {"geometry",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_GEOMETRY_SHADER, geometry},
          {GL_FRAGMENT_SHADER, kFragment}},
         GL_POINTS,
         {{0.0f, 0.0f}},
         {{{-0.6f, 0.0f}, 1}, {{0.0f, 0.1f}, 6}, {{0.6f, 0.2f}, 13}}},
        {"evaluation",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_EVALUATION_SHADER, evaluation},
          {GL_FRAGMENT_SHADER, kFragment}},
         GL_PATCHES,
         corners,
         {{corners[0], 5}, {corners[1], 10}, {corners[2], 1}}},
    };
    const GLfloat ones[4] = {1, 1, 1, 1};
    Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_OUTER_LEVEL},
                                     ones);
    Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_INNER_LEVEL},
                                     ones);
    Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
    Gl<void(GLenum)>("glEnable", GLenum{GL_PROGRAM_POINT_SIZE});
    Gl<void(GLfloat)>("glPointSize", 3.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GLuint program = Program(c.stages);
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(DrawWith(program, c.mode, c.drawn, &before, &after));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        std::set<Pixel> covered;
        for (const auto& [centre, side] : c.points) {
            const std::set<Pixel> square =
                reference_raster::CoverPoint(ClipOf(centre), side, kWindow, kSize, kSize, true);
            covered.insert(square.begin(), square.end());
        }
        ExpectPixels(
            before, after, covered, [](int, int) { return kShade; }, 1);
    }
}

// The four colours a vertex shader writes pass through a geometry stage
// that copies gl_in[i]'s colours: each face reads its own colours, the
// front ones without GL_VERTEX_PROGRAM_TWO_SIDE and the back ones on back
// faces with it, whatever subset of the four the vertex shader writes (an
// unwritten colour is undefined and not checked).
TEST_P(GpuGeometryTest, ColoursWrittenByTheVertexStageCrossAGeometryStageByName) {
    const char* names[4] = {"gl_FrontColor", "gl_BackColor", "gl_FrontSecondaryColor",
                            "gl_BackSecondaryColor"};
    const Rgba colours[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255},
                             {255, 255, 0, 255}};
    const char* values[4] = {"vec4(1.0, 0.0, 0.0, 1.0)", "vec4(0.0, 0.0, 1.0, 1.0)",
                             "vec4(0.0, 1.0, 0.0, 1.0)", "vec4(1.0, 1.0, 0.0, 1.0)"};
    std::string geometry =
        "#version 150 compatibility\nlayout(triangles) in;\n"
        "layout(triangle_strip, max_vertices = 3) out;\nvoid main() {\n"
        "  for (int i = 0; i < 3; i++) {\n    gl_Position = gl_in[i].gl_Position;\n";
    for (const char* n : names) geometry += std::string("    ") + n + " = gl_in[i]." + n + ";\n";
    geometry += "    EmitVertex();\n  }\n}\n";
    const char* fragment =
        "uniform bool secondary;\nvoid main() {\n"
        "  gl_FragColor = secondary ? gl_SecondaryColor : gl_Color;\n}\n";
    // A front face (counter-clockwise) and a back face.
    const Corners front = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, -0.1f}};
    const Corners back = {{0.1f, 0.2f}, {0.4f, 0.9f}, {0.9f, 0.3f}};
    for (unsigned written = 1; written < 16; ++written) {
        std::string vertex =
            "attribute vec4 position;\nvoid main() {\n  gl_Position = position;\n";
        for (int k = 0; k < 4; ++k) {
            if ((written >> k) & 1) vertex += std::string("  ") + names[k] + " = " + values[k] + ";\n";
        }
        vertex += "}\n";
        const GLuint program = Link(vertex.c_str(), geometry.c_str(), fragment);
        const GLint secondary =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "secondary");
        for (bool twoSide : {false, true}) {
            for (int which = 0; which < 2; ++which) {
                for (bool backFace : {false, true}) {
                    // The colour the face reads; one the shader leaves
                    // unwritten is undefined.
                    const int reads = 2 * which + (twoSide && backFace ? 1 : 0);
                    if (((written >> reads) & 1) == 0) continue;
                    SCOPED_TRACE("written " + std::to_string(written) +
                                 (twoSide ? " two-sided" : "") +
                                 (which == 1 ? " secondary" : " primary") +
                                 (backFace ? " back face" : " front face"));
                    Gl<void(GLuint)>("glUseProgram", program);
                    Gl<void(GLint, GLint)>("glUniform1i", secondary, which);
                    Gl<void(GLenum)>(twoSide ? "glEnable" : "glDisable",
                                     GLenum{GL_VERTEX_PROGRAM_TWO_SIDE});
                    const Corners& face = backFace ? back : front;
                    Picture before, after;
                    ASSERT_NO_FATAL_FAILURE(DrawWith(program, GL_TRIANGLES, face, &before, &after));
                    ExpectPixels(
                        before, after, Cover(GL_TRIANGLES, face),
                        [&](int, int) { return colours[reads]; }, 1);
                }
            }
        }
    }
    Gl<void(GLenum)>("glDisable", GLenum{GL_VERTEX_PROGRAM_TWO_SIDE});
}

// The vertex stage writes gl_TexCoord[0] to [4] and a shade; the geometry
// stage reads only some of the texture coordinates, so its inputs leave
// slots of the vertex entry unread between those it declares. The device
// pushes the entry's slots in order, unread ones too: each value read must
// still be the one written (coordinate k is k + 1 + 10 v at vertex v), and
// the shade and gl_Position after them must keep theirs, at constant and
// at run-time indexes. One invocation reads a register an input; two read
// a register two inputs.
TEST_P(GpuGeometryTest, InputsReadPastSlotsTheStageLeavesUnreadKeepTheirValues) {
    const char vertex[] =
        "#version 150 compatibility\nin vec4 position;\nout vec4 shade;\n"
        "void main() {\n  gl_Position = position;\n"
        "  float v = float(gl_VertexID);\n"
        "  gl_TexCoord[0] = vec4(1.0 + 10.0 * v); gl_TexCoord[1] = vec4(2.0 + 10.0 * v);\n"
        "  gl_TexCoord[2] = vec4(3.0 + 10.0 * v); gl_TexCoord[3] = vec4(4.0 + 10.0 * v);\n"
        "  gl_TexCoord[4] = vec4(5.0 + 10.0 * v);\n"
        "  shade = vec4(0.25, 0.5, 0.75, 1.0);\n}\n";
    // The coordinates read at constant indexes; an empty set reads the
    // first three at run-time indexes, gl_TexCoordIn redeclared with three.
    const std::vector<int> readSets[] = {{1}, {2}, {0, 3}, {4}, {}};
    const Corners triangle = {kTwo[0], kTwo[1], kTwo[2]};
    for (const char* invocations : {"", ", invocations = 2"}) {
        for (const std::vector<int>& reads : readSets) {
            std::string checks;
            for (const int k : reads)
                checks += "    if (gl_TexCoordIn[i][" + std::to_string(k) + "] != vec4(" +
                          std::to_string(k + 1) + ".0 + 10.0 * float(i))) ok = false;\n";
            const bool runTime = reads.empty();
            if (runTime)
                checks =
                    "    for (int k = 0; k < count; ++k)\n"
                    "      if (gl_TexCoordIn[i][k] != vec4(float(k) + 1.0 + 10.0 * float(i))) ok = false;\n";
            SCOPED_TRACE(checks + invocations);
            const std::string geometry =
                std::string("#version 150 compatibility\n"
                            "#extension GL_ARB_geometry_shader4 : enable\nlayout(triangles") +
                invocations +
                ") in;\nlayout(triangle_strip, max_vertices = 3) out;\n" +
                (runTime ? "in vec4 gl_TexCoordIn[][3];\nuniform int count;\n" : "") +
                "in vec4 shade[];\nout vec4 gshade;\nvoid main() {\n  bool ok = true;\n"
                "  for (int i = 0; i < 3; i++) {\n" + checks + "  }\n"
                "  for (int i = 0; i < 3; i++) {\n"
                "    gl_Position = gl_in[i].gl_Position;\n"
                "    gshade = ok ? shade[i] : vec4(1.0, 0.0, 0.0, 1.0);\n"
                "    EmitVertex();\n  }\n}\n";
            const GLuint program = Link(vertex, geometry.c_str(), kFragment);
            if (runTime)
                Gl<void(GLint, GLint)>(
                    "glUniform1i",
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "count"), 3);
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(DrawWith(program, GL_TRIANGLES, triangle, &before, &after));
            ExpectPixels(before, after, Cover(GL_TRIANGLES, triangle),
                         [](int, int) { return kShade; }, 1);
            Gl<void(GLuint)>("glDeleteProgram", program);
        }
    }
}

// A geometry stage that sends one window-filling rectangle to each of
// four viewports by gl_ViewportIndex: viewport k is quadrant k of the
// window, with a scissor box of its own inside it and a depth range of its
// own. Each rectangle fills its viewport's scissor box alone, in green
// (k + 1) / 4 and with its window depth, the middle of depth range k, in
// red (gl_FragCoord.z); the pixels outside every box keep the clear colour.
TEST_P(GpuGeometryTest, EachPrimitiveTakesTheViewportScissorAndDepthRangeOfItsIndex) {
    const char* geometry =
        "#version 410\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 16) out;\n"
        "out vec4 gshade;\n"
        "void main() {\n"
        "  for (int k = 0; k < 4; ++k) {\n"
        "    for (int c = 0; c < 4; ++c) {\n"
        "      gl_ViewportIndex = k;\n"
        "      gl_Position = vec4(c / 2 == 0 ? -1.0 : 1.0, c % 2 == 0 ? -1.0 : 1.0, 0.0, 1.0);\n"
        "      gshade = vec4(0.0, float(k + 1) / 4.0, 0.0, 1.0); EmitVertex();\n    }\n"
        "    EndPrimitive();\n  }\n}\n";
    const char* fragment =
        "#version 410\nin vec4 gshade;\nout vec4 c;\n"
        "void main() { c = vec4(gl_FragCoord.z, gshade.gba); }\n";
    const GLuint program = Link(kVertex, geometry, fragment);
    struct Box {
        int x, y, w, h;
    };
    Box viewports[4], scissors[4];
    double nearZ[4], farZ[4];
    for (int k = 0; k < 4; ++k) {
        viewports[k] = {16 * (k % 2), 16 * (k / 2), 16, 16};
        scissors[k] = {viewports[k].x + k, viewports[k].y + 1, 12 - 2 * k, 6 + 3 * k};
        nearZ[k] = 0.2 * k;
        farZ[k] = 0.2 * k + 0.3;
        Gl<void(GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>(
            "glViewportIndexedf", GLuint(k), GLfloat(viewports[k].x), GLfloat(viewports[k].y),
            GLfloat(viewports[k].w), GLfloat(viewports[k].h));
        Gl<void(GLuint, GLint, GLint, GLsizei, GLsizei)>("glScissorIndexed", GLuint(k),
                                                         scissors[k].x, scissors[k].y,
                                                         scissors[k].w, scissors[k].h);
        Gl<void(GLuint, GLdouble, GLdouble)>("glDepthRangeIndexed", GLuint(k), nearZ[k], farZ[k]);
    }
    ClearToBlack();
    const std::vector<Rgba> cleared = ReadWindow();
    Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
    Positions({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<Rgba> got = ReadWindow();
    ExpectBatchesEnded();
    int wrong = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Rgba want = cleared[size_t(y) * kSize + x];
            for (int k = 0; k < 4; ++k) {
                const Box& b = scissors[k];
                if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h)
                    want = {Unorm8((nearZ[k] + farZ[k]) / 2), Unorm8((k + 1) / 4.0), 0, 255};
            }
            const Rgba& at = got[size_t(y) * kSize + x];
            bool same = true;
            for (int c = 0; c < 4; ++c) same = same && std::abs(at[c] - want[c]) <= 1;
            if (!same && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << at[0] << " " << at[1]
                              << " " << at[2] << " " << at[3] << ", want " << want[0] << " "
                              << want[1] << " " << want[2] << " " << want[3];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    Gl<void(GLuint)>("glUseProgram", 0u);
    Gl<void(GLuint)>("glDeleteProgram", program);
}

// Two arrays of 16 outputs take all 128 output components GL admits beside
// gl_Position. Each element is written whole, then one element again at a
// run-time index; the fragment stage compares all 32 elements (the values
// are the same at every vertex, so interpolation keeps them) and draws
// green only when each holds its value.
TEST_P(GpuGeometryTest, ThirtyTwoOutputElementsBesideThePositionReachTheFragmentStage) {
    for (const char* type : {"vec4", "vec3"}) {
        SCOPED_TRACE(type);
        const std::string t = type;
        const std::string geometry =
            "#version 150\nlayout(triangles) in;\n"
            "layout(triangle_strip, max_vertices = 3) out;\nuniform int index;\n"
            "out " + t + " a[16];\nout " + t + " b[16];\n" + ElementValueFunction(t) +
            "void main() {\n"
            "  for (int i = 0; i < 3; ++i) {\n"
            "    gl_Position = gl_in[i].gl_Position;\n"
            "    for (int k = 0; k < 16; ++k) { a[k] = value(k, -1); b[k] = value(k + 16, -1); }\n"
            "    if (index < 16) a[index] = value(index, index);\n"
            "    else b[index - 16] = value(index, index);\n"
            "    EmitVertex();\n  }\n}\n";
        const std::string fragment =
            ThirtyTwoElementsFragment("150", t, "vec4(0.0, 1.0, 0.0, 1.0)");
        const GLuint program = Link(kVertex, geometry.c_str(), fragment.c_str());
        const GLint location =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "index");
        for (const GLint index : {0, 7, 15, 16, 31}) {
            SCOPED_TRACE(index);
            Gl<void(GLuint)>("glUseProgram", program);
            Gl<void(GLint, GLint)>("glUniform1i", location, index);
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(DrawWith(program, GL_TRIANGLES, kTwo, &before, &after));
            ExpectPixels(
                before, after, Cover(GL_TRIANGLES, kTwo),
                [](int, int) { return Rgba{0, 255, 0, 255}; }, 1);
        }
        Gl<void(GLuint)>("glUseProgram", 0u);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, GpuGeometryTest,
                         ::testing::Values(uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN10}));

}  // namespace

}  // namespace sim_gpu_geometry_test
