// A whole element of a structure array written at a run-time index draws on
// the simulated GPU: the vertex stage initialises every element, then
// assigns a uniform structure to element k; the covered pixels hold the
// values GLSL's rules give on the host for every k.
#include <string>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace structure_array_draw_test {

namespace {

using namespace gpu_picture;

using Vec4 = std::array<float, 4>;

struct Shape {
    const char* what;
    const char* vertex;
    const char* fragment;
    int elements;  // the k drawn: 0 to elements - 1
    // The uniform structure t's members, each a name and its values.
    std::vector<std::pair<const char*, std::vector<float>>> t;
    Vec4 (*expected)(int k);
};

// An output array of a structure of a float and a vec2.
const char kPairVertex[] =
    "#version 150\n"
    "in vec4 position;\n"
    "struct S { float a; vec2 b; };\n"
    "uniform S t;\n"
    "uniform int k;\n"
    "out S s[3];\n"
    "void main() {\n"
    "  for (int i = 0; i < 3; ++i)\n"
    "    s[i] = S(0.1 * float(i + 1), vec2(0.2 + 0.1 * float(i), 0.3 + 0.2 * float(i)));\n"
    "  s[k] = t;\n"
    "  gl_Position = position;\n"
    "}\n";
const char kPairFragment[] =
    "#version 150\n"
    "struct S { float a; vec2 b; };\n"
    "in S s[3];\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  o = vec4(s[0].a + s[0].b.x + s[0].b.y, s[1].a + s[1].b.x + s[1].b.y,\n"
    "           s[2].a + s[2].b.x + s[2].b.y, 1.0) / 3.0;\n"
    "}\n";

Vec4 PairExpected(int k) {
    float a[3], b[3][2];
    for (int i = 0; i < 3; ++i) {
        a[i] = 0.1f * static_cast<float>(i + 1);
        b[i][0] = 0.2f + 0.1f * static_cast<float>(i);
        b[i][1] = 0.3f + 0.2f * static_cast<float>(i);
    }
    a[k] = 0.9f;
    b[k][0] = 0.8f;
    b[k][1] = 0.6f;
    Vec4 o{};
    for (int i = 0; i < 3; ++i) o[i] = (a[i] + b[i][0] + b[i][1]) / 3.0f;
    o[3] = 1.0f / 3.0f;
    return o;
}

// An output array of a structure of a vec4 and a float.
const char kWeightVertex[] =
    "#version 150\n"
    "in vec4 position;\n"
    "struct S { vec4 c; float w; };\n"
    "uniform S t;\n"
    "uniform int k;\n"
    "out S s[2];\n"
    "void main() {\n"
    "  s[0] = S(vec4(0.1, 0.2, 0.3, 0.4), 0.25);\n"
    "  s[1] = S(vec4(0.5, 0.6, 0.7, 0.8), 0.75);\n"
    "  s[k] = t;\n"
    "  gl_Position = position;\n"
    "}\n";
const char kWeightFragment[] =
    "#version 150\n"
    "struct S { vec4 c; float w; };\n"
    "in S s[2];\n"
    "out vec4 o;\n"
    "void main() { o = s[0].c * s[0].w + s[1].c * (1.0 - s[1].w); }\n";

Vec4 WeightExpected(int k) {
    Vec4 c[2] = {Vec4{0.1f, 0.2f, 0.3f, 0.4f}, Vec4{0.5f, 0.6f, 0.7f, 0.8f}};
    float w[2] = {0.25f, 0.75f};
    c[k] = Vec4{0.9f, 0.1f, 0.5f, 0.3f};
    w[k] = 0.5f;
    Vec4 o{};
    for (int i = 0; i < 4; ++i) o[i] = c[0][i] * w[0] + c[1][i] * (1.0f - w[1]);
    return o;
}

// A local array of a structure that holds a structure.
const char kNestedVertex[] =
    "#version 150\n"
    "in vec4 position;\n"
    "struct I { float x; vec2 y; };\n"
    "struct S { I i; float n; };\n"
    "uniform S t;\n"
    "uniform int k;\n"
    "out vec4 v;\n"
    "void main() {\n"
    "  S s[3];\n"
    "  for (int i = 0; i < 3; ++i)\n"
    "    s[i] = S(I(0.1 * float(i), vec2(0.2, 0.1 * float(i + 2))), 0.05 * float(i + 1));\n"
    "  s[k] = t;\n"
    "  v = vec4(s[0].i.x + s[0].n, s[1].i.y.x + s[1].n, s[2].i.y.y + s[2].i.x,\n"
    "           s[0].i.y.y + s[1].i.x + s[2].n);\n"
    "  gl_Position = position;\n"
    "}\n";
const char kNestedFragment[] =
    "#version 150\n"
    "in vec4 v;\n"
    "out vec4 o;\n"
    "void main() { o = v; }\n";

Vec4 NestedExpected(int k) {
    float x[3], y[3][2], n[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = 0.1f * static_cast<float>(i);
        y[i][0] = 0.2f;
        y[i][1] = 0.1f * static_cast<float>(i + 2);
        n[i] = 0.05f * static_cast<float>(i + 1);
    }
    x[k] = 0.6f;
    y[k][0] = 0.7f;
    y[k][1] = 0.35f;
    n[k] = 0.15f;
    return Vec4{x[0] + n[0], y[1][0] + n[1], y[2][1] + x[2], y[0][1] + x[1] + n[2]};
}

// Structures with an array member, an output array and a local one: each
// fills its array, assigns t to element k and sums the same members.
const std::string kMemberArrayHead =
    "#version 150\n"
    "in vec4 position;\n"
    "struct S { vec2 b[2]; float c; };\n";
const std::string kMemberArrayFill =
    "  for (int i = 0; i < 3; ++i)\n"
    "    s[i] = S(vec2[2](vec2(0.1 * float(i), 0.2), vec2(0.3, 0.05 * float(i))), 0.1);\n"
    "  s[k] = t;\n";
const std::string kMemberArraySums =
    "vec4(s[0].b[0].x + s[0].b[1].y + s[0].c, s[1].b[0].y + s[1].b[1].x + s[1].c,\n"
    "     s[2].b[0].x + s[2].b[1].y + s[2].c, s[1].b[1].y + s[2].b[0].y)";
const std::string kMemberArrayVertex = kMemberArrayHead +
                                       "uniform S t;\nuniform int k;\nout S s[3];\n"
                                       "void main() {\n" +
                                       kMemberArrayFill + "  gl_Position = position;\n}\n";
const std::string kMemberArrayFragment = kMemberArrayHead + "in S s[3];\nout vec4 o;\n" +
                                         "void main() { o = " + kMemberArraySums + "; }\n";
const std::string kLocalMemberArrayVertex =
    kMemberArrayHead + "uniform S t;\nuniform int k;\nout vec4 v;\nvoid main() {\n  S s[3];\n" +
    kMemberArrayFill + "  v = " + kMemberArraySums + ";\n  gl_Position = position;\n}\n";

Vec4 MemberArrayExpected(int k) {
    float b[3][2][2], c[3];
    for (int i = 0; i < 3; ++i) {
        b[i][0][0] = 0.1f * static_cast<float>(i);
        b[i][0][1] = 0.2f;
        b[i][1][0] = 0.3f;
        b[i][1][1] = 0.05f * static_cast<float>(i);
        c[i] = 0.1f;
    }
    b[k][0][0] = 0.25f;
    b[k][0][1] = 0.15f;
    b[k][1][0] = 0.35f;
    b[k][1][1] = 0.45f;
    c[k] = 0.2f;
    return Vec4{b[0][0][0] + b[0][1][1] + c[0], b[1][0][1] + b[1][1][0] + c[1],
                b[2][0][0] + b[2][1][1] + c[2], b[1][1][1] + b[2][0][1]};
}

class StructureArrayDrawTest : public GpuPictureTest {};

TEST_F(StructureArrayDrawTest, AWholeElementWrittenAtARunTimeIndexDraws) {
    const Shape shapes[] = {
        {"output S { float; vec2; }[3]", kPairVertex, kPairFragment, 3,
         {{"t.a", {0.9f}}, {"t.b", {0.8f, 0.6f}}}, PairExpected},
        {"output S { vec4; float; }[2]", kWeightVertex, kWeightFragment, 2,
         {{"t.c", {0.9f, 0.1f, 0.5f, 0.3f}}, {"t.w", {0.5f}}}, WeightExpected},
        {"local S { I { float; vec2; }; float; }[3]", kNestedVertex, kNestedFragment, 3,
         {{"t.i.x", {0.6f}}, {"t.i.y", {0.7f, 0.35f}}, {"t.n", {0.15f}}}, NestedExpected},
        {"output S { vec2[2]; float; }[3]", kMemberArrayVertex.c_str(),
         kMemberArrayFragment.c_str(), 3,
         {{"t.b[0]", {0.25f, 0.15f}}, {"t.b[1]", {0.35f, 0.45f}}, {"t.c", {0.2f}}},
         MemberArrayExpected},
        {"local S { vec2[2]; float; }[3]", kLocalMemberArrayVertex.c_str(), kNestedFragment, 3,
         {{"t.b[0]", {0.25f, 0.15f}}, {"t.b[1]", {0.35f, 0.45f}}, {"t.c", {0.2f}}},
         MemberArrayExpected},
    };
    const std::vector<std::array<float, 2>> triangle = {
        {-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(shape.what) + ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            const GLuint program = Program(shape.vertex, shape.fragment);
            ASSERT_NO_FATAL_FAILURE(Positions(triangle));
            for (const auto& [name, values] : shape.t) {
                const GLint at =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
                ASSERT_GE(at, 0) << name;
                if (values.size() == 1) Gl<void(GLint, GLfloat)>("glUniform1f", at, values[0]);
                if (values.size() == 2)
                    Gl<void(GLint, GLfloat, GLfloat)>("glUniform2f", at, values[0], values[1]);
                if (values.size() == 4)
                    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                        "glUniform4f", at, values[0], values[1], values[2], values[3]);
            }
            const GLint uk = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "k");
            ASSERT_GE(uk, 0);
            for (int k = 0; k < shape.elements; ++k) {
                SCOPED_TRACE("k " + std::to_string(k));
                Gl<void(GLint, GLint)>("glUniform1i", uk, k);
                const Vec4 want = shape.expected(k);
                const Rgba colour{Unorm8(want[0]), Unorm8(want[1]), Unorm8(want[2]),
                                  Unorm8(want[3])};
                ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(triangle, colour, 1));
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace

}  // namespace structure_array_draw_test
