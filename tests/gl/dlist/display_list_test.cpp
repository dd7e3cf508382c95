// Display lists on a context record: the opcode numbering, block storage,
// the recorded nodes of list and program commands, and the executor.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/dlist/display_list_entries.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_opcodes.h"
#include "tests/gl/core/program_context_fixture.h"

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

uint32_t Word(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

class DisplayListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = std::make_unique<ProgramContext>(8);
        GLContext* c = C();
        ObjectNamespace::Release(c->displayLists, c);
        c->displayLists = ObjectNamespace::Create(&DisplayListNamespaceKind(), 8);
        c->dlistCompile.commandBlockSize = 256;
        c->dlistCompile.dataBlockSize = 256;
    }
    void TearDown() override {
        FreeCompileRecord(&C()->dlistCompile.main);
        ctx_.reset();
    }

    GLContext* C() { return ctx_->get(); }
    GLenum Error() { return ctx_->TakeError(); }
    // Calls a command's compile entry, as the compile table would.
    template <typename Fn, typename... Args>
    static void Save(const char* name, Args... args) {
        reinterpret_cast<Fn*>(FindListCompileEntry(name))(args...);
    }
    // The nodes (header words) of the main record's command chain.
    std::vector<uint32_t> Headers() {
        std::vector<uint32_t> headers;
        const BlockChain& chain = C()->dlistCompile.main.chains[kCommandChain];
        for (const uint8_t* block = chain.first; block != nullptr;) {
            const uint8_t* node = block + 8;
            const uint8_t* end = block == chain.last ? chain.write : nullptr;
            while (node != end && Word(node) != kListBlockEnd) {
                headers.push_back(Word(node));
                node += NodeSize(Word(node));
            }
            std::memcpy(&block, block, sizeof(block));
        }
        return headers;
    }
    // A list of `name` whose only node sets the list base to `base`.
    void BaseList(GLuint name, GLuint base) {
        gl::glNewList(name, GL_COMPILE);
        Save<void(GLuint)>("glListBase", base);
        gl::glEndList();
    }

    std::unique_ptr<ProgramContext> ctx_;
};

TEST(ListOpcodesTest, NumberingFollowsTheNameOrder) {
    int executed = 0;
    for (int opcode = 0; opcode < kListOpcodeCount; ++opcode)
        executed += ListOpcodeIsExecuted(opcode);
    EXPECT_EQ(executed, 386 + 5);
    const struct {
        const char* name;
        int opcode;
    } kCases[] = {{"glAccum", 0},          {"glCallLists", 0x018},
                  {"glListBase", 0x0AA},   {"glProgramUniform1f", 0x126},
                  {"glUniform4fv", 0x202}, {"glUniformBlockBinding", 0x207},
                  {"glUniformMatrix4x3fv", 0x219},
                  {"glUseProgram", 0x21B}, {"glWindowPos3sv", 671},
                  {"glGetError", -1}};
    for (const auto& c : kCases) {
        EXPECT_EQ(FindListOpcode(c.name), c.opcode) << c.name;
        if (c.opcode >= 0) {
            EXPECT_STREQ(ListOpcodeName(c.opcode), c.name);
        }
    }
    EXPECT_FALSE(ListOpcodeIsExecuted(FindListOpcode("glColor3b")));  // recorded as glColor3f
    EXPECT_TRUE(ListOpcodeIsExecuted(kDeferredErrorOpcode));
    EXPECT_FALSE(ListOpcodeIsExecuted(kListOpcodeCount));
}

TEST(ListBlockSizeTest, SettingsAreClamped) {
    EXPECT_EQ(ClampCommandBlockSize(100), 256u);
    EXPECT_EQ(ClampCommandBlockSize(4096), 4096u);
    EXPECT_EQ(ClampCommandBlockSize(10000000), 524288u);
    EXPECT_EQ(ClampDataBlockSize(-5), 256u);
    EXPECT_EQ(ClampDataBlockSize(2000000), 1048576u);
}

TEST_F(DisplayListTest, NodesFillBlocksToTheirEndWord) {
    gl::glNewList(1, GL_COMPILE);
    BlockChain& chain = C()->dlistCompile.main.chains[kCommandChain];
    // 256-byte blocks keep 256 - 8 - 4 = 244 bytes for nodes.
    ASSERT_NE(AppendListNode(C(), 240, kDeferredErrorOpcode), nullptr);
    uint8_t* first = chain.first;
    ASSERT_NE(AppendListNode(C(), 4, kDeferredErrorOpcode), nullptr);  // exactly at the limit
    EXPECT_EQ(chain.last, first);
    EXPECT_EQ(chain.write, chain.limit);
    ASSERT_NE(AppendListNode(C(), 8, kDeferredErrorOpcode), nullptr);
    EXPECT_NE(chain.last, first);
    EXPECT_EQ(Word(first + 8 + 244), kListBlockEnd);  // the closed block's end word
    // A node larger than a block gets a block of its own.
    uint8_t* big = AppendListNode(C(), 1000, kDeferredErrorOpcode);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(chain.limit, big + 1000);
    EXPECT_EQ(Word(big), (uint32_t{kDeferredErrorOpcode} << 16) | 1000u);
    // Data reservations round up; a count of 0 stores nothing.
    EXPECT_EQ(ReserveClientData(C(), 0), nullptr);
    uint8_t* data = ReserveClientData(C(), 5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ReserveClientData(C(), 0), data + 8);
    EXPECT_EQ(Headers().size(), 4u);
    FreeCompileRecord(&C()->dlistCompile.main);
    C()->dlistCompile.main = ListCompileRecord{};
    gl::glEndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DisplayListTest, OutOfMemoryDropsTheListAtEndList) {
    BaseList(1, 5);
    gl::glNewList(1, GL_COMPILE);
    Save<void(GLuint)>("glListBase", 6u);
    C()->dlistCompile.outOfMemory = GL_OUT_OF_MEMORY;
    Save<void(GLuint)>("glListBase", 7u);
    EXPECT_EQ(Headers().size(), 1u);  // nothing after the failure
    gl::glEndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(C()->dlistCompile.outOfMemory, 0u);
    // The list stored earlier under the name survives.
    gl::glCallList(1);
    EXPECT_EQ(C()->glState.listBase, 5u);
}

TEST_F(DisplayListTest, ArrayNodesCopyTheirValues) {
    gl::glNewList(1, GL_COMPILE);
    const GLfloat values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Save<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", 3, GLsizei{3}, values);
    Save<void(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix3fv", 2, GLsizei{1},
                                                          GLboolean{GL_TRUE}, values);
    Save<void(GLint, GLsizei, const GLfloat*)>("glUniform4fvARB", 3, GLsizei{0}, values);
    Save<void(GLint, GLsizei, const GLdouble*)>("glUniform1dv", 3, GLsizei{-1}, nullptr);
    Save<void(GLint, GLdouble)>("glUniform1d", 4, 2.5);
    Save<void(GLuint, GLint, GLfloat)>("glProgramUniform1f", 9u, 4, 1.5f);
    const uint8_t names[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Save<void(GLsizei, GLenum, const void*)>("glCallLists", GLsizei{3}, GLenum{GL_3_BYTES}, names);
    Save<void(GLsizei, GLenum, const void*)>("glCallLists", GLsizei{1}, GLenum{GL_DOUBLE}, names);
    Save<void(GLuint)>("glUseProgramObjectARB", 5u);
    const uint32_t deferred = (uint32_t{kDeferredErrorOpcode} << 16) | 8u;
    EXPECT_EQ(Headers(),
              (std::vector<uint32_t>{(0x202u << 16) | 60, (0x20Fu << 16) | 52, deferred, deferred,
                                     (0x1E7u << 16) | 16, (0x126u << 16) | 16, (0x018u << 16) | 24,
                                     deferred, (0x21Cu << 16) | 8}));
    const uint8_t* node = C()->dlistCompile.main.chains[kCommandChain].first + 8;
    EXPECT_EQ(Word(node + 4), 3u);
    EXPECT_EQ(Word(node + 8), 3u);
    EXPECT_EQ(std::memcmp(node + 12, values, 48), 0);
    node += 60;
    EXPECT_EQ(node[12], GL_TRUE);
    EXPECT_EQ(std::memcmp(node + 16, values, 36), 0);
    node += 52;
    EXPECT_EQ(Word(node + 4), static_cast<uint32_t>(GL_INVALID_ENUM));
    node += 16;
    double d = 0;
    std::memcpy(&d, node + 8, sizeof(d));
    EXPECT_EQ(d, 2.5);
    gl::glEndList();
}

TEST_F(DisplayListTest, CallListsTurnsElementsIntoNames) {
    for (GLuint name : {3u, 10u, 11u, 12u, 258u, 0x010203u}) BaseList(name, name);
    const struct {
        GLenum type;
        std::vector<uint8_t> bytes;
        GLsizei n;
        GLuint base;
        GLuint lastRun;  // the base the last list that ran set
    } kCases[] = {
        {GL_UNSIGNED_BYTE, {1, 0, 2}, 3, 10, 12}, {GL_BYTE, {0xFF}, 1, 11, 10},  // 11 - 1
        {GL_2_BYTES, {1, 2}, 1, 0, 258},          {GL_3_BYTES, {1, 2, 3}, 1, 0, 0x010203},
        {GL_4_BYTES, {0, 0, 1, 2}, 1, 0, 258},    {GL_SHORT, {0xFE, 0xFF}, 1, 12, 10},  // 12 - 2
    };
    for (const auto& c : kCases) {
        C()->glState.listBase = c.base;
        gl::glCallLists(c.n, c.type, c.bytes.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(C()->glState.listBase, c.lastRun) << c.type;
    }
    const float values[1] = {2.7f};
    C()->glState.listBase = 1;
    gl::glCallLists(1, GL_FLOAT, values);
    EXPECT_EQ(C()->glState.listBase, 3u);

    gl::glCallLists(0, GL_DOUBLE, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glCallLists(1, GL_DOUBLE, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glCallLists(-1, GL_BYTE, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glCallList(0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    C()->glState.listBase = 77;
    gl::glCallList(4);  // generated by no one: nothing runs
    EXPECT_EQ(C()->glState.listBase, 77u);
}

TEST_F(DisplayListTest, ExecutionStopsSixtyFourLevelsDownAndRaisesDeferredErrors) {
    gl::glNewList(1, GL_COMPILE);
    Save<void(GLuint)>("glCallList", 1u);
    RecordDeferredError(C(), GL_INVALID_VALUE);
    gl::glEndList();
    C()->pendingError = GL_INVALID_ENUM;
    gl::glCallList(1);
    EXPECT_EQ(C()->dlistHooks.nestingDepth, 0);
    EXPECT_EQ(C()->dlistHooks.executing, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));  // the first error stays
    gl::glCallList(1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // Recompiling replaces the list; deleting the middle of a range splits it.
    BaseList(1, 9);
    gl::glCallList(1);
    EXPECT_EQ(C()->glState.listBase, 9u);
    EXPECT_EQ(gl::glGenLists(5), 2u);
    gl::glDeleteLists(3, 2);
    EXPECT_EQ(gl::glIsList(2), GL_TRUE);
    EXPECT_EQ(gl::glIsList(3), GL_FALSE);
    EXPECT_EQ(gl::glIsList(5), GL_TRUE);
    EXPECT_EQ(gl::glGenLists(2), 3u);
}

TEST_F(DisplayListTest, NewListChecksAndTheDispatchSwitch) {
    gl::glNewList(0, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glNewList(5, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glNewList(5, GL_COMPILE_AND_EXECUTE);
    EXPECT_EQ(C()->currentDispatch, &C()->compileExecDispatch);
    gl::glNewList(6, GL_COMPILE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(C()->dlistCompile.compilingName, 5u);
    C()->stateWord |= kStateInsideBeginEnd;
    gl::glEndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    C()->stateWord &= ~kStateInsideBeginEnd;
    gl::glEndList();
    EXPECT_EQ(C()->currentDispatch, &C()->execDispatch);
    EXPECT_EQ(gl::glIsList(5), GL_TRUE);  // an empty list is a list
    gl::glCallList(5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
