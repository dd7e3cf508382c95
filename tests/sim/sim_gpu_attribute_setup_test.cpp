// A vertex stage with more than 16 outputs: the attribute setup reads its
// entries past output 16, and each fragment input takes the output the
// linker paired it with. A uniform picks which varying the fragment shader
// writes, so every varying stays live; expected colours are the varyings'
// per-vertex values interpolated at pixel centres on the host. Also input
// arrays indexed at run time past the sixteenth input, which the fragment
// prologue copies into the thread's scratch memory.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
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

class AttributeSetupTest : public GpuPictureTest {
  protected:
    // Starts the device, links the two stages into *program and makes it
    // current, `corners` the positions.
    void StartProgram(uint16_t family, uint32_t width, const std::string& vertex,
                      const std::string& fragment,
                      const std::vector<std::array<float, 2>>& corners, GLuint* program) {
        ASSERT_NO_FATAL_FAILURE(Start(family, width));
        GLint linked = 0;
        *program = LinkedProgram(
            {{GL_VERTEX_SHADER, vertex.c_str()}, {GL_FRAGMENT_SHADER, fragment.c_str()}}, {},
            &linked);
        ASSERT_EQ(linked, GL_TRUE) << ProgramLog(*program);
        Gl<void(GLuint)>("glUseProgram", *program);
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
    }
};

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
            if (linked != GL_TRUE) FAIL() << ProgramLog(program);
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


// The attribute setup routes 16 fragment input slots through its entries
// and passes the later ones through, up to 32. A slot is a register of the
// link's varying packing: each element of an input array, each plain vec3
// and each matrix column (plain floats and vec2s pack several to a slot; an
// array's elements do too when one to a slot would not fit the 32
// registers). Stages of up to 32 slots draw the values the vertex stage
// wrote, read at run-time indexes; GL_MAX_VARYING_VECTORS stays 16, the
// components the packing guarantees.
TEST_F(AttributeSetupTest, FragmentInputSlotsUpToTheThirtySecondDrawTheirVaryings) {
    struct Varying {
        const char* type;
        int components;
        const char* name;
        int length;  // elements of an array; 0: `length` plain variables
        int plain;
    };
    // Component c of element k of varying j.
    auto value = [](int j, int k, int c) {
        return 0.01f * float(k + 1) + 0.05f * float(c) + 0.2f * float(j);
    };
    auto splat = [&](int j, int i) {
        const double v = value(j, i, 0);
        return std::array<double, 4>{v, v, v, v};
    };
    const struct {
        const char* name;
        std::vector<Varying> varyings;
        const char* body;  // reads index i
        std::function<std::array<double, 4>(int)> expected;
        int slots;
        std::vector<int> indexes;
    } forms[] = {
        {"float c[16]", {{"float", 1, "c", 16, 0}}, "  o = vec4(c[i]);\n",
         [&](int i) { return splat(0, i); }, 16, {0, 9, 15}},
        {"float c[17]", {{"float", 1, "c", 17, 0}}, "  o = vec4(c[i]);\n",
         [&](int i) { return splat(0, i); }, 17, {0, 15, 16}},
        // 32 elements and the position need 33 registers: the link packs
        // four elements to a slot.
        {"float c[32]", {{"float", 1, "c", 32, 0}}, "  o = vec4(c[i]);\n",
         [&](int i) { return splat(0, i); }, 8, {0, 17, 30, 31}},
        // 31 slots and the position fill the 32 registers.
        {"vec2 b[16], float c[15]", {{"vec2", 2, "b", 16, 0}, {"float", 1, "c", 15, 0}},
         "  o = vec4(b[i], c[i], 1.0);\n",
         [&](int i) {
             return std::array<double, 4>{value(0, i, 0), value(0, i, 1), value(1, i, 0), 1.0};
         },
         31, {0, 7, 14}},
        {"vec2 b[24]", {{"vec2", 2, "b", 24, 0}}, "  o = vec4(b[i], 0.0, 1.0);\n",
         [&](int i) { return std::array<double, 4>{value(0, i, 0), value(0, i, 1), 0.0, 1.0}; },
         24, {0, 15, 16, 23}},
        {"vec4 a[8], float c[8]", {{"vec4", 4, "a", 8, 0}, {"float", 1, "c", 8, 0}},
         "  o = vec4(c[i]) + a[i] * 0.5;\n",
         [&](int i) {
             std::array<double, 4> v;
             for (int c = 0; c < 4; ++c) v[c] = double(value(1, i, 0)) + 0.5 * double(value(0, i, c));
             return v;
         },
         16, {0, 3, 7}},
        {"vec4 a[10], float c[8]", {{"vec4", 4, "a", 10, 0}, {"float", 1, "c", 8, 0}},
         "  o = vec4(c[i]) + a[i + 2] * 0.5;\n",
         [&](int i) {
             std::array<double, 4> v;
             for (int c = 0; c < 4; ++c)
                 v[c] = double(value(1, i, 0)) + 0.5 * double(value(0, i + 2, c));
             return v;
         },
         18, {0, 7}},
        {"vec4 a[8], float c[16]", {{"vec4", 4, "a", 8, 0}, {"float", 1, "c", 16, 0}},
         "  o = vec4(c[i]) + a[i / 2] * 0.5;\n",
         [&](int i) {
             std::array<double, 4> v;
             for (int c = 0; c < 4; ++c)
                 v[c] = double(value(1, i, 0)) + 0.5 * double(value(0, i / 2, c));
             return v;
         },
         24, {0, 9, 15}},
        // Seven mat3 take three column slots each.
        {"mat3 m[7]", {{"mat3", 9, "m", 7, 0}}, "  o = vec4(m[i][1], 1.0);\n",
         [&](int i) {
             return std::array<double, 4>{value(0, i, 3), value(0, i, 4), value(0, i, 5), 1.0};
         },
         21, {0, 5, 6}},
        {"16 plain vec3", {{"vec3", 3, "v", 0, 16}}, nullptr,
         [&](int i) {
             return std::array<double, 4>{value(0, i, 0), value(0, i, 1), value(0, i, 2), 1.0};
         },
         16, {0, 8, 15}},
        {"17 plain vec3", {{"vec3", 3, "v", 0, 17}}, nullptr,
         [&](int i) {
             return std::array<double, 4>{value(0, i, 0), value(0, i, 1), value(0, i, 2), 1.0};
         },
         17, {0, 16}},
        {"21 plain vec3", {{"vec3", 3, "v", 0, 21}}, nullptr,
         [&](int i) {
             return std::array<double, 4>{value(0, i, 0), value(0, i, 1), value(0, i, 2), 1.0};
         },
         21, {0, 15, 16, 20}},
    };
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    ASSERT_GT(Cover(GL_TRIANGLES, corners).size(), 100u);
    for (const auto& form : forms) {
        std::string vertex = "#version 130\nin vec4 position;\n", fragment = "#version 130\n";
        std::string writes, reads = form.body != nullptr ? form.body : "  o = vec4(0.0);\n";
        for (size_t j = 0; j < form.varyings.size(); ++j) {
            const Varying& v = form.varyings[j];
            const int elements = v.length != 0 ? v.length : v.plain;
            for (int k = 0; k < elements; ++k) {
                const std::string name = v.length != 0
                                             ? std::string(v.name) + "[" + std::to_string(k) + "]"
                                             : std::string(v.name) + std::to_string(k);
                if (v.length == 0) {
                    vertex += std::string("out ") + v.type + " " + name + ";\n";
                    fragment += std::string("in ") + v.type + " " + name + ";\n";
                    reads += "  if (i == " + std::to_string(k) + ") o = vec4(" + name + ", 1.0);\n";
                }
                writes += "  " + name + " = " + v.type + "(";
                for (int c = 0; c < v.components; ++c)
                    writes += std::to_string(value(int(j), k, c)) + (c + 1 < v.components ? ", " : ");\n");
            }
            if (v.length != 0) {
                const std::string declaration =
                    std::string(v.type) + " " + v.name + "[" + std::to_string(v.length) + "];\n";
                vertex += "out " + declaration;
                fragment += "in " + declaration;
            }
        }
        vertex += "void main() {\n  gl_Position = position;\n" + writes + "}\n";
        fragment += "uniform int i;\nout vec4 o;\nvoid main() {\n" + reads + "}\n";
        for (uint16_t family : kEveryFamily) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE(std::string(form.name) + ", device " + std::to_string(family) +
                             " SIMD" + std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                GLint vectors = 0;
                Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_VARYING_VECTORS}, &vectors);
                EXPECT_EQ(vectors, 16);
                GLint linked = 0;
                const GLuint program = LinkedProgram(
                    {{GL_VERTEX_SHADER, vertex.c_str()}, {GL_FRAGMENT_SHADER, fragment.c_str()}},
                    {}, &linked);
                ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
                EXPECT_LE(form.slots, 32);
                Gl<void(GLuint)>("glUseProgram", program);
                ASSERT_NO_FATAL_FAILURE(Positions(corners));
                const GLint pick =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
                ASSERT_GE(pick, 0);
                for (const int i : form.indexes) {
                    SCOPED_TRACE("i = " + std::to_string(i));
                    Gl<void(GLint, GLint)>("glUniform1i", pick, i);
                    const std::array<double, 4> v = form.expected(i);
                    ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(
                        corners, Rgba{Unorm8(v[0]), Unorm8(v[1]), Unorm8(v[2]), Unorm8(v[3])}, 1));
                }
                CloseScreen();
            }
        }
    }
}

}  // namespace

// Double varyings past the sixteenth slot: ten dvec3 take a register pair
// each, and the two doubles after them share the twenty-first register
// (components 0-1 and 2-3), so every fragment input sits in the slot of
// its own number and draws its vertex output.
TEST_F(AttributeSetupTest, DoubleInputsPastTheSixteenthSlotDrawTheirValues) {
    const char* vertex =
        "#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable\nin vec4 position;\n"
        "flat out dvec3 d[10];\nflat out double e;\nflat out double f;\n"
        "void main() {\n  gl_Position = position;\n"
        "  for (int k = 0; k < 10; ++k) d[k] = dvec3(k, k + 1, k + 2);\n"
        "  e = 30.0lf;\n  f = 31.0lf;\n}\n";
    const char* fragment =
        "#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable\nflat in dvec3 d[10];\n"
        "flat in double e;\nflat in double f;\nuniform int i;\nout vec4 o;\n"
        "void main() {\n  o = vec4(vec3(d[i]), float(e + f)) / 64.0;\n}\n";
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        SCOPED_TRACE("device " + std::to_string(family));
        GLuint program = 0;
        ASSERT_NO_FATAL_FAILURE(
            StartProgram(family, 8, vertex, fragment, corners, &program));
        const GLint pick = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
        ASSERT_GE(pick, 0);
        for (int i : {0, 5, 9}) {
            SCOPED_TRACE("i = " + std::to_string(i));
            Gl<void(GLint, GLint)>("glUniform1i", pick, i);
            const Rgba expected{Unorm8(i / 64.0), Unorm8((i + 1) / 64.0), Unorm8((i + 2) / 64.0),
                                Unorm8(61 / 64.0)};
            ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(corners, expected, 1));
        }
        CloseScreen();
    }
}

// One scalar of a flat varying: its GLSL expression and whether it is a
// double.
struct Scalar {
    std::string expression;
    bool isDouble;
};

// The scalars of a variable of a GLSL type: vector components, matrix
// elements column by column, array elements in order.
std::vector<Scalar> ScalarsOf(const std::string& name, const std::string& type) {
    const bool isDouble = type[0] == 'd';
    const std::string base = isDouble ? type.substr(1) : type;
    static const char kXyzw[] = "xyzw";
    std::vector<Scalar> out;
    if (base == "float" || base == "ouble") return {{name, isDouble}};
    if (base.rfind("vec", 0) == 0) {
        for (int k = 0; k < base[3] - '0'; ++k) out.push_back({name + "." + kXyzw[k], isDouble});
        return out;
    }
    // matCxR
    const int columns = base[3] - '0', rows = base[5] - '0';
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            out.push_back({name + "[" + std::to_string(c) + "][" + std::to_string(r) + "]",
                           isDouble});
    return out;
}

// Flat double, dvec and dmat varyings alone, in structures, beside floats
// and at explicit locations: the vertex stage writes every scalar from bit
// patterns the host chose, and the fragment stage draws green only when
// each scalar it reads has its pattern.
TEST_F(AttributeSetupTest, FlatDoubleVaryingsReachTheFragmentStageWhole) {
    struct Variable {
        std::string layout, type, name;
    };
    struct Case {
        const char* name;
        const char* structures;  // declared before the varyings in both stages
        std::vector<Variable> varyings;
        std::vector<std::pair<std::string, std::string>> scalars;  // (name, type) read
    };
    const std::string at0 = "layout(location = 0) ", at1 = "layout(location = 1) ";
    const Case cases[] = {
        {"double", "", {{"", "double", "a"}}, {{"a", "double"}}},
        {"dvec2", "", {{"", "dvec2", "a"}}, {{"a", "dvec2"}}},
        {"dvec3", "", {{"", "dvec3", "a"}}, {{"a", "dvec3"}}},
        {"dvec4", "", {{"", "dvec4", "a"}}, {{"a", "dvec4"}}},
        {"dmat2", "", {{"", "dmat2x2", "a"}}, {{"a", "dmat2x2"}}},
        {"dmat3", "", {{"", "dmat3x3", "a"}}, {{"a", "dmat3x3"}}},
        {"dmat4", "", {{"", "dmat4x4", "a"}}, {{"a", "dmat4x4"}}},
        {"float and dvec3", "", {{"", "float", "f"}, {"", "dvec3", "a"}},
         {{"f", "float"}, {"a", "dvec3"}}},
        {"three floats and dvec3", "",
         {{"", "float", "f"}, {"", "float", "g"}, {"", "float", "h"}, {"", "dvec3", "a"}},
         {{"f", "float"}, {"g", "float"}, {"h", "float"}, {"a", "dvec3"}}},
        {"float and dmat2x3", "", {{"", "float", "f"}, {"", "dmat2x3", "a"}},
         {{"f", "float"}, {"a", "dmat2x3"}}},
        {"float and dmat3x3", "", {{"", "float", "f"}, {"", "dmat3x3", "a"}},
         {{"f", "float"}, {"a", "dmat3x3"}}},
        {"vec3 and double", "", {{"", "vec3", "v"}, {"", "double", "a"}},
         {{"v", "vec3"}, {"a", "double"}}},
        {"structure of float and dvec3", "struct S { float f; dvec3 a; };\n",
         {{"", "S", "s"}}, {{"s.f", "float"}, {"s.a", "dvec3"}}},
        {"structure of vec2 and dmat3x2", "struct S { vec2 v; dmat3x2 a; };\n",
         {{"", "S", "s"}}, {{"s.v", "vec2"}, {"s.a", "dmat3x2"}}},
        {"located dmat2", "", {{at0, "dmat2x2", "a"}}, {{"a", "dmat2x2"}}},
        {"located dmat2x3", "", {{at0, "dmat2x3", "a"}}, {{"a", "dmat2x3"}}},
        {"located dmat4x3 after a located float", "",
         {{at0, "float", "f"}, {at1, "dmat4x3", "a"}}, {{"f", "float"}, {"a", "dmat4x3"}}},
        {"located float and dvec3", "", {{at0, "float", "f"}, {at1, "dvec3", "a"}},
         {{"f", "float"}, {"a", "dvec3"}}},
        {"located structure of float and dmat2", "struct S { float f; dmat2x2 a; };\n",
         {{at0, "S", "s"}}, {{"s.f", "float"}, {"s.a", "dmat2x2"}}},
        {"located structure of dmat3", "struct S { dmat3x3 a; };\n", {{at0, "S", "s"}},
         {{"s.a", "dmat3x3"}}},
    };
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    const char* head =
        "#version 150\n#extension GL_ARB_gpu_shader_fp64 : require\n"
        "#extension GL_ARB_shader_bit_encoding : require\n"
        "#extension GL_ARB_separate_shader_objects : require\n"
        "#extension GL_ARB_explicit_attrib_location : require\n";
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                std::string vertex = std::string(head) + c.structures + "in vec4 position;\n";
                std::string fragment = std::string(head) + c.structures + "out vec4 o;\n";
                for (const Variable& v : c.varyings) {
                    vertex += v.layout + "flat out " + v.type + " " + v.name + ";\n";
                    fragment += v.layout + "flat in " + v.type + " " + v.name + ";\n";
                }
                vertex += "void main() {\n  gl_Position = position;\n";
                fragment += "void main() {\n  bool ok = true;\n";
                // Scalar n's bits: distinct words, none of them a value
                // another scalar has, high word of a double a normal one.
                uint32_t n = 0;
                for (const auto& [name, type] : c.scalars) {
                    for (const Scalar& s : ScalarsOf(name, type)) {
                        const uint32_t low = 0x9e3779b9u * (n + 1), high = 0x40100000u + n * 0x1357u;
                        char bits[80];
                        if (s.isDouble) {
                            std::snprintf(bits, sizeof bits, "uvec2(0x%08xu, 0x%08xu)", low, high);
                            vertex += "  " + s.expression + " = packDouble2x32(" + bits + ");\n";
                            fragment += "  if (unpackDouble2x32(" + s.expression + ") != " + bits +
                                        ") ok = false;\n";
                        } else {
                            std::snprintf(bits, sizeof bits, "0x%08xu", high);
                            vertex += "  " + s.expression + " = uintBitsToFloat(" + bits + ");\n";
                            fragment += "  if (floatBitsToUint(" + s.expression + ") != " + bits +
                                        ") ok = false;\n";
                        }
                        ++n;
                    }
                }
                vertex += "}\n";
                fragment += "  o = ok ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
                GLint linked = 0;
                const GLuint program = LinkedProgram(
                    {{GL_VERTEX_SHADER, vertex.c_str()}, {GL_FRAGMENT_SHADER, fragment.c_str()}}, {},
                    &linked);
                ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program) << vertex << fragment;
                Gl<void(GLuint)>("glUseProgram", program);
                ASSERT_NO_FATAL_FAILURE(Positions(corners));
                EXPECT_NO_FATAL_FAILURE(ExpectTriangleDrawn(corners, Rgba{0, 255, 0, 255}, 0))
                    << vertex << fragment;
            }
            CloseScreen();
        }
    }
}

// What glGetActiveAttrib answers for one index, through a 32-byte name buffer.
struct ActiveAttrib {
    std::string name;
    GLint size = 0;
    GLenum type = 0;
    GLsizei length = 0;
};
ActiveAttrib ActiveAttribAt(GLuint program, GLint index) {
    char name[32] = {};
    ActiveAttrib a;
    Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
        "glGetActiveAttrib", program, GLuint(index), GLsizei{sizeof name}, &a.length, &a.size,
        &a.type, name);
    a.name = name;
    return a;
}

// glGetActiveAttrib on attribute arrays: GL reports an array by its name
// with "[0]" and its element count as the size, whatever the element type.
// Each array of a program of arrays of 1 to 5 elements is read in full, so
// every element stays active; the type each reports is its declared one.
TEST_F(AttributeSetupTest, ActiveAttributeArraysReportTheirElementCounts) {
    struct Case {
        const char* type;
        GLenum glType;
        const char* sum;  // a float of element k of `x`
    };
    const Case kCases[] = {
        {"float", GL_FLOAT, "x[k]"},
        {"vec2", GL_FLOAT_VEC2, "x[k].y"},
        {"vec3", GL_FLOAT_VEC3, "x[k].z"},
        {"vec4", GL_FLOAT_VEC4, "x[k].w"},
        {"int", GL_INT, "float(x[k])"},
        {"ivec2", GL_INT_VEC2, "float(x[k].y)"},
        {"ivec4", GL_INT_VEC4, "float(x[k].w)"},
        {"uint", GL_UNSIGNED_INT, "float(x[k])"},
        {"uvec3", GL_UNSIGNED_INT_VEC3, "float(x[k].z)"},
        {"mat2", GL_FLOAT_MAT2, "x[k][1].y"},
        {"mat3", GL_FLOAT_MAT3, "x[k][2].z"},
        {"mat4", GL_FLOAT_MAT4, "x[k][3].w"},
        {"mat2x3", GL_FLOAT_MAT2x3, "x[k][1].z"},
        {"mat3x2", GL_FLOAT_MAT3x2, "x[k][2].y"},
        {"mat4x2", GL_FLOAT_MAT4x2, "x[k][3].y"},
    };
    const char* kNames[] = {"a", "b", "c", "d", "e"};
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.type);
        // Matrix arrays take a location a column: keep within the 16.
        const int columns = c.type[0] == 'm' ? c.type[3] - '0' : 1;
        const int arrays = columns == 1 ? 5 : columns == 2 ? 3 : 2;
        std::string vertex = "#version 150\nin vec4 position;\n";
        std::string body = "  float s = 0.0;\n";
        for (int i = 0; i < arrays; ++i) {
            const std::string n = kNames[i];
            vertex += std::string("in ") + c.type + " " + n + "[" + std::to_string(i + 1) + "];\n";
            std::string term = c.sum;
            for (size_t at; (at = term.find("x[")) != std::string::npos;) term.replace(at, 1, n);
            body += "  for (int k = 0; k < " + std::to_string(i + 1) + "; ++k) s += " + term +
                    ";\n";
        }
        vertex += "out vec4 colour;\nvoid main() {\n" + body +
                  "  gl_Position = position;\n  colour = vec4(s);\n}\n";
        const char* fragment =
            "#version 150\nin vec4 colour;\nout vec4 o;\nvoid main() { o = colour; }\n";
        const GLuint program = Program(vertex.c_str(), fragment);
        GLint count = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_ACTIVE_ATTRIBUTES},
                                         &count);
        EXPECT_EQ(count, arrays + 1);
        std::vector<bool> seen(arrays, false);
        for (GLint index = 0; index < count; ++index) {
            const ActiveAttrib a = ActiveAttribAt(program, index);
            const std::string& got = a.name;
            const GLint size = a.size;
            const GLenum type = a.type;
            const GLsizei length = a.length;
            if (got == "position") {
                EXPECT_EQ(size, 1);
                EXPECT_EQ(type, GLenum{GL_FLOAT_VEC4});
                continue;
            }
            ASSERT_EQ(got.size(), 4u) << got;
            const int i = got[0] - 'a';
            ASSERT_TRUE(i >= 0 && i < arrays && got.substr(1) == "[0]") << got;
            EXPECT_FALSE(seen[i]) << got;
            seen[i] = true;
            EXPECT_EQ(length, 4);
            EXPECT_EQ(size, i + 1) << got;
            EXPECT_EQ(type, c.glType) << got;
        }
        for (int i = 0; i < arrays; ++i) EXPECT_TRUE(seen[i]) << kNames[i];
        Gl<void(GLuint)>("glUseProgram", 0u);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    CloseScreen();
}

namespace {

// Row r of column c of element k of the two-row matrix arrays below.
double TwoRowMatrixValue(int k, int c, int r) {
    return 0.01 * double(k + 1) + 0.1 * double(c) + 0.25 * double(r);
}

}  // namespace

// GL enumerates the built-in inputs a vertex shader uses (gl_VertexID,
// gl_InstanceID) after its attributes: int, one element, no location.
TEST_F(AttributeSetupTest, ActiveAttributesListTheUsedVertexBuiltIns) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    const char* fragment =
        "#version 150\nin vec4 colour;\nout vec4 o;\nvoid main() { o = colour; }\n";
    const struct {
        const char* body;
        std::vector<std::string> builtins;
    } cases[] = {
        {"colour = vec4(float(gl_VertexID), float(gl_InstanceID), 0.0, 1.0);",
         {"gl_VertexID", "gl_InstanceID"}},
        {"colour = vec4(float(gl_InstanceID));", {"gl_InstanceID"}},
        {"colour = vec4(1.0);", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string vertex = std::string(
                                       "#version 150\nin vec4 position;\nout vec4 colour;\n"
                                       "void main() {\n  gl_Position = position;\n  ") +
                                   c.body + "\n}\n";
        const GLuint program = Program(vertex.c_str(), fragment);
        const auto integer = [&](GLenum pname) {
            GLint v = -1;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, pname, &v);
            return v;
        };
        const GLint count = integer(GL_ACTIVE_ATTRIBUTES);
        EXPECT_EQ(count, GLint(1 + c.builtins.size()));
        size_t longest = std::string("position").size() + 1;
        for (const std::string& b : c.builtins) longest = std::max(longest, b.size() + 1);
        EXPECT_EQ(integer(GL_ACTIVE_ATTRIBUTE_MAX_LENGTH), GLint(longest));
        std::vector<std::string> listed;
        for (GLint index = 0; index < count; ++index) {
            const ActiveAttrib a = ActiveAttribAt(program, index);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum(GL_NO_ERROR));
            EXPECT_EQ(a.length, GLsizei(a.name.size()));
            EXPECT_EQ(a.size, 1) << a.name;
            if (a.name != "position") {
                EXPECT_EQ(a.type, GLenum{GL_INT}) << a.name;
                listed.push_back(a.name);
                EXPECT_EQ(Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program,
                                                           a.name.c_str()),
                          -1);
            }
        }
        EXPECT_EQ(listed, c.builtins);
        GLint size = 0;
        GLenum type = 0;
        char name[8] = {};
        Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
            "glGetActiveAttrib", program, GLuint(count), GLsizei{sizeof name}, nullptr, &size,
            &type, name);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum(GL_INVALID_VALUE));
        Gl<void(GLuint)>("glUseProgram", 0u);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    CloseScreen();
}

// Arrays of two-row matrices too large for a register a column: the link
// puts two elements side by side in each register pair (components 0-1 and
// 2-3), and both stages address every element's columns through its own
// location words. Expected colours are the written constants.
TEST_F(AttributeSetupTest, TwoRowMatrixArraysSharingRegistersDrawEveryElement) {
    const auto value = TwoRowMatrixValue;
    const struct {
        const char* type;
        int columns;
        int length;
        const char* read;  // of element k, as a vec4
        std::array<int, 4> columnOf, rowOf;
        std::vector<int> indexes;
    } forms[] = {
        {"mat2", 2, 16, "vec4(m[K][0], m[K][1])", {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 1, 8, 14, 15}},
        {"mat4x2", 4, 8, "vec4(m[K][0].x, m[K][1].y, m[K][2].x, m[K][3].y)", {0, 1, 2, 3},
         {0, 1, 0, 1}, {0, 1, 4, 7}},
    };
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    for (const auto& form : forms) {
        const std::string declaration =
            std::string(form.type) + " m[" + std::to_string(form.length) + "];\n";
        std::string vertex = "#version 130\nin vec4 position;\nout " + declaration +
                             "void main() {\n  gl_Position = position;\n";
        std::string fragment = "#version 130\nin " + declaration +
                               "uniform int i;\nout vec4 o;\nvoid main() {\n  o = vec4(0.0);\n";
        for (int k = 0; k < form.length; ++k) {
            const std::string element = "m[" + std::to_string(k) + "]";
            for (int c = 0; c < form.columns; ++c) {
                for (int r = 0; r < 2; ++r) {
                    vertex += "  " + element + "[" + std::to_string(c) + "][" + std::to_string(r) +
                              "] = " + std::to_string(value(k, c, r)) + ";\n";
                }
            }
            std::string read = form.read;
            for (size_t at; (at = read.find('K')) != std::string::npos;)
                read.replace(at, 1, std::to_string(k));
            fragment += "  if (i == " + std::to_string(k) + ") o = " + read + ";\n";
        }
        vertex += "}\n";
        fragment += "}\n";
        for (uint16_t family : kEveryFamily) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE(std::string(form.type) + ", device " + std::to_string(family) +
                             " SIMD" + std::to_string(width));
                GLuint program = 0;
                ASSERT_NO_FATAL_FAILURE(
                    StartProgram(family, width, vertex, fragment, corners, &program));
                const GLint pick =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
                ASSERT_GE(pick, 0);
                for (const int k : form.indexes) {
                    SCOPED_TRACE("element " + std::to_string(k));
                    Gl<void(GLint, GLint)>("glUniform1i", pick, k);
                    Rgba expected;
                    for (int n = 0; n < 4; ++n)
                        expected[n] = Unorm8(value(k, form.columnOf[n], form.rowOf[n]));
                    ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(corners, expected, 1));
                }
                CloseScreen();
            }
        }
    }
}

// Varyings of two-component rows (mat2, mat4x2, double, dvec2, dmatNx2) up
// to GL_MAX_VARYING_COMPONENTS (64, a double counting two), plain and as
// arrays: GLSL's packing rules fit each set in 16 registers beside the
// position, so every set links, and each element draws its written values.
// A uniform picks the element and which four of its components are drawn.
TEST_F(AttributeSetupTest, TwoComponentRowsUpToTheVaryingLimitDrawEveryElement) {
    // Component n (column-major) of element k.
    auto value = [](int k, int n) { return 0.01 * double(k + 1) + 0.06 * double(n); };
    const struct {
        const char* type;
        int columns, rows;
        bool isDouble;
        int count;  // elements at the limit
        bool array;
        std::vector<int> indexes;
    } forms[] = {
        {"mat2", 2, 2, false, 16, false, {0, 1, 7, 14, 15}},
        {"mat4x2", 4, 2, false, 8, false, {0, 1, 4, 7}},
        {"mat3x2", 3, 2, false, 10, false, {0, 1, 5, 9}},
        {"double", 1, 1, true, 32, false, {0, 1, 2, 17, 30, 31}},
        {"double", 1, 1, true, 32, true, {0, 1, 2, 17, 30, 31}},
        {"dvec2", 1, 2, true, 16, false, {0, 1, 8, 15}},
        {"dvec2", 1, 2, true, 16, true, {0, 1, 8, 15}},
        {"dmat2", 2, 2, true, 8, false, {0, 1, 4, 7}},
        {"dmat2", 2, 2, true, 8, true, {0, 1, 4, 7}},
        {"dmat3x2", 3, 2, true, 5, false, {0, 1, 4}},
        {"dmat3x2", 3, 2, true, 5, true, {0, 1, 4}},
        {"dmat4x2", 4, 2, true, 4, false, {0, 1, 3}},
        {"dmat4x2", 4, 2, true, 4, true, {0, 1, 3}},
    };
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    for (const auto& form : forms) {
        const int components = form.columns * form.rows;
        auto component = [&](const std::string& element, int n) {
            const int c = n / form.rows, r = n % form.rows;
            if (form.columns > 1)
                return element + "[" + std::to_string(c) + "][" + std::to_string(r) + "]";
            return form.rows > 1 ? element + "[" + std::to_string(r) + "]" : element;
        };
        const std::string head =
            form.isDouble ? "#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable\n"
                          : "#version 130\n";
        const std::string qualifier = form.isDouble ? "flat " : "";
        std::string declarations;
        if (form.array) {
            declarations = std::string(form.type) + " m[" + std::to_string(form.count) + "];\n";
        }
        std::string writes, reads = "  o = vec4(0.0);\n";
        for (int k = 0; k < form.count; ++k) {
            const std::string element =
                form.array ? "m[" + std::to_string(k) + "]" : "m" + std::to_string(k);
            if (!form.array) declarations += std::string(form.type) + " " + element + ";\n";
            for (int n = 0; n < components; ++n) {
                writes += "  " + component(element, n) + " = " + std::to_string(value(k, n)) +
                          (form.isDouble ? "lf;\n" : ";\n");
            }
            for (int h = 0; h * 4 < components; ++h) {
                std::string read;
                for (int n = 4 * h; n < 4 * h + 4; ++n) {
                    read += n < components ? "float(" + component(element, n) + ")" : "0.0";
                    read += n < 4 * h + 3 ? ", " : "";
                }
                reads += "  if (i == " + std::to_string(k) + " && h == " + std::to_string(h) +
                         ") o = vec4(" + read + ");\n";
            }
        }
        std::string outs, ins;
        for (size_t at = 0, next; at < declarations.size(); at = next + 1) {
            next = declarations.find('\n', at);
            const std::string line = declarations.substr(at, next - at + 1);
            outs += qualifier + "out " + line;
            ins += qualifier + "in " + line;
        }
        const std::string vertex = head + "in vec4 position;\n" + outs +
                                   "void main() {\n  gl_Position = position;\n" + writes + "}\n";
        const std::string fragment = head + ins + "uniform int i;\nuniform int h;\nout vec4 o;\n" +
                                     "void main() {\n" + reads + "}\n";
        for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE(std::string(form.type) + (form.array ? " array" : " separate") +
                             ", device " + std::to_string(family) + " SIMD" +
                             std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                GLint limit = 0;
                Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_VARYING_COMPONENTS},
                                         &limit);
                ASSERT_EQ(limit, 64);
                const int counted = components * (form.isDouble ? 2 : 1);
                EXPECT_LE(form.count * counted, limit);
                EXPECT_GT((form.count + 1) * counted, limit);
                GLint linked = 0;
                const GLuint program = LinkedProgram(
                    {{GL_VERTEX_SHADER, vertex.c_str()}, {GL_FRAGMENT_SHADER, fragment.c_str()}},
                    {}, &linked);
                EXPECT_EQ(linked, GL_TRUE) << ProgramLog(program);
                if (linked != GL_TRUE) {
                    CloseScreen();
                    continue;
                }
                Gl<void(GLuint)>("glUseProgram", program);
                ASSERT_NO_FATAL_FAILURE(Positions(corners));
                const GLint pick =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
                const GLint half =
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "h");
                ASSERT_GE(pick, 0);
                ASSERT_GE(half, 0);
                for (const int k : form.indexes) {
                    for (int h = 0; h * 4 < components; ++h) {
                        SCOPED_TRACE("element " + std::to_string(k) + ", components from " +
                                     std::to_string(4 * h));
                        Gl<void(GLint, GLint)>("glUniform1i", pick, k);
                        Gl<void(GLint, GLint)>("glUniform1i", half, h);
                        Rgba expected;
                        for (int n = 0; n < 4; ++n)
                            expected[n] =
                                4 * h + n < components ? Unorm8(value(k, 4 * h + n)) : 0;
                        ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(corners, expected, 1));
                    }
                }
                CloseScreen();
            }
        }
    }
}

// Flat doubles beside a flat float array: the array takes component 0 of
// three registers and the doubles, packed after it, share the rest of
// those registers (a double may start at an odd component there). Each
// value drawn is the host's.
TEST_F(AttributeSetupTest, DoublesPackedBesideAFloatArrayDrawTheirValues) {
    const char* vertex =
        "#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable\nin vec4 position;\n"
        "flat out float f[3];\nflat out double d;\nflat out double e;\nflat out double g;\n"
        "flat out dvec2 h;\n"
        "void main() {\n  gl_Position = position;\n"
        "  f[0] = 0.125; f[1] = 0.25; f[2] = 0.375;\n"
        "  d = 0.5lf; e = 0.625lf; g = 0.75lf; h = dvec2(0.875lf, 0.0625lf);\n}\n";
    const char* fragment =
        "#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable\nflat in float f[3];\n"
        "flat in double d;\nflat in double e;\nflat in double g;\nflat in dvec2 h;\n"
        "uniform int i;\nout vec4 o;\n"
        "void main() {\n"
        "  o = vec4(f[0], f[1], f[2], float(d));\n"
        "  if (i == 1) o = vec4(float(e), float(g), vec2(h));\n}\n";
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    const Rgba expected[2] = {{Unorm8(0.125), Unorm8(0.25), Unorm8(0.375), Unorm8(0.5)},
                              {Unorm8(0.625), Unorm8(0.75), Unorm8(0.875), Unorm8(0.0625)}};
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            GLuint program = 0;
            ASSERT_NO_FATAL_FAILURE(
                StartProgram(family, width, vertex, fragment, corners, &program));
            const GLint pick =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
            ASSERT_GE(pick, 0);
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE("i = " + std::to_string(i));
                Gl<void(GLint, GLint)>("glUniform1i", pick, i);
                ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(corners, expected[i], 1));
            }
            CloseScreen();
        }
    }
}

// Such arrays at run-time indexes: the vertex stage reads element r of its
// outputs, writes element w whole from it and one component of element z,
// and the fragment stage reads element i, each index a uniform. Expected
// values follow the writes in order on the host.
TEST_F(AttributeSetupTest, SharedMatrixArrayElementsChosenAtRunTimeDrawTheirValues) {
    const auto value = TwoRowMatrixValue;
    const struct {
        const char* type;
        int columns, length;
    } forms[] = {{"mat2", 2, 16}, {"mat4x2", 4, 8}};
    const std::vector<std::array<float, 2>> corners = {{-0.9f, -0.9f}, {0.9f, -0.8f}, {0.0f, 0.9f}};
    for (const auto& form : forms) {
        const int components = form.columns * 2;
        const std::string type = form.type;
        const std::string declaration = type + " m[" + std::to_string(form.length) + "];\n";
        std::string vertex = "#version 130\nin vec4 position;\nuniform int w, r, z;\nout " +
                             declaration + "void main() {\n  gl_Position = position;\n";
        for (int k = 0; k < form.length; ++k) {
            for (int c = 0; c < form.columns; ++c) {
                for (int row = 0; row < 2; ++row) {
                    vertex += "  m[" + std::to_string(k) + "][" + std::to_string(c) + "][" +
                              std::to_string(row) + "] = " + std::to_string(value(k, c, row)) +
                              ";\n";
                }
            }
        }
        vertex += "  m[w] = m[r] + " + type + "(";
        for (int n = 0; n < components; ++n)
            vertex += std::to_string(0.2 + 0.02 * n) + (n + 1 < components ? ", " : ");\n");
        vertex += "  m[z][1][0] = 0.05;\n}\n";
        // Components 4h to 4h + 3 (column-major) of element i.
        std::string fragment = "#version 130\nin " + declaration +
                               "uniform int i, h;\nout vec4 o;\nvoid main() {\n"
                               "  o = vec4(m[i][0], m[i][1]);\n";
        if (form.columns == 4) fragment += "  if (h == 1) o = vec4(m[i][2], m[i][3]);\n";
        fragment += "}\n";
        struct Case {
            int w, r, z;
            std::vector<int> reads;
        };
        std::vector<Case> cases;
        std::vector<int> every;
        for (int k = 0; k < form.length; ++k) every.push_back(k);
        cases.push_back({2, 5, 7, every});
        for (int w = 0; w < form.length; ++w) {
            const int r = (w + 3) % form.length, z = (w + 1) % form.length;
            cases.push_back({w, r, z, {w, z, (w + form.length - 1) % form.length}});
        }
        cases.push_back({4, 4, 4, {4, 3, 5}});
        for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE(type + ", device " + std::to_string(family) + " SIMD" +
                             std::to_string(width));
                GLuint program = 0;
                ASSERT_NO_FATAL_FAILURE(
                    StartProgram(family, width, vertex, fragment, corners, &program));
                GLint at[5];
                const char* names[5] = {"w", "r", "z", "i", "h"};
                for (int n = 0; n < 5; ++n) {
                    at[n] = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                             names[n]);
                    // mat2 has no second half to pick.
                    if (n < 4 || form.columns == 4) {
                        ASSERT_GE(at[n], 0) << names[n];
                    }
                }
                for (const Case& c : cases) {
                    std::vector<std::vector<double>> held(form.length);
                    for (int k = 0; k < form.length; ++k)
                        for (int n = 0; n < components; ++n)
                            held[k].push_back(value(k, n / 2, n % 2));
                    const std::vector<double> read = held[c.r];
                    for (int n = 0; n < components; ++n) held[c.w][n] = read[n] + 0.2 + 0.02 * n;
                    held[c.z][2] = 0.05;
                    Gl<void(GLint, GLint)>("glUniform1i", at[0], c.w);
                    Gl<void(GLint, GLint)>("glUniform1i", at[1], c.r);
                    Gl<void(GLint, GLint)>("glUniform1i", at[2], c.z);
                    for (const int i : c.reads) {
                        for (int h = 0; 4 * h < components; ++h) {
                            SCOPED_TRACE("w " + std::to_string(c.w) + ", r " +
                                         std::to_string(c.r) + ", z " + std::to_string(c.z) +
                                         ", element " + std::to_string(i) + ", half " +
                                         std::to_string(h));
                            Gl<void(GLint, GLint)>("glUniform1i", at[3], i);
                            Gl<void(GLint, GLint)>("glUniform1i", at[4], h);
                            Rgba expected;
                            for (int n = 0; n < 4; ++n) expected[n] = Unorm8(held[i][4 * h + n]);
                            ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(corners, expected, 1));
                        }
                    }
                }
                CloseScreen();
            }
        }
    }
}

namespace {

// A primitive's corners in window pixels and the gl_PrimitiveID GL gives
// it: without a geometry stage, the primitives counted from 0 since the
// draw's instance began, a quad counting once, a primitive restart not
// resetting the count.
struct NumberedPrimitive {
    std::vector<std::array<float, 2>> corners;  // three, or four for a quad
    int id;
};

struct PrimitiveIdCase {
    const char* name;
    GLenum mode;
    std::vector<std::array<float, 2>> vertices;  // window pixels
    std::vector<GLuint> indices;                 // empty: glDrawArrays
    GLsizei instances;
    std::vector<NumberedPrimitive> primitives;   // of instance 0
};

// The restart index the hardware restarts at for 32-bit indices.
constexpr GLuint kRestart = 0xFFFFFFFF;
// Each instance is drawn this many pixels lower.
constexpr float kInstanceStep = 10;

std::array<float, 2> NdcOf(const std::array<float, 2>& p) { return {Ndc(p[0]), Ndc(p[1])}; }

TEST_F(AttributeSetupTest, FragmentPrimitiveIdsCountThePrimitivesOfEachInstance) {
    const char* const vertex =
        "#version 150\nin vec2 position;\n"
        "void main() {\n"
        "  gl_Position = vec4(position.x, position.y - " "0.625 * float(gl_InstanceID), 0.0, 1.0);\n"
        "}\n";
    const char* const fragment =
        "#version 150\nout vec4 c;\n"
        "void main() { c = vec4(float(gl_PrimitiveID + 1) / 16.0, 0.0, 0.0, 1.0); }\n";
    using V = std::vector<std::array<float, 2>>;
    const std::vector<PrimitiveIdCase> cases = {
        {"triangles", GL_TRIANGLES,
         V{{1, 30}, {7, 30}, {1, 24}, {9, 30}, {15, 30}, {9, 24},
           {17, 30}, {23, 30}, {17, 24}, {25, 30}, {31, 30}, {25, 24}},
         {}, 1,
         {{V{{1, 30}, {7, 30}, {1, 24}}, 0}, {V{{9, 30}, {15, 30}, {9, 24}}, 1},
          {V{{17, 30}, {23, 30}, {17, 24}}, 2}, {V{{25, 30}, {31, 30}, {25, 24}}, 3}}},
        {"strip", GL_TRIANGLE_STRIP,
         V{{2, 20}, {2, 28}, {10, 20}, {10, 28}, {18, 20}, {18, 28}, {26, 20}},
         {}, 1,
         {{V{{2, 20}, {2, 28}, {10, 20}}, 0}, {V{{2, 28}, {10, 20}, {10, 28}}, 1},
          {V{{10, 20}, {10, 28}, {18, 20}}, 2}, {V{{10, 28}, {18, 20}, {18, 28}}, 3},
          {V{{18, 20}, {18, 28}, {26, 20}}, 4}}},
        {"strips across a restart", GL_TRIANGLE_STRIP,
         V{{2, 24}, {2, 30}, {10, 24}, {10, 30}, {2, 12}, {2, 20}, {12, 12}, {12, 20}, {22, 12}},
         {0, 1, 2, 3, kRestart, 4, 5, 6, 7, 8}, 1,
         {{V{{2, 24}, {2, 30}, {10, 24}}, 0}, {V{{2, 30}, {10, 24}, {10, 30}}, 1},
          {V{{2, 12}, {2, 20}, {12, 12}}, 2}, {V{{2, 20}, {12, 12}, {12, 20}}, 3},
          {V{{12, 12}, {12, 20}, {22, 12}}, 4}}},
        {"instanced triangles", GL_TRIANGLES,
         V{{2, 31}, {12, 31}, {2, 23}, {16, 31}, {28, 31}, {16, 23}}, {}, 3,
         {{V{{2, 31}, {12, 31}, {2, 23}}, 0}, {V{{16, 31}, {28, 31}, {16, 23}}, 1}}},
        {"quads", GL_QUADS,
         V{{2, 20}, {12, 20}, {12, 30}, {2, 30}, {16, 22}, {28, 22}, {28, 30}, {16, 30}},
         {}, 1,
         {{V{{2, 20}, {12, 20}, {12, 30}, {2, 30}}, 0},
          {V{{16, 22}, {28, 22}, {28, 30}, {16, 30}}, 1}}},
    };
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("family " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        Program(vertex, fragment);
        for (const PrimitiveIdCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The expected id of every covered pixel, from the primitives'
            // coverage, instance k drawn k steps lower.
            std::map<Pixel, int> want;
            std::set<Pixel> covered;
            for (GLsizei k = 0; k < c.instances; ++k) {
                for (const NumberedPrimitive& p : c.primitives) {
                    V ndc;
                    for (const auto& corner : p.corners)
                        ndc.push_back(NdcOf({corner[0], corner[1] - kInstanceStep * k}));
                    for (const Pixel& px : Cover(p.corners.size() == 4 ? GL_QUADS : GL_TRIANGLES, ndc)) {
                        want[px] = p.id;
                        covered.insert(px);
                    }
                }
            }
            V ndc;
            for (const auto& v : c.vertices) ndc.push_back(NdcOf(v));
            ASSERT_NO_FATAL_FAILURE(Positions(ndc));
            if (!c.indices.empty()) {
                GLuint elements = 0;
                Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &elements);
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, elements);
                Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                    "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER},
                    GLsizeiptr(4 * c.indices.size()), static_cast<const void*>(c.indices.data()),
                    GLenum{GL_STATIC_DRAW});
                Gl<void(GLenum)>("glEnable", GLenum{GL_PRIMITIVE_RESTART});
                Gl<void(GLuint)>("glPrimitiveRestartIndex", kRestart);
            }
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    if (c.indices.empty()) {
                        Gl<void(GLenum, GLint, GLsizei, GLsizei)>(
                            "glDrawArraysInstanced", c.mode, 0, GLsizei(c.vertices.size()),
                            c.instances);
                    } else {
                        Gl<void(GLenum, GLsizei, GLenum, const void*, GLsizei)>(
                            "glDrawElementsInstanced", c.mode, GLsizei(c.indices.size()),
                            GLenum{GL_UNSIGNED_INT}, static_cast<const void*>(nullptr),
                            c.instances);
                    }
                },
                &before, &after));
            Gl<void(GLenum)>("glDisable", GLenum{GL_PRIMITIVE_RESTART});
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            ExpectPixels(
                before, after, covered,
                [&](int col, int row) {
                    return Rgba{Unorm8((want.at({col, row}) + 1) / 16.0), 0, 0, 255};
                },
                1);
        }
        CloseScreen();
    }
}

}  // namespace
