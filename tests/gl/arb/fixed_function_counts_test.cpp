// A repeated fixed-function draw's program validation allocates nothing and
// takes no lock once its generated programs are cached: the executable is
// linked with the allocation functions and pthread_mutex_lock wrapped, and
// counts the calls made while the validation runs.
#include <GL/gl.h>
#include <GL/glext.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "gl/arb/arb_program.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/state/enables.h"
#include "gl/state/lights.h"
#include "tests/hw/hw_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

void Count() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}
}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);
void* __real__Znwm(size_t size);
void* __real__Znam(size_t size);
void* __real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);

void* __wrap_malloc(size_t size) {
    Count();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    Count();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* pointer, size_t size) {
    Count();
    return __real_realloc(pointer, size);
}
void* __wrap__Znwm(size_t size) {
    Count();
    return __real__Znwm(size);
}
void* __wrap__Znam(size_t size) {
    Count();
    return __real__Znam(size);
}
void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
    Count();
    return __real__ZnwmRKSt9nothrow_t(size, tag);
}
void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
    Count();
    return __real__ZnamRKSt9nothrow_t(size, tag);
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (counting.load(std::memory_order_relaxed)) locks.fetch_add(1);
    return __real_pthread_mutex_lock(mutex);
}
}  // extern "C"

namespace {

class FixedFunctionCountsTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
};

// Unlit and lit vertex state, with the texture environment's program: the
// first validation generates and caches the programs, every later one with
// unchanged state finds them.
TEST_F(FixedFunctionCountsTest, RepeatedValidationAllocatesNothingAndTakesNoLock) {
    context_->draw.record.arraysSourced = 1;
    for (const bool lit : {false, true}) {
        if (lit) {
            gl::glEnable(GL_LIGHTING);
            gl::glEnable(GL_LIGHT0);
        }
        ASSERT_TRUE(UpdateFixedFunctionVertexProgram(context_));
        ASSERT_TRUE(UpdateTexEnvProgram(context_));
        ArbProgram* vertex = context_->arbProgramState.programs[kArbCurrentSlot + 0];
        ASSERT_NE(vertex, nullptr);
        const char* const what = lit ? "lit" : "unlit";
        allocations = 0;
        locks = 0;
        counting = true;
        bool ok = true;
        for (int i = 0; i < 100; ++i) ok = UpdateFixedFunctionVertexProgram(context_) && ok;
        counting = false;
        EXPECT_TRUE(ok);
        EXPECT_EQ(context_->arbProgramState.programs[kArbCurrentSlot + 0], vertex);
        EXPECT_EQ(allocations.load(), 0) << what;
        EXPECT_EQ(locks.load(), 0) << what;
        allocations = 0;
        locks = 0;
        counting = true;
        for (int i = 0; i < 100; ++i) ok = UpdateTexEnvProgram(context_) && ok;
        counting = false;
        EXPECT_TRUE(ok);
        EXPECT_EQ(allocations.load(), 0) << what;
        EXPECT_EQ(locks.load(), 0) << what;
    }
}

}  // namespace
