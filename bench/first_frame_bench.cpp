// A process's first frame, as every application and public test starts:
// the driver opened through the test loader, a screen on a simulated
// family-9 device, a compatibility 4.0 context made current, a clear, one
// textured triangle and a glReadPixels of the result, in a new process each
// iteration (BM_FirstFrameProcess). Beside it the start and exit of a process
// that does nothing (BM_ProcessStart, the baseline). The child times its
// steps; the counters are each step's share of the child's frame and its
// time in microseconds (`*_us`), so the rows say which step costs more than
// the draw itself.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

// The steps of the frame, in order.
enum Step { kOpen, kScreen, kContext, kBind, kClear, kTriangle, kRead, kSteps };
constexpr const char* kStepNames[kSteps] = {"open",  "screen",   "context", "bind",
                                            "clear", "triangle", "read"};

// The frame in this process; the step times (seconds) written to fd `out`.
// 0 when the pixels read back are the triangle's texel and the clear colour.
int RunFrame(int out) {
    std::array<double, kSteps> seconds{};
    Clock::time_point last = Clock::now();
    auto lap = [&](Step step) {
        const Clock::time_point now = Clock::now();
        seconds[step] = std::chrono::duration<double>(now - last).count();
        last = now;
    };
    TestLoader loader;
    if (!loader.Open(PELO7_DRI_PATH)) return 2;
    lap(kOpen);
    const char* tmp = std::getenv("TMPDIR");
    SimulatedPci pci(tmp && *tmp ? tmp : "/tmp");
    const int fd = pci.OpenDevice(SIMK_ID_GEN9);
    const ScreenConfig** configs = nullptr;
    ScreenRecord* screen = loader.CreateScreen(0, fd, &configs);
    if (screen == nullptr) return 3;
    lap(kScreen);
    // A compatibility context of version 4.0 (major, minor).
    const uint32_t attributes[] = {0, 4, 1, 0};
    unsigned error = 0;
    ContextWrapper* context = loader.Dri2()->createContextAttribs(screen, 0, configs[0], nullptr, 2,
                                                                  attributes, &error, nullptr);
    if (context == nullptr) return 4;
    lap(kContext);
    if (loader.Core()->bindContext(context, nullptr, nullptr) != 1) return 5;
    GLuint framebuffer = 0, colour = 0;
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &colour);
    Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, colour);
    Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                               GLenum{GL_RGBA8}, 32, 32);
    Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                                             GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER},
                                             colour);
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 32, 32);
    lap(kBind);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 1.0f, 1.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    lap(kClear);
    GLuint texture = 0;
    const uint8_t texel[4] = {255, 0, 0, 255};
    Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                    GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 1, 1, 0, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, texel);
    Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
    Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    const float corners[3][2] = {{-1, -1}, {1, -1}, {-1, 1}};
    for (const auto& c : corners) {
        Gl<void(GLfloat, GLfloat)>("glTexCoord2f", 0.5f, 0.5f);
        Gl<void(GLfloat, GLfloat)>("glVertex2f", c[0], c[1]);
    }
    Gl<void()>("glEnd");
    lap(kTriangle);
    uint8_t pixels[2][4] = {};
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels", 2, 2, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, pixels[0]);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels", 29, 29, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, pixels[1]);
    lap(kRead);
    if (write(out, seconds.data(), sizeof(seconds)) != static_cast<ssize_t>(sizeof(seconds)))
        return 6;
    // Below the diagonal the texel, above it the clear colour.
    const uint8_t blue[4] = {0, 0, 255, 255};
    return std::memcmp(pixels[0], texel, 4) == 0 && std::memcmp(pixels[1], blue, 4) == 0 ? 0 : 7;
}

// Runs this program again with `mode` and waits; the child's step times are
// added to `steps`. False when the child failed.
bool RunChild(const char* mode, std::array<double, kSteps>* steps) {
    int pipes[2];
    if (pipe(pipes) != 0) return false;
    const std::string fd = std::to_string(pipes[1]);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(mode), const_cast<char*>(fd.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
    close(pipes[1]);
    std::array<double, kSteps> seconds{};
    const ssize_t got = spawned == 0 ? read(pipes[0], seconds.data(), sizeof(seconds)) : 0;
    close(pipes[0]);
    int status = 1;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return false;
    if (steps != nullptr) {
        if (got != static_cast<ssize_t>(sizeof(seconds))) return false;
        for (int s = 0; s < kSteps; ++s) (*steps)[s] += seconds[s];
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ProcessStart(benchmark::State& state) {
    for (auto _ : state) {
        if (!RunChild("--nothing", nullptr)) state.SkipWithError("the child failed");
    }
}
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstFrameProcess(benchmark::State& state) {
    std::array<double, kSteps> steps{};
    for (auto _ : state) {
        if (!RunChild("--first-frame", &steps)) {
            state.SkipWithError("the first frame failed");
            return;
        }
    }
    double total = 0;
    for (double s : steps) total += s;
    const double n = static_cast<double>(state.iterations());
    for (int s = 0; s < kSteps; ++s) {
        state.counters[kStepNames[s]] = total > 0 ? steps[s] / total : 0;
        state.counters[std::string(kStepNames[s]) + "_us"] = 1e6 * steps[s] / n;
    }
}
BENCHMARK(BM_FirstFrameProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--nothing") == 0) return 0;
    if (argc == 3 && std::strcmp(argv[1], "--first-frame") == 0)
        return RunFrame(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
