// ARB program queries over the bound program objects: the program string
// byte for byte, the counts the compiler stored and the local parameters.
#include "gl/state/arb_program_queries.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/arb/arb_program.h"
#include "tests/gl/state/state_fixture.h"

namespace {

class ArbProgramQueriesTest : public StateSettersTest {
  protected:
    void SetUp() override {
        StateSettersTest::SetUp();
        InitArbProgramState(context_.get());
    }
    void TearDown() override {
        DestroyArbProgramState(context_.get());
        StateSettersTest::TearDown();
    }
    ArbProgram* Bound(int kind) { return context_->arbProgramState.programs[kArbBoundSlot + kind]; }
    static GLint Program(GLenum target, GLenum pname) {
        GLint value = -7;
        gl::glGetProgramivARB(target, pname, &value);
        return value;
    }
};

TEST_F(ArbProgramQueriesTest, StringCountsAndLocalsOfTheBoundProgram) {
    // A 40-byte string: exactly 40 bytes come back, no NUL after them.
    const char text[] = "!!ARBvp1.0\n  MOV result.position, 0;\nEND";
    static_assert(sizeof(text) - 1 == 40);
    ArbProgram* vertex = Bound(0);
    ASSERT_NE(vertex, nullptr);
    vertex->source = static_cast<char*>(std::malloc(40));
    std::memcpy(vertex->source, text, 40);
    vertex->sourceLength = 40;
    vertex->name = 5;
    vertex->instructionCount = 3;
    vertex->temporaryCount = 2;
    vertex->parameterCount = 4;
    vertex->attributeCount = 1;
    static_cast<ArbVertexProgram*>(vertex)->addressRegisterCount = 1;
    std::vector<char> back(48, '#');
    gl::glGetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, back.data());
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(std::memcmp(back.data(), text, 40), 0);
    EXPECT_EQ(back[40], '#');
    struct Case {
        GLenum target, pname;
        GLint value;
    };
    const Case cases[] = {
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, 40},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, 5},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ARB, GL_PROGRAM_FORMAT_ASCII_ARB},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, 3},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_TEMPORARIES_ARB, 2},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_PARAMETERS_ARB, 4},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ATTRIBS_ARB, 1},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ADDRESS_REGISTERS_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, 0},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB, 6},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INSTRUCTIONS_ARB, 2},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, 8},
    };
    auto* fragment = static_cast<ArbFragmentProgram*>(Bound(1));
    fragment->arithmeticCount = 6;
    fragment->textureCount = 2;
    fragment->instructionCount = 8;
    for (const Case& c : cases) {
        EXPECT_EQ(Program(c.target, c.pname), c.value) << std::hex << c.target << " " << c.pname;
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR}) << std::hex << c.pname;
    }
    // A program without a string writes nothing.
    back.assign(48, '#');
    gl::glGetProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, back.data());
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(back, std::vector<char>(48, '#'));
    gl::glGetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, back.data());
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(back, std::vector<char>(48, '#'));

    // Local parameters in float and double; the last index in range reads.
    const GLuint last =
        static_cast<GLuint>(Program(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB)) -
        1;
    const float local[4] = {0.1f, -2.0f, 3.5f, 1e30f};
    std::memcpy(vertex->localParameters[last], local, sizeof(local));
    float f[4] = {};
    gl::glGetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, last, f);
    EXPECT_EQ(std::memcmp(f, local, sizeof(local)), 0);
    double d[4] = {};
    gl::glGetProgramLocalParameterdvARB(GL_VERTEX_PROGRAM_ARB, last, d);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], static_cast<double>(local[i])) << i;
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    f[0] = -7;
    gl::glGetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, last + 1, f);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(f[0], -7);
}

}  // namespace
