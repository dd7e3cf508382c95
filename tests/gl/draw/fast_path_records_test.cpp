// Single-context fast-path records: claiming and releasing the two records
// and members that store into their owner's vertex store.
#include "gl/draw/fast_path_records.h"

#include <gtest/gtest.h>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/draw/immediate_vertex_store.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

class FastPathRecordsTest : public DrawContextTest {
  protected:
    void TearDown() override {
        {
            DriverLockGuard lock;
            for (GLContext* made : made_) DestroyGLContext(made);
        }
        made_.clear();
        SetBoolSetting(Setting::ZIV_perfThreadSpecificFunctions, false);
        DrawContextTest::TearDown();
    }
    GLContext* Make() {
        GLContext* context = Create();
        EXPECT_NE(context, nullptr);
        made_.push_back(context);
        return context;
    }
    void Destroy(GLContext* context) {
        DriverLockGuard lock;
        DestroyGLContext(context);
        std::erase(made_, context);
    }
    static DispatchEntry Slot(GLContext* context, const char* name) {
        return context->execDispatch.slots[FindGLSlot(name) - 1];
    }
    std::vector<GLContext*> made_;
};

TEST_F(FastPathRecordsTest, OffByDefault) {
    GLContext* a = Make();
    EXPECT_EQ(a->fastPathRecord, -1);
    EXPECT_EQ(fastPathOwners[0], nullptr);
    EXPECT_EQ(fastPathOwners[1], nullptr);
}

TEST_F(FastPathRecordsTest, TwoRecordsForTheFirstTwoContexts) {
    SetBoolSetting(Setting::ZIV_perfThreadSpecificFunctions, true);
    GLContext* a = Make();
    GLContext* b = Make();
    GLContext* c = Make();
    EXPECT_EQ(fastPathOwners[0], a);
    EXPECT_EQ(fastPathOwners[1], b);
    EXPECT_EQ(c->fastPathRecord, -1);
    // Every member replaces its slot; the two records differ, the third
    // context keeps the ordinary entries.
    for (int m = 0; m < kFastPathMemberCount; ++m) {
        const char* name = FastPathMemberName(m);
        EXPECT_NE(Slot(a, name), Slot(b, name)) << name;
        EXPECT_NE(Slot(a, name), Slot(c, name)) << name;
    }
    EXPECT_EQ(Slot(c, "glVertex3f"), Slot(context_, "glVertex3f"));

    // A member stores into its owner's store whichever context is current.
    SetCurrentContext(a);
    gl::glBegin(GL_POINTS);
    SetCurrentContext(b);
    reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(Slot(a, "glVertex3f"))(1, 2, 3);
    EXPECT_EQ(a->bufferState.immediateVertexCount, 1u);
    EXPECT_EQ(b->bufferState.immediateVertexCount, 0u);
    SetCurrentContext(a);
    gl::glEnd();

    // A freed record goes to the next context created.
    Destroy(a);
    EXPECT_EQ(fastPathOwners[0], nullptr);
    GLContext* d = Make();
    EXPECT_EQ(fastPathOwners[0], d);
    EXPECT_EQ(fastPathOwners[1], b);
    SetCurrentContext(context_);
}

}  // namespace
