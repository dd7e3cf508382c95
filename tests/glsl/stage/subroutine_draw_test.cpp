// Calls through subroutine uniforms draw on the simulated GPU: the vertex
// stage's selection moves the triangle, the fragment stage's picks its
// colour, for every pair of selections.
#include <string>

#include "tests/sim/gpu_picture_fixture.h"

namespace subroutine_draw_test {

namespace {

using namespace gpu_picture;

const char kVertex[] =
    "#version 400\n"
    "subroutine vec4 Move(vec4 p);\n"
    "subroutine(Move) vec4 Same(vec4 p) { return p; }\n"
    "subroutine(Move) vec4 Half(vec4 p) { return vec4(p.xy * 0.5, p.zw); }\n"
    "subroutine uniform Move move;\n"
    "in vec4 position;\n"
    "void main() { gl_Position = move(position); }\n";
const char kFragment[] =
    "#version 400\n"
    "subroutine vec4 Colour(vec4 c);\n"
    "subroutine(Colour) vec4 Red(vec4 c) { return vec4(c.x, 0.0, 0.0, 1.0); }\n"
    "subroutine(Colour) vec4 Green(vec4 c) { return vec4(0.0, c.y, c.z, c.w); }\n"
    "subroutine uniform Colour pick;\n"
    "uniform vec4 u;\n"
    "out vec4 o;\n"
    "void main() { o = pick(u); }\n";

class SubroutineDrawTest : public GpuPictureTest {
  protected:
    static void Select(GLuint program, GLenum stage, const char* name) {
        GLuint index =
            Gl<GLuint(GLuint, GLenum, const GLchar*)>("glGetSubroutineIndex", program, stage, name);
        ASSERT_NE(index, GLuint(GL_INVALID_INDEX)) << name;
        Gl<void(GLenum, GLsizei, const GLuint*)>("glUniformSubroutinesuiv", stage, 1, &index);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR)) << name;
    }
};

TEST_F(SubroutineDrawTest, EachSelectionOfEachStageDraws) {
    const std::vector<std::array<float, 2>> triangle = {
        {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
    const float u[4] = {0.75f, 0.5f, 0.25f, 1.0f};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        const GLuint program = Program(kVertex, kFragment);
        ASSERT_NO_FATAL_FAILURE(Positions(triangle));
        const GLint location =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "u");
        ASSERT_GE(location, 0);
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", location, u[0], u[1],
                                                            u[2], u[3]);
        for (const bool half : {false, true}) {
            for (const bool red : {true, false}) {
                SCOPED_TRACE(std::string(half ? "Half" : "Same") + (red ? " Red" : " Green"));
                ASSERT_NO_FATAL_FAILURE(Select(program, GL_VERTEX_SHADER, half ? "Half" : "Same"));
                ASSERT_NO_FATAL_FAILURE(Select(program, GL_FRAGMENT_SHADER, red ? "Red" : "Green"));
                std::vector<std::array<float, 2>> drawn = triangle;
                if (half)
                    for (auto& v : drawn) v = {v[0] * 0.5f, v[1] * 0.5f};
                const Rgba colour = red ? Rgba{Unorm8(u[0]), 0, 0, 255}
                                        : Rgba{0, Unorm8(u[1]), Unorm8(u[2]), Unorm8(u[3])};
                ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(drawn, colour, 0));
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Elements of an array of arrays of subroutine uniforms: named "c[i][j]" at
// the flattened location i * 3 + j, called with constant and with uniform
// indices.
TEST_F(SubroutineDrawTest, ElementsOfAnArrayOfArraysDraw) {
    const char vertex[] =
        "#version 400\n"
        "in vec4 position;\n"
        "void main() { gl_Position = position; }\n";
    const char fragment[] =
        "#version 400\n"
        "#extension GL_ARB_arrays_of_arrays : enable\n"
        "subroutine float Chan();\n"
        "subroutine(Chan) float Full() { return 1.0; }\n"
        "subroutine(Chan) float Half() { return 0.5; }\n"
        "subroutine(Chan) float Quarter() { return 0.25; }\n"
        "subroutine(Chan) float Empty() { return 0.0; }\n"
        "subroutine uniform Chan c[2][3];\n"
        "uniform int i, j;\n"
        "out vec4 o;\n"
        "void main() { o = vec4(c[1][2](), c[i][j](), c[0][1](), 1.0); }\n";
    const std::vector<std::array<float, 2>> triangle = {
        {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
    struct Case {
        int i, j;
        const char* selections[6];  // by flattened location
        float red, green, blue;
    };
    const Case cases[] = {
        {1, 0, {"Empty", "Quarter", "Empty", "Half", "Empty", "Full"}, 1.0f, 0.5f, 0.25f},
        {0, 2, {"Empty", "Full", "Half", "Empty", "Empty", "Quarter"}, 0.25f, 0.5f, 1.0f},
        {1, 1, {"Half", "Empty", "Full", "Empty", "Quarter", "Empty"}, 0.0f, 0.25f, 0.0f},
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        const GLuint program = Program(vertex, fragment);
        ASSERT_NO_FATAL_FAILURE(Positions(triangle));
        GLint locations = 0;
        Gl<void(GLuint, GLenum, GLenum, GLint*)>("glGetProgramStageiv", program, GL_FRAGMENT_SHADER,
                                                 GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS,
                                                 &locations);
        EXPECT_EQ(locations, 6);
        for (const auto& [name, location] : std::vector<std::pair<const char*, GLint>>{
                 {"c[0][0]", 0}, {"c[0][2]", 2}, {"c[1][0]", 3}, {"c[1][2]", 5}, {"c[1]", 3}}) {
            EXPECT_EQ((Gl<GLint(GLuint, GLenum, const GLchar*)>("glGetSubroutineUniformLocation",
                                                                program, GL_FRAGMENT_SHADER, name)),
                      location)
                << name;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE("c[" + std::to_string(c.i) + "][" + std::to_string(c.j) + "]");
            Gl<void(GLint, GLint)>(
                "glUniform1i",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i"), c.i);
            Gl<void(GLint, GLint)>(
                "glUniform1i",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "j"), c.j);
            GLuint indices[6];
            for (int k = 0; k < 6; ++k) {
                indices[k] = Gl<GLuint(GLuint, GLenum, const GLchar*)>(
                    "glGetSubroutineIndex", program, GL_FRAGMENT_SHADER, c.selections[k]);
                ASSERT_NE(indices[k], GLuint(GL_INVALID_INDEX));
            }
            Gl<void(GLenum, GLsizei, const GLuint*)>("glUniformSubroutinesuiv", GL_FRAGMENT_SHADER,
                                                     6, indices);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(
                triangle, Rgba{Unorm8(c.red), Unorm8(c.green), Unorm8(c.blue), 255}, 0));
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

}  // namespace

}  // namespace subroutine_draw_test
