// Query objects through the test loader on the simulated device: the GPU
// writes the snapshots (timestamps, depth counts, stream counters set
// through the simulator) and the getters compute the results from them.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/batch_decoder.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr uint64_t kUnset = 0xDEADBEEFCAFEull;

class QueryLoaderTest : public LoaderScreenTest {
  protected:
    void TearDown() override {
        simk_set_timestamp(0, 0);
        LoaderScreenTest::TearDown();
    }

    static GLenum Error() { return Gl<GLenum()>("glGetError"); }
    static GLuint Gen() {
        GLuint id = 0;
        Gl<void(GLsizei, GLuint*)>("glGenQueries", GLsizei{1}, &id);
        return id;
    }
    static void Begin(GLenum target, GLuint id, GLuint index = 0) {
        Gl<void(GLenum, GLuint, GLuint)>("glBeginQueryIndexed", target, index, id);
    }
    static void End(GLenum target, GLuint index = 0) {
        Gl<void(GLenum, GLuint)>("glEndQueryIndexed", target, index);
    }
    static void Flush() { Gl<void()>("glFlush"); }
    static uint64_t Result(GLuint id) {
        GLuint64 value = kUnset;
        Gl<void(GLuint, GLenum, GLuint64*)>("glGetQueryObjectui64v", id, GLenum{GL_QUERY_RESULT},
                                            &value);
        return value;
    }
    static GLint Available(GLuint id) {
        GLint value = -1;
        Gl<void(GLuint, GLenum, GLint*)>("glGetQueryObjectiv", id,
                                         GLenum{GL_QUERY_RESULT_AVAILABLE}, &value);
        return value;
    }
    static void Counter(GLuint id, GLenum target = GL_TIMESTAMP) {
        Gl<void(GLuint, GLenum)>("glQueryCounter", id, target);
    }
    static GLint Current(GLenum target, GLuint index = 0) {
        GLint value = -1;
        Gl<void(GLenum, GLuint, GLenum, GLint*)>("glGetQueryIndexediv", target, index,
                                                 GLenum{GL_CURRENT_QUERY}, &value);
        return value;
    }
    static void BeginCondition(GLuint id, GLenum mode) {
        Gl<void(GLuint, GLenum)>("glBeginConditionalRender", id, mode);
    }
    static void EndCondition() { Gl<void()>("glEndConditionalRender"); }
    static void Clear() { Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT}); }

    // The kernel context the driver's batches run in (its registers and
    // depth count last across batches).
    uint32_t GpuContext() {
        Flush();
        const size_t count = simk_batch_count(fd_);
        EXPECT_GT(count, 0u);
        const uint32_t id = count > 0 ? simk_get_batch(fd_, count - 1)->context_id : 0;
        EXPECT_NE(id, 0u);
        return id;
    }
    void SetSamples(uint64_t count) { simk_gpu_set_samples_passed(fd_, gpu_, count); }
    void SetRegister64(uint32_t reg, uint64_t value) {
        simk_gpu_set_register(fd_, gpu_, reg, static_cast<uint32_t>(value));
        simk_gpu_set_register(fd_, gpu_, reg + 4, static_cast<uint32_t>(value >> 32));
    }
    DecodedBatch LastBatch() const {
        const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        return DecodeBatch(b->bytes, b->batch_len);
    }
    void Open(int api = 0, std::vector<uint32_t> attributes = {}) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_NO_FATAL_FAILURE(Bind(api, attributes));
        gpu_ = GpuContext();
    }

    // Draws go to a framebuffer of the application's, cleared once.
    void DrawToOwnFramebuffer(GLsizei size = 32) {
        GLuint framebuffer = 0, color = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{1}, &color);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, color);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                   GLenum{GL_RGBA8}, size, size);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, color);
        Clear();  // the new framebuffer's validation and flushes
        Flush();
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A 32 x 32 renderbuffer of `format` at `attachment` of the bound
    // framebuffer.
    static void AttachDepth(GLenum format, GLenum attachment) {
        GLuint depth = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{1}, &depth);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, depth);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                   GLenum{GL_RENDERBUFFER}, format, GLsizei{32},
                                                   GLsizei{32});
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_FRAMEBUFFER}, attachment,
                                                 GLenum{GL_RENDERBUFFER}, depth);
    }

    uint32_t gpu_ = 0;
};

TEST_F(QueryLoaderTest, TimerQueriesReadTheGpuTimestampInNanoseconds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // ticks x 80, begin and end in separate batches; a wrap between begin
    // and end gives the modular difference.
    struct Case {
        uint64_t begin, end, expected;
    };
    for (const Case& c : {Case{5000, 6000, 80000}, Case{~uint64_t{0} - 9, 5, 15 * 80}}) {
        const GLuint id = Gen();
        simk_set_timestamp(1, c.begin);
        Begin(GL_TIME_ELAPSED, id);
        Flush();
        simk_set_timestamp(1, c.end);
        End(GL_TIME_ELAPSED);
        EXPECT_EQ(Result(id), c.expected);
        EXPECT_EQ(Result(id), c.expected) << "a second read";
        EXPECT_EQ(Available(id), 1);
    }
    // A timestamp query ends at once: never active, in no slot.
    const GLuint stamp = Gen();
    simk_set_timestamp(1, 1);
    Counter(stamp);
    EXPECT_EQ(Current(GL_TIMESTAMP), 0);
    EXPECT_EQ(Result(stamp), 80u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QueryLoaderTest, OcclusionQueriesCountTheDepthPassesBetweenBeginAndEnd) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint64_t big = (uint64_t{1} << 32) + 5;
    struct Case {
        GLenum target;
        uint64_t added, expected;
    };
    const Case cases[] = {
        {GL_SAMPLES_PASSED, big, big},
        {GL_SAMPLES_PASSED, 0, 0},
        {GL_ANY_SAMPLES_PASSED, 0, 0},
        {GL_ANY_SAMPLES_PASSED, 17, 1},
        {GL_ANY_SAMPLES_PASSED_CONSERVATIVE, big, 1},
        {GL_ANY_SAMPLES_PASSED_CONSERVATIVE, 0, 0},
    };
    uint64_t samples = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " + " + std::to_string(c.added));
        const GLuint id = Gen();
        SetSamples(samples);
        Begin(c.target, id);
        Flush();
        samples += c.added;
        SetSamples(samples);
        End(c.target);
        EXPECT_EQ(Result(id), c.expected);
        if (c.expected == big) {
            GLint low = -1;
            GLuint ulow = 0;
            GLint64 wide = -1;
            Gl<void(GLuint, GLenum, GLint*)>("glGetQueryObjectiv", id, GLenum{GL_QUERY_RESULT},
                                             &low);
            Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", id, GLenum{GL_QUERY_RESULT},
                                              &ulow);
            Gl<void(GLuint, GLenum, GLint64*)>("glGetQueryObjecti64v", id, GLenum{GL_QUERY_RESULT},
                                               &wide);
            EXPECT_EQ(low, 5);
            EXPECT_EQ(ulow, 5u);
            EXPECT_EQ(static_cast<uint64_t>(wide), big);
        }
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// GL counts the samples that draws pass, never the driver's own passes:
// clears, mipmap generation and texture copies run as GPU draws too, and
// add nothing to an occlusion query. A quad over the whole 32 x 32
// framebuffer passes 1,024 samples, alone or with a clear after it.
TEST_F(QueryLoaderTest, OcclusionQueriesCountDrawsButNotClearsOrCopies) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    AttachDepth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
    GLuint texture = 0;
    Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    const std::vector<uint8_t> texels(16 * 16 * 4, 0x5A);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 16, 16, 0, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels.data()));
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const auto quad = [] { Gl<void(GLint, GLint, GLint, GLint)>("glRecti", -1, -1, 1, 1); };
    const auto clearAll = [] {
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                                                   GL_STENCIL_BUFFER_BIT});
    };
    struct Case {
        const char* name;
        std::function<void()> run;
        uint64_t expected;
    };
    const Case cases[] = {
        {"quad", quad, 32 * 32},
        {"colour, depth and stencil clear", clearAll, 0},
        {"scissored clear",
         [&] {
             Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 3, 5, 20, 9);
             Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
             clearAll();
             Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
         },
         0},
        {"generated mipmaps",
         [] { Gl<void(GLenum)>("glGenerateMipmap", GLenum{GL_TEXTURE_2D}); }, 0},
        {"copied texture image",
         [] {
             Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
                 "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RGBA8}, 0, 0, 16, 16, 0);
         },
         0},
        {"quad, then a clear",
         [&] {
             quad();
             clearAll();
         },
         32 * 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GLuint id = Gen();
        Begin(GL_SAMPLES_PASSED, id);
        c.run();
        End(GL_SAMPLES_PASSED);
        EXPECT_EQ(Result(id), c.expected);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Pixel rectangles and bitmaps make fragments as draws do: a query counts
// those that pass the per-fragment tests, whether or not a colour is
// written and whichever path draws them. A 2 x 3 image gives 6 fragments,
// a bitmap one per set bit (0xA5: 4).
TEST_F(QueryLoaderTest, PixelRectanglesAndBitmapsCountTheirFragments) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    const std::vector<uint8_t> image(2 * 3 * 4, 0x80);
    const GLubyte bits[4] = {0xA5, 0, 0, 0};
    const auto draw = [&] {
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glDrawPixels", GLsizei{2}, GLsizei{3}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<const void*>(image.data()));
    };
    const auto copy = [] {
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, GLsizei{3},
                                                         GLsizei{2}, GLenum{GL_COLOR});
    };
    const auto bitmap = [&] {
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", GLsizei{8}, GLsizei{1}, 0.0f, 0.0f, 0.0f, 0.0f, bits);
    };
    const auto colourMask = [](GLboolean on) {
        Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", on, on, on, on);
    };
    const auto alphaTest = [](GLenum func) {
        Gl<void(GLenum)>("glEnable", GLenum{GL_ALPHA_TEST});
        Gl<void(GLenum, GLfloat)>("glAlphaFunc", func, 0.0f);
    };
    struct Case {
        const char* name;
        std::function<void()> setup, run;
        GLenum target;
        uint64_t expected;
    };
    const auto none = [] {};
    const Case cases[] = {
        {"glDrawPixels", none, draw, GL_SAMPLES_PASSED, 6},
        {"glDrawPixels, nothing written", [&] { colourMask(GL_FALSE); }, draw, GL_SAMPLES_PASSED,
         6},
        {"glDrawPixels, nothing written, any samples", [&] { colourMask(GL_FALSE); }, draw,
         GL_ANY_SAMPLES_PASSED, 1},
        {"glDrawPixels, alpha test always", [&] { alphaTest(GL_ALWAYS); }, draw, GL_SAMPLES_PASSED,
         6},
        {"glDrawPixels, alpha test never", [&] { alphaTest(GL_NEVER); }, draw, GL_SAMPLES_PASSED,
         0},
        {"glCopyPixels", none, copy, GL_SAMPLES_PASSED, 6},
        {"glCopyPixels, nothing written", [&] { colourMask(GL_FALSE); }, copy, GL_SAMPLES_PASSED,
         6},
        {"glCopyPixels, alpha test never", [&] { alphaTest(GL_NEVER); }, copy, GL_SAMPLES_PASSED,
         0},
        {"glBitmap", none, bitmap, GL_SAMPLES_PASSED, 4},
        {"glBitmap, nothing written", [&] { colourMask(GL_FALSE); }, bitmap, GL_SAMPLES_PASSED, 4},
        {"glBitmap, least significant bit first",
         [] { Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, GLint{1}); },
         bitmap, GL_SAMPLES_PASSED, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gl<void(GLint, GLint)>("glWindowPos2i", 4, 4);
        c.setup();
        const GLuint id = Gen();
        Begin(c.target, id);
        c.run();
        End(c.target);
        EXPECT_EQ(Result(id), c.expected);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        colourMask(GL_TRUE);
        Gl<void(GLenum)>("glDisable", GLenum{GL_ALPHA_TEST});
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, GLint{0});
    }
}

TEST_F(QueryLoaderTest, PrimitiveQueriesStoreTheirStreamsCounters) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const GLuint generated = Gen(), written = Gen(), generated3 = Gen();
    Begin(GL_PRIMITIVES_GENERATED, generated, 2);
    Begin(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, written, 2);
    Begin(GL_PRIMITIVES_GENERATED, generated3, 3);  // streams have slots of their own
    EXPECT_EQ(Current(GL_PRIMITIVES_GENERATED, 2), static_cast<GLint>(generated));
    EXPECT_EQ(Current(GL_PRIMITIVES_GENERATED, 3), static_cast<GLint>(generated3));
    EXPECT_EQ(Current(GL_PRIMITIVES_GENERATED, 1), 0);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Flush();
    SetRegister64(0x5240 + 16, (uint64_t{1} << 32) + 7);  // storage needed, stream 2
    SetRegister64(0x5200 + 16, 3);                        // primitives written, stream 2
    SetRegister64(0x5240 + 24, 11);                       // storage needed, stream 3
    SetRegister64(0x5240, 99);                            // stream 0: not asked for
    End(GL_PRIMITIVES_GENERATED, 2);
    End(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 2);
    End(GL_PRIMITIVES_GENERATED, 3);
    Flush();
    // The end batch stores both halves of each stream's register.
    std::vector<uint32_t> stored;
    for (const BatchCommand& command : LastBatch().commands) {
        if (std::string(command.name) == "register-to-memory") stored.push_back(command[1]);
    }
    for (uint32_t reg : {0x5250u, 0x5254u, 0x5210u, 0x5214u, 0x5258u, 0x525Cu}) {
        EXPECT_NE(std::find(stored.begin(), stored.end(), reg), stored.end()) << std::hex << reg;
    }
    EXPECT_EQ(Result(generated), (uint64_t{1} << 32) + 7);
    EXPECT_EQ(Result(written), 3u);
    EXPECT_EQ(Result(generated3), 11u);
}

TEST_F(QueryLoaderTest, ReBeginningAnEndedQueryFirstWaitsForItsResult) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const GLuint id = Gen();
    SetSamples(10);
    Begin(GL_SAMPLES_PASSED, id);
    Flush();
    SetSamples(14);
    End(GL_SAMPLES_PASSED);
    const size_t before = simk_batch_count(fd_);
    Begin(GL_SAMPLES_PASSED, id);  // the old end must reach the GPU first
    EXPECT_EQ(simk_batch_count(fd_), before + 1);
    Flush();
    SetSamples(20);
    End(GL_SAMPLES_PASSED);
    EXPECT_EQ(Result(id), 6u);
}

TEST_F(QueryLoaderTest, AResultWhoseBatchWasRefusedIsCompleteAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const GLuint id = Gen();
    SetSamples(10);
    Begin(GL_SAMPLES_PASSED, id);
    SetSamples(30);
    End(GL_SAMPLES_PASSED);
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2, 1, EIO);
    // The words stay unwritten: equal, so no samples.
    EXPECT_EQ(Result(id), 0u);
    EXPECT_EQ(Available(id), 1);
    // The record can be begun again and counts normally.
    Begin(GL_SAMPLES_PASSED, id);
    Flush();
    SetSamples(35);
    End(GL_SAMPLES_PASSED);
    EXPECT_EQ(Result(id), 5u);
}

TEST_F(QueryLoaderTest, QueriesThatWouldNotFitSubmitTheBatchFirst) {
    ASSERT_NO_FATAL_FAILURE(Open());
    simk_set_timestamp(1, 3);
    const size_t before = simk_batch_count(fd_);
    std::vector<GLuint> ids(1200);
    Gl<void(GLsizei, GLuint*)>("glGenQueries", static_cast<GLsizei>(ids.size()), ids.data());
    for (GLuint id : ids) Counter(id);
    for (GLuint id : ids) ASSERT_EQ(Result(id), 240u) << id;
    const size_t after = simk_batch_count(fd_);
    EXPECT_GE(after - before, 2u);
    for (size_t i = before; i < after; ++i) {
        const simk_batch* b = simk_get_batch(fd_, i);
        EXPECT_TRUE(b->gpu_ended) << i << ": " << (b->gpu_fault ? b->gpu_fault : "");
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each row: the calls, then the error the last one records.
TEST_F(QueryLoaderTest, EntryPointChecks) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    const GLuint a = Gen(), b = Gen(), timer = Gen();
    Begin(GL_TIME_ELAPSED, timer);
    End(GL_TIME_ELAPSED);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    Begin(GL_ANY_SAMPLES_PASSED, a);
    // glGenQueries while a query is active generates a fresh name.
    GLuint generated = 0;
    Gl<void(GLsizei, GLuint*)>("glGenQueries", GLsizei{1}, &generated);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_NE(generated, 0u);
    EXPECT_NE(generated, a);
    EXPECT_NE(generated, b);
    EXPECT_NE(generated, timer);
    Begin(GL_SAMPLES_PASSED, b);  // another occlusion target is active
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Begin(GL_ANY_SAMPLES_PASSED, b);  // the same target
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    End(GL_SAMPLES_PASSED);  // not the active query's target
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Current(GL_ANY_SAMPLES_PASSED), static_cast<GLint>(a));
    EXPECT_EQ(Current(GL_SAMPLES_PASSED), 0);
    GLint value = -1;
    Gl<void(GLuint, GLenum, GLint*)>("glGetQueryObjectiv", a, GLenum{GL_QUERY_RESULT}, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "active";
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", a), GL_TRUE) << "active";
    // glDeleteQueriesARB refuses a list with an active query, the ids
    // before it included; glDeleteQueries deletes them all.
    const GLuint list[] = {timer, a};
    Gl<void(GLsizei, const GLuint*)>("glDeleteQueriesARB", GLsizei{2}, list);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", timer), GL_TRUE);
    Gl<void(GLsizei, const GLuint*)>("glDeleteQueries", GLsizei{2}, list);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", timer), GL_FALSE);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", a), GL_FALSE);
    // Deleting the active query unbound it from this context: it ended,
    // glEndQuery finds no query and the target takes a new one.
    EXPECT_EQ(Current(GL_ANY_SAMPLES_PASSED), 0);
    End(GL_ANY_SAMPLES_PASSED);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Begin(GL_SAMPLES_PASSED, b);
    End(GL_SAMPLES_PASSED);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // Likewise a primitive query of stream 2, and a timer.
    const GLuint primitives = Gen(), elapsed = Gen();
    Gl<void(GLenum, GLuint, GLuint)>("glBeginQueryIndexed", GLenum{GL_PRIMITIVES_GENERATED},
                                     GLuint{2}, primitives);
    Begin(GL_TIME_ELAPSED, elapsed);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const GLuint both[] = {primitives, elapsed};
    Gl<void(GLsizei, const GLuint*)>("glDeleteQueries", GLsizei{2}, both);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Gl<void(GLenum, GLuint)>("glEndQueryIndexed", GLenum{GL_PRIMITIVES_GENERATED}, GLuint{2});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    End(GL_TIME_ELAPSED);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    struct Row {
        const char* what;
        GLenum target;
        GLuint index;
        GLuint id;
        GLenum error;
    };
    const GLuint fresh = Gen();
    const GLuint timer2 = Gen();
    Begin(GL_TIME_ELAPSED, timer2);
    End(GL_TIME_ELAPSED);
    const Row begins[] = {
        {"unknown target", GL_TEXTURE_2D, 0, fresh, GL_INVALID_ENUM},
        {"timestamp", GL_TIMESTAMP, 0, fresh, GL_INVALID_ENUM},
        {"index 4", GL_PRIMITIVES_GENERATED, 4, fresh, GL_INVALID_VALUE},
        {"id 0", GL_SAMPLES_PASSED, 0, 0, GL_INVALID_OPERATION},
        {"other target", GL_SAMPLES_PASSED, 0, timer2, GL_INVALID_OPERATION},
    };
    for (const Row& row : begins) {
        Begin(row.target, row.id, row.index);
        EXPECT_EQ(Error(), row.error) << row.what;
        EXPECT_EQ(Current(GL_SAMPLES_PASSED), 0) << row.what;
    }
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", fresh), GL_FALSE) << "never begun";
    Gl<void(GLuint, GLenum, GLint*)>("glGetQueryObjectiv", fresh, GLenum{GL_QUERY_RESULT}, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "never begun";
    // An index above 0 of a target without streams counts as 0.
    Begin(GL_TIME_ELAPSED, fresh, 2);
    EXPECT_EQ(Current(GL_TIME_ELAPSED), static_cast<GLint>(fresh));
    End(GL_TIME_ELAPSED, 1);
    EXPECT_EQ(Current(GL_TIME_ELAPSED), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    End(GL_TIME_ELAPSED);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "nothing active";

    // glQueryCounter: only GL_TIMESTAMP, never on a name of another target;
    // a name never generated is accepted.
    Counter(fresh, GL_TIME_ELAPSED);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Counter(fresh);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Counter(0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Counter(5000);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", 5000), GL_TRUE);

    GLint bits = -1;
    Gl<void(GLenum, GLenum, GLint*)>("glGetQueryiv", GLenum{GL_TIMESTAMP},
                                     GLenum{GL_QUERY_COUNTER_BITS}, &bits);
    EXPECT_EQ(bits, 64);
    value = -1;
    Gl<void(GLenum, GLenum, GLint*)>("glGetQueryiv", GLenum{GL_TIMESTAMP}, GLenum{GL_TEXTURE_2D},
                                     &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(value, -1);
    GLuint64 unchanged = kUnset;
    Gl<void(GLuint, GLenum, GLuint64*)>("glGetQueryObjectui64v", GLuint{5000},
                                        GLenum{GL_QUERY_RESULT_NO_WAIT}, &unchanged);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(unchanged, kUnset);
    GLuint untouched = 77;
    Gl<void(GLsizei, GLuint*)>("glGenQueries", GLsizei{-1}, &untouched);
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Gl<void(GLsizei, const GLuint*)>("glDeleteQueries", GLsizei{-1}, list);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Gl<void(GLsizei, const GLuint*)>("glDeleteQueriesARB", GLsizei{-1}, list);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Inside glBegin/glEnd.
    Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", 5000), GL_FALSE);
    Gl<void()>("glEnd");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(QueryLoaderTest, NamesNeverGeneratedAreAcceptedOnlyByCompatibilityContexts) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    Begin(GL_SAMPLES_PASSED, 40);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    End(GL_SAMPLES_PASSED);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", 40), GL_TRUE);
    EXPECT_EQ(Gen(), 1u) << "the lowest free name";

    ASSERT_NO_FATAL_FAILURE(Bind(3, {0, 3, 1, 3}));  // OpenGL 3.3 core
    Begin(GL_SAMPLES_PASSED, 40);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    ASSERT_NO_FATAL_FAILURE(Bind(2, {0, 3, 1, 0}));  // OpenGL ES 3.0
    const auto begin = [](GLenum target, GLuint id) {
        Gl<void(GLenum, GLuint)>("glBeginQueryEXT", target, id);
    };
    begin(GL_ANY_SAMPLES_PASSED, 40);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    GLuint id = 0;
    Gl<void(GLsizei, GLuint*)>("glGenQueriesEXT", GLsizei{1}, &id);
    begin(GL_SAMPLES_PASSED, id);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    begin(GL_ANY_SAMPLES_PASSED, id);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Gl<void(GLenum)>("glEndQueryEXT", GLenum{GL_ANY_SAMPLES_PASSED});
    GLuint result = 7;
    Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuivEXT", id, GLenum{GL_QUERY_RESULT},
                                      &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QueryLoaderTest, ConditionalRenderingChecks) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const GLuint occlusion = Gen(), timer = Gen(), never = Gen(), active = Gen();
    Begin(GL_SAMPLES_PASSED, occlusion);
    End(GL_SAMPLES_PASSED);
    Begin(GL_TIME_ELAPSED, timer);
    End(GL_TIME_ELAPSED);
    Begin(GL_ANY_SAMPLES_PASSED, active);
    struct Row {
        GLuint id;
        GLenum mode;
        GLenum error;
    };
    for (const Row& row :
         {Row{occlusion, 0, GL_INVALID_ENUM}, Row{never, GL_QUERY_WAIT, GL_INVALID_VALUE},
          Row{0, GL_QUERY_WAIT, GL_INVALID_VALUE},
          Row{timer, GL_QUERY_NO_WAIT, GL_INVALID_OPERATION},
          Row{active, GL_QUERY_BY_REGION_WAIT, GL_INVALID_OPERATION}}) {
        BeginCondition(row.id, row.mode);
        EXPECT_EQ(Error(), row.error) << row.id << " " << row.mode;
    }
    End(GL_ANY_SAMPLES_PASSED);
    EndCondition();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "not begun";
    BeginCondition(occlusion, GL_QUERY_BY_REGION_NO_WAIT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    BeginCondition(active, GL_QUERY_WAIT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "already on";
    BeginCondition(active, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM)) << "mode first";
    // The deleted name's object lives on until the end.
    Gl<void(GLsizei, const GLuint*)>("glDeleteQueries", GLsizei{1}, &occlusion);
    Clear();
    EndCondition();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A query that counted nothing: in a wait mode the clears are skipped on
// the processor, the draws by the GPU's predicate, and a query around a
// dropped draw counts nothing. One that counted renders.
TEST_F(QueryLoaderTest, ConditionalRenderingFollowsTheQueryResult) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    static const GLfloat kTriangle[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
    Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", GLint{3}, GLenum{GL_FLOAT},
                                                  GLsizei{0}, static_cast<const void*>(kTriangle));
    for (uint64_t passed : {uint64_t{0}, uint64_t{4}}) {
        SCOPED_TRACE("samples " + std::to_string(passed));
        const GLuint condition = Gen(), around = Gen();
        SetSamples(100);
        Begin(GL_SAMPLES_PASSED, condition);
        Flush();
        SetSamples(100 + passed);
        End(GL_SAMPLES_PASSED);
        BeginCondition(condition, GL_QUERY_WAIT);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        Flush();
        // The predicate: the end count against the begin count, true when
        // they differ.
        const DecodedBatch predicated = LastBatch();
        std::vector<uint32_t> loaded;
        for (const BatchCommand& command : predicated.commands) {
            if (std::string(command.name) == "register-from-memory") loaded.push_back(command[1]);
        }
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), 0x2400u), loaded.end());
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), 0x2408u), loaded.end());
        const BatchCommand* predicate = predicated.Find("predicate");
        ASSERT_NE(predicate, nullptr);
        EXPECT_EQ((*predicate)[0], 0x060000C2u);
        EXPECT_EQ(simk_gpu_register(fd_, gpu_, 0x2418) & 1, passed != 0 ? 1u : 0u);
        const size_t before = simk_batch_count(fd_);
        Clear();
        Flush();
        EXPECT_EQ(simk_batch_count(fd_), before + (passed != 0 ? 1 : 0)) << "the clear";
        Begin(GL_SAMPLES_PASSED, around);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, GLint{0},
                                         GLsizei{3});
        End(GL_SAMPLES_PASSED);
        Flush();
        const simk_batch* batch = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        const BatchCommand* primitive = decoded.Find("primitive");
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->Field(0, 8, 1), 1u) << "predicated";
        if (passed == 0) {
            EXPECT_TRUE(batch->gpu_ended) << (batch->gpu_fault ? batch->gpu_fault : "");
            EXPECT_EQ(Result(around), 0u);
        } else {
            // The draw runs: the simulated GPU executes its primitive with
            // the generated fixed-function kernels to the batch's end.
            EXPECT_TRUE(batch->gpu_ended) << (batch->gpu_fault ? batch->gpu_fault : "");
            EXPECT_EQ(batch->gpu_fault, nullptr);
        }
        EndCondition();
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Immediate mode follows the decision on the processor: glBegin of a
// discarded condition has no effect and glEnd drops its vertices without
// an error; an undecided no-wait condition decides at glBegin once the
// result is there.
TEST_F(QueryLoaderTest, ImmediateModeFollowsTheConditionsDecision) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    for (uint64_t passed : {uint64_t{0}, uint64_t{4}}) {
        for (GLenum mode : {GLenum{GL_QUERY_WAIT}, GLenum{GL_QUERY_NO_WAIT}}) {
            SCOPED_TRACE("samples " + std::to_string(passed) + " mode " + std::to_string(mode));
            const GLuint condition = Gen();
            SetSamples(100);
            Begin(GL_SAMPLES_PASSED, condition);
            Flush();
            SetSamples(100 + passed);
            End(GL_SAMPLES_PASSED);
            Flush();
            BeginCondition(condition, mode);
            Flush();
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            // A no-wait condition decides once the result is there, which
            // may take a while when the GPU runs behind.
            while (mode == GL_QUERY_NO_WAIT && Available(condition) != GL_TRUE) {
            }
            const size_t before = simk_batch_count(fd_);
            Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
            Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", -1.0f, -1.0f, 0.0f);
            Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 1.0f, -1.0f, 0.0f);
            Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 0.0f, 1.0f, 0.0f);
            Gl<void()>("glEnd");
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            Flush();
            ASSERT_EQ(simk_batch_count(fd_), before + (passed != 0 ? 1 : 0));
            if (passed != 0) {
                EXPECT_NE(LastBatch().Find("primitive"), nullptr);
            }
            EndCondition();
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}

// The contexts of a share group share the query names and objects: a
// query ended in one is read, and its name deleted, in the other.
TEST_F(QueryLoaderTest, QueryNamesAreSharedWithinAShareGroup) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ContextWrapper* first = contexts_.back();
    unsigned error = 0;
    ContextWrapper* second = loader_.Dri2()->createContextAttribs(screen_, 0, configs_[0], first, 0,
                                                                  nullptr, &error, nullptr);
    ASSERT_NE(second, nullptr) << error;
    contexts_.push_back(second);
    const GLuint id = Gen();
    SetSamples(10);
    Begin(GL_SAMPLES_PASSED, id);
    Flush();
    SetSamples(17);
    End(GL_SAMPLES_PASSED);
    Flush();
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_EQ(loader_.Core()->bindContext(second, drawable_, drawable_), 1);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", id), GL_TRUE);
    EXPECT_EQ(Result(id), 7u);
    EXPECT_EQ(Gen(), id + 1) << "the lowest free name of the shared namespace";
    Gl<void(GLsizei, const GLuint*)>("glDeleteQueries", GLsizei{1}, &id);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_EQ(loader_.Core()->bindContext(first, drawable_, drawable_), 1);
    EXPECT_EQ(Gl<GLboolean(GLuint)>("glIsQuery", id), GL_FALSE);
    EXPECT_EQ(Gen(), id);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(loader_.Core()->bindContext(second, drawable_, drawable_), 1);
}

}  // namespace

namespace {

// The colour of pixel (x, y) of the 32 x 32 framebuffer.
std::vector<uint8_t> Pixel(int x, int y) {
    std::vector<uint8_t> rgba(4);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels", GLint{x}, GLint{y}, GLsizei{1}, GLsizei{1}, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, rgba.data());
    return rgba;
}

}  // namespace

// Drawn samples decide the condition: a draw counted by a query, a draw
// under the condition of that query, then the same query begun again to
// count nothing and a draw under that condition (as an application orders
// them, with no flush between; reusing the name must not change what the
// earlier condition decided).
TEST_F(QueryLoaderTest, ConditionalDrawsFollowTheSamplesDrawn) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    static const GLfloat kBottom[] = {-1, -1, 1, -1, -1, 0, 1, 0};
    static const GLfloat kTop[] = {-1, 0, 1, 0, -1, 1, 1, 1};
    static const GLfloat kWhole[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const auto draw = [](const GLfloat* strip) {
        Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", GLint{2},
                                                      GLenum{GL_FLOAT}, GLsizei{0},
                                                      static_cast<const void*>(strip));
        Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, GLint{0},
                                         GLsizei{4});
        Gl<void(GLenum)>("glDisableClientState", GLenum{GL_VERTEX_ARRAY});
    };
    const std::vector<uint8_t> green = {0, 255, 0, 0};
    for (bool reuse : {false, true}) {
        for (GLenum mode : {GLenum{GL_QUERY_WAIT}, GLenum{GL_QUERY_NO_WAIT}}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (reuse ? " one name" : " two names"));
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.5f, 0.5f, 0.5f, 0.5f);
            Clear();
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.0f, 1.0f, 0.0f, 0.0f);
            const GLuint drawn = Gen();
            const GLuint empty = reuse ? drawn : Gen();
            Begin(GL_SAMPLES_PASSED, drawn);
            draw(kBottom);
            End(GL_SAMPLES_PASSED);
            BeginCondition(drawn, mode);
            draw(kTop);
            EndCondition();
            const uint64_t counted = Result(drawn);
            Begin(GL_SAMPLES_PASSED, empty);
            End(GL_SAMPLES_PASSED);
            BeginCondition(empty, GL_QUERY_WAIT);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.0f, 0.0f, 0.0f);
            draw(kWhole);
            EndCondition();
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(Pixel(4, 4), green);
            EXPECT_EQ(Pixel(28, 28), green) << "the draw under a passed condition";
            EXPECT_EQ(counted, 32u * 16u);
            EXPECT_EQ(Result(empty), 0u);
        }
    }
}

// Queries around draws that write neither colour nor depth still count the
// samples that pass the depth test: an occluder at depth 0.4 written first,
// then three rectangles behind it (depth 0.6), each in its own query. On the
// 32 x 32 framebuffer the occluder covers pixels 8 to 23; a rectangle of
// half-size 0.7 covers 5 to 26 (484 pixels, 228 outside the occluder), one
// of 0.53 covers 8 to 23 (none outside) and one of 0.4 lies inside.
TEST_F(QueryLoaderTest, QueriesCountDepthPassesOfDrawsThatWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    AttachDepth(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
    Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
    Gl<void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho", -1.0, 1.0, -1.0,
                                                                         1.0, 0.0, 25.0);
    Gl<void(GLenum)>("glMatrixMode", GLenum{GL_MODELVIEW});
    Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 0.0f, 0.0f, -10.0f);
    const auto rect = [](float half) {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", -half, -half, half, half);
    };
    rect(0.5f);
    Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 0.0f, 0.0f, -5.0f);
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GL_FALSE, GL_FALSE,
                                                         GL_FALSE, GL_FALSE);
    Gl<void(GLboolean)>("glDepthMask", GL_FALSE);
    const struct {
        float half;
        uint64_t expected;
    } cases[] = {{0.7f, 228}, {0.53f, 0}, {0.4f, 0}};
    GLuint ids[3];
    for (int i = 0; i < 3; ++i) {
        ids[i] = Gen();
        Begin(GL_SAMPLES_PASSED, ids[i]);
        rect(cases[i].half);
        End(GL_SAMPLES_PASSED);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Result(ids[i]), cases[i].expected) << cases[i].half;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The pixel commands follow the condition as draws do: under a query that
// counted no sample glDrawPixels, glBitmap and glCopyPixels leave the
// framebuffer as it was; under one that counted the quad they draw.
TEST_F(QueryLoaderTest, PixelCommandsFollowTheCondition) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DrawToOwnFramebuffer());
    const uint32_t green = 0xFF00FF00u, blue = 0xFFFF0000u, clear = 0;
    const std::vector<uint32_t> image(4 * 4, green);
    // 4 x 4 set bits, each row in the first of 4 bytes (unpack alignment 4).
    const GLubyte bits[16] = {0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0};
    const auto pixelAt = [](int x, int y) {
        uint32_t v = 0;
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", x, y, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, &v);
        return v;
    };
    for (bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "the quad counted" : "nothing counted");
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        // The source of the copy: a green block at (20, 20), drawn before
        // the condition.
        Gl<void(GLint, GLint)>("glWindowPos2i", 20, 20);
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glDrawPixels", GLsizei{4}, GLsizei{4}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<const void*>(image.data()));
        const GLuint condition = Gen();
        Begin(GL_SAMPLES_PASSED, condition);
        if (counted) {
            // A quad the colour mask keeps out of the framebuffer.
            Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GL_FALSE, GL_FALSE,
                                                                 GL_FALSE, GL_FALSE);
            Gl<void(GLint, GLint, GLint, GLint)>("glRecti", -1, -1, 1, 1);
            Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GL_TRUE, GL_TRUE,
                                                                 GL_TRUE, GL_TRUE);
        }
        End(GL_SAMPLES_PASSED);
        BeginCondition(condition, GL_QUERY_WAIT);
        Gl<void(GLint, GLint)>("glWindowPos2i", 2, 2);
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glDrawPixels", GLsizei{4}, GLsizei{4}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<const void*>(image.data()));
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.0f, 0.0f, 1.0f, 1.0f);
        Gl<void(GLint, GLint)>("glWindowPos2i", 10, 2);
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", GLsizei{4}, GLsizei{4}, 0.0f, 0.0f, 0.0f, 0.0f, bits);
        // Least significant bit first: the CPU path draws it.
        const GLubyte low[16] = {0x0F, 0, 0, 0, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0};
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, GLint{1});
        Gl<void(GLint, GLint)>("glWindowPos2i", 16, 2);
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", GLsizei{4}, GLsizei{4}, 0.0f, 0.0f, 0.0f, 0.0f, low);
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, GLint{0});
        Gl<void(GLint, GLint)>("glWindowPos2i", 2, 10);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 20, 20, GLsizei{4},
                                                         GLsizei{4}, GLenum{GL_COLOR});
        EndCondition();
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pixelAt(2 + i, 2 + i), counted ? green : clear) << "glDrawPixels";
            EXPECT_EQ(pixelAt(10 + i, 2 + i), counted ? blue : clear) << "glBitmap";
            EXPECT_EQ(pixelAt(16 + i, 2 + i), counted ? blue : clear) << "glBitmap, LSB first";
            EXPECT_EQ(pixelAt(2 + i, 10 + i), counted ? green : clear) << "glCopyPixels";
        }
        EXPECT_EQ(pixelAt(21, 21), green);
    }
}
