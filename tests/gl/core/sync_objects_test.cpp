// Sync objects, glFlush and glFinish against the simulated kernel.
#include "gl/core/sync_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gl/core/context_state_word.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/draw_entry.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

using SyncTest = DrawContextTest;

GLsync Handle(uintptr_t name) {
    return reinterpret_cast<GLsync>(name);
}

GLint Status(GLsync sync) {
    GLint value = -1;
    gl::glGetSynciv(sync, GL_SYNC_STATUS, 1, nullptr, &value);
    return value;
}

TEST_F(SyncTest, FlushAndFinishSubmitTheDrawnBatch) {
    for (int finish = 0; finish < 2; ++finish) {
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        const size_t before = simk_batch_count(fd_);
        finish != 0 ? gl::glFinish() : gl::glFlush();
        ASSERT_EQ(simk_batch_count(fd_), before + 1);
        // The captured batch holds the primitive command of the draw.
        const simk_batch* batch = simk_get_batch(fd_, before);
        std::vector<uint32_t> words(batch->batch_len / 4);
        std::memcpy(words.data(), batch->bytes, words.size() * 4);
        const auto primitives = Decode(words);
        ASSERT_EQ(primitives.size(), 1u);
        EXPECT_EQ(primitives[0].count, 3u);
    }
    // Nothing recorded: nothing submitted.
    const size_t before = simk_batch_count(fd_);
    gl::glFlush();
    EXPECT_EQ(simk_batch_count(fd_), before);
}

TEST_F(SyncTest, FlushInsideBeginEndSubmitsNothing) {
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    context_->stateWord |= kStateBeginEnd;
    const size_t before = simk_batch_count(fd_);
    gl::glFlush();
    gl::glFinish();
    context_->stateWord &= ~kStateBeginEnd;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(simk_batch_count(fd_), before);
}

TEST_F(SyncTest, SyncKindMakesSyncObjects) {
    ObjectKindDescriptor* kind = GetSyncKind();
    auto* sync = static_cast<SyncObject*>(kind->Create(context_, 7));
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->name, 7u);
    EXPECT_EQ(sync->descriptor, kind);
    EXPECT_EQ(sync->references, 1);
    EXPECT_EQ(sync->creator, context_);
    EXPECT_NE(sync->fence, nullptr);
    kind->Destroy(context_, sync);
    // glFenceSync makes its objects through the same descriptor.
    GLsync handle = gl::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(handle, nullptr);
    {
        DriverLockGuard lock;
        auto* made = static_cast<SyncObject*>(ObjectNamespace::Lookup(
            context_->syncs, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->descriptor, kind);
    }
    gl::glDeleteSync(handle);
}

TEST_F(SyncTest, ArgumentErrors) {
    EXPECT_EQ(gl::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 1), nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(gl::glFenceSync(0, 0), nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));

    GLsync sync = gl::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_EQ(sync, Handle(1));
    const struct {
        GLsync sync;
        GLbitfield flags;
    } waits[] = {{sync, 2}, {Handle(99), 0}};
    for (const auto& w : waits) {
        EXPECT_EQ(gl::glClientWaitSync(w.sync, w.flags, 0), static_cast<GLenum>(GL_WAIT_FAILED));
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    }
    gl::glWaitSync(sync, 0, 0);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    GLint value = 7;
    GLsizei length = 9;
    gl::glGetSynciv(sync, GL_OBJECT_TYPE, 0, &length, &value);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(value, 7);
    gl::glGetSynciv(sync, GL_OBJECT_TYPE, 1, &length, &value);
    EXPECT_EQ(value, GL_SYNC_FENCE);
    EXPECT_EQ(length, 1);
    gl::glGetSynciv(sync, 0x1234, 1, &length, &value);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glGetSynciv(Handle(99), GL_OBJECT_TYPE, 1, &length, &value);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));

    gl::glDeleteSync(nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glDeleteSync(Handle(99));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDeleteSync(sync);
    EXPECT_EQ(gl::glIsSync(sync), GL_FALSE);
    // The freed name is handed out again.
    GLsync again = gl::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    EXPECT_EQ(again, Handle(1));
    gl::glDeleteSync(again);
}

TEST_F(SyncTest, FenceIsSignalledOnceItsBatchIsSubmittedAndDone) {
    GLsync sync = gl::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(Status(sync), GL_UNSIGNALED);
    EXPECT_EQ(gl::glClientWaitSync(sync, 0, 0), static_cast<GLenum>(GL_TIMEOUT_EXPIRED));
    const size_t before = simk_batch_count(fd_);
    // The flush bit submits, but a zero timeout makes no second poll.
    EXPECT_EQ(gl::glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0),
              static_cast<GLenum>(GL_TIMEOUT_EXPIRED));
    EXPECT_EQ(simk_batch_count(fd_), before + 1);
    // Polls report it signalled once the GPU is done with the batch (at
    // once when the GPU runs each batch at its submission).
    GLenum polled = GL_TIMEOUT_EXPIRED;
    while (polled == GL_TIMEOUT_EXPIRED) polled = gl::glClientWaitSync(sync, 0, 0);
    EXPECT_EQ(polled, static_cast<GLenum>(GL_ALREADY_SIGNALED));
    gl::glDeleteSync(sync);

    GLsync second = gl::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl::glFinish();
    EXPECT_EQ(Status(second), GL_SIGNALED);
    gl::glDeleteSync(second);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SyncTest, IsSyncIsTrueForAGeneratedNameWithoutObject) {
    ASSERT_NE(context_->syncs, nullptr);
    const uint32_t name = ObjectNamespace::GenNames(context_->syncs, 1);
    EXPECT_EQ(gl::glIsSync(Handle(name)), GL_TRUE);
    EXPECT_EQ(gl::glClientWaitSync(Handle(name), 0, 0), static_cast<GLenum>(GL_WAIT_FAILED));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glWaitSync(Handle(name), 0, GL_TIMEOUT_IGNORED);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDeleteSync(Handle(name));
}

TEST_F(SyncTest, WaitingThreadWakesWhenTheBatchIsSubmitted) {
    GLContext* other = Create();
    ASSERT_NE(other, nullptr);
    extras_.push_back(other);
    {
        DriverLockGuard lock;
        ASSERT_TRUE(ShareContextObjects(context_, other));
    }
    GLsync sync = gl::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(sync, nullptr);
    std::atomic<bool> started{false};
    GLenum result = 0;
    std::thread waiter([&] {
        SetCurrentContext(other);
        started = true;
        result = gl::glClientWaitSync(sync, 0, 10'000'000'000ull);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gl::glFlush();
    waiter.join();
    EXPECT_EQ(result, static_cast<GLenum>(GL_CONDITION_SATISFIED));
    gl::glDeleteSync(sync);
}

}  // namespace
