// A batch the simulated GPU stopped fails the test that submitted it, even
// when the test's own checks pass, unless the test names that stop: the
// tests run a planted case in a child process of this executable and read
// its verdict.
#include <GL/gl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/batch_stops.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

// A command header the GPU does not know, and the line it stops with.
constexpr uint32_t kUnknownCommand = 0x0F0F0000;
constexpr const char kUnknownCommandStop[] = "unknown command 0xF0F0000";

class BatchStopsTest : public LoaderScreenTest {
  protected:
    // Clears the drawable to opaque red and reads its corner back: a draw
    // whose check passes.
    void PassingDraw() {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        uint8_t pixel[4] = {};
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<void*>(pixel));
        EXPECT_EQ(pixel[0], 255);
        EXPECT_EQ(pixel[1], 0);
        EXPECT_EQ(pixel[3], 255);
    }

    // Submits, on the draw's device, one batch that stops at its first
    // command.
    void SubmitStoppingBatch() {
        drm_i915_gem_create create{};
        create.size = 4096;
        ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_CREATE, &create), 0);
        const uint32_t words[2] = {kUnknownCommand, 0x05000000};
        drm_i915_gem_pwrite write{};
        write.handle = create.handle;
        write.size = sizeof words;
        write.data_ptr = reinterpret_cast<uintptr_t>(words);
        ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_PWRITE, &write), 0);
        drm_i915_gem_exec_object2 object{};
        object.handle = create.handle;
        drm_i915_gem_execbuffer2 exec{};
        exec.buffers_ptr = reinterpret_cast<uintptr_t>(&object);
        exec.buffer_count = 1;
        exec.batch_len = 8;
        ASSERT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2, &exec), 0);
    }
};

// The planted cases, run only by the tests below in a child process.
TEST_F(BatchStopsTest, DISABLED_PassingDrawWithAStoppedBatch) {
    ASSERT_NO_FATAL_FAILURE(PassingDraw());
    ASSERT_NO_FATAL_FAILURE(SubmitStoppingBatch());
}

TEST_F(BatchStopsTest, DISABLED_PassingDrawNamingItsStop) {
    ASSERT_NO_FATAL_FAILURE(PassingDraw());
    ExpectedBatchStop stop(kUnknownCommandStop);
    ASSERT_NO_FATAL_FAILURE(SubmitStoppingBatch());
    EXPECT_EQ(stop.Count(), 1u);
}

TEST_F(BatchStopsTest, DISABLED_PassingDrawNamingAnotherStop) {
    ASSERT_NO_FATAL_FAILURE(PassingDraw());
    ExpectedBatchStop stop("unknown command 0x1800000");
    ASSERT_NO_FATAL_FAILURE(SubmitStoppingBatch());
}

// This executable run on one planted case: its exit status and output.
struct ChildRun {
    int status = -1;
    std::string output;
};

ChildRun RunPlanted(const std::string& name) {
    const std::string command =
        "/proc/" + std::to_string(getpid()) +
        "/exe --gtest_also_run_disabled_tests --gtest_filter=BatchStopsTest." + name + " 2>&1";
    ChildRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(BatchStopGuardTest, AStoppedBatchFailsATestWhoseChecksPass) {
    const ChildRun run = RunPlanted("DISABLED_PassingDrawWithAStoppedBatch");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the simulated GPU stopped 1 batch during the test:\n  " +
                              std::string(kUnknownCommandStop)),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] BatchStopsTest.DISABLED_PassingDrawWithAStoppedBatch"),
              std::string::npos)
        << run.output;
}

TEST(BatchStopGuardTest, ANamedStopIsTheTestsOwnAndAnyOtherStillFails) {
    const ChildRun named = RunPlanted("DISABLED_PassingDrawNamingItsStop");
    EXPECT_EQ(named.status, 0) << named.output;
    const ChildRun other = RunPlanted("DISABLED_PassingDrawNamingAnotherStop");
    EXPECT_EQ(other.status, 1) << other.output;
    EXPECT_NE(other.output.find("expected the simulated GPU to stop a batch with \"unknown "
                                "command 0x1800000\"; it did not"),
              std::string::npos)
        << other.output;
    EXPECT_NE(other.output.find("stopped 1 batch during the test:\n  " +
                                std::string(kUnknownCommandStop)),
              std::string::npos)
        << other.output;
}

TEST(BatchStopGuardTest, ANamedStopThatNeverHappensFails) {
    EXPECT_NONFATAL_FAILURE({ ExpectedBatchStop stop("unknown command 0x1800000"); }, "it did not");
}

}  // namespace
