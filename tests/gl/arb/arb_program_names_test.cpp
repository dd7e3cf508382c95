// ARB program objects by name on a real context: creation on first bind,
// references held by the namespace and the binding, kinds, labels of
// reserved names, and a name removed while its program stays bound.
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_program.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "tests/hw/hw_fixture.h"

namespace {

class ArbProgramNamesTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    ArbProgram* Bound(uint32_t kind) {
        return context_->arbProgramState.programs[kArbBoundSlot + kind];
    }
    ArbProgram* Current(uint32_t kind) {
        return context_->arbProgramState.programs[kArbCurrentSlot + kind];
    }
};

TEST_F(ArbProgramNamesTest, BindCreatesCountsAndRefusesTheOtherKind) {
    DriverLockGuard lock;
    ObjectNamespace* ns = context_->arbPrograms;
    ASSERT_NE(ns, nullptr);
    BindArbProgram(context_, 0, 5);
    ArbProgram* program = Bound(0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(Current(0), program);
    EXPECT_EQ(program->name, 5u);
    EXPECT_EQ(program->kind, 0u);
    EXPECT_EQ(ObjectNamespace::Lookup(ns, 5), program);
    EXPECT_TRUE(ObjectNamespace::IsGenerated(ns, 5));
    EXPECT_EQ(program->references, 2u);  // the namespace and the binding
    BindArbProgram(context_, 0, 5);      // already bound: unchanged
    EXPECT_EQ(program->references, 2u);

    // The name holds a vertex program: the fragment kind is refused and the
    // fragment binding stays.
    ArbProgram* fragmentDefault = Bound(1);
    EXPECT_EQ(LookupOrCreateArbProgram(context_, 1, 5), nullptr);
    BindArbProgram(context_, 1, 5);
    EXPECT_EQ(Bound(1), fragmentDefault);
    EXPECT_EQ(program->references, 2u);
    // Name 0 is the default program, without a reference change.
    const uint32_t defaultReferences = fragmentDefault->references;
    EXPECT_EQ(LookupOrCreateArbProgram(context_, 1, 0), fragmentDefault);
    EXPECT_EQ(fragmentDefault->references, defaultReferences);

    // Removing the name drops the namespace's reference only; the program
    // lives on while bound and goes with the next bind.
    ObjectNamespace::DeleteNames(ns, context_, 5, 1);
    EXPECT_EQ(ObjectNamespace::Lookup(ns, 5), nullptr);
    EXPECT_EQ(Bound(0), program);
    EXPECT_EQ(program->references, 1u);
    BindArbProgram(context_, 0, 0);
    EXPECT_EQ(Bound(0), context_->arbProgramState.programs[kArbDefaultSlot + 0]);
}

// A core-profile context creates programs only for generated names; other
// contexts for any name.
TEST_F(ArbProgramNamesTest, CoreProfileBindsOnlyGeneratedNames) {
    DriverLockGuard lock;
    ObjectNamespace* ns = context_->arbPrograms;
    ASSERT_NE(ns, nullptr);
    gl::glGetError();
    context_->request.core32OrLater = 1;
    ArbProgram* before = Bound(0);
    BindArbProgram(context_, 0, 41);
    EXPECT_EQ(gl::glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Bound(0), before);
    EXPECT_EQ(ObjectNamespace::Lookup(ns, 41), nullptr);
    const uint32_t generated = ObjectNamespace::GenNames(ns, 1);
    ASSERT_NE(generated, 0u);
    BindArbProgram(context_, 0, generated);
    EXPECT_EQ(gl::glGetError(), GLenum{GL_NO_ERROR});
    ASSERT_NE(Bound(0), nullptr);
    EXPECT_EQ(Bound(0)->name, generated);
    context_->request.core32OrLater = 0;
    BindArbProgram(context_, 0, 41);
    EXPECT_EQ(gl::glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(Bound(0)->name, 41u);
    BindArbProgram(context_, 0, 0);
}

TEST_F(ArbProgramNamesTest, LabelOfAReservedNameMovesIntoTheProgram) {
    DriverLockGuard lock;
    ObjectNamespace* ns = context_->arbPrograms;
    const uint32_t name = ObjectNamespace::GenNames(ns, 1);
    ASSERT_NE(name, 0u);
    char* text = static_cast<char*>(std::malloc(8));
    std::memcpy(text, "shiny", 6);
    ASSERT_TRUE(ObjectNamespace::SetLabel(ns, name, text));
    BindArbProgram(context_, 1, name);
    ArbProgram* program = Bound(1);
    ASSERT_EQ(program->name, name);
    ASSERT_NE(program->label, nullptr);
    EXPECT_STREQ(program->label, "shiny");
    EXPECT_STREQ(ObjectNamespace::GetLabel(ns, name), "shiny");
    // A bound named program at context destruction is released with it
    // (the fixture's teardown; LeakSanitizer checks).
}

}  // namespace
