// The environment and local parameter entry points through the test loader
// and pelo7_dri.so: limits per kind, plural ranges, the error order, double
// conversion and the named forms, read back through the parameter queries.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "tests/support/loader_screen_fixture.h"

namespace {

using Vec = std::array<float, 4>;

class ArbParametersLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    }
    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static Vec Env(GLenum target, GLuint index) {
        Vec v{};
        TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetProgramEnvParameterfvARB", target,
                                                         index, v.data());
        return v;
    }
    static Vec Local(GLenum target, GLuint index) {
        Vec v{};
        TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetProgramLocalParameterfvARB", target,
                                                         index, v.data());
        return v;
    }
    static void SetEnv(GLenum target, GLuint index, Vec v) {
        TestLoader::Call<void(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>(
            "glProgramEnvParameter4fARB", target, index, v[0], v[1], v[2], v[3]);
    }
    static void SetEnvs(GLenum target, GLuint index, GLsizei count, const float* values) {
        TestLoader::Call<void(GLenum, GLuint, GLsizei, const GLfloat*)>(
            "glProgramEnvParameters4fvEXT", target, index, count, values);
    }
};

TEST_F(ArbParametersLoaderTest, EnvironmentLimitsPerKind) {
    struct Case {
        GLenum target;
        GLuint firstBad;
    } cases[] = {{GL_VERTEX_PROGRAM_ARB, 300}, {GL_FRAGMENT_PROGRAM_ARB, 256}};
    for (const Case& c : cases) {
        SetEnv(c.target, c.firstBad - 1, {1, 2, 3, 4});
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Env(c.target, c.firstBad - 1), (Vec{1, 2, 3, 4}));
        SetEnv(c.target, c.firstBad, {5, 6, 7, 8});
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    }
    // The kinds keep their own arrays.
    EXPECT_EQ(Env(GL_FRAGMENT_PROGRAM_ARB, 255), (Vec{1, 2, 3, 4}));
    SetEnv(GL_VERTEX_PROGRAM_ARB, 7, {9, 9, 9, 9});
    EXPECT_EQ(Env(GL_FRAGMENT_PROGRAM_ARB, 7), (Vec{0, 0, 0, 0}));
    SetEnv(GL_TEXTURE_2D, 0, {1, 1, 1, 1});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(ArbParametersLoaderTest, PluralFormsStoreTheVectorsInRange) {
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SetEnvs(GL_VERTEX_PROGRAM_ARB, 298, 4, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Env(GL_VERTEX_PROGRAM_ARB, 298), (Vec{1, 2, 3, 4}));
    EXPECT_EQ(Env(GL_VERTEX_PROGRAM_ARB, 299), (Vec{5, 6, 7, 8}));
    // A count that would wrap 32 bits stores nothing past the limit and
    // records one error.
    SetEnvs(GL_FRAGMENT_PROGRAM_ARB, 0xFFFFFFF0u, 0x7FFFFFFF, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // A negative count is refused before the target.
    SetEnvs(GL_TEXTURE_2D, 0, -1, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    SetEnvs(GL_FRAGMENT_PROGRAM_ARB, 3, 0, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Env(GL_FRAGMENT_PROGRAM_ARB, 3), (Vec{0, 0, 0, 0}));
}

TEST_F(ArbParametersLoaderTest, LocalFormsWriteTheBoundOrNamedProgram) {
    GLuint names[2] = {};
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenProgramsARB", 2, names);
    TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, names[0]);
    // Doubles are converted to float.
    TestLoader::Call<void(GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble)>(
        "glProgramLocalParameter4dARB", GL_FRAGMENT_PROGRAM_ARB, 3, 0.1, 2.0, -3.5, 1e40);
    EXPECT_EQ(Local(GL_FRAGMENT_PROGRAM_ARB, 3),
              (Vec{0.1f, 2.0f, -3.5f, std::numeric_limits<float>::infinity()}));
    const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TestLoader::Call<void(GLenum, GLuint, GLsizei, const GLfloat*)>(
        "glProgramLocalParameters4fvEXT", GL_FRAGMENT_PROGRAM_ARB, 254, 2, v);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Local(GL_FRAGMENT_PROGRAM_ARB, 255), (Vec{5, 6, 7, 8}));
    TestLoader::Call<void(GLenum, GLuint, const GLfloat*)>("glProgramLocalParameter4fvARB",
                                                           GL_FRAGMENT_PROGRAM_ARB, 256, v);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Name 0 writes the default program, not the bound one; a named program
    // is made on first use and keeps its values.
    using Named = void(GLuint, GLenum, GLuint, const GLfloat*);
    TestLoader::Call<Named>("glNamedProgramLocalParameter4fvEXT", 0, GL_FRAGMENT_PROGRAM_ARB, 3,
                            v + 4);
    EXPECT_EQ(Local(GL_FRAGMENT_PROGRAM_ARB, 3),
              (Vec{0.1f, 2.0f, -3.5f, std::numeric_limits<float>::infinity()}));
    TestLoader::Call<Named>("glNamedProgramLocalParameter4fvEXT", names[1], GL_FRAGMENT_PROGRAM_ARB,
                            9, v);
    TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, names[1]);
    EXPECT_EQ(Local(GL_FRAGMENT_PROGRAM_ARB, 9), (Vec{1, 2, 3, 4}));
    TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, 0);
    EXPECT_EQ(Local(GL_FRAGMENT_PROGRAM_ARB, 3), (Vec{5, 6, 7, 8}));
    // A program of the other kind is refused.
    TestLoader::Call<Named>("glNamedProgramLocalParameter4fvEXT", names[1], GL_VERTEX_PROGRAM_ARB,
                            0, v);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    using NamedPlural = void(GLuint, GLenum, GLuint, GLsizei, const GLfloat*);
    TestLoader::Call<NamedPlural>("glNamedProgramLocalParameters4fvEXT", names[1],
                                  GL_FRAGMENT_PROGRAM_ARB, 255, 2, v);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

}  // namespace
