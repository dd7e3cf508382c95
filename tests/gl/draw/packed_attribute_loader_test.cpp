// Packed 2_10_10_10 vertex arrays read by a GLSL vertex shader and by the
// fixed-function vertex stage, through the test loader and pelo7_dri.so on
// the simulated GPU of every family: each field reaches the stage as GL
// converts it, the integer value itself without normalisation,
// c / (2^b - 1) or max(c / (2^(b-1) - 1), -1) with it.
#include <cmath>
#include <set>
#include <string>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

const char* const kVertex =
    "#version 130\nin vec4 position;\nin vec4 fields;\nuniform vec4 scale, bias;\n"
    "out vec4 c;\nvoid main() { c = fields * scale + bias; gl_Position = position; }\n";
const char* const kFragment = "#version 130\nin vec4 c;\nvoid main() { gl_FragColor = c; }\n";

// The fields x, y, z (10 bits) and w (2 bits) in one word, low bits first.
uint32_t Pack(const std::array<int, 4>& f) {
    return (uint32_t(f[0]) & 0x3FF) | (uint32_t(f[1]) & 0x3FF) << 10 |
           (uint32_t(f[2]) & 0x3FF) << 20 | (uint32_t(f[3]) & 3) << 30;
}

// The attribute value GL gives field c of `bits` bits.
double Converted(int c, int bits, bool isSigned, bool normalized) {
    if (!normalized) return c;
    if (!isSigned) return c / double((1 << bits) - 1);
    return std::max(c / double((1 << (bits - 1)) - 1), -1.0);
}

class PackedAttributeTest : public GpuPictureTest {
  protected:
    // A picture of black pixels of alpha 0, as ClearToBlack leaves one.
    static Picture Cleared() {
        Picture black;
        black.bytes.assign(4 * kSize * kSize, 0);
        return black;
    }
    // `words` in a new buffer as the enabled four-component array `index`.
    static void PackedArray(GLuint index, const std::vector<uint32_t>& words, GLenum type,
                            GLboolean normalized, GLint size = 4) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr(4 * words.size()),
            static_cast<const void*>(words.data()), GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", index, size, type, normalized, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", index);
    }
    // Every pixel of `picture` within 1 of `want`.
    static void ExpectEveryPixel(const Picture& picture, const Rgba& want) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col) {
                const Rgba got = picture.At(col, row);
                bool near = true;
                for (int i = 0; i < 4; ++i) near = near && std::abs(got[i] - want[i]) <= 1;
                if (!near && ++wrong <= 2)
                    ADD_FAILURE() << "pixel " << col << ", " << row << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3] << ", want "
                                  << want[0] << " " << want[1] << " " << want[2] << " "
                                  << want[3];
            }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(PackedAttributeTest, PackedFieldsReachTheShaderAsGlConvertsThem) {
    struct Case {
        const char* name;
        GLenum type;
        GLboolean normalized;
        std::array<int, 4> fields;
        std::array<float, 4> scale, bias;
    };
    const float k = 1.0f / 1024.0f;
    const Case cases[] = {
        {"unsigned",
         GL_UNSIGNED_INT_2_10_10_10_REV,
         GL_FALSE,
         {100, 512, 1023, 3},
         {1 / 1023.0f, 1 / 1023.0f, 1 / 1023.0f, 1 / 3.0f},
         {0, 0, 0, 0}},
        {"signed",
         GL_INT_2_10_10_10_REV,
         GL_FALSE,
         {-100, 200, -511, -1},
         {k, k, k, 0.25f},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"unsigned, normalised",
         GL_UNSIGNED_INT_2_10_10_10_REV,
         GL_TRUE,
         {100, 512, 1023, 3},
         {1, 1, 1, 1},
         {0, 0, 0, 0}},
        {"signed, normalised",
         GL_INT_2_10_10_10_REV,
         GL_TRUE,
         {-100, 200, -512, -1},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            for (bool packedPositions : {false, true}) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + c.name +
                             (packedPositions ? ", signed packed positions" : ""));
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                const GLuint program = Program(kVertex, kFragment);
                if (packedPositions) {
                    // The corners as signed fields, w 1.
                    std::vector<uint32_t> corners;
                    for (const auto& v : kQuad)
                        corners.push_back(Pack({int(v[0]), int(v[1]), 0, 1}));
                    PackedArray(0u, corners, GL_INT_2_10_10_10_REV, GL_FALSE);
                } else {
                    ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
                }
                const bool isSigned = c.type == GL_INT_2_10_10_10_REV;
                const std::vector<uint32_t> words(kQuad.size(), Pack(c.fields));
                const GLint packed =
                    Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "fields");
                ASSERT_GE(packed, 1);
                PackedArray(GLuint(packed), words, c.type, c.normalized);
                for (const auto& [name, v] :
                     {std::pair{"scale", c.scale}, std::pair{"bias", c.bias}})
                    Gl<void(GLint, GLsizei, const GLfloat*)>(
                        "glUniform4fv",
                        Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name), 1,
                        v.data());
                Rgba want{};
                for (int i = 0; i < 4; ++i) {
                    const double value =
                        Converted(c.fields[i], i < 3 ? 10 : 2, isSigned, c.normalized != GL_FALSE);
                    want[i] = Unorm8(value * c.scale[i] + c.bias[i]);
                }
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(Drawn(
                    [] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                         4);
                    },
                    &picture));
                ExpectEveryPixel(picture, want);
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// Every 2-bit alpha and the edge 10-bit values of each packed type, read by
// a GLSL vertex shader and by an ARB vertex program as generic attribute 1,
// in R, G, B, A order and (normalised only) in GL_BGRA order: signed
// normalised fields are max(c / 511, -1) and alphas max(c, -1), so -2 and -1
// both give -1.
TEST_F(PackedAttributeTest, EveryAlphaAndEdgeFieldConvertsAsGlSays) {
    const std::string arbProgram =
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nPARAM s = program.local[0];\n"
        "PARAM b = program.local[1];\nMAD result.color, vertex.attrib[1], s, b;\nEND\n";
    struct Type {
        const char* name;
        GLenum type;
        GLboolean normalized;
        GLint size;  // 4 or GL_BGRA
        std::array<std::array<int, 3>, 2> fields;  // two words' x, y, z
        std::array<float, 2> scale, bias;          // x, y, z; alpha
    };
    const float k = 1.0f / 1024.0f;
    const Type types[] = {
        {"signed, normalised", GL_INT_2_10_10_10_REV, GL_TRUE, 4,
         {{{-512, -511, 511}, {0, 1, -1}}}, {0.5f, 0.5f}, {0.5f, 0.5f}},
        {"signed, normalised, bgra", GL_INT_2_10_10_10_REV, GL_TRUE, GL_BGRA,
         {{{-512, 0, 511}, {300, -1, -300}}}, {0.5f, 0.5f}, {0.5f, 0.5f}},
        {"unsigned, normalised", GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, 4,
         {{{0, 1023, 512}, {1, 1022, 0}}}, {1, 1}, {0, 0}},
        {"unsigned, normalised, bgra", GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, GL_BGRA,
         {{{1023, 0, 100}, {0, 512, 1023}}}, {1, 1}, {0, 0}},
        {"signed", GL_INT_2_10_10_10_REV, GL_FALSE, 4, {{{-512, 511, -1}, {0, 1, 255}}},
         {k, 0.25f}, {0.5f, 0.5f}},
        {"unsigned", GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 4,
         {{{0, 1023, 512}, {1023, 0, 1}}}, {1 / 1023.0f, 1 / 3.0f}, {0, 0}},
    };
    for (uint16_t family : kEveryFamily) {
        for (bool arb : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (arb ? ", ARB vertex program" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint program = 0;
            if (arb) {
                UseArbProgram(GL_VERTEX_PROGRAM_ARB, arbProgram);
            } else {
                program = Program(kVertex, kFragment, [](GLuint p) {
                    Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", p, 1u,
                                                            "fields");
                });
            }
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
            for (const Type& t : types) {
                const std::array<float, 4> scale = {t.scale[0], t.scale[0], t.scale[0], t.scale[1]},
                                           bias = {t.bias[0], t.bias[0], t.bias[0], t.bias[1]};
                if (arb) {
                    Gl<void(GLenum, GLuint, const GLfloat*)>(
                        "glProgramLocalParameter4fvARB", GLenum{GL_VERTEX_PROGRAM_ARB}, 0u,
                        scale.data());
                    Gl<void(GLenum, GLuint, const GLfloat*)>(
                        "glProgramLocalParameter4fvARB", GLenum{GL_VERTEX_PROGRAM_ARB}, 1u,
                        bias.data());
                } else {
                    for (const auto& [name, v] : {std::pair{"scale", scale}, std::pair{"bias", bias}})
                        Gl<void(GLint, GLsizei, const GLfloat*)>(
                            "glUniform4fv",
                            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name),
                            1, v.data());
                }
                const bool isSigned = t.type == GL_INT_2_10_10_10_REV;
                for (int alpha = isSigned ? -2 : 0; alpha <= (isSigned ? 1 : 3); ++alpha) {
                    for (const auto& xyz : t.fields) {
                        SCOPED_TRACE(std::string(t.name) + ", fields " + std::to_string(xyz[0]) +
                                     " " + std::to_string(xyz[1]) + " " +
                                     std::to_string(xyz[2]) + ", alpha " + std::to_string(alpha));
                        const std::array<int, 4> fields = {xyz[0], xyz[1], xyz[2], alpha};
                        PackedArray(1u, std::vector<uint32_t>(kQuad.size(), Pack(fields)), t.type,
                                    t.normalized, t.size);
                        // GL_BGRA: the first field is blue, the third red.
                        std::array<int, 4> rgba = fields;
                        if (t.size == GL_BGRA) std::swap(rgba[0], rgba[2]);
                        Rgba want{};
                        for (int i = 0; i < 4; ++i)
                            want[i] = Unorm8(Converted(rgba[i], i < 3 ? 10 : 2, isSigned,
                                                       t.normalized != GL_FALSE) *
                                                 scale[i] +
                                             bias[i]);
                        Picture picture;
                        ASSERT_NO_FATAL_FAILURE(Drawn(
                            [] {
                                Gl<void(GLenum, GLint, GLsizei)>(
                                    "glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                            },
                            &picture));
                        ExpectEveryPixel(picture, want);
                    }
                }
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The fixed-function stage, and an ARB vertex program reading the same
// arrays, read glVertexPointer's packed fields as integers and
// glColorPointer's normalised (GL_BGRA swaps the first and third), from
// buffers and client memory. The draws follow each other in one context, so
// that each one's conversions select the kernel anew; a float draw last
// shows that the packed variant gives way.
TEST_F(PackedAttributeTest, FixedFunctionDrawsPackedPositionsAndColours) {
    const std::string arbProgram =
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n";
    struct Case {
        const char* name;
        GLenum positionType;           // GL_FLOAT: float corners
        std::array<int, 2> low, high;  // the corners' fields x, y
        std::array<double, 4> ortho;   // left, right, bottom, top
        GLint colourSize;
        GLenum colourType;
        std::array<int, 4> colour;  // the colour's fields
        bool buffers;
    };
    const Case cases[] = {
        {"signed positions, unsigned colour",
         GL_INT_2_10_10_10_REV,
         {-8, -8},
         {8, 8},
         {-16, 16, -16, 16},
         4,
         GL_UNSIGNED_INT_2_10_10_10_REV,
         {100, 512, 1023, 3},
         true},
        {"unsigned positions, signed colour",
         GL_UNSIGNED_INT_2_10_10_10_REV,
         {4, 4},
         {20, 12},
         {0, 32, 0, 32},
         4,
         GL_INT_2_10_10_10_REV,
         {-100, 200, 511, 1},
         true},
        {"unsigned positions, bgra colour",
         GL_UNSIGNED_INT_2_10_10_10_REV,
         {10, 2},
         {30, 28},
         {0, 32, 0, 32},
         GL_BGRA,
         GL_UNSIGNED_INT_2_10_10_10_REV,
         {1023, 300, 0, 2},
         true},
        {"signed positions from client memory",
         GL_INT_2_10_10_10_REV,
         {-12, -4},
         {0, 16},
         {-16, 16, -16, 16},
         4,
         GL_UNSIGNED_INT_2_10_10_10_REV,
         {0, 1023, 600, 1},
         false},
        {"float positions after packed ones",
         GL_FLOAT,
         {2, 6},
         {14, 26},
         {0, 32, 0, 32},
         4,
         GL_UNSIGNED_INT_2_10_10_10_REV,
         {900, 0, 300, 3},
         true},
    };
    for (uint16_t family : kEveryFamily) {
        for (bool arb : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (arb ? ", ARB vertex program" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            if (arb) {
                UseArbProgram(GL_VERTEX_PROGRAM_ARB, arbProgram);
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            }
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const std::array<std::array<int, 2>, 4> corners = {{{c.low[0], c.low[1]},
                                                                    {c.high[0], c.low[1]},
                                                                    {c.high[0], c.high[1]},
                                                                    {c.low[0], c.high[1]}}};
                std::vector<uint32_t> packed;
                std::vector<float> floats;
                for (const auto& v : corners) {
                    packed.push_back(Pack({v[0], v[1], 0, 1}));
                    floats.insert(floats.end(), {float(v[0]), float(v[1]), 0.0f, 1.0f});
                }
                const std::vector<uint32_t> colours(4, Pack(c.colour));
                Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
                Gl<void()>("glLoadIdentity");
                Gl<void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>(
                    "glOrtho", c.ortho[0], c.ortho[1], c.ortho[2], c.ortho[3], -1.0, 1.0);
                // Each array from its own buffer, or from client memory.
                GLuint names[2] = {};
                if (c.buffers) Gl<void(GLsizei, GLuint*)>("glGenBuffers", 2, names);
                const void* positionData = c.positionType == GL_FLOAT
                                               ? static_cast<const void*>(floats.data())
                                               : static_cast<const void*>(packed.data());
                const GLsizeiptr positionBytes =
                    c.positionType == GL_FLOAT ? GLsizeiptr(4 * floats.size()) : 4 * 4;
                auto source = [&](GLuint name, const void* data, GLsizeiptr bytes) -> const void* {
                    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, name);
                    if (name == 0) return data;
                    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                        "glBufferData", GLenum{GL_ARRAY_BUFFER}, bytes, data,
                        GLenum{GL_STATIC_DRAW});
                    return nullptr;
                };
                Gl<void(GLint, GLenum, GLsizei, const void*)>(
                    "glVertexPointer", 4, c.positionType, 0,
                    source(names[0], positionData, positionBytes));
                Gl<void(GLint, GLenum, GLsizei, const void*)>(
                    "glColorPointer", c.colourSize, c.colourType, 0,
                    source(names[1], colours.data(), 4 * 4));
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 0u);
                Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
                Gl<void(GLenum)>("glEnableClientState", GLenum{GL_COLOR_ARRAY});
                const bool isSigned = c.colourType == GL_INT_2_10_10_10_REV;
                std::array<int, 4> fields = c.colour;
                if (c.colourSize == GL_BGRA) std::swap(fields[0], fields[2]);
                Rgba want{};
                for (int i = 0; i < 4; ++i)
                    want[i] = Unorm8(Converted(fields[i], i < 3 ? 10 : 2, isSigned, true));
                // The corners in normalised device coordinates.
                std::vector<std::array<float, 2>> ndc;
                for (const auto& v : corners) {
                    std::array<float, 2> p{};
                    for (int axis = 0; axis < 2; ++axis) {
                        const double low = c.ortho[2 * axis], high = c.ortho[2 * axis + 1];
                        p[axis] = float(2 * (v[axis] - low) / (high - low) - 1);
                    }
                    ndc.push_back(p);
                }
                const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, ndc);
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(Drawn(
                    [] {
                        ClearToBlack();
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                         4);
                    },
                    &picture));
                ExpectPixels(
                    Cleared(), picture, covered, [&](int, int) { return want; }, 1);
                if (c.buffers) Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 2, names);
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// Packed arrays that glPopClientAttrib puts back are converted again: a
// float position array replaced them between the push and the pop, and
// a draw of it ran.
TEST_F(PackedAttributeTest, PackedArraysPutBackByPopClientAttribConvert) {
    const std::vector<uint32_t> packed = {Pack({4, 4, 0, 1}), Pack({12, 4, 0, 1}),
                                          Pack({12, 12, 0, 1}), Pack({4, 12, 0, 1})};
    const std::vector<float> floats = {20, 20, 28, 20, 28, 28, 20, 28};
    const std::vector<std::array<float, 2>> packedCorners = {
        {-0.75f, -0.75f}, {-0.25f, -0.75f}, {-0.25f, -0.25f}, {-0.75f, -0.25f}};
    const std::vector<std::array<float, 2>> floatCorners = {
        {0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
        Gl<void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho", 0.0, 32.0,
                                                                             0.0, 32.0, -1.0, 1.0);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f);
        Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 4,
                                                      GLenum{GL_UNSIGNED_INT_2_10_10_10_REV}, 0,
                                                      static_cast<const void*>(packed.data()));
        Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
        const auto draw = [] {
            ClearToBlack();
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
        };
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step == 0   ? "packed"
                         : step == 1 ? "float after the push"
                                     : "after the pop");
            if (step == 1) {
                Gl<void(GLbitfield)>("glPushClientAttrib", GLbitfield{GL_CLIENT_VERTEX_ARRAY_BIT});
                Gl<void(GLint, GLenum, GLsizei, const void*)>(
                    "glVertexPointer", 2, GLenum{GL_FLOAT}, 0,
                    static_cast<const void*>(floats.data()));
            } else if (step == 2) {
                Gl<void()>("glPopClientAttrib");
            }
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(draw, &picture));
            const std::set<Pixel> covered =
                Cover(GL_TRIANGLE_FAN, step == 1 ? floatCorners : packedCorners);
            ExpectPixels(
                Cleared(), picture, covered,
                [](int, int) {
                    return Rgba{255, 255, 255, 255};
                },
                0);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

}  // namespace
