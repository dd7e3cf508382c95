// Active uniform arrays on the simulated GPU: an array read only at
// constant indexes is active up to the highest element read (its size, the
// names and locations past it are gone), one read at a run-time index or
// used whole keeps every element, and the values set through the locations
// that remain are the ones drawn.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/glsl/stage/full_window_draw.h"

namespace uniform_array_draw_test {

namespace {

using namespace gpu_picture;

const char kVertex[] =
    "#version 120\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n";

struct Active {
    GLint size;
    GLenum type;
};

class UniformArrayDrawTest : public full_window_draw::FullWindowDrawTest {
  protected:
    // Every active uniform of glGetActiveUniform, by name.
    static std::map<std::string, Active> ActiveUniforms(GLuint program) {
        std::map<std::string, Active> list;
        GLint count = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_ACTIVE_UNIFORMS},
                                         &count);
        for (GLint i = 0; i < count; ++i) {
            char name[128] = {};
            GLint size = 0;
            GLenum type = 0;
            Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
                "glGetActiveUniform", program, static_cast<GLuint>(i), GLsizei{sizeof name},
                static_cast<GLsizei*>(nullptr), &size, &type, name);
            list[name] = {size, type};
        }
        return list;
    }
    // A screen on family 9 and the program of the pass-through vertex
    // shader and `fragment`, linked; 0 when the link fails.
    GLuint FragmentProgram(const char* fragment) {
        Start(SIMK_ID_GEN9, 8);
        GLint linked = 0;
        const GLuint program = LinkedProgram(
            {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, fragment}}, {}, &linked);
        EXPECT_EQ(linked, GL_TRUE) << ProgramLog(program);
        return linked == GL_TRUE ? program : 0;
    }
    static GLint Location(GLuint program, const char* name) {
        return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
    }
    static GLint ProgramValue(GLuint program, GLenum pname) {
        GLint value = -7;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, pname, &value);
        return value;
    }
    // GL_UNIFORM_SIZE of glGetActiveUniformsiv and GL_ARRAY_SIZE of the
    // program interface for the uniform of that name.
    static std::pair<GLint, GLint> QueriedSizes(GLuint program, const char* name) {
        GLuint index = GL_INVALID_INDEX;
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLuint*)>("glGetUniformIndices", program,
                                                                 GLsizei{1}, &name, &index);
        GLint uniformSize = -7;
        Gl<void(GLuint, GLsizei, const GLuint*, GLenum, GLint*)>(
            "glGetActiveUniformsiv", program, GLsizei{1}, &index, GLenum{GL_UNIFORM_SIZE},
            &uniformSize);
        const GLuint resource = Gl<GLuint(GLuint, GLenum, const GLchar*)>(
            "glGetProgramResourceIndex", program, GLenum{GL_UNIFORM}, name);
        const GLenum prop = GL_ARRAY_SIZE;
        GLint arraySize = -7;
        Gl<void(GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*)>(
            "glGetProgramResourceiv", program, GLenum{GL_UNIFORM}, resource, GLsizei{1}, &prop,
            GLsizei{1}, static_cast<GLsizei*>(nullptr), &arraySize);
        return {uniformSize, arraySize};
    }
};

TEST_F(UniformArrayDrawTest, ArraysReadAtConstantIndexesEndAtTheLastElementRead) {
    const struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        const char* array;  // the name glGetActiveUniform gives
        GLint size;         // by GL's rule
    } cases[] = {
        {"one constant index", kVertex,
         "#version 120\nuniform vec4 color[50];\nuniform vec4 unused[100];\n"
         "void main() { gl_FragColor = color[24]; }\n",
         "color[0]", 25},
        {"several constant indexes", kVertex,
         "#version 120\nuniform float a[8];\n"
         "void main() { gl_FragColor = vec4(a[1], a[4], a[0], 1.0); }\n",
         "a[0]", 5},
        {"the highest element over both stages",
         "#version 120\nattribute vec4 position;\nuniform float a[8];\nvarying float v;\n"
         "void main() { gl_Position = position; v = a[5]; }\n",
         "#version 120\nuniform float a[8];\nvarying float v;\n"
         "void main() { gl_FragColor = vec4(a[2], v, 0.0, 1.0); }\n",
         "a[0]", 6},
        {"a run-time index", kVertex,
         "#version 120\nuniform vec4 color[50];\nuniform int i;\n"
         "void main() { gl_FragColor = color[i] + color[3]; }\n",
         "color[0]", 50},
        {"the array passed whole", kVertex,
         "#version 120\nuniform float a[6];\n"
         "float first(float b[6]) { return b[0]; }\n"
         "void main() { gl_FragColor = vec4(first(a), a[1], 0.0, 1.0); }\n",
         "a[0]", 6},
        {"the array copied whole", kVertex,
         "#version 120\nuniform float a[6];\n"
         "void main() { float b[6] = a; gl_FragColor = vec4(b[0], a[1], 0.0, 1.0); }\n",
         "a[0]", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        GLint linked = 0;
        const GLuint program = LinkedProgram(
            {{GL_VERTEX_SHADER, c.vertex}, {GL_FRAGMENT_SHADER, c.fragment}}, {}, &linked);
        ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
        const std::map<std::string, Active> active = ActiveUniforms(program);
        ASSERT_EQ(active.count(c.array), 1u);
        EXPECT_EQ(active.at(c.array).size, c.size);
        EXPECT_EQ(active.count("unused[0]"), 0u);
        const std::pair<GLint, GLint> sizes = QueriedSizes(program, c.array);
        EXPECT_EQ(sizes.first, c.size);
        EXPECT_EQ(sizes.second, c.size);
        // The last active element has a location; the one after it none.
        const std::string base = std::string(c.array).substr(0, std::string(c.array).find('['));
        EXPECT_GE(Location(program, (base + "[" + std::to_string(c.size - 1) + "]").c_str()), 0);
        EXPECT_EQ(Location(program, (base + "[" + std::to_string(c.size) + "]").c_str()), -1);
        // A copy loaded from the program's binary answers the same.
        ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
        GLint copy = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &copy);
        const std::map<std::string, Active> loaded = ActiveUniforms(static_cast<GLuint>(copy));
        ASSERT_EQ(loaded.count(c.array), 1u);
        EXPECT_EQ(loaded.at(c.array).size, c.size);
        EXPECT_EQ(Location(static_cast<GLuint>(copy),
                           (base + "[" + std::to_string(c.size) + "]").c_str()),
                  -1);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        CloseScreen();
    }
}

// The values set through the remaining locations are drawn: one element at
// a time, and the whole array from element 0 with a count past the active
// elements (the extra values are dropped).
TEST_F(UniformArrayDrawTest, TheActiveElementsTakeTheirValues) {
    const GLuint program = FragmentProgram(
        "#version 120\nuniform vec4 color[50];\n"
        "void main() { gl_FragColor = color[24] + color[2]; }\n");
    ASSERT_NE(program, 0u);
    Gl<void(GLuint)>("glUseProgram", program);
    using Uniform4f = void(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
    Gl<Uniform4f>("glUniform4f", Location(program, "color[24]"), 0.25f, 0.5f, 0.0f, 0.75f);
    Gl<Uniform4f>("glUniform4f", Location(program, "color[2]"), 0.25f, 0.0f, 0.125f, 0.0f);
    DrawAndExpect(program, [](int, int) {
        return Rgba{Unorm8(0.5), Unorm8(0.5), Unorm8(0.125), Unorm8(0.75)};
    });
    std::vector<GLfloat> values(4 * 50, 0.0f);
    for (int e = 0; e < 50; ++e) values[4 * e] = static_cast<GLfloat>(e) / 100.0f;
    Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", Location(program, "color"),
                                             GLsizei{50}, values.data());
    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    GLfloat read[4] = {-1, -1, -1, -1};
    Gl<void(GLuint, GLint, GLfloat*)>("glGetUniformfv", program, Location(program, "color[24]"),
                                      read);
    EXPECT_EQ(read[0], 0.24f);
    DrawAndExpect(program, [](int, int) { return Rgba{Unorm8(0.24 + 0.02), 0, 0, 0}; });
    // The location after the last active element names no uniform: setting
    // or reading it is GL_INVALID_OPERATION and changes nothing drawn.
    const GLint past = Location(program, "color[24]") + 1;
    Gl<Uniform4f>("glUniform4f", past, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_INVALID_OPERATION));
    Gl<void(GLuint, GLint, GLfloat*)>("glGetUniformfv", program, past, read);
    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_INVALID_OPERATION));
    DrawAndExpect(program, [](int, int) { return Rgba{Unorm8(0.24 + 0.02), 0, 0, 0}; });
    ExpectBatchesEnded();
    CloseScreen();
}

// Structure arrays: the members of the elements past the last one read are
// not active uniforms (no name, no location), built-in ones included, and
// the longest-name queries count only active names.
TEST_F(UniformArrayDrawTest, StructureArrayElementsPastTheLastReadAreInactive) {
    const GLuint program = FragmentProgram(
        "#version 120\nstruct S { vec4 v; float w; };\nuniform S s[4];\n"
        "void main() {\n"
        "  gl_FragColor = s[0].v + s[1].v + gl_LightSource[0].ambient;\n}\n");
    ASSERT_NE(program, 0u);
    // Every active name belongs to element 0 of gl_LightSource or to
    // elements 0 and 1 of s; those read are there.
    const std::map<std::string, Active> active = ActiveUniforms(program);
    size_t longest = 0;
    for (const auto& [name, entry] : active) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(name.rfind("gl_LightSource[0].", 0) == 0 || name.rfind("s[0].", 0) == 0 ||
                    name.rfind("s[1].", 0) == 0);
        longest = std::max(longest, name.size());
    }
    EXPECT_EQ(active.count("gl_LightSource[0].ambient"), 1u);
    EXPECT_EQ(active.count("s[0].v"), 1u);
    EXPECT_EQ(active.count("s[1].v"), 1u);
    EXPECT_EQ(ProgramValue(program, GL_ACTIVE_UNIFORMS), static_cast<GLint>(active.size()));
    EXPECT_EQ(Location(program, "s[2].v"), -1);
    EXPECT_EQ(Location(program, "s[3].v"), -1);
    ASSERT_GE(Location(program, "s[1].v"), 0);
    // The longest listed name and its terminator.
    EXPECT_EQ(ProgramValue(program, GL_ACTIVE_UNIFORM_MAX_LENGTH), static_cast<GLint>(longest + 1));

    Gl<void(GLuint)>("glUseProgram", program);
    using Uniform4f = void(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
    Gl<Uniform4f>("glUniform4f", Location(program, "s[0].v"), 0.125f, 0.0f, 0.25f, 0.5f);
    Gl<Uniform4f>("glUniform4f", Location(program, "s[1].v"), 0.0f, 0.25f, 0.25f, 0.0f);
    const GLfloat ambient[4] = {0.5f, 0.25f, 0.0f, 0.25f};
    Gl<void(GLenum, GLenum, const GLfloat*)>("glLightfv", GLenum{GL_LIGHT0}, GLenum{GL_AMBIENT},
                                             ambient);
    DrawAndExpect(program, [](int, int) {
        return Rgba{Unorm8(0.625), Unorm8(0.5), Unorm8(0.5), Unorm8(0.75)};
    });
    ExpectBatchesEnded();
    CloseScreen();
}

// A packed block's member that nothing reads is no active uniform: the
// longest-name queries of both APIs leave its name out.
TEST_F(UniformArrayDrawTest, LongestNamesCountActiveUniformsOnly) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    GLint linked = 0;
    const GLuint program = LinkedProgram(
        {{GL_VERTEX_SHADER,
          "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n"},
         {GL_FRAGMENT_SHADER,
          "#version 140\nlayout(packed) uniform P { float neverReadByAnyStage; float b; };\n"
          "uniform vec4 k[3];\nout vec4 o;\n"
          "void main() { o = vec4(b) + k[1]; }\n"}},
        {}, &linked);
    ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
    const std::map<std::string, Active> active = ActiveUniforms(program);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active.count("b"), 1u);
    EXPECT_EQ(active.count("k[0]"), 1u);
    // "k[0]" and its terminator.
    EXPECT_EQ(ProgramValue(program, GL_ACTIVE_UNIFORM_MAX_LENGTH), 5);
    GLint longest = -7;
    Gl<void(GLuint, GLenum, GLenum, GLint*)>("glGetProgramInterfaceiv", program, GLenum{GL_UNIFORM},
                                             GLenum{GL_MAX_NAME_LENGTH}, &longest);
    EXPECT_EQ(longest, 5);
    CloseScreen();
}

}  // namespace

}  // namespace uniform_array_draw_test
