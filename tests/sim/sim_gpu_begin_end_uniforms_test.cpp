// Uniforms reach glBegin/glEnd draws of a GLSL program: the values set
// before the program's first draw, and those changed between two draws,
// whether the kernel reads them from its pushed constants or from the
// constant storage (an array indexed by a uniform).
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using Colour = std::array<float, 4>;

const std::vector<std::array<float, 2>> kLeftHalf = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};

Rgba Encoded(const Colour& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

GLint Location(GLuint program, const char* name) {
    return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
}

void DrawLeftHalf() {
    Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLE_FAN});
    for (const auto& v : kLeftHalf) Gl<void(GLfloat, GLfloat)>("glVertex2f", v[0], v[1]);
    Gl<void()>("glEnd");
}

class GpuBeginEndUniformsTest : public GpuPictureTest {};

// A vertex array indexed by a uniform, passed on through a varying: the
// first glBegin/glEnd draw after the uniforms were set, and every later
// one after the index changed, takes the element the index names.
TEST_F(GpuBeginEndUniformsTest, AVertexArrayIndexedByAUniformFollowsEachIndex) {
    const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, kLeftHalf);
    const Colour elements[4] = {
        {1, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0.75f, 1}, {0.25f, 0.5f, 0.75f, 1}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(
            "uniform vec4 a[4];\nuniform int i;\nvarying vec4 c;\n"
            "void main() { gl_Position = gl_Vertex; c = a[i]; }\n",
            "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
        const GLint at = Location(program, "a"), index = Location(program, "i");
        ASSERT_GE(at, 0);
        ASSERT_GE(index, 0);
        Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", at, 4, &elements[0][0]);
        Gl<void(GLint, GLint)>("glUniform1i", index, 3);
        // The program's first draw: only its covered pixels are known.
        Picture first;
        ASSERT_NO_FATAL_FAILURE(Drawn(DrawLeftHalf, &first));
        int wrong = 0;
        for (const Pixel& p : covered) wrong += first.At(p.first, p.second) != Encoded(elements[3]);
        EXPECT_EQ(wrong, 0) << "of " << covered.size() << " covered pixels";
        for (GLint i : {1, 0, 2, 3}) {
            SCOPED_TRACE("index " + std::to_string(i));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLint, GLint)>("glUniform1i", index, i);
                    DrawLeftHalf();
                },
                &before, &after));
            const Rgba want = Encoded(elements[i]);
            ExpectPixels(
                before, after, covered, [&](int, int) { return want; }, 1);
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A fragment uniform set once before the first draw, then changed: each
// glBegin/glEnd draw shows the value set last.
TEST_F(GpuBeginEndUniformsTest, AFragmentUniformChangedBetweenDrawsReachesTheNext) {
    const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, kLeftHalf);
    const Colour colours[3] = {{0, 0.5f, 1, 1}, {1, 0.25f, 0, 1}, {0.75f, 0.75f, 0.25f, 1}};
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            const GLuint program =
                Program("void main() { gl_Position = gl_Vertex; }\n",
                        "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n");
            const GLint at = Location(program, "colour");
            ASSERT_GE(at, 0);
            for (const Colour& c : colours) {
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [&] {
                        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", at, c[0],
                                                                            c[1], c[2], c[3]);
                        DrawLeftHalf();
                    },
                    &before, &after));
                const Rgba want = Encoded(c);
                ExpectPixels(
                    before, after, covered, [&](int, int) { return want; }, 1);
            }
            CloseScreen();
        }
    }
}

}  // namespace
