// The commands a query's begin and end write, the batch-room rule, the
// null-hardware reads and the debug details of the entry points, on a
// context made in-process on the simulated device.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "gl/core/debug_output.h"
#include "gl/query/conditional_render.h"
#include "gl/query/query_entry_points.h"
#include "hw/command_encoders.h"
#include "hw/hw_draw.h"
#include "tests/hw/hw_fixture.h"

namespace gl {
void glEnable(GLenum cap);
void glObjectLabel(GLenum identifier, GLuint name, GLsizei length, const GLchar* label);
GLuint glGetDebugMessageLog(GLuint count, GLsizei bufSize, GLenum* sources, GLenum* types,
                            GLuint* ids, GLenum* severities, GLsizei* lengths, GLchar* messageLog);
}  // namespace gl

namespace {

class QueryGpuRecordTest : public HwTest {
  protected:
    GLuint Gen() {
        GLuint id = 0;
        gl::glGenQueries(1, &id);
        return id;
    }
    GLenum Error() {
        const GLenum error = context_->pendingError;
        context_->pendingError = GL_NO_ERROR;
        return error;
    }
    // Pipeline-sync dword 1 of every pipeline-sync command written.
    static std::vector<uint32_t> SyncFlags(const DecodedBatch& batch) {
        std::vector<uint32_t> flags;
        for (const BatchCommand& c : batch.commands) {
            if (std::string(c.name) == "pipeline-sync") flags.push_back(c[1]);
        }
        return flags;
    }
    static uint32_t PostSync(uint32_t dword1) { return (dword1 >> 14) & 3; }
};

TEST_F(QueryGpuRecordTest, SnapshotsByTarget) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        const GLuint timer = Gen(), samples = Gen(), primitives = Gen();
        // Time elapsed: the fence stamp, then a stalling timestamp write,
        // at the begin and again at the end; the end adds the completion
        // write of sequence 1.
        Mark();
        gl::glBeginQuery(GL_TIME_ELAPSED, timer);
        std::vector<uint32_t> begin = SyncFlags(Written());
        ASSERT_GE(begin.size(), 2u);
        EXPECT_EQ(PostSync(begin.back()), 3u);
        EXPECT_NE(begin.back() & (1u << 20), 0u);
        Mark();
        gl::glEndQuery(GL_TIME_ELAPSED);
        const DecodedBatch end = Written();
        std::vector<uint32_t> flags = SyncFlags(end);
        ASSERT_GE(flags.size(), 3u);
        EXPECT_EQ(PostSync(flags[flags.size() - 2]), 3u);
        EXPECT_EQ(PostSync(flags.back()), 1u);
        const BatchCommand* completion = nullptr;
        for (const BatchCommand& c : end.commands) {
            if (std::string(c.name) == "pipeline-sync") completion = &c;
        }
        EXPECT_EQ((*completion)[3], 1u);
        EXPECT_EQ((*completion)[4], 0u);

        // Occlusion: one depth-count write with depth stall.
        Mark();
        gl::glBeginQuery(GL_SAMPLES_PASSED, samples);
        flags = SyncFlags(Written());
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(PostSync(flags[0]), 2u);
        EXPECT_NE(flags[0] & (1u << 13), 0u);
        gl::glEndQuery(GL_SAMPLES_PASSED);

        // Primitives: the stall at the pixel scoreboard with vertex-fetch
        // invalidation, then both halves of the stream's counter.
        Mark();
        gl::glBeginQueryIndexed(GL_PRIMITIVES_GENERATED, 1, primitives);
        const DecodedBatch prims = Written();
        flags = SyncFlags(prims);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(flags.back() & 0x00100012u, 0x00100012u);
        EXPECT_EQ(PostSync(flags.back()), 0u);
        std::vector<uint32_t> stored;
        for (const BatchCommand& c : prims.commands) {
            if (std::string(c.name) == "register-to-memory") stored.push_back(c[1]);
        }
        EXPECT_EQ(stored, (std::vector<uint32_t>{0x5248, 0x524C}));
        gl::glEndQueryIndexed(GL_PRIMITIVES_GENERATED, 1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        Close();
    }
}

TEST_F(QueryGpuRecordTest, ABeginWithoutRoomSubmitsTheBatchFirst) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    const GLuint id = Gen();
    GLuint64 result = 0;
    // 18 free relocation entries are too few, 19 enough.
    for (uint32_t free : {18u, 19u}) {
        EmitScoreboardStall(context_);  // the batch holds commands
        CommandBuffer* buffer = Batch()->commandBuffer;
        buffer->relocationCount = buffer->relocationCapacity - free;
        const size_t before = simk_batch_count(fd_);
        gl::glBeginQuery(GL_SAMPLES_PASSED, id);
        EXPECT_EQ(simk_batch_count(fd_), before + (free == 18 ? 1 : 0)) << free;
        gl::glEndQuery(GL_SAMPLES_PASSED);
        gl::glGetQueryObjectui64v(id, GL_QUERY_RESULT, &result);
    }
    // Fewer than 4,096 free command bytes.
    EmitScoreboardStall(context_);
    const uint32_t room = BatchBuffer::FreeBytes(Batch());
    ASSERT_GT(room, 4096u);
    // The reserved bytes become no-ops: the command area is reused, and
    // what an earlier batch left there is no command of this one.
    uint8_t* filler = BatchBuffer::Reserve(Batch(), room - 4092);
    ASSERT_NE(filler, nullptr);
    std::memset(filler, 0, room - 4092);
    const size_t before = simk_batch_count(fd_);
    gl::glBeginQuery(GL_SAMPLES_PASSED, id);
    EXPECT_EQ(simk_batch_count(fd_), before + 1);
    EXPECT_EQ(Batch()->nearlyFull, 0);
    gl::glEndQuery(GL_SAMPLES_PASSED);
    gl::glGetQueryObjectui64v(id, GL_QUERY_RESULT, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// With "ZIV_nullHardware" the GPU runs nothing: results are read from the
// words as they are, at once.
TEST_F(QueryGpuRecordTest, NullHardwareNeverWaits) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    const bool saved = GetBoolSetting(Setting::ZIV_nullHardware);
    SetBoolSetting(Setting::ZIV_nullHardware, true);
    const GLuint samples = Gen(), primitives = Gen();
    gl::glBeginQuery(GL_SAMPLES_PASSED, samples);
    gl::glEndQuery(GL_SAMPLES_PASSED);
    gl::glBeginQuery(GL_PRIMITIVES_GENERATED, primitives);
    gl::glEndQuery(GL_PRIMITIVES_GENERATED);
    gl::glBeginQuery(GL_SAMPLES_PASSED, samples);  // no reuse wait either
    gl::glEndQuery(GL_SAMPLES_PASSED);
    const size_t before = simk_batch_count(fd_);
    GLint available = 0;
    GLuint64 result = 1;
    gl::glGetQueryObjectiv(samples, GL_QUERY_RESULT_AVAILABLE, &available);
    gl::glGetQueryObjectui64v(primitives, GL_QUERY_RESULT, &result);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(simk_batch_count(fd_), before) << "nothing submitted for the reads";
    SetBoolSetting(Setting::ZIV_nullHardware, saved);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// In a context created with the debug flag the begin and counter errors
// name the queries and their labels.
TEST_F(QueryGpuRecordTest, DebugContextsDetailTheBeginErrors) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    context_->request.debug = 1;
    gl::glEnable(GL_DEBUG_OUTPUT);
    const GLuint first = Gen(), second = Gen();
    gl::glObjectLabel(GL_QUERY, first, -1, "frame");
    gl::glBeginQuery(GL_TIME_ELAPSED, first);
    gl::glBeginQuery(GL_TIME_ELAPSED, second);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glQueryCounter(second, GL_TIME_ELAPSED);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glEndQuery(GL_TIME_ELAPSED);
    // Another occlusion target active: no detail.
    const GLuint any = Gen();
    gl::glBeginQuery(GL_ANY_SAMPLES_PASSED, any);
    gl::glBeginQuery(GL_SAMPLES_PASSED, second);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glEndQuery(GL_ANY_SAMPLES_PASSED);
    std::vector<std::string> texts;
    char text[kMaxDebugMessageLength + 1];
    GLsizei length = 0;
    GLenum source = 0, type = 0, severity = 0;
    GLuint idValue = 0;
    while (gl::glGetDebugMessageLog(1, sizeof(text), &source, &type, &idValue, &severity, &length,
                                    text) == 1) {
        texts.push_back(text);
    }
    const std::vector<std::string> expected = {
        "GL error GL_INVALID_OPERATION: Begin query 2, \"\" while query 1, \"frame\" is active",
        "GL error GL_INVALID_ENUM: glQueryCounter query 2, \"\", with target not GL_TIMESTAMP",
        "GL error GL_INVALID_OPERATION",
    };
    EXPECT_EQ(texts, expected);
}

// A context destroyed with a query running and conditional rendering on
// releases every reference it holds (the leak check sees the rest).
TEST_F(QueryGpuRecordTest, ContextDestructionReleasesRunningQueries) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    const GLuint condition = Gen(), running = Gen(), streamed = Gen();
    gl::glBeginQuery(GL_SAMPLES_PASSED, condition);
    gl::glEndQuery(GL_SAMPLES_PASSED);
    gl::glBeginConditionalRender(condition, GL_QUERY_NO_WAIT);
    gl::glDeleteQueries(1, &condition);
    gl::glBeginQuery(GL_TIME_ELAPSED, running);
    gl::glBeginQueryIndexed(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 3, streamed);
    gl::glDeleteQueries(1, &running);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(context_->renderPredicateActive, 1);
    Close();
}

// The primitive command carries the predicate-enable bit exactly while
// conditional rendering predicates.
TEST_F(QueryGpuRecordTest, PrimitivesArePredicatedWhileConditionalRenderingIsOn) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    for (uint8_t on : {0, 1}) {
        context_->renderPredicateActive = on;
        Mark();
        ASSERT_NE(EmitPrimitiveCommand(context_, 4), nullptr);
        const DecodedBatch written = Written();
        const size_t count = written.Count("primitive");
        ASSERT_GT(count, 0u);
        EXPECT_EQ(written.Find("primitive", count - 1)->Field(0, 8, 1), on);
    }
    context_->renderPredicateActive = 0;
}

// Occlusion and primitive queries keep the stream-output counters counting
// while one of them runs; time-elapsed queries do not, and with
// "ZIV_hwStatsAlwaysOn" the queries leave the stage alone.
TEST_F(QueryGpuRecordTest, CountingQueriesKeepStreamOutputOn) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    const auto enabled = [this] { return Hw()->shadow->streamOutput[1] >> 31; };
    const GLuint timer = Gen(), samples = Gen(), primitives = Gen();
    gl::glBeginQuery(GL_TIME_ELAPSED, timer);
    EXPECT_EQ(enabled(), 0u);
    gl::glBeginQuery(GL_SAMPLES_PASSED, samples);
    EXPECT_EQ(enabled(), 1u);
    gl::glBeginQueryIndexed(GL_PRIMITIVES_GENERATED, 3, primitives);
    gl::glEndQuery(GL_SAMPLES_PASSED);
    EXPECT_EQ(enabled(), 1u) << "the primitive query still counts";
    gl::glEndQueryIndexed(GL_PRIMITIVES_GENERATED, 3);
    EXPECT_EQ(enabled(), 0u);
    gl::glEndQuery(GL_TIME_ELAPSED);
    const bool saved = GetBoolSetting(Setting::ZIV_hwStatsAlwaysOn);
    SetBoolSetting(Setting::ZIV_hwStatsAlwaysOn, true);
    gl::glBeginQuery(GL_SAMPLES_PASSED, samples);
    EXPECT_EQ(enabled(), 0u);
    gl::glEndQuery(GL_SAMPLES_PASSED);
    SetBoolSetting(Setting::ZIV_hwStatsAlwaysOn, saved);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// GL_TIME_ELAPSED and GL_TIMESTAMP need one of the two timer extensions;
// glQueryCounter asks for neither.
TEST_F(QueryGpuRecordTest, TimerTargetsNeedATimerExtension) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    constexpr int kArbTimerQuery = 133, kQueltTimerQuery = 214;
    const GLuint id = Gen(), stamp = Gen();
    for (int enabled : {-1, kArbTimerQuery, kQueltTimerQuery}) {
        context_->extensionEnables[kArbTimerQuery] = enabled == kArbTimerQuery;
        context_->extensionEnables[kQueltTimerQuery] = enabled == kQueltTimerQuery;
        const GLenum expected = enabled < 0 ? GL_INVALID_ENUM : GL_NO_ERROR;
        GLint bits = 0;
        gl::glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
        EXPECT_EQ(Error(), expected) << enabled;
        EXPECT_EQ(bits, enabled < 0 ? 0 : 64) << enabled;
        gl::glBeginQuery(GL_TIME_ELAPSED, id);
        EXPECT_EQ(Error(), expected) << enabled;
        gl::glEndQuery(GL_TIME_ELAPSED);
        Error();
        gl::glQueryCounter(stamp, GL_TIMESTAMP);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << enabled;
    }
}

}  // namespace
