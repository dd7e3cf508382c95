// Geometry shaders drawn through the test loader and pelo7_dri.so on the
// simulated GPU of core families 9 and 10: the pixels each program draws
// against the host reference rasteriser's coverage of the primitives GL's
// rules say the shader emits.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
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

class GpuGeometryTest : public GpuPictureTest, public ::testing::WithParamInterface<uint16_t> {
  protected:
    void SetUp() override {
        GpuPictureTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(GetParam()));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));  // OpenGL 4.0 compatibility
    }

    // A program of the three stages, linked and current.
    GLuint Link(const char* vertex, const char* geometry, const char* fragment) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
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
};

// Two triangles apart, in normalised coordinates.
const Corners kTwo = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, -0.1f},
                      {0.1f, 0.2f},   {0.9f, 0.3f},   {0.4f, 0.9f}};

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
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    for (const auto& [kind, source] : {std::pair{GLenum{GL_VERTEX_SHADER}, vertex},
                                       std::pair{GLenum{GL_GEOMETRY_SHADER}, geometry},
                                       std::pair{GLenum{GL_FRAGMENT_SHADER}, fragment}}) {
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
    }
    Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
    const char* varyings[] = {"a", "b"};
    Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
        "glTransformFeedbackVaryings", program, GLsizei{2}, varyings, GLenum{GL_SEPARATE_ATTRIBS});
    Gl<void(GLuint)>("glLinkProgram", program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    Gl<void(GLuint)>("glUseProgram", program);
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

INSTANTIATE_TEST_SUITE_P(Families, GpuGeometryTest,
                         ::testing::Values(uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN10}));

}  // namespace

}  // namespace sim_gpu_geometry_test
