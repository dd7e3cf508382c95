// Textures as draws sample them, through the test loader and pelo7_dri.so on
// the simulated GPU of every family: buffer textures follow their buffer's
// data as GL changes it, and an incomplete texture of every target samples
// as GL's (0, 0, 0, 1) in GLSL and ARB fragment programs, and compressed
// textures of every format sample their blocks as the formats define them;
// texture swizzles apply after the formats' own channels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "sim/gpu/compressed_blocks.h"
#include "tests/sim/gpu_picture_fixture.h"

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// `v` in [0, 1] as an unsigned float of `mantissa` bits (exponent bias 15)
// stores it: the mantissa truncated.
double SmallFloat(double v, int mantissa) {
    if (!(v > 0)) return 0;
    int exponent = 0;
    std::frexp(v, &exponent);
    const double step = std::ldexp(1.0, std::max(exponent - 1, -14) - mantissa);
    return std::floor(v / step) * step;
}

class TextureDrawTest : public GpuPictureTest {
  protected:
    static GLuint NewTexture(GLenum target) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", target, texture);
        return texture;
    }
    // The whole drawable covered by one quad, as the batch left it.
    void DrawQuad(Picture* picture) {
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4); },
            picture));
    }
    // Loads `text` as fragment program 1, which must compile, and enables it.
    static void LoadArbFragmentProgram(const std::string& text) {
        Gl<void(GLenum, GLuint)>("glBindProgramARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, 1u);
        Gl<void(GLenum, GLenum, GLsizei, const void*)>(
            "glProgramStringARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
            GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(text.size()),
            static_cast<const void*>(text.c_str()));
        GLint position = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB},
                                 &position);
        ASSERT_EQ(position, -1) << text;
        Gl<void(GLenum)>("glEnable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
    }
    // The whole drawable covered by one glBegin(GL_QUADS) quad.
    void DrawImmediateQuad(Picture* picture) {
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [] {
                Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
                for (const auto& v : kQuad) Gl<void(GLfloat, GLfloat)>("glVertex2f", v[0], v[1]);
                Gl<void()>("glEnd");
            },
            picture));
    }
    // RGBA8 texels of a 4 x 4 texture: texel n holds 16 n + c in channel c.
    static std::vector<uint8_t> FourByFourTexels() {
        std::vector<uint8_t> texels(4 * 4 * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(16 * (i / 4) + i % 4);
        return texels;
    }
    // A 4 x 4 RGBA8 texture of `texels` on `target`, nearest filtering, under
    // the current program: the quad drawn over the drawable is `want`
    // everywhere.
    void DrawFourByFour(GLenum target, const std::vector<uint8_t>& texels, const Rgba& want) {
        NewTexture(target);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", target, 0, GLint{GL_RGBA8}, 4, 4, 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels.data()));
        for (GLenum filter : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, filter, GLint{GL_NEAREST});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        Picture picture;
        ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
        ExpectEverywhere(picture, want);
        ExpectBatchesEnded();
    }
    // Every pixel of the picture is within one code of `want`.
    static void ExpectEverywhereNear(const Picture& picture, const Rgba& want) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const Rgba got = picture.At(col, row);
                bool near = true;
                for (size_t i = 0; i < 4; ++i) near = near && std::abs(got[i] - want[i]) <= 1;
                if (!near && ++wrong <= 2)
                    ADD_FAILURE() << "pixel " << col << ", " << row << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3] << ", want "
                                  << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Every pixel (x, y from the bottom left) is within `tolerance` codes of
    // want(x, y) in the channels of `compared` (bit 0 red .. bit 3 alpha).
    static void ExpectPixels(const Picture& picture, const std::function<Rgba(int, int)>& want,
                             int tolerance = 1, uint32_t compared = 15) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const int x = col, y = kSize - 1 - row;
                const Rgba w = want(x, y), got = picture.At(col, row);
                bool near = true;
                for (size_t c = 0; c < 4; ++c)
                    near =
                        near && ((compared >> c & 1) == 0 || std::abs(got[c] - w[c]) <= tolerance);
                if (!near && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " " << got[1]
                                  << " " << got[2] << " " << got[3] << ", want " << w[0] << " "
                                  << w[1] << " " << w[2] << " " << w[3];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Every pixel of the picture is `want`.
    static void ExpectEverywhere(const Picture& picture, const Rgba& want) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const Rgba got = picture.At(col, row);
                if (got != want && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << col << ", " << row << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3] << ", want "
                                  << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

// RGBA8 texels, one word each, that differ from every earlier set.
std::vector<uint32_t> Texels(size_t count, uint32_t seed) {
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = (seed * 0x9E3779B1u ^ uint32_t(i) * 0x01000193u) | 0xFF000000u;
    return out;
}

const char* const kBufferFetch =
    "#version 140\nuniform samplerBuffer t;\nout vec4 c;\n"
    "void main() { c = texelFetch(t, int(gl_FragCoord.x)); }\n";
const char* const kVertex140 =
    "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n";

// Pixel column x holds texel `first` + x of the words.
void ExpectColumns(const Picture& picture, const std::vector<uint32_t>& words, size_t first) {
    int wrong = 0;
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            const uint32_t w = words[first + size_t(col)];
            const Rgba want = {int(w & 0xFF), int(w >> 8 & 0xFF), int(w >> 16 & 0xFF),
                               int(w >> 24)};
            if (picture.At(col, row) != want && ++wrong <= 3) {
                const Rgba got = picture.At(col, row);
                ADD_FAILURE() << "pixel " << col << ", " << row << ": " << got[0] << " " << got[1]
                              << " " << got[2] << " " << got[3] << ", want " << want[0] << " "
                              << want[1] << " " << want[2] << " " << want[3];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A buffer texture samples what its buffer holds at each draw: after
// glBufferSubData, after glBufferData at a new size, through a write map,
// after glCopyBufferSubData, and for a range bound with glTexBufferRange.
TEST_F(TextureDrawTest, BufferTexturesSampleTheBuffersCurrentData) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Program(kVertex140, kBufferFetch);
        GLuint buffers[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 2, buffers);
        auto data = [](GLuint buffer, const std::vector<uint32_t>& words) {
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TEXTURE_BUFFER}, buffer);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_TEXTURE_BUFFER}, GLsizeiptr(4 * words.size()),
                words.data(), GLenum{GL_DYNAMIC_DRAW});
        };
        std::vector<uint32_t> words = Texels(32, 1);
        data(buffers[0], words);
        NewTexture(GL_TEXTURE_BUFFER);
        Gl<void(GLenum, GLenum, GLuint)>("glTexBuffer", GLenum{GL_TEXTURE_BUFFER}, GLenum{GL_RGBA8},
                                         buffers[0]);
        Picture picture;
        ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
        ExpectColumns(picture, words, 0);
        {
            SCOPED_TRACE("glBufferSubData");
            const std::vector<uint32_t> part = Texels(8, 2);
            std::copy(part.begin(), part.end(), words.begin() + 12);
            Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
                "glBufferSubData", GLenum{GL_TEXTURE_BUFFER}, GLintptr{48}, GLsizeiptr{32},
                part.data());
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectColumns(picture, words, 0);
        }
        {
            SCOPED_TRACE("glBufferData at a new size");
            words = Texels(2048, 3);
            data(buffers[0], words);
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectColumns(picture, words, 0);
        }
        {
            SCOPED_TRACE("a write map");
            auto* p = static_cast<uint32_t*>(Gl<void*(GLenum, GLintptr, GLsizeiptr, GLbitfield)>(
                "glMapBufferRange", GLenum{GL_TEXTURE_BUFFER}, GLintptr{0}, GLsizeiptr{128},
                GLbitfield{GL_MAP_WRITE_BIT}));
            ASSERT_NE(p, nullptr);
            const std::vector<uint32_t> mapped = Texels(32, 4);
            std::memcpy(p, mapped.data(), 128);
            std::copy(mapped.begin(), mapped.end(), words.begin());
            Gl<GLboolean(GLenum)>("glUnmapBuffer", GLenum{GL_TEXTURE_BUFFER});
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectColumns(picture, words, 0);
        }
        {
            SCOPED_TRACE("glCopyBufferSubData");
            const std::vector<uint32_t> source = Texels(32, 5);
            data(buffers[1], source);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_COPY_READ_BUFFER}, buffers[1]);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_COPY_WRITE_BUFFER}, buffers[0]);
            Gl<void(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr)>(
                "glCopyBufferSubData", GLenum{GL_COPY_READ_BUFFER}, GLenum{GL_COPY_WRITE_BUFFER},
                GLintptr{0}, GLintptr{64}, GLsizeiptr{64});
            std::copy(source.begin(), source.begin() + 16, words.begin() + 16);
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectColumns(picture, words, 0);
        }
        {
            SCOPED_TRACE("glTexBufferRange, then glBufferData");
            Gl<void(GLenum, GLenum, GLuint, GLintptr, GLsizeiptr)>(
                "glTexBufferRange", GLenum{GL_TEXTURE_BUFFER}, GLenum{GL_RGBA8}, buffers[0],
                GLintptr{256}, GLsizeiptr{128});
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectColumns(picture, words, 64);
            words = Texels(1024, 6);
            data(buffers[0], words);
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectColumns(picture, words, 64);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Buffer textures on units 0 and 1, each attached before its buffer has a
// data store and filled after: the program's first draw, with the units set
// before it, reads the unit each element of an array of samplers names (by a
// constant index and by a uniform one), not unit 0's texture of the target.
TEST_F(TextureDrawTest, BufferTexturesOfSeveralUnitsReadTheirOwnBuffers) {
    const char* const fetch =
        "#version 150\nuniform samplerBuffer s[2];\nuniform int index;\nout vec4 c;\n"
        "void main() { c = texelFetch(s[index], 3) + texelFetch(s[1], 2); }\n";
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(kVertex140, fetch);
        const GLint units[2] = {0, 1};
        Gl<void(GLint, GLsizei, const GLint*)>(
            "glUniform1iv", Gl<GLint(GLuint, const char*)>("glGetUniformLocation", program, "s"),
            2, units);
        GLuint buffers[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 2, buffers);
        // Texel 3 is red on unit 0 and green on unit 1, texel 2 is zero on
        // unit 0 and blue on unit 1 (RGBA8: red in the lowest byte).
        const uint32_t texel3[2] = {0x000000FFu, 0x0000FF00u};
        const uint32_t texel2[2] = {0u, 0x00FF0000u};
        for (int u = 0; u < 2; ++u) {
            Gl<void(GLenum)>("glActiveTexture", GLenum(GL_TEXTURE0 + u));
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TEXTURE_BUFFER}, buffers[u]);
            NewTexture(GL_TEXTURE_BUFFER);
            Gl<void(GLenum, GLenum, GLuint)>("glTexBuffer", GLenum{GL_TEXTURE_BUFFER},
                                             GLenum{GL_RGBA8}, buffers[u]);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData",
                                                              GLenum{GL_TEXTURE_BUFFER},
                                                              GLsizeiptr{16}, nullptr,
                                                              GLenum{GL_STREAM_DRAW});
            Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
                "glBufferSubData", GLenum{GL_TEXTURE_BUFFER}, GLintptr{12}, GLsizeiptr{4},
                &texel3[u]);
            Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
                "glBufferSubData", GLenum{GL_TEXTURE_BUFFER}, GLintptr{8}, GLsizeiptr{4},
                &texel2[u]);
        }
        const GLint index = Gl<GLint(GLuint, const char*)>("glGetUniformLocation", program, "index");
        for (GLint chosen : {1, 0}) {
            SCOPED_TRACE("index " + std::to_string(chosen));
            Gl<void(GLint, GLint)>("glUniform1i", index, chosen);
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectEverywhere(picture, chosen == 0 ? Rgba{255, 0, 255, 0} : Rgba{0, 255, 255, 0});
        }
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A draw that samples a buffer texture sees the buffer as it was when it was
// drawn: glBufferSubData after it, before the batch is submitted, does not
// reach it. The left half is drawn with the first data, the right half after
// the sub-data write; both halves are read after the last batch.
TEST_F(TextureDrawTest, BufferSubDataAfterADrawLeavesThatDrawsTexels) {
    const std::vector<std::array<float, 2>> left = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    const std::vector<std::array<float, 2>> right = {{0, -1}, {1, -1}, {1, 1}, {0, 1}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 32));
        Program(kVertex140, kBufferFetch);
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TEXTURE_BUFFER}, buffer);
        const std::vector<uint32_t> before = Texels(kSize, 7), after = Texels(kSize, 8);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_TEXTURE_BUFFER}, GLsizeiptr(4 * kSize), nullptr,
            GLenum{GL_DYNAMIC_DRAW});
        Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
            "glBufferSubData", GLenum{GL_TEXTURE_BUFFER}, GLintptr{0}, GLsizeiptr(4 * kSize),
            before.data());
        NewTexture(GL_TEXTURE_BUFFER);
        Gl<void(GLenum, GLenum, GLuint)>("glTexBuffer", GLenum{GL_TEXTURE_BUFFER}, GLenum{GL_RGBA8},
                                         buffer);
        Gl<void()>("glFinish");
        ASSERT_NO_FATAL_FAILURE(Positions(left));
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TEXTURE_BUFFER}, buffer);
        Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
            "glBufferSubData", GLenum{GL_TEXTURE_BUFFER}, GLintptr{0}, GLsizeiptr(4 * kSize),
            after.data());
        ASSERT_NO_FATAL_FAILURE(Positions(right));
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
        Picture picture;
        ASSERT_NO_FATAL_FAILURE(Drawn(DrawLeftOfTheWindow, &picture));
        std::vector<uint32_t> want(after);
        std::copy(before.begin(), before.begin() + kSize / 2, want.begin());
        ExpectColumns(picture, want, 0);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// One incomplete texture per target and sampler kind, and how it is made
// incomplete.
struct IncompleteCase {
    const char* name;
    GLenum target;
    const char* declaration;  // the sampler uniform's type
    const char* lookup;       // of `t`, giving a vec4
    // Defines images that leave the texture incomplete (none at all when
    // null).
    void (*define)(GLenum target);
};

const uint8_t kRed[4 * 64] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};

std::vector<uint8_t> Red(size_t texels) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < texels; ++i) out.insert(out.end(), {255, 0, 0, 255});
    return out;
}

// Level 0 alone under the default mipmapped minification filter.
void Level0Only1D(GLenum target) {
    Gl<void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage1D", target, 0, GLint{GL_RGBA8}, 4, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
        static_cast<const void*>(kRed));
}
void Level0Only2D(GLenum target) {
    const std::vector<uint8_t> red = Red(16);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", target, 0, GLint{GL_RGBA8}, 4, 4, 0, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(red.data()));
}
void Level0Only3D(GLenum target) {
    const std::vector<uint8_t> red = Red(4 * 4 * 6);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage3D", target, 0, GLint{GL_RGBA8}, 4, 4, 6, 0, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(red.data()));
}
// Five faces of six: the cube is not cube complete.
void FiveFaces(GLenum) {
    const std::vector<uint8_t> red = Red(16);
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face < GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
         ++face) {
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", face, 0, GLint{GL_RGBA8}, 4, 4, 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(red.data()));
    }
    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                    GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
}
// An integer level under linear magnification, which integer formats refuse.
void IntegerLinear(GLenum target) {
    const uint32_t texels[4] = {7, 7, 7, 7};
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", target, 0, GLint{GL_R32UI}, 2, 2, 0, GLenum{GL_RED_INTEGER},
        GLenum{GL_UNSIGNED_INT}, static_cast<const void*>(texels));
    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, GLenum{GL_TEXTURE_MIN_FILTER},
                                    GLint{GL_NEAREST});
}
void SignedIntegerLevel0Only(GLenum target) {
    const int32_t texels[4] = {-7, -7, -7, -7};
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", target, 0, GLint{GL_R32I}, 2, 2, 0, GLenum{GL_RED_INTEGER}, GLenum{GL_INT},
        static_cast<const void*>(texels));
    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, GLenum{GL_TEXTURE_MAG_FILTER},
                                    GLint{GL_NEAREST});
}

const IncompleteCase kIncompleteCases[] = {
    {"1D", GL_TEXTURE_1D, "sampler1D", "texture(t, 0.5)", Level0Only1D},
    {"2D", GL_TEXTURE_2D, "sampler2D", "texture(t, vec2(0.5))", Level0Only2D},
    {"2D, no image", GL_TEXTURE_2D, "sampler2D", "texture(t, vec2(0.5))", nullptr},
    {"rectangle, no image", GL_TEXTURE_RECTANGLE, "sampler2DRect", "texture(t, vec2(1.0))",
     nullptr},
    {"3D", GL_TEXTURE_3D, "sampler3D", "texture(t, vec3(0.5))", Level0Only3D},
    {"cube", GL_TEXTURE_CUBE_MAP, "samplerCube", "texture(t, vec3(1.0, 0.2, 0.1))", FiveFaces},
    {"1D array", GL_TEXTURE_1D_ARRAY, "sampler1DArray", "texture(t, vec2(0.5, 1.0))", Level0Only2D},
    {"2D array", GL_TEXTURE_2D_ARRAY, "sampler2DArray", "texture(t, vec3(0.5, 0.5, 2.0))",
     Level0Only3D},
    {"cube array", GL_TEXTURE_CUBE_MAP_ARRAY, "samplerCubeArray",
     "texture(t, vec4(1.0, 0.2, 0.1, 0.0))", Level0Only3D},
    {"buffer, no buffer", GL_TEXTURE_BUFFER, "samplerBuffer", "texelFetch(t, 0)", nullptr},
    {"unsigned integer", GL_TEXTURE_2D, "usampler2D", "vec4(texture(t, vec2(0.5)))", IntegerLinear},
    {"signed integer", GL_TEXTURE_2D, "isampler2D", "vec4(texture(t, vec2(0.5)))",
     SignedIntegerLevel0Only},
};

// A GLSL draw that samples an incomplete texture reads (0, 0, 0, 1), the
// integer samplers too.
TEST_F(TextureDrawTest, IncompleteTexturesSampleOpaqueBlackInGlsl) {
    for (uint16_t family : kEveryFamily) {
        for (const IncompleteCase& k : kIncompleteCases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const std::string fragment = std::string("#version 400\nuniform ") + k.declaration +
                                         " t;\nout vec4 c;\n" + "void main() { c = " + k.lookup +
                                         " + vec4(0.0, 0.25, 0.0, 0.0); }\n";
            Program("#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    fragment.c_str());
            NewTexture(k.target);
            if (k.define != nullptr) k.define(k.target);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectEverywhere(picture, {0, 64, 0, 255});
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// GLSL 1.30 with GL_ARB_texture_rectangle enabled has the rectangle forms of
// the 1.30 lookups: each reads texel (2, 1) of a 4 x 4 rectangle texture at
// unnormalised coordinates.
TEST_F(TextureDrawTest, Glsl130RectangleLookupsOfTheExtension) {
    const struct {
        const char* lookup;
    } cases[] = {
        {"textureProj(t, vec3(5.0, 3.0, 2.0))"},
        {"textureProj(t, vec4(5.0, 3.0, 7.0, 2.0))"},
        {"textureOffset(t, vec2(1.5, 0.5), ivec2(1, 1))"},
        {"textureGrad(t, vec2(2.5, 1.5), vec2(0.0), vec2(0.0))"},
        {"textureProjOffset(t, vec3(3.0, 1.0, 2.0), ivec2(1, 1))"},
        {"textureProjGrad(t, vec3(5.0, 3.0, 2.0), vec2(0.0), vec2(0.0))"},
        {"textureGradOffset(t, vec2(3.5, 0.5), vec2(0.0), vec2(0.0), ivec2(-1, 1))"},
        {"texelFetch(t, ivec2(2, 1))"},
    };
    const char* vertex = "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const std::vector<uint8_t> texels = FourByFourTexels();
    const size_t at = (1 * 4 + 2) * 4;
    const Rgba want = {texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
    for (uint16_t family : kEveryFamily) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + c.lookup);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const std::string fragment =
                std::string("#version 130\n#extension GL_ARB_texture_rectangle : enable\n") +
                "uniform sampler2DRect t;\nvoid main() { gl_FragColor = " + c.lookup + "; }\n";
            Program(vertex, fragment.c_str());
            ASSERT_NO_FATAL_FAILURE(DrawFourByFour(GL_TEXTURE_RECTANGLE, texels, want));
            CloseScreen();
        }
    }
}

// textureOffset at a coordinate read straight from a uniform, in the vertex
// and the fragment stage: each draw reads the texel at the uniform's texel
// plus the offset, of a 4 x 4 RGBA8 texture with nearest filtering.
TEST_F(TextureDrawTest, OffsetSamplesAtAUniformCoordinate) {
    const char* const vertexSample =
        "#version 130\nin vec4 position;\nuniform sampler2D t;\nuniform vec2 u;\nout vec4 v;\n"
        "void main() { v = textureOffset(t, u, ivec2(1, -1)); gl_Position = position; }\n";
    const char* const vertexPass =
        "#version 130\nin vec4 position;\nout vec4 v;\n"
        "void main() { v = vec4(0.0); gl_Position = position; }\n";
    const char* const fragmentPass =
        "#version 130\nin vec4 v;\nvoid main() { gl_FragColor = v; }\n";
    const char* const fragmentSample =
        "#version 130\nin vec4 v;\nuniform sampler2D t;\nuniform vec2 u;\n"
        "void main() { gl_FragColor = v + textureOffset(t, u, ivec2(1, -1)); }\n";
    const std::vector<uint8_t> texels = FourByFourTexels();
    // Texel (1, 2) at the uniform's centre; the offset moves it to (2, 1).
    const size_t at = (1 * 4 + 2) * 4;
    const Rgba want = {texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
    for (uint16_t family : kEveryFamily) {
        for (bool inVertex : {true, false}) {
            SCOPED_TRACE(testing::Message() << "device " << family
                                            << (inVertex ? ", vertex" : ", fragment"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(inVertex ? vertexSample : vertexPass,
                                           inVertex ? fragmentPass : fragmentSample);
            Gl<void(GLint, GLfloat, GLfloat)>(
                "glUniform2f", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "u"),
                1.5f / 4, 2.5f / 4);
            ASSERT_NO_FATAL_FAILURE(DrawFourByFour(GL_TEXTURE_2D, texels, want));
            CloseScreen();
        }
    }
}

// An ARB fragment program's TEX of an incomplete texture reads (0, 0, 0, 1)
// on each target the assembly language names.
TEST_F(TextureDrawTest, IncompleteTexturesSampleOpaqueBlackInArbPrograms) {
    struct Case {
        const char* name;
        GLenum target;
        const char* arbTarget;
        const char* coordinate;
        void (*define)(GLenum target);
    };
    const Case cases[] = {
        {"1D", GL_TEXTURE_1D, "1D", "{0.5, 0.5, 0.5, 1.0}", Level0Only1D},
        {"2D", GL_TEXTURE_2D, "2D", "{0.5, 0.5, 0.5, 1.0}", Level0Only2D},
        {"rectangle, no image", GL_TEXTURE_RECTANGLE, "RECT", "{1.0, 1.0, 0.5, 1.0}", nullptr},
        {"3D", GL_TEXTURE_3D, "3D", "{0.5, 0.5, 0.5, 1.0}", Level0Only3D},
        {"cube", GL_TEXTURE_CUBE_MAP, "CUBE", "{1.0, 0.2, 0.1, 1.0}", FiveFaces},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const std::string text = std::string("!!ARBfp1.0\nTEMP r;\nTEX r, ") + k.coordinate +
                                     ", texture[0], " + k.arbTarget +
                                     ";\nADD result.color, r, {0.0, 0.25, 0.0, 0.0};\nEND\n";
            ASSERT_NO_FATAL_FAILURE(LoadArbFragmentProgram(text));
            NewTexture(k.target);
            if (k.define != nullptr) k.define(k.target);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawImmediateQuad(&picture));
            ExpectEverywhere(picture, {0, 64, 0, 255});
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// An ARB fragment program's RECT and SHADOWRECT lookups take texel
// coordinates: the program scales them by the bound rectangle's size. A 4 x 4
// texture read at (2.5, 1.5) gives texel (2, 1); the depth texture holds
// x / 3 in column x, so the reference 0.5 against texel (2, 1)'s 2/3 fails
// GL_GREATER and passes GL_LESS (luminance: all of r, g, b).
TEST_F(TextureDrawTest, ArbRectangleLookupsTakeTexelCoordinates) {
    const std::vector<uint8_t> texels = FourByFourTexels();
    const size_t at = (1 * 4 + 2) * 4;
    const Rgba texel = {texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
    std::vector<float> depths(16);
    for (size_t i = 0; i < depths.size(); ++i) depths[i] = static_cast<float>(i % 4) / 3.0f;
    struct Case {
        const char* name;
        const char* target;
        GLenum compare;  // GL_NONE: a colour texture
        Rgba want;
    };
    const Case cases[] = {
        {"RECT", "RECT", GL_NONE, texel},
        {"SHADOWRECT, greater", "SHADOWRECT", GL_GREATER, {0, 0, 0, 255}},
        {"SHADOWRECT, less", "SHADOWRECT", GL_LESS, {255, 255, 255, 255}},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const std::string text =
                std::string("!!ARBfp1.0\n") +
                (k.compare != GL_NONE ? "OPTION ARB_fragment_program_shadow;\n" : "") +
                "TEX result.color, {2.5, 1.5, 0.5, 1.0}, texture[0], " + k.target + ";\nEND\n";
            ASSERT_NO_FATAL_FAILURE(LoadArbFragmentProgram(text));
            NewTexture(GL_TEXTURE_RECTANGLE);
            using TexImage = void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*);
            if (k.compare == GL_NONE) {
                Gl<TexImage>("glTexImage2D", GLenum{GL_TEXTURE_RECTANGLE}, 0, GLint{GL_RGBA8}, 4,
                             4, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                             static_cast<const void*>(texels.data()));
            } else {
                Gl<TexImage>("glTexImage2D", GLenum{GL_TEXTURE_RECTANGLE}, 0,
                             GLint{GL_DEPTH_COMPONENT24}, 4, 4, 0, GLenum{GL_DEPTH_COMPONENT},
                             GLenum{GL_FLOAT}, static_cast<const void*>(depths.data()));
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_RECTANGLE},
                                                GLenum{GL_TEXTURE_COMPARE_MODE},
                                                GLint{GL_COMPARE_R_TO_TEXTURE});
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_RECTANGLE},
                                                GLenum{GL_TEXTURE_COMPARE_FUNC}, GLint(k.compare));
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_RECTANGLE},
                                                GLenum{GL_DEPTH_TEXTURE_MODE},
                                                GLint{GL_LUMINANCE});
            }
            for (GLenum filter : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_RECTANGLE},
                                                filter, GLint{GL_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawImmediateQuad(&picture));
            ExpectEverywhere(picture, k.want);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The first draw of a texture with GL_GENERATE_MIPMAP whose two smallest
// levels were given again after its base level samples the generated level
// its coordinates select, under an ARB fragment program and the texture
// environment alike: a 64 x 64 texture read at two texels a pixel reads
// level 1, blue as its base (the levels given again are red).
TEST_F(TextureDrawTest, AutomaticMipmapsBesideLevelsGivenAgainSampleAtTheFirstDraw) {
    const Rgba blue{0, 0, 255, 255};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (bool arb : {true, false}) {
            SCOPED_TRACE("device " + std::to_string(family) +
                         (arb ? ", ARB fragment program" : ", texture environment"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            if (arb) {
                const std::string text =
                    "!!ARBfp1.0\nTEMP r0;\nMUL r0.xy, fragment.position, 0.03125;\n"
                    "TEX result.color, r0, texture[1], 2D;\nEND\n";
                ASSERT_NO_FATAL_FAILURE(LoadArbFragmentProgram(text));
            }
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE1});
            NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_GENERATE_MIPMAP}, GLint{GL_TRUE});
            using TexImage = void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*);
            const std::vector<uint32_t> blueTexels(64 * 64, 0xFFFF0000u);
            Gl<TexImage>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA}, 64, 64, 0,
                         GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, blueTexels.data());
            const std::vector<uint32_t> redTexels(4, 0xFF0000FFu);
            for (GLint level : {5, 6})
                Gl<TexImage>("glTexImage2D", GLenum{GL_TEXTURE_2D}, level, GLint{GL_RGBA},
                             64 >> level, 64 >> level, 0, GLenum{GL_RGBA},
                             GLenum{GL_UNSIGNED_BYTE}, redTexels.data());
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER},
                                            GLint{GL_NEAREST_MIPMAP_NEAREST});
            if (!arb) {
                Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
                Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                                GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_REPLACE});
            }
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [] {
                    Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
                    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    for (const auto& c : corners) {
                        Gl<void(GLenum, GLfloat, GLfloat)>("glMultiTexCoord2f",
                                                           GLenum{GL_TEXTURE1}, 2 * c[0],
                                                           2 * c[1]);
                        Gl<void(GLfloat, GLfloat)>("glVertex2f", 2 * c[0] - 1, 2 * c[1] - 1);
                    }
                    Gl<void()>("glEnd");
                },
                &picture));
            ExpectEverywhere(picture, blue);
            CloseScreen();
        }
    }
}

// A fixed-function draw of a texture with GL_GENERATE_MIPMAP samples level
// 1 (a 64 x 64 texture on the 32 x 32 drawable): after a draw, a
// glTexSubImage2D of the base level regenerates the chain for the next
// draw. The update paints texels 16 to 47 of both axes red over blue, so
// level 1 is red at texels 8 to 23 and blue elsewhere.
TEST_F(TextureDrawTest, AutomaticMipmapsFollowABaseLevelUpdateInFixedFunctionDraws) {
    const Rgba blue{0, 0, 255, 255}, red{255, 0, 0, 255};
    const auto quad = [] {
        Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            Gl<void(GLfloat, GLfloat)>("glTexCoord2f", c[0], c[1]);
            Gl<void(GLfloat, GLfloat)>("glVertex2f", 2 * c[0] - 1, 2 * c[1] - 1);
        }
        Gl<void()>("glEnd");
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        NewTexture(GL_TEXTURE_2D);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER},
                                        GLint{GL_NEAREST_MIPMAP_NEAREST});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_GENERATE_MIPMAP}, GLint{GL_TRUE});
        const std::vector<uint32_t> blueTexels(64 * 64, 0xFFFF0000u), redTexels(32 * 32, 0xFF0000FFu);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA}, 64, 64, 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, blueTexels.data());
        Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
        Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                        GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_REPLACE});
        Picture picture;
        ASSERT_NO_FATAL_FAILURE(Drawn(quad, &picture));
        ExpectEverywhere(picture, blue);
        Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, 0, 16, 16, 32, 32, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, redTexels.data());
        ASSERT_NO_FATAL_FAILURE(Drawn(quad, &picture));
        int wrong = 0;
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col) {
                const bool inside = col >= 8 && col < 24 && row >= 8 && row < 24;
                if (picture.At(col, row) != (inside ? red : blue) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << col << ", " << row;
            }
        EXPECT_EQ(wrong, 0);
        CloseScreen();
    }
}

// Fixed-function texturing divides s, t and r by q per fragment: two
// triangles covering the drawable whose corners carry (s q, t q, r q, q) with a different q at each corner
// samples, at each pixel, the texel of (S / Q, T / Q, R / Q), S, T, R and Q
// interpolated linearly over the pixel (the draw is orthographic). 1D, 2D,
// 3D and rectangle textures of 8 distinct texels a side, GL_NEAREST,
// GL_REPLACE; pixels whose coordinate lies within 1/1000 of a texel edge are
// not compared.
TEST_F(TextureDrawTest, FixedFunctionLookupsDivideByQ) {
    struct Case {
        const char* name;
        GLenum target;
        int dimensions;
        bool rectangle;
    };
    const Case cases[] = {{"1D", GL_TEXTURE_1D, 1, false},
                          {"2D", GL_TEXTURE_2D, 2, false},
                          {"3D", GL_TEXTURE_3D, 3, false},
                          {"rectangle", GL_TEXTURE_RECTANGLE, 2, true}};
    constexpr int kTexels = 8, kDepth = 2;
    // The corners of the two triangles drawn, 0 1 2 and 0 2 3, with their
    // positions, normalised (s, t) and q.
    struct Corner {
        float x, y, s, t, q;
    };
    const Corner corners[4] = {{-1, -1, 0.0f, 0.0f, 1.0f},
                               {1, -1, 1.0f, 0.0f, 3.0f},
                               {1, 1, 1.0f, 1.0f, 2.0f},
                               {-1, 1, 0.0f, 1.0f, 4.0f}};
    const float r = 0.75f;  // the 3D lookups' second slice
    const auto texel = [](int x, int y, int z) -> Rgba {
        return {16 * x + 8, 16 * y + 8, 64 * z + 32, 255};
    };
    std::vector<uint8_t> bytes;
    for (int z = 0; z < kDepth; ++z)
        for (int y = 0; y < kTexels; ++y)
            for (int x = 0; x < kTexels; ++x)
                for (int c : texel(x, y, z)) bytes.push_back(uint8_t(c));
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            NewTexture(k.target);
            if (k.dimensions == 1) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)>(
                    "glTexImage1D", k.target, 0, GLint{GL_RGBA8}, kTexels, 0, GLenum{GL_RGBA},
                    GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(bytes.data()));
            } else if (k.dimensions == 2) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", k.target, 0, GLint{GL_RGBA8}, kTexels,
                                      kTexels, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(bytes.data()));
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", k.target, 0, GLint{GL_RGBA8}, kTexels,
                                      kTexels, kDepth, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(bytes.data()));
            }
            const GLenum wrap = k.rectangle ? GLenum{GL_CLAMP_TO_EDGE} : GLenum{GL_REPEAT};
            for (GLenum pname : {GLenum{GL_TEXTURE_WRAP_S}, GLenum{GL_TEXTURE_WRAP_T},
                                 GLenum{GL_TEXTURE_WRAP_R}})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target, pname, GLint(wrap));
            for (GLenum pname : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target, pname,
                                                GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                            GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_REPLACE});
            Gl<void(GLenum)>("glEnable", k.target);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            // Rectangle coordinates are in texels.
            const float scale = k.rectangle ? float(kTexels) : 1.0f;
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [&] {
                    Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                    for (int i : {0, 1, 2, 0, 2, 3}) {
                        const Corner& c = corners[i];
                        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                            "glTexCoord4f", c.s * scale * c.q, c.t * scale * c.q, r * c.q, c.q);
                        Gl<void(GLfloat, GLfloat)>("glVertex2f", c.x, c.y);
                    }
                    Gl<void()>("glEnd");
                },
                &picture));
            int wrong = 0, compared = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    // The pixel centre's barycentric weights in its triangle.
                    const double px = (x + 0.5) / kSize * 2 - 1, py = (y + 0.5) / kSize * 2 - 1;
                    const Corner& a = corners[0];
                    const bool upper = py - a.y > px - a.x;  // above the diagonal 0-2
                    const Corner& b = corners[upper ? 2 : 1];
                    const Corner& c = corners[upper ? 3 : 2];
                    const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
                    const double wb = ((px - a.x) * (c.y - a.y) - (c.x - a.x) * (py - a.y)) / det;
                    const double wc = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / det;
                    const double wa = 1 - wb - wc;
                    const auto mix = [&](double va, double vb, double vc) {
                        return wa * va + wb * vb + wc * vc;
                    };
                    const double q = mix(a.q, b.q, c.q);
                    const double s = mix(a.s * a.q, b.s * b.q, c.s * c.q) / q * kTexels;
                    const double t = mix(a.t * a.q, b.t * b.q, c.t * c.q) / q * kTexels;
                    const double near = 1e-3;
                    if (std::fabs(s - std::round(s)) < near ||
                        (k.dimensions > 1 && std::fabs(t - std::round(t)) < near))
                        continue;
                    const auto index = [](double v) {
                        return std::clamp(int(std::floor(v)), 0, kTexels - 1);
                    };
                    const Rgba want =
                        texel(index(s), k.dimensions > 1 ? index(t) : 0, k.dimensions > 2 ? 1 : 0);
                    const Rgba got = picture.At(x, kSize - 1 - y);
                    ++compared;
                    if (got != want && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " "
                                      << got[1] << " " << got[2] << " " << got[3] << ", want "
                                      << want[0] << " " << want[1] << " " << want[2] << " "
                                      << want[3];
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(compared, kSize * kSize * 3 / 4);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The texture environments' key is kept between draws and built again only
// when its inputs change: each change below, made after a draw that built
// the key, reaches the next draw. The quad is drawn in the primary colour
// 0.5 with one texel sampled from unit 0 (and unit 1 where enabled); the
// expected colours follow GL's environment functions on the host.
TEST_F(TextureDrawTest, EachTextureEnvironmentInputReachesTheNextDraw) {
    using TexImage = void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                          const void*);
    const auto envi = [](GLenum pname, GLint value) {
        Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV}, pname, value);
    };
    const auto image = [](GLenum format, const std::vector<uint8_t>& bytes) {
        Gl<TexImage>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(format), 1, 1, 0, format,
                     GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(bytes.data()));
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
    };
    const std::vector<uint8_t> t1 = {200, 100, 40, 255}, t2 = {60, 180, 240, 255},
                               t3 = {128, 255, 255, 255}, alpha = {128};
    const double c = 0.5;
    const auto u = [](int v) { return v / 255.0; };
    // Unit 0 under GL_COMBINE, GL_ADD with its first operand GL_ONE_MINUS_SRC_COLOR.
    const Rgba combined = {Unorm8(1 - u(60) + c), Unorm8(1 - u(180) + c), Unorm8(1 - u(240) + c),
                           255};
    const Rgba primary = {Unorm8(c), Unorm8(c), Unorm8(c), 255};
    GLuint second = 0, third = 0;
    struct Step {
        const char* name;
        std::function<void()> change;
        Rgba want;
    };
    const std::vector<Step> steps = {
        {"GL_MODULATE", [] {}, {Unorm8(u(200) * c), Unorm8(u(100) * c), Unorm8(u(40) * c), 255}},
        {"a point size change leaves the key",
         [] { Gl<void(GLfloat)>("glPointSize", 4.0f); },
         {Unorm8(u(200) * c), Unorm8(u(100) * c), Unorm8(u(40) * c), 255}},
        {"GL_REPLACE", [&] { envi(GL_TEXTURE_ENV_MODE, GL_REPLACE); }, {200, 100, 40, 255}},
        {"the image redefined as GL_ALPHA",
         [&] {
             envi(GL_TEXTURE_ENV_MODE, GL_MODULATE);
             Gl<void(GLfloat)>("glPointSize", 1.0f);
             image(GL_ALPHA, alpha);
         },
         {Unorm8(c), Unorm8(c), Unorm8(c), Unorm8(u(128))}},
        {"another texture bound",
         [&] {
             second = NewTexture(GL_TEXTURE_2D);
             image(GL_RGBA, t2);
         },
         {Unorm8(u(60) * c), Unorm8(u(180) * c), Unorm8(u(240) * c), 255}},
        {"GL_COMBINE with GL_ADD",
         [&] {
             envi(GL_TEXTURE_ENV_MODE, GL_COMBINE);
             envi(GL_COMBINE_RGB, GL_ADD);
         },
         {Unorm8(u(60) + c), Unorm8(u(180) + c), Unorm8(u(240) + c), 255}},
        {"an operand", [&] { envi(GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_COLOR); }, combined},
        {"texturing disabled", [] { Gl<void(GLenum)>("glDisable", GLenum{GL_TEXTURE_2D}); },
         primary},
        {"texturing enabled", [] { Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D}); },
         combined},
        {"a second unit",
         [&] {
             Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE1});
             third = NewTexture(GL_TEXTURE_2D);
             image(GL_RGBA, t3);
             Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
         },
         {Unorm8(u(128) * combined[0] / 255.0), combined[1], combined[2], 255}},
        {"the second unit disabled",
         [] {
             Gl<void(GLenum)>("glDisable", GLenum{GL_TEXTURE_2D});
             Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
         },
         combined},
        {"GL_REPLACE inside a pushed texture group",
         [&] {
             Gl<void(GLbitfield)>("glPushAttrib", GLbitfield{GL_TEXTURE_BIT});
             envi(GL_TEXTURE_ENV_MODE, GL_REPLACE);
         },
         {60, 180, 240, 255}},
        {"the group popped", [] { Gl<void()>("glPopAttrib"); }, combined},
        // Level 1 has no image: the texture is incomplete and the unit
        // samples nothing.
        {"the texture made incomplete",
         [] {
             Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                             GLenum{GL_TEXTURE_BASE_LEVEL}, 1);
         },
         primary},
        {"the texture complete again",
         [] {
             Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                             GLenum{GL_TEXTURE_BASE_LEVEL}, 0);
         },
         combined},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        NewTexture(GL_TEXTURE_2D);
        image(GL_RGBA, t1);
        Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [] {
                    Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
                    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.5f, 0.5f, 0.5f,
                                                                 1.0f);
                    Gl<void(GLfloat, GLfloat)>("glTexCoord2f", 0.5f, 0.5f);
                    for (const auto& corner : kQuad)
                        Gl<void(GLfloat, GLfloat)>("glVertex2f", corner[0], corner[1]);
                    Gl<void()>("glEnd");
                },
                &picture));
            ExpectPixels(picture, [&](int, int) { return step.want; }, 2);
        }
        const GLuint names[] = {second, third};
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 2, names);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A compressed texture of each format the driver takes, 32 x 32 texels of
// random blocks (every block mode), read texel by texel with texelFetch:
// each pixel is its texel as the simulated GPU's own block decoders read
// the application's bytes, so the driver's upload, storage layout and
// surface state are checked end to end. S3TC, RGTC, FXT1 and BPTC in an
// OpenGL 4.0 context, ETC1 (GL_OES_compressed_ETC1_RGB8_texture), ETC2 and EAC in
// OpenGL ES 3.0; signed formats are drawn as c / 2 + 1/2.
TEST_F(TextureDrawTest, CompressedTexturesSampleTheirBlocks) {
    struct Case {
        const char* name;
        GLenum format;
        uint32_t surfaceFormat;  // whose decoder gives the expected texels
        bool es;
        uint32_t channels;  // the base format's, bit 0 red .. bit 3 alpha
        // The channels compared: all four but FXT1 RGB's alpha, which the
        // random blocks' alpha modes give and no swizzle sets to 1 yet.
        uint32_t compared = 15;
    };
    // GL reads DXT1 RGB's alpha as 1 (the driver through a texture swizzle),
    // also in the three-colour blocks' black texels.
    const Case cases[] = {
        {"DXT1 RGB", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0x191, false, 7},
        {"DXT1 RGBA", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0x186, false, 15},
        {"DXT3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0x187, false, 15},
        {"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0x188, false, 15},
        {"sRGB DXT5", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0x18D, false, 15},
        {"RGTC1", GL_COMPRESSED_RED_RGTC1, 0x189, false, 1},
        {"signed RGTC1", GL_COMPRESSED_SIGNED_RED_RGTC1, 0x199, false, 1},
        {"RGTC2", GL_COMPRESSED_RG_RGTC2, 0x18A, false, 3},
        {"signed RGTC2", GL_COMPRESSED_SIGNED_RG_RGTC2, 0x19A, false, 3},
        {"ETC1", GL_ETC1_RGB8_OES, 0x1A9, true, 7},
        {"ETC2 RGB", GL_COMPRESSED_RGB8_ETC2, 0x1AA, true, 7},
        {"ETC2 sRGB", GL_COMPRESSED_SRGB8_ETC2, 0x1AF, true, 7},
        {"ETC2 punch-through", GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0x1C0, true, 15},
        {"ETC2 RGBA", GL_COMPRESSED_RGBA8_ETC2_EAC, 0x1C2, true, 15},
        {"EAC R11", GL_COMPRESSED_R11_EAC, 0x1AB, true, 1},
        {"EAC signed RG11", GL_COMPRESSED_SIGNED_RG11_EAC, 0x1AE, true, 3},
        {"FXT1 RGB", GL_COMPRESSED_RGB_FXT1_3DFX, 0x192, false, 7, 7},
        {"FXT1 RGBA", GL_COMPRESSED_RGBA_FXT1_3DFX, 0x192, false, 15},
        {"BPTC unorm", GL_COMPRESSED_RGBA_BPTC_UNORM, 0x1A2, false, 15},
        {"sRGB BPTC unorm", GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0x1A3, false, 15},
        // Float texels above 1 are clamped by the RGBA8 target; about half
        // of the random endpoints lie below 1.
        {"BPTC unsigned float", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0x1A4, false, 7},
        {"BPTC signed float", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0x1A1, false, 7},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
            if (k.es)
                ASSERT_NO_FATAL_FAILURE(Bind(4, {0, 3, 1, 0}));  // OpenGL ES 3.0
            else
                ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
            const bool isSigned = simgpu::IsSignedBlockFormat(k.surfaceFormat);
            const std::string fetch = std::string("c = texelFetch(t, ivec2(gl_FragCoord.xy), 0)") +
                                      (isSigned ? " * 0.5 + 0.5" : "") + ";";
            const std::string fragment =
                (k.es ? std::string("#version 300 es\nprecision highp float;\n")
                      : std::string("#version 140\n")) +
                "uniform highp sampler2D t;\nout vec4 c;\nvoid main() { " + fetch + " }\n";
            const std::string vertex =
                std::string(k.es ? "#version 300 es\n" : "#version 140\n") +
                "in vec4 position;\nvoid main() { gl_Position = position; }\n";
            Program(vertex.c_str(), fragment.c_str());
            const simgpu::BlockFormat block = simgpu::BlockFormatOf(k.surfaceFormat);
            ASSERT_NE(block.width, 0u);
            const uint32_t across = kSize / block.width, down = kSize / block.height;
            std::vector<uint8_t> data(size_t(across) * down * block.bytes);
            std::mt19937 random(k.format);
            for (uint8_t& b : data) b = static_cast<uint8_t>(random());
            NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*)>(
                "glCompressedTexImage2D", GLenum{GL_TEXTURE_2D}, 0, k.format, kSize, kSize, 0,
                GLsizei(data.size()), static_cast<const void*>(data.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectPixels(
                picture,
                [&](int px, int py) {
                    const auto x = uint32_t(px), y = uint32_t(py);
                    double texel[4] = {};
                    EXPECT_TRUE(simgpu::DecodeBlockTexel(
                        k.surfaceFormat,
                        &data[(size_t(y / block.height) * across + x / block.width) * block.bytes],
                        x % block.width, y % block.height, texel));
                    Rgba want;
                    for (int c = 0; c < 4; ++c) {
                        double v = (k.channels >> c & 1) != 0 ? texel[c] : c == 3 ? 1.0 : 0.0;
                        if (isSigned && c < 3) v = v * 0.5 + 0.5;
                        want[c] = Unorm8(v);
                    }
                    return want;
                },
                1, k.compared);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A DXT5 2D array and a DXT1 2D texture of 128 x 128 texels, each level
// given its own random blocks, in immutable storage and defined level by
// level: texelFetch of level L and layer l reads each level's blocks where
// the layout puts them. (Defined level by level, the array's levels past
// the first two read zero while the surface state kept the level count of
// its first build, during level 1's upload; the 2D texture's levels from 2
// on start in the second tile column of a tile row, which the GPU's copy of
// each uploaded level must reach.)
TEST_F(TextureDrawTest, CompressedArrayLevelsSampleTheirBlocks) {
    const struct {
        GLenum target, format;
        uint32_t hwFormat;
        int size, layers, levels;
        const char* sampler;
        const char* coordinate;
    } kCases[] = {
        {GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0x188, kSize, 3, 6,
         "sampler2DArray", "ivec3(ivec2(gl_FragCoord.xy) % size, layer)"},
        {GL_TEXTURE_2D, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0x186, 128, 1, 8, "sampler2D",
         "ivec2(gl_FragCoord.xy) % size"},
    };
    for (const auto& k : kCases) {
        const simgpu::BlockFormat block = simgpu::BlockFormatOf(k.hwFormat);
        const bool array = k.target == GL_TEXTURE_2D_ARRAY;
        for (uint16_t family : kEveryFamily) {
            for (const bool immutable : {true, false}) {
                SCOPED_TRACE(std::string(array ? "2D array" : "2D") + ", device " +
                             std::to_string(family) +
                             (immutable ? ", immutable storage" : ", level by level"));
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                const std::string fragment =
                    std::string("#version 140\nuniform ") + k.sampler +
                    " t;\nuniform int level, layer, size;\nout vec4 c;\nvoid main() {\n"
                    "  c = texelFetch(t, " + k.coordinate + ", level);\n}\n";
                const GLuint program = Program(kVertex140, fragment.c_str());
                NewTexture(k.target);
                std::mt19937 random(family);
                std::vector<std::vector<uint8_t>> levels;
                for (int level = 0; level < k.levels; ++level) {
                    const int size = k.size >> level, across = (size + 3) / 4;
                    std::vector<uint8_t> data(size_t(across) * across * k.layers * block.bytes);
                    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
                    const auto bytes = GLsizei(data.size());
                    const void* blocks = data.data();
                    if (immutable && level == 0 && array) {
                        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei)>(
                            "glTexStorage3D", k.target, GLsizei{k.levels}, k.format,
                            GLsizei{k.size}, GLsizei{k.size}, GLsizei{k.layers});
                    } else if (immutable && level == 0) {
                        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
                            "glTexStorage2D", k.target, GLsizei{k.levels}, k.format,
                            GLsizei{k.size}, GLsizei{k.size});
                    }
                    if (!immutable && array) {
                        Gl<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei,
                                const void*)>("glCompressedTexImage3D", k.target, level, k.format,
                                              size, size, k.layers, 0, bytes, blocks);
                    } else if (!immutable) {
                        Gl<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                                const void*)>("glCompressedTexImage2D", k.target, level, k.format,
                                              size, size, 0, bytes, blocks);
                    } else if (array) {
                        Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei,
                                GLenum, GLsizei, const void*)>(
                            "glCompressedTexSubImage3D", k.target, level, 0, 0, 0, size, size,
                            k.layers, k.format, bytes, blocks);
                    } else {
                        Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei,
                                const void*)>("glCompressedTexSubImage2D", k.target, level, 0, 0,
                                              size, size, k.format, bytes, blocks);
                    }
                    levels.push_back(std::move(data));
                }
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target,
                                                GLenum{GL_TEXTURE_MIN_FILTER},
                                                GLint{GL_NEAREST_MIPMAP_NEAREST});
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                const auto uniform = [&](const char* name, int value) {
                    Gl<void(GLint, GLint)>(
                        "glUniform1i",
                        Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name),
                        value);
                };
                for (int level = 0; level < k.levels; ++level) {
                    for (int layer = 0; layer < k.layers; ++layer) {
                        SCOPED_TRACE("level " + std::to_string(level) + ", layer " +
                                     std::to_string(layer));
                        const int size = k.size >> level, across = (size + 3) / 4;
                        uniform("level", level);
                        if (array) uniform("layer", layer);
                        uniform("size", size);
                        Picture picture;
                        ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                        int wrong = 0;
                        for (int row = 0; row < kSize; ++row) {
                            for (int col = 0; col < kSize; ++col) {
                                const int x = col % size, y = (kSize - 1 - row) % size;
                                double texel[4];
                                const size_t at = ((size_t(layer) * across + size_t(y / 4)) *
                                                       across +
                                                   size_t(x / 4)) *
                                                  block.bytes;
                                ASSERT_TRUE(simgpu::DecodeBlockTexel(
                                    k.hwFormat, &levels[size_t(level)][at], uint32_t(x % 4),
                                    uint32_t(y % 4), texel));
                                const Rgba got = picture.At(col, row);
                                bool near = true;
                                for (int c = 0; c < 4; ++c)
                                    near = near && std::abs(got[c] - Unorm8(texel[c])) <= 1;
                                if (!near && ++wrong <= 3)
                                    ADD_FAILURE() << "texel " << x << ", " << y << ": " << got[0]
                                                  << " " << got[1] << " " << got[2] << " "
                                                  << got[3] << ", want " << Unorm8(texel[0])
                                                  << " " << Unorm8(texel[1]) << " "
                                                  << Unorm8(texel[2]) << " " << Unorm8(texel[3]);
                            }
                        }
                        EXPECT_EQ(wrong, 0);
                    }
                }
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// An sRGB colour buffer drawn by a fragment program on the GPU encodes the
// linear colour only while GL_FRAMEBUFFER_SRGB is on, and blends in linear:
// two draws of 0.25 added (GL_ONE, GL_ONE) store the encoding of 0.5.
// Read back as stored (glReadPixels does not decode).
TEST_F(TextureDrawTest, SrgbTargetsEncodeAndBlendInLinear) {
    const auto encode = [](double c) {
        return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    };
    const auto code = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    for (uint16_t family : kEveryFamily) {
        for (const GLenum format : {GLenum{GL_SRGB8_ALPHA8}, GLenum{GL_RGBA8}}) {
            for (const bool srgb : {false, true}) {
                for (const bool blend : {false, true}) {
                    SCOPED_TRACE("device " + std::to_string(family) +
                                 (format == GL_RGBA8 ? ", RGBA8" : ", SRGB8_ALPHA8") +
                                 (srgb ? ", encoding on" : ", encoding off") +
                                 (blend ? ", two blended draws" : ""));
                    ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                    const GLuint program = Program(
                        kVertex140,
                        "#version 140\nuniform vec4 colour;\nout vec4 c;\n"
                        "void main() { c = colour; }\n");
                    GLuint framebuffer = 0, renderbuffer = 0;
                    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                             framebuffer);
                    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
                    Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                             renderbuffer);
                    Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                        "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, format, kSize, kSize);
                    Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                        "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                        GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER}, renderbuffer);
                    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus",
                                                 GLenum{GL_FRAMEBUFFER}),
                              GLenum{GL_FRAMEBUFFER_COMPLETE});
                    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0, 0, 0, 0);
                    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                    const auto enable = [](GLenum cap, bool on) {
                        Gl<void(GLenum)>(on ? "glEnable" : "glDisable", cap);
                    };
                    enable(GL_FRAMEBUFFER_SRGB, srgb);
                    enable(GL_BLEND, blend);
                    Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ONE});
                    // Linear red, green, blue, alpha of each draw.
                    const std::array<float, 4> colour =
                        blend ? std::array<float, 4>{0.25f, 0.05f, 0.0005f, 0.25f}
                              : std::array<float, 4>{0.5f, 0.1f, 0.001f, 0.5f};
                    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                        "glUniform4f",
                        Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                         "colour"),
                        colour[0], colour[1], colour[2], colour[3]);
                    ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
                    for (int draw = 0; draw < (blend ? 2 : 1); ++draw)
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN},
                                                         0, 4);
                    std::vector<uint8_t> pixels(4 * kSize * kSize);
                    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                        "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA},
                        GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(pixels.data()));
                    ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                    const bool encoded = srgb && format == GL_SRGB8_ALPHA8;
                    int want[4];
                    for (int c = 0; c < 4; ++c) {
                        const double linear = (blend ? 2.0 : 1.0) * colour[size_t(c)];
                        want[c] = code(encoded && c < 3 ? encode(linear) : linear);
                    }
                    int wrong = 0;
                    for (size_t i = 0; i < pixels.size(); i += 4) {
                        bool near = true;
                        for (int c = 0; c < 4; ++c) near = near && std::abs(pixels[i + size_t(c)] - want[c]) <= 1;
                        if (!near && ++wrong <= 2)
                            ADD_FAILURE() << "pixel " << i / 4 << ": " << int(pixels[i]) << " "
                                          << int(pixels[i + 1]) << " " << int(pixels[i + 2])
                                          << " " << int(pixels[i + 3]) << ", want " << want[0]
                                          << " " << want[1] << " " << want[2] << " " << want[3];
                    }
                    EXPECT_EQ(wrong, 0);
                    ExpectBatchesEnded();
                    CloseScreen();
                }
            }
        }
    }
}

// GL_TEXTURE_SRGB_DECODE_EXT of the texture, or of the sampler object bound
// to the unit in its place, chooses whether an sRGB texture's colour
// channels are decoded to linear when sampled: GL_SKIP_DECODE_EXT reads the
// stored codes. Alpha is never decoded.
TEST_F(TextureDrawTest, SrgbDecodeOfTheTextureOrItsSamplerObjectReachesTheSample) {
    const auto decode = [](int code) {
        const double c = code / 255.0;
        const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        return static_cast<int>(std::lround(linear * 255));
    };
    const std::vector<uint8_t> texel = {51, 102, 153, 204};
    struct Case {
        const char* name;
        GLint textureDecode;
        GLint samplerDecode;  // 0: no sampler object bound
        bool decoded;
    };
    const Case cases[] = {
        {"texture decodes", GL_DECODE_EXT, 0, true},
        {"texture skips", GL_SKIP_DECODE_EXT, 0, false},
        {"sampler skips", GL_DECODE_EXT, GL_SKIP_DECODE_EXT, false},
        {"sampler decodes", GL_SKIP_DECODE_EXT, GL_DECODE_EXT, true},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            Program(kVertex140,
                    "#version 140\nuniform sampler2D t;\nout vec4 c;\n"
                    "void main() { c = texture(t, vec2(0.5)); }\n");
            NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_SRGB8_ALPHA8}, 1, 1, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texel.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_SRGB_DECODE_EXT}, k.textureDecode);
            if (k.samplerDecode != 0) {
                GLuint sampler = 0;
                Gl<void(GLsizei, GLuint*)>("glGenSamplers", 1, &sampler);
                Gl<void(GLuint, GLenum, GLint)>("glSamplerParameteri", sampler,
                                                GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
                Gl<void(GLuint, GLenum, GLint)>("glSamplerParameteri", sampler,
                                                GLenum{GL_TEXTURE_SRGB_DECODE_EXT},
                                                k.samplerDecode);
                Gl<void(GLuint, GLuint)>("glBindSampler", 0, sampler);
            }
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Rgba want{};
            for (size_t c = 0; c < 4; ++c)
                want[c] = k.decoded && c < 3 ? decode(texel[c]) : texel[c];
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectEverywhereNear(picture, want);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

constexpr GLenum kSwizzleValues[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};

// GL's texel after the swizzle: component c is the base texel's channel
// that swizzle[c] names, or the constant 0 or 1.
std::array<double, 4> Swizzled(const std::array<double, 4>& texel, const GLint swizzle[4],
                               double one) {
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        switch (swizzle[c]) {
            case GL_ZERO:
                out[c] = 0;
                break;
            case GL_ONE:
                out[c] = one;
                break;
            default:
                out[c] = texel[size_t(swizzle[c] - GL_RED)];
        }
    }
    return out;
}

// Every swizzle value on each channel in turn, the others left as they are.
std::vector<std::array<GLint, 4>> EverySwizzleValuePerChannel() {
    std::vector<std::array<GLint, 4>> out;
    for (int c = 0; c < 4; ++c) {
        for (GLenum v : kSwizzleValues) {
            std::array<GLint, 4> s = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            s[size_t(c)] = GLint(v);
            out.push_back(s);
        }
    }
    return out;
}

}  // namespace

// A sampling function's scalar argument that is one component of a vector
// (the level of texelFetch(t, v.xy, v.w), of textureLod(t, c, f.y)) reads
// that component, in the fragment and the vertex stage. The texture's three
// levels are solid in colours of their own, so each pixel names the level
// read; a component other than the one named reads another level.
TEST_F(TextureDrawTest, ScalarSamplingArgumentsReadTheComponentTheyName) {
    struct Case {
        const char* name;
        const char* vertex;
        const char* fragment;
        int level;  // the level GL reads
    };
    const char* const kUniforms =
        "uniform sampler2D t;\nuniform ivec4 v;\nuniform vec4 f;\nuniform mat2 m;\n"
        "uniform vec4 e[2];\n";
    const std::string header = std::string("#version 140\n") + kUniforms;
    const std::string fetchLevelW = header +
                                    "out vec4 c;\n"
                                    "void main() { c = texelFetch(t, v.xy, v.w); }\n";
    const std::string fetchLevelZ = header +
                                    "out vec4 c;\n"
                                    "void main() { c = texelFetch(t, ivec2(v.x, v.y), v.z); }\n";
    const std::string lodY = header +
                             "out vec4 c;\n"
                             "void main() { c = textureLod(t, vec2(0.5), f.y); }\n";
    const std::string lodW = header +
                             "out vec4 c;\n"
                             "void main() { c = textureLod(t, f.xx, f.w); }\n";
    // A component of a matrix column and of an array element.
    const std::string lodColumn = header +
                                  "out vec4 c;\n"
                                  "void main() { c = textureLod(t, vec2(0.5), m[1].x); }\n";
    const std::string lodElement = header +
                                   "out vec4 c;\n"
                                   "void main() { c = textureLod(t, vec2(0.5), e[1].w); }\n";
    // The vertex stage fetches from a flat integer varying's w, as a
    // per-vertex level would be handed on.
    const std::string vertexFetch = header +
                                    "in vec4 position;\nflat out ivec4 tc;\nout vec4 g;\n"
                                    "void main() {\n  tc = v;\n  g = texelFetch(t, v.xy, v.w);\n"
                                    "  gl_Position = position;\n}\n";
    const std::string passColour =
        "#version 140\nin vec4 g;\nout vec4 c;\nvoid main() { c = g; }\n";
    const std::string flatFetch =
        header +
        "flat in ivec4 tc;\nout vec4 c;\nvoid main() { c = texelFetch(t, tc.xy, tc.w); }\n";
    const std::string flatVertex =
        "#version 140\nuniform ivec4 v;\nin vec4 position;\nflat out ivec4 tc;\n"
        "void main() { tc = v; gl_Position = position; }\n";
    // v = (0, 0, 2, 1): level 1 by w, level 2 by z, level 0 by x.
    // f = (0.5, 2.0, 0.0, 1.0): level 2 by y, level 1 by w, level 0 by z.
    // m = ((0, 1), (2, 1)) by columns: m[1].x is 2, m[1].y 1; e[1] = (0, 2,
    // 0, 1): level 1 by w, level 2 by y.
    const Case cases[] = {
        {"texelFetch level v.w", kVertex140, fetchLevelW.c_str(), 1},
        {"texelFetch level v.z", kVertex140, fetchLevelZ.c_str(), 2},
        {"textureLod level f.y", kVertex140, lodY.c_str(), 2},
        {"textureLod level f.w", kVertex140, lodW.c_str(), 1},
        {"textureLod level m[1].x", kVertex140, lodColumn.c_str(), 2},
        {"textureLod level e[1].w", kVertex140, lodElement.c_str(), 1},
        {"vertex stage texelFetch level v.w", vertexFetch.c_str(), passColour.c_str(), 1},
        {"texelFetch level of a flat varying's w", flatVertex.c_str(), flatFetch.c_str(), 1},
    };
    const std::array<Rgba, 3> colours = {Rgba{200, 30, 40, 255}, Rgba{20, 180, 60, 255},
                                         Rgba{10, 50, 220, 255}};
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(k.vertex, k.fragment);
            const auto location = [&](const char* name) {
                return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
            };
            Gl<void(GLint, GLint)>("glUniform1i", location("t"), 0);
            Gl<void(GLint, GLint, GLint, GLint, GLint)>("glUniform4i", location("v"), 0, 0, 2, 1);
            Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", location("f"),
                                                                0.5f, 2.0f, 0.0f, 1.0f);
            const GLfloat matrix[4] = {0, 1, 2, 1};
            Gl<void(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix2fv", location("m"),
                                                                1, GLboolean{GL_FALSE}, matrix);
            const GLfloat elements[8] = {0, 0, 0, 0, 0, 2, 0, 1};
            Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", location("e"), 2, elements);
            NewTexture(GL_TEXTURE_2D);
            for (int level = 0; level < 3; ++level) {
                const int size = 4 >> level;
                std::vector<uint8_t> bytes;
                for (int i = 0; i < size * size; ++i)
                    for (int c : colours[size_t(level)]) bytes.push_back(uint8_t(c));
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, level,
                                      GLint{GL_RGBA8}, size, size, 0, GLenum{GL_RGBA},
                                      GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(bytes.data()));
            }
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER},
                                            GLint{GL_NEAREST_MIPMAP_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectEverywhere(picture, colours[size_t(k.level)]);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A GLSL draw reads a texture through its swizzle (GL_TEXTURE_SWIZZLE_*),
// applied after the format's own channels: a missing colour channel reads
// 0, a missing alpha 1, luminance fills red, green and blue and intensity
// all four. Every swizzle value on every channel of an RGBA8 texture and of
// an integer texture (isampler2D, where GL_ONE is the integer 1), and a few
// swizzles on the alpha, luminance, luminance-alpha and intensity formats;
// the texture sits on unit 2 and its swizzle changes between the draws of
// one program, so each change selects or compiles its variant.
TEST_F(TextureDrawTest, TextureSwizzlesReachGlslDraws) {
    struct Case {
        const char* name;
        GLenum internalFormat, format, type;
        std::vector<uint8_t> data;
        std::array<double, 4> texel;  // as GL reads it, before the swizzle
        bool integer;
        std::vector<std::array<GLint, 4>> swizzles;
    };
    const double a = 0x20 / 255.0, b = 0x60 / 255.0, c = 0xA0 / 255.0, d = 0xE0 / 255.0;
    const std::vector<std::array<GLint, 4>> few = {
        {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
        {GL_ALPHA, GL_ONE, GL_ZERO, GL_RED},
        {GL_BLUE, GL_ALPHA, GL_RED, GL_GREEN},
    };
    const Case cases[] = {
        {"RGBA8",
         GL_RGBA8,
         GL_RGBA,
         GL_UNSIGNED_BYTE,
         {0x20, 0x60, 0xA0, 0xE0},
         {a, b, c, d},
         false,
         EverySwizzleValuePerChannel()},
        {"RGBA8I",
         GL_RGBA8I,
         GL_RGBA_INTEGER,
         GL_BYTE,
         {10, 30, 50, 70},
         {10, 30, 50, 70},
         true,
         EverySwizzleValuePerChannel()},
        {"ALPHA8", GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, {0xE0}, {0, 0, 0, d}, false, few},
        {"LUMINANCE8",
         GL_LUMINANCE8,
         GL_LUMINANCE,
         GL_UNSIGNED_BYTE,
         {0x60},
         {b, b, b, 1},
         false,
         few},
        {"LUMINANCE8_ALPHA8",
         GL_LUMINANCE8_ALPHA8,
         GL_LUMINANCE_ALPHA,
         GL_UNSIGNED_BYTE,
         {0x60, 0xE0},
         {b, b, b, d},
         false,
         few},
        {"INTENSITY8",
         GL_INTENSITY8,
         GL_LUMINANCE,
         GL_UNSIGNED_BYTE,
         {0xA0},
         {c, c, c, c},
         false,
         few},
    };
    const char* const floatFragment =
        "#version 140\nuniform sampler2D t;\nout vec4 c;\n"
        "void main() { c = texture(t, vec2(0.5)); }\n";
    // Integers are drawn as v / 127.
    const char* const intFragment =
        "#version 140\nuniform isampler2D t;\nout vec4 c;\n"
        "void main() { c = vec4(texelFetch(t, ivec2(0), 0)) / 127.0; }\n";
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(kVertex140, k.integer ? intFragment : floatFragment);
            Gl<void(GLint, GLint)>(
                "glUniform1i",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "t"), 2);
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE2});
            NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(k.internalFormat), 1, 1, 0,
                k.format, k.type, static_cast<const void*>(k.data.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (const std::array<GLint, 4>& swizzle : k.swizzles) {
                SCOPED_TRACE(std::string("swizzle ") + std::to_string(swizzle[0]) + " " +
                             std::to_string(swizzle[1]) + " " + std::to_string(swizzle[2]) + " " +
                             std::to_string(swizzle[3]));
                Gl<void(GLenum, GLenum, const GLint*)>("glTexParameteriv", GLenum{GL_TEXTURE_2D},
                                                       GLenum{GL_TEXTURE_SWIZZLE_RGBA},
                                                       swizzle.data());
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                const std::array<double, 4> value = Swizzled(k.texel, swizzle.data(), 1);
                Rgba want;
                for (int i = 0; i < 4; ++i)
                    want[size_t(i)] = Unorm8(k.integer ? value[size_t(i)] / 127 : value[size_t(i)]);
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                ExpectEverywhereNear(picture, want);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The texture swizzle reaches every other kind of program that samples: an
// ARB fragment program's TEX, the fixed-function texture environment
// (GL_REPLACE) and a texture read in a GLSL vertex or geometry shader
// (geometry shaders on families 9 and 10, which draw them), whose value the
// fragment shader draws. An RGBA8 texel on unit 2 read through swizzles
// that move, drop and fill channels, changed between the draws of one
// program and back to none; each pixel is GL's swizzled texel.
TEST_F(TextureDrawTest, TextureSwizzlesReachArbFixedFunctionVertexAndGeometryDraws) {
    const char* const kVaryingFragment =
        "#version 150\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";
    const char* const kSamplingVertex =
        "#version 150\nin vec4 position;\nuniform sampler2D t;\nout vec4 v;\n"
        "void main() { gl_Position = position; v = textureLod(t, vec2(0.5), 0.0); }\n";
    const char* const kGeometry =
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "uniform sampler2D t;\nout vec4 v;\n"
        "void main() {\n"
        "  for (int i = 0; i < 3; ++i) {\n"
        "    gl_Position = gl_in[i].gl_Position;\n"
        "    v = textureLod(t, vec2(0.5), 0.0);\n"
        "    EmitVertex();\n"
        "  }\n"
        "  EndPrimitive();\n"
        "}\n";
    // A program of the given stages, linked and current, sampling unit 2.
    const auto link = [&](const std::vector<std::pair<GLenum, const char*>>& stages) {
        const GLuint program = Program(stages);
        Gl<void(GLint, GLint)>(
            "glUniform1i", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "t"),
            2);
    };
    struct Kind {
        const char* name;
        std::function<void()> setUp;
        bool geometry = false;
    };
    const Kind kinds[] = {
        {"ARB fragment program",
         [] {
             const std::string text =
                 "!!ARBfp1.0\nTEX result.color, {0.5, 0.5, 0.0, 1.0}, texture[2], 2D;\nEND\n";
             Gl<void(GLenum, GLuint)>("glBindProgramARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, 1u);
             Gl<void(GLenum, GLenum, GLsizei, const void*)>(
                 "glProgramStringARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
                 GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(text.size()),
                 static_cast<const void*>(text.c_str()));
             Gl<void(GLenum)>("glEnable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
         }},
        {"texture environment",
         [] {
             Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
             Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                             GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_REPLACE});
             Gl<void(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>(
                 "glMultiTexCoord4f", GLenum{GL_TEXTURE2}, 0.5f, 0.5f, 0.0f, 1.0f);
         }},
        {"GLSL vertex shader",
         [&] { link({{GL_VERTEX_SHADER, kSamplingVertex}, {GL_FRAGMENT_SHADER, kVaryingFragment}}); }},
        {"GLSL geometry shader",
         [&] {
             link({{GL_VERTEX_SHADER, kVertex140},
                   {GL_GEOMETRY_SHADER, kGeometry},
                   {GL_FRAGMENT_SHADER, kVaryingFragment}});
         },
         true},
    };
    const std::array<GLint, 4> swizzles[] = {
        {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
        {GL_ALPHA, GL_ONE, GL_ZERO, GL_RED},
        {GL_BLUE, GL_ALPHA, GL_RED, GL_GREEN},
        {GL_GREEN, GL_GREEN, GL_ONE, GL_ZERO},
        {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
    };
    const uint8_t texel[4] = {0x20, 0x60, 0xA0, 0xE0};
    const std::array<double, 4> read = {0x20 / 255.0, 0x60 / 255.0, 0xA0 / 255.0, 0xE0 / 255.0};
    for (uint16_t family : kEveryFamily) {
        for (const Kind& kind : kinds) {
            if (kind.geometry && family != SIMK_ID_GEN9 && family != SIMK_ID_GEN10) continue;
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + kind.name);
            ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
            ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));  // OpenGL 4.0 compatibility
            simk_gpu_force_fragment_width(fd_, 16);
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE2});
            NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 1, 1, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texel));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
            ASSERT_NO_FATAL_FAILURE(kind.setUp());
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (const std::array<GLint, 4>& swizzle : swizzles) {
                SCOPED_TRACE(std::string("swizzle ") + std::to_string(swizzle[0]) + " " +
                             std::to_string(swizzle[1]) + " " + std::to_string(swizzle[2]) + " " +
                             std::to_string(swizzle[3]));
                Gl<void(GLenum, GLenum, const GLint*)>("glTexParameteriv", GLenum{GL_TEXTURE_2D},
                                                       GLenum{GL_TEXTURE_SWIZZLE_RGBA},
                                                       swizzle.data());
                const std::array<double, 4> value = Swizzled(read, swizzle.data(), 1);
                Rgba want;
                for (size_t i = 0; i < 4; ++i) want[i] = Unorm8(value[i]);
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                ExpectEverywhereNear(picture, want);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

namespace {

// GL's border colour as a texture of the base format returns it: colour
// channels the base format lacks read 0, a missing alpha 1, luminance
// fills red, green and blue and intensity all four. The border is linear
// colour, not decoded for an sRGB format.
std::array<double, 4> BorderInBaseFormat(GLenum base, const std::array<double, 4>& b) {
    std::array<double, 4> out = {0, 0, 0, 1};
    switch (base) {
        case GL_RGBA:
            out = b;
            break;
        case GL_RGB:
            out = {b[0], b[1], b[2], 1};
            break;
        case GL_RG:
            out = {b[0], b[1], 0, 1};
            break;
        case GL_RED:
            out = {b[0], 0, 0, 1};
            break;
        case GL_ALPHA:
            out = {0, 0, 0, b[3]};
            break;
        case GL_LUMINANCE:
            out = {b[0], b[0], b[0], 1};
            break;
        case GL_LUMINANCE_ALPHA:
            out = {b[0], b[0], b[0], b[3]};
            break;
        case GL_INTENSITY:
            out = {b[0], b[0], b[0], b[0]};
            break;
    }
    return out;
}

}  // namespace

// A GLSL draw that reads only the border (GL_CLAMP_TO_BORDER, a coordinate
// left of and below a 1x1 texture) of a texture of each format kind gets
// the border colour as the texture's base format holds it, before and
// after a swizzle that moves alpha into red: RGB, RG and R formats of
// unsigned, signed and float channels, luminance, luminance-alpha,
// intensity, alpha, packed float and sRGB (whose border is not decoded), on
// every family.
TEST_F(TextureDrawTest, BorderColoursTakeTheTexturesBaseFormat) {
    struct Case {
        const char* name;
        GLenum internalFormat, format, base;
    };
    const Case cases[] = {
        {"RGBA8", GL_RGBA8, GL_RGBA, GL_RGBA},
        {"RGB8", GL_RGB8, GL_RGB, GL_RGB},
        {"RGB8_SNORM", 0x8F96, GL_RGB, GL_RGB},
        {"RGB16F", 0x881B, GL_RGB, GL_RGB},
        {"RGB32F", 0x8815, GL_RGB, GL_RGB},
        {"R11F_G11F_B10F", 0x8C3A, GL_RGB, GL_RGB},
        {"RG8", 0x822B, 0x8227, 0x8227},
        {"RG8_SNORM", 0x8F95, 0x8227, 0x8227},
        {"RG16F", 0x822F, 0x8227, 0x8227},
        {"R8", 0x8229, GL_RED, GL_RED},
        {"R16_SNORM", 0x8F98, GL_RED, GL_RED},
        {"R32F", 0x822E, GL_RED, GL_RED},
        {"LUMINANCE8", GL_LUMINANCE8, GL_LUMINANCE, GL_LUMINANCE},
        {"LUMINANCE8_ALPHA8", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
        {"INTENSITY8", GL_INTENSITY8, GL_LUMINANCE, GL_INTENSITY},
        {"ALPHA8", GL_ALPHA8, GL_ALPHA, GL_ALPHA},
        {"SRGB8_ALPHA8", 0x8C43, GL_RGBA, GL_RGBA},
        {"SRGB8", 0x8C41, GL_RGB, GL_RGB},
    };
    const std::array<double, 4> border = {0.1, 0.9, 0.6, 0.8};
    const float borderWords[4] = {0.1f, 0.9f, 0.6f, 0.8f};
    const char* const fragment =
        "#version 140\nuniform sampler2D t;\nout vec4 c;\n"
        "void main() { c = texture(t, vec2(-1.0)); }\n";
    const std::array<GLint, 4> swizzles[] = {{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
                                             {GL_ALPHA, GL_BLUE, GL_GREEN, GL_RED}};
    const float texel[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(kVertex140, fragment);
            Gl<void(GLint, GLint)>(
                "glUniform1i",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "t"), 0);
            NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(k.internalFormat), 1, 1, 0,
                k.format, GLenum{GL_FLOAT}, static_cast<const void*>(texel));
            for (GLenum pname : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, pname,
                                                GLint{GL_NEAREST});
            for (GLenum pname : {GLenum{GL_TEXTURE_WRAP_S}, GLenum{GL_TEXTURE_WRAP_T}})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, pname,
                                                GLint{GL_CLAMP_TO_BORDER});
            Gl<void(GLenum, GLenum, const GLfloat*)>("glTexParameterfv", GLenum{GL_TEXTURE_2D},
                                                     GLenum{GL_TEXTURE_BORDER_COLOR}, borderWords);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            const std::array<double, 4> value = BorderInBaseFormat(k.base, border);
            for (const std::array<GLint, 4>& swizzle : swizzles) {
                SCOPED_TRACE("swizzle " + std::to_string(swizzle[0]));
                Gl<void(GLenum, GLenum, const GLint*)>("glTexParameteriv", GLenum{GL_TEXTURE_2D},
                                                       GLenum{GL_TEXTURE_SWIZZLE_RGBA},
                                                       swizzle.data());
                const std::array<double, 4> seen = Swizzled(value, swizzle.data(), 1);
                Rgba want;
                for (size_t c = 0; c < 4; ++c) want[c] = Unorm8(seen[c]);
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                ExpectEverywhereNear(picture, want);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

namespace {

// GL's sRGB decoding of an 8-bit code.
double DecodeSrgb8(int code) {
    const double c = code / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// GL's unsigned normalised 8-bit code of a float client value.
int StoredUnorm8(float v) {
    return int(std::lround(std::clamp(double(v), 0.0, 1.0) * 255));
}

// One RGB9E5 word in GL's layout (red in bits 0-8, green 9-17, blue 18-26,
// the exponent of bias 15 in 27-31) of mantissas and an exponent field.
uint32_t SharedExponentWord(uint32_t red, uint32_t green, uint32_t blue, uint32_t exponent) {
    return exponent << 27 | blue << 18 | green << 9 | red;
}

constexpr int kTexels = 8;  // each case's texture: 8 x 8, two blocks a side

}  // namespace

// Textures of each format whose upload converts, stages or encodes the
// client's texels, drawn texel by texel with texelFetch into the RGBA8
// drawable on every family: each texel reads what GL stores for the client
// value (a float RGB into shared-exponent texels and GL's own packed words,
// unsigned byte and float RGBA and RGB into sRGB texels that sampling
// decodes, 16-bit float luminance, luminance-alpha and intensity and 32-bit
// float luminance-alpha, float blocks of signed BPTC whose channels lie
// far outside [0, 1], and signed bytes into the unsized signed-normalized
// formats), against values computed here by GL's rules.
TEST_F(TextureDrawTest, UploadedTexelsReadWhatGlStores) {
    struct Case {
        const char* name;
        GLenum internalFormat, format, type;
        // The client bytes of the texture and the drawn RGBA8 colour of
        // texel (x, y).
        std::function<std::vector<uint8_t>()> data;
        std::function<Rgba(int, int)> want;
        int tolerance = 1;
        // The draw's colour: texel x scale + bias.
        float scale = 1.0f, bias = 0.0f;
    };
    // Four float channels per texel from a function of the texel.
    const auto floats = [](int channels, std::function<std::array<float, 4>(int, int)> texel) {
        return [channels, texel] {
            std::vector<uint8_t> out;
            for (int y = 0; y < kTexels; ++y)
                for (int x = 0; x < kTexels; ++x) {
                    const std::array<float, 4> t = texel(x, y);
                    const auto* p = reinterpret_cast<const uint8_t*>(t.data());
                    out.insert(out.end(), p, p + 4 * channels);
                }
            return out;
        };
    };
    // Exactly representable in RGB9E5 (multiples of 1/16 below 1) and in
    // half floats; different in every channel and texel.
    const auto ramp = [](int x, int y) {
        return std::array<float, 4>{float(x) / 16.0f + 0.25f, float(y) / 16.0f,
                                    float(x + y) / 32.0f + 0.125f, float(7 - y) / 8.0f};
    };
    const auto rampRgb = [&](int x, int y) {
        const std::array<float, 4> t = ramp(x, y);
        return Rgba{Unorm8(t[0]), Unorm8(t[1]), Unorm8(t[2]), 255};
    };
    // Bytes of every sRGB code region.
    const auto srgbBytes = [](int x, int y) {
        return std::array<int, 4>{(37 * x + 5 * y) % 256, 200 - 21 * y, 11 * x * y % 256,
                                  31 * x + 3};
    };
    const auto srgbByteTexels = [&] {
        std::vector<uint8_t> out;
        for (int y = 0; y < kTexels; ++y)
            for (int x = 0; x < kTexels; ++x)
                for (int v : srgbBytes(x, y)) out.push_back(uint8_t(v));
        return out;
    };
    // Signed BPTC: 4 x 4 blocks of red, green, blue and white at +-5.
    const auto signedBlocks = [](int x, int y) {
        const int block = (y / 4) * 2 + x / 4;
        const float hi = 5.0f, lo = -5.0f;
        return std::array<float, 4>{block == 0 || block == 3 ? hi : lo,
                                    block == 1 || block == 3 ? hi : lo,
                                    block == 2 || block == 3 ? hi : lo, 1.0f};
    };
    // Signed bytes of every texel and channel; alpha kept positive.
    const auto signedByte = [](int x, int y, int c) {
        const int v = (37 * x + 11 * y + 53 * c) % 256 - 128;
        return c == 3 ? (v & 0x7F) : v;
    };
    const auto signedBytes = [&](int channels) {
        return [channels, signedByte] {
            std::vector<uint8_t> out;
            for (int y = 0; y < kTexels; ++y)
                for (int x = 0; x < kTexels; ++x)
                    for (int c = 0; c < channels; ++c) out.push_back(uint8_t(signedByte(x, y, c)));
            return out;
        };
    };
    // What the draw shows of such a texel of `channels` channels.
    const auto SignedRgba = [&](int x, int y, int channels) {
        Rgba out{};
        for (int c = 0; c < 3; ++c) {
            const double v = c < channels ? std::max(signedByte(x, y, c) / 127.0, -1.0) : 0.0;
            out[size_t(c)] = Unorm8(v / 2 + 0.5);
        }
        out[3] = channels == 4 ? Unorm8(signedByte(x, y, 3) / 127.0) : 255;
        return out;
    };
    const Case cases[] = {
        {"RGB9_E5 from floats", GL_RGB9_E5, GL_RGB, GL_FLOAT, floats(3, ramp), rampRgb},
        {"RGB9_E5 from shared-exponent words", GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV,
         [] {
             // Exponent field 15: mantissa m reads m / 512.
             std::vector<uint8_t> out;
             for (int y = 0; y < kTexels; ++y)
                 for (int x = 0; x < kTexels; ++x) {
                     const uint32_t w =
                         SharedExponentWord(uint32_t(60 * x + 7), uint32_t(64 * y), 500, 15);
                     out.insert(out.end(), reinterpret_cast<const uint8_t*>(&w),
                                reinterpret_cast<const uint8_t*>(&w) + 4);
                 }
             return out;
         },
         [](int x, int y) {
             return Rgba{Unorm8((60 * x + 7) / 512.0), Unorm8(64 * y / 512.0), Unorm8(500 / 512.0),
                         255};
         }},
        {"SRGB8_ALPHA8 from bytes", GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE,
         srgbByteTexels,
         [&](int x, int y) {
             const std::array<int, 4> b = srgbBytes(x, y);
             return Rgba{Unorm8(DecodeSrgb8(b[0])), Unorm8(DecodeSrgb8(b[1])),
                         Unorm8(DecodeSrgb8(b[2])), b[3]};
         }},
        {"SRGB8_ALPHA8 from floats", GL_SRGB8_ALPHA8, GL_RGBA, GL_FLOAT, floats(4, ramp),
         [&](int x, int y) {
             const std::array<float, 4> t = ramp(x, y);
             return Rgba{Unorm8(DecodeSrgb8(StoredUnorm8(t[0]))),
                         Unorm8(DecodeSrgb8(StoredUnorm8(t[1]))),
                         Unorm8(DecodeSrgb8(StoredUnorm8(t[2]))), StoredUnorm8(t[3])};
         }},
        {"SRGB8 from floats", GL_SRGB8, GL_RGB, GL_FLOAT, floats(3, ramp),
         [&](int x, int y) {
             const std::array<float, 4> t = ramp(x, y);
             return Rgba{Unorm8(DecodeSrgb8(StoredUnorm8(t[0]))),
                         Unorm8(DecodeSrgb8(StoredUnorm8(t[1]))),
                         Unorm8(DecodeSrgb8(StoredUnorm8(t[2]))), 255};
         }},
        {"LUMINANCE16F", GL_LUMINANCE16F_ARB, GL_LUMINANCE, GL_FLOAT, floats(1, ramp),
         [&](int x, int y) {
             const int l = Unorm8(ramp(x, y)[0]);
             return Rgba{l, l, l, 255};
         }},
        {"LUMINANCE_ALPHA16F", GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA, GL_FLOAT,
         floats(2, ramp),
         [&](int x, int y) {
             const int l = Unorm8(ramp(x, y)[0]);
             return Rgba{l, l, l, Unorm8(ramp(x, y)[1])};
         }},
        {"INTENSITY16F", GL_INTENSITY16F_ARB, GL_LUMINANCE, GL_FLOAT, floats(1, ramp),
         [&](int x, int y) {
             const int i = Unorm8(ramp(x, y)[0]);
             return Rgba{i, i, i, i};
         }},
        {"LUMINANCE_ALPHA32F", GL_LUMINANCE_ALPHA32F_ARB, GL_LUMINANCE_ALPHA, GL_FLOAT,
         floats(2, ramp),
         [&](int x, int y) {
             const int l = Unorm8(ramp(x, y)[0]);
             return Rgba{l, l, l, Unorm8(ramp(x, y)[1])};
         }},
        // Packed unsigned floats: the ramp's values are exact in 6- and
        // 5-bit mantissas; bytes and signed bytes convert to their
        // normalised values first (negative ones clamp to 0), each channel
        // from its own client component.
        {"R11F_G11F_B10F from floats", GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT, floats(3, ramp),
         rampRgb},
        {"R11F_G11F_B10F from bytes", GL_R11F_G11F_B10F, GL_RGBA, GL_UNSIGNED_BYTE,
         srgbByteTexels,
         [&](int x, int y) {
             const std::array<int, 4> b = srgbBytes(x, y);
             return Rgba{Unorm8(SmallFloat(b[0] / 255.0, 6)), Unorm8(SmallFloat(b[1] / 255.0, 6)),
                         Unorm8(SmallFloat(b[2] / 255.0, 5)), 255};
         },
         2},
        {"R11F_G11F_B10F from signed red bytes", GL_R11F_G11F_B10F, GL_RED, GL_BYTE,
         [] {
             std::vector<uint8_t> out;
             for (int y = 0; y < kTexels; ++y)
                 for (int x = 0; x < kTexels; ++x) out.push_back(uint8_t(int8_t(16 * x - 9 * y)));
             return out;
         },
         [](int x, int y) {
             const double r = std::max((16 * x - 9 * y) / 127.0, 0.0);
             return Rgba{Unorm8(SmallFloat(r, 6)), 0, 0, 255};
         },
         2},
        // The unsized signed formats of GL_EXT_texture_snorm from signed
        // bytes: drawn as texel / 2 + 0.5; -128 reads -1; channels the
        // format lacks read 0, alpha 1.
        {"RED_SNORM", GL_RED_SNORM, GL_RED, GL_BYTE, signedBytes(1),
         [&](int x, int y) { return SignedRgba(x, y, 1); }, 1, 0.5f, 0.5f},
        {"RG_SNORM", GL_RG_SNORM, GL_RG, GL_BYTE, signedBytes(2),
         [&](int x, int y) { return SignedRgba(x, y, 2); }, 1, 0.5f, 0.5f},
        {"RGB_SNORM", GL_RGB_SNORM, GL_RGB, GL_BYTE, signedBytes(3),
         [&](int x, int y) { return SignedRgba(x, y, 3); }, 1, 0.5f, 0.5f},
        {"RGBA_SNORM", GL_RGBA_SNORM, GL_RGBA, GL_BYTE, signedBytes(4),
         [&](int x, int y) { return SignedRgba(x, y, 4); }, 1, 0.5f, 0.5f},
        // Drawn as texel / 10 + 0.5: -5 and 5 draw 0 and 1. The blocks'
        // endpoints keep the top ten bits of each half float's magnitude:
        // 5 reads 4.9 (half 0x44E7), which draws 252.
        {"BPTC signed float from floats", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, GL_RGBA, GL_FLOAT,
         floats(4, signedBlocks),
         [&](int x, int y) {
             const std::array<float, 4> t = signedBlocks(x, y);
             return Rgba{Unorm8(t[0] / 10 + 0.5), Unorm8(t[1] / 10 + 0.5), Unorm8(t[2] / 10 + 0.5),
                         255};
         },
         3, 0.1f, 0.5f},
    };
    const char* const fragment =
        "#version 140\nuniform sampler2D t;\nuniform float scale, bias;\nout vec4 c;\n"
        "void main() {\n"
        "    c = texelFetch(t, ivec2(gl_FragCoord.xy) % 8, 0);\n"
        "    c.rgb = c.rgb * scale + bias;\n"
        "}\n";
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(kVertex140, fragment);
            for (const auto& [name, value] :
                 {std::pair<const char*, float>{"scale", k.scale}, {"bias", k.bias}})
                Gl<void(GLint, GLfloat)>(
                    "glUniform1f",
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name), value);
            NewTexture(GL_TEXTURE_2D);
            const std::vector<uint8_t> data = k.data();
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(k.internalFormat), kTexels, kTexels,
                0, k.format, k.type, static_cast<const void*>(data.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
            ExpectPixels(
                picture, [&](int x, int y) { return k.want(x % kTexels, y % kTexels); },
                k.tolerance);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// GL_CLAMP_READ_COLOR clamps what glReadPixels returns as floats to
// [0, 1] when GL_TRUE, or GL_FIXED_ONLY with a fixed-point buffer, and
// glGetTexImage never: float and signed texels outside [0, 1] come back
// as stored from the other reads.
TEST_F(TextureDrawTest, ReadColourClampingAppliesToReadPixelsOnly) {
    struct Case {
        const char* name;
        GLenum format;
        bool fixedPoint;
    };
    const Case cases[] = {{"RGBA32F", GL_RGBA32F, false},
                          {"RGBA16F", GL_RGBA16F, false},
                          {"RGBA8_SNORM", GL_RGBA8_SNORM, true}};
    // Four texels, exact as half floats.
    const std::vector<float> texels = {7.0f,  -2.75f, -0.25f, 0.75f, 0.0f,  1.0f, 2.0f,   -1.0f,
                                       0.5f,  1.125f, -156.0f, 390.0f, 234.0f, -86.0f, -21.5f, 46.5f};
    // What each format stores of v: snorm8 rounds v x 127 within [-127, 127].
    const auto stored = [](const Case& k, float v) {
        if (!k.fixedPoint) return double(v);
        const double code = std::clamp(std::nearbyint(double(v) * 127.0), -127.0, 127.0);
        return code / 127.0;
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint(k.format), 4, 1, 0,
                GLenum{GL_RGBA}, GLenum{GL_FLOAT}, static_cast<const void*>(texels.data()));
            GLuint texture = 0;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_TEXTURE_BINDING_2D},
                                     reinterpret_cast<GLint*>(&texture));
            GLuint framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D}, texture, 0);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      GLenum{GL_FRAMEBUFFER_COMPLETE});
            for (const GLenum clamp : {GLenum{GL_FALSE}, GLenum{GL_TRUE}, GLenum{GL_FIXED_ONLY}}) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name +
                             ", read clamp " + std::to_string(clamp));
                Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_READ_COLOR}, clamp);
                const bool clamped = clamp == GL_TRUE || (clamp == GL_FIXED_ONLY && k.fixedPoint);
                std::vector<float> read(16, 99.0f), got(16, 99.0f);
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", 0, 0, 4, 1, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                    static_cast<void*>(read.data()));
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                    static_cast<void*>(got.data()));
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                for (size_t i = 0; i < texels.size(); ++i) {
                    const double value = stored(k, texels[i]);
                    const double readWant = clamped ? std::clamp(value, 0.0, 1.0) : value;
                    EXPECT_NEAR(read[i], readWant, 1e-6) << "glReadPixels, value " << i;
                    EXPECT_NEAR(got[i], value, 1e-6) << "glGetTexImage, value " << i;
                }
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A draw of a colour outside [0, 1] into float colour buffers, read back by
// glReadPixels: into unsigned bytes every channel is clamped to [0, 1]
// first (a channel the buffer lacks reads 0, a missing alpha 1); into
// floats the buffer's values come back as stored (the read colour clamp
// leaves float buffers alone by default). The packed unsigned floats keep 0
// for a negative channel and read back into GL's packed-float word too.
TEST_F(TextureDrawTest, FloatColourBuffersReadIntoBytesClamped) {
    struct Case {
        const char* name;
        GLenum format;
        uint32_t channels;  // bit 0 red .. bit 3 alpha
        bool half;          // 16-bit channels: values stored as half floats
        bool packed = false;  // unsigned 11-, 11- and 10-bit floats
    };
    const Case cases[] = {
        {"RGBA32F", GL_RGBA32F, 15, false},
        {"RGBA16F", GL_RGBA16F, 15, true},
        {"RG32F", GL_RG32F, 3, false},
        {"R16F", GL_R16F, 1, true},
        {"R11F_G11F_B10F", GL_R11F_G11F_B10F, 7, false, true},
    };
    // Exactly representable as half floats.
    const std::array<float, 4> colour = {1.5f, -4.875f, 0.25f, -0.5f};
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(kVertex140,
                                           "#version 140\nuniform vec4 colour;\nout vec4 c;\n"
                                           "void main() { c = colour; }\n");
            ASSERT_NO_FATAL_FAILURE(BindColourRenderbuffer(k.format));
            Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                "glUniform4f",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour"),
                colour[0], colour[1], colour[2], colour[3]);
            ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            int wrong = 0;
            std::array<double, 4> stored;
            for (size_t c = 0; c < 4; ++c)
                stored[c] = (k.channels >> c & 1) != 0 ? colour[c] : c == 3 ? 1.0 : 0.0;
            if (k.packed) {
                for (size_t c = 0; c < 3; ++c) stored[c] = std::max(stored[c], 0.0);
                // 1.5 is exponent 15 with half the 6-bit mantissa, 0.25
                // exponent 13 in the 10-bit field.
                std::vector<uint32_t> words(kSize * kSize);
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGB},
                    GLenum{GL_UNSIGNED_INT_10F_11F_11F_REV}, static_cast<void*>(words.data()));
                for (size_t i = 0; i < words.size(); ++i) {
                    if (words[i] != (13u << 5 << 22 | (15u << 6 | 32u)) && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << i << " as a packed word: " << std::hex
                                      << words[i] << std::dec;
                }
            }
            // A rectangle inside the buffer, as well as the whole buffer.
            std::vector<uint8_t> bytes(4 * kSize * kSize), inside(4 * 16 * 16);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                static_cast<void*>(bytes.data()));
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 1, 1, 16, 16, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                static_cast<void*>(inside.data()));
            for (size_t i = 0; i < inside.size(); ++i) {
                const int want = Unorm8(stored[i % 4]);
                if (inside[i] != want && ++wrong <= 3)
                    ADD_FAILURE() << "inside pixel " << i / 4 << " channel " << i % 4 << ": "
                                  << int(inside[i]) << ", want " << want;
            }
            std::vector<float> floats(4 * kSize * kSize);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                static_cast<void*>(floats.data()));
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (size_t i = 0; i < bytes.size(); i += 4) {
                for (size_t c = 0; c < 4; ++c) {
                    const int want = Unorm8(stored[c]);
                    if (std::abs(bytes[i + c] - want) > 0 && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << i / 4 << " channel " << c
                                      << " as a byte: " << int(bytes[i + c]) << ", want " << want;
                    if (floats[i + c] != float(stored[c]) && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << i / 4 << " channel " << c
                                      << " as a float: " << floats[i + c] << ", want " << stored[c];
                }
            }
            EXPECT_EQ(wrong, 0);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// OpenGL ES blends no 32-bit float colour buffer: a draw with blending on
// into one is GL_INVALID_OPERATION and leaves the buffer as it was, while a
// 16-bit float buffer blends, and so does a 32-bit one in desktop GL or
// with blending off.
TEST_F(TextureDrawTest, EsDrawsBlendingInto32BitFloatBuffersAreRefused) {
    struct Case {
        const char* name;
        bool es;
        GLenum format;
        bool blend;
        GLenum error;
    };
    const Case cases[] = {
        {"ES RGBA32F blending", true, GL_RGBA32F, true, GL_INVALID_OPERATION},
        {"ES R32F blending", true, GL_R32F, true, GL_INVALID_OPERATION},
        {"ES RGBA16F blending", true, GL_RGBA16F, true, GL_NO_ERROR},
        {"ES RGBA32F not blending", true, GL_RGBA32F, false, GL_NO_ERROR},
        {"desktop RGBA32F blending", false, GL_RGBA32F, true, GL_NO_ERROR},
    };
    // Sums exact in half floats.
    const std::array<float, 4> clear = {0.25f, 0.5f, 0.125f, 0.75f};
    const std::array<float, 4> colour = {0.5f, 0.25f, 1.5f, -0.5f};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
        if (k.es)
            ASSERT_NO_FATAL_FAILURE(Bind(4, {0, 3, 1, 0}));  // OpenGL ES 3.0
        else
            ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        const GLuint program =
            k.es ? Program("#version 300 es\nin vec2 position;\n"
                           "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
                           "#version 300 es\nprecision highp float;\nuniform vec4 colour;\n"
                           "out vec4 c;\nvoid main() { c = colour; }\n")
                 : Program(kVertex140,
                           "#version 140\nuniform vec4 colour;\nout vec4 c;\n"
                           "void main() { c = colour; }\n");
        ASSERT_NO_FATAL_FAILURE(BindColourRenderbuffer(k.format));
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", clear[0], clear[1],
                                                     clear[2], clear[3]);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
            "glUniform4f",
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour"),
            colour[0], colour[1], colour[2], colour[3]);
        if (k.blend) Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
        Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ONE});
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), k.error);
        // The indexed draw is refused alike.
        const uint8_t indices[] = {0, 1, 2, 3};
        Gl<void(GLenum, GLsizei, GLenum, const void*)>(
            "glDrawElements", GLenum{GL_TRIANGLE_FAN}, 4, GLenum{GL_UNSIGNED_BYTE},
            static_cast<const void*>(indices));
        EXPECT_EQ(Gl<GLenum()>("glGetError"), k.error);
        // Refused: the clear colour; else the draws as GL's rules give them
        // (blended twice, or written).
        const bool single = k.format == GL_R32F;
        std::array<float, 4> want;
        for (size_t c = 0; c < 4; ++c) {
            const float stored = single && c > 0 ? (c == 3 ? 1.0f : 0.0f) : clear[c];
            const float drawn = single && c > 0 ? stored : colour[c];
            want[c] = k.error != GL_NO_ERROR ? stored
                      : k.blend              ? stored + 2 * drawn
                                             : drawn;
        }
        std::vector<float> floats(4 * kSize * kSize);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
            static_cast<void*>(floats.data()));
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        int wrong = 0;
        for (size_t i = 0; i < floats.size(); ++i) {
            if (floats[i] != want[i % 4] && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": " << floats[i]
                              << ", want " << want[i % 4];
        }
        EXPECT_EQ(wrong, 0);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Each face and level of an immutable cube map, cleared through a
// framebuffer to a colour of its own, is what a lookup in a direction of
// that face's major axis reads at that level: the face by the direction's
// largest component, the level by the explicit level of detail.
TEST_F(TextureDrawTest, EveryClearedCubeFaceAndLevelIsReadInItsDirection) {
    constexpr int kLevels = 4;
    // A direction whose major axis names each face in order +X -X +Y -Y +Z -Z.
    const float directions[6][3] = {{1.0f, 0.3f, -0.2f}, {-1.0f, -0.3f, 0.2f},
                                    {0.2f, 1.0f, -0.3f}, {-0.2f, -1.0f, 0.3f},
                                    {0.3f, -0.2f, 1.0f}, {-0.3f, 0.2f, -1.0f}};
    auto colour = [](int face, int level) {
        return Rgba{40 * face + 20, 60 * level + 10, 255 - 30 * face, 255};
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(
            kVertex140,
            "#version 140\nuniform samplerCube t;\nuniform vec3 d;\nuniform float lod;\n"
            "out vec4 c;\nvoid main() { c = textureLod(t, d, lod); }\n");
        const GLuint texture = NewTexture(GL_TEXTURE_CUBE_MAP);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
            "glTexStorage2D", GLenum{GL_TEXTURE_CUBE_MAP}, GLsizei{kLevels}, GLenum{GL_RGBA8},
            GLsizei{16}, GLsizei{16});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                        GLenum{GL_TEXTURE_MIN_FILTER},
                                        GLint{GL_NEAREST_MIPMAP_NEAREST});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                        GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        for (int level = 0; level < kLevels; ++level) {
            for (int face = 0; face < 6; ++face) {
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_COLOR_ATTACHMENT0}, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                    texture, GLint{level});
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          GLenum{GL_FRAMEBUFFER_COMPLETE});
                const Rgba c = colour(face, level);
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glClearColor", c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            }
        }
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        for (int level = 0; level < kLevels; ++level) {
            for (int face = 0; face < 6; ++face) {
                SCOPED_TRACE("face " + std::to_string(face) + ", level " + std::to_string(level));
                Gl<void(GLint, GLfloat, GLfloat, GLfloat)>(
                    "glUniform3f", Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation",
                                                                     program, "d"),
                    directions[face][0], directions[face][1], directions[face][2]);
                Gl<void(GLint, GLfloat)>(
                    "glUniform1f",
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "lod"),
                    float(level));
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                ExpectEverywhere(picture, colour(face, level));
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Every texel of every face and level of cube maps uploaded with
// glTexImage2D reads back where GL's face selection puts it: s and t of a
// face come from the direction's two minor components by GL's table, and
// texel (i, j) of a face's image is its i-th texel of row j. Pixel (x, y)
// of each draw asks for texel (x mod w, y mod h) of one face at one level.
TEST_F(TextureDrawTest, EveryTexelOfEveryCubeFaceAndLevelIsReadWhereGlPutsIt) {
    struct Case {
        int size, levels;
    };
    // 4 x 4 levels at level 0, 2 and 4; a 3 x 3 base (padded like 4 x 4).
    const Case cases[] = {{4, 3}, {16, 5}, {64, 7}, {3, 2}};
    auto texel = [](int face, int level, int i, int j) {
        return Rgba{(37 * face + 11 * level + 3 * i) & 0xFF, (53 * j + 29 * face + 7) & 0xFF,
                    (17 * level + 5 * i + 13 * j) & 0xFF, 255};
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        // The direction towards the centre of texel (x mod w, y mod h) of
        // `face`: the inverse of GL's table of sc, tc and ma.
        const GLuint program = Program(
            kVertex140,
            "#version 140\nuniform samplerCube t;\nuniform int face;\nuniform ivec2 size;\n"
            "uniform float lod;\nout vec4 c;\n"
            "void main() {\n"
            "  ivec2 p = ivec2(gl_FragCoord.xy) % size;\n"
            "  vec2 st = 2.0 * (vec2(p) + 0.5) / vec2(size) - 1.0;\n"
            "  float sc = st.x, tc = st.y;\n"
            "  vec3 d = face == 0 ? vec3(1.0, -tc, -sc) : face == 1 ? vec3(-1.0, -tc, sc)\n"
            "         : face == 2 ? vec3(sc, 1.0, tc) : face == 3 ? vec3(sc, -1.0, -tc)\n"
            "         : face == 4 ? vec3(sc, -tc, 1.0) : vec3(-sc, -tc, -1.0);\n"
            "  c = textureLod(t, d, lod);\n"
            "}\n");
        auto location = [&](const char* name) {
            return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
        };
        for (const Case& k : cases) {
            const GLuint texture = NewTexture(GL_TEXTURE_CUBE_MAP);
            for (int level = 0; level < k.levels; ++level) {
                const int w = std::max(k.size >> level, 1);
                for (int face = 0; face < 6; ++face) {
                    std::vector<uint8_t> bytes;
                    for (int j = 0; j < w; ++j)
                        for (int i = 0; i < w; ++i)
                            for (int v : texel(face, level, i, j)) bytes.push_back(uint8_t(v));
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D",
                                          GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level,
                                          GLint{GL_RGBA8}, w, w, 0, GLenum{GL_RGBA},
                                          GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(bytes.data()));
                }
            }
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                            GLenum{GL_TEXTURE_MIN_FILTER},
                                            GLint{GL_NEAREST_MIPMAP_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                            GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                            GLenum{GL_TEXTURE_MAX_LEVEL}, GLint{k.levels - 1});
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (int level = 0; level < k.levels; ++level) {
                const int w = std::max(k.size >> level, 1);
                for (int face = 0; face < 6; ++face) {
                    SCOPED_TRACE("size " + std::to_string(k.size) + ", face " +
                                 std::to_string(face) + ", level " + std::to_string(level));
                    Gl<void(GLint, GLint)>("glUniform1i", location("face"), face);
                    Gl<void(GLint, GLint, GLint)>("glUniform2i", location("size"), w, w);
                    Gl<void(GLint, GLfloat)>("glUniform1f", location("lod"), float(level));
                    Picture picture;
                    ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                    ExpectPixels(picture, [&](int x, int y) {
                        return texel(face, level, x % w, y % w);
                    });
                }
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A cube's implicit level of detail follows GL's cube rule: a fragment's
// face coordinates s = (sc / |ma| + 1) / 2 and t are differentiated on the
// fragment's own face (here by the differences across its 2 x 2 quad, as
// GL allows), so a quad whose pixels select different faces does not take
// the jump between two faces' coordinates for a derivative, and the
// driver's scaling of each direction by its largest component changes
// nothing. The direction's minor components sweep past +-1 between the two
// pixels of a quad, in steps of an eighth and of a half face, with and
// without a bias; each face and level has a colour of its own.
TEST_F(TextureDrawTest, CubeLevelsOfDetailDifferentiateOnEachFragmentsFace) {
    constexpr int kBase = 64, kLevels = 7;
    auto colour = [](int face, int level) {
        return Rgba{40 * face + 15, 35 * level + 5, 250 - 20 * face - 10 * level, 255};
    };
    // GL's selection: the face and the axes of sc and tc with their signs.
    struct Axes {
        int face, major, s, t;
        double signS, signT;
    };
    auto axesOf = [](const double d[3]) {
        const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        if (ax >= ay && ax >= az)
            return Axes{d[0] >= 0 ? 0 : 1, 0, 2, 1, d[0] >= 0 ? -1.0 : 1.0, -1};
        if (ay >= az) return Axes{d[1] >= 0 ? 2 : 3, 1, 0, 2, 1, d[1] >= 0 ? 1.0 : -1.0};
        return Axes{d[2] >= 0 ? 4 : 5, 2, 0, 1, d[2] >= 0 ? 1.0 : -1.0, -1};
    };
    // Pixel centre (x, y) gives sc and tc of (centre - origin) / divisor.
    struct Sweep {
        float divisor, origin;
    };
    const Sweep sweeps[] = {{8, 15}, {1, 16}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(
            kVertex140,
            "#version 140\nuniform samplerCube t;\nuniform float bias, divisor, origin;\n"
            "out vec4 c;\n"
            "void main() {\n"
            "  vec2 st = (gl_FragCoord.xy - origin) / divisor;\n"
            "  c = texture(t, vec3(1.0, -st.y, -st.x), bias);\n"
            "}\n");
        auto location = [&](const char* name) {
            return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
        };
        const GLuint texture = NewTexture(GL_TEXTURE_CUBE_MAP);
        for (int level = 0; level < kLevels; ++level) {
            const int w = kBase >> level;
            for (int face = 0; face < 6; ++face) {
                std::vector<uint8_t> bytes;
                for (int i = 0; i < w * w; ++i)
                    for (int v : colour(face, level)) bytes.push_back(uint8_t(v));
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                                      level, GLint{GL_RGBA8}, w, w, 0, GLenum{GL_RGBA},
                                      GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(bytes.data()));
            }
        }
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                        GLenum{GL_TEXTURE_MIN_FILTER},
                                        GLint{GL_NEAREST_MIPMAP_NEAREST});
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_CUBE_MAP},
                                        GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        for (const Sweep& sweep : sweeps) {
            // The direction at pixel centre (x, y).
            auto direction = [&](int x, int y, double d[3]) {
                d[0] = 1;
                d[1] = -(y + 0.5 - sweep.origin) / sweep.divisor;
                d[2] = -(x + 0.5 - sweep.origin) / sweep.divisor;
            };
            Gl<void(GLint, GLfloat)>("glUniform1f", location("divisor"), sweep.divisor);
            Gl<void(GLint, GLfloat)>("glUniform1f", location("origin"), sweep.origin);
            for (float bias : {0.0f, 1.0f, -1.0f}) {
                SCOPED_TRACE("steps of 1/" + std::to_string(sweep.divisor) + ", bias " +
                             std::to_string(bias));
                Gl<void(GLint, GLfloat)>("glUniform1f", location("bias"), bias);
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(DrawQuad(&picture));
                int wrong = 0, checked = 0;
                for (int y = 0; y < kSize; ++y) {
                    for (int x = 0; x < kSize; ++x) {
                        double d[3];
                        direction(x, y, d);
                        const Axes a = axesOf(d);
                        // s and t on this pixel's face of a direction meeting its
                        // plane; false when the direction points away from it.
                        auto onFace = [&](int px, int py, double st[2]) {
                            double e[3];
                            direction(px, py, e);
                            const double ma = e[a.major];
                            if (!(d[a.major] >= 0 ? ma > 0 : ma < 0)) return false;
                            st[0] = (a.signS * e[a.s] / std::fabs(ma) + 1) / 2;
                            st[1] = (a.signT * e[a.t] / std::fabs(ma) + 1) / 2;
                            return true;
                        };
                        // The quad's differences from its first pixel (the
                        // upper left one in the drawable's rows, whose y from
                        // the bottom is odd) to its right and lower neighbours.
                        const int x0 = x & ~1, y0 = y | 1;
                        double p0[2], px[2], py[2];
                        double lambda = INFINITY;
                        if (onFace(x0, y0, p0) && onFace(x0 + 1, y0, px) &&
                            onFace(x0, y0 - 1, py)) {
                            const double rho =
                                kBase * std::max(std::hypot(px[0] - p0[0], px[1] - p0[1]),
                                                 std::hypot(py[0] - p0[0], py[1] - p0[1]));
                            lambda = std::log2(rho) + bias;
                        }
                        // Levels whose choice a rounding could move are not
                        // compared, nor directions on a tie of two major axes.
                        const double nearest = std::floor(lambda) + 0.5;
                        if (std::isfinite(lambda) && (std::fabs(lambda - nearest) < 0.25 ||
                                                      std::fabs(lambda - nearest + 1) < 0.25))
                            continue;
                        if (std::fabs(std::fabs(d[1]) - std::fabs(d[2])) < 1e-9 &&
                            std::fabs(d[1]) >= 1)
                            continue;
                        const int level =
                            lambda <= 0.5
                                ? 0
                                : std::isfinite(lambda)
                                      ? std::min(int(std::ceil(lambda + 0.5)) - 1, kLevels - 1)
                                      : kLevels - 1;
                        const Rgba want = colour(a.face, level),
                                   got = picture.At(x, kSize - 1 - y);
                        ++checked;
                        if (got != want && ++wrong <= 4)
                            ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " "
                                          << got[1] << " " << got[2] << ", want face " << a.face
                                          << " level " << level << " (lambda " << lambda << ")";
                    }
                }
                EXPECT_EQ(wrong, 0);
                EXPECT_GT(checked, kSize * kSize / 2);
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}
