// Texture images through the test loader and pelo7_dri.so: the entry points
// are installed, a defined image reads back byte for byte and
// glGenerateMipmap fills the next level.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace {

class TextureImageLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
    }
    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static void TexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h,
                           GLenum format, GLenum type, const void* data) {
        TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                              const void*)>("glTexImage2D", target, level, internal, w, h, GLint{0},
                                            format, type, data);
    }
    static void GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* data) {
        TestLoader::Call<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", target, level,
                                                                     format, type, data);
    }
};

TEST_F(TextureImageLoaderTest, DefinedImagesReadBackAndMipmapsFill) {
    Bind(0, {});
    for (const char* name : {"glTexImage1D", "glTexImage2D", "glTexImage3D", "glGetTexImage"})
        EXPECT_NE(TestLoader::CurrentEntry(name), TestLoader::CurrentEntry("glClear")) << name;
    GLuint texture = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    std::vector<uint8_t> data(4 * 2 * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(8 * i);
    TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> back(data.size(), 0);
    GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(back, data);

    TestLoader::Call<void(GLenum)>("glGenerateMipmap", GLenum{GL_TEXTURE_2D});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // Level 1 (2 x 1): each texel the mean of a 2 x 2 footprint.
    std::vector<uint8_t> one(2 * 4, 0);
    GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, one.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int x = 0; x < 2; ++x) {
        for (int c = 0; c < 4; ++c) {
            const int sum = data[(2 * x) * 4 + c] + data[(2 * x + 1) * 4 + c] +
                            data[(4 + 2 * x) * 4 + c] + data[(4 + 2 * x + 1) * 4 + c];
            EXPECT_EQ(one[x * 4 + c], (sum + 2) / 4) << x << "," << c;
        }
    }
    TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, -4, 2, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

}  // namespace
