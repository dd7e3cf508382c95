// ARB programs draw with their compiled kernels on the simulated GPU: the
// pixels a triangle covers hold the colour the program computes from its
// local and environment parameters, the matrix rows it binds and the
// constant tables it indexes, and a changed parameter reaches the next draw.
#include <functional>
#include <string>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using Vec4 = std::array<float, 4>;

Rgba Encoded(const Vec4& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

class ArbProgramDrawTest : public GpuPictureTest {
  protected:
    // A vertex shader alone as the current program: the ARB program is the
    // draw's fragment stage.
    void UseVertexOnlyProgram() {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
        const char* source = kPositionShader;
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        Gl<void(GLuint)>("glLinkProgram", program);
        Gl<void(GLuint)>("glUseProgram", program);
    }

    // Loads and enables a program of `target` that must compile, as `name`
    // (the targets share their names).
    static void LoadProgram(GLenum target, const char* text, GLuint name = 1u) {
        Gl<void(GLenum, GLuint)>("glBindProgramARB", target, name);
        Gl<void(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB", target,
                                                       GLenum{GL_PROGRAM_FORMAT_ASCII_ARB},
                                                       GLsizei(std::strlen(text)), text);
        GLint position = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB}, &position);
        ASSERT_EQ(position, -1) << text;
        Gl<void(GLenum)>("glEnable", target);
    }
    static void LoadFragmentProgram(const char* text) {
        ASSERT_NO_FATAL_FAILURE(LoadProgram(GL_FRAGMENT_PROGRAM_ARB, text));
    }

    static void SetLocal(GLuint index, const Vec4& v) {
        Gl<void(GLenum, GLuint, const GLfloat*)>("glProgramLocalParameter4fvARB",
                                                 GLenum{GL_FRAGMENT_PROGRAM_ARB}, index, v.data());
    }
    static void SetEnv(GLuint index, const Vec4& v) {
        Gl<void(GLenum, GLuint, const GLfloat*)>("glProgramEnvParameter4fvARB",
                                                 GLenum{GL_FRAGMENT_PROGRAM_ARB}, index, v.data());
    }

    // Draws the triangle and checks its pixels hold `want`, the others what
    // they held.
    void DrawAndExpect(const Rgba& want) {
        ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(kTriangle, want, 0));
    }

    const std::vector<std::array<float, 2>> kTriangle = {
        {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
};

// Each program's colour, from its parameters by GL's rules on the host,
// fills the covered pixels on both families at both fragment widths; a
// parameter changed between draws gives the next draw its new colour.
TEST_F(ArbProgramDrawTest, TheProgramsColourFromItsParametersFillsTheTriangle) {
    struct Case {
        const char* text;
        Vec4 local0, local1, env3;
        Vec4 (*colour)(const Vec4& local0, const Vec4& local1, const Vec4& env3);
    };
    const Case cases[] = {
        {"!!ARBfp1.0\nMUL result.color, program.local[0].wzyx, program.env[3];\nEND\n",
         {0.25f, 0.5f, 0.75f, 1.0f},
         {},
         {0.1f, 0.9f, 0.4f, 0.6f},
         [](const Vec4& l0, const Vec4&, const Vec4& e3) {
             return Vec4{l0[3] * e3[0], l0[2] * e3[1], l0[1] * e3[2], l0[0] * e3[3]};
         }},
        {"!!ARBfp1.0\nADD result.color, program.local[1], -program.env[3];\nEND\n",
         {},
         {0.9f, 0.7f, 0.5f, 1.0f},
         {0.2f, 0.1f, 0.4f, 0.3f},
         [](const Vec4&, const Vec4& l1, const Vec4& e3) {
             return Vec4{l1[0] - e3[0], l1[1] - e3[1], l1[2] - e3[2], l1[3] - e3[3]};
         }},
        {"!!ARBfp1.0\nPARAM a = program.local[0];\nPARAM b = program.local[1];\n"
         "MUL result.color, a, b;\nEND\n",
         {0.5f, 0.8f, 1.0f, 1.0f},
         {0.5f, 0.25f, 0.3f, 1.0f},
         {},
         [](const Vec4& a, const Vec4& b, const Vec4&) {
             return Vec4{a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
         }},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10}) {
        for (uint32_t width : {8u, 16u}) {
            for (const Case& c : cases) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width) +
                             "\n" + c.text);
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                UseVertexOnlyProgram();
                ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
                ASSERT_NO_FATAL_FAILURE(LoadFragmentProgram(c.text));
                SetLocal(0, c.local0);
                SetLocal(1, c.local1);
                SetEnv(3, c.env3);
                ASSERT_NO_FATAL_FAILURE(
                    DrawAndExpect(Encoded(c.colour(c.local0, c.local1, c.env3))));
                // Every component changed: the next draw reads the new values.
                Vec4 l0 = c.local0, l1 = c.local1, e3 = c.env3;
                for (Vec4* v : {&l0, &l1, &e3})
                    for (float& x : *v) x = 1.0f - x * 0.5f;
                SetLocal(0, l0);
                SetLocal(1, l1);
                SetEnv(3, e3);
                ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(c.colour(l0, l1, e3))));
                CloseScreen();
            }
        }
    }
}

// A parameter written as the colour as it stands: each channel reads its
// own component of the constant (the colour payload's moves keep the
// source's subregister).
TEST_F(ArbProgramDrawTest, AParameterMovedToTheColourFillsTheTriangle) {
    const Vec4 local{0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    UseVertexOnlyProgram();
    ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
    ASSERT_NO_FATAL_FAILURE(
        LoadFragmentProgram("!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n"));
    SetLocal(0, local);
    ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(local)));
    CloseScreen();
}

using Matrix = std::array<float, 16>;  // column-major, as glLoadMatrixf takes it

Vec4 Row(const Matrix& m, int i) {
    return {m[i], m[4 + i], m[8 + i], m[12 + i]};
}
Matrix Transposed(const Matrix& m) {
    Matrix t{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[4 * c + r] = m[4 * r + c];
    return t;
}
Matrix Product(const Matrix& a, const Matrix& b) {
    Matrix p{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) p[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    return p;
}
// Entries in [0.02, 0.5], different in every matrix.
Matrix Filled(int seed) {
    Matrix m{};
    for (int i = 0; i < 16; ++i) m[i] = 0.02f + 0.03f * float((i * 7 + seed * 5) % 17);
    return m;
}

// Matrices named whole in parameter lists give their four rows: the plain
// modelview, the default texture matrix (unit 0), a texture matrix's
// transpose, the derived modelview-projection and a list of two matrices.
// Each program writes the dot products of four of its rows with a local
// parameter; the host computes the rows from the matrices loaded.
TEST_F(ArbProgramDrawTest, MatricesInParameterListsGiveTheirRows) {
    const Matrix modelview = Filled(1), projection = Filled(2), texture0 = Filled(3),
                 texture2 = Filled(4);
    const Matrix mvp = Product(projection, modelview);
    struct Case {
        const char* declaration;
        int rows[4];
        Vec4 (*row)(int index, const Matrix& mv, const Matrix& mvp, const Matrix& t0,
                    const Matrix& t2);
    };
    const Case cases[] = {
        {"PARAM m[4] = { state.matrix.modelview };",
         {0, 1, 2, 3},
         [](int i, const Matrix& mv, const Matrix&, const Matrix&, const Matrix&) {
             return Row(mv, i);
         }},
        {"PARAM m[] = { state.matrix.modelview[0] };",
         {3, 2, 1, 0},
         [](int i, const Matrix& mv, const Matrix&, const Matrix&, const Matrix&) {
             return Row(mv, i);
         }},
        {"PARAM m[4] = { state.matrix.texture };",
         {0, 1, 2, 3},
         [](int i, const Matrix&, const Matrix&, const Matrix& t0, const Matrix&) {
             return Row(t0, i);
         }},
        {"PARAM m[4] = { state.matrix.texture[2].transpose };",
         {0, 1, 2, 3},
         [](int i, const Matrix&, const Matrix&, const Matrix&, const Matrix& t2) {
             return Row(Transposed(t2), i);
         }},
        {"PARAM m[4] = { state.matrix.mvp };",
         {0, 1, 2, 3},
         [](int i, const Matrix&, const Matrix& p, const Matrix&, const Matrix&) {
             return Row(p, i);
         }},
        {"PARAM m[8] = { state.matrix.modelview, state.matrix.texture[2] };",
         {1, 7, 4, 2},
         [](int i, const Matrix& mv, const Matrix&, const Matrix&, const Matrix& t2) {
             return i < 4 ? Row(mv, i) : Row(t2, i - 4);
         }},
    };
    const Vec4 local{0.1f, 0.2f, 0.3f, 0.4f};
    const auto load = [](GLenum mode, const Matrix& m) {
        Gl<void(GLenum)>("glMatrixMode", mode);
        Gl<void(const GLfloat*)>("glLoadMatrixf", m.data());
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            std::string text = std::string("!!ARBfp1.0\n") + c.declaration + "\n";
            for (int k = 0; k < 4; ++k) {
                text += std::string("DP4 result.color.") + "xyzw"[k] + ", m[" +
                        std::to_string(c.rows[k]) + "], program.local[0];\n";
            }
            text += "END\n";
            SCOPED_TRACE("device " + std::to_string(family) + "\n" + text);
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            UseVertexOnlyProgram();
            ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
            load(GL_MODELVIEW, modelview);
            load(GL_PROJECTION, projection);
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE2});
            load(GL_TEXTURE, texture2);
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
            load(GL_TEXTURE, texture0);
            ASSERT_NO_FATAL_FAILURE(LoadFragmentProgram(text.c_str()));
            SetLocal(0, local);
            Vec4 want{};
            for (int k = 0; k < 4; ++k) {
                const Vec4 r = c.row(c.rows[k], modelview, mvp, texture0, texture2);
                for (int j = 0; j < 4; ++j) want[k] += r[j] * local[j];
            }
            ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(kTriangle, Encoded(want), 1));
            CloseScreen();
        }
    }
}

// A matrix is four vectors: it is no single parameter or source, and a list
// of it has four elements.
TEST_F(ArbProgramDrawTest, AMatrixIsNoSingleVector) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"PARAM a = state.matrix.mvp;\nMOV result.color, a;\n",
         "Error, line 2: invalid param binding.\n"},
        {"MOV result.color, state.matrix.modelview;\n",
         "Error, line 2: invalid source register.\n"},
        {"PARAM t[8] = { state.matrix.texture };\nMOV result.color, t[0];\n",
         "Error, line 2: incorrect array length, 8 != 4.\n"},
        {"PARAM r = state.matrix.projection.inverse;\nMOV result.color, r;\n",
         "Error, line 2: invalid param binding.\n"},
    };
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    for (const Case& c : cases) {
        const std::string text = std::string("!!ARBfp1.0\n") + c.body + "END\n";
        SCOPED_TRACE(text);
        Gl<void(GLenum, GLuint)>("glBindProgramARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, 1u);
        Gl<void(GLenum, GLenum, GLsizei, const void*)>(
            "glProgramStringARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
            GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(text.size()), text.c_str());
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_INVALID_OPERATION));
        const auto* error =
            Gl<const GLubyte*(GLenum)>("glGetString", GLenum{GL_PROGRAM_ERROR_STRING_ARB});
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(error)), c.message);
    }
    CloseScreen();
}

// Relatively addressed constant tables that repeat a literal, within one
// table and across two, draw with the element each index selects: the
// vertex program's colour fills the triangle.
TEST_F(ArbProgramDrawTest, IndexedConstantTablesMayRepeatALiteral) {
    const Vec4 a[3] = {
        {0.2f, 0.4f, 0.6f, 1.0f}, {0.9f, 0.1f, 0.3f, 1.0f}, {0.2f, 0.4f, 0.6f, 1.0f}};
    const Vec4 b[2] = {{0.5f, 0.5f, 0.5f, 1.0f}, {0.9f, 0.1f, 0.3f, 1.0f}};
    const char* const kText =
        "!!ARBvp1.0\n"
        "PARAM a[3] = { {0.2, 0.4, 0.6, 1}, {0.9, 0.1, 0.3, 1}, {0.2, 0.4, 0.6, 1} };\n"
        "PARAM b[2] = { {0.5, 0.5, 0.5, 1}, {0.9, 0.1, 0.3, 1} };\n"
        "ADDRESS A0;\n"
        "ARL A0.x, program.local[0].x;\n"
        "MOV result.position, vertex.position;\n"
        "MUL result.color, a[A0.x + 1], b[A0.x];\n"
        "END\n";
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
        ASSERT_NO_FATAL_FAILURE(LoadProgram(GL_VERTEX_PROGRAM_ARB, kText));
        // a[2] repeats a[0] in its own table, b[1] repeats a[1] across two.
        for (int index : {0, 1}) {
            SCOPED_TRACE("index " + std::to_string(index));
            const Vec4 local{float(index), 0, 0, 0};
            Gl<void(GLenum, GLuint, const GLfloat*)>(
                "glProgramLocalParameter4fvARB", GLenum{GL_VERTEX_PROGRAM_ARB}, 0u, local.data());
            Vec4 want{};
            for (int k = 0; k < 4; ++k) want[k] = a[index + 1][k] * b[index][k];
            ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(want)));
        }
        CloseScreen();
    }
}

// The lighting products and the scene colour a vertex program binds are
// GL's from the current light, material and light-model state, though no
// fixed-function draw ran before: a product's colour is the light's times
// the material's with the material's alpha, the scene colour the emission
// plus the ambient material times the model's ambient with the diffuse
// material's alpha. A material changed between draws reaches the next one.
TEST_F(ArbProgramDrawTest, LightProductsAndSceneColoursFollowTheLightingState) {
    const Vec4 lightSpecular{0.8f, 0.5f, 0.25f, 0.9f};
    const Vec4 lightAmbient{0.4f, 0.6f, 1.0f, 0.3f};
    const Vec4 modelAmbient{0.5f, 0.25f, 0.75f, 0.6f};
    const Vec4 specular[2] = {{0.5f, 1.0f, 0.75f, 0.4f}, {0.25f, 0.5f, 1.0f, 0.7f}};
    const Vec4 ambient{0.5f, 0.75f, 0.25f, 0.2f};
    const Vec4 emission{0.125f, 0.25f, 0.0f, 0.8f};
    const Vec4 diffuse{0.1f, 0.2f, 0.3f, 0.65f};
    const auto material = [](GLenum pname, const Vec4& v) {
        Gl<void(GLenum, GLenum, const GLfloat*)>("glMaterialfv", GLenum{GL_BACK}, pname, v.data());
    };
    struct Case {
        const char* binding;
        std::function<Vec4(const Vec4& backSpecular)> want;
    };
    const Case cases[] = {
        {"state.lightprod[1].back.specular",
         [&](const Vec4& m) {
             return Vec4{lightSpecular[0] * m[0], lightSpecular[1] * m[1], lightSpecular[2] * m[2],
                         m[3]};
         }},
        {"state.lightprod[1].back.ambient",
         [&](const Vec4&) {
             return Vec4{lightAmbient[0] * ambient[0], lightAmbient[1] * ambient[1],
                         lightAmbient[2] * ambient[2], ambient[3]};
         }},
        {"state.lightmodel.back.scenecolor",
         [&](const Vec4&) {
             Vec4 v{};
             for (int c = 0; c < 3; ++c) v[c] = emission[c] + ambient[c] * modelAmbient[c];
             v[3] = diffuse[3];
             return v;
         }},
    };
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + " " + c.binding);
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
            Gl<void(GLenum, GLenum, const GLfloat*)>("glLightfv", GLenum{GL_LIGHT1},
                                                     GLenum{GL_SPECULAR}, lightSpecular.data());
            Gl<void(GLenum, GLenum, const GLfloat*)>("glLightfv", GLenum{GL_LIGHT1},
                                                     GLenum{GL_AMBIENT}, lightAmbient.data());
            Gl<void(GLenum, const GLfloat*)>("glLightModelfv", GLenum{GL_LIGHT_MODEL_AMBIENT},
                                             modelAmbient.data());
            material(GL_SPECULAR, specular[0]);
            material(GL_AMBIENT, ambient);
            material(GL_EMISSION, emission);
            material(GL_DIFFUSE, diffuse);
            const std::string text = std::string("!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                                 "MOV result.color, ") +
                                     c.binding + ";\nEND\n";
            ASSERT_NO_FATAL_FAILURE(LoadProgram(GL_VERTEX_PROGRAM_ARB, text.c_str()));
            ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(c.want(specular[0]))));
            material(GL_SPECULAR, specular[1]);
            ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(c.want(specular[1]))));
            CloseScreen();
        }
    }
}

// A relatively addressed array of a range of environment parameters reads
// element address + offset, the address from a vertex attribute: offsets
// of either sign, negative addresses among them, each element once. The
// four elements have distinct colours.
TEST_F(ArbProgramDrawTest, RelativeAccessesOfAnEnvironmentRangeReadTheirElement) {
    const Vec4 env[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    struct Case {
        float address;
        int offset;
    };
    const Case cases[] = {{1, 0}, {0, 1}, {2, -1}, {-2, 3}, {-1, 3}, {3, -3}, {0, 0}};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Case& c : cases) {
            const std::string index = c.offset == 0  ? "A0.x"
                                      : c.offset > 0 ? "A0.x + " + std::to_string(c.offset)
                                                     : "A0.x - " + std::to_string(-c.offset);
            const std::string text =
                "!!ARBvp1.0\nPARAM colors[] = { program.env[0..3] };\nADDRESS A0;\n"
                "ARL A0.x, vertex.attrib[1].x;\nMOV result.color, colors[" +
                index + "];\nMOV result.position, vertex.position;\nEND\n";
            SCOPED_TRACE("device " + std::to_string(family) + "\n" + text +
                         "address " + std::to_string(c.address));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
            ASSERT_NO_FATAL_FAILURE(LoadProgram(GL_VERTEX_PROGRAM_ARB, text.c_str()));
            for (GLuint i = 0; i < 4; ++i)
                Gl<void(GLenum, GLuint, const GLfloat*)>("glProgramEnvParameter4fvARB",
                                                         GLenum{GL_VERTEX_PROGRAM_ARB}, i,
                                                         env[i].data());
            Gl<void(GLuint, GLfloat)>("glVertexAttrib1f", 1u, c.address);
            const int element = static_cast<int>(c.address) + c.offset;
            ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(env[element])));
            CloseScreen();
        }
    }
}

// A fragment program reads the fog coordinate as (f, 0, 0, 1) whatever the
// vertex program wrote to the output's other components: DP3, DP4 and DPH
// write f to all four, MOV writes a whole vector. f is computed on the host
// from the two attributes.
TEST_F(ArbProgramDrawTest, FragmentFogCoordinateIsTheVertexFogXThenZeroZeroOne) {
    const Vec4 a{0.4f, -0.3f, 0.1f, 0.5f}, b{-1.0f, 1.0f, 8.0f, 0.25f};
    const float dp3 = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const struct {
        const char* instruction;
        float f;
    } cases[] = {
        {"DP3 result.fogcoord, vertex.attrib[6], vertex.attrib[7];", dp3},
        {"DP4 result.fogcoord, vertex.attrib[6], vertex.attrib[7];", dp3 + a[3] * b[3]},
        {"DPH result.fogcoord, vertex.attrib[6], vertex.attrib[7];", dp3 + b[3]},
        {"MOV result.fogcoord, vertex.attrib[6].wzyx;", a[3]},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("!!ARBvp1.0\n") + c.instruction +
                                 "\nMOV result.position, vertex.position;\nEND\n";
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
        ASSERT_NO_FATAL_FAILURE(LoadProgram(GL_VERTEX_PROGRAM_ARB, text.c_str()));
        ASSERT_NO_FATAL_FAILURE(
            LoadProgram(GL_FRAGMENT_PROGRAM_ARB,
                        "!!ARBfp1.0\nMOV result.color, fragment.fogcoord;\nEND\n", 2u));
        Gl<void(GLuint, const GLfloat*)>("glVertexAttrib4fv", 6u, a.data());
        Gl<void(GLuint, const GLfloat*)>("glVertexAttrib4fv", 7u, b.data());
        // One step for the interpolation of f (0.1 encodes at 25.5).
        ASSERT_NO_FATAL_FAILURE(
            ExpectTriangleDrawn(kTriangle, Encoded({c.f, 0.0f, 0.0f, 1.0f}), 1));
        CloseScreen();
    }
}

// Under an enabled ARB fragment program or a GLSL fragment stage a pixel
// rectangle draws its own pixels: their colours are a sample of the
// rectangle's source, which only the generated texture-environment program
// reads. A bitmap's fragments, drawn right after, and the next triangle take
// the program's colour.
TEST_F(ArbProgramDrawTest, PixelRectanglesDrawTheirPixelsUnderAFragmentProgram) {
    const Vec4 local{0.25f, 0.5f, 0.75f, 1.0f};
    constexpr int kWidth = 6, kHeight = 4, kX = 3, kY = 5;
    std::vector<uint32_t> image(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image[y * kWidth + x] = uint32_t(x * 40 + 10) | uint32_t(y * 60 + 20) << 8 |
                                    uint32_t((x + y) * 20 + 5) << 16 | uint32_t(0xF0 - x) << 24;
    // Two rows of 8 bits, the first row lowest: x . x x . . . x / . x . . . . x .
    const GLubyte bits[8] = {0xB1, 0, 0, 0, 0x42, 0, 0, 0};
    constexpr int kBitmapX = 16, kBitmapY = 20;
    // Window (x, y) in the picture's memory rows.
    auto at = [](int x, int y) { return Pixel{x, kSize - 1 - y}; };
    for (uint16_t family : kEveryFamily) {
        for (bool glsl : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (glsl ? " GLSL" : " ARB"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            if (glsl) {
                Program(kPositionShader,
                        "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n");
            } else {
                UseVertexOnlyProgram();
                ASSERT_NO_FATAL_FAILURE(
                    LoadFragmentProgram("!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n"));
                SetLocal(0, local);
            }
            ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));

            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLint, GLint)>("glWindowPos2i", kX, kY);
                    Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
                        "glDrawPixels", GLsizei{kWidth}, GLsizei{kHeight}, GLenum{GL_RGBA},
                        GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(image.data()));
                },
                &before, &after));
            std::set<Pixel> rectangle;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) rectangle.insert(at(kX + x, kY + y));
            ExpectPixels(
                before, after, rectangle,
                [&](int col, int row) {
                    const uint32_t p = image[(kSize - 1 - row - kY) * kWidth + (col - kX)];
                    return Rgba{int(p & 0xFF), int(p >> 8 & 0xFF), int(p >> 16 & 0xFF),
                                int(p >> 24)};
                },
                0);

            Picture afterBitmap;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [&] {
                    Gl<void(GLint, GLint)>("glWindowPos2i", kBitmapX, kBitmapY);
                    Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
                        "glBitmap", GLsizei{8}, GLsizei{2}, 0.0f, 0.0f, 0.0f, 0.0f, bits);
                },
                &afterBitmap));
            std::set<Pixel> ones;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 8; ++x)
                    if ((bits[4 * y] >> (7 - x)) & 1) ones.insert(at(kBitmapX + x, kBitmapY + y));
            ExpectPixels(
                after, afterBitmap, ones, [&](int, int) { return Encoded(local); }, 0);

            ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(local)));
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// A GLSL program of a fragment shader alone draws with the vertex program
// generated from the fixed-function state, which writes what that shader
// reads: the secondary colour with GL_COLOR_SUM off, and the fog coordinate
// with GL_FOG off, from the vertex's own coordinate or as the absolute
// eye-space depth (the modelview is the identity, so that is |z|).
TEST_F(ArbProgramDrawTest, AFragmentShaderAloneGetsTheInputsItReadsFromTheFixedVertexStage) {
    struct Case {
        const char* what;
        const char* fragment;
        GLint fogSource;
        Rgba colour;
    };
    constexpr float kZ = -0.375f;
    const Case cases[] = {
        {"secondary colour", "void main() { gl_FragColor = vec4(gl_SecondaryColor.rgb, 1.0); }\n",
         GL_FRAGMENT_DEPTH, {Unorm8(0.25), Unorm8(0.5), Unorm8(0.75), 255}},
        {"fog coordinate", "void main() { gl_FragColor = vec4(gl_FogFragCoord, 0.0, 0.0, 1.0); }\n",
         GL_FOG_COORD, {Unorm8(0.625), 0, 0, 255}},
        {"fog depth", "void main() { gl_FragColor = vec4(gl_FogFragCoord, 0.0, 0.0, 1.0); }\n",
         GL_FRAGMENT_DEPTH, {Unorm8(-kZ), 0, 0, 255}},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + c.what);
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program({{GL_FRAGMENT_SHADER, c.fragment}});
            Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_COORD_SRC}, c.fogSource);
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                    for (const auto& corner : kTriangle) {
                        Gl<void(GLfloat, GLfloat, GLfloat)>("glSecondaryColor3f", 0.25f, 0.5f,
                                                            0.75f);
                        Gl<void(GLfloat)>("glFogCoordf", 0.625f);
                        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", corner[0], corner[1],
                                                            kZ);
                    }
                    Gl<void()>("glEnd");
                },
                &before, &after));
            ExpectPixels(
                before, after, Cover(GL_TRIANGLES, kTriangle), [&](int, int) { return c.colour; },
                1);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// A program whose new text fails to parse: the call records
// GL_INVALID_OPERATION and an error position; the program keeps the text it
// had, and an enabled program that had none refuses the draw and glBegin
// with GL_INVALID_OPERATION and writes no pixel. The fragment program with a
// GLSL vertex shader or the fixed vertex stage, the vertex program with the
// fixed fragment stage. A text that compiles then draws.
TEST_F(ArbProgramDrawTest, AProgramWhoseTextFailedKeepsItsOldTextOrRefusesTheDraw) {
    struct Case {
        const char* what;
        GLenum target;
        bool glslVertex;
        bool compiledBefore;
    };
    const Case cases[] = {
        {"fragment program, vertex shader, a text before", GL_FRAGMENT_PROGRAM_ARB, true, true},
        {"fragment program, vertex shader, no text before", GL_FRAGMENT_PROGRAM_ARB, true, false},
        {"fragment program, fixed vertex stage, a text before", GL_FRAGMENT_PROGRAM_ARB, false,
         true},
        {"fragment program, fixed vertex stage, no text before", GL_FRAGMENT_PROGRAM_ARB, false,
         false},
        {"vertex program, a text before", GL_VERTEX_PROGRAM_ARB, false, true},
        {"vertex program, no text before", GL_VERTEX_PROGRAM_ARB, false, false},
    };
    const Vec4 local{0.25f, 0.5f, 0.75f, 1.0f};
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + c.what);
            const bool fragment = c.target == GL_FRAGMENT_PROGRAM_ARB;
            const char* good = fragment ? "!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n"
                                        : "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                          "MOV result.color, program.local[0];\nEND\n";
            const char* bad = fragment ? "!!ARBfp1.0\nMOV result.color, undeclared;\nEND\n"
                                       : "!!ARBvp1.0\nMOV result.position, undeclared;\nEND\n";
            const auto setLocal = [&] {
                Gl<void(GLenum, GLuint, const GLfloat*)>("glProgramLocalParameter4fvARB", c.target,
                                                         0u, local.data());
            };
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            if (c.glslVertex) UseVertexOnlyProgram();
            ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
            if (c.compiledBefore) {
                ASSERT_NO_FATAL_FAILURE(LoadProgram(c.target, good));
                setLocal();
                ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(local)));
            }
            Gl<void(GLenum, GLuint)>("glBindProgramARB", c.target, 1u);
            Gl<void(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB", c.target,
                                                           GLenum{GL_PROGRAM_FORMAT_ASCII_ARB},
                                                           GLsizei(std::strlen(bad)), bad);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_INVALID_OPERATION));
            GLint position = -1;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB},
                                     &position);
            EXPECT_GT(position, 0);
            Gl<void(GLenum)>("glEnable", c.target);
            setLocal();
            if (c.compiledBefore) {
                ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(local)));
            } else {
                Gl<void()>("glFinish");
                const std::vector<Rgba> before = ReadWindow();
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_INVALID_OPERATION));
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                const GLenum begun = Gl<GLenum()>("glGetError");
                EXPECT_EQ(begun, static_cast<GLenum>(GL_INVALID_OPERATION));
                if (begun == GL_NO_ERROR) Gl<void()>("glEnd");
                Gl<void()>("glFinish");
                EXPECT_EQ(ReadWindow(), before);
                ASSERT_NO_FATAL_FAILURE(LoadProgram(c.target, good));
                setLocal();
                ASSERT_NO_FATAL_FAILURE(DrawAndExpect(Encoded(local)));
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}


// fragment.position under the fragment-coordinate options: half-pixel
// centres unless ARB_fragment_coord_pixel_center_integer, y counted from the
// bottom unless ARB_fragment_coord_origin_upper_left. The program writes the
// fractions of x and y and y / 32 (memory row 0 is the window's top row).
TEST_F(ArbProgramDrawTest, FragmentPositionFollowsTheCoordinateConventionOptions) {
    const std::vector<std::array<float, 2>> quad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    struct Case {
        const char* options;
        bool integer, upperLeft;
    };
    const Case cases[] = {
        {"", false, false},
        {"OPTION ARB_fragment_coord_pixel_center_integer;\n", true, false},
        {"OPTION ARB_fragment_coord_origin_upper_left;\n", false, true},
        {"OPTION ARB_fragment_coord_origin_upper_left;\n"
         "OPTION ARB_fragment_coord_pixel_center_integer;\n",
         true, true},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            const std::string text = std::string("!!ARBfp1.0\n") + k.options +
                                     "TEMP p;\nFRC p.xy, fragment.position;\n"
                                     "MUL p.z, fragment.position.y, 0.03125;\nMOV p.w, 1;\n"
                                     "MOV result.color, p;\nEND\n";
            SCOPED_TRACE(testing::Message() << "device " << family << "\n" << text);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            ASSERT_NO_FATAL_FAILURE(Positions(quad));
            UseVertexOnlyProgram();
            ASSERT_NO_FATAL_FAILURE(LoadFragmentProgram(text.c_str()));
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                     4);
                },
                &picture));
            const float centre = k.integer ? 0.0f : 0.5f;
            int wrong = 0;
            for (int row = 0; row < kSize; ++row) {
                const float y = static_cast<float>(k.upperLeft ? row : kSize - 1 - row) + centre;
                const Rgba want = Encoded({centre, centre, y / 32.0f, 1.0f});
                for (int col = 0; col < kSize; ++col) {
                    const Rgba got = picture.At(col, row);
                    bool near = true;
                    for (int c = 0; c < 4; ++c) near = near && std::abs(got[c] - want[c]) <= 1;
                    if (!near && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << col << ", row " << row << ": " << got[0]
                                      << " " << got[1] << " " << got[2] << " " << got[3]
                                      << ", want " << want[0] << " " << want[1] << " " << want[2]
                                      << " " << want[3];
                }
            }
            EXPECT_EQ(wrong, 0);
            CloseScreen();
        }
    }
}

}  // namespace
