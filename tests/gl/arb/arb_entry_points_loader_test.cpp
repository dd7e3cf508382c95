// The ARB program entry points through the test loader and pelo7_dri.so:
// name reservation and reuse, binding by kind, deletion, and the errors of
// glProgramStringARB.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace {

class ArbEntryPointsLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    }
    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static std::vector<GLuint> Gen(GLsizei n) {
        std::vector<GLuint> names(static_cast<size_t>(n > 0 ? n : 1), 0);
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenProgramsARB", n, names.data());
        return names;
    }
    static void Delete(std::vector<GLuint> names) {
        TestLoader::Call<void(GLsizei, const GLuint*)>(
            "glDeleteProgramsARB", static_cast<GLsizei>(names.size()), names.data());
    }
    static void BindProgram(GLenum target, GLuint name) {
        TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", target, name);
    }
    static GLboolean IsProgram(GLuint name) {
        return TestLoader::Call<GLboolean(GLuint)>("glIsProgramARB", name);
    }
    static void String(GLenum target, GLenum format, GLsizei len, const char* text) {
        TestLoader::Call<void(GLenum, GLenum, GLsizei, const void*)>(
            "glProgramStringARB", target, format, len, static_cast<const void*>(text));
    }
    static void String(GLenum target, const char* text) {
        String(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(std::strlen(text)), text);
    }
};

TEST_F(ArbEntryPointsLoaderTest, NamesAreReservedReusedAndDeleted) {
    for (const char* name : {"glProgramStringARB", "glBindProgramARB", "glGenProgramsARB",
                             "glDeleteProgramsARB", "glIsProgramARB"}) {
        EXPECT_NE(TestLoader::CurrentEntry(name), TestLoader::CurrentEntry("glClear")) << name;
    }
    EXPECT_EQ(Gen(3), (std::vector<GLuint>{1, 2, 3}));
    EXPECT_EQ(IsProgram(2), GL_FALSE);  // reserved, no object yet
    Delete({2});
    EXPECT_EQ(Gen(1), (std::vector<GLuint>{2}));
    EXPECT_EQ(Gen(2), (std::vector<GLuint>{4, 5}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Gen(-1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Delete({});
    TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteProgramsARB", GLsizei{-1}, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // The first bind creates the object, also for a name never generated.
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 4);
    BindProgram(GL_VERTEX_PROGRAM_ARB, 77);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IsProgram(4), GL_TRUE);
    EXPECT_EQ(IsProgram(77), GL_TRUE);
    EXPECT_EQ(IsProgram(0), GL_FALSE);
    // A name of the other kind is refused.
    BindProgram(GL_VERTEX_PROGRAM_ARB, 4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    BindProgram(GL_TEXTURE_2D, 4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Deleting bound and unbound names, name 0 and unknown names.
    Delete({0, 4, 77, 1234, 3});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IsProgram(4), GL_FALSE);
    EXPECT_EQ(IsProgram(77), GL_FALSE);
    // A deleted name is free again and binds a new object of either kind.
    BindProgram(GL_VERTEX_PROGRAM_ARB, 4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IsProgram(4), GL_TRUE);
}

TEST_F(ArbEntryPointsLoaderTest, ProgramStringErrors) {
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 1);
    String(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEMP r0;\nMOV r0, {1, 0, 0, 1};\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    String(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV r0, 1;\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    String(GL_FRAGMENT_PROGRAM_ARB, "!!ARBvp1.0\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    BindProgram(GL_VERTEX_PROGRAM_ARB, 2);
    String(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nADDRESS a0;\nARL a0.x, {1}.x;\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    String(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nADDRESS a0;\nARL a0, {1}.x;\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // The default program (name 0) compiles too.
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 0);
    String(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nEND");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    const char* text = "!!ARBfp1.0\nEND";
    String(GL_FRAGMENT_PROGRAM_ARB, 0x8876, 14, text);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    String(GL_TEXTURE_2D, GL_PROGRAM_FORMAT_ASCII_ARB, 14, text);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    // The format is checked before the target.
    String(GL_TEXTURE_2D, 0x8876, 14, text);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    for (GLsizei len : {0, -1, -100}) {
        String(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, len, text);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << len;
    }
    String(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 14, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The last compile's error position and string answer glGetIntegerv and
// glGetString; a compile without error clears them.
TEST_F(ArbEntryPointsLoaderTest, ErrorPositionAndStringAnswerTheQueries) {
    auto position = [] {
        GLint value = -2;
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", GL_PROGRAM_ERROR_POSITION_ARB,
                                               &value);
        return value;
    };
    auto message = [] {
        const GLubyte* text =
            TestLoader::Call<const GLubyte*(GLenum)>("glGetString", GL_PROGRAM_ERROR_STRING_ARB);
        return std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "(null)");
    };
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 1);
    EXPECT_EQ(position(), -1);
    EXPECT_EQ(message(), "");
    const char* bad = "!!ARBfp1.0\nMOV r0, 1;\nEND\n";
    String(GL_FRAGMENT_PROGRAM_ARB, bad);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // The undeclared r0 sits on line 2, after the 11-byte header line.
    EXPECT_GE(position(), 11);
    EXPECT_LT(position(), static_cast<GLint>(std::strlen(bad)));
    EXPECT_EQ(message().rfind("Error, line 2: ", 0), 0u) << message();
    String(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(position(), -1);
    EXPECT_EQ(message(), "");
}

}  // namespace

namespace {

// Programs naming predefined attributes, outputs and state compile through
// glProgramStringARB; a name of the other kind is refused.
TEST_F(ArbEntryPointsLoaderTest, PredefinedNamesCompile) {
    BindProgram(GL_VERTEX_PROGRAM_ARB, 3);
    String(GL_VERTEX_PROGRAM_ARB,
           "!!ARBvp1.0\nATTRIB p = vertex.attrib[0];\nOUTPUT o = result.position;\nMOV o, p;\n"
           "END\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    String(GL_VERTEX_PROGRAM_ARB,
           "!!ARBvp1.0\nDP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
           "MOV result.color, state.material.diffuse;\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    BindProgram(GL_FRAGMENT_PROGRAM_ARB, 4);
    String(GL_FRAGMENT_PROGRAM_ARB,
           "!!ARBfp1.0\nMUL result.color, fragment.color, program.local[0];\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    String(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, vertex.position;\nEND\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

}  // namespace
