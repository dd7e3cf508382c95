// Display lists and render modes through the test loader and pelo7_dri.so:
// glNewList switches the dispatch, the recorded state changes take effect
// when the list runs (at once as well in GL_COMPILE_AND_EXECUTE), deferred
// errors, glCallLists with a list base.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

GLfloat Float(GLenum pname) {
    GLfloat values[4] = {};
    Gl<void(GLenum, GLfloat*)>("glGetFloatv", pname, values);
    return values[0];
}

// The four floats of a colour query.
std::vector<GLfloat> Color(GLenum pname) {
    std::vector<GLfloat> v(4);
    Gl<void(GLenum, GLfloat*)>("glGetFloatv", pname, v.data());
    return v;
}

// A separable program of one vertex shader, or 0 when it does not link.
GLuint VertexProgram(const char* source) {
    const GLuint program = Gl<GLuint(GLenum, GLsizei, const GLchar* const*)>(
        "glCreateShaderProgramv", GLenum{GL_VERTEX_SHADER}, GLsizei{1}, &source);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    return linked == GL_TRUE ? program : 0;
}

class DlistLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        LoaderScreenTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    }
};

TEST_F(DlistLoaderTest, RecordedStateChangesTakeEffectWhenTheListRuns) {
    EXPECT_EQ(Gl<GLuint(GLsizei)>("glGenLists", 3), 1u);
    Gl<void(GLuint, GLenum)>("glNewList", 1u, GLenum{GL_COMPILE});
    Gl<void(GLfloat)>("glLineWidth", 3.0f);
    Gl<void(GLenum)>("glEnable", GLenum{GL_CULL_FACE});
    // Commands lists do not record run at once.
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsList", 1u), GL_TRUE);
    Gl<void()>("glEndList");
    EXPECT_EQ(Float(GL_LINE_WIDTH), 1.0f);
    EXPECT_EQ(Gl<GLboolean(GLenum)>("glIsEnabled", GLenum{GL_CULL_FACE}), GL_FALSE);
    Gl<void(GLuint)>("glCallList", 1u);
    EXPECT_EQ(Float(GL_LINE_WIDTH), 3.0f);
    EXPECT_EQ(Gl<GLboolean(GLenum)>("glIsEnabled", GLenum{GL_CULL_FACE}), GL_TRUE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // GL_COMPILE_AND_EXECUTE: at once and again when the list runs.
    Gl<void(GLuint, GLenum)>("glNewList", 2u, GLenum{GL_COMPILE_AND_EXECUTE});
    Gl<void(GLfloat)>("glLineWidth", 5.0f);
    EXPECT_EQ(Float(GL_LINE_WIDTH), 5.0f);
    Gl<void()>("glEndList");
    Gl<void(GLfloat)>("glLineWidth", 1.0f);
    Gl<void(GLuint)>("glCallList", 2u);
    EXPECT_EQ(Float(GL_LINE_WIDTH), 5.0f);

    // glCallLists adds the list base; the base itself can be recorded.
    Gl<void(GLuint, GLenum)>("glNewList", 3u, GLenum{GL_COMPILE});
    Gl<void(GLfloat)>("glLineWidth", 7.0f);
    Gl<void()>("glEndList");
    Gl<void(GLuint)>("glListBase", 1u);
    const GLubyte names[2] = {1, 2};  // lists 2 and 3
    Gl<void(GLsizei, GLenum, const void*)>("glCallLists", 2, GLenum{GL_UNSIGNED_BYTE}, names);
    EXPECT_EQ(Float(GL_LINE_WIDTH), 7.0f);
    EXPECT_EQ(Float(GL_LIST_BASE), 1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The patch parameters are recorded: a compiled list sets the patch vertex
// count and the default levels when it runs (GL_COMPILE_AND_EXECUTE at once
// as well), and a refused parameter is refused each time the list runs.
TEST_F(DlistLoaderTest, PatchParametersAreRecorded) {
    const auto levels = [](GLenum pname, int count) {
        std::vector<GLfloat> v(4, -1.0f);
        Gl<void(GLenum, GLfloat*)>("glGetFloatv", pname, v.data());
        v.resize(count);
        return v;
    };
    const auto vertices = [] {
        GLint value = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PATCH_VERTICES}, &value);
        return value;
    };
    const GLfloat outer[4] = {2, 4, 7, 6}, inner[2] = {5, 3};
    const std::vector<GLfloat> outerList(outer, outer + 4), innerList(inner, inner + 2);
    const std::vector<GLfloat> ones4(4, 1.0f), ones2(2, 1.0f);
    for (const GLenum mode : {GLenum{GL_COMPILE}, GLenum{GL_COMPILE_AND_EXECUTE}}) {
        SCOPED_TRACE(mode);
        Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
        Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_OUTER_LEVEL},
                                         ones4.data());
        Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_INNER_LEVEL},
                                         ones2.data());
        Gl<void(GLuint, GLenum)>("glNewList", 1u, mode);
        Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 4);
        Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_OUTER_LEVEL},
                                         outer);
        Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_DEFAULT_INNER_LEVEL},
                                         inner);
        Gl<void()>("glEndList");
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const bool executed = mode == GL_COMPILE_AND_EXECUTE;
        EXPECT_EQ(vertices(), executed ? 4 : 3);
        EXPECT_EQ(levels(GL_PATCH_DEFAULT_OUTER_LEVEL, 4), executed ? outerList : ones4);
        EXPECT_EQ(levels(GL_PATCH_DEFAULT_INNER_LEVEL, 2), executed ? innerList : ones2);
        Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 5);
        Gl<void(GLuint)>("glCallList", 1u);
        EXPECT_EQ(vertices(), 4);
        EXPECT_EQ(levels(GL_PATCH_DEFAULT_OUTER_LEVEL, 4), outerList);
        EXPECT_EQ(levels(GL_PATCH_DEFAULT_INNER_LEVEL, 2), innerList);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void(GLuint, GLsizei)>("glDeleteLists", 1u, 1);
    }
    Gl<void(GLuint, GLenum)>("glNewList", 2u, GLenum{GL_COMPILE});
    Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv", GLenum{GL_PATCH_VERTICES}, outer);
    Gl<void()>("glEndList");
    Gl<void(GLuint, GLenum)>("glNewList", 3u, GLenum{GL_COMPILE});
    Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 40);
    Gl<void()>("glEndList");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Gl<void(GLuint)>("glCallList", 2u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Gl<void(GLuint)>("glCallList", 3u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(vertices(), 4);
}

// glUniformBlockBinding is recorded: a compiled list changes the binding only
// when it runs.
TEST_F(DlistLoaderTest, UniformBlockBindingsAreRecorded) {
    const char* source =
        "#version 140\nuniform A { vec4 a; };\nuniform B { vec4 b; };\n"
        "void main() { gl_Position = a + b; }\n";
    const GLuint program = VertexProgram(source);
    ASSERT_NE(program, 0u);
    auto binding = [&](const char* name) {
        const GLuint index = Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, name);
        GLint value = -1;
        Gl<void(GLuint, GLuint, GLenum, GLint*)>("glGetActiveUniformBlockiv", program, index,
                                                 GLenum{GL_UNIFORM_BLOCK_BINDING}, &value);
        return value;
    };
    const GLuint a = Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "A");
    const GLuint b = Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "B");
    Gl<void(GLuint, GLenum)>("glNewList", 1u, GLenum{GL_COMPILE});
    Gl<void(GLuint, GLuint, GLuint)>("glUniformBlockBinding", program, a, 2u);
    Gl<void(GLuint, GLuint, GLuint)>("glUniformBlockBinding", program, b, 3u);
    Gl<void()>("glEndList");
    EXPECT_EQ(binding("A"), 0);
    EXPECT_EQ(binding("B"), 0);
    Gl<void(GLuint)>("glCallList", 1u);
    EXPECT_EQ(binding("A"), 2);
    EXPECT_EQ(binding("B"), 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The program uniforms of every type and glUseProgramStages are recorded: a
// compiled list changes them only when it runs.
TEST_F(DlistLoaderTest, ProgramUniformsAndProgramStagesAreRecorded) {
    const char* source =
        "#version 400\n#extension GL_ARB_separate_shader_objects : require\n"
        "uniform mat4 m;\nuniform uvec2 u;\nuniform double d;\n"
        "void main() { gl_Position = m[0] + vec4(u, 0.0, float(d)); }\n";
    const GLuint program = VertexProgram(source);
    ASSERT_NE(program, 0u);
    auto location = [&](const char* name) {
        return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
    };
    GLuint pipeline = 0;
    Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", GLsizei{1}, &pipeline);
    GLfloat matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = static_cast<GLfloat>(i + 1);
    Gl<void(GLuint, GLenum)>("glNewList", 1u, GLenum{GL_COMPILE});
    Gl<void(GLuint, GLint, GLsizei, GLboolean, const GLfloat*)>(
        "glProgramUniformMatrix4fv", program, location("m"), GLsizei{1}, GLboolean{GL_FALSE}, matrix);
    Gl<void(GLuint, GLint, GLuint, GLuint)>("glProgramUniform2ui", program, location("u"), 7u, 9u);
    Gl<void(GLuint, GLint, GLdouble)>("glProgramUniform1d", program, location("d"), 0.25);
    Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                         GLbitfield{GL_VERTEX_SHADER_BIT}, program);
    Gl<void()>("glEndList");
    auto read = [&] {
        GLfloat m[16] = {};
        GLuint u[2] = {};
        GLdouble d = -1.0;
        GLint stage = -1;
        Gl<void(GLuint, GLint, GLfloat*)>("glGetUniformfv", program, location("m"), m);
        Gl<void(GLuint, GLint, GLuint*)>("glGetUniformuiv", program, location("u"), u);
        Gl<void(GLuint, GLint, GLdouble*)>("glGetUniformdv", program, location("d"), &d);
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramPipelineiv", pipeline,
                                         GLenum{GL_VERTEX_SHADER}, &stage);
        return std::make_tuple(m[15], u[0] + 10 * u[1], d, stage);
    };
    EXPECT_EQ(read(), std::make_tuple(0.0f, 0u, 0.0, 0));
    Gl<void(GLuint)>("glCallList", 1u);
    EXPECT_EQ(read(), std::make_tuple(16.0f, 97u, 0.25, static_cast<GLint>(program)));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Query commands are recorded like any other: a timestamp or an elapsed-time
// query in a list takes the GPU clock when the list runs (and at once, too, in
// GL_COMPILE_AND_EXECUTE); results read 80 ns per tick.
TEST_F(DlistLoaderTest, RecordedQueryCommandsRunWithTheList) {
    GLuint ids[2] = {};
    Gl<void(GLsizei, GLuint*)>("glGenQueries", GLsizei{2}, ids);
    auto result = [](GLuint id) {
        GLuint64 value = 0xDEADBEEFull;
        Gl<void(GLuint, GLenum, GLuint64*)>("glGetQueryObjectui64v", id, GLenum{GL_QUERY_RESULT},
                                            &value);
        return value;
    };
    const GLuint list = Gl<GLuint(GLsizei)>("glGenLists", 2);

    simk_set_timestamp(1, 2);
    Gl<void(GLuint, GLenum)>("glNewList", list, GLenum{GL_COMPILE_AND_EXECUTE});
    Gl<void(GLuint, GLenum)>("glQueryCounter", ids[0], GLenum{GL_TIMESTAMP});
    Gl<void()>("glEndList");
    EXPECT_EQ(result(ids[0]), 2u * 80u) << "executed while compiled";
    simk_set_timestamp(1, 3);
    Gl<void(GLuint)>("glCallList", list);
    EXPECT_EQ(result(ids[0]), 3u * 80u) << "and again when the list runs";

    // GL_COMPILE: begin and end only when the list runs (a query never
    // begun would have no result to read).
    Gl<void(GLuint, GLenum)>("glNewList", list + 1, GLenum{GL_COMPILE});
    Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_TIME_ELAPSED}, ids[1]);
    Gl<void(GLenum)>("glEndQuery", GLenum{GL_TIME_ELAPSED});
    Gl<void()>("glEndList");
    GLint active = -1;
    Gl<void(GLenum, GLenum, GLint*)>("glGetQueryiv", GLenum{GL_TIME_ELAPSED},
                                     GLenum{GL_CURRENT_QUERY}, &active);
    EXPECT_EQ(active, 0) << "nothing began while compiling";
    simk_set_timestamp(1, 5000);
    Gl<void(GLuint)>("glCallList", list + 1);
    EXPECT_EQ(result(ids[1]), 0u) << "a fixed clock elapses nothing";
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    simk_set_timestamp(0, 0);
}

TEST_F(DlistLoaderTest, DeferredErrorsAreRaisedEachTimeTheListRuns) {
    const GLfloat values[4] = {1, 2, 3, 4};
    Gl<void(GLuint, GLenum)>("glNewList", 5u, GLenum{GL_COMPILE});
    Gl<void(GLenum, GLenum, const GLfloat*)>("glLightfv", GLenum{GL_LIGHT0}, GLenum{GL_TEXTURE_2D},
                                             values);
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", 0, 0, values);
    Gl<void()>("glEndList");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int run = 0; run < 2; ++run) {
        Gl<void(GLuint)>("glCallList", 5u);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    }
    // Out-of-range calls of the list commands themselves.
    Gl<void(GLuint, GLenum)>("glNewList", 0u, GLenum{0});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Gl<void()>("glEndList");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Gl<void(GLsizei, GLenum, const void*)>("glCallLists", -1, GLenum{GL_BYTE}, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Gl<void(GLsizei, GLenum, const void*)>("glCallLists", 1, GLenum{GL_DOUBLE}, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Gl<void(GLuint, GLsizei)>("glDeleteLists", 1u, -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

// glCallLists without an array: no list runs and nothing is recorded, in
// either list mode; a bad type is still an error first.
TEST_F(DlistLoaderTest, CallListsWithoutAnArrayRunsNothing) {
    Gl<void(GLuint, GLenum)>("glNewList", 1u, GLenum{GL_COMPILE});
    Gl<void(GLfloat)>("glLineWidth", 3.0f);
    Gl<void()>("glEndList");
    const GLsizei counts[] = {1, 2, 1000};
    for (GLsizei n : counts) {
        Gl<void(GLsizei, GLenum, const void*)>("glCallLists", n, GLenum{GL_UNSIGNED_BYTE}, nullptr);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << n;
        Gl<void(GLsizei, GLenum, const void*)>("glCallLists", n, GLenum{GL_4_BYTES}, nullptr);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << n;
    }
    EXPECT_EQ(Float(GL_LINE_WIDTH), 1.0f);
    Gl<void(GLsizei, GLenum, const void*)>("glCallLists", 2, GLenum{GL_DOUBLE}, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    for (GLenum mode : {GLenum{GL_COMPILE}, GLenum{GL_COMPILE_AND_EXECUTE}}) {
        Gl<void(GLuint, GLenum)>("glNewList", 2u, mode);
        Gl<void(GLsizei, GLenum, const void*)>("glCallLists", 2, GLenum{GL_UNSIGNED_BYTE}, nullptr);
        Gl<void()>("glEndList");
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << mode;
        Gl<void(GLuint)>("glCallList", 2u);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << mode;
        EXPECT_EQ(Float(GL_LINE_WIDTH), 1.0f) << mode;
    }
    // The same list through a real array still runs.
    const GLubyte one = 1;
    Gl<void(GLsizei, GLenum, const void*)>("glCallLists", 1, GLenum{GL_UNSIGNED_BYTE}, &one);
    EXPECT_EQ(Float(GL_LINE_WIDTH), 3.0f);
}

// The raster position of a point through the identity matrices, and the
// window position; in a list they replay through the canonical float forms.
TEST_F(DlistLoaderTest, RasterAndWindowPositions) {
    auto raster = [] {
        std::vector<GLfloat> v(4);
        Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_POSITION}, v.data());
        return v;
    };
    auto valid = [] {
        GLboolean b = 0;
        Gl<void(GLenum, GLboolean*)>("glGetBooleanv", GLenum{GL_CURRENT_RASTER_POSITION_VALID}, &b);
        return b;
    };
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 100, 100);
    Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.0f, 0.0f);
    EXPECT_EQ(raster(), (std::vector<GLfloat>{50, 50, 0.5f, 1}));
    EXPECT_EQ(valid(), GL_TRUE);
    // x = 0 is beyond w = -1.
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRasterPos4f", 0.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(valid(), GL_FALSE);
    Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_CLAMP});
    Gl<void(GLint, GLint, GLint)>("glRasterPos3i", 0, 0, 5);
    EXPECT_EQ(valid(), GL_TRUE);
    EXPECT_EQ(raster()[2], 1.0f);  // far
    Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_CLAMP});
    Gl<void(GLfloat, GLfloat, GLfloat)>("glWindowPos3f", 10.0f, 20.0f, 1.5f);
    EXPECT_EQ(raster(), (std::vector<GLfloat>{10, 20, 1, 1}));
    const GLshort at[2] = {7, -8};
    Gl<void(GLuint, GLenum)>("glNewList", 1u, GLenum{GL_COMPILE});
    Gl<void(const GLshort*)>("glWindowPos2svARB", at);
    Gl<void()>("glEndList");
    Gl<void(GLuint)>("glCallList", 1u);
    EXPECT_EQ(raster(), (std::vector<GLfloat>{7, -8, 0, 1}));  // near
}

// The raster colour under GL_LIGHTING, by the lighting equation worked in
// single precision on the host with the default material, light model and
// light 0 (directional along +z, white diffuse and specular).
TEST_F(DlistLoaderTest, RasterPositionLighting) {
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 100, 100);
    Gl<void(GLenum)>("glEnable", GLenum{GL_LIGHTING});
    Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.0f, 0.0f);
    const float ambient = 0.0f + 0.2f * 0.2f;  // emission + material x model ambient
    EXPECT_EQ(Color(GL_CURRENT_RASTER_COLOR),
              (std::vector<GLfloat>{ambient, ambient, ambient, 1.0f}));
    Gl<void(GLenum)>("glEnable", GLenum{GL_LIGHT0});
    Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.0f, 0.0f);
    // q = n . VP = 1; a = 0.2 x 0 + (0.8 x 1) x 1; the specular term is 0
    // with the default black material specular.
    const float lit = ambient + (0.2f * 0.0f + (0.8f * 1.0f) * 1.0f) * 1.0f;
    EXPECT_EQ(Color(GL_CURRENT_RASTER_COLOR), (std::vector<GLfloat>{lit, lit, lit, 1.0f}));
    // With the separate specular colour a white material specular lands in
    // the secondary colour: pow(n . H, shininess) with H along the normal.
    const GLfloat white[4] = {1, 1, 1, 1};
    Gl<void(GLenum, GLenum, const GLfloat*)>("glMaterialfv", GLenum{GL_FRONT}, GLenum{GL_SPECULAR},
                                             white);
    Gl<void(GLenum, GLint)>("glLightModeli", GLenum{GL_LIGHT_MODEL_COLOR_CONTROL},
                            GLint{GL_SEPARATE_SPECULAR_COLOR});
    Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.0f, 0.0f);
    EXPECT_EQ(Color(GL_CURRENT_RASTER_COLOR), (std::vector<GLfloat>{lit, lit, lit, 1.0f}));
    const std::vector<GLfloat> secondary = Color(GL_CURRENT_RASTER_SECONDARY_COLOR);
    EXPECT_EQ(secondary[0], 1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Unlit, glRasterPos takes the current colour and secondary colour, whether
// or not GL_COLOR_SUM is enabled (the colour sum acts on fragments).
TEST_F(DlistLoaderTest, UnlitRasterColoursAreTheCurrentOnes) {
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 100, 100);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.125f, 0.25f, 0.375f, 0.5f);
    Gl<void(GLfloat, GLfloat, GLfloat)>("glSecondaryColor3f", 0.625f, 0.75f, 0.875f);
    for (bool sum : {false, true}) {
        SCOPED_TRACE(sum ? "colour sum" : "no colour sum");
        Gl<void(GLenum)>(sum ? "glEnable" : "glDisable", GLenum{GL_COLOR_SUM});
        Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.0f, 0.0f);
        EXPECT_EQ(Color(GL_CURRENT_RASTER_COLOR),
                  (std::vector<GLfloat>{0.125f, 0.25f, 0.375f, 0.5f}));
        EXPECT_EQ(Color(GL_CURRENT_RASTER_SECONDARY_COLOR),
                  (std::vector<GLfloat>{0.625f, 0.75f, 0.875f, 1.0f}));
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A list holding the vertices of a green quad and then glDrawArrays of a red
// one. Called inside glBegin(GL_QUADS)-glEnd, the vertices join the open
// primitive and the array draw is refused whole (GL_INVALID_OPERATION, none
// of its vertices drawn): green. Called alone, the array draw draws: red.
TEST_F(DlistLoaderTest, AnArrayDrawCalledInsideBeginEndDrawsNothing) {
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 32, 32);
    static const GLfloat quad[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 2, GLenum{GL_FLOAT}, 0,
                                                  static_cast<const void*>(quad));
    Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
    Gl<void(GLuint, GLenum)>("glNewList", 1u, GLenum{GL_COMPILE});
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f);
    for (int v = 0; v < 4; ++v)
        Gl<void(GLfloat, GLfloat)>("glVertex2f", quad[2 * v], quad[2 * v + 1]);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_QUADS}, 0, 4);
    Gl<void()>("glEndList");
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    auto pixel = [] {
        uint8_t rgba[4] = {};
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 16, 16, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<void*>(rgba));
        return std::vector<int>(rgba, rgba + 4);
    };
    const struct {
        bool insideBeginEnd;
        GLenum error;
        std::vector<int> expected;
    } cases[] = {
        {true, GL_INVALID_OPERATION, {0, 255, 0, 255}},
        {false, GL_NO_ERROR, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.insideBeginEnd ? "inside glBegin-glEnd" : "alone");
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 1.0f, 1.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        if (c.insideBeginEnd) Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
        Gl<void(GLuint)>("glCallList", 1u);
        if (c.insideBeginEnd) Gl<void()>("glEnd");
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(pixel(), c.expected);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
