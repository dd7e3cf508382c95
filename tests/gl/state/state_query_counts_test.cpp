// The whole-state getters and glIsEnabled allocate nothing and take no lock:
// the executable is linked with malloc, calloc, realloc and
// pthread_mutex_lock wrapped, and counts the calls made while queries run.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "dri/frame_buffer_configs.h"
#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/state_queries.h"
#include "hw/hw_context_setup.h"
#include "os/platform_types.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> locks{0};
}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);

void* __wrap_malloc(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* pointer, size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    return __real_realloc(pointer, size);
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (counting.load(std::memory_order_relaxed)) locks.fetch_add(1);
    return __real_pthread_mutex_lock(mutex);
}
}  // extern "C"

namespace {

TEST(StateQueryCountsTest, QueriesAllocateNothingAndTakeNoLock) {
    LoadSettings();
    auto context = std::make_unique<GLContext>();
    ASSERT_EQ(CheckRequestedVersion(&context->request, 4, 0, kProfileCompatibility, false, false),
              0);
    FramebufferFormat format{};
    InitContextLimits(context.get(), &format);
    SetExtensionsForRequest(context->request, context->extensionEnables,
                            &context->enabledExtensionCount);
    ASSERT_EQ(InitHwContextLimits(context.get()), 1);
    InitContextState(context.get(), &format);
    SetCurrentContext(context.get());

    // The counter works: an allocation made here is seen.
    // (Through a volatile pointer: an optimising build drops a plain
    // malloc/free pair.)
    void* (*volatile allocate)(size_t) = std::malloc;
    counting = true;
    void* probe = allocate(16);
    counting = false;
    std::free(probe);
    ASSERT_EQ(allocations.exchange(0), 1);

    GLint integers[16];
    GLfloat floats[16];
    GLint64 wide[16];
    GLboolean flags[16];
    GLdouble doubles[16];
    counting = true;
    for (int i = 0; i < 100; ++i) {
        gl::glGetIntegerv(GL_VIEWPORT, integers);
        gl::glGetFloatv(GL_MODELVIEW_MATRIX, floats);
        gl::glGetIntegerv(GL_DEPTH_TEST, integers);
        gl::glGetInteger64v(GL_MAX_ELEMENT_INDEX, wide);
        gl::glGetBooleanv(GL_COLOR_WRITEMASK, flags);
        gl::glGetDoublev(GL_DEPTH_RANGE, doubles);
        gl::glGetIntegerv(0x1234, integers);  // the error path
        gl::glIsEnabled(GL_BLEND);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(locks.load(), 0);

    context->pendingError = GL_NO_ERROR;
    FreeContextState(context.get());
    ReleaseHwContextRecords(context.get());
    SetCurrentContext(nullptr);
}

}  // namespace
