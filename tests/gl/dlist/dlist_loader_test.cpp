// Display lists and render modes through the test loader and pelo7_dri.so:
// glNewList switches the dispatch, the recorded state changes take effect
// when the list runs (at once as well in GL_COMPILE_AND_EXECUTE), deferred
// errors, glCallLists with a list base.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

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

}  // namespace
