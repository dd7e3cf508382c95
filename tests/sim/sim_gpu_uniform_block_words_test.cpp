// Uniform blocks of GLSL 1.30 shaders that enable
// GL_ARB_uniform_buffer_object, through the test loader and pelo7_dri.so:
// the block layout words scan as keywords only with the extension enabled
// (below 1.40), and such a block links with its std140 offsets and is read
// by a draw on the simulated GPU.
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

class GpuUniformBlockWordsTest : public GpuPictureTest {
  protected:
    // Binds `size` bytes of `data` as the uniform block `block` of the
    // current `program` (binding 2) and draws a triangle: its pixels hold
    // `want`.
    void DrawWithBlock(GLuint program, GLuint block, const void* data, size_t size,
                       const Rgba& want) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_UNIFORM_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_UNIFORM_BUFFER},
                                                          GLsizeiptr(size), data,
                                                          GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLuint, GLuint)>("glUniformBlockBinding", program, block, 2u);
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_UNIFORM_BUFFER}, 2u, buffer);
        const std::vector<std::array<float, 2>> corners = {
            {Ndc(3.5), Ndc(2.5)}, {Ndc(28.5), Ndc(4.5)}, {Ndc(14.5), Ndc(29.5)}};
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        ExpectTriangleDrawn(corners, want, 1);
        ExpectBatchesEnded();
    }
};

const char kEnable[] = "#extension GL_ARB_uniform_buffer_object : require\n";

// The compile status and info log of a fragment shader of `source`.
std::pair<GLint, std::string> CompileFragment(const std::string& source) {
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_FRAGMENT_SHADER});
    const char* text = source.c_str();
    Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
        "glShaderSource", shader, GLsizei{1}, &text, static_cast<const GLint*>(nullptr));
    Gl<void(GLuint)>("glCompileShader", shader);
    GLint compiled = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetShaderiv", shader, GLenum{GL_COMPILE_STATUS},
                                     &compiled);
    char log[1024] = {};
    Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetShaderInfoLog", shader,
                                                GLsizei{sizeof log},
                                                static_cast<GLsizei*>(nullptr), log);
    Gl<void(GLuint)>("glDeleteShader", shader);
    return {compiled, log};
}

TEST_F(GpuUniformBlockWordsTest, LayoutWordsNeedTheExtensionBelow140) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    struct Case {
        const char* layout;
        // The log's words without the extension ("" for any failure).
        const char* without;
    };
    const Case cases[] = {
        {"std140", "syntax error"},       {"shared", "syntax error"},
        {"row_major", "syntax error"},    {"column_major", "syntax error"},
        {"std140, row_major", "syntax error"},
        // Reserved in 1.30: refused, as a reserved word rather than a layout.
        {"packed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string body = std::string("layout(") + c.layout +
                                 ") uniform B { vec4 v; };\nvoid main() { gl_FragColor = v; }\n";
        const auto [on, onLog] = CompileFragment(std::string("#version 130\n") + kEnable + body);
        EXPECT_EQ(on, GL_TRUE) << onLog;
        const auto [off, offLog] = CompileFragment("#version 130\n" + body);
        EXPECT_EQ(off, GL_FALSE);
        EXPECT_NE(offLog.find(c.without), std::string::npos) << offLog;
    }
    // A member's own matrix layout inside the block.
    const auto [member, memberLog] = CompileFragment(
        std::string("#version 130\n") + kEnable +
        "uniform B { layout(column_major) mat2 a; layout(row_major) mat2 b; };\n"
        "void main() { gl_FragColor = vec4(a[0], b[1]); }\n");
    EXPECT_EQ(member, GL_TRUE) << memberLog;
    // The words are still identifiers there without the extension.
    const auto [names, namesLog] = CompileFragment(
        "#version 130\nfloat std140 = 1.0, shared = 2.0, row_major = 3.0, column_major = 4.0;\n"
        "void main() { gl_FragColor = vec4(std140, shared, row_major, column_major); }\n");
    EXPECT_EQ(names, GL_TRUE) << namesLog;
}

TEST_F(GpuUniformBlockWordsTest, A130BlockLinksWithStd140OffsetsAndIsDrawn) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    const std::string fragment =
        std::string("#version 130\n") + kEnable +
        "layout(std140) uniform Colours { float pad; vec4 tint; layout(row_major) mat2 m; };\n"
        "void main() { gl_FragColor = vec4(tint.x + pad, tint.y, m[0][1], m[1][0]); }\n";
    const GLuint program =
        Program("#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                fragment.c_str());
    const GLuint block =
        Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "Colours");
    ASSERT_NE(block, GLuint{GL_INVALID_INDEX});
    // std140: the float at 0, the vector at 16, the row-major matrix's two
    // rows of a register each at 32 and 48.
    GLint size = 0;
    Gl<void(GLuint, GLuint, GLenum, GLint*)>("glGetActiveUniformBlockiv", program, block,
                                             GLenum{GL_UNIFORM_BLOCK_DATA_SIZE}, &size);
    EXPECT_EQ(size, 64);
    const GLchar* names[] = {"pad", "tint", "m"};
    GLuint indices[3] = {};
    Gl<void(GLuint, GLsizei, const GLchar* const*, GLuint*)>("glGetUniformIndices", program, 3,
                                                             names, indices);
    GLint offsets[3] = {-1, -1, -1}, rowMajor[3] = {-1, -1, -1};
    Gl<void(GLuint, GLsizei, const GLuint*, GLenum, GLint*)>(
        "glGetActiveUniformsiv", program, 3, indices, GLenum{GL_UNIFORM_OFFSET}, offsets);
    Gl<void(GLuint, GLsizei, const GLuint*, GLenum, GLint*)>(
        "glGetActiveUniformsiv", program, 3, indices, GLenum{GL_UNIFORM_IS_ROW_MAJOR}, rowMajor);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 16);
    EXPECT_EQ(offsets[2], 32);
    EXPECT_EQ(rowMajor[2], 1);
    // Every word the shader must not read holds 9.0 (a saturated channel).
    float data[16];
    std::fill(std::begin(data), std::end(data), 9.0f);
    data[0] = 0.0f;   // pad
    data[4] = 0.2f;   // tint.x
    data[5] = 0.4f;   // tint.y
    data[9] = 0.6f;   // m[1][0]: row 0, column 1
    data[12] = 0.8f;  // m[0][1]: row 1, column 0
    DrawWithBlock(program, block, data, sizeof data,
                  {Unorm8(0.2), Unorm8(0.4), Unorm8(0.8), Unorm8(0.6)});
}

// Booleans in a uniform block: GL stores each as a 32-bit word and takes
// every non-zero word for true, so 1 (a denormal as a float), 2 and
// 0x80000000 (the bits of -0.0) read true through every conversion and 0
// reads false. They sit in a std140 row-major structure array: S is bvec2
// at 0 and the mat4x2's two rows at 16 and 32, 48 bytes, so s[1].b is at
// 48; v follows the array at 96.
TEST_F(GpuUniformBlockWordsTest, BooleansOfABlockReadTrueForEveryNonZeroWord) {
    const char kFragment[] =
        "#version 140\nstruct S { bvec2 b; mat4x2 m; };\n"
        "layout(std140, row_major) uniform Flags { S s[2]; bvec4 v; };\nout vec4 o;\n"
        "void main() { o = vec4(float(s[1].b.x), float(int(v.x)) * 0.5 + float(s[1].b.y) * 0.25,\n"
        "  float(uint(v.y)), float(v.z) * 0.5 + float(int(v.w)) * 0.25); }\n";
    uint32_t words[28] = {};
    words[12] = 1;  // s[1].b.x
    words[13] = 0;  // s[1].b.y
    words[24] = 2;  // v.x
    words[25] = 0x80000000u;
    words[26] = 0;
    words[27] = 1;
    // s[1].b.x, then 0.5 for v.x, s[1].b.y false, then v.y, then v.w.
    const Rgba want{255, Unorm8(0.5), 255, Unorm8(0.25)};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        const GLuint program =
            Program("#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    kFragment);
        const GLuint block =
            Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "Flags");
        ASSERT_NE(block, GLuint{GL_INVALID_INDEX});
        DrawWithBlock(program, block, words, sizeof words, want);
        CloseScreen();
    }
}

// GLSL reads a bool of a uniform block as true for any non-zero word: the
// words 1, 2, -1 and the bits of 1.0 are all true, 0 is false, whether the
// member is a bool, a vector of bools or an element of a bvec array read at
// a run-time index.
TEST_F(GpuUniformBlockWordsTest, BooleanMembersAreTrueForAnyNonZeroWord) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    struct Case {
        const char* declaration;
        const char* colour;
        uint32_t words[8];
        int expected[4];
    };
    const Case cases[] = {
        {"bool r; bool g; bool b; bool a;", "vec4(r, g, b, a)",
         {0, 1, 2, 0}, {0, 255, 255, 0}},
        {"bool r; bool g; bool b; bool a;", "vec4(r, g, b, a)",
         {0xFFFFFFFFu, 0x3F800000u, 0, 0x80000000u}, {255, 255, 0, 255}},
        {"bvec4 v;", "vec4(v)", {3, 0, 0x10u, 1}, {255, 0, 255, 255}},
        {"bool r; bool g; bool b; bool a;",
         "vec4(r ? 1.0 : 0.0, g ? 1.0 : 0.0, b ? 1.0 : 0.0, a ? 1.0 : 0.0)",
         {0, 1, 2, 0x7F}, {0, 255, 255, 255}},
        // std140: each bvec4 of the array takes a register of its own.
        {"bvec4 e[2];", "vec4(e[index])", {0, 0, 0, 0, 0, 1, 2, 3}, {0, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.declaration) + " " + c.colour);
        const std::string fragment = std::string("#version 140\nuniform int index;\n") +
                                     "layout(std140) uniform Flags { " + c.declaration +
                                     " };\nvoid main() { gl_FragColor = " + c.colour + "; }\n";
        const GLuint program = Program(
            "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
            fragment.c_str());
        ASSERT_NE(program, 0u);
        Gl<void(GLint, GLint)>("glUniform1i",
                               Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                                "index"),
                               GLint{1});
        const GLuint block =
            Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "Flags");
        ASSERT_NE(block, GLuint{GL_INVALID_INDEX});
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_UNIFORM_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_UNIFORM_BUFFER}, GLsizeiptr(sizeof c.words), c.words,
            GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLuint, GLuint)>("glUniformBlockBinding", program, block, 1u);
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_UNIFORM_BUFFER}, 1u,
                                         buffer);
        const std::vector<std::array<float, 2>> corners = {
            {Ndc(3.5), Ndc(2.5)}, {Ndc(28.5), Ndc(4.5)}, {Ndc(14.5), Ndc(29.5)}};
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        ExpectTriangleDrawn(corners, {c.expected[0], c.expected[1], c.expected[2], c.expected[3]},
                            1);
        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
    }
    ExpectBatchesEnded();
}

}  // namespace
