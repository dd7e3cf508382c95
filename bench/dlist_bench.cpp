// Display lists through the installed dispatch: compiling 10^6
// glColor3f/glVertex3f pairs beside a memcpy of the bytes their nodes hold,
// and replaying 10^6 glColor3f nodes beside 10^6 direct calls.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/loader_bench_context.h"

namespace {

constexpr int kCalls = 1000000;

LoaderBenchContext& Context() {
    static LoaderBenchContext context;
    static const bool open = context.Open();
    if (!open) std::abort();
    return context;
}

template <typename Fn>
Fn* Gl(const char* name) {
    Context();
    return reinterpret_cast<Fn*>(TestLoader::CurrentEntry(name));
}

void BM_CompileColorVertexPairs(benchmark::State& state) {
    auto* newList = Gl<void(GLuint, GLenum)>("glNewList");
    auto* endList = Gl<void()>("glEndList");
    auto* deleteLists = Gl<void(GLuint, GLsizei)>("glDeleteLists");
    for (auto _ : state) {
        newList(1, GL_COMPILE);
        // The compile table is current now: look the entries up again.
        auto* color = Gl<void(GLfloat, GLfloat, GLfloat)>("glColor3f");
        auto* vertex = Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
        for (int i = 0; i < kCalls; ++i) {
            color(1.0f, 0.5f, 0.25f);
            vertex(static_cast<float>(i), 2.0f, 3.0f);
        }
        endList();
        state.PauseTiming();
        deleteLists(1, 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}
BENCHMARK(BM_CompileColorVertexPairs)->Unit(benchmark::kMillisecond);

// The baseline: the node bytes of the same calls (2 x 16 bytes) copied.
void BM_MemcpyNodeBytes(benchmark::State& state) {
    std::vector<uint8_t> nodes(static_cast<size_t>(kCalls) * 32);
    const uint8_t node[32] = {1, 2, 3};
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) std::memcpy(nodes.data() + 32 * i, node, 32);
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}
BENCHMARK(BM_MemcpyNodeBytes)->Unit(benchmark::kMillisecond);

void BM_ReplayColorNodes(benchmark::State& state) {
    auto* newList = Gl<void(GLuint, GLenum)>("glNewList");
    auto* endList = Gl<void()>("glEndList");
    auto* callList = Gl<void(GLuint)>("glCallList");
    newList(2, GL_COMPILE);
    auto* color = Gl<void(GLfloat, GLfloat, GLfloat)>("glColor3f");
    for (int i = 0; i < kCalls; ++i) color(static_cast<float>(i & 255) / 255.0f, 0.5f, 0.25f);
    endList();
    for (auto _ : state) callList(2);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ReplayColorNodes)->Unit(benchmark::kMillisecond);

// The baseline: the same calls made directly through the exec table.
void BM_DirectColorCalls(benchmark::State& state) {
    auto* color = Gl<void(GLfloat, GLfloat, GLfloat)>("glColor3f");
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) color(static_cast<float>(i & 255) / 255.0f, 0.5f, 0.25f);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectColorCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
