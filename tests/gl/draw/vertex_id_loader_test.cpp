// gl_VertexID of array and element draws, through the test loader and
// pelo7_dri.so on the simulated GPU: each vertex is a point on its own pixel
// whose red byte is the vertex id the shader read. GL: an array draw's
// vertex i has the id first + i, an element draw's the index plus the base
// vertex, whether the arrays are client memory or a buffer.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr int kVertices = 10;
constexpr int kRow = 16;

// Vertex v lands on pixel (3v + 1, kRow). The shader writes id / 31 to red,
// which a colour buffer of 5 or more red bits keeps exactly enough.
std::array<GLfloat, 2 * kVertices> Positions() {
    std::array<GLfloat, 2 * kVertices> p{};
    for (int v = 0; v < kVertices; ++v) {
        p[2 * v] = (3.0f * v + 1.5f) / 16.0f - 1.0f;
        p[2 * v + 1] = (kRow + 0.5f) / 16.0f - 1.0f;
    }
    return p;
}

GLuint Shader(GLenum type, const char* source) {
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", type);
    Gl<void(GLuint, GLsizei, const char* const*, const GLint*)>(
        "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
    Gl<void(GLuint)>("glCompileShader", shader);
    GLint compiled = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetShaderiv", shader, GLenum{GL_COMPILE_STATUS}, &compiled);
    EXPECT_EQ(compiled, GL_TRUE) << source;
    return shader;
}

GLuint VertexIdProgram() {
    const GLuint vs = Shader(GL_VERTEX_SHADER,
                             "#version 130\nin vec2 pos;\nout float id;\n"
                             "void main() {\n"
                             "  id = float(gl_VertexID);\n"
                             "  gl_Position = vec4(pos, 0.0, 1.0);\n"
                             "}\n");
    const GLuint fs = Shader(GL_FRAGMENT_SHADER,
                             "#version 130\nin float id;\n"
                             "void main() { gl_FragColor = vec4(id / 31.0, 0.0, 0.0, "
                             "1.0); }\n");
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLuint)>("glAttachShader", program, vs);
    Gl<void(GLuint, GLuint)>("glAttachShader", program, fs);
    Gl<void(GLuint, GLuint, const char*)>("glBindAttribLocation", program, 0u, "pos");
    Gl<void(GLuint)>("glLinkProgram", program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}

struct Case {
    const char* name;
    // Draws points from the bound arrays; `indices` is the index pointer
    // (client memory or an offset into the bound element buffer).
    std::function<void(const void* indices)> draw;
    std::vector<int> ids;  // the vertex ids GL gives the drawn vertices
};

const GLubyte kIndices[] = {7, 2, 4};

std::vector<Case> Cases() {
    using E = GLenum;
    return {
        {"glDrawArrays first 3",
         [](const void*) { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", E{GL_POINTS}, 3, 4); },
         {3, 4, 5, 6}},
        {"glMultiDrawArrays firsts 1 and 6",
         [](const void*) {
             const GLint firsts[] = {1, 6};
             const GLsizei counts[] = {2, 3};
             Gl<void(GLenum, const GLint*, const GLsizei*, GLsizei)>(
                 "glMultiDrawArrays", E{GL_POINTS}, firsts, counts, GLsizei{2});
         },
         {1, 2, 6, 7, 8}},
        {"glDrawElements",
         [](const void* indices) {
             Gl<void(GLenum, GLsizei, GLenum, const void*)>("glDrawElements", E{GL_POINTS}, 3,
                                                            E{GL_UNSIGNED_BYTE}, indices);
         },
         {7, 2, 4}},
        {"glDrawElementsBaseVertex 2",
         [](const void* indices) {
             Gl<void(GLenum, GLsizei, GLenum, const void*, GLint)>(
                 "glDrawElementsBaseVertex", E{GL_POINTS}, 3, E{GL_UNSIGNED_BYTE}, indices, 2);
         },
         {9, 4, 6}},
    };
}

class VertexIdTest : public LoaderScreenTest, public ::testing::WithParamInterface<uint16_t> {
  protected:
    void SetUp() override {
        LoaderScreenTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(GetParam()));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    }
    // The vertex id each vertex's pixel shows (0 where nothing is drawn).
    static std::array<int, kVertices> Row() {
        std::array<GLfloat, 32 * 4> pixels{};
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, kRow, 32, 1, GLenum{GL_RGBA}, GLenum{GL_FLOAT}, pixels.data());
        std::array<int, kVertices> ids{};
        for (int v = 0; v < kVertices; ++v)
            ids[v] = static_cast<int>(std::lround(pixels[4 * (3 * v + 1)] * 31.0f));
        return ids;
    }
};

TEST_P(VertexIdTest, CountsFromTheFirstVertexOrTheIndexForClientAndBufferArrays) {
    const auto positions = Positions();
    Gl<void(GLuint)>("glUseProgram", VertexIdProgram());
    Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
    GLuint buffers[2] = {};
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 2, buffers);
    for (const bool fromBuffer : {false, true}) {
        const void* pointer = positions.data();
        const void* indices = kIndices;
        if (fromBuffer) {
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffers[0]);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr{sizeof positions},
                positions.data(), GLenum{GL_STATIC_DRAW});
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, buffers[1]);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr{sizeof kIndices},
                kIndices, GLenum{GL_STATIC_DRAW});
            pointer = nullptr;
            indices = nullptr;
        }
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 2, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, pointer);
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) +
                         (fromBuffer ? ", buffer arrays" : ", client arrays"));
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            c.draw(indices);
            std::array<int, kVertices> expected{};
            for (const int id : c.ids) expected[id] = id;
            EXPECT_EQ(Row(), expected);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, VertexIdTest,
                         ::testing::Values(uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN10},
                                           uint16_t{SIMK_ID_GEN11}, uint16_t{SIMK_ID_GEN12}));

}  // namespace
