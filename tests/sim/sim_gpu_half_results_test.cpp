// Medium-precision sampling on the simulated GPU, through the test loader
// and pelo7_dri.so in an OpenGL ES 3.0 context: on family 12 a mediump
// sampler's result comes back from the sampler as 16-bit floats and leaves
// the fragment program in a 16-bit render-target write. Every pixel
// samples its own texel of a float texture; what it writes is the texel
// rounded to the nearest half (ties to even), which the host computes from
// the half encoding alone, then stored in the target's format.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/loader_programs.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr GLsizei kWidth = 8, kHeight = 4;
constexpr size_t kValues = 4 * kWidth * kHeight;

// The value of a half's bits (IEEE binary16), exactly.
double HalfValue(uint32_t h) {
    const int exponent = static_cast<int>((h >> 10) & 31);
    const double mantissa = h & 1023;
    const double magnitude = exponent == 31  ? INFINITY
                             : exponent == 0 ? std::ldexp(mantissa, -24)
                                             : std::ldexp(1024 + mantissa, exponent - 25);
    return (h & 0x8000) != 0 ? -magnitude : magnitude;
}

// The half nearest to x among all finite halves, ties to the one with an
// even last bit; past the largest half's rounding range, infinity.
double NearestHalf(double x) {
    double best = 0;
    uint32_t bestBits = 0;
    bool found = false;
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if (((h >> 10) & 31) == 31) continue;
        const double v = HalfValue(h);
        const double d = std::fabs(v - x), bestD = std::fabs(best - x);
        if (!found || d < bestD || (d == bestD && (h & 1) == 0 && (bestBits & 1) != 0)) {
            best = v;
            bestBits = h;
            found = true;
        }
    }
    // 65520 and above lie at or past the midpoint to 2^16, which rounds up.
    if (std::fabs(x) >= 65520) return std::copysign(INFINITY, x);
    return std::copysign(best, x);
}

// The texel values: ties between two halves (near 1, at the subnormal end
// and near the largest half), values half precision cannot hold, exact
// halves and negatives, then a spread of magnitudes.
std::vector<float> TexelValues() {
    std::vector<float> v = {
        1.0f + 0x1p-11f,      // tie: rounds to 1 (even)
        1.0f + 3 * 0x1p-11f,  // tie: rounds to 1 + 2^-9 (even)
        0x1p-25f,             // tie between 0 and 2^-24: 0
        3 * 0x1p-25f,         // tie between 2^-24 and 2^-23: 2^-23
        65519.0f,             // below the midpoint: 65504
        -1.0f / 3.0f,
        0.1f,
        1000.7f,
        0.5f,
        -2.0f,
        0x1p-14f,      // exact: the smallest normal
        0x1.ffcp-15f,  // tie: the largest subnormal or 2^-14 (even)
        2049.0f,       // tie at spacing 2: 2048 (even)
        2051.0f,       // tie at spacing 2: 2052 (even)
        -0.0f,
        1.0f,
    };
    uint32_t state = 0x2545F491u;
    while (v.size() < kValues) {
        state = state * 1664525u + 1013904223u;
        const float unit = static_cast<float>(state >> 8) / 16777216.0f;  // [0, 1)
        const int exponent = static_cast<int>((state >> 3) % 30) - 18;    // 2^-18 .. 2^11
        v.push_back(std::ldexp(unit + 0.25f, exponent) * ((state & 1) ? -1.0f : 1.0f));
    }
    return v;
}

class GpuHalfResultsTest : public LoaderScreenTest {
  protected:
    // An OpenGL ES 3.0 context with the fragment program `body` (mediump by
    // default) and a full-viewport quad whose uv runs 0 to 1.
    // `vertex`, when given, is the vertex program instead.
    void Open(uint16_t family, const std::string& body,
              const std::string& declarations =
                  "uniform mediump sampler2D texels;\n"
                  "in highp vec2 uv;\n"
                  "out mediump vec4 colour;\n",
              const std::string& vertexProgram = "") {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(Bind(4, {0, 3, 1, 0}));
        const std::string vertex =
            !vertexProgram.empty()
                ? vertexProgram
                : "#version 300 es\n"
                  "in highp vec4 position;\n"
                  "out highp vec2 uv;\n"
                  "void main() { uv = position.xy * 0.5 + 0.5; gl_Position = position; }\n";
        const std::string fragment =
            "#version 300 es\n"
            "precision mediump float;\n" +
            declarations + body;
        ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
            {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, &program_));
    }

    // A kWidth x kHeight RGBA32F texture of `values`, nearest filtering.
    void Texture(const std::vector<float>& values) {
        Texture(GL_RGBA32F, GL_RGBA, GL_FLOAT, values.data());
    }

    // The same of texels in `internal` from `format` and `type`.
    void Texture(GLenum internal, GLenum format, GLenum type, const void* texels) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, static_cast<GLint>(internal), kWidth,
            kHeight, GLint{0}, format, type, texels);
        for (GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, filter,
                                            GLint{GL_NEAREST});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A framebuffer whose colour is a kWidth x kHeight renderbuffer of
    // `internal`, bound with its viewport.
    void Target(GLenum internal) {
        GLuint renderbuffer = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                   internal, kWidth, kHeight);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, renderbuffer);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kWidth, kHeight);
    }

    // Reads the RGBA8 target back: every pixel is opaque green.
    void ExpectEveryPixelGreen() {
        std::vector<uint8_t> read(kValues, 0xEE);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, kWidth, kHeight, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            read.data());
        uint32_t wrong = 0;
        for (size_t i = 0; i < kValues; i += 4) {
            const bool green =
                read[i] == 0 && read[i + 1] == 255 && read[i + 2] == 0 && read[i + 3] == 255;
            if (!green && ++wrong <= 4)
                ADD_FAILURE() << "pixel " << i / 4 << ": " << int(read[i]) << " "
                              << int(read[i + 1]) << " " << int(read[i + 2]) << " "
                              << int(read[i + 3]);
        }
        EXPECT_EQ(wrong, 0u);
    }

    // At each fragment width: `open` opens the screen with its program,
    // `uniforms` (when given) sets them, and the quad drawn into an RGBA8
    // target is green in every pixel. The screen is closed after each.
    void ExpectGreenAtEachWidth(const std::string& trace, const std::function<void()>& open,
                                const std::function<void()>& uniforms = {}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE(trace + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(open());
            simk_gpu_force_fragment_width(fd_, width);
            if (uniforms) uniforms();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_NO_FATAL_FAILURE(Target(GL_RGBA8));
            ASSERT_NO_FATAL_FAILURE(Draw());
            ExpectEveryPixelGreen();
            CloseScreen();
        }
    }

    // A fragment program body that writes green where `condition` holds,
    // red elsewhere.
    static std::string GreenWhere(const char* condition) {
        return std::string("void main() { if (") + condition +
               ") colour = vec4(0.0, 1.0, 0.0, 1.0); else colour = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    }

    GLint Location(const char* name) {
        return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program_, name);
    }

    // Draws the quad and waits; every batch ran to its end.
    void Draw() {
        const float corners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr{sizeof corners}, corners,
                                                          GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 2, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
        Gl<void()>("glFinish");
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_GT(simk_batch_count(fd_), first);
        for (size_t i = first; i < simk_batch_count(fd_); ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            ASSERT_TRUE(b->gpu_ended) << "batch " << i << ": " << b->gpu_fault;
        }
    }

    GLuint program_ = 0;
};

// Each width, a sample and a texel fetch, into a float target (the halves
// themselves) and an 8-bit normalised one (the halves clamped to [0, 1] and
// rounded to the nearest code). A fetch keeps the sign of -0; the filtered
// sample may answer either zero.
TEST_F(GpuHalfResultsTest, MediumPrecisionSamplesWriteTheirTexelsRoundedToHalves) {
    const std::vector<float> values = TexelValues();
    std::vector<double> halves(values.size());
    for (size_t i = 0; i < values.size(); ++i) halves[i] = NearestHalf(values[i]);
    const struct {
        const char* name;
        const char* body;
        bool zeroSign;
    } lookups[] = {
        {"sample", "void main() { colour = texture(texels, uv); }\n", false},
        {"fetch", "void main() { colour = texelFetch(texels, ivec2(gl_FragCoord.xy), 0); }\n",
         true},
    };
    for (uint16_t family : {SIMK_ID_GEN12}) {
        for (uint32_t width : {8u, 16u}) {
            for (const auto& lookup : lookups) {
                for (GLenum target : {GLenum{GL_RGBA32F}, GLenum{GL_RGBA8}}) {
                    SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" +
                                 std::to_string(width) + ", " + lookup.name +
                                 (target == GL_RGBA8 ? ", RGBA8" : ", RGBA32F"));
                    ASSERT_NO_FATAL_FAILURE(Open(family, lookup.body));
                    simk_gpu_force_fragment_width(fd_, width);
                    ASSERT_NO_FATAL_FAILURE(Texture(values));
                    ASSERT_NO_FATAL_FAILURE(Target(target));
                    ASSERT_NO_FATAL_FAILURE(Draw());
                    uint32_t wrong = 0;
                    if (target == GL_RGBA32F) {
                        std::vector<float> read(kValues, -7.0f);
                        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                            "glReadPixels", 0, 0, kWidth, kHeight, GLenum{GL_RGBA},
                            GLenum{GL_FLOAT}, read.data());
                        for (size_t i = 0; i < kValues; ++i) {
                            const bool same = read[i] == halves[i] &&
                                              (!lookup.zeroSign ||
                                               std::signbit(read[i]) == std::signbit(halves[i]));
                            if (!same && ++wrong <= 8)
                                ADD_FAILURE() << "value " << i << " (" << values[i]
                                              << "): " << read[i] << ", want " << halves[i];
                        }
                    } else {
                        std::vector<uint8_t> read(kValues, 0xEE);
                        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                            "glReadPixels", 0, 0, kWidth, kHeight, GLenum{GL_RGBA},
                            GLenum{GL_UNSIGNED_BYTE}, read.data());
                        for (size_t i = 0; i < kValues; ++i) {
                            const double clamped = std::fmin(std::fmax(halves[i], 0.0), 1.0);
                            const long want = std::lround(clamped * 255);
                            if (read[i] != want && ++wrong <= 8)
                                ADD_FAILURE() << "value " << i << " (" << values[i]
                                              << "): " << int(read[i]) << ", want " << want;
                        }
                    }
                    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                    EXPECT_EQ(wrong, 0u);
                    CloseScreen();
                }
            }
        }
    }
}

// Medium-precision integer samplers and outputs: each texel's integers come
// back from the sampler as 16 bits and leave in a 16-bit render-target
// write, which a 32-bit integer target widens by its sign, so every value a
// 16-bit integer holds arrives whole, the ends of the signed and unsigned
// ranges among them.
TEST_F(GpuHalfResultsTest, MediumPrecisionIntegerFetchesKeepEverySixteenBitValue) {
    const std::vector<int32_t> ends = {-32768, 32767, -1,  0,    1,   -32767, 12345, -12346,
                                       256,    -256,  255, -129, 128, 32766,  -2,    16384};
    const struct {
        const char* name;
        GLenum internal, type, target;
        const char* sampler;
        int32_t low, high;
    } formats[] = {
        {"RGBA16I", GL_RGBA16I, GL_SHORT, GL_RGBA32I, "isampler2D", -32768, 32767},
        {"RGBA16UI", GL_RGBA16UI, GL_UNSIGNED_SHORT, GL_RGBA32UI, "usampler2D", 0, 65535},
        {"RGBA8I", GL_RGBA8I, GL_BYTE, GL_RGBA32I, "isampler2D", -128, 127},
        {"RGBA8UI", GL_RGBA8UI, GL_UNSIGNED_BYTE, GL_RGBA32UI, "usampler2D", 0, 255},
    };
    for (const auto& f : formats) {
        // The range's ends and the listed values that fit, then a spread.
        std::vector<int32_t> want = {f.low, f.high, f.low + 1, f.high - 1};
        for (int32_t v : ends)
            if (v >= f.low && v <= f.high) want.push_back(v);
        uint32_t state = 0x9E3779B9u;
        while (want.size() < kValues) {
            state = state * 1664525u + 1013904223u;
            want.push_back(f.low + static_cast<int32_t>((state >> 8) %
                                                        static_cast<uint32_t>(f.high - f.low + 1)));
        }
        std::vector<int16_t> shorts(want.begin(), want.end());
        std::vector<int8_t> bytes(want.begin(), want.end());
        const bool wide = f.type == GL_SHORT || f.type == GL_UNSIGNED_SHORT;
        const bool isSigned = f.low < 0;
        const std::string declarations = std::string("uniform mediump ") + f.sampler +
                                         " texels;\nout mediump " + (isSigned ? "ivec4" : "uvec4") +
                                         " colour;\n";
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE(std::string(f.name) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(
                Open(SIMK_ID_GEN12,
                     "void main() { colour = texelFetch(texels, ivec2(gl_FragCoord.xy), 0); }\n",
                     declarations));
            simk_gpu_force_fragment_width(fd_, width);
            ASSERT_NO_FATAL_FAILURE(Texture(f.internal, GLenum{GL_RGBA_INTEGER}, f.type,
                                            wide ? static_cast<const void*>(shorts.data())
                                                 : static_cast<const void*>(bytes.data())));
            ASSERT_NO_FATAL_FAILURE(Target(f.target));
            ASSERT_NO_FATAL_FAILURE(Draw());
            std::vector<int32_t> read(kValues, 0x7EEEEEEE);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kWidth, kHeight, GLenum{GL_RGBA_INTEGER},
                GLenum{isSigned ? GL_INT : GL_UNSIGNED_INT}, read.data());
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            uint32_t wrong = 0;
            for (size_t i = 0; i < kValues; ++i)
                if (read[i] != want[i] && ++wrong <= 8)
                    ADD_FAILURE() << "value " << i << ": " << read[i] << ", want " << want[i];
            EXPECT_EQ(wrong, 0u);
            CloseScreen();
        }
    }
}

// Integer results that no sampler returns as 16 bits: sizes, fetched
// integers and integer arithmetic written to mediump ivec4 and uvec4
// outputs. GL's result is the integer itself (every value here fits 16
// bits, so mediump keeps it); on families 9 to 11 the same program runs
// with 32-bit outputs and is the control.
TEST_F(GpuHalfResultsTest, MediumPrecisionIntegerResultsReachIntegerTargetsWhole) {
    // Texels of an RGBA16I texture, each pixel's own: x, -y, x * y - 7,
    // 1000 x + y.
    std::vector<int16_t> texels(kValues);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int16_t* t = &texels[4 * (y * kWidth + x)];
            t[0] = static_cast<int16_t>(x);
            t[1] = static_cast<int16_t>(-y);
            t[2] = static_cast<int16_t>(x * y - 7);
            t[3] = static_cast<int16_t>(1000 * x + y);
        }
    struct Case {
        const char* name;
        const char* declarations;
        const char* body;
        bool isSigned, integerTexture;
        std::array<int32_t, 4> (*want)(int x, int y, const int16_t* texel);
    };
    const Case cases[] = {
        {"size", "uniform mediump sampler2D texels;\nout mediump ivec4 colour;\n",
         "void main() { ivec2 s = textureSize(texels, 0);\n"
         "  colour = ivec4(s, s.x * s.y, -s.y); }\n",
         true, false,
         [](int, int, const int16_t*) {
             return std::array<int32_t, 4>{kWidth, kHeight, kWidth * kHeight, -kHeight};
         }},
        {"fetch", "uniform mediump isampler2D texels;\nout mediump ivec4 colour;\n",
         "void main() { colour = texelFetch(texels, ivec2(gl_FragCoord.xy), 0) * 3 - 1; }\n", true,
         true,
         [](int, int, const int16_t* t) {
             return std::array<int32_t, 4>{3 * t[0] - 1, 3 * t[1] - 1, 3 * t[2] - 1, 3 * t[3] - 1};
         }},
        {"signed arithmetic", "out mediump ivec4 colour;\n",
         "void main() { ivec2 p = ivec2(gl_FragCoord.xy);\n"
         "  colour = ivec4(p.x - 5, p.y * -300, (p.x << 8) | p.y, p.x * p.y - 1000); }\n",
         true, false,
         [](int x, int y, const int16_t*) {
             return std::array<int32_t, 4>{x - 5, y * -300, (x << 8) | y, x * y - 1000};
         }},
        {"unsigned arithmetic", "out mediump uvec4 colour;\n",
         "void main() { uvec2 p = uvec2(gl_FragCoord.xy);\n"
         "  colour = uvec4(p.x + 40000u, p.y * 4097u, p.x ^ 0x5A5Au, 65535u - p.y); }\n",
         false, false,
         [](int x, int y, const int16_t*) {
             return std::array<int32_t, 4>{x + 40000, y * 4097, x ^ 0x5A5A, 65535 - y};
         }},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        for (uint32_t width : {8u, 16u}) {
            for (const Case& c : cases) {
                SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" + std::to_string(width) +
                             ", " + c.name);
                ASSERT_NO_FATAL_FAILURE(Open(family, c.body, c.declarations));
                simk_gpu_force_fragment_width(fd_, width);
                if (c.integerTexture)
                    ASSERT_NO_FATAL_FAILURE(Texture(GL_RGBA16I, GLenum{GL_RGBA_INTEGER},
                                                    GLenum{GL_SHORT}, texels.data()));
                else
                    ASSERT_NO_FATAL_FAILURE(Texture(TexelValues()));
                ASSERT_NO_FATAL_FAILURE(Target(c.isSigned ? GL_RGBA32I : GL_RGBA32UI));
                ASSERT_NO_FATAL_FAILURE(Draw());
                std::vector<int32_t> read(kValues, 0x7EEEEEEE);
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", 0, 0, kWidth, kHeight, GLenum{GL_RGBA_INTEGER},
                    GLenum(c.isSigned ? GL_INT : GL_UNSIGNED_INT), read.data());
                EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                uint32_t wrong = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const size_t i = 4 * (y * kWidth + x);
                        const std::array<int32_t, 4> want = c.want(x, y, &texels[i]);
                        for (int k = 0; k < 4; ++k)
                            if (read[i + k] != want[k] && ++wrong <= 8)
                                ADD_FAILURE() << "pixel " << x << "," << y << " component " << k
                                              << ": " << read[i + k] << ", want " << want[k];
                    }
                EXPECT_EQ(wrong, 0u);
                CloseScreen();
            }
        }
    }
}

// High-precision values in a medium-precision program stay 32-bit where a
// built-in's result is compared in a condition: the built-in takes the
// precision of its highp arguments. Each condition holds exactly at single
// precision only (a.x * a.x needs more than a half's 11 bits), or, for the
// unpacked word 0xFFFFFFFF, where the distance to (-1/32767, -1/32767) is
// 0; every pixel of both widths is green.
TEST_F(GpuHalfResultsTest, HighPrecisionBuiltInResultsInConditionsStaySinglePrecision) {
    const float x = 1.0f + 0x1p-10f + 0x1p-20f;
    const float square = x * x;
    const float unpacked = -1.0f / 32767.0f;
    const std::string declarations =
        "uniform highp vec2 a;\nuniform highp uint u;\nuniform highp vec2 e;\n"
        "uniform highp float want;\nout mediump vec4 colour;\n";
    const char* const conditions[] = {
        "dot(a, a) == want",
        "distance(unpackSnorm2x16(u), e) < 0.00001",
        "unpackSnorm2x16(u) == e",
    };
    for (const char* condition : conditions) {
        ExpectGreenAtEachWidth(
            condition, [&] { Open(SIMK_ID_GEN12, GreenWhere(condition), declarations); },
            [&] {
                Gl<void(GLint, GLfloat, GLfloat)>("glUniform2f", Location("a"), x, 0.0f);
                Gl<void(GLint, GLuint)>("glUniform1ui", Location("u"), 0xFFFFFFFFu);
                Gl<void(GLint, GLfloat, GLfloat)>("glUniform2f", Location("e"), unpacked, unpacked);
                Gl<void(GLint, GLfloat)>("glUniform1f", Location("want"), square);
            });
    }
}

}  // namespace

namespace {

// Medium-precision math-unit results compared in conditions on family 12:
// the function runs on 16-bit values and every channel's compare reads its
// own result. Each value is exact in a half (sqrt(4) = 2, inversesqrt(4) =
// 0.5, exp2(3) = 8, log2(8) = 3, 1 / 4 = 0.25, a zero distance and the
// roots of the squares of 4, 8 and 1), so
// every pixel of both widths is green.
TEST_F(GpuHalfResultsTest, MediumPrecisionMathResultsInConditionsHoldInEveryChannel) {
    const std::string declarations =
        "uniform mediump vec4 a;\nuniform mediump vec4 b;\nout mediump vec4 colour;\n";
    const char* const conditions[] = {
        "sqrt(dot(a - b, a - b)) < 1e-5",
        "sqrt(a.x) == 2.0",
        "inversesqrt(a.x) == 0.5",
        "exp2(a.y) == 8.0",
        "log2(a.z) == 3.0",
        "1.0 / a.x == 0.25",
        "sqrt(a.xzw * a.xzw) == a.xzw",
    };
    for (const char* condition : conditions) {
        ExpectGreenAtEachWidth(
            condition, [&] { Open(SIMK_ID_GEN12, GreenWhere(condition), declarations); },
            [&] {
                for (const char* name : {"a", "b"})
                    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                        "glUniform4f", Location(name), 4.0f, 3.0f, 8.0f, 1.0f);
            });
    }
}

}  // namespace

namespace {

// A medium-precision array copied from a uniform array and changed in a
// loop the compiler unrolls: each compare reads its element through a
// format conversion, which has to survive to the compare. With x = (1,
// 0.25, 2, 0.75), the elements above 0.5 among the first three become 0,
// so d is (0, 0.25, 0, 0.75) and every pixel is green, on every family
// and width.
TEST_F(GpuHalfResultsTest, MediumPrecisionArrayElementsComparedInAnUnrolledLoopKeepTheirValues) {
    const std::string declarations = "uniform mediump float x[4];\nout mediump vec4 colour;\n";
    const std::string body =
        "void main() {\n"
        "    float d[4];\n"
        "    for (int i = 0; i < 4; i++) d[i] = x[i];\n"
        "    for (int i = 0; i < 3; i++) if (d[i] > 0.5) d[i] = 0.0;\n"
        "    if (d[0] == 0.0 && d[1] == 0.25 && d[2] == 0.0 && d[3] == 0.75)\n"
        "        colour = vec4(0.0, 1.0, 0.0, 1.0);\n"
        "    else\n"
        "        colour = vec4(1.0, 0.0, 0.0, 1.0);\n"
        "}\n";
    const float values[4] = {1.0f, 0.25f, 2.0f, 0.75f};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        ExpectGreenAtEachWidth(
            "device " + std::to_string(family), [&] { Open(family, body, declarations); },
            [&] {
                Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform1fv", Location("x"), 4, values);
            });
    }
}

}  // namespace

namespace {

// High-precision inputs compared in a condition stay 32-bit when they
// reach the compare as a varying structure's member (its members take the
// highp default in scope) or through a constructor of highp components (it
// takes their precision). ref + k is the same single-precision value in
// both stages, so the distance is 0; in halves ref (137.036) is 137.0 and
// the distance about 0.036. Every pixel of every family and width is green.
TEST_F(GpuHalfResultsTest,
       HighPrecisionStructureMembersAndConstructorsInConditionsKeepTheirValues) {
    const float ref = 137.035999074f;
    const char* const expected = "vec4(ref, ref + 1.0, ref + 2.0, ref + 3.0)";
    const struct {
        const char* name;
        const char* vertexDeclarations;
        const char* vertexWrite;
        const char* fragmentDeclarations;
        const char* value;
    } cases[] = {
        {"varying structure", "struct S { mat4 a; float g; };\nout S s;\n",
         "s.a = mat4(ref, ref + 1.0, ref + 2.0, ref + 3.0, vec4(0.0), vec4(0.0), vec4(0.0));\n"
         "s.g = ref;\n",
         "precision highp float;\nuniform float ref;\nstruct S { mat4 a; float g; };\nin S s;\n",
         "s.a[0]"},
        {"constructor", "out highp vec4 v;\n", "v = vec4(ref, ref + 1.0, ref + 2.0, ref + 3.0);\n",
         "uniform highp float ref;\nin highp vec4 v;\n", "vec4(v.x, v.y, v.z, v.w)"},
    };
    for (const auto& c : cases) {
        const std::string vertex = std::string("#version 300 es\nuniform highp float ref;\n") +
                                   "in highp vec4 position;\n" + c.vertexDeclarations +
                                   "void main() {\n" + c.vertexWrite +
                                   "gl_Position = position;\n}\n";
        const std::string declarations =
            std::string(c.fragmentDeclarations) + "out mediump vec4 colour;\n";
        const std::string body = std::string("void main() { if (distance(") + c.value + ", " +
                                 expected +
                                 ") <= 0.00001) colour = vec4(0.0, 1.0, 0.0, 1.0); "
                                 "else colour = vec4(1.0, 0.0, 0.0, 1.0); }\n";
        for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
            ExpectGreenAtEachWidth(
                std::string(c.name) + ", device " + std::to_string(family),
                [&] { Open(family, body, declarations, vertex); },
                [&] { Gl<void(GLint, GLfloat)>("glUniform1f", Location("ref"), ref); });
        }
    }
}

}  // namespace

namespace {

// Comparisons whose operands carry no precision (conditional expressions of
// literals) run at the default precision of their type in scope: highp in
// a vertex program, the declared highp of a fragment program (a boolean
// has no precision to hand down); an argument runs at its parameter's. In
// halves 137.036 is 137.0 and 70000 wraps to 4464 in 16 bits, so each pair
// compares equal there; at highp they differ and every pixel is green, on
// every family and width.
TEST_F(GpuHalfResultsTest, UnprecisionedComparisonsRunAtTheDefaultPrecision) {
    const char* const green = "vec4(0.0, 1.0, 0.0, 1.0)";
    const char* const red = "vec4(1.0, 0.0, 0.0, 1.0)";
    // The vertex program's result reaches the fragment program as `ok`.
    const std::string vertex300 =
        "#version 300 es\nin highp vec4 position;\nout highp float ok;\n"
        "void main() { gl_Position = position; bool t = gl_VertexID >= 0;\n";
    const std::string vertex100 =
        "#version 100\nattribute highp vec4 position;\nvarying highp float ok;\n"
        "void main() { gl_Position = position; bool t = position.x > -2.0;\n";
    const std::string readOk300 =
        std::string(
            "#version 300 es\nprecision mediump float;\nin highp float ok;\n"
            "out vec4 colour;\nvoid main() { colour = ok > 0.5 ? ") +
        green + " : " + red + "; }\n";
    const std::string readOk100 =
        std::string(
            "#version 100\nprecision mediump float;\nvarying highp float ok;\n"
            "void main() { gl_FragColor = ok > 0.5 ? ") +
        green + " : " + red + "; }\n";
    const std::string passVertex300 =
        "#version 300 es\nin highp vec4 position;\nvoid main() { gl_Position = position; }\n";
    const std::string passVertex100 =
        "#version 100\nattribute highp vec4 position;\n"
        "void main() { gl_Position = position; }\n";
    const std::string fragmentTest =
        std::string("(t ? 137.036 : 0.0) != (t ? 137.0 : 0.0) ? ") + green + " : " + red;
    const struct {
        const char* name;
        std::string vertex, fragment;
    } cases[] = {
        {"ES 3.00 vertex float",
         vertex300 + "ok = (t ? 137.036 : 0.0) != (t ? 137.0 : 0.0) ? "
                     "1.0 : 0.0; }\n",
         readOk300},
        {"ES 3.00 vertex int",
         vertex300 + "ok = (t ? 70000 : 0) != (t ? 4464 : 0) ? 1.0 : 0.0; }\n", readOk300},
        {"ES 1.00 vertex float",
         vertex100 + "ok = (t ? 137.036 : 0.0) != (t ? 137.0 : 0.0) ? "
                     "1.0 : 0.0; }\n",
         readOk100},
        {"ES 3.00 fragment, declared highp", passVertex300,
         "#version 300 es\nprecision highp float;\nout mediump vec4 colour;\n"
         "void main() { bool t = gl_FragCoord.x >= 0.0; colour = " +
             fragmentTest + "; }\n"},
        // An argument is consumed by its highp formal parameter, not by the
        // function's lowp result.
        {"ES 3.00 fragment, highp parameter", passVertex300,
         std::string("#version 300 es\nprecision mediump float;\nout mediump vec4 colour;\n"
                     "lowp float f(highp float x) { return x != 137.0 ? 1.0 : 0.0; }\n"
                     "void main() { bool t = gl_FragCoord.x >= 0.0;\n"
                     "  colour = f((t ? 137.036 : 0.0) * (t ? 1.0 : 0.5)) > 0.5 ? ") +
             green + " : " + red + "; }\n"},
        {"ES 1.00 fragment, declared highp", passVertex100,
         "#version 100\nprecision highp float;\n"
         "void main() { bool t = gl_FragCoord.x >= 0.0; gl_FragColor = " +
             fragmentTest + "; }\n"},
    };
    for (const auto& c : cases) {
        for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
            ExpectGreenAtEachWidth(std::string(c.name) + ", device " + std::to_string(family), [&] {
                ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
                ASSERT_NO_FATAL_FAILURE(Bind(4, {0, 3, 1, 0}));
                ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
                    {{GL_VERTEX_SHADER, c.vertex}, {GL_FRAGMENT_SHADER, c.fragment}}, &program_));
            });
        }
    }
}

}  // namespace

namespace {

// The depth output of a medium-precision program on every family and
// width, in OpenGL ES 2 (GL_EXT_frag_depth) and 3.0, chosen by a uniform's
// compare as a program of the public suite does: a first quad in green
// writes its interpolated z = (x + 1) / 2, (i + 0.5) / 8 at column i; a
// second in red writes 0.5 and passes the less-than test only right of
// x = 4. gl_FragDepthEXT and gl_FragDepth are highp whatever the default
// precision (on family 12 a mediump one took a 16-bit payload the depth's
// 32-bit message part does not fit). Every depth is an exact half.
TEST_F(GpuHalfResultsTest, MediumPrecisionFragmentDepthIsTestedAndWritten) {
    const struct {
        const char* name;
        uint32_t major;
        const char* vertex;
        const char* fragment;
    } versions[] = {
        {"ES 2", 2,
         "#version 100\nattribute vec4 position;\nvarying float z;\n"
         "void main() { gl_Position = position; z = position.x * 0.5 + 0.5; }\n",
         "#version 100\n#extension GL_EXT_frag_depth : enable\nprecision mediump float;\n"
         "varying float z;\nuniform vec4 colour;\n"
         "void main() {\n"
         "  if (colour.g == 1.0) gl_FragDepthEXT = z; else gl_FragDepthEXT = 0.5;\n"
         "  gl_FragColor = colour;\n}\n"},
        {"ES 3.0", 3,
         "#version 300 es\nin vec4 position;\nout float z;\n"
         "void main() { gl_Position = position; z = position.x * 0.5 + 0.5; }\n",
         "#version 300 es\nprecision mediump float;\n"
         "in float z;\nuniform vec4 colour;\nout vec4 result;\n"
         "void main() {\n"
         "  if (colour.g == 1.0) gl_FragDepth = z; else gl_FragDepth = 0.5;\n"
         "  result = colour;\n}\n"},
    };
    const uint16_t families[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
    for (const auto& v : versions) {
        for (const uint16_t family : families) {
            for (const uint32_t width : {8u, 16u}) {
                SCOPED_TRACE(std::string(v.name) + ", device " + std::to_string(family) + ", SIMD" +
                             std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
                ASSERT_NO_FATAL_FAILURE(Bind(4, {0, v.major, 1, 0}));
                ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
                    {{GL_VERTEX_SHADER, v.vertex}, {GL_FRAGMENT_SHADER, v.fragment}}, &program_));
                simk_gpu_force_fragment_width(fd_, width);
                ASSERT_NO_FATAL_FAILURE(Target(GL_RGBA8));
                GLuint depthBuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &depthBuffer);
                Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                         depthBuffer);
                Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                    "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, GLenum{GL_DEPTH_COMPONENT16},
                    kWidth, kHeight);
                Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                    "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_DEPTH_ATTACHMENT}, GLenum{GL_RENDERBUFFER}, depthBuffer);
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
                Gl<void(GLfloat)>("glClearDepthf", 1.0f);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
                const GLint colour =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program_, "colour");
                Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", colour, 0.0f,
                                                                    1.0f, 0.0f, 1.0f);
                ASSERT_NO_FATAL_FAILURE(Draw());
                Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", colour, 1.0f,
                                                                    0.0f, 0.0f, 1.0f);
                ASSERT_NO_FATAL_FAILURE(Draw());
                std::vector<uint8_t> read(kValues, 0xEE);
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", 0, 0, kWidth, kHeight, GLenum{GL_RGBA},
                    GLenum{GL_UNSIGNED_BYTE}, read.data());
                uint32_t wrong = 0;
                for (size_t i = 0; i < kValues; i += 4) {
                    const bool left = (i / 4) % kWidth < 4;
                    const bool ok = read[i] == (left ? 0 : 255) &&
                                    read[i + 1] == (left ? 255 : 0) && read[i + 2] == 0 &&
                                    read[i + 3] == 255;
                    if (!ok && ++wrong <= 4)
                        ADD_FAILURE()
                            << "pixel " << i / 4 << ": " << int(read[i]) << " " << int(read[i + 1])
                            << " " << int(read[i + 2]) << " " << int(read[i + 3]);
                }
                EXPECT_EQ(wrong, 0u);
                CloseScreen();
            }
        }
    }
}

}  // namespace

namespace {

// Float constants of medium-precision math on every family and width: a
// constant a 16-bit operation reads from a register is loaded as the
// half, not as the low 16 bits of the single-precision value (1.5 and
// 0.25 have none: they read as 0). The same multiply-add of uniforms is
// the reference; every value is an exact half.
TEST_F(GpuHalfResultsTest, MediumPrecisionFloatConstantsOfAMultiplyAddHoldTheirValues) {
    const std::string declarations =
        "in mediump vec2 uv;\nuniform mediump vec2 k;\nout mediump vec4 colour;\n";
    const std::string body =
        "void main() {\n"
        "  mediump vec2 a = uv * 1.5 - 0.25, b = uv * k.x - k.y;\n"
        "  if (all(lessThan(abs(a - b), vec2(0.01)))) colour = vec4(0.0, 1.0, 0.0, 1.0);\n"
        "  else colour = vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    for (const uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        ExpectGreenAtEachWidth(
            "device " + std::to_string(family), [&] { Open(family, body, declarations); },
            [&] { Gl<void(GLint, GLfloat, GLfloat)>("glUniform2f", Location("k"), 1.5f, 0.25f); });
    }
}

}  // namespace
