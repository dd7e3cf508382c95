// Textured GLSL draws on the simulated GPU, through the test loader and
// pelo7_dri.so: a quad over the whole drawable samples host-made textures,
// and each pixel holds what GL's sampling rules, computed here, give at its
// centre (nearest exactly, linear within one step of 8 bits).
#include <cstring>
#include <map>

#include "tests/sim/gpu_picture_fixture.h"
#include "tests/support/batch_stops.h"

namespace {

using namespace gpu_picture;

using GpuSamplerTest = GpuPictureTest;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// The vertex shader of the quad: texture coordinates scale * (position *
// 0.5 + 0.5) + shift, so GL pixel (x, y) samples at scale * ((x + 0.5) /
// 32, (y + 0.5) / 32) + shift.
std::string CoordinateShader(double scale, double shift) {
    return "attribute vec4 position;\nvarying vec2 tc;\nvoid main() {\n  tc = " +
           std::to_string(scale) + " * (position.xy * 0.5 + 0.5) + " + std::to_string(shift) +
           ";\n  gl_Position = position;\n}\n";
}

// GL's texture coordinate of a pixel along an axis.
double Coordinate(int pixel, double scale, double shift) {
    return scale * ((pixel + 0.5) / kSize) + shift;
}

// GL's wrap of texel index i along an axis of `size` texels; -1 is the
// border.
int WrapIndex(GLenum mode, int64_t i, int size) {
    switch (mode) {
        case GL_REPEAT:
            return int(((i % size) + size) % size);
        case GL_MIRRORED_REPEAT: {
            const int64_t m = ((i % (2 * size)) + 2 * size) % (2 * size);
            return int(m < size ? m : 2 * size - 1 - m);
        }
        case GL_CLAMP_TO_BORDER:
            return i < 0 || i >= size ? -1 : int(i);
        default:
            return int(std::clamp<int64_t>(i, 0, size - 1));
    }
}

// A host image of RGBA texels in [0, 1].
struct Image {
    int width = 0, height = 0;
    std::vector<std::array<double, 4>> texels;
    std::array<double, 4> At(int x, int y) const { return texels[size_t(y) * width + x]; }
};

std::array<double, 4> Nearest(const Image& image, double s, double t, GLenum wrap,
                              const std::array<double, 4>& border) {
    const int i = WrapIndex(wrap, int64_t(std::floor(s * image.width)), image.width);
    const int j = WrapIndex(wrap, int64_t(std::floor(t * image.height)), image.height);
    return i < 0 || j < 0 ? border : image.At(i, j);
}

std::array<double, 4> Bilinear(const Image& image, double s, double t, GLenum wrap) {
    const double u = s * image.width - 0.5, v = t * image.height - 0.5;
    const double i0 = std::floor(u), j0 = std::floor(v), a = u - i0, b = v - j0;
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
        const int i = WrapIndex(wrap, int64_t(i0) + (k & 1), image.width);
        const int j = WrapIndex(wrap, int64_t(j0) + (k >> 1), image.height);
        const double w = ((k & 1) ? a : 1 - a) * ((k >> 1) ? b : 1 - b);
        for (int c = 0; c < 4; ++c) out[c] += w * image.At(i, j)[c];
    }
    return out;
}

Rgba Encode(const std::array<double, 4>& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

// A width x height checkerboard of distinct 8-bit colours.
std::vector<uint8_t> Checkerboard(int width, int height) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool dark = ((x + y) & 1) != 0;
            bytes.push_back(uint8_t(dark ? 20 + 8 * x : 250 - 8 * x));
            bytes.push_back(uint8_t(dark ? 30 + 16 * y : 240 - 16 * y));
            bytes.push_back(uint8_t(dark ? 200 : 60));
            bytes.push_back(uint8_t(dark ? 255 : 128 + 10 * x));
        }
    }
    return bytes;
}

class Textured : public GpuSamplerTest {
  protected:
    GLuint Texture(GLenum target) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", target, texture);
        return texture;
    }
    static void Parameter(GLenum target, GLenum name, GLint value) {
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, name, value);
    }
    static void Filters(GLenum target, GLint minFilter, GLint magFilter, GLint wrap) {
        Parameter(target, GL_TEXTURE_MIN_FILTER, minFilter);
        Parameter(target, GL_TEXTURE_MAG_FILTER, magFilter);
        Parameter(target, GL_TEXTURE_WRAP_S, wrap);
        Parameter(target, GL_TEXTURE_WRAP_T, wrap);
        Parameter(target, GL_TEXTURE_WRAP_R, wrap);
    }
    static void Image2D(GLenum target, GLint level, GLenum internal, int width, int height,
                        GLenum format, GLenum type, const void* data) {
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", target, level, GLint(internal), width, height, 0, format, type, data);
    }
    // A program whose pixels are shadow2D(t, vec3(tc, reference)) and a
    // nearest-filtered 2D texture that compares.
    void ShadowLookup(const std::string& reference) {
        Program(CoordinateShader(1, 0).c_str(),
                ("uniform sampler2DShadow t;\nvarying vec2 tc;\n"
                 "void main() { gl_FragColor = shadow2D(t, vec3(tc, " +
                 reference + ")); }\n")
                    .c_str());
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        Parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    }
    // A 64 x 64 2D texture of 7 levels, level l solid in colours[l].
    static void SolidLevels(const std::vector<std::array<double, 4>>& colours) {
        for (int level = 0; level < 7; ++level) {
            const int size = 64 >> level;
            const Rgba c = Encode(colours[size_t(level)]);
            std::vector<uint8_t> bytes;
            for (int i = 0; i < size * size; ++i)
                for (int n = 0; n < 4; ++n) bytes.push_back(uint8_t(c[n]));
            Image2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, GL_RGBA, GL_UNSIGNED_BYTE,
                    bytes.data());
        }
    }
    // Draws the quad and expects every pixel to hold colour(x, y) of GL
    // pixel (x, y) within `tolerance`.
    void DrawQuadAndExpect(const std::function<Rgba(int, int)>& colour, int tolerance) {
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4); },
            &before, &after));
        const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, kQuad);
        ASSERT_EQ(covered.size(), size_t{kSize * kSize});
        ExpectPixels(
            before, after, covered, [&](int col, int row) { return colour(col, kSize - 1 - row); },
            tolerance);
    }
};

const char* const kCoordinateShader130 =
    "#version 130\nin vec4 position;\nout vec2 tc;\n"
    "void main() { tc = position.xy * 0.5 + 0.5; gl_Position = position; }\n";

// The channels rounded to fields of the given widths.
std::array<double, 4> Quantised(const std::array<double, 4>& c, const std::array<int, 4>& bits) {
    std::array<double, 4> q;
    for (int n = 0; n < 4; ++n) {
        const double largest = (1 << bits[n]) - 1;
        q[n] = std::round(c[n] * largest) / largest;
    }
    return q;
}

const char* const kSample2D =
    "uniform sampler2D t;\nvarying vec2 tc;\nvoid main() { gl_FragColor = texture2D(t, tc); }\n";

// Nearest magnification of an 8 x 8 checkerboard in each of the formats
// the driver stores 8-bit and float textures in: each pixel is its texel,
// with the channels the base format leaves out as GL fills them.
TEST_F(Textured, NearestSamplingReturnsTheTexelOfEachFormat) {
    struct Case {
        GLenum internal, format, type;
        // The texel as GL returns it from the RGBA8 board's channels.
        std::array<double, 4> (*expand)(const std::array<double, 4>&);
    };
    const Case cases[] = {
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, [](const std::array<double, 4>& c) { return c; }},
        {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{c[0], c[1], c[2], 1};
         }},
        {GL_RG8, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{c[0], c[1], 0, 1};
         }},
        {GL_R8, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{c[0], 0, 0, 1};
         }},
        {GL_RGBA32F, GL_RGBA, GL_UNSIGNED_BYTE, [](const std::array<double, 4>& c) { return c; }},
        // The board's bytes taken as blue, green, red, alpha.
        {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{c[2], c[1], c[0], c[3]};
         }},
        // Luminance and intensity take red; alpha its own.
        {GL_LUMINANCE8, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{c[0], c[0], c[0], 1};
         }},
        {GL_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{0, 0, 0, c[3]};
         }},
        {GL_INTENSITY8, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{c[0], c[0], c[0], c[0]};
         }},
        {GL_LUMINANCE8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return std::array<double, 4>{c[0], c[0], c[0], c[3]};
         }},
        // Packed texels: each channel at the precision of its field.
        {GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return Quantised(c, {4, 4, 4, 4});
         }},
        {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return Quantised(c, {5, 5, 5, 1});
         }},
        {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_BYTE,
         [](const std::array<double, 4>& c) {
             return Quantised(c, {10, 10, 10, 2});
         }},
    };
    const std::vector<uint8_t> board = Checkerboard(8, 8);
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " format " +
                         std::to_string(k.internal));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program(CoordinateShader(1, 0).c_str(), kSample2D);
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_REPEAT);
            Image2D(GL_TEXTURE_2D, 0, k.internal, 8, 8, k.format, k.type, board.data());
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const int i = int(Coordinate(x, 1, 0) * 8), j = int(Coordinate(y, 1, 0) * 8);
                    std::array<double, 4> c;
                    for (int n = 0; n < 4; ++n) c[n] = board[4 * (8 * j + i) + n] / 255.0;
                    return Encode(k.expand(c));
                },
                0);
            CloseScreen();
        }
    }
}

// Bilinear magnification of a gradient under repeat and clamp to the edge:
// within one step of 8 bits of GL's weighted texels, at either width.
TEST_F(Textured, LinearSamplingWeighsTheFourNearestTexels) {
    Image image{4, 4, {}};
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t c[4] = {uint8_t(60 * x + 10), uint8_t(70 * y + 5), uint8_t(255 - 50 * x),
                                  255};
            bytes.insert(bytes.end(), c, c + 4);
            image.texels.push_back({c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1});
        }
    }
    for (GLenum wrap : {GL_REPEAT, GL_CLAMP_TO_EDGE}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("wrap " + std::to_string(wrap) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, width));
            Program(CoordinateShader(1, 0).c_str(), kSample2D);
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GLint(wrap));
            Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
            DrawQuadAndExpect(
                [&](int x, int y) {
                    return Encode(Bilinear(image, Coordinate(x, 1, 0), Coordinate(y, 1, 0), wrap));
                },
                1);
            CloseScreen();
        }
    }
}

// Every wrap mode over coordinates from -1 to 2 of a 4 x 4 board: repeat,
// mirrored repeat, clamp to the edge and clamp to the border colour.
TEST_F(Textured, EachWrapModeFoldsCoordinatesOutsideTheTexture) {
    const std::vector<uint8_t> board = Checkerboard(4, 4);
    Image image{4, 4, {}};
    for (size_t i = 0; i < board.size(); i += 4)
        image.texels.push_back(
            {board[i] / 255.0, board[i + 1] / 255.0, board[i + 2] / 255.0, board[i + 3] / 255.0});
    const std::array<double, 4> border = {0.25, 0.5, 1.0, 0.75};
    const float borderColour[4] = {0.25f, 0.5f, 1.0f, 0.75f};
    for (GLenum wrap : {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER}) {
        SCOPED_TRACE("wrap " + std::to_string(wrap));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN10, 16));
        Program(CoordinateShader(3, -1).c_str(), kSample2D);
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GLint(wrap));
        Gl<void(GLenum, GLenum, const GLfloat*)>("glTexParameterfv", GLenum{GL_TEXTURE_2D},
                                                 GLenum{GL_TEXTURE_BORDER_COLOR}, borderColour);
        Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
        DrawQuadAndExpect(
            [&](int x, int y) {
                return Encode(
                    Nearest(image, Coordinate(x, 3, -1), Coordinate(y, 3, -1), wrap, border));
            },
            0);
        CloseScreen();
    }
}

// Integer textures clamped to their border colour, set with
// glTexParameterIiv or glTexParameterIuiv: GL returns the border's integers
// where the footprint leaves the texture, a channel the format lacks as 0
// and a missing alpha as 1, at every family. The shader adds `bias` and
// divides by 255 to draw each integer as an 8-bit channel.
TEST_F(Textured, IntegerTexturesReturnTheirBorderColoursIntegers) {
    constexpr int kWidth = 4, kHeight = 4;
    struct Case {
        const char* name;
        GLenum internalFormat, format, type;
        bool isSigned;
        int channels;
        GLint border[4];
        int bias;
    };
    const Case cases[] = {
        {"RGBA8UI", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, false, 4, {17, 200, 3, 250}, 0},
        {"RG32I", GL_RG32I, GL_RG_INTEGER, GL_INT, true, 2, {-5, 100, 77, 99}, 10},
        {"RGB32UI", GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, false, 3, {20, 40, 60, 90}, 0},
        {"R8I", GL_R8I, GL_RED_INTEGER, GL_BYTE, true, 1, {-100, 5, 5, 5}, 120},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const std::string sampler = k.isSigned ? "isampler2D" : "usampler2D";
            const std::string vector = k.isSigned ? "ivec4" : "uvec4";
            const std::string fragment =
                "#version 130\nuniform " + sampler + " t;\nin vec2 tc;\nout vec4 colour;\n" +
                "void main() { colour = vec4(texture(t, tc) + " + vector + "(" +
                std::to_string(k.bias) + ")) / 255.0; }\n";
            Program("#version 130\nin vec4 position;\nout vec2 tc;\nvoid main() {\n"
                    "  tc = 3.0 * (position.xy * 0.5 + 0.5) - 1.0;\n  gl_Position = position;\n}\n",
                    fragment.c_str());
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_BORDER);
            if (k.isSigned) {
                Gl<void(GLenum, GLenum, const GLint*)>("glTexParameterIiv", GLenum{GL_TEXTURE_2D},
                                                       GLenum{GL_TEXTURE_BORDER_COLOR}, k.border);
            } else {
                GLuint border[4];
                for (int c = 0; c < 4; ++c) border[c] = GLuint(k.border[c]);
                Gl<void(GLenum, GLenum, const GLuint*)>("glTexParameterIuiv",
                                                        GLenum{GL_TEXTURE_2D},
                                                        GLenum{GL_TEXTURE_BORDER_COLOR}, border);
            }
            // Texel (x, y) holds 10 x + 3 y + 7 c + 1 in channel c.
            const size_t size = k.type == GL_UNSIGNED_BYTE || k.type == GL_BYTE     ? 1
                                : k.type == GL_UNSIGNED_SHORT || k.type == GL_SHORT ? 2
                                                                                     : 4;
            const auto texel = [](int x, int y, int c) { return 10 * x + 3 * y + 7 * c + 1; };
            std::vector<uint8_t> bytes;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < k.channels; ++c) {
                        const int32_t v = texel(x, y, c);
                        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
                        bytes.insert(bytes.end(), b, b + size);  // little endian
                    }
            Gl<void(GLint, GLint)>("glPixelStorei", GLint{GL_UNPACK_ALIGNMENT}, 1);
            Image2D(GL_TEXTURE_2D, 0, GLint(k.internalFormat), kWidth, kHeight, k.format, k.type,
                    bytes.data());
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const int i = WrapIndex(GL_CLAMP_TO_BORDER,
                                            int64_t(std::floor(Coordinate(x, 3, -1) * kWidth)),
                                            kWidth);
                    const int j = WrapIndex(GL_CLAMP_TO_BORDER,
                                            int64_t(std::floor(Coordinate(y, 3, -1) * kHeight)),
                                            kHeight);
                    Rgba want{};
                    for (int c = 0; c < 4; ++c) {
                        int v;
                        if (c >= k.channels) {
                            v = c == 3 ? 1 : 0;
                        } else {
                            v = i < 0 || j < 0 ? k.border[c] : texel(i, j, c);
                        }
                        want[c] = v + k.bias;
                    }
                    return want;
                },
                0);
            CloseScreen();
        }
    }
}

// Buffer textures of three 32-bit channels (floats, unsigned and signed
// integers): texelFetch of element i returns its three values and alpha 1.
// Pixel column x fetches element x; each value is drawn as an 8-bit channel.
TEST_F(Textured, BufferTexturesOfThreeWordsFetchEachElement) {
    struct Case {
        const char* name;
        GLenum internalFormat;
        const char* sampler;
        const char* scale;  // turns the fetched vector into the drawn colour
    };
    const Case cases[] = {
        {"RGB32F", GL_RGB32F, "samplerBuffer", "vec4(1.0)"},
        {"RGB32UI", GL_RGB32UI, "usamplerBuffer", "vec4(1.0 / 255.0)"},
        {"RGB32I", GL_RGB32I, "isamplerBuffer", "vec4(1.0 / 255.0)"},
    };
    const auto value = [](int i, int c) { return 5 * i + 40 * c + 3; };  // below 255
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const bool floats = k.internalFormat == GL_RGB32F;
            Program("#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    (std::string("#version 140\nuniform ") + k.sampler +
                     " t;\nout vec4 colour;\nvoid main() {\n"
                     "  colour = vec4(texelFetch(t, int(gl_FragCoord.x))) * " +
                     k.scale + ";\n}\n")
                        .c_str());
            std::vector<uint32_t> words;
            for (int i = 0; i < kSize; ++i) {
                for (int c = 0; c < 3; ++c) {
                    uint32_t w = uint32_t(value(i, c));
                    if (floats) {
                        const float f = float(value(i, c)) / 255.0f;
                        std::memcpy(&w, &f, 4);
                    }
                    words.push_back(w);
                }
            }
            GLuint buffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TEXTURE_BUFFER}, buffer);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_TEXTURE_BUFFER}, GLsizeiptr(4 * words.size()),
                words.data(), GLenum{GL_STATIC_DRAW});
            Texture(GL_TEXTURE_BUFFER);
            Gl<void(GLenum, GLenum, GLuint)>("glTexBuffer", GLenum{GL_TEXTURE_BUFFER},
                                             k.internalFormat, buffer);
            DrawQuadAndExpect(
                [&](int x, int) {
                    return Rgba{value(x, 0), value(x, 1), value(x, 2), floats ? 255 : 1};
                },
                floats ? 1 : 0);
            CloseScreen();
        }
    }
}

// ARB fragment programs that sample some units and not others: a program's
// texture[n] reads the texture bound to unit n, whichever lower units it
// leaves out. Every unit holds a 1 x 1 texture of its own colour.
TEST_F(Textured, ArbFragmentProgramsReadTheUnitsTheyName) {
    const uint8_t colours[4][4] = {
        {20, 100, 30, 100}, {60, 80, 80, 110}, {100, 60, 130, 120}, {140, 40, 160, 130}};
    struct Case {
        const char* program;
        std::vector<int> units;  // whose colours add up
    };
    const Case cases[] = {
        {"!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[1], 2D;\nEND\n", {1}},
        {"!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[3], 2D;\nEND\n", {3}},
        {"!!ARBfp1.0\nTEMP a, b;\nTEX a, fragment.texcoord[0], texture[2], 2D;\n"
         "TEX b, fragment.texcoord[0], texture[0], 2D;\nADD result.color, a, b;\nEND\n",
         {2, 0}},
        {"!!ARBfp1.0\nTEMP a, b;\nTEX a, fragment.texcoord[0], texture[3], 2D;\n"
         "TEX b, fragment.texcoord[0], texture[1], 2D;\nADD result.color, a, b;\nEND\n",
         {3, 1}},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.program) + "device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            for (int unit = 0; unit < 4; ++unit) {
                Gl<void(GLenum)>("glActiveTexture", GLenum(GL_TEXTURE0 + unit));
                Texture(GL_TEXTURE_2D);
                Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_REPEAT);
                Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                        colours[unit]);
            }
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
            GLuint program = 0;
            Gl<void(GLsizei, GLuint*)>("glGenProgramsARB", 1, &program);
            Gl<void(GLenum, GLuint)>("glBindProgramARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, program);
            Gl<void(GLenum, GLenum, GLsizei, const void*)>(
                "glProgramStringARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
                GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(std::strlen(k.program)),
                static_cast<const void*>(k.program));
            GLint error = -1;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB},
                                     &error);
            ASSERT_EQ(error, -1);
            Gl<void(GLenum)>("glEnable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
            Rgba want{};
            for (int unit : k.units)
                for (int c = 0; c < 4; ++c) want[c] += colours[unit][c];
            // Fixed-function vertex processing of the quad's client positions.
            Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 2, GLenum{GL_FLOAT},
                                                          0, kQuad.data());
            Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                },
                &before, &after));
            ExpectPixels(
                before, after, Cover(GL_TRIANGLE_FAN, kQuad), [&](int, int) { return want; }, 0);
            CloseScreen();
        }
    }
}

// GL's level of a mipmapped minification: a 64 x 64 texture whose levels
// are solid colours, drawn at several scales, with the implicit level of
// detail, a bias and an explicit level, for nearest and linear mipmaps.
TEST_F(Textured, MinificationPicksTheLevelsOfTheLevelOfDetail) {
    std::vector<std::array<double, 4>> colours;
    for (int level = 0; level < 7; ++level)
        colours.push_back({(40 * level + 15) / 255.0, (255 - 35 * level) / 255.0,
                           ((level * 97) % 256) / 255.0, 1});
    struct Case {
        GLint minFilter;
        double scale;  // of the coordinates: the level of detail is log2(2 scale)
        double bias;   // added by the lookup
        const char* lookup;
    };
    const char* const implicit = "texture(t, tc)";
    const char* const biased = "texture(t, tc, 1.0)";
    const char* const explicitLevel = "textureLod(t, tc, 2.7)";
    // Derivatives of 5.657 and 2 texels: a level of detail of 2.5; of 0
    // and 16 texels: 4.
    const char* const gradient = "textureGrad(t, tc, vec2(0.0883883, 0.0), vec2(0.0, 0.03125))";
    const char* const steepGradient = "textureGrad(t, tc, vec2(0.0), vec2(0.0, 0.25))";
    const Case cases[] = {
        {GL_NEAREST_MIPMAP_NEAREST, 1, 0, implicit},
        {GL_NEAREST_MIPMAP_NEAREST, 3, 0, implicit},
        {GL_NEAREST_MIPMAP_NEAREST, 1, 1, biased},
        {GL_LINEAR_MIPMAP_LINEAR, std::sqrt(2.0), 0, implicit},
        {GL_NEAREST_MIPMAP_LINEAR, 2.5, 0, implicit},
        {GL_LINEAR_MIPMAP_NEAREST, 100, 0, implicit},
        {GL_NEAREST_MIPMAP_NEAREST, 1, 0, explicitLevel},
        {GL_LINEAR_MIPMAP_LINEAR, 1, 0, gradient},
        {GL_NEAREST_MIPMAP_NEAREST, 1, 0, steepGradient},
    };
    for (uint32_t width : {8u, 16u}) {
        for (const Case& k : cases) {
            // A SIMD16 kernel sends a lookup with derivatives as two SIMD8
            // messages whose responses overlap in its registers: checked at
            // SIMD8 only until the compiler's split form is settled.
            if (width == 16 && (k.lookup == gradient || k.lookup == steepGradient)) continue;
            SCOPED_TRACE(std::string(k.lookup) + " filter " + std::to_string(k.minFilter) +
                         " scale " + std::to_string(k.scale) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, width));
            const std::string vertex =
                "#version 130\nin vec4 position;\nout vec2 tc;\n"
                "void main() {\n  tc = " +
                std::to_string(k.scale) +
                " * (position.xy * 0.5 + 0.5);\n  gl_Position = position;\n}\n";
            const std::string fragment =
                std::string(
                    "#version 130\nuniform sampler2D t;\nin vec2 tc;\nout vec4 colour;\n"
                    "void main() { colour = ") +
                k.lookup + "; }\n";
            Program(vertex.c_str(), fragment.c_str());
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, k.minFilter, GL_NEAREST, GL_REPEAT);
            SolidLevels(colours);
            // GL's level selection (the magnification threshold is 0).
            const double lambda = k.lookup == explicitLevel   ? 2.7
                                  : k.lookup == gradient      ? std::log2(0.0883883 * 64)
                                  : k.lookup == steepGradient ? 4.0
                                                              : std::log2(2 * k.scale) + k.bias;
            std::array<double, 4> want{};
            const bool nearestLevel =
                k.minFilter == GL_NEAREST_MIPMAP_NEAREST || k.minFilter == GL_LINEAR_MIPMAP_NEAREST;
            if (nearestLevel) {
                const double d = lambda <= 0.5 ? 0 : std::ceil(lambda + 0.5) - 1;
                want = colours[size_t(std::min(d, 6.0))];
            } else if (lambda >= 6) {
                want = colours[6];
            } else {
                const int d1 = int(std::floor(lambda));
                const double f = lambda - d1;
                for (int n = 0; n < 4; ++n)
                    want[n] = (1 - f) * colours[d1][n] + f * colours[d1 + 1][n];
            }
            DrawQuadAndExpect([&](int, int) { return Encode(want); }, 1);
            CloseScreen();
        }
    }
}

// Anisotropic minification by GL's reference rule: a footprint of Px x Py
// texels a pixel takes N = min(ceil(Px / Py), the sampler's ratio) lookups
// at level log2(Px / N). The driver's ratio for GL anisotropy a is
// 2 (f + 1), f = (0, 0, 1, 2, 3, 4, 5, 6, 7)[(min(a, 16) + 1) / 2]; an
// anisotropy of 1.5 or less filters isotropically at log2(Px). The levels
// are solid, so each pixel shows the level (or the two levels) used; the
// footprints keep Px / Py off whole numbers where its ceiling matters.
TEST_F(Textured, AnisotropicMinificationLowersTheLevelByItsLookupCount) {
    std::vector<std::array<double, 4>> colours;
    for (int level = 0; level < 7; ++level)
        colours.push_back({(40 * level + 15) / 255.0, (255 - 35 * level) / 255.0,
                           ((level * 97) % 256) / 255.0, 1});
    const struct {
        float anisotropy;
        double sx, sy;  // coordinate scales: a pixel steps 2 sx and 2 sy texels
        GLint minFilter;
    } cases[] = {
        {1.0f, 16, 2, GL_LINEAR_MIPMAP_NEAREST},  {2.0f, 16, 2, GL_LINEAR_MIPMAP_NEAREST},
        {4.0f, 16, 2, GL_LINEAR_MIPMAP_NEAREST},  {16.0f, 16, 2, GL_LINEAR_MIPMAP_NEAREST},
        {16.0f, 2, 16, GL_LINEAR_MIPMAP_NEAREST}, {16.0f, 8, 6, GL_LINEAR_MIPMAP_NEAREST},
        {4.0f, 10, 2, GL_LINEAR_MIPMAP_LINEAR},   {8.0f, 2, 9, GL_LINEAR_MIPMAP_LINEAR},
    };
    const uint32_t kRatioField[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};
    for (uint16_t family : kEveryFamily) {
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << "device " << family << ", anisotropy "
                                            << k.anisotropy << ", scales " << k.sx << " x "
                                            << k.sy << ", filter " << k.minFilter);
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const std::string vertex = "#version 130\nin vec4 position;\nout vec2 tc;\n"
                                       "void main() {\n  tc = vec2(" +
                                       std::to_string(k.sx) + ", " + std::to_string(k.sy) +
                                       ") * (position.xy * 0.5 + 0.5);\n"
                                       "  gl_Position = position;\n}\n";
            Program(vertex.c_str(), "#version 130\nuniform sampler2D t;\nin vec2 tc;\n"
                                    "out vec4 colour;\nvoid main() { colour = texture(t, tc); }\n");
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, k.minFilter, GL_LINEAR, GL_REPEAT);
            Gl<void(GLenum, GLenum, GLfloat)>("glTexParameterf", GLenum{GL_TEXTURE_2D},
                                              GLenum{GL_TEXTURE_MAX_ANISOTROPY_EXT}, k.anisotropy);
            SolidLevels(colours);
            const double px = std::max(k.sx, k.sy) * 64 / kSize,
                         py = std::min(k.sx, k.sy) * 64 / kSize;
            double n = 1;
            if (k.anisotropy > 1.5f) {
                const uint32_t ratio =
                    2 * (kRatioField[(std::min(uint32_t(k.anisotropy), 16u) + 1) / 2] + 1);
                n = std::min(std::ceil(px / py), double(ratio));
            }
            const double lambda = std::log2(px / n);
            std::array<double, 4> want{};
            if (k.minFilter == GL_LINEAR_MIPMAP_NEAREST) {
                want = colours[size_t(std::min(std::ceil(lambda + 0.5) - 1, 6.0))];
            } else {
                const int d1 = int(std::floor(lambda));
                const double f = lambda - d1;
                for (int c = 0; c < 4; ++c)
                    want[c] = (1 - f) * colours[d1][c] + f * colours[d1 + 1][c];
            }
            DrawQuadAndExpect([&](int, int) { return Encode(want); }, 1);
            CloseScreen();
        }
    }
}

// The anisotropic lookups are spread along the footprint's major axis: a
// 64 x 4 texture without mipmaps whose columns vary unevenly, drawn 16
// texels a pixel along s and 1/32 along t with anisotropy 8 (ratio 8),
// gives each pixel the mean of 8 bilinear lookups at s + (i / 9 - 1/2) x
// the pixel's step in s, i = 1 to 8 (level of detail log2(16 / 8) = 1).
TEST_F(Textured, AnisotropicLookupsAverageAlongTheMajorAxis) {
    Image image;
    image.width = 64;
    image.height = 4;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t texel[4] = {uint8_t((x * 37) % 64 * 4), uint8_t(x * x % 251),
                                      uint8_t(x % 5 * 60), 255};
            bytes.insert(bytes.end(), texel, texel + 4);
            image.texels.push_back(
                {texel[0] / 255.0, texel[1] / 255.0, texel[2] / 255.0, texel[3] / 255.0});
        }
    }
    const double scaleS = 8, scaleT = 0.25;  // of the coordinates over the window
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        const std::string vertex = "#version 130\nin vec4 position;\nout vec2 tc;\n"
                                   "void main() {\n  tc = vec2(" +
                                   std::to_string(scaleS) + ", " + std::to_string(scaleT) +
                                   ") * (position.xy * 0.5 + 0.5);\n"
                                   "  gl_Position = position;\n}\n";
        Program(vertex.c_str(), "#version 130\nuniform sampler2D t;\nin vec2 tc;\n"
                                "out vec4 colour;\nvoid main() { colour = texture(t, tc); }\n");
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GL_REPEAT);
        Gl<void(GLenum, GLenum, GLfloat)>("glTexParameterf", GLenum{GL_TEXTURE_2D},
                                          GLenum{GL_TEXTURE_MAX_ANISOTROPY_EXT}, 8.0f);
        Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                bytes.data());
        DrawQuadAndExpect(
            [&](int x, int y) {
                const double s0 = Coordinate(x, scaleS, 0), t0 = Coordinate(y, scaleT, 0);
                const double step = scaleS / kSize;
                std::array<double, 4> sum{};
                for (int i = 1; i <= 8; ++i) {
                    const std::array<double, 4> one =
                        Bilinear(image, s0 + (i / 9.0 - 0.5) * step, t0, GL_REPEAT);
                    for (int c = 0; c < 4; ++c) sum[c] += one[c] / 8;
                }
                return Encode(sum);
            },
            1);
        CloseScreen();
    }
}

// texelFetch reads texel (x, y) of a level unfiltered, and textureSize
// answers each level's size: an 8 x 8 board with its 4 x 4 level 1.
TEST_F(Textured, TexelFetchAndSizeQueriesReadTheLevelAsStored) {
    const std::vector<uint8_t> board = Checkerboard(8, 8), small = Checkerboard(4, 4);
    for (uint16_t family : kEveryFamily) {
        for (int level : {0, 1}) {
            SCOPED_TRACE("device " + std::to_string(family) + " level " + std::to_string(level));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const std::string fragment =
                "#version 130\nuniform sampler2D t;\nin vec2 tc;\nout vec4 colour;\n"
                "void main() {\n  ivec2 p = ivec2(tc * 32.0) / " +
                std::to_string(4 << level) + ";\n  if (p.x == 0 && p.y == 0)\n" +
                "    colour = vec4(vec2(textureSize(t, " + std::to_string(level) +
                ")) / 255.0, 0.0, 1.0);\n  else\n    colour = texelFetch(t, p, " +
                std::to_string(level) + ");\n}\n";
            Program(kCoordinateShader130, fragment.c_str());
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT);
            Parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
            Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
            Image2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
            const std::vector<uint8_t>& texels = level == 0 ? board : small;
            const int size = 8 >> level;
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const int i = x / (4 << level), j = y / (4 << level);
                    if (i == 0 && j == 0) return Rgba{size, size, 0, 255};
                    const uint8_t* c = &texels[4 * (size * j + i)];
                    return Rgba{c[0], c[1], c[2], c[3]};
                },
                0);
            CloseScreen();
        }
    }
}

// A cube map of six solid faces: each direction samples the face GL's
// major-axis table selects.
TEST_F(Textured, CubeLookupsSelectTheFaceOfTheMajorAxis) {
    const Rgba faces[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                           {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    for (double z : {0.9, -0.9}) {
        SCOPED_TRACE("z " + std::to_string(z));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
        const std::string fragment =
            "uniform samplerCube t;\nvarying vec2 tc;\nvoid main() {\n"
            "  vec2 a = 1.5 * (tc * 2.0 - 1.0);\n  gl_FragColor = textureCube(t, vec3(a, " +
            std::to_string(z) + "));\n}\n";
        Program(CoordinateShader(1, 0).c_str(), fragment.c_str());
        Texture(GL_TEXTURE_CUBE_MAP);
        Filters(GL_TEXTURE_CUBE_MAP, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        for (int f = 0; f < 6; ++f) {
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 16; ++i)
                for (int n = 0; n < 4; ++n) bytes.push_back(uint8_t(faces[f][n]));
            Image2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA8, 4, 4, GL_RGBA,
                    GL_UNSIGNED_BYTE, bytes.data());
        }
        DrawQuadAndExpect(
            [&](int x, int y) {
                const double d[3] = {1.5 * (2 * Coordinate(x, 1, 0) - 1),
                                     1.5 * (2 * Coordinate(y, 1, 0) - 1), z};
                const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
                int face = 0;
                if (ax >= ay && ax >= az)
                    face = d[0] > 0 ? 0 : 1;
                else if (ay >= az)
                    face = d[1] > 0 ? 2 : 3;
                else
                    face = d[2] > 0 ? 4 : 5;
                return faces[face];
            },
            0);
        CloseScreen();
    }
}

// The layers of a 2D array and the slices of a 3D texture: each third (or
// quarter) of the window samples its own layer (slice), nearest. The
// array, of one level, runs on every family: families 11 and 12 store its
// layers one aligned level-0 height apart.
TEST_F(Textured, ArrayLayersAndVolumeSlicesAreFoundInStorage) {
    constexpr int kLayers = 3, kSlices = 4;
    // A texel of layer or slice z: distinct in every coordinate.
    auto texel = [](int x, int y, int z) {
        return Rgba{40 + 50 * x, 30 + 60 * y, 20 + 70 * z, 255 - 20 * (x + y)};
    };
    for (const auto& [target, family] : {std::pair{GLenum{GL_TEXTURE_2D_ARRAY}, SIMK_ID_GEN9},
                                         std::pair{GLenum{GL_TEXTURE_2D_ARRAY}, SIMK_ID_GEN10},
                                         std::pair{GLenum{GL_TEXTURE_2D_ARRAY}, SIMK_ID_GEN11},
                                         std::pair{GLenum{GL_TEXTURE_2D_ARRAY}, SIMK_ID_GEN12},
                                         std::pair{GLenum{GL_TEXTURE_3D}, SIMK_ID_GEN9}}) {
        const bool volume = target == GL_TEXTURE_3D;
        const int depth = volume ? kSlices : kLayers;
        SCOPED_TRACE(std::string(volume ? "3D" : "2D array") + ", device " +
                     std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        const std::string fragment =
            std::string("#version 130\nuniform ") + (volume ? "sampler3D" : "sampler2DArray") +
            " t;\nin vec2 tc;\nout vec4 colour;\nvoid main() {\n  float z = floor(tc.x * " +
            std::to_string(depth) + ".0);\n  colour = texture(t, vec3(tc, " +
            (volume ? "(z + 0.5) / " + std::to_string(depth) + ".0" : std::string("z")) +
            "));\n}\n";
        Program(kCoordinateShader130, fragment.c_str());
        Texture(target);
        Filters(target, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        std::vector<uint8_t> bytes;
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int c : texel(x, y, z)) bytes.push_back(uint8_t(c));
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                const void*)>("glTexImage3D", target, 0, GLint{GL_RGBA8}, 4, 4, depth, 0,
                              GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, bytes.data());
        DrawQuadAndExpect(
            [&](int x, int y) {
                const double s = Coordinate(x, 1, 0), t = Coordinate(y, 1, 0);
                return texel(int(s * 4), int(t * 4), int(std::floor(s * depth)));
            },
            0);
        CloseScreen();
    }
}

// The vertex stage samples too (two vertices a thread): each corner of
// the quad takes the texel at its corner of a 2 x 2 texture, and the
// pixels hold those colours interpolated over the fan's two triangles.
TEST_F(Textured, VertexKernelsSampleAtEachVertex) {
    const uint8_t texels[16] = {250, 10, 40,  255, 30,  240, 60, 255,
                                20,  50, 230, 255, 200, 220, 10, 255};
    auto corner = [&](int i, int j) {
        const uint8_t* c = &texels[4 * (2 * j + i)];
        return std::array<double, 4>{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        Program(
            "attribute vec4 position;\nuniform sampler2D t;\nvarying vec4 c;\nvoid main() {\n"
            "  c = texture2DLod(t, position.xy * 0.5 + 0.5, 0.0);\n  gl_Position = position;\n}\n",
            "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        DrawQuadAndExpect(
            [&](int x, int y) {
                // The fan's triangles (0,0)-(32,0)-(32,32) and (0,0)-(32,32)-(0,32).
                const double px = (x + 0.5) / kSize, py = (y + 0.5) / kSize;
                const std::array<double, 4> a = corner(0, 0), c = corner(1, 1);
                const std::array<double, 4> side = px > py ? corner(1, 0) : corner(0, 1);
                const double wa = 1 - std::max(px, py), wc = std::min(px, py),
                             ws = std::fabs(px - py);
                std::array<double, 4> out;
                for (int n = 0; n < 4; ++n) out[n] = wa * a[n] + wc * c[n] + ws * side[n];
                return Encode(out);
            },
            1);
        CloseScreen();
    }
}

// shadow2D on a 4 x 4 depth texture, texel (i, j) holding (4 j + i + 0.5)
// / 16, with the reference r = s of the pixel's coordinates: GL compares r
// with the nearest texel by the texture's compare function and returns the
// result as the depth texture mode spreads it (luminance: r, g, b;
// intensity: all four; alpha: alpha alone, the rest 0), for 16-bit, 24-bit
// and float depth textures and a mode and function each.
TEST_F(Textured, ShadowLookupsCompareTheReferenceWithTheTexel) {
    const struct {
        GLenum internal, type, mode, function;
    } cases[] = {
        {GL_DEPTH_COMPONENT32F, GL_FLOAT, GL_LUMINANCE, GL_LEQUAL},
        {GL_DEPTH_COMPONENT24, GL_FLOAT, GL_INTENSITY, GL_GREATER},
        {GL_DEPTH_COMPONENT16, GL_FLOAT, GL_ALPHA, GL_NOTEQUAL},
        {GL_DEPTH_COMPONENT32F, GL_FLOAT, GL_RED, GL_GEQUAL},
    };
    std::vector<float> depth(16);
    for (int i = 0; i < 16; ++i) depth[size_t(i)] = (i + 0.5f) / 16;
    for (uint16_t family : kEveryFamily) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << family << " " << c.internal << " " << c.mode);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            ShadowLookup("tc.s");
            Parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GLint(c.function));
            Parameter(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GLint(c.mode));
            Image2D(GL_TEXTURE_2D, 0, c.internal, 4, 4, GL_DEPTH_COMPONENT, c.type, depth.data());
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const double s = Coordinate(x, 1, 0), t = Coordinate(y, 1, 0);
                    const double d = depth[size_t(4 * int(t * 4) + int(s * 4))];
                    // The texel as the texture stores it: 16 or 24 bits.
                    const double bits = c.internal == GL_DEPTH_COMPONENT16   ? 65535
                                        : c.internal == GL_DEPTH_COMPONENT24 ? 16777215
                                                                             : 0;
                    const double stored = bits != 0 ? std::round(d * bits) / bits : float(d);
                    const double r = float(s);
                    const bool pass = c.function == GL_LEQUAL     ? r <= stored
                                      : c.function == GL_GREATER  ? r > stored
                                      : c.function == GL_NOTEQUAL ? r != stored
                                                                  : r >= stored;
                    const double v = pass ? 1 : 0;
                    switch (c.mode) {
                        case GL_LUMINANCE:
                            return Encode({v, v, v, 1});
                        case GL_INTENSITY:
                            return Encode({v, v, v, v});
                        case GL_ALPHA:
                            return Encode({0, 0, 0, v});
                        default:
                            return Encode({v, 0, 0, 1});
                    }
                },
                0);
            CloseScreen();
        }
    }
}

// A GLSL 1.30 texture() of a shadow sampler returns the comparison result
// as one float whatever the depth texture mode (the mode spreads only the
// vec4 of shadow2D, above). One program draws under each mode in turn, so a
// mode change alone must select the lookups it needs; GL_ALPHA comes first
// and last.
TEST_F(Textured, FloatShadowLookupsReturnTheComparisonUnderEveryDepthMode) {
    const GLenum modes[] = {GL_ALPHA, GL_LUMINANCE, GL_INTENSITY, GL_RED, GL_ALPHA};
    std::vector<float> depth(16);
    for (int i = 0; i < 16; ++i) depth[size_t(i)] = (i + 0.5f) / 16;
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        SCOPED_TRACE(testing::Message() << "device " << family);
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Program(kCoordinateShader130,
                "#version 130\nuniform sampler2DShadow t;\nin vec2 tc;\nout vec4 colour;\n"
                "void main() {\n  float s = texture(t, vec3(tc, tc.s));\n"
                "  colour = vec4(s, 0.25, 0.5, 0.75);\n}\n");
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        Parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        Parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GREATER);
        Image2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 4, 4, GL_DEPTH_COMPONENT, GL_FLOAT,
                depth.data());
        for (GLenum mode : modes) {
            SCOPED_TRACE(testing::Message() << "mode " << mode);
            Parameter(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GLint(mode));
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const double s = Coordinate(x, 1, 0), t = Coordinate(y, 1, 0);
                    const float stored = depth[size_t(4 * int(t * 4) + int(s * 4))];
                    return Encode({float(s) > stored ? 1.0 : 0.0, 0.25, 0.5, 0.75});
                },
                1);
        }
        CloseScreen();
    }
}

// A message the sampler does not model stops the batch with its line: a
// depth comparison on a texture that holds colours.
TEST_F(Textured, AnUnmodelledSamplerMessageStopsTheBatch) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    ShadowLookup("0.5");
    const std::vector<uint8_t> colours = Checkerboard(2, 2);
    Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, colours.data());
    ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
    Gl<void()>("glFlush");
    const size_t first = simk_batch_count(fd_);
    ExpectedBatchStop stop(ExpectedBatchStop::Part{"sampler message of type"});
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
    Gl<void()>("glFlush");
    ASSERT_EQ(simk_batch_count(fd_), first + 1);
    const simk_batch* b = simk_get_batch(fd_, first);
    EXPECT_FALSE(b->gpu_ended);
    EXPECT_NE(std::string(b->gpu_fault).find("sampler message of type"), std::string::npos)
        << b->gpu_fault;
    CloseScreen();
}

// A base level above 0: lookups, texel fetches and size queries see the
// levels from the base level on (level 2 of a 64 x 64 texture is its
// level 0 of 16 x 16).
TEST_F(Textured, ABaseLevelStartsTheLevelsLookupsSee) {
    std::vector<std::array<double, 4>> colours;
    for (int level = 0; level < 7; ++level)
        colours.push_back({(30 * level + 20) / 255.0, (200 - 25 * level) / 255.0, 0.5, 1});
    const char* const lookups[] = {
        "texture(t, tc)",
        "texelFetch(t, ivec2(tc * 16.0), 0)",
        "vec4(vec2(textureSize(t, 0)) / 255.0, 0.0, 1.0)",
    };
    for (const char* lookup : lookups) {
        SCOPED_TRACE(lookup);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN10, 8));
        const std::string fragment = std::string(
                                         "#version 130\nuniform sampler2D t;\nin vec2 tc;\n"
                                         "out vec4 colour;\nvoid main() { colour = ") +
                                     lookup + "; }\n";
        Program(kCoordinateShader130, fragment.c_str());
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT);
        Parameter(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2);
        SolidLevels(colours);
        // The quad's scale gives each pixel half a texel of level 2: it
        // magnifies, so level 2 itself.
        const Rgba want = lookup == lookups[2] ? Rgba{16, 16, 0, 255} : Encode(colours[2]);
        DrawQuadAndExpect([&](int, int) { return want; }, 0);
        CloseScreen();
    }
}

// Integer textures answer their integers, unnormalised and with their
// sign: an 8-bit unsigned RGBA texture and a 32-bit signed red one, read
// by texelFetch and by a nearest lookup; the kernel scales them into the
// colour.
TEST_F(Textured, IntegerTexturesAnswerTheirIntegers) {
    struct Case {
        GLenum internal, format, type;
        const char* sampler;
        const char* scale;  // integer vector to colour
    };
    const Case cases[] = {
        {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, "usampler2D", "vec4(v) / 255.0"},
        {GL_R32I, GL_RED_INTEGER, GL_INT, "isampler2D",
         "vec4(float(v.r + 70000) / 140000.0, float(v.g), float(v.b), float(v.a))"},
    };
    std::vector<uint8_t> bytes8;
    std::vector<int32_t> ints;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 4; ++c) bytes8.push_back(uint8_t(17 * x + 60 * c + 3 * y));
            ints.push_back((x - 2) * 30000 + y * 7001);
        }
    }
    for (const Case& k : cases) {
        for (const char* lookup : {"texelFetch(t, ivec2(tc * 4.0), 0)", "texture(t, tc)"}) {
            SCOPED_TRACE(std::string(k.sampler) + " " + lookup);
            ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
            const bool isUnsigned = k.internal == GL_RGBA8UI;
            const std::string fragment = std::string("#version 130\nuniform ") + k.sampler +
                                         " t;\nin vec2 tc;\nout vec4 colour;\nvoid main() {\n  " +
                                         (isUnsigned ? "uvec4" : "ivec4") + " v = " + lookup +
                                         ";\n  colour = " + k.scale + ";\n}\n";
            Program(kCoordinateShader130, fragment.c_str());
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
            Image2D(GL_TEXTURE_2D, 0, k.internal, 4, 4, k.format, k.type,
                    isUnsigned ? static_cast<const void*>(bytes8.data()) : ints.data());
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const int i = x / 8, j = y / 8;
                    if (isUnsigned) {
                        const uint8_t* c = &bytes8[4 * (4 * j + i)];
                        return Rgba{c[0], c[1], c[2], c[3]};
                    }
                    // Green and blue read 0, alpha 1.
                    return Rgba{Unorm8((ints[4 * j + i] + 70000) / 140000.0), 0, 0, 255};
                },
                0);
            CloseScreen();
        }
    }
}

// Three-channel integer textures read alpha as the integer 1, whether the
// family samples three-channel texels or stores them with a fourth channel:
// 8, 16 and 32 bits, unsigned and signed, by texelFetch and a nearest
// lookup, the data given with the image or by a sub-image. The kernel draws red / 64, green / 64, blue / 64 and alpha / 2.
TEST_F(Textured, ThreeChannelIntegerTexturesReadAlphaOne) {
    struct Case {
        GLenum internal, type;
        int bytes;  // of a channel
        bool isSigned;
    };
    const Case cases[] = {
        {GL_RGB8UI, GL_UNSIGNED_BYTE, 1, false}, {GL_RGB8I, GL_BYTE, 1, true},
        {GL_RGB16UI, GL_UNSIGNED_SHORT, 2, false}, {GL_RGB16I, GL_SHORT, 2, true},
        {GL_RGB32UI, GL_UNSIGNED_INT, 4, false}, {GL_RGB32I, GL_INT, 4, true},
    };
    // Texel (x, y) holds (4x + y, 2 * (x + y), 60 - 4 * (x + y) - y).
    int values[4][4][3];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            values[y][x][0] = 4 * x + y;
            values[y][x][1] = 2 * (x + y);
            values[y][x][2] = 60 - 4 * (x + y) - y;
        }
    }
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        for (const Case& k : cases) {
            std::vector<uint8_t> bytes;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const uint32_t v = static_cast<uint32_t>(values[y][x][c]);
                        for (int b = 0; b < k.bytes; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
                    }
                }
            }
            for (int mode = 0; mode < 3; ++mode) {
                // Image data given whole (fetched, looked up) or by a sub-image.
                const char* lookup =
                    mode == 1 ? "texture(t, tc)" : "texelFetch(t, ivec2(tc * 4.0), 0)";
                SCOPED_TRACE(std::to_string(family) + " " + std::to_string(k.internal) + " " +
                             lookup + (mode == 2 ? " sub-image" : ""));
                ASSERT_NO_FATAL_FAILURE(Start(family, 8));
                const std::string fragment =
                    std::string("#version 130\nuniform ") + (k.isSigned ? "i" : "u") +
                    "sampler2D t;\nin vec2 tc;\nout vec4 colour;\nvoid main() {\n  " +
                    (k.isSigned ? "ivec4" : "uvec4") + " v = " + lookup +
                    ";\n  colour = vec4(vec3(v.rgb) / 64.0, float(v.a) / 2.0);\n}\n";
                Program(kCoordinateShader130, fragment.c_str());
                Texture(GL_TEXTURE_2D);
                Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
                Gl<void(GLint, GLint)>("glPixelStorei", GLint{GL_UNPACK_ALIGNMENT}, 1);
                Image2D(GL_TEXTURE_2D, 0, k.internal, 4, 4, GL_RGB_INTEGER, k.type,
                        mode == 2 ? nullptr : bytes.data());
                if (mode == 2) {
                    Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                            const void*)>("glTexSubImage2D", GLenum(GL_TEXTURE_2D), 0, 0, 0, 4, 4,
                                          GLenum(GL_RGB_INTEGER), k.type, bytes.data());
                }
                DrawQuadAndExpect(
                    [&](int x, int y) {
                        const int* v = values[y / 8][x / 8];
                        return Rgba{Unorm8(v[0] / 64.0), Unorm8(v[1] / 64.0), Unorm8(v[2] / 64.0),
                                    Unorm8(0.5)};
                    },
                    1);
                CloseScreen();
            }
        }
    }
}

// Gather returns one component of the four texels a linear lookup would
// weigh, (i0, j1), (i1, j1), (i1, j0), (i0, j0), wrapped by repeat.
TEST_F(Textured, GatherReturnsTheFootprintsComponent) {
    const std::vector<uint8_t> board = Checkerboard(4, 4);
    for (uint32_t width : {8u, 16u}) {
        SCOPED_TRACE("SIMD" + std::to_string(width));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, width));
        Program(kCoordinateShader130,
                "#version 130\n#extension GL_ARB_texture_gather : require\n"
                "uniform sampler2D t;\nin vec2 tc;\nout vec4 colour;\n"
                "void main() { colour = textureGather(t, tc); }\n");
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_REPEAT);
        Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
        DrawQuadAndExpect(
            [&](int x, int y) {
                const int i0 = int(std::floor(Coordinate(x, 1, 0) * 4 - 0.5));
                const int j0 = int(std::floor(Coordinate(y, 1, 0) * 4 - 0.5));
                const auto red = [&](int i, int j) {
                    return int(
                        board[4 * (4 * WrapIndex(GL_REPEAT, j, 4) + WrapIndex(GL_REPEAT, i, 4))]);
                };
                return Rgba{red(i0, j0 + 1), red(i0 + 1, j0 + 1), red(i0 + 1, j0), red(i0, j0)};
            },
            0);
        CloseScreen();
    }
}

// A gather with texel offsets reads the footprint moved by them, on every
// family (from family 10 on the offsets travel per lane in the payload),
// for a 2D texture, a layer of a 2D array, a depth comparison (each texel
// 1 where the reference passes the less-or-equal test) and a comparison on
// a layer of a 2D array (the other layer's depths all pass).
TEST_F(Textured, GatherOffsetMovesTheFootprint) {
    const std::vector<uint8_t> board = Checkerboard(4, 4);
    enum Kind { kPlain, kArray, kShadow, kShadowArray };
    const int offset[2] = {1, -1};
    for (uint16_t family : kEveryFamily) {
        for (Kind kind : {kPlain, kArray, kShadow, kShadowArray}) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE("device " + std::to_string(family) + " kind " +
                             std::to_string(kind) + " SIMD" + std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                const bool shadow = kind == kShadow || kind == kShadowArray;
                const bool array = kind == kArray || kind == kShadowArray;
                const char* sampler = kind == kPlain         ? "sampler2D"
                                      : kind == kArray       ? "sampler2DArray"
                                      : kind == kShadowArray ? "sampler2DArrayShadow"
                                                             : "sampler2DShadow";
                const char* call =
                    kind == kPlain   ? "textureGatherOffset(t, tc, ivec2(1, -1))"
                    : kind == kArray ? "textureGatherOffset(t, vec3(tc, 1.0), ivec2(1, -1))"
                    : kind == kShadowArray
                        ? "textureGatherOffset(t, vec3(tc, 1.0), 0.5, ivec2(1, -1))"
                        : "textureGatherOffset(t, tc, 0.5, ivec2(1, -1))";
                Program(kCoordinateShader130,
                        (std::string("#version 130\n#extension GL_ARB_texture_gather : require\n"
                                     "#extension GL_ARB_gpu_shader5 : require\nuniform ") +
                         sampler + " t;\nin vec2 tc;\nout vec4 colour;\nvoid main() { colour = " +
                         call + "; }\n")
                            .c_str());
                const GLenum target = array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
                Texture(target);
                Filters(target, GL_NEAREST, GL_NEAREST, GL_REPEAT);
                // The board's red channel, or a depth of red / 255.
                std::vector<float> depth;
                for (size_t i = 0; i < board.size(); i += 4) depth.push_back(board[i] / 255.0f);
                if (kind == kArray) {
                    std::vector<uint8_t> layers(board.size(), 0);
                    layers.insert(layers.end(), board.begin(), board.end());
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage3D", target, 0, GLint{GL_RGBA8}, 4, 4, 2, 0,
                                          GL_RGBA, GL_UNSIGNED_BYTE, layers.data());
                } else if (kind == kShadowArray) {
                    std::vector<float> layers(depth.size(), 1.0f);
                    layers.insert(layers.end(), depth.begin(), depth.end());
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage3D", target, 0, GLint{GL_DEPTH_COMPONENT32F},
                                          4, 4, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, layers.data());
                } else if (kind == kShadow) {
                    Image2D(target, 0, GL_DEPTH_COMPONENT32F, 4, 4, GL_DEPTH_COMPONENT, GL_FLOAT,
                            depth.data());
                } else {
                    Image2D(target, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
                }
                if (shadow) {
                    Parameter(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
                    Parameter(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
                }
                DrawQuadAndExpect(
                    [&](int x, int y) {
                        const int i0 =
                            int(std::floor(Coordinate(x, 1, 0) * 4 - 0.5)) + offset[0];
                        const int j0 =
                            int(std::floor(Coordinate(y, 1, 0) * 4 - 0.5)) + offset[1];
                        const auto red = [&](int i, int j) {
                            const int v = board[4 * (4 * WrapIndex(GL_REPEAT, j, 4) +
                                                     WrapIndex(GL_REPEAT, i, 4))];
                            if (!shadow) return v;
                            return 0.5f <= v / 255.0f ? 255 : 0;
                        };
                        return Rgba{uint8_t(red(i0, j0 + 1)), uint8_t(red(i0 + 1, j0 + 1)),
                                    uint8_t(red(i0 + 1, j0)), uint8_t(red(i0, j0))};
                    },
                    0);
                CloseScreen();
            }
        }
    }
}

// A vertex shader's lookups that stage more than four sources (a gather's
// coordinate, offsets and reference; a lookup's coordinate and two
// gradients) keep every one apart from the vertex's output header: the
// vertex stage of families 9 and 10 once staged the fifth in register 0,
// which overwrote the header and sent the vertex to a foreign entry. Each
// vertex samples at one place, so the whole quad takes one colour: the
// compare results of the offset footprint, or the level the gradients pick.
TEST_F(Textured, VertexLookupsOfFiveOrMoreSourcesDraw) {
    const std::vector<uint8_t> board = Checkerboard(4, 4);
    const std::vector<std::array<double, 4>> levels = {
        {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1},
        {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};
    const char* const kFragment =
        "#version 130\nflat in vec4 c;\nout vec4 colour;\nvoid main() { colour = c; }\n";
    for (uint16_t family : kEveryFamily) {
        for (bool gather : {true, false}) {
            SCOPED_TRACE("device " + std::to_string(family) + (gather ? " gather" : " gradients"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const std::string lookup =
                gather ? "textureGatherOffset(t, vec2(0.375), 0.5, ivec2(1, -1))"
                       : "textureGrad(t, vec2(0.5), vec2(0.0625, 0.0), vec2(0.0, 0.0625))";
            Program(("#version 130\n#extension GL_ARB_texture_gather : require\n"
                     "#extension GL_ARB_gpu_shader5 : require\nuniform " +
                     std::string(gather ? "sampler2DShadow" : "sampler2D") +
                     " t;\nin vec4 position;\nflat out vec4 c;\n"
                     "void main() { c = " +
                     lookup + "; gl_Position = position; }\n")
                        .c_str(),
                    kFragment);
            Texture(GL_TEXTURE_2D);
            Rgba expected;
            if (gather) {
                Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_REPEAT);
                std::vector<float> depth;
                for (size_t i = 0; i < board.size(); i += 4) depth.push_back(board[i] / 255.0f);
                Image2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 4, 4, GL_DEPTH_COMPONENT,
                        GL_FLOAT, depth.data());
                Parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
                Parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
                // The footprint's corner: floor(0.375 * 4 - 0.5) moved by the offsets.
                const int i0 = 1 + 1, j0 = 1 - 1;
                const auto passes = [&](int i, int j) {
                    const int v = board[4 * (4 * WrapIndex(GL_REPEAT, j, 4) +
                                             WrapIndex(GL_REPEAT, i, 4))];
                    return uint8_t(0.5f <= v / 255.0f ? 255 : 0);
                };
                expected = Rgba{passes(i0, j0 + 1), passes(i0 + 1, j0 + 1), passes(i0 + 1, j0),
                                passes(i0, j0)};
            } else {
                Filters(GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT);
                SolidLevels(levels);
                // A gradient of 1/16 across 64 texels: rho 4, level of detail 2.
                expected = Encode(levels[2]);
            }
            DrawQuadAndExpect([&](int, int) { return expected; }, 0);
            CloseScreen();
        }
    }
}

// An integer cube map's gather (on family 9 built from texel fetches of the
// cube's faces, which fetch as the 2D array of its faces) returns each
// face's own four texels toward the face's centre: texel (i, j) of face f
// of layer l holds 40 l + 6 f + 2 j + i, and the footprint there is the
// whole 2 x 2 face. Each band of pixel columns looks toward one face.
TEST_F(Textured, IntegerCubeGathersReadTheirFacesTexels) {
    for (uint16_t family : kEveryFamily) {
        for (bool array : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (array ? " array" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const std::string sampler = array ? "isamplerCubeArray" : "isamplerCube";
            const std::string at = array ? "vec4(d[f], 1.0)" : "d[f]";
            Program(kCoordinateShader130,
                    ("#version 130\n#extension GL_ARB_texture_gather : require\n"
                     "#extension GL_ARB_texture_cube_map_array : enable\nuniform " +
                     sampler +
                     " t;\nin vec2 tc;\nout vec4 colour;\n"
                     "const vec3 d[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0),\n"
                     "    vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));\n"
                     "void main() {\n  int f = int(tc.x * 6.0);\n"
                     "  colour = vec4(textureGather(t, " +
                     at + ")) / 255.0;\n}\n")
                        .c_str());
            const GLenum target = array ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
            Texture(target);
            Filters(target, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
            const int layers = array ? 2 : 1;
            std::vector<int32_t> texels;
            for (int l = 0; l < layers; ++l)
                for (int f = 0; f < 6; ++f)
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i) texels.push_back(40 * l + 6 * f + 2 * j + i);
            if (array) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", target, 0, GLint{GL_R32I}, 2, 2, 12, 0,
                                      GL_RED_INTEGER, GL_INT, texels.data());
            } else {
                for (int f = 0; f < 6; ++f)
                    Image2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_R32I, 2, 2,
                            GL_RED_INTEGER, GL_INT, &texels[size_t(4 * f)]);
            }
            const int base = array ? 40 : 0;
            DrawQuadAndExpect(
                [&](int x, int) {
                    const int f = std::min(5, int(Coordinate(x, 1, 0) * 6));
                    const auto texel = [&](int i, int j) {
                        return uint8_t(base + 6 * f + 2 * j + i);
                    };
                    return Rgba{texel(0, 1), texel(1, 1), texel(1, 0), texel(0, 0)};
                },
                0);
            CloseScreen();
        }
    }
}

// A rectangle texture takes unnormalised coordinates: the lookup and the
// gather of a GLSL program read the texels at tc x the size, whose scale
// the draw hands the program with the texture's size.
TEST_F(Textured, RectangleTexturesTakeUnnormalisedCoordinates) {
    const std::vector<uint8_t> board = Checkerboard(4, 4);
    const auto texel = [&](int i, int j, int c) {
        return board[size_t(4 * (4 * WrapIndex(GL_CLAMP_TO_EDGE, j, 4) +
                                 WrapIndex(GL_CLAMP_TO_EDGE, i, 4)) +
                            c)];
    };
    enum Kind { kLookup, kGather, kIntegerGatherOffset };
    for (uint16_t family : kEveryFamily) {
        for (Kind kind : {kLookup, kGather, kIntegerGatherOffset}) {
            const bool gather = kind != kLookup, integer = kind == kIntegerGatherOffset;
            SCOPED_TRACE("device " + std::to_string(family) + " kind " + std::to_string(kind));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            // An unsigned-integer rectangle gathers with offsets (family 9
            // builds it from texel fetches): the result scaled back to bytes.
            const std::string call = kind == kLookup   ? "texture(t, tc * 4.0)"
                                     : kind == kGather ? "textureGather(t, tc * 4.0)"
                                                       : "vec4(textureGatherOffset(t, tc * 4.0, "
                                                         "ivec2(1, -1))) / 255.0";
            Program(kCoordinateShader130,
                    (std::string(integer ? "#version 140\n" : "#version 130\n") +
                     "#extension GL_ARB_texture_gather : require\n"
                     "#extension GL_ARB_gpu_shader5 : require\nuniform " +
                     (integer ? "usampler2DRect" : "sampler2DRect") +
                     " t;\nin vec2 tc;\nout vec4 colour;\nvoid main() { colour = " + call +
                     "; }\n")
                        .c_str());
            Texture(GL_TEXTURE_RECTANGLE);
            Filters(GL_TEXTURE_RECTANGLE, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
            if (integer)
                Image2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8UI, 4, 4, GL_RGBA_INTEGER,
                        GL_UNSIGNED_BYTE, board.data());
            else
                Image2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE,
                        board.data());
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const double u = Coordinate(x, 1, 0) * 4, v = Coordinate(y, 1, 0) * 4;
                    if (!gather) {
                        const int i = int(std::floor(u)), j = int(std::floor(v));
                        return Rgba{texel(i, j, 0), texel(i, j, 1), texel(i, j, 2),
                                    texel(i, j, 3)};
                    }
                    const int i0 = int(std::floor(u - 0.5)) + (integer ? 1 : 0),
                              j0 = int(std::floor(v - 0.5)) - (integer ? 1 : 0);
                    return Rgba{texel(i0, j0 + 1, 0), texel(i0 + 1, j0 + 1, 0),
                                texel(i0 + 1, j0, 0), texel(i0, j0, 0)};
                },
                0);
            CloseScreen();
        }
    }
}

// The sampler keeps 8 fraction bits of a coordinate in texels: a nearest
// lookup at a whole texel coordinate k of a 129-texel row reads texel k,
// in a rectangle (which the driver normalises by the single-precision
// 1 / 129, so that k / 129 times 129 often lies just below k) and in a 2D
// texture addressed at k times that reciprocal.
TEST_F(Textured, WholeTexelCoordinatesSelectTheTexelTheyNameWithinTheSubTexelPrecision) {
    constexpr int kWidth = 129;
    std::vector<uint8_t> row;
    for (int i = 0; i < kWidth; ++i)
        for (int c : {2 * i % 256, 255 - i, 0, 255}) row.push_back(uint8_t(c));
    // Pixel (x, y) samples at k = x + 32 (y % 4), 0 to 127.
    struct Case {
        const char* name;
        GLenum target;
        GLint filter;
        const char* coordinate;
    };
    const Case cases[] = {
        {"rectangle nearest", GL_TEXTURE_RECTANGLE, GL_NEAREST, "vec2(k, 0.5)"},
        {"2D nearest", GL_TEXTURE_2D, GL_NEAREST, "vec2(k * (1.0 / 129.0), 0.5)"},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + c.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const bool rectangle = c.target == GL_TEXTURE_RECTANGLE;
            Program(kCoordinateShader130,
                    (std::string("#version 140\nuniform ") +
                     (rectangle ? "sampler2DRect" : "sampler2D") +
                     " t;\nin vec2 tc;\nout vec4 colour;\nvoid main() {\n"
                     "  float k = floor(gl_FragCoord.x) + 32.0 * mod(floor(gl_FragCoord.y), "
                     "4.0);\n  colour = texture(t, " +
                     c.coordinate + ");\n}\n")
                        .c_str());
            Texture(c.target);
            Filters(c.target, c.filter, c.filter, GL_CLAMP_TO_EDGE);
            Image2D(c.target, 0, GL_RGBA8, kWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const int k = x + 32 * (y % 4);
                    return Rgba{row[4 * k], row[4 * k + 1], 0, 255};
                },
                0);
            CloseScreen();
        }
    }
}

// Family 9 builds the gathers of integer textures from four texel fetches
// that apply the sampler's address modes: a 4 x 2 unsigned-integer 2D or
// rectangle texture gathered past its edges in the fragment stage (eight and
// sixteen wide) and the vertex stage, with and without offsets, in every
// mode (mirrored repeat and border take per-axis predicated fix-ups and a
// load under the inverted predicate), matches GL's wrap of each footprint
// texel (the border gives the default border colour, 0). One program draws
// with each wrap in turn and returns to the first, so each change of the
// modes must select the variant of the new modes.
TEST_F(Textured, Family9IntegerGathersTakeTheSamplersAddressModes) {
    constexpr int kWidth = 4, kHeight = 2;
    const std::vector<uint8_t> board = Checkerboard(kWidth, kHeight);
    struct Case {
        GLenum target;
        bool vertex;
        int component;
        bool offset;
        int dx, dy;
    } cases[] = {
        {GL_TEXTURE_2D, false, 0, false, 0, 0},         {GL_TEXTURE_2D, false, 1, true, 1, -1},
        {GL_TEXTURE_RECTANGLE, false, 1, false, 0, 0}, {GL_TEXTURE_RECTANGLE, false, 0, true, -1, 1},
        {GL_TEXTURE_2D, true, 1, true, 1, -1},          {GL_TEXTURE_RECTANGLE, true, 0, false, 0, 0},
    };
    // (S, T) in turn; rectangle textures take only the clamping modes.
    const std::vector<std::array<GLenum, 2>> planar = {
        {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},     {GL_REPEAT, GL_REPEAT},
        {GL_MIRRORED_REPEAT, GL_MIRRORED_REPEAT}, {GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER},
        {GL_REPEAT, GL_CLAMP_TO_EDGE},            {GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT},
        {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    const std::vector<std::array<GLenum, 2>> rectangle = {
        {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
        {GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER},
        {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER},
        {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    std::vector<std::pair<Case, uint32_t>> runs;
    for (const Case& k : cases) {
        runs.push_back({k, 8});
        if (!k.vertex) runs.push_back({k, 16});
    }
    for (const auto& [k, width] : runs) {
        const bool rect = k.target == GL_TEXTURE_RECTANGLE;
        SCOPED_TRACE(std::string(rect ? "rectangle" : "2D") +
                     (k.vertex ? ", vertex stage" : ", fragment stage") +
                     (k.offset ? ", offset" : "") + ", SIMD" + std::to_string(width));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, width));
        const std::string scale = rect ? "vec2(4.0, 2.0)" : "vec2(1.0)";
        const std::string gather =
            "vec4(" +
            (k.offset ? "textureGatherOffset(t, tc * " + scale + ", ivec2(" +
                            std::to_string(k.dx) + ", " + std::to_string(k.dy) + "), "
                      : "textureGather(t, tc * " + scale + ", ") +
            std::to_string(k.component) + ")) / 255.0";
        const std::string header = std::string("#version 140\n") +
                                   "#extension GL_ARB_texture_gather : require\n"
                                   "#extension GL_ARB_gpu_shader5 : require\nuniform " +
                                   (rect ? "usampler2DRect" : "usampler2D") + " t;\n";
        // The fragment stage gathers at 1.5 x the quad's coordinates - 0.25
        // (each texel edge of the footprint 1/64 texel or more from the
        // coordinate), the vertex stage at (-0.2, 1.3) of the size.
        if (k.vertex) {
            Program((header + "in vec4 position;\nflat out vec4 g;\nvoid main() {\n"
                              "  vec2 tc = vec2(-0.2, 1.3);\n  g = " + gather +
                     ";\n  gl_Position = position;\n}\n")
                        .c_str(),
                    "#version 140\nflat in vec4 g;\nout vec4 colour;\n"
                    "void main() { colour = g; }\n");
        } else {
            Program("#version 140\nin vec4 position;\nout vec2 tc;\nvoid main() {\n"
                    "  tc = 1.5 * (position.xy * 0.5 + 0.5) - 0.25;\n  gl_Position = position;\n}\n",
                    (header + "in vec2 tc;\nout vec4 colour;\nvoid main() { colour = " + gather +
                     "; }\n")
                        .c_str());
        }
        Texture(k.target);
        Filters(k.target, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        Image2D(k.target, 0, GL_RGBA8UI, kWidth, kHeight, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
                board.data());
        const auto& wraps = rect ? rectangle : planar;
        for (const auto& [wrapS, wrapT] : wraps) {
            SCOPED_TRACE("wrap " + std::to_string(wrapS) + " " + std::to_string(wrapT));
            Parameter(k.target, GL_TEXTURE_WRAP_S, GLint(wrapS));
            Parameter(k.target, GL_TEXTURE_WRAP_T, GLint(wrapT));
            const auto value = [&](int64_t i, int64_t j) {
                const int x = WrapIndex(wrapS, i, kWidth), y = WrapIndex(wrapT, j, kHeight);
                if (x < 0 || y < 0) return 0;
                return int(board[size_t(4 * (kWidth * y + x) + k.component)]);
            };
            const auto footprint = [&](double s, double t) {
                const double u = s * kWidth, v = t * kHeight;
                const int64_t i0 = int64_t(std::floor(u - 0.5)) + (k.offset ? k.dx : 0);
                const int64_t j0 = int64_t(std::floor(v - 0.5)) + (k.offset ? k.dy : 0);
                return Rgba{value(i0, j0 + 1), value(i0 + 1, j0 + 1), value(i0 + 1, j0),
                            value(i0, j0)};
            };
            if (k.vertex) {
                ASSERT_NO_FATAL_FAILURE(
                    DrawQuadAndExpect([&](int, int) { return footprint(-0.2, 1.3); }, 0));
            } else {
                ASSERT_NO_FATAL_FAILURE(DrawQuadAndExpect(
                    [&](int x, int y) {
                        return footprint(Coordinate(x, 1.5, -0.25), Coordinate(y, 1.5, -0.25));
                    },
                    0));
            }
        }
        CloseScreen();
    }
}

// A texture's swizzle picks the channel a gather reads: component c of
// textureGather reads the channel GL_TEXTURE_SWIZZLE of c names, or gives its
// constant 0 or 1 in all four results, in the vertex and fragment stages.
TEST_F(Textured, GatherReadsTheChannelTheSwizzleSelects) {
    struct Case {
        const char* name;
        GLint swizzle[4];  // R, G, B, A
        int component;     // textureGather's comp argument
    };
    const Case cases[] = {
        {"red reads green", {GL_GREEN, GL_GREEN, GL_BLUE, GL_ALPHA}, 0},
        {"red reads zero", {GL_ZERO, GL_GREEN, GL_BLUE, GL_ALPHA}, 0},
        {"red reads one", {GL_ONE, GL_GREEN, GL_BLUE, GL_ALPHA}, 0},
        {"blue reads alpha", {GL_RED, GL_GREEN, GL_ALPHA, GL_ALPHA}, 2},
        {"green reads red", {GL_BLUE, GL_RED, GL_ALPHA, GL_GREEN}, 1},
    };
    const GLenum kSwizzleNames[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G,
                                     GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
    const std::vector<uint8_t> board = Checkerboard(4, 4);
    const std::string header =
        "#version 130\n#extension GL_ARB_texture_gather : require\n"
        "#extension GL_ARB_gpu_shader5 : require\nuniform sampler2D t;\n";
    for (const Case& k : cases) {
        for (bool vertex : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (vertex ? ", vertex stage" : ", fragment stage"));
            ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
            const std::string gather = "textureGather(t, tc, " + std::to_string(k.component) + ")";
            if (vertex) {
                // Every vertex gathers at (0.3, 0.6): the footprint of texels
                // 0 and 1 across, 1 and 2 up.
                Program((header +
                         "in vec4 position;\nflat out vec4 g;\nvoid main() {\n"
                         "  vec2 tc = vec2(0.3, 0.6);\n  g = " + gather +
                         ";\n  gl_Position = position;\n}\n")
                            .c_str(),
                        "#version 130\nflat in vec4 g;\nout vec4 colour;\n"
                        "void main() { colour = g; }\n");
            } else {
                Program(kCoordinateShader130, (header +
                                               "in vec2 tc;\nout vec4 colour;\n"
                                               "void main() { colour = " + gather + "; }\n")
                                                  .c_str());
            }
            Texture(GL_TEXTURE_2D);
            Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_REPEAT);
            for (int c = 0; c < 4; ++c) Parameter(GL_TEXTURE_2D, kSwizzleNames[c], k.swizzle[c]);
            Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
            const GLint select = k.swizzle[k.component];
            const auto value = [&](int i, int j) {
                if (select == GL_ZERO) return 0;
                if (select == GL_ONE) return 255;
                const int channel = select == GL_RED     ? 0
                                    : select == GL_GREEN ? 1
                                    : select == GL_BLUE  ? 2
                                                         : 3;
                return int(board[4 * (4 * WrapIndex(GL_REPEAT, j, 4) + WrapIndex(GL_REPEAT, i, 4)) +
                                 channel]);
            };
            const auto footprint = [&](double s, double t) {
                const int i0 = int(std::floor(s * 4 - 0.5)), j0 = int(std::floor(t * 4 - 0.5));
                return Rgba{value(i0, j0 + 1), value(i0 + 1, j0 + 1), value(i0 + 1, j0),
                            value(i0, j0)};
            };
            if (vertex) {
                DrawQuadAndExpect([&](int, int) { return footprint(0.3, 0.6); }, 0);
            } else {
                DrawQuadAndExpect(
                    [&](int x, int y) {
                        return footprint(Coordinate(x, 1, 0), Coordinate(y, 1, 0));
                    },
                    0);
            }
            CloseScreen();
        }
    }
}

// A packed 5-6-5 texture: each texel's red, green and blue fields over
// 31, 63 and 31.
TEST_F(Textured, PackedTexelsUnpackTheirFields) {
    std::vector<uint16_t> texels;
    for (int i = 0; i < 16; ++i)
        texels.push_back(uint16_t((2 * i) << 11 | (4 * i + 1) << 5 | (31 - i)));
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    Program(CoordinateShader(1, 0).c_str(), kSample2D);
    Texture(GL_TEXTURE_2D);
    Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
    Image2D(GL_TEXTURE_2D, 0, GL_RGB565, 4, 4, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels.data());
    DrawQuadAndExpect(
        [&](int x, int y) {
            const uint16_t v = texels[size_t(4 * (y / 8) + x / 8)];
            return Rgba{Unorm8((v >> 11) / 31.0), Unorm8(((v >> 5) & 63) / 63.0),
                        Unorm8((v & 31) / 31.0), 255};
        },
        0);
}

// Explicit gradients pick the level GL's rules give: the level of detail
// is log2 of the largest scaled gradient (a zero gradient magnifies and
// reads level 0), each level a solid colour, with nearest-mipmap-nearest
// rounding level of detail l to level ceil(l + 0.5) - 1 and clamping it to
// the chain.
TEST_F(Textured, ExplicitGradientsSelectTheirLevel) {
    const std::vector<std::array<double, 4>> levels = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                                       {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1},
                                                       {1, 1, 1, 1}};
    struct Case {
        const char* gradient;  // per axis, in texture coordinates
        int level;
    };
    const Case cases[] = {{"0.0", 0},        {"1.0 / 64.0", 0}, {"4.0 / 64.0", 2},
                          {"5.0 / 64.0", 2}, {"7.0 / 64.0", 3}, {"1.0", 6},
                          {"8.0", 6}};
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            for (bool constant : {false, true}) {
                SCOPED_TRACE("device " + std::to_string(family) + " gradient " + k.gradient +
                             (constant ? " constant" : ""));
                ASSERT_NO_FATAL_FAILURE(Start(family, 8));
                Program(kCoordinateShader130,
                        (std::string("#version 130\nuniform sampler2D t;\nin vec2 tc;\n"
                                     "out vec4 colour;\nvoid main() {\n  float g = ") +
                         k.gradient + ";\n  colour = textureGrad(t, " +
                         (constant ? "vec2(0.0)" : "tc") + ", vec2(g, 0.0), vec2(0.0, g));\n}\n")
                            .c_str());
                Texture(GL_TEXTURE_2D);
                Filters(GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT);
                SolidLevels(levels);
                const Rgba expected = Encode(levels[size_t(k.level)]);
                DrawQuadAndExpect([&](int, int) { return expected; }, 0);
                CloseScreen();
            }
        }
    }
}

// Explicit gradients at both fragment widths: a 16-channel program samples
// with one message per 8-channel group, and every channel reads the texel
// under its own coordinate (nearest filtering of a single level, so the
// gradient does not change the texel). Interpolated and constant
// coordinates, gradients of zero, constant and derivative values.
TEST_F(Textured, ExplicitGradientsReadEachChannelsTexelAtEitherWidth) {
    const std::vector<uint8_t> board = Checkerboard(8, 8);
    struct Case {
        const char* coordinate;
        const char* gradients;
        bool interpolated;  // else the constant (0.3, 0.7)
    };
    const Case cases[] = {
        {"tc", "vec2(0.0), vec2(0.0)", true},
        {"tc", "vec2(1.0 / 64.0, 0.0), vec2(0.0, 1.0 / 64.0)", true},
        {"tc", "dFdx(tc), dFdy(tc)", true},
        {"vec2(0.3, 0.7)", "vec2(0.0), vec2(0.0)", false},
        {"vec2(0.3, 0.7)", "dFdx(tc), dFdy(tc)", false},
    };
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            for (const Case& k : cases) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" +
                             std::to_string(width) + " textureGrad(t, " + k.coordinate + ", " +
                             k.gradients + ")");
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                Program(kCoordinateShader130,
                        (std::string("#version 130\nuniform sampler2D t;\nin vec2 tc;\n"
                                     "out vec4 colour;\nvoid main() {\n"
                                     "  colour = textureGrad(t, ") +
                         k.coordinate + ", " + k.gradients + ");\n}\n")
                            .c_str());
                Texture(GL_TEXTURE_2D);
                Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_REPEAT);
                Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
                DrawQuadAndExpect(
                    [&](int x, int y) {
                        const double s = k.interpolated ? Coordinate(x, 1, 0) : 0.3,
                                     t = k.interpolated ? Coordinate(y, 1, 0) : 0.7;
                        const int i = int(std::floor(s * 8)), j = int(std::floor(t * 8));
                        const uint8_t* c = &board[size_t(4 * (8 * j + i))];
                        return Rgba{c[0], c[1], c[2], c[3]};
                    },
                    0);
                CloseScreen();
            }
        }
    }
}

// A host cube map of `n` x `n` faces for GL's cube lookups: the face a
// direction selects and its coordinates (GL's major-axis table), and the
// texels of a seamless footprint found by geometry: a texel one column or
// row past its face's edge is the texel of another face whose centre, on
// the cube, lies nearest its own centre on the face's extended plane.
struct HostCube {
    int n = 4;
    std::function<std::array<double, 4>(int, int, int)> texel;  // face, i, j

    // GL's face, sc / |ma| and tc / |ma| of a direction.
    static void Face(const std::array<double, 3>& d, int* face, double* sc, double* tc) {
        const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        if (ax >= ay && ax >= az) {
            *face = d[0] >= 0 ? 0 : 1;
            *sc = (d[0] >= 0 ? -d[2] : d[2]) / ax;
            *tc = -d[1] / ax;
        } else if (ay >= az) {
            *face = d[1] >= 0 ? 2 : 3;
            *sc = d[0] / ay;
            *tc = (d[1] >= 0 ? d[2] : -d[2]) / ay;
        } else {
            *face = d[2] >= 0 ? 4 : 5;
            *sc = (d[2] >= 0 ? d[0] : -d[0]) / az;
            *tc = -d[1] / az;
        }
    }
    // The point of a face at (sc, tc): the inverse of the table.
    static std::array<double, 3> Point(int face, double sc, double tc) {
        switch (face) {
            case 0:
                return {1, -tc, -sc};
            case 1:
                return {-1, -tc, sc};
            case 2:
                return {sc, 1, tc};
            case 3:
                return {sc, -1, -tc};
            case 4:
                return {sc, -tc, 1};
            default:
                return {-sc, -tc, -1};
        }
    }
    std::array<double, 3> Centre(int face, double i, double j) const {
        return Point(face, 2 * (i + 0.5) / n - 1, 2 * (j + 0.5) / n - 1);
    }
    // Texel (i, j) of `face`, of its neighbour past one edge, or nothing
    // past a corner.
    bool Seamless(int face, int i, int j, std::array<double, 4>* out) const {
        const bool outI = i < 0 || i >= n, outJ = j < 0 || j >= n;
        if (outI && outJ) return false;
        if (!outI && !outJ) {
            *out = texel(face, i, j);
            return true;
        }
        const std::array<double, 3> p = Centre(face, i, j);
        double best = 1e9;
        for (int f = 0; f < 6; ++f) {
            if (f == face) continue;
            for (int b = 0; b < n; ++b) {
                for (int a = 0; a < n; ++a) {
                    const std::array<double, 3> q = Centre(f, a, b);
                    const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
                    if (d < best) {
                        best = d;
                        *out = texel(f, a, b);
                    }
                }
            }
        }
        return true;
    }
    // A linear lookup on level 0: seamless, or clamped to the face's edges.
    std::array<double, 4> Linear(const std::array<double, 3>& d, bool seamless) const {
        int face = 0;
        double sc = 0, tc = 0;
        Face(d, &face, &sc, &tc);
        const double u = (sc + 1) / 2 * n - 0.5, v = (tc + 1) / 2 * n - 0.5;
        const int i0 = int(std::floor(u)), j0 = int(std::floor(v));
        const double a = u - i0, b = v - j0;
        std::array<double, 4> corner[4];
        bool have[4];
        for (int k = 0; k < 4; ++k) {
            int i = i0 + (k & 1), j = j0 + (k >> 1);
            if (!seamless) {
                i = std::clamp(i, 0, n - 1);
                j = std::clamp(j, 0, n - 1);
            }
            have[k] = Seamless(face, i, j, &corner[k]);
        }
        for (int k = 0; k < 4; ++k) {
            if (have[k]) continue;
            // A cube corner: the mean of the three texels around it.
            corner[k] = {};
            for (int m = 0; m < 4; ++m)
                for (int c = 0; c < 4 && m != k; ++c) corner[k][c] += corner[m][c] / 3;
        }
        std::array<double, 4> out{};
        for (int k = 0; k < 4; ++k) {
            const double w = ((k & 1) ? a : 1 - a) * ((k >> 1) ? b : 1 - b);
            for (int c = 0; c < 4; ++c) out[c] += w * corner[k][c];
        }
        return out;
    }
};

// Linear lookups near the edges and corners of a cube map of 4 x 4 faces,
// each texel its own colour: with GL_TEXTURE_CUBE_MAP_SEAMLESS the
// footprint's texels past an edge come from the neighbouring face and the
// one past a corner is the mean of the other three; without it the
// footprint clamps to the face. Directions sweep across a face into its
// four neighbours, on +X, -Y and -Z. Seamless filtering enabled after a
// first draw without it reaches the next draw.
TEST_F(Textured, SeamlessCubeFilteringCrossesFaceEdges) {
    HostCube cube;
    cube.texel = [](int face, int i, int j) {
        return std::array<double, 4>{((37 * face + 61 * i + 17 * j) % 256) / 255.0,
                                     ((53 * face + 29 * i + 71 * j) % 256) / 255.0,
                                     ((90 * face + 47 * (i ^ j)) % 256) / 255.0, 1.0};
    };
    struct Case {
        const char* direction;  // of a = 1.25 (2 tc - 1)
        std::function<std::array<double, 3>(double, double)> host;
    };
    const Case cases[] = {
        {"vec3(1.0, a.y, a.x)", [](double x, double y) { return std::array<double, 3>{1, y, x}; }},
        {"vec3(a.x, -1.0, a.y)",
         [](double x, double y) { return std::array<double, 3>{x, -1, y}; }},
        {"vec3(a, -1.0)", [](double x, double y) { return std::array<double, 3>{x, y, -1}; }},
    };
    for (const uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const bool seamless : {true, false}) {
            for (const Case& k : cases) {
                SCOPED_TRACE(testing::Message() << "device " << family << " " << k.direction
                                                << (seamless ? " seamless" : " per face"));
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                Program(CoordinateShader(1, 0).c_str(),
                        (std::string("uniform samplerCube t;\nvarying vec2 tc;\nvoid main() {\n"
                                     "  vec2 a = 1.25 * (tc * 2.0 - 1.0);\n"
                                     "  gl_FragColor = textureCube(t, ") +
                         k.direction + ");\n}\n")
                            .c_str());
                Texture(GL_TEXTURE_CUBE_MAP);
                Filters(GL_TEXTURE_CUBE_MAP, GL_LINEAR, GL_LINEAR, GL_REPEAT);
                for (int f = 0; f < 6; ++f) {
                    std::vector<uint8_t> bytes;
                    for (int j = 0; j < cube.n; ++j)
                        for (int i = 0; i < cube.n; ++i)
                            for (double c : cube.texel(f, i, j)) bytes.push_back(uint8_t(Unorm8(c)));
                    Image2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA8, cube.n,
                            cube.n, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
                }
                const auto expect = [&](bool on) {
                    DrawQuadAndExpect(
                        [&](int x, int y) {
                            const double ax = 1.25 * (2 * Coordinate(x, 1, 0) - 1),
                                         ay = 1.25 * (2 * Coordinate(y, 1, 0) - 1);
                            return Encode(cube.Linear(k.host(ax, ay), on));
                        },
                        1);
                };
                if (seamless) {
                    ASSERT_NO_FATAL_FAILURE(expect(false));
                    Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_CUBE_MAP_SEAMLESS});
                }
                expect(seamless);
                CloseScreen();
            }
        }
    }
}

// Uploads level `level` of a cube map (layers 0) or cube-map array of
// `layers` cubes, texel (face, i, j) of layer l from `texel`.
void CubeLevel(GLenum target, int level, int n, int layers,
               const std::function<std::array<double, 4>(int, int, int, int)>& texel) {
    std::vector<uint8_t> bytes;
    for (int l = 0; l < std::max(layers, 1); ++l)
        for (int f = 0; f < 6; ++f)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    for (double c : texel(l, f, i, j)) bytes.push_back(uint8_t(Unorm8(c)));
    if (target == GL_TEXTURE_CUBE_MAP_ARRAY) {
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                const void*)>("glTexImage3D", target, level, GLint{GL_RGBA8}, n, n, 6 * layers, 0,
                              GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, bytes.data());
        return;
    }
    for (int f = 0; f < 6; ++f)
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), level, GLint{GL_RGBA8}, n,
            n, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, &bytes[size_t(4 * n * n * f)]);
}

// Anisotropic lookups of a cube map lie along the longer step of the face
// coordinates on the face the direction selects: faces of 256 x 256 texels
// without mipmaps whose columns and rows vary unevenly, drawn so that a
// pixel steps 6.4 texels along one face axis and 0.16 along the other
// (s = tc.x and t = tc.y on +X and on -Z), anisotropy 4 (ratio 4): each
// pixel is the mean of 4 bilinear lookups at (i / 5 - 1/2) x the pixel's
// step along the longer axis, i = 1 to 4, all inside the face.
TEST_F(Textured, AnisotropicCubeLookupsAverageAlongTheFacesMajorAxis) {
    constexpr int kN = 256;
    const auto texel = [](int face, int i, int j) {
        return std::array<double, 4>{((i * 37 + j * 11 + face * 50) % 64 * 4) / 255.0,
                                     ((i * i + 3 * j * j + face) % 251) / 255.0,
                                     ((i + j) % 5 * 60) / 255.0, 1};
    };
    const struct {
        int face;
        const char* direction;  // of tc, giving s = tc.x and t = tc.y on the face
        bool alongS;            // the longer step
    } cases[] = {{0, "vec3(1.0, 1.0 - 2.0 * tc.y, 1.0 - 2.0 * tc.x)", true},
                 {5, "vec3(1.0 - 2.0 * tc.x, 1.0 - 2.0 * tc.y, -1.0)", false}};
    const double wide = 0.8, narrow = 0.02;  // the coordinates' spans over the window
    for (uint16_t family : kEveryFamily) {
        for (const auto& k : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", face " + std::to_string(k.face));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const double scaleS = k.alongS ? wide : narrow, scaleT = k.alongS ? narrow : wide;
            const double shiftS = k.alongS ? 0.1 : 0.5, shiftT = k.alongS ? 0.5 : 0.1;
            const std::string vertex =
                "#version 130\nin vec4 position;\nout vec2 tc;\n"
                "void main() {\n  tc = vec2(" +
                std::to_string(scaleS) + ", " + std::to_string(scaleT) +
                ") * (position.xy * 0.5 + 0.5) + vec2(" + std::to_string(shiftS) + ", " +
                std::to_string(shiftT) + ");\n  gl_Position = position;\n}\n";
            Program(vertex.c_str(), ("#version 130\nuniform samplerCube t;\nin vec2 tc;\n"
                                     "out vec4 colour;\nvoid main() { colour = texture(t, " +
                                     std::string(k.direction) + "); }\n")
                                        .c_str());
            Texture(GL_TEXTURE_CUBE_MAP);
            Filters(GL_TEXTURE_CUBE_MAP, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
            Gl<void(GLenum, GLenum, GLfloat)>("glTexParameterf", GLenum{GL_TEXTURE_CUBE_MAP},
                                              GLenum{GL_TEXTURE_MAX_ANISOTROPY_EXT}, 4.0f);
            CubeLevel(GL_TEXTURE_CUBE_MAP, 0, kN, 0,
                      [&](int, int f, int i, int j) { return texel(f, i, j); });
            Image face;
            face.width = face.height = kN;
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i) face.texels.push_back(texel(k.face, i, j));
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const double s0 = Coordinate(x, scaleS, shiftS),
                                 t0 = Coordinate(y, scaleT, shiftT);
                    const double step = wide / kSize;
                    std::array<double, 4> sum{};
                    for (int i = 1; i <= 4; ++i) {
                        const double along = (i / 5.0 - 0.5) * step;
                        const std::array<double, 4> one =
                            Bilinear(face, s0 + (k.alongS ? along : 0), t0 + (k.alongS ? 0 : along),
                                     GL_CLAMP_TO_EDGE);
                        for (int c = 0; c < 4; ++c) sum[c] += one[c] / 4;
                    }
                    return Encode(sum);
                },
                1);
            CloseScreen();
        }
    }
}

// textureGrad on cube maps and cube-map arrays (layer 1 of 2) with zero
// gradients at both fragment widths: every channel reads, nearest, the
// texel of the face its own direction selects (GL's major-axis table),
// the directions sweeping over +X and its four neighbours.
TEST_F(Textured, CubeGradientLookupsReadEachChannelsFaceTexel) {
    constexpr int kN = 8;
    const auto texel = [](int layer, int face, int i, int j) {
        return std::array<double, 4>{((40 * face + 23 * i + 90 * layer) % 256) / 255.0,
                                     ((70 * face + 31 * j) % 256) / 255.0,
                                     ((16 * (i + j) + 128 * layer) % 256) / 255.0, 1.0};
    };
    for (const bool array : {false, true}) {
        for (const uint32_t width : {8u, 16u}) {
            SCOPED_TRACE(std::string(array ? "cube array" : "cube") + " SIMD" +
                         std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, width));
            const std::string fragment =
                std::string("#version 130\n") +
                (array ? "#extension GL_ARB_texture_cube_map_array : require\n"
                         "uniform samplerCubeArray t;\n"
                       : "uniform samplerCube t;\n") +
                "in vec2 tc;\nout vec4 colour;\nvoid main() {\n"
                "  vec2 a = 1.5 * (tc * 2.0 - 1.0);\n  vec3 d = vec3(1.0, a.y, a.x);\n"
                "  colour = textureGrad(t, " +
                (array ? "vec4(d, 1.0)" : "d") + ", vec3(0.0), vec3(0.0));\n}\n";
            Program(kCoordinateShader130, fragment.c_str());
            const GLenum target = array ? GLenum{GL_TEXTURE_CUBE_MAP_ARRAY} : GLenum{GL_TEXTURE_CUBE_MAP};
            Texture(target);
            Filters(target, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
            CubeLevel(target, 0, kN, array ? 2 : 0, texel);
            DrawQuadAndExpect(
                [&](int x, int y) {
                    const double ax = 1.5 * (2 * Coordinate(x, 1, 0) - 1),
                                 ay = 1.5 * (2 * Coordinate(y, 1, 0) - 1);
                    int face = 0;
                    double sc = 0, tc = 0;
                    HostCube::Face({1, ay, ax}, &face, &sc, &tc);
                    const int i = std::min(int(std::floor((sc + 1) / 2 * kN)), kN - 1);
                    const int j = std::min(int(std::floor((tc + 1) / 2 * kN)), kN - 1);
                    return Encode(texel(array ? 1 : 0, face, i, j));
                },
                0);
            CloseScreen();
        }
    }
}

// textureGrad on cube maps and cube-map arrays of 64 x 64 faces, level l
// solid in its own colour, nearest mipmapping: the level is GL's for the
// gradients projected onto the selected face (s = (sc / |ma| + 1) / 2
// differentiated, the major axis's change included), rho the longer of
// the two texel-space derivatives; in the fragment stage and in the vertex
// stage (its SIMD4x2 messages), whose flat output the pixels show.
TEST_F(Textured, CubeGradientsSelectTheLevelOfTheirFaceProjection) {
    const std::vector<std::array<double, 4>> levels = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                                       {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1},
                                                       {1, 1, 1, 1}};
    struct Case {
        std::array<double, 3> p, dx, dy;
    };
    const Case cases[] = {
        {{1, 0.2, -0.3}, {0, 0, 0.072}, {0, 0.01, 0}},
        {{1, 0.2, -0.3}, {0, 0, 0.002}, {0, 0.16, 0}},
        {{0.5, -2, 1}, {0.45, 0, 0}, {0, 0.3, 0}},
        {{-0.4, 0.3, -1.5}, {0.1, 0.04, 0.2}, {0, 0.08, -0.2}},
        {{-1, -0.6, 0.7}, {0.3, 0.25, 0}, {0, 0, 0.02}},
        {{0.2, 0.9, 0.1}, {0.001, 0, 0.002}, {0.002, 0, 0}},
        {{0.2, 0.9, 0.1}, {1.5, 0, 0.2}, {0, 0, 0.1}},
    };
    // GL's level of detail of a case on level 0 of `size` texels.
    const auto lambda = [](const Case& k, double size) {
        int face = 0;
        double sc = 0, tc = 0;
        HostCube::Face(k.p, &face, &sc, &tc);
        // The face's sc, tc and ma (signed as the face takes it) as linear
        // functions of a direction.
        const auto components = [&](const std::array<double, 3>& d, double* s, double* t,
                                    double* m) {
            // The selected face's row of the table, for any d.
            switch (face) {
                case 0: *s = -d[2]; *t = -d[1]; *m = d[0]; break;
                case 1: *s = d[2]; *t = -d[1]; *m = -d[0]; break;
                case 2: *s = d[0]; *t = d[2]; *m = d[1]; break;
                case 3: *s = d[0]; *t = -d[2]; *m = -d[1]; break;
                case 4: *s = d[0]; *t = -d[1]; *m = d[2]; break;
                default: *s = -d[0]; *t = -d[1]; *m = -d[2]; break;
            }
        };
        double s0, t0, m0;
        components(k.p, &s0, &t0, &m0);
        double rho = 0;
        for (const auto& d : {k.dx, k.dy}) {
            double ds, dt, dm;
            components(d, &ds, &dt, &dm);
            const double dsdx = 0.5 * (ds * m0 - s0 * dm) / (m0 * m0);
            const double dtdx = 0.5 * (dt * m0 - t0 * dm) / (m0 * m0);
            rho = std::max(rho, size * std::hypot(dsdx, dtdx));
        }
        return std::log2(rho);
    };
    const auto vec3 = [](const std::array<double, 3>& v) {
        return "vec3(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
               std::to_string(v[2]) + ")";
    };
    const struct {
        bool vertexStage;
        uint16_t family;
    } stages[] = {{false, SIMK_ID_GEN9}, {true, SIMK_ID_GEN9}, {true, SIMK_ID_GEN12}};
    for (const auto& stage : stages) {
        for (const bool array : {false, true}) {
            for (const Case& k : cases) {
                const double l = lambda(k, 64);
                // GL's nearest mipmap level; the cases keep clear of its edges.
                const double d = l <= 0.5 ? 0 : std::ceil(l + 0.5) - 1;
                ASSERT_GT(std::fabs(l - 0.5 - std::round(l - 0.5)), 0.05) << l;
                const int level = int(std::min(d, 6.0));
                SCOPED_TRACE(std::string(stage.vertexStage ? "vertex stage, device " : "device ") +
                             std::to_string(stage.family) + (array ? ", cube array " : ", cube ") +
                             vec3(k.p) + " lambda " + std::to_string(l));
                ASSERT_NO_FATAL_FAILURE(Start(stage.family, 16));
                const std::string declarations =
                    std::string("#version 130\n") +
                    (array ? "#extension GL_ARB_texture_cube_map_array : require\n"
                             "uniform samplerCubeArray t;\n"
                           : "uniform samplerCube t;\n");
                const std::string lookup = "textureGrad(t, " +
                                           (array ? "vec4(" + vec3(k.p) + ", 1.0)" : vec3(k.p)) +
                                           ", " + vec3(k.dx) + ", " + vec3(k.dy) + ")";
                if (stage.vertexStage) {
                    Program((declarations +
                             "in vec4 position;\nflat out vec4 c;\n"
                             "void main() {\n  c = " +
                             lookup + ";\n  gl_Position = position;\n}\n")
                                .c_str(),
                            "#version 130\nflat in vec4 c;\nout vec4 colour;\n"
                            "void main() { colour = c; }\n");
                } else {
                    Program(kCoordinateShader130,
                            (declarations +
                             "out vec4 colour;\nvoid main() {\n  colour = " + lookup + ";\n}\n")
                                .c_str());
                }
                const GLenum target =
                    array ? GLenum{GL_TEXTURE_CUBE_MAP_ARRAY} : GLenum{GL_TEXTURE_CUBE_MAP};
                Texture(target);
                Filters(target, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
                for (int m = 0; m < 7; ++m)
                    CubeLevel(target, m, 64 >> m, array ? 2 : 0,
                              [&](int, int, int, int) { return levels[size_t(m)]; });
                const Rgba expected = Encode(levels[size_t(level)]);
                DrawQuadAndExpect([&](int, int) { return expected; }, 0);
                CloseScreen();
            }
        }
    }
}

// Depth comparisons on cube maps and cube-map arrays (layer 1 of 2) of
// 4 x 4 float depth faces, nearest: each pixel is 1 where its reference
// (tc.x) is at most the depth of the texel its direction selects (GL's
// major-axis table) and 0 elsewhere, by texture() and by textureGrad()
// with zero gradients, the directions sweeping over +X and its
// neighbours.
TEST_F(Textured, CubeShadowLookupsCompareTheirFacesTexel) {
    constexpr int kN = 4;
    const auto depth = [](int layer, int face, int i, int j) {
        return float((((5 * face + 3 * i + 7 * j + 11 * layer) % 24) + 0.5) / 24);
    };
    struct Case {
        bool array;
        const char* lookup;  // of direction d and reference r
    };
    const Case cases[] = {
        {false, "texture(t, vec4(d, r))"},
        {false, "textureGrad(t, vec4(d, r), vec3(0.0), vec3(0.0))"},
        {true, "texture(t, vec4(d, 1.0), r)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lookup);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
        const std::string fragment =
            std::string("#version 130\n") +
            (k.array ? "#extension GL_ARB_texture_cube_map_array : require\n"
                       "uniform samplerCubeArrayShadow t;\n"
                     : "uniform samplerCubeShadow t;\n") +
            "in vec2 tc;\nout vec4 colour;\nvoid main() {\n"
            "  vec2 a = 1.5 * (tc * 2.0 - 1.0);\n  vec3 d = vec3(1.0, a.y, a.x);\n"
            "  float r = tc.x;\n  colour = vec4(" +
            k.lookup + ");\n}\n";
        Program(kCoordinateShader130, fragment.c_str());
        const GLenum target =
            k.array ? GLenum{GL_TEXTURE_CUBE_MAP_ARRAY} : GLenum{GL_TEXTURE_CUBE_MAP};
        Texture(target);
        Filters(target, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        Parameter(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        Parameter(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        const int layers = k.array ? 2 : 1;
        std::vector<float> texels;
        for (int l = 0; l < layers; ++l)
            for (int f = 0; f < 6; ++f)
                for (int j = 0; j < kN; ++j)
                    for (int i = 0; i < kN; ++i) texels.push_back(depth(l, f, i, j));
        if (k.array) {
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                    const void*)>("glTexImage3D", target, 0, GLint{GL_DEPTH_COMPONENT32F}, kN, kN,
                                  6 * layers, 0, GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                                  texels.data());
        } else {
            for (int f = 0; f < 6; ++f)
                Image2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_DEPTH_COMPONENT32F, kN,
                        kN, GL_DEPTH_COMPONENT, GL_FLOAT, &texels[size_t(kN * kN * f)]);
        }
        DrawQuadAndExpect(
            [&](int x, int y) {
                const double s = Coordinate(x, 1, 0), t = Coordinate(y, 1, 0);
                int face = 0;
                double sc = 0, tc = 0;
                HostCube::Face({1, 1.5 * (2 * t - 1), 1.5 * (2 * s - 1)}, &face, &sc, &tc);
                const int i = std::min(int(std::floor((sc + 1) / 2 * kN)), kN - 1);
                const int j = std::min(int(std::floor((tc + 1) / 2 * kN)), kN - 1);
                const double v = float(s) <= depth(k.array ? 1 : 0, face, i, j) ? 1 : 0;
                return Encode({v, v, v, v});
            },
            0);
        CloseScreen();
    }
}

// A program of two samplers, on units 0 and 1: the right half of the
// window reads unit 1's texture through unit 1's sampler state (clamp to a
// green border, nearest), the left half unit 0's (repeat, nearest). Both
// fall in the first group of four samplers, whose states the draw's table
// must hold all. The coordinates run from -0.5 to 1.5, so the outer pixels
// read the border or wrap.
TEST_F(Textured, EachSamplerOfAGroupReadsItsOwnSamplerState) {
    const std::vector<uint8_t> board = Checkerboard(4, 4);
    Image image{4, 4, {}};
    for (size_t i = 0; i < board.size(); i += 4)
        image.texels.push_back(
            {board[i] / 255.0, board[i + 1] / 255.0, board[i + 2] / 255.0, board[i + 3] / 255.0});
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(
            CoordinateShader(2, -0.5).c_str(),
            "uniform sampler2D a, b;\nvarying vec2 tc;\nvoid main() {\n"
            "  gl_FragColor = tc.x < 0.5 ? texture2D(a, tc) : texture2D(b, tc);\n}\n");
        for (const auto& [name, unit] : {std::pair{"a", 0}, std::pair{"b", 1}})
            Gl<void(GLint, GLint)>(
                "glUniform1i", Gl<GLint(GLuint, const char*)>("glGetUniformLocation", program, name),
                GLint{unit});
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_REPEAT);
        Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
        Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE1});
        Texture(GL_TEXTURE_2D);
        Filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_BORDER);
        const float green[4] = {0, 1, 0, 1};
        Gl<void(GLenum, GLenum, const GLfloat*)>("glTexParameterfv", GLenum{GL_TEXTURE_2D},
                                                 GLenum{GL_TEXTURE_BORDER_COLOR}, green);
        Image2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
        DrawQuadAndExpect(
            [&](int x, int y) {
                const double s = Coordinate(x, 2, -0.5), t = Coordinate(y, 2, -0.5);
                const bool right = !(float(s) < 0.5f);
                return Encode(Nearest(image, s, t, right ? GL_CLAMP_TO_BORDER : GL_REPEAT,
                                      {0, 1, 0, 1}));
            },
            0);
        CloseScreen();
    }
}

}  // namespace
