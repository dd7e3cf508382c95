// Arrays of interface blocks indexed at run time draw on the simulated GPU:
// the vertex stage writes a block array's members by constant and by
// run-time indexes, the fragment stage reads them by run-time indexes, and
// the covered pixels hold the values GLSL's rules give on the host.
#include <string>

#include "tests/sim/gpu_picture_fixture.h"

namespace block_array_draw_test {

namespace {

using namespace gpu_picture;

using Vec4 = std::array<float, 4>;

const char kVertex[] =
    "#version 150\n"
    "in vec4 position;\n"
    "out B { vec4 a[2]; float f; } b[2];\n"
    "uniform int j;\n"
    "void main() {\n"
    "  b[0].a[0] = vec4(0.1, 0.2, 0.3, 0.4); b[0].a[1] = vec4(0.5, 0.6, 0.7, 0.8);\n"
    "  b[1].a[0] = vec4(0.9, 0.8, 0.7, 0.6); b[1].a[1] = vec4(0.2, 0.4, 0.6, 0.8);\n"
    "  b[0].f = 0.25; b[1].f = 0.75;\n"
    "  b[j].a[1 - j] = vec4(0.3, 0.9, 0.1, 0.5);\n"
    "  gl_Position = position;\n"
    "}\n";
const char kFragment[] =
    "#version 150\n"
    "in B { vec4 a[2]; float f; } b[2];\n"
    "uniform int i;\n"
    "out vec4 o;\n"
    "void main() { o = b[i].a[1] * b[i].f + b[1 - i].a[i] * (1.0 - b[i].f); }\n";

class BlockArrayDrawTest : public GpuPictureTest {
  protected:
    // Draws the program on every family for the uniforms i and j in 0 and
    // 1; the covered pixels hold expected(i, j).
    // The program of `stages` (kind, source) drawn on each of `families`:
    // the covered pixels hold `want`.
    void DrawStages(const std::vector<std::pair<GLenum, const char*>>& stages, const Vec4& want,
                    const std::vector<uint16_t>& families);

    template <typename Expected>
    void DrawForEveryIndex(const char* vertex, const char* fragment, Expected expected) {
        const std::vector<std::array<float, 2>> triangle = {
            {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
        for (uint16_t family : kEveryFamily) {
            SCOPED_TRACE("device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const GLuint program = Program(vertex, fragment);
            ASSERT_NO_FATAL_FAILURE(Positions(triangle));
            const GLint ui = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
            const GLint uj = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "j");
            ASSERT_GE(ui, 0);
            ASSERT_GE(uj, 0);
            for (int i : {0, 1}) {
                for (int j : {0, 1}) {
                    SCOPED_TRACE("i " + std::to_string(i) + " j " + std::to_string(j));
                    Gl<void(GLint, GLint)>("glUniform1i", ui, i);
                    Gl<void(GLint, GLint)>("glUniform1i", uj, j);
                    const Vec4 want = expected(i, j);
                    const Rgba colour{Unorm8(want[0]), Unorm8(want[1]), Unorm8(want[2]),
                                      Unorm8(want[3])};
                    ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(triangle, colour, 1));
                }
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
};

// The host's values: the vertex stage's writes in order, then the fragment
// stage's reads.
Vec4 Expected(int i, int j) {
    Vec4 a[2][2] = {{Vec4{0.1f, 0.2f, 0.3f, 0.4f}, Vec4{0.5f, 0.6f, 0.7f, 0.8f}},
                    {Vec4{0.9f, 0.8f, 0.7f, 0.6f}, Vec4{0.2f, 0.4f, 0.6f, 0.8f}}};
    const float f[2] = {0.25f, 0.75f};
    a[j][1 - j] = Vec4{0.3f, 0.9f, 0.1f, 0.5f};
    Vec4 o{};
    for (int c = 0; c < 4; ++c) o[c] = a[i][1][c] * f[i] + a[1 - i][i][c] * (1.0f - f[i]);
    return o;
}

TEST_F(BlockArrayDrawTest, RunTimeIndexesIntoBlockArraysReadAndWriteTheirMembers) {
    DrawForEveryIndex(kVertex, kFragment, Expected);
}

// A matrix member of a block array: written whole and by a column chosen at
// run time in a block chosen at run time, read the same way.
const char kMatrixVertex[] =
    "#version 150\n"
    "in vec4 position;\n"
    "out B { mat2 m; vec2 v; } b[2];\n"
    "uniform int j;\n"
    "void main() {\n"
    "  b[0].m = mat2(0.1, 0.2, 0.3, 0.4); b[1].m = mat2(0.5, 0.6, 0.7, 0.8);\n"
    "  b[0].v = vec2(0.25, 0.5); b[1].v = vec2(0.75, 1.0);\n"
    "  b[j].m[1 - j] = vec2(0.9, 0.05);\n"
    "  gl_Position = position;\n"
    "}\n";
const char kMatrixFragment[] =
    "#version 150\n"
    "in B { mat2 m; vec2 v; } b[2];\n"
    "uniform int i;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(b[i].m[1], b[1 - i].m[i].y, b[i].v.x); }\n";

TEST_F(BlockArrayDrawTest, MatrixMembersOfBlockArraysReadAndWriteTheirColumns) {
    DrawForEveryIndex(kMatrixVertex, kMatrixFragment, [](int i, int j) {
        // m[block][column][row], the vertex stage's writes in order.
        float m[2][2][2] = {{{0.1f, 0.2f}, {0.3f, 0.4f}}, {{0.5f, 0.6f}, {0.7f, 0.8f}}};
        const float v[2] = {0.25f, 0.75f};
        m[j][1 - j][0] = 0.9f;
        m[j][1 - j][1] = 0.05f;
        return Vec4{m[i][1][0], m[i][1][1], m[1 - i][i][1], v[i]};
    });
}

// Arrays of arrays inside a block array: the vertex stage writes every
// element by loop counters and one element by run-time indexes at every
// level; the fragment stage reads by run-time indexes at every level and
// copies a whole inner array chosen by block and outer index.
const char kTwoDeepVertex[] =
    "#version 430\n"
    "in vec4 position;\n"
    "out B { vec4 g[2][3]; } b[2];\n"
    "uniform int j;\n"
    "void main() {\n"
    "  for (int x = 0; x < 2; ++x) for (int y = 0; y < 2; ++y) for (int z = 0; z < 3; ++z)\n"
    "    b[x].g[y][z] = vec4(float(x), float(y), float(z), 1.0) * 0.25;\n"
    "  b[j].g[1 - j][2 - j] = vec4(0.9, 0.8, 0.7, 0.6);\n"
    "  gl_Position = position;\n"
    "}\n";
const char kTwoDeepFragment[] =
    "#version 430\n"
    "in B { vec4 g[2][3]; } b[2];\n"
    "uniform int i;\n"
    "uniform int j;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  vec4 run[3] = b[1 - i].g[j];\n"
    "  o = b[i].g[1 - j][i + j] * 0.5 + run[2 - i - j] * 0.5;\n"
    "}\n";
// The same with scalar elements, which share their registers.
const char kNestedScalarVertex[] =
    "#version 430\n"
    "in vec4 position;\n"
    "out B { float f[2][2]; } b[2];\n"
    "uniform int j;\n"
    "void main() {\n"
    "  for (int x = 0; x < 2; ++x) for (int y = 0; y < 2; ++y) for (int z = 0; z < 2; ++z)\n"
    "    b[x].f[y][z] = float(x * 4 + y * 2 + z) * 0.1;\n"
    "  b[1 - j].f[j][1 - j] = 0.95;\n"
    "  gl_Position = position;\n"
    "}\n";
const char kNestedScalarFragment[] =
    "#version 430\n"
    "in B { float f[2][2]; } b[2];\n"
    "uniform int i;\n"
    "uniform int j;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(b[j].f[i][1 - j], b[i].f[1 - j][i], b[1 - i].f[j][j], 1.0); }\n";

TEST_F(BlockArrayDrawTest, ArraysOfArraysInsideBlockArraysTakeAnIndexAtEveryLevel) {
    DrawForEveryIndex(kTwoDeepVertex, kTwoDeepFragment, [](int i, int j) {
        // g[block][outer][inner], the vertex stage's writes in order.
        Vec4 g[2][2][3];
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                for (int z = 0; z < 3; ++z)
                    g[x][y][z] = Vec4{x * 0.25f, y * 0.25f, z * 0.25f, 0.25f};
            }
        }
        g[j][1 - j][2 - j] = Vec4{0.9f, 0.8f, 0.7f, 0.6f};
        Vec4 o{};
        for (int c = 0; c < 4; ++c)
            o[c] = g[i][1 - j][i + j][c] * 0.5f + g[1 - i][j][2 - i - j][c] * 0.5f;
        return o;
    });
    DrawForEveryIndex(kNestedScalarVertex, kNestedScalarFragment, [](int i, int j) {
        float f[2][2][2];
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                for (int z = 0; z < 2; ++z)
                    f[x][y][z] = static_cast<float>(x * 4 + y * 2 + z) * 0.1f;
            }
        }
        f[1 - j][j][1 - j] = 0.95f;
        return Vec4{f[j][i][1 - j], f[i][1 - j][i], f[1 - i][j][j], 1.0f};
    });
}

// An array of structures inside a block: the vertex stage writes every
// element and member by loop counters and one by the run-time index j; the
// fragment stage reads every element, by constant and run-time indexes.
const char kStructVertex[] =
    "#version 150\n"
    "in vec4 position;\n"
    "struct S { float a; vec2 b[2]; };\n"
    "out B { S v[3]; vec4 w; } b;\n"
    "uniform int j;\n"
    "void main() {\n"
    "  for (int x = 0; x < 3; ++x) {\n"
    "    b.v[x].a = float(x + 1) * 0.1;\n"
    "    for (int y = 0; y < 2; ++y) b.v[x].b[y] = vec2(float(x) * 0.2, float(y) * 0.5 + 0.05);\n"
    "  }\n"
    "  b.v[2 - j].b[j] = vec2(0.9, 0.85);\n"
    "  b.w = vec4(0.125);\n"
    "  gl_Position = position;\n"
    "}\n";
const char kStructFragment[] =
    "#version 150\n"
    "struct S { float a; vec2 b[2]; };\n"
    "in B { S v[3]; vec4 w; } b;\n"
    "uniform int i;\n"
    "uniform int j;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  o = vec4(b.v[0].a + b.v[1].a + b.v[2].a, b.v[i + 1].b[j].x,\n"
    "           b.v[2 - i].b[1 - j].y, b.v[j].a + b.w.x);\n"
    "}\n";

TEST_F(BlockArrayDrawTest, StructureArraysInsideBlocksReadEveryElement) {
    DrawForEveryIndex(kStructVertex, kStructFragment, [](int i, int j) {
        float a[3];
        float b[3][2][2];
        for (int x = 0; x < 3; ++x) {
            a[x] = static_cast<float>(x + 1) * 0.1f;
            for (int y = 0; y < 2; ++y) {
                b[x][y][0] = static_cast<float>(x) * 0.2f;
                b[x][y][1] = static_cast<float>(y) * 0.5f + 0.05f;
            }
        }
        b[2 - j][j][0] = 0.9f;
        b[2 - j][j][1] = 0.85f;
        return Vec4{a[0] + a[1] + a[2], b[i + 1][j][0], b[2 - i][1 - j][1], a[j] + 0.125f};
    });
}

// Structure arrays inside structure arrays, in a block and as a plain
// varying: the vertex stage writes members by loop counters, by constants
// and two by the run-time index j, the fragment stage reads elements by
// constant and run-time indexes at both levels (few enough to stay within
// the fragment input slots).
const char kStructArrayPairTypes[] =
    "#version 150\n"
    "struct S { float a; float b; };\n"
    "struct U { S e[2]; float c; };\n";
const char kStructArrayPairVertex[] =
    "in vec4 position;\n"
    "out Blk { U v[2]; } blk;\n"
    "out U w[2];\n"
    "uniform int j;\n"
    "void main() {\n"
    "  for (int x = 0; x < 2; ++x) {\n"
    "    for (int y = 0; y < 2; ++y) {\n"
    "      blk.v[x].e[y].a = float(2 * x + y + 1) * 0.1;\n"
    "      w[x].e[y].a = 0.9 - float(2 * x + y) * 0.1;\n"
    "    }\n"
    "  }\n"
    "  blk.v[0].e[0].b = 0.0; blk.v[0].e[1].b = 0.1;\n"
    "  blk.v[1].e[0].b = 0.2; blk.v[1].e[1].b = 0.3;\n"
    "  w[0].e[0].b = 0.05; w[0].e[1].b = 0.1; w[1].e[0].b = 0.15; w[1].e[1].b = 0.2;\n"
    "  blk.v[0].c = 0.5; blk.v[1].c = 0.75; w[0].c = 0.3; w[1].c = 0.3;\n"
    "  blk.v[j].e[1 - j].b = 0.95;\n"
    "  w[1 - j].e[j].a = 0.15;\n"
    "  gl_Position = position;\n"
    "}\n";
const char kStructArrayPairFragment[] =
    "in Blk { U v[2]; } blk;\n"
    "in U w[2];\n"
    "uniform int i;\n"
    "uniform int j;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  o = vec4(blk.v[i].e[j].a + w[1].e[0].a * 0.5, blk.v[1 - i].e[i].b,\n"
    "           w[0].e[1].b + blk.v[1].c * 0.5, w[j].e[i].a * w[0].c / 0.3);\n"
    "}\n";

TEST_F(BlockArrayDrawTest, StructureArraysInsideStructureArraysReadEveryElement) {
    const std::string vertex = std::string(kStructArrayPairTypes) + kStructArrayPairVertex;
    const std::string fragment = std::string(kStructArrayPairTypes) + kStructArrayPairFragment;
    DrawForEveryIndex(vertex.c_str(), fragment.c_str(), [](int i, int j) {
        // [x][y]: the members of v[x].e[y] and w[x].e[y].
        float va[2][2], vb[2][2], wa[2][2], wb[2][2];
        const float vc[2] = {0.5f, 0.75f};
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                va[x][y] = static_cast<float>(2 * x + y + 1) * 0.1f;
                vb[x][y] = static_cast<float>(x) * 0.2f + static_cast<float>(y) * 0.1f;
                wa[x][y] = 0.9f - static_cast<float>(2 * x + y) * 0.1f;
                wb[x][y] = 0.05f * static_cast<float>(2 * x + y + 1);
            }
        }
        vb[j][1 - j] = 0.95f;
        wa[1 - j][j] = 0.15f;
        return Vec4{va[i][j] + wa[1][0] * 0.5f, vb[1 - i][i], wb[0][1] + vc[1] * 0.5f, wa[j][i]};
    });
}

// A structure array inside an array of blocks: b[i].v[j] is element
// i * 2 + j of the flattened fields.
const char kBlockArrayStructVertex[] =
    "#version 150\n"
    "struct S { float a; float c; };\n"
    "in vec4 position;\n"
    "out B { S v[2]; float f; } b[2];\n"
    "uniform int j;\n"
    "void main() {\n"
    "  for (int x = 0; x < 2; ++x)\n"
    "    for (int y = 0; y < 2; ++y) b[x].v[y].a = float(2 * x + y + 1) * 0.2;\n"
    "  b[0].v[0].c = 0.1; b[0].v[1].c = 0.3; b[1].v[0].c = 0.5; b[1].v[1].c = 0.7;\n"
    "  b[0].f = 0.25; b[1].f = 0.75;\n"
    "  b[1 - j].v[j].a = 0.05;\n"
    "  gl_Position = position;\n"
    "}\n";
const char kBlockArrayStructFragment[] =
    "#version 150\n"
    "struct S { float a; float c; };\n"
    "in B { S v[2]; float f; } b[2];\n"
    "uniform int i;\n"
    "uniform int j;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(b[i].v[j].a, b[1].v[0].c, b[0].v[1].c, b[1].f); }\n";

TEST_F(BlockArrayDrawTest, StructureArraysInsideBlockArraysReadEveryElement) {
    DrawForEveryIndex(kBlockArrayStructVertex, kBlockArrayStructFragment, [](int i, int j) {
        float a[2][2];
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) a[x][y] = static_cast<float>(2 * x + y + 1) * 0.2f;
        a[1 - j][j] = 0.05f;
        return Vec4{a[i][j], 0.5f, 0.3f, 0.75f};
    });
}

// A structure varying used whole (assigned from a local, then one member
// overwritten; copied into a local; passed to a function) in one stage and
// by its members in the other: each member reaches the fragment stage.
TEST_F(BlockArrayDrawTest, StructureVaryingsUsedWholeReachTheirMembers) {
    const std::string types =
        "#version 150\nstruct Inner { float p; };\n"
        "struct Foo { float a; vec2 b; Inner n; };\nuniform int i;\nuniform int j;\n";
    const std::string wholeWrite =
        types +
        "in vec4 position;\nout Foo foo;\n"
        "void main() {\n  Foo l;\n  l.a = 0.1;\n  l.b = vec2(0.2, 0.3);\n  l.n.p = 0.4;\n"
        "  foo = l;\n  foo.b.y = 0.6 + float(j) * 0.1;\n  gl_Position = position;\n}\n";
    const std::string memberWrite =
        types +
        "in vec4 position;\nout Foo foo;\n"
        "void main() {\n  foo.a = 0.1;\n  foo.b = vec2(0.2, 0.6 + float(j) * 0.1);\n"
        "  foo.n.p = 0.4;\n  gl_Position = position;\n}\n";
    const std::string memberRead = types +
                                   "in Foo foo;\nout vec4 o;\n"
                                   "void main() { o = vec4(foo.a, foo.b.y, foo.n.p, "
                                   "float(i) * 0.1); }\n";
    const std::string wholeRead =
        types +
        "in Foo foo;\nout vec4 o;\n"
        "vec4 Pick(Foo f) { return vec4(f.a, f.b.y, f.n.p, float(i) * 0.1); }\n"
        "void main() { Foo l = foo;\n  o = Pick(l) * 0.5 + Pick(foo) * 0.5; }\n";
    const struct {
        const char* what;
        const std::string& vertex;
        const std::string& fragment;
    } cases[] = {
        {"written whole, read by members", wholeWrite, memberRead},
        {"written by members, read whole", memberWrite, wholeRead},
        {"written and read whole", wholeWrite, wholeRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawForEveryIndex(c.vertex.c_str(), c.fragment.c_str(), [](int i, int j) {
            return Vec4{0.1f, 0.6f + static_cast<float>(j) * 0.1f, 0.4f,
                        static_cast<float>(i) * 0.1f};
        });
    }
}

// An output array written in a loop at a run-time index, read by the next
// stage only at some constant indexes: every element the fragment stage
// reads holds what the loop wrote (GLSL matches the arrays whole, so the
// two stages must agree on every element's place).
TEST_F(BlockArrayDrawTest, ArraysWrittenInALoopReadAtConstantIndexes) {
    const struct {
        const char* what;
        const char* declaration;  // the varying, with "out"/"in" put before it
        const char* element;      // the element x of the array, x substituted
    } cases[] = {
        {"a block's member array", "B { float c[3]; float f; } blk", "blk.c[x]"},
        {"a plain structure array's member", "S u[3]", "u[x].c"},
        {"a plain float array", "float c[3]", "c[x]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto at = [&](const std::string& x) {
            std::string e = c.element;
            const size_t p = e.find("[x]");
            return e.replace(p + 1, 1, x);
        };
        const std::string types = "#version 150\nstruct S { float c; };\nuniform int i;\n"
                                  "uniform int j;\n";
        const std::string vertex =
            types + "in vec4 position;\nout " + c.declaration +
            ";\nvoid main() {\n  for (int x = 0; x < 3; ++x) " + at("x") +
            " = float(x + 1) * 0.2 + float(j) * 0.05;\n" +
            (std::string(c.element).rfind("blk", 0) == 0 ? "  blk.f = 0.5;\n" : "") +
            "  gl_Position = position;\n}\n";
        const std::string fragment = types + "in " + c.declaration +
                                     ";\nout vec4 o;\nvoid main() { o = vec4(" + at("2") + ", " +
                                     at("1") + ", float(i) * 0.1, 1.0); }\n";
        DrawForEveryIndex(vertex.c_str(), fragment.c_str(), [](int i, int j) {
            float e[3];
            for (int x = 0; x < 3; ++x)
                e[x] = static_cast<float>(x + 1) * 0.2f + static_cast<float>(j) * 0.05f;
            return Vec4{e[2], e[1], static_cast<float>(i) * 0.1f, 1.0f};
        });
    }
}

void BlockArrayDrawTest::DrawStages(const std::vector<std::pair<GLenum, const char*>>& stages,
                                    const Vec4& want, const std::vector<uint16_t>& families) {
    const std::vector<std::array<float, 2>> triangle = {
        {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
    const Rgba colour{Unorm8(want[0]), Unorm8(want[1]), Unorm8(want[2]), Unorm8(want[3])};
    for (uint16_t family : families) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        GLint linked = 0;
        const GLuint program = LinkedProgram(stages, {}, &linked);
        ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
        Gl<void(GLuint)>("glUseProgram", program);
        ASSERT_NO_FATAL_FAILURE(Positions(triangle));
        ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(triangle, colour, 1));
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// An array of arrays of blocks: every element written in loops, one
// member at run-time subscripts of both dimensions; the fragment stage
// reads at run-time subscripts, and a member array left unsized in both
// stages takes its size from the constant index both use.
TEST_F(BlockArrayDrawTest, ArraysOfArraysOfBlocksTakeEveryElementsPlace) {
    const char kVertex[] =
        "#version 430\nin vec4 position;\nout B { vec4 a; float f[]; } blk[2][3];\n"
        "uniform int j;\n"
        "void main() {\n"
        "  for (int x = 0; x < 2; ++x) for (int y = 0; y < 3; ++y) {\n"
        "    blk[x][y].a = vec4(float(x) * 0.5, float(y) * 0.25, 0.125, 1.0);\n"
        "    blk[x][y].f[1] = float(x + y) * 0.125;\n  }\n"
        "  blk[j][j + 1].a.w = 0.625;\n"
        "  gl_Position = position;\n}\n";
    const char kFragment[] =
        "#version 430\nin B { vec4 a; float f[]; } blk[2][3];\nuniform int i;\nuniform int j;\n"
        "out vec4 o;\n"
        "void main() { o = vec4(blk[i][j + 1].a.xyw, blk[1 - i][j].f[1]); }\n";
    DrawForEveryIndex(kVertex, kFragment, [](int i, int j) {
        Vec4 a[2][3];
        float f[2][3];
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 3; ++y) {
                a[x][y] =
                    Vec4{static_cast<float>(x) * 0.5f, static_cast<float>(y) * 0.25f, 0.125f, 1.0f};
                f[x][y] = static_cast<float>(x + y) * 0.125f;
            }
        }
        a[j][j + 1][3] = 0.625f;
        const Vec4& e = a[i][j + 1];
        return Vec4{e[0], e[1], e[3], f[1 - i][j]};
    });
}

// Members of interface blocks declared without a size take the largest
// constant index every shader of their stage uses (here two vertex and two
// geometry shaders, each writing or reading some elements); the other
// stage declares them with that size. Named and unnamed output blocks, read
// through the geometry stage's input block arrays at a run-time vertex.
TEST_F(BlockArrayDrawTest, UnsizedBlockMembersTakeTheLargestIndexOfTheirStage) {
    const char* kNamedVertex[] = {
        "#version 150\nin vec4 position;\n"
        "out blk1 { float p[]; float q[]; } one;\nout blk2 { float r[2]; } two;\n"
        "void f();\n"
        "void main() { f(); one.p[0] = 0.1; one.q[1] = 0.2; two.r[0] = 0.3;\n"
        "  gl_Position = position; }\n",
        "#version 150\n"
        "out blk1 { float p[]; float q[]; } one;\nout blk2 { float r[2]; } two;\n"
        "void f() { one.p[1] = 0.4; one.q[0] = 0.5; two.r[1] = 0.6; }\n"};
    const char* kUnnamedVertex[] = {
        "#version 150\nin vec4 position;\n"
        "out blk1 { float p[]; float q[]; };\nout blk2 { float r[2]; };\n"
        "void f();\n"
        "void main() { f(); p[0] = 0.1; q[1] = 0.2; r[0] = 0.3; gl_Position = position; }\n",
        "#version 150\n"
        "out blk1 { float p[]; float q[]; };\nout blk2 { float r[2]; };\n"
        "void f() { p[1] = 0.4; q[0] = 0.5; r[1] = 0.6; }\n"};
    const char* kGeometry[] = {
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "in blk1 { float p[2]; float q[2]; } one[];\nin blk2 { float r[]; } two[];\n"
        "out vec4 c;\nvec4 g(int v);\n"
        "void main() {\n  for (int v = 0; v < 3; v++) {\n"
        "    c = vec4(one[v].p[0], one[v].q[1], two[v].r[0], 1.0) * 0.5 + g(v);\n"
        "    gl_Position = gl_in[v].gl_Position;\n    EmitVertex();\n  }\n}\n",
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "in blk1 { float p[2]; float q[2]; } one[];\nin blk2 { float r[]; } two[];\n"
        "vec4 g(int v) { return vec4(one[v].p[1], one[v].q[0], two[v].r[1], 0.0) * 0.5; }\n"};
    const char kFragment[] = "#version 150\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
    // p = {0.1, 0.4}, q = {0.5, 0.2}, r = {0.3, 0.6}: the means of the two
    // reads of each.
    const Vec4 want{(0.1f + 0.4f) * 0.5f, (0.2f + 0.5f) * 0.5f, (0.3f + 0.6f) * 0.5f, 0.5f};
    for (const char* const* vertex : {kNamedVertex, kUnnamedVertex}) {
        SCOPED_TRACE(vertex == kNamedVertex ? "named" : "unnamed");
        // Families 11 and 12 have no geometry stage.
        DrawStages({{GL_VERTEX_SHADER, vertex[0]},
                    {GL_VERTEX_SHADER, vertex[1]},
                    {GL_GEOMETRY_SHADER, kGeometry[0]},
                    {GL_GEOMETRY_SHADER, kGeometry[1]},
                    {GL_FRAGMENT_SHADER, kFragment}},
                   want, {SIMK_ID_GEN9, SIMK_ID_GEN10});
    }
}

// A size taken from the uses that differs from the next stage's declared
// size fails the link: two elements written against three declared.
TEST_F(BlockArrayDrawTest, AnUnsizedMemberUsedBelowTheNextStagesSizeFailsTheLink) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    const char kVertex[] =
        "#version 150\nin vec4 position;\nout blk { float f[]; } o;\n"
        "void main() { o.f[0] = 0.1; o.f[1] = 0.2; gl_Position = position; }\n";
    const char kGeometry[] =
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "in blk { float f[3]; } i[];\nout vec4 c;\n"
        "void main() { for (int v = 0; v < 3; v++) { c = vec4(i[v].f[0]);\n"
        "  gl_Position = gl_in[v].gl_Position; EmitVertex(); } }\n";
    const char kFragment[] = "#version 150\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
    GLint linked = -1;
    const GLuint program = LinkedProgram({{GL_VERTEX_SHADER, kVertex},
                                          {GL_GEOMETRY_SHADER, kGeometry},
                                          {GL_FRAGMENT_SHADER, kFragment}},
                                         {}, &linked);
    EXPECT_EQ(linked, GL_FALSE);
    EXPECT_NE(ProgramLog(program).find("_O;blk;f"), std::string::npos) << ProgramLog(program);
}

// A block member one vertex shader leaves unsized and another sizes takes
// that size, in either order of the shaders and for named and unnamed
// blocks: f = {0.1, 0.2, 0.3}, written by both shaders.
TEST_F(BlockArrayDrawTest, ABlockMemberUnsizedInOneShaderTakesTheSizeOfAnother) {
    const char kSizedNamed[] =
        "#version 150\nin vec4 position;\nout blk { float f[3]; } o;\nvoid g();\n"
        "void main() { g(); o.f[0] = 0.1; gl_Position = position; }\n";
    const char kUnsizedNamed[] =
        "#version 150\nout blk { float f[]; } o;\nvoid g() { o.f[1] = 0.2; o.f[2] = 0.3; }\n";
    const char kSizedUnnamed[] =
        "#version 150\nin vec4 position;\nout blk { float f[3]; };\nvoid g();\n"
        "void main() { g(); f[0] = 0.1; gl_Position = position; }\n";
    const char kUnsizedUnnamed[] =
        "#version 150\nout blk { float f[]; };\nvoid g() { f[1] = 0.2; f[2] = 0.3; }\n";
    const char kFragment[] =
        "#version 150\nin blk { float f[3]; } i;\nout vec4 o;\n"
        "void main() { o = vec4(i.f[0], i.f[1], i.f[2], 1.0); }\n";
    const struct {
        const char* what;
        const char* first;
        const char* second;
    } cases[] = {
        {"named, the sized shader first", kSizedNamed, kUnsizedNamed},
        {"named, the unsized shader first", kUnsizedNamed, kSizedNamed},
        {"unnamed, the sized shader first", kSizedUnnamed, kUnsizedUnnamed},
        {"unnamed, the unsized shader first", kUnsizedUnnamed, kSizedUnnamed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawStages({{GL_VERTEX_SHADER, c.first},
                    {GL_VERTEX_SHADER, c.second},
                    {GL_FRAGMENT_SHADER, kFragment}},
                   Vec4{0.1f, 0.2f, 0.3f, 1.0f}, {SIMK_ID_GEN9, SIMK_ID_GEN12});
    }
}

// Blocks match by their declarations, not by which members are written: a
// member the vertex stage never writes may be read by the next stage (its
// value is undefined). The written members keep their values.
TEST_F(BlockArrayDrawTest, AMemberThePreviousStageNeverWritesMayBeRead) {
    const char kVertex[] =
        "#version 430\nin vec4 position;\n"
        "out blk { vec4 a; vec4 b[3][2]; float c; } o;\n"
        "void main() { o.a = vec4(0.1, 0.2, 0.3, 0.4); o.c = 0.5; gl_Position = position; }\n";
    const char kFragment[] =
        "#version 430\nin blk { vec4 a; vec4 b[3][2]; float c; } i;\n"
        "out vec4 o;\nuniform float zero;\n"
        "void main() { vec4 unwritten = i.b[1][1];\n"
        "  o = zero > 0.0 ? unwritten : vec4(i.a.xyz, i.c); }\n";
    DrawStages({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}},
               Vec4{0.1f, 0.2f, 0.3f, 0.5f}, {SIMK_ID_GEN9, SIMK_ID_GEN12});
}

// Structure members of an unnamed block whose structures have fields of one
// name (a.b and aa[i].b): each field is its own varying, written and read
// through its member.
TEST_F(BlockArrayDrawTest, FieldsOfOneNameInStructureMembersOfAnUnnamedBlock) {
    const char kVertex[] =
        "#version 150\nstruct A { float b[2]; };\nout Block { A a; A aa[2]; };\n"
        "in vec4 position;\n"
        "void main() { gl_Position = position;\n"
        "  a.b[0] = 0.1; a.b[1] = 0.2; aa[0].b[0] = 0.3; aa[0].b[1] = 0.4;\n"
        "  aa[1].b[0] = 0.5; aa[1].b[1] = 0.6; }\n";
    const char kFragment[] =
        "#version 150\nstruct A { float b[2]; };\nin Block { A a; A aa[2]; };\nout vec4 o;\n"
        "void main() { o = vec4(a.b[1], aa[0].b[0], aa[1].b[1], a.b[0] + aa[0].b[1]); }\n";
    DrawStages({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}},
               Vec4{0.2f, 0.3f, 0.6f, 0.1f + 0.4f},
               std::vector<uint16_t>(std::begin(kEveryFamily), std::end(kEveryFamily)));
}

}  // namespace

}  // namespace block_array_draw_test
