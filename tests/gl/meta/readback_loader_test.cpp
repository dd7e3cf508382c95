// glGetTexImage of every texture kind through the test loader and
// pelo7_dri.so on the simulated GPU of every family: each level of each
// cube face, 3D slice and array layer reads back what was given (in BGRA
// order, which the GPU reorders). A level is read by one draw per image:
// a 2D or rectangle level, each layer of a 1D or 2D array and each
// layer-face of a cube-map array; cube faces and 3D textures, which the
// pixel path keeps from the GPU but for BPTC levels, are read on the CPU.
// BPTC levels of every kind read back as the simulated GPU's sampler
// decodes their blocks, by the GPU and by the driver's own decoder.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/gpu/bptc_blocks.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <class F, class... A>
auto Gl(const char* name, A... args) {
    return TestLoader::Call<F>(name, args...);
}

constexpr uint16_t kEveryFamily[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};

// One texture kind: its target, the images glGetTexImage names (one per
// cube face), and its size.
struct TextureKind {
    const char* name;
    GLenum target;
    int dimensions;  // of glTexStorage*: 1D arrays and cube maps take 2
    int width, height, depth;
    size_t draws;  // of one level's read-back
};
const TextureKind kKinds[] = {
    {"2D", GL_TEXTURE_2D, 2, 16, 8, 1, 1},
    {"rectangle", GL_TEXTURE_RECTANGLE, 2, 12, 6, 1, 1},
    {"2D array of one layer", GL_TEXTURE_2D_ARRAY, 3, 16, 8, 1, 1},
    {"2D array of three layers", GL_TEXTURE_2D_ARRAY, 3, 16, 8, 3, 3},
    {"cube map", GL_TEXTURE_CUBE_MAP, 2, 8, 8, 1, 0},
    {"3D of one slice", GL_TEXTURE_3D, 3, 16, 8, 1, 0},
    {"1D array of one layer", GL_TEXTURE_1D_ARRAY, 2, 16, 1, 1, 1},
    {"1D array of four layers", GL_TEXTURE_1D_ARRAY, 2, 16, 4, 1, 4},
    {"cube-map array of one cube", GL_TEXTURE_CUBE_MAP_ARRAY, 3, 8, 8, 6, 6},
    {"cube-map array of two cubes", GL_TEXTURE_CUBE_MAP_ARRAY, 3, 4, 4, 12, 12},
};

// A distinct RGBA8 texel for every image, level, layer and place.
uint32_t Texel(int image, int level, int layer, int x, int y) {
    return 0xFF000000u | uint32_t(image * 37 + layer * 11 + level * 5) << 16 |
           uint32_t(y * 16 + x) << 8 | uint32_t(0x80 + image * 16 + level);
}

class ReadbackLoaderTest : public LoaderScreenTest, public ::testing::WithParamInterface<uint16_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen(GetParam()));
        Bind(0, {});
    }
    // Every batch since `first` ran to its end; returns the rectangles
    // they drew.
    size_t DrawsSince(size_t first) {
        const size_t count = simk_batch_count(fd_);
        size_t draws = 0;
        for (size_t i = first; i < count; ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            EXPECT_TRUE(b->gpu_ended)
                << "batch " << i << ": " << (b->gpu_fault != nullptr ? b->gpu_fault : "");
            draws += DecodeBatch(b->bytes, b->batch_len).Count("primitive");
        }
        return draws;
    }
};

// sRGB texels read back as stored.
TEST_P(ReadbackLoaderTest, EveryKindFaceLayerAndLevel) {
    for (const GLenum internalFormat : {GLenum{GL_RGBA8}, GLenum{GL_SRGB8_ALPHA8}})
        for (const TextureKind& k : kKinds) {
            SCOPED_TRACE(std::string(k.name) + (internalFormat == GL_RGBA8 ? "" : ", sRGB"));
            GLuint name = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
            Gl<void(GLenum, GLuint)>("glBindTexture", k.target, name);
            const int levels = k.target == GL_TEXTURE_RECTANGLE ? 1 : 2;
            if (k.dimensions == 2) {
                Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
                    "glTexStorage2D", k.target, levels, internalFormat, k.width, k.height);
            } else {
                Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei)>(
                    "glTexStorage3D", k.target, levels, internalFormat, k.width, k.height, k.depth);
            }
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            const bool cube = k.target == GL_TEXTURE_CUBE_MAP;
            const int images = cube ? 6 : 1;
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
            // What each image and level holds, row after row, layer after layer.
            auto given = [&](int image, int level) {
                const int w = std::max(k.width >> level, 1);
                const int h =
                    k.target == GL_TEXTURE_1D_ARRAY ? k.height : std::max(k.height >> level, 1);
                std::vector<uint32_t> texels;
                for (int layer = 0; layer < k.depth; ++layer)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            texels.push_back(Texel(image, level, layer, x, y));
                return texels;
            };
            for (int image = 0; image < images; ++image)
                for (int level = 0; level < levels; ++level) {
                    const std::vector<uint32_t> texels = given(image, level);
                    const int w = std::max(k.width >> level, 1);
                    const int h =
                        k.target == GL_TEXTURE_1D_ARRAY ? k.height : std::max(k.height >> level, 1);
                    const GLenum target =
                        cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + image) : k.target;
                    if (k.dimensions == 2) {
                        Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                const void*)>("glTexSubImage2D", target, level, 0, 0, w, h,
                                              GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                              texels.data());
                    } else {
                        Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei,
                                GLenum, GLenum, const void*)>(
                            "glTexSubImage3D", target, level, 0, 0, 0, w, h, k.depth,
                            GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, texels.data());
                    }
                }
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            for (int image = 0; image < images; ++image)
                for (int level = 0; level < levels; ++level) {
                    SCOPED_TRACE("image " + std::to_string(image) + ", level " +
                                 std::to_string(level));
                    // Read as BGRA, a reordering the GPU draws.
                    std::vector<uint32_t> want = given(image, level);
                    for (uint32_t& v : want)
                        v = (v & 0xFF00FF00u) | (v >> 16 & 0xFF) | (v & 0xFF) << 16;
                    Gl<void()>("glFinish");
                    const size_t first = simk_batch_count(fd_);
                    std::vector<uint32_t> got(want.size() + 4, 0x12345678);
                    const GLenum target =
                        cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + image) : k.target;
                    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                        "glGetTexImage", target, level, GLenum{GL_BGRA}, GLenum{GL_UNSIGNED_BYTE},
                        got.data());
                    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                    Gl<void()>("glFinish");
                    EXPECT_EQ(DrawsSince(first), k.draws);
                    size_t wrong = 0, at = 0;
                    for (size_t i = 0; i < want.size(); ++i)
                        if (got[i] != want[i] && wrong++ == 0) at = i;
                    EXPECT_EQ(wrong, 0u) << "first at " << at << ": " << std::hex << got[at]
                                         << " instead of " << want[at];
                    for (size_t i = want.size(); i < got.size(); ++i)
                        EXPECT_EQ(got[i], 0x12345678u) << "written past the image";
                }
        }
}

// The half-float bits as a float.
float HalfValue(uint16_t h) {
    const int exponent = h >> 10 & 31, mantissa = h & 1023;
    const float magnitude = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                          : std::ldexp(float(1024 + mantissa), exponent - 25);
    return (h & 0x8000) != 0 ? -magnitude : magnitude;
}

// Random blocks (every mode) of each BPTC format in each texture kind, two
// levels: glGetTexImage as RGBA floats gives every texel of every face,
// layer or slice as the sampler decodes it, through one draw per image on
// the GPU and through the driver's decoder when the GPU is not used for
// read-back; the float formats are not clamped.
TEST_P(ReadbackLoaderTest, BptcLevelsOfEveryKind) {
    struct Format {
        const char* name;
        GLenum format;
        int kind;  // 0 unorm, 1 signed float, 2 unsigned float
    };
    const Format kFormats[] = {
        {"unorm", GL_COMPRESSED_RGBA_BPTC_UNORM, 0},
        {"sRGB unorm", GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0},
        {"signed float", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 1},
        {"unsigned float", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 2},
    };
    struct Kind {
        const char* name;
        GLenum target;
        int width, height, depth;  // depth: layers, layer-faces or slices
        bool slicesShrink;         // 3D: the depth halves with the level
    };
    const Kind kBptcKinds[] = {
        {"2D", GL_TEXTURE_2D, 16, 8, 1, false},
        {"cube map", GL_TEXTURE_CUBE_MAP, 8, 8, 1, false},
        {"2D array", GL_TEXTURE_2D_ARRAY, 8, 12, 3, false},
        {"3D", GL_TEXTURE_3D, 8, 8, 4, true},
    };
    // RGBA floats are written by the GPU; BGRA floats, which it has no view
    // of, by the driver's decoder.
    for (const bool gpu : {true, false}) {
        for (const Format& f : kFormats)
            for (const Kind& k : kBptcKinds) {
                SCOPED_TRACE(std::string(gpu ? "GPU, " : "CPU, ") + f.name + ", " + k.name);
                GLuint name = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
                Gl<void(GLenum, GLuint)>("glBindTexture", k.target, name);
                const bool cube = k.target == GL_TEXTURE_CUBE_MAP;
                const int images = cube ? 6 : 1;
                std::mt19937 random(f.format * 7 + k.target);
                // blocks[image][level]: the level's blocks, slice after slice.
                std::vector<uint8_t> blocks[6][2];
                for (int image = 0; image < images; ++image)
                    for (int level = 0; level < 2; ++level) {
                        const int w = k.width >> level, h = k.height >> level;
                        const int d = k.slicesShrink ? std::max(k.depth >> level, 1) : k.depth;
                        std::vector<uint8_t>& b = blocks[image][level];
                        b.resize(size_t((w + 3) / 4) * ((h + 3) / 4) * d * 16);
                        for (uint8_t& byte : b) byte = uint8_t(random());
                        const GLenum target =
                            cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + image) : k.target;
                        if (k.target == GL_TEXTURE_2D || cube) {
                            Gl<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                                    const void*)>("glCompressedTexImage2D", target, level, f.format,
                                                  w, h, 0, GLsizei(b.size()), b.data());
                        } else {
                            Gl<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint,
                                    GLsizei, const void*)>("glCompressedTexImage3D", target, level,
                                                           f.format, w, h, d, 0, GLsizei(b.size()),
                                                           b.data());
                        }
                        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR))
                            << image << "," << level;
                    }
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target,
                                                GLenum{GL_TEXTURE_MAX_LEVEL}, 1);
                Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                for (int image = 0; image < images; ++image)
                    for (int level = 0; level < 2; ++level) {
                        SCOPED_TRACE("image " + std::to_string(image) + ", level " +
                                     std::to_string(level));
                        const int w = k.width >> level, h = k.height >> level;
                        const int d = k.slicesShrink ? std::max(k.depth >> level, 1) : k.depth;
                        const int across = (w + 3) / 4, down = (h + 3) / 4;
                        std::vector<float> want;
                        for (int z = 0; z < d; ++z)
                            for (int y = 0; y < h; ++y)
                                for (int x = 0; x < w; ++x) {
                                    const uint8_t* block =
                                        &blocks[image][level]
                                               [((size_t(z) * down + y / 4) * across + x / 4) * 16];
                                    const uint32_t t = uint32_t(y % 4 * 4 + x % 4);
                                    float rgba[4] = {0, 0, 0, 1};
                                    if (f.kind == 0) {
                                        uint8_t v[4];
                                        simgpu::DecodeBptcUnormTexel(block, t, v);
                                        for (int c = 0; c < 4; ++c) rgba[c] = float(v[c] / 255.0);
                                    } else {
                                        uint16_t v[3];
                                        simgpu::DecodeBptcFloatTexel(block, t, f.kind == 1, v);
                                        for (int c = 0; c < 3; ++c) rgba[c] = HalfValue(v[c]);
                                    }
                                    if (!gpu) std::swap(rgba[0], rgba[2]);
                                    want.insert(want.end(), rgba, rgba + 4);
                                }
                        Gl<void()>("glFinish");
                        const size_t first = simk_batch_count(fd_);
                        std::vector<float> got(want.size() + 4, -7.0f);
                        const GLenum target =
                            cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + image) : k.target;
                        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                            "glGetTexImage", target, level, GLenum{gpu ? GL_RGBA : GL_BGRA},
                            GLenum{GL_FLOAT}, got.data());
                        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                        Gl<void()>("glFinish");
                        EXPECT_EQ(DrawsSince(first), gpu ? size_t(d) : 0u);
                        size_t wrong = 0, at = 0;
                        for (size_t i = 0; i < want.size(); ++i)
                            if (!(std::fabs(got[i] - want[i]) <=
                                  1e-6f * std::max(1.0f, std::fabs(want[i]))) &&
                                wrong++ == 0)
                                at = i;
                        EXPECT_EQ(wrong, 0u) << "first at texel " << at / 4 << " channel " << at % 4
                                             << ": " << got[at] << " instead of " << want[at];
                        for (size_t i = want.size(); i < got.size(); ++i)
                            EXPECT_EQ(got[i], -7.0f) << "written past the image";
                    }
                Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &name);
            }
    }
}

// A cube face whose base level is defined again at another size leaves the
// other faces' texels as they were: they read back (after a clear of one of
// them through an attachment), the cube is incomplete (the unit draws the
// primary colour) until the faces agree again, and then each face draws its
// own texels. The odd face is smaller and larger than the others.
TEST_P(ReadbackLoaderTest, CubeFacesOfAnotherSizeKeepTheOthersTexels) {
    const uint32_t kFace[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u,
                               0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};
    const uint32_t kOdd = 0xFF808080u, kCleared = 0xFFFFFFFFu, kPrimary = 0xFF404040u;
    const float kDirection[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    auto define = [](int face, GLsizei size, uint32_t texel) {
        const std::vector<uint32_t> texels(static_cast<size_t>(size) * size, texel);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLint{GL_RGBA8}, size,
            size, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, texels.data());
    };
    auto readBack = [](int face, GLsizei size) {
        std::vector<uint32_t> got(static_cast<size_t>(size) * size, 0x12345678u);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(got.data()));
        return got;
    };
    // A 4 x 4 RGBA8 target for the draws, and a framebuffer for the face.
    GLuint fbo[2] = {}, rb = 0;
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 2, fbo);
    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &rb);
    Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, rb);
    Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                               GLenum{GL_RGBA8}, 4, 4);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo[1]);
    Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                                             GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER},
                                             rb);
    // The colour a quad drawn with the cube's lookup in the face's
    // direction leaves in the target.
    auto drawn = [&](int face) {
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo[1]);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 4, 4);
        Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_CUBE_MAP});
        Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                        GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_REPLACE});
        Gl<void(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub", GLubyte{0x40}, GLubyte{0x40},
                                                     GLubyte{0x40}, GLubyte{0xFF});
        Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : corners) {
            const float* d = kDirection[face];
            Gl<void(GLfloat, GLfloat, GLfloat)>("glTexCoord3f", d[0], d[1], d[2]);
            Gl<void(GLfloat, GLfloat)>("glVertex2f", corner[0], corner[1]);
        }
        Gl<void()>("glEnd");
        Gl<void(GLenum)>("glDisable", GLenum{GL_TEXTURE_CUBE_MAP});
        uint32_t pixel = 0;
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 1, 1, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, &pixel);
        return pixel;
    };
    // Faces large enough that a face of the larger size written into the
    // place of one of the smaller would run past the storage.
    constexpr GLsizei kSize = 64;
    for (GLsizei odd : {16, 256}) {
        SCOPED_TRACE("odd face of size " + std::to_string(odd));
        GLuint cube = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &cube);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_CUBE_MAP}, cube);
        for (GLenum pname : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP}, pname,
                                            GLint{GL_NEAREST});
        for (int face = 0; face < 6; ++face) define(face, kSize, kFace[face]);
        // Drawn once, so that the faces live in the texture's storage.
        EXPECT_EQ(drawn(0), kFace[0]) << std::hex << "all faces of one size";
        define(5, odd, kOdd);
        EXPECT_EQ(drawn(0), kPrimary) << std::hex << "faces of two sizes";
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo[0]);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_CUBE_MAP_NEGATIVE_X}, cube, 0);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum{GL_FRAMEBUFFER_COMPLETE});
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 1.0f, 1.0f, 1.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_CUBE_MAP_NEGATIVE_X}, GLuint{0}, 0);
        for (int face = 0; face < 6; ++face) {
            const GLsizei size = face == 5 ? odd : kSize;
            const uint32_t want = face == 5 ? kOdd : face == 1 ? kCleared : kFace[face];
            const std::vector<uint32_t> got = readBack(face, size);
            EXPECT_EQ(got, std::vector<uint32_t>(got.size(), want)) << "face " << face;
        }
        EXPECT_EQ(drawn(0), kPrimary) << std::hex << "faces of two sizes, after the clear";
        // The odd face takes the others' size again: the cube is complete.
        define(5, kSize, kFace[5]);
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(drawn(face), face == 1 ? kCleared : kFace[face]) << std::hex << face;
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &cube);
    }
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

INSTANTIATE_TEST_SUITE_P(Families, ReadbackLoaderTest, ::testing::ValuesIn(kEveryFamily),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                             return "family" + std::to_string(9 + info.index);
                         });

}  // namespace
