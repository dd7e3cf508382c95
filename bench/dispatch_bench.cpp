// GL calls through the dispatch table the driver installs in the loader: the
// floor of every entry point (a slot that is still a no-op) and glGetError, on
// a bound context and from a thread whose current context is the default one,
// and a redundant glViewport (a setter that finds its values in force) on the
// bound context, beside a plain indirect call.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "bench/loader_bench_context.h"

namespace {

struct Driver : LoaderBenchContext {
    void* noop = nullptr;
    void* getError = nullptr;
    void* viewport = nullptr;

    bool Open() {
        if (!LoaderBenchContext::Open()) return false;
        noop = SharedNoopEntry();
        getError = TestLoader::CurrentEntry("glGetError");
        viewport = TestLoader::CurrentEntry("glViewport");
        return noop != nullptr && getError != nullptr && viewport != nullptr && noop != viewport;
    }
};

Driver& TheDriver() {
    return OpenedOnce<Driver>();
}

__attribute__((noinline)) void PlainFunction(GLint, GLint, GLsizei, GLsizei) {}

void BM_PlainIndirectCall(benchmark::State& state) {
    void (*volatile fn)(GLint, GLint, GLsizei, GLsizei) = PlainFunction;
    for (auto _ : state) fn(0, 0, 64, 64);
}
BENCHMARK(BM_PlainIndirectCall);

void BM_NoopSlotBoundContext(benchmark::State& state) {
    auto* fn = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei)>(TheDriver().noop);
    for (auto _ : state) fn(0, 0, 64, 64);
}
BENCHMARK(BM_NoopSlotBoundContext);

// The values in force: after the first call the setter returns early.
void BM_RedundantViewportBoundContext(benchmark::State& state) {
    auto* fn = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei)>(TheDriver().viewport);
    fn(0, 0, 64, 64);
    for (auto _ : state) fn(0, 0, 64, 64);
}
BENCHMARK(BM_RedundantViewportBoundContext);

void BM_GetErrorBoundContext(benchmark::State& state) {
    auto* fn = reinterpret_cast<GLenum (*)()>(TheDriver().getError);
    for (auto _ : state) benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_GetErrorBoundContext);

// A thread that never bound a context runs on the default context.
void RunOnDefaultContextThread(benchmark::State& state, void* entry, bool getError) {
    std::thread worker([&] {
        if (getError) {
            auto* fn = reinterpret_cast<GLenum (*)()>(entry);
            for (auto _ : state) benchmark::DoNotOptimize(fn());
        } else {
            auto* fn = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei)>(entry);
            for (auto _ : state) fn(0, 0, 64, 64);
        }
    });
    worker.join();
}

void BM_NoopSlotDefaultContext(benchmark::State& state) {
    RunOnDefaultContextThread(state, TheDriver().noop, false);
}
BENCHMARK(BM_NoopSlotDefaultContext);

void BM_GetErrorDefaultContext(benchmark::State& state) {
    RunOnDefaultContextThread(state, TheDriver().getError, true);
}
BENCHMARK(BM_GetErrorDefaultContext);

}  // namespace

BENCHMARK_MAIN();
