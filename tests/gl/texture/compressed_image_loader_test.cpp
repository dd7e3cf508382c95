// Compressed texture images through the test loader and pelo7_dri.so:
// uncompressed client data defining a compressed level is encoded, and
// reading it back as uncompressed pixels decodes it.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/batch_decoder.h"
#include "tests/support/loader_programs.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

class CompressedImageLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        Bind(0, {});
        GLuint texture = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
        TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    }
    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static void TexImage2D(GLint internal, GLsizei w, GLsizei h, GLenum format, GLenum type,
                           const void* data) {
        TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                              const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0},
                                            internal, w, h, GLint{0}, format, type, data);
    }
    static void GetTexImage(GLenum format, GLenum type, void* data) {
        TestLoader::Call<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D}, GLint{0}, format, type, data);
    }
    static void GetCompressedTexImage(void* data) {
        TestLoader::Call<void(GLenum, GLint, void*)>("glGetCompressedTexImage",
                                                     GLenum{GL_TEXTURE_2D}, GLint{0}, data);
    }
};

// The 8-bit value of a 5- or 6-bit endpoint channel.
int Expand(int v, int bits) {
    return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4);
}

// The four colours of a DXT1 block whose first endpoint is above the second:
// the endpoints and the thirds between them, rounded.
struct Dxt1Palette {
    int c[4][3];
};
Dxt1Palette PaletteOf(uint16_t e0, uint16_t e1) {
    Dxt1Palette p{};
    const int a[3] = {Expand(e0 >> 11, 5), Expand(e0 >> 5 & 63, 6), Expand(e0 & 31, 5)};
    const int b[3] = {Expand(e1 >> 11, 5), Expand(e1 >> 5 & 63, 6), Expand(e1 & 31, 5)};
    for (int k = 0; k < 3; ++k) {
        p.c[0][k] = a[k];
        p.c[1][k] = b[k];
        p.c[2][k] = (2 * a[k] + b[k] + 1) / 3;
        p.c[3][k] = (a[k] + 2 * b[k] + 1) / 3;
    }
    return p;
}

// Decodes an opaque DXT1 image (first endpoint above the second in every
// block) of width x height texels into RGBA bytes.
std::vector<uint8_t> DecodeOpaqueDxt1(const std::vector<uint8_t>& blocks, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * height * 4);
    const uint8_t* b = blocks.data();
    for (int by = 0; by < height; by += 4)
        for (int bx = 0; bx < width; bx += 4, b += 8) {
            const Dxt1Palette p = PaletteOf(uint16_t(b[0] | b[1] << 8), uint16_t(b[2] | b[3] << 8));
            const uint32_t indices = uint32_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24);
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const int index = indices >> (2 * (4 * j + i)) & 3;
                    uint8_t* t = &out[(size_t(by + j) * width + bx + i) * 4];
                    for (int k = 0; k < 3; ++k) t[k] = uint8_t(p.c[index][k]);
                    t[3] = 255;
                }
        }
    return out;
}

// RGBA bytes defining a DXT1 level are encoded: every texel of a block
// taken from its four-colour palette comes back within one of the source
// (the interpolants' rounding), and glGetTexImage returns the decoded
// blocks exactly, with alpha 1.
TEST_F(CompressedImageLoaderTest, RgbaDataIntoDxt1EncodesAndReadsBackDecoded) {
    const int w = 8, h = 8;
    // Per block a palette of two 565 endpoints, texels cycling through it.
    const uint16_t endpoints[4][2] = {
        {0xF800, 0x001F}, {0xFFE0, 0x0841}, {0x7BEF, 0x2104}, {0x07E0, 0x0010}};
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int block = (y / 4) * 2 + x / 4;
            const Dxt1Palette p = PaletteOf(endpoints[block][0], endpoints[block][1]);
            const int index = (x + 3 * y) % 4;
            uint8_t* t = &rgba[(size_t(y) * w + x) * 4];
            for (int k = 0; k < 3; ++k) t[k] = uint8_t(p.c[index][k]);
            t[3] = uint8_t(17 * x);
        }
    TexImage2D(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> blocks(4 * 8, 0);
    GetCompressedTexImage(blocks.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> decoded = DecodeOpaqueDxt1(blocks, w, h);
    for (size_t t = 0; t < decoded.size(); t += 4) {
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(int(decoded[t + k]) - int(rgba[t + k])), 1) << t / 4 << "," << k;
    }
    std::vector<uint8_t> back(rgba.size(), 0);
    GetTexImage(GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(back, decoded);
}

void CompressedTexImage2D(GLenum target, GLenum internal, GLsizei w, GLsizei h, GLsizei size,
                          const void* data) {
    TestLoader::Call<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*)>(
        "glCompressedTexImage2D", target, GLint{0}, internal, w, h, GLint{0}, size, data);
}
void CompressedTexSubImage2D(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLsizei size,
                             const void* data) {
    TestLoader::Call<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei,
                          const void*)>("glCompressedTexSubImage2D", GLenum{GL_TEXTURE_2D},
                                        GLint{0}, x, y, w, h, format, size, data);
}

// Distinct bytes for n DXT1 blocks.
std::vector<uint8_t> Blocks(int n, int seed) {
    std::vector<uint8_t> b(size_t(n) * 8);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + 37 * i);
    return b;
}

// Blocks define a level as given; a sub-image replaces the blocks it covers,
// reading only the region's blocks of longer client rows; sizes that are not
// the blocks' give GL_INVALID_VALUE.
// Borders far past 1 (GL takes 0 or 1) are refused with GL_INVALID_VALUE,
// their doubled size never overflowing, by 1D, 2D, 3D and compressed images.
TEST_F(CompressedImageLoaderTest, HugeBordersAreRefused) {
    const uint32_t texel = 0;
    for (const GLint border : {GLint{0x7FFFFFFF}, GLint{0x40000000}, GLint{-0x7FFFFFFF - 1}}) {
        TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                              const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0},
                                            GLint{GL_RGBA8}, GLsizei{1}, GLsizei{1}, border,
                                            GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, &texel);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << border;
        TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, GLint{GL_RGBA8}, GLsizei{1}, border,
            GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, &texel);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << border;
        TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum,
                              GLenum, const void*)>(
            "glTexImage3D", GLenum{GL_TEXTURE_3D}, GLint{0}, GLint{GL_RGBA8}, GLsizei{1},
            GLsizei{1}, GLsizei{1}, border, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, &texel);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << border;
        const uint8_t block[8] = {};
        TestLoader::Call<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                              const void*)>("glCompressedTexImage2D", GLenum{GL_TEXTURE_2D},
                                            GLint{0}, GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
                                            GLsizei{4}, GLsizei{4}, border, GLsizei{8}, block);
        EXPECT_NE(Error(), static_cast<GLenum>(GL_NO_ERROR)) << border;
    }
}

TEST_F(CompressedImageLoaderTest, BlocksDefineAndReplaceLevels) {
    const GLenum dxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    std::vector<uint8_t> level = Blocks(4, 1);
    CompressedTexImage2D(GL_TEXTURE_2D, dxt1, 8, 8, 32, level.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> back(32, 0);
    GetCompressedTexImage(back.data());
    EXPECT_EQ(back, level);

    // The lower right block from a client image four blocks wide.
    const std::vector<uint8_t> client = Blocks(8, 100);
    auto store = [](GLenum name, GLint v) {
        TestLoader::Call<void(GLenum, GLint)>("glPixelStorei", name, v);
    };
    store(GL_UNPACK_ROW_LENGTH, 16);
    store(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 4);
    store(GL_UNPACK_COMPRESSED_BLOCK_SIZE, 8);
    CompressedTexSubImage2D(0, 0, 8, 8, dxt1, 32, client.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    GetCompressedTexImage(back.data());
    for (int b = 0; b < 4; ++b) {
        const int source = (b / 2) * 4 + b % 2;  // row b / 2, column b % 2
        EXPECT_TRUE(
            std::equal(back.begin() + 8 * b, back.begin() + 8 * b + 8, client.begin() + 8 * source))
            << b;
    }
    store(GL_UNPACK_ROW_LENGTH, 0);
    CompressedTexSubImage2D(4, 4, 4, 4, dxt1, 8, level.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    GetCompressedTexImage(back.data());
    EXPECT_TRUE(std::equal(back.begin() + 24, back.end(), level.begin()));
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 8, client.begin()));

    struct {
        const char* what;
        GLint x, y;
        GLsizei w, h;
        GLenum format;
        GLsizei size;
        GLenum error;
    } const cases[] = {
        {"misaligned x", 2, 0, 4, 4, dxt1, 8, GL_INVALID_OPERATION},
        {"past the width", 8, 0, 4, 4, dxt1, 8, GL_INVALID_VALUE},
        {"negative offset", -4, 0, 4, 4, dxt1, 8, GL_INVALID_VALUE},
        {"size not the blocks'", 0, 0, 4, 4, dxt1, 16, GL_INVALID_VALUE},
        {"other format", 0, 0, 4, 4, GLenum(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), 8,
         GL_INVALID_OPERATION},
    };
    for (const auto& c : cases) {
        CompressedTexSubImage2D(c.x, c.y, c.w, c.h, c.format, c.size, level.data());
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    CompressedTexImage2D(GL_TEXTURE_2D, dxt1, 8, 8, 31, level.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    // A 6 x 6 image is four blocks.
    CompressedTexImage2D(GL_TEXTURE_2D, dxt1, 6, 6, 32, level.data());
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
}

// From an unpack buffer the blocks the skips and rows reach must lie in the
// buffer: a skip of one block past a buffer of exactly the image refuses.
TEST_F(CompressedImageLoaderTest, UnpackBufferMustHoldTheSkippedBlocks) {
    const std::vector<uint8_t> level = Blocks(4, 9);
    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, buffer);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_UNPACK_BUFFER}, GLsizeiptr{32}, level.data(),
        GLenum{GL_STATIC_DRAW});
    auto store = [](GLenum name, GLint v) {
        TestLoader::Call<void(GLenum, GLint)>("glPixelStorei", name, v);
    };
    store(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 4);
    store(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 4);
    store(GL_UNPACK_COMPRESSED_BLOCK_SIZE, 8);
    store(GL_UNPACK_SKIP_PIXELS, 4);
    CompressedTexImage2D(GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 32, nullptr);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION));
    store(GL_UNPACK_SKIP_PIXELS, 0);
    CompressedTexImage2D(GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 32, nullptr);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, 0u);
    std::vector<uint8_t> back(32, 0);
    GetCompressedTexImage(back.data());
    EXPECT_EQ(back, level);
}

// Format families refused by target or dimension.
TEST_F(CompressedImageLoaderTest, FamiliesRefusedByTarget) {
    const std::vector<uint8_t> data = Blocks(4, 3);
    TestLoader::Call<void(GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const void*)>(
        "glCompressedTexImage1D", GLenum{GL_TEXTURE_1D}, GLint{0},
        GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT}, GLsizei{4}, GLint{0}, GLsizei{8}, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));
    for (const auto& [format, error] :
         {std::pair{GLenum(GL_COMPRESSED_RED_RGTC1), GLenum(GL_INVALID_ENUM)},
          std::pair{GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLenum(GL_INVALID_OPERATION)}}) {
        TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLenum, GLsizei, const void*)>(
            "glCompressedTexSubImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, GLint{0}, GLsizei{4},
            format, GLsizei{8}, data.data());
        EXPECT_EQ(Error(), error) << format;
    }
    TestLoader::Call<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei,
                          const void*)>("glCompressedTexImage3D", GLenum{GL_TEXTURE_3D}, GLint{0},
                                        GLenum{GL_COMPRESSED_RED_RGTC1}, GLsizei{4}, GLsizei{4},
                                        GLsizei{1}, GLint{0}, GLsizei{8}, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION));
    CompressedTexImage2D(GL_TEXTURE_3D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 8, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));
    // The context offers no paletted formats.
    CompressedTexImage2D(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, 4, 4, 16 * 3 + 8, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));
}

// glCompressedTexSubImage3D bounds the layers of a 3D level with its border
// on both sides, as the x and y offsets are: a 4 x 4 x 1 level with a
// border of 1 takes slices -1 to 1 (the border slices write nothing).
TEST_F(CompressedImageLoaderTest, SubImage3DBoundsTheSlicesWithTheBorder) {
    GLuint texture = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_3D}, texture);
    // 6 x 6 x 3 with the border, from RGBA texels: one block a slice.
    const std::vector<uint8_t> level(6 * 6 * 3 * 4, 0x5A);
    TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                          const void*)>("glTexImage3D", GLenum{GL_TEXTURE_3D}, GLint{0},
                                        GLint{GL_COMPRESSED_RGB_S3TC_DXT1_EXT}, GLsizei{6},
                                        GLsizei{6}, GLsizei{3}, GLint{1}, GLenum{GL_RGBA},
                                        GLenum{GL_UNSIGNED_BYTE}, level.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    const struct {
        GLint z;
        GLsizei depth;
        GLenum error;
    } cases[] = {
        {0, 1, GL_NO_ERROR},       {-1, 1, GL_NO_ERROR},      {1, 1, GL_NO_ERROR},
        {-1, 3, GL_NO_ERROR},      {-2, 1, GL_INVALID_VALUE}, {2, 1, GL_INVALID_VALUE},
        {-1, 4, GL_INVALID_VALUE}, {0, 3, GL_INVALID_VALUE},
    };
    // Each client slice is one block of its own bytes; the level's only
    // slice takes the client slice at -z when the range covers it.
    std::vector<uint8_t> want(8);
    TestLoader::Call<void(GLenum, GLint, void*)>("glGetCompressedTexImage", GLenum{GL_TEXTURE_3D},
                                                 GLint{0}, want.data());
    uint8_t next = 0x10;
    for (const auto& c : cases) {
        std::vector<uint8_t> blocks;
        for (GLsizei k = 0; k < c.depth; ++k) blocks.insert(blocks.end(), 8, uint8_t(next + k));
        TestLoader::Call<void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum,
                              GLsizei, const void*)>(
            "glCompressedTexSubImage3D", GLenum{GL_TEXTURE_3D}, GLint{0}, GLint{0}, GLint{0}, c.z,
            GLsizei{4}, GLsizei{4}, c.depth, GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
            GLsizei(blocks.size()), blocks.data());
        EXPECT_EQ(Error(), c.error) << "z " << c.z << ", depth " << c.depth;
        if (c.error == GL_NO_ERROR && c.z <= 0 && c.z + c.depth > 0)
            want.assign(8, uint8_t(next - c.z));
        std::vector<uint8_t> got(8 + 4, 0xEE);
        TestLoader::Call<void(GLenum, GLint, void*)>("glGetCompressedTexImage",
                                                     GLenum{GL_TEXTURE_3D}, GLint{0}, got.data());
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 8), want)
            << "z " << c.z << ", depth " << c.depth;
        EXPECT_EQ(got[8], 0xEE);
        next = uint8_t(next + 0x10);
    }
}

// A sub-image off the block grid is refused with GL_INVALID_OPERATION, for
// sRGB and plain S3TC alike; on the grid both take it, and so a size off the
// grid that ends at the level's edge (a 10 x 14 level: the blocks of its
// last columns and rows hold 2 texels).
TEST_F(CompressedImageLoaderTest, MisalignedSubImagesAreOperationErrorsAndEdgeBlocksFit) {
    const std::vector<uint8_t> data = Blocks(4, 5);
    for (const GLenum format :
         {GLenum(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT)}) {
        CompressedTexImage2D(GL_TEXTURE_2D, format, 8, 8, 32, data.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        CompressedTexSubImage2D(2, 0, 4, 4, format, 8, data.data());
        EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << format;
        CompressedTexSubImage2D(4, 0, 4, 4, format, 8, data.data());
        EXPECT_EQ(Error(), GLenum(GL_NO_ERROR)) << format;
        const std::vector<uint8_t> edge = Blocks(12, 6);
        CompressedTexImage2D(GL_TEXTURE_2D, format, 10, 14, 96, edge.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        const struct {
            GLint x, y;
            GLsizei w, h, size;
            GLenum error;
        } cases[] = {
            {8, 0, 2, 4, 8, GL_NO_ERROR},             // the last column of blocks
            {0, 12, 4, 2, 8, GL_NO_ERROR},            // the last row of blocks
            {4, 4, 6, 10, 48, GL_NO_ERROR},           // both edges
            {4, 0, 2, 4, 8, GL_INVALID_OPERATION},    // 2 wide, not at the edge
            {0, 8, 4, 2, 8, GL_INVALID_OPERATION},    // 2 high, not at the edge
            {8, 2, 2, 4, 8, GL_INVALID_OPERATION},    // y off the grid
        };
        for (const auto& c : cases) {
            CompressedTexSubImage2D(c.x, c.y, c.w, c.h, format, c.size, edge.data());
            EXPECT_EQ(Error(), c.error) << format << " at " << c.x << ", " << c.y;
        }
    }
}

// An opaque DXT1 block of one 565 colour: both endpoints the colour (the
// first above the second by one in blue), every index 0.
std::vector<uint8_t> SolidDxt1(uint16_t colour, int blocks) {
    std::vector<uint8_t> b;
    for (int i = 0; i < blocks; ++i) {
        const uint16_t low = static_cast<uint16_t>(colour - 1);
        const uint8_t block[8] = {
            uint8_t(colour), uint8_t(colour >> 8), uint8_t(low), uint8_t(low >> 8), 0, 0, 0, 0};
        b.insert(b.end(), block, block + 8);
    }
    return b;
}

// The RGBA bytes of a 565 colour.
uint32_t Rgba565(uint16_t c) {
    return uint32_t(Expand(c >> 11, 5)) | uint32_t(Expand(c >> 5 & 63, 6)) << 8 |
           uint32_t(Expand(c & 31, 5)) << 16 | 0xFF000000u;
}

// glGenerateMipmap of a DXT1 level runs on the CPU through a staging chain:
// every level equals decoding the base, box-filtering the texels and
// encoding again. A one-colour image keeps its colour exactly at every
// level; four blocks of four colours give level 1 texels within the
// encoder's error of the box filter of the decoded base.
TEST_F(CompressedImageLoaderTest, Dxt1MipmapsAreDecodeBoxFilterEncode) {
    const GLenum dxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    const uint16_t colour = 0x7BEF;
    CompressedTexImage2D(GL_TEXTURE_2D, dxt1, 16, 8, 64, SolidDxt1(colour, 8).data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    TestLoader::Call<void(GLenum)>("glGenerateMipmap", GLenum{GL_TEXTURE_2D});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    const int sizes[5][2] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (int level = 0; level < 5; ++level) {
        const int w = sizes[level][0], h = sizes[level][1];
        GLint width = 0;
        TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv",
                                                              GLenum{GL_TEXTURE_2D}, GLint{level},
                                                              GLenum{GL_TEXTURE_WIDTH}, &width);
        EXPECT_EQ(width, w) << level;
        std::vector<uint32_t> texels(size_t(w) * h, 0);
        TestLoader::Call<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D}, GLint{level}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, texels.data());
        EXPECT_EQ(texels, std::vector<uint32_t>(texels.size(), Rgba565(colour))) << level;
    }
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));

    // Four blocks of four greys on one line (about 0, 1/3, 2/3 and 1), so
    // that level 1, one block of the four, has a four-colour encoding;
    // decoded on the host and box-filtered.
    const uint16_t colours[4] = {0x0000, 0x52AA, 0xAD55, 0xFFFF};
    std::vector<uint8_t> blocks;
    for (uint16_t c : colours) {
        const std::vector<uint8_t> b = SolidDxt1(c, 1);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    CompressedTexImage2D(GL_TEXTURE_2D, dxt1, 8, 8, 32, blocks.data());
    TestLoader::Call<void(GLenum)>("glGenerateMipmap", GLenum{GL_TEXTURE_2D});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> base = DecodeOpaqueDxt1(blocks, 8, 8);
    std::vector<uint8_t> one(4 * 4 * 4, 0);
    TestLoader::Call<void(GLenum, GLint, GLenum, GLenum, void*)>(
        "glGetTexImage", GLenum{GL_TEXTURE_2D}, GLint{1}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
        one.data());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) sum += base[((2 * y + j) * 8 + 2 * x + i) * 4 + c];
                const int expected = (sum + 2) / 4;
                EXPECT_LE(std::abs(int(one[(y * 4 + x) * 4 + c]) - expected), 8)
                    << x << "," << y << "," << c;
            }
}

// A compressed 2D array of 6 layers converts all 6 layers at every level:
// each keeps its own colour.
TEST_F(CompressedImageLoaderTest, ArrayMipmapsConvertEveryLayer) {
    GLuint texture = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_ARRAY}, texture);
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x8410, 0x4208};
    std::vector<uint8_t> layers;
    for (uint16_t c : colours) {
        const std::vector<uint8_t> b = SolidDxt1(c, 4);
        layers.insert(layers.end(), b.begin(), b.end());
    }
    TestLoader::Call<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei,
                          const void*)>("glCompressedTexImage3D", GLenum{GL_TEXTURE_2D_ARRAY},
                                        GLint{0}, GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
                                        GLsizei{8}, GLsizei{8}, GLsizei{6}, GLint{0},
                                        GLsizei{6 * 32}, layers.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    TestLoader::Call<void(GLenum)>("glGenerateMipmap", GLenum{GL_TEXTURE_2D_ARRAY});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    for (int level = 1; level < 4; ++level) {
        const int side = 8 >> level;
        std::vector<uint32_t> texels(size_t(side) * side * 6, 0);
        TestLoader::Call<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D_ARRAY}, GLint{level}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, texels.data());
        for (int layer = 0; layer < 6; ++layer)
            for (int t = 0; t < side * side; ++t)
                EXPECT_EQ(texels[size_t(layer) * side * side + t], Rgba565(colours[layer]))
                    << level << "," << layer;
    }
}

// glGenerateMipmap of BPTC textures: a 2D texture, whose base the upload
// put in GPU storage, on the GPU; a 3D texture through the staging chain on
// the CPU. Either way the base is decoded, filtered and
// encoded into level 1, which reads back as the mean of 2 x 2 (x 2) texels
// of the base as read back, within what one block of the encoder's mode
// represents (its palette's step over the level's range and its endpoint
// quantisation).
TEST_F(CompressedImageLoaderTest, BptcMipmapsAreTheFilteredBase) {
    struct Case {
        GLenum format;
        double divisor, step;  // the range over the palette step; endpoint step
        bool srgb;
    };
    const Case cases[] = {
        {GL_COMPRESSED_RGBA_BPTC_UNORM, 6, 2 / 255., false},
        {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 6, 2 / 255., true},
        {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 30, 1 / 16., false},
        {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 30, 1 / 16., false},
    };
    constexpr int kSide = 8;
    for (const GLenum target : {GLenum{GL_TEXTURE_2D}, GLenum{GL_TEXTURE_3D}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(target) + ", " + std::to_string(c.format));
            const int depth = target == GL_TEXTURE_3D ? 2 : 1;
            GLuint name = 0;
            TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &name);
            TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", target, name);
            // Channels rising along 2x + y + 3z. The float layouts' colour
            // is grey, also above 1: their one mode blends the endpoints'
            // bit patterns with one index for the three channels, which
            // fits channels of one value.
            const bool isFloat = c.format == GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT ||
                                 c.format == GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
            std::vector<float> ramp;
            for (int z = 0; z < depth; ++z)
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x)
                        for (int k = 0; k < 4; ++k) {
                            const double t = (2 * x + y + 3 * z) / 40.0;
                            ramp.push_back(float(isFloat ? (0.4 + t) * 3 : 0.2 + 0.1 * k + t));
                        }
            if (target == GL_TEXTURE_2D) {
                TexImage2D(GLint(c.format), kSide, kSide, GL_RGBA, GL_FLOAT, ramp.data());
            } else {
                TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint,
                                      GLenum, GLenum, const void*)>(
                    "glTexImage3D", target, GLint{0}, GLint(c.format), kSide, kSide, depth,
                    GLint{0}, GLenum{GL_RGBA}, GLenum{GL_FLOAT}, ramp.data());
            }
            ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
            TestLoader::Call<void()>("glFinish");
            const size_t first = simk_batch_count(fd_);
            TestLoader::Call<void(GLenum)>("glGenerateMipmap", target);
            TestLoader::Call<void()>("glFinish");
            ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
            size_t draws = 0;
            for (size_t b = first; b < simk_batch_count(fd_); ++b)
                draws +=
                    DecodeBatch(simk_get_batch(fd_, b)->bytes, simk_get_batch(fd_, b)->batch_len)
                        .Count("primitive");
            // On the GPU one draw per generated level (8 x 8: three); on the
            // CPU the base's slices are read back by one draw each.
            EXPECT_EQ(draws, target == GL_TEXTURE_2D ? 3u : size_t(depth));
            const size_t baseTexels = size_t(kSide) * kSide * depth;
            const int side = kSide / 2;
            std::vector<float> base(baseTexels * 4), half(size_t(side) * side * 4 + 4, -9.0f);
            for (int level = 0; level < 2; ++level)
                TestLoader::Call<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", target, GLint{level}, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                    level == 0 ? base.data() : half.data());
            ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
            // sRGB colour is averaged as linear values and stored encoded.
            const auto linear = [&](int k, double v) {
                if (!c.srgb || k == 3) return v;
                return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            const auto encoded = [&](int k, double v) {
                if (!c.srgb || k == 3) return v;
                return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            };
            std::vector<double> want(size_t(side) * side * 4);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    for (int k = 0; k < 4; ++k) {
                        double sum = 0;
                        for (int z = 0; z < depth; ++z)
                            for (int j = 0; j < 2; ++j)
                                for (int i = 0; i < 2; ++i)
                                    sum += linear(
                                        k,
                                        base[((size_t(z) * kSide + 2 * y + j) * kSide + 2 * x + i) *
                                                 4 +
                                             k]);
                        want[(size_t(y) * side + x) * 4 + k] = encoded(k, sum / (4 * depth));
                    }
            for (int k = 0; k < 4; ++k) {
                double low = 1e9, high = -1e9;
                for (int t = 0; t < side * side; ++t) {
                    low = std::min(low, want[size_t(t) * 4 + k]);
                    high = std::max(high, want[size_t(t) * 4 + k]);
                }
                const double tolerance = (high - low) / c.divisor + c.step * (isFloat ? high : 1);
                for (int t = 0; t < side * side; ++t)
                    EXPECT_NEAR(half[size_t(t) * 4 + k], want[size_t(t) * 4 + k], tolerance)
                        << "texel " << t << " channel " << k;
            }
            EXPECT_EQ(half[size_t(side) * side * 4], -9.0f) << "written past the level";
            TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &name);
        }
}

}  // namespace

namespace {

// A generic compressed format is never an image's internal format: the level
// records a specific compressed format, or the base format when the driver
// stores it uncompressed (and then the texels read back as given).
// One-colour blocks of the float layouts read back as the half nearest to
// the uploaded value that one mode-11 endpoint holds: unsigned 1.0 is
// endpoint 495, read back ((64 x 495 + 32) x 31) >> 6 = 0x3C00; 0.5 gives
// 0x3801 and 2.0 0x3FFF; signed 1.0 (247) reads 62 x 247 + 31 = 0x3BF1,
// 2.0 (264) 0x400F.
TEST_F(CompressedImageLoaderTest, FloatBptcColoursReadBackAsTheNearestEndpoint) {
    const auto half = [](int bits) {
        return float(std::ldexp(1.0 + (bits & 0x3FF) / 1024.0, (bits >> 10) - 15));
    };
    const struct {
        GLenum format;
        float value;
        int wantHalf;
    } cases[] = {
        {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 1.0f, 0x3C00},
        {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0.5f, 0x3801},
        {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 2.0f, 0x3FFF},
        {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 1.0f, 0x3BF1},
        {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 2.0f, 0x400F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.value));
        GLuint name = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &name);
        TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
        const std::vector<float> texels(4 * 4 * 3, c.value);
        TexImage2D(GLint(c.format), 4, 4, GL_RGB, GL_FLOAT, texels.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        std::vector<float> back(4 * 4 * 3, -9.0f);
        TestLoader::Call<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D}, GLint{0}, GLenum{GL_RGB}, GLenum{GL_FLOAT},
            back.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], half(c.wantHalf)) << i;
        TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &name);
    }
}

// RGBA floats defining an RGTC level are encoded and read back as RGBA
// floats: red (and green for the two-channel formats) within an encoding
// step of the source, negative values kept by the signed formats and
// clamped to 0 by the unsigned ones; the channels the format lacks read 0,
// alpha 1. Each 4 x 4 block holds two values per channel, so its endpoints
// can hold them.
TEST_F(CompressedImageLoaderTest, RgtcLevelsReadBackTheirSignedValues) {
    const struct {
        GLenum internal;
        int channels;
        bool isSigned;
    } formats[] = {
        {GL_COMPRESSED_RED_RGTC1, 1, false},
        {GL_COMPRESSED_SIGNED_RED_RGTC1, 1, true},
        {GL_COMPRESSED_RG_RGTC2, 2, false},
        {GL_COMPRESSED_SIGNED_RG_RGTC2, 2, true},
    };
    // Per block (2 x 2 blocks of an 8 x 8 level) and channel, the two values.
    const float values[4][2][2] = {{{-1.0f, 1.0f}, {0.5f, -0.5f}},
                                   {{-0.25f, 0.75f}, {-1.0f, -0.125f}},
                                   {{0.0f, -0.625f}, {1.0f, 0.25f}},
                                   {{0.375f, -0.875f}, {-0.75f, 0.0f}}};
    std::vector<float> source(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float* t = &source[(size_t(y) * 8 + x) * 4];
            const int block = (y / 4) * 2 + x / 4, pick = (x + y) % 2;
            t[0] = values[block][0][pick];
            t[1] = values[block][1][pick];
            t[2] = 0.5f;
            t[3] = 0.25f;
        }
    for (const auto& f : formats) {
        SCOPED_TRACE(testing::Message() << std::hex << f.internal);
        TexImage2D(GLint(f.internal), 8, 8, GL_RGBA, GL_FLOAT, source.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        std::vector<float> back(source.size(), -9.0f);
        GetTexImage(GL_RGBA, GL_FLOAT, back.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        const float step = f.isSigned ? 1.0f / 127 : 1.0f / 255;
        for (size_t t = 0; t < back.size(); t += 4) {
            for (int k = 0; k < 4; ++k) {
                float want = k == 3 ? 1.0f : 0.0f;
                if (k < f.channels)
                    want = f.isSigned ? source[t + k] : std::max(source[t + k], 0.0f);
                EXPECT_NEAR(back[t + k], want, k < f.channels ? step : 0.0f)
                    << "texel " << t / 4 << " channel " << k;
            }
        }
    }
}

TEST_F(CompressedImageLoaderTest, GenericCompressedFormatsRecordASpecificFormat) {
    const struct {
        GLenum generic, base;
    } cases[] = {
        {GL_COMPRESSED_ALPHA, GL_ALPHA},
        {GL_COMPRESSED_LUMINANCE, GL_LUMINANCE},
        {GL_COMPRESSED_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
        {GL_COMPRESSED_INTENSITY, GL_INTENSITY},
        {GL_COMPRESSED_SLUMINANCE, GL_LUMINANCE},
        {GL_COMPRESSED_SLUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
        {GL_COMPRESSED_RED, GL_RED},
        {GL_COMPRESSED_RG, GL_RG},
        {GL_COMPRESSED_RGB, GL_RGB},
        {GL_COMPRESSED_RGBA, GL_RGBA},
        {GL_COMPRESSED_SRGB, GL_SRGB},
        {GL_COMPRESSED_SRGB_ALPHA, GL_SRGB_ALPHA},
    };
    std::vector<uint8_t> alpha(16);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i * 17);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.generic);
        TexImage2D(static_cast<GLint>(c.generic), 4, 4, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        GLint compressed = -1, internal = -1;
        TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>(
            "glGetTexLevelParameteriv", GLenum{GL_TEXTURE_2D}, GLint{0},
            GLenum{GL_TEXTURE_COMPRESSED}, &compressed);
        TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>(
            "glGetTexLevelParameteriv", GLenum{GL_TEXTURE_2D}, GLint{0},
            GLenum{GL_TEXTURE_INTERNAL_FORMAT}, &internal);
        if (compressed == GL_TRUE) {
            EXPECT_NE(internal, static_cast<GLint>(c.generic));
            EXPECT_NE(internal, static_cast<GLint>(c.base));
        } else {
            EXPECT_EQ(compressed, GL_FALSE);
            EXPECT_EQ(internal, static_cast<GLint>(c.base));
        }
    }
    // An alpha image stored uncompressed keeps its texels.
    TexImage2D(GL_COMPRESSED_ALPHA, 4, 4, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
    std::vector<uint8_t> back(16, 1);
    GetTexImage(GL_ALPHA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, alpha);
}

// A compressed image attaches without an error (GL has none for it): the
// framebuffer is not complete, a clear draws nothing and leaves the blocks
// as they were; a 2D array layer likewise. Redefined as RGBA8 the attached
// image renders.
TEST_F(CompressedImageLoaderTest, AttachedCompressedImagesLeaveTheFramebufferIncomplete) {
    using L = TestLoader;
    const std::vector<uint8_t> blocks = Blocks(4, 5);
    CompressedTexImage2D(GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8,
                         GLsizei(blocks.size()), blocks.data());
    GLuint array = 0, framebuffer = 0;
    L::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &array);
    L::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_ARRAY}, array);
    const std::vector<uint8_t> layers = Blocks(8, 9);
    L::Call<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei, const void*)>(
        "glCompressedTexImage3D", GLenum{GL_TEXTURE_2D_ARRAY}, GLint{0},
        GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT}, GLsizei{8}, GLsizei{8}, GLsizei{2}, GLint{0},
        GLsizei(layers.size()), static_cast<const void*>(layers.data()));
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    GLint texture = 0;
    L::Call<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_TEXTURE_BINDING_2D}, &texture);
    L::Call<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &framebuffer);
    L::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    const auto status = [] {
        return L::Call<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER});
    };
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "array layer 1" : "2D level 0");
        if (layered) {
            L::Call<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                array, GLint{0}, GLint{1});
        } else {
            L::Call<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D}, GLuint(texture), GLint{0});
        }
        EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
        EXPECT_NE(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
        L::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        EXPECT_EQ(Error(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
    }
    std::vector<uint8_t> back(blocks.size(), 0);
    GetCompressedTexImage(back.data());
    EXPECT_EQ(back, blocks);
    std::vector<uint8_t> backLayers(layers.size(), 0);
    L::Call<void(GLenum, GLint, void*)>("glGetCompressedTexImage", GLenum{GL_TEXTURE_2D_ARRAY},
                                        GLint{0}, static_cast<void*>(backLayers.data()));
    EXPECT_EQ(backLayers, layers);
    // The 2D texture redefined as RGBA8 while attached: it renders.
    L::Call<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
        GLenum{GL_TEXTURE_2D}, GLuint(texture), GLint{0});
    TexImage2D(GL_RGBA8, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
    L::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.2f, 0.4f, 0.6f, 0.8f);
    L::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    std::vector<uint8_t> pixels(8 * 8 * 4, 0);
    GetTexImage(GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4),
                  (std::vector<uint8_t>{51, 102, 153, 204}))
            << "texel " << i / 4;
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    L::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
}

}  // namespace

// OpenGL ES 2.0 with the S3TC extension: glTexImage2D takes RGB or RGBA
// colour data for an S3TC internal format and compresses it, and
// glTexSubImage2D updates whole blocks of such a level. Each level of 8 x 8
// texels holds four blocks of one colour each, exact in 5:6:5 (and its alpha
// exact in the format's alpha bits); a draw that samples it texel for pixel
// shows every block's colour and alpha.
TEST_F(LoaderScreenTest, EsUploadOfColourDataIntoS3tcFormatsCompresses) {
    using L = TestLoader;
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(Bind(2, {0, 2, 1, 0}));
    const auto error = [] { return L::Call<GLenum()>("glGetError"); };
    const auto texImage = [](GLenum internal, GLenum format, GLenum type, const void* data) {
        L::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLint(internal), GLsizei{8},
            GLsizei{8}, GLint{0}, format, type, data);
    };
    GLuint program = 0;
    ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
        {{GL_VERTEX_SHADER,
          "#version 100\nattribute vec4 position;\nvarying vec2 uv;\n"
          "void main() { uv = position.xy * 0.5 + 0.5; gl_Position = position; }\n"},
         {GL_FRAGMENT_SHADER,
          "#version 100\nprecision mediump float;\nuniform sampler2D t;\nvarying vec2 uv;\n"
          "void main() { gl_FragColor = texture2D(t, uv); }\n"}},
        &program));
    GLuint textures[2] = {}, framebuffer = 0, buffer = 0;
    L::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{2}, textures);
    L::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[1]);
    texImage(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    L::Call<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &framebuffer);
    L::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    L::Call<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
        GLenum{GL_TEXTURE_2D}, textures[1], GLint{0});
    ASSERT_EQ(L::Call<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              GLenum(GL_FRAMEBUFFER_COMPLETE));
    L::Call<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 8, 8);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    L::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    L::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
    L::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr{sizeof quad},
        static_cast<const void*>(quad), GLenum{GL_STATIC_DRAW});
    L::Call<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
        "glVertexAttribPointer", GLuint{0}, GLint{2}, GLenum{GL_FLOAT}, GLboolean{GL_FALSE},
        GLsizei{0}, static_cast<const void*>(nullptr));
    L::Call<void(GLuint)>("glEnableVertexAttribArray", GLuint{0});
    L::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[0]);
    L::Call<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                         GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
    L::Call<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                         GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
    // The drawn 8 x 8 pixels, RGBA bytes.
    const auto draw = [&] {
        L::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, GLint{0},
                                              GLsizei{4});
        std::vector<uint8_t> pixels(8 * 8 * 4, 0);
        L::Call<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", GLint{0}, GLint{0}, GLsizei{8}, GLsizei{8}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(pixels.data()));
        return pixels;
    };
    // The colour of the block that holds texel (x, y).
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const auto block = [](int x, int y) { return (y / 4) * 2 + x / 4; };
    const struct {
        GLenum internal, format, type;
        uint8_t alphaIn, alphaOut;
    } cases[] = {
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 255, 255},
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 0x40, 255},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 255, 255},
        {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 0x88, 0x88},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 0x80, 0x80},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_FLOAT, 0x80, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.internal << " " << c.format << " " << c.type);
        const int n = c.format == GL_RGB ? 3 : 4;
        std::vector<uint8_t> bytes(size_t(64) * n);
        std::vector<float> floats(bytes.size());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (int k = 0; k < n; ++k) {
                    const size_t i = (size_t(y) * 8 + x) * n + k;
                    bytes[i] = k < 3 ? colours[block(x, y)][k] : c.alphaIn;
                    floats[i] = bytes[i] / 255.0f;
                }
        texImage(c.internal, c.format, c.type,
                 c.type == GL_FLOAT ? static_cast<const void*>(floats.data()) : bytes.data());
        ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
        std::vector<uint8_t> pixels = draw();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * 8 + x) * 4];
                const uint8_t* want = colours[block(x, y)];
                ASSERT_EQ(std::vector<uint8_t>(p, p + 4),
                          (std::vector<uint8_t>{want[0], want[1], want[2], c.alphaOut}))
                    << "pixel " << x << "," << y;
            }
        // A sub-image of the top right block, yellow: only that block changes.
        std::vector<uint8_t> yellow(size_t(16) * n, 0);
        for (int i = 0; i < 16; ++i) {
            yellow[size_t(i) * n] = yellow[size_t(i) * n + 1] = 255;
            if (n == 4) yellow[size_t(i) * n + 3] = c.alphaIn;
        }
        L::Call<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLint{4}, GLint{4}, GLsizei{4},
            GLsizei{4}, c.format, GLenum{GL_UNSIGNED_BYTE},
            static_cast<const void*>(yellow.data()));
        ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
        pixels = draw();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * 8 + x) * 4];
                const uint8_t* want = block(x, y) == 3 ? yellow.data() : colours[block(x, y)];
                ASSERT_EQ(std::vector<uint8_t>(p, p + 3),
                          (std::vector<uint8_t>{want[0], want[1], want[2]}))
                    << "pixel " << x << "," << y;
            }
    }
    // Colour data of other formats or types is not compressed.
    const uint8_t none[8 * 8 * 4] = {};
    for (const auto& [internal, format, type] :
         {std::tuple{GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT}, GLenum{GL_LUMINANCE},
                     GLenum{GL_UNSIGNED_BYTE}},
          std::tuple{GLenum{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}, GLenum{GL_RGBA},
                     GLenum{GL_UNSIGNED_SHORT_4_4_4_4}},
          std::tuple{GLenum{GL_COMPRESSED_RGBA_S3TC_DXT3_EXT}, GLenum{GL_RG},
                     GLenum{GL_UNSIGNED_BYTE}}}) {
        texImage(internal, format, type, none);
        EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << std::hex << internal << " " << format;
    }
    L::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
}
