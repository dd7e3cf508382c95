// The shader, program and uniform entry points through the test loader and
// pelo7_dri.so: which tables hold them, their check orders, and compiling,
// linking, using and setting uniforms of programs on a simulated context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "tests/glsl/api/program_loader_fixture.h"

namespace {

const char kVertex[] =
    "#version 330\nin vec4 p;\nuniform vec4 offset;\nuniform float scale[3];\n"
    "uniform bool flip;\n"
    "void main() { gl_Position = (flip ? -p : p) * (scale[1] + scale[2]) + offset; }\n";
const char kFragment[] =
    "#version 330\nuniform ivec2 pick;\nuniform mat2x3 m;\nuniform mat3x2 n;\n"
    "uniform sampler2D t;\nout vec4 c;\n"
    "void main() { c = vec4(m[0] * float(pick.x) + vec3(n[2], 1.0), texture(t, vec2(0.5)).x); }\n";

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

class ProgramApiLoaderTest : public ProgramLoaderTest {
  protected:
    void SetUp() override {
        ProgramLoaderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
    }

    // A linked program of the shaders above.
    static GLuint LinkedProgram() {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        const GLuint vs = Shader(GL_VERTEX_SHADER, kVertex);
        const GLuint fs = Shader(GL_FRAGMENT_SHADER, kFragment);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, vs);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, fs);
        Gl<void(GLuint)>("glLinkProgram", program);
        EXPECT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        return program;
    }
    // A new program with a shader of each (type, source) attached, not linked.
    static GLuint WithShaders(std::initializer_list<std::pair<GLenum, const char*>> shaders) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        for (const auto& [type, source] : shaders) {
            Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(type, source));
        }
        return program;
    }
    static GLint Location(GLuint program, const char* name) {
        return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
    }
    static GLuint Handle() {
        return Gl<GLuint(GLenum)>("glGetHandleARB", GLenum{GL_PROGRAM_OBJECT_ARB});
    }
};

TEST_F(ProgramApiLoaderTest, EntryPointsAreInTheirTables) {
    Bind(0, {});  // compatibility
    void* noop = TestLoader::CurrentEntry("glMultiTexCoord4xOES");
    struct Case {
        const char* name;
        bool desktop;
    };
    const Case cases[] = {
        {"glCreateShader", true},
        {"glCreateShaderObjectARB", true},
        {"glShaderSourceARB", true},
        {"glGetHandleARB", true},
        {"glUseProgramObjectARB", true},
        {"glGetObjectParameterfvARB", true},
        {"glUniform1d", true},
        {"glUniformMatrix4x3dv", true},
        {"glUniform2fvARB", true},
        {"glUniform3uiEXT", true},
        {"glProgramUniform1fEXT", true},
        {"glProgramUniformMatrix2fvEXT", false},
        {"glGetnUniformfvEXT", true},
        {"glProgramBinaryOES", false},
        {"glGetProgramBinaryOES", false},
        {"glCreateShaderProgramv", true},
        {"glCreateShaderProgramvEXT", false},
        {"glUniformSubroutinesuiv", true},
        {"glGetProgramStageiv", true},
        {"glBindAttribLocationARB", true},
        {"glGetFragDataIndex", true},
        {"glGetProgramInterfaceiv", true},
        {"glGetProgramResourceLocationIndex", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TestLoader::CurrentEntry(c.name) != noop, c.desktop) << c.name;
    }
    // One uniform command and its other name share the entry.
    EXPECT_EQ(TestLoader::CurrentEntry("glUniform4fARB"), TestLoader::CurrentEntry("glUniform4f"));
    EXPECT_NE(TestLoader::CurrentEntry("glUniform4f"), TestLoader::CurrentEntry("glUniform4i"));
    EXPECT_EQ(TestLoader::CurrentEntry("glGetAttribLocationARB"),
              TestLoader::CurrentEntry("glGetAttribLocation"));
    EXPECT_EQ(TestLoader::CurrentEntry("glGetnUniformivEXT"),
              TestLoader::CurrentEntry("glGetnUniformivARB"));

    Bind(2, {0, 2, 1, 0});  // OpenGL ES 2.0
    noop = TestLoader::CurrentEntry("glMultiTexCoord4xOES");
    const Case es[] = {
        {"glCreateShader", true},
        {"glShaderSourceARB", false},
        {"glGetHandleARB", false},
        {"glUniform1d", false},
        {"glUniform2fvARB", false},
        {"glProgramUniformMatrix2fvEXT", true},
        {"glProgramBinaryOES", true},
        {"glGetnUniformfvEXT", true},
        {"glGetnUniformivEXT", true},
        {"glGetnUniformfvARB", false},
        {"glUniformMatrix2x3fv", true},
        {"glUniformSubroutinesuiv", false},
        {"glGetAttribLocation", true},
        {"glGetFragDataLocation", true},
        {"glBindFragDataLocationIndexed", false},
        {"glGetProgramResourceName", true},
        {"glGetProgramResourceIndex", true},
        {"glGetProgramResourceLocationIndex", false},
    };
    for (const Case& c : es) {
        EXPECT_EQ(TestLoader::CurrentEntry(c.name) != noop, c.desktop) << "ES " << c.name;
    }
}

TEST_F(ProgramApiLoaderTest, ShaderEntryChecks) {
    Bind(0, {});
    EXPECT_EQ(Gl<GLuint(GLenum)>("glCreateShader", GLenum{0x1234}), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_COMPUTE_SHADER});
    ASSERT_NE(shader, 0u);
    char buffer[8] = {};
    GLsizei length = -1;
    using GetSource = void(GLuint, GLsizei, GLsizei*, GLchar*);
    struct Check {
        const char* what;
        void (*call)(GLuint program, GLuint shader, char* buffer, GLsizei* length);
        GLenum error;
    };
    const Check checks[] = {
        {"delete name 0",
         [](GLuint, GLuint, char*, GLsizei*) { Gl<void(GLuint)>("glDeleteShader", 0u); },
         GL_NO_ERROR},
        {"delete a program",
         [](GLuint p, GLuint, char*, GLsizei*) { Gl<void(GLuint)>("glDeleteShader", p); },
         GL_INVALID_VALUE},
        {"source of a program",
         [](GLuint p, GLuint, char* b, GLsizei* l) {
             Gl<GetSource>("glGetShaderSource", p, GLsizei{8}, l, b);
         },
         GL_INVALID_OPERATION},
        {"source of no object",
         [](GLuint, GLuint, char* b, GLsizei* l) {
             Gl<GetSource>("glGetShaderSource", 999u, GLsizei{8}, l, b);
         },
         GL_INVALID_VALUE},
        {"source with bufSize 0",
         [](GLuint, GLuint s, char* b, GLsizei* l) {
             Gl<GetSource>("glGetShaderSource", s, GLsizei{0}, l, b);
         },
         GL_INVALID_VALUE},
        {"log of a program",
         [](GLuint p, GLuint, char* b, GLsizei* l) {
             Gl<GetSource>("glGetShaderInfoLog", p, GLsizei{8}, l, b);
         },
         GL_INVALID_OPERATION},
        {"compile of a program",
         [](GLuint p, GLuint, char*, GLsizei*) { Gl<void(GLuint)>("glCompileShader", p); },
         GL_INVALID_OPERATION},
        {"shader binary",
         [](GLuint, GLuint s, char*, GLsizei*) {
             Gl<void(GLsizei, const GLuint*, GLenum, const void*, GLsizei)>(
                 "glShaderBinary", GLsizei{1}, &s, GLenum{0}, static_cast<const void*>(nullptr),
                 GLsizei{0});
         },
         GL_INVALID_ENUM},
        {"shader iv of a program",
         [](GLuint p, GLuint, char*, GLsizei*) {
             GLint v = 0;
             Gl<void(GLuint, GLenum, GLint*)>("glGetShaderiv", p, GLenum{GL_SHADER_TYPE}, &v);
         },
         GL_INVALID_OPERATION},
        {"program iv of a shader",
         [](GLuint, GLuint s, char*, GLsizei*) {
             GLint v = 0;
             Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", s, GLenum{GL_LINK_STATUS}, &v);
         },
         GL_INVALID_OPERATION},
        {"delete program of a shader",
         [](GLuint, GLuint s, char*, GLsizei*) { Gl<void(GLuint)>("glDeleteProgram", s); },
         GL_INVALID_VALUE},
        {"attach a program as a shader",
         [](GLuint p, GLuint, char*, GLsizei*) {
             Gl<void(GLuint, GLuint)>("glAttachShader", p, p);
         },
         GL_INVALID_OPERATION},
        {"attach to no object",
         [](GLuint, GLuint s, char*, GLsizei*) {
             Gl<void(GLuint, GLuint)>("glAttachShader", 999u, s);
         },
         GL_INVALID_VALUE},
        {"validate a shader",
         [](GLuint, GLuint s, char*, GLsizei*) { Gl<void(GLuint)>("glValidateProgram", s); },
         GL_INVALID_OPERATION},
    };
    for (const Check& check : checks) {
        check.call(program, shader, buffer, &length);
        EXPECT_EQ(Error(), check.error) << check.what;
    }
    // bufSize 1 stores an empty string.
    const char* text[] = {"ab", "cd"};
    Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
        "glShaderSource", shader, GLsizei{2}, text, static_cast<const GLint*>(nullptr));
    Gl<GetSource>("glGetShaderSource", shader, GLsizei{1}, &length, buffer);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(buffer, "");
    Gl<GetSource>("glGetShaderSource", shader, GLsizei{4}, &length, buffer);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(ShaderParam(shader, GL_SHADER_SOURCE_LENGTH), 5);
    EXPECT_EQ(ShaderParam(shader, GL_INFO_LOG_LENGTH), 1);
    EXPECT_EQ(ProgramParam(program, GL_INFO_LOG_LENGTH), 1);

    GLint range[2] = {};
    GLint precision = -1;
    using Precision = void(GLenum, GLenum, GLint*, GLint*);
    Gl<Precision>("glGetShaderPrecisionFormat", GLenum{GL_FRAGMENT_SHADER}, GLenum{GL_MEDIUM_INT},
                  range, &precision);
    EXPECT_EQ(range[0], 31);
    EXPECT_EQ(range[1], 30);
    EXPECT_EQ(precision, 0);
    Gl<Precision>("glGetShaderPrecisionFormat", GLenum{GL_VERTEX_SHADER}, GLenum{GL_HIGH_FLOAT},
                  range, &precision);
    EXPECT_EQ(range[0], 127);
    EXPECT_EQ(precision, 23);
    Gl<Precision>("glGetShaderPrecisionFormat", GLenum{GL_VERTEX_SHADER}, GLenum{0x8DF6}, range,
                  &precision);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    // The ARB forms: no kind checks.
    GLint type = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetObjectParameterivARB", shader,
                                     GLenum{GL_OBJECT_TYPE_ARB}, &type);
    EXPECT_EQ(type, GL_SHADER_OBJECT_ARB);
    GLfloat kind = 0;
    Gl<void(GLuint, GLenum, GLfloat*)>("glGetObjectParameterfvARB", program,
                                       GLenum{GL_OBJECT_TYPE_ARB}, &kind);
    EXPECT_EQ(kind, static_cast<GLfloat>(GL_PROGRAM_OBJECT_ARB));
    Gl<void(GLuint)>("glDeleteObjectARB", program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsProgram", program), GL_FALSE);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsShader", shader), GL_TRUE);
    EXPECT_EQ(Gl<GLuint(GLenum)>("glGetHandleARB", GLenum{0}), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ProgramApiLoaderTest, UseProgramChecksAndTheCurrentProgram) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    const GLuint unlinked = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint)>("glUseProgram", 4242u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Gl<void(GLuint)>("glUseProgram", program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Handle(), program);
    Gl<void(GLuint)>("glUseProgram", unlinked);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Handle(), program);

    // Deleting the current program only flags it.
    Gl<void(GLuint)>("glDeleteProgram", program);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsProgram", program), GL_TRUE);
    EXPECT_EQ(ProgramParam(program, GL_DELETE_STATUS), GL_TRUE);
    Gl<void(GLuint)>("glUseProgram", 0u);
    EXPECT_EQ(Handle(), 0u);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsProgram", program), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // A failed relink of the current program keeps it current; using it
    // again is refused.
    const GLuint second = LinkedProgram();
    Gl<void(GLuint)>("glUseProgram", second);
    const GLuint bad = Shader(GL_FRAGMENT_SHADER,
                              "#version 330\nout vec4 c;\nvoid f();\n"
                              "void main() { f(); }\n");
    GLuint attached[4] = {};
    GLsizei count = 0;
    Gl<void(GLuint, GLsizei, GLsizei*, GLuint*)>("glGetAttachedShaders", second, GLsizei{4}, &count,
                                                 attached);
    ASSERT_EQ(count, 2);
    for (GLsizei i = 0; i < count; ++i) {
        if (ShaderParam(attached[i], GL_SHADER_TYPE) == GL_FRAGMENT_SHADER) {
            Gl<void(GLuint, GLuint)>("glDetachShader", second, attached[i]);
        }
    }
    Gl<void(GLuint, GLuint)>("glAttachShader", second, bad);
    Gl<void(GLuint)>("glLinkProgram", second);
    EXPECT_EQ(ProgramParam(second, GL_LINK_STATUS), GL_FALSE);
    EXPECT_EQ(Handle(), second);
    Gl<void(GLuint)>("glUseProgram", second);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(ProgramApiLoaderTest, AttachingASecondShaderOfATypeIsRefusedOnlyInEs) {
    for (int api : {0, 2}) {
        Bind(api, api == 2 ? std::vector<uint32_t>{0, 2, 1, 0} : std::vector<uint32_t>{});
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        const GLuint a = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
        const GLuint b = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
        Gl<void(GLuint, GLuint)>("glAttachShader", program, a);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, b);
        EXPECT_EQ(Error(), api == 2 ? static_cast<GLenum>(GL_INVALID_OPERATION)
                                    : static_cast<GLenum>(GL_NO_ERROR))
            << api;
        EXPECT_EQ(ProgramParam(program, GL_ATTACHED_SHADERS), api == 2 ? 1 : 2);
    }
}

TEST_F(ProgramApiLoaderTest, ProgramBinaryChecksAndRoundTrip) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    const GLint size = ProgramParam(program, GL_PROGRAM_BINARY_LENGTH);
    ASSERT_GT(size, 52);
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0xCD);
    GLsizei length = -1;
    GLenum format = 0;
    using GetBinary = void(GLuint, GLsizei, GLsizei*, GLenum*, void*);
    // Too small a buffer is a bad operation, a negative size a bad value;
    // neither writes anything.
    for (const auto& [bufSize, error] :
         {std::pair<GLsizei, GLenum>{size - 1, GL_INVALID_OPERATION}, {-1, GL_INVALID_VALUE}}) {
        Gl<GetBinary>("glGetProgramBinary", program, bufSize, &length, &format,
                      static_cast<void*>(bytes.data()));
        EXPECT_EQ(Error(), error) << bufSize;
        EXPECT_EQ(length, -1);
        EXPECT_EQ(bytes[0], 0xCD);
    }
    Gl<GetBinary>("glGetProgramBinary", program, GLsizei{size}, &length, &format,
                  static_cast<void*>(bytes.data()));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(length, size);
    EXPECT_EQ(format, 1u);

    using Load = void(GLuint, GLenum, const void*, GLsizei);
    const GLuint target = Gl<GLuint()>("glCreateProgram");
    // The format is checked before the name.
    Gl<Load>("glProgramBinary", 9999u, GLenum{2}, static_cast<const void*>(bytes.data()), size);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Gl<Load>("glProgramBinary", 9999u, GLenum{1}, static_cast<const void*>(bytes.data()), size);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Gl<Load>("glProgramBinary", target, GLenum{1}, static_cast<const void*>(bytes.data()), size);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ProgramParam(target, GL_LINK_STATUS), GL_TRUE) << ProgramLog(target);
    Gl<void(GLuint)>("glUseProgram", target);
    EXPECT_EQ(Handle(), target);
    // A refused binary of the program in use leaves it unlinked but current.
    Gl<Load>("glProgramBinary", target, GLenum{1}, static_cast<const void*>(bytes.data()),
             GLsizei{40});
    EXPECT_EQ(ProgramParam(target, GL_LINK_STATUS), GL_FALSE);
    EXPECT_EQ(Handle(), target);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A loaded binary starts from the initial uniform values, the
// initializers of the source, whatever the saved program was given since.
TEST_F(ProgramApiLoaderTest, ALoadedBinaryResetsItsUniforms) {
    Bind(0, {});
    const char* vertex = "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n";
    const char* fragment =
        "#version 120\nuniform vec4 color = vec4(0.0, 1.0, 0.0, 1.0);\nuniform float f;\n"
        "void main() { gl_FragColor = color * f; }\n";
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_VERTEX_SHADER, vertex));
    Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_FRAGMENT_SHADER, fragment));
    Gl<void(GLuint)>("glLinkProgram", program);
    ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
    auto read = [&](GLuint p, const char* name) {
        const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", p, name);
        std::vector<GLfloat> v(4, -7.0f);
        Gl<void(GLuint, GLint, GLfloat*)>("glGetUniformfv", p, at, v.data());
        return v;
    };
    Gl<void(GLuint)>("glUseProgram", program);
    const GLfloat red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    Gl<void(GLint, GLsizei, const GLfloat*)>(
        "glUniform4fv", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "color"),
        GLsizei{1}, red);
    Gl<void(GLint, GLfloat)>(
        "glUniform1f", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "f"), 2.0f);
    EXPECT_EQ(read(program, "color"), std::vector<GLfloat>({1.0f, 0.0f, 0.0f, 1.0f}));

    const GLint size = ProgramParam(program, GL_PROGRAM_BINARY_LENGTH);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    GLsizei length = 0;
    GLenum format = 0;
    Gl<void(GLuint, GLsizei, GLsizei*, GLenum*, void*)>("glGetProgramBinary", program,
                                                        GLsizei{size}, &length, &format,
                                                        static_cast<void*>(bytes.data()));
    for (const bool same : {false, true}) {
        SCOPED_TRACE(same ? "loaded into the saved program" : "loaded into a new program");
        const GLuint target = same ? program : Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLenum, const void*, GLsizei)>("glProgramBinary", target, format,
                                                       static_cast<const void*>(bytes.data()),
                                                       length);
        ASSERT_EQ(ProgramParam(target, GL_LINK_STATUS), GL_TRUE) << ProgramLog(target);
        EXPECT_EQ(read(target, "color"), std::vector<GLfloat>({0.0f, 1.0f, 0.0f, 1.0f}));
        EXPECT_EQ(read(target, "f")[0], 0.0f);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A pipeline of a fragment program alone validates while its samplers of
// two types use two units, and fails, saying why, once they share one.
// Samplers of two types the program reads need two units, in a pipeline's
// validation as in the program's. Elements of sampler arrays no stage reads
// sample nothing and take part in no conflict; an array read at a run-time
// index reads every element.
TEST_F(ProgramApiLoaderTest, PipelineSamplersOfTwoTypesNeedTwoUnits) {
    const struct {
        const char* what;
        const char* fragment;
        const char* names[2];
        bool unitZeroConflicts;  // elements left on unit 0 conflict
    } cases[] = {
        {"single samplers",
         "#version 130\n#extension GL_ARB_separate_shader_objects: require\n"
         "out vec4 o;\nuniform sampler2D s2;\nuniform sampler3D s3;\n"
         "void main() { o = texture(s2, vec2(0)) + texture(s3, vec3(0)); }\n",
         {"s2", "s3"},
         false},
        {"arrays read at element 1",
         "#version 130\n#extension GL_ARB_separate_shader_objects: require\n"
         "out vec4 o;\nuniform sampler2D s2[2];\nuniform sampler3D s3[2];\n"
         "void main() { o = texture(s2[1], vec2(0)) + texture(s3[1], vec3(0)); }\n",
         {"s2[1]", "s3[1]"},
         false},
        {"arrays read at a run-time index",
         "#version 130\n#extension GL_ARB_separate_shader_objects: require\n"
         "out vec4 o;\nuniform sampler2D s2[2];\nuniform sampler3D s3[2];\nuniform int i;\n"
         "void main() { o = texture(s2[i], vec2(0)) + texture(s3[i], vec3(0)); }\n",
         {"s2[1]", "s3[1]"},
         true},
        {"arrays of arrays read at element [1][1]",
         "#version 130\n#extension GL_ARB_separate_shader_objects: require\n"
         "#extension GL_ARB_arrays_of_arrays: require\n"
         "out vec4 o;\nuniform sampler2D s2[2][2];\nuniform sampler3D s3[2][2];\n"
         "void main() { o = texture(s2[1][1], vec2(0)) + texture(s3[1][1], vec3(0)); }\n",
         {"s2[1][1]", "s3[1][1]"},
         false},
        {"arrays of arrays read at [1] and a run-time inner index",
         "#version 130\n#extension GL_ARB_separate_shader_objects: require\n"
         "#extension GL_ARB_arrays_of_arrays: require\n"
         "out vec4 o;\nuniform sampler2D s2[2][2];\nuniform sampler3D s3[2][2];\n"
         "uniform int i;\n"
         "void main() { o = texture(s2[1][i], vec2(0)) + texture(s3[1][i], vec3(0)); }\n",
         {"s2[1][1]", "s3[1][1]"},
         true},
    };
    Bind(0, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GLuint program = Gl<GLuint(GLenum, GLsizei, const GLchar* const*)>(
            "glCreateShaderProgramv", GLenum{GL_FRAGMENT_SHADER}, GLsizei{1}, &c.fragment);
        ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        GLuint pipeline = 0;
        Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", GLsizei{1}, &pipeline);
        Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                             GLbitfield{GL_FRAGMENT_SHADER_BIT}, program);
        Gl<void(GLuint, GLuint)>("glActiveShaderProgram", pipeline, program);
        Gl<void(GLuint)>("glBindProgramPipeline", pipeline);
        const GLint s2 =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, c.names[0]);
        const GLint s3 =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, c.names[1]);
        ASSERT_GE(s2, 0);
        ASSERT_GE(s3, 0);
        auto validated = [&](GLint unit2, GLint unit3) {
            Gl<void(GLint, GLint)>("glUniform1i", s2, unit2);
            Gl<void(GLint, GLint)>("glUniform1i", s3, unit3);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            Gl<void(GLuint)>("glValidateProgramPipeline", pipeline);
            GLint status = -1;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramPipelineiv", pipeline,
                                             GLenum{GL_VALIDATE_STATUS}, &status);
            GLint logLength = -1;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramPipelineiv", pipeline,
                                             GLenum{GL_INFO_LOG_LENGTH}, &logLength);
            return std::make_pair(status, logLength);
        };
        const GLint apart = c.unitZeroConflicts ? GL_FALSE : GL_TRUE;
        EXPECT_EQ(validated(0, 1).first, apart);
        const GLint programLog = ProgramParam(program, GL_INFO_LOG_LENGTH);
        const auto conflict = validated(0, 0);
        EXPECT_EQ(conflict.first, GL_FALSE);
        EXPECT_GT(conflict.second, 1);
        // The program's own status and log are its glValidateProgram's.
        EXPECT_EQ(ProgramParam(program, GL_VALIDATE_STATUS), GL_FALSE);
        EXPECT_EQ(ProgramParam(program, GL_INFO_LOG_LENGTH), programLog);
        EXPECT_EQ(validated(3, 1).first, apart);
        Gl<void(GLuint)>("glBindProgramPipeline", 0u);
        Gl<void(GLsizei, const GLuint*)>("glDeleteProgramPipelines", GLsizei{1}, &pipeline);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
}

TEST_F(ProgramApiLoaderTest, CreateShaderProgramv) {
    Bind(0, {});
    using Create = GLuint(GLenum, GLsizei, const GLchar* const*);
    const char* good = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* bad = "#version 330\nvoid main() { undefined(); }\n";
    const GLuint linked =
        Gl<Create>("glCreateShaderProgramv", GLenum{GL_FRAGMENT_SHADER}, GLsizei{1}, &good);
    ASSERT_NE(linked, 0u);
    EXPECT_EQ(ProgramParam(linked, GL_LINK_STATUS), GL_TRUE) << ProgramLog(linked);
    EXPECT_EQ(ProgramParam(linked, GL_ATTACHED_SHADERS), 0);
    const GLuint failed =
        Gl<Create>("glCreateShaderProgramv", GLenum{GL_FRAGMENT_SHADER}, GLsizei{1}, &bad);
    ASSERT_NE(failed, 0u);
    EXPECT_EQ(ProgramParam(failed, GL_LINK_STATUS), GL_FALSE);
    EXPECT_NE(ProgramLog(failed).find("undefined"), std::string::npos) << ProgramLog(failed);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Gl<Create>("glCreateShaderProgramv", GLenum{GL_TEXTURE_2D}, GLsizei{1}, &good), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(ProgramApiLoaderTest, ProgramParameterTable) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    struct Row {
        GLenum pname;
        GLint value;
        GLenum error;
    };
    // GL_NO_ERROR rows answer the value; the others record the error and
    // write the value (-7: nothing written).
    const Row rows[] = {
        {GL_OBJECT_TYPE_ARB, GL_PROGRAM_OBJECT_ARB, GL_NO_ERROR},
        {GL_DELETE_STATUS, GL_FALSE, GL_NO_ERROR},
        {GL_LINK_STATUS, GL_TRUE, GL_NO_ERROR},
        {GL_VALIDATE_STATUS, GL_FALSE, GL_NO_ERROR},
        {GL_INFO_LOG_LENGTH, 1, GL_NO_ERROR},
        {GL_ATTACHED_SHADERS, 2, GL_NO_ERROR},
        {GL_ACTIVE_UNIFORMS, 7, GL_NO_ERROR},
        {GL_ACTIVE_UNIFORM_MAX_LENGTH, 9, GL_NO_ERROR},  // "scale" + 1 + 3
        {GL_ACTIVE_ATTRIBUTES, 1, GL_NO_ERROR},
        {GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, 2, GL_NO_ERROR},
        {GL_ACTIVE_UNIFORM_BLOCKS, 0, GL_NO_ERROR},
        {GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH, 0, GL_NO_ERROR},
        {GL_TRANSFORM_FEEDBACK_VARYINGS, 0, GL_NO_ERROR},
        {GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH, 0, GL_NO_ERROR},
        {GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 0, GL_NO_ERROR},
        {GL_ACTIVE_ATOMIC_COUNTER_BUFFERS, 0, GL_NO_ERROR},
        {GL_GEOMETRY_VERTICES_OUT, -7, GL_INVALID_OPERATION},
        {GL_GEOMETRY_INPUT_TYPE, -7, GL_INVALID_OPERATION},
        {GL_GEOMETRY_SHADER_INVOCATIONS, -7, GL_INVALID_OPERATION},
        {GL_TESS_CONTROL_OUTPUT_VERTICES, 0, GL_INVALID_OPERATION},
        {GL_TESS_GEN_MODE, GL_QUADS, GL_INVALID_OPERATION},
        {GL_TESS_GEN_SPACING, GL_EQUAL, GL_INVALID_OPERATION},
        {GL_TESS_GEN_VERTEX_ORDER, GL_CCW, GL_INVALID_OPERATION},
        {GL_TESS_GEN_POINT_MODE, 0, GL_INVALID_OPERATION},
        {GL_COMPUTE_WORK_GROUP_SIZE, 0, GL_INVALID_OPERATION},
        {0x1234, -7, GL_INVALID_ENUM},
    };
    for (const Row& row : rows) {
        // Room for the three values of GL_COMPUTE_WORK_GROUP_SIZE.
        GLint i[3] = {-7, -7, -7};
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, row.pname, i);
        EXPECT_EQ(i[0], row.value) << std::hex << row.pname;
        EXPECT_EQ(Error(), row.error) << std::hex << row.pname;
        GLfloat f[3] = {-7.0f, -7.0f, -7.0f};
        Gl<void(GLuint, GLenum, GLfloat*)>("glGetObjectParameterfvARB", program, row.pname, f);
        EXPECT_EQ(f[0], static_cast<GLfloat>(row.value)) << std::hex << row.pname;
        EXPECT_EQ(Error(), row.error) << std::hex << row.pname;
    }
    Gl<void(GLuint)>("glValidateProgram", program);
    EXPECT_EQ(ProgramParam(program, GL_VALIDATE_STATUS), GL_TRUE);
    // A fresh program and shader: logs of length 1, no source.
    const GLuint fresh = Gl<GLuint()>("glCreateProgram");
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
    EXPECT_EQ(ProgramParam(fresh, GL_INFO_LOG_LENGTH), 1);
    EXPECT_EQ(ProgramParam(fresh, GL_PROGRAM_BINARY_LENGTH), 0);
    EXPECT_EQ(ShaderParam(shader, GL_SHADER_SOURCE_LENGTH), 0);
    EXPECT_EQ(ShaderParam(shader, GL_COMPILE_STATUS), GL_FALSE);
    EXPECT_EQ(ShaderParam(shader, GL_DELETE_STATUS), GL_FALSE);
    EXPECT_EQ(ShaderParam(shader, 0x1234), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// A program with one tessellation stage links with a hidden pass-through
// shader for the other; the queries of the missing stage still fail.
TEST_F(ProgramApiLoaderTest, TessellationQueriesNeedTheStageTheProgramWasGiven) {
    Bind(0, {});
    const char* vertex = "#version 400\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* control =
        "#version 400\nlayout(vertices = 3) out;\n"
        "void main() { gl_out[gl_InvocationID].gl_Position = vec4(0.0);\n"
        "  gl_TessLevelOuter[0] = 1.0; gl_TessLevelInner[0] = 1.0; }\n";
    const char* evaluation = "#version 400\nlayout(isolines, fractional_odd_spacing, cw) in;\n"
                             "void main() { gl_Position = vec4(0.0); }\n";
    const char* fragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    auto link = [&](GLenum type, const char* source) {
        const GLuint program = WithShaders(
            {{GL_VERTEX_SHADER, vertex}, {type, source}, {GL_FRAGMENT_SHADER, fragment}});
        Gl<void(GLuint)>("glLinkProgram", program);
        EXPECT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        EXPECT_EQ(ProgramParam(program, GL_ATTACHED_SHADERS), 3);
        return program;
    };
    const GLuint withControl = link(GL_TESS_CONTROL_SHADER, control);
    const GLuint withEvaluation = link(GL_TESS_EVALUATION_SHADER, evaluation);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ProgramParam(withControl, GL_TESS_CONTROL_OUTPUT_VERTICES), 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (const GLenum pname : {GL_TESS_GEN_MODE, GL_TESS_GEN_SPACING, GL_TESS_GEN_VERTEX_ORDER,
                               GL_TESS_GEN_POINT_MODE}) {
        ProgramParam(withControl, pname);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << std::hex << pname;
    }
    ProgramParam(withEvaluation, GL_TESS_CONTROL_OUTPUT_VERTICES);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(ProgramParam(withEvaluation, GL_TESS_GEN_MODE), GL_ISOLINES);
    EXPECT_EQ(ProgramParam(withEvaluation, GL_TESS_GEN_SPACING), GL_FRACTIONAL_ODD);
    EXPECT_EQ(ProgramParam(withEvaluation, GL_TESS_GEN_VERTEX_ORDER), GL_CW);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Shaders of one stage that leave a tessellation layout unset agree with the
// one that declares it; two that declare different values do not link.
TEST_F(ProgramApiLoaderTest, TessellationLayoutsMergeAcrossTheShadersOfAStage) {
    Bind(0, {});
    const char* vertex = "#version 400\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* control = "#version 400\nlayout(vertices = 3) out;\n"
                          "void main() { gl_TessLevelOuter[0] = 1.0; }\n";
    const char* evaluation = "#version 400\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    auto link = [&](const char* first, const char* second) {
        const GLuint program = WithShaders({{GL_VERTEX_SHADER, vertex},
                                            {GL_TESS_CONTROL_SHADER, control},
                                            {GL_TESS_EVALUATION_SHADER, evaluation},
                                            {GL_TESS_EVALUATION_SHADER, first},
                                            {GL_TESS_EVALUATION_SHADER, second},
                                            {GL_FRAGMENT_SHADER, fragment}});
        Gl<void(GLuint)>("glLinkProgram", program);
        return program;
    };
    struct Case {
        const char* first;
        const char* second;
        GLint linked;
        GLint spacing;
    };
    const Case cases[] = {
        {"layout(triangles, fractional_odd_spacing) in;", "layout(triangles, fractional_odd_spacing) in;",
         GL_TRUE, GL_FRACTIONAL_ODD},
        {"layout(triangles, fractional_even_spacing) in;", "layout(triangles) in;", GL_TRUE,
         GL_FRACTIONAL_EVEN},
        {"layout(triangles) in;", "layout(triangles) in;", GL_TRUE, GL_EQUAL},
        {"layout(triangles, equal_spacing) in;", "layout(triangles, fractional_odd_spacing) in;",
         GL_FALSE, 0},
        {"layout(triangles) in;", "layout(quads) in;", GL_FALSE, 0},
    };
    for (const Case& c : cases) {
        const std::string first = std::string("#version 400\n") + c.first + "\n";
        const std::string second = std::string("#version 400\n") + c.second + "\n";
        const GLuint program = link(first.c_str(), second.c_str());
        EXPECT_EQ(ProgramParam(program, GL_LINK_STATUS), c.linked)
            << c.first << " / " << c.second << ": " << ProgramLog(program);
        if (c.linked == GL_TRUE) {
            EXPECT_EQ(ProgramParam(program, GL_TESS_GEN_SPACING), c.spacing) << c.first;
        } else {
            EXPECT_FALSE(ProgramLog(program).empty()) << c.first;
        }
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Transform feedback captures one vertex stream into a buffer: varyings of
// two streams in one buffer do not link, each in its own buffer they do.
TEST_F(ProgramApiLoaderTest, OneBufferCapturesOneVertexStream) {
    Bind(0, {});
    const char* vertex = "#version 150\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* geometry =
        "#version 150\n#extension GL_ARB_gpu_shader5 : enable\n"
        "layout(points) in;\nlayout(points, max_vertices = 1) out;\n"
        "out float first;\nlayout(stream = 1) out vec2 second;\n"
        "void main() { gl_Position = gl_in[0].gl_Position; first = 0.0;\n"
        "  second = vec2(1.0, 2.0); EmitVertex(); EndPrimitive(); }\n";
    struct Case {
        std::vector<const char*> varyings;
        GLint linked;
    };
    const Case cases[] = {
        {{"first", "second"}, GL_FALSE},
        {{"second", "first"}, GL_FALSE},
        {{"first", "gl_NextBuffer", "second"}, GL_TRUE},
    };
    for (const Case& c : cases) {
        const GLuint program =
            WithShaders({{GL_VERTEX_SHADER, vertex}, {GL_GEOMETRY_SHADER, geometry}});
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
            "glTransformFeedbackVaryings", program, static_cast<GLsizei>(c.varyings.size()),
            c.varyings.data(), GLenum{GL_INTERLEAVED_ATTRIBS});
        Gl<void(GLuint)>("glLinkProgram", program);
        EXPECT_EQ(ProgramParam(program, GL_LINK_STATUS), c.linked)
            << c.varyings.size() << ": " << ProgramLog(program);
        if (c.linked == GL_FALSE) EXPECT_FALSE(ProgramLog(program).empty());
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// GL_CURRENT_PROGRAM names the program of glUseProgram only: a bound
// pipeline in use leaves it 0.
TEST_F(ProgramApiLoaderTest, TheCurrentProgramIsNoneWhileAPipelineIsInUse) {
    Bind(0, {});
    const char* source = "#version 150\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
    const GLuint program = Gl<GLuint(GLenum, GLsizei, const GLchar* const*)>(
        "glCreateShaderProgramv", GLenum{GL_VERTEX_SHADER}, GLsizei{1}, &source);
    ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
    GLuint pipeline = 0;
    Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", GLsizei{1}, &pipeline);
    Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                         GLbitfield{GL_VERTEX_SHADER_BIT}, program);
    Gl<void(GLuint)>("glUseProgram", 0u);
    Gl<void(GLuint)>("glBindProgramPipeline", pipeline);
    auto integer = [](GLenum pname) {
        GLint value = -1;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", pname, &value);
        return value;
    };
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integer(GL_PROGRAM_PIPELINE_BINDING), static_cast<GLint>(pipeline));
    Gl<void(GLuint)>("glUseProgram", program);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The retrievable hint takes effect at the next link: until then the query
// reports the value the last link saw.
TEST_F(ProgramApiLoaderTest, TheRetrievableHintIsReportedFromTheLastLink) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    using Parameteri = void(GLuint, GLenum, GLint);
    Gl<Parameteri>("glProgramParameteri", program, GLenum{GL_PROGRAM_BINARY_RETRIEVABLE_HINT},
                   GLint{GL_TRUE});
    EXPECT_EQ(ProgramParam(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT), GL_FALSE);
    Gl<void(GLuint)>("glLinkProgram", program);
    EXPECT_EQ(ProgramParam(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT), GL_TRUE);
    Gl<Parameteri>("glProgramParameteri", program, GLenum{GL_PROGRAM_BINARY_RETRIEVABLE_HINT},
                   GLint{GL_FALSE});
    EXPECT_EQ(ProgramParam(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT), GL_TRUE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ProgramApiLoaderTest, UniformReadersConvertByKind) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    Gl<void(GLuint)>("glUseProgram", program);
    const GLint offset = Location(program, "offset");
    const GLint m = Location(program, "n");
    const GLint pick = Location(program, "pick");
    const GLint flip = Location(program, "flip");
    const GLint scale2 = Location(program, "scale[2]");
    const GLint t = Location(program, "t");
    ASSERT_GE(scale2, 0);
    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", offset, 1.5f, -2.5f, 3.0f,
                                                        4.75f);
    const GLfloat matrix[6] = {1, 2, 3, 4, 5, 6};  // three columns of two
    Gl<void(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix3x2fv", m, GLsizei{1},
                                                        GLboolean{0}, matrix);
    Gl<void(GLint, GLint, GLint)>("glUniform2i", pick, GLint{7}, GLint{-8});
    Gl<void(GLint, GLint)>("glUniform1i", flip, GLint{5});
    const GLfloat scales[3] = {0.25f, 0.5f, 0.75f};
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform1fv", Location(program, "scale"), GLsizei{3},
                                             scales);
    Gl<void(GLint, GLint)>("glUniform1i", t, GLint{5});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    using Fv = void(GLuint, GLint, GLfloat*);
    using Iv = void(GLuint, GLint, GLint*);
    using Uiv = void(GLuint, GLint, GLuint*);
    using Dv = void(GLuint, GLint, GLdouble*);
    GLfloat f[8] = {};
    GLint i[8] = {};
    GLuint u[8] = {};
    GLdouble d[8] = {};
    Gl<Fv>("glGetUniformfv", program, offset, f);
    EXPECT_EQ(std::vector<GLfloat>(f, f + 4), (std::vector<GLfloat>{1.5f, -2.5f, 3.0f, 4.75f}));
    // Floating-point components read as integers round to the nearest,
    // halves away from zero; negative ones read as unsigned are 0.
    Gl<Iv>("glGetUniformiv", program, offset, i);
    EXPECT_EQ(std::vector<GLint>(i, i + 4), (std::vector<GLint>{2, -3, 3, 5}));
    Gl<Uiv>("glGetUniformuiv", program, offset, u);
    EXPECT_EQ(std::vector<GLuint>(u, u + 4), (std::vector<GLuint>{2, 0, 3, 5}));
    // Four doubles of a vec4, and nothing after them.
    for (GLdouble& value : d) value = -99.0;
    Gl<Dv>("glGetUniformdv", program, offset, d);
    EXPECT_EQ(std::vector<GLdouble>(d, d + 5),
              (std::vector<GLdouble>{1.5, -2.5, 3.0, 4.75, -99.0}));
    Gl<Fv>("glGetUniformfv", program, m, f);
    EXPECT_EQ(std::vector<GLfloat>(f, f + 6), (std::vector<GLfloat>{1, 2, 3, 4, 5, 6}));
    Gl<Fv>("glGetUniformfv", program, pick, f);
    EXPECT_EQ(f[0], 7.0f);
    EXPECT_EQ(f[1], -8.0f);
    Gl<Uiv>("glGetUniformuiv", program, pick, u);
    EXPECT_EQ(u[1], 0xFFFFFFF8u);
    Gl<Fv>("glGetUniformfv", program, flip, f);
    EXPECT_EQ(f[0], 1.0f);  // a boolean reads as 1 or 0
    Gl<Iv>("glGetUniformiv", program, flip, i);
    EXPECT_EQ(i[0], 1);
    Gl<Fv>("glGetUniformfv", program, scale2, f);
    EXPECT_EQ(f[0], 0.75f);
    Gl<Iv>("glGetUniformiv", program, t, i);
    EXPECT_EQ(i[0], 5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // Byte limits of the bounded readers.
    using Nfv = void(GLuint, GLint, GLsizei, GLfloat*);
    for (GLfloat& value : f) value = -1.0f;
    Gl<Nfv>("glGetnUniformfvARB", program, offset, GLsizei{15}, f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(f[0], -1.0f);
    Gl<Nfv>("glGetnUniformfvARB", program, offset, GLsizei{16}, f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(f[3], 4.75f);
    Gl<Nfv>("glGetnUniformfvARB", 4242u, offset, GLsizei{-1}, f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));  // bufSize before the name

    // Entry checks.
    const GLuint unlinked = Gl<GLuint()>("glCreateProgram");
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
    struct Check {
        GLuint program;
        GLint location;
        GLenum error;
    };
    for (const Check& c :
         {Check{4242u, offset, GL_INVALID_VALUE}, Check{unlinked, offset, GL_INVALID_OPERATION},
          Check{shader, offset, GL_INVALID_OPERATION},
          Check{program, 1 << 20, GL_INVALID_OPERATION},
          Check{program, -1, GL_INVALID_OPERATION}}) {
        Gl<Fv>("glGetUniformfv", c.program, c.location, f);
        EXPECT_EQ(Error(), c.error) << c.program << " " << c.location;
    }
}

TEST_F(ProgramApiLoaderTest, ActiveUniformQueries) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    const GLint count = ProgramParam(program, GL_ACTIVE_UNIFORMS);
    ASSERT_EQ(count, 7);
    std::vector<std::string> names;
    for (GLint index = 0; index < count; ++index) {
        char name[32] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
            "glGetActiveUniform", program, static_cast<GLuint>(index), GLsizei{sizeof(name)},
            &length, &size, &type, name);
        EXPECT_EQ(length, static_cast<GLsizei>(std::strlen(name)));
        names.push_back(name);
        if (names.back() == "scale[0]") {
            EXPECT_EQ(size, 3);
            EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT));
        }
        if (names.back() == "m") {
            EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_MAT2x3));
        }
        // The index of each name is its active index.
        const GLchar* query = name;
        GLuint found = 0;
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLuint*)>("glGetUniformIndices", program,
                                                                 GLsizei{1}, &query, &found);
        EXPECT_EQ(found, static_cast<GLuint>(index)) << name;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "scale[0]"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "offset"), 1);
    const GLchar* missing[] = {"nothing", "scale"};
    GLuint indices[2] = {};
    Gl<void(GLuint, GLsizei, const GLchar* const*, GLuint*)>("glGetUniformIndices", program,
                                                             GLsizei{2}, missing, indices);
    EXPECT_EQ(indices[0], GL_INVALID_INDEX);
    EXPECT_NE(indices[1], GL_INVALID_INDEX);
    Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
        "glGetActiveUniform", program, static_cast<GLuint>(count + 50), GLsizei{8},
        static_cast<GLsizei*>(nullptr), static_cast<GLint*>(nullptr), static_cast<GLenum*>(nullptr),
        static_cast<GLchar*>(nullptr));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    GLuint zero = 0;
    GLint value = 0;
    Gl<void(GLuint, GLsizei, const GLuint*, GLenum, GLint*)>(
        "glGetActiveUniformsiv", program, GLsizei{1}, &zero, GLenum{0x1234}, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "None"),
              GL_INVALID_INDEX);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Calls a uniform command with location -1 (and zero values): the program
// checks run, nothing is stored.
template <typename T, int N>
void CallScalar(const char* name, GLuint program, bool named) {
    const T z{};
    if (named) {
        if constexpr (N == 1) Gl<void(GLuint, GLint, T)>(name, program, GLint{-1}, z);
        if constexpr (N == 2) Gl<void(GLuint, GLint, T, T)>(name, program, GLint{-1}, z, z);
        if constexpr (N == 3) Gl<void(GLuint, GLint, T, T, T)>(name, program, GLint{-1}, z, z, z);
        if constexpr (N == 4) {
            Gl<void(GLuint, GLint, T, T, T, T)>(name, program, GLint{-1}, z, z, z, z);
        }
        return;
    }
    if constexpr (N == 1) Gl<void(GLint, T)>(name, GLint{-1}, z);
    if constexpr (N == 2) Gl<void(GLint, T, T)>(name, GLint{-1}, z, z);
    if constexpr (N == 3) Gl<void(GLint, T, T, T)>(name, GLint{-1}, z, z, z);
    if constexpr (N == 4) Gl<void(GLint, T, T, T, T)>(name, GLint{-1}, z, z, z, z);
}

template <typename T>
void CallVector(const char* name, GLuint program, bool named) {
    const T values[16] = {};
    if (named) {
        Gl<void(GLuint, GLint, GLsizei, const T*)>(name, program, GLint{-1}, GLsizei{1}, values);
    } else {
        Gl<void(GLint, GLsizei, const T*)>(name, GLint{-1}, GLsizei{1}, values);
    }
}

template <typename T>
void CallMatrix(const char* name, GLuint program, bool named) {
    const T values[16] = {};
    if (named) {
        Gl<void(GLuint, GLint, GLsizei, GLboolean, const T*)>(name, program, GLint{-1}, GLsizei{1},
                                                              GLboolean{0}, values);
    } else {
        Gl<void(GLint, GLsizei, GLboolean, const T*)>(name, GLint{-1}, GLsizei{1}, GLboolean{0},
                                                      values);
    }
}

struct UniformCommand {
    const char* name;
    bool named;  // a glProgramUniform* form
    void (*call)(const char* name, GLuint program, bool named);
};

const UniformCommand kUniformCommands[] = {
#define PELO7_UNIFORM_SCALAR(name, suffix, T, n) {#name, false, &CallScalar<T, n>},
#define PELO7_UNIFORM_VECTOR(name, suffix, T, n) {#name, false, &CallVector<T>},
#define PELO7_UNIFORM_MATRIX(name, suffix, T, rows) {#name, false, &CallMatrix<T>},
#define PELO7_UNIFORM_PROGRAM_SCALAR(name, suffix, T, n) {#name, true, &CallScalar<T, n>},
#define PELO7_UNIFORM_PROGRAM_VECTOR(name, suffix, T, n) {#name, true, &CallVector<T>},
#define PELO7_UNIFORM_PROGRAM_MATRIX(name, suffix, T, rows) {#name, true, &CallMatrix<T>},
#define PELO7_UNIFORM_ALIAS(name, target)
#include "OpenGL/source/core/glsl/uniform_entry_points.inc"
#undef PELO7_UNIFORM_SCALAR
#undef PELO7_UNIFORM_VECTOR
#undef PELO7_UNIFORM_MATRIX
#undef PELO7_UNIFORM_PROGRAM_SCALAR
#undef PELO7_UNIFORM_PROGRAM_VECTOR
#undef PELO7_UNIFORM_PROGRAM_MATRIX
#undef PELO7_UNIFORM_ALIAS
};

TEST_F(ProgramApiLoaderTest, EveryUniformCommandFindsItsProgramFirst) {
    ASSERT_EQ(std::size(kUniformCommands), 100u);
    Bind(0, {});
    const GLuint program = LinkedProgram();
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
    for (const UniformCommand& c : kUniformCommands) {
        // No active program, or a glProgramUniform* name without a program
        // (none, or a shader): GL_INVALID_OPERATION even for location -1.
        c.call(c.name, 4242u, c.named);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << c.name;
        if (c.named) {
            c.call(c.name, shader, true);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << c.name;
        }
    }
    Gl<void(GLuint)>("glUseProgram", program);
    for (const UniformCommand& c : kUniformCommands) {
        c.call(c.name, program, c.named);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    }
}

TEST_F(ProgramApiLoaderTest, UniformSettersCheckTheirUniform) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    Gl<void(GLuint)>("glUseProgram", program);
    const GLint offset = Location(program, "offset");
    const GLint scale = Location(program, "scale");
    const GLint pick = Location(program, "pick");
    const GLint m = Location(program, "m");
    const GLint t = Location(program, "t");
    for (GLint location : {offset, scale, pick, m, t}) ASSERT_GE(location, 0);
    EXPECT_EQ(Location(program, "nothing"), -1);
    const GLfloat f[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const GLint i[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        void (*call)(GLint location, const GLfloat* f, const GLint* i);
        GLint location;
        GLenum error;
    };
    using Vf = void(GLint, GLsizei, const GLfloat*);
    using Vi = void(GLint, GLsizei, const GLint*);
    using M = void(GLint, GLsizei, GLboolean, const GLfloat*);
    const Case cases[] = {
        {"vec4 by 4f",
         [](GLint l, const GLfloat* v, const GLint*) { Gl<Vf>("glUniform4fv", l, GLsizei{1}, v); },
         offset, GL_NO_ERROR},
        {"vec4 by 3f",
         [](GLint l, const GLfloat* v, const GLint*) { Gl<Vf>("glUniform3fv", l, GLsizei{1}, v); },
         offset, GL_INVALID_OPERATION},
        {"vec4 by 4i",
         [](GLint l, const GLfloat*, const GLint* v) { Gl<Vi>("glUniform4iv", l, GLsizei{1}, v); },
         offset, GL_INVALID_OPERATION},
        {"vec4 with count 2",
         [](GLint l, const GLfloat* v, const GLint*) { Gl<Vf>("glUniform4fv", l, GLsizei{2}, v); },
         offset, GL_INVALID_OPERATION},
        {"negative count",
         [](GLint l, const GLfloat* v, const GLint*) { Gl<Vf>("glUniform4fv", l, GLsizei{-1}, v); },
         offset, GL_INVALID_VALUE},
        {"float[3] by count 5",
         [](GLint l, const GLfloat* v, const GLint*) { Gl<Vf>("glUniform1fv", l, GLsizei{5}, v); },
         scale, GL_NO_ERROR},
        {"ivec2 by 2i",
         [](GLint l, const GLfloat*, const GLint* v) { Gl<Vi>("glUniform2iv", l, GLsizei{1}, v); },
         pick, GL_NO_ERROR},
        {"mat2x3 by 2x3",
         [](GLint l, const GLfloat* v, const GLint*) {
             Gl<M>("glUniformMatrix2x3fv", l, GLsizei{1}, GLboolean{0}, v);
         },
         m, GL_NO_ERROR},
        {"mat2x3 by 3x2",
         [](GLint l, const GLfloat* v, const GLint*) {
             Gl<M>("glUniformMatrix3x2fv", l, GLsizei{1}, GLboolean{0}, v);
         },
         m, GL_INVALID_OPERATION},
        {"mat2x3 by 2x2",
         [](GLint l, const GLfloat* v, const GLint*) {
             Gl<M>("glUniformMatrix2fv", l, GLsizei{1}, GLboolean{0}, v);
         },
         m, GL_INVALID_OPERATION},
        {"sampler unit 95",
         [](GLint l, const GLfloat*, const GLint*) {
             Gl<void(GLint, GLint)>("glUniform1i", l, GLint{95});
         },
         t, GL_NO_ERROR},
        {"sampler unit 96",
         [](GLint l, const GLfloat*, const GLint*) {
             Gl<void(GLint, GLint)>("glUniform1i", l, GLint{96});
         },
         t, GL_INVALID_VALUE},
        {"sampler unit -1",
         [](GLint l, const GLfloat*, const GLint*) {
             Gl<void(GLint, GLint)>("glUniform1i", l, GLint{-1});
         },
         t, GL_INVALID_VALUE},
        {"sampler by 1f",
         [](GLint l, const GLfloat*, const GLint*) {
             Gl<void(GLint, GLfloat)>("glUniform1f", l, 1.0f);
         },
         t, GL_INVALID_OPERATION},
        {"location past the table",
         [](GLint, const GLfloat* v, const GLint*) {
             Gl<Vf>("glUniform4fv", GLint{1 << 20}, GLsizei{1}, v);
         },
         0, GL_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        c.call(c.location, f, i);
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    // The named form reaches the same setter.
    Gl<void(GLuint, GLint, GLint)>("glProgramUniform1i", program, t, GLint{96});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(ProgramApiLoaderTest, UniformLocationNameSyntax) {
    for (int api : {0, 3}) {
        Bind(api, api == 3 ? std::vector<uint32_t>{0, 3, 1, 3} : std::vector<uint32_t>{});
        const GLuint program = LinkedProgram();
        EXPECT_GE(Location(program, "scale[0]"), 0);
        // Refused outside the compatibility profile, looked up in it.
        for (const char* name : {"scale[05]", "scale[x]", "sca le", "scale\t"}) {
            EXPECT_EQ(Location(program, name), -1) << api << name;
        }
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const GLuint unlinked = Gl<GLuint()>("glCreateProgram");
        EXPECT_EQ(Location(unlinked, "scale"), -1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    }
}

// A block member the shaders never read is no active uniform: every active
// index (glGetActiveUniform up to GL_ACTIVE_UNIFORMS, the atomic counters'
// buffer indices) counts past it.
TEST_F(ProgramApiLoaderTest, AtomicCounterBuffersAndStorageBlockBindings) {
    Bind(0, {});
    const char* fragment =
        "#version 430\nlayout(std140) uniform Params { vec4 idle; vec4 used; };\n"
        "layout(binding = 2, offset = 4) uniform atomic_uint hits;\n"
        "layout(std430, binding = 1) buffer Out { vec4 colour; };\n"
        "out vec4 c;\n"
        "void main() {\n"
        "  colour = vec4(float(atomicCounterIncrement(hits))) + used;\n"
        "  c = colour;\n"
        "}\n";
    const char* vertex = "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_VERTEX_SHADER, vertex));
    const GLuint fs = Shader(GL_FRAGMENT_SHADER, fragment);
    Gl<void(GLuint, GLuint)>("glAttachShader", program, fs);
    Gl<void(GLuint)>("glLinkProgram", program);
    ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);

    const GLint count = ProgramParam(program, GL_ACTIVE_UNIFORMS);
    GLint counter = -1, idle = -1;
    for (GLint index = 0; index < count; ++index) {
        char name[32] = {};
        Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
            "glGetActiveUniform", program, static_cast<GLuint>(index), GLsizei{sizeof(name)},
            static_cast<GLsizei*>(nullptr), static_cast<GLint*>(nullptr),
            static_cast<GLenum*>(nullptr), name);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << index;
        // A std140 block's member is active though no stage reads it.
        if (std::strcmp(name, "idle") == 0) idle = index;
        if (std::strcmp(name, "hits") == 0) counter = index;
    }
    ASSERT_GE(counter, 0);
    EXPECT_GE(idle, 0);
    EXPECT_EQ(ProgramParam(program, GL_ACTIVE_ATOMIC_COUNTER_BUFFERS), 1);
    using ActiveBuffer = void(GLuint, GLuint, GLenum, GLint*);
    GLint value = -1;
    Gl<void(GLuint, GLsizei, const GLuint*, GLenum, GLint*)>(
        "glGetActiveUniformsiv", program, GLsizei{1}, reinterpret_cast<const GLuint*>(&counter),
        GLenum{GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX}, &value);
    ASSERT_EQ(value, 0);
    struct Case {
        GLenum pname;
        GLint value;
    };
    const Case cases[] = {
        {GL_ATOMIC_COUNTER_BUFFER_BINDING, 2},
        {GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTERS, 1},
        {GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTER_INDICES, counter},
        {GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER, 1},
        {GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER, 0},
    };
    for (const Case& c : cases) {
        value = -1;
        Gl<ActiveBuffer>("glGetActiveAtomicCounterBufferiv", program, 0u, c.pname, &value);
        EXPECT_EQ(value, c.value) << std::hex << c.pname;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // The program-resource answers about the buffer agree.
    using ResourceIv =
        void(GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*);
    const GLenum props[] = {GL_BUFFER_BINDING, GL_NUM_ACTIVE_VARIABLES, GL_ACTIVE_VARIABLES};
    GLint answers[3] = {-1, -1, -1};
    Gl<ResourceIv>("glGetProgramResourceiv", program, GLenum{GL_ATOMIC_COUNTER_BUFFER}, 0u,
                   GLsizei{3}, props, GLsizei{3}, static_cast<GLsizei*>(nullptr), answers);
    EXPECT_EQ(answers[0], 2);
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(answers[2], counter);
    value = -1;
    Gl<void(GLuint, GLenum, GLenum, GLint*)>("glGetProgramInterfaceiv", program,
                                             GLenum{GL_ATOMIC_COUNTER_BUFFER},
                                             GLenum{GL_ACTIVE_RESOURCES}, &value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // The check order: no object, a shader's name, a buffer index past the
    // list, an unknown pname.
    const struct {
        GLuint program;
        GLuint buffer;
        GLenum pname;
        GLenum error;
    } refusals[] = {
        {4242u, 0u, GL_ATOMIC_COUNTER_BUFFER_BINDING, GL_INVALID_VALUE},
        {fs, 0u, GL_ATOMIC_COUNTER_BUFFER_BINDING, GL_INVALID_VALUE},
        {program, 1u, GL_ATOMIC_COUNTER_BUFFER_BINDING, GL_INVALID_VALUE},
        {program, 0u, GL_UNIFORM_TYPE, GL_INVALID_ENUM},
    };
    for (const auto& r : refusals) {
        value = -1;
        Gl<ActiveBuffer>("glGetActiveAtomicCounterBufferiv", r.program, r.buffer, r.pname, &value);
        EXPECT_EQ(Error(), r.error) << r.program << " " << r.buffer;
        EXPECT_EQ(value, -1);
    }

    // Storage block bindings: 0 to 7 on a block in use.
    using BlockBinding = void(GLuint, GLuint, GLuint);
    auto binding = [&] {
        const GLenum prop = GL_BUFFER_BINDING;
        GLint answer = -1;
        Gl<void(GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*)>(
            "glGetProgramResourceiv", program, GLenum{GL_SHADER_STORAGE_BLOCK}, 0u, GLsizei{1},
            &prop, GLsizei{1}, static_cast<GLsizei*>(nullptr), &answer);
        return answer;
    };
    EXPECT_EQ(binding(), 1);
    Gl<BlockBinding>("glShaderStorageBlockBinding", program, 0u, 7u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(binding(), 7);
    for (const auto& [block, point, error] :
         {std::tuple{0u, 8u, GL_INVALID_VALUE}, std::tuple{1u, 0u, GL_INVALID_VALUE},
          std::tuple{8u, 0u, GL_INVALID_VALUE}}) {
        Gl<BlockBinding>("glShaderStorageBlockBinding", program, block, point);
        EXPECT_EQ(Error(), static_cast<GLenum>(error)) << block << " " << point;
    }
    Gl<BlockBinding>("glShaderStorageBlockBinding", fs, 0u, 1u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Gl<BlockBinding>("glShaderStorageBlockBinding", 4242u, 0u, 1u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(binding(), 7);
}

}  // namespace

namespace {

class DisplayListProgramTest : public ProgramApiLoaderTest {
  protected:
    static void NewList(GLuint list, GLenum mode) {
        Gl<void(GLuint, GLenum)>("glNewList", list, mode);
    }
    static void EndList() { Gl<void()>("glEndList"); }
    static void CallList(GLuint list) { Gl<void(GLuint)>("glCallList", list); }
    static std::vector<GLfloat> Offset(GLuint program) {
        std::vector<GLfloat> values(4, -1.0f);
        Gl<void(GLuint, GLint, GLfloat*)>("glGetUniformfv", program, Location(program, "offset"),
                                          values.data());
        return values;
    }
    static GLint Pick(GLuint program) {
        GLint values[2] = {-1, -1};
        Gl<void(GLuint, GLint, GLint*)>("glGetUniformiv", program, Location(program, "pick"),
                                        values);
        return values[0];
    }
};

TEST_F(DisplayListProgramTest, CompiledListsReplayProgramCommands) {
    Bind(0, {});
    const GLuint program = LinkedProgram();
    const GLint offset = Location(program, "offset");
    const GLint pick = Location(program, "pick");
    const GLfloat values[4] = {1.0f, 2.0f, 3.0f, 4.0f};

    // GL_COMPILE records: nothing happens until the list runs.
    NewList(1, GL_COMPILE);
    Gl<void(GLuint)>("glUseProgram", program);
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", offset, GLsizei{1}, values);
    Gl<void(GLuint, GLint, GLint, GLint)>("glProgramUniform2i", program, pick, 7, 8);
    EndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Handle(), 0u);
    EXPECT_EQ(Offset(program), (std::vector<GLfloat>{0, 0, 0, 0}));
    EXPECT_EQ(Pick(program), 0);
    CallList(1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Handle(), program);
    EXPECT_EQ(Offset(program), (std::vector<GLfloat>{1, 2, 3, 4}));
    EXPECT_EQ(Pick(program), 7);

    // GL_COMPILE_AND_EXECUTE runs at once and records; commands lists do
    // not record (glProgramUniform1ui, glGetError) run at once in both.
    Gl<void(GLuint)>("glUseProgram", 0u);
    NewList(2, GL_COMPILE_AND_EXECUTE);
    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", offset, 5.0f, 6.0f, 7.0f,
                                                        8.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));  // no current program
    Gl<void(GLuint)>("glUseProgram", program);
    EXPECT_EQ(Handle(), program);
    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", offset, 5.0f, 6.0f, 7.0f,
                                                        8.0f);
    EndList();
    EXPECT_EQ(Offset(program), (std::vector<GLfloat>{5, 6, 7, 8}));
    Gl<void(GLuint)>("glUseProgram", 0u);
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", offset, GLsizei{1}, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Gl<void(GLuint)>("glUseProgram", program);
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", offset, GLsizei{1}, values);
    Gl<void(GLuint)>("glUseProgram", 0u);
    // The replay raises the first recorded command's error, then runs the rest.
    CallList(2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Handle(), program);
    EXPECT_EQ(Offset(program), (std::vector<GLfloat>{5, 6, 7, 8}));

    // A program uniform is recorded too; its error comes with the replay.
    NewList(3, GL_COMPILE);
    Gl<void(GLuint, GLint, GLuint)>("glProgramUniform1ui", program, pick, 9u);
    EndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    CallList(3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));  // an ivec2

    // A count of 0 is recorded as GL_INVALID_ENUM raised by the replay.
    NewList(4, GL_COMPILE);
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", offset, GLsizei{0}, values);
    EndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    CallList(4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(DisplayListProgramTest, ListEntryPointsAndTheirTables) {
    Bind(0, {});
    EXPECT_EQ(Gl<GLuint(GLsizei)>("glGenLists", GLsizei{3}), 1u);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsList", 2u), GL_TRUE);
    NewList(0, GL_COMPILE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    NewList(5, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    // While compiling: list names are handed out at once; a nested
    // glNewList is refused and leaves the running compile alone.
    NewList(7, GL_COMPILE);
    EXPECT_EQ(Gl<GLuint(GLsizei)>("glGenLists", GLsizei{1}), 4u);
    NewList(8, GL_COMPILE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Gl<void(GLuint)>("glListBase", 100u);
    EndList();
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsList", 7u), GL_TRUE);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsList", 8u), GL_FALSE);
    CallList(7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Gl<void(GLuint, GLsizei)>("glDeleteLists", 1u, GLsizei{10});
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsList", 7u), GL_FALSE);
}

}  // namespace
