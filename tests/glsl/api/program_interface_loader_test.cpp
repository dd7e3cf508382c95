// The program interface of linked programs through the test loader and
// pelo7_dri.so: every member of a shared or std140 uniform block listed with
// its layout whether or not a shader reads it, and the names, indices and
// properties of block and structure members. The expected offsets and
// strides are worked out by hand from the std140 rules.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sim/loader/test_loader.h"
#include "tests/glsl/api/program_loader_fixture.h"

namespace program_interface_test {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

using ResourceIv = void(GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*);

class ProgramInterfaceLoaderTest : public ProgramLoaderTest {
  public:
    void SetUp() override {
        ProgramLoaderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        Bind(0, {});
    }

    // A program of a vertex and a fragment shader; 0 after a failed link.
    static GLuint Link(const char* vertex, const char* fragment) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_VERTEX_SHADER, vertex));
        Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_FRAGMENT_SHADER, fragment));
        Gl<void(GLuint)>("glLinkProgram", program);
        EXPECT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        return ProgramParam(program, GL_LINK_STATUS) == GL_TRUE ? program : 0;
    }
    static GLint InterfaceParam(GLuint program, GLenum programInterface, GLenum pname) {
        GLint value = -7;
        Gl<void(GLuint, GLenum, GLenum, GLint*)>("glGetProgramInterfaceiv", program,
                                                 programInterface, pname, &value);
        return value;
    }
    static std::string ResourceName(GLuint program, GLenum programInterface, GLuint index) {
        char name[96] = {};
        GLsizei length = -1;
        Gl<void(GLuint, GLenum, GLuint, GLsizei, GLsizei*, GLchar*)>(
            "glGetProgramResourceName", program, programInterface, index, GLsizei{sizeof(name)},
            &length, name);
        EXPECT_EQ(length, static_cast<GLsizei>(std::strlen(name)));
        return name;
    }
    static std::vector<std::string> ResourceNames(GLuint program, GLenum programInterface) {
        std::vector<std::string> names;
        const GLint count = InterfaceParam(program, programInterface, GL_ACTIVE_RESOURCES);
        for (GLint i = 0; i < count; ++i)
            names.push_back(ResourceName(program, programInterface, static_cast<GLuint>(i)));
        return names;
    }
    static GLuint ResourceIndex(GLuint program, GLenum programInterface, const char* name) {
        return Gl<GLuint(GLuint, GLenum, const GLchar*)>("glGetProgramResourceIndex", program,
                                                         programInterface, name);
    }
    static std::vector<GLint> Properties(GLuint program, GLenum programInterface, GLuint index,
                                         const std::vector<GLenum>& props) {
        std::vector<GLint> values(props.size() + 8, -7);
        GLsizei length = -1;
        Gl<ResourceIv>("glGetProgramResourceiv", program, programInterface, index,
                       static_cast<GLsizei>(props.size()), props.data(),
                       static_cast<GLsizei>(values.size()), &length, values.data());
        values.resize(static_cast<size_t>(std::max(length, 0)));
        return values;
    }
    static GLint UniformParam(GLuint program, GLuint index, GLenum pname) {
        GLint value = -7;
        Gl<void(GLuint, GLsizei, const GLuint*, GLenum, GLint*)>(
            "glGetActiveUniformsiv", program, GLsizei{1}, &index, pname, &value);
        return value;
    }
    static GLuint UniformIndex(GLuint program, const char* name) {
        GLuint index = 12345;
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLuint*)>("glGetUniformIndices", program,
                                                                 GLsizei{1}, &name, &index);
        return index;
    }
    static GLint BlockParam(GLuint program, GLuint block, GLenum pname) {
        GLint value = -7;
        Gl<void(GLuint, GLuint, GLenum, GLint*)>("glGetActiveUniformBlockiv", program, block,
                                                 pname, &value);
        return value;
    }
};

const char kPassVertex[] =
    "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";

// One block member as GL's rules give it: name, type, size, offset, array
// stride, matrix stride, row-major flag.
struct Member {
    const char* name;
    GLenum type;
    GLint size, offset, arrayStride, matrixStride, rowMajor;
};

TEST_F(ProgramInterfaceLoaderTest, EveryMemberOfSharedAndStd140BlocksIsActive) {
    // The fragment stage reads one member of some blocks; std140 and shared
    // blocks list the rest too, and are active when nothing reads them; a
    // packed one lists only what is read.
    const char* fragment =
        "#version 330\n"
        "struct S { float x; vec4 y; };\n"
        "layout(std140) uniform Blk {\n"
        "  float a; vec3 b; mat3 m; float c[3]; vec2 d; S s; S t[2];\n"
        "  layout(row_major) mat2x3 r;\n"
        "} inst;\n"
        "layout(shared) uniform Shared { vec4 e; ivec2 f; };\n"
        "layout(packed) uniform Packed { vec4 g; vec4 h; };\n"
        "layout(std140) uniform W { vec4 f; float g[2]; } w[2];\n"
        "uniform Unread { vec4 u; float v[2]; };\n"
        "layout(std140) uniform Idle { vec4 q; } idle;\n"
        "layout(packed) uniform Gone { vec4 z; };\n"
        "out vec4 o;\n"
        "void main() { o = vec4(inst.a) + e + h + w[1].f; }\n";
    const GLuint program = Link(kPassVertex, fragment);
    ASSERT_NE(program, 0u);
    // std140: a 0; b 16 (vec3 aligned to 16); m 32, three columns 16 apart;
    // c 80, elements 16 apart; d 128; s aligned to 16 at 144 (x 144, y 160,
    // 32 bytes); t at 176, elements 32 apart; r, row-major with three rows
    // of two, at 240 with rows 16 apart: 288 bytes in all.
    const Member blk[] = {
        {"Blk.a", GL_FLOAT, 1, 0, 0, 0, 0},
        {"Blk.b", GL_FLOAT_VEC3, 1, 16, 0, 0, 0},
        {"Blk.m", GL_FLOAT_MAT3, 1, 32, 0, 16, 0},
        {"Blk.c[0]", GL_FLOAT, 3, 80, 16, 0, 0},
        {"Blk.d", GL_FLOAT_VEC2, 1, 128, 0, 0, 0},
        {"Blk.s.x", GL_FLOAT, 1, 144, 0, 0, 0},
        {"Blk.s.y", GL_FLOAT_VEC4, 1, 160, 0, 0, 0},
        {"Blk.t[0].x", GL_FLOAT, 1, 176, 0, 0, 0},
        {"Blk.t[0].y", GL_FLOAT_VEC4, 1, 192, 0, 0, 0},
        {"Blk.t[1].x", GL_FLOAT, 1, 208, 0, 0, 0},
        {"Blk.t[1].y", GL_FLOAT_VEC4, 1, 224, 0, 0, 0},
        {"Blk.r", GL_FLOAT_MAT2x3, 1, 240, 0, 16, 1},
    };
    // shared lays out like std140 here: e 0, f 16, 32 bytes; packed keeps h.
    const Member shared[] = {
        {"e", GL_FLOAT_VEC4, 1, 0, 0, 0, 0},
        {"f", GL_INT_VEC2, 1, 16, 0, 0, 0},
    };
    // A shared block no statement reads is active with all its members:
    // u 0, v 16 with elements 16 apart, 48 bytes.
    const Member unread[] = {
        {"u", GL_FLOAT_VEC4, 1, 0, 0, 0, 0},
        {"v[0]", GL_FLOAT, 2, 16, 16, 0, 0},
    };
    // Each element of the block array lists both members, named without
    // the element: f 0, g 16 with elements 16 apart, 48 bytes.
    const Member element[] = {
        {"W.f", GL_FLOAT_VEC4, 1, 0, 0, 0, 0},
        {"W.g[0]", GL_FLOAT, 2, 16, 16, 0, 0},
    };
    const struct {
        const char* block;
        std::vector<Member> members;
        GLint dataSize;
    } blocks[] = {
        {"Blk", {std::begin(blk), std::end(blk)}, 288},
        {"Shared", {std::begin(shared), std::end(shared)}, 32},
        {"W[0]", {std::begin(element), std::end(element)}, 48},
        {"W[1]", {std::begin(element), std::end(element)}, 48},
        {"Unread", {std::begin(unread), std::end(unread)}, 48},
        {"Idle", {{"Idle.q", GL_FLOAT_VEC4, 1, 0, 0, 0, 0}}, 16},
    };
    std::set<GLint> listed;
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.block);
        const GLuint block = Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program,
                                                               b.block);
        ASSERT_NE(block, GL_INVALID_INDEX);
        EXPECT_EQ(BlockParam(program, block, GL_UNIFORM_BLOCK_DATA_SIZE), b.dataSize);
        const GLint count = BlockParam(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS);
        ASSERT_EQ(count, static_cast<GLint>(b.members.size()));
        std::vector<GLint> indices(static_cast<size_t>(count), -1);
        Gl<void(GLuint, GLuint, GLenum, GLint*)>("glGetActiveUniformBlockiv", program, block,
                                                 GLenum{GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES},
                                                 indices.data());
        std::vector<GLint> expectedIndices;
        for (const Member& m : b.members) {
            SCOPED_TRACE(m.name);
            const GLuint index = UniformIndex(program, m.name);
            ASSERT_NE(index, GL_INVALID_INDEX);
            expectedIndices.push_back(static_cast<GLint>(index));
            EXPECT_EQ(ResourceIndex(program, GL_UNIFORM, m.name), index);
            EXPECT_EQ(ResourceName(program, GL_UNIFORM, index), m.name);
            // A block array's member names the first element's block.
            const GLuint owner = std::strchr(b.block, '[') != nullptr
                                     ? Gl<GLuint(GLuint, const GLchar*)>(
                                           "glGetUniformBlockIndex", program, "W[0]")
                                     : block;
            const std::vector<GLint> expected = {
                static_cast<GLint>(m.type), m.size, m.offset, m.arrayStride, m.matrixStride,
                m.rowMajor, static_cast<GLint>(owner)};
            const GLenum uniformPnames[] = {GL_UNIFORM_TYPE,          GL_UNIFORM_SIZE,
                                            GL_UNIFORM_OFFSET,        GL_UNIFORM_ARRAY_STRIDE,
                                            GL_UNIFORM_MATRIX_STRIDE, GL_UNIFORM_IS_ROW_MAJOR,
                                            GL_UNIFORM_BLOCK_INDEX};
            std::vector<GLint> got;
            for (GLenum pname : uniformPnames) got.push_back(UniformParam(program, index, pname));
            EXPECT_EQ(got, expected);
            EXPECT_EQ(Properties(program, GL_UNIFORM, index,
                                 {GL_TYPE, GL_ARRAY_SIZE, GL_OFFSET, GL_ARRAY_STRIDE,
                                  GL_MATRIX_STRIDE, GL_IS_ROW_MAJOR, GL_BLOCK_INDEX}),
                      expected);
        }
        std::sort(indices.begin(), indices.end());
        std::sort(expectedIndices.begin(), expectedIndices.end());
        EXPECT_EQ(indices, expectedIndices);
        EXPECT_EQ(Properties(program, GL_UNIFORM_BLOCK, block, {GL_NUM_ACTIVE_VARIABLES}),
                  std::vector<GLint>{count});
        listed.insert(indices.begin(), indices.end());
    }
    // The packed block lists what is read alone.
    const GLuint packed =
        Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "Packed");
    ASSERT_NE(packed, GL_INVALID_INDEX);
    EXPECT_EQ(BlockParam(program, packed, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS), 1);
    EXPECT_NE(UniformIndex(program, "h"), GL_INVALID_INDEX);
    EXPECT_EQ(UniformIndex(program, "g"), GL_INVALID_INDEX);
    const auto all = static_cast<GLint>(listed.size()) + 1;
    EXPECT_EQ(all, 12 + 2 + 2 + 2 + 1 + 1);
    // A packed block nothing reads is not active.
    EXPECT_EQ(Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "Gone"),
              GL_INVALID_INDEX);
    EXPECT_EQ(UniformIndex(program, "z"), GL_INVALID_INDEX);
    EXPECT_EQ(ProgramParam(program, GL_ACTIVE_UNIFORMS), all);
    EXPECT_EQ(InterfaceParam(program, GL_UNIFORM, GL_ACTIVE_RESOURCES), all);
    // glGetActiveUniform answers every index below the count, and no more.
    for (GLint index = 0; index <= all; ++index) {
        char name[32] = {};
        GLint size = 0;
        GLenum type = 0;
        Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
            "glGetActiveUniform", program, static_cast<GLuint>(index), GLsizei{sizeof(name)},
            static_cast<GLsizei*>(nullptr), &size, &type, name);
        EXPECT_EQ(Error(), index < all ? GLenum{GL_NO_ERROR} : GLenum{GL_INVALID_VALUE}) << index;
    }
    EXPECT_EQ(InterfaceParam(program, GL_UNIFORM_BLOCK, GL_MAX_NUM_ACTIVE_VARIABLES), 12);

    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A varying as GL's naming rules list it: name, type, array size.
struct Varying {
    std::string name;
    GLenum type;
    GLint size;
};

// The structure members of the varyings below, one entry per element of
// every array of structures; a member array is one entry "m[0]".
std::vector<Varying> StructureVaryings(const std::string& blockName) {
    std::vector<Varying> list;
    for (int v = 0; v < 3; ++v) {
        const std::string at = blockName + ".v[" + std::to_string(v) + "]";
        list.push_back({at + ".m", GL_FLOAT, 1});
        list.push_back({at + ".b[0]", GL_FLOAT_VEC2, 2});
    }
    list.push_back({blockName + ".w", GL_FLOAT_VEC4, 1});
    for (int i = 0; i < 2; ++i) {
        const std::string at = "plain[" + std::to_string(i) + "]";
        list.push_back({at + ".m", GL_FLOAT, 1});
        list.push_back({at + ".b[0]", GL_FLOAT_VEC2, 2});
    }
    for (int i = 0; i < 2; ++i) {
        const std::string outer = "nested[" + std::to_string(i) + "]";
        list.push_back({outer + ".a", GL_FLOAT_VEC4, 1});
        for (int j = 0; j < 2; ++j) {
            const std::string at = outer + ".s[" + std::to_string(j) + "]";
            list.push_back({at + ".m", GL_FLOAT, 1});
            list.push_back({at + ".b[0]", GL_FLOAT_VEC2, 2});
        }
    }
    return list;
}

// Writes every element of every structure varying.
const char kStructureWriter[] =
    "#version 150\n"
    "in vec4 p;\n"
    "struct S { float m; vec2 b[2]; };\n"
    "struct T { vec4 a; S s[2]; };\n"
    "out Blk { S v[3]; vec4 w; } blk;\n"
    "out S plain[2];\n"
    "out T nested[2];\n"
    "void main() {\n"
    "  gl_Position = p;\n"
    "  for (int i = 0; i < 3; ++i) {\n"
    "    blk.v[i].m = float(i); blk.v[i].b[0] = p.xy; blk.v[i].b[1] = p.zw;\n"
    "  }\n"
    "  blk.w = p;\n"
    "  for (int i = 0; i < 2; ++i) {\n"
    "    plain[i].m = p.x; plain[i].b[0] = p.xy; plain[i].b[1] = p.yz;\n"
    "    nested[i].a = p;\n"
    "    for (int j = 0; j < 2; ++j) {\n"
    "      nested[i].s[j].m = p.w; nested[i].s[j].b[0] = p.zw; nested[i].s[j].b[1] = p.xw;\n"
    "    }\n"
    "  }\n"
    "}\n";

// Writes structures whole (structures without member arrays: one written
// whole with a member array fails its code generation, status 3).
const char kWholeStructureWriter[] =
    "#version 150\n"
    "in vec4 p;\n"
    "struct R { float m; vec2 b; };\n"
    "out Blk { R v[2]; } blk;\n"
    "out R plain[2];\n"
    "void main() {\n"
    "  gl_Position = p;\n"
    "  R one = R(p.x, p.zw);\n"
    "  blk.v[0] = one; blk.v[1] = R(p.y, p.xy);\n"
    "  plain[0] = one; plain[1] = blk.v[1];\n"
    "}\n";

// Reads every element of every structure varying.
const char kStructureReader[] =
    "#version 150\n"
    "struct S { float m; vec2 b[2]; };\n"
    "struct T { vec4 a; S s[2]; };\n"
    "in Blk { S v[3]; vec4 w; } blk;\n"
    "in S plain[2];\n"
    "in T nested[2];\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  vec4 sum = blk.w;\n"
    "  for (int i = 0; i < 3; ++i) sum += vec4(blk.v[i].m, blk.v[i].b[0] + blk.v[i].b[1], 0.0);\n"
    "  for (int i = 0; i < 2; ++i) {\n"
    "    sum += vec4(plain[i].m, plain[i].b[0] + plain[i].b[1], 0.0) + nested[i].a;\n"
    "    for (int j = 0; j < 2; ++j)\n"
    "      sum += vec4(nested[i].s[j].m, nested[i].s[j].b[0] + nested[i].s[j].b[1], 0.0);\n"
    "  }\n"
    "  o = sum;\n"
    "}\n";

// A separable program of one shader, which keeps every input and output
// for the stages of other programs.
GLuint LinkOne(GLenum type, const char* source) {
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program, GLenum{GL_PROGRAM_SEPARABLE},
                                    GLint{GL_TRUE});
    Gl<void(GLuint, GLuint)>("glAttachShader", program, ProgramLoaderTest::Shader(type, source));
    Gl<void(GLuint)>("glLinkProgram", program);
    return program;
}

// A program loaded from another's binary; 0 when the load fails.
GLuint LoadedCopy(GLuint program) {
    const GLint size = ProgramLoaderTest::ProgramParam(program, GL_PROGRAM_BINARY_LENGTH);
    if (size <= 0) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    GLenum format = 0;
    Gl<void(GLuint, GLsizei, GLsizei*, GLenum*, void*)>("glGetProgramBinary", program, size,
                                                        static_cast<GLsizei*>(nullptr), &format,
                                                        static_cast<void*>(bytes.data()));
    const GLuint copy = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLenum, const void*, GLsizei)>(
        "glProgramBinary", copy, format, static_cast<const void*>(bytes.data()), size);
    return ProgramLoaderTest::ProgramParam(copy, GL_LINK_STATUS) == GL_TRUE ? copy : 0;
}

// Every listed name of the interface is the expected one at its own
// index, with its type, array size and name length; the count and longest
// name agree; built-in entries (named "gl_") aside.
void ExpectVaryingList(GLuint program, GLenum programInterface,
                       const std::vector<Varying>& expected, bool otherForms = true) {
    using Fixture = ProgramInterfaceLoaderTest;
    std::vector<std::string> names;
    size_t longest = 0;
    for (const std::string& name : Fixture::ResourceNames(program, programInterface)) {
        longest = std::max(longest, name.size());
        if (name.rfind("gl_", 0) != 0) names.push_back(name);
    }
    std::vector<std::string> wanted;
    for (const Varying& v : expected) wanted.push_back(v.name);
    std::vector<std::string> sortedNames = names, sortedWanted = wanted;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedWanted.begin(), sortedWanted.end());
    EXPECT_EQ(sortedNames, sortedWanted);
    for (const Varying& v : expected) {
        SCOPED_TRACE(v.name);
        const GLuint index = Fixture::ResourceIndex(program, programInterface, v.name.c_str());
        ASSERT_NE(index, GL_INVALID_INDEX);
        EXPECT_EQ(Fixture::ResourceName(program, programInterface, index), v.name);
        EXPECT_EQ(Fixture::Properties(program, programInterface, index,
                                      {GL_TYPE, GL_ARRAY_SIZE, GL_NAME_LENGTH}),
                  (std::vector<GLint>{static_cast<GLint>(v.type), v.size,
                                      static_cast<GLint>(v.name.size()) + 1}));
    }
    EXPECT_EQ(Fixture::InterfaceParam(program, programInterface, GL_MAX_NAME_LENGTH),
              static_cast<GLint>(longest) + 1);
    // A member array is found without its "[0]" too; a structure array
    // needs its subscript, in range.
    const struct {
        const char* name;
        const char* listed;  // null: no resource
    } forms[] = {
        {"Blk.v[1].b", "Blk.v[1].b[0]"},
        {"nested[1].s[0].b", "nested[1].s[0].b[0]"},
        {"plain[1].m", "plain[1].m"},
        {"Blk.v.m", nullptr},
        {"Blk.v[3].m", nullptr},
        {"plain.m", nullptr},
        {"nested[0].s.m", nullptr},
        {"nested.s[0].m", nullptr},
        {"nested[2].a", nullptr},
    };
    for (const auto& form : forms) {
        if (!otherForms) break;
        SCOPED_TRACE(form.name);
        const GLuint expectedIndex =
            form.listed != nullptr ? Fixture::ResourceIndex(program, programInterface, form.listed)
                                   : GL_INVALID_INDEX;
        if (form.listed != nullptr) {
            EXPECT_NE(expectedIndex, GL_INVALID_INDEX);
        }
        EXPECT_EQ(Fixture::ResourceIndex(program, programInterface, form.name), expectedIndex);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}


// GL names an array input or output by its first element ("w[0]"), and so
// a variable with a vertex dimension: the inputs of the tessellation and
// geometry stages and the control stage's outputs. Members of gl_in and
// gl_out are named by their block ("gl_PerVertex.gl_Position"), those of
// the unnamed gl_PerVertex output by themselves. The bare name of an array
// finds its entry too. Separable programs of one stage, as a pipeline would
// take them.
TEST_F(ProgramInterfaceLoaderTest, ArraysAndVertexArraysAreNamedByTheirFirstElement) {
    const char* vertex =
        "#version 150\nout float w[2];\nout vec4 v;\n"
        "void main() { w[0] = 1.0; w[1] = 2.0; v = vec4(w[0]); gl_Position = vec4(0.0); }\n";
    const char* geometry =
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 6) out;\n"
        "in gl_PerVertex {\n  vec4 gl_Position;\n} gl_in[];\nout gl_PerVertex {\n"
        "  vec4 gl_Position;\n};\nin vec4 vs_output1[3];\nvoid main() {\n"
        "  for (int i = 0; i < 6; i++) {\n    gl_Position = vs_output1[i % 3] + gl_in[0].gl_Position;\n"
        "    EmitVertex();\n  }\n}\n";
    const char* control =
        "#version 150\n#extension GL_ARB_tessellation_shader : require\nlayout(vertices = 3) out;\n"
        "out gl_PerVertex {\n  vec4 gl_Position;\n} gl_out[];\nout vec4 tes_input1[3];\n"
        "in gl_PerVertex {\n  vec4 gl_Position;\n} gl_in[gl_MaxPatchVertices];\n"
        "in vec4 vs_output1[gl_MaxPatchVertices];\npatch out vec4 tcs_patch;\nvoid main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[0].gl_Position;\n"
        "  tes_input1[gl_InvocationID] = vs_output1[0];\n  tcs_patch = vec4(1.0);\n}\n";
    const char* evaluation =
        "#version 150\n#extension GL_ARB_tessellation_shader : require\nlayout(triangles) in;\n"
        "out gl_PerVertex {\n  vec4 gl_Position;\n};\nout vec4 vs_output1;\n"
        "in gl_PerVertex {\n  vec4 gl_Position;\n} gl_in[gl_MaxPatchVertices];\n"
        "in vec4 tes_input1[gl_MaxPatchVertices];\nvoid main() {\n"
        "  gl_Position = gl_in[0].gl_Position;\n  vs_output1 = tes_input1[0];\n}\n";
    struct Case {
        GLenum stage;
        const char* source;
        GLenum programInterface;
        std::vector<std::string> names;  // all of them, in any order
        std::vector<std::pair<const char*, const char*>> bare;  // bare name, its entry
    };
    const Case cases[] = {
        {GL_VERTEX_SHADER, vertex, GL_PROGRAM_OUTPUT, {"w[0]", "v", "gl_Position"}, {{"w", "w[0]"}}},
        {GL_GEOMETRY_SHADER, geometry, GL_PROGRAM_INPUT,
         {"vs_output1[0]", "gl_PerVertex.gl_Position"}, {{"vs_output1", "vs_output1[0]"}}},
        {GL_GEOMETRY_SHADER, geometry, GL_PROGRAM_OUTPUT, {"gl_Position"}, {}},
        {GL_TESS_CONTROL_SHADER, control, GL_PROGRAM_INPUT,
         {"vs_output1[0]", "gl_PerVertex.gl_Position", "gl_InvocationID"},
         {{"vs_output1", "vs_output1[0]"}}},
        {GL_TESS_CONTROL_SHADER, control, GL_PROGRAM_OUTPUT,
         {"tes_input1[0]", "gl_PerVertex.gl_Position", "tcs_patch"},
         {{"tes_input1", "tes_input1[0]"}}},
        {GL_TESS_EVALUATION_SHADER, evaluation, GL_PROGRAM_OUTPUT, {"vs_output1", "gl_Position"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        SCOPED_TRACE(c.programInterface == GL_PROGRAM_INPUT ? "inputs" : "outputs");
        const GLuint program = LinkOne(c.stage, c.source);
        ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        std::vector<std::string> names = ResourceNames(program, c.programInterface);
        std::vector<std::string> wanted = c.names;
        std::sort(names.begin(), names.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(names, wanted);
        size_t longest = 0;
        for (const std::string& name : c.names) {
            SCOPED_TRACE(name);
            longest = std::max(longest, name.size());
            const GLuint index = ResourceIndex(program, c.programInterface, name.c_str());
            ASSERT_NE(index, GL_INVALID_INDEX);
            EXPECT_EQ(ResourceName(program, c.programInterface, index), name);
            const GLint patch = name == "tcs_patch" ? 1 : 0;
            EXPECT_EQ(Properties(program, c.programInterface, index,
                                 {GL_NAME_LENGTH, GL_IS_PER_PATCH}),
                      (std::vector<GLint>{static_cast<GLint>(name.size()) + 1, patch}));
        }
        EXPECT_EQ(InterfaceParam(program, c.programInterface, GL_MAX_NAME_LENGTH),
                  static_cast<GLint>(longest) + 1);
        for (const auto& [bare, listed] : c.bare) {
            SCOPED_TRACE(bare);
            EXPECT_EQ(ResourceIndex(program, c.programInterface, bare),
                      ResourceIndex(program, c.programInterface, listed));
            const GLint location = Gl<GLint(GLuint, GLenum, const GLchar*)>(
                "glGetProgramResourceLocation", program, c.programInterface, listed);
            EXPECT_EQ(Gl<GLint(GLuint, GLenum, const GLchar*)>("glGetProgramResourceLocation",
                                                              program, c.programInterface, bare),
                      location);
        }
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// GL's active inputs of a first stage are the variables it reads, built-in
// ones included: the system values of the tessellation, geometry and
// fragment stages (one value each, of its own type, at no location) and the
// tessellation levels of an evaluation stage. A separable
// evaluation stage holds both levels in its per-patch layout for the other
// program's control stage whatever it reads; only the levels it reads are
// inputs. A per-vertex array is an array of the vertex count: the largest
// patch for the tessellation inputs, the output patch for the control
// stage's outputs, the input primitive's vertices for a geometry stage. A
// program loaded from the binary lists the same.
TEST_F(ProgramInterfaceLoaderTest, FirstStageInputsAreTheBuiltInsItReads) {
    const char* head =
        "#version 150\n#extension GL_ARB_tessellation_shader : require\n";
    const std::string invocationOnly = std::string(head) +
        "layout(vertices = 3) out;\nin vec4 v[];\nout vec4 c[];\n"
        "void main() { c[gl_InvocationID] = v[gl_InvocationID]; }\n";
    const std::string everySystemValue = std::string(head) +
        "layout(vertices = 4) out;\nout vec4 c[];\nvoid main() {\n"
        "  c[gl_InvocationID] = vec4(float(gl_PrimitiveID), float(gl_PatchVerticesIn), 0.0, 1.0);\n"
        "}\n";
    // Each system value alone: a binary save must carry the register it is read from.
    auto readingOne = [&](const char* value) {
        return std::string(head) + "layout(vertices = 4) out;\nout vec4 c[];\nvoid main() {\n" +
               "  c[gl_InvocationID] = vec4(float(" + value + "));\n}\n";
    };
    const std::string noSystemValue = std::string(head) +
        "layout(vertices = 3) out;\nin vec4 v[gl_MaxPatchVertices];\npatch out vec4 p;\n"
        "void main() { p = v[1]; }\n";
    const std::string noLevel = std::string(head) +
        "layout(triangles) in;\nin vec4 c[gl_MaxPatchVertices];\n"
        "void main() { gl_Position = gl_in[0].gl_Position + c[2]; }\n";
    const std::string paired = std::string(head) +
        "layout(triangles) in;\nin vec4 c[];\nvoid main() { gl_Position = c[0]; }\n";
    const std::string outerLevel = std::string(head) +
        "layout(quads) in;\nvoid main() { gl_Position = vec4(gl_TessLevelOuter[1]); }\n";
    const std::string bothLevels = std::string(head) +
        "layout(triangles) in;\npatch in vec4 q;\n"
        "void main() { gl_Position = q * gl_TessLevelInner[0] + vec4(gl_TessLevelOuter[3]); }\n";
    const std::string geometry =
        "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
        "in vec4 g[];\nvoid main() { gl_Position = g[0] + g[2]; EmitVertex(); }\n";
    const std::string evaluationValues = std::string(head) +
        "layout(triangles) in;\nvoid main() {\n"
        "  gl_Position = vec4(gl_TessCoord, float(gl_PrimitiveID + gl_PatchVerticesIn));\n}\n";
    const std::string geometryValues =
        "#version 150\n#extension GL_ARB_gpu_shader5 : require\n"
        "layout(points, invocations = 2) in;\nlayout(points, max_vertices = 1) out;\n"
        "void main() {\n  gl_Position = vec4(float(gl_PrimitiveIDIn), float(gl_InvocationID), 0.0, 1.0);\n"
        "  EmitVertex();\n}\n";
    const std::string fragmentValues =
        "#version 150\nout vec4 colour;\nvoid main() {\n"
        "  colour = gl_FragCoord + vec4(gl_PointCoord, float(gl_PrimitiveID), gl_FrontFacing ? 1.0 : 0.0);\n}\n";
    const std::string sampleValues =
        "#version 150\n#extension GL_ARB_sample_shading : require\n#extension GL_ARB_gpu_shader5 : require\n"
        "out vec4 colour;\n"
        "void main() {\n  colour = vec4(float(gl_SampleID), float(gl_SampleMaskIn[0]), 0.0, 1.0);\n}\n";
    // gl_SamplePosition is read from the sample number, yet the stage lists
    // only the values its source names.
    auto readingSample = [](const char* value) {
        return std::string("#version 150\n#extension GL_ARB_sample_shading : require\n"
                           "out vec4 colour;\nvoid main() {\n  colour = ") +
               value + ";\n}\n";
    };
    const std::string geometryArrays =
        "#version 150\n#extension GL_ARB_arrays_of_arrays : require\n"
        "layout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
        "in vec4 a[][2];\nin float b[][2][3];\n"
        "void main() { gl_Position = a[0][1] + a[2][0] + vec4(b[1][1][2]); EmitVertex(); }\n";
    // A name with its type, array size and per-patch flag by GL's rules.
    struct Input {
        std::string name;
        GLint type, size, patch;
    };
    const Input position = {"gl_PerVertex.gl_Position", GL_FLOAT_VEC4, 1, 0};
    const Input invocation = {"gl_InvocationID", GL_INT, 1, 0};
    struct Case {
        const char* what;
        std::vector<std::pair<GLenum, std::string>> stages;
        GLenum programInterface;
        GLenum referencedBy;
        std::vector<Input> inputs;  // in any order
    };
    std::vector<Case> cases = {
        {"control stage reading gl_InvocationID",
         {{GL_TESS_CONTROL_SHADER, invocationOnly}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_CONTROL_SHADER,
         {{"v[0]", GL_FLOAT_VEC4, 32, 0}, invocation}},
        {"control stage reading every system value",
         {{GL_TESS_CONTROL_SHADER, everySystemValue}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_CONTROL_SHADER,
         {{"gl_PrimitiveID", GL_INT, 1, 0}, {"gl_PatchVerticesIn", GL_INT, 1, 0}, invocation}},
        {"control stage reading gl_PrimitiveID",
         {{GL_TESS_CONTROL_SHADER, readingOne("gl_PrimitiveID")}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_CONTROL_SHADER,
         {{"gl_PrimitiveID", GL_INT, 1, 0}, invocation}},
        {"control stage reading gl_PatchVerticesIn",
         {{GL_TESS_CONTROL_SHADER, readingOne("gl_PatchVerticesIn")}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_CONTROL_SHADER,
         {{"gl_PatchVerticesIn", GL_INT, 1, 0}, invocation}},
        {"control stage reading no system value",
         {{GL_TESS_CONTROL_SHADER, noSystemValue}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_CONTROL_SHADER,
         {{"v[0]", GL_FLOAT_VEC4, 32, 0}}},
        {"control and evaluation stages",
         {{GL_TESS_CONTROL_SHADER, invocationOnly}, {GL_TESS_EVALUATION_SHADER, paired}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_CONTROL_SHADER,
         {{"v[0]", GL_FLOAT_VEC4, 32, 0}, invocation}},
        {"control stage outputs",
         {{GL_TESS_CONTROL_SHADER, invocationOnly}},
         GL_PROGRAM_OUTPUT,
         GL_REFERENCED_BY_TESS_CONTROL_SHADER,
         {{"c[0]", GL_FLOAT_VEC4, 3, 0}}},
        {"evaluation stage reading no level",
         {{GL_TESS_EVALUATION_SHADER, noLevel}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_EVALUATION_SHADER,
         {position, {"c[0]", GL_FLOAT_VEC4, 32, 0}}},
        {"evaluation stage reading the outer levels",
         {{GL_TESS_EVALUATION_SHADER, outerLevel}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_EVALUATION_SHADER,
         {{"gl_TessLevelOuter[0]", GL_FLOAT, 4, 1}}},
        {"evaluation stage reading both levels",
         {{GL_TESS_EVALUATION_SHADER, bothLevels}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_EVALUATION_SHADER,
         {{"gl_TessLevelOuter[0]", GL_FLOAT, 4, 1},
          {"gl_TessLevelInner[0]", GL_FLOAT, 2, 1},
          {"q", GL_FLOAT_VEC4, 1, 1}}},
        {"evaluation stage system values",
         {{GL_TESS_EVALUATION_SHADER, evaluationValues}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_TESS_EVALUATION_SHADER,
         {{"gl_TessCoord", GL_FLOAT_VEC3, 1, 0},
          {"gl_PrimitiveID", GL_INT, 1, 0},
          {"gl_PatchVerticesIn", GL_INT, 1, 0}}},
        {"geometry stage system values",
         {{GL_GEOMETRY_SHADER, geometryValues}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_GEOMETRY_SHADER,
         {{"gl_PrimitiveIDIn", GL_INT, 1, 0}, {"gl_InvocationID", GL_INT, 1, 0}}},
        {"fragment stage system values",
         {{GL_FRAGMENT_SHADER, fragmentValues}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_FRAGMENT_SHADER,
         {{"gl_FragCoord", GL_FLOAT_VEC4, 1, 0},
          {"gl_PointCoord", GL_FLOAT_VEC2, 1, 0},
          {"gl_PrimitiveID", GL_INT, 1, 0},
          {"gl_FrontFacing", GL_BOOL, 1, 0}}},
        {"fragment stage sample values",
         {{GL_FRAGMENT_SHADER, sampleValues}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_FRAGMENT_SHADER,
         {{"gl_SampleID", GL_INT, 1, 0},
          {"gl_SampleMaskIn[0]", GL_INT, 1, 0}}},
        {"fragment stage reading gl_SamplePosition",
         {{GL_FRAGMENT_SHADER, readingSample("vec4(gl_SamplePosition, 0.0, 1.0)")}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_FRAGMENT_SHADER,
         {{"gl_SamplePosition", GL_FLOAT_VEC2, 1, 0}}},
        {"fragment stage reading gl_SamplePosition and gl_SampleID",
         {{GL_FRAGMENT_SHADER, readingSample("vec4(gl_SamplePosition, float(gl_SampleID), 1.0)")}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_FRAGMENT_SHADER,
         {{"gl_SamplePosition", GL_FLOAT_VEC2, 1, 0}, {"gl_SampleID", GL_INT, 1, 0}}},
        {"fragment stage reading neither sample value",
         {{GL_FRAGMENT_SHADER, readingSample("gl_FragCoord")}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_FRAGMENT_SHADER,
         {{"gl_FragCoord", GL_FLOAT_VEC4, 1, 0}}},
        {"geometry stage",
         {{GL_GEOMETRY_SHADER, geometry}},
         GL_PROGRAM_INPUT,
         GL_REFERENCED_BY_GEOMETRY_SHADER,
         {{"g[0]", GL_FLOAT_VEC4, 3, 0}}},
    };
    // The per-vertex arrays of arrays by GL's naming rule: an entry per
    // element of each array of arrays, the innermost array by its first
    // element.
    std::vector<Input> arrayElements;
    for (int v = 0; v < 3; ++v) {
        const std::string vertex = "[" + std::to_string(v) + "]";
        arrayElements.push_back({"a" + vertex + "[0]", GL_FLOAT_VEC4, 2, 0});
        for (int j = 0; j < 2; ++j)
            arrayElements.push_back({"b" + vertex + "[" + std::to_string(j) + "][0]", GL_FLOAT, 3, 0});
    }
    cases.push_back({"geometry stage arrays of arrays",
                     {{GL_GEOMETRY_SHADER, geometryArrays}},
                     GL_PROGRAM_INPUT,
                     GL_REFERENCED_BY_GEOMETRY_SHADER,
                     arrayElements});
    auto expect = [](GLuint program, const Case& c) {
        std::vector<std::string> names = ResourceNames(program, c.programInterface);
        std::vector<std::string> wanted;
        for (const Input& input : c.inputs) wanted.push_back(input.name);
        std::sort(names.begin(), names.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(names, wanted);
        for (const Input& input : c.inputs) {
            SCOPED_TRACE(input.name);
            const GLuint index = ResourceIndex(program, c.programInterface, input.name.c_str());
            ASSERT_NE(index, GL_INVALID_INDEX);
            const GLenum other = c.referencedBy == GL_REFERENCED_BY_VERTEX_SHADER
                                     ? GL_REFERENCED_BY_FRAGMENT_SHADER
                                     : GL_REFERENCED_BY_VERTEX_SHADER;
            const std::vector<GLint> values =
                Properties(program, c.programInterface, index,
                           {GL_NAME_LENGTH, GL_TYPE, GL_ARRAY_SIZE, GL_IS_PER_PATCH,
                            c.referencedBy, other});
            EXPECT_EQ(values, (std::vector<GLint>{static_cast<GLint>(input.name.size()) + 1,
                                                  input.type, input.size, input.patch, 1, 0}));
            if (input.name.rfind("gl_", 0) == 0) {
                EXPECT_EQ(Gl<GLint(GLuint, GLenum, const GLchar*)>(
                              "glGetProgramResourceLocation", program, c.programInterface,
                              input.name.c_str()),
                          -1);
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                        GLenum{GL_PROGRAM_SEPARABLE}, GLint{GL_TRUE});
        for (const auto& [type, source] : c.stages)
            Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(type, source.c_str()));
        Gl<void(GLuint)>("glLinkProgram", program);
        ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        expect(program, c);
        {
            SCOPED_TRACE("loaded from the binary");
            const GLuint copy = LoadedCopy(program);
            EXPECT_NE(copy, 0u);
            if (copy != 0) expect(copy, c);
            Gl<void(GLuint)>("glDeleteProgram", copy);
        }
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ProgramInterfaceLoaderTest, ArraysOfStructuresListEveryElement) {
    const std::vector<Varying> expected = StructureVaryings("Blk");
    {
        SCOPED_TRACE("outputs of a vertex stage");
        const GLuint program = LinkOne(GL_VERTEX_SHADER, kStructureWriter);
        ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        ExpectVaryingList(program, GL_PROGRAM_OUTPUT, expected);
    }
    {
        SCOPED_TRACE("outputs written as whole structures");
        const GLuint program = LinkOne(GL_VERTEX_SHADER, kWholeStructureWriter);
        ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        ExpectVaryingList(program, GL_PROGRAM_OUTPUT,
                          {{"Blk.v[0].m", GL_FLOAT, 1},
                           {"Blk.v[0].b", GL_FLOAT_VEC2, 1},
                           {"Blk.v[1].m", GL_FLOAT, 1},
                           {"Blk.v[1].b", GL_FLOAT_VEC2, 1},
                           {"plain[0].m", GL_FLOAT, 1},
                           {"plain[0].b", GL_FLOAT_VEC2, 1},
                           {"plain[1].m", GL_FLOAT, 1},
                           {"plain[1].b", GL_FLOAT_VEC2, 1}},
                          false);
    }
    {
        SCOPED_TRACE("inputs of a fragment stage");
        const GLuint program = LinkOne(GL_FRAGMENT_SHADER, kStructureReader);
        ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
        ExpectVaryingList(program, GL_PROGRAM_INPUT, expected);
    }
}

// The structure arrays around a captured varying travel with its
// transform-feedback record through a program binary: a loaded copy
// captures the same names, types and sizes. A binary of the record layout
// before them (its last format word one lower) is refused and leaves the
// program unlinked.
TEST_F(ProgramInterfaceLoaderTest, ProgramBinariesCarryTheStructureArrayRecords) {
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    const GLuint shader = Shader(GL_VERTEX_SHADER, kStructureWriter);
    Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
    const char* captured[] = {"Blk.v[2].m", "nested[1].s[0].b", "plain[0].b[1]"};
    Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
        "glTransformFeedbackVaryings", program, GLsizei{3}, captured,
        GLenum{GL_INTERLEAVED_ATTRIBS});
    Gl<void(GLuint)>("glLinkProgram", program);
    ASSERT_EQ(ProgramParam(program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(program);
    // Name, type and size of each captured varying, by GL's rules.
    const std::vector<Varying> expected = {
        {"Blk.v[2].m", GL_FLOAT, 1},
        {"nested[1].s[0].b", GL_FLOAT_VEC2, 2},
        {"plain[0].b[1]", GL_FLOAT_VEC2, 1},
    };
    auto capturedList = [&](GLuint p) {
        std::vector<Varying> list;
        for (GLuint i = 0; i < 3; ++i) {
            char name[64] = {};
            GLsizei size = 0;
            GLenum type = 0;
            Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
                "glGetTransformFeedbackVarying", p, i, GLsizei{sizeof(name)},
                static_cast<GLsizei*>(nullptr), &size, &type, name);
            list.push_back({name, type, size});
        }
        return list;
    };
    auto same = [](const std::vector<Varying>& a, const std::vector<Varying>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].size != b[i].size)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(same(capturedList(program), expected));

    const GLint size = ProgramParam(program, GL_PROGRAM_BINARY_LENGTH);
    ASSERT_GT(size, 44);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    GLsizei length = -1;
    GLenum format = 0;
    Gl<void(GLuint, GLsizei, GLsizei*, GLenum*, void*)>("glGetProgramBinary", program, size,
                                                        &length, &format,
                                                        static_cast<void*>(bytes.data()));
    ASSERT_EQ(length, size);
    using Load = void(GLuint, GLenum, const void*, GLsizei);
    const GLuint copy = Gl<GLuint()>("glCreateProgram");
    Gl<Load>("glProgramBinary", copy, format, static_cast<const void*>(bytes.data()), size);
    ASSERT_EQ(ProgramParam(copy, GL_LINK_STATUS), GL_TRUE) << ProgramLog(copy);
    EXPECT_EQ(ProgramParam(copy, GL_TRANSFORM_FEEDBACK_VARYINGS), 3);
    EXPECT_TRUE(same(capturedList(copy), expected));

    // The seventh 16-bit format word, at byte 12, is the records' revision.
    std::vector<uint8_t> older = bytes;
    const auto revision = static_cast<uint16_t>(older[12] | older[13] << 8);
    ASSERT_GT(revision, 0u);
    older[12] = static_cast<uint8_t>((revision - 1) & 0xFF);
    older[13] = static_cast<uint8_t>((revision - 1) >> 8);
    const GLuint stale = Gl<GLuint()>("glCreateProgram");
    Gl<Load>("glProgramBinary", stale, format, static_cast<const void*>(older.data()), size);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ProgramParam(stale, GL_LINK_STATUS), GL_FALSE);
    EXPECT_EQ(ProgramParam(stale, GL_TRANSFORM_FEEDBACK_VARYINGS), 0);
}

// A member of an array of blocks or structures is captured through one
// element of the array ("Blk[1].e"): the array's name without a subscript,
// the instance name of a block and a subscript past an array's end name no
// output, and the link fails.
TEST_F(ProgramInterfaceLoaderTest, CapturedMembersOfArraysNameOneElement) {
    const char* writer =
        "#version 150\n"
        "in vec4 p;\n"
        "struct S { float m; vec2 b[2]; };\n"
        "out Blk { float e; float g[3]; } arr[2];\n"
        "out One { float c; } one;\n"
        "out S plain[2];\n"
        "void main() {\n"
        "  gl_Position = p;\n"
        "  one.c = p.w;\n"
        "  for (int i = 0; i < 2; ++i) {\n"
        "    arr[i].e = p.x + float(i);\n"
        "    for (int j = 0; j < 3; ++j) arr[i].g[j] = p.y + float(j);\n"
        "    plain[i].m = p.z; plain[i].b[0] = p.xy; plain[i].b[1] = p.zw;\n"
        "  }\n"
        "}\n";
    const struct {
        const char* name;
        bool links;
    } cases[] = {
        {"Blk[0].e", true},   {"Blk[1].g[2]", true}, {"One.c", true},
        {"plain[1].m", true}, {"plain[0].b[1]", true}, {"Blk.e", false},
        {"Blk.g[0]", false},  {"Blk[2].e", false},   {"Blk[0].g[3]", false},
        {"arr[0].e", false},  {"one.c", false},      {"plain.m", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLuint)>("glAttachShader", program, Shader(GL_VERTEX_SHADER, writer));
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
            "glTransformFeedbackVaryings", program, GLsizei{1}, &c.name,
            GLenum{GL_INTERLEAVED_ATTRIBS});
        Gl<void(GLuint)>("glLinkProgram", program);
        EXPECT_EQ(ProgramParam(program, GL_LINK_STATUS), c.links ? GL_TRUE : GL_FALSE)
            << ProgramLog(program);
        if (c.links) {
            char name[32] = {};
            Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
                "glGetTransformFeedbackVarying", program, GLuint{0}, GLsizei{sizeof(name)},
                static_cast<GLsizei*>(nullptr), static_cast<GLsizei*>(nullptr),
                static_cast<GLenum*>(nullptr), name);
            EXPECT_STREQ(name, c.name);
        }
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A program loaded by glProgramBinary lists the inputs of its first stage
// and the outputs of its last with the names, types and locations of the
// program it was saved from: a vertex and fragment pair (attributes, a
// built-in input, fragment outputs at their locations) and a vertex stage
// alone (its varyings).
TEST_F(ProgramInterfaceLoaderTest, ALoadedBinaryListsTheStageInputsAndOutputs) {
    const char* vertex =
        "#version 330\nin vec4 p;\nin vec2 q;\nout vec4 v;\nout float w[2];\n"
        "void main() { v = p; w[0] = q.x; w[1] = float(gl_VertexID);\n"
        "  gl_Position = p + vec4(q, 0.0, 0.0); }\n";
    const char* fragment =
        "#version 330\nin vec4 v;\nin float w[2];\n"
        "layout(location = 1) out vec4 second;\nlayout(location = 0) out vec4 first;\n"
        "void main() { first = v; second = v * (w[0] + w[1]); }\n";
    struct Listed {
        std::string name;
        GLint type, size, location;
        bool operator==(const Listed& o) const {
            return name == o.name && type == o.type && size == o.size && location == o.location;
        }
    };
    auto listed = [](GLuint program, GLenum programInterface) {
        std::vector<Listed> list;
        const GLint count = InterfaceParam(program, programInterface, GL_ACTIVE_RESOURCES);
        for (GLint i = 0; i < count; ++i) {
            const std::vector<GLint> v =
                Properties(program, programInterface, static_cast<GLuint>(i),
                           {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION});
            if (v.size() != 3) return std::vector<Listed>{};
            list.push_back({ResourceName(program, programInterface, static_cast<GLuint>(i)), v[0],
                            v[1], v[2]});
        }
        std::sort(list.begin(), list.end(),
                  [](const Listed& a, const Listed& b) { return a.name < b.name; });
        return list;
    };
    const GLuint pair = Link(vertex, fragment);
    ASSERT_NE(pair, 0u);
    const GLuint vertexOnly = LinkOne(GL_VERTEX_SHADER, vertex);
    ASSERT_EQ(ProgramParam(vertexOnly, GL_LINK_STATUS), GL_TRUE) << ProgramLog(vertexOnly);
    // By GL's rules: attributes and gl_VertexID (location -1); the fragment
    // outputs at their layout locations; the varyings, which have none.
    const std::vector<Listed> pairInputs = {
        {"gl_VertexID", GL_INT, 1, -1}, {"p", GL_FLOAT_VEC4, 1, -2}, {"q", GL_FLOAT_VEC2, 1, -2}};
    const std::vector<Listed> pairOutputs = {{"first", GL_FLOAT_VEC4, 1, 0},
                                             {"second", GL_FLOAT_VEC4, 1, 1}};
    std::vector<Listed> inputs = listed(pair, GL_PROGRAM_INPUT);
    // The attributes' locations are the linker's choice: distinct, 0 or 1.
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_NE(inputs[1].location, inputs[2].location);
    for (size_t k = 1; k < 3; ++k) {
        EXPECT_TRUE(inputs[k].location == 0 || inputs[k].location == 1);
        inputs[k].location = -2;
    }
    EXPECT_TRUE(inputs == pairInputs);
    EXPECT_TRUE(listed(pair, GL_PROGRAM_OUTPUT) == pairOutputs);
    const std::vector<Listed> varyings = listed(vertexOnly, GL_PROGRAM_OUTPUT);
    ASSERT_FALSE(varyings.empty());

    for (const GLuint program : {pair, vertexOnly}) {
        SCOPED_TRACE(program == pair ? "vertex and fragment" : "vertex alone");
        const GLuint copy = LoadedCopy(program);
        ASSERT_NE(copy, 0u);
        EXPECT_TRUE(listed(copy, GL_PROGRAM_INPUT) == listed(program, GL_PROGRAM_INPUT));
        EXPECT_TRUE(listed(copy, GL_PROGRAM_OUTPUT) == listed(program, GL_PROGRAM_OUTPUT));
        EXPECT_EQ(InterfaceParam(copy, GL_PROGRAM_INPUT, GL_MAX_NAME_LENGTH),
                  InterfaceParam(program, GL_PROGRAM_INPUT, GL_MAX_NAME_LENGTH));
        EXPECT_EQ(InterfaceParam(copy, GL_PROGRAM_OUTPUT, GL_MAX_NAME_LENGTH),
                  InterfaceParam(program, GL_PROGRAM_OUTPUT, GL_MAX_NAME_LENGTH));
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// An atomic counter buffer answers which stages reference it, as
// glGetActiveAtomicCounterBufferiv does (only the fragment stage here); an
// empty or negative property count is GL_INVALID_VALUE on every interface.
TEST_F(ProgramInterfaceLoaderTest, CounterBufferStagesAndPropertyCounts) {
    const char* fragment =
        "#version 430\n"
        "layout(binding = 0, offset = 0) uniform atomic_uint a;\n"
        "layout(binding = 3, offset = 8) uniform atomic_uint b;\n"
        "out vec4 c;\n"
        "void main() {\n"
        "  c = vec4(float(atomicCounterIncrement(a) + atomicCounter(b)));\n"
        "}\n";
    const GLuint program = Link(kPassVertex, fragment);
    ASSERT_NE(program, 0u);
    const GLint buffers = InterfaceParam(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES);
    ASSERT_EQ(buffers, 2);
    const std::vector<GLenum> stages = {
        GL_REFERENCED_BY_VERTEX_SHADER,   GL_REFERENCED_BY_TESS_CONTROL_SHADER,
        GL_REFERENCED_BY_TESS_EVALUATION_SHADER, GL_REFERENCED_BY_GEOMETRY_SHADER,
        GL_REFERENCED_BY_FRAGMENT_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER};
    const GLenum kBufferStages[] = {
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER,
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_CONTROL_SHADER,
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_EVALUATION_SHADER,
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_GEOMETRY_SHADER,
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER,
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_COMPUTE_SHADER};
    for (GLuint buffer = 0; buffer < 2; ++buffer) {
        SCOPED_TRACE(buffer);
        const std::vector<GLint> expected = {0, 0, 0, 0, 1, 0};
        EXPECT_EQ(Properties(program, GL_ATOMIC_COUNTER_BUFFER, buffer, stages), expected);
        for (size_t s = 0; s < stages.size(); ++s) {
            GLint value = -7;
            Gl<void(GLuint, GLuint, GLenum, GLint*)>("glGetActiveAtomicCounterBufferiv", program,
                                                     buffer, kBufferStages[s], &value);
            EXPECT_EQ(value, expected[s]) << s;
        }
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }

    const GLenum prop = GL_NAME_LENGTH;
    for (const GLenum programInterface : {GL_UNIFORM, GL_PROGRAM_INPUT, GL_PROGRAM_OUTPUT}) {
        for (const GLsizei count : {0, -1}) {
            SCOPED_TRACE(::testing::Message() << std::hex << programInterface << " " << count);
            GLint value = -7;
            GLsizei length = -7;
            Gl<ResourceIv>("glGetProgramResourceiv", program, programInterface, GLuint{0}, count,
                           &prop, GLsizei{1}, &length, &value);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
            EXPECT_EQ(value, -7);
            EXPECT_EQ(length, -7);
        }
    }
}

}  // namespace program_interface_test
