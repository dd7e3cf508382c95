// Varyings across the link on the simulated GPU: which reads of outputs the
// previous stage writes only in code main never reaches link, and what the
// written ones draw.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace varying_link_draw_test {

namespace {

using namespace gpu_picture;

class VaryingLinkDrawTest : public GpuPictureTest {
  protected:
    // Draws a triangle with `program`; its pixels hold `want`.
    void ExpectDrawn(GLuint program, const std::array<float, 4>& want) {
        Gl<void(GLuint)>("glUseProgram", program);
        const std::vector<std::array<float, 2>> triangle = {
            {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
        ASSERT_NO_FATAL_FAILURE(Positions(triangle));
        ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(
            triangle, Rgba{Unorm8(want[0]), Unorm8(want[1]), Unorm8(want[2]), Unorm8(want[3])}, 1));
        ExpectBatchesEnded();
    }

    // A patch of the three vertices of `triangle`, tessellated once: the
    // triangle's pixels hold `want`.
    void ExpectPatchDrawn(const std::vector<std::array<float, 2>>& triangle, const Rgba& want) {
        ClearToBlack();
        Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_PATCHES}, 0, 3);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        const std::vector<Rgba> window = ReadWindow();
        int wrong = 0;
        for (const Pixel& pixel : Cover(GL_TRIANGLES, triangle)) {
            // The window is read bottom row first; the cover lists memory
            // rows.
            const Rgba got =
                window[static_cast<size_t>((kSize - 1 - pixel.second) * kSize + pixel.first)];
            bool same = true;
            for (int k = 0; k < 4; ++k) same = same && std::abs(got[k] - want[k]) <= 1;
            if (!same && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << pixel.first << ", " << pixel.second << ": " << got[0]
                              << " " << got[1] << " " << got[2] << " " << got[3];
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // Each of `stages` made a separable program of its own, the programs
    // used together in a pipeline: a triangle (a patch of one with a
    // tessellation evaluation stage) drawn with it holds `want4`. With
    // `reload`, each program is replaced by one loaded from its binary.
    void ExpectPipelineDrawn(const std::vector<std::pair<GLenum, const char*>>& stages,
                             const std::array<float, 4>& want4, bool reload = false) {
        using Create = GLuint(GLenum, GLsizei, const GLchar* const*);
        GLuint pipeline = 0;
        Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", GLsizei{1}, &pipeline);
        for (const auto& [kind, source] : stages) {
            const char* text = source;
            GLuint p = Gl<Create>("glCreateShaderProgramv", kind, GLsizei{1}, &text);
            if (reload) p = LoadedCopy(p, true);
            GLint linked = 0;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", p, GLenum{GL_LINK_STATUS}, &linked);
            ASSERT_EQ(linked, GL_TRUE) << ProgramLog(p);
            const GLbitfield bit = kind == GL_VERTEX_SHADER         ? GL_VERTEX_SHADER_BIT
                                   : kind == GL_TESS_CONTROL_SHADER ? GL_TESS_CONTROL_SHADER_BIT
                                   : kind == GL_TESS_EVALUATION_SHADER
                                       ? GL_TESS_EVALUATION_SHADER_BIT
                                   : kind == GL_GEOMETRY_SHADER ? GL_GEOMETRY_SHADER_BIT
                                                                : GL_FRAGMENT_SHADER_BIT;
            Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline, bit, p);
        }
        Gl<void(GLuint)>("glBindProgramPipeline", pipeline);
        const std::vector<std::array<float, 2>> triangle = {
            {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
        ASSERT_NO_FATAL_FAILURE(Positions(triangle));
        const Rgba want{Unorm8(want4[0]), Unorm8(want4[1]), Unorm8(want4[2]), Unorm8(want4[3])};
        const bool patches = std::any_of(stages.begin(), stages.end(), [](const auto& stage) {
            return stage.first == GL_TESS_EVALUATION_SHADER;
        });
        if (!patches) {
            ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(triangle, want, 1));
        } else {
            ExpectPatchDrawn(triangle, want);
        }
        ExpectBatchesEnded();
    }

    // The program of `stages` drawn on families 9 and 12: it links and its
    // pixels hold `want`.
    void ExpectLinkedAndDrawn(const std::vector<std::pair<GLenum, const char*>>& stages,
                              const std::array<float, 4>& want) {
        for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
            SCOPED_TRACE("device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            GLint linked = -1;
            const GLuint program = LinkedProgram(stages, {}, &linked);
            ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
            ASSERT_NO_FATAL_FAILURE(ExpectDrawn(program, want));
            CloseScreen();
        }
    }
};

// An output is statically written when some function of the stage's
// shaders writes it, whether main calls that function or not: the fragment
// stage may read it (its value is undefined). An output declared and never
// written fails the link when read, also in a function of another shader.
TEST_F(VaryingLinkDrawTest, OutputsWrittenOnlyInUncalledFunctionsLink) {
    const char kWritesUncalled[] =
        "#version 130\nout vec4 foo;\nout vec4 bar;\n"
        "void unused() { bar = vec4(0); foo = vec4(1); }\n";
    const char kWritesByIncrementAndOutArgument[] =
        "#version 130\nout vec4 foo;\nout vec4 bar;\n"
        "void set(out vec4 v) { v = vec4(0.5); }\n"
        "void unused() { foo++; set(bar); }\n";
    const char kDeclaresOnly[] =
        "#version 130\nout vec4 foo;\nout vec4 bar;\nvoid unused() { foo = vec4(1); }\n";
    const char kMain[] =
        "#version 130\nin vec4 position;\nout vec4 c;\n"
        "void main() { gl_Position = position; c = vec4(0.25, 0.5, 0.75, 1.0); }\n";
    const char kFragment[] =
        "#version 130\nin vec4 foo;\nin vec4 bar;\nin vec4 c;\nuniform float zero;\n"
        "void main() { gl_FragColor = c + zero * foo * bar; }\n";
    const struct {
        const char* what;
        const char* other;
        GLint linked;
    } cases[] = {
        {"assignments", kWritesUncalled, GL_TRUE},
        {"an increment and an out argument", kWritesByIncrementAndOutArgument, GL_TRUE},
        {"bar never written", kDeclaresOnly, GL_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        GLint linked = -1;
        const GLuint program = LinkedProgram({{GL_VERTEX_SHADER, c.other},
                                              {GL_VERTEX_SHADER, kMain},
                                              {GL_FRAGMENT_SHADER, kFragment}},
                                             {}, &linked);
        const std::string log = ProgramLog(program);
        ASSERT_EQ(linked, c.linked) << log;
        if (c.linked == GL_FALSE) {
            EXPECT_NE(log.find("The fragment shader uses varying bar, but previous shader does not "
                               "write to it."),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("varying foo"), std::string::npos) << log;
        } else {
            // The written varying keeps its value beside the undefined ones.
            ASSERT_NO_FATAL_FAILURE(ExpectDrawn(program, {0.25f, 0.5f, 0.75f, 1.0f}));
        }
        CloseScreen();
    }
}

// Separable programs of one stage each drawn together: varyings with a
// location meet by location, the others by name, placed around the located
// ones; arrays and arrays of arrays of both kinds keep every element; a
// stage reads its inputs, per vertex and per patch, by location also when
// the program before writes outputs it does not read, between or after
// them.
TEST_F(VaryingLinkDrawTest, SeparableProgramsMeetByLocationAndByName) {
    const struct {
        const char* what;
        std::vector<std::pair<GLenum, const char*>> stages;
        std::array<float, 4> want;
    } cases[] = {
        {"arrays",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 position;\nout vec3 c[2];\nlayout(location = 1) out vec3 a;\n"
           "layout(location = 2) out vec3 b[2];\nout vec3 d;\n"
           "void main() { gl_Position = position; a = vec3(0.25, 0, 0);\n"
           "  b[0] = vec3(0, 0.25, 0); b[1] = vec3(0, 0, 0.25); c[0] = vec3(0.5, 0, 0);\n"
           "  c[1] = vec3(0, 0.5, 0); d = vec3(0, 0, 0.5); }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "out vec4 o;\nin vec3 c[2];\nlayout(location = 1) in vec3 a;\n"
           "layout(location = 2) in vec3 b[2];\nin vec3 d;\n"
           "void main() { o = vec4(a.x + c[0].x, b[0].y + c[1].y, b[1].z + d.z, 1); }\n"}},
         {0.75f, 0.75f, 0.75f, 1.0f}},
        {"arrays of arrays",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_arrays_of_arrays: require\n"
           "in vec4 position;\nout vec3 c[2][2];\nlayout(location = 2) out vec3 a[2][2];\n"
           "out vec3 d;\nlayout(location = 8) out vec3 b;\n"
           "void main() { gl_Position = position;\n"
           "  a[0][0] = vec3(0.25, 0, 0); a[0][1] = vec3(0, 0.25, 0);\n"
           "  a[1][0] = vec3(0.125, 0, 0); a[1][1] = vec3(0, 0.125, 0);\n"
           "  b = vec3(0, 0, 0.25); c[0][0] = vec3(0.5, 0, 0); c[0][1] = vec3(0, 0.5, 0);\n"
           "  c[1][0] = vec3(0.0625, 0, 0); c[1][1] = vec3(0, 0.0625, 0); d = vec3(0, 0, 0.5); "
           "}\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_arrays_of_arrays: require\n"
           "out vec4 o;\nin vec3 c[2][2];\nlayout(location = 2) in vec3 a[2][2];\n"
           "layout(location = 8) in vec3 b;\nin vec3 d;\n"
           "void main() { o = vec4(a[0][0].x + a[1][0].x + c[0][0].x + c[1][0].x,\n"
           "  a[0][1].y + a[1][1].y + c[0][1].y + c[1][1].y, b.z + d.z, 1); }\n"}},
         {0.9375f, 0.9375f, 0.75f, 1.0f}},
        {"a geometry stage between",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 position;\nlayout(location = 2) out vec3 a;\n"
           "layout(location = 4) out vec3 b;\nlayout(location = 3) out vec3 c;\n"
           "void main() { gl_Position = position; a = vec3(0.5, 0, 0.3);\n"
           "  b = vec3(0.4, 0, 0.2); c = vec3(0.3, 0, 0.1); }\n"},
          {GL_GEOMETRY_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
           "layout(location = 2) in vec3 va[];\nlayout(location = 4) in vec3 vb[];\n"
           "layout(location = 2) out vec3 ga;\nlayout(location = 3) out vec3 gb;\n"
           "void main() { for (int i = 0; i < 3; i++) { gl_Position = gl_in[i].gl_Position;\n"
           "  ga = va[i] * 1.25; gb = vb[i] * 0.5; EmitVertex(); } }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "layout(location = 3) in vec3 ga;\nlayout(location = 2) in vec3 gb;\n"
           "out vec4 o;\nvoid main() { o = vec4(ga.x, gb.x, ga.z, gb.z); }\n"}},
         // ga = vb * 0.5, gb = va * 1.25 by location.
         {0.2f, 0.625f, 0.1f, 0.375f}},
        // GL leaves c0 and c1 undefined when the two sets differ, but not
        // gl_in[i].gl_Position.
        {"a geometry stage that reads fewer outputs than the vertex stage writes",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 position;\nout vec4 c0;\nout vec4 c1;\nout vec4 c2;\nout vec4 c3;\n"
           "out vec4 c4;\nout vec4 c5;\n"
           "void main() { gl_Position = position; c1 = vec4(0.25, 0.5, 0.75, 1.0);\n"
           "  c0 = c2 = c3 = c4 = c5 = vec4(1.0, 0.0, 0.0, 1.0); }\n"},
          {GL_GEOMETRY_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
           "in vec4 c0[];\nin vec4 c1[];\nout vec4 g;\n"
           "void main() { for (int i = 0; i < 3; i++) { gl_Position = gl_in[i].gl_Position;\n"
           "  g = vec4(0.25, 0.5, 0.75, 1.0) + c1[i] * 0.0; EmitVertex(); } }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 g;\nout vec4 o;\nvoid main() { o = g; }\n"}},
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"tessellation stages between",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 position;\nlayout(location = 2) out vec3 a;\n"
           "layout(location = 3) out vec3 b;\n"
           "void main() { gl_Position = position; a = vec3(0, 0, 1); b = vec3(1, 0, 0); }\n"},
          {GL_TESS_CONTROL_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_tessellation_shader: require\n"
           "layout(vertices = 3) out;\nlayout(location = 3) in vec3 a[];\n"
           "layout(location = 2) in vec3 b[];\nlayout(location = 3) out vec3 vb[];\n"
           "layout(location = 5) out vec3 va[];\nlayout(location = 4) patch out vec3 pb;\n"
           "layout(location = 2) patch out vec3 pa;\n"
           "void main() {\n"
           "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
           "  va[gl_InvocationID] = a[gl_InvocationID] * 0.5;\n"
           "  vb[gl_InvocationID] = b[gl_InvocationID] * 0.25;\n"
           "  pa = a[0] * 0.75; pb = b[0] * 0.375;\n"
           "  gl_TessLevelOuter = float[4](1.0, 1.0, 1.0, 1.0);\n"
           "  gl_TessLevelInner = float[2](1.0, 1.0); }\n"},
          {GL_TESS_EVALUATION_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_tessellation_shader: require\n"
           "layout(triangles, equal_spacing) in;\nlayout(location = 2) patch in vec3 pb;\n"
           "layout(location = 4) patch in vec3 pa;\nlayout(location = 3) in vec3 va[];\n"
           "layout(location = 5) in vec3 vb[];\nlayout(location = 3) out vec3 a;\n"
           "layout(location = 4) out vec3 b;\n"
           "void main() {\n"
           "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position +\n"
           "                gl_TessCoord.y * gl_in[1].gl_Position +\n"
           "                gl_TessCoord.z * gl_in[2].gl_Position;\n"
           "  a = vec3(va[0].z, 0, pa.z); b = vec3(vb[0].x, 0, pb.x); }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "layout(location = 3) in vec3 a;\nlayout(location = 4) in vec3 b;\n"
           "out vec4 o;\nvoid main() { o = vec4(a.x, b.x, a.z, b.z); }\n"}},
         // By location: the control stage reads a = (1, 0, 0) and
         // b = (0, 0, 1), writes vb = (0, 0, 0.25), va = (0.5, 0, 0),
         // pa = (0.75, 0, 0) and pb = (0, 0, 0.375); the evaluation stage's
         // va, vb, pb and pa are those at its locations, so its
         // a = (0.25, 0, 0.375) and b = (0.5, 0, 0.75).
         {0.25f, 0.5f, 0.375f, 0.75f}},
        {"patch values the evaluation stage does not read",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 position;\nvoid main() { gl_Position = position; }\n"},
          {GL_TESS_CONTROL_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_tessellation_shader: require\n"
           "layout(vertices = 3) out;\nlayout(location = 0) patch out vec4 foo;\n"
           "layout(location = 1) patch out vec4 colour;\n"
           "layout(location = 2) patch out vec4 bar;\n"
           "layout(location = 4) out vec4 unread[];\n"
           "void main() {\n"
           "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
           "  unread[gl_InvocationID] = vec4(1.0);\n"
           "  gl_TessLevelOuter = float[4](1.0, 1.0, 1.0, 1.0);\n"
           "  gl_TessLevelInner = float[2](0.0, 0.0);\n"
           "  foo = vec4(0.0); bar = vec4(0.0); colour = vec4(0.0, 1.0, 0.0, 1.0); }\n"},
          {GL_TESS_EVALUATION_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_tessellation_shader: require\n"
           "layout(triangles) in;\nlayout(location = 1) patch in vec4 colour;\n"
           "layout(location = 0) out vec4 c;\n"
           "void main() { c = colour;\n"
           "  gl_Position = gl_in[0].gl_Position * gl_TessCoord[0] +\n"
           "                gl_in[1].gl_Position * gl_TessCoord[1] +\n"
           "                gl_in[2].gl_Position * gl_TessCoord[2]; }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "layout(location = 0) in vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n"}},
         {0.0f, 1.0f, 0.0f, 1.0f}},
        {"an evaluation stage without a control stage",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 position;\nlayout(location = 1) out vec4 a;\n"
           "void main() { gl_Position = position; a = vec4(0.25, 0.5, 0.75, 1.0); }\n"},
          {GL_TESS_EVALUATION_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_tessellation_shader: require\n"
           "layout(triangles) in;\nlayout(location = 1) in vec4 a[];\n"
           "layout(location = 0) out vec4 c;\n"
           "void main() { c = a[1];\n"
           "  gl_Position = gl_in[0].gl_Position * gl_TessCoord[0] +\n"
           "                gl_in[1].gl_Position * gl_TessCoord[1] +\n"
           "                gl_in[2].gl_Position * gl_TessCoord[2]; }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "layout(location = 0) in vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n"}},
         // The hidden control stage of the evaluation program passes the
         // patch's vertices on and the default levels (all 1) tessellate it
         // once: the triangle.
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"an evaluation stage without a control stage or inputs of its own",
         {{GL_VERTEX_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "in vec4 position;\nvoid main() { gl_Position = position; }\n"},
          {GL_TESS_EVALUATION_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "#extension GL_ARB_tessellation_shader: require\n"
           "layout(triangles) in;\nlayout(location = 0) out vec4 c;\n"
           "void main() { c = vec4(gl_TessLevelOuter[0] * 0.5, gl_TessLevelInner[0] * 0.25,\n"
           "  0.0, 1.0);\n"
           "  gl_Position = gl_in[0].gl_Position * gl_TessCoord[0] +\n"
           "                gl_in[1].gl_Position * gl_TessCoord[1] +\n"
           "                gl_in[2].gl_Position * gl_TessCoord[2]; }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 150\n#extension GL_ARB_separate_shader_objects: require\n"
           "layout(location = 0) in vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n"}},
         // The levels the evaluation stage reads are the default ones (1).
         {0.5f, 0.25f, 0.0f, 1.0f}},
        {"texture-coordinate sets both stages redeclare",
         {{GL_VERTEX_SHADER,
           "#version 110\n#extension GL_ARB_separate_shader_objects: require\n"
           "attribute vec4 position;\nvarying vec4 gl_TexCoord[2];\n"
           "void main() { gl_Position = position;\n"
           "  gl_TexCoord[0] = vec4(0.1, 0.2, 0.3, 0.4);\n"
           "  gl_TexCoord[1] = vec4(0.01, 0.02, 0.03, 0.04); }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 110\n#extension GL_ARB_separate_shader_objects: require\n"
           "varying vec4 gl_TexCoord[2];\n"
           "void main() { gl_FragColor = gl_TexCoord[0] + gl_TexCoord[1]; }\n"}},
         {0.11f, 0.22f, 0.33f, 0.44f}},
        {"texture-coordinate sets the vertex stage writes fewer of",
         {{GL_VERTEX_SHADER,
           "#version 110\n#extension GL_ARB_separate_shader_objects: require\n"
           "attribute vec4 position;\nvarying vec4 gl_TexCoord[1];\n"
           "void main() { gl_Position = position;\n"
           "  gl_TexCoord[0] = vec4(0.5, 0.25, 0.125, 0.75); }\n"},
          {GL_FRAGMENT_SHADER,
           "#version 110\n#extension GL_ARB_separate_shader_objects: require\n"
           "varying vec4 gl_TexCoord[2];\n"
           "void main() { gl_FragColor = gl_TexCoord[0]; }\n"}},
         {0.5f, 0.25f, 0.125f, 0.75f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        ASSERT_NO_FATAL_FAILURE(ExpectPipelineDrawn(c.stages, c.want));
        CloseScreen();
    }
}

// Built-in varyings of separable programs meet by what they are, whatever
// other built-ins each side declares before or after them.
TEST_F(VaryingLinkDrawTest, SeparableProgramsPairBuiltinsByName) {
    const char kExt[] = "#extension GL_ARB_separate_shader_objects: require\n";
    const std::string vertexHead =
        std::string("#version 120\n") + kExt + "attribute vec4 position;\n";
    const std::string fragmentHead = std::string("#version 120\n") + kExt;
    const struct {
        const char* what;
        std::string vertex;
        std::string fragment;
        std::array<float, 4> want;
        // Two-sided colours on, the triangle drawn as a back face.
        bool backFace = false;
    } cases[] = {
        {"a back colour and a front secondary colour, the secondary colour read",
         vertexHead + "void main() { gl_Position = position;\n"
                      "  gl_FrontColor = vec4(0.9, 0.9, 0.9, 1.0);\n"
                      "  gl_BackColor = vec4(0.7, 0.7, 0.7, 1.0);\n"
                      "  gl_FrontSecondaryColor = vec4(0.25, 0.5, 0.75, 1.0); }\n",
         fragmentHead + "void main() { gl_FragColor = gl_SecondaryColor; }\n",
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"a texture-coordinate set the fragment stage does not read before the colour",
         vertexHead + "varying vec4 gl_TexCoord[1];\n"
                      "void main() { gl_Position = position;\n"
                      "  gl_TexCoord[0] = vec4(0.9, 0.8, 0.7, 0.6);\n"
                      "  gl_FrontColor = vec4(0.125, 0.25, 0.375, 0.5); }\n",
         fragmentHead + "void main() { gl_FragColor = gl_Color; }\n",
         {0.125f, 0.25f, 0.375f, 0.5f}},
        {"fewer texture-coordinate sets written than read, the fog coordinate after them",
         vertexHead + "varying vec4 gl_TexCoord[1];\n"
                      "void main() { gl_Position = position;\n"
                      "  gl_TexCoord[0] = vec4(0.9, 0.25, 0.5, 0.75);\n"
                      "  gl_FogFragCoord = 0.625; }\n",
         fragmentHead + "varying vec4 gl_TexCoord[3];\n"
                        "void main() { gl_FragColor = vec4(gl_FogFragCoord, "
                        "gl_TexCoord[0].yzw); }\n",
         {0.625f, 0.25f, 0.5f, 0.75f}},
        {"the fragment stage reads the pixel position and the colour",
         vertexHead + "void main() { gl_Position = position;\n"
                      "  gl_TexCoord[2] = vec4(0.9);\n"
                      "  gl_FrontSecondaryColor = vec4(0.8);\n"
                      "  gl_FrontColor = vec4(0.375, 0.625, 0.125, 1.0); }\n",
         fragmentHead + "void main() {\n"
                        "  gl_FragColor = gl_Color * step(0.0, gl_FragCoord.x); }\n",
         {0.375f, 0.625f, 0.125f, 1.0f}},
        {"user varyings beside built-ins that differ",
         vertexHead + "varying vec4 u;\n"
                      "void main() { gl_Position = position; u = vec4(0.25, 0.0, 0.5, 0.0);\n"
                      "  gl_TexCoord[0] = vec4(0.9); gl_BackColor = vec4(0.7);\n"
                      "  gl_BackSecondaryColor = vec4(0.6);\n"
                      "  gl_FrontSecondaryColor = vec4(0.0, 0.5, 0.25, 1.0); }\n",
         fragmentHead + "varying vec4 u;\n"
                        "void main() { gl_FragColor = u + gl_SecondaryColor; }\n",
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"a back face reads the back colour, a texture-coordinate set before it",
         vertexHead + "void main() { gl_Position = position;\n"
                      "  gl_TexCoord[0] = vec4(0.9);\n"
                      "  gl_FrontColor = vec4(0.8, 0.8, 0.8, 1.0);\n"
                      "  gl_BackColor = vec4(0.5, 0.25, 0.125, 1.0);\n"
                      "  gl_FrontSecondaryColor = vec4(0.7); }\n",
         fragmentHead + "void main() { gl_FragColor = gl_Color; }\n",
         {0.5f, 0.25f, 0.125f, 1.0f},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        if (c.backFace) {
            Gl<void(GLenum)>("glEnable", GLenum{GL_VERTEX_PROGRAM_TWO_SIDE});
            Gl<void(GLenum)>("glFrontFace", GLenum{GL_CW});
        }
        ASSERT_NO_FATAL_FAILURE(ExpectPipelineDrawn(
            {{GL_VERTEX_SHADER, c.vertex.c_str()}, {GL_FRAGMENT_SHADER, c.fragment.c_str()}},
            c.want));
        CloseScreen();
    }
}

// Separable programs linked apart meet at their built-ins whatever user
// varyings each side declares: the colours, texture-coordinate sets, fog,
// clip distances and point size keep their registers when the two sides'
// located varyings differ in number and order.
TEST_F(VaryingLinkDrawTest, SeparableBuiltinsMeetWhateverUserVaryingsEachSideDeclares) {
    const std::string head =
        "#version 150 compatibility\n#extension GL_ARB_separate_shader_objects: require\n";
    const std::string vertexHead = head + "in vec4 position;\n";
    const std::string geometryHead =
        head + "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n";
    // A control stage that reads only location 2 of the vertex stage and
    // the position, and an evaluation stage passing that on as t.
    const std::string tessHead = head + "#extension GL_ARB_tessellation_shader: require\n";
    const std::string kControl =
        tessHead +
        "layout(vertices = 3) out;\nlayout(location = 2) in vec4 c[];\n"
        "layout(location = 0) out vec4 v[];\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  v[gl_InvocationID] = c[gl_InvocationID];\n"
        "  gl_TessLevelOuter = float[4](1.0, 1.0, 1.0, 1.0);\n"
        "  gl_TessLevelInner = float[2](1.0, 1.0); }\n";
    const std::string kEvaluation =
        tessHead +
        "layout(triangles) in;\nlayout(location = 0) in vec4 v[];\nout vec4 t;\n"
        "void main() { t = v[0];\n"
        "  gl_Position = gl_in[0].gl_Position * gl_TessCoord[0] +\n"
        "                gl_in[1].gl_Position * gl_TessCoord[1] +\n"
        "                gl_in[2].gl_Position * gl_TessCoord[2]; }\n";
    // Writes location 0, 1 and 2 of the vertex stage: the stages after it
    // read some of them.
    const std::string threeLocations =
        "layout(location = 0) out vec4 a;\nlayout(location = 1) out vec4 b;\n"
        "layout(location = 2) out vec4 c;\n";
    const struct {
        const char* what;
        std::string vertex;
        std::string geometry;  // none when empty
        std::string fragment;
        std::array<float, 4> want;
        // Drawn again with both programs loaded from their binaries.
        bool reloadedToo = false;
        // The control and evaluation stages of kControl and kEvaluation
        // between the vertex and fragment stages.
        bool tessellated = false;
    } cases[] = {
        {"three located outputs, two read in another order, the colour beside them",
         vertexHead + threeLocations +
             "void main() { gl_Position = position; a = vec4(0.125, 0, 0, 0);\n"
             "  b = vec4(0.9); c = vec4(0, 0.375, 0, 0);\n"
             "  gl_FrontColor = vec4(0.0, 0.0, 0.625, 1.0); }\n",
         "",
         head + "layout(location = 2) in vec4 c;\nlayout(location = 0) in vec4 a;\n"
                "void main() { gl_FragColor = vec4(a.x, c.y, gl_Color.zw); }\n",
         {0.125f, 0.375f, 0.625f, 1.0f},
         true},
        {"more located inputs than outputs, a secondary colour and a texture-coordinate set",
         vertexHead +
             "layout(location = 0) out vec4 a;\n"
             "void main() { gl_Position = position; a = vec4(0.25, 0, 0, 0);\n"
             "  gl_FrontColor = vec4(0.9);\n"
             "  gl_FrontSecondaryColor = vec4(0, 0.5, 0, 0);\n"
             "  gl_TexCoord[1] = vec4(0, 0, 0.75, 1.0); }\n",
         "",
         // d and e, which no output feeds, are read but do not reach the
         // colour.
         head + "layout(location = 0) in vec4 a;\nlayout(location = 3) in vec4 d;\n"
                "layout(location = 5) in vec4 e;\nin vec4 gl_TexCoord[2];\n"
                "void main() { gl_FragColor = a + gl_SecondaryColor + gl_TexCoord[1];\n"
                "  if (d.x == 12345.0 && e.x == 12345.0) gl_FragColor = vec4(1.0); }\n",
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"the fog coordinate and clip distances beside located outputs",
         vertexHead + threeLocations +
             "out float gl_ClipDistance[2];\n"
             "void main() { gl_Position = position; a = vec4(0.9); b = vec4(0.9);\n"
             "  c = vec4(0.9); gl_ClipDistance[0] = 0.25; gl_ClipDistance[1] = 0.5;\n"
             "  gl_FogFragCoord = 0.75; }\n",
         "",
         head + "in float gl_ClipDistance[2];\n"
                "void main() { gl_FragColor = vec4(gl_ClipDistance[0], gl_ClipDistance[1],\n"
                "  gl_FogFragCoord, 1.0); }\n",
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"a geometry stage reads the point size, a colour and one of three locations",
         vertexHead + threeLocations +
             "void main() { gl_Position = position; a = vec4(0.9); b = vec4(0.25, 0, 0, 0);\n"
             "  c = vec4(0.9); gl_PointSize = 0.5;\n"
             "  gl_FrontColor = vec4(0, 0, 0.75, 1.0); }\n",
         geometryHead +
             "layout(location = 1) in vec4 b[];\nout vec4 g;\n"
             "void main() { for (int i = 0; i < 3; i++) {\n"
             "  gl_Position = gl_in[i].gl_Position;\n"
             "  g = b[i] + vec4(0, gl_in[i].gl_PointSize, gl_in[i].gl_FrontColor.zw);\n"
             "  EmitVertex(); } }\n",
         head + "in vec4 g;\nvoid main() { gl_FragColor = g; }\n",
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"a control stage reads the position and the last of three locations",
         vertexHead + threeLocations +
             "void main() { gl_Position = position; a = vec4(0.9); b = vec4(0.9);\n"
             "  c = vec4(0.25, 0.5, 0.75, 1.0); }\n",
         "",
         head + "in vec4 t;\nvoid main() { gl_FragColor = t; }\n",
         {0.25f, 0.5f, 0.75f, 1.0f},
         false,
         true},
    };
    for (const auto& c : cases) {
        for (bool reload : {false, true}) {
            if (reload && !c.reloadedToo) continue;
            SCOPED_TRACE(std::string(c.what) + (reload ? ", loaded from binaries" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
            std::vector<std::pair<GLenum, const char*>> stages = {
                {GL_VERTEX_SHADER, c.vertex.c_str()}};
            if (c.tessellated) {
                stages.push_back({GL_TESS_CONTROL_SHADER, kControl.c_str()});
                stages.push_back({GL_TESS_EVALUATION_SHADER, kEvaluation.c_str()});
            }
            if (!c.geometry.empty()) stages.push_back({GL_GEOMETRY_SHADER, c.geometry.c_str()});
            stages.push_back({GL_FRAGMENT_SHADER, c.fragment.c_str()});
            ASSERT_NO_FATAL_FAILURE(ExpectPipelineDrawn(stages, c.want, reload));
            CloseScreen();
        }
    }
}

// A program of a vertex and an evaluation stage draws through the hidden
// pass-through control stage: it passes the patch's vertices and the
// vertex stage's outputs on, and the default levels of glPatchParameterfv
// (all 1) tessellate the patch once: the triangle.
TEST_F(VaryingLinkDrawTest, AnEvaluationStageWithoutAControlStageDrawsTheDefaultLevels) {
    const char kVertex[] =
        "#version 150\nin vec4 position;\nout vec4 a;\n"
        "void main() { gl_Position = position; a = vec4(0.25, 0.5, 0.75, 1.0); }\n";
    const char kEvaluation[] =
        "#version 150\n#extension GL_ARB_tessellation_shader: require\n"
        "layout(triangles) in;\nin vec4 a[];\nout vec4 c;\n"
        "void main() { c = a[1];\n"
        "  gl_Position = gl_in[0].gl_Position * gl_TessCoord[0] +\n"
        "                gl_in[1].gl_Position * gl_TessCoord[1] +\n"
        "                gl_in[2].gl_Position * gl_TessCoord[2]; }\n";
    const char kFragment[] = "#version 150\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    GLint linked = -1;
    const GLuint program = LinkedProgram({{GL_VERTEX_SHADER, kVertex},
                                          {GL_TESS_EVALUATION_SHADER, kEvaluation},
                                          {GL_FRAGMENT_SHADER, kFragment}},
                                         {}, &linked);
    ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
    Gl<void(GLuint)>("glUseProgram", program);
    const std::vector<std::array<float, 2>> triangle = {
        {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
    ASSERT_NO_FATAL_FAILURE(Positions(triangle));
    ExpectPatchDrawn(triangle, Rgba{Unorm8(0.25f), Unorm8(0.5f), Unorm8(0.75f), Unorm8(1.0f)});
    ExpectBatchesEnded();
    CloseScreen();
}

// A fragment shader drawn under fixed-function vertex processing may read
// a user varying: nothing writes it, so the program links and the varying's
// value is undefined; the shader's other values draw as written.
TEST_F(VaryingLinkDrawTest, AUserVaryingOfAFragmentOnlyProgramLinks) {
    const char kFragment[] =
        "#version 110\nvarying vec4 v;\nuniform float zero;\n"
        "void main() { gl_FragColor = zero > 0.0 ? v : vec4(0.25, 0.5, 0.75, 1.0); }\n";
    ExpectLinkedAndDrawn({{GL_FRAGMENT_SHADER, kFragment}}, {0.25f, 0.5f, 0.75f, 1.0f});
}

// Whole elements of a varying array of structures that hold an array are
// assigned from a local structure and from a constructor; the fragment
// stage reads one element whole and members of the other.
TEST_F(VaryingLinkDrawTest, WholeElementsOfAStructureArrayWithAnArrayMember) {
    const char kVertex[] =
        "#version 150\nstruct S { float a[2]; vec4 b; };\nin vec4 position;\nout S s[2];\n"
        "void main() { S t; t.a[0] = 0.1; t.a[1] = 0.2; t.b = vec4(0.3);\n"
        "  s[1] = t; s[0] = S(float[2](0.4, 0.5), vec4(0.7, 0.8, 0.9, 0.6));\n"
        "  gl_Position = position; }\n";
    const char kFragment[] =
        "#version 150\nstruct S { float a[2]; vec4 b; };\nin S s[2];\nout vec4 o;\n"
        "void main() { S e = s[1];\n"
        "  o = vec4(e.a[1], s[0].a[0], e.b.x, s[0].b.w); }\n";
    ExpectLinkedAndDrawn({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}},
                         {0.2f, 0.4f, 0.3f, 0.6f});
}

}  // namespace

}  // namespace varying_link_draw_test
