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

}  // namespace

}  // namespace subroutine_draw_test
