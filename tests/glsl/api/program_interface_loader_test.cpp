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
#include "tests/support/loader_screen_fixture.h"

namespace program_interface_test {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

using ResourceIv = void(GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*);

class ProgramInterfaceLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        LoaderScreenTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        Bind(0, {});
    }

    static GLuint Shader(GLenum type, const char* source) {
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", type);
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        return shader;
    }
    static GLint ProgramParam(GLuint program, GLenum pname) {
        GLint value = -7;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, pname, &value);
        return value;
    }
    static std::string ProgramLog(GLuint program) {
        char text[2048] = {};
        Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", program,
                                                     GLsizei{sizeof(text)},
                                                     static_cast<GLsizei*>(nullptr), text);
        return text;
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
    // The fragment stage reads one member of each block; std140 and shared
    // blocks list the rest too, a packed one only what is read.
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
    EXPECT_EQ(all, 12 + 2 + 2 + 1);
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

}  // namespace program_interface_test
