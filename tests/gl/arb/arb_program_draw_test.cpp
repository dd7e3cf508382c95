// ARB fragment programs draw with their compiled kernels on the simulated
// GPU: the pixels a triangle covers hold the colour the program computes
// from its local and environment parameters, and a changed parameter
// reaches the next draw.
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

    void LoadFragmentProgram(const char* text) {
        Gl<void(GLenum, GLuint)>("glBindProgramARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, 1u);
        Gl<void(GLenum, GLenum, GLsizei, const void*)>(
            "glProgramStringARB", GLenum{GL_FRAGMENT_PROGRAM_ARB},
            GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(std::strlen(text)), text);
        GLint position = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB}, &position);
        ASSERT_EQ(position, -1) << text;
        Gl<void(GLenum)>("glEnable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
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
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3); },
            &before, &after));
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, kTriangle), [&](int, int) { return want; }, 0);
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

}  // namespace
