// A repeated fixed-function draw's program validation allocates nothing and
// takes no lock once its generated programs are cached: the executable is
// linked with the allocation functions and pthread_mutex_lock wrapped, and
// counts the calls made while the validation runs. The wrapped malloc can
// also fail the allocations of one size, which a program's source copy
// meets.
#include <GL/gl.h>
#include <GL/glext.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/core/object_kinds.h"
#include "gl/state/enables.h"
#include "gl/state/lights.h"
#include "tests/hw/hw_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> locks{0};
std::atomic<size_t> failedSize{0};  // malloc of this size answers null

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
    if (size != 0 && size == failedSize.load(std::memory_order_relaxed)) return nullptr;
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

// A compile whose source copy cannot be allocated still succeeds; the
// program then keeps no source, and the length and the string read back
// agree (no read of the old, shorter text for the new length).
TEST_F(FixedFunctionCountsTest, ProgramSourceAndLengthAgreeWhenTheCopyFails) {
    ArbProgram* program = CreateArbProgram(context_, 1, 9, GetArbProgramKind());
    ASSERT_NE(program, nullptr);
    const std::string shorter = "!!ARBfp1.0\nMOV result.color, 1;\nEND\n";
    ASSERT_TRUE(CompileArbProgram(context_, 1, GL_PROGRAM_FORMAT_ASCII_ARB,
                                  static_cast<int32_t>(shorter.size()), shorter.c_str(), program));
    ASSERT_EQ(program->sourceLength, shorter.size());
    // A length no other allocation of the compile has.
    std::string longer = "!!ARBfp1.0\nMOV result.color, 0.5;\n#";
    longer.append(4093 - longer.size() - 5, 'c');
    longer += "\nEND\n";
    ASSERT_EQ(longer.size(), 4093u);
    failedSize = longer.size() + 1;
    const bool compiled =
        CompileArbProgram(context_, 1, GL_PROGRAM_FORMAT_ASCII_ARB,
                          static_cast<int32_t>(longer.size()), longer.c_str(), program);
    failedSize = 0;
    ASSERT_TRUE(compiled);
    EXPECT_EQ(program->valid, 1);
    EXPECT_EQ(program->source, nullptr);
    EXPECT_EQ(program->sourceLength, 0u);
    // A later compile stores its copy again.
    ASSERT_TRUE(CompileArbProgram(context_, 1, GL_PROGRAM_FORMAT_ASCII_ARB,
                                  static_cast<int32_t>(longer.size()), longer.c_str(), program));
    ASSERT_NE(program->source, nullptr);
    EXPECT_EQ(program->sourceLength, longer.size());
    EXPECT_EQ(std::memcmp(program->source, longer.data(), longer.size()), 0);
    FreeArbProgram(context_, program);
}

}  // namespace
