// The pixel state entry points through the test loader and pelo7_dri.so:
// installed in the dispatch, and glPixelMap reading a pixel unpack buffer
// with its offset checks.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// Null values without a pixel unpack buffer: the size and map errors come
// first, in their own order, and a valid map keeps its entries.
TEST_F(PixelStateLoaderTest, NullValuesReportTheMapErrorsFirst) {
    Bind(0, {});
    const float two[2] = {0.25f, 0.75f};
    TestLoader::Call<void(GLenum, GLsizei, const GLfloat*)>("glPixelMapfv",
                                                            GLenum{GL_PIXEL_MAP_R_TO_R}, 2, two);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    struct Case {
        GLenum map;
        GLsizei size;
        GLenum error;
    };
    const Case cases[] = {
        {0x0C7A, 4, GL_INVALID_ENUM},                 // no such map
        {0x0C7A, 70000, GL_INVALID_VALUE},            // the size before the enum
        {GL_PIXEL_MAP_I_TO_I, 3, GL_INVALID_VALUE},   // not a power of two
        {GL_PIXEL_MAP_R_TO_R, -1, GL_INVALID_VALUE},  // negative colour map
        {GL_PIXEL_MAP_R_TO_R, 4, GL_INVALID_VALUE},   // valid, but nothing to read
    };
    for (const Case& c : cases) {
        MapFv(c.map, c.size, 0);
        EXPECT_EQ(Error(), c.error) << std::hex << c.map << std::dec << " " << c.size;
    }
    // The refused calls left R_TO_R's two entries; an empty map needs no data.
    auto size = [](GLenum pname) {
        GLint v = -1;
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", pname, &v);
        return v;
    };
    EXPECT_EQ(size(GL_PIXEL_MAP_R_TO_R_SIZE), 2);
    MapFv(GL_PIXEL_MAP_R_TO_R, 0, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(size(GL_PIXEL_MAP_R_TO_R_SIZE), 0);
}

// Compressed-block store values at their limits: the image-size product
// of the block values and the sizes past 64 bits is a size mismatch, not an
// overflow, and nothing is defined.
TEST_F(PixelStateLoaderTest, ExtremeCompressedBlockValues) {
    Bind(0, {});
    auto store = [](GLenum name, GLint v) {
        TestLoader::Call<void(GLenum, GLint)>("glPixelStorei", name, v);
    };
    GLuint texture = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_ARRAY}, texture);
    const uint8_t block[8] = {};
    struct Case {
        GLint blockSize, blockWidth;
        GLsizei width, height, depth;
    };
    const Case cases[] = {
        {0x7FFFFFFF, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {0x7FFFFFFF, 1, 0x7FFFFFFF, 0x7FFFFFFF, 1},
        {8, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        store(GL_UNPACK_COMPRESSED_BLOCK_SIZE, c.blockSize);
        store(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, c.blockWidth);
        store(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 1);
        store(GL_UNPACK_COMPRESSED_BLOCK_DEPTH, 1);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        TestLoader::Call<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei,
                              const void*)>("glCompressedTexImage3D", GLenum{GL_TEXTURE_2D_ARRAY},
                                            GLint{0}, GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
                                            c.width, c.height, c.depth, GLint{0}, GLsizei{8},
                                            static_cast<const void*>(block));
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << c.blockSize << " " << c.depth;
        GLint width = -1;
        TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv",
                                                              GLenum{GL_TEXTURE_2D_ARRAY}, GLint{0},
                                                              GLenum{GL_TEXTURE_WIDTH}, &width);
        EXPECT_EQ(width, 0);
    }
}

// glGetPolygonStipple writes the pattern as a bitmap under the pack store:
// bit order, skip pixels and rows, row length and alignment; the bits
// before the skip position and after each row keep their values.
TEST_F(PixelStateLoaderTest, PolygonStippleUnderThePackStore) {
    Bind(0, {});
    uint8_t pattern[128];
    for (int i = 0; i < 128; ++i) pattern[i] = static_cast<uint8_t>(i * 29 + 7);
    TestLoader::Call<void(const GLubyte*)>("glPolygonStipple", pattern);
    auto store = [](GLenum name, GLint v) {
        TestLoader::Call<void(GLenum, GLint)>("glPixelStorei", name, v);
    };
    struct Case {
        GLint skipPixels, skipRows, rowLength, alignment, lsbFirst;
    };
    const Case cases[] = {
        {0, 0, 0, 4, 0}, {0, 0, 0, 4, 1}, {3, 1, 40, 4, 0}, {5, 2, 0, 8, 1}, {9, 0, 33, 1, 0},
    };
    for (const Case& c : cases) {
        store(GL_PACK_SKIP_PIXELS, c.skipPixels);
        store(GL_PACK_SKIP_ROWS, c.skipRows);
        store(GL_PACK_ROW_LENGTH, c.rowLength);
        store(GL_PACK_ALIGNMENT, c.alignment);
        store(GL_PACK_LSB_FIRST, c.lsbFirst);
        const int rowPixels = c.rowLength > 0 ? c.rowLength : 32;
        const int stride = ((rowPixels + 7) / 8 + c.alignment - 1) / c.alignment * c.alignment;
        std::vector<uint8_t> expected(static_cast<size_t>(stride) * (c.skipRows + 33), 0xA5);
        std::vector<uint8_t> out = expected;
        for (int r = 0; r < 32; ++r)
            for (int x = 0; x < 32; ++x) {
                const bool on = (pattern[r * 4 + x / 8] >> (7 - x % 8) & 1) != 0;
                const int p = c.skipPixels + x;
                const int bit = c.lsbFirst != 0 ? p % 8 : 7 - p % 8;
                uint8_t& byte = expected[static_cast<size_t>(c.skipRows + r) * stride + p / 8];
                byte = static_cast<uint8_t>(on ? byte | (1u << bit) : byte & ~(1u << bit));
            }
        TestLoader::Call<void(GLubyte*)>("glGetPolygonStipple", out.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(out, expected) << c.skipPixels << " " << c.rowLength << " " << c.lsbFirst;
    }
}

}  // namespace
