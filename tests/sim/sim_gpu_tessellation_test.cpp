// Tessellation shaders drawn through the test loader and pelo7_dri.so on
// the simulated GPU of core families 9 and 10: the pixels and the counts of
// each draw against the host reference tessellator's domain points and
// primitive counts and the host rasteriser's coverage.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/sim/gpu_picture_fixture.h"
#include "tests/support/reference_tessellator.h"

namespace sim_gpu_tessellation_test {

namespace {

using namespace gpu_picture;
namespace rt = reference_tessellator;

using Corners = std::vector<std::array<float, 2>>;

const char kVertex[] = "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
const char kFragment[] = "#version 400\nin vec4 shade;\nout vec4 c;\nvoid main() { c = shade; }\n";
const Rgba kShade = {Unorm8(0.25), Unorm8(0.5), Unorm8(0.75), 255};

// A control stage that passes `n` control points through and sets the
// levels to `levels` (GLSL statements).
std::string Control(int n, const std::string& levels) {
    return "#version 400\nlayout(vertices = " + std::to_string(n) +
           ") out;\n"
           "void main() {\n"
           "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n" +
           levels + "}\n";
}

// An evaluation stage of `layout` that places the domain point linearly
// between the patch's corners: triangles by (u, v, w) over three corners,
// quads and isolines bilinearly over four.
std::string Evaluation(const std::string& layout, bool triangles) {
    const std::string place =
        triangles ? "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position +\n"
                    "    gl_TessCoord.y * gl_in[1].gl_Position + gl_TessCoord.z * "
                    "gl_in[2].gl_Position;\n"
                  : "  vec4 a = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_TessCoord.x);\n"
                    "  vec4 b = mix(gl_in[3].gl_Position, gl_in[2].gl_Position, gl_TessCoord.x);\n"
                    "  gl_Position = mix(a, b, gl_TessCoord.y);\n";
    return "#version 400\nlayout(" + layout + ") in;\nout vec4 shade;\nvoid main() {\n" + place +
           "  shade = vec4(0.25, 0.5, 0.75, 1.0);\n}\n";
}

class GpuTessellationTest : public GpuPictureTest, public ::testing::WithParamInterface<uint16_t> {
  protected:
    void SetUp() override {
        GpuPictureTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(GetParam()));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));  // OpenGL 4.0 compatibility
    }

    // A program of the four stages, linked and current; `varyings` captured
    // by transform feedback, interleaved, when given.
    GLuint Link(const std::string& control, const std::string& evaluation,
                const char* fragment = kFragment, const std::vector<const char*>& varyings = {}) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        const std::pair<GLenum, std::string> stages[] = {{GL_VERTEX_SHADER, kVertex},
                                                         {GL_TESS_CONTROL_SHADER, control},
                                                         {GL_TESS_EVALUATION_SHADER, evaluation},
                                                         {GL_FRAGMENT_SHADER, fragment}};
        for (const auto& [kind, source] : stages) {
            const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
            const char* text = source.c_str();
            Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                "glShaderSource", shader, GLsizei{1}, &text, static_cast<const GLint*>(nullptr));
            Gl<void(GLuint)>("glCompileShader", shader);
            Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        }
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        if (!varyings.empty()) {
            Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                "glTransformFeedbackVaryings", program, GLsizei(varyings.size()), varyings.data(),
                GLenum{GL_INTERLEAVED_ATTRIBS});
        }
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

    // glDrawArrays(GL_PATCHES, 0, count) of `corners` after a clear to
    // black, `n` control points a patch, counted by a primitives-generated
    // query into *generated.
    void Draw(int n, const Corners& corners, Picture* before, Picture* after,
              GLuint* generated = nullptr) {
        Positions(corners);
        Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, n);
        GLuint query = 0;
        Gl<void(GLsizei, GLuint*)>("glGenQueries", 1, &query);
        // The fixture's first draw, which shows the target, is not a patch
        // draw: it runs without the program.
        GLint program = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &program);
        Gl<void(GLuint)>("glUseProgram", 0u);
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLuint)>("glUseProgram", GLuint(program));
                Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_PRIMITIVES_GENERATED}, query);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_PATCHES}, 0,
                                                 static_cast<GLsizei>(corners.size()));
                Gl<void(GLenum)>("glEndQuery", GLenum{GL_PRIMITIVES_GENERATED});
            },
            before, after));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        GLuint count = 0;
        Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", query, GLenum{GL_QUERY_RESULT},
                                          &count);
        if (generated != nullptr) *generated = count;
        ExpectBatchesEnded();
    }
};

const Corners kTriangle = {{-0.8f, -0.7f}, {0.75f, -0.6f}, {-0.1f, 0.8f}};
const Corners kQuad = {{-0.8f, -0.75f}, {0.7f, -0.8f}, {0.75f, 0.7f}, {-0.7f, 0.75f}};

std::string Levels(const rt::Levels& l) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += "  gl_TessLevelOuter[" + std::to_string(i) + "] = " + std::to_string(l.outer[i]) +
               ";\n";
    for (int i = 0; i < 2; ++i)
        out += "  gl_TessLevelInner[" + std::to_string(i) + "] = " + std::to_string(l.inner[i]) +
               ";\n";
    return out;
}

const char* SpacingName(rt::Spacing s) {
    return s == rt::Spacing::kEqual           ? "equal_spacing"
           : s == rt::Spacing::kFractionalOdd ? "fractional_odd_spacing"
                                              : "fractional_even_spacing";
}

// The domain of triangles and quads, tiled by the generated triangles,
// draws the pixels of the patch's own shape; the primitives-generated query
// counts the triangles the host reference counts.
TEST_P(GpuTessellationTest, TessellatedPatchesCoverTheirShapeAndCountTheirTriangles) {
    struct Case {
        rt::Domain domain;
        rt::Spacing spacing;
        rt::Levels levels;
    };
    const Case cases[] = {
        {rt::Domain::kTriangles, rt::Spacing::kEqual, {{1, 1, 1, 0}, {1, 0}}},
        {rt::Domain::kTriangles, rt::Spacing::kEqual, {{2, 3, 4, 0}, {3, 0}}},
        {rt::Domain::kTriangles, rt::Spacing::kFractionalOdd, {{2.5f, 1, 3.2f, 0}, {4.5f, 0}}},
        {rt::Domain::kTriangles, rt::Spacing::kFractionalEven, {{1.5f, 3, 2.2f, 0}, {2.7f, 0}}},
        {rt::Domain::kQuads, rt::Spacing::kEqual, {{1, 1, 1, 1}, {1, 1}}},
        {rt::Domain::kQuads, rt::Spacing::kEqual, {{2, 3, 1, 4}, {3, 2}}},
        {rt::Domain::kQuads, rt::Spacing::kFractionalOdd, {{1.5f, 2, 3.5f, 1}, {2.5f, 1.2f}}},
        {rt::Domain::kQuads, rt::Spacing::kFractionalEven, {{2, 2.5f, 1, 3}, {3.5f, 2}}},
    };
    for (const Case& c : cases) {
        const bool triangles = c.domain == rt::Domain::kTriangles;
        SCOPED_TRACE(std::string(triangles ? "triangles" : "quads") + ", " +
                     SpacingName(c.spacing) + Levels(c.levels));
        const std::string layout =
            std::string(triangles ? "triangles" : "quads") + ", " + SpacingName(c.spacing);
        Link(Control(triangles ? 3 : 4, Levels(c.levels)), Evaluation(layout, triangles));
        Picture before, after;
        GLuint generated = 0;
        ASSERT_NO_FATAL_FAILURE(
            Draw(triangles ? 3 : 4, triangles ? kTriangle : kQuad, &before, &after, &generated));
        ExpectPixels(
            before, after,
            Cover(triangles ? GL_TRIANGLES : GL_QUADS, triangles ? kTriangle : kQuad),
            [](int, int) { return kShade; }, 1);
        EXPECT_EQ(generated, rt::Tessellate(c.domain, c.spacing, c.levels, false).primitives);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, GpuTessellationTest,
                         ::testing::Values(uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN10}));

}  // namespace

}  // namespace sim_gpu_tessellation_test
