// Tessellation shaders drawn through the test loader and pelo7_dri.so on
// the simulated GPU of core families 9 and 10: the pixels and the counts of
// each draw against the host reference tessellator's domain points and
// primitive counts and the host rasteriser's coverage.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/sim/gpu_picture_fixture.h"
#include "tests/support/reference_raster.h"
#include "tests/support/reference_tessellator.h"

namespace sim_gpu_tessellation_test {

namespace {

using namespace gpu_picture;
namespace rt = reference_tessellator;

using Corners = std::vector<std::array<float, 2>>;

const char kVertex[] = "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
const char kFragment[] = "#version 400\nin vec4 shade;\nout vec4 c;\nvoid main() { c = shade; }\n";
const Rgba kShade = {Unorm8(0.25), Unorm8(0.5), Unorm8(0.75), 255};

// The evaluation stage's placing of a triangle's domain point by (u, v, w)
// over the patch's three corners.
const char kTrianglePlace[] =
    "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position +\n"
    "    gl_TessCoord.y * gl_in[1].gl_Position + gl_TessCoord.z * gl_in[2].gl_Position;\n";

// The placing of a quad's domain point bilinearly over its four corners.
const char kQuadPlace[] =
    "  vec4 a = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_TessCoord.x);\n"
    "  vec4 b = mix(gl_in[3].gl_Position, gl_in[2].gl_Position, gl_TessCoord.x);\n"
    "  gl_Position = mix(a, b, gl_TessCoord.y);\n";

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
    const std::string place = triangles ? kTrianglePlace : kQuadPlace;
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
            if (source.empty()) continue;  // no control stage: the default levels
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

    // For each value of the program's uniform `index`, a draw of the quad
    // patch `quad` shades every covered pixel kShade (the evaluation stage's
    // sign that it read what it expects) and generates the triangles the
    // host tessellator makes of `levels`.
    void ExpectEveryIndexShades(GLuint program, const rt::Levels& levels, const Corners& quad,
                                std::initializer_list<int> indices) {
        const GLint location =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "index");
        ASSERT_GE(location, 0);
        const uint32_t expected =
            rt::Tessellate(rt::Domain::kQuads, rt::Spacing::kEqual, levels, false).primitives;
        for (int index : indices) {
            SCOPED_TRACE("index " + std::to_string(index));
            Gl<void(GLint, GLint)>("glUniform1i", location, index);
            Picture before, after;
            GLuint generated = 0;
            ASSERT_NO_FATAL_FAILURE(Draw(4, quad, &before, &after, &generated));
            ExpectPixels(
                before, after, Cover(GL_QUADS, quad), [](int, int) { return kShade; }, 1);
            EXPECT_EQ(generated, expected);
        }
    }
    // For each value of the program's uniform `index`, a draw of
    // `triangle` as one patch shades every covered pixel kShade (the
    // stages' sign that they read what they expect).
    void ExpectTriangleShadesAtEachIndex(GLuint program, const Corners& triangle,
                                         std::initializer_list<int> indices) {
        const GLint location =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "index");
        ASSERT_GE(location, 0);
        for (int index : indices) {
            SCOPED_TRACE("index " + std::to_string(index));
            Gl<void(GLint, GLint)>("glUniform1i", location, index);
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(Draw(3, triangle, &before, &after));
            ExpectPixels(
                before, after, Cover(GL_TRIANGLES, triangle), [](int, int) { return kShade; }, 1);
        }
    }
    // Links `vertex` and `control` with an evaluation stage that shades
    // every point by the patch's `tint` and draws `triangle` as one patch:
    // every covered pixel is kShade (the control stage's sign that it read
    // what it expects; it tints red otherwise).
    // `evaluation` replaces that evaluation stage when given.
    // A control stage of own-output checks (defined with its tests below).
    void ExpectOwnOutputsFound(int vertices, const std::string& checks);

    void ExpectPatchTintShades(const std::string& vertex, const std::string& control,
                               const Corners& triangle, std::string evaluation = "") {
        if (evaluation.empty())
            evaluation =
                "#version 400\nlayout(triangles, equal_spacing) in;\npatch in vec4 tint;\n"
                "out vec4 shade;\nvoid main() {\n" +
                std::string(kTrianglePlace) + "  shade = tint;\n}\n";
        Program({{GL_VERTEX_SHADER, vertex.c_str()},
                 {GL_TESS_CONTROL_SHADER, control.c_str()},
                 {GL_TESS_EVALUATION_SHADER, evaluation.c_str()},
                 {GL_FRAGMENT_SHADER, kFragment}});
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(Draw(3, triangle, &before, &after));
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, triangle), [](int, int) { return kShade; }, 1);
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

// A GLSL condition that holds when the evaluation stage reads `l` as its
// levels.
std::string LevelsRead(const rt::Levels& l) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += "gl_TessLevelOuter[" + std::to_string(i) + "] == " + std::to_string(l.outer[i]) +
               " && ";
    return out + "gl_TessLevelInner[0] == " + std::to_string(l.inner[0]) +
           " && gl_TessLevelInner[1] == " + std::to_string(l.inner[1]);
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

// The window position of a domain point, placed as Evaluation places it.
std::array<float, 2> Place(rt::Domain domain, const rt::Point& p) {
    if (domain == rt::Domain::kTriangles) {
        std::array<float, 2> out{};
        for (int k = 0; k < 2; ++k)
            out[k] = static_cast<float>(p.u * kTriangle[0][k] + p.v * kTriangle[1][k] +
                                        p.w * kTriangle[2][k]);
        return out;
    }
    std::array<float, 2> out{};
    for (int k = 0; k < 2; ++k) {
        const double a = kQuad[0][k] + (kQuad[1][k] - kQuad[0][k]) * p.u;
        const double b = kQuad[3][k] + (kQuad[2][k] - kQuad[3][k]) * p.u;
        out[k] = static_cast<float>(a + (b - a) * p.v);
    }
    return out;
}

std::set<Pixel> PointPixels(const std::array<float, 2>& p) {
    return reference_raster::CoverPoint(ClipOf(p), 1.0, kWindow, kSize, kSize, true);
}

// Point mode draws each domain point of the host reference once, as a
// pixel, and counts them; isolines without it draw their segments.
// An evaluation stage reading a member of gl_in[] that the vertex stage
// does not write (a compatibility colour) links, the value being undefined,
// and draws its patches (it uses the value only where gl_TessCoord.x > 2,
// never).
TEST_P(GpuTessellationTest, UnwrittenBuiltInInputMembersLink) {
    const std::string evaluation =
        "#version 400 compatibility\nlayout(triangles, equal_spacing) in;\nout vec4 shade;\n"
        "void main() {\n" +
        std::string(kTrianglePlace) +
        "  shade = vec4(0.25, 0.5, 0.75, 1.0);\n"
        "  if (gl_TessCoord.x > 2.0) shade = gl_in[0].gl_BackSecondaryColor;\n}\n";
    Link("", evaluation);
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(Draw(3, kTriangle, &before, &after));
    ExpectPixels(
        before, after, Cover(GL_TRIANGLES, kTriangle), [](int, int) { return kShade; }, 1);
}

TEST_P(GpuTessellationTest, PointModeAndIsolinesDrawTheReferencePointsAndSegments) {
    struct Case {
        rt::Domain domain;
        rt::Spacing spacing;
        bool pointMode;
        rt::Levels levels;
    };
    const Case cases[] = {
        {rt::Domain::kTriangles, rt::Spacing::kEqual, true, {{3, 2, 3, 0}, {3, 0}}},
        {rt::Domain::kQuads, rt::Spacing::kFractionalOdd, true, {{2, 3, 1.5f, 3}, {3, 2}}},
        {rt::Domain::kIsolines, rt::Spacing::kEqual, true, {{3, 4, 0, 0}, {0, 0}}},
        {rt::Domain::kIsolines, rt::Spacing::kEqual, false, {{3, 4, 0, 0}, {0, 0}}},
        {rt::Domain::kIsolines, rt::Spacing::kFractionalEven, false, {{2, 2.5f, 0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const bool triangles = c.domain == rt::Domain::kTriangles;
        const std::string name = triangles                        ? "triangles"
                                 : c.domain == rt::Domain::kQuads ? "quads"
                                                                  : "isolines";
        SCOPED_TRACE(name + ", " + SpacingName(c.spacing) + (c.pointMode ? ", point_mode" : "") +
                     Levels(c.levels));
        const std::string layout =
            name + ", " + SpacingName(c.spacing) + (c.pointMode ? ", point_mode" : "");
        Link(Control(triangles ? 3 : 4, Levels(c.levels)), Evaluation(layout, triangles));
        Picture before, after;
        GLuint generated = 0;
        ASSERT_NO_FATAL_FAILURE(
            Draw(triangles ? 3 : 4, triangles ? kTriangle : kQuad, &before, &after, &generated));
        const rt::Patch patch = rt::Tessellate(c.domain, c.spacing, c.levels, c.pointMode);
        std::set<Pixel> covered;
        if (c.pointMode) {
            for (const rt::Point& p : patch.points) {
                const std::set<Pixel> dot = PointPixels(Place(c.domain, p));
                covered.insert(dot.begin(), dot.end());
            }
        } else {
            // Each line's points in order along u, one line after another.
            const size_t perLine = rt::Subdivision(c.levels.outer[1], c.spacing).size();
            for (size_t i = 0; i + 1 < patch.points.size(); ++i) {
                if ((i + 1) % perLine == 0) continue;
                const std::set<Pixel> line = reference_raster::CoverLine(
                    ClipOf(Place(c.domain, patch.points[i])),
                    ClipOf(Place(c.domain, patch.points[i + 1])), kWindow, kSize, kSize, true);
                covered.insert(line.begin(), line.end());
            }
        }
        ExpectPixels(
            before, after, covered, [](int, int) { return kShade; }, 1);
        EXPECT_EQ(generated, patch.primitives);
    }
}

// Levels and a patch output computed per patch from its first control
// point: the left patch keeps all levels 1 (one triangle) in red, the right
// one takes levels 2 in green, the top one writes an outer level 0 and is
// discarded.
TEST_P(GpuTessellationTest, PerPatchLevelsAndOutputsAndADiscardedPatch) {
    const std::string control =
        "#version 400\nlayout(vertices = 3) out;\npatch out vec4 tint;\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  vec2 at = gl_in[0].gl_Position.xy;\n"
        "  float level = at.y > 0.0 ? 0.0 : at.x < 0.0 ? 1.0 : 2.0;\n"
        "  gl_TessLevelOuter[0] = level; gl_TessLevelOuter[1] = level;\n"
        "  gl_TessLevelOuter[2] = level; gl_TessLevelInner[0] = level;\n"
        "  tint = at.x < 0.0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);\n"
        "}\n";
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing) in;\npatch in vec4 tint;\n"
        "out vec4 shade;\n"
        "void main() {\n" +
        std::string(kTrianglePlace) + "  shade = tint;\n}\n";
    Link(control, evaluation);
    const Corners left = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, 0.0f}};
    const Corners right = {{0.1f, -0.9f}, {0.9f, -0.8f}, {0.5f, 0.1f}};
    const Corners top = {{-0.5f, 0.2f}, {0.5f, 0.2f}, {0.0f, 0.9f}};
    Corners all = left;
    all.insert(all.end(), right.begin(), right.end());
    all.insert(all.end(), top.begin(), top.end());
    Picture before, after;
    GLuint generated = 0;
    ASSERT_NO_FATAL_FAILURE(Draw(3, all, &before, &after, &generated));
    const std::set<Pixel> red = Cover(GL_TRIANGLES, left);
    std::set<Pixel> covered = Cover(GL_TRIANGLES, right);
    covered.insert(red.begin(), red.end());
    ExpectPixels(
        before, after, covered,
        [&](int col, int row) {
            return red.count({col, row}) != 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
        },
        0);
    rt::Levels two{{2, 2, 2, 0}, {2, 0}};
    EXPECT_EQ(
        generated,
        1 + rt::Tessellate(rt::Domain::kTriangles, rt::Spacing::kEqual, two, false).primitives);
}

// Per-vertex outputs of the control stage beside gl_Position reach the
// evaluation stage at their control point: the positions still place the
// patch, and each point's own values are read back by index.
TEST_P(GpuTessellationTest, PerVertexOutputsReachTheirControlPoints) {
    const std::string control =
        "#version 400\nlayout(vertices = 3) out;\nout vec4 tint[];\nout float id[];\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  tint[gl_InvocationID] = gl_InvocationID == 2 ? vec4(0.25, 0.5, 0.75, 1.0)\n"
        "                                               : vec4(1.0, 0.0, 0.0, 1.0);\n"
        "  id[gl_InvocationID] = float(gl_InvocationID);\n" +
        Levels({{2, 3, 2, 0}, {2, 0}}) + "}\n";
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing) in;\nin vec4 tint[];\nin float id[];\n"
        "out vec4 shade;\n"
        "void main() {\n" +
        std::string(kTrianglePlace) +
        "  bool ids = id[0] == 0.0 && id[1] == 1.0 && id[2] == 2.0;\n"
        "  shade = ids ? tint[2] : vec4(0.0, 1.0, 0.0, 1.0);\n}\n";
    Link(control, evaluation);
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(Draw(3, kTriangle, &before, &after));
    ExpectPixels(
        before, after, Cover(GL_TRIANGLES, kTriangle), [](int, int) { return kShade; }, 1);
}

// An element of a per-vertex output array written at an index known only
// at run time: the control stage fills m[] with 1 + i, then sets m[index]
// to 0 (one uniform for the draw); the evaluation stage checks every
// element of every control point. At each index of the array the patch
// draws in the shade; a write addressed through an index map the layout
// did not name lands elsewhere and draws red.
TEST_P(GpuTessellationTest, PerVertexOutputElementsWrittenAtARunTimeIndex) {
    const std::string control =
        "#version 400\nlayout(vertices = 3) out;\nuniform int index;\n"
        "out block { float m[5]; } var[];\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  for (int i = 0; i < 5; ++i) var[gl_InvocationID].m[i] = 1.0 + float(i);\n"
        "  var[gl_InvocationID].m[index] = 0.0;\n" +
        Levels({{1, 1, 1, 0}, {1, 0}}) + "}\n";
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing) in;\nuniform int index;\n"
        "in block { float m[5]; } var[];\nout vec4 shade;\n"
        "void main() {\n" +
        std::string(kTrianglePlace) +
        "  bool pass = true;\n"
        "  for (int j = 0; j < 3; ++j)\n"
        "    for (int i = 0; i < 5; ++i)\n"
        "      pass = pass && var[j].m[i] == (i == index ? 0.0 : 1.0 + float(i));\n"
        "  shade = pass ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    ExpectTriangleShadesAtEachIndex(Link(control, evaluation), kTriangle, {0, 1, 2, 3, 4});
}

// Both tessellation stages read a uniform array at run-time indexes made
// from the uniform `index`, which their kernels load through binding-table
// entry 0
// while the stage commands' entry counts stay 0: element e holds
// (10 e + 1, 10 e + 2, 10 e + 3, 10 e + 4) from the host, and a stage that
// reads any other value shades the patch red. Every index 0-3.
TEST_P(GpuTessellationTest, BothStagesReadUniformArraysAtRunTimeIndexes) {
    const char* want = "vec4(10.0 * float(e) + 1.0, 10.0 * float(e) + 2.0, "
                       "10.0 * float(e) + 3.0, 10.0 * float(e) + 4.0)";
    const std::string control =
        std::string("#version 400\nlayout(vertices = 3) out;\nuniform vec4 table[4];\n"
                    "uniform int index;\npatch out vec4 tint;\n"
                    "bool Holds(int e) { return table[e] == ") + want + "; }\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  bool ok = Holds(index) && Holds((index + 1) % 4);\n"
        "  if (gl_InvocationID == 0) tint = vec4(0.25, 0.5, 0.75, 1.0);\n"
        "  barrier();\n"
        "  if (!ok) tint = vec4(1.0, 0.0, 0.0, 1.0);\n" +
        Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
    const std::string evaluation =
        std::string("#version 400\nlayout(triangles, equal_spacing) in;\nuniform vec4 table[4];\n"
                    "uniform int index;\npatch in vec4 tint;\nout vec4 shade;\n"
                    "bool Holds(int e) { return table[e] == ") + want + "; }\n"
        "void main() {\n" + std::string(kTrianglePlace) +
        "  shade = Holds(3 - index) ? tint : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    const GLuint program = Link(control, evaluation);
    const GLint table = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "table");
    ASSERT_GE(table, 0);
    GLfloat values[16];
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 4; ++c) values[4 * e + c] = static_cast<GLfloat>(10 * e + c + 1);
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", table, GLsizei{4}, values);
    ExpectTriangleShadesAtEachIndex(program, kTriangle, {0, 1, 2, 3});
}

// Element e of the control stage's uniform array `table`.
std::array<float, 4> TableElement(int e) {
    return {float(10 * e + 1), float(10 * e + 2), float(10 * e + 3), float(10 * e + 4)};
}
constexpr int kTableIndex = 2;  // the uniform `index`

// The control stage reads a uniform array at an index from each source a
// program has: gl_InvocationID, a per-vertex input, a uniform and a loop
// counter bounded by gl_InvocationID. Element e holds (10 e + 1, 10 e + 2,
// 10 e + 3, 10 e + 4); each invocation hands what it read to the evaluation
// stage as a per-vertex output, which shades the patch red unless every
// vertex carries the host's value for its invocation.
TEST_P(GpuTessellationTest, ControlStageReadsAUniformArrayAtEachIndexSource) {
    struct Case {
        const char* name;
        const char* read;                   // GLSL statements setting `v`
        std::array<float, 4> (*want)(int);  // v of invocation k
    };
    const Case cases[] = {
        {"gl_InvocationID", "  vec4 v = table[gl_InvocationID];\n",
         [](int k) { return TableElement(k); }},
        {"an input", "  vec4 v = table[int(pick[gl_InvocationID])];\n",
         [](int k) { return TableElement(3 - k); }},  // pick = 3 - vertex id
        {"a uniform", "  vec4 v = table[index];\n", [](int) { return TableElement(kTableIndex); }},
        {"a loop counter",
         "  vec4 v = vec4(0.0);\n  for (int i = 0; i <= gl_InvocationID; ++i) v += table[i];\n",
         [](int k) {
             std::array<float, 4> sum = {};
             for (int i = 0; i <= k; ++i)
                 for (int c = 0; c < 4; ++c) sum[c] += TableElement(i)[c];
             return sum;
         }},
    };
    const char vertex[] = "#version 400\nin vec4 position;\nout float pick;\n"
                          "void main() { gl_Position = position; pick = float(3 - gl_VertexID); }\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string control =
            std::string("#version 400\nlayout(vertices = 3) out;\nuniform vec4 table[4];\n"
                        "uniform int index;\nin float pick[];\nout vec4 picked[];\n"
                        "void main() {\n"
                        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n") +
            c.read + "  picked[gl_InvocationID] = v;\n" + Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
        std::string wants;
        for (int k = 0; k < 3; ++k) {
            const std::array<float, 4> w = c.want(k);
            char text[96];
            std::snprintf(text, sizeof text, "%svec4(%.1f, %.1f, %.1f, %.1f)", k == 0 ? "" : ", ",
                          w[0], w[1], w[2], w[3]);
            wants += text;
        }
        const std::string evaluation =
            "#version 400\nlayout(triangles, equal_spacing) in;\nin vec4 picked[];\n"
            "out vec4 shade;\nvoid main() {\n" +
            std::string(kTrianglePlace) + "  const vec4 want[3] = vec4[](" + wants +
            ");\n  bool ok = true;\n"
            "  for (int i = 0; i < 3; ++i)\n"
            "    if (picked[i] != want[i]) ok = false;\n"
            "  shade = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
        const GLuint program = Program({{GL_VERTEX_SHADER, vertex},
                                        {GL_TESS_CONTROL_SHADER, control.c_str()},
                                        {GL_TESS_EVALUATION_SHADER, evaluation.c_str()},
                                        {GL_FRAGMENT_SHADER, kFragment}});
        const GLint table =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "table");
        ASSERT_GE(table, 0);
        GLfloat values[16];
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < 4; ++i) values[4 * e + i] = TableElement(e)[i];
        Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", table, GLsizei{4}, values);
        const GLint index =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "index");
        if (index >= 0) Gl<void(GLint, GLint)>("glUniform1i", index, kTableIndex);
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(Draw(3, kTriangle, &before, &after));
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, kTriangle), [](int, int) { return kShade; }, 1);
    }
}

// Each control invocation tests only its own element of an array (a
// uniform array, the input control points' values, a local copy of a
// uniform array) against a constant table, under a short-circuit condition
// nested in the invocation test (`id == k && (a && b)`) or as separate
// nested ifs, for 3, 4, 6 and 8 output vertices (one or more threads of
// invocations; the patch has as many input control points). Each
// invocation writes whether its condition held; the evaluation stage
// compares all of them with the host's results and shades the mask of
// wrong invocations into red.
TEST_P(GpuTessellationTest, EachInvocationTakesItsOwnShortCircuitBranch) {
    // The element kinds: equal to the table, x differing only, y differing.
    auto element = [](int k, int kind) {
        std::array<float, 4> w = {float(k) + 0.5f, float(k) * 2.0f, -float(k), 1.0f};
        if (kind == 1) w[0] += 10.0f;
        if (kind == 2) w[1] += 10.0f;
        return w;
    };
    auto vec4Text = [](const std::array<float, 4>& v) {
        char text[96];
        std::snprintf(text, sizeof text, "vec4(%.1f, %.1f, %.1f, %.1f)", v[0], v[1], v[2], v[3]);
        return std::string(text);
    };
    struct Source {
        const char* name;
        const char* vertex;
        const char* declaration;  // of `val` in the control stage; N its size
        const char* copy;         // a statement at the start of main
        const char* uniform;      // the uniform array the values go to
    };
    const Source sources[] = {
        {"a uniform array", kVertex, "uniform vec4 val[N];\n", "", "val"},
        {"the input control points",
         "#version 400\nin vec4 position;\nuniform vec4 values[8];\nout vec4 val;\n"
         "void main() { gl_Position = position; val = values[gl_VertexID]; }\n",
         "in vec4 val[];\n", "", "values"},
        {"a local copy", kVertex, "uniform vec4 values[N];\n", "  vec4 val[N] = values;\n",
         "values"},
    };
    auto sized = [](std::string text, const std::string& n) {
        for (size_t at; (at = text.find("[N]")) != std::string::npos;)
            text.replace(at, 3, "[" + n + "]");
        return text;
    };
    for (const Source& source : sources)
        for (int n : {3, 4, 6, 8}) {
            for (bool nested : {true, false}) {
                SCOPED_TRACE(std::string(source.name) + ", " + std::to_string(n) +
                             (nested ? " vertices, nested" : " vertices, separate"));
                std::string wants, tests;
                for (int k = 0; k < n; ++k) {
                    wants += (k == 0 ? "" : ", ") + vec4Text(element(k, 0));
                    const std::string K = std::to_string(k);
                    tests += nested ? "  if (gl_InvocationID == " + K + " && (val[" + K +
                                          "] != want[" + K + "] && val[" + K + "].y != want[" + K +
                                          "].y))\n"
                                          "    r = 1.0;\n"
                                    : "  if (gl_InvocationID == " + K + ")\n    if (val[" + K +
                                          "] != want[" + K + "])\n      if (val[" + K +
                                          "].y != want[" + K + "].y) r = 1.0;\n";
                }
                const std::string N = std::to_string(n);
                const std::string control =
                    "#version 400\nlayout(vertices = " + N + ") out;\n" +
                    sized(source.declaration, N) + "out float result[];\nconst vec4 want[" + N +
                    "] = vec4[](" + wants + ");\nvoid main() {\n" + sized(source.copy, N) +
                    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID % "
                    "3].gl_Position;\n"
                    "  float r = 0.0;\n" +
                    tests + "  result[gl_InvocationID] = r;\n" + Levels({{2, 2, 2, 0}, {2, 0}}) +
                    "}\n";
                const std::string evaluation =
                    "#version 400\nlayout(triangles, equal_spacing) in;\nuniform float expected[" +
                    N + "];\nin float result[];\nout vec4 shade;\nvoid main() {\n" +
                    std::string(kTrianglePlace) +
                    "  int wrong = 0;\n"
                    "  for (int i = 0; i < " +
                    N +
                    "; ++i)\n"
                    "    if (result[i] != expected[i]) wrong |= 1 << i;\n"
                    "  shade = wrong == 0 ? vec4(0.25, 0.5, 0.75, 1.0)\n"
                    "                     : vec4(float(wrong) / 255.0, 0.0, 0.0, 1.0);\n}\n";
                const GLuint program = Program({{GL_VERTEX_SHADER, source.vertex},
                                                {GL_TESS_CONTROL_SHADER, control.c_str()},
                                                {GL_TESS_EVALUATION_SHADER, evaluation.c_str()},
                                                {GL_FRAGMENT_SHADER, kFragment}});
                const GLint val = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                                   source.uniform);
                const GLint expected =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "expected");
                ASSERT_GE(val, 0);
                ASSERT_GE(expected, 0);
                // Kinds per element: all equal, all y, all x, and rotations that
                // give each invocation of a thread every kind.
                for (int pattern = 0; pattern < 6; ++pattern) {
                    SCOPED_TRACE("pattern " + std::to_string(pattern));
                    std::vector<GLfloat> values;
                    std::vector<GLfloat> results;
                    for (int k = 0; k < n; ++k) {
                        const int kind = pattern < 3 ? pattern : (k + pattern) % 3;
                        const std::array<float, 4> v = element(k, kind);
                        const std::array<float, 4> w = element(k, 0);
                        values.insert(values.end(), v.begin(), v.end());
                        results.push_back(v != w && v[1] != w[1] ? 1.0f : 0.0f);
                    }
                    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", val, GLsizei(n),
                                                             values.data());
                    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform1fv", expected, GLsizei(n),
                                                             results.data());
                    // The patch: the triangle's corners, then points that only
                    // carry values.
                    Corners patch = kTriangle;
                    while (patch.size() < size_t(n)) patch.push_back({0.0f, 0.0f});
                    Picture before, after;
                    ASSERT_NO_FATAL_FAILURE(Draw(n, patch, &before, &after));
                    ExpectPixels(
                        before, after, Cover(GL_TRIANGLES, kTriangle),
                        [](int, int) { return kShade; }, 1);
                }
            }
        }
}

// gl_ClipVertex written by the last stage before rasterisation clips at the
// enabled user planes: written by the evaluation stage (with and without a
// control stage), by the vertex stage and passed through the control and
// evaluation stages (interpolated there), and by a geometry stage behind
// them. The clip vertex is twice the position's x and y, so a clip at the
// position would keep other pixels; the host clips the patch's triangle at
// the planes halved into position space.
TEST_P(GpuTessellationTest, ClipVerticesOfTheLastStageClipAtTheEnabledPlanes) {
    // Planes a x + b y + d >= 0 in position space; the programs get
    // (a / 2, b / 2, 0, d) for the clip vertex.
    const auto& planes = kClipTestPlanes;
    const char vertexPlain[] =
        "#version 400 compatibility\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char vertexClip[] =
        "#version 400 compatibility\nin vec4 position;\nvoid main() {\n"
        "  gl_Position = position;\n  gl_ClipVertex = vec4(2.0 * position.xy, 0.0, 1.0);\n}\n";
    const std::string controlPlain =
        "#version 400 compatibility\nlayout(vertices = 3) out;\nvoid main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n" +
        Levels({{3, 2, 3, 0}, {3, 0}}) + "}\n";
    const std::string controlClip =
        "#version 400 compatibility\nlayout(vertices = 3) out;\nvoid main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  gl_out[gl_InvocationID].gl_ClipVertex = gl_in[gl_InvocationID].gl_ClipVertex;\n" +
        Levels({{3, 2, 3, 0}, {3, 0}}) + "}\n";
    const std::string evaluationHead =
        "#version 400 compatibility\nlayout(triangles, equal_spacing) in;\nvoid main() {\n" +
        std::string(kTrianglePlace);
    const std::string evaluationPlain = evaluationHead + "}\n";
    const std::string evaluationWrites =
        evaluationHead + "  gl_ClipVertex = vec4(2.0 * gl_Position.xy, 0.0, 1.0);\n}\n";
    const std::string evaluationPasses =
        evaluationHead +
        "  gl_ClipVertex = gl_TessCoord.x * gl_in[0].gl_ClipVertex +\n"
        "    gl_TessCoord.y * gl_in[1].gl_ClipVertex + gl_TessCoord.z * "
        "gl_in[2].gl_ClipVertex;\n}\n";
    // gl_ClipDistance written in place of gl_ClipVertex: the distances to
    // the same planes (a program's own distances clip where GL_CLIP_PLANEi,
    // which is GL_CLIP_DISTANCEi, is enabled).
    std::string distances;
    for (size_t i = 0; i < planes.size(); ++i)
        distances += "  gl_ClipDistance[" + std::to_string(i) +
                     "] = dot(vec4(2.0 * gl_Position.xy, 0.0, 1.0), vec4(" +
                     std::to_string(planes[i][0] / 2) + ", " + std::to_string(planes[i][1] / 2) +
                     ", 0.0, " + std::to_string(planes[i][2]) + "));\n";
    const std::string evaluationDistances = evaluationHead + distances + "}\n";
    const char geometryWrites[] =
        "#version 400 compatibility\nlayout(triangles) in;\n"
        "layout(triangle_strip, max_vertices = 3) out;\nvoid main() {\n"
        "  for (int i = 0; i < 3; ++i) {\n    gl_Position = gl_in[i].gl_Position;\n"
        "    gl_ClipVertex = vec4(2.0 * gl_Position.xy, 0.0, 1.0);\n    EmitVertex();\n  }\n}\n";
    const char geometryPasses[] =
        "#version 400 compatibility\nlayout(triangles) in;\n"
        "layout(triangle_strip, max_vertices = 3) out;\nvoid main() {\n"
        "  for (int i = 0; i < 3; ++i) {\n    gl_Position = gl_in[i].gl_Position;\n"
        "    gl_ClipVertex = gl_in[i].gl_ClipVertex;\n    EmitVertex();\n  }\n}\n";
    const char fragment[] =
        "#version 400\nout vec4 c;\nvoid main() { c = vec4(0.25, 0.5, 0.75, 1.0); }\n";
    struct Case {
        const char* name;
        const char* vertex;
        const std::string* control;  // null: no control stage
        const std::string* evaluation;
        const char* geometry;  // null: no geometry stage
    };
    const Case cases[] = {
        {"the evaluation stage writes it", vertexPlain, &controlPlain, &evaluationWrites, nullptr},
        {"an evaluation stage alone writes it", vertexPlain, nullptr, &evaluationWrites, nullptr},
        {"the vertex stage's through both", vertexClip, &controlClip, &evaluationPasses, nullptr},
        {"the evaluation stage writes gl_ClipDistance", vertexPlain, &controlPlain,
         &evaluationDistances, nullptr},
        {"a geometry stage writes it", vertexPlain, &controlPlain, &evaluationPlain,
         geometryWrites},
        {"the vertex stage's through three stages", vertexClip, &controlClip, &evaluationPasses,
         geometryPasses},
    };
    for (size_t i = 0; i < planes.size(); ++i) {
        const GLdouble plane[4] = {planes[i][0] / 2, planes[i][1] / 2, 0, planes[i][2]};
        Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum(GL_CLIP_PLANE0 + i), plane);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<GLenum, const char*>> stages = {{GL_VERTEX_SHADER, c.vertex}};
        if (c.control != nullptr) stages.push_back({GL_TESS_CONTROL_SHADER, c.control->c_str()});
        stages.push_back({GL_TESS_EVALUATION_SHADER, c.evaluation->c_str()});
        if (c.geometry != nullptr) stages.push_back({GL_GEOMETRY_SHADER, c.geometry});
        stages.push_back({GL_FRAGMENT_SHADER, fragment});
        Program(stages);
        if (c.control == nullptr) {
            const GLfloat outer[4] = {3, 2, 3, 0}, inner[2] = {3, 0};
            Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv",
                                             GLenum{GL_PATCH_DEFAULT_OUTER_LEVEL}, outer);
            Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv",
                                             GLenum{GL_PATCH_DEFAULT_INNER_LEVEL}, inner);
        }
        for (const GLuint mask : {0x00u, 0x01u, 0x0Au, 0x15u, 0x30u, 0x3Fu}) {
            SCOPED_TRACE("planes enabled " + std::to_string(mask));
            for (GLuint i = 0; i < planes.size(); ++i)
                Gl<void(GLenum)>((mask >> i & 1) != 0 ? "glEnable" : "glDisable",
                                 GLenum{GL_CLIP_PLANE0 + i});
            Corners kept = kTriangle;
            for (size_t i = 0; i < planes.size(); ++i)
                if ((mask >> i & 1) != 0) kept = ClipPolygon(kept, planes[i]);
            Corners triangles;
            for (size_t k = 1; k + 1 < kept.size(); ++k)
                triangles.insert(triangles.end(), {kept[0], kept[k], kept[k + 1]});
            ClearToBlack();
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(Draw(3, kTriangle, &before, &after));
            ExpectPixels(
                before, after, Cover(GL_TRIANGLES, triangles), [](int, int) { return kShade; }, 1);
        }
    }
    for (GLuint i = 0; i < planes.size(); ++i)
        Gl<void(GLenum)>("glDisable", GLenum{GL_CLIP_PLANE0 + i});
}

// .length() of an array inside one vertex of a per-vertex block (the
// control stage's inputs and outputs, the evaluation stage's inputs) is the
// member's own size; only the array of vertices takes the stage's vertex
// count (gl_MaxPatchVertices for inputs, the declared vertices for the
// control stage's outputs). The stages loop to the lengths they read over
// values the vertex stage wrote: a wrong length reads past the member.
TEST_P(GpuTessellationTest, LengthsOfArraysInsidePerVertexBlocks) {
    const char vertex[] =
        "#version 400\nin vec4 position;\nout D { vec4 f[3]; } d;\n"
        "void main() {\n  gl_Position = position;\n"
        "  for (int i = 0; i < d.f.length(); ++i) d.f[i] = vec4(i + 1);\n}\n";
    const std::string control =
        "#version 400\nlayout(vertices = 3) out;\nin D { vec4 f[3]; } d[];\n"
        "out E { vec4 h[5]; } o[];\npatch out vec4 tint;\nvoid main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  bool ok = d[gl_InvocationID].f.length() == 3 && o[gl_InvocationID].h.length() == 5 &&\n"
        "    gl_in.length() == gl_MaxPatchVertices && d.length() == gl_MaxPatchVertices &&\n"
        "    gl_out.length() == 3 && o.length() == 3;\n"
        "  for (int i = 0; i < d[gl_InvocationID].f.length(); ++i)\n"
        "    if (d[gl_InvocationID].f[i] != vec4(i + 1)) ok = false;\n"
        "  for (int i = 0; i < o[gl_InvocationID].h.length(); ++i)\n"
        "    o[gl_InvocationID].h[i] = vec4(i + 10);\n"
        "  if (gl_InvocationID == 0) tint = vec4(0.25, 0.5, 0.75, 1.0);\n"
        "  barrier();\n"
        "  if (!ok) tint = vec4(1.0, 0.0, 0.0, 1.0);\n" +
        Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing) in;\nin E { vec4 h[5]; } o[];\n"
        "patch in vec4 tint;\nout vec4 shade;\nvoid main() {\n" +
        std::string(kTrianglePlace) +
        "  bool ok = o[0].h.length() == 5;\n"
        "  for (int v = 0; v < 3; ++v)\n"
        "    for (int i = 0; i < o[v].h.length(); ++i)\n"
        "      if (o[v].h[i] != vec4(i + 10)) ok = false;\n"
        "  shade = ok ? tint : vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
    ExpectPatchTintShades(vertex, control, kTriangle, evaluation);
}

// 27 vec4 patch values in two arrays leave too few of the 32 patch
// registers for one register per level, so the six levels share two: each level still feeds its own header word (the
// quads' triangles counted against the host reference for unequal levels),
// and the evaluation stage reads the arrays at a run-time index (red for a
// wrong element) and the levels themselves.
TEST_P(GpuTessellationTest, PatchVectorsBesideSharedLevelRegistersReadAtARunTimeIndex) {
    const rt::Levels levels = {{2, 3, 1, 4}, {3, 2}};
    const std::string control =
        "#version 400\nlayout(vertices = 4) out;\npatch out vec4 m[16], n[11];\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  for (int i = 0; i < 16; ++i) m[i] = vec4(i, i + 100, -i, 0.5 * float(i));\n"
        "  for (int i = 16; i < 27; ++i) n[i - 16] = vec4(i, i + 100, -i, 0.5 * float(i));\n" +
        Levels(levels) + "}\n";
    const std::string evaluation =
        "#version 400\nlayout(quads, equal_spacing) in;\nuniform int index;\n"
        "patch in vec4 m[16], n[11];\nout vec4 shade;\n"
        "void main() {\n" +
        std::string(kQuadPlace) +
        "  float i = float(index);\n"
        "  vec4 v = index < 16 ? m[index] : n[index - 16];\n"
        "  bool pass = v == vec4(i, i + 100.0, -i, 0.5 * i) && " + LevelsRead(levels) + ";\n"
        "  shade = pass ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    ExpectEveryIndexShades(Link(control, evaluation), levels, kQuad, {0, 1, 15, 16, 26});
}

// 30 patch floats (or vec2) in two arrays take the packer's retry, which
// packs them four (two) to a register: the control stage writes each
// element inside the element switch of a loop, storing only its own
// components of the shared register, so every element keeps its value
// (the store of one component wrote the whole register, zeroing its
// neighbours); the evaluation stage reads them at a run-time index and one
// at a constant index.
TEST_P(GpuTessellationTest, PackedPatchScalarsWrittenOneComponentAtATime) {
    const rt::Levels levels = {{2, 3, 1, 4}, {3, 2}};
    struct Case {
        const char* type;
        const char* value;   // the element's value for the integer i
        const char* second;  // the value for i = 1
        const char* last;    // for i = 29
    };
    for (const Case& c :
         {Case{"float", "float(i) + 1.0", "2.0", "30.0"},
          Case{"vec2", "vec2(float(i) + 1.0, -0.5 * float(i) - 100.0)", "vec2(2.0, -100.5)",
               "vec2(30.0, -114.5)"}}) {
        SCOPED_TRACE(c.type);
        const std::string value = c.value;
        const std::string control =
            "#version 400\nlayout(vertices = 4) out;\npatch out " + std::string(c.type) +
            " m[16], n[14];\n"
            "void main() {\n"
            "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
            "  for (int i = 0; i < 16; ++i) m[i] = " + value + ";\n"
            "  for (int i = 16; i < 30; ++i) n[i - 16] = " + value + ";\n" +
            Levels(levels) + "}\n";
        const std::string evaluation =
            "#version 400\nlayout(quads, equal_spacing) in;\nuniform int index;\n"
            "patch in " + std::string(c.type) + " m[16], n[14];\nout vec4 shade;\n"
            "void main() {\n" +
            std::string(kQuadPlace) +
            "  int i = index;\n"
            "  bool pass = (index < 16 ? m[index] : n[index - 16]) == " + value + " &&\n"
            "    m[1] == " + std::string(c.second) + " && n[13] == " + c.last + " && " +
            LevelsRead(levels) + ";\n"
            "  shade = pass ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
        ExpectEveryIndexShades(Link(control, evaluation), levels, kQuad,
                               {0, 1, 2, 3, 6, 15, 16, 19, 29});
    }
}

// The levels and the patch's corners written by one invocation only, the
// first or the last of 1 to 4 output control points, reach the evaluation
// stage: with four corners a patch, the stage runs exactly the declared
// invocations, so none past the last output point writes a level. The
// one-point case also writes other levels in an else branch no invocation
// of GL's takes. Each draw covers the quad and generates the triangles the
// host tessellator makes of the levels.
TEST_P(GpuTessellationTest, LevelsWrittenByOneInvocationReachThePatch) {
    const rt::Levels levels = {{2, 3, 1, 4}, {3, 2}};
    struct Case {
        int vertices;
        int writer;
        bool otherwise;  // an else branch that writes zero levels
    };
    const Case cases[] = {{1, 0, false}, {1, 0, true}, {2, 0, false}, {2, 1, false},
                          {3, 0, false}, {3, 2, false}, {4, 0, false}, {4, 3, false}};
    const std::string evaluation =
        "#version 400\nlayout(quads, equal_spacing) in;\npatch in vec4 corner[4];\n"
        "out vec4 shade;\nvoid main() {\n"
        "  vec4 a = mix(corner[0], corner[1], gl_TessCoord.x);\n"
        "  vec4 b = mix(corner[3], corner[2], gl_TessCoord.x);\n"
        "  gl_Position = mix(a, b, gl_TessCoord.y);\n"
        "  shade = vec4(0.25, 0.5, 0.75, 1.0);\n}\n";
    const uint32_t expected =
        rt::Tessellate(rt::Domain::kQuads, rt::Spacing::kEqual, levels, false).primitives;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertices) + " vertices, written by " +
                     std::to_string(c.writer) + (c.otherwise ? " with an else branch" : ""));
        const std::string control =
            "#version 400\nlayout(vertices = " + std::to_string(c.vertices) +
            ") out;\npatch out vec4 corner[4];\n"
            "void main() {\n"
            "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
            "  if (gl_InvocationID == " + std::to_string(c.writer) + ") {\n"
            "    for (int k = 0; k < 4; ++k) corner[k] = gl_in[k].gl_Position;\n" +
            Levels(levels) + "  }" +
            (c.otherwise ? " else {\n" + Levels({{0, 0, 0, 0}, {0, 0}}) + "  }" : "") + "\n}\n";
        Link(control, evaluation);
        Picture before, after;
        GLuint generated = 0;
        ASSERT_NO_FATAL_FAILURE(Draw(4, kQuad, &before, &after, &generated));
        ExpectPixels(
            before, after, Cover(GL_QUADS, kQuad), [](int, int) { return kShade; }, 1);
        EXPECT_EQ(generated, expected);
    }
}

// GL's 120 patch components as one array of 30 ivec4, written in a loop at
// a run-time index and read back at one: the program links on both
// families (family 10's one thread looping over every control point keeps
// the 30 registers and the levels live all through and cannot allocate the
// rest, so the stage is compiled again with a thread per pair of points),
// and every element reaches the evaluation stage (red for a wrong one).
TEST_P(GpuTessellationTest, PatchArrayAtTheComponentLimitLinksAndDraws) {
    const rt::Levels levels = {{2, 3, 1, 4}, {3, 2}};
    const std::string value = "ivec4(4 * i, 4 * i + 1, -4 * i - 2, 1000 - i)";
    const std::string control =
        "#version 400\nlayout(vertices = 4) out;\npatch out ivec4 f[30];\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  for (int i = 0; i < 30; ++i) f[i] = " + value + ";\n" + Levels(levels) + "}\n";
    const std::string evaluation =
        "#version 400\nlayout(quads, equal_spacing) in;\nuniform int index;\n"
        "patch in ivec4 f[30];\nout vec4 shade;\n"
        "void main() {\n" +
        std::string(kQuadPlace) +
        "  int i = index;\n"
        "  bool pass = f[index] == " + value + " && f[29] == ivec4(116, 117, -118, 971) && " +
        LevelsRead(levels) + ";\n"
        "  shade = pass ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    const GLuint program = Link(control, evaluation);
    ExpectEveryIndexShades(program, levels, kQuad, {0, 1, 7, 15, 16, 28, 29});
}

// The control stage reads its inputs past the vertex header and position
// pair of the vertex stage's entries, also when the vertex stage writes
// gl_ClipDistance with the distance enabled (the vertex stage, not the last
// one, keeps its distances among its outputs) and when the control stage
// passes the distances on: the tint the vertex stage writes reaches the
// fragments, and nothing is clipped (distance 1 everywhere).
TEST_P(GpuTessellationTest, ControlInputsBesideClipDistancesOfTheVertexStage) {
    const char* vertex =
        "#version 400\nin vec4 position;\nout vec4 tint;\n"
        "void main() {\n  gl_Position = position; gl_ClipDistance[0] = 1.0;\n"
        "  tint = vec4(0.25, 0.5, 0.75, 1.0);\n}\n";
    const char* passes[] = {"",
                            "  gl_out[gl_InvocationID].gl_ClipDistance[0] = "
                            "gl_in[gl_InvocationID].gl_ClipDistance[0];\n"};
    for (const char* pass : passes) {
        SCOPED_TRACE(*pass != 0 ? "distances passed on" : "distances left");
        const std::string control =
            "#version 400\nlayout(vertices = 3) out;\nin vec4 tint[];\nout vec4 ctint[];\n"
            "void main() {\n"
            "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n" +
            std::string(pass) + "  ctint[gl_InvocationID] = tint[gl_InvocationID];\n" +
            Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
        const std::string evaluation =
            "#version 400\nlayout(triangles, equal_spacing) in;\nin vec4 ctint[];\n"
            "out vec4 shade;\n"
            "void main() {\n" +
            std::string(kTrianglePlace) + "  gl_ClipDistance[0] = 1.0;\n  shade = ctint[1];\n}\n";
        Program({{GL_VERTEX_SHADER, vertex},
                 {GL_TESS_CONTROL_SHADER, control.c_str()},
                 {GL_TESS_EVALUATION_SHADER, evaluation.c_str()},
                 {GL_FRAGMENT_SHADER, kFragment}});
        Gl<void(GLenum)>("glEnable", GLenum{GL_CLIP_DISTANCE0});
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(Draw(3, kTriangle, &before, &after));
        Gl<void(GLenum)>("glDisable", GLenum{GL_CLIP_DISTANCE0});
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, kTriangle), [](int, int) { return kShade; }, 1);
    }
}

// A vertex stage that writes only some columns of a matrix varying: the
// control stage finds each written column, and a vector declared after the
// matrix, at the slot of its register, also where an unwritten column lies
// below a written one (the unwritten columns keep their slots). The control
// stage compares what it reads with the host's values and shades the patch
// red on a mismatch.
TEST_P(GpuTessellationTest, MatrixVaryingWithSomeColumnsWrittenReachesTheControlStage) {
    auto column = [](int k) {
        char text[96];
        std::snprintf(text, sizeof text, "vec4(%.9g, %.9g, %.9g, %.9g)", k + 0.125, 2.0 * k + 0.25,
                      -k - 0.5, 8.0 - k);
        return std::string(text);
    };
    const std::string behind = "vec4(0.5, -1.5, 2.25, 3.0)";
    const std::vector<std::vector<int>> cases = {{2}, {3}, {1, 3}, {0, 2, 3}, {0, 1, 2, 3}};
    for (const std::vector<int>& written : cases) {
        std::string name, writes, checks;
        for (int k : written) {
            name += std::to_string(k);
            writes += "  m[" + std::to_string(k) + "] = " + column(k) + ";\n";
            checks += " && m[1][" + std::to_string(k) + "] == " + column(k);
        }
        SCOPED_TRACE("columns " + name);
        const std::string vertex = "#version 400\nin vec4 position;\nout mat4 m;\nout vec4 v;\n"
                                   "void main() {\n  gl_Position = position;\n" +
                                   writes + "  v = " + behind + ";\n}\n";
        const std::string control =
            "#version 400\nlayout(vertices = 3) out;\nin mat4 m[];\nin vec4 v[];\n"
            "patch out vec4 tint;\n"
            "void main() {\n"
            "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
            "  tint = v[2] == " + behind + checks +
            " ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n" +
            Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
        ExpectPatchTintShades(vertex, control, kTriangle);
    }
}

// Matrices with more columns than rows as members of per-vertex blocks:
// the vertex stage writes each component of every control point a value of
// its vertex id, the control stage checks all of them at a run-time vertex
// index and passes them on in a block of its own, which the evaluation
// stage checks at every control point. Any component read wrong tints red.
TEST_P(GpuTessellationTest, NonSquareMatrixBlockMembersReachBothTessellationStages) {
    // Component (c, r) of vertex v's matrix: exact in binary.
    auto value = [](int v, int c, int r) {
        return std::to_string(0.5 * v + 0.125 * c + 0.0625 * r + 1.0);
    };
    const struct {
        const char* type;
        int columns, rows;
    } forms[] = {{"mat3x2", 3, 2}, {"mat4x2", 4, 2}, {"mat4x3", 4, 3}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.type);
        const std::string type = form.type;
        // The host's matrix of vertex v as a GLSL constructor.
        auto matrix = [&](int v) {
            std::string m = type + "(";
            for (int c = 0; c < form.columns; ++c)
                for (int r = 0; r < form.rows; ++r)
                    m += value(v, c, r) + (c + 1 < form.columns || r + 1 < form.rows ? ", " : ")");
            return m;
        };
        std::string vertex = "#version 400\nin vec4 position;\nout ToControl { " + type +
                             " m; } outs;\nvoid main() {\n  gl_Position = position;\n";
        for (int c = 0; c < form.columns; ++c) {
            for (int r = 0; r < form.rows; ++r) {
                vertex += "  outs.m[" + std::to_string(c) + "][" + std::to_string(r) +
                          "] = float(gl_VertexID) * 0.5 + " + std::to_string(0.125 * c) + " + " +
                          std::to_string(0.0625 * r) + " + 1.0;\n";
            }
        }
        vertex += "}\n";
        std::string expected = type + " expected[3] = " + type + "[3](" + matrix(0) + ", " +
                               matrix(1) + ", " + matrix(2) + ");\n";
        const std::string control =
            "#version 400\nlayout(vertices = 3) out;\nin ToControl { " + type +
            " m; } ins[];\nout ToEvaluation { " + type +
            " m; } outs[];\npatch out vec4 tint;\nuniform int first;\n" + expected +
            "void main() {\n"
            "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
            "  outs[gl_InvocationID].m = ins[gl_InvocationID].m;\n"
            "  bool ok = true;\n"
            "  for (int i = first; i < 3; ++i) if (ins[i].m != expected[i]) ok = false;\n"
            "  tint = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n" +
            Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
        const std::string evaluation =
            "#version 400\nlayout(triangles, equal_spacing) in;\npatch in vec4 tint;\n"
            "in ToEvaluation { " + type + " m; } ins[];\nout vec4 shade;\n" + expected +
            "void main() {\n" + std::string(kTrianglePlace) +
            "  bool ok = ins[0].m == expected[0] && ins[1].m == expected[1] &&\n"
            "            ins[2].m == expected[2];\n"
            "  shade = ok ? tint : vec4(0.0, 1.0, 0.0, 1.0);\n}\n";
        ASSERT_NO_FATAL_FAILURE(ExpectPatchTintShades(vertex, control, kTriangle, evaluation));
    }
}

// After barrier() each invocation of the control stage reads the
// per-vertex outputs every invocation wrote, at a constant and at a
// run-time vertex index, from the patch's entry: 3 and 4 output vertices,
// each invocation i writing i * 3 + 1 (the host's value) and shading the
// patch red when any element read differs.
TEST_P(GpuTessellationTest, OutputsOfOtherInvocationsAfterBarrier) {
    for (const int vertices : {3, 4}) {
        SCOPED_TRACE(std::to_string(vertices) + " output vertices");
        std::string constants;
        for (int k = 0; k < vertices; ++k)
            constants += "  if (val[" + std::to_string(k) + "] != " + std::to_string(k * 3 + 1) +
                         ") ok = false;\n";
        const std::string control =
            "#version 400\nlayout(vertices = " + std::to_string(vertices) +
            ") out;\nout int val[];\npatch out vec4 tint;\n"
            "void main() {\n"
            "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID % 3].gl_Position;\n"
            "  val[gl_InvocationID] = gl_InvocationID * 3 + 1;\n"
            "  barrier();\n"
            "  bool ok = true;\n" +
            constants +
            "  for (int i = 0; i < val.length(); ++i) {\n"
            "    int k = (i + gl_InvocationID) % val.length();\n"
            "    if (val[k] != k * 3 + 1) ok = false;\n  }\n"
            "  if (gl_InvocationID == 0) tint = vec4(0.25, 0.5, 0.75, 1.0);\n"
            "  barrier();\n"
            "  if (!ok) tint = vec4(1.0, 0.0, 0.0, 1.0);\n" +
            Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
        ExpectPatchTintShades(kVertex, control, kTriangle);
    }
}

// The values invocation k of the control stages below writes to its own
// output val, (3k + 1, k - 2, 0.5, 8) and then y += x, as a GLSL constant
// array want[] computed on the host.
std::string OwnOutputWants(int vertices) {
    std::string wants;
    for (int k = 0; k < vertices; ++k) {
        char text[96];
        std::snprintf(text, sizeof text, "%svec4(%d.0, %d.0, 0.5, 8.0)", k == 0 ? "" : ", ",
                      3 * k + 1, (k - 2) + (3 * k + 1));
        wants += text;
    }
    return "  const vec4 want[" + std::to_string(vertices) + "] = vec4[](" + wants + ");\n";
}

// Draws a patch whose control stage of `vertices` output vertices writes
// val (as OwnOutputWants says) and gl_Position, runs `checks` (which clear
// ok when a read differs) and hands its finding to the evaluation stage as
// a per-vertex output; the evaluation stage shades the patch red unless
// every vertex found its values.
void GpuTessellationTest::ExpectOwnOutputsFound(int vertices, const std::string& checks) {
    const std::string control =
        "#version 400\nlayout(vertices = " + std::to_string(vertices) +
        ") out;\nout vec4 val[];\nout vec4 found[];\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID % 3].gl_Position;\n"
        "  float k = float(gl_InvocationID);\n"
        "  val[gl_InvocationID] = vec4(3.0 * k + 1.0, k - 2.0, 0.5, 8.0);\n"
        "  val[gl_InvocationID].y += val[gl_InvocationID].x;\n"
        "  bool ok = gl_out[gl_InvocationID].gl_Position == "
        "gl_in[gl_InvocationID % 3].gl_Position;\n" +
        checks +
        "  found[gl_InvocationID] = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n" +
        Levels({{2, 2, 2, 0}, {2, 0}}) + "}\n";
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing) in;\nin vec4 found[];\n"
        "out vec4 shade;\nvoid main() {\n" +
        std::string(kTrianglePlace) +
        "  bool ok = true;\n"
        "  for (int i = 0; i < " + std::to_string(vertices) + "; ++i)\n"
        "    if (found[i] != vec4(0.25, 0.5, 0.75, 1.0)) ok = false;\n"
        "  shade = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    ExpectPatchTintShades(kVertex, control, kTriangle, evaluation);
}

// Before any barrier() each invocation of the control stage reads back its
// own per-vertex outputs (gl_out[gl_InvocationID] and a user output, whole
// and by component, also after changing one component of it, by
// gl_InvocationID, by a run-time index and by the constant index equal to
// it, under a condition or inside an if) and finds what it wrote (GL). 3,
// 4, 6 and 8 output vertices (one thread looping over the pairs of points,
// or a thread per pair); the values per invocation come from the host.
TEST_P(GpuTessellationTest, OwnOutputsReadBackBeforeAnyBarrier) {
    for (const int vertices : {3, 4, 6, 8}) {
        SCOPED_TRACE(std::to_string(vertices) + " output vertices");
        std::string checks = OwnOutputWants(vertices) +
            "  if (val[gl_InvocationID] != want[gl_InvocationID]) ok = false;\n"
            "  if (val[gl_InvocationID].y != want[gl_InvocationID].y) ok = false;\n"
            "  if (val[(gl_InvocationID * 5) / 5] != want[gl_InvocationID]) ok = false;\n";
        // Its own vertex named by a constant index.
        for (int k = 0; k < vertices; ++k) {
            const std::string c = std::to_string(k);
            const std::string own = "  if (gl_InvocationID == " + c + " && ";
            checks += own + "val[" + c + "] != want[" + c + "]) ok = false;\n" + own + "val[" + c +
                      "].y != want[" + c + "].y) ok = false;\n";
            // The same two reads in one condition: the || nests a second
            // short-circuit branch inside the first.
            checks += own + "(val[" + c + "] != want[" + c + "] || val[" + c + "].y != want[" +
                      c + "].y)) ok = false;\n";
            // The invocation test and the reads as separate ifs.
            checks += "  if (gl_InvocationID == " + c + ") {\n    if (val[" + c + "] != want[" + c +
                      "]) ok = false;\n    if (val[" + c + "].y != want[" + c +
                      "].y) ok = false;\n  }\n";
        }
        ExpectOwnOutputsFound(vertices, checks);
    }
}

// The reads of its own vertex at constant indexes gathered into one integer
// mask, each under the invocation test: an if taken by one invocation of a
// pair, whose other invocation's mask waits across it. The read of the entry
// fills its whole response register (both invocations' halves), which must
// not be the register that holds that waiting mask. 3, 4, 6 and 8 output
// vertices (with 8, family 10's looping kernel read an unwritten entry word
// as the mask of the invocation that skipped the if).
TEST_P(GpuTessellationTest, OwnOutputsGatheredIntoAMaskBeforeAnyBarrier) {
    for (const int vertices : {3, 4, 6, 8}) {
        SCOPED_TRACE(std::to_string(vertices) + " output vertices");
        std::string checks = OwnOutputWants(vertices) + "  int mask = 0;\n";
        for (int k = 0; k < vertices; ++k) {
            const std::string c = std::to_string(k);
            checks += "  if (gl_InvocationID == " + c + ") {\n    if (val[" + c + "] != want[" + c +
                      "]) mask |= " + std::to_string(1 << (k % 3)) + ";\n    if (val[" + c +
                      "].y != want[" + c + "].y) mask |= " + std::to_string(8 << (k % 3)) +
                      ";\n  }\n";
        }
        checks += "  if (mask != 0) ok = false;\n";
        ExpectOwnOutputsFound(vertices, checks);
    }
}

// A geometry stage behind the tessellation stages numbers its input
// triangles by the patch they came from: both triangles of a quad patch
// at levels 1 carry its number (0, then 1), drawn as grey 0.25 per number
// on top of 0.25.
TEST_P(GpuTessellationTest, GeometryPrimitiveIdsBehindTessellationAreThePatchNumbers) {
    const std::string control = Control(4, Levels({{1, 1, 1, 1}, {1, 1}}));
    const std::string evaluation =
        "#version 400\nlayout(quads, equal_spacing) in;\n"
        "void main() {\n"
        "  vec4 a = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_TessCoord.x);\n"
        "  vec4 b = mix(gl_in[3].gl_Position, gl_in[2].gl_Position, gl_TessCoord.x);\n"
        "  gl_Position = mix(a, b, gl_TessCoord.y);\n}\n";
    const char* geometry =
        "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "out vec4 shade;\n"
        "void main() {\n"
        "  float grey = 0.25 + 0.25 * float(gl_PrimitiveIDIn);\n"
        "  for (int i = 0; i < 3; ++i) {\n"
        "    gl_Position = gl_in[i].gl_Position; shade = vec4(grey, grey, grey, 1.0);\n"
        "    EmitVertex();\n  }\n}\n";
    Program({{GL_VERTEX_SHADER, kVertex},
             {GL_TESS_CONTROL_SHADER, control.c_str()},
             {GL_TESS_EVALUATION_SHADER, evaluation.c_str()},
             {GL_GEOMETRY_SHADER, geometry},
             {GL_FRAGMENT_SHADER, kFragment}});
    const Corners left = {{-0.9f, -0.8f}, {-0.1f, -0.8f}, {-0.1f, 0.7f}, {-0.9f, 0.7f}};
    const Corners right = {{0.1f, -0.7f}, {0.9f, -0.7f}, {0.9f, 0.8f}, {0.1f, 0.8f}};
    Corners both = left;
    both.insert(both.end(), right.begin(), right.end());
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(Draw(4, both, &before, &after));
    const std::set<Pixel> first = Cover(GL_QUADS, left);
    std::set<Pixel> covered = Cover(GL_QUADS, right);
    covered.insert(first.begin(), first.end());
    ExpectPixels(
        before, after, covered,
        [&](int col, int row) {
            const int grey = Unorm8(first.count({col, row}) != 0 ? 0.25 : 0.5);
            return Rgba{grey, grey, grey, 255};
        },
        1);
}

// gl_PrimitiveID counts the patches of the draw in both stages: the control
// stage colours each patch by its number, the evaluation stage checks that
// it sees the same number.
TEST_P(GpuTessellationTest, BothStagesNumberThePatchesOfADraw) {
    const std::string control =
        "#version 400\nlayout(vertices = 3) out;\npatch out vec4 tint;\npatch out float id;\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  tint = vec4(gl_PrimitiveID == 0 ? 1.0 : 0.0, gl_PrimitiveID == 1 ? 1.0 : 0.0,\n"
        "              gl_PrimitiveID == 2 ? 1.0 : 0.0, 1.0);\n"
        "  id = float(gl_PrimitiveID);\n" +
        Levels({{1, 1, 1, 0}, {1, 0}}) + "}\n";
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing) in;\npatch in vec4 tint;\n"
        "patch in float id;\nout vec4 shade;\n"
        "void main() {\n" +
        std::string(kTrianglePlace) +
        "  shade = float(gl_PrimitiveID) == id ? tint : vec4(1.0);\n}\n";
    Link(control, evaluation);
    const Corners patches[3] = {{{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, 0.0f}},
                                {{0.1f, -0.9f}, {0.9f, -0.8f}, {0.5f, 0.1f}},
                                {{-0.5f, 0.2f}, {0.5f, 0.2f}, {0.0f, 0.9f}}};
    Corners all;
    std::set<Pixel> covered, of[3];
    for (int k = 0; k < 3; ++k) {
        all.insert(all.end(), patches[k].begin(), patches[k].end());
        of[k] = Cover(GL_TRIANGLES, patches[k]);
        covered.insert(of[k].begin(), of[k].end());
    }
    Picture before, after;
    ASSERT_NO_FATAL_FAILURE(Draw(3, all, &before, &after));
    ExpectPixels(
        before, after, covered,
        [&](int col, int row) {
            Rgba c{0, 0, 0, 255};
            for (int k = 0; k < 3; ++k)
                if (of[k].count({col, row}) != 0) c[k] = 255;
            return c;
        },
        0);
}

// Transform feedback of the evaluation stage's output in point mode: the
// captured coordinates are the host reference's domain points (in the
// tessellator's order, which GL leaves open), counted by the
// primitives-written query.
TEST_P(GpuTessellationTest, TransformFeedbackCapturesTheEvaluatedPoints) {
    const rt::Levels levels{{2, 3, 1, 0}, {3, 0}};
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing, point_mode) in;\nout vec3 coord;\n"
        "void main() {\n" +
        std::string(kTrianglePlace) + "  coord = gl_TessCoord;\n}\n";
    const char* fragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    Link(Control(3, Levels(levels)), evaluation, fragment, {"coord"});
    const rt::Patch patch =
        rt::Tessellate(rt::Domain::kTriangles, rt::Spacing::kEqual, levels, true);
    const size_t floats = 3 * patch.points.size() + 3;
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, buffer);
    const std::vector<float> fill(floats, -1.0f);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLsizeiptr(4 * floats), fill.data(),
        GLenum{GL_STREAM_READ});
    Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, 0u,
                                     buffer);
    Positions(kTriangle);
    Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
    GLuint query = 0;
    Gl<void(GLsizei, GLuint*)>("glGenQueries", 1, &query);
    Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN},
                             query);
    Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_PATCHES}, 0, 3);
    Gl<void()>("glEndTransformFeedback");
    Gl<void(GLenum)>("glEndQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN});
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<float> got(floats, 0);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_COPY_READ_BUFFER}, buffer);
    Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>("glGetBufferSubData", GLenum{GL_COPY_READ_BUFFER},
                                                  GLintptr{0}, GLsizeiptr(4 * floats), got.data());
    std::multiset<std::array<long, 3>> captured, expected;
    auto key = [](double u, double v, double w) {
        return std::array<long, 3>{std::lround(u * 1e5), std::lround(v * 1e5),
                                   std::lround(w * 1e5)};
    };
    for (size_t i = 0; i < patch.points.size(); ++i)
        captured.insert(key(got[3 * i], got[3 * i + 1], got[3 * i + 2]));
    for (const rt::Point& p : patch.points) expected.insert(key(p.u, p.v, p.w));
    EXPECT_EQ(captured, expected);
    EXPECT_EQ(std::vector<float>(got.end() - 3, got.end()), std::vector<float>(3, -1.0f));
    GLuint written = 0;
    Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", query, GLenum{GL_QUERY_RESULT},
                                      &written);
    EXPECT_EQ(written, patch.points.size());
    ExpectBatchesEnded();
}

// An evaluation stage alone tessellates each patch with the default levels
// of glPatchParameterfv, its control points passed through as they are.
TEST_P(GpuTessellationTest, AnEvaluationStageAloneUsesTheDefaultLevels) {
    struct Case {
        rt::Domain domain;
        rt::Spacing spacing;
        rt::Levels levels;
    };
    const Case cases[] = {
        {rt::Domain::kTriangles, rt::Spacing::kEqual, {{2, 3, 4, 0}, {3, 0}}},
        {rt::Domain::kTriangles, rt::Spacing::kFractionalOdd, {{1.5f, 2, 3.5f, 0}, {2.5f, 0}}},
        {rt::Domain::kTriangles, rt::Spacing::kFractionalEven, {{2, 2.5f, 1, 0}, {3.5f, 0}}},
        // Patches of four points after those of three: the hidden control
        // stage passes on the patch size of each draw.
        {rt::Domain::kQuads, rt::Spacing::kEqual, {{2, 3, 1, 4}, {3, 2}}},
        {rt::Domain::kQuads, rt::Spacing::kFractionalOdd, {{1.5f, 2, 3.5f, 1}, {2.5f, 3}}},
    };
    for (const Case& c : cases) {
        const bool triangles = c.domain == rt::Domain::kTriangles;
        SCOPED_TRACE(std::string(triangles ? "triangles" : "quads") + ", " +
                     SpacingName(c.spacing) + Levels(c.levels));
        Link("", Evaluation(
                     std::string(triangles ? "triangles" : "quads") + ", " + SpacingName(c.spacing),
                     triangles));
        Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_OUTER_LEVEL},
                                         c.levels.outer.data());
        Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_INNER_LEVEL},
                                         c.levels.inner.data());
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

// Without a control stage the evaluation stage reads the default levels
// as its gl_TessLevelOuter and gl_TessLevelInner, every element as
// glPatchParameterfv gave it (also those the domain's tessellator ignores),
// at constant indexes, at a run-time index and as whole arrays; a second
// draw after new defaults, with no new link, reads the new ones.
TEST_P(GpuTessellationTest, AnEvaluationStageAloneReadsTheDefaultLevels) {
    struct Case {
        rt::Domain domain;
        rt::Levels first, second;
    };
    const Case cases[] = {
        {rt::Domain::kQuads, {{2, 4, 7, 6}, {5, 3}}, {{1, 2, 3, 4}, {6, 7}}},
        {rt::Domain::kTriangles, {{2, 3, 4, 9}, {3, 8}}, {{1.5f, 2.5f, 3.5f, 5}, {2.5f, 6}}},
        {rt::Domain::kQuads, {{1, 1, 1, 1}, {1, 1}}, {{2, 3, 1, 4}, {3, 2}}},
    };
    for (const Case& c : cases) {
        const bool triangles = c.domain == rt::Domain::kTriangles;
        SCOPED_TRACE(std::string(triangles ? "triangles" : "quads") + Levels(c.first));
        const std::string evaluation =
            std::string("#version 400\nlayout(") + (triangles ? "triangles" : "quads") +
            ", equal_spacing) in;\n"
            "uniform int index;\nuniform float outerWant[4];\nuniform float innerWant[2];\n"
            "out vec4 shade;\nvoid main() {\n" +
            (triangles ? kTrianglePlace : kQuadPlace) +
            "  bool ok = gl_TessLevelOuter[index] == outerWant[index] &&\n"
            "    gl_TessLevelInner[index & 1] == innerWant[index & 1] &&\n"
            "    gl_TessLevelOuter == float[4](outerWant[0], outerWant[1], outerWant[2],\n"
            "                                  outerWant[3]) &&\n"
            "    gl_TessLevelInner == float[2](innerWant[0], innerWant[1]);\n"
            "  for (int i = 0; i < 4; ++i) ok = ok && gl_TessLevelOuter[i] == outerWant[i];\n"
            "  shade = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
        const GLuint program = Link("", evaluation);
        const auto location = [&](const char* name) {
            return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
        };
        for (const rt::Levels* levels : {&c.first, &c.second}) {
            SCOPED_TRACE("drawn with" + Levels(*levels));
            Gl<void(GLenum, const GLfloat*)>(
                "glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_OUTER_LEVEL}, levels->outer.data());
            Gl<void(GLenum, const GLfloat*)>(
                "glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_INNER_LEVEL}, levels->inner.data());
            Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform1fv", location("outerWant"), 4,
                                                     levels->outer.data());
            Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform1fv", location("innerWant"), 2,
                                                     levels->inner.data());
            for (int index = 0; index < 4; ++index) {
                SCOPED_TRACE("index " + std::to_string(index));
                Gl<void(GLint, GLint)>("glUniform1i", location("index"), index);
                Picture before, after;
                GLuint generated = 0;
                ASSERT_NO_FATAL_FAILURE(Draw(triangles ? 3 : 4, triangles ? kTriangle : kQuad,
                                             &before, &after, &generated));
                ExpectPixels(
                    before, after,
                    Cover(triangles ? GL_TRIANGLES : GL_QUADS, triangles ? kTriangle : kQuad),
                    [](int, int) { return kShade; }, 1);
                EXPECT_EQ(generated,
                          rt::Tessellate(c.domain, rt::Spacing::kEqual, *levels, false).primitives);
            }
        }
    }
}

// An evaluation stage writing an output array at a run-time index: every
// element set from its number, then element `index` set to -1; the
// fragment stage checks every element. Five ints, and 31 ivec4 beside
// gl_Position (GL's 128 output components). A write that does not reach its
// element, or reaches another, shades red.
TEST_P(GpuTessellationTest, EvaluationOutputsWrittenAtARunTimeIndex) {
    struct Case {
        const char* type;
        int count;
        const char* value;  // of element i
    };
    const Case cases[] = {{"int", 5, "i + 1"},
                          {"ivec4", 31, "ivec4(4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "[" + std::to_string(c.count) + "]");
        const std::string declaration =
            std::string(c.type) + " m[" + std::to_string(c.count) + "];\nuniform int index;\n";
        const std::string loop = "for (int i = 0; i < " + std::to_string(c.count) + "; ++i)";
        const std::string evaluation =
            "#version 400\nlayout(triangles, equal_spacing) in;\nflat out " + declaration +
            "void main() {\n" + kTrianglePlace + "  " + loop + " m[i] = " + c.value +
            ";\n  m[index] = " + c.type + "(-1);\n}\n";
        const std::string fragment =
            "#version 400\nflat in " + declaration +
            "out vec4 c;\nvoid main() {\n  bool ok = true;\n  " + loop +
            " ok = ok && m[i] == (i == index ? " + c.type + "(-1) : " + c.value +
            ");\n"
            "  c = ok ? vec4(0.25, 0.5, 0.75, 1.0) : vec4(1, 0, 0, 1);\n}\n";
        ExpectTriangleShadesAtEachIndex(
            Link(Control(3, Levels({{2, 2, 2, 0}, {2, 0}})), evaluation, fragment.c_str()),
            kTriangle, {0, 1, c.count / 2, c.count - 1});
    }
}

// A last evaluation stage's two arrays of 16 outputs take all 128 output
// components GL admits beside gl_Position. Each element is written whole,
// then one element again at a run-time index; the fragment stage compares
// all 32 elements and shades kShade when each holds its value.
TEST_P(GpuTessellationTest, ThirtyTwoOutputElementsBesideThePositionReachTheFragmentStage) {
    for (const char* type : {"vec4", "vec3"}) {
        SCOPED_TRACE(type);
        const std::string t = type;
        const std::string evaluation =
            "#version 400\nlayout(triangles, equal_spacing) in;\nuniform int index;\n"
            "out " + t + " a[16];\nout " + t + " b[16];\n" + ElementValueFunction(t) +
            "void main() {\n" + kTrianglePlace +
            "  for (int k = 0; k < 16; ++k) { a[k] = value(k, -1); b[k] = value(k + 16, -1); }\n"
            "  if (index < 16) a[index] = value(index, index);\n"
            "  else b[index - 16] = value(index, index);\n}\n";
        const std::string fragment =
            ThirtyTwoElementsFragment("400", t, "vec4(0.25, 0.5, 0.75, 1.0)");
        const GLuint program =
            Link(Control(3, Levels({{2, 2, 2, 0}, {2, 0}})), evaluation, fragment.c_str());
        ExpectTriangleShadesAtEachIndex(program, kTriangle, {0, 7, 15, 16, 31});
        Gl<void(GLuint)>("glUseProgram", 0u);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, GpuTessellationTest,
                         ::testing::Values(uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN10}));

}  // namespace

}  // namespace sim_gpu_tessellation_test
