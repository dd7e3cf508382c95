// The compile entries of every recordable command on a context record: each
// fixed-node command compiled with generated arguments gives the node its
// opcode, size and field layout call for, and replays through a recording
// exec record with the same arguments; in GL_COMPILE_AND_EXECUTE the exec
// entry runs first and the same node follows. Converting, array and
// client-data entries against values worked out by GL's rules.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "dri/dispatch_records.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/dlist/display_list_entries.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_opcodes.h"
#include "gl/pixel/pixel_state.h"
#include "tests/gl/core/program_context_fixture.h"

void glClipControlEXT(GLenum origin, GLenum depth);

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

// What the recording exec record saw: the opcode of the slot and the raw
// bytes of each argument in order.
struct Call {
    int opcode;
    std::vector<uint8_t> bytes;
};
std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}

template <typename... A>
std::vector<uint8_t> ArgBytes(A... args) {
    std::vector<uint8_t> bytes;
    [[maybe_unused]] auto add = [&](auto value) {
        const auto* at = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), at, at + sizeof(value));
    };
    (add(args), ...);
    return bytes;
}

template <int Op, typename Fn>
struct Recorder;
template <int Op, typename... A>
struct Recorder<Op, void(A...)> {
    static void Record(A... args) { Calls().push_back({Op, ArgBytes(args...)}); }
};

// Argument i of type T: distinct values of the type's width.
template <typename T>
T Value(int i) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(0.5 + i);
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(uintptr_t{0x1000} + 8 * i);
    } else if constexpr (sizeof(T) == 1) {
        return static_cast<T>(1);
    } else if constexpr (sizeof(T) == 8) {
        return static_cast<T>(0x1122334455660000ull + i);
    } else {
        return static_cast<T>(0x10 * (i + 1) + 3);
    }
}

// The node GL's layout rule gives: each argument at the next offset from 4
// that is a multiple of its size; the size the end raised to a multiple of 4.
struct Layout {
    std::vector<uint32_t> offsets;
    uint32_t bytes;
};
template <typename... A>
Layout NaturalLayout() {
    Layout layout;
    uint32_t at = 4;
    const std::array<uint32_t, sizeof...(A)> sizes{static_cast<uint32_t>(sizeof(A))...};
    for (uint32_t size : sizes) {
        at = (at + size - 1) / size * size;
        layout.offsets.push_back(at);
        at += size;
    }
    layout.bytes = (at + 3) / 4 * 4;
    return layout;
}

class DlistCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = std::make_unique<ProgramContext>(8);
        GLContext* c = C();
        ObjectNamespace::Release(c->displayLists, c);
        c->displayLists = ObjectNamespace::Create(&DisplayListNamespaceKind(), 8);
        c->dlistCompile.commandBlockSize = 4096;
        c->dlistCompile.dataBlockSize = 256;
        c->execDispatch = ExecDispatchRecord();
        c->compileDispatch = CompileDispatchRecord();
        c->compileExecDispatch = CompileExecDispatchRecord();
        recording_ = std::make_unique<DispatchRecord>(ExecDispatchRecord());
        Calls().clear();
    }
    void TearDown() override {
        FreeCompileRecord(&C()->dlistCompile.main);
        ctx_.reset();
    }
    GLContext* C() { return ctx_->get(); }

    // Puts the recorder of opcode Op into the recording exec record.
    template <int Op, typename Fn>
    void Intercept() {
        recording_->slots[FindGLSlot(ListOpcodeName(Op)) - 1] =
            reinterpret_cast<DispatchEntry>(&Recorder<Op, Fn>::Record);
    }
    void UseRecorders() { C()->dlistHooks.execRecord = recording_.get(); }

    // The first node of the list being compiled.
    const uint8_t* FirstNode() { return C()->dlistCompile.main.chains[kCommandChain].first + 8; }
    template <typename Fn, typename... Args>
    void Compile(const char* name, Args... args) {
        reinterpret_cast<Fn*>(SlotEntry(C()->compileDispatch, FindGLSlot(name)))(args...);
    }

    std::unique_ptr<ProgramContext> ctx_;
    std::unique_ptr<DispatchRecord> recording_;
};

uint32_t Header(const uint8_t* node) {
    uint32_t value;
    std::memcpy(&value, node, 4);
    return value;
}

template <typename T>
T At(const uint8_t* node, uint32_t offset) {
    T value;
    std::memcpy(&value, node + offset, sizeof(T));
    return value;
}

template <typename Fn>
struct ArgsOfFn;
template <typename... A>
struct ArgsOfFn<void(A...)> {
    using type = std::tuple<A...>;
};
template <typename Fn>
using ArgsOf = typename ArgsOfFn<Fn>::type;

// One fixed-node command, run in both list modes.
template <int Op, typename Fn>
struct FixedCase;
template <int Op, typename... A>
struct FixedCase<Op, void(A...)> {
    template <size_t... I>
    static void Check(DlistCommandsTest* test, GLContext* c, std::index_sequence<I...>) {
        const char* name = ListOpcodeName(Op);
        SCOPED_TRACE(name);
        const int slot = FindGLSlot(name);
        ASSERT_NE(slot, 0);
        const Layout layout = NaturalLayout<A...>();
        const std::vector<uint8_t> expected = ArgBytes(Value<A>(static_cast<int>(I))...);
        for (GLenum mode : {GLenum{GL_COMPILE}, GLenum{GL_COMPILE_AND_EXECUTE}}) {
            Calls().clear();
            gl::glNewList(1, mode);
            const DispatchRecord& table =
                mode == GL_COMPILE ? c->compileDispatch : c->compileExecDispatch;
            reinterpret_cast<void (*)(A...)>(SlotEntry(table, slot))(
                Value<A>(static_cast<int>(I))...);
            if (mode == GL_COMPILE) {
                EXPECT_TRUE(Calls().empty());
            } else {
                // The call ran first, with the arguments unchanged.
                ASSERT_EQ(Calls().size(), 1u);
                EXPECT_EQ(Calls()[0].bytes, expected);
            }
            const uint8_t* node = c->dlistCompile.main.chains[kCommandChain].first + 8;
            EXPECT_EQ(Header(node), (uint32_t{Op} << 16) | layout.bytes);
            size_t at = 0;
            const size_t sizes[] = {sizeof(A)..., 0};
            for (size_t i = 0; i < sizeof...(A); ++i) {
                EXPECT_EQ(std::memcmp(node + layout.offsets[i], expected.data() + at, sizes[i]), 0)
                    << "field " << i;
                at += sizes[i];
            }
            gl::glEndList();
            Calls().clear();
            gl::glCallList(1);
            ASSERT_EQ(Calls().size(), 1u);
            EXPECT_EQ(Calls()[0].opcode, Op);
            EXPECT_EQ(Calls()[0].bytes, expected);
        }
        (void)test;
    }
};

TEST_F(DlistCommandsTest, EveryFixedNodeCommandRecordsAndReplaysItsArguments) {
    // Recorders for every fixed-node command first: glCallList and the list
    // base run for real in the list commands themselves.
#define PELO7_LIST_FIXED(name, slot) \
    if (kOp_##name != kOp_glCallList) Intercept<kOp_##name, decltype(::name)>();
#include "gl/dlist/list_commands.inc"
    UseRecorders();
    int checked = 0;
#define PELO7_LIST_FIXED(name, slot)                                               \
    if (kOp_##name != kOp_glCallList) {                                            \
        using Fn = decltype(::name);                                               \
        FixedCase<kOp_##name, Fn>::Check(                                          \
            this, C(), std::make_index_sequence<std::tuple_size_v<ArgsOf<Fn>>>{}); \
        ++checked;                                                                 \
    }
#include "gl/dlist/list_commands.inc"
    EXPECT_EQ(checked, 218);
}

TEST_F(DlistCommandsTest, FixedNodeSamplesOfTheLayoutTable) {
    const struct {
        const char* name;
        uint32_t header;
    } kCases[] = {
        {"glRotated", (0x17Bu << 16) | 40},
        {"glRotatef", (0x17Cu << 16) | 20},
        {"glMapGrid2d", (0x0B8u << 16) | 48},
        {"glMapGrid2f", (0x0B9u << 16) | 28},
        {"glWaitSync", (0x28Fu << 16) | 32},
        {"glColorMaski", (0x04Bu << 16) | 12},
        {"glBindImageTexture", (0x008u << 16) | 32},
        {"glLineStipple", (0x0A8u << 16) | 12},
        {"glRects", (0x179u << 16) | 12},
        {"glSampleCoverage", (0x17Du << 16) | 12},
        {"glTexGend", (0x1D2u << 16) | 24},
        {"glClearDepth", (0x022u << 16) | 16},
        {"glProgramEnvParameter4dARB", (0x119u << 16) | 48},
        {"glFrustum", (0x092u << 16) | 56},
        {"glCopyTexSubImage3D", (0x05Eu << 16) | 40},
        {"glEnd", (0x078u << 16) | 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int opcode = FindListOpcode(c.name);
        ASSERT_GE(opcode, 0);
        gl::glNewList(1, GL_COMPILE);
        // Zero arguments serve: only the header is compared.
        reinterpret_cast<void (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                  uint64_t, uint64_t, uint64_t)>(
            SlotEntry(C()->compileDispatch, FindGLSlot(c.name)))(0, 0, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(Header(FirstNode()), c.header);
        gl::glEndList();
    }
}

TEST_F(DlistCommandsTest, BeginMatricesHalvesAndDrawBuffers) {
    gl::glNewList(1, GL_COMPILE);
    Compile<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    const GLdouble m[16] = {1.0 / 3, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Compile<void(const GLdouble*)>("glLoadTransposeMatrixd", m);
    const GLhalf halves[3] = {0x3C00, 0x4000, 0xC000};
    Compile<void(GLenum, const GLhalf*)>("glMultiTexCoord3hv", GLenum{GL_TEXTURE2}, halves);
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT1, GL_NONE};
    Compile<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{2}, bufs);
    Compile<void(GLsizei, const GLenum*)>("glDrawBuffersARB", GLsizei{-1}, bufs);
    Compile<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{9}, bufs);
    const uint8_t* node = FirstNode();
    EXPECT_EQ(Header(node), (0x004u << 16) | 12);
    EXPECT_EQ(At<uint32_t>(node, 4), static_cast<uint32_t>(GL_TRIANGLES));
    EXPECT_EQ(At<uint32_t>(node, 8), 0u);
    node += 12;
    EXPECT_EQ(Header(node), (0x0B0u << 16) | 68);  // the float form's opcode
    EXPECT_EQ(At<float>(node, 4), static_cast<float>(1.0 / 3));
    EXPECT_EQ(At<float>(node, 64), 16.0f);
    node += 68;
    EXPECT_EQ(NodeOpcode(Header(node)), FindListOpcode("glMultiTexCoord3hv"));
    EXPECT_EQ(At<uint32_t>(node, 4), static_cast<uint32_t>(GL_TEXTURE2));
    EXPECT_EQ(std::memcmp(node + 8, halves, 6), 0);
    node += NodeSize(Header(node));
    EXPECT_EQ(Header(node), (0x06Bu << 16) | 16);
    EXPECT_EQ(At<int32_t>(node, 4), 2);
    EXPECT_EQ(At<uint32_t>(node, 12), static_cast<uint32_t>(GL_NONE));
    node += 16;
    for (int i = 0; i < 2; ++i, node += 8) {
        EXPECT_EQ(Header(node), (uint32_t{kDeferredErrorOpcode} << 16) | 8);
        EXPECT_EQ(At<uint32_t>(node, 4), static_cast<uint32_t>(GL_INVALID_VALUE));
    }
    gl::glEndList();
}

// Converted values, by GL's normalisation rules worked on the host.
TEST_F(DlistCommandsTest, ConvertingVariantsRecordTheCanonicalNode) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* canonical;
        std::vector<float> values;  // after the leading word, when there is one
        bool lead;
    };
    using E = GLenum;
    const GLuint packedSigned = (0x200u) | (0x1FFu << 10) | (0u << 20);  // x -512, y 511, z 0
    const GLuint rgb10 = 1023u | (3u << 30);
    const GLubyte ubytes[4] = {255, 0, 128, 255};
    const GLshort shorts[3] = {-32768, 0, 32767};
    const Case cases[] = {
        {"glColor3ub",
         [&] { Compile<void(GLubyte, GLubyte, GLubyte)>("glColor3ub", 255, 0, 128); },
         "glColor3f",
         {1.0f, 0.0f, static_cast<float>(128 * (1.0 / 255))},
         false},
        {"glColor4b",
         [&] { Compile<void(GLbyte, GLbyte, GLbyte, GLbyte)>("glColor4b", -128, -127, 0, 127); },
         "glColor4f",
         {-1.0f, -1.0f, 0.0f, 1.0f},
         false},
        {"glColor3ui",
         [&] { Compile<void(GLuint, GLuint, GLuint)>("glColor3ui", 4294967295u, 0u, 0u); },
         "glColor3f",
         {1.0f, 0.0f, 0.0f},
         false},
        {"glColorP3ui",
         [&] {
             Compile<void(GLenum, GLuint)>("glColorP3uiARB", E{GL_INT_2_10_10_10_REV},
                                           packedSigned);
         },
         "glColor3f",
         {-1.0f, 1.0f, 1.0f / 1023.0f},
         false},
        {"glColorP3uiv",
         [&] {
             Compile<void(GLenum, const GLuint*)>("glColorP3uiv", E{GL_UNSIGNED_INT_2_10_10_10_REV},
                                                  &rgb10);
         },
         "glColor3f",
         {1.0f, 0.0f, 0.0f},
         false},
        {"glTexCoordP2ui",
         [&] { Compile<void(GLenum, GLuint)>("glTexCoordP2ui", E{GL_INT_2_10_10_10_REV}, 0x3FFu); },
         "glTexCoord2f",
         {-1.0f, 0.0f},
         false},
        {"glVertexAttribP4ui",
         [&] {
             Compile<void(GLuint, GLenum, GLboolean, GLuint)>(
                 "glVertexAttribP4ui", 5u, E{GL_UNSIGNED_INT_2_10_10_10_REV}, GLboolean{1}, rgb10);
         },
         "glVertexAttrib4f",
         {1.0f, 0.0f, 0.0f, 1.0f},
         true},
        {"glVertexAttribP4ui plain",
         [&] {
             Compile<void(GLuint, GLenum, GLboolean, GLuint)>(
                 "glVertexAttribP4uiARB", 5u, E{GL_INT_2_10_10_10_REV}, GLboolean{0}, 2u << 30);
         },
         "glVertexAttrib4f",
         {0.0f, 0.0f, 0.0f, -2.0f},
         true},
        {"glVertexAttrib4uiv",
         [&] {
             const GLuint v[4] = {2147483648u, 1, 2, 3};
             Compile<void(GLuint, const GLuint*)>("glVertexAttrib4uiv", 1u, v);
         },
         "glVertexAttrib4f",
         {2147483648.0f, 1, 2, 3},
         true},
        {"glVertexAttrib4Nubv",
         [&] { Compile<void(GLuint, const GLubyte*)>("glVertexAttrib4NubvARB", 2u, ubytes); },
         "glVertexAttrib4f",
         {1.0f, 0.0f, static_cast<float>(128 * (1.0 / 255)), 1.0f},
         true},
        {"glNormal3sv",
         [&] { Compile<void(const GLshort*)>("glNormal3sv", shorts); },
         "glNormal3f",
         {-1.0f, 0.0f, 1.0f},
         false},
        {"glIndexub",
         [&] { Compile<void(GLubyte)>("glIndexub", 200); },
         "glIndexf",
         {200.0f},
         false},
        {"glMultiTexCoord2s",
         [&] {
             Compile<void(GLenum, GLshort, GLshort)>("glMultiTexCoord2sARB", E{GL_TEXTURE1}, 3, -4);
         },
         "glMultiTexCoord2f",
         {3.0f, -4.0f},
         true},
        {"glVertex2d",
         [&] { Compile<void(GLdouble, GLdouble)>("glVertex2d", 0.1, 1e40); },
         "glVertex2f",
         {0.1f, static_cast<float>(1e40)},
         false},
        {"glFogCoordd",
         [&] { Compile<void(GLdouble)>("glFogCoorddEXT", 0.25); },
         "glFogCoordf",
         {0.25f},
         false},
        {"glWindowPos3iv",
         [&] {
             const GLint v[3] = {-7, 8, 9};
             Compile<void(const GLint*)>("glWindowPos3ivARB", v);
         },
         "glWindowPos3f",
         {-7, 8, 9},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl::glNewList(1, GL_COMPILE);
        c.call();
        const uint8_t* node = FirstNode();
        const uint32_t first = c.lead ? 8 : 4;
        EXPECT_EQ(Header(node), (uint32_t(FindListOpcode(c.canonical)) << 16) |
                                    (first + 4 * static_cast<uint32_t>(c.values.size())));
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(At<float>(node, first + 4 * static_cast<uint32_t>(i)), c.values[i]) << i;
        }
        gl::glEndList();
    }
    // Integer and 64-bit attributes keep their canonical types.
    gl::glNewList(1, GL_COMPILE);
    const GLbyte bytes[4] = {-1, 2, 3, 4};
    Compile<void(GLuint, const GLbyte*)>("glVertexAttribI4bvEXT", 3u, bytes);
    const GLushort us[4] = {171, 0, 0, 65535};
    Compile<void(GLuint, const GLushort*)>("glVertexAttribI4usv", 3u, us);
    const GLdouble d[2] = {0.1, -2.5};
    Compile<void(GLuint, const GLdouble*)>("glVertexAttribL2dv", 4u, d);
    const GLboolean flag = 1;
    Compile<void(const GLboolean*)>("glEdgeFlagv", &flag);
    const uint8_t* node = FirstNode();
    EXPECT_EQ(Header(node), (0x272u << 16) | 24);
    EXPECT_EQ(At<uint32_t>(node, 8), 0xFFFFFFFFu);
    node += 24;
    EXPECT_EQ(At<uint32_t>(node, 8), 171u);
    EXPECT_EQ(At<uint32_t>(node, 20), 65535u);
    node += 24;
    EXPECT_EQ(Header(node), (0x277u << 16) | 24);
    EXPECT_EQ(At<double>(node, 8), 0.1);
    EXPECT_EQ(At<double>(node, 16), -2.5);
    node += 24;
    EXPECT_EQ(Header(node), (0x074u << 16) | 8);
    EXPECT_EQ(node[4], 1);
    gl::glEndList();
}

TEST_F(DlistCommandsTest, CompileAndExecuteConvertsOnceForBothSteps) {
    Intercept<kOp_glColor3f, void(GLfloat, GLfloat, GLfloat)>();
    UseRecorders();
    gl::glNewList(1, GL_COMPILE_AND_EXECUTE);
    reinterpret_cast<void (*)(GLbyte, GLbyte, GLbyte)>(
        SlotEntry(C()->compileExecDispatch, FindGLSlot("glColor3b")))(-128, 0, 127);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].bytes, ArgBytes(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(Header(FirstNode()), (0x02Cu << 16) | 16);
    EXPECT_EQ(At<float>(FirstNode(), 4), -1.0f);
    gl::glEndList();
}

TEST_F(DlistCommandsTest, ArrayNodesLengthsAndDeferredErrors) {
    const GLfloat values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const GLint ints[4] = {1, 2, 3, 4};
    const GLdouble plane[4] = {0.5, 1.5, 2.5, 3.5};
    const char program[100] = "!!ARBvp1.0";
    struct Case {
        const char* name;
        std::function<void()> call;
        uint32_t header;  // 0: a deferred error
        GLenum error;
    };
    using E = GLenum;
    const Case cases[] = {
        {"glLightfv POSITION",
         [&] {
             Compile<void(E, E, const GLfloat*)>("glLightfv", E{GL_LIGHT0}, E{GL_POSITION}, values);
         },
         (0x0A5u << 16) | 28, 0},
        {"glLightfv SPOT_DIRECTION",
         [&] {
             Compile<void(E, E, const GLfloat*)>("glLightfv", E{GL_LIGHT0}, E{GL_SPOT_DIRECTION},
                                                 values);
         },
         (0x0A5u << 16) | 24, 0},
        {"glLightfv bad",
         [&] {
             Compile<void(E, E, const GLfloat*)>("glLightfv", E{GL_LIGHT0}, E{GL_TEXTURE_2D},
                                                 values);
         },
         0, GL_INVALID_ENUM},
        {"glTexGendv",
         [&] {
             Compile<void(E, E, const GLdouble*)>("glTexGendv", E{GL_S}, E{GL_EYE_PLANE}, plane);
         },
         (0x1D3u << 16) | 44, 0},
        {"glTexGenfv",
         [&] {
             Compile<void(E, E, const GLfloat*)>("glTexGenfv", E{GL_S}, E{GL_EYE_PLANE}, values);
         },
         (0x1D5u << 16) | 28, 0},
        {"glClearBufferiv DEPTH",
         [&] { Compile<void(E, GLint, const GLint*)>("glClearBufferiv", E{GL_DEPTH}, 0, ints); }, 0,
         GL_INVALID_ENUM},
        {"glClearBufferiv STENCIL",
         [&] { Compile<void(E, GLint, const GLint*)>("glClearBufferiv", E{GL_STENCIL}, 0, ints); },
         (0x01Du << 16) | 16, 0},
        {"glClearBufferfv STENCIL",
         [&] {
             Compile<void(E, GLint, const GLfloat*)>("glClearBufferfv", E{GL_STENCIL}, 0, values);
         },
         0, GL_INVALID_ENUM},
        {"glUniform4fv",
         [&] { Compile<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", 1, 3, values); },
         (0x202u << 16) | 60, 0},
        {"glUniform4fv 0",
         [&] { Compile<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", 1, 0, values); }, 0,
         GL_INVALID_ENUM},
        {"glUniformMatrix3fv",
         [&] {
             Compile<void(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix3fv", 1, 1,
                                                                      GLboolean{1}, values);
         },
         (0x20Fu << 16) | 52, 0},
        {"glScissorArrayv -1",
         [&] { Compile<void(GLuint, GLsizei, const GLint*)>("glScissorArrayv", 0u, -1, ints); }, 0,
         GL_INVALID_VALUE},
        {"glViewportArrayv huge",
         [&] {
             Compile<void(GLuint, GLsizei, const GLfloat*)>("glViewportArrayv", 0u, 0x7FFFFFFF,
                                                            values);
         },
         0, GL_OUT_OF_MEMORY},
        {"glProgramStringARB",
         [&] {
             Compile<void(E, E, GLsizei, const void*)>(
                 "glProgramStringARB", E{GL_VERTEX_PROGRAM_ARB}, E{GL_PROGRAM_FORMAT_ASCII_ARB},
                 100, program);
         },
         (0x123u << 16) | 120, 0},
        {"glProgramStringARB -1",
         [&] {
             Compile<void(E, E, GLsizei, const void*)>("glProgramStringARB",
                                                       E{GL_VERTEX_PROGRAM_ARB},
                                                       E{GL_PROGRAM_FORMAT_ASCII_ARB}, -1, program);
         },
         0, GL_INVALID_ENUM},
        {"glProgramStringARB -2",
         [&] {
             Compile<void(E, E, GLsizei, const void*)>("glProgramStringARB",
                                                       E{GL_VERTEX_PROGRAM_ARB},
                                                       E{GL_PROGRAM_FORMAT_ASCII_ARB}, -2, program);
         },
         0, GL_INVALID_VALUE},
        {"glPixelMapusv",
         [&] {
             Compile<void(E, GLsizei, const GLushort*)>("glPixelMapusv", E{GL_PIXEL_MAP_I_TO_R}, 3,
                                                        reinterpret_cast<const GLushort*>(ints));
         },
         (0x108u << 16) | 20, 0},
        {"glPixelMapfv bad map",
         [&] {
             Compile<void(E, GLsizei, const GLfloat*)>("glPixelMapfv", E{GL_PIXEL_MAP_A_TO_A + 1},
                                                       4, values);
         },
         0, GL_INVALID_ENUM},
        {"glCallLists",
         [&] { Compile<void(GLsizei, E, const void*)>("glCallLists", 3, E{GL_3_BYTES}, program); },
         (0x018u << 16) | 24, 0},
        {"glClipPlane",
         [&] { Compile<void(E, const GLdouble*)>("glClipPlane", E{GL_CLIP_PLANE0}, plane); },
         (0x027u << 16) | 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl::glNewList(1, GL_COMPILE);
        c.call();
        const uint8_t* node = FirstNode();
        if (c.header != 0) {
            EXPECT_EQ(Header(node), c.header);
        } else {
            EXPECT_EQ(Header(node), (uint32_t{kDeferredErrorOpcode} << 16) | 8);
            EXPECT_EQ(At<uint32_t>(node, 4), static_cast<uint32_t>(c.error));
        }
        gl::glEndList();
    }
    // The copies are the caller's values at compile time; doubles replay
    // intact from their 4-byte offsets.
    Intercept<kOp_glProgramEnvParameter4dvARB, decltype(::glProgramEnvParameter4dvARB)>();
    UseRecorders();
    GLfloat light[4] = {1, 2, 3, 4};
    gl::glNewList(2, GL_COMPILE);
    Compile<void(E, E, const GLfloat*)>("glLightfv", E{GL_LIGHT1}, E{GL_AMBIENT}, light);
    Compile<void(E, GLuint, const GLdouble*)>("glProgramEnvParameter4dvARB",
                                              E{GL_VERTEX_PROGRAM_ARB}, 7u, plane);
    light[0] = 9;
    const uint8_t* node = FirstNode();
    EXPECT_EQ(At<float>(node, 12), 1.0f);
    node += 28;
    EXPECT_EQ(Header(node), (0x11Au << 16) | 44);
    EXPECT_EQ(At<double>(node, 12), 0.5);
    gl::glEndList();
    gl::glCallList(2);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].bytes.size(), 16u);
}

TEST_F(DlistCommandsTest, EvaluatorMapsPrioritiesAndRectangles) {
    GLfloat points[20];
    for (int i = 0; i < 20; ++i) points[i] = static_cast<float>(i);
    gl::glNewList(1, GL_COMPILE);
    Compile<void(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*)>(
        "glMap1f", GLenum{GL_MAP1_VERTEX_3}, 0.0f, 1.0f, 5, 4, points);
    Compile<void(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*)>(
        "glMap1f", GLenum{GL_MAP1_VERTEX_3}, 0.0f, 1.0f, 3, 33, points);
    Compile<void(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*)>("glMap1f", GLenum{0x0D99},
                                                                          0.0f, 1.0f, 3, 2, points);
    const GLuint names[2] = {4, 5};
    const GLclampf priorities[2] = {0.25f, 0.75f};
    Compile<void(GLsizei, const GLuint*, const GLclampf*)>("glPrioritizeTextures", -1, names,
                                                           priorities);
    Compile<void(GLsizei, const GLuint*, const GLclampf*)>("glPrioritizeTextures", 2, names,
                                                           priorities);
    const GLshort r1[2] = {1, -2}, r2[2] = {3, 4};
    Compile<void(const GLshort*, const GLshort*)>("glRectsv", r1, r2);
    const uint8_t* node = FirstNode();
    EXPECT_EQ(Header(node), (179u << 16) | 32);
    EXPECT_EQ(At<int32_t>(node, 16), 3);
    const float* copy = At<const float*>(node, 24);
    EXPECT_EQ((std::vector<float>(copy, copy + 12)),
              (std::vector<float>{0, 1, 2, 5, 6, 7, 10, 11, 12, 15, 16, 17}));
    node += 32;
    for (GLenum error :
         {GLenum{GL_INVALID_VALUE}, GLenum{GL_INVALID_ENUM}, GLenum{GL_INVALID_VALUE}}) {
        EXPECT_EQ(At<uint32_t>(node, 4), static_cast<uint32_t>(error));
        node += 8;
    }
    EXPECT_EQ(Header(node), (280u << 16) | 24);
    EXPECT_EQ(At<const GLuint*>(node, 8)[1], 5u);
    EXPECT_EQ(At<const float*>(node, 16)[0], 0.25f);
    node += 24;
    EXPECT_EQ(Header(node), (378u << 16) | 12);
    EXPECT_EQ(At<int16_t>(node, 6), -2);
    EXPECT_EQ(At<int16_t>(node, 10), 4);
    gl::glEndList();
}

TEST_F(DlistCommandsTest, OversizedNodesAndDataItems) {
    gl::glNewList(1, GL_COMPILE);
    // A node no 16-bit size can describe becomes a deferred GL_OUT_OF_MEMORY.
    EXPECT_EQ(AppendListNode(C(), 65536, kOp_glCallLists), nullptr);
    EXPECT_EQ(Header(FirstNode()), (uint32_t{kDeferredErrorOpcode} << 16) | 8);
    EXPECT_EQ(At<uint32_t>(FirstNode(), 4), static_cast<uint32_t>(GL_OUT_OF_MEMORY));
    EXPECT_NE(AppendListNode(C(), 65532, kOp_glCallLists), nullptr);
    // A data item above 2^31 bytes marks the list out of memory; nothing is
    // recorded after it and glEndList stores no list.
    EXPECT_EQ(ReserveClientData(C(), (uint64_t{1} << 31) + 4), nullptr);
    EXPECT_EQ(C()->dlistCompile.outOfMemory, static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(AppendListNode(C(), 8, kOp_glEnable), nullptr);
    gl::glEndList();
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gl::glIsList(1), GL_FALSE);
}

TEST_F(DlistCommandsTest, ANodeShorterThanItsHeaderEndsTheList) {
    Intercept<kOp_glEnable, void(GLenum)>();
    UseRecorders();
    gl::glNewList(1, GL_COMPILE);
    Compile<void(GLenum)>("glEnable", GLenum{GL_BLEND});
    uint8_t* broken = AppendListNode(C(), 8, kOp_glEnable);
    ASSERT_NE(broken, nullptr);
    WriteField<uint32_t>(broken, 0, uint32_t{kOp_glEnable} << 16);  // size 0
    Compile<void(GLenum)>("glEnable", GLenum{GL_CULL_FACE});
    gl::glEndList();
    gl::glCallList(1);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].bytes, ArgBytes(GLenum{GL_BLEND}));
    EXPECT_EQ(C()->dlistHooks.nestingDepth, 0);
}

// One context runs a list while another context of the share group deletes
// and recompiles it: the running call keeps its reference, so the list it
// started with stays alive until it returns.
TEST_F(DlistCommandsTest, ARunningListSurvivesItsDeletionByAnotherContext) {
    GLContext* runner = C();
    // The namespace takes the DriverLock made at library load.
    ASSERT_TRUE(GetDriverLock() != nullptr || InitDriverGlobals());
    ObjectNamespace::Release(runner->displayLists, runner);
    runner->displayLists = ObjectNamespace::Create(&DisplayListNamespaceKind(), 8);
    ASSERT_NE(runner->displayLists->lock, nullptr);
    auto make = [](GLContext* c, GLuint base) {
        gl::glNewList(1, GL_COMPILE);
        for (int i = 0; i < 200; ++i) {
            reinterpret_cast<void (*)(GLuint)>(
                SlotEntry(c->compileDispatch, FindGLSlot("glListBase")))(base);
        }
        gl::glEndList();
    };
    make(runner, 5);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        ProgramContext second(8);
        GLContext* c = second.get();
        ObjectNamespace::Release(c->displayLists, c);
        c->displayLists = runner->displayLists;
        ObjectNamespace::Share(c->displayLists);
        c->dlistCompile.commandBlockSize = 256;
        c->dlistCompile.dataBlockSize = 256;
        c->compileDispatch = CompileDispatchRecord();
        for (int round = 0; round < 200; ++round) {
            gl::glDeleteLists(1, 1);
            make(c, 9);
        }
        FreeCompileRecord(&c->dlistCompile.main);
        stop = true;
    });
    while (!stop) {
        gl::glCallList(1);
        const GLuint base = runner->glState.listBase;
        EXPECT_TRUE(base == 0 || base == 5 || base == 9) << base;
    }
    other.join();
    EXPECT_EQ(runner->dlistHooks.nestingDepth, 0);
}

// What an image command's exec entry saw when a list ran: its data address
// and the active store the replay installed.
struct ImageReplay {
    const void* data = nullptr;
    bool storeSet = false;
    PixelStoreState store{};
};
ImageReplay& LastReplay() {
    static ImageReplay replay;
    return replay;
}
void NoteStore(const void* data) {
    const PixelStoreState* store = GetCurrentContext()->pixelStore.current;
    LastReplay() = {data, store != nullptr, store != nullptr ? *store : PixelStoreState{}};
}
void SeenDrawPixels(GLsizei, GLsizei, GLenum, GLenum, const void* data) {
    NoteStore(data);
}
void SeenBitmap(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte* data) {
    NoteStore(data);
}
void SeenTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                    const void* data) {
    NoteStore(data);
}
void SeenColorTableEXT(GLenum, GLenum, GLsizei, GLenum, GLenum, const void* data) {
    NoteStore(data);
}

uint8_t ReverseBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
    return r;
}

TEST_F(DlistCommandsTest, ImagesAreCopiedPackedAndReplayedUnderTheirOwnStore) {
    PixelStoreState& unpack = C()->pixelStore.unpack;
    C()->limits.maxTextureLevels = 15;
    uint8_t rgb[18];
    for (int i = 0; i < 18; ++i) rgb[i] = static_cast<uint8_t>(i + 1);
    const uint8_t bits[5] = {0x01, 0x80, 0x0F, 0x3C, 0xA5};
    gl::glNewList(1, GL_COMPILE);
    unpack.alignment = 1;
    // 3 x 2 RGB bytes: rows of 9 bytes raised to 12.
    Compile<decltype(::glDrawPixels)>("glDrawPixels", 3, 2, GLenum{GL_RGB},
                                      GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(rgb));
    Compile<decltype(::glDrawPixels)>("glDrawPixels", 0, 2, GLenum{GL_RGB},
                                      GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(rgb));
    Compile<decltype(::glDrawPixels)>("glDrawPixels", -1, 2, GLenum{GL_RGB},
                                      GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(rgb));
    // A 16 x 2 bitmap, least significant bit first, one byte skipped: rows of
    // two bytes, most significant bit first.
    unpack.lsbFirst = 1;
    unpack.skipPixels = 8;
    Compile<decltype(::glBitmap)>("glBitmap", 16, 2, 1.0f, 2.0f, 3.0f, 4.0f, bits);
    unpack.lsbFirst = 0;
    unpack.skipPixels = 0;
    Compile<decltype(::glBitmap)>("glBitmap", 8, 8, 0.0f, 0.0f, 5.0f, 0.0f,
                                  static_cast<const GLubyte*>(nullptr));
    unpack.swapBytes = 1;
    const uint16_t texels[4] = {0x0102, 0x0304, 0x0506, 0x0708};
    Compile<decltype(::glTexImage2D)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA16}, 1,
                                      1, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_SHORT},
                                      static_cast<const void*>(texels));
    Compile<decltype(::glColorTableEXT)>("glColorTableEXT", GLenum{GL_TEXTURE_2D}, GLenum{GL_RGBA},
                                         1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_SHORT},
                                         static_cast<const void*>(texels));
    unpack.swapBytes = 0;
    unpack.alignment = 4;
    // A bad level is raised now and records nothing.
    Compile<decltype(::glTexImage2D)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, -1, GLint{GL_RGBA8}, 1,
                                      1, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(texels));
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
    const uint8_t blocks[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    Compile<decltype(::glCompressedTexSubImage2D)>(
        "glCompressedTexSubImage2D", GLenum{GL_TEXTURE_2D}, 0, 0, 0, 4, 4,
        GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT}, 8, static_cast<const void*>(blocks));
    Compile<decltype(::glCompressedTexSubImage2D)>(
        "glCompressedTexSubImage2D", GLenum{GL_TEXTURE_2D}, 0, 0, 0, 4, 4,
        GLenum{GL_COMPRESSED_RGB_S3TC_DXT1_EXT}, -1, static_cast<const void*>(blocks));
    rgb[0] = 99;
    const uint8_t* node = FirstNode();
    EXPECT_EQ(Header(node), (112u << 16) | 40);
    EXPECT_EQ(At<int32_t>(node, 4), 3);
    EXPECT_EQ(At<uint32_t>(node, 12), static_cast<uint32_t>(GL_RGB));
    EXPECT_EQ(At<int32_t>(node, 24), 4);
    const uint8_t* copy = At<const uint8_t*>(node, 32);
    ASSERT_NE(copy, nullptr);
    const std::vector<uint8_t> packed = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                         10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 24), packed);
    node += 40;
    // Width 0 recorded nothing; width -1 a deferred GL_INVALID_VALUE.
    EXPECT_EQ(Header(node), (uint32_t{kDeferredErrorOpcode} << 16) | 8);
    EXPECT_EQ(At<uint32_t>(node, 4), static_cast<uint32_t>(GL_INVALID_VALUE));
    node += 8;
    EXPECT_EQ(Header(node), (13u << 16) | 48);
    EXPECT_EQ(At<float>(node, 20), 3.0f);
    EXPECT_EQ(At<int32_t>(node, 32), 1);
    const uint8_t* rows = At<const uint8_t*>(node, 40);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i], ReverseBits(bits[i + 1])) << i;
    node += 48;
    EXPECT_EQ(Header(node), (13u << 16) | 48);
    EXPECT_EQ(At<const uint8_t*>(node, 40), nullptr);
    node += 48;
    EXPECT_EQ(Header(node), (473u << 16) | 56);
    EXPECT_EQ(At<uint8_t>(node, 36), 1);
    EXPECT_EQ(At<int32_t>(node, 40), 4);
    const uint8_t* texCopy = At<const uint8_t*>(node, 48);
    ASSERT_NE(texCopy, nullptr);
    // Bytes stay in the client's order: swapping happens when the list runs.
    EXPECT_EQ(std::memcmp(texCopy, texels, 8), 0);
    node += 56;
    EXPECT_EQ(Header(node), (82u << 16) | 40);
    EXPECT_EQ(At<int32_t>(node, 24), 4);
    node += 40;
    EXPECT_EQ(Header(node), (87u << 16) | 48);
    EXPECT_EQ(At<int32_t>(node, 32), 8);
    const uint8_t* blockCopy = At<const uint8_t*>(node, 40);
    ASSERT_NE(blockCopy, nullptr);
    EXPECT_EQ(std::memcmp(blockCopy, blocks, 8), 0);
    node += 48;
    EXPECT_EQ(Header(node), (uint32_t{kDeferredErrorOpcode} << 16) | 8);
    gl::glEndList();

    // Replayed under a store of the recorded layout, whatever the unpack
    // state is now; the colour table is never swapped.
    recording_->slots[FindGLSlot("glDrawPixels") - 1] =
        reinterpret_cast<DispatchEntry>(&SeenDrawPixels);
    recording_->slots[FindGLSlot("glBitmap") - 1] = reinterpret_cast<DispatchEntry>(&SeenBitmap);
    recording_->slots[FindGLSlot("glTexImage2D") - 1] =
        reinterpret_cast<DispatchEntry>(&SeenTexImage2D);
    recording_->slots[FindGLSlot("glColorTableEXT") - 1] =
        reinterpret_cast<DispatchEntry>(&SeenColorTableEXT);
    UseRecorders();
    struct Case {
        int list;
        const void* data;
        bool storeSet;
        uint8_t swap;
        int32_t alignment;
    };
    gl::glNewList(2, GL_COMPILE);
    unpack.alignment = 1;  // rows of 9 bytes in the client image
    Compile<decltype(::glDrawPixels)>("glDrawPixels", 3, 2, GLenum{GL_RGB},
                                      GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(rgb));
    unpack.alignment = 4;
    gl::glEndList();
    gl::glNewList(3, GL_COMPILE);
    Compile<decltype(::glBitmap)>("glBitmap", 8, 8, 0.0f, 0.0f, 5.0f, 0.0f,
                                  static_cast<const GLubyte*>(nullptr));
    gl::glEndList();
    unpack.swapBytes = 1;
    gl::glNewList(4, GL_COMPILE);
    Compile<decltype(::glTexImage2D)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA16}, 1,
                                      1, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_SHORT},
                                      static_cast<const void*>(texels));
    gl::glEndList();
    gl::glNewList(5, GL_COMPILE);
    Compile<decltype(::glColorTableEXT)>("glColorTableEXT", GLenum{GL_TEXTURE_2D}, GLenum{GL_RGBA},
                                         1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_SHORT},
                                         static_cast<const void*>(texels));
    gl::glEndList();
    unpack.alignment = 8;
    unpack.skipRows = 3;
    const Case cases[] = {{2, rgb, true, 0, 4},
                          {3, nullptr, false, 0, 0},
                          {4, texels, true, 1, 4},
                          {5, texels, true, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        LastReplay() = {reinterpret_cast<const void*>(1), false, {}};
        gl::glCallList(static_cast<GLuint>(c.list));
        EXPECT_EQ(LastReplay().data == nullptr, c.data == nullptr);
        if (c.data != nullptr) {
            EXPECT_NE(LastReplay().data, c.data);  // the list's own copy
        }
        EXPECT_EQ(LastReplay().storeSet, c.storeSet);
        if (!c.storeSet) continue;
        const PixelStoreState& s = LastReplay().store;
        EXPECT_EQ(s.swapBytes, c.swap);
        EXPECT_EQ(s.alignment, c.alignment);
        EXPECT_EQ(s.skipRows + s.skipPixels + s.rowLength + s.lsbFirst, 0);
        EXPECT_EQ(C()->pixelStore.current, nullptr);
    }
}

}  // namespace
