// glClear through the driver on the simulated GPU: the drawable holds the
// clear colour after the flush (whose resolve brings a fast clear's colour
// into the pixels), a triangle drawn after the clear covers it, and
// glReadPixels after a fast clear reads the colour, never the poison of an
// unresolved pixel.
#include "dri/dri_interface.h"
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kTriangle = {{-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};
// A triangle left of the window: its draw shows the drawable untouched.
const std::vector<std::array<float, 2>> kOutside = {{-3.0f, -0.5f}, {-2.0f, -0.5f}, {-2.5f, 0.5f}};
const std::array<float, 4> kColour = {0.4f, 0.75f, 0.8f, 1.0f}, kTint = {0.5f, 0.8f, 1.0f, 0.25f};

void Clear(const std::array<float, 4>& c) {
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", c[0], c[1], c[2], c[3]);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
}

Rgba Encoded(const std::array<float, 4>& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

std::set<Pixel> Window() {
    std::set<Pixel> all;
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) all.insert({col, row});
    }
    return all;
}

// Colours of 0 and 1 take the fast clear and its resolve, the others the
// rectangle clear.
const std::array<float, 4> kClearColours[] = {
    {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0.6f, 0.2f, 0.8f, 1}, {0, 0.4f, 1, 0.2f}};

class GpuClearDrawTest : public GpuPictureTest {
  protected:
    // A bound context whose program fills its triangles with the product
    // of two uniforms.
    void StartDrawing(uint16_t family) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        const GLuint program = Program(kPositionShader,
                                       "uniform vec4 colour;\nuniform vec4 tint;\n"
                                       "void main() { gl_FragColor = colour * tint; }\n");
        for (const auto& [name, v] : {std::pair{"colour", kColour}, std::pair{"tint", kTint}}) {
            const GLint at =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
            ASSERT_GE(at, 0) << name;
            Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", at, v[0], v[1], v[2],
                                                                v[3]);
        }
    }

    void DrawTriangle(const std::vector<std::array<float, 2>>& corners) {
        Positions(corners);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    }

    // The loader's flush of the drawable (as before a swap), which resolves
    // what a fast clear left in the auxiliary surface, then the drawable as
    // a draw outside the window finds it.
    void FlushedDrawable(Picture* picture) {
        Gl<void()>("glFlush");
        const auto* flush = reinterpret_cast<const DriFlushExtension*>(
            loader_.FindScreenExtension(screen_, kDriFlushName));
        ASSERT_NE(flush, nullptr);
        flush->flush(drawable_);
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            ASSERT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
        ASSERT_NO_FATAL_FAILURE(Drawn([this] { DrawTriangle(kOutside); }, picture));
    }
};

TEST_F(GpuClearDrawTest, TheClearedDrawableHoldsTheClearColour) {
    for (uint16_t family : kEveryFamily) {
        for (const auto& colour : kClearColours) {
            SCOPED_TRACE("device " + std::to_string(family) + " colour " +
                         std::to_string(colour[0]) + " " + std::to_string(colour[1]) + " " +
                         std::to_string(colour[2]) + " " + std::to_string(colour[3]));
            ASSERT_NO_FATAL_FAILURE(StartDrawing(family));
            Clear(colour);
            Picture after;
            ASSERT_NO_FATAL_FAILURE(FlushedDrawable(&after));
            const Rgba want = Encoded(colour);
            ExpectPixels(
                after, after, Window(), [&](int, int) { return want; }, 0);
            CloseScreen();
        }
    }
}

// A triangle drawn after the clear covers the clear colour where the host
// rasteriser covers its pixels; the resolve after it keeps them.
TEST_F(GpuClearDrawTest, ATriangleDrawnAfterTheClearCoversIt) {
    const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
    ASSERT_GT(covered.size(), 100u);
    const Rgba drawn{Unorm8(0.4 * 0.5), Unorm8(0.75 * 0.8), Unorm8(0.8), Unorm8(0.25)};
    for (const auto& background : {kClearColours[0], kClearColours[3]}) {
        SCOPED_TRACE(background[1]);
        ASSERT_NO_FATAL_FAILURE(StartDrawing(SIMK_ID_GEN9));
        Clear(background);
        DrawTriangle(kTriangle);
        Picture after;
        ASSERT_NO_FATAL_FAILURE(FlushedDrawable(&after));
        const Rgba cleared = Encoded(background);
        ExpectPixels(
            after, after, Window(),
            [&](int col, int row) {
                return covered.count({col, row}) ? drawn : cleared;
            },
            0);
        CloseScreen();
    }
}

// glReadPixels after a clear that is not flushed: the driver resolves
// before the read, so every pixel reads the clear colour.
TEST_F(GpuClearDrawTest, ReadPixelsAfterAFastClearReadsTheClearColour) {
    for (const auto& colour : {kClearColours[0], kClearColours[3]}) {
        SCOPED_TRACE(colour[1]);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 0));
        Clear(colour);
        std::vector<uint8_t> pixels(4 * kSize * kSize, 0x33);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, GLsizei{kSize}, GLsizei{kSize}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(pixels.data()));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        const Rgba want = Encoded(colour);
        int wrong = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const Rgba got{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
            if (got != want && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << i / 4 << ": " << got[0] << " " << got[1] << " "
                              << got[2] << " " << got[3];
            }
        }
        EXPECT_EQ(wrong, 0);
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
        CloseScreen();
    }
}

// A framebuffer's depth buffer cleared whole to 0, then to 1 inside a
// scissor box; a square at depth 0.5 drawn with GL_LESS lands inside the
// box alone, whatever holds the depth: a renderbuffer, or a texture of a
// depth or depth-stencil format (attached as depth, or as both).
// Textures of 32-, 64- and 128-bit texels cleared whole to colours of 0 and
// 1 take the fast clear: every batch runs to its end, one fast clear is
// drawn, and glReadPixels (after the resolve) reads the clear colour in
// every pixel; the channels a format lacks read 0 (alpha 1).
TEST_F(GpuClearDrawTest, FastClearsOfWideTexelsReadTheClearColour) {
    struct Case {
        GLenum internal;
        int channels;
    };
    const Case cases[] = {
        {GL_RGBA8, 4}, {GL_RGBA16, 4}, {GL_RGBA16F, 4}, {GL_RG32F, 2}, {GL_RGBA32F, 4}};
    const std::array<float, 4> colours[] = {{1, 0, 1, 1}, {0, 1, 1, 0}};
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            for (const auto& colour : colours) {
                SCOPED_TRACE("device " + std::to_string(family) + " format " +
                             std::to_string(c.internal) + " colour " + std::to_string(colour[1]));
                ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                GLuint framebuffer = 0, texture = 0;
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
                Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
                    "glTexStorage2D", GLenum{GL_TEXTURE_2D}, 1, c.internal, kSize, kSize);
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                    GLenum{GL_TEXTURE_2D}, texture, 0);
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                const size_t first = simk_batch_count(fd_);
                Clear(colour);
                std::vector<float> got(4 * kSize * kSize, -1.0f);
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", 0, 0, GLsizei{kSize}, GLsizei{kSize}, GLenum{GL_RGBA},
                    GLenum{GL_FLOAT}, static_cast<void*>(got.data()));
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                size_t fastClears = 0;
                for (size_t b = first; b < simk_batch_count(fd_); ++b) {
                    const simk_batch* batch = simk_get_batch(fd_, b);
                    ASSERT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
                    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
                    for (size_t n = 0; const BatchCommand* f = decoded.Find("fragment-shader", n);
                         ++n)
                        fastClears += f->Field(4, 8, 1);
                }
                EXPECT_EQ(fastClears, 1u);
                int wrong = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    const int k = static_cast<int>(i % 4);
                    const float want = k == 3 ? colour[3] : k < c.channels ? colour[k] : 0.0f;
                    const float expected = k == 3 && c.channels < 4 ? 1.0f : want;
                    if (got[i] != expected && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << i / 4 << " channel " << k << ": " << got[i]
                                      << ", want " << expected;
                }
                EXPECT_EQ(wrong, 0);
                CloseScreen();
            }
        }
    }
}

TEST_F(GpuClearDrawTest, ADepthTestedDrawSeesAScissoredDepthClear) {
    struct Case {
        const char* name;
        GLenum internal, format, type;
        bool texture, stencilToo;
    };
    const Case cases[] = {
        {"depth-stencil renderbuffer", GL_DEPTH24_STENCIL8, 0, 0, false, true},
        {"depth renderbuffer", GL_DEPTH_COMPONENT24, 0, 0, false, false},
        {"depth-stencil texture", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
         true, true},
        {"depth-stencil texture as depth", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
         GL_UNSIGNED_INT_24_8, true, false},
        {"depth texture", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true, false},
        {"float depth texture", GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, true, false},
    };
    constexpr int kBox[4] = {9, 5, 12, 10};  // x, y, width, height
    const Rgba background{0, 255, 0, 255}, drawn{0, 0, 255, 255};
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + c.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            Program(kPositionShader, "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
            GLuint framebuffer = 0, colour = 0, depth = 0;
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &colour);
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, colour);
            Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                       GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8},
                                                       kSize, kSize);
            Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_RENDERBUFFER}, colour);
            std::vector<GLenum> points{GL_DEPTH_ATTACHMENT};
            if (c.stencilToo) points.push_back(GL_STENCIL_ATTACHMENT);
            if (c.texture) {
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &depth);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, depth);
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(c.internal),
                                      kSize, kSize, 0, c.format, c.type, nullptr);
                for (GLenum point : points) {
                    Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, point,
                        GLenum{GL_TEXTURE_2D}, depth, 0);
                }
            } else {
                Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &depth);
                Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, depth);
                Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                    "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, c.internal, kSize, kSize);
                for (GLenum point : points) {
                    Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                             GLenum{GL_FRAMEBUFFER}, point,
                                                             GLenum{GL_RENDERBUFFER}, depth);
                }
            }
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 1.0f, 0.0f, 1.0f);
            Gl<void(GLdouble)>("glClearDepth", 0.0);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", kBox[0], kBox[1], kBox[2],
                                                     kBox[3]);
            Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
            Gl<void(GLdouble)>("glClearDepth", 1.0);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
            Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
            Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
            DrawTriangle({{-1, -1}, {1, -1}, {-1, 1}});
            DrawTriangle({{1, -1}, {1, 1}, {-1, 1}});
            std::vector<uint8_t> pixels(4 * kSize * kSize, 0x33);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, GLsizei{kSize}, GLsizei{kSize}, GLenum{GL_RGBA},
                GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(pixels.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            int wrong = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const bool inside = x >= kBox[0] && x < kBox[0] + kBox[2] && y >= kBox[1] &&
                                        y < kBox[1] + kBox[3];
                    const uint8_t* p = &pixels[4 * (size_t(y) * kSize + x)];
                    const Rgba got{p[0], p[1], p[2], p[3]};
                    if (got != (inside ? drawn : background) && ++wrong <= 3) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " "
                                      << got[1] << " " << got[2] << " " << got[3];
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            CloseScreen();
        }
    }
}

}  // namespace
