// The pixel state entry points through the test loader and pelo7_dri.so:
// installed in the dispatch, and glPixelMap reading a pixel unpack buffer
// with its offset checks.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/loader_screen_fixture.h"

namespace {

class PixelStateLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
    }
    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static void MapFv(GLenum map, GLsizei size, uintptr_t offset) {
        TestLoader::Call<void(GLenum, GLsizei, const GLfloat*)>(
            "glPixelMapfv", map, size, reinterpret_cast<const GLfloat*>(offset));
    }
};

TEST_F(PixelStateLoaderTest, EntryPointsAndUnpackBufferOffsets) {
    Bind(0, {});  // compatibility
    for (const char* name :
         {"glPixelStorei", "glPixelStoref", "glPixelTransferi", "glPixelTransferf", "glPixelMapfv",
          "glPixelMapuiv", "glPixelMapusv", "glPixelZoom"})
        EXPECT_NE(TestLoader::CurrentEntry(name), TestLoader::CurrentEntry("glClear")) << name;
    TestLoader::Call<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, GLint{3});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    TestLoader::Call<void(GLenum, GLfloat)>("glPixelTransferf", GLenum{GL_ZOOM_X}, 2.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, buffer);
    // Bound but without storage: size 0.
    MapFv(GL_PIXEL_MAP_R_TO_R, 1, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_UNPACK_BUFFER}, GLsizeiptr{16},
        static_cast<const void*>(values), GLenum{GL_STATIC_DRAW});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    MapFv(GL_PIXEL_MAP_R_TO_R, 4, 2);  // offset not a multiple of 4
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    MapFv(GL_PIXEL_MAP_R_TO_R, 5, 0);  // 20 bytes from a 16-byte buffer
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    MapFv(GL_PIXEL_MAP_R_TO_R, 1, ~uintptr_t{3});  // an offset near 2^64
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    MapFv(GL_PIXEL_MAP_R_TO_R, 4, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    MapFv(GL_PIXEL_MAP_I_TO_R, 2, 8);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // A mapped buffer is refused.
    TestLoader::Call<void*(GLenum, GLenum)>("glMapBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER},
                                            GLenum{GL_READ_ONLY});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    MapFv(GL_PIXEL_MAP_R_TO_R, 4, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

}  // namespace
