// Double-precision vertex inputs of every shape, fed with
// glVertexAttribLPointer from a vertex buffer, through the test loader and
// pelo7_dri.so on the simulated GPU of every family: each vertex reads the
// exact doubles of its own element (every column, both words of each
// double), and the float input declared after them reads its own values.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace double_input_draw_loader_test {

namespace {

using gpu_picture::GpuPictureTest;
using gpu_picture::kEveryFamily;
using gpu_picture::kSize;

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

struct Shape {
    const char* type;
    int columns;  // 1 for a scalar or vector
    int rows;
};

constexpr Shape kShapes[] = {
    {"double", 1, 1},  {"dvec2", 1, 2},   {"dvec3", 1, 3},   {"dvec4", 1, 4},   {"dmat2", 2, 2},
    {"dmat2x3", 2, 3}, {"dmat2x4", 2, 4}, {"dmat3x2", 3, 2}, {"dmat3", 3, 3},   {"dmat3x4", 3, 4},
    {"dmat4x2", 4, 2}, {"dmat4x3", 4, 3}, {"dmat4", 4, 4},
};

constexpr int kVertices = 4;

// Component i of vertex v: a whole part and a part 2^-40 * (its own number),
// which only the low word of the double holds.
double Component(int v, int i) {
    return (16 * v + i + 1) + std::ldexp(double(37 * v + i + 1), -40);
}
float After(int v, int k) { return 0.25f * float(4 * v + k) - 3.0f; }

// A literal that reads back as exactly `value` (17 significant digits
// round-trip a double).
std::string Literal(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17gLF", value);
    return text;
}

// The vertex shader compares its input with the values of its vertex
// (chosen by gl_VertexID) and writes green when every component is equal,
// red otherwise.
std::string VertexShader(const Shape& s) {
    const int n = s.columns * s.rows;
    std::string want;
    for (int v = kVertices - 1; v >= 0; --v) {
        std::string value = std::string(s.type) + "(";
        for (int i = 0; i < n; ++i) value += (i ? ", " : "") + Literal(Component(v, i));
        value += ")";
        char after[96];
        std::snprintf(after, sizeof after, "vec4(%.9g, %.9g, %.9g, %.9g)", After(v, 0),
                      After(v, 1), After(v, 2), After(v, 3));
        const std::string test = "value == " + value + " && after == " + after;
        want = v == kVertices - 1
                   ? test
                   : "gl_VertexID == " + std::to_string(v) + " ? " + test + " : (" + want + ")";
    }
    return std::string(
               "#version 150\n#extension GL_ARB_gpu_shader_fp64 : require\n"
               "#extension GL_ARB_vertex_attrib_64bit : require\n"
               "in vec2 position;\nin ") +
           s.type +
           " value;\nin vec4 after;\nout vec4 colour;\n"
           "void main() {\n"
           "  gl_Position = vec4(position, 0.0, 1.0);\n"
           "  colour = (" +
           want +
           ") ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
           "}\n";
}

const char kFragment[] =
    "#version 150\nin vec4 colour;\nout vec4 c;\nvoid main() { c = colour; }\n";

// A buffer of the values, bound to GL_ARRAY_BUFFER.
template <typename T>
void BindBufferOf(const std::vector<T>& values) {
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr(sizeof(T) * values.size()),
        static_cast<const void*>(values.data()), GLenum{GL_STATIC_DRAW});
}

// `count` double arrays of `size` components from the bound buffer, from
// generic location `location` on, the first at byte 0 of each vertex and
// each next one `step` bytes further.
void DoubleArrays(GLint location, int count, int size, GLsizei stride, int step) {
    for (int c = 0; c < count; ++c) {
        Gl<void(GLuint, GLint, GLenum, GLsizei, const void*)>(
            "glVertexAttribLPointer", GLuint(location + c), GLint(size), GLenum{GL_DOUBLE}, stride,
            reinterpret_cast<const void*>(uintptr_t(step * c)));
        Gl<void(GLuint)>("glEnableVertexAttribArray", GLuint(location + c));
    }
}

class DoubleInputDrawTest : public GpuPictureTest {
  protected:
    // Binds a buffer of `values` and feeds the program's input "value" from
    // it as DoubleArrays does.
    static void FeedValue(GLuint program, const std::vector<double>& values, int count, int size,
                          GLsizei stride, int step) {
        BindBufferOf(values);
        const GLint location =
            Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "value");
        ASSERT_GE(location, 1);
        DoubleArrays(location, count, size, stride, step);
    }
    // Links `vertex` with the fragment shader, lets `feed` set up its inputs
    // beside the positions of a quad over the drawable, draws the quad and
    // expects every pixel green; then drops the program and the arrays.
    void ExpectEveryPixelGreen(const std::string& vertex,
                               const std::function<void(GLuint)>& feed) {
        GLint linked = 0;
        const GLuint program = LinkedProgram(
            {{GL_VERTEX_SHADER, vertex.c_str()}, {GL_FRAGMENT_SHADER, kFragment}}, {}, &linked);
        ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program) << vertex;
        Gl<void(GLuint)>("glUseProgram", program);
        ASSERT_NO_FATAL_FAILURE(Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
        ASSERT_NO_FATAL_FAILURE(feed(program));
        gpu_picture::Picture picture;
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [] {
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                 kVertices);
            },
            &picture));
        int wrong = 0;
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col) {
                const gpu_picture::Rgba got = picture.At(col, row);
                if (got != gpu_picture::Rgba{0, 255, 0, 255} && ++wrong <= 2)
                    ADD_FAILURE() << "pixel " << col << ", " << row << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3];
            }
        EXPECT_EQ(wrong, 0);
        for (GLuint a = 1; a < 16; ++a) Gl<void(GLuint)>("glDisableVertexAttribArray", a);
        Gl<void(GLuint)>("glUseProgram", 0u);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
};

// The shape's values of each vertex in a buffer, one element a vertex with
// 8 bytes of padding behind it, fed column by column; the float input from
// a second buffer.
TEST_F(DoubleInputDrawTest, EveryVertexReadsTheExactDoublesOfItsElement) {
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        for (const Shape& s : kShapes) {
            SCOPED_TRACE(testing::Message() << "device " << family << ", " << s.type);
            ExpectEveryPixelGreen(VertexShader(s), [&](GLuint program) {
                const int n = s.columns * s.rows;
                std::vector<double> values(size_t(kVertices) * (n + 1), -1.0);
                for (int v = 0; v < kVertices; ++v)
                    for (int i = 0; i < n; ++i) values[size_t(v) * (n + 1) + i] = Component(v, i);
                ASSERT_NO_FATAL_FAILURE(FeedValue(program, values, s.columns, s.rows,
                                                  GLsizei(8 * n + 8), 8 * s.rows));
                std::vector<float> after;
                for (int v = 0; v < kVertices; ++v)
                    for (int k = 0; k < 4; ++k) after.push_back(After(v, k));
                BindBufferOf(after);
                const GLint afterLocation =
                    Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "after");
                ASSERT_GE(afterLocation, 1);
                Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
                    "glVertexAttribPointer", GLuint(afterLocation), 4, GLenum{GL_FLOAT},
                    GLboolean{GL_FALSE}, 0, nullptr);
                Gl<void(GLuint)>("glEnableVertexAttribArray", GLuint(afterLocation));
            });
        }
        CloseScreen();
    }
}

// Arrays of two dvec2, dvec3 and dvec4 read at a run-time index (a loop to
// a uniform bound): every element of every vertex reads its own doubles.
TEST_F(DoubleInputDrawTest, ArraysReadAtARunTimeIndexReadEachElement) {
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        for (const Shape& s : {kShapes[1], kShapes[2], kShapes[3]}) {
            SCOPED_TRACE(testing::Message() << "device " << family << ", " << s.type << "[2]");
            // Element e of vertex v holds components 4e.. of Component(v, .).
            std::string want;
            for (int v = kVertices - 1; v >= 0; --v) {
                std::string value = std::string(s.type) + "[2](";
                for (int e = 0; e < 2; ++e) {
                    value += std::string(e ? ", " : "") + s.type + "(";
                    for (int i = 0; i < s.rows; ++i)
                        value += (i ? ", " : "") + Literal(Component(v, 4 * e + i));
                    value += ")";
                }
                value += ")";
                want = v == kVertices - 1 ? value
                                          : "gl_VertexID == " + std::to_string(v) + " ? " +
                                                value + " : (" + want + ")";
            }
            const std::string vertex =
                std::string(
                    "#version 150\n#extension GL_ARB_gpu_shader_fp64 : require\n"
                    "#extension GL_ARB_vertex_attrib_64bit : require\n"
                    "in vec2 position;\nin ") +
                s.type + " value[2];\nuniform int count;\nout vec4 colour;\n" +
                "void main() {\n  gl_Position = vec4(position, 0.0, 1.0);\n  " + s.type +
                " want[2] = " + want +
                ";\n  bool same = true;\n"
                "  for (int e = 0; e < count; ++e) same = same && value[e] == want[e];\n"
                "  colour = same ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
            ExpectEveryPixelGreen(vertex, [&](GLuint program) {
                Gl<void(GLint, GLint)>("glUniform1i",
                                       Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation",
                                                                        program, "count"),
                                       2);
                // Both elements from one buffer, each vertex's 8 doubles
                // (the unused ones -1).
                std::vector<double> values(size_t(kVertices) * 8, -1.0);
                for (int v = 0; v < kVertices; ++v)
                    for (int e = 0; e < 2; ++e)
                        for (int i = 0; i < s.rows; ++i)
                            values[size_t(v) * 8 + 4 * e + i] = Component(v, 4 * e + i);
                ASSERT_NO_FATAL_FAILURE(FeedValue(program, values, 2, s.rows, 64, 32));
            });
        }
        CloseScreen();
    }
}

// Multiply-adds of a dvec2 input (the fused three-source form on doubles):
// every vertex, the second of each thread too, gives the results the host
// computes. Every product is exact, so fused and separate forms agree.
TEST_F(DoubleInputDrawTest, MultiplyAddsOfDoubleInputsGiveTheHostResults) {
    const double k = 5.0;
    const auto sums = [k](double x, double y) {
        return std::vector<double>{x * 3.0 + y, y * 3.0 + x, x * k - k, y * k - k,
                                   -y * 0.5 + x, -x * 0.5 + y};
    };
    std::string want;
    for (int v = kVertices - 1; v >= 0; --v) {
        std::string value = "double[6](";
        const std::vector<double> r = sums(Component(v, 0), Component(v, 1));
        for (size_t i = 0; i < r.size(); ++i) value += (i ? ", " : "") + Literal(r[i]);
        value += ")";
        want = v == kVertices - 1 ? value
                                  : "gl_VertexID == " + std::to_string(v) + " ? " + value +
                                        " : (" + want + ")";
    }
    const std::string vertex =
        "#version 150\n#extension GL_ARB_gpu_shader_fp64 : require\n"
        "#extension GL_ARB_vertex_attrib_64bit : require\n"
        "in vec2 position;\nin dvec2 value;\nuniform double k;\nout vec4 colour;\n"
        "void main() {\n  gl_Position = vec4(position, 0.0, 1.0);\n"
        "  dvec2 a = value * 3.0LF + value.yx;\n  dvec2 b = value * k - k;\n"
        "  dvec2 c = -value.yx * 0.5LF + value;\n"
        "  double want[6] = " +
        want +
        ";\n"
        "  bool same = a == dvec2(want[0], want[1]) && b == dvec2(want[2], want[3]) &&\n"
        "              c == dvec2(want[4], want[5]);\n"
        "  colour = same ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    for (uint16_t family : kEveryFamily) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        SCOPED_TRACE(testing::Message() << "device " << family);
        ExpectEveryPixelGreen(vertex, [&](GLuint program) {
            Gl<void(GLint, GLdouble)>(
                "glUniform1d",
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "k"), k);
            std::vector<double> values;
            for (int v = 0; v < kVertices; ++v)
                for (int i = 0; i < 2; ++i) values.push_back(Component(v, i));
            ASSERT_NO_FATAL_FAILURE(FeedValue(program, values, 1, 2, 16, 0));
        });
        CloseScreen();
    }
}

}  // namespace

}  // namespace double_input_draw_loader_test
