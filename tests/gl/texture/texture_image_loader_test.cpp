// Texture images through the test loader and pelo7_dri.so: the entry points
// are installed, a defined image reads back byte for byte,
// glGenerateMipmap fills the next level, and a draw samples the texture
// from its GPU storage.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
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

// A draw that samples a texture: one relocation of the batch targets the
// texture's buffer, whose rows (at the pitch of the surface state the
// relocation sits in) hold the uploaded texels.
TEST_F(TextureImageLoaderTest, ADrawSamplesTheTextureFromItsStorage) {
    Bind(0, {});
    const char* vertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
    const char* fragment =
        "#version 330\nuniform sampler2D t;\nout vec4 c;\n"
        "void main() { c = texture(t, vec2(0.5)); }\n";
    const GLuint program = TestLoader::Call<GLuint()>("glCreateProgram");
    for (auto [type, source] : {std::pair{GLenum{GL_VERTEX_SHADER}, vertex},
                                std::pair{GLenum{GL_FRAGMENT_SHADER}, fragment}}) {
        const GLuint shader = TestLoader::Call<GLuint(GLenum)>("glCreateShader", type);
        TestLoader::Call<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        TestLoader::Call<void(GLuint)>("glCompileShader", shader);
        TestLoader::Call<void(GLuint, GLuint)>("glAttachShader", program, shader);
    }
    TestLoader::Call<void(GLuint)>("glLinkProgram", program);
    TestLoader::Call<void(GLuint)>("glUseProgram", program);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    constexpr int kWidth = 16;
    constexpr int kHeight = 4;
    GLuint texture = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    TestLoader::Call<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                                  GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
    std::vector<uint8_t> texels(4 * kWidth * kHeight);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + 1);
    TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
               texels.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    const float corners[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
    GLuint vbo = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &vbo);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, vbo);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr{sizeof corners}, corners,
        GLenum{GL_STATIC_DRAW});
    TestLoader::Call<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
        "glVertexAttribPointer", GLuint{0}, GLint{4}, GLenum{GL_FLOAT}, GLboolean{GL_FALSE},
        GLsizei{0}, static_cast<const void*>(nullptr));
    TestLoader::Call<void(GLuint)>("glEnableVertexAttribArray", GLuint{0});
    TestLoader::Call<void()>("glFlush");
    const size_t first = simk_batch_count(fd_);
    TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, GLint{0},
                                                   GLsizei{3});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void()>("glFlush");
    ASSERT_GT(simk_batch_count(fd_), first);

    bool found = false;
    for (size_t b = first; b < simk_batch_count(fd_) && !found; ++b) {
        const simk_batch* batch = simk_get_batch(fd_, b);
        for (size_t i = 0; i < batch->reloc_count && !found; ++i) {
            const simk_reloc& r = batch->relocs[i];
            std::vector<uint8_t> row(4 * kWidth);
            if (r.delta != 0 ||
                simk_bo_read(fd_, r.target_handle, 0, row.data(), row.size()) != 0 ||
                !std::equal(row.begin(), row.end(), texels.begin())) {
                continue;
            }
            // The relocated dword is dword 1 of the surface state.
            uint32_t state[3] = {};
            ASSERT_EQ(simk_bo_read(fd_, r.object_handle, r.offset + 4, state, sizeof state), 0);
            EXPECT_EQ((state[0] & 0x3FFF) + 1, uint32_t{kWidth});
            EXPECT_EQ(((state[0] >> 16) & 0x3FFF) + 1, uint32_t{kHeight});
            const uint32_t pitch = (state[1] & 0x3FFFF) + 1;
            ASSERT_GE(pitch, 4u * kWidth);
            for (int y = 1; y < kHeight; ++y) {
                ASSERT_EQ(
                    simk_bo_read(fd_, r.target_handle, uint64_t{pitch} * y, row.data(), row.size()),
                    0);
                EXPECT_TRUE(std::equal(row.begin(), row.end(), texels.begin() + 4 * kWidth * y))
                    << "row " << y;
            }
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no relocation targets the texture's buffer";
}

}  // namespace
