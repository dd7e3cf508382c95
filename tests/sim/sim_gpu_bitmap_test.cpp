// glBitmap on the simulated GPU, through the test loader and pelo7_dri.so:
// bitmaps whose rows start on a byte draw as polygon-stipple tiles of the
// 3D pipeline; with GL_UNPACK_LSB_FIRST they take the CPU path. Both leave
// GL's pixels: the raster colour where a bit is set, at the raster position
// less the origin, moved by xmove and ymove, clipped at the window's edges.
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using GpuBitmapTest = GpuPictureTest;

constexpr float kColour[4] = {1.0f, 0.4f, 0.2f, 1.0f};
constexpr float kBackground[3] = {0.0f, 0.6f, 0.8f};

struct Bitmap {
    int width, height;
    float xorig, yorig, xmove, ymove;
    std::vector<uint8_t> bytes;  // rows of GL_UNPACK_ALIGNMENT 4, bottom row first

    int Stride() const { return ((width + 7) / 8 + 3) / 4 * 4; }
    // Bit (column j, row i) in GL's order: the most significant bit first.
    bool Bit(int j, int i) const { return ((bytes[i * Stride() + j / 8] >> (7 - j % 8)) & 1) != 0; }
};

Bitmap MakeBitmap(int width, int height, float xorig, float yorig, float xmove, float ymove,
                  uint32_t seed) {
    Bitmap b{width, height, xorig, yorig, xmove, ymove, {}};
    b.bytes.resize(size_t(b.Stride()) * height);
    for (uint8_t& v : b.bytes) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

uint8_t Reversed(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((v >> i) & 1) << (7 - i));
    return r;
}

// Draws the bitmaps one after the other from the raster position (x, y),
// a multiple of 1/16 pixel, and reads the window back in GL's row order.
void Draw(const std::vector<Bitmap>& bitmaps, double x, double y, bool lsbFirst,
          std::vector<uint8_t>* pixels, bool list = false) {
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", kBackground[0], kBackground[1],
                                                 kBackground[2], 0.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, lsbFirst ? 1 : 0);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", kColour[0], kColour[1], kColour[2],
                                                 kColour[3]);
    Gl<void(GLfloat, GLfloat)>("glRasterPos2f", float(x / (kSize / 2.0) - 1),
                               float(y / (kSize / 2.0) - 1));
    // In a display list the bitmaps are kept as the unpack state gave them
    // (rows of GL_UNPACK_ALIGNMENT 4) and replayed whatever it is then.
    const GLuint name = list ? Gl<GLuint(GLsizei)>("glGenLists", 1) : 0;
    if (list) Gl<void(GLuint, GLenum)>("glNewList", name, GLenum{GL_COMPILE});
    for (const Bitmap& b : bitmaps) {
        std::vector<uint8_t> bytes = b.bytes;
        if (lsbFirst) {
            for (uint8_t& v : bytes) v = Reversed(v);
        }
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", b.width, b.height, b.xorig, b.yorig, b.xmove, b.ymove, bytes.data());
    }
    if (list) {
        Gl<void()>("glEndList");
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 8);
        Gl<void(GLuint)>("glCallList", name);
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 4);
    }
    Gl<void()>("glFinish");
    pixels->assign(4 * kSize * kSize, 0);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels", 0, 0, GLsizei{kSize}, GLsizei{kSize}, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, pixels->data());
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
}

struct BitmapCase {
    const char* what;
    double x, y;
    std::vector<Bitmap> bitmaps;
};

// Two tiles across, edges of the window on every side, and raster moves:
// the GPU tiles and the CPU path both give GL's pixels, and so do the GPU
// tiles of bitmaps replayed from a display list under another alignment.
TEST_F(GpuBitmapTest, TilesOnTheGpuLeaveTheCpuPathsPixels) {
    const BitmapCase cases[] = {
        {"40 x 12, two tiles", 3, 5, {MakeBitmap(40, 12, 0, 0, 0, 0, 1)}},
        {"over the right and top edges", 20, 25, {MakeBitmap(20, 14, 0, 0, 0, 0, 2)}},
        {"left of the window by its origin", 2, 9, {MakeBitmap(16, 9, 7, -3, 0, 0, 3)}},
        {"moved by xmove and ymove",
         4.5,
         20.25,
         {MakeBitmap(9, 7, 0.5f, 0, 13.5f, -11.25f, 4), MakeBitmap(9, 7, 0, 1, 0, 0, 5)}},
        {"taller than a tile, below the window", 26, 1, {MakeBitmap(8, 37, 1, 6, 0, 0, 6)}},
    };
    for (uint16_t family : kEveryFamily) {
        for (const BitmapCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            // GL: bit (j, i) of a bitmap lands at (floor(x - xorig) + j,
            // floor(y - yorig) + i); then the raster position moves.
            std::vector<Rgba> want(
                kSize * kSize,
                Rgba{Unorm8(kBackground[0]), Unorm8(kBackground[1]), Unorm8(kBackground[2]), 0});
            double x = c.x, y = c.y;
            for (const Bitmap& b : c.bitmaps) {
                const int x0 = int(std::floor(x - b.xorig)), y0 = int(std::floor(y - b.yorig));
                for (int i = 0; i < b.height; ++i) {
                    for (int j = 0; j < b.width; ++j) {
                        const int px = x0 + j, py = y0 + i;
                        if (px < 0 || py < 0 || px >= kSize || py >= kSize || !b.Bit(j, i))
                            continue;
                        want[py * kSize + px] = {Unorm8(kColour[0]), Unorm8(kColour[1]),
                                                 Unorm8(kColour[2]), 0};
                    }
                }
                x += b.xmove;
                y += b.ymove;
            }
            for (const auto& [lsbFirst, list] :
                 {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
                SCOPED_TRACE(std::string(lsbFirst ? "CPU path" : "GPU path") +
                             (list ? " from a display list" : ""));
                const size_t first = simk_batch_count(fd_);
                std::vector<uint8_t> pixels;
                ASSERT_NO_FATAL_FAILURE(Draw(c.bitmaps, c.x, c.y, lsbFirst, &pixels, list));
                // The GPU path's tiles carry their bits as the stipple.
                size_t stippled = 0;
                for (size_t n = first; n < simk_batch_count(fd_); ++n) {
                    const simk_batch* b = simk_get_batch(fd_, n);
                    ASSERT_TRUE(b->gpu_ended) << b->gpu_fault;
                    stippled += DecodeBatch(b->bytes, b->batch_len).Count("polygon-stipple");
                }
                if (lsbFirst)
                    EXPECT_EQ(stippled, 0u);
                else
                    EXPECT_GT(stippled, 0u);
                int wrong = 0;
                for (int py = 0; py < kSize; ++py) {
                    for (int px = 0; px < kSize; ++px) {
                        const uint8_t* p = &pixels[4 * (py * kSize + px)];
                        // The drawable may keep no alpha: red, green and
                        // blue are compared.
                        const Rgba got{p[0], p[1], p[2], 0}, w = want[py * kSize + px];
                        if (got != w && ++wrong <= 5) {
                            ADD_FAILURE() << "pixel " << px << ", " << py << ": " << got[0] << " "
                                          << got[1] << " " << got[2] << " " << got[3] << ", want "
                                          << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
            CloseScreen();
        }
    }
}

// The fragments of a bitmap's tiles count in an occlusion query, as every
// fragment that passes the depth test does (GL 4.6 compatibility, 14.8.2
// and 4.2): one sample for each set bit inside the window, drawn into the
// window or into a framebuffer object's texture, which holds the bits.
TEST_F(GpuBitmapTest, TileFragmentsCountInAnOcclusionQuery) {
    const Bitmap b = MakeBitmap(40, 12, 0, 0, 0, 0, 7);
    const double x = 3, y = 25;  // rows 7 and up fall above the window
    std::vector<bool> set(kSize * kSize, false);
    uint32_t inside = 0;
    for (int i = 0; i < b.height; ++i) {
        for (int j = 0; j < b.width; ++j) {
            const int px = int(x) + j, py = int(y) + i;
            if (px < kSize && py < kSize && b.Bit(j, i)) {
                set[py * kSize + px] = true;
                ++inside;
            }
        }
    }
    ASSERT_GT(inside, 0u);
    for (uint16_t family : {kEveryFamily[0], kEveryFamily[3]}) {
        for (const bool texture : {false, true}) {
            SCOPED_TRACE(std::string(texture ? "texture" : "window") + " on device " +
                         std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            if (texture) {
                GLuint name = 0, framebuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8},
                                      GLsizei{kSize}, GLsizei{kSize}, 0, GLenum{GL_RGBA},
                                      GLenum{GL_UNSIGNED_BYTE}, nullptr);
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                    GLenum{GL_TEXTURE_2D}, name, 0);
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          GLenum{GL_FRAMEBUFFER_COMPLETE});
            }
            GLuint query = 0;
            Gl<void(GLsizei, GLuint*)>("glGenQueries", 1, &query);
            Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_SAMPLES_PASSED}, query);
            std::vector<uint8_t> pixels;
            ASSERT_NO_FATAL_FAILURE(Draw({b}, x, y, false, &pixels));
            Gl<void(GLenum)>("glEndQuery", GLenum{GL_SAMPLES_PASSED});
            GLuint passed = 0;
            Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", query,
                                              GLenum{GL_QUERY_RESULT}, &passed);
            EXPECT_EQ(passed, inside);
            int wrong = 0;
            for (size_t n = 0; n < set.size(); ++n) {
                const uint8_t* p = &pixels[4 * n];
                const Rgba got{p[0], p[1], p[2], 0};
                const Rgba want = set[n] ? Rgba{Unorm8(kColour[0]), Unorm8(kColour[1]),
                                                Unorm8(kColour[2]), 0}
                                         : Rgba{Unorm8(kBackground[0]), Unorm8(kBackground[1]),
                                                Unorm8(kBackground[2]), 0};
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << n % kSize << ", " << n / kSize << ": " << got[0]
                                  << " " << got[1] << " " << got[2] << ", want " << want[0]
                                  << " " << want[1] << " " << want[2];
            }
            EXPECT_EQ(wrong, 0);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace
