// Object labels through the test loader and pelo7_dri.so: the label entry
// points are installed in the dispatch and work on the bound context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/loader_screen_fixture.h"

namespace {

class ObjectLabelsLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
    }

    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static void Label(GLenum identifier, GLuint name, const char* text) {
        TestLoader::Call<void(GLenum, GLuint, GLsizei, const GLchar*)>("glObjectLabel", identifier,
                                                                       name, GLsizei{-1}, text);
    }
};

TEST_F(ObjectLabelsLoaderTest, EntryPointsReachTheBoundContext) {
    Bind(0, {});  // compatibility
    for (const char* name :
         {"glObjectLabel", "glGetObjectLabel", "glObjectPtrLabel", "glGetObjectPtrLabel"}) {
        EXPECT_NE(TestLoader::CurrentEntry(name), TestLoader::CurrentEntry("glClear")) << name;
    }
    Label(GL_DISPLAY_LIST, 1, "never generated");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Label(GL_TEXTURE, 0, "name 0");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    TestLoader::Call<void(const void*, GLsizei, GLsizei*, GLchar*)>(
        "glGetObjectPtrLabel", static_cast<const void*>(nullptr), GLsizei{0},
        static_cast<GLsizei*>(nullptr), static_cast<GLchar*>(nullptr));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // A generated buffer name keeps its label until the object exists.
    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    ASSERT_NE(buffer, 0u);
    Label(GL_BUFFER, buffer, "vertices");
    char text[16] = {};
    GLsizei length = -1;
    TestLoader::Call<void(GLenum, GLuint, GLsizei, GLsizei*, GLchar*)>(
        "glGetObjectLabel", GLenum{GL_BUFFER}, buffer, GLsizei{sizeof(text)}, &length, text);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(std::string(text), "vertices");
    EXPECT_EQ(length, 8);

    Bind(3, {0, 3, 1, 3});  // OpenGL 3.3 core
    Label(GL_DISPLAY_LIST, 1, "core has no lists");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Label(0x1234, 1, "unknown identifier");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
