// A vertex stage with more than 16 outputs: the attribute setup reads its
// entries past output 16, and each fragment input takes the output the
// linker paired it with. A uniform picks which varying the fragment shader
// writes, so every varying stays live; expected colours are the varyings'
// per-vertex values interpolated at pixel centres on the host. Also input
// arrays indexed at run time past the sixteenth input, which the fragment
// prologue copies into the thread's scratch memory.
#include <string>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kTriangle = {{-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};
const float kColours[3][4] = {{1, 0.2f, 0, 1}, {0, 1, 0.4f, 0.5f}, {0.25f, 0.5f, 1, 0.75f}};
constexpr int kVaryings = 16;

// Varying i of vertex v: the vertex colour rotated by i, scaled by (i + 1) / 16.
float VaryingValue(int i, int v, int c) {
    return kColours[v][(c + i) % 4] * float(i + 1) / float(kVaryings);
}

std::string VertexSource() {
    std::string s =
        "attribute vec4 position;\nattribute vec4 colour;\nvarying vec4 v[16];\n"
        "void main() {\n  gl_Position = position;\n";
    for (int i = 0; i < kVaryings; ++i) {
        static const char* kRotation[4] = {"xyzw", "yzwx", "zwxy", "wxyz"};
        s += "  v[" + std::to_string(i) + "] = colour." + kRotation[i % 4] + " * " +
             std::to_string(i + 1) + ".0 / 16.0;\n";
    }
    return s + "}\n";
}

std::string FragmentSource() {
    std::string s = "uniform int pick;\nvarying vec4 v[16];\nvoid main() {\n  vec4 c = v[0];\n";
    for (int i = 1; i < kVaryings; ++i)
        s += "  if (pick == " + std::to_string(i) + ") c = v[" + std::to_string(i) + "];\n";
    return s + "  gl_FragColor = c;\n}\n";
}

class AttributeSetupTest : public GpuPictureTest {};

TEST_F(AttributeSetupTest, InputsPastTheSixteenthOutputReadTheirOwnVaryings) {
    std::array<double, 2> win[3];
    for (int i = 0; i < 3; ++i) win[i] = WindowRow(kTriangle[i]);
    const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
    ASSERT_GT(covered.size(), 100u);
    std::vector<float> vertices;
    for (int i = 0; i < 3; ++i) {
        vertices.insert(vertices.end(), {kTriangle[i][0], kTriangle[i][1], 0, 1});
        vertices.insert(vertices.end(), std::begin(kColours[i]), std::end(kColours[i]));
    }
    const std::string vertex = VertexSource(), fragment = FragmentSource();
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            const GLuint program = Gl<GLuint()>("glCreateProgram");
            for (const auto& [kind, text] : {std::pair{GLenum{GL_VERTEX_SHADER}, vertex.c_str()},
                                             std::pair{GLenum{GL_FRAGMENT_SHADER}, fragment.c_str()}}) {
                const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
                Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                    "glShaderSource", shader, GLsizei{1}, &text, static_cast<const GLint*>(nullptr));
                Gl<void(GLuint)>("glCompileShader", shader);
                Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
            }
            Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
            Gl<void(GLuint)>("glLinkProgram", program);
            GLint linked = 0;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                             &linked);
            if (linked != GL_TRUE) {
                char log[1024] = {};
                Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", program,
                                                            GLsizei{sizeof log},
                                                            static_cast<GLsizei*>(nullptr), log);
                FAIL() << log;
            }
            Gl<void(GLuint)>("glUseProgram", program);
            ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
            const GLint pick = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "pick");
            ASSERT_GE(pick, 0);
            for (const int i : {0, 1, 14, 15}) {
                SCOPED_TRACE("varying " + std::to_string(i));
                Gl<void(GLint, GLint)>("glUniform1i", pick, i);
                float values[3][4];
                for (int v = 0; v < 3; ++v)
                    for (int c = 0; c < 4; ++c) values[v][c] = VaryingValue(i, v, c);
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3); },
                    &before, &after));
                ExpectPixels(
                    before, after, covered,
                    [&](int col, int row) {
                        const auto c = Interpolated(win, values, col, row);
                        return Rgba{Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
                    },
                    1);
            }
            CloseScreen();
        }
    }
}

// Two input arrays, one read at a run-time index past the sixteenth input
// (the program of a[10] and c[8] reads nine of their inputs), then both
// read at run-time indexes: the indexed inputs that do not fit the register
// gather (past sixteen inputs, or at sixteen channels) are stored to scratch
// by the prologue with block writes, and each read takes its element from
// there. Every element is a different constant, so a read of the wrong
// element, or of scratch nothing wrote, shows; expected colours are the GLSL
// sums on the host.
TEST_F(AttributeSetupTest, InputArraysIndexedAtRunTimeReadEachElementFromScratch) {
    auto longValue = [](int k, int c) { return 0.01f * float(k + 1) + 0.05f * float(c); };
    auto shortValue = [](int k) { return 0.04f * float(k + 1); };
    auto vertexSource = [&](int longs) {
        std::string s = "#version 130\nin vec4 position;\nout vec4 a[" + std::to_string(longs) +
                        "];\nout float c[8];\nvoid main() {\n  gl_Position = position;\n";
        for (int k = 0; k < longs; ++k) {
            s += "  a[" + std::to_string(k) + "] = vec4(";
            for (int c = 0; c < 4; ++c)
                s += std::to_string(longValue(k, c)) + (c < 3 ? ", " : ");\n");
        }
        for (int k = 0; k < 8; ++k)
            s += "  c[" + std::to_string(k) + "] = " + std::to_string(shortValue(k)) + ";\n";
        return s + "}\n";
    };
    const struct {
        const char* name;
        int longs;  // the length of a
        const char* fragment;
        int (*longIndex)(int);
        float longScale;
    } forms[] = {
        {"c[i] + a[1]", 10,
         "#version 130\nin vec4 a[10];\nin float c[8];\nuniform int i;\nout vec4 o;\n"
         "void main() { o = vec4(c[i]) + a[1]; }\n",
         [](int) { return 1; }, 1.0f},
        {"c[i] + a[i / 2 + 1] / 2", 6,
         "#version 130\nin vec4 a[6];\nin float c[8];\nuniform int i;\nout vec4 o;\n"
         "void main() { o = vec4(c[i]) + a[i / 2 + 1] * 0.5; }\n",
         [](int i) { return i / 2 + 1; }, 0.5f},
    };
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    ASSERT_GT(Cover(GL_TRIANGLES, corners).size(), 100u);
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            for (const auto& form : forms) {
                SCOPED_TRACE(std::string(form.name) + ", device " + std::to_string(family) +
                             " SIMD" + std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                const std::string vertex = vertexSource(form.longs);
                const GLuint program = Program(vertex.c_str(), form.fragment);
                ASSERT_NO_FATAL_FAILURE(Positions(corners));
                const GLint pick =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
                ASSERT_GE(pick, 0);
                for (int i = 0; i < 8; ++i) {
                    SCOPED_TRACE("i = " + std::to_string(i));
                    Gl<void(GLint, GLint)>("glUniform1i", pick, i);
                    Rgba want;
                    for (int c = 0; c < 4; ++c)
                        want[c] = Unorm8(double(shortValue(i)) +
                                         double(form.longScale) *
                                             double(longValue(form.longIndex(i), c)));
                    ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(corners, want, 1));
                }
                CloseScreen();
            }
        }
    }
}

}  // namespace
