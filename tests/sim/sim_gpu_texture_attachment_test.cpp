// Clears and draws into a texture attached to a framebuffer, checked by
// the texels they leave in the texture's storage: a CPU write into the
// storage between two draws, draws into a level, an array layer, a cube
// face and a 3D slice that leave the other images as they were, and
// depth-tested draws into one layer or face of a depth texture.

#include <cmath>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr int kSide = 32;

// A rectangle of whole pixels, [x0, x1) x [y0, y1) in GL window
// coordinates, and its colour.
struct Box {
    int x0, y0, x1, y1;
    Rgba colour;
};

// The normalised coordinate of a pixel edge in a viewport `side` wide.
float Edge(int pixel, int side = kSide) {
    return static_cast<float>(pixel) / (static_cast<float>(side) / 2.0f) - 1.0f;
}

void ExpectNoError() {
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
}

class GpuTextureAttachmentTest : public GpuPictureTest {
  protected:
    // A program filling its triangles with the uniform "colour".
    void StartDrawing(uint16_t family) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        program_ = Program(kPositionShader,
                           "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n");
        colour_ = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program_, "colour");
        ASSERT_GE(colour_, 0);
    }

    void Fill(const Box& box, int side = kSide) {
        const float x0 = Edge(box.x0, side), x1 = Edge(box.x1, side), y0 = Edge(box.y0, side),
                    y1 = Edge(box.y1, side);
        Positions({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}});
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
            "glUniform4f", colour_, box.colour[0] / 255.0f, box.colour[1] / 255.0f,
            box.colour[2] / 255.0f, box.colour[3] / 255.0f);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
    }

    // A kSide x kSide RGBA8 texture, bound, whose level 0 is the colour
    // attachment of a new framebuffer, bound and complete, with its viewport.
    void AttachedTexture(GLuint* texture) {
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, *texture);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, kSide, kSide, 0,
            GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, *texture, 0);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
    }

    // The texture's level 0, row 0 at the bottom.
    std::vector<Rgba> Texels(GLuint texture) {
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        std::vector<uint8_t> bytes(4 * kSide * kSide, 0x33);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D}, 0,
                                                       GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                                       static_cast<void*>(bytes.data()));
        std::vector<Rgba> out;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            out.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        }
        return out;
    }

    // The window after a draw that samples the bound texture over it: each
    // channel of the texel, scaled by `scale` and offset by `bias`, so that
    // signed and float texels show as bytes.
    std::vector<Rgba> SampledToWindow(float scale, float bias) {
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        const GLuint program = Program(
            kPositionShader,
            "uniform sampler2D source;\nuniform vec2 scaleBias;\n"
            "void main() { gl_FragColor = texture2D(source, gl_FragCoord.xy / 32.0) * scaleBias.x"
            " + scaleBias.y; }\n");
        Gl<void(GLint, GLfloat, GLfloat)>(
            "glUniform2f", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "scaleBias"),
            scale, bias);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
        Gl<void()>("glFinish");
        return ReadWindow();
    }

    GLuint program_ = 0;
    GLint colour_ = -1;
};

// The last box drawn over a texel gives its colour; the others keep the
// clear colour.
Rgba Expected(const std::vector<Box>& boxes, const Rgba& cleared, int x, int y) {
    Rgba want = cleared;
    for (const Box& b : boxes) {
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) want = b.colour;
    }
    return want;
}

TEST_F(GpuTextureAttachmentTest, ClearsAndDrawsLandInTheAttachedLevel) {
    ASSERT_NO_FATAL_FAILURE(StartDrawing(SIMK_ID_GEN9));
    GLuint texture = 0;
    ASSERT_NO_FATAL_FAILURE(AttachedTexture(&texture));
    const Rgba cleared = {51, 102, 153, 204};
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.2f, 0.4f, 0.6f, 0.8f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    const Box first = {2, 4, 20, 12, {255, 0, 0, 255}};
    Fill(first);
    ASSERT_NO_FATAL_FAILURE(ExpectNoError());

    // A texel written through a mapping of the storage between the draws.
    const Box written = {30, 30, 31, 31, {9, 8, 7, 6}};
    const uint8_t texel[4] = {9, 8, 7, 6};
    Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
        "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, 0, 30, 30, 1, 1, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texel));
    ASSERT_NO_FATAL_FAILURE(ExpectNoError());

    const Box second = {10, 8, 26, 28, {0, 255, 0, 255}};
    Fill(second);
    ASSERT_NO_FATAL_FAILURE(ExpectNoError());
    Gl<void()>("glFinish");
    const std::vector<Rgba> got = Texels(texture);
    ASSERT_NO_FATAL_FAILURE(ExpectNoError());
    int wrong = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Rgba want = Expected({first, written, second}, cleared, x, y);
            const Rgba& have = got[size_t(y) * kSide + x];
            if (have != want && ++wrong <= 5) {
                ADD_FAILURE() << "texel " << x << ", " << y << ": " << have[0] << " " << have[1]
                              << " " << have[2] << " " << have[3] << ", want " << want[0] << " "
                              << want[1] << " " << want[2] << " " << want[3];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
        const simk_batch* batch = simk_get_batch(fd_, b);
        EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
    }
}

// A whole level-0 clear to 0 or 1 in every channel is a fast clear into
// the texture's auxiliary surface; reading the texture back resolves it, so
// every texel holds the clear colour, and a later draw keeps its pixels.
TEST_F(GpuTextureAttachmentTest, AFastClearedTextureReadsTheClearColour) {
    ASSERT_NO_FATAL_FAILURE(StartDrawing(SIMK_ID_GEN9));
    GLuint texture = 0;
    ASSERT_NO_FATAL_FAILURE(AttachedTexture(&texture));
    for (const bool draw : {false, true}) {
        SCOPED_TRACE(draw);
        const size_t before = simk_batch_count(fd_);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 1.0f, 1.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        const Box box = {4, 6, 20, 14, {0, 255, 0, 255}};
        if (draw) Fill(box);
        Gl<void()>("glFinish");
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        // The clear ran the fast-clear kernel.
        size_t fastClears = 0;
        for (size_t b = before; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            for (const BatchCommand& c : DecodeBatch(batch->bytes, batch->batch_len).commands) {
                if (std::string(c.name) == "fragment-shader" && c.Field(4, 8, 1) != 0) ++fastClears;
            }
        }
        EXPECT_EQ(fastClears, 1u);
        const std::vector<Rgba> got = Texels(texture);
        int wrong = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const Rgba want =
                    draw ? Expected({box}, {255, 0, 255, 255}, x, y) : Rgba{255, 0, 255, 255};
                const Rgba& have = got[size_t(y) * kSide + x];
                if (have != want && ++wrong <= 5) {
                    ADD_FAILURE() << "texel " << x << ", " << y << ": " << have[0] << " " << have[1]
                                  << " " << have[2] << " " << have[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
        const simk_batch* batch = simk_get_batch(fd_, b);
        EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
    }
}

// A fast-cleared texture sampled by a later draw (no read-back between)
// gives the clear colour.
TEST_F(GpuTextureAttachmentTest, AFastClearedTextureSamplesTheClearColour) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 0));
    GLuint texture = 0;
    ASSERT_NO_FATAL_FAILURE(AttachedTexture(&texture));
    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                    GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 1.0f, 1.0f, 1.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    ASSERT_NO_FATAL_FAILURE(ExpectNoError());

    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
    Program(kPositionShader,
            "uniform sampler2D source;\n"
            "void main() { gl_FragColor = texture2D(source, gl_FragCoord.xy / 32.0); }\n");
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
    Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
    Gl<void()>("glFinish");
    ASSERT_NO_FATAL_FAILURE(ExpectNoError());
    const std::vector<Rgba> got = ReadWindow();
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != Rgba{0, 255, 255, 255} && ++wrong <= 5) {
            ADD_FAILURE() << "pixel " << i % kSize << ", " << i / kSize << ": " << got[i][0] << " "
                          << got[i][1] << " " << got[i][2] << " " << got[i][3];
        }
    }
    EXPECT_EQ(wrong, 0);
    ExpectBatchesEnded();
}

// A kSide x kSide texture of `format` (GL_RGBA, GL_FLOAT data, none given),
// nearest filtering, on unit 0, whose level 0 is the colour attachment of
// the bound framebuffer `framebuffer`; the viewport covers it.
GLuint AttachFormat(GLuint framebuffer, GLenum format) {
    GLuint texture = 0;
    Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(format), kSide, kSide, 0, GLenum{GL_RGBA},
        GLenum{GL_FLOAT}, static_cast<const void*>(nullptr));
    for (GLenum filter : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, filter,
                                        GLint{GL_NEAREST});
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
        GLenum{GL_TEXTURE_2D}, texture, 0);
    return texture;
}

// Every pixel is within one code of `want`.
void ExpectAll(const std::vector<Rgba>& got, const Rgba& want) {
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        bool near = true;
        for (size_t c = 0; c < 4; ++c) near = near && std::abs(got[i][c] - want[c]) <= 1;
        if (!near && ++wrong <= 3) {
            ADD_FAILURE() << "pixel " << i % kSize << ", " << i / kSize << ": " << got[i][0]
                          << " " << got[i][1] << " " << got[i][2] << " " << got[i][3] << ", want "
                          << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A run of whole-texture clears, fast (every channel 0 or 1) and not, each
// sampled by a draw before the next: every draw reads the latest clear's
// colour, on every family, for 8-bit, signed and float formats.
TEST_F(GpuTextureAttachmentTest, EachClearColourOfARunIsSampledInTurn) {
    const std::array<float, 4> colours[] = {
        {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 1, 0}, {0.25f, 0.5f, 0.75f, 1.0f}, {0, 1, 1, 1},
        {1, 0, 0, 0}, {0.75f, 0.25f, 0.5f, 0.5f}, {1, 1, 0, 1},
    };
    struct Format {
        const char* name;
        GLenum format;
    };
    const Format formats[] = {{"RGBA8", GL_RGBA8}, {"RGBA16F", GL_RGBA16F}, {"RGBA32F", GL_RGBA32F},
                              {"RGBA8_SNORM", GL_RGBA8_SNORM}};
    for (uint16_t family : kEveryFamily) {
        for (const Format& f : formats) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + f.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}});
            GLuint framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            AttachFormat(framebuffer, f.format);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            for (const auto& c : colours) {
                SCOPED_TRACE(testing::Message() << "clear " << c[0] << " " << c[1] << " " << c[2]
                                                << " " << c[3]);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", c[0], c[1], c[2], c[3]);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                const std::vector<Rgba> got = SampledToWindow(1.0f, 0.0f);
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                Rgba want{};
                for (size_t i = 0; i < 4; ++i) want[i] = int(std::lround(c[i] * 255));
                ExpectAll(got, want);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A texture cleared again while it stays bound to the unit a program
// samples, with nothing else changed between the draws: each draw samples
// the latest clear (a fast clear leaves its pixels to be resolved before
// they are sampled).
TEST_F(GpuTextureAttachmentTest, AReclearedTextureStillBoundSamplesEachClear) {
    const std::array<float, 4> colours[] = {
        {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 1, 0}, {0.25f, 0.5f, 0.75f, 1.0f}, {1, 0, 0, 1}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE(std::string("device ") + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Program(kPositionShader,
                "#version 130\nuniform sampler2D source;\n"
                "void main() { gl_FragColor = texelFetch(source, ivec2(0), 0); }\n");
        Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}});
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        AttachFormat(framebuffer, GL_RGBA8);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        for (const auto& c : colours) {
            SCOPED_TRACE(testing::Message() << "clear " << c[0] << " " << c[1] << " " << c[2]
                                            << " " << c[3]);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", c[0], c[1], c[2], c[3]);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
            Gl<void()>("glFinish");
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            Rgba want{};
            for (size_t i = 0; i < 4; ++i) want[i] = int(std::lround(c[i] * 255));
            ExpectAll(ReadWindow(), want);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// RGB8 and RGB16 snorm textures are stored with an alpha channel the format
// lacks: a clear of either attached (fast or not, whatever the clear
// alpha) leaves texels whose alpha samples as 1, as GL's RGB formats do.
// Red, green and blue are sampled as (c + 1) / 2 to show the sign.
TEST_F(GpuTextureAttachmentTest, ClearedSignedRgbTexturesSampleAlphaOne) {
    const std::array<float, 4> colours[] = {{1, 0, 0, 0}, {-1, 0.5f, 1, 0.25f}};
    for (uint16_t family : kEveryFamily) {
        for (const GLenum format : {GLenum{GL_RGB8_SNORM}, GLenum{GL_RGB16_SNORM}}) {
            for (const auto& c : colours) {
                SCOPED_TRACE(testing::Message() << "device " << family << ", format 0x" << std::hex
                                                << format << std::dec << ", clear " << c[0] << " "
                                                << c[1] << " " << c[2] << " " << c[3]);
                ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}});
                GLuint framebuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                AttachFormat(framebuffer, format);
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", c[0], c[1], c[2],
                                                             c[3]);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                const std::vector<Rgba> got = SampledToWindow(0.5f, 0.5f);
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                Rgba want{};
                for (size_t i = 0; i < 3; ++i) want[i] = int(std::lround((c[i] + 1) / 2 * 255));
                want[3] = 255;
                ExpectAll(got, want);
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// Where an attachment lies: a texture kind, the attached level and layer
// (cube face, array layer or 3D slice) and the images the texture has.
struct Placement {
    const char* name;
    GLenum target;  // of the texture
    int level, layer;
    int layers;  // array layers or 3D slices; 6 faces for cube maps
};

// Image i of level l starts as a colour of its own.
Rgba Initial(int level, int image) {
    return {10 + 40 * level, 20 + 19 * image, 200, 255};
}

TEST_F(GpuTextureAttachmentTest, DrawsLandInTheAttachedLevelAndLayerOnly) {
    const Placement cases[] = {
        {"2D level 1", GL_TEXTURE_2D, 1, 0, 1},
        {"2D array layer 2", GL_TEXTURE_2D_ARRAY, 0, 2, 3},
        {"cube face +Y", GL_TEXTURE_CUBE_MAP, 0, 2, 6},
        {"3D slice 1", GL_TEXTURE_3D, 0, 1, 4},
        // A cube-map array renders as the array of its layer-faces.
        {"cube array layer-face 7", GL_TEXTURE_CUBE_MAP_ARRAY, 0, 7, 12},
        {"cube array level 1 layer-face 11", GL_TEXTURE_CUBE_MAP_ARRAY, 1, 11, 12},
        {"cube array layer-face 0", GL_TEXTURE_CUBE_MAP_ARRAY, 0, 0, 12},
    };
    constexpr int kBase = 16;
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartDrawing(SIMK_ID_GEN9));
        GLuint texture = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", c.target, texture);
        const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
        const bool layered = c.target == GL_TEXTURE_2D_ARRAY || c.target == GL_TEXTURE_3D ||
                             c.target == GL_TEXTURE_CUBE_MAP_ARRAY;
        for (int level = 0; level <= c.level; ++level) {
            const int side = kBase >> level;
            const int images = layered ? c.layers : 1;
            for (int face = 0; face < (cube ? 6 : 1); ++face) {
                std::vector<uint8_t> bytes;
                for (int i = 0; i < images; ++i) {
                    const Rgba v = Initial(level, cube ? face : i);
                    for (int t = 0; t < side * side; ++t) {
                        for (int k : v) bytes.push_back(static_cast<uint8_t>(k));
                    }
                }
                if (layered) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage3D", c.target, level, GLint{GL_RGBA8}, side,
                                          side, images, 0, GLenum{GL_RGBA},
                                          GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(bytes.data()));
                } else {
                    const GLenum image =
                        cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : c.target;
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", image, level, GLint{GL_RGBA8}, side, side,
                                          0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(bytes.data()));
                }
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        if (layered) {
            Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                texture, c.level, c.layer);
        } else {
            const GLenum image = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + c.layer) : c.target;
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                image, texture, c.level);
        }
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        const int side = kBase >> c.level;
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, side, side);
        const Box box = {1, 2, side - 3, side - 1, {250, 5, 60, 128}};
        Fill(box, side);
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        Gl<void()>("glFinish");
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }

        // Every image of every level: the box in the attached one only.
        int wrong = 0;
        for (int level = 0; level <= c.level; ++level) {
            const int n = kBase >> level;
            for (int face = 0; face < (cube ? 6 : 1); ++face) {
                const int images = layered ? c.layers : 1;
                std::vector<uint8_t> got(4 * size_t(n) * n * images, 0x33);
                const GLenum image =
                    cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : c.target;
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", image, level, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                    static_cast<void*>(got.data()));
                for (int i = 0; i < images; ++i) {
                    const int index = cube ? face : i;
                    const bool attached = level == c.level && index == c.layer;
                    for (int y = 0; y < n; ++y) {
                        for (int x = 0; x < n; ++x) {
                            const Rgba want = attached
                                                  ? Expected({box}, Initial(level, index), x, y)
                                                  : Initial(level, index);
                            const uint8_t* p = &got[4 * ((size_t(i) * n + y) * n + x)];
                            const Rgba have = {p[0], p[1], p[2], p[3]};
                            if (have != want && ++wrong <= 3) {
                                ADD_FAILURE() << "level " << level << " image " << index
                                              << " texel " << x << ", " << y << ": " << have[0]
                                              << " " << have[1] << " " << have[2] << " " << have[3];
                            }
                        }
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        ASSERT_NO_FATAL_FAILURE(ExpectNoError());
        CloseScreen();
    }
}

// A clear of a layered attachment (the whole texture attached) clears
// every layer, face, layer-face or slice of the attached level.
TEST_F(GpuTextureAttachmentTest, LayeredClearsReachEveryLayer) {
    struct Layered {
        const char* name;
        GLenum target;
        int images;  // layers, faces, layer-faces or slices
    };
    const Layered cases[] = {
        {"2D array", GL_TEXTURE_2D_ARRAY, 3},
        {"cube map", GL_TEXTURE_CUBE_MAP, 6},
        {"cube-map array", GL_TEXTURE_CUBE_MAP_ARRAY, 12},
        {"3D", GL_TEXTURE_3D, 4},
    };
    constexpr int kSideOfLayer = 8;
    const Rgba clear = {40, 220, 90, 255};
    for (uint16_t family : kEveryFamily) {
        for (const Layered& c : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + c.name);
            ASSERT_NO_FATAL_FAILURE(StartDrawing(family));
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", c.target, texture);
            const size_t texels = size_t(kSideOfLayer) * kSideOfLayer;
            std::vector<uint8_t> bytes;
            for (int i = 0; i < c.images; ++i) {
                for (size_t t = 0; t < texels; ++t) {
                    for (int k : Initial(0, i)) bytes.push_back(static_cast<uint8_t>(k));
                }
            }
            UploadLayers(c.target, kSideOfLayer, c.images, bytes);
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture", GLenum{GL_FRAMEBUFFER},
                                                    GLenum{GL_COLOR_ATTACHMENT0}, texture, 0);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSideOfLayer,
                                                     kSideOfLayer);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                "glClearColor", clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f,
                clear[3] / 255.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            ExpectBatchesEnded();
            const std::vector<uint8_t> got = ReadLayers(c.target, kSideOfLayer, c.images);
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            int wrong = 0;
            for (int i = 0; i < c.images; ++i) {
                for (size_t t = 0; t < texels; ++t) {
                    const uint8_t* p = &got[4 * (texels * i + t)];
                    const Rgba have = {p[0], p[1], p[2], p[3]};
                    if (have != clear && ++wrong <= 3) {
                        ADD_FAILURE() << "image " << i << " texel " << t << ": " << have[0] << " "
                                      << have[1] << " " << have[2] << " " << have[3];
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            CloseScreen();
        }
    }
}

// Depth-tested draws into one layer of a depth 2D array or one face of a
// depth cube map read and write that image alone. Image i holds i / 32 in
// its left half and 1 - i / 32 in its right half; a box at window depth 0.5
// (z = 0) drawn with GL_LESS replaces the right half's values inside the
// box and leaves the left half's, which are nearer.
TEST_F(GpuTextureAttachmentTest, DepthTestedDrawsUseTheAttachedLayerOrFaceOnly) {
    struct Target {
        const char* name;
        GLenum target;
        int images;  // array layers, or the six faces
        std::vector<int> attached;
    };
    const Target targets[] = {
        {"2D array", GL_TEXTURE_2D_ARRAY, 4, {1, 3}},
        {"cube map", GL_TEXTURE_CUBE_MAP, 6, {0, 1, 2, 3, 4, 5}},
    };
    constexpr int kSideOfImage = 16;
    constexpr size_t kTexels = size_t(kSideOfImage) * kSideOfImage;
    const auto initial = [](int image, int x) {
        return x < kSideOfImage / 2 ? static_cast<float>(image) / 32.0f
                                    : 1.0f - static_cast<float>(image) / 32.0f;
    };
    const Box box = {2, 3, 13, 11, {0, 0, 0, 0}};
    for (uint16_t family : kEveryFamily) {
        for (const Target& t : targets) {
            for (const int attached : t.attached) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + t.name +
                             " image " + std::to_string(attached));
                ASSERT_NO_FATAL_FAILURE(StartDrawing(family));
                const bool cube = t.target == GL_TEXTURE_CUBE_MAP;
                std::vector<float> values;
                for (int i = 0; i < t.images; ++i) {
                    for (size_t n = 0; n < kTexels; ++n)
                        values.push_back(initial(i, static_cast<int>(n % kSideOfImage)));
                }
                GLuint texture = 0, framebuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", t.target, texture);
                if (cube) {
                    for (int face = 0; face < 6; ++face) {
                        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                const void*)>(
                            "glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0,
                            GLint{GL_DEPTH_COMPONENT32F}, kSideOfImage, kSideOfImage, 0,
                            GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                            static_cast<const void*>(&values[kTexels * face]));
                    }
                } else {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage3D", t.target, 0,
                                          GLint{GL_DEPTH_COMPONENT32F}, kSideOfImage, kSideOfImage,
                                          t.images, 0, GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                                          static_cast<const void*>(values.data()));
                }
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                if (cube) {
                    Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
                        GLenum{GL_DEPTH_ATTACHMENT},
                        GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + attached), texture, 0);
                } else {
                    Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                        "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER},
                        GLenum{GL_DEPTH_ATTACHMENT}, texture, 0, attached);
                }
                Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
                Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSideOfImage,
                                                         kSideOfImage);
                Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
                Fill(box, kSideOfImage);
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                Gl<void()>("glFinish");
                ExpectBatchesEnded();

                std::vector<float> got(kTexels * t.images, -1.0f);
                for (int face = 0; face < (cube ? 6 : 1); ++face) {
                    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                        "glGetTexImage",
                        cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : t.target, 0,
                        GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                        static_cast<void*>(&got[kTexels * face]));
                }
                ASSERT_NO_FATAL_FAILURE(ExpectNoError());
                int wrong = 0;
                for (int i = 0; i < t.images; ++i) {
                    for (int y = 0; y < kSideOfImage; ++y) {
                        for (int x = 0; x < kSideOfImage; ++x) {
                            const bool inside =
                                x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
                            const float before = initial(i, x);
                            const float want =
                                i == attached && inside && 0.5f < before ? 0.5f : before;
                            const float have = got[kTexels * i + size_t(y) * kSideOfImage + x];
                            if (have != want && ++wrong <= 3) {
                                ADD_FAILURE() << "image " << i << " texel " << x << ", " << y
                                              << ": " << have << ", want " << want;
                            }
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
                CloseScreen();
            }
        }
    }
}

// A fragment program writing only gl_FragDepth, drawn into a framebuffer
// whose one attachment is depth: every pixel keeps the depth its program
// computed, (x + 16 y) / 256 at pixel centre (x, y), exact in binary, stored
// as a float or rounded to the nearest 24-bit step by GL's conversion; and
// a texture a later draw of the batch samples keeps its texels.
TEST_F(GpuTextureAttachmentTest, DepthOnlyProgramsStoreTheirComputedDepth) {
    struct Target {
        const char* name;
        GLenum target;
        GLint format;
        int layers;    // 0: a 2D texture
        int attached;  // the layer drawn into
    };
    const Target targets[] = {
        {"2D DEPTH_COMPONENT24", GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, 0, 0},
        {"2D DEPTH_COMPONENT32F", GL_TEXTURE_2D, GL_DEPTH_COMPONENT32F, 0, 0},
        {"2D array DEPTH_COMPONENT32F", GL_TEXTURE_2D_ARRAY, GL_DEPTH_COMPONENT32F, 3, 2},
    };
    constexpr int kSideOfImage = 16;
    constexpr size_t kTexels = size_t(kSideOfImage) * kSideOfImage;
    const char* const kDepthOnly =
        "void main() {\n"
        "    gl_FragDepth = (gl_FragCoord.x + 16.0 * floor(gl_FragCoord.y)) / 256.0;\n"
        "}\n";
    const auto computed = [](int x, int y) {
        return (static_cast<double>(x) + 0.5 + 16.0 * y) / 256.0;
    };
    const float kCleared = 0.75f;
    for (uint16_t family : kEveryFamily) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + t.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            Program(kPositionShader, kDepthOnly);
            const int images = t.layers != 0 ? t.layers : 1;
            const std::vector<float> initial(kTexels * images, kCleared);
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", t.target, texture);
            if (t.layers != 0) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", t.target, 0, t.format, kSideOfImage,
                                      kSideOfImage, t.layers, 0, GLenum{GL_DEPTH_COMPONENT},
                                      GLenum{GL_FLOAT}, static_cast<const void*>(initial.data()));
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", t.target, 0, t.format, kSideOfImage,
                                      kSideOfImage, 0, GLenum{GL_DEPTH_COMPONENT},
                                      GLenum{GL_FLOAT}, static_cast<const void*>(initial.data()));
            }
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            if (t.layers != 0) {
                Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                    "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_DEPTH_ATTACHMENT}, texture, 0, t.attached);
            } else {
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_DEPTH_ATTACHMENT},
                    t.target, texture, 0);
            }
            Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
            Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSideOfImage,
                                                     kSideOfImage);
            Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
            Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}});
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
            // A second draw of the batch, sampling a texture, whose surface
            // states follow the first draw's: the first draw's render-target
            // write must not reach them. Its depth test fails everywhere.
            GLuint paint = 0;
            const std::vector<uint8_t> paintTexels = {10, 20, 30, 40, 50, 60, 70, 80,
                                                      90, 100, 110, 120, 130, 140, 150, 160};
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &paint);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, paint);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 2, 2, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                static_cast<const void*>(paintTexels.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Program(kPositionShader,
                    "uniform sampler2D paint;\n"
                    "void main() { gl_FragDepth = texture2D(paint, vec2(0.25)).r; }\n");
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_NEVER});
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            Gl<void()>("glFinish");
            ExpectBatchesEnded();
            std::vector<uint8_t> paintAfter(paintTexels.size(), 0);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA},
                GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(paintAfter.data()));
            EXPECT_EQ(paintAfter, paintTexels);
            Gl<void(GLenum, GLuint)>("glBindTexture", t.target, texture);

            std::vector<float> got(kTexels * images, -1.0f);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", t.target, 0, GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                static_cast<void*>(got.data()));
            ASSERT_NO_FATAL_FAILURE(ExpectNoError());
            const bool fixed = t.format == GL_DEPTH_COMPONENT24;
            const double step = 1.0 / 16777215.0;
            const auto stored = [&](double d) {
                return fixed ? std::nearbyint(d * 16777215.0) * step : d;
            };
            int wrong = 0;
            for (int i = 0; i < images; ++i) {
                for (int y = 0; y < kSideOfImage; ++y) {
                    for (int x = 0; x < kSideOfImage; ++x) {
                        const double want =
                            i == t.attached ? stored(computed(x, y)) : stored(kCleared);
                        const double have = got[kTexels * i + size_t(y) * kSideOfImage + x];
                        // A float holds a 24-bit step to within half of one.
                        if (std::fabs(have - want) > (fixed ? step / 2 : 0.0) && ++wrong <= 3) {
                            ADD_FAILURE() << "image " << i << " texel " << x << ", " << y << ": "
                                          << have << ", want " << want;
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            CloseScreen();
        }
    }
}

}  // namespace
