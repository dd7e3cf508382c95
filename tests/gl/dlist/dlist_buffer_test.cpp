// The vertex data of lists in GPU stores, on a context of a simulated
// device: glEndList moves a batch's interleaved vertices and a copied array
// into one store of their exact sizes and turns the node addresses into
// offsets; the list draws from it when it runs.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/buffer_store.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/dlist/display_list_entries.h"
#include "gl/dlist/display_list_hooks.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_opcodes.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

class DlistBufferTest : public DrawContextTest {
  protected:
    void SetUp() override {
        DrawContextTest::SetUp();
        // The screen loads the settings: set after it, and put the batching
        // entries in as context creation does with the setting on.
        SetBoolSetting(Setting::ZIV_enableDlistOpt, true);
        SetBoolSetting(Setting::ZIV_enableDlistDrawArraysSimple, true);
        SetIntSetting(Setting::ZIV_dlistDrawArraysSimpleThreshold, 10);
        SetBoolSetting(Setting::ZIV_useVBOInDisplayLists, true);
        InstallListOptimisation(context_);
        for (int i = 0; i < 25; ++i) {
            for (int k = 0; k < 3; ++k) array_[3 * i + k] = static_cast<float>(100 * i + k);
        }
    }
    void TearDown() override {
        DrawContextTest::TearDown();
        SetBoolSetting(Setting::ZIV_enableDlistOpt, false);
        SetBoolSetting(Setting::ZIV_enableDlistDrawArraysSimple, false);
        SetIntSetting(Setting::ZIV_dlistDrawArraysSimpleThreshold, 256);
    }
    template <typename Fn, typename... Args>
    void Exec(const char* name, Args... args) {
        reinterpret_cast<Fn*>(SlotEntry(context_->execDispatch, FindGLSlot(name)))(args...);
    }
    template <typename Fn, typename... Args>
    void Compile(const char* name, Args... args) {
        reinterpret_cast<Fn*>(SlotEntry(context_->compileDispatch, FindGLSlot(name)))(args...);
    }
    // List 1: 100 points of colour (i, 0.5, 1) and position (i, 2i, 3),
    // stride 24, then glDrawArrays of 25 vertices of a 12-byte array.
    void CompileList() {
        Exec<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 3, GLenum{GL_FLOAT}, 0,
                                                        static_cast<const void*>(array_));
        Exec<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
        gl::glNewList(1, GL_COMPILE);
        Compile<void(GLenum)>("glBegin", GLenum{GL_POINTS});
        for (int i = 0; i < 100; ++i) {
            const auto f = static_cast<float>(i);
            Compile<void(GLfloat, GLfloat, GLfloat)>("glColor3f", f, 0.5f, 1.0f);
            Compile<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", f, 2 * f, 3.0f);
        }
        Compile<void()>("glEnd");
        Compile<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 25);
        gl::glEndList();
    }
    DisplayListObject* List() {
        return static_cast<DisplayListObject*>(ObjectNamespace::Lookup(context_->displayLists, 1));
    }
    static const uint8_t* FirstNode(const DisplayListObject* list) {
        return list->chains[kCommandChain] + 8;
    }
    static uint32_t Word(const uint8_t* at, uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, at + offset, 4);
        return v;
    }
    static uint64_t Quad(const uint8_t* at, uint32_t offset) {
        uint64_t v;
        std::memcpy(&v, at + offset, 8);
        return v;
    }

    float array_[75];
};

TEST_F(DlistBufferTest, BatchAndCopiedArrayMoveIntoOneStore) {
    CompileList();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    DisplayListObject* list = List();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->gpuBuffer, nullptr);
    EXPECT_EQ(list->gpuBuffer->size, 2700u);
    EXPECT_EQ(list->chains[kVertexDataChain], nullptr);
    EXPECT_EQ(list->chains[kIndexDataChain], nullptr);
    // Batch, draw, restore, colour; then array set, draw, restore.
    const uint8_t* batch = FirstNode(list);
    ASSERT_EQ(Word(batch, 0) >> 16, uint32_t{kVertexBatchOpcode});
    EXPECT_EQ(Quad(batch, 8), 0u);
    EXPECT_EQ(Quad(batch, 40), 0u);
    EXPECT_EQ(Quad(batch, 56), 12u);
    const uint8_t* node = batch;
    for (int i = 0; i < 4; ++i) node += Word(node, 0) & 0xFFFF;
    ASSERT_EQ(Word(node, 0) >> 16, uint32_t{kArraySetOpcode});
    EXPECT_EQ(Quad(node, 16), 2400u);

    std::vector<float> stored(2700 / 4);
    BufferStore::ReadSubData(context_, list->gpuBuffer, 0, 2700, stored.data());
    for (int i : {0, 57, 99}) {
        const auto f = static_cast<float>(i);
        const std::vector<float> vertex(stored.begin() + 6 * i, stored.begin() + 6 * i + 6);
        EXPECT_EQ(vertex, (std::vector<float>{f, 2 * f, 3.0f, f, 0.5f, 1.0f})) << i;
    }
    EXPECT_EQ(std::memcmp(stored.data() + 600, array_, 300), 0);
}

TEST_F(DlistBufferTest, IndicesFollowTheBatchVerticesInTheStore) {
    gl::glNewList(1, GL_COMPILE);
    for (int strip = 0; strip < 2; ++strip) {
        Compile<void(GLenum)>("glBegin", GLenum{GL_TRIANGLE_STRIP});
        for (int i = 0; i < 20; ++i)
            Compile<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", static_cast<float>(i), 1.0f,
                                                     2.0f);
        Compile<void()>("glEnd");
    }
    gl::glEndList();
    DisplayListObject* list = List();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->gpuBuffer, nullptr);
    // 40 vertices of 12 bytes, then 41 indices.
    EXPECT_EQ(list->gpuBuffer->size, 480u + 164u);
    EXPECT_EQ(Quad(FirstNode(list), 8), 480u);
    std::vector<uint32_t> indices(41);
    BufferStore::ReadSubData(context_, list->gpuBuffer, 480, 164, indices.data());
    EXPECT_EQ(indices[19], 19u);
    EXPECT_EQ(indices[20], 0xFFFFFFFFu);
    EXPECT_EQ(indices[40], 39u);

    MarkBatch();
    gl::glCallList(1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<DecodedPrimitive> primitives = Primitives();
    ASSERT_EQ(primitives.size(), 1u);
    EXPECT_EQ(primitives[0].count, 41u);
}

TEST_F(DlistBufferTest, WithoutTheSettingOrVertexDataTheListKeepsItsChains) {
    SetBoolSetting(Setting::ZIV_useVBOInDisplayLists, false);
    CompileList();
    SetBoolSetting(Setting::ZIV_useVBOInDisplayLists, true);
    DisplayListObject* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->gpuBuffer, nullptr);
    ASSERT_NE(list->chains[kVertexDataChain], nullptr);
    EXPECT_EQ(Quad(FirstNode(list), 40), Quad(FirstNode(list), 32));

    gl::glNewList(2, GL_COMPILE);
    Compile<void(GLenum)>("glEnable", GLenum{GL_CULL_FACE});
    gl::glEndList();
    auto* plain =
        static_cast<DisplayListObject*>(ObjectNamespace::Lookup(context_->displayLists, 2));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->gpuBuffer, nullptr);
}

TEST_F(DlistBufferTest, TheListDrawsFromItsStore) {
    CompileList();
    MarkBatch();
    gl::glCallList(1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<DecodedPrimitive> primitives = Primitives();
    ASSERT_EQ(primitives.size(), 2u);
    EXPECT_EQ(primitives[0].count, 100u);
    EXPECT_EQ(primitives[0].first, 0u);
    EXPECT_EQ(primitives[1].count, 25u);
}

// 100 triangles drawn at once and compiled into a batched list give the
// same draw; the list's reads its tightly packed positions from its store.
TEST_F(DlistBufferTest, ABatchedListDrawsWhatTheDirectCallsDraw) {
    auto triangles = [](auto call) {
        call.template operator()<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
        for (int i = 0; i < 300; ++i) {
            call.template operator()<void(GLfloat, GLfloat, GLfloat)>(
                "glVertex3f", static_cast<float>(i) / 300.0f, 0.5f, 0.25f);
        }
        call.template operator()<void()>("glEnd");
    };
    auto exec = [this]<typename Fn, typename... Args>(const char* name, Args... args) {
        Exec<Fn>(name, args...);
    };
    auto compile = [this]<typename Fn, typename... Args>(const char* name, Args... args) {
        Compile<Fn>(name, args...);
    };
    auto key = [](const std::vector<DecodedPrimitive>& p) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const DecodedPrimitive& d : p) out.emplace_back(d.topology, d.count);
        return out;
    };
    MarkBatch();
    triangles(exec);
    Exec<void(GLfloat)>("glPointSize", 2.0f);  // draws the pending primitive
    const auto direct = key(Primitives());
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].second, 300u);

    gl::glNewList(1, GL_COMPILE);
    triangles(compile);
    gl::glEndList();
    ASSERT_NE(List(), nullptr);
    ASSERT_NE(List()->gpuBuffer, nullptr);
    EXPECT_EQ(List()->gpuBuffer->size, 300u * 12u);
    MarkBatch();
    gl::glCallList(1);
    EXPECT_EQ(key(Primitives()), direct);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const DecodedBatch written = DecodeBatch(Words());
    const BatchCommand* buffers = written.Find("vertex-buffers");
    ASSERT_NE(buffers, nullptr);
    EXPECT_EQ(DecodeVertexBuffers(*buffers).at(0).pitch, 12u);
}

// A context destroyed while a list is compiled, with a vertex batch still
// being collected, frees the batch's blocks (the leak checker shows it).
TEST_F(DlistBufferTest, AContextDestroyedMidBatchFreesTheBatch) {
    gl::glNewList(1, GL_COMPILE);
    Compile<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    for (int i = 0; i < 300; ++i) Compile<void(GLfloat, GLfloat)>("glVertex2f", 1.0f, 2.0f);
    Compile<void()>("glEnd");
    EXPECT_EQ(context_->dlistCompile.batch.pendingFlag, 1);
    EXPECT_NE(context_->dlistCompile.batch.pending.chains[kCommandChain].first, nullptr);
    DriverLockGuard lock;
    DestroyGLContext(context_);
    context_ = nullptr;
}

}  // namespace
