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
#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/fixed_function/fixed_function_program_cache.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/arb/fixed_function/vertex_program_text.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/state/enables.h"
#include "gl/state/lights.h"
#include "tests/hw/hw_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> locks{0};
std::atomic<size_t> failedSize{0};  // malloc of this size answers null
// While failing is set, the failAt-th malloc call from the count's reset
// answers null.
std::atomic<bool> failing{false};
std::atomic<int> mallocCalls{0};
std::atomic<int> failAt{0};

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
    if (failing.load(std::memory_order_relaxed) && mallocCalls.fetch_add(1) + 1 == failAt.load())
        return nullptr;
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

// Each allocation of a cache miss failed in turn (a fresh context for each),
// the generated vertex and texture-environment programs: a failed generation
// or translation answers false, caches nothing and leaves the current
// program; a failed translation binds the built-in fragment kernel, which
// writes nothing. A failure the call outlives (a source copy, a kernel
// that falls back to the built-in one) still caches the program and makes
// it current. A failed kernel compile frees the kernel it had begun. The sweep ends at the first call that allocates fewer times
// than the failed index.
TEST_F(FixedFunctionCountsTest, EachFailedAllocationOfAMissCachesNothing) {
    for (const bool vertex : {true, false}) {
        SCOPED_TRACE(vertex ? "vertex program" : "texture-environment program");
        int failures = 0, fallbacks = 0;
        bool succeeded = false;
        for (int n = 1; n < 5000 && !succeeded; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            Close();
            ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
            context_->draw.record.arraysSourced = 1;
            gl::glEnable(GL_LIGHTING);
            gl::glEnable(GL_LIGHT0);
            gl::glEnable(GL_COLOR_SUM);
            HwContext* hw = &context_->device.hw;
            FixedFunctionVertexKey vertexKey{};
            BuildFixedFunctionVertexKey(context_, &vertexKey);
            TexEnvProgramKey fragmentKey{};
            BuildTexEnvProgramKey(context_, &fragmentKey);
            TextureEnvironmentProgramCache::Key cacheKey;
            std::memcpy(cacheKey.words, &fragmentKey, sizeof fragmentKey);
            FixedFunctionVertexProgramCache::Key vertexCacheKey;
            std::memcpy(vertexCacheKey.words, vertexKey.bytes, sizeof vertexKey.bytes);
            const auto cached = [&] {
                return vertex ? context_->device.fixedVertexCache.Find(vertexCacheKey) != nullptr
                              : context_->device.texEnvCache.Find(cacheKey) != nullptr;
            };
            ASSERT_FALSE(cached());
            ArbProgram* const currentVertex =
                context_->arbProgramState.programs[kArbCurrentSlot + 0];
            void* const currentFragment = context_->programSlots.fixedFragment;
            mallocCalls = 0;
            failAt = n;
            failing = true;
            const bool ok =
                vertex ? UpdateFixedFunctionVertexProgram(context_) : UpdateTexEnvProgram(context_);
            failing = false;
            if (ok) {
                succeeded = mallocCalls.load() < n;
                EXPECT_TRUE(cached());
                if (vertex) {
                    EXPECT_NE(context_->arbProgramState.programs[kArbCurrentSlot + 0],
                              currentVertex);
                } else {
                    EXPECT_NE(context_->programSlots.fixedFragment, currentFragment);
                }
                continue;
            }
            ++failures;
            EXPECT_FALSE(cached());
            if (vertex) {
                EXPECT_EQ(context_->arbProgramState.programs[kArbCurrentSlot + 0], currentVertex);
            } else {
                EXPECT_EQ(context_->programSlots.fixedFragment, currentFragment);
                if (hw->fragmentKernel == hw->defaultFragmentKernel) ++fallbacks;
            }
        }
        EXPECT_TRUE(succeeded);
        EXPECT_GT(failures, 0);
        if (!vertex) EXPECT_GT(fallbacks, 0) << "no failed translation bound the built-in kernel";
    }
}

// An enabled fragment program recompiled with each allocation of the
// compile failed in turn, after it had drawn: when the call fails, the next
// draw either records GL_INVALID_OPERATION (the program lost its
// translation) or draws with the program's own kernel (the failure came
// before the parse result reached the program, which keeps its old text);
// a draw that records no error never runs the built-in kernel, which writes
// nothing.
TEST_F(FixedFunctionCountsTest, AFragmentProgramWhoseRecompileFailedDrawsOrRefuses) {
    const std::string first = "!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n";
    const std::string second =
        "!!ARBfp1.0\nTEMP t;\nMUL t, fragment.color, program.local[1];\n"
        "ADD result.color, t, program.env[2];\nEND\n";
    static const float vertices[3][3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    int failures = 0, refused = 0;
    bool succeeded = false;
    for (int n = 1; n < 20000 && !succeeded; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Close();
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        gl::glVertexPointer(3, GL_FLOAT, 0, vertices);
        gl::glEnableClientState(GL_VERTEX_ARRAY);
        gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 1);
        gl::glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                               static_cast<GLsizei>(first.size()), first.c_str());
        gl::glEnable(GL_FRAGMENT_PROGRAM_ARB);
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        HwContext* hw = &context_->device.hw;
        ASSERT_NE(hw->fragmentKernel, hw->defaultFragmentKernel);
        mallocCalls = 0;
        failAt = n;
        failing = true;
        gl::glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                               static_cast<GLsizei>(second.size()), second.c_str());
        failing = false;
        const GLenum compiled = gl::glGetError();
        if (compiled == GL_NO_ERROR) {
            succeeded = mallocCalls.load() < n;
            continue;
        }
        ++failures;
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        const GLenum drawn = gl::glGetError();
        const ArbProgram* program = context_->arbProgramState.programs[kArbBoundSlot + 1];
        ASSERT_NE(program, nullptr);
        if (program->valid == 0) {
            ++refused;
            EXPECT_EQ(drawn, static_cast<GLenum>(GL_INVALID_OPERATION));
        } else {
            EXPECT_EQ(drawn, static_cast<GLenum>(GL_NO_ERROR));
        }
        if (drawn == GL_NO_ERROR) EXPECT_NE(hw->fragmentKernel, hw->defaultFragmentKernel);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 0);
    EXPECT_GT(refused, 0) << "no failure reached the program's translation";
}

}  // namespace
