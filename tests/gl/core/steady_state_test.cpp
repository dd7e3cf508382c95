// A repeated draw with no state change allocates nothing, takes no lock and
// makes no kernel request. The test counts heap allocations with a hook and
// mutex locks by interposing pthread_mutex_lock for this executable.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>
#include <pthread.h>

#include <atomic>

#include "gl/core/sync_objects.h"
#include "gl/draw/draw_entry.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/state_entry.h"
#include "hw/batch_buffer.h"
#include "hw/shadow_updates.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
std::atomic<long> g_locks{0};
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Part of the sanitizer runtime's allocator interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void CountAllocation(const volatile void*, size_t) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void IgnoreFree(const volatile void*) {}
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
}  // namespace
#else
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#endif

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using LockFunction = int (*)(pthread_mutex_t*);
    static LockFunction real =
        reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    g_locks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}

namespace {

using SteadyStateTest = DrawContextTest;

size_t KernelRequests(int fd) {
    size_t total = 0;
    for (unsigned long request :
         {DRM_IOCTL_I915_GEM_EXECBUFFER2, DRM_IOCTL_I915_GEM_CREATE, DRM_IOCTL_I915_GEM_PWRITE,
          DRM_IOCTL_I915_GEM_MMAP, DRM_IOCTL_I915_GEM_MMAP_GTT, DRM_IOCTL_I915_GEM_BUSY,
          DRM_IOCTL_I915_GEM_WAIT, DRM_IOCTL_I915_GEM_SET_DOMAIN, DRM_IOCTL_GEM_CLOSE}) {
        total += simk_request_count(fd, request);
    }
    return total;
}

TEST_F(SteadyStateTest, RepeatedDrawAllocatesLocksAndCallsNothing) {
    for (int i = 0; i < 3; ++i) gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ASSERT_GT(BatchBuffer::FreeBytes(&context_->device.batch), 200u * 40u + 10240u);
    // The simulated kernel's counters take its own lock: read them outside
    // the counted stretch.
    const size_t requests = KernelRequests(fd_);
    const long allocations = g_allocations.load();
    const long locks = g_locks.load();
    for (int i = 0; i < 200; ++i) gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const long newAllocations = g_allocations.load() - allocations;
    const long newLocks = g_locks.load() - locks;
    EXPECT_EQ(newAllocations, 0);
    EXPECT_EQ(newLocks, 0);
    EXPECT_EQ(KernelRequests(fd_), requests);
    EXPECT_EQ(Primitives().size(), 203u);
    // The hooks do count: a flush allocates and talks to the kernel.
    gl::glFlush();
    EXPECT_GT(KernelRequests(fd_), requests);
}

TEST_F(SteadyStateTest, RedundantStateCallBeforeEachDrawToo) {
    // The entry sequence and the depth-state update of an unchanged state,
    // then the draw: the updater compares and marks nothing.
    auto stateAndDraw = [&] {
        if (GLContext* context = BeginStateEntry()) UpdateHwDepthState(context);
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    for (int i = 0; i < 3; ++i) stateAndDraw();
    const size_t requests = KernelRequests(fd_);
    const long allocations = g_allocations.load();
    const long locks = g_locks.load();
    const uint32_t offset = BatchBuffer::WriteOffset(&context_->device.batch);
    for (int i = 0; i < 200; ++i) stateAndDraw();
    EXPECT_EQ(g_allocations.load() - allocations, 0);
    EXPECT_EQ(g_locks.load() - locks, 0);
    EXPECT_EQ(KernelRequests(fd_), requests);
    // Only the primitives were written.
    EXPECT_EQ(BatchBuffer::WriteOffset(&context_->device.batch) - offset, 200u * 28);
}

TEST_F(SteadyStateTest, RepeatedIndexedDrawOfClientIndicesToo) {
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    auto draw = [&] {
        DrawCallRecord& record = context_->draw.record;
        record.clientIndices.cpuPointer = const_cast<uint16_t*>(indices);
        record.clientIndices.mappedPointer = record.clientIndices.cpuPointer;
        record.clientIndices.size = sizeof(indices);
        record.elementStore = &record.clientIndices;
        record.indexStore = &context_->bufferState.indexStore;
        record.indexType = GL_UNSIGNED_SHORT;
        record.indexOffset = 0;
        record.indexDataSize = sizeof(indices);
        record.indexRangeKnown = 0;
        record.indexed = 1;
        record.sourceKind = kIndicesFromClient;
        record.instanceCount = 1;
        RunDraw(context_, GL_TRIANGLES, 6);
    };
    for (int i = 0; i < 3; ++i) draw();
    const size_t requests = KernelRequests(fd_);
    const long allocations = g_allocations.load();
    const long locks = g_locks.load();
    for (int i = 0; i < 200; ++i) draw();
    EXPECT_EQ(g_allocations.load() - allocations, 0);
    EXPECT_EQ(g_locks.load() - locks, 0);
    EXPECT_EQ(KernelRequests(fd_), requests);
    EXPECT_EQ(Primitives().size(), 203u);
    EXPECT_EQ(context_->draw.record.uploadingDraws, 203u);
}

TEST_F(SteadyStateTest, RepeatedInternalOperationToo) {
    // A kernel-0 copy between two buffers, once built and compiled.
    BatchBuffer* batch = &context_->device.batch;
    OsBuffer* source = CreateLinearBuffer(batch->device, 64 * 32 * 4, 0);
    OsBuffer* target = CreateLinearBuffer(batch->device, 64 * 32 * 4, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    InternalKernelRun run{};
    run.source = source;
    run.destination = target;
    ASSERT_TRUE(BuildPlainSurfaceState(source, 0xC7, run.sourceState));
    ASSERT_TRUE(BuildPlainSurfaceState(target, 0xC7, run.destinationState));
    const InternalRectVertices corners = {
        {64, 32, 1, 1, 0, 1}, {0, 32, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
    std::memcpy(run.corners, corners, sizeof(corners));
    run.filter = GL_NEAREST;
    ASSERT_EQ(RunInternalKernel(context_, run), 1);
    ASSERT_GT(BatchBuffer::FreeBytes(batch), 10u * 1536u + 4096u);
    const size_t requests = KernelRequests(fd_);
    const long allocations = g_allocations.load();
    const long locks = g_locks.load();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(RunInternalKernel(context_, run), 1);
    EXPECT_EQ(g_allocations.load() - allocations, 0);
    EXPECT_EQ(g_locks.load() - locks, 0);
    EXPECT_EQ(KernelRequests(fd_), requests);
    gl::glFlush();
    OsDevice::ReleaseBuffer(source->device, source);
    OsDevice::ReleaseBuffer(target->device, target);
}

}  // namespace
