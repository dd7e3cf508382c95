// DRI contexts through the test loader and pelo7_dri.so: creation and its
// error codes, sharing, binding on threads, the dispatch the loader receives,
// the drawable buffer protocol, flush and throttle. A few tests look at the
// driver's records behind the handles (the command buffer of a context, the
// front-flush operation of a drawable).
#include "dri/context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <i915_drm.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dri/drawable.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/texture/surface_format_descriptors.h"
#include "os/command_buffer.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/glapi.h"
#include "sim/loader/test_loader.h"

namespace {

constexpr unsigned kAttribDoubleBuffer = 20;

class ContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loader_.Open(PELO7_DRI_PATH)) << loader_.Error();
        const char* tmp = std::getenv("TMPDIR");
        pci_ = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
        fd_ = pci_->OpenDevice(SIMK_ID_GEN9);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        for (const ScreenConfig** it = configs_; *it != nullptr; ++it) {
            unsigned value = 0;
            loader_.Core()->getConfigAttrib(*it, kAttribDoubleBuffer, &value);
            if (value != 0 && doubleConfig_ == nullptr) doubleConfig_ = *it;
            if (value == 0 && singleConfig_ == nullptr) singleConfig_ = *it;
        }
        ASSERT_NE(doubleConfig_, nullptr);
        ASSERT_NE(singleConfig_, nullptr);
        TestLoader::SetDrawableSize(64, 48);
    }

    void TearDown() override {
        if (screen_ != nullptr) loader_.Core()->destroyScreen(screen_);
        TestLoader::FreeConfigs(configs_);
        loader_.Close();
        pci_.reset();
    }

    ContextWrapper* Create(int api, std::vector<uint32_t> attributes, unsigned* error) {
        return loader_.Dri2()->createContextAttribs(screen_, api, doubleConfig_, nullptr,
                                                    static_cast<unsigned>(attributes.size() / 2),
                                                    attributes.data(), error, nullptr);
    }

    Drawable* MakeDrawable(const ScreenConfig* config) {
        return loader_.Dri2()->createNewDrawable(screen_, config, nullptr);
    }

    static GLenum GetError() { return TestLoader::Call<GLenum()>("glGetError"); }
    static std::string Version() {
        if (TestLoader::CurrentEntry("glGetString") == nullptr) return {};
        auto* text = TestLoader::Call<const GLubyte*(GLenum)>("glGetString", GLenum{GL_VERSION});
        return text ? reinterpret_cast<const char*>(text) : "";
    }

    template <typename Record>
    const Record* ScreenRecordNamed(const char* name) {
        return reinterpret_cast<const Record*>(loader_.FindScreenExtension(screen_, name));
    }

    // Commits two no-op command words to the context's current batch, as the
    // state emitter does with its commands.
    static void RecordCommands(ContextWrapper* context) {
        CommandBuffer* buffer = context->context->device.commandBuffer;
        ASSERT_NE(buffer, nullptr);
        std::memset(buffer->commandArea + buffer->position, 0, 8);
        buffer->position += 8;
        context->context->device.batch.holdsCommands = 1;
    }

    size_t Batches() const { return simk_batch_count(fd_); }
    size_t Waits() const { return simk_request_count(fd_, DRM_IOCTL_I915_GEM_WAIT); }

    TestLoader loader_;
    std::unique_ptr<SimulatedPci> pci_;
    int fd_ = -1;
    ScreenRecord* screen_ = nullptr;
    const ScreenConfig** configs_ = nullptr;
    const ScreenConfig* doubleConfig_ = nullptr;
    const ScreenConfig* singleConfig_ = nullptr;
};

TEST_F(ContextTest, CreationReportsEachErrorCode) {
    struct Case {
        const char* what;
        int api;
        std::vector<uint32_t> attributes;
        unsigned error;
    };
    const Case cases[] = {
        {"compatibility default", 0, {}, 0},
        {"ES 1.0 becomes 1.1", 1, {0, 1, 1, 0}, 0},
        {"ES 2", 2, {}, 0},
        {"core 3.3", 3, {0, 3, 1, 3}, 0},
        {"ES 3.1", 4, {0, 3, 1, 1}, 0},
        {"debug flag only", 3, {0, 3, 1, 3, 2, 1}, 0},
        {"reset strategy", 0, {3, 1}, 0},
        {"API above 4", 5, {}, 2},
        {"unknown key before a valid version", 0, {4, 0, 0, 3}, 5},
        {"major version 0", 0, {0, 0}, 3},
        {"negative minor version", 0, {0, 3, 1, 0xFFFFFFFFu}, 3},
        {"version not in the table", 0, {0, 9, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned error = 99;
        ContextWrapper* context = Create(c.api, c.attributes, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(context != nullptr, c.error == 0);
        if (context != nullptr) loader_.Core()->destroyContext(context);
    }
    unsigned error = 99;
    EXPECT_EQ(
        loader_.Dri2()->createContextAttribs(reinterpret_cast<ScreenRecord*>(&error), 0,
                                             doubleConfig_, nullptr, 0, nullptr, &error, nullptr),
        nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(loader_.Dri2()->getAPIMask(screen_), 31u);
}

TEST_F(ContextTest, DispatchReachesEntriesByName) {
    unsigned error = 0;
    ContextWrapper* compat = Create(0, {}, &error);
    ContextWrapper* core = Create(3, {0, 3, 1, 3}, &error);
    ContextWrapper* es1 = Create(1, {}, &error);
    ASSERT_TRUE(compat && core && es1);
    Drawable* drawable = MakeDrawable(doubleConfig_);

    ASSERT_EQ(loader_.Core()->bindContext(compat, drawable, drawable), 1);
    ASSERT_NE(glapi::CurrentTable(), nullptr);
    // Existing entries are reached; subsystems not built yet share the no-op.
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    void* noop = TestLoader::CurrentEntry("glRectf");
    ASSERT_NE(noop, nullptr);
    EXPECT_NE(TestLoader::CurrentEntry("glGetError"), noop);
    EXPECT_NE(TestLoader::CurrentEntry("glPolygonStipple"), noop);
    EXPECT_NE(TestLoader::CurrentEntry("glLightfv"), noop);
    EXPECT_NE(TestLoader::CurrentEntry("glBegin"), noop);
    EXPECT_EQ(glapi::SignatureOf("glBitmap"), "iiffffp");
    TestLoader::Call<void(GLfloat)>("glEvalCoord1f", 0.5f);
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    void* compatTable = glapi::CurrentTable();

    // A core context installs its own table: the removed commands record
    // GL_INVALID_OPERATION and return 0.
    ASSERT_EQ(loader_.Core()->bindContext(core, drawable, drawable), 1);
    EXPECT_NE(glapi::CurrentTable(), compatTable);
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    EXPECT_EQ(TestLoader::Call<GLuint(GLsizei)>("glGenLists", 1), 0u);
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (!Version().empty()) {
        EXPECT_EQ(Version().rfind("3.3", 0), 0u) << Version();
    }

    // The compatibility table is shared again by the next compatibility bind.
    ASSERT_EQ(loader_.Core()->bindContext(compat, drawable, drawable), 1);
    EXPECT_EQ(glapi::CurrentTable(), compatTable);
    TestLoader::Call<void(GLfloat)>("glEvalCoord1f", 0.5f);
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_EQ(loader_.Core()->bindContext(es1, drawable, drawable), 1);
    if (!Version().empty()) {
        EXPECT_EQ(Version().rfind("OpenGL ES-CM 1.1", 0), 0u) << Version();
    }

    // Unbinding installs the default context and hands the loader null.
    const size_t nullSets = glapi::NullSetCount();
    EXPECT_EQ(loader_.Core()->unbindContext(es1), 1);
    EXPECT_EQ(glapi::CurrentTable(), nullptr);
    EXPECT_GT(glapi::NullSetCount(), nullSets);
    EXPECT_EQ(loader_.Core()->unbindContext(es1), 1);  // not bound here: nothing to do

    loader_.Core()->destroyContext(compat);
    loader_.Core()->destroyContext(core);
    loader_.Core()->destroyContext(es1);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, ARejectedNameLeavesItsLoaderSlotEmpty) {
    glapi::RejectName("glGetString");
    unsigned error = 0;
    ContextWrapper* context = Create(3, {0, 3, 1, 2}, &error);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(context, nullptr, nullptr), 1);
    EXPECT_EQ(TestLoader::CurrentEntry("glGetString"), nullptr);
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    glapi::Reset();
}

TEST_F(ContextTest, BindingOnTwoThreads) {
    unsigned error = 0;
    ContextWrapper* shared = Create(0, {}, &error);
    ContextWrapper* other = Create(0, {}, &error);
    ASSERT_TRUE(shared && other);
    Drawable* first = MakeDrawable(doubleConfig_);
    Drawable* second = MakeDrawable(singleConfig_);

    ASSERT_EQ(loader_.Core()->bindContext(shared, first, first), 1);
    int results[3] = {};
    std::thread sameDrawable([&] {
        results[0] = loader_.Core()->bindContext(shared, first, first);
        results[1] = GetError() == GL_NO_ERROR;
        // Unbound here, still bound on the main thread.
        results[2] = loader_.Core()->unbindContext(shared);
    });
    sameDrawable.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1);
    EXPECT_NE(glapi::CurrentTable(), nullptr);
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));

    int otherResult = 0;
    std::thread otherDrawable([&] {
        otherResult = loader_.Core()->bindContext(other, second, nullptr);
        loader_.Core()->unbindContext(other);
    });
    otherDrawable.join();
    EXPECT_EQ(otherResult, 1);

    // Destroyed while bound (unbound on one thread of two): it stays in the
    // bound-context map and goes only at the second unbind.
    const std::weak_ptr<ContextWrapper> watch = shared->self;
    loader_.Core()->destroyContext(shared);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(loader_.Core()->unbindContext(shared), 1);
    EXPECT_TRUE(watch.expired());
    loader_.Core()->destroyContext(other);
    loader_.Core()->destroyDrawable(first);
    loader_.Core()->destroyDrawable(second);
}

TEST_F(ContextTest, BuffersAreFetchedOncePerInvalidate) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    auto* flushRecord = reinterpret_cast<const DriFlushExtension*>(
        loader_.FindScreenExtension(screen_, kDriFlushName));
    ASSERT_NE(flushRecord, nullptr);

    const int before = loader_.getBuffersCalls();
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_EQ(loader_.getBuffersCalls(), before + 1);
    EXPECT_EQ(loader_.lastGetBuffersAttachmentCount(), 1);  // back-left only
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_EQ(loader_.getBuffersCalls(), before + 1);

    flushRecord->invalidate(drawable);
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_EQ(loader_.getBuffersCalls(), before + 2);
    // flush_with_flags with no flag and reason 3 does nothing.
    flushRecord->flushWithFlags(context, drawable, 0, 3);
    EXPECT_EQ(loader_.getBuffersCalls(), before + 2);

    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, SharingRules) {
    unsigned error = 99;
    ContextWrapper* base = Create(0, {}, &error);
    ASSERT_NE(base, nullptr);
    auto createShared = [&](ContextWrapper* share, int api, std::vector<uint32_t> attributes) {
        error = 99;
        return loader_.Dri2()->createContextAttribs(screen_, api, doubleConfig_, share,
                                                    static_cast<unsigned>(attributes.size() / 2),
                                                    attributes.data(), &error, nullptr);
    };

    // Unbound share context: shared.
    ContextWrapper* first = createShared(base, 0, {});
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(first->context->textures, base->context->textures);
    EXPECT_EQ(first->context->buffers, base->context->buffers);

    // Bound only on this thread as its current context: still shareable.
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_EQ(loader_.Core()->bindContext(base, drawable, drawable), 1);
    ContextWrapper* second = createShared(base, 3, {0, 3, 1, 3});
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(loader_.Core()->unbindContext(base), 1);

    // Bound on another thread: refused with error 0 and no context.
    std::promise<int> bound;
    std::promise<void> checked;
    std::thread other([&] {
        bound.set_value(loader_.Core()->bindContext(base, drawable, drawable));
        checked.get_future().wait();
        loader_.Core()->unbindContext(base);
    });
    ASSERT_EQ(bound.get_future().get(), 1);
    EXPECT_EQ(createShared(base, 0, {}), nullptr);
    EXPECT_EQ(error, 0u);
    checked.set_value();
    other.join();

    // A context on another screen number cannot be shared with.
    const int fd = pci_->OpenDevice(SIMK_ID_GEN9);
    ASSERT_GE(fd, 0);
    const ScreenConfig** otherConfigs = nullptr;
    ScreenRecord* otherScreen = loader_.CreateScreen(1, fd, &otherConfigs);
    ASSERT_NE(otherScreen, nullptr);
    ContextWrapper* foreign = loader_.Dri2()->createContextAttribs(
        otherScreen, 0, otherConfigs[0], nullptr, 0, nullptr, &error, nullptr);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(createShared(foreign, 0, {}), nullptr);
    EXPECT_EQ(error, 0u);
    loader_.Core()->destroyContext(foreign);
    loader_.Core()->destroyScreen(otherScreen);
    TestLoader::FreeConfigs(otherConfigs);

    for (ContextWrapper* context : {first, second, base}) loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, FirstBindSetsViewportAndScissorToTheDrawableSize) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    auto rectangle = [](GLenum pname) {
        std::vector<GLint> values(4, -1);
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", pname, values.data());
        return values;
    };
    const std::vector<GLint> expected = {0, 0, 64, 48};

    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_EQ(rectangle(GL_VIEWPORT), expected);
    EXPECT_EQ(rectangle(GL_SCISSOR_BOX), expected);

    // Later binds leave them to the application, even when the size changed.
    TestLoader::SetDrawableSize(100, 80);
    ScreenRecordNamed<DriFlushExtension>(kDriFlushName)->invalidate(drawable);
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_EQ(rectangle(GL_VIEWPORT), expected);
    EXPECT_EQ(rectangle(GL_SCISSOR_BOX), expected);

    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, UnbindRestoresTheDefaultContext) {
    unsigned error = 0;
    ContextWrapper* core = Create(3, {0, 3, 1, 3}, &error);
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(core, nullptr, nullptr), 1);
    auto* getError = reinterpret_cast<GLenum (*)()>(TestLoader::CurrentEntry("glGetError"));
    ASSERT_NE(getError, nullptr);
    // Leave an error pending on the core context.
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});

    ASSERT_EQ(loader_.Core()->unbindContext(core), 1);
    EXPECT_EQ(glapi::CurrentTable(), nullptr);
    // The driver's entries now act on the default context: nothing is
    // pending there, and the core context keeps its own error.
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(core->context->pendingError, static_cast<GLenum>(GL_INVALID_OPERATION));

    // A thread that never bound a context sees the same.
    GLenum threadError = GL_INVALID_ENUM;
    std::thread fresh([&] { threadError = getError(); });
    fresh.join();
    EXPECT_EQ(threadError, static_cast<GLenum>(GL_NO_ERROR));
    loader_.Core()->destroyContext(core);
}

// A context between glBegin and glEnd cannot be let go: unbinding it, or
// binding another context on its thread, fails and leaves it current, so
// that it stays reachable (destroyed while current, it goes at its last
// unbind). After glEnd both succeed, and a context destroyed while it was
// held that way is freed at that unbind (LeakSanitizer checks the test).
TEST_F(ContextTest, AContextBetweenBeginAndEndStaysCurrentUntilItEnds) {
    unsigned error = 0;
    ContextWrapper* first = Create(0, {}, &error);
    ContextWrapper* second = Create(0, {}, &error);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_NE(drawable, nullptr);
    auto clearRed = [] {
        GLfloat color[4] = {-1, -1, -1, -1};
        TestLoader::Call<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_COLOR_CLEAR_VALUE},
                                                 color);
        return color[0];
    };
    ASSERT_EQ(loader_.Core()->bindContext(first, drawable, drawable), 1);
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.5f, 0.0f, 0.0f,
                                                                0.0f);
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    ASSERT_EQ(first->context->stateWord & kStateInsideBeginEnd, kStateInsideBeginEnd);

    EXPECT_EQ(loader_.Core()->unbindContext(first), 0);
    EXPECT_EQ(loader_.Core()->bindContext(second, drawable, drawable), 0);
    loader_.Core()->destroyContext(first);
    // Still the first context: glEnd closes its primitive, its clear colour reads back.
    TestLoader::Call<void()>("glEnd");
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(clearRed(), 0.5f);

    ASSERT_EQ(loader_.Core()->bindContext(second, drawable, drawable), 1);
    EXPECT_EQ(clearRed(), 0.0f);
    ASSERT_EQ(loader_.Core()->unbindContext(second), 1);
    loader_.Core()->destroyContext(second);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, FlushSubmitsTheBatchOfABackBufferDrawable) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* back = MakeDrawable(doubleConfig_);
    Drawable* front = MakeDrawable(singleConfig_);
    const auto* flush = ScreenRecordNamed<DriFlushExtension>(kDriFlushName);
    ASSERT_NE(flush, nullptr);

    ASSERT_EQ(loader_.Core()->bindContext(context, back, back), 1);
    flush->flush(back);  // whatever creation and binding recorded
    const size_t before = Batches();
    flush->flush(back);  // nothing recorded since: nothing to submit
    EXPECT_EQ(Batches(), before);
    RecordCommands(context);
    flush->flush(front);  // not the draw drawable
    EXPECT_EQ(Batches(), before);
    const uint32_t invalidations = back->invalidateCount;
    flush->flush(back);
    ASSERT_EQ(Batches(), before + 1);
    EXPECT_EQ(back->invalidateCount, invalidations + 1);  // the loader offered DRI_UseInvalidate
    uint32_t header = 0;
    std::memcpy(&header, simk_get_batch(fd_, before)->bytes, sizeof(header));
    EXPECT_EQ(header, kBatchHeaderWord);

    RecordCommands(context);
    flush->flushWithFlags(context, back, 2, 3);
    EXPECT_EQ(Batches(), before + 2);

    // A single-buffered drawable renders to the front: the DRI flush leaves
    // the batch for glFlush.
    ASSERT_EQ(loader_.Core()->bindContext(context, front, front), 1);
    RecordCommands(context);
    const size_t afterBind = Batches();
    flush->flush(front);
    EXPECT_EQ(Batches(), afterBind);

    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(back);
    loader_.Core()->destroyDrawable(front);
}

TEST_F(ContextTest, ThrottleWaitsForTheBatchOfAnEarlierFrame) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    Drawable* other = MakeDrawable(doubleConfig_);
    const auto* flush = ScreenRecordNamed<DriFlushExtension>(kDriFlushName);
    const auto* throttle = ScreenRecordNamed<DriThrottleExtension>(kDriThrottleName);
    ASSERT_TRUE(flush && throttle);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    const uint32_t frames = context->context->device.commandBuffer->ringSlotCount;
    ASSERT_GT(frames, 0u);

    const size_t waits = Waits();
    // Each frame submits one batch; throttling itself submits nothing and
    // waits only once the ring holds a batch from `frames` frames ago.
    for (uint32_t frame = 0; frame < frames; ++frame) {
        RecordCommands(context);
        flush->flush(drawable);
        const size_t batches = Batches();
        throttle->throttle(context, drawable, 0);
        EXPECT_EQ(Batches(), batches);
        EXPECT_EQ(Waits(), waits) << "frame " << frame;
    }
    RecordCommands(context);
    flush->flush(drawable);
    throttle->throttle(context, other, 0);  // not the draw drawable
    EXPECT_EQ(Waits(), waits);
    simk_set_wait_timeouts(fd_, 2);  // the GPU is still busy for two waits
    flush->flushWithFlags(context, drawable, 0, 0);
    EXPECT_EQ(Waits(), waits + 3);

    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
    loader_.Core()->destroyDrawable(other);
}

// The DRI flush of a back-buffer drawable first forgets the joined-strip
// key and writes out what immediate mode still holds; a front-buffer
// drawable's flush leaves all of it to glFlush.
TEST_F(ContextTest, FlushWritesOutImmediateModeBeforeSubmitting) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* back = MakeDrawable(doubleConfig_);
    Drawable* front = MakeDrawable(singleConfig_);
    const auto* flush = ScreenRecordNamed<DriFlushExtension>(kDriFlushName);
    ASSERT_NE(flush, nullptr);
    GLContext* gl = context->context;
    auto hold = [gl] {
        gl->draw.concatenationKey = 0x1234;
        gl->bufferState.immediateVertexCount = 3;
        gl->stateWord |= kStatePrimitivesPending;
    };

    ASSERT_EQ(loader_.Core()->bindContext(context, front, front), 1);
    hold();
    flush->flush(front);
    EXPECT_EQ(gl->draw.concatenationKey, 0x1234u);
    EXPECT_NE(gl->stateWord & kStatePrimitivesPending, 0u);
    EXPECT_EQ(gl->bufferState.immediateVertexCount, 3u);

    ASSERT_EQ(loader_.Core()->bindContext(context, back, back), 1);
    hold();
    flush->flush(back);
    EXPECT_EQ(gl->draw.concatenationKey, 0u);
    EXPECT_EQ(gl->stateWord & kStatePrimitivesPending, 0u);
    EXPECT_EQ(gl->bufferState.immediateVertexCount, 0u);

    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(back);
    loader_.Core()->destroyDrawable(front);
}

// Draws and glBegin read the completeness of the drawable's own framebuffer
// record behind the window-system binding: incomplete gives
// GL_OUT_OF_MEMORY, complete lets the call through.
TEST_F(ContextTest, DrawsReadTheWindowFramebuffersCompleteness) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    Framebuffer* window = drawable->winsys.framebuffer;
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        void (*call)();
        void (*end)();  // glEnd after glBegin; errors are read outside the primitive
    };
    const Case cases[] = {
        {"glDrawArrays",
         [] {
             TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                                            3);
         },
         [] {}},
        {"glBegin", [] { TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_POINTS}); },
         [] { TestLoader::Call<void()>("glEnd"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first call validates the framebuffer; the second finds it clean.
        for (int round = 0; round < 2; ++round) {
            c.call();
            c.end();
            EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
            TestLoader::Call<void()>("glFlush");
        }
        EXPECT_EQ(window->complete, 1);
        window->complete = 0;
        c.call();
        EXPECT_EQ(GetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
        window->complete = 1;
        c.call();
        c.end();
        EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, FrontFlushOfASingleBufferedDrawableReachesTheLoader) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    struct Case {
        const ScreenConfig* config;
        int calls;
    };
    const Case cases[] = {{singleConfig_, 1}, {doubleConfig_, 0}};
    for (const Case& c : cases) {
        Drawable* drawable = MakeDrawable(c.config);
        ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
        // What glFlush does once something wrote the front buffer.
        const int before = loader_.flushFrontBufferCalls();
        for (int round = 0; round < 2; ++round) {
            drawable->winsys.frontWritten = 1;
            drawable->winsys.frontFlush(drawable);
        }
        EXPECT_EQ(loader_.flushFrontBufferCalls(), before + 2 * c.calls);
        ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
        loader_.Core()->destroyDrawable(drawable);
    }
    loader_.Core()->destroyContext(context);
}

TEST_F(ContextTest, FrontFlushWithoutFrontStorageOnlyClearsTheFlag) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(singleConfig_);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    drawable->winsys.framebuffer->allocatedSlotMask &= ~1u;  // the front has no storage
    const int before = loader_.flushFrontBufferCalls();
    drawable->winsys.frontWritten = 1;
    drawable->winsys.frontFlush(drawable);
    EXPECT_EQ(loader_.flushFrontBufferCalls(), before);
    EXPECT_EQ(drawable->winsys.frontWritten, 0);
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, WindowBuffersAreRefreshedOnlyWhileTheWindowIsTheDrawFramebuffer) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    const auto* flush = ScreenRecordNamed<DriFlushExtension>(kDriFlushName);
    ASSERT_NE(flush, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    GLuint name = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &name);
    TestLoader::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, name);
    const int calls = loader_.getBuffersCalls();
    flush->invalidate(drawable);
    TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    EXPECT_EQ(loader_.getBuffersCalls(), calls);  // a user framebuffer is bound
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));  // no attachment
    TestLoader::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
    TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    EXPECT_EQ(loader_.getBuffersCalls(), calls + 1);
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, ReadingTheFrontBufferAsksTheLoaderForIt) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_EQ(loader_.lastGetBuffersAttachmentCount(), 1);  // back-left only
    EXPECT_EQ(drawable->buffers.needsFront, 0);

    // The context reads the front-left slot now (as glReadBuffer(GL_FRONT) does).
    drawable->winsys.framebuffer->readBufferSlot = 0;
    context->context->drawBufferState.readBufferChanged = 1;
    const uint32_t invalidations = drawable->invalidateCount;
    const int calls = loader_.getBuffersCalls();
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_EQ(drawable->buffers.needsFront, 1);
    EXPECT_EQ(drawable->invalidateCount, invalidations + 1);
    EXPECT_EQ(loader_.getBuffersCalls(), calls + 1);
    EXPECT_EQ(loader_.lastGetBuffersAttachmentCount(), 2);  // front-left and back-left
    EXPECT_EQ(context->context->drawBufferState.readBufferChanged, 0);

    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, AFakeFrontFromTheLoaderGivesTheFrontName) {
    TestLoader::SetFrontAttachment(7);
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(singleConfig_);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    EXPECT_NE(drawable->buffers.frontName, -1);
    EXPECT_EQ(static_cast<uint32_t>(drawable->buffers.frontName),
              TestLoader::WindowBufferOf(0).name);
    TestLoader::SetFrontAttachment(0);
    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
}

TEST_F(ContextTest, TextureFromDrawableFlushesChecksBuffersAndChoosesTheFormat) {
    unsigned error = 0;
    ContextWrapper* context = Create(0, {}, &error);
    ASSERT_NE(context, nullptr);
    Drawable* drawable = MakeDrawable(doubleConfig_);
    Drawable* other = MakeDrawable(doubleConfig_);
    const auto* texBuffer = ScreenRecordNamed<DriTexBufferExtension>(kDriTexBufferName);
    ASSERT_NE(texBuffer, nullptr);
    ASSERT_EQ(loader_.Core()->bindContext(context, drawable, drawable), 1);
    const NamedBufferBinding& bound = context->context->namedBufferBinding;

    // The draw drawable: glFlush submits what was recorded first.
    RecordCommands(context);
    const size_t batches = Batches();
    texBuffer->setTexBuffer(context, GL_TEXTURE_2D, drawable);
    EXPECT_EQ(Batches(), batches + 1);
    EXPECT_EQ(bound.count, 1u);
    EXPECT_EQ(bound.description.format, static_cast<GLenum>(GL_RGBA));
    ASSERT_NE(bound.description.record, nullptr);
    EXPECT_EQ(bound.description.record->formatToken, 318);  // BGRA8
    EXPECT_EQ(bound.description.width, 64);
    EXPECT_EQ(bound.description.height, 48);

    // Another drawable: no flush; the buffer check fetches its buffers.
    RecordCommands(context);
    const int calls = loader_.getBuffersCalls();
    texBuffer->setTexBuffer2(context, GL_TEXTURE_2D, 0x20D9, other);
    EXPECT_EQ(Batches(), batches + 1);
    EXPECT_EQ(loader_.getBuffersCalls(), calls + 1);
    EXPECT_EQ(bound.count, 2u);
    EXPECT_EQ(bound.description.format, static_cast<GLenum>(GL_RGB));
    // 5-6-5 for a 5-6-5 drawable (this config), else 8-bit RGB.
    ASSERT_NE(other->winsys.format.colorFormat, nullptr);
    const bool is565 = other->winsys.format.colorFormat->formatToken == 309;
    EXPECT_TRUE(is565);
    EXPECT_EQ(bound.description.record->formatToken, 309);  // RGB565

    texBuffer->setTexBuffer2(context, GL_TEXTURE_2D, 0x1234, drawable);  // no such format
    EXPECT_EQ(bound.count, 2u);
    texBuffer->setTexBuffer(context, GL_TEXTURE_3D, drawable);
    EXPECT_EQ(GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(bound.count, 2u);

    ASSERT_EQ(loader_.Core()->unbindContext(context), 1);
    loader_.Core()->destroyContext(context);
    loader_.Core()->destroyDrawable(drawable);
    loader_.Core()->destroyDrawable(other);
}

}  // namespace
