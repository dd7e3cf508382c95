// Depth and depth-stencil textures drawn into level by level through a
// framebuffer on the simulated GPU: every level's depth-buffer command must
// match the buffer it is relocated to (the GPU stops a batch whose pitch
// differs from the one the buffer is registered with), and each level reads
// back the depth (and stencil) drawn into it, not another level's.
#include <cmath>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr GLsizei kBase = 37;  // levels 37, 18, 9, 4, 2, 1
constexpr int kLevels = 6;

struct DepthFormat {
    const char* name;
    GLenum internal, format, type;
    int unormBits;  // 0: float depth
    bool asDepthStencil;  // attached at the depth-stencil point, else as depth
};

const DepthFormat kFormats[] = {
    {"D16", GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 16, false},
    {"D24", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 24, false},
    {"D32F", GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 0, false},
    {"D24S8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 24, true},
    {"D32FS8", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0,
     true},
};

// The window depth drawn into level `level`: (level + 1) / 8, exact in
// single precision.
double LevelDepth(int level) { return (level + 1) / 8.0; }
// And its stencil value, for formats with stencil.
GLint LevelStencil(int level) { return 0x31 + 16 * level; }
bool HasStencilDrawn(const DepthFormat& f) { return f.asDepthStencil; }

// What a depth of `d` reads back as: unsigned normalised formats keep
// round(d * (2^n - 1)), float formats keep d.
double Stored(const DepthFormat& f, double d) {
    if (f.unormBits == 0) return d;
    const double max = std::ldexp(1.0, f.unormBits) - 1;
    return std::round(d * max) / max;
}

double Tolerance(const DepthFormat& f) {
    return f.unormBits == 0 ? 0.0 : 0.5 / (std::ldexp(1.0, f.unormBits) - 1);
}

GLsizei LevelSize(int level) { return std::max<GLsizei>(kBase >> level, 1); }

class GpuDepthTextureLevelsTest : public GpuPictureTest {
  protected:
    // A texture of `f` with every level, each drawn to its own depth by a
    // quad through a framebuffer that has the level as its depth (and, for a
    // format attached at the depth-stencil point, stencil) attachment.
    void DrawEveryLevel(const DepthFormat& f) {
        const GLuint program = Program(
            "attribute vec4 position;\nuniform float z;\n"
            "void main() { gl_Position = vec4(position.xy, z, 1.0); }\n",
            "void main() { gl_FragColor = vec4(1.0); }\n");
        const GLint z = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "z");
        ASSERT_GE(z, 0);
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        for (int level = 0; level < kLevels; ++level) {
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, level, GLint(f.internal), LevelSize(level),
                LevelSize(level), 0, f.format, f.type, nullptr);
        }
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MAX_LEVEL}, GLint{kLevels - 1});
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer_);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer_);
        // A colour buffer of the base size: the framebuffer's area is each
        // level's, the smallest of its attachments.
        GLuint colour = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &colour);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, colour);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                   GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8},
                                                   kBase, kBase);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_FRAMEBUFFER},
                                                 GLenum{GL_COLOR_ATTACHMENT0},
                                                 GLenum{GL_RENDERBUFFER}, colour);
        // The depth test is on before the framebuffer has a depth buffer:
        // attaching one must still make the draws write depth.
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
        Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
        Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                         GLenum{GL_REPLACE});
        Positions({{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
        texture_ = texture;
        for (int level = 0; level < kLevels; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            Attach(f, level);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, LevelSize(level),
                                                     LevelSize(level));
            Gl<void(GLdouble)>("glClearDepth", 0.0);
            Gl<void(GLint)>("glClearStencil", 0);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT});
            Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS},
                                            LevelStencil(level), 0xFFu);
            // Formats with stencil draw a stencil value of the level's own
            // into every level.
            if (HasStencilDrawn(f)) {
                Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
            } else {
                Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
            }
            Gl<void(GLint, GLfloat)>("glUniform1f", z, static_cast<GLfloat>(2 * LevelDepth(level) - 1));
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0, 4);
        }
        Gl<void()>("glFinish");
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    }

    void Attach(const DepthFormat& f, int level) {
        const GLenum point = f.asDepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D",
                                                        GLenum{GL_FRAMEBUFFER}, point,
                                                        GLenum{GL_TEXTURE_2D}, texture_, level);
    }

    void ExpectEveryBatchRan() {
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
    }

    // Every pixel of every level, read through the framebuffer, holds the
    // depth drawn into that level.
    void ExpectEveryLevelReadsItsDepth(const DepthFormat& f) {
        for (int level = 0; level < kLevels; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            Attach(f, level);
            const GLsizei size = LevelSize(level);
            std::vector<float> depth(size_t(size) * size, -1.0f);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, size, size, GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                static_cast<void*>(depth.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            const double want = Stored(f, LevelDepth(level));
            int wrong = 0;
            for (size_t i = 0; i < depth.size(); ++i) {
                if (std::fabs(depth[i] - want) > Tolerance(f) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << i << ": " << depth[i] << ", want " << want;
            }
            EXPECT_EQ(wrong, 0);
            if (!HasStencilDrawn(f)) continue;
            std::vector<uint8_t> stencil(size_t(size) * size, 0xEE);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, size, size, GLenum{GL_STENCIL_INDEX},
                GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(stencil.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            wrong = 0;
            for (size_t i = 0; i < stencil.size(); ++i) {
                if (stencil[i] != LevelStencil(level) && ++wrong <= 3)
                    ADD_FAILURE() << "stencil " << i << ": " << int(stencil[i]) << ", want "
                                  << LevelStencil(level);
            }
            EXPECT_EQ(wrong, 0);
        }
    }

    // Every texel of every level, sampled at that level into a float
    // colour buffer, holds the depth drawn into the level.
    void ExpectEveryLevelSamplesItsDepth(const DepthFormat& f) {
        const GLuint program = Program(
            "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
            "#version 130\nuniform sampler2D t;\nuniform int level;\nout vec4 colour;\n"
            "void main() {\n"
            "  vec2 at = gl_FragCoord.xy / vec2(textureSize(t, level));\n"
            "  colour = vec4(textureLod(t, at, float(level)).r, 0.0, 0.0, 1.0);\n"
            "}\n");
        const GLint level = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                             "level");
        ASSERT_GE(level, 0);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER},
                                        GLint{GL_NEAREST_MIPMAP_NEAREST});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
        ASSERT_NO_FATAL_FAILURE(BindColourRenderbuffer(GL_RGBA32F, kBase, kBase));
        Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
        for (int l = 0; l < kLevels; ++l) {
            SCOPED_TRACE("sampled level " + std::to_string(l));
            const GLsizei size = LevelSize(l);
            Gl<void(GLint, GLint)>("glUniform1i", level, l);
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, size, size);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0, 4);
            std::vector<float> texels(4 * size_t(size) * size, -1.0f);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, size, size, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                static_cast<void*>(texels.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            const double want = Stored(f, LevelDepth(l));
            int wrong = 0;
            for (size_t i = 0; i < texels.size(); i += 4) {
                if (std::fabs(texels[i] - want) > Tolerance(f) && ++wrong <= 3)
                    ADD_FAILURE() << "texel " << i / 4 << ": " << texels[i] << ", want " << want;
            }
            EXPECT_EQ(wrong, 0);
        }
    }

    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
};

// The batches of every format's level draws run: the depth-buffer command
// of a 32-bit float depth-stencil texture, whose depth lives in a separate
// 32-bit buffer, carried the pitch of the 64-bit texture storage.
TEST_F(GpuDepthTextureLevelsTest, EveryLevelOfEveryDepthFormatIsDrawnWithItsBuffersPitch) {
    for (uint16_t family : kEveryFamily) {
        for (const DepthFormat& f : kFormats) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + f.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            ASSERT_NO_FATAL_FAILURE(DrawEveryLevel(f));
            ExpectEveryBatchRan();
            CloseScreen();
        }
    }
}

TEST_F(GpuDepthTextureLevelsTest, EveryLevelReadsAndSamplesTheDepthDrawnIntoIt) {
    for (uint16_t family : kEveryFamily) {
        for (const DepthFormat& f : kFormats) {
            if (f.internal == GL_DEPTH32F_STENCIL8) continue;  // below
            SCOPED_TRACE("device " + std::to_string(family) + " " + f.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            ASSERT_NO_FATAL_FAILURE(DrawEveryLevel(f));
            ExpectEveryLevelReadsItsDepth(f);
            ASSERT_NO_FATAL_FAILURE(ExpectEveryLevelSamplesItsDepth(f));
            ExpectEveryBatchRan();
            CloseScreen();
        }
    }
}

// A 32-bit float depth-stencil texture draws its depth into a separate
// depth buffer: each level's depth comes back to the texture's storage
// for sampling, and a level attached again for reading is not refreshed
// from storage its own or another level's rendering has not reached yet.
TEST_F(GpuDepthTextureLevelsTest, EveryLevelOfAFloatDepthStencilTextureReadsItsDepth) {
    const DepthFormat& f = kFormats[4];
    for (uint16_t family : kEveryFamily) {
        // Read first, every level meets the others' unresolved rendering
        // when it is attached again; sampled first, the draw resolves them.
        for (const bool samplesFirst : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) +
                         (samplesFirst ? ", sampled first" : ", read first"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            ASSERT_NO_FATAL_FAILURE(DrawEveryLevel(f));
            if (samplesFirst) ASSERT_NO_FATAL_FAILURE(ExpectEveryLevelSamplesItsDepth(f));
            ExpectEveryLevelReadsItsDepth(f);
            if (!samplesFirst) ASSERT_NO_FATAL_FAILURE(ExpectEveryLevelSamplesItsDepth(f));
            ExpectEveryBatchRan();
            CloseScreen();
        }
    }
}

// The stencil of a packed depth-stencil texture attached at the stencil
// point beside another texture as depth (attached before or after it):
// the stencil drawn reads back, and so does the depth.
TEST_F(GpuDepthTextureLevelsTest, AStencilTextureBesideASeparateDepthTextureReadsItsStencil) {
    const struct {
        const char* name;
        const DepthFormat& depth;
        const DepthFormat& stencil;
        bool stencilFirst;
    } cases[] = {
        {"d=D24 s=D24S8", kFormats[1], kFormats[3], false},
        {"s=D24S8 d=D24", kFormats[1], kFormats[3], true},
        {"d=D32F s=D24S8", kFormats[2], kFormats[3], false},
        {"d=D24S8 s=D32FS8", kFormats[3], kFormats[4], false},
    };
    constexpr GLsizei kSide = 19;
    constexpr GLint kStencil = 0x5C;
    for (uint16_t family : kEveryFamily) {
        for (const auto& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + c.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            Program("attribute vec4 position;\n"
                    "void main() { gl_Position = vec4(position.xy, 0.5, 1.0); }\n",
                    "void main() { gl_FragColor = vec4(1.0); }\n");
            GLuint textures[2] = {};
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
            const DepthFormat* formats[2] = {&c.depth, &c.stencil};
            for (int i = 0; i < 2; ++i) {
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[i]);
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0,
                                      GLint(formats[i]->internal), kSide, kSide, 0,
                                      formats[i]->format, formats[i]->type, nullptr);
            }
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer_);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer_);
            const auto attach = [&](GLenum point, GLuint texture) {
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, point,
                    GLenum{GL_TEXTURE_2D}, texture, 0);
            };
            if (c.stencilFirst) attach(GL_STENCIL_ATTACHMENT, textures[1]);
            attach(GL_DEPTH_ATTACHMENT, textures[0]);
            if (!c.stencilFirst) attach(GL_STENCIL_ATTACHMENT, textures[1]);
            Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
            Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
            Gl<void(GLdouble)>("glClearDepth", 1.0);
            Gl<void(GLint)>("glClearStencil", 0);
            Gl<void(GLbitfield)>("glClear",
                                 GLbitfield{GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT});
            Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
            Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
            Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, kStencil, 0xFFu);
            Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                             GLenum{GL_REPLACE});
            Positions({{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0, 4);
            std::vector<uint8_t> stencil(size_t(kSide) * kSide, 0xEE);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kSide, kSide, GLenum{GL_STENCIL_INDEX},
                GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(stencil.data()));
            std::vector<float> depth(size_t(kSide) * kSide, -1.0f);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kSide, kSide, GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                static_cast<void*>(depth.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            // The window depth 0.5 as the depth format stores it.
            const double wantDepth = Stored(c.depth, 0.75);
            int wrong = 0;
            for (size_t i = 0; i < stencil.size(); ++i) {
                if ((stencil[i] != kStencil ||
                     std::fabs(depth[i] - wantDepth) > Tolerance(c.depth)) &&
                    ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << i << ": stencil " << int(stencil[i])
                                  << ", depth " << depth[i] << ", want " << kStencil << " and "
                                  << wantDepth;
            }
            EXPECT_EQ(wrong, 0);
            ExpectEveryBatchRan();
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

using namespace gpu_picture;

// A packed depth-stencil texture 146 wide (its levels' stencil columns lie
// where no level-0 surface alignment would place them, and its levels
// start inside the stencil buffer's tiles), attached level by level at the
// depth-stencil or the stencil point alone and cleared to a stencil value
// of the level's own: every pixel of every level reads it back after all
// levels are cleared.
class GpuStencilTextureLevelsTest : public GpuPictureTest {};

TEST_F(GpuStencilTextureLevelsTest, EveryStencilLevelOfAWideTextureReadsItsClear) {
    constexpr GLsizei kWide = 146;
    constexpr int kWideLevels = 8;  // 146 .. 1
    const auto size = [](int level) { return std::max<GLsizei>(kWide >> level, 1); };
    const auto value = [](int level) { return GLint(0x20 + 0x1F * level) & 0xFF; };
    const struct {
        const char* name;
        GLenum internal, format, type;
    } formats[] = {
        {"D24S8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
        {"D32FS8", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
    };
    const struct {
        const char* name;
        GLenum point;
    } points[] = {{"depth-stencil", GL_DEPTH_STENCIL_ATTACHMENT}, {"stencil", GL_STENCIL_ATTACHMENT}};
    for (uint16_t family : kEveryFamily) {
        for (const auto& f : formats) {
            for (const auto& p : points) {
                SCOPED_TRACE("device " + std::to_string(family) + " " + f.name + " at the " +
                             p.name + " point");
                ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                GLuint texture = 0, framebuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
                for (int level = 0; level < kWideLevels; ++level) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, level,
                                          GLint(f.internal), size(level), size(level), 0,
                                          f.format, f.type, nullptr);
                }
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
                Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
                const auto attach = [&](int level) {
                    Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, p.point,
                        GLenum{GL_TEXTURE_2D}, texture, level);
                    ASSERT_EQ(
                        Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                        static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                };
                for (int level = 0; level < kWideLevels; ++level) {
                    ASSERT_NO_FATAL_FAILURE(attach(level));
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, size(level),
                                                             size(level));
                    Gl<void(GLint)>("glClearStencil", value(level));
                    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_STENCIL_BUFFER_BIT});
                }
                Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                for (int level = 0; level < kWideLevels; ++level) {
                    SCOPED_TRACE("level " + std::to_string(level));
                    ASSERT_NO_FATAL_FAILURE(attach(level));
                    const GLsizei side = size(level);
                    std::vector<uint8_t> stencil(size_t(side) * side, 0xEE);
                    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                        "glReadPixels", 0, 0, side, side, GLenum{GL_STENCIL_INDEX},
                        GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(stencil.data()));
                    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                    int wrong = 0;
                    for (size_t i = 0; i < stencil.size(); ++i) {
                        if (stencil[i] != value(level) && ++wrong <= 3)
                            ADD_FAILURE() << "pixel (" << i % side << ", " << i / side
                                          << "): " << int(stencil[i]) << ", want "
                                          << value(level);
                    }
                    EXPECT_EQ(wrong, 0);
                }
                for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
                    const simk_batch* batch = simk_get_batch(fd_, b);
                    EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
                }
                CloseScreen();
            }
        }
    }
}

// Stencil read back with glReadPixels from every level of depth-stencil and
// stencil textures, each level cleared to a value of its own and then, under
// a scissor, its upper left quarter to another: every pixel reads the value
// its place was given. The images the reads map lie in the driver's heap
// memory, whose bounds the sanitizer build checks: a read running past a
// level at the end of its image (a 128 by 128 level fills its image to the
// byte) fails there instead of passing unseen. Stencil-only
// images are renderbuffers (textures take no stencil-only format), one of
// each level's size.
TEST_F(GpuStencilTextureLevelsTest, EveryLevelReadsItsStencilWithinItsMapping) {
    const struct {
        const char* name;
        GLenum internal, format, type;
        GLenum point;
        bool renderbuffers;
    } formats[] = {
        {"D24S8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
         GL_DEPTH_STENCIL_ATTACHMENT, false},
        {"D24S8 at the stencil point", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
         GL_STENCIL_ATTACHMENT, false},
        {"D32FS8", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
         GL_DEPTH_STENCIL_ATTACHMENT, false},
        {"D32FS8 at the stencil point", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
         GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GL_STENCIL_ATTACHMENT, false},
        {"S8", GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_STENCIL_ATTACHMENT, true},
    };
    const struct {
        GLsizei width, height;
        int levels;
    } shapes[] = {
        {37, 21, 6},    // 37x21 .. 1x1, odd sizes
        {128, 128, 1},  // one level that ends its buffer
        {128, 128, 8},  // the whole chain
        {1, 45, 6},     // one texel wide
    };
    const auto extent = [](GLsizei base, int level) { return std::max<GLsizei>(base >> level, 1); };
    const auto outer = [](int level) { return GLint(0x11 + 0x23 * level) & 0xFF; };
    const auto inner = [](int level) { return GLint(0xF0 - 0x15 * level) & 0xFF; };
    for (uint16_t family : kEveryFamily) {
        for (const auto& f : formats) {
            for (const auto& shape : shapes) {
                SCOPED_TRACE("device " + std::to_string(family) + " " + f.name + " " +
                             std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                             ", " + std::to_string(shape.levels) + " levels");
                ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                GLuint texture = 0, framebuffer = 0;
                std::vector<GLuint> renderbuffers(size_t(shape.levels), 0);
                if (f.renderbuffers) {
                    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", shape.levels,
                                               renderbuffers.data());
                    for (int level = 0; level < shape.levels; ++level) {
                        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                                 renderbuffers[size_t(level)]);
                        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                            "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, f.internal,
                            extent(shape.width, level), extent(shape.height, level));
                    }
                } else {
                    Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
                    for (int level = 0; level < shape.levels; ++level) {
                        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, level,
                                              GLint(f.internal), extent(shape.width, level),
                                              extent(shape.height, level), 0, f.format, f.type,
                                              nullptr);
                    }
                    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                                    GLenum{GL_TEXTURE_MAX_LEVEL},
                                                    GLint{shape.levels - 1});
                }
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
                Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
                const auto attach = [&](int level) {
                    if (f.renderbuffers) {
                        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, f.point,
                            GLenum{GL_RENDERBUFFER}, renderbuffers[size_t(level)]);
                    } else {
                        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, f.point,
                            GLenum{GL_TEXTURE_2D}, texture, level);
                    }
                    ASSERT_EQ(
                        Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                        static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                };
                for (int level = 0; level < shape.levels; ++level) {
                    ASSERT_NO_FATAL_FAILURE(attach(level));
                    const GLsizei w = extent(shape.width, level), h = extent(shape.height, level);
                    Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
                    Gl<void(GLint)>("glClearStencil", outer(level));
                    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_STENCIL_BUFFER_BIT});
                    // The upper left quarter: columns [0, w/2), rows [h - h/2, h).
                    Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 0, h - h / 2, w / 2,
                                                             h / 2);
                    Gl<void(GLint)>("glClearStencil", inner(level));
                    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_STENCIL_BUFFER_BIT});
                }
                Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
                Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                for (int level = shape.levels - 1; level >= 0; --level) {
                    SCOPED_TRACE("level " + std::to_string(level));
                    ASSERT_NO_FATAL_FAILURE(attach(level));
                    const GLsizei w = extent(shape.width, level), h = extent(shape.height, level);
                    // Two bytes more than the level on either side: a read
                    // writes only the level's own pixels.
                    std::vector<uint8_t> stencil(size_t(w) * h + 4, 0xEE);
                    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                        "glReadPixels", 0, 0, w, h, GLenum{GL_STENCIL_INDEX},
                        GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(stencil.data() + 2));
                    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                    int wrong = 0;
                    for (GLsizei y = 0; y < h; ++y) {
                        for (GLsizei x = 0; x < w; ++x) {
                            const GLint want =
                                x < w / 2 && y >= h - h / 2 ? inner(level) : outer(level);
                            const uint8_t got = stencil[2 + size_t(y) * w + x];
                            if (got != want && ++wrong <= 3)
                                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int(got)
                                              << ", want " << want;
                        }
                    }
                    EXPECT_EQ(wrong, 0);
                    for (size_t i : {size_t{0}, size_t{1}, stencil.size() - 2, stencil.size() - 1})
                        EXPECT_EQ(stencil[i], 0xEE) << "byte " << i << " outside the image";
                }
                for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
                    const simk_batch* batch = simk_get_batch(fd_, b);
                    EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
                }
                CloseScreen();
            }
        }
    }
}

}  // namespace

namespace {

using namespace gpu_picture;

// Depth array textures drawn into (or cleared) layer by layer and level by
// level through framebuffer layers, then sampled layer by layer: each
// layer reads the depth of its own draw. From family 11 the elements of an
// array lie closer when its storage has one level than when it has more,
// so level 0 of a storage of three levels must be drawn with the longer
// spacing the sampler reads.
class GpuDepthArrayLayersTest : public GpuPictureTest {
  protected:
    // The depth of layer `layer` at level `level`: a multiple of 1/16,
    // exact in every depth format.
    static double LayerDepth(int layer, int level, int levels) {
        return (layer * levels + level + 1) / 16.0;
    }

    void DrawAndSample(GLenum target, const char* sampler, const char* at, const DepthFormat& f,
                       GLsizei width, GLsizei layers, int levels, bool clears) {
        const bool oneD = target == GL_TEXTURE_1D_ARRAY;
        const auto size = [&](int level) { return std::max<GLsizei>(width >> level, 1); };
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", target, texture);
        for (int level = 0; level < levels; ++level) {
            if (oneD) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", target, level, GLint(f.internal),
                                      size(level), layers, 0, f.format, f.type, nullptr);
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", target, level, GLint(f.internal),
                                      size(level), size(level), layers, 0, f.format, f.type,
                                      nullptr);
            }
        }
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, GLenum{GL_TEXTURE_MAX_LEVEL},
                                        GLint{levels - 1});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, GLenum{GL_TEXTURE_MIN_FILTER},
                                        GLint{GL_NEAREST_MIPMAP_NEAREST});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, GLenum{GL_TEXTURE_MAG_FILTER},
                                        GLint{GL_NEAREST});
        const GLuint draw = Program(
            "#version 130\nin vec4 position;\nuniform float z;\n"
            "void main() { gl_Position = vec4(position.xy, z, 1.0); }\n",
            "#version 130\nvoid main() {}\n");
        const GLint z = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", draw, "z");
        ASSERT_GE(z, 0);
        Positions({{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
        Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
        Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
        for (int level = 0; level < levels; ++level) {
            for (GLint layer = 0; layer < layers; ++layer) {
                Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                    "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_DEPTH_ATTACHMENT}, texture, level, layer);
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, size(level),
                                                         oneD ? 1 : size(level));
                const double depth = LayerDepth(layer, level, levels);
                if (clears) {
                    Gl<void(GLdouble)>("glClearDepth", depth);
                    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
                } else {
                    Gl<void(GLint, GLfloat)>("glUniform1f", z, GLfloat(2 * depth - 1));
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0,
                                                     4);
                }
            }
        }
        Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
        const std::string fragment = std::string("#version 130\nuniform ") + sampler +
                                     " t;\nuniform int layer;\nuniform int level;\n"
                                     "out vec4 colour;\nvoid main() {\n"
                                     "  vec2 size = vec2(textureSize(t, level).xy);\n"
                                     "  float x = gl_FragCoord.x / size.x, y = gl_FragCoord.y / size.y;\n"
                                     "  colour = vec4(textureLod(t, " +
                                     at + ", float(level)).r, 0.0, 0.0, 1.0);\n}\n";
        const GLuint sample = Program(
            "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
            fragment.c_str());
        const GLint layerAt = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", sample,
                                                               "layer");
        const GLint levelAt = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", sample,
                                                               "level");
        ASSERT_GE(layerAt, 0);
        ASSERT_GE(levelAt, 0);
        ASSERT_NO_FATAL_FAILURE(BindColourRenderbuffer(GL_RGBA32F, width, width));
        for (int level = 0; level < levels; ++level) {
            for (GLint layer = 0; layer < layers; ++layer) {
                SCOPED_TRACE("level " + std::to_string(level) + " layer " +
                             std::to_string(layer));
                const GLsizei w = size(level), h = oneD ? 1 : size(level);
                Gl<void(GLint, GLint)>("glUniform1i", layerAt, layer);
                Gl<void(GLint, GLint)>("glUniform1i", levelAt, level);
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, w, h);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0, 4);
                std::vector<float> texels(4 * size_t(w) * h, -1.0f);
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", 0, 0, w, h, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                    static_cast<void*>(texels.data()));
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                const double want = Stored(f, LayerDepth(layer, level, levels));
                int wrong = 0;
                for (size_t i = 0; i < texels.size(); i += 4) {
                    if (std::fabs(texels[i] - want) > Tolerance(f) && ++wrong <= 3)
                        ADD_FAILURE() << "texel " << i / 4 << ": " << texels[i] << ", want "
                                      << want;
                }
                EXPECT_EQ(wrong, 0);
            }
        }
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
    }
};

TEST_F(GpuDepthArrayLayersTest, EveryLayerOfEveryLevelSamplesTheDepthDrawnIntoIt) {
    constexpr GLsizei kWidth = 24;
    constexpr GLsizei kLayers = 4;
    const struct {
        const char* name;
        GLenum target;
        const char* sampler;
        const char* at;  // the sampled coordinates of the fragment
    } targets[] = {
        {"1D array", GL_TEXTURE_1D_ARRAY, "sampler1DArray", "vec2(x, float(layer))"},
        {"2D array", GL_TEXTURE_2D_ARRAY, "sampler2DArray", "vec3(x, y, float(layer))"},
    };
    const DepthFormat* formats[] = {&kFormats[0], &kFormats[2]};  // D16 (8 columns), D32F
    for (uint16_t family : kEveryFamily) {
        for (const auto& t : targets) {
            for (const DepthFormat* f : formats) {
                for (const int levels : {1, 3}) {
                    for (const bool clears : {false, true}) {
                        SCOPED_TRACE("device " + std::to_string(family) + " " + t.name + " " +
                                     f->name + " levels " + std::to_string(levels) +
                                     (clears ? " cleared" : " drawn"));
                        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
                        ASSERT_NO_FATAL_FAILURE(DrawAndSample(t.target, t.sampler, t.at, *f,
                                                              kWidth, kLayers, levels, clears));
                        CloseScreen();
                    }
                }
            }
        }
    }
}

}  // namespace
