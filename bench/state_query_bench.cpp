// State queries through the installed dispatch: glGetIntegerv(GL_VIEWPORT),
// glGetFloatv(GL_MODELVIEW_MATRIX), glIsEnabled and an enum outside the
// shared switch (answered by the capability switch), beside the no-op slot
// and glGetError.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/loader_bench_context.h"

namespace {

using Driver = LoaderBenchContext;

Driver& TheDriver() {
    return OpenedOnce<Driver>();
}

template <typename Fn>
Fn* Entry(const char* name) {
    TheDriver();
    return GlEntry<Fn>(name);
}

// The floor of every entry point: a slot that is still the shared no-op.
void BM_NoopSlot(benchmark::State& state) {
    TheDriver();
    void* entry = SharedNoopEntry();
    if (entry == nullptr) std::abort();
    auto* fn = reinterpret_cast<void (*)(GLenum, GLint*)>(entry);
    GLint value = 0;
    for (auto _ : state) {
        fn(GL_VIEWPORT, &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_NoopSlot);

void BM_GetError(benchmark::State& state) {
    auto* fn = Entry<GLenum()>("glGetError");
    for (auto _ : state) benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_GetError);

void BM_GetIntegervViewport(benchmark::State& state) {
    auto* fn = Entry<void(GLenum, GLint*)>("glGetIntegerv");
    GLint values[4];
    for (auto _ : state) {
        fn(GL_VIEWPORT, values);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_GetIntegervViewport);

void BM_GetFloatvModelviewMatrix(benchmark::State& state) {
    auto* fn = Entry<void(GLenum, GLfloat*)>("glGetFloatv");
    GLfloat values[16];
    for (auto _ : state) {
        fn(GL_MODELVIEW_MATRIX, values);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_GetFloatvModelviewMatrix);

void BM_IsEnabled(benchmark::State& state) {
    auto* fn = Entry<GLboolean(GLenum)>("glIsEnabled");
    for (auto _ : state) benchmark::DoNotOptimize(fn(GL_DEPTH_TEST));
}
BENCHMARK(BM_IsEnabled);

// GL_DEPTH_TEST is no case of the switch: the getter asks the capability
// switch after its lookup.
void BM_GetIntegervOutsideSwitch(benchmark::State& state) {
    auto* fn = Entry<void(GLenum, GLint*)>("glGetIntegerv");
    GLint value = 0;
    for (auto _ : state) {
        fn(GL_DEPTH_TEST, &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetIntegervOutsideSwitch);

}  // namespace

BENCHMARK_MAIN();
