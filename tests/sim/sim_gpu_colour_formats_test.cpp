// Colour formats drawn into and sampled on the simulated GPU through GL: a
// texture of each format is drawn into through a framebuffer (or given its
// texels), then sampled into a 32-bit float colour buffer, which reads back
// the value GL's conversions give the format. Integer targets and targets
// of three 32-bit channels are cleared and drawn into and read back whole.
#include <cmath>
#include <cstring>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr GLsizei kSize = 4;

// A value stored as an unsigned float of a 5-bit exponent and
// `mantissaBits` bits of mantissa: the mantissa rounded to nearest (no
// value below is halfway between two codes).
double UnsignedFloat(double v, int mantissaBits) {
    int e = 0;
    const double m = std::frexp(v, &e);  // v = m x 2^e, m in [0.5, 1)
    return std::ldexp(std::round(std::ldexp(m, mantissaBits + 1)), e - mantissaBits - 1);
}

double Unorm(double v, int bits) {
    const double largest = std::ldexp(1.0, bits) - 1;
    return std::round(v * largest) / largest;
}

// How a case's texture gets its content: drawn into through a
// framebuffer, given as floats, or given as floats at level 0 and its
// level 1 generated (drawn by the GPU in the texture's format).
enum class Made { kDrawn, kGiven, kGenerated };

struct FormatCase {
    const char* name;
    GLenum internal, format;
    Made made;
    std::array<float, 4> colour;    // drawn, or the texel's channels in `format`'s order
    std::array<double, 4> sampled;  // what sampling reads (level 1 when generated)
};

const FormatCase kCases[] = {
    // 0.2 = 1.6 x 2^-3 keeps 38 of 64 in its 6-bit mantissa, 0.6 = 1.2 x
    // 2^-1 6 of 32 in the 5-bit one; 2.5 is exact; no alpha (1).
    {"R11F_G11F_B10F", GL_R11F_G11F_B10F, GL_RGB, Made::kDrawn, {0.2f, 2.5f, 0.6f, 0.5f},
     {UnsignedFloat(0.2, 6), 2.5, UnsignedFloat(0.6, 5), 1}},
    // Intensity keeps one channel (given as luminance) and reads it in
    // every channel; the mean of four equal texels is the texel.
    {"INTENSITY16", GL_INTENSITY16, GL_LUMINANCE, Made::kGenerated, {0.2f},
     {Unorm(0.2, 16), Unorm(0.2, 16), Unorm(0.2, 16), Unorm(0.2, 16)}},
    {"ALPHA16F", GL_ALPHA16F_ARB, GL_ALPHA, Made::kGiven, {-0.5f}, {0, 0, 0, -0.5}},
    {"INTENSITY16F", GL_INTENSITY16F_ARB, GL_LUMINANCE, Made::kGiven, {1.5f},
     {1.5, 1.5, 1.5, 1.5}},
    {"LUMINANCE16F", GL_LUMINANCE16F_ARB, GL_LUMINANCE, Made::kGiven, {5.0f}, {5, 5, 5, 1}},
    {"LUMINANCE_ALPHA16F", GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA, Made::kGiven,
     {5.0f, -0.5f}, {5, 5, 5, -0.5}},
    {"LUMINANCE_ALPHA32F", GL_LUMINANCE_ALPHA32F_ARB, GL_LUMINANCE_ALPHA, Made::kGiven,
     {5.0f, -0.5f}, {5, 5, 5, -0.5}},
};

int ChannelsOf(GLenum format) {
    switch (format) {
        case GL_ALPHA:
        case GL_LUMINANCE:
            return 1;
        case GL_LUMINANCE_ALPHA:
            return 2;
        case GL_RGB:
            return 3;
        default:
            return 4;
    }
}

class GpuColourFormatsTest : public GpuPictureTest {
  protected:
    GLuint Framebuffer() {
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        return framebuffer;
    }

    void AttachTexture(GLuint texture) {
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, texture, 0);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }

    // A kSize x kSize texture of the case's format, drawn into or given its
    // texels.
    GLuint MakeTexture(const FormatCase& c) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        std::vector<float> texels;
        const int n = ChannelsOf(c.format);
        for (int i = 0; i < kSize * kSize; ++i)
            texels.insert(texels.end(), c.colour.begin(), c.colour.begin() + n);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(c.internal), kSize, kSize, 0,
            c.format, GLenum{GL_FLOAT},
            c.made == Made::kDrawn ? nullptr : static_cast<const void*>(texels.data()));
        for (GLenum filter : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, filter,
                                            GLint{GL_NEAREST});
        if (c.made == Made::kGenerated)
            Gl<void(GLenum)>("glGenerateMipmap", GLenum{GL_TEXTURE_2D});
        if (c.made != Made::kDrawn) return texture;
        Framebuffer();
        AttachTexture(texture);
        const GLuint program = Program(
            "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
            "#version 130\nuniform vec4 colour;\nout vec4 result;\n"
            "void main() { result = colour; }\n");
        const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                          "colour");
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
            "glUniform4f", at, c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0, 4);
        return texture;
    }

    // Every texel sampled into a float colour buffer.
    std::vector<float> Sample(GLuint texture, int level) {
        GLuint colour = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &colour);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, colour);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA32F}, kSize, kSize, 0,
            GLenum{GL_RGBA}, GLenum{GL_FLOAT}, nullptr);
        Framebuffer();
        AttachTexture(colour);
        const GLuint program = Program(
            "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
            "#version 130\nuniform sampler2D t;\nuniform int level;\nout vec4 result;\n"
            "void main() { result = texelFetch(t, ivec2(gl_FragCoord.xy) >> level, level); }\n");
        Gl<void(GLint, GLint)>(
            "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "level"),
            level);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0, 4);
        std::vector<float> out(4 * kSize * kSize, -9.0f);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
            static_cast<void*>(out.data()));
        return out;
    }
};

// R11F_G11F_B10F drawn into, INTENSITY16 levels generated on the GPU, and
// the 16- and 32-bit float alpha, intensity, luminance and luminance-alpha
// textures sampled.
TEST_F(GpuColourFormatsTest, EachFormatSamplesWhatItWasDrawnOrGiven) {
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Positions({{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
        for (const FormatCase& c : kCases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + c.name);
            const GLuint texture = MakeTexture(c);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            const std::vector<float> got = Sample(texture, c.made == Made::kGenerated ? 1 : 0);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            int wrong = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const double want = c.sampled[i % 4];
                if (std::fabs(got[i] - want) > 1e-7 && ++wrong <= 4)
                    ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": " << got[i]
                                  << ", want " << want;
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

// Integer targets of every channel count and width, and targets of three
// 32-bit channels: GL keeps an integer target's values and a float
// target's exactly, so a clear by glClearBuffer and a draw of a program's
// output read back bit for bit, the clear's value where the draw's scissor
// left it. The values are the extremes of each channel's range, which a
// narrower or wider store, a lost sign or a float path would change.
struct StoredCase {
    const char* name;
    GLenum internal, format, type;
    const char* output;  // the fragment output's type
    int channels;
    std::array<uint32_t, 4> cleared, drawn;  // as glReadPixels returns them
};

constexpr uint32_t Int(int32_t v) {
    return static_cast<uint32_t>(v);
}

const StoredCase kStoredCases[] = {
    {"RGB32I", GL_RGB32I, GL_RGB_INTEGER, GL_INT, "ivec4", 3,
     {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
     {0x7FFFFF01u, 0x80000001u, 16777217u}},
    {"RGB32UI", GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, "uvec4", 3,
     {0xFFFFFFFFu, 0x80000000u, 16777217u},
     {0xFFFFFFFEu, 1u, 0x7FFFFFFFu}},
    // -0.0, the next float above 2^-126 and the largest below 1 (no
    // denormals, which GL lets a GPU flush); drawn: the largest float,
    // -2.5 and 2^-126.
    {"RGB32F", GL_RGB32F, GL_RGB, GL_FLOAT, "vec4", 3,
     {0x80000000u, 0x00800001u, 0x3F7FFFFFu},
     {0x7F7FFFFFu, 0xC0200000u, 0x00800000u}},
    {"RG32I", GL_RG32I, GL_RG_INTEGER, GL_INT, "ivec4", 2, {0x80000000u, 0x7FFFFFFFu},
     {Int(-2), 0x12345678u}},
    {"R32I", GL_R32I, GL_RED_INTEGER, GL_INT, "ivec4", 1, {Int(-123456789)}, {0x80000001u}},
    {"RGB16UI", GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, "uvec4", 3, {65535, 0, 32768},
     {1, 65534, 32767}},
    {"RGB16I", GL_RGB16I, GL_RGB_INTEGER, GL_INT, "ivec4", 3, {Int(-32768), 32767, Int(-1)},
     {32767, Int(-32768), 300}},
    {"RG16I", GL_RG16I, GL_RG_INTEGER, GL_INT, "ivec4", 2, {Int(-32768), 32767},
     {Int(-2), 4660}},
    {"R16UI", GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_INT, "uvec4", 1, {65535}, {258}},
    {"R16I", GL_R16I, GL_RED_INTEGER, GL_INT, "ivec4", 1, {Int(-32768)}, {32767}},
    {"RGB8UI", GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, "uvec4", 3, {255, 0, 128},
     {1, 254, 127}},
    {"RGB8I", GL_RGB8I, GL_RGB_INTEGER, GL_INT, "ivec4", 3, {Int(-128), 127, Int(-1)},
     {127, Int(-128), 5}},
    {"RG8UI", GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_INT, "uvec4", 2, {255, 1}, {0, 254}},
    {"RG8I", GL_RG8I, GL_RG_INTEGER, GL_INT, "ivec4", 2, {Int(-128), 127}, {Int(-1), 100}},
    {"R8I", GL_R8I, GL_RED_INTEGER, GL_INT, "ivec4", 1, {Int(-128)}, {127}},
    {"RGBA8UI", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, "uvec4", 4, {255, 0, 128, 3},
     {1, 254, 127, 200}},
    {"RGBA16I", GL_RGBA16I, GL_RGBA_INTEGER, GL_INT, "ivec4", 4,
     {Int(-32768), 32767, Int(-1), 5}, {32767, Int(-32768), 300, Int(-7)}},
};

class GpuStoredValuesTest : public GpuColourFormatsTest {
  protected:
    // The bound framebuffer cleared by glClearBuffer to the case's cleared
    // value and its left three columns drawn with its drawn value.
    void ClearAndDrawLeftColumns(const StoredCase& c, GLsizei width, GLsizei height) {
        const std::string fragment = std::string("#version 130\nuniform ") + c.output +
                                     " colour;\nout " + c.output +
                                     " result;\nvoid main() { result = colour; }\n";
        const GLuint program = Program(
            "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
            fragment.c_str());
        const GLint at =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour");
        // Alpha, where it is no channel of the target, is dropped whatever it holds.
        const uint32_t drawn[4] = {c.drawn[0], c.drawn[1], c.drawn[2],
                                   c.channels == 4 ? c.drawn[3] : 0x12345678u};
        if (c.type == GL_FLOAT) {
            float f[4];
            std::memcpy(f, drawn, sizeof f);
            Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", at, 1, f);
        } else if (c.type == GL_INT) {
            Gl<void(GLint, GLsizei, const GLint*)>("glUniform4iv", at, 1,
                                                   reinterpret_cast<const GLint*>(drawn));
        } else {
            Gl<void(GLint, GLsizei, const GLuint*)>("glUniform4uiv", at, 1, drawn);
        }
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, width, height);
        const uint32_t cleared[4] = {c.cleared[0], c.cleared[1], c.cleared[2],
                                     c.channels == 4 ? c.cleared[3] : 7u};
        if (c.type == GL_FLOAT) {
            float f[4];
            std::memcpy(f, cleared, sizeof f);
            Gl<void(GLenum, GLint, const GLfloat*)>("glClearBufferfv", GLenum{GL_COLOR}, 0, f);
        } else if (c.type == GL_INT) {
            Gl<void(GLenum, GLint, const GLint*)>("glClearBufferiv", GLenum{GL_COLOR}, 0,
                                                  reinterpret_cast<const GLint*>(cleared));
        } else {
            Gl<void(GLenum, GLint, const GLuint*)>("glClearBufferuiv", GLenum{GL_COLOR}, 0,
                                                   cleared);
        }
        // The draw covers the left three columns.
        Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 0, 0, 3, height);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0, 4);
        Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
    }

    // The read framebuffer read back whole: the drawn value in the left
    // three columns, the cleared one elsewhere.
    void ExpectLeftColumnsDrawn(const StoredCase& c, GLsizei width, GLsizei height) {
        const size_t n = static_cast<size_t>(c.channels);
        std::vector<uint32_t> got(n * width * height, 0xDEADBEEFu);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, width, height, c.format, c.type,
            static_cast<void*>(got.data()));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const size_t pixel = i / n, column = pixel % width;
            const uint32_t want = column < 3 ? c.drawn[i % n] : c.cleared[i % n];
            if (got[i] != want && ++wrong <= 4)
                ADD_FAILURE() << "pixel " << pixel << " channel " << i % n << ": 0x"
                              << std::hex << got[i] << ", want 0x" << want << std::dec;
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(GpuStoredValuesTest, IntegerAndThreeWordTargetsKeepClearedAndDrawnValues) {
    constexpr GLsizei kWidth = 8, kHeight = 4;
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Positions({{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
        for (const StoredCase& c : kStoredCases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + c.name);
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(c.internal), kWidth, kHeight, 0,
                c.format, c.type, nullptr);
            Framebuffer();
            AttachTexture(texture);
            ClearAndDrawLeftColumns(c, kWidth, kHeight);
            ExpectLeftColumnsDrawn(c, kWidth, kHeight);
        }
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
        CloseScreen();
    }
}

}  // namespace

namespace {

// The integer cases drawn into a multisampled renderbuffer and blitted to a
// single-sampled texture of its format: an integer resolve copies one
// sample, and every sample of a pixel holds the pixel's value, so the
// resolve reads back what the clear and the draw stored, bit for bit.
// (A float resolve combines the samples in a way GL leaves open.)
TEST_F(GpuStoredValuesTest, IntegerTargetsKeepTheirValuesThroughAResolve) {
    constexpr GLsizei kWidth = 8, kHeight = 4;
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        Positions({{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
        GLint most = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_INTEGER_SAMPLES}, &most);
        int resolved = 0;
        for (GLsizei samples : {2, 4, 8}) {
            if (samples > most) continue;
            for (const StoredCase& c : kStoredCases) {
                if (c.type == GL_FLOAT) continue;
                SCOPED_TRACE("device " + std::to_string(family) + " " + c.name + " " +
                             std::to_string(samples) + " samples");
                GLuint renderbuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
                Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                         renderbuffer);
                Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
                    "glRenderbufferStorageMultisample", GLenum{GL_RENDERBUFFER}, samples,
                    c.internal, kWidth, kHeight);
                const GLuint drawn = Framebuffer();
                Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                    "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER}, renderbuffer);
                // GL requires one- and two-channel targets to be renderable;
                // three channels it leaves to the implementation, which may
                // refuse the storage (GL_INVALID_ENUM) or the attachment.
                const GLenum stored = Gl<GLenum()>("glGetError");
                if (c.channels == 3 &&
                    (stored != GL_NO_ERROR ||
                     Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}) !=
                         GL_FRAMEBUFFER_COMPLETE))
                    continue;
                ASSERT_EQ(stored, static_cast<GLenum>(GL_NO_ERROR));
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                ClearAndDrawLeftColumns(c, kWidth, kHeight);
                GLuint texture = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0,
                                      GLint(c.internal), kWidth, kHeight, 0, c.format, c.type,
                                      nullptr);
                const GLuint single = Framebuffer();
                AttachTexture(texture);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, drawn);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER},
                                         single);
                Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                        GLenum)>("glBlitFramebuffer", 0, 0, kWidth, kHeight, 0, 0, kWidth,
                                 kHeight, GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, single);
                ExpectLeftColumnsDrawn(c, kWidth, kHeight);
                ++resolved;
            }
        }
        // Every one- and two-channel case at each count up to the limit.
        EXPECT_GE(resolved, 8 * (most >= 8 ? 3 : most >= 4 ? 2 : most >= 2 ? 1 : 0));
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
        CloseScreen();
    }
}

}  // namespace
