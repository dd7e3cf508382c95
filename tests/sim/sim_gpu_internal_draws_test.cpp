// The driver's internal draws checked by the pixels they leave on the
// simulated GPU: glBlitFramebuffer from a texture into the window (scaled,
// mirrored, flipped; NEAREST exactly, LINEAR within one step of the host's
// bilinear rule; clipped by the scissor), stencil blits between depth-
// stencil textures, and glGenerateMipmap, whose levels equal the host's
// 2 x 2 box filter of the level above.
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr int kSource = 16;

// A pattern no scale or mirror maps onto itself.
Rgba SourceTexel(int x, int y) {
    return {(x * 16 + 7) & 255, (y * 16 + 3) & 255, (x * 37 + y * 11) & 255, 255 - 8 * y};
}

std::vector<uint8_t> SourceBytes() {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < kSource; ++y) {
        for (int x = 0; x < kSource; ++x) {
            for (int v : SourceTexel(x, y)) bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    return bytes;
}

void ExpectNoError() {
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
}

class GpuInternalDrawTest : public GpuPictureTest {
  protected:
    // A 16 x 16 RGBA8 texture holding the pattern, attached to a
    // framebuffer bound for reading; the window stays the draw target.
    void SourceFramebuffer() {
        GLuint texture = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        const std::vector<uint8_t> bytes = SourceBytes();
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, kSource, kSource, 0,
            GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(bytes.data()));
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_READ_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, texture, 0);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_READ_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
    }

};

struct BlitCase {
    const char* name;
    int src[4];  // x0, y0, x1, y1
    int dst[4];
};

// Scaled up and down, mirrored in x, flipped in y, both, and offset.
const BlitCase kBlits[] = {
    {"copy", {0, 0, 16, 16}, {3, 5, 19, 21}},
    {"double", {0, 0, 16, 16}, {0, 0, 32, 32}},
    {"half", {0, 0, 16, 16}, {4, 4, 12, 12}},
    {"mirrored", {0, 0, 16, 16}, {24, 2, 2, 30}},
    {"flipped", {2, 1, 14, 15}, {1, 30, 29, 3}},
    {"mirrored and flipped source", {16, 16, 0, 0}, {5, 0, 29, 20}},
};

// The source position a destination pixel centre maps to: linear in the
// two rectangles.
std::array<double, 2> SourcePosition(const BlitCase& c, int col, int row) {
    return {
        c.src[0] + (col + 0.5 - c.dst[0]) * (c.src[2] - c.src[0]) / double(c.dst[2] - c.dst[0]),
        c.src[1] + (row + 0.5 - c.dst[1]) * (c.src[3] - c.src[1]) / double(c.dst[3] - c.dst[1])};
}

// LINEAR: the bilinear mix of the four texels around the position, edges
// clamped.
std::array<double, 4> Bilinear(const std::array<double, 2>& p) {
    const double u = p[0] - 0.5, v = p[1] - 0.5;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const double a = u - x0, b = v - y0;
    auto t = [](int x, int y, int k) {
        return double(SourceTexel(std::clamp(x, 0, kSource - 1), std::clamp(y, 0, kSource - 1))[k]);
    };
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
        out[k] = (1 - a) * (1 - b) * t(x0, y0, k) + a * (1 - b) * t(x0 + 1, y0, k) +
                 (1 - a) * b * t(x0, y0 + 1, k) + a * b * t(x0 + 1, y0 + 1, k);
    }
    return out;
}

// NEAREST: the texel the position lands in; a position on a texel edge may
// take either side (the interpolated coordinate rounds either way).
std::vector<int> NearestTexels(double s) {
    const double f = std::floor(s);
    std::vector<int> out{std::clamp(int(f), 0, kSource - 1)};
    if (s - f < 1e-6) out.push_back(std::clamp(int(f) - 1, 0, kSource - 1));
    return out;
}

bool Inside(const int r[4], int col, int row) {
    return col >= std::min(r[0], r[2]) && col < std::max(r[0], r[2]) &&
           row >= std::min(r[1], r[3]) && row < std::max(r[1], r[3]);
}

// Every pixel of the destination rectangle (within the scissor box when
// one is given) holds the host's value; every other pixel keeps the new
// drawable's zeros.
void ExpectBlit(const std::vector<Rgba>& got, const BlitCase& c, bool linear, const int* scissor) {
    int wrong = 0;
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            bool in = Inside(c.dst, col, row);
            if (scissor != nullptr) {
                const int box[4] = {scissor[0], scissor[1], scissor[0] + scissor[2],
                                    scissor[1] + scissor[3]};
                in = in && Inside(box, col, row);
            }
            const Rgba& g = got[size_t(row) * kSize + col];
            std::array<double, 4> want{};
            bool same = true;
            if (in && linear) {
                // Within one step of the exact filtered value.
                want = Bilinear(SourcePosition(c, col, row));
                for (int k = 0; k < 4; ++k) same = same && std::abs(g[k] - want[k]) <= 1.0;
            } else if (in) {
                const std::array<double, 2> p = SourcePosition(c, col, row);
                same = false;
                for (int x : NearestTexels(p[0])) {
                    for (int y : NearestTexels(p[1])) {
                        const Rgba t = SourceTexel(x, y);
                        if (t == g) same = true;
                        for (int k = 0; k < 4; ++k) want[k] = t[k];
                    }
                }
            } else {
                same = g == Rgba{0, 0, 0, 0};
            }
            if (!same && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << col << ", row " << row << (in ? " (in)" : " (out)")
                              << ": " << g[0] << " " << g[1] << " " << g[2] << " " << g[3]
                              << ", want " << want[0] << " " << want[1] << " " << want[2] << " "
                              << want[3];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GpuInternalDrawTest, BlitFramebufferLeavesTheHostsPixels) {
    for (uint16_t family : kEveryFamily) {
        for (GLenum filter : {GLenum{GL_NEAREST}, GLenum{GL_LINEAR}}) {
            for (const BlitCase& c : kBlits) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + " " + c.name +
                             (filter == GL_LINEAR ? " linear" : " nearest"));
                ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                ASSERT_NO_FATAL_FAILURE(SourceFramebuffer());
                Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                        GLenum)>("glBlitFramebuffer", c.src[0], c.src[1], c.src[2], c.src[3],
                                 c.dst[0], c.dst[1], c.dst[2], c.dst[3],
                                 GLbitfield{GL_COLOR_BUFFER_BIT}, filter);
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                const std::vector<Rgba> got = ReadWindow();
                ExpectBlit(got, c, filter == GL_LINEAR, nullptr);
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// With the scissor test on, only the pixels inside both the destination
// rectangle and the scissor box change; a box outside the window changes
// nothing.
TEST_F(GpuInternalDrawTest, BlitFramebufferHonoursTheScissor) {
    const int boxes[][4] = {{6, 3, 10, 20}, {0, 0, 32, 5}, {40, 40, 8, 8}};
    for (uint16_t family : kEveryFamily) {
        for (const auto& box : boxes) {
            for (const BlitCase& c : {kBlits[1], kBlits[4]}) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + " " + c.name +
                             " box " + std::to_string(box[0]) + " " + std::to_string(box[1]));
                ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                ASSERT_NO_FATAL_FAILURE(SourceFramebuffer());
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", box[0], box[1], box[2],
                                                         box[3]);
                Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
                Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                        GLenum)>("glBlitFramebuffer", c.src[0], c.src[1], c.src[2], c.src[3],
                                 c.dst[0], c.dst[1], c.dst[2], c.dst[3],
                                 GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
                ExpectBlit(ReadWindow(), c, false, box);
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// A blit after a clear of the window: the blit's rectangle holds the
// source, every other pixel the clear colour, and every batch ends.
TEST_F(GpuInternalDrawTest, BlitAfterAClearKeepsTheClearColourAroundIt) {
    const BlitCase& c = kBlits[0];
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.2f, 0.4f, 0.6f, 0.8f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        ASSERT_NO_FATAL_FAILURE(SourceFramebuffer());
        Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
            "glBlitFramebuffer", c.src[0], c.src[1], c.src[2], c.src[3], c.dst[0], c.dst[1],
            c.dst[2], c.dst[3], GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        const std::vector<Rgba> got = ReadWindow();
        const Rgba clear{Unorm8(0.2), Unorm8(0.4), Unorm8(0.6), Unorm8(0.8)};
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const Rgba want =
                    Inside(c.dst, col, row) ? SourceTexel(col - c.dst[0], row - c.dst[1]) : clear;
                const Rgba& g = got[size_t(row) * kSize + col];
                if (g != want && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << col << ", row " << row << ": " << g[0] << " "
                                  << g[1] << " " << g[2] << " " << g[3] << ", want " << want[0]
                                  << " " << want[1] << " " << want[2] << " " << want[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// The rectangles the batches submitted since the last clear of the list
// drew.
size_t DrawnPrimitives(int fd) {
    size_t n = 0;
    for (size_t b = 0; b < simk_batch_count(fd); ++b) {
        const simk_batch* batch = simk_get_batch(fd, b);
        n += DecodeBatch(batch->bytes, batch->batch_len).Count("primitive");
    }
    return n;
}

// A destination texel before the copy: a pattern apart from the source's.
Rgba DestinationTexel(int x, int y) {
    return {(x * 5 + 100) & 255, (y * 9 + 40) & 255, 200, (x + y) & 255};
}

struct CopyCase {
    const char* name;
    bool fromWindow;  // else from the framebuffer's texture
    GLenum target;    // 2D; 2D array and 3D copied into layer or slice 1 of 2; cube
                      // maps into face 3 (negative y)
    int dx, dy, sx, sy, w, h;
};

// glCopyTexSubImage2D and 3D from a framebuffer texture and from the window
// (which holds the same pattern, blitted there), drawn on the GPU as one
// rectangle: the rectangle holds the source's texels upright, every other
// texel (and every other layer, slice or face) keeps what it held.
TEST_F(GpuInternalDrawTest, CopyTexSubImageCopiesTheReadRectangleUpright) {
    const CopyCase cases[] = {
        {"texture", false, GL_TEXTURE_2D, 2, 3, 5, 1, 9, 7},
        {"window", true, GL_TEXTURE_2D, 0, 4, 0, 6, 16, 5},
        {"texture into a layer", false, GL_TEXTURE_2D_ARRAY, 1, 1, 0, 8, 12, 8},
        {"texture into a slice", false, GL_TEXTURE_3D, 3, 0, 2, 2, 13, 14},
        {"texture into a cube face", false, GL_TEXTURE_CUBE_MAP, 4, 5, 1, 0, 8, 11},
    };
    constexpr int kDest = 16, kLayers = 2;
    for (uint16_t family : kEveryFamily) {
        for (const CopyCase& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + c.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            ASSERT_NO_FATAL_FAILURE(SourceFramebuffer());
            if (c.fromWindow) {
                Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                        GLenum)>("glBlitFramebuffer", 0, 0, kSource, kSource, 0, 0, kSource,
                                 kSource, GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, 0u);
            }
            const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
            const int layers = c.target == GL_TEXTURE_2D ? 1 : cube ? 6 : kLayers;
            const int copied = c.target == GL_TEXTURE_2D ? 0 : cube ? 3 : 1;
            const size_t sliceBytes = size_t(4) * kDest * kDest;
            std::vector<uint8_t> before;
            for (int l = 0; l < layers; ++l) {
                for (int y = 0; y < kDest; ++y) {
                    for (int x = 0; x < kDest; ++x) {
                        for (int v : DestinationTexel(x + 7 * l, y)) {
                            before.push_back(static_cast<uint8_t>(v));
                        }
                    }
                }
            }
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", c.target, texture);
            if (c.target == GL_TEXTURE_2D || cube) {
                const auto face = [&](int l) {
                    return cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + l) : c.target;
                };
                for (int l = 0; l < layers; ++l) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", face(l), 0, GLint{GL_RGBA8}, kDest, kDest,
                                          0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(before.data() + l * sliceBytes));
                }
                Gl<void()>("glFinish");
                simk_clear_batches(fd_);
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                    "glCopyTexSubImage2D", face(copied), 0, c.dx, c.dy, c.sx, c.sy, c.w, c.h);
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", c.target, 0, GLint{GL_RGBA8}, kDest, kDest,
                                      kLayers, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(before.data()));
                Gl<void()>("glFinish");
                simk_clear_batches(fd_);
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                    "glCopyTexSubImage3D", c.target, 0, c.dx, c.dy, 1, c.sx, c.sy, c.w, c.h);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            // One rectangle drawn: the copy ran on the GPU.
            Gl<void()>("glFinish");
            EXPECT_EQ(DrawnPrimitives(fd_), 1u);
            std::vector<uint8_t> got(before.size(), 0x33);
            for (int l = 0; l < (cube ? layers : 1); ++l) {
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + l) : c.target,
                    0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                    static_cast<void*>(got.data() + l * sliceBytes));
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            }
            int wrong = 0;
            for (int l = 0; l < layers; ++l) {
                for (int y = 0; y < kDest; ++y) {
                    for (int x = 0; x < kDest; ++x) {
                        const bool in = l == copied && x >= c.dx && x < c.dx + c.w && y >= c.dy &&
                                        y < c.dy + c.h;
                        const Rgba want = in ? SourceTexel(c.sx + x - c.dx, c.sy + y - c.dy)
                                             : DestinationTexel(x + 7 * l, y);
                        const uint8_t* g = &got[4 * ((size_t(l) * kDest + y) * kDest + x)];
                        const Rgba have{g[0], g[1], g[2], g[3]};
                        if (have != want && ++wrong <= 5) {
                            ADD_FAILURE()
                                << "layer " << l << " texel " << x << ", " << y << ": " << have[0]
                                << " " << have[1] << " " << have[2] << " " << have[3] << ", want "
                                << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A blit into a level of a texture, from a framebuffer texture or from the
// window (which holds the same pattern, blitted there, and is stored top
// down): glGetTexImage of that level reads the source's pixels upright, the
// other level keeps its zeros.
TEST_F(GpuInternalDrawTest, BlitIntoATextureLevelLandsInThatLevel) {
    for (uint16_t family : kEveryFamily) {
        for (const auto& [level, fromWindow] :
             {std::pair{0, false}, std::pair{1, false}, std::pair{0, true}, std::pair{1, true}}) {
            SCOPED_TRACE("device " + std::to_string(family) + " level " + std::to_string(level) +
                         (fromWindow ? " from the window" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            ASSERT_NO_FATAL_FAILURE(SourceFramebuffer());
            if (fromWindow) {
                Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                        GLenum)>("glBlitFramebuffer", 0, 0, kSource, kSource, 0, 0, kSource,
                                 kSource, GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, 0u);
            }
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            const std::vector<uint8_t> zeros(4 * kSource * kSource, 0);
            for (int l = 0; l < 2; ++l) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, l, GLint{GL_RGBA8},
                                      kSource >> l, kSource >> l, 0, GLenum{GL_RGBA},
                                      GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(zeros.data()));
            }
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_DRAW_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D}, texture, level);
            const int size = kSource >> level;
            Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
                "glBlitFramebuffer", 0, 0, size, size, 0, 0, size, size,
                GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, 0u);
            for (int l = 0; l < 2; ++l) {
                const int n = kSource >> l;
                std::vector<uint8_t> got(4 * size_t(n) * n, 0x33), want;
                for (int y = 0; y < n; ++y) {
                    for (int x = 0; x < n; ++x) {
                        const Rgba t = l == level ? SourceTexel(x, y) : Rgba{0, 0, 0, 0};
                        for (int v : t) want.push_back(static_cast<uint8_t>(v));
                    }
                }
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, l, GLenum{GL_RGBA},
                    GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(got.data()));
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                EXPECT_EQ(got, want) << "level " << l;
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

struct MipmapCase {
    GLenum target;
    int width, height, layers;
};

// glGenerateMipmap: each texel of level j is the 2 x 2 box average of level
// j - 1 (two texels where that level is one texel wide or high), per layer
// or cube face, within one step; the levels are drawn on the GPU, one
// rectangle per generated level and layer or face, after the rectangles
// that copy level 0 into the storage grown for the chain.
TEST_F(GpuInternalDrawTest, GeneratedMipmapsAreTheBoxFilterOfTheLevelAbove) {
    const MipmapCase cases[] = {{GL_TEXTURE_2D, 16, 16, 1},
                                {GL_TEXTURE_2D, 16, 4, 1},
                                {GL_TEXTURE_2D, 1, 8, 1},
                                {GL_TEXTURE_2D_ARRAY, 8, 8, 2},
                                {GL_TEXTURE_CUBE_MAP, 8, 8, 6}};
    for (uint16_t family : kEveryFamily) {
        for (const MipmapCase& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + std::to_string(c.width) +
                         " x " + std::to_string(c.height) + " x " + std::to_string(c.layers));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", c.target, texture);
            std::vector<uint8_t> bytes;
            for (int l = 0; l < c.layers; ++l) {
                for (int y = 0; y < c.height; ++y) {
                    for (int x = 0; x < c.width; ++x) {
                        const Rgba t = SourceTexel(x + 3 * l, y);
                        for (int v : t) bytes.push_back(static_cast<uint8_t>(v));
                    }
                }
            }
            const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
            const size_t sliceBytes = size_t(4) * c.width * c.height;
            if (c.target == GL_TEXTURE_2D || cube) {
                for (int l = 0; l < (cube ? 6 : 1); ++l) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>(
                        "glTexImage2D",
                        cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + l) : c.target, 0,
                        GLint{GL_RGBA8}, c.width, c.height, 0, GLenum{GL_RGBA},
                        GLenum{GL_UNSIGNED_BYTE},
                        static_cast<const void*>(bytes.data() + l * sliceBytes));
                }
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", c.target, 0, GLint{GL_RGBA8}, c.width,
                                      c.height, c.layers, 0, GLenum{GL_RGBA},
                                      GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(bytes.data()));
            }
            // What uploading left in the batch goes first.
            Gl<void()>("glFinish");
            simk_clear_batches(fd_);
            Gl<void(GLenum)>("glGenerateMipmap", c.target);
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            Gl<void()>("glFinish");
            int levels = 0;
            for (int e = std::max(c.width, c.height); e > 1; e /= 2) ++levels;
            // The storage held level 0 alone: growing it for the chain
            // first copies level 0 of each layer or face across.
            EXPECT_EQ(DrawnPrimitives(fd_), size_t(levels + 1) * c.layers);
            std::vector<uint8_t> above = bytes;
            int w = c.width, h = c.height;
            for (int level = 1; w > 1 || h > 1; ++level) {
                const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
                std::vector<uint8_t> got(size_t(4) * nw * nh * c.layers, 0x33);
                for (int l = 0; l < (cube ? 6 : 1); ++l) {
                    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                        "glGetTexImage",
                        cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + l) : c.target, level,
                        GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                        static_cast<void*>(got.data() + size_t(4) * nw * nh * l));
                    ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                }
                int wrong = 0;
                for (int l = 0; l < c.layers; ++l) {
                    for (int y = 0; y < nh; ++y) {
                        for (int x = 0; x < nw; ++x) {
                            for (int k = 0; k < 4; ++k) {
                                double sum = 0;
                                int n = 0;
                                for (int dy = 0; dy < (h > 1 ? 2 : 1); ++dy) {
                                    for (int dx = 0; dx < (w > 1 ? 2 : 1); ++dx) {
                                        sum += above[4 * ((size_t(l) * h + 2 * y + dy) * w +
                                                          (w > 1 ? 2 * x + dx : 0)) +
                                                     k];
                                        ++n;
                                    }
                                }
                                const int g = got[4 * ((size_t(l) * nh + y) * nw + x) + k];
                                if (std::abs(g - sum / n) > 1.0 && ++wrong <= 5) {
                                    ADD_FAILURE() << "level " << level << " layer " << l
                                                  << " texel " << x << ", " << y << " channel " << k
                                                  << ": " << g << ", want " << sum / n;
                                }
                            }
                        }
                    }
                }
                EXPECT_EQ(wrong, 0) << "level " << level;
                above = got;
                w = nw;
                h = nh;
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace

// Depth and stencil: a 24-bit depth, 8-bit stencil texture read back as
// GL_DEPTH_STENCIL words (depth in bits 31-8, stencil in 7-0), and stencil
// blits between two such textures, which copy the stencil bytes of the
// rectangle and keep every depth value.
constexpr int kDsSide = 8;

uint32_t DepthStencilWord(int x, int y) {
    const uint32_t depth = (uint32_t(x) * 0x123457u + uint32_t(y) * 0x0F0E0Du) & 0xFFFFFFu;
    return depth << 8 | ((x * 29 + y * 7 + 1) & 255);
}

uint32_t OtherDepthStencilWordForSide(int x, int y) {
    return DepthStencilWord(y, x) ^ 0x00F0F00Fu;
}

class GpuDepthStencilTest : public GpuInternalDrawTest {
  public:
    // Blits one of depth and stencil between two depth-stencil textures
    // and checks that only those bits of each word moved.
    void BlitBetweenTextures(GLbitfield mask, uint32_t movedBits);

  protected:
    GLuint DepthStencilTexture(const std::vector<uint32_t>& words) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_DEPTH24_STENCIL8}, kDsSide, kDsSide,
            0, GLenum{GL_DEPTH_STENCIL}, GLenum{GL_UNSIGNED_INT_24_8},
            static_cast<const void*>(words.data()));
        return texture;
    }
    std::vector<uint32_t> ReadTexture(GLuint texture) {
        std::vector<uint32_t> got(size_t(kDsSide) * kDsSide, 0x33333333u);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_DEPTH_STENCIL},
            GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(got.data()));
        return got;
    }
    // Clears the depth of `level` of the depth texture to `depth` through a
    // framebuffer with that level attached and no colour buffers.
    void ClearAttachedDepth(GLuint texture, bool packed, GLint level, double depth) {
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
            GLenum(packed ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT),
            GLenum{GL_TEXTURE_2D}, texture, level);
        Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
        Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLdouble)>("glClearDepth", depth);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
    }
    void Attach(GLenum target, GLuint texture) {
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", target, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D", target,
                                                        GLenum{GL_DEPTH_STENCIL_ATTACHMENT},
                                                        GLenum{GL_TEXTURE_2D}, texture, 0);
    }
};

std::vector<uint32_t> Pattern(uint32_t (*word)(int, int)) {
    std::vector<uint32_t> words;
    for (int y = 0; y < kDsSide; ++y) {
        for (int x = 0; x < kDsSide; ++x) words.push_back(word(x, y));
    }
    return words;
}

TEST_F(GpuDepthStencilTest, DepthStencilTextureReadsBackItsWordsAttachedOrNot) {
    for (uint16_t family : kEveryFamily) {
        for (bool attached : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (attached ? " attached" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            const std::vector<uint32_t> words = Pattern(DepthStencilWord);
            const GLuint texture = DepthStencilTexture(words);
            if (attached) Attach(GL_READ_FRAMEBUFFER, texture);
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            EXPECT_EQ(ReadTexture(texture), words);
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            // Depth alone as floats: the 24-bit value over 2^24 - 1.
            std::vector<float> depth(words.size(), -1.0f);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_DEPTH_COMPONENT},
                GLenum{GL_FLOAT}, static_cast<void*>(depth.data()));
            for (size_t i = 0; i < words.size(); ++i) {
                EXPECT_NEAR(depth[i], double(words[i] >> 8) / 16777215.0, 1e-7) << i;
            }
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            CloseScreen();
        }
    }
}

// glReadPixels of the attached texture through the read framebuffer: the
// packed words, depth alone as floats and stencil alone as bytes, of the
// whole image and of a rectangle inside it (rows from the bottom).
TEST_F(GpuDepthStencilTest, ReadPixelsReadsAnAttachedDepthStencilTexture) {
    struct Rect {
        int x, y, w, h;
    };
    for (uint16_t family : kEveryFamily) {
        for (const Rect r : {Rect{0, 0, kDsSide, kDsSide}, Rect{2, 1, 3, 5}}) {
            SCOPED_TRACE("device " + std::to_string(family) + " rectangle " + std::to_string(r.x) +
                         ", " + std::to_string(r.y));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            const std::vector<uint32_t> words = Pattern(DepthStencilWord);
            Attach(GL_READ_FRAMEBUFFER, DepthStencilTexture(words));
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_READ_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            const size_t n = size_t(r.w) * r.h;
            std::vector<uint32_t> packed(n, 0x33333333u), wantPacked;
            std::vector<float> depth(n, -1.0f), wantDepth;
            std::vector<uint8_t> stencil(n, 0x33), wantStencil;
            for (int y = r.y; y < r.y + r.h; ++y) {
                for (int x = r.x; x < r.x + r.w; ++x) {
                    const uint32_t w = words[size_t(y) * kDsSide + x];
                    wantPacked.push_back(w);
                    wantDepth.push_back(float(double(w >> 8) / 16777215.0));
                    wantStencil.push_back(uint8_t(w & 0xFF));
                }
            }
            using ReadPixels = void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            Gl<ReadPixels>("glReadPixels", r.x, r.y, r.w, r.h, GLenum{GL_DEPTH_STENCIL},
                           GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(packed.data()));
            Gl<ReadPixels>("glReadPixels", r.x, r.y, r.w, r.h, GLenum{GL_DEPTH_COMPONENT},
                           GLenum{GL_FLOAT}, static_cast<void*>(depth.data()));
            Gl<ReadPixels>("glReadPixels", r.x, r.y, r.w, r.h, GLenum{GL_STENCIL_INDEX},
                           GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(stencil.data()));
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            EXPECT_EQ(packed, wantPacked);
            for (size_t i = 0; i < n; ++i) EXPECT_NEAR(depth[i], wantDepth[i], 1e-7) << i;
            EXPECT_EQ(stencil, wantStencil);
            CloseScreen();
        }
    }
}

// A layer of a depth-stencil array texture, defined or immutable, attached
// alone: glReadPixels reads that layer's words.
TEST_F(GpuDepthStencilTest, ReadPixelsReadsTheAttachedLayer) {
    constexpr int kLayers = 3;
    for (uint16_t family : kEveryFamily) {
        for (int k = 0; k < 2 * kLayers; ++k) {
            const int layer = k % kLayers;
            const bool immutable = k >= kLayers;
            SCOPED_TRACE("device " + std::to_string(family) + " layer " + std::to_string(layer) +
                         (immutable ? " immutable" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            std::vector<uint32_t> words;
            for (int l = 0; l < kLayers; ++l) {
                for (const uint32_t w : Pattern(DepthStencilWord)) {
                    words.push_back(w ^ (uint32_t(l + 1) * 0x01010101u));
                }
            }
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_ARRAY}, texture);
            if (immutable) {
                Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei)>(
                    "glTexStorage3D", GLenum{GL_TEXTURE_2D_ARRAY}, 1, GLenum{GL_DEPTH24_STENCIL8},
                    kDsSide, kDsSide, kLayers);
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum,
                        GLenum, const void*)>(
                    "glTexSubImage3D", GLenum{GL_TEXTURE_2D_ARRAY}, 0, 0, 0, 0, kDsSide, kDsSide,
                    kLayers, GLenum{GL_DEPTH_STENCIL}, GLenum{GL_UNSIGNED_INT_24_8},
                    static_cast<const void*>(words.data()));
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", GLenum{GL_TEXTURE_2D_ARRAY}, 0,
                                      GLint{GL_DEPTH24_STENCIL8}, kDsSide, kDsSide, kLayers, 0,
                                      GLenum{GL_DEPTH_STENCIL}, GLenum{GL_UNSIGNED_INT_24_8},
                                      static_cast<const void*>(words.data()));
            }
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                "glFramebufferTextureLayer", GLenum{GL_READ_FRAMEBUFFER},
                GLenum{GL_DEPTH_STENCIL_ATTACHMENT}, texture, 0, layer);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_READ_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            const size_t n = size_t(kDsSide) * kDsSide;
            std::vector<uint32_t> got(n, 0x33333333u);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kDsSide, kDsSide, GLenum{GL_DEPTH_STENCIL},
                GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(got.data()));
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            EXPECT_EQ(got, std::vector<uint32_t>(words.begin() + layer * n,
                                                 words.begin() + (layer + 1) * n));
            CloseScreen();
        }
    }
}

// A new level-0 size replaces the attached texture's storage: the
// attachment reads the new storage, not the buffer it was bound to.
TEST_F(GpuDepthStencilTest, ReadPixelsFollowsTheAttachedTextureIntoNewStorage) {
    constexpr int kNewSide = 4;
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 0));
    const GLuint texture = DepthStencilTexture(Pattern(DepthStencilWord));
    Attach(GL_READ_FRAMEBUFFER, texture);
    std::vector<uint32_t> words;
    for (int y = 0; y < kNewSide; ++y) {
        for (int x = 0; x < kNewSide; ++x) words.push_back(OtherDepthStencilWordForSide(x, y));
    }
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_DEPTH24_STENCIL8}, kNewSide, kNewSide, 0,
        GLenum{GL_DEPTH_STENCIL}, GLenum{GL_UNSIGNED_INT_24_8},
        static_cast<const void*>(words.data()));
    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_READ_FRAMEBUFFER}),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint32_t> got(words.size(), 0x33333333u);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels", 0, 0, kNewSide, kNewSide, GLenum{GL_DEPTH_STENCIL},
        GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(got.data()));
    ASSERT_NO_FATAL_FAILURE(ExpectNoError());
    EXPECT_EQ(got, words);
    CloseScreen();
}

uint32_t OtherDepthStencilWord(int x, int y) {
    return DepthStencilWord(7 - y, x) ^ 0x5A5A5AA5u;
}

// Only the blitted part of each word moves; the rest stays the
// destination's.
void GpuDepthStencilTest::BlitBetweenTextures(GLbitfield mask, uint32_t movedBits) {
    const int src[4] = {1, 2, 6, 7};
    const int dst[4] = {2, 0, 7, 5};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        const std::vector<uint32_t> from = Pattern(DepthStencilWord);
        const std::vector<uint32_t> to = Pattern(OtherDepthStencilWord);
        const GLuint a = DepthStencilTexture(from);
        const GLuint b = DepthStencilTexture(to);
        Attach(GL_READ_FRAMEBUFFER, a);
        Attach(GL_DRAW_FRAMEBUFFER, b);
        Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
            "glBlitFramebuffer", src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3],
            mask, GLenum{GL_NEAREST});
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        // Same-sized rectangles: destination (x, y) takes the source's
        // bits at (x - 1, y + 2).
        std::vector<uint32_t> want = to;
        for (int y = dst[1]; y < dst[3]; ++y) {
            for (int x = dst[0]; x < dst[2]; ++x) {
                const uint32_t s = from[size_t(y + 2) * kDsSide + (x - 1)] & movedBits;
                uint32_t& w = want[size_t(y) * kDsSide + x];
                w = (w & ~movedBits) | s;
            }
        }
        ASSERT_NE(want, to);
        EXPECT_EQ(ReadTexture(b), want);
        EXPECT_EQ(ReadTexture(a), from);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

TEST_F(GpuDepthStencilTest, StencilBlitBetweenTexturesCopiesOnlyTheStencilBytes) {
    BlitBetweenTextures(GL_STENCIL_BUFFER_BIT, 0xFFu);
}

// The depth step draws through a colour view with the stencil byte's
// channel write-disabled.
TEST_F(GpuDepthStencilTest, DepthBlitBetweenTexturesKeepsTheStencilBytes) {
    BlitBetweenTextures(GL_DEPTH_BUFFER_BIT, 0xFFFFFF00u);
}

// glClear of a depth texture attached to a framebuffer reaches the
// texture's storage, and glGetTexImage reads the clear depth over every
// texel: 0.25 in 24 bits is round(0.25 x (2^24 - 1)) = 4194304, in 32-bit
// float 0.25 itself. The sizes take each way the clear writes depth: a
// hierarchical-depth clear of the whole surface (8 x 8), one of the 8 x 4
// aligned interior with plain writes around it (13 x 6), and plain writes
// alone where no aligned block fits (5 x 3).
TEST_F(GpuDepthStencilTest, ClearedDepthTextureReadsBackTheClearDepth) {
    struct Case {
        const char* name;
        GLint internalFormat;
        int width, height;
        double expected;
    };
    const double d24 = 4194304.0 / 16777215.0;
    const Case cases[] = {
        {"D24 S8 8 x 8", GL_DEPTH24_STENCIL8, 8, 8, d24},
        {"D24 8 x 8", GL_DEPTH_COMPONENT24, 8, 8, d24},
        {"D24 13 x 6", GL_DEPTH_COMPONENT24, 13, 6, d24},
        {"D24 5 x 3", GL_DEPTH_COMPONENT24, 5, 3, d24},
        {"D32F 13 x 6", GL_DEPTH_COMPONENT32F, 13, 6, 0.25},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + c.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            const size_t n = size_t(c.width) * c.height;
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            // Depths other than the clear's, different per texel.
            std::vector<uint32_t> words(n);
            std::vector<float> depths(n);
            for (size_t i = 0; i < n; ++i) {
                depths[i] = 0.5f + float(i) / 256.0f;
                words[i] = uint32_t(depths[i] * 16777215.0) << 8 | uint32_t(i & 255);
            }
            const bool packed = c.internalFormat == GL_DEPTH24_STENCIL8;
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, c.internalFormat, c.width, c.height, 0,
                GLenum(packed ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT),
                GLenum(packed ? GL_UNSIGNED_INT_24_8 : GL_FLOAT),
                packed ? static_cast<const void*>(words.data())
                       : static_cast<const void*>(depths.data()));
            ASSERT_NO_FATAL_FAILURE(ClearAttachedDepth(texture, packed, 0, 0.25));
            std::vector<float> got(n, -1.0f);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_DEPTH_COMPONENT},
                GLenum{GL_FLOAT}, static_cast<void*>(got.data()));
            int wrong = 0;
            for (size_t i = 0; i < n; ++i) {
                if (std::fabs(got[i] - c.expected) > 1e-7 && ++wrong <= 4) {
                    ADD_FAILURE() << "texel " << i << " reads " << got[i];
                }
            }
            EXPECT_EQ(wrong, 0);
            if (packed) {
                std::vector<uint32_t> read(n, 0x33333333u);
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_DEPTH_STENCIL},
                    GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(read.data()));
                for (size_t i = 0; i < n; ++i) EXPECT_EQ(read[i] >> 8, 4194304u) << i;
            }
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The depth clear of level 1 of a two-level depth texture (16 x 16 and
// 8 x 8) reaches every texel of level 1, 0.25 in 24 bits = 4194304, and
// leaves level 0's depths and every stencil byte as they were defined.
TEST_F(GpuDepthStencilTest, ADepthClearOfLevelOneLeavesLevelZero) {
    for (uint16_t family : kEveryFamily) {
        for (GLint internalFormat : {GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8}) {
            SCOPED_TRACE("device " + std::to_string(family) + " format " +
                         std::to_string(internalFormat));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            const bool packed = internalFormat == GL_DEPTH24_STENCIL8;
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            std::vector<std::vector<uint32_t>> levels(2);
            for (int level = 0; level < 2; ++level) {
                const int side = 16 >> level;
                for (int i = 0; i < side * side; ++i) {
                    const uint32_t depth = uint32_t(0x800000 + 0x1357 * i + 0x100000 * level);
                    levels[size_t(level)].push_back(depth << 8 | uint32_t((i * 7 + level) & 255));
                }
                std::vector<float> floats;
                for (uint32_t w : levels[size_t(level)])
                    floats.push_back(float(double(w >> 8) / 16777215.0));
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>(
                    "glTexImage2D", GLenum{GL_TEXTURE_2D}, level, internalFormat, side, side, 0,
                    GLenum(packed ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT),
                    GLenum(packed ? GL_UNSIGNED_INT_24_8 : GL_FLOAT),
                    packed ? static_cast<const void*>(levels[size_t(level)].data())
                           : static_cast<const void*>(floats.data()));
            }
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MAX_LEVEL}, 1);
            ASSERT_NO_FATAL_FAILURE(ClearAttachedDepth(texture, packed, 1, 0.25));
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            for (int level = 0; level < 2; ++level) {
                SCOPED_TRACE("level " + std::to_string(level));
                const std::vector<uint32_t>& defined = levels[size_t(level)];
                std::vector<uint32_t> got(defined.size(), 0x33333333u);
                if (packed) {
                    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                        "glGetTexImage", GLenum{GL_TEXTURE_2D}, level, GLenum{GL_DEPTH_STENCIL},
                        GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(got.data()));
                } else {
                    std::vector<float> depth(defined.size(), -1.0f);
                    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                        "glGetTexImage", GLenum{GL_TEXTURE_2D}, level, GLenum{GL_DEPTH_COMPONENT},
                        GLenum{GL_FLOAT}, static_cast<void*>(depth.data()));
                    for (size_t i = 0; i < depth.size(); ++i) {
                        got[i] = uint32_t(std::lround(double(depth[i]) * 16777215.0)) << 8 |
                                 (defined[i] & 0xFF);
                    }
                }
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                std::vector<uint32_t> want = defined;
                if (level == 1) {
                    for (uint32_t& w : want) w = 4194304u << 8 | (w & 0xFF);
                }
                int wrong = 0;
                for (size_t i = 0; i < want.size(); ++i) {
                    if (got[i] != want[i] && ++wrong <= 4) {
                        ADD_FAILURE() << "texel " << i << " reads " << std::hex << got[i]
                                      << ", not " << want[i];
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A colour texture cleared while attached, then defined again at a larger
// size: the clear of the grown texture reaches every texel of its new
// storage, which glGetTexImage reads.
TEST_F(GpuInternalDrawTest, ClearOfAGrownTextureFillsItsNewStorage) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        GLuint texture = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        const auto define = [](int side) {
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, side, side, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
        };
        define(16);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, texture, 0);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        define(128);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 128, 128);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 1.0f, 0.0f, 1.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        std::vector<uint8_t> got(size_t(128) * 128 * 4, 0x33);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<void*>(got.data()));
        int wrong = 0;
        for (size_t i = 0; i < got.size(); i += 4) {
            const Rgba texel{got[i], got[i + 1], got[i + 2], got[i + 3]};
            if (texel != Rgba{0, 255, 0, 255} && ++wrong <= 4) {
                ADD_FAILURE() << "texel " << i / 4 << ": " << texel[0] << " " << texel[1] << " "
                              << texel[2] << " " << texel[3];
            }
        }
        EXPECT_EQ(wrong, 0);
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A clear of one of depth and stencil of an attached D24S8 texture leaves
// the other as it was: the words read back take the clear's bits (depth
// 0.25 is 4194304 in 24 bits, stencil 0x5A) inside the cleared rectangle
// and keep the rest, whether the other was uploaded or cleared before, by
// glClear or glClearBuffer. The sizes take the whole-surface and the
// partial hierarchical-depth clear; the scissored clears keep the words
// outside the rectangle (columns 2-5, rows 1-4) whole.
TEST_F(GpuDepthStencilTest, ClearOfDepthOrStencilKeepsTheOtherInATexture) {
    struct Case {
        const char* name;
        GLbitfield first, second;
        bool buffer;   // glClearBufferfv / glClearBufferiv instead of glClear
        bool scissor;  // the clears are scissored
    };
    const Case cases[] = {
        {"depth only", 0, GL_DEPTH_BUFFER_BIT, false, false},
        {"stencil only", 0, GL_STENCIL_BUFFER_BIT, false, false},
        {"stencil then depth", GL_STENCIL_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, false, false},
        {"depth then stencil", GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT, false, false},
        {"buffer depth only", 0, GL_DEPTH_BUFFER_BIT, true, false},
        {"buffer stencil only", 0, GL_STENCIL_BUFFER_BIT, true, false},
        {"scissored stencil then depth", GL_STENCIL_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, false, true},
        {"scissored buffer depth then stencil", GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT, true,
         true},
    };
    constexpr uint32_t kDepthBits = 4194304u << 8;
    constexpr uint32_t kStencil = 0x5A;
    constexpr int kScissor[4] = {2, 1, 4, 4};
    for (uint16_t family : kEveryFamily) {
        for (const int width : {8, 13}) {
            for (const Case& c : cases) {
                const int height = width == 8 ? 8 : 6;
                SCOPED_TRACE("device " + std::to_string(family) + " " + c.name + " " +
                             std::to_string(width) + " x " + std::to_string(height));
                ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                const size_t n = size_t(width) * height;
                std::vector<uint32_t> words(n);
                for (size_t i = 0; i < n; ++i) {
                    words[i] = (0x800000u + uint32_t(i) * 0x1003u) << 8 | uint32_t(i * 7 + 1);
                }
                GLuint texture = 0, framebuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0,
                                      GLint{GL_DEPTH24_STENCIL8}, width, height, 0,
                                      GLenum{GL_DEPTH_STENCIL}, GLenum{GL_UNSIGNED_INT_24_8},
                                      static_cast<const void*>(words.data()));
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_DEPTH_STENCIL_ATTACHMENT}, GLenum{GL_TEXTURE_2D}, texture, 0);
                Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
                Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                Gl<void(GLdouble)>("glClearDepth", 0.25);
                Gl<void(GLint)>("glClearStencil", GLint{kStencil});
                if (c.scissor) {
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", kScissor[0], kScissor[1],
                                                             kScissor[2], kScissor[3]);
                    Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
                }
                const auto inside = [&](size_t i) {
                    const int x = int(i) % width, y = int(i) / width;
                    return !c.scissor || (x >= kScissor[0] && x < kScissor[0] + kScissor[2] &&
                                          y >= kScissor[1] && y < kScissor[1] + kScissor[3]);
                };
                std::vector<uint32_t> want = words;
                for (const GLbitfield mask : {c.first, c.second}) {
                    if (mask == 0) continue;
                    if (!c.buffer) {
                        Gl<void(GLbitfield)>("glClear", mask);
                    } else if (mask == GL_DEPTH_BUFFER_BIT) {
                        const GLfloat depth = 0.25f;
                        Gl<void(GLenum, GLint, const GLfloat*)>("glClearBufferfv",
                                                                GLenum{GL_DEPTH}, 0, &depth);
                    } else {
                        const GLint stencil = kStencil;
                        Gl<void(GLenum, GLint, const GLint*)>("glClearBufferiv",
                                                              GLenum{GL_STENCIL}, 0, &stencil);
                    }
                    for (size_t i = 0; i < n; ++i) {
                        if (!inside(i)) continue;
                        want[i] = mask == GL_DEPTH_BUFFER_BIT ? (want[i] & 0xFFu) | kDepthBits
                                                              : (want[i] & ~0xFFu) | kStencil;
                    }
                }
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                std::vector<uint32_t> got(n, 0x33333333u);
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_DEPTH_STENCIL},
                    GLenum{GL_UNSIGNED_INT_24_8}, static_cast<void*>(got.data()));
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                int wrong = 0;
                for (size_t i = 0; i < n; ++i) {
                    if (got[i] != want[i] && ++wrong <= 4) {
                        ADD_FAILURE() << "texel " << i << " reads " << std::hex << got[i] << " for "
                                      << want[i];
                    }
                }
                EXPECT_EQ(wrong, 0);
                CloseScreen();
            }
        }
    }
}

// glCopyPixels whose source and destination overlap in the window: the
// source is copied whole into a temporary surface (an internal kernel run on
// the GPU) before the rectangle is drawn at the raster position, so every
// destination pixel takes the source pixel as it was before the copy, and
// the pixels outside the destination keep theirs.
TEST_F(GpuInternalDrawTest, OverlappingCopyPixelsReadsTheSourceBeforeItIsOverwritten) {
    const auto pattern = [](int x, int y) {
        return Rgba{(x * 8 + 5) & 255, (y * 8 + 1) & 255, (x * 29 + y * 13) & 255, 255};
    };
    constexpr int kFrom[2] = {2, 1}, kTo[2] = {5, 3}, kW = 20, kH = 18;
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        std::vector<uint8_t> bytes;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                for (int v : pattern(x, y)) bytes.push_back(static_cast<uint8_t>(v));
            }
        }
        Gl<void(GLfloat, GLfloat)>("glRasterPos2f", -1.0f, -1.0f);
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glDrawPixels", GLsizei{kSize}, GLsizei{kSize}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(bytes.data()));
        const auto rgb = [](Rgba c) { return Rgba{c[0], c[1], c[2], 0}; };
        const std::vector<Rgba> before = ReadWindow();
        ASSERT_EQ(rgb(before[7 * kSize + 9]), rgb(pattern(9, 7)));
        Gl<void(GLfloat, GLfloat)>("glRasterPos2f", kTo[0] / (kSize / 2.0f) - 1.0f,
                                   kTo[1] / (kSize / 2.0f) - 1.0f);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>(
            "glCopyPixels", kFrom[0], kFrom[1], GLsizei{kW}, GLsizei{kH}, GLenum{GL_COLOR});
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        const std::vector<Rgba> after = ReadWindow();
        int wrong = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const bool in = x >= kTo[0] && x < kTo[0] + kW && y >= kTo[1] && y < kTo[1] + kH;
                const Rgba want = in ? pattern(x - kTo[0] + kFrom[0], y - kTo[1] + kFrom[1])
                                     : before[size_t(y) * kSize + x];
                const Rgba got = after[size_t(y) * kSize + x];
                if (rgb(got) != rgb(want) && ++wrong <= 4) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " " << got[1]
                                  << " " << got[2] << ", want " << want[0] << " " << want[1] << " "
                                  << want[2];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        ExpectBatchesEnded();
        CloseScreen();
    }
}
