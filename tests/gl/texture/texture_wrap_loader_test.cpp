// GL_CLAMP as draws sample it, through the test loader and pelo7_dri.so on
// the simulated GPU of every family: the coordinate is clamped to [0, 1]
// first, so a linear filter blends the border colour in at the edges (half
// of it at and beyond them) while a nearest filter reads the edge texels.
#include <algorithm>
#include <cmath>
#include <string>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

constexpr int kTexels = 4;
// The texel (x, y) of the 4 x 4 texture and the border colour, in codes.
Rgba Texel(int x, int y) {
    return {40 + 60 * x, 30 + 70 * y, 200 - 40 * x, 255 - 20 * y};
}
constexpr float kBorder[4] = {1.0f, 0.0f, 0.4f, 0.2f};

// GL's lookup at (s, t) with wrap modes (wrapS, wrapT) among GL_CLAMP and
// GL_REPEAT, filtered linearly or nearest, with texel offsets added after
// the clamp, in codes before rounding.
std::array<double, 4> Lookup(double s, double t, GLenum wrapS, GLenum wrapT, bool linear,
                             const std::array<int, 2>& offset = {0, 0}) {
    const GLenum wraps[2] = {wrapS, wrapT};
    double coord[2] = {s, t};
    int index[2][2];
    double weight[2];
    for (int a = 0; a < 2; ++a) {
        double c = coord[a];
        if (wraps[a] == GL_CLAMP) c = std::clamp(c, 0.0, 1.0);
        const double u = c * kTexels + offset[a];
        if (linear) {
            const double f = std::floor(u - 0.5);
            weight[a] = u - 0.5 - f;
            index[a][0] = int(f);
            index[a][1] = int(f) + 1;
        } else {
            // s = 1 reads the last texel.
            index[a][0] = index[a][1] = std::min(int(std::floor(u)), kTexels - 1);
            weight[a] = 0;
        }
        for (int& i : index[a]) {
            if (wraps[a] == GL_REPEAT) i = ((i % kTexels) + kTexels) % kTexels;
        }
    }
    std::array<double, 4> out = {};
    for (int k = 0; k < 4; ++k) {
        const int i = index[0][k & 1], j = index[1][k >> 1];
        const double w = ((k & 1) != 0 ? weight[0] : 1 - weight[0]) *
                         ((k >> 1) != 0 ? weight[1] : 1 - weight[1]);
        const bool border = i < 0 || i >= kTexels || j < 0 || j >= kTexels;
        const Rgba texel = border ? Rgba{} : Texel(i, j);
        for (int c = 0; c < 4; ++c) out[c] += w * (border ? 255.0 * kBorder[c] : texel[c]);
    }
    return out;
}

class TextureWrapTest : public GpuPictureTest {
  protected:
    // The 4 x 4 RGBA8 texture on unit 0 with the border colour, wrap modes
    // and both filters.
    static void MakeTexture(GLenum wrapS, GLenum wrapT, GLenum filter) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        std::vector<uint8_t> bytes;
        for (int y = 0; y < kTexels; ++y)
            for (int x = 0; x < kTexels; ++x)
                for (int c : Texel(x, y)) bytes.push_back(uint8_t(c));
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, kTexels, kTexels, 0,
            GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(bytes.data()));
        Gl<void(GLenum, GLenum, const GLfloat*)>("glTexParameterfv", GLenum{GL_TEXTURE_2D},
                                                 GLenum{GL_TEXTURE_BORDER_COLOR}, kBorder);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_WRAP_S}, GLint(wrapS));
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_WRAP_T}, GLint(wrapT));
        for (GLenum pname : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, pname,
                                            GLint(filter));
    }
    // The quad over the drawable with coordinates from -0.5 to 1.5, sent
    // as (s q, t q, 0, q).
    static void ImmediateQuad(float q) {
        Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
        for (const auto& corner : kQuad) {
            const float s = corner[0] + 0.5f, t = corner[1] + 0.5f;
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glTexCoord4f", s * q, t * q, 0.0f, q);
            Gl<void(GLfloat, GLfloat)>("glVertex2f", corner[0], corner[1]);
        }
        Gl<void()>("glEnd");
    }
    // Every pixel within one code of GL's lookup at its centre.
    static void ExpectLookups(const Picture& picture, GLenum wrapS, GLenum wrapT, bool linear,
                              const std::array<int, 2>& offset = {0, 0}) {
        int wrong = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const double s = -0.5 + 2.0 * (x + 0.5) / kSize;
                const double t = -0.5 + 2.0 * (y + 0.5) / kSize;
                const std::array<double, 4> want = Lookup(s, t, wrapS, wrapT, linear, offset);
                const Rgba got = picture.At(x, kSize - 1 - y);
                bool near = true;
                for (int c = 0; c < 4; ++c) near = near && std::fabs(got[c] - want[c]) <= 1.0;
                if (!near && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << " " << got[1]
                                  << " " << got[2] << " " << got[3] << ", want " << want[0] << " "
                                  << want[1] << " " << want[2] << " " << want[3];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST(TextureWrapLookup, GlClampBlendsHalfTheBorderAtTheEdge) {
    // The host lookup itself: at s = 1 and beyond, half the edge texel and
    // half the border; at the first texel's centre the texel alone.
    const std::array<double, 4> edge = Lookup(1.2, 0.375, GL_CLAMP, GL_CLAMP, true);
    for (int c = 0; c < 4; ++c)
        EXPECT_DOUBLE_EQ(edge[c], 0.5 * Texel(3, 1)[c] + 0.5 * 255.0 * kBorder[c]);
    const std::array<double, 4> centre = Lookup(0.125, 0.125, GL_CLAMP, GL_CLAMP, true);
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(centre[c], Texel(0, 0)[c]);
    const std::array<double, 4> nearest = Lookup(1.4, -0.3, GL_CLAMP, GL_CLAMP, false);
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(nearest[c], Texel(3, 0)[c]);
}

// Fixed-function texturing (plain and projected, q of either sign), an ARB
// fragment program and GLSL, with GL_CLAMP on both axes or on s beside
// GL_REPEAT on t, linear and nearest.
TEST_F(TextureWrapTest, GlClampReadsTheBorderOnlyThroughALinearFilter) {
    enum Path { kFixed, kArb, kGlsl };
    struct Case {
        const char* name;
        Path path;
        float q;
        GLenum wrapT;
        GLenum filter;
        std::array<int, 2> offset = {0, 0};
    };
    const Case cases[] = {
        {"fixed linear", kFixed, 1.0f, GL_CLAMP, GL_LINEAR},
        {"fixed linear, q 2", kFixed, 2.0f, GL_CLAMP, GL_LINEAR},
        {"fixed linear, q -2", kFixed, -2.0f, GL_CLAMP, GL_LINEAR},
        {"fixed linear, t repeat", kFixed, 1.0f, GL_REPEAT, GL_LINEAR},
        {"fixed nearest", kFixed, 1.0f, GL_CLAMP, GL_NEAREST},
        {"ARB linear", kArb, 1.0f, GL_CLAMP, GL_LINEAR},
        {"GLSL linear", kGlsl, 1.0f, GL_CLAMP, GL_LINEAR},
        {"GLSL linear, t repeat", kGlsl, 1.0f, GL_REPEAT, GL_LINEAR},
        {"GLSL nearest", kGlsl, 1.0f, GL_CLAMP, GL_NEAREST},
        {"GLSL linear, offset (1, -1)", kGlsl, 1.0f, GL_CLAMP, GL_LINEAR, {1, -1}},
    };
    const char* const vertex =
        "#version 130\nin vec2 position;\nout vec2 tc;\n"
        "void main() { tc = position + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";
    const auto fragment = [](const std::array<int, 2>& offset) {
        return std::string("#version 130\nuniform sampler2D t;\nin vec2 tc;\nout vec4 c;\n") +
               "void main() { c = textureOffset(t, tc, ivec2(" + std::to_string(offset[0]) +
               ", " + std::to_string(offset[1]) + ")); }\n";
    };
    const std::string arb =
        "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n";
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            MakeTexture(GL_CLAMP, k.wrapT, k.filter);
            Picture picture;
            if (k.path == kGlsl) {
                Program(vertex, fragment(k.offset).c_str());
                ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                ASSERT_NO_FATAL_FAILURE(Drawn(
                    [] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN},
                                                         0, 4);
                    },
                    &picture));
            } else {
                if (k.path == kArb) {
                    Gl<void(GLenum, GLenum, GLsizei, const void*)>(
                        "glProgramStringARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
                        GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(arb.size()),
                        static_cast<const void*>(arb.c_str()));
                    Gl<void(GLenum)>("glEnable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
                } else {
                    Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                                    GLenum{GL_TEXTURE_ENV_MODE},
                                                    GLint{GL_REPLACE});
                    Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
                }
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                ASSERT_NO_FATAL_FAILURE(Drawn([&] { ImmediateQuad(k.q); }, &picture));
            }
            ExpectLookups(picture, GL_CLAMP, k.wrapT, k.filter == GL_LINEAR, k.offset);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A vertex shader's lookup clamps its coordinate too: a quad whose four
// corners sample at one coordinate past an edge is that lookup all over.
TEST_F(TextureWrapTest, VertexLookupsClampTheirCoordinate) {
    const char* const vertex =
        "#version 130\nin vec2 position;\nuniform sampler2D t;\nuniform vec2 at;\n"
        "out vec4 colour;\nvoid main() {\n  colour = textureLod(t, at, 0.0);\n"
        "  gl_Position = vec4(position, 0.0, 1.0);\n}\n";
    const char* const fragment =
        "#version 130\nin vec4 colour;\nout vec4 c;\nvoid main() { c = colour; }\n";
    const std::array<float, 2> coordinates[] = {{1.5f, 1.5f}, {0.375f, -0.7f}, {-2.0f, 0.6f}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE(std::string("device ") + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(vertex, fragment);
        MakeTexture(GL_CLAMP, GL_CLAMP, GL_LINEAR);
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "at");
        for (const auto& st : coordinates) {
            SCOPED_TRACE(std::to_string(st[0]) + ", " + std::to_string(st[1]));
            Gl<void(GLint, GLfloat, GLfloat)>("glUniform2f", at, st[0], st[1]);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                     4);
                },
                &picture));
            const std::array<double, 4> want = Lookup(st[0], st[1], GL_CLAMP, GL_CLAMP, true);
            int wrong = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const Rgba got = picture.At(x, y);
                    for (int c = 0; c < 4; ++c)
                        if (std::fabs(got[c] - want[c]) > 1.0 && ++wrong <= 3)
                            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c
                                          << ": " << got[c] << ", want " << want[c];
                }
            EXPECT_EQ(wrong, 0);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A unit's GL_CLAMP is keyed per draw: after a draw of a GL_CLAMP texture,
// the same program draws a GL_REPEAT one with no clamp left over, and a
// GL_CLAMP one again with it; then that texture's filters turn nearest
// (edge texels) and linear again (the border).
TEST_F(TextureWrapTest, TheClampFollowsTheWrapModeFromDrawToDraw) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE(std::string("device ") + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                        GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_REPLACE});
        Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
        for (GLenum wrap : {GLenum{GL_CLAMP}, GLenum{GL_REPEAT}, GLenum{GL_CLAMP}}) {
            SCOPED_TRACE(wrap == GL_CLAMP ? "GL_CLAMP" : "GL_REPEAT");
            MakeTexture(wrap, wrap, GL_LINEAR);
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn([] { ImmediateQuad(1.0f); }, &picture));
            ExpectLookups(picture, wrap, wrap, true);
        }
        for (GLenum filter : {GLenum{GL_NEAREST}, GLenum{GL_LINEAR}}) {
            SCOPED_TRACE(filter == GL_NEAREST ? "then GL_NEAREST" : "then GL_LINEAR");
            for (GLenum pname : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, pname,
                                                GLint(filter));
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn([] { ImmediateQuad(1.0f); }, &picture));
            ExpectLookups(picture, GL_CLAMP, GL_CLAMP, filter == GL_LINEAR);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

}  // namespace
