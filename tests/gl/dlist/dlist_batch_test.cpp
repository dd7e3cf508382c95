// Vertex batching of glBegin/glEnd runs compiled into lists: the nodes a run
// becomes (batch, draws, restore, trailing attributes) with its interleaved
// data and restart indices, the runs copied unchanged, the flushes, and the
// calls the replayed batch makes through a recording exec record. Array
// draws compiled into lists, both ways, with the reads of buffer copies kept
// within the buffers.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/buffer_object.h"
#include "gl/dlist/display_list_entries.h"
#include "gl/dlist/display_list_hooks.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_opcodes.h"
#include "gl/draw/draw_call_record.h"
#include "gl/draw/vertex_array_object.h"
#include "tests/gl/core/program_context_fixture.h"

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

void Add(const std::string& line) {
    Log().push_back(line);
}

std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(v));
    return text;
}

// The exec entries a replayed batch reaches, logged with their arguments.
void LogPushClient(GLbitfield mask) {
    Add("push " + Hex(mask));
}
void LogPopClient() {
    Add("pop");
}
void LogBindBuffer(GLenum target, GLuint name) {
    Add("bind " + Hex(target) + " " + std::to_string(name));
}
void LogEnableClient(GLenum array) {
    Add("enable " + Hex(array));
}
void LogClientActive(GLenum unit) {
    Add("client " + Hex(unit));
}
void LogVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    Add("vertex " + std::to_string(size) + " " + Hex(type) + " " + std::to_string(stride) + " @" +
        Hex(reinterpret_cast<uintptr_t>(p)));
}
void LogColorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    Add("color " + std::to_string(size) + " " + Hex(type) + " " + std::to_string(stride) + " @" +
        Hex(reinterpret_cast<uintptr_t>(p)));
}
void LogTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    Add("texcoord " + std::to_string(size) + " " + Hex(type) + " " + std::to_string(stride) + " @" +
        Hex(reinterpret_cast<uintptr_t>(p)));
}
void LogDrawArrays(GLenum mode, GLint first, GLsizei count) {
    Add("arrays " + std::to_string(mode) + " " + std::to_string(first) + " " +
        std::to_string(count));
}
void LogDrawElements(GLenum mode, GLsizei count, GLenum type, const void* p, GLint base) {
    Add("elements " + std::to_string(mode) + " " + std::to_string(count) + " " + Hex(type) + " @" +
        Hex(reinterpret_cast<uintptr_t>(p)) + " " + std::to_string(base));
}
void LogDrawRange(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* p,
                  GLint base) {
    Add("range " + std::to_string(mode) + " " + std::to_string(start) + " " + std::to_string(end) +
        " " + std::to_string(count) + " " + Hex(type) + " @" + Hex(reinterpret_cast<uintptr_t>(p)) +
        " " + std::to_string(base));
}
void LogColor3f(GLfloat r, GLfloat g, GLfloat b) {
    Add("color3f " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
}

struct Node {
    int opcode;
    const uint8_t* at;
};

uint32_t Word(const uint8_t* at, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, at + offset, 4);
    return v;
}
uint64_t Quad(const uint8_t* at, uint32_t offset) {
    uint64_t v;
    std::memcpy(&v, at + offset, 8);
    return v;
}
float Float(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

class DlistBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = std::make_unique<ProgramContext>(8);
        GLContext* c = C();
        ObjectNamespace::Release(c->displayLists, c);
        c->displayLists = ObjectNamespace::Create(&DisplayListNamespaceKind(), 8);
        c->dlistCompile.commandBlockSize = 256;
        c->dlistCompile.dataBlockSize = 256;
        c->dlistCompile.batch.minimumVertices = 32;
        c->execDispatch = ExecDispatchRecord();
        c->compileDispatch = CompileDispatchRecord();
        c->compileExecDispatch = CompileExecDispatchRecord();
        SetBoolSetting(Setting::ZIV_enableDlistOpt, true);
        InstallListOptimisation(c);
        SetBoolSetting(Setting::ZIV_enableDlistOpt, false);
        recording_ = std::make_unique<DispatchRecord>(ExecDispatchRecord());
        Log().clear();
    }
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_dispListDrawRange, false);
        ctx_.reset();
    }
    GLContext* C() { return ctx_->get(); }

    template <typename Fn, typename... Args>
    void Compile(const char* name, Args... args) {
        const int slot = FindGLSlot(name);
        ASSERT_GT(slot, 0) << name;
        reinterpret_cast<Fn*>(SlotEntry(C()->compileDispatch, slot))(args...);
    }
    void Begin(GLenum mode) { Compile<void(GLenum)>("glBegin", mode); }
    void End() { Compile<void()>("glEnd"); }
    void Vertex3(float x, float y, float z) {
        Compile<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", x, y, z);
    }
    void Color3(float r, float g, float b) {
        Compile<void(GLfloat, GLfloat, GLfloat)>("glColor3f", r, g, b);
    }

    // Colour then position per vertex: colour (i, i/2, 1) and position
    // (i, i + 1, -i) of vertex i.
    void CompileTriangles(int vertices, int first = 0) {
        for (int i = first; i < first + vertices; ++i) {
            const auto f = static_cast<float>(i);
            Color3(f, f / 2, 1.0f);
            Vertex3(f, f + 1, -f);
        }
    }

    // The nodes of list 1.
    std::vector<Node> Nodes() {
        std::vector<Node> nodes;
        auto* list = static_cast<DisplayListObject*>(ObjectNamespace::Lookup(C()->displayLists, 1));
        if (list == nullptr) return nodes;
        for (const uint8_t* block = list->chains[kCommandChain]; block != nullptr;
             block = reinterpret_cast<const uint8_t*>(Quad(block, 0))) {
            for (const uint8_t* at = block + 8; Word(at, 0) != kListBlockEnd;
                 at += Word(at, 0) & 0xFFFF) {
                nodes.push_back({static_cast<int>(Word(at, 0) >> 16), at});
            }
        }
        return nodes;
    }
    static std::vector<int> Opcodes(const std::vector<Node>& nodes) {
        std::vector<int> opcodes;
        for (const Node& n : nodes) opcodes.push_back(n.opcode);
        return opcodes;
    }

    template <typename Fn>
    void Intercept(const char* name, Fn* fn) {
        recording_->slots[FindGLSlot(name) - 1] = reinterpret_cast<DispatchEntry>(fn);
    }
    void UseRecorders() {
        Intercept("glPushClientAttrib", &LogPushClient);
        Intercept("glPopClientAttrib", &LogPopClient);
        Intercept("glBindBuffer", &LogBindBuffer);
        Intercept("glEnableClientState", &LogEnableClient);
        Intercept("glClientActiveTexture", &LogClientActive);
        Intercept("glVertexPointer", &LogVertexPointer);
        Intercept("glColorPointer", &LogColorPointer);
        Intercept("glTexCoordPointer", &LogTexCoordPointer);
        Intercept("glDrawArrays", &LogDrawArrays);
        Intercept("glDrawElementsBaseVertex", &LogDrawElements);
        Intercept("glDrawRangeElementsBaseVertex", &LogDrawRange);
        Intercept("glColor3f", &LogColor3f);
        C()->dlistHooks.execRecord = recording_.get();
    }

    std::unique_ptr<ProgramContext> ctx_;
    std::unique_ptr<DispatchRecord> recording_;
};

TEST_F(DlistBatchTest, HundredTrianglesBecomeOneBatchAndOneDraw) {
    gl::glNewList(1, GL_COMPILE);
    Begin(GL_TRIANGLES);
    CompileTriangles(300);
    End();
    gl::glEndList();
    EXPECT_EQ(C()->dlistCompile.vertexBytes, 0u);  // the counts end with glEndList
    const std::vector<Node> nodes = Nodes();
    ASSERT_EQ(Opcodes(nodes), (std::vector<int>{kVertexBatchOpcode, kBatchDrawOpcode,
                                                kArrayRestoreOpcode, kOp_glColor3f}));
    const uint8_t* batch = nodes[0].at;
    EXPECT_EQ(Word(batch, 0) & 0xFFFF, 40u + 2 * 16);
    EXPECT_EQ(Word(batch, 4), 300u);
    EXPECT_EQ(Quad(batch, 8), 0u);  // no indices
    EXPECT_EQ(Word(batch, 16), 0u);
    EXPECT_EQ(Word(batch, 20), (1u << 16) | (1u << 18));
    EXPECT_EQ(Word(batch, 24), 24u);
    const uint64_t data = Quad(batch, 32);
    EXPECT_EQ(Quad(batch, 40), data);  // position at 0, code of glVertex3f
    EXPECT_EQ(Word(batch, 48), 2u);
    EXPECT_EQ(Quad(batch, 56), data + 12);  // colour at 12, code of glColor3f
    EXPECT_EQ(Word(batch, 64), 5u);
    const auto* v = reinterpret_cast<const uint8_t*>(data);
    for (int i : {0, 1, 150, 299}) {
        const auto f = static_cast<float>(i);
        const uint8_t* at = v + 24 * i;
        EXPECT_EQ(Float(at), f);
        EXPECT_EQ(Float(at + 4), f + 1);
        EXPECT_EQ(Float(at + 8), -f);
        EXPECT_EQ(Float(at + 12), f);
        EXPECT_EQ(Float(at + 16), f / 2);
        EXPECT_EQ(Float(at + 20), 1.0f);
    }
    const uint8_t* draw = nodes[1].at;
    EXPECT_EQ(Word(draw, 0), (uint32_t{kBatchDrawOpcode} << 16) | 20);
    EXPECT_EQ(Word(draw, 4), uint32_t{GL_TRIANGLES});
    EXPECT_EQ(Word(draw, 8), 0u);
    EXPECT_EQ(Word(draw, 16), 300u);
    EXPECT_EQ(Word(nodes[2].at, 0), (uint32_t{kArrayRestoreOpcode} << 16) | 4);
    EXPECT_EQ(Float(nodes[3].at + 4), 299.0f);
    EXPECT_EQ(Float(nodes[3].at + 8), 149.5f);

    // Replay: the arrays point into the interleaved data, one draw, the
    // client state popped and the last colour current.
    UseRecorders();
    gl::glCallList(1);
    const std::vector<std::string> expected = {
        "push " + Hex(GL_CLIENT_VERTEX_ARRAY_BIT),
        "bind " + Hex(GL_ARRAY_BUFFER) + " 0",
        "bind " + Hex(GL_ELEMENT_ARRAY_BUFFER) + " 0",
        "enable " + Hex(GL_VERTEX_ARRAY),
        "vertex 3 " + Hex(GL_FLOAT) + " 24 @" + Hex(data),
        "enable " + Hex(GL_COLOR_ARRAY),
        "color 3 " + Hex(GL_FLOAT) + " 24 @" + Hex(data + 12),
        "arrays 4 0 300",
        "pop",
        "color3f 299.000000 149.500000 1.000000",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(DlistBatchTest, TwoStripsDrawOnceWithARestartIndex) {
    for (bool range : {false, true}) {
        SCOPED_TRACE(range);
        SetBoolSetting(Setting::ZIV_dispListDrawRange, range);
        gl::glNewList(1, GL_COMPILE);
        for (int strip = 0; strip < 2; ++strip) {
            Begin(GL_TRIANGLE_STRIP);
            CompileTriangles(20, 20 * strip);
            End();
        }
        gl::glEndList();
        const std::vector<Node> nodes = Nodes();
        ASSERT_EQ(Opcodes(nodes), (std::vector<int>{kVertexBatchOpcode, kBatchDrawOpcode,
                                                    kArrayRestoreOpcode, kOp_glColor3f}));
        const uint8_t* batch = nodes[0].at;
        EXPECT_EQ(Word(batch, 4), 40u);
        EXPECT_EQ(Word(batch, 16), 41u * 4);
        const auto* indices = reinterpret_cast<const uint8_t*>(Quad(batch, 8));
        ASSERT_NE(indices, nullptr);
        for (uint32_t i = 0; i < 41; ++i) {
            const uint32_t expected = i < 20 ? i : i == 20 ? 0xFFFFFFFFu : i - 1;
            EXPECT_EQ(Word(indices, 4 * i), expected) << i;
        }
        const uint8_t* draw = nodes[1].at;
        EXPECT_EQ(Word(draw, 4), uint32_t{GL_TRIANGLE_STRIP});
        EXPECT_EQ(Word(draw, 8), 0u);
        EXPECT_EQ(Word(draw, 12), 39u);
        EXPECT_EQ(Word(draw, 16), 41u);

        UseRecorders();
        Log().clear();
        C()->draw.restart = PrimitiveRestartState{};
        gl::glCallList(1);
        const std::string address = " @" + Hex(reinterpret_cast<uintptr_t>(indices)) + " 0";
        const std::string draws = range ? "range 5 0 39 41 " + Hex(GL_UNSIGNED_INT) + address
                                        : "elements 5 41 " + Hex(GL_UNSIGNED_INT) + address;
        EXPECT_NE(std::find(Log().begin(), Log().end(), draws), Log().end());
        // The recorded push and pop stand in for the client state; restart
        // was switched on with the all-ones index.
        EXPECT_EQ(C()->draw.restart.enables & kRestartEnabled, kRestartEnabled);
        EXPECT_EQ(C()->draw.restart.hardwareIndex, 0xFFFFFFFFu);
        C()->dlistHooks.execRecord = &ExecDispatchRecord();
    }
}

TEST_F(DlistBatchTest, RunsUpToTheMinimumAreCopiedUnchanged) {
    for (int count : {32, 33}) {
        SCOPED_TRACE(count);
        gl::glNewList(1, GL_COMPILE);
        Begin(GL_POINTS);
        for (int i = 0; i < count; ++i) Vertex3(static_cast<float>(i), 0, 0);
        End();
        gl::glEndList();
        const std::vector<Node> nodes = Nodes();
        if (count == 32) {
            ASSERT_EQ(nodes.size(), 34u);
            EXPECT_EQ(nodes.front().opcode, kOp_glBegin);
            EXPECT_EQ(Word(nodes.front().at, 4), uint32_t{GL_POINTS});
            EXPECT_EQ(nodes[32].opcode, kOp_glVertex3f);
            EXPECT_EQ(Float(nodes[32].at + 4), 31.0f);
            EXPECT_EQ(nodes.back().opcode, kOp_glEnd);
        } else {
            // Position only: no trailing attribute nodes.
            EXPECT_EQ(Opcodes(nodes), (std::vector<int>{kVertexBatchOpcode, kBatchDrawOpcode,
                                                        kArrayRestoreOpcode}));
        }
    }
}

TEST_F(DlistBatchTest, OtherCommandsAndLayoutChangesFlushTheBatch) {
    // glEnable between two primitives: the first run lands before it.
    gl::glNewList(1, GL_COMPILE);
    Begin(GL_TRIANGLES);
    CompileTriangles(3);
    End();
    Compile<void(GLenum)>("glEnable", GL_LIGHTING);
    Begin(GL_TRIANGLES);
    CompileTriangles(3);
    End();
    gl::glEndList();
    EXPECT_EQ(
        Opcodes(Nodes()),
        (std::vector<int>{kOp_glBegin, kOp_glColor3f, kOp_glVertex3f, kOp_glColor3f, kOp_glVertex3f,
                          kOp_glColor3f, kOp_glVertex3f, kOp_glEnd, kOp_glEnable, kOp_glBegin,
                          kOp_glColor3f, kOp_glVertex3f, kOp_glColor3f, kOp_glVertex3f,
                          kOp_glColor3f, kOp_glVertex3f, kOp_glEnd}));

    // A normal the first vertex did not have ends the (converted) batch; the
    // normal follows it and the rest of the primitive is recorded plainly.
    gl::glNewList(1, GL_COMPILE);
    Begin(GL_POINTS);
    CompileTriangles(40);
    Compile<void(GLfloat, GLfloat, GLfloat)>("glNormal3f", 0.0f, 0.0f, 1.0f);
    Vertex3(1, 2, 3);
    End();
    gl::glEndList();
    std::vector<int> opcodes = Opcodes(Nodes());
    // The primitive was open: the run is copied as recorded.
    ASSERT_EQ(opcodes.size(), 1u + 80 + 3);
    EXPECT_EQ(opcodes[0], kOp_glBegin);
    EXPECT_EQ(opcodes[81], kOp_glNormal3f);
    EXPECT_EQ(opcodes[82], kOp_glVertex3f);
    EXPECT_EQ(opcodes[83], kOp_glEnd);

    // glBegin inside an open primitive: the batch, then the deferred error.
    gl::glNewList(1, GL_COMPILE);
    Begin(GL_POINTS);
    Vertex3(0, 0, 0);
    Begin(GL_POINTS);
    End();
    gl::glEndList();
    EXPECT_EQ(Opcodes(Nodes()),
              (std::vector<int>{kOp_glBegin, kOp_glVertex3f, kDeferredErrorOpcode, kOp_glEnd}));
    EXPECT_EQ(Word(Nodes()[2].at, 4), uint32_t{GL_INVALID_OPERATION});

    // A bad mode is deferred; an incomplete last vertex copies the run.
    gl::glNewList(1, GL_COMPILE);
    Begin(15);  // past GL_PATCHES
    Begin(GL_LINES);
    CompileTriangles(40);
    Color3(1, 1, 1);
    End();
    gl::glEndList();
    std::vector<int> expected = {kDeferredErrorOpcode, kOp_glBegin};
    for (int i = 0; i < 40; ++i) expected.insert(expected.end(), {kOp_glColor3f, kOp_glVertex3f});
    expected.insert(expected.end(), {kOp_glColor3f, kOp_glEnd});
    EXPECT_EQ(Opcodes(Nodes()), expected);
    EXPECT_EQ(Word(Nodes()[0].at, 4), uint32_t{GL_INVALID_ENUM});
}

TEST_F(DlistBatchTest, VariantsTextureUnitsAndGenericAttributesJoinTheBatch) {
    gl::glNewList(1, GL_COMPILE);
    Begin(GL_LINES);
    for (int i = 0; i < 40; ++i) {
        // The unsigned-byte colour is converted and reaches the batching slot.
        Compile<void(GLubyte, GLubyte, GLubyte)>("glColor3ub", GLubyte{255}, GLubyte{0},
                                                 static_cast<GLubyte>(i));
        Compile<void(GLenum, GLfloat, GLfloat)>("glMultiTexCoord2fARB", GL_TEXTURE1,
                                                static_cast<float>(i), 0.5f);
        Compile<void(GLuint, GLfloat)>("glVertexAttrib1fARB", 3u, static_cast<float>(-i));
        Vertex3(static_cast<float>(i), 0, 0);
    }
    End();
    gl::glEndList();
    const std::vector<Node> nodes = Nodes();
    ASSERT_GE(nodes.size(), 3u);
    ASSERT_EQ(nodes[0].opcode, kVertexBatchOpcode);
    const uint8_t* batch = nodes[0].at;
    // Generic 3 (4 bytes), position (12), colour (12), unit 1 (8).
    EXPECT_EQ(Word(batch, 20), (1u << 3) | (1u << 16) | (1u << 18) | (1u << 22));
    EXPECT_EQ(Word(batch, 24), 36u);
    EXPECT_EQ(Word(batch, 48), 17u);
    EXPECT_EQ(Word(batch, 96), 14u);
    const auto* v = reinterpret_cast<const uint8_t*>(Quad(batch, 32));
    const uint8_t* last = v + 36 * 39;
    EXPECT_EQ(Float(last), -39.0f);
    EXPECT_EQ(Float(last + 4), 39.0f);
    EXPECT_EQ(Float(last + 16), 1.0f);
    EXPECT_EQ(Float(last + 24), static_cast<float>(39.0 / 255.0));
    EXPECT_EQ(Float(last + 28), 39.0f);
    EXPECT_EQ(Float(last + 32), 0.5f);
    // The trailing nodes in the order of the vertex: colour, unit 1, generic 3.
    ASSERT_EQ(Opcodes(nodes),
              (std::vector<int>{kVertexBatchOpcode, kBatchDrawOpcode, kArrayRestoreOpcode,
                                kOp_glColor3f, kOp_glMultiTexCoord2f, kOp_glVertexAttrib1f}));
    EXPECT_EQ(Word(nodes[4].at, 4), uint32_t{GL_TEXTURE1});
    EXPECT_EQ(Float(nodes[4].at + 8), 39.0f);
    EXPECT_EQ(Word(nodes[5].at, 4), 3u);
    EXPECT_EQ(Float(nodes[5].at + 8), -39.0f);

    // Unit 8 and generic 16 are not tracked: each ends the batch and is
    // recorded as its own node.
    for (int untracked = 0; untracked < 2; ++untracked) {
        gl::glNewList(1, GL_COMPILE);
        Begin(GL_POINTS);
        CompileTriangles(40);
        if (untracked == 0) {
            Compile<void(GLenum, GLfloat)>("glMultiTexCoord1fARB", GL_TEXTURE8, 1.0f);
        } else {
            Compile<void(GLuint, GLfloat)>("glVertexAttrib1fARB", 16u, 1.0f);
        }
        End();
        gl::glEndList();
        const std::vector<int> opcodes = Opcodes(Nodes());
        ASSERT_EQ(opcodes.size(), 1u + 80 + 2);
        EXPECT_EQ(opcodes[81], untracked == 0 ? kOp_glMultiTexCoord1f : kOp_glVertexAttrib1f);
    }
}

TEST_F(DlistBatchTest, TheVertexLimitClosesABatchAtItsGlEnd) {
    gl::glNewList(1, GL_COMPILE);
    for (int p = 0; p < 3; ++p) {
        Begin(GL_POINTS);
        for (int i = 0; i < 4000; ++i) Vertex3(static_cast<float>(i), 0, 0);
        End();
    }
    gl::glEndList();
    // 8,000 stays under the limit; the third primitive brings 12,000 and
    // closes one batch with one draw.
    const std::vector<Node> nodes = Nodes();
    ASSERT_EQ(Opcodes(nodes),
              (std::vector<int>{kVertexBatchOpcode, kBatchDrawOpcode, kArrayRestoreOpcode}));
    EXPECT_EQ(Word(nodes[0].at, 4), 12000u);
    EXPECT_EQ(Word(nodes[1].at, 16), 12000u);

    gl::glNewList(1, GL_COMPILE);
    for (int p = 0; p < 3; ++p) {
        Begin(GL_POINTS);
        for (int i = 0; i < 6000; ++i) Vertex3(static_cast<float>(i), 0, 0);
        End();
    }
    gl::glEndList();
    // 12,000 after the second glEnd: a batch, then one of 6,000.
    EXPECT_EQ(Opcodes(Nodes()),
              (std::vector<int>{kVertexBatchOpcode, kBatchDrawOpcode, kArrayRestoreOpcode,
                                kVertexBatchOpcode, kBatchDrawOpcode, kArrayRestoreOpcode}));
}

// A vertex array object of its own with a position array of three floats
// per vertex, stride 16, in client memory or in a buffer object.
class DlistArrayDrawTest : public DlistBatchTest {
  protected:
    void SetUp() override {
        DlistBatchTest::SetUp();
        SetIntSetting(Setting::ZIV_dlistDrawArraysSimpleThreshold, 256);
        arrays_ = std::make_unique<VertexArrayObject>();
        C()->bufferState.currentVertexArray = arrays_.get();
        for (int i = 0; i < 400; ++i) {
            for (int k = 0; k < 4; ++k) data_[4 * i + k] = static_cast<float>(10 * i + k);
        }
        PositionArray(reinterpret_cast<uint64_t>(data_), nullptr);
    }
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_enableDlistDrawArraysSimple, false);
        C()->bufferState.currentVertexArray = nullptr;
        DlistBatchTest::TearDown();
    }
    void PositionArray(uint64_t pointer, BufferObject* buffer) {
        VertexAttributeArray& a = arrays_->arrays[kSlotPosition];
        a.pointer = pointer;
        a.size = 3;
        a.type = GL_FLOAT;
        a.stride = 16;
        a.effectiveStride = 16;
        a.elementSize = 12;
        a.elementEntry = "glVertex3fv";
        a.buffer = buffer;
        arrays_->enabledMask = 1u << kSlotPosition;
    }
    // A buffer object over `bytes` of `data` (its CPU copy).
    std::unique_ptr<BufferObject> Buffer(const void* data, int64_t bytes) {
        auto buffer = std::make_unique<BufferObject>();
        buffer->name = 7;
        buffer->size = bytes;
        buffer->cpuData = const_cast<void*>(data);
        return buffer;
    }
    // Compiles one call into list 1 and returns the opcodes recorded.
    template <typename Fn, typename... Args>
    std::vector<int> Record(const char* name, Args... args) {
        gl::glNewList(1, GL_COMPILE);
        Compile<Fn>(name, args...);
        gl::glEndList();
        return Opcodes(Nodes());
    }
    std::vector<int> Points(int n) {
        std::vector<int> opcodes = {kOp_glBegin};
        opcodes.insert(opcodes.end(), n, kOp_glVertex3f);
        opcodes.push_back(kOp_glEnd);
        return opcodes;
    }

    std::unique_ptr<VertexArrayObject> arrays_;
    float data_[1600];
};

TEST_F(DlistArrayDrawTest, DrawArraysRecordsTheVerticesOfTheCall) {
    using DrawArrays = void(GLenum, GLint, GLsizei);
    ASSERT_EQ(Record<DrawArrays>("glDrawArrays", GL_TRIANGLES, 2, 3), Points(3));
    // Changing the array after glEndList leaves the list as it was.
    data_[8] = -1.0f;
    const std::vector<Node> nodes = Nodes();
    EXPECT_EQ(Word(nodes[0].at, 4), uint32_t{GL_TRIANGLES});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Float(nodes[1 + i].at + 4), static_cast<float>(10 * (2 + i)));
        EXPECT_EQ(Float(nodes[1 + i].at + 12), static_cast<float>(10 * (2 + i) + 2));
    }
    // Argument errors are raised at once and record nothing.
    EXPECT_TRUE(Record<DrawArrays>("glDrawArrays", 15u, 0, 3).empty());
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_TRUE(Record<DrawArrays>("glDrawArrays", GL_POINTS, 0, -1).empty());
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
    using Instanced = void(GLenum, GLint, GLsizei, GLsizei);
    EXPECT_TRUE(Record<Instanced>("glDrawArraysInstanced", GL_POINTS, 0, 3, 2).empty());
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    using ElementsInstanced = void(GLenum, GLsizei, GLenum, const void*, GLsizei, GLint);
    const GLuint some[] = {0, 1};
    EXPECT_TRUE(Record<ElementsInstanced>("glDrawElementsInstancedBaseVertex", GL_POINTS, 2,
                                          GL_UNSIGNED_INT, some, 2, 0)
                    .empty());
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));

    // glMultiDrawArrays: a draw with a count below 1 is skipped silently.
    const GLint firsts[] = {0, 5, 9};
    const GLsizei counts[] = {2, -4, 1};
    using Multi = void(GLenum, const GLint*, const GLsizei*, GLsizei);
    std::vector<int> expected = Points(2);
    const std::vector<int> second = Points(1);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Record<Multi>("glMultiDrawArrays", GL_POINTS, firsts, counts, 3), expected);
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Float(Nodes()[5].at + 4), 90.0f);
}

TEST_F(DlistArrayDrawTest, ElementDrawsRecordEachIndexedVertex) {
    const GLushort shorts[] = {3, 0, 7};
    using Elements = void(GLenum, GLsizei, GLenum, const void*);
    ASSERT_EQ(Record<Elements>("glDrawElements", GL_POINTS, 3, GL_UNSIGNED_SHORT, shorts),
              Points(3));
    EXPECT_EQ(Float(Nodes()[1].at + 4), 30.0f);
    EXPECT_EQ(Float(Nodes()[3].at + 4), 70.0f);
    const GLubyte bytes[] = {1, 2};
    using Based = void(GLenum, GLsizei, GLenum, const void*, GLint);
    ASSERT_EQ(Record<Based>("glDrawElementsBaseVertex", GL_POINTS, 2, GL_UNSIGNED_BYTE, bytes, 5),
              Points(2));
    EXPECT_EQ(Float(Nodes()[1].at + 4), 60.0f);
    EXPECT_TRUE(Record<Elements>("glDrawElements", GL_POINTS, 2, GL_FLOAT, bytes).empty());
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_ENUM));

    // End below start is raised each time the list runs.
    using Range = void(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
    EXPECT_EQ(Record<Range>("glDrawRangeElements", GL_POINTS, 5u, 4u, 2, GL_UNSIGNED_BYTE, bytes),
              std::vector<int>{kDeferredErrorOpcode});
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int run = 0; run < 2; ++run) {
        gl::glCallList(1);
        EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
    }
    EXPECT_EQ(Record<Range>("glDrawRangeElements", GL_POINTS, 1u, 2u, 2, GL_UNSIGNED_BYTE, bytes),
              Points(2));

    // glMultiDrawElementsBaseVertex needs its base-vertex array.
    const void* lists[] = {shorts, shorts};
    const GLsizei counts[] = {1, 3};
    const GLint bases[] = {1, 0};
    using MultiBased =
        void(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei, const GLint*);
    std::vector<int> expected = Points(1);
    const std::vector<int> second = Points(3);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Record<MultiBased>("glMultiDrawElementsBaseVertex", GL_POINTS, counts,
                                 GL_UNSIGNED_SHORT, lists, 2, bases),
              expected);
    EXPECT_EQ(Float(Nodes()[1].at + 4), 40.0f);
    EXPECT_TRUE(Record<MultiBased>("glMultiDrawElementsBaseVertex", GL_POINTS, counts,
                                   GL_UNSIGNED_SHORT, lists, 2, nullptr)
                    .empty());
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(DlistArrayDrawTest, LargeDrawArraysCopiesTheArrays) {
    SetBoolSetting(Setting::ZIV_enableDlistDrawArraysSimple, true);
    using DrawArrays = void(GLenum, GLint, GLsizei);
    // 256 is not above the threshold: the general way, whose vertices list
    // optimisation batches.
    EXPECT_EQ(Record<DrawArrays>("glDrawArrays", GL_POINTS, 0, 256),
              (std::vector<int>{kVertexBatchOpcode, kBatchDrawOpcode, kArrayRestoreOpcode}));
    ASSERT_EQ(Record<DrawArrays>("glDrawArrays", GL_LINES, 4, 300),
              (std::vector<int>{kArraySetOpcode, kBatchDrawOpcode, kArrayRestoreOpcode}));
    const std::vector<Node> nodes = Nodes();
    const uint8_t* set = nodes[0].at;
    EXPECT_EQ(Word(set, 0) & 0xFFFF, 16u + 24);
    EXPECT_EQ(Word(set, 4), 300u);
    EXPECT_EQ(Word(set, 8), 1u << kSlotPosition);
    const uint64_t copy = Quad(set, 16);
    EXPECT_EQ(Word(set, 24), uint32_t{GL_FLOAT});
    EXPECT_EQ(Word(set, 28), 3u);
    EXPECT_EQ(Word(set, 32), 12u);
    EXPECT_EQ(set[36], 0);
    // 12 bytes per vertex from the stride-16 array, from vertex 4 on.
    const auto* copied = reinterpret_cast<const uint8_t*>(copy);
    for (int i : {0, 1, 299}) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Float(copied + 12 * i + 4 * k), static_cast<float>(10 * (4 + i) + k));
    }
    EXPECT_EQ(Word(nodes[1].at, 4), uint32_t{GL_LINES});
    EXPECT_EQ(Word(nodes[1].at, 8), 0u);
    EXPECT_EQ(Word(nodes[1].at, 16), 300u);

    UseRecorders();
    Log().clear();
    gl::glCallList(1);
    const std::vector<std::string> expected = {
        "push " + Hex(GL_CLIENT_VERTEX_ARRAY_BIT),
        "bind " + Hex(GL_ARRAY_BUFFER) + " 0",
        "enable " + Hex(GL_VERTEX_ARRAY),
        "vertex 3 " + Hex(GL_FLOAT) + " 12 @" + Hex(copy),
        "arrays 1 0 300",
        "pop",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(DlistArrayDrawTest, ReadsStayInsideBuffersAndNullArraysAreNotRead) {
    // Four vertices of stride 16: the last one ends at byte 60.
    std::unique_ptr<BufferObject> vertices = Buffer(data_, 60);
    PositionArray(0, vertices.get());
    using DrawArrays = void(GLenum, GLint, GLsizei);
    EXPECT_EQ(Record<DrawArrays>("glDrawArrays", GL_POINTS, 0, 4), Points(4));
    EXPECT_EQ(Float(Nodes()[4].at + 4), 30.0f);
    EXPECT_TRUE(Record<DrawArrays>("glDrawArrays", GL_POINTS, 0, 5).empty());
    EXPECT_TRUE(Record<DrawArrays>("glDrawArrays", GL_POINTS, 1, 4).empty());
    EXPECT_TRUE(Record<DrawArrays>("glDrawArrays", GL_POINTS, -1, 2).empty());
    SetBoolSetting(Setting::ZIV_enableDlistDrawArraysSimple, true);
    SetIntSetting(Setting::ZIV_dlistDrawArraysSimpleThreshold, 2);
    EXPECT_EQ(Record<DrawArrays>("glDrawArrays", GL_POINTS, 1, 3).size(), 3u);
    EXPECT_TRUE(Record<DrawArrays>("glDrawArrays", GL_POINTS, 2, 3).empty());
    SetBoolSetting(Setting::ZIV_enableDlistDrawArraysSimple, false);

    // Indices from an element buffer: the range, the index values and the
    // base vertex are all checked.
    const GLuint indices[] = {0, 3, 2, 4};
    std::unique_ptr<BufferObject> elements = Buffer(indices, sizeof(indices));
    arrays_->elementBuffer = elements.get();
    using Based = void(GLenum, GLsizei, GLenum, const void*, GLint);
    const auto* at = reinterpret_cast<const void*>(uintptr_t{4});
    EXPECT_EQ(Record<Based>("glDrawElementsBaseVertex", GL_POINTS, 2, GL_UNSIGNED_INT, at, 0),
              Points(2));
    EXPECT_EQ(Float(Nodes()[1].at + 4), 30.0f);
    EXPECT_TRUE(Record<Based>("glDrawElementsBaseVertex", GL_POINTS, 3, GL_UNSIGNED_INT,
                              reinterpret_cast<const void*>(uintptr_t{8}), 0)
                    .empty());  // index 4 is past the array
    EXPECT_TRUE(Record<Based>("glDrawElementsBaseVertex", GL_POINTS, 2, GL_UNSIGNED_INT, at, 1)
                    .empty());  // 3 + 1
    EXPECT_TRUE(
        Record<Based>("glDrawElementsBaseVertex", GL_POINTS, 1, GL_UNSIGNED_INT, nullptr, -1)
            .empty());  // 0 - 1
    EXPECT_TRUE(Record<Based>("glDrawElementsBaseVertex", GL_POINTS, 1, GL_UNSIGNED_INT,
                              reinterpret_cast<const void*>(uintptr_t{16}), 0)
                    .empty());  // offset at the buffer end
    EXPECT_TRUE(
        Record<Based>("glDrawElementsBaseVertex", GL_POINTS, 1 << 30, GL_UNSIGNED_INT, at, 0)
            .empty());
    arrays_->elementBuffer = nullptr;
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_NO_ERROR));

    // Null client arrays and null client indices: nothing is recorded.
    PositionArray(0, nullptr);
    EXPECT_TRUE(Record<DrawArrays>("glDrawArrays", GL_POINTS, 0, 3).empty());
    PositionArray(reinterpret_cast<uint64_t>(data_), nullptr);
    using Elements = void(GLenum, GLsizei, GLenum, const void*);
    EXPECT_TRUE(
        Record<Elements>("glDrawElements", GL_POINTS, 3, GL_UNSIGNED_SHORT, nullptr).empty());
    EXPECT_EQ(ctx_->TakeError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
