// Two contexts on two threads drawing with one shared program: each selects
// its own stage instances (the second compiles them on its first draw) while
// the other takes and drops references on the same program.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "gl/core/driver_lock.h"
#include "tests/glsl/program/program_objects_fixture.h"

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

using program_test::kFragment;
using program_test::kVertex;

class ProgramThreadTest : public program_test::ProgramObjectsTest {
  protected:
    // The driver and compiler locks, made as the library's load makes them:
    // without the driver lock its takes are no-ops and the contexts' first
    // uses of the shared program would race.
    void SetUp() override {
        ASSERT_TRUE(InitDriverGlobals());
        ProgramObjectsTest::SetUp();
    }
    void TearDown() override {
        ProgramObjectsTest::TearDown();
        ShutdownDriverGlobals();
    }
};

TEST_F(ProgramThreadTest, TwoContextsDrawWithOneSharedProgram) {
    const uint32_t name = LinkedProgram();
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1);
    auto second = SharingContext();
    const CompileContext compile = StageCompile();
    constexpr int kDraws = 50;
    std::vector<int32_t> selected[2];
    auto draw = [&](ProgramContext* context, int index) {
        SetCurrentContext(context->get());
        for (int i = 0; i < kDraws; ++i) {
            CurrentProgramState* state = context->CurrentState();
            CurrentProgramManager::UseProgram(state, context->get(), p);
            selected[index].push_back(CurrentProgramManager::SelectStageInstances(
                state, context->get(), compile, tables_));
            CurrentProgramManager::UseProgram(state, context->get(), nullptr);
        }
    };
    std::thread first(draw, ctx_.get(), 0);
    std::thread other(draw, second.get(), 1);
    first.join();
    other.join();
    SetCurrentContext(C());
    // Dropping the program releases a context's slots, so every draw selects
    // its two stages again, and always the context's own instances: one
    // instance per context and stage.
    for (const auto& counts : selected) {
        ASSERT_EQ(counts.size(), static_cast<size_t>(kDraws));
        for (int i = 0; i < kDraws; ++i) EXPECT_EQ(counts[i], 2) << i;
    }
    for (int s : {0, 4}) EXPECT_EQ(p->stageSets[s]->instances.size(), 2u);
    EXPECT_EQ(p->references, 1);
    second.reset();
    SetCurrentContext(C());
    for (int s : {0, 4}) EXPECT_EQ(p->stageSets[s]->instances.size(), 1u);
}

}  // namespace
