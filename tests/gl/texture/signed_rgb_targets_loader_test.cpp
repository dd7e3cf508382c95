// Signed-normalized textures as render targets, through the test loader and
// pelo7_dri.so on the simulated GPU of every family: GL's RGB base format
// has no alpha, so clears, draws and blends leave an alpha of 1 for
// read-back, copies and the destination-alpha blend factors, whatever alpha
// the fragments or the clear colour carry; blends take their inputs clamped
// to the signed range. An RGB target on any draw buffer (unsigned too)
// blends with a destination alpha of one. Fixed-function and ARB program
// colours reach signed targets and are refused by integer ones.
#include <cmath>
#include <functional>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr int kSide = 8;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// The stored value of v in a signed-normalized channel of `bits`, as GL reads
// it back: round(v * (2^(bits-1) - 1)) / (2^(bits-1) - 1).
double Snorm(double v, int bits) {
    const double scale = bits == 16 ? 32767.0 : 127.0;
    return std::round(v * scale) / scale;
}

// A GLSL stage pair drawing the uniform `colour`.
const char* const kVertex =
    "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
const char* const kFragment =
    "#version 130\nuniform vec4 colour;\nout vec4 c;\nvoid main() { c = colour; }\n";

class SignedRgbTargetTest : public GpuPictureTest {
  protected:
    // A kSide x kSide level of `internal` bound at GL_TEXTURE_2D, drawn into
    // through a framebuffer of it, the viewport its size.
    static void SignedTarget(GLenum internal, GLenum format) {
        GLuint texture = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(internal), kSide, kSide, 0, format,
            GLenum{GL_FLOAT}, static_cast<const void*>(nullptr));
        ASSERT_EQ(BindColourTexture(texture, &framebuffer), GLenum{GL_FRAMEBUFFER_COMPLETE});
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
    }
    // A screen of `family` drawing the uniform colour of the GLSL pair (its
    // program in `program`) into a SignedTarget level.
    void StartTarget(uint16_t family, GLenum internal, GLenum format, GLuint* program) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        *program = Program(kVertex, kFragment);
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        ASSERT_NO_FATAL_FAILURE(SignedTarget(internal, format));
    }
    // Every texel of the texture bound at GL_TEXTURE_2D, and every pixel of
    // the read framebuffer, as RGBA floats: the RGB of `rgb` stored in
    // `bits`-bit channels, alpha 1.
    static void ExpectTarget(const std::array<double, 3>& rgb, int bits, const char* what) {
        SCOPED_TRACE(what);
        const std::array<double, 4> want = {Snorm(rgb[0], bits), Snorm(rgb[1], bits),
                                            Snorm(rgb[2], bits), 1.0};
        ExpectReadBack([&](size_t n) { return want[n % 4]; });
    }
    // Every channel n of the texture bound at GL_TEXTURE_2D and of the read
    // framebuffer, read as RGBA floats (channel n % 4 of texel n / 4), is
    // want(n).
    static void ExpectReadBack(const std::function<double(size_t)>& want) {
        std::vector<float> texels(4 * kSide * kSide, -5.0f), pixels(texels);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D}, 0,
                                                       GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                                                       static_cast<void*>(texels.data()));
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, kSide, kSide, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
            static_cast<void*>(pixels.data()));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        int wrong = 0;
        for (size_t n = 0; n < texels.size(); ++n) {
            for (const auto* got : {&texels, &pixels}) {
                const float v = (*got)[n];
                if (std::abs(v - want(n)) > 1e-5 && ++wrong <= 3)
                    ADD_FAILURE() << (got == &texels ? "glGetTexImage" : "glReadPixels")
                                  << " texel " << n / 4 << " channel " << n % 4 << ": " << v
                                  << ", want " << want(n);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Every texel of the texture bound at GL_TEXTURE_2D, read as RGBA floats,
    // within `tolerance` of `want`.
    static void ExpectTexels(const std::array<double, 4>& want, double tolerance) {
        std::vector<float> texels(4 * kSide * kSide, -5.0f);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D}, 0,
                                                       GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                                                       static_cast<void*>(texels.data()));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        for (size_t n = 0; n < texels.size(); ++n)
            ASSERT_NEAR(texels[n], want[n % 4], tolerance)
                << "texel " << n / 4 << " channel " << n % 4;
    }
};

// A draw into a fresh level, a clear with alpha 0.2, a draw of fragments
// with alpha 0.3 and draws
// blended by destination alpha: read-back and glGetTexImage give alpha 1,
// the blends weigh with alpha 1, and a copy into an RGBA8 texture takes
// alpha 1.
TEST_F(SignedRgbTargetTest, SpareAlphaActsAsOne) {
    const struct {
        GLenum internal;
        int bits;
    } kFormats[] = {{GL_RGB8_SNORM, 8}, {GL_RGB16_SNORM, 16}, {GL_RGB_SNORM, 8}};
    const std::array<double, 3> kClear = {0.5, 0.25, 0.75};
    const std::array<double, 3> kDrawn = {0.25, 0.625, 0.5};
    for (uint16_t family : kEveryFamily) {
        for (const auto& f : kFormats) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", format " +
                         std::to_string(f.internal));
            GLuint program = 0;
            ASSERT_NO_FATAL_FAILURE(StartTarget(family, f.internal, GLenum{GL_RGB}, &program));

            // A draw into the level as defined, before any clear.
            const GLint location =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour");
            Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", location, 0.375f,
                                                                0.5f, 0.0f, 0.0f);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            ASSERT_NO_FATAL_FAILURE(ExpectTarget({0.375, 0.5, 0.0}, f.bits, "first draw"));

            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", float(kClear[0]),
                                                         float(kClear[1]), float(kClear[2]), 0.2f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            ASSERT_NO_FATAL_FAILURE(ExpectTarget(kClear, f.bits, "clear"));

            Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", location,
                                                                float(kDrawn[0]), float(kDrawn[1]),
                                                                float(kDrawn[2]), 0.3f);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            ASSERT_NO_FATAL_FAILURE(ExpectTarget(kDrawn, f.bits, "draw"));

            // Destination alpha 1: the first blend keeps the source, the
            // second the destination.
            Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
            Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", location, 0.75f,
                                                                0.125f, 0.375f, 0.6f);
            Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_DST_ALPHA},
                                     GLenum{GL_ONE_MINUS_DST_ALPHA});
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            ASSERT_NO_FATAL_FAILURE(ExpectTarget({0.75, 0.125, 0.375}, f.bits, "blend"));
            Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE_MINUS_DST_ALPHA},
                                     GLenum{GL_DST_ALPHA});
            Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", location, 0.9f, 0.9f,
                                                                0.9f, 0.9f);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            ASSERT_NO_FATAL_FAILURE(ExpectTarget({0.75, 0.125, 0.375}, f.bits, "second blend"));
            Gl<void(GLenum)>("glDisable", GLenum{GL_BLEND});

            // A copy into RGBA8 takes the framebuffer's alpha: 1.
            GLuint copy = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &copy);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, copy);
            Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
                "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA8}, 0, 0, kSide, kSide,
                0);
            std::vector<uint8_t> copied(4 * kSide * kSide, 7);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA},
                GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(copied.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (size_t n = 0; n < copied.size(); n += 4)
                ASSERT_EQ(int(copied[n + 3]), 255) << "copied texel " << n / 4;
            CloseScreen();
        }
    }
}

// Blending into RGBA signed-normalized targets with fragment clamping off:
// the source and the blend constant are clamped to [-1, 1] before the blend
// equation (GL's rule for signed fixed-point buffers), the result to
// [-1, 1] when stored. The cases' factors stay within [-1, 1], and their
// results differ from those of unclamped inputs.
TEST_F(SignedRgbTargetTest, SignedTargetsBlendClampedSourcesAndConstants) {
    const struct {
        GLenum internal;
        int bits;
    } kFormats[] = {{GL_RGBA8_SNORM, 8}, {GL_RGBA16_SNORM, 16}};
    const struct {
        const char* what;
        std::array<double, 4> destination, source, constant;
        GLenum sourceFactor;
    } kCases[] = {
        {"one, one", {0.5, -0.6, 0.8, 0.2}, {-0.2, 1.9, -1.6, 0.3}, {0, 0, 0, 0}, GL_ONE},
        {"constant colour, one", {-0.4, 0.3, 0.2, 0.6}, {0.5, 0.5, -0.5, 0.5},
         {1.6, -1.4, 1.8, -3.0}, GL_CONSTANT_COLOR},
    };
    const auto clamp1 = [](double v) { return std::min(std::max(v, -1.0), 1.0); };
    for (uint16_t family : kEveryFamily) {
        for (const auto& f : kFormats) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", format " +
                         std::to_string(f.internal));
            GLuint program = 0;
            ASSERT_NO_FATAL_FAILURE(StartTarget(family, f.internal, GLenum{GL_RGBA}, &program));
            Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                     GLenum{GL_FALSE});
            const GLint location =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour");
            const auto draw = [&](const std::array<double, 4>& v) {
                Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glUniform4f", location, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            };
            for (const auto& k : kCases) {
                SCOPED_TRACE(k.what);
                Gl<void(GLenum)>("glDisable", GLenum{GL_BLEND});
                draw(k.destination);
                Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
                Gl<void(GLenum, GLenum)>("glBlendFunc", k.sourceFactor, GLenum{GL_ONE});
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glBlendColor", float(k.constant[0]), float(k.constant[1]),
                    float(k.constant[2]), float(k.constant[3]));
                draw(k.source);
                std::array<double, 4> want{};
                for (int c = 0; c < 4; ++c) {
                    const double d = Snorm(k.destination[c], f.bits);
                    const double s = clamp1(k.source[c]);
                    const double fs = k.sourceFactor == GL_ONE ? 1.0 : clamp1(k.constant[c]);
                    want[c] = clamp1(s * fs + d);
                }
                // Within one step of the stored encoding (the blend's rounding).
                const double step = 1.0 / (f.bits == 16 ? 32767.0 : 127.0);
                ASSERT_NO_FATAL_FAILURE(ExpectTexels(want, step * 1.01));
            }
            CloseScreen();
        }
    }
}

// Fragment colour clamping of a signed-normalized target, drawn by an
// assembly or a GLSL fragment stage: GL_TRUE, and GL_FIXED_ONLY (the target
// is fixed-point), clamp the stage's colour to [0, 1] with and without
// blending; GL_FALSE leaves it to the signed range. Destination 0.25,
// blends by (one, one).
TEST_F(SignedRgbTargetTest, FragmentClampingOfSignedTargets) {
    const std::array<double, 4> kColour = {1.5, -0.75, -2.0, 0.5};
    const double kDestination = 0.25;
    const std::string kAssembly =
        "!!ARBfp1.0\nPARAM c = program.local[0];\nMOV result.color, c;\nEND\n";
    const auto clampTo = [](double v, double low) { return std::min(std::max(v, low), 1.0); };
    for (uint16_t family : kEveryFamily) {
        for (const bool assembly : {true, false}) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) +
                         (assembly ? ", assembly stage" : ", GLSL stage"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
            GLint location = -1;
            if (assembly) {
                UseArbProgram(GL_FRAGMENT_PROGRAM_ARB, kAssembly);
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            } else {
                const GLuint program = Program(kVertex, kFragment);
                location = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                            "colour");
            }
            const auto colour = [&](const std::array<double, 4>& v) {
                if (assembly) {
                    Gl<void(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                        "glProgramLocalParameter4fARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, 0u,
                        float(v[0]), float(v[1]), float(v[2]), float(v[3]));
                } else {
                    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                        "glUniform4f", location, float(v[0]), float(v[1]), float(v[2]),
                        float(v[3]));
                }
            };
            ASSERT_NO_FATAL_FAILURE(SignedTarget(GLenum{GL_RGBA8_SNORM}, GLenum{GL_RGBA}));
            for (const GLenum clamp : {GLenum{GL_FIXED_ONLY}, GLenum{GL_TRUE}, GLenum{GL_FALSE}}) {
                for (const bool blend : {false, true}) {
                    SCOPED_TRACE(std::string("clamp ") + std::to_string(clamp) +
                                 (blend ? ", blending" : ""));
                    Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                             clamp);
                    Gl<void(GLenum)>("glDisable", GLenum{GL_BLEND});
                    colour({kDestination, kDestination, kDestination, kDestination});
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                     4);
                    if (blend) {
                        Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
                        Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ONE});
                    }
                    colour(kColour);
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                     4);
                    const double low = clamp == GL_FALSE ? -1.0 : 0.0;
                    std::array<double, 4> want{};
                    for (int c = 0; c < 4; ++c) {
                        const double s = clampTo(kColour[c], low);
                        want[c] = blend ? clampTo(s + Snorm(kDestination, 8), -1.0)
                                        : clampTo(s, -1.0);
                    }
                    ASSERT_NO_FATAL_FAILURE(ExpectTexels(want, 1.01 / 127.0));
                }
            }
            CloseScreen();
        }
    }
}

// Two draw buffers, an RGBA8 and an RGB8 texture, blended by
// (GL_DST_ALPHA, GL_ZERO) set before the draw buffers change: the RGB
// target's destination alpha reads 1 (its factor keeps the source), the
// RGBA target's the stored 0.5 (codes 128 of 255).
TEST_F(SignedRgbTargetTest, EachDrawBufferWithoutAlphaReadsDestinationAlphaOne) {
    const char* const kTwoOutputs =
        "#version 130\nout vec4 a;\nout vec4 b;\n"
        "void main() { a = vec4(1.0); b = vec4(1.0); }\n";
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE(std::string("device ") + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        const GLuint program = Program(kVertex, kTwoOutputs, [](GLuint p) {
            Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", p, 0u, "a");
            Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", p, 1u, "b");
        });
        (void)program;
        GLuint textures[2] = {}, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        const GLint internal[2] = {GL_RGBA8, GL_RGB8};
        for (int i = 0; i < 2; ++i) {
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[i]);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, internal[i], kSide, kSide, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(nullptr));
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
                GLenum(GL_COLOR_ATTACHMENT0 + i), GLenum{GL_TEXTURE_2D}, textures[i], 0);
        }
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.5f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});  // attachment 0
        Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
        Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_DST_ALPHA}, GLenum{GL_ZERO});
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", 2, buffers);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum{GL_FRAMEBUFFER_COMPLETE});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
        const std::array<int, 4> want[2] = {{128, 128, 128, 128}, {255, 255, 255, 255}};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "RGBA8 attachment 0" : "RGB8 attachment 1");
            std::vector<uint8_t> texels(4 * kSide * kSide, 7);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[i]);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA},
                GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(texels.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (size_t n = 0; n < texels.size(); ++n)
                ASSERT_NEAR(int(texels[n]), want[i][n % 4], 1) << "texel " << n / 4
                                                                << " channel " << n % 4;
        }
        CloseScreen();
    }
}

// Colours drawn without a GLSL fragment stage, by the fixed-function stage
// or an ARB fragment program writing the interpolated colour, by
// glBegin/glEnd, glDrawArrays and glDrawElements. A signed-normalized
// buffer is a fixed-point buffer: it takes the colour clamped to [0, 1]
// under GL_TRUE and GL_FIXED_ONLY, and to its own range [-1, 1] under
// GL_FALSE (vertex colour clamping off, so the colour reaches the fragment
// stage as given). An integer buffer refuses each of these draws with
// GL_INVALID_OPERATION and keeps its texels.
TEST_F(SignedRgbTargetTest, DrawsWithoutGlslStageIntoSignedAndIntegerBuffers) {
    const std::array<float, 4> kColour = {1.5f, -0.75f, -2.0f, 0.5f};
    const GLint kIntegers[4] = {7, -3, 9, 1};
    const std::string kAssembly = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
    const GLubyte kIndices[4] = {0, 1, 2, 3};
    enum Draw { kBeginEnd, kArrays, kElements };
    const std::pair<Draw, const char*> kDraws[] = {
        {kBeginEnd, "glBegin/glEnd"}, {kArrays, "glDrawArrays"}, {kElements, "glDrawElements"}};
    const auto clampTo = [](double v, double low) { return std::min(std::max(v, low), 1.0); };
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        UseArbProgram(GL_FRAGMENT_PROGRAM_ARB, kAssembly);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_VERTEX_COLOR}, GLenum{GL_FALSE});
        for (const bool integer : {false, true}) {
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            std::vector<GLint> start(4 * kSide * kSide);
            for (size_t n = 0; n < start.size(); ++n) start[n] = kIntegers[n % 4];
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0,
                GLint(integer ? GL_RGBA8I : GL_RGBA8_SNORM), kSide, kSide, 0,
                integer ? GLenum{GL_RGBA_INTEGER} : GLenum{GL_RGBA}, GLenum{GL_INT},
                static_cast<const void*>(integer ? start.data() : nullptr));
            ASSERT_EQ(BindColourTexture(texture), GLenum{GL_FRAMEBUFFER_COMPLETE});
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
            for (const bool assembly : {false, true}) {
                Gl<void(GLenum)>(assembly ? "glEnable" : "glDisable",
                                 GLenum{GL_FRAGMENT_PROGRAM_ARB});
                for (const auto& [draw, drawName] : kDraws) {
                    for (const GLenum clamp :
                         {GLenum{GL_TRUE}, GLenum{GL_FALSE}, GLenum{GL_FIXED_ONLY}}) {
                        SCOPED_TRACE(std::string("device ") + std::to_string(family) +
                                     (integer ? ", GL_RGBA8I" : ", GL_RGBA8_SNORM") +
                                     (assembly ? ", ARB fragment program" : ", fixed function") +
                                     ", " + drawName + ", clamp " + std::to_string(clamp));
                        Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                                 clamp);
                        if (!integer) {
                            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.25f,
                                                                         0.25f, 0.25f, 0.25f);
                            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                        }
                        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                            "glColor4f", kColour[0], kColour[1], kColour[2], kColour[3]);
                        if (draw == kBeginEnd) {
                            Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
                            for (const auto& corner : kQuad)
                                Gl<void(GLfloat, GLfloat)>("glVertex2f", corner[0], corner[1]);
                            Gl<void()>("glEnd");
                        } else if (draw == kArrays) {
                            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays",
                                                             GLenum{GL_TRIANGLE_FAN}, 0, 4);
                        } else {
                            Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                                "glDrawElements", GLenum{GL_TRIANGLE_FAN}, 4,
                                GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(kIndices));
                        }
                        const GLenum error = Gl<GLenum()>("glGetError");
                        while (Gl<GLenum()>("glGetError") != GL_NO_ERROR) {
                        }
                        if (integer) {
                            EXPECT_EQ(error, GLenum{GL_INVALID_OPERATION});
                            std::vector<GLint> texels(4 * kSide * kSide, -100);
                            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                                "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA_INTEGER},
                                GLenum{GL_INT}, static_cast<void*>(texels.data()));
                            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                            for (size_t n = 0; n < texels.size(); ++n)
                                ASSERT_EQ(texels[n], kIntegers[n % 4])
                                    << "texel " << n / 4 << " channel " << n % 4;
                            continue;
                        }
                        EXPECT_EQ(error, GLenum{GL_NO_ERROR});
                        const double low = clamp == GL_FALSE ? -1.0 : 0.0;
                        std::array<double, 4> want{};
                        for (int c = 0; c < 4; ++c) want[c] = Snorm(clampTo(kColour[c], low), 8);
                        ASSERT_NO_FATAL_FAILURE(ExpectTexels(want, 1.01 / 127.0));
                    }
                }
            }
        }
        CloseScreen();
    }
}

// The refusal follows what the last passed draw did not see: a framebuffer
// whose attachment becomes integer after fixed-function draws into it, and
// a GLSL program made current and then released, each change the answer of
// the next glDrawArrays of the same mode.
TEST_F(SignedRgbTargetTest, IntegerRefusalFollowsAttachmentAndProgramChanges) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE(std::string("device ") + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        GLuint textures[2] = {}, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
        const GLint internal[2] = {GL_RGBA8_SNORM, GL_RGBA8I};
        const GLenum format[2] = {GL_RGBA, GL_RGBA_INTEGER};
        for (int i = 0; i < 2; ++i) {
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[i]);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, internal[i], kSide, kSide, 0, format[i],
                GLenum{GL_INT}, static_cast<const void*>(nullptr));
        }
        ASSERT_EQ(BindColourTexture(textures[0], &framebuffer), GLenum{GL_FRAMEBUFFER_COMPLETE});
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
        const auto draw = [] {
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            const GLenum error = Gl<GLenum()>("glGetError");
            while (Gl<GLenum()>("glGetError") != GL_NO_ERROR) {
            }
            return error;
        };
        EXPECT_EQ(draw(), GLenum{GL_NO_ERROR});
        EXPECT_EQ(draw(), GLenum{GL_NO_ERROR});
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, textures[1], 0);
        EXPECT_EQ(draw(), GLenum{GL_INVALID_OPERATION}) << "attachment made integer";
        const char* const kIntegerFragment =
            "#version 130\nout ivec4 c;\nvoid main() { c = ivec4(5, -6, 7, -8); }\n";
        Program(kVertex, kIntegerFragment);
        EXPECT_EQ(draw(), GLenum{GL_NO_ERROR}) << "GLSL program";
        std::vector<GLint> texels(4 * kSide * kSide, -100);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[1]);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D}, 0,
                                                       GLenum{GL_RGBA_INTEGER}, GLenum{GL_INT},
                                                       static_cast<void*>(texels.data()));
        const GLint kWritten[4] = {5, -6, 7, -8};
        for (size_t n = 0; n < texels.size(); ++n)
            ASSERT_EQ(texels[n], kWritten[n % 4]) << "texel " << n / 4 << " channel " << n % 4;
        Gl<void(GLuint)>("glUseProgram", 0u);
        EXPECT_EQ(draw(), GLenum{GL_INVALID_OPERATION}) << "program released";
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, textures[0], 0);
        EXPECT_EQ(draw(), GLenum{GL_NO_ERROR}) << "signed-normalized attachment again";
        CloseScreen();
    }
}

// glDrawPixels of float RGBA pixels, positive and negative, into signed
// targets without a fragment stage: each channel is clamped to [0, 1] under
// GL_FIXED_ONLY (a signed-normalized buffer is fixed-point) and to [-1, 1]
// under GL_FALSE, then rounded to the channel's step. An RGB target stored
// in an RGBA layout keeps alpha 1 whatever alpha the pixels carry; an RGBA
// target stores the pixels' alpha. Read back by glGetTexImage and by
// glReadPixels without read clamping.
TEST_F(SignedRgbTargetTest, DrawPixelsIntoSignedTargets) {
    const struct {
        GLenum internal;
        int bits;
        bool alpha;
    } kFormats[] = {
        {GL_RGB8_SNORM, 8, false}, {GL_RGB16_SNORM, 16, false}, {GL_RGBA8_SNORM, 8, true}};
    // Four pixel colours repeated over the image; the first is the colour
    // of the framebuffer-object read-back program.
    const float kColours[4][4] = {{0.992f, 0.992f, 0.502f, 0.25f},
                                  {-0.5f, 0.75f, -1.0f, -0.6f},
                                  {0.125f, -0.375f, 1.5f, 0.8f},
                                  {-1.75f, 0.0f, -0.25f, 1.0f}};
    const auto clampTo = [](double v, double low) { return std::min(std::max(v, low), 1.0); };
    std::vector<float> image(4 * kSide * kSide);
    for (size_t n = 0; n < image.size(); ++n) image[n] = kColours[(n / 4) % 4][n % 4];
    for (uint16_t family : kEveryFamily) {
        for (const auto& f : kFormats) {
            for (const GLenum clamp : {GLenum{GL_FIXED_ONLY}, GLenum{GL_FALSE}}) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", format " +
                             std::to_string(f.internal) + ", clamp " + std::to_string(clamp));
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                ASSERT_NO_FATAL_FAILURE(
                    SignedTarget(f.internal, f.alpha ? GLenum{GL_RGBA} : GLenum{GL_RGB}));
                Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR}, clamp);
                Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_READ_COLOR},
                                         GLenum{GL_FALSE});
                Gl<void(GLint, GLint)>("glWindowPos2i", 0, 0);
                Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
                    "glDrawPixels", kSide, kSide, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                    static_cast<const void*>(image.data()));
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                const double low = clamp == GL_FALSE ? -1.0 : 0.0;
                ExpectReadBack([&](size_t n) {
                    return n % 4 == 3 && !f.alpha ? 1.0 : Snorm(clampTo(image[n], low), f.bits);
                });
                CloseScreen();
            }
        }
    }
}

}  // namespace
