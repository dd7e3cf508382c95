// Texture images through the test loader and pelo7_dri.so: the entry points
// are installed, a defined image reads back byte for byte,
// glGenerateMipmap fills the next level, and a draw samples the texture
// from its GPU storage.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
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

// Integer and depth-stencil texels cannot be filtered: glGenerateMipmap
// refuses a texture whose base level has such a format and leaves the chain
// undefined, while the float and normalized formats beside them still derive
// their levels.
TEST_F(TextureImageLoaderTest, UnfilterableBaseLevelsDeriveNoMipmaps) {
    Bind(0, {});
    const struct {
        GLenum internal, format, type;
        GLenum error;
    } cases[] = {
        {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
        {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, GL_INVALID_OPERATION},
        {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, GL_INVALID_OPERATION},
        {GL_R32I, GL_RED_INTEGER, GL_INT, GL_INVALID_OPERATION},
        {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, GL_INVALID_OPERATION},
        {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_INVALID_OPERATION},
        {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
         GL_INVALID_OPERATION},
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {GL_RGBA16F, GL_RGBA, GL_FLOAT, GL_NO_ERROR},
    };
    const std::vector<uint32_t> texels(8 * 8 * 4, 3);
    for (const auto& c : cases) {
        GLuint texture = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
        TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internal), 8, 8, c.format, c.type,
                   texels.data());
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << c.internal;
        TestLoader::Call<void(GLenum)>("glGenerateMipmap", GLenum{GL_TEXTURE_2D});
        EXPECT_EQ(Error(), c.error) << std::hex << c.internal;
        GLint width = -1;
        TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>(
            "glGetTexLevelParameteriv", GLenum{GL_TEXTURE_2D}, GLint{1}, GLenum{GL_TEXTURE_WIDTH},
            &width);
        EXPECT_EQ(width, c.error == GL_NO_ERROR ? 4 : 0) << std::hex << c.internal;
        TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &texture);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every RGB and RGBA internal format read back in every client order and
// type that holds its colour: each value is the GL packing of the texel
// (c / 255, with alpha 1 for RGB formats). The 8- and 16-bit formats take
// every byte value; every format takes 0 and 255 in all sixteen channel
// combinations, which any precision keeps.
TEST_F(TextureImageLoaderTest, RgbAndRgbaFormatsReadBackInEveryClientLayout) {
    Bind(0, {});
    struct Internal {
        GLenum format;
        bool rgb;
        bool full;  // 8 or 16 bits per channel: every byte value reads back exactly
    };
    const Internal internals[] = {
        {GL_RGB, true, true},        {GL_RGB8, true, true},      {GL_RGB16, true, true},
        {GL_RGB10, true, false},     {GL_RGB12, true, false},    {GL_RGB4, true, false},
        {GL_RGB5, true, false},      {GL_R3_G3_B2, true, false}, {GL_RGBA, false, true},
        {GL_RGBA8, false, true},     {GL_RGBA16, false, true},   {GL_RGBA12, false, false},
        {GL_RGBA2, false, false},    {GL_RGBA4, false, false},   {GL_RGB5_A1, false, false},
        {GL_RGB10_A2, false, false},
    };
    struct Client {
        GLenum format, type;
        int order[4];  // the colour channel of each stored component
        int bits[4];   // packed fields from the most significant (0: components)
        int bytes;     // bytes per pixel
    };
    const Client clients[] = {
        {GL_RGB, GL_UNSIGNED_BYTE, {0, 1, 2, -1}, {0}, 3},
        {GL_BGR, GL_UNSIGNED_BYTE, {2, 1, 0, -1}, {0}, 3},
        {GL_RGBA, GL_UNSIGNED_BYTE, {0, 1, 2, 3}, {0}, 4},
        {GL_BGRA, GL_UNSIGNED_BYTE, {2, 1, 0, 3}, {0}, 4},
        {GL_RGB, GL_UNSIGNED_SHORT, {0, 1, 2, -1}, {0}, 6},
        {GL_RGBA, GL_UNSIGNED_SHORT, {0, 1, 2, 3}, {0}, 8},
        {GL_BGRA, GL_UNSIGNED_SHORT, {2, 1, 0, 3}, {0}, 8},
        {GL_RGB, GL_FLOAT, {0, 1, 2, -1}, {0}, 12},
        {GL_RGBA, GL_FLOAT, {0, 1, 2, 3}, {0}, 16},
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, {0, 1, 2, 3}, {8, 8, 8, 8}, 4},
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, {3, 2, 1, 0}, {8, 8, 8, 8}, 4},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, {2, 1, 0, 3}, {8, 8, 8, 8}, 4},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {3, 0, 1, 2}, {8, 8, 8, 8}, 4},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {0, 1, 2, -1}, {5, 6, 5, 0}, 2},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, {0, 1, 2, 3}, {4, 4, 4, 4}, 2},
        {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {3, 2, 1, 0}, {2, 10, 10, 10}, 4},
        {GL_ABGR_EXT, GL_UNSIGNED_BYTE, {3, 2, 1, 0}, {0}, 4},
        {GL_BGR, GL_UNSIGNED_SHORT, {2, 1, 0, -1}, {0}, 6},
        {GL_BGRA, GL_FLOAT, {2, 1, 0, 3}, {0}, 16},
        {GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {0, 1, 2, -1}, {3, 3, 2, 0}, 1},
        {GL_RGB, GL_UNSIGNED_BYTE_2_3_3_REV, {2, 1, 0, -1}, {2, 3, 3, 0}, 1},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, {2, 1, 0, -1}, {5, 6, 5, 0}, 2},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {3, 2, 1, 0}, {4, 4, 4, 4}, 2},
        {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, {0, 1, 2, 3}, {5, 5, 5, 1}, 2},
        {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {3, 0, 1, 2}, {1, 5, 5, 5}, 2},
        {GL_BGRA, GL_UNSIGNED_INT_10_10_10_2, {2, 1, 0, 3}, {10, 10, 10, 2}, 4},
    };
    // Pattern A: every byte value in each channel; pattern B: 0 and 255.
    constexpr int kWidth = 16, kHeight = 16;
    std::vector<uint8_t> every(4 * kWidth * kHeight), extremes(4 * kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        for (int c = 0; c < 4; ++c) {
            every[4 * i + c] = static_cast<uint8_t>(i * (2 * c + 1) + 37 * c);
            extremes[4 * i + c] = ((i >> c) & 1) != 0 ? 255 : 0;
        }
    }
    GLuint texture = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    TestLoader::Call<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, GLint{1});
    for (const Internal& in : internals) {
        for (const std::vector<uint8_t>* data : {&every, &extremes}) {
            if (data == &every && !in.full) continue;
            TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(in.format), kWidth, kHeight, GL_RGBA,
                       GL_UNSIGNED_BYTE, data->data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << in.format;
            for (const Client& cl : clients) {
                std::vector<uint8_t> back(static_cast<size_t>(cl.bytes) * kWidth * kHeight, 0xCD);
                GetTexImage(GL_TEXTURE_2D, 0, cl.format, cl.type, back.data());
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                int wrong = 0;
                for (int i = 0; i < kWidth * kHeight && wrong < 3; ++i) {
                    double colour[4];
                    for (int c = 0; c < 4; ++c) colour[c] = (*data)[4 * i + c] / 255.0;
                    if (in.rgb) colour[3] = 1.0;
                    const uint8_t* got = back.data() + static_cast<size_t>(cl.bytes) * i;
                    uint8_t want[16] = {};
                    if (cl.bits[0] != 0) {
                        uint32_t word = 0;
                        for (int f = 0; f < 4 && cl.bits[f] != 0; ++f) {
                            const double max = (1u << cl.bits[f]) - 1;
                            word = (word << cl.bits[f]) |
                                   static_cast<uint32_t>(std::lround(colour[cl.order[f]] * max));
                        }
                        std::memcpy(want, &word, static_cast<size_t>(cl.bytes));
                    } else {
                        for (int k = 0; k < 4 && cl.order[k] >= 0; ++k) {
                            const double v = colour[cl.order[k]];
                            if (cl.type == GL_UNSIGNED_BYTE) {
                                want[k] = static_cast<uint8_t>(std::lround(v * 255));
                            } else if (cl.type == GL_UNSIGNED_SHORT) {
                                const auto u = static_cast<uint16_t>(std::lround(v * 65535));
                                std::memcpy(want + 2 * k, &u, 2);
                            } else {
                                const auto f = static_cast<float>(v);
                                std::memcpy(want + 4 * k, &f, 4);
                            }
                        }
                    }
                    if (std::memcmp(got, want, static_cast<size_t>(cl.bytes)) != 0) {
                        std::string bytes;
                        for (int k = 0; k < cl.bytes; ++k) {
                            bytes += " " + std::to_string(got[k]) + "/" + std::to_string(want[k]);
                        }
                        ADD_FAILURE() << "internal 0x" << std::hex << in.format << " client 0x"
                                      << cl.format << "/0x" << cl.type << std::dec << " texel " << i
                                      << " bytes got/want" << bytes;
                        ++wrong;
                    }
                }
            }
        }
    }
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
